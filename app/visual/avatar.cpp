// The avatar and the company logo.
#include "visual/avatar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "visual/animacao.h"
#include "visual/estilo.h"
#include "visual/lume.h"
#include "visual/relogio_animacao.h"

namespace visual {

namespace {

// Avatars and logos are images for assistive technology, named by the person or company.
class AcessivelImagem : public QAccessibleWidget {
public:
  // The Graphic role makes assistive technology announce the widget as an image instead of a
  // generic control.
  explicit AcessivelImagem(QWidget* w) : QAccessibleWidget(w, QAccessible::Graphic) {}
  QString text(QAccessible::Text t) const override {
    // The name comes straight from the widget's accessibleName, which both views set from their
    // name; every other text kind keeps Qt's default answer.
    if (t == QAccessible::Name) return widget()->accessibleName();
    return QAccessibleWidget::text(t);
  }
};

// Matches on the exact meta-object class name, namespace included, so renaming or moving either
// class means changing these strings too. The isWidgetType test is what justifies the static_cast.
// Returning nullptr tells Qt that this factory has nothing for the object, and the lookup goes on
// elsewhere.
QAccessibleInterface* fabricaAcessivel(const QString& classe, QObject* objeto) {
  if ((classe == QLatin1String("visual::Avatar") ||
       classe == QLatin1String("visual::LogoEmpresa")) &&
      objeto && objeto->isWidgetType())
    return new AcessivelImagem(static_cast<QWidget*>(objeto));
  return nullptr;
}

// Both constructors call this. The function-local static runs its initialiser once, so the factory
// is registered a single time however many avatars and logos are created.
void instalarAcessibilidade() {
  static const bool instalada = [] {
    QAccessible::installFactory(&fabricaAcessivel);
    return true;
  }();
  Q_UNUSED(instalada);
}

} // namespace

// --- Avatar ----------------------------------------------------------------------------------

Avatar::Avatar(const QString& nome, const QString& url, double raio,
               std::optional<QString> presenca, std::optional<QColor> anel, QWidget* pai)
    : QWidget(pai),
      nome_(nome),
      figura_(this, Imagens::Ajuste::cobrir),
      raio_(std::max(1.0, raio)),
      presenca_(std::move(presenca)),
      anel_(anel) {
  instalarAcessibilidade();
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(nome_);
  // Starts equal to the current name's colour; progresso_ is 1 at this point, so the first paint
  // shows that colour with no blend.
  corAnterior_ = corDoNome(nome_);
  figura_.definirUrl(url);
}

// An unchanged name returns early, so a repeated update does not restart the colour fade. The old
// colour must be taken before nome_ is overwritten, because paintEvent derives the target colour
// from nome_ and blends towards it from corAnterior_.
void Avatar::definirNome(const QString& nome) {
  if (nome == nome_) return;
  corAnterior_ = corDoNome(nome_);
  nome_ = nome;
  setAccessibleName(nome_);
  animar();
}

void Avatar::animar() {
  const auto duracao = Movimento::de(this);
  // With reduced motion or a hidden widget there is nothing to animate, so progress jumps to 1 and
  // the next paint uses the new colour directly.
  if (duracao.count() == 0 || !isVisible()) {
    progresso_ = 1;
    update();
    return;
  }
  // Created on the first animated change and then reused, which also keeps the connection single.
  // The duration is set again on each run because Movimento::de may answer differently later.
  if (!animacao_) {
    animacao_ = new Animacao(this, duracao, QEasingCurve::OutCubic);
    connect(animacao_, &Animacao::mudou, this, [this](double v) {
      progresso_ = v;
      update();
    });
  }
  animacao_->definirDuracao(duracao);
  animacao_->iniciar();
}

void Avatar::definirUrl(const QString& url) {
  figura_.definirUrl(url);
  update();
}

// The radius is kept at 1 or more, so a zero or negative value still gives a drawable circle. It
// changes sizeHint, hence updateGeometry.
void Avatar::definirRaio(double raio) {
  raio_ = std::max(1.0, raio);
  updateGeometry();
  update();
}

void Avatar::definirPresenca(std::optional<QString> presenca) {
  presenca_ = std::move(presenca);
  updateGeometry();
  update();
}

void Avatar::definirAnel(std::optional<QColor> anel) {
  anel_ = anel;
  update();
}

bool Avatar::mostraImagem() const {
  // Asks for the same size as paintEvent does, so the answer matches what is drawn.
  return !figura_.para(QSizeF(2 * raio_, 2 * raio_)).isNull();
}

double Avatar::diametroDoPonto(double r) {
  // The floor of 8 takes over below a radius of about 13.8: radius 18 gives 10.44, radius 10 gives
  // 8.
  return std::max(0.58 * r, 8.0);
}

double Avatar::larguraDoAnel(double r) {
  return std::max(0.12 * r, 2.0);
}

QSize Avatar::sizeHint() const {
  // One extra pixel makes room for the presence dot, which reaches 1 past the circle's box: radius
  // 18 gives 37 with a dot and 36 without.
  const int lado = int(std::ceil(2 * raio_ + (presenca_ ? 1 : 0)));
  return {lado, lado};
}

void Avatar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const tema::Tema t = temaAtual(this);
  const QRectF circulo(0, 0, 2 * raio_, 2 * raio_);

  const QColor alvo = corDoNome(nome_);
  QColor fundo = alvo;
  if (progresso_ < 1) {
    // Linear mix per channel: from 100 to 200 at progress 0.25 gives 125.
    const auto m = [this](int a, int b) { return qRound(a + (b - a) * progresso_); };
    fundo = QColor(m(corAnterior_.red(), alvo.red()), m(corAnterior_.green(), alvo.green()),
                   m(corAnterior_.blue(), alvo.blue()));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(fundo);
  p.drawEllipse(circulo);

  if (const QPixmap img = figura_.para(circulo.size()); !img.isNull()) {
    QPainterPath forma;
    forma.addEllipse(circulo);
    // The circular clip is undone by restore before the presence dot is drawn, since the dot
    // extends beyond the circle and would be cut.
    p.save();
    p.setClipPath(forma);
    p.drawPixmap(circulo, img, QRectF(img.rect()));
    p.restore();
  } else {
    p.setFont(fonteFixa(0.72 * raio_, 600));
    p.setPen(QColor::fromRgba(tema::cor::sobreImagem));
    p.drawText(circulo, Qt::AlignCenter, iniciais(nome_));
  }

  if (presenca_) {
    const double d = diametroDoPonto(raio_);
    const double anel = larguraDoAnel(raio_);
    // Anchors the dot's lower right corner at 2 * raio_ + 1. For radius 18 the box runs from 26.56
    // to 37 on both axes.
    const QRectF caixa(2 * raio_ + 1 - d, 2 * raio_ + 1 - d, d, d);
    p.setPen(Qt::NoPen);
    // The ring is a full disc in anel_, or the surface colour when none is set; the presence disc
    // is then drawn over it, inset by the ring width. For radius 18 that leaves a dot 6.12 wide
    // inside a ring of 2.16.
    p.setBrush(anel_.value_or(t.esquema.surface));
    p.drawEllipse(caixa);
    p.setBrush(corDaPresenca(*presenca_));
    p.drawEllipse(caixa.adjusted(anel, anel, -anel, -anel));
  }
}

// --- LogoEmpresa -----------------------------------------------------------------------------

LogoEmpresa::LogoEmpresa(const QString& nome, const QString& url, double tamanho, QWidget* pai)
    : QWidget(pai),
      nome_(nome),
      figura_(this, Imagens::Ajuste::caber),
      tamanho_(std::max(1.0, tamanho)) {
  instalarAcessibilidade();
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(nome_);
  figura_.definirUrl(url);
}

void LogoEmpresa::definirNome(const QString& nome) {
  nome_ = nome;
  setAccessibleName(nome_);
  update();
}

void LogoEmpresa::definirUrl(const QString& url) {
  figura_.definirUrl(url);
  update();
}

void LogoEmpresa::definirTamanho(double tamanho) {
  tamanho_ = std::max(1.0, tamanho);
  updateGeometry();
  update();
}

QSize LogoEmpresa::sizeHint() const {
  const int lado = int(std::ceil(tamanho_));
  return {lado, lado};
}

void LogoEmpresa::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const tema::Lume l = tema::Lume::de(this);
  const QRectF quadrado(0, 0, tamanho_, tamanho_);
  const double raio = 0.26 * tamanho_;
  QPainterPath forma;
  forma.addRoundedRect(quadrado, raio, raio);

  if (const QPixmap img = figura_.para(quadrado.size()); !img.isNull()) {
    // Fitted inside, whatever the size of the picture at hand (a previous size stands in).
    const QSizeF tam = QSizeF(img.size()).scaled(quadrado.size(), Qt::KeepAspectRatio);
    // Centres the scaled picture: a 200 x 100 image in a logo of 40 becomes 40 x 20, drawn at y =
    // 10. The return that follows means a picture gets neither the destaque square nor the
    // initials behind it.
    p.setClipPath(forma);
    p.drawPixmap(QRectF(QPointF((tamanho_ - tam.width()) / 2, (tamanho_ - tam.height()) / 2), tam),
                 img, QRectF(img.rect()));
    return;
  }
  p.fillPath(forma, l.destaque);
  p.setFont(fonteFixa(0.38 * tamanho_, 700));
  p.setPen(l.sobreDestaque);
  p.drawText(quadrado, Qt::AlignCenter, iniciais(nome_));
}

} // namespace visual
