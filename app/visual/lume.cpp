// Names, presence colours, the page-fit container, the slanted border and the crop mask.
#include "visual/lume.h"

#include <QEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

tema::Lume tema::Lume::de(const QWidget* contexto) {
  return visual::temaAtual(contexto).lume;
}

namespace visual {

namespace {

// The number of colours is tied to the h % 8 in corDoNome. Reordering them changes the colour that
// existing names get.
constexpr std::array<QRgb, 8> kCoresDeNome = {0xFF5142BF, 0xFF0B6E75, 0xFFA1452A, 0xFF2F6B3A,
                                              0xFF8A3A73, 0xFF345B9C, 0xFF7A5C14, 0xFF6B4BA8};

QString primeiroGrafema(const QString& s) {
  QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
  // A grapheme may take several QChars, as an emoji or a letter with a combining accent does, and
  // cutting by QChar would split it. Without a boundary the result is -1 and one QChar is taken.
  const qsizetype fim = f.toNextBoundary();
  return s.left(fim > 0 ? fim : 1);
}

} // namespace

QString iniciais(const QString& nome) {
  static const QRegularExpression brancos(QStringLiteral("\\s+"));
  const QStringList partes = nome.trimmed().split(brancos, Qt::SkipEmptyParts);
  if (partes.isEmpty()) return QStringLiteral("?");
  if (partes.size() == 1) return primeiroGrafema(partes.first()).toUpper();
  // Middle words are ignored: "equipe de suporte" gives "ES", while "suporte" alone gives "S".
  return (primeiroGrafema(partes.first()) + primeiroGrafema(partes.last())).toUpper();
}

QColor corDoNome(const QString& nome) {
  const QString s = nome.trimmed().toLower();
  qint64 h = 0;
  // The 64-bit type holds 31 * h before the remainder brings it back under 2^31. For "ab", h is 97
  // and then 31 * 97 + 98 = 3105; 3105 % 8 = 1 picks the second colour.
  for (const QChar c : s) h = (31 * h + c.unicode()) % (qint64(1) << 31);
  return QColor::fromRgba(kCoresDeNome[size_t(h % 8)]);
}

QColor corDaPresenca(const QString& presenca) {
  if (presenca == QLatin1String("away")) return QColor::fromRgba(0xFFE5A11A);
  if (presenca == QLatin1String("busy")) return QColor::fromRgba(0xFFE5484D);
  if (presenca == QLatin1String("invisible")) return QColor::fromRgba(0xFF80848E);
  // Any value not matched above ends here.
  return QColor::fromRgba(0xFF2FA35A);
}

// --- CaberNaTela -----------------------------------------------------------------------------

CaberNaTela::CaberNaTela(QWidget* conteudo, QWidget* pai)
    : QWidget(pai),
      conteudo_(conteudo),
      cena_(new QGraphicsScene(this)),
      vista_(new QGraphicsView(cena_, this)),
      proxy_(nullptr) {
  vista_->setFrameShape(QFrame::NoFrame);
  vista_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  vista_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  vista_->setBackgroundBrush(Qt::NoBrush);
  vista_->viewport()->setAutoFillBackground(false);
  vista_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  vista_->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                         QPainter::TextAntialiasing);
  vista_->setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
  vista_->setFocusPolicy(Qt::NoFocus);
  if (conteudo_) {
    // Only a widget without a parent can be embedded in a scene. The proxy made by addWidget then
    // owns it, so the content is deleted along with the scene.
    conteudo_->setParent(nullptr);
    proxy_ = cena_->addWidget(conteudo_);
    conteudo_->installEventFilter(this);
  }
}

CaberNaTela::~CaberNaTela() {
  // The scene and the content go later, in the base destructor, when this class's eventFilter can
  // no longer run.
  if (conteudo_) conteudo_->removeEventFilter(this);
}

double CaberNaTela::larguraDeLayout(QSizeF d) {
  if (d.width() <= 0 || d.height() <= 0) return 0;
  // A 390 x 844 area has ratio 0.46 and is laid out 460 wide; 800 x 600 has 1.33 and gets 980. An
  // area wider than the minimum keeps its own width.
  const double minimo = d.width() / d.height() >= 0.6 ? 980 : 460;
  return std::max(d.width(), minimo);
}

double CaberNaTela::escalaPara(QSizeF d, QSizeF c) {
  if (c.width() <= 0 || c.height() <= 0) return 1;
  return std::min({1.0, d.width() / c.width(), d.height() / c.height()});
}

bool CaberNaTela::eventFilter(QObject* alvo, QEvent* e) {
  // ajustar resizes the content, which can bring another LayoutRequest; the flag keeps that from
  // starting a nested pass. The event is passed on, so the content still does its own layout.
  if (alvo == conteudo_ && e->type() == QEvent::LayoutRequest && !ajustando_) ajustar();
  return QWidget::eventFilter(alvo, e);
}

void CaberNaTela::resizeEvent(QResizeEvent*) {
  ajustar();
}

void CaberNaTela::ajustar() {
  vista_->setGeometry(rect());
  const QSizeF disp = size();
  largura_ = larguraDeLayout(disp);
  if (!proxy_ || largura_ <= 0) {
    vista_->hide();
    return;
  }
  vista_->show();
  ajustando_ = true;
  const int lw = int(std::lround(largura_));
  // A negative height means that the content gives no height for this width, and its size hint is
  // used instead.
  int natural = conteudo_->hasHeightForWidth() ? conteudo_->heightForWidth(lw) : -1;
  if (natural < 0) natural = conteudo_->sizeHint().height();
  natural = std::max(natural, conteudo_->minimumSizeHint().height());
  natural = std::max(natural, 1);
  const double porLargura = std::min(1.0, disp.width() / largura_);
  double altura = natural;
  // Take 490 x 800 available: the layout width is 980 and porLargura 0.5. Content 1000 high
  // shrinks to 500 and fits, so it is given 800 / 0.5 = 1600 to fill. Content 2000 high would need
  // 1000, so the height decides and the scale drops to 800 / 2000 = 0.4.
  if (natural * porLargura <= disp.height()) {
    escala_ = porLargura;
    // The content also gets the height that is left, so layouts that stretch can use it.
    altura = std::max<double>(natural, disp.height() / escala_);
  } else {
    escala_ = escalaPara(disp, QSizeF(largura_, natural));
  }
  proxy_->setScale(escala_);
  proxy_->resize(lw, std::floor(altura));
  // Centred across and aligned to the top: at scale 0.4 a 980-wide layout covers 392 of 490,
  // leaving 49 on each side.
  proxy_->setPos((disp.width() - largura_ * escala_) / 2, 0);
  cena_->setSceneRect(QRectF(QPointF(0, 0), disp));
  ajustando_ = false;
}

// --- BordaInclinada --------------------------------------------------------------------------

BordaInclinada::BordaInclinada(double inclinacao, double raio, double largura,
                               std::optional<QColor> cor)
    : inclinacao_(inclinacao), raio_(raio), largura_(largura), cor_(cor) {}

namespace {

QPointF rumo(QPointF de, QPointF para, double distancia) {
  const QPointF d = para - de;
  const double comprimento = std::hypot(d.x(), d.y());
  if (comprimento <= 0) return de;
  // The distance stops at half the side, so the curves at both ends of a short side can meet but
  // not cross.
  return de + d * (std::min(distancia, comprimento / 2) / comprimento);
}

QPainterPath paralelogramo(const QRectF& r, double inclinacao, double raio) {
  // Corners run clockwise from the top left. A 100 x 40 rectangle at the origin with inclinacao 10
  // gives (10,0), (100,0), (90,40) and (0,40).
  const std::array<QPointF, 4> p = {
      QPointF(r.left() + inclinacao, r.top()), QPointF(r.right(), r.top()),
      QPointF(r.right() - inclinacao, r.bottom()), QPointF(r.left(), r.bottom())};
  QPainterPath c;
  // Starts where the curve of the first corner begins, so the first lineTo has no length and
  // closing the path draws the left side.
  c.moveTo(rumo(p[0], p[3], raio));
  for (int i = 0; i < 4; ++i) {
    const QPointF& canto = p[size_t(i)];
    // Adding 3 modulo 4 steps back one corner without going negative at i = 0.
    const QPointF& anterior = p[size_t((i + 3) % 4)];
    const QPointF& proximo = p[size_t((i + 1) % 4)];
    c.lineTo(rumo(canto, anterior, raio));
    c.quadTo(canto, rumo(canto, proximo, raio));
  }
  c.closeSubpath();
  return c;
}

} // namespace

QPainterPath BordaInclinada::caminho(const QRectF& r) const {
  return paralelogramo(r, inclinacao_, raio_);
}

QPainterPath BordaInclinada::interno(const QRectF& r) const {
  return paralelogramo(r.adjusted(largura_, largura_, -largura_, -largura_), inclinacao_, raio_);
}

BordaInclinada BordaInclinada::escalada(double fator) const {
  return BordaInclinada(inclinacao_ * fator, raio_ * fator, largura_ * fator, cor_);
}

void BordaInclinada::pintar(QPainter& p, const QRectF& r) const {
  // Without a colour nothing is drawn, yet caminho and interno still give the shape.
  if (!cor_ || largura_ <= 0) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(*cor_, largura_));
  p.setBrush(Qt::NoBrush);
  p.drawPath(caminho(r));
  p.restore();
}

// --- Mascara ---------------------------------------------------------------------------------

Mascara::Mascara(QColor cor, QWidget* pai) : QWidget(pai), cor_(cor) {
  setAttribute(Qt::WA_TranslucentBackground);
  // The mask lies over other content, and mouse events have to reach what is beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Mascara::definirAtivo(bool ativo) {
  if (ativo == ativo_) return;
  ativo_ = ativo;
  update();
}

QPainterPath Mascara::forma(const QRectF& area) {
  const double d = std::min(area.width(), area.height());
  QPainterPath p;
  // The circle lies inside the rectangle, so under this rule it counts twice and stays a hole. In
  // a 300 x 200 area the hole is 200 wide, from x = 50 to 250, and the rest is filled.
  p.setFillRule(Qt::OddEvenFill);
  p.addRect(area);
  p.addEllipse(QRectF(area.center().x() - d / 2, area.center().y() - d / 2, d, d));
  return p;
}

void Mascara::paintEvent(QPaintEvent*) {
  if (!ativo_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(forma(rect()), cor_);
}

} // namespace visual
