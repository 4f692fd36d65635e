// The painted pieces of the sign-in screen: the side panel, the spinner, the drawn icons.
#include <QIconEngine>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "marca.h"
#include "telas/entrada_partes.h"
#include "visual/animacao.h"
#include "visual/capa.h"
#include "visual/estilo.h"
#include "visual/lume.h"
#include "visual/relogio_animacao.h"

namespace entrada {

namespace {

const QString kManchete = QStringLiteral("Sua equipe,\nem sintonia.");
constexpr double kEspacamentoManchete = -2.6;
constexpr double kAlturaDaLinha = 1.03;
// The height PainelVoz gives the brand mark; the two must change together, or the headline's room
// no longer starts below the mark.
constexpr double kAlturaMarcaPainel = 42;

QFont fonteDaManchete(double tamanho) {
  return visual::fonteFixa(tamanho, 800, kEspacamentoManchete);
}

// Where the headline may go in a panel of size w x h.
QRectF areaDaManchete(QSizeF p) {
  const double esquerda = 0.11 * p.width();
  // The 0.11 and 0.09 fractions repeat where PainelVoz places the mark. A 600 x 800 panel gives 72
  // + 42 + 96 = 210 for the top and 728 for the bottom, so an area 468 wide and 518 high.
  const double topo = 0.09 * p.height() + kAlturaMarcaPainel + 0.12 * p.height();
  const double fundo = p.height() - 0.09 * p.height();
  // Panels 60 high or less leave no room: the height stops at 0 rather than going negative.
  return QRectF(esquerda, topo, p.width() - 2 * esquerda, std::max(0.0, fundo - topo));
}

// Holds no pixmaps: each paint looks up the theme around contexto_ and draws afresh. The QPointer
// turns null when that widget goes, so an icon that outlives it keeps no dangling pointer.
class MotorDesenhado final : public QIconEngine {
public:
  MotorDesenhado(Icone qual, const QWidget* contexto)
      : qual_(qual), contexto_(const_cast<QWidget*>(contexto)) {}

  void paint(QPainter* p, const QRect& r, QIcon::Mode modo, QIcon::State) override {
    desenhar(*p, QRectF(r), cor(modo));
  }

  QPixmap pixmap(const QSize& tamanho, QIcon::Mode modo, QIcon::State estado) override {
    return scaledPixmap(tamanho, modo, estado, 1.0);
  }

  QPixmap scaledPixmap(const QSize& tamanho, QIcon::Mode modo, QIcon::State estado,
                       qreal escala) override {
    if (tamanho.isEmpty() || escala <= 0) return {};
    // The size is taken as logical pixels: 20 x 20 at a scale of 1.5 makes 30 x 30 real ones, and
    // the pixel ratio lets paint go on using the 20 x 20 rectangle.
    QPixmap px(tamanho * escala);
    px.setDevicePixelRatio(escala);
    px.fill(Qt::transparent);
    QPainter p(&px);
    paint(&p, QRect(QPoint(), tamanho), modo, estado);
    return px;
  }

  QIconEngine* clone() const override { return new MotorDesenhado(qual_, contexto_); }

private:
  QColor cor(QIcon::Mode modo) const {
    const tema::Tema t = visual::temaAtual(contexto_);
    if (modo == QIcon::Disabled) {
      QColor c = t.esquema.onSurface;
      c.setAlphaF(0.38);
      return c;
    }
    // The G sits beside the outlined button's label, in the label's colour.
    return qual_ == Icone::google ? t.esquema.primary : t.lume.textoSuave;
  }

  // Shapes are fractions of the rectangle, so they scale with it. The save and restore leave the
  // caller's painter as it was.
  void desenhar(QPainter& p, const QRectF& r, const QColor& cor) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double w = r.width();
    const double h = r.height();
    const double x = r.x();
    const double y = r.y();
    // The stroke grows with the icon, 1.53 at 18 wide, but stops at 1.4 so that small icons keep a
    // visible line.
    QPen caneta(cor, std::max(1.4, w * 0.085), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(caneta);
    p.setBrush(Qt::NoBrush);
    switch (qual_) {
      case Icone::pessoa: {
        p.drawEllipse(QPointF(x + 0.5 * w, y + 0.33 * h), 0.17 * w, 0.17 * h);
        QPainterPath ombros;
        ombros.moveTo(x + 0.17 * w, y + 0.86 * h);
        ombros.cubicTo(x + 0.2 * w, y + 0.58 * h, x + 0.8 * w, y + 0.58 * h, x + 0.83 * w,
                       y + 0.86 * h);
        p.drawPath(ombros);
        break;
      }
      case Icone::olho:
      case Icone::olhoRiscado: {
        QPainterPath olho;
        olho.moveTo(x + 0.06 * w, y + 0.5 * h);
        olho.quadTo(x + 0.5 * w, y + 0.08 * h, x + 0.94 * w, y + 0.5 * h);
        olho.quadTo(x + 0.5 * w, y + 0.92 * h, x + 0.06 * w, y + 0.5 * h);
        p.drawPath(olho);
        p.drawEllipse(QPointF(x + 0.5 * w, y + 0.5 * h), 0.13 * w, 0.13 * h);
        if (qual_ == Icone::olhoRiscado) {
          p.drawLine(QPointF(x + 0.16 * w, y + 0.14 * h), QPointF(x + 0.84 * w, y + 0.86 * h));
        }
        break;
      }
      case Icone::google: {
        p.setFont(visual::fonteFixa(h * 0.92, 800));
        p.drawText(r, Qt::AlignCenter, QStringLiteral("G"));
        break;
      }
    }
    p.restore();
  }

  Icone qual_;
  QPointer<QWidget> contexto_;
};

} // namespace

QIcon icone(Icone qual, const QWidget* contexto) {
  return QIcon(new MotorDesenhado(qual, contexto));
}

// Starts from the panel's proportions, then shrinks where needed: first for the wider line, then
// for the height of the lines, which cannot make the width overflow again. A 600 x 800 panel
// starts at min(72, 74.4) = 72.
double tamanhoDaManchete(QSizeF painel) {
  const QRectF area = areaDaManchete(painel);
  double tamanho = std::min(0.09 * painel.height(), 0.124 * painel.width());
  const QStringList linhas = kManchete.split(u'\n');
  // The letter spacing does not scale with the size, so narrow twice to settle.
  for (int i = 0; i < 2 && tamanho > 1; ++i) {
    const QFontMetricsF m(fonteDaManchete(tamanho));
    double largura = 0;
    for (const QString& l : linhas) largura = std::max(largura, m.horizontalAdvance(l));
    if (largura > area.width() && largura > 0) tamanho *= area.width() / largura;
  }
  const double altura = linhas.size() * kAlturaDaLinha * tamanho;
  // At 600 x 80 the size starts at 7.2, the two lines need 14.83 and 14 are free, so it drops to
  // about 6.8.
  if (altura > area.height() && altura > 0) tamanho *= area.height() / altura;
  // An area of no height has brought the size down to 0 by now, which is no usable font size.
  return std::max(1.0, tamanho);
}

} // namespace entrada

namespace {

// The headline, drawn over the waves.
class Manchete final : public QWidget {
public:
  explicit Manchete(QWidget* pai) : QWidget(pai) {
    // Clicks go through to what lies below, and without a background of its own the waves stay
    // visible around the letters.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    const QSizeF painel = size();
    const double tamanho = entrada::tamanhoDaManchete(painel);
    const QRectF area = entrada::areaDaManchete(painel);
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor::fromRgba(tema::cor::sobreImagem));
    const QFont f = entrada::fonteDaManchete(tamanho);
    p.setFont(f);
    const QFontMetricsF m(f);
    const double linha = entrada::kAlturaDaLinha * tamanho;
    // The line box is tighter than the font's own: take the difference evenly above and below.
    const double base = area.top() + (linha - (m.ascent() + m.descent())) / 2 + m.ascent();
    const QStringList linhas = entrada::kManchete.split(u'\n');
    for (int i = 0; i < linhas.size(); ++i) {
      p.drawText(QPointF(area.left(), base + i * linha), linhas.at(i));
    }
  }
};

} // namespace

// The children are made in stacking order, waves, headline, mark: a later sibling is drawn above
// an earlier one.
EntradaTela::PainelVoz::PainelVoz(QWidget* pai)
    : QWidget(pai),
      fundo_(new visual::FundoOndas(this)),
      manchete_(new Manchete(this)),
      marca_(new Marca(42, this)) {
  // Always drawn as on a dark theme: the mark takes its light tint.
  visual::fixarTema(this, tema::temaDe(tema::aparencia(QStringLiteral("grafite"))));
  setAccessibleName(entrada::kManchete.simplified());
  setMinimumWidth(1);
}

// There is no layout here: the waves and the headline cover the whole panel, and the mark goes to
// the corner that areaDaManchete reckons with.
void EntradaTela::PainelVoz::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  fundo_->setGeometry(rect());
  manchete_->setGeometry(rect());
  marca_->resize(marca_->sizeHint());
  marca_->move(qRound(0.11 * width()), qRound(0.09 * height()));
}

// The animation is started by showing and stopped by hiding, so a hidden spinner asks for no
// repaints.
EntradaTela::Giro::Giro(QWidget* pai)
    : QWidget(pai), animacao_(new visual::Animacao(this, std::chrono::milliseconds(900))) {
  setFixedSize(18, 18);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  animacao_->definirRepetir(true);
  connect(animacao_, &visual::Animacao::mudou, this, [this](double v) {
    angulo_ = 360 * v;
    update();
  });
}

void EntradaTela::Giro::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // With reduced motion the arc is still drawn, standing still.
  if (!visual::Movimento::reduzido()) animacao_->iniciar();
}

void EntradaTela::Giro::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  animacao_->parar();
}

void EntradaTela::Giro::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor cor = EntradaTela::acento(visual::temaAtual(this).escuro());
  const double traco = 2.2;
  // Inset by a full stroke so that the pen, half of which falls outside the line, is not cut off
  // at the edge.
  const QRectF r = QRectF(rect()).adjusted(traco, traco, -traco, -traco);
  QColor trilha = cor;
  trilha.setAlphaF(0.22);
  p.setPen(QPen(trilha, traco));
  p.drawEllipse(r);
  // The arc starts at the top (90 degrees) and covers 100 degrees; both the turn and the sweep are
  // negative so that they run clockwise.
  p.setPen(QPen(cor, traco, Qt::SolidLine, Qt::RoundCap));
  // Qt angles are in 1/16 degree, counter-clockwise: turn clockwise.
  p.drawArc(r, qRound(-angulo_ * 16) + 90 * 16, -100 * 16);
}

EntradaTela::Nota::Nota(const QString& texto, QWidget* pai)
    : QWidget(pai), rotulo_(new QLabel(texto, this)) {
  rotulo_->setTextFormat(Qt::PlainText);
  rotulo_->setWordWrap(true);
  visual::definirTexto(rotulo_, visual::Texto::corpoMedio);
  auto* l = new QVBoxLayout(this);
  // Room for the bar on the left.
  l->setContentsMargins(16, 10, 12, 10);
  l->addWidget(rotulo_);
  setAccessibleName(texto);
}

void EntradaTela::Nota::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor acento = EntradaTela::acento(visual::temaAtual(this).escuro());
  QColor fundo = acento;
  fundo.setAlphaF(0.12);
  QPainterPath caixa;
  caixa.addRoundedRect(QRectF(rect()), 10, 10);
  p.fillPath(caixa, fundo);
  // The clip gives the bar the box's rounded corners on the left.
  p.setClipPath(caixa);
  p.fillRect(QRectF(0, 0, 4, height()), acento);
}

EntradaTela::Formulario::Formulario(QWidget* pai) : QWidget(pai) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setMaximumWidth(kLarguraMaxima);
}

QSize EntradaTela::Formulario::sizeHint() const {
  // Wrapped text makes the height depend on the width, so it is asked for at 396, the width this
  // hint promises. Without a layout there is nothing to measure and the height is 0.
  const QLayout* l = layout();
  if (!l) return {kLarguraMaxima, 0};
  const int altura =
      l->hasHeightForWidth() ? l->heightForWidth(kLarguraMaxima) : l->sizeHint().height();
  return {kLarguraMaxima, altura};
}
