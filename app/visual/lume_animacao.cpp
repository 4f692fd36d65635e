// Labels, badges and the animated views: pulse, voice wave, page fit, entrance and transition.
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "visual/lume.h"
#include "visual/relogio_animacao.h"

namespace visual {

namespace {

// The animation comes back stopped and belongs to dono through QObject parenting, so the views
// keep a plain pointer and never delete it. No clock is chosen here: iniciar() picks the views'
// clock each time it runs.
Animacao* novaAnimacao(QObject* dono, int duracao, QEasingCurve curva) {
  return new Animacao(dono, std::chrono::milliseconds(duracao), std::move(curva));
}

} // namespace

// --- Rotulo ----------------------------------------------------------------------------------

Rotulo::Rotulo(const QString& texto, std::optional<QColor> cor, QWidget* pai)
    : QLabel(pai), cor_(cor) {
  // Plain text keeps QLabel from reading markup in a name or label, which would make its size
  // disagree with the literal text paintEvent draws.
  setTextFormat(Qt::PlainText);
  ajustarFonte();
  definirTexto(texto);
}

void Rotulo::definirTexto(const QString& texto) {
  setText(texto.toUpper());
}

void Rotulo::definirCor(std::optional<QColor> cor) {
  cor_ = cor;
  update();
}

void Rotulo::ajustarFonte() {
  setFont(fonte(11, 600, 1.2));
}

void Rotulo::changeEvent(QEvent* e) {
  QLabel::changeEvent(e);
  // A new style sheet can replace the font, so it is set again. setFont raises FontChange, not
  // StyleChange, so this does not call itself.
  if (e->type() == QEvent::StyleChange) ajustarFonte();
}

void Rotulo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  // With no colour of its own the label reads the theme at each paint, so a theme change needs no
  // stored colour to be refreshed.
  p.setPen(cor_.value_or(tema::Lume::de(this).textoSuave));
  const QRect r = contentsRect();
  p.drawText(r, int(alignment()) | Qt::TextSingleLine,
             fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
}

// --- Pulso -----------------------------------------------------------------------------------

Pulso::Pulso(QColor cor, QWidget* pai)
    : QWidget(pai), cor_(cor), animacao_(novaAnimacao(this, 1600, QEasingCurve::InOutSine)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(7, 7);
  connect(animacao_, &Animacao::mudou, this, [this](double v) {
    // Opacity runs from 1 at v = 0 down to 0.35 at v = 1, so the dot dims but never disappears.
    opacidade_ = 1 - 0.65 * v;
    update();
  });
  // There and back, for as long as it is shown.
  connect(animacao_, &Animacao::terminou, this, [this] {
    // The animation has already stopped itself when terminou arrives, so it can be started again
    // from here. Each leg lasts 1600 ms, which makes a full dim and return 3200 ms. Turning on
    // reduced motion ends the pulse at the next turn, not in the middle of a leg.
    if (!isVisible() || Movimento::reduzido()) return;
    animacao_->definirInvertida(!animacao_->invertida());
    animacao_->iniciar();
  });
}

void Pulso::definirCor(QColor cor) {
  // SeloAoVivo calls this from its own paintEvent; returning early for an equal colour keeps that
  // from scheduling one repaint after another.
  if (cor == cor_) return;
  cor_ = cor;
  update();
}

bool Pulso::animando() const {
  return animacao_->rodando();
}

void Pulso::showEvent(QShowEvent*) {
  if (Movimento::reduzido()) {
    opacidade_ = 1;
    return;
  }
  if (!animando()) {
    // A pulse hidden on its way back leaves the direction inverted. Resetting it makes each
    // showing begin at full opacity instead of at 0.35.
    animacao_->definirInvertida(false);
    animacao_->iniciar();
  }
}

void Pulso::hideEvent(QHideEvent*) {
  // parar() does not emit terminou, so the back-and-forth handler cannot restart the animation
  // while the dot is hidden.
  animacao_->parar();
  opacidade_ = 1;
}

void Pulso::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor c = cor_;
  c.setAlphaF(c.alphaF() * opacidade_);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(QRectF(0, 0, 7, 7));
}

// --- SeloAoVivo ------------------------------------------------------------------------------

namespace {
const QString kAoVivo = QStringLiteral("AO VIVO");
}

SeloAoVivo::SeloAoVivo(QWidget* pai)
    : QWidget(pai), pulso_(new Pulso(tema::Lume::de(pai).vermelho, this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(kAoVivo);
  ajustar();
}

void SeloAoVivo::ajustar() {
  // The font must come first, because sizeHint() measures with it and the dot is centred on that
  // height: a font 14 high gives a badge 20 high and puts the 7-pixel dot at y = 6.
  setFont(fonte(11, 700, 1));
  pulso_->definirCor(tema::Lume::de(this).vermelho);
  const QSize s = sizeHint();
  pulso_->move(8, (s.height() - 7) / 2);
  updateGeometry();
}

void SeloAoVivo::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::StyleChange || e->type() == QEvent::PaletteChange) ajustar();
}

QSize SeloAoVivo::sizeHint() const {
  // From left to right: 8 of padding, the 7-wide dot, a gap of 6, the text, and 8 of padding.
  // paintEvent starts the text at the same 21, and ajustar() places the dot at the same 8, so the
  // three change together.
  const QFontMetrics fm(font());
  return {8 + 7 + 6 + fm.horizontalAdvance(kAoVivo) + 8, fm.height() + 6};
}

void SeloAoVivo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const tema::Lume l = tema::Lume::de(this);
  QColor fundo = l.vermelho;
  fundo.setAlphaF(0.13);
  p.setPen(Qt::NoPen);
  p.setBrush(fundo);
  const QRectF r = rect();
  // Half the height as radius gives fully round ends; the cap of 99 matters only for badges taller
  // than 198.
  p.drawRoundedRect(r, std::min(99.0, r.height() / 2), std::min(99.0, r.height() / 2));
  p.setFont(font());
  p.setPen(l.vermelho);
  p.drawText(QRectF(8 + 7 + 6, 0, r.width() - 21, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
             kAoVivo);
  // The dot follows the theme as it changes.
  pulso_->definirCor(l.vermelho);
}

// --- barras ----------------------------------------------------------------------------------

namespace barras {

// One bar for every 6 units of width, held between 13 and 55: 120 wide gives 20 bars, 60 wide
// gives 13 rather than 10, and 400 wide gives 55 rather than 66. The count stays above 1, which
// calcular() needs for its division by n - 1.
int quantidade(double largura, bool compacto) {
  if (compacto) return 15;
  return std::clamp(static_cast<int>(std::floor(largura / 6.0)), 13, 55);
}

double espessura(double largura, bool compacto) {
  const double passo = 0.9 * largura / quantidade(largura, compacto);
  return std::max(0.56 * passo, 1.3);
}

std::vector<Barra> calcular(QSizeF tamanho, double fase, double nivel, bool compacto) {
  const double w = tamanho.width(), h = tamanho.height();
  const int n = quantidade(w, compacto);
  const double passo = 0.9 * w / n;
  // The phase enters below as t and 2t, both whole turns when fase goes from 0 to 1, so a
  // repeating animation wraps without a jump.
  const double t = 2 * std::numbers::pi * fase;
  // The square root lifts quiet levels: a level of 0.25 already gives half of the full swing.
  // Negative levels count as 0.
  const double raiz = std::sqrt(std::max(0.0, nivel));
  std::vector<Barra> r;
  r.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    // The envelope is 0 at both ends and 1 in the middle. The clamp matters because rounding can
    // make the sine of pi slightly negative, and a negative base with the power 1.65 would give
    // NaN.
    const double s = std::clamp(std::sin(i * std::numbers::pi / (n - 1)), 0.0, 1.0);
    const double g = std::pow(s, 1.65);
    // k is half the bar's height. The bracket stays between 0.13 and 0.97, so a bar never flips
    // over, and the added 1.7 leaves a short mark at the ends and at level 0.
    const double k = 0.48 * h * g * raiz *
                         (0.55 + 0.24 * std::cos(0.83 * i + t) + 0.18 * std::sin(1.8 * i - 2 * t)) +
                     1.7;
    // The bars fill the middle 90% of the width, with 5% free on each side: at 120 wide with 20
    // bars the first centre is at 8.7 and the last at 111.3. The top moves right and the bottom
    // left by 0.31 * k, so taller bars reach further sideways at the same slant.
    const double x = (i + 0.5) * passo + 0.05 * w;
    r.push_back({QPointF(x + 0.31 * k, h / 2 - k), QPointF(x - 0.31 * k, h / 2 + k),
                 i % 4 == 0 || i % 9 == 0});
  }
  return r;
}

void pintar(QPainter& p, const QRectF& area, double fase, double nivel, bool compacto,
            const QColor& base, const QColor& destaque) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // calcular() works from the origin, so the painter is moved to the area's corner; save and
  // restore keep that from the caller.
  p.translate(area.topLeft());
  QPen caneta(base, espessura(area.width(), compacto));
  caneta.setCapStyle(Qt::RoundCap);
  for (const Barra& b : calcular(area.size(), fase, nivel, compacto)) {
    caneta.setColor(b.destaque ? destaque : base);
    p.setPen(caneta);
    p.drawLine(b.de, b.ate);
  }
  p.restore();
}

} // namespace barras

// --- OndaVoz ---------------------------------------------------------------------------------

OndaVoz::OndaVoz(QWidget* pai)
    : QWidget(pai), animacao_(novaAnimacao(this, 1450, QEasingCurve::Linear)) {
  setAttribute(Qt::WA_TranslucentBackground);
  animacao_->definirRepetir(true);
  connect(animacao_, &Animacao::mudou, this, [this](double v) {
    fase_ = v;
    update();
  });
}

void OndaVoz::definirNivel(double nivel) {
  if (nivel == nivel_) return;
  nivel_ = nivel;
  update();
}

void OndaVoz::definirAtivo(bool ativo) {
  // Only a real change passes, so repeated calls with the same state cause neither a repaint nor a
  // change to the animation.
  if (ativo == ativo_) return;
  ativo_ = ativo;
  atualizarAnimacao();
  update();
}

void OndaVoz::definirCompacto(bool compacto) {
  if (compacto == compacto_) return;
  compacto_ = compacto;
  update();
}

void OndaVoz::definirDestaque(QColor cor) {
  if (cor == destaque_) return;
  destaque_ = cor;
  update();
}

double OndaVoz::nivelEfetivo() const {
  // An active wave never goes below 0.08, so it keeps moving gently in silence (the root gives
  // about 0.28 of the swing). An inactive one gets 0, which flattens all bars to the same short
  // marks.
  return ativo_ ? std::clamp(nivel_, 0.08, 1.0) : 0.0;
}

bool OndaVoz::animando() const {
  return animacao_->rodando();
}

void OndaVoz::atualizarAnimacao() {
  // The one place that decides whether the wave runs; it is called on show, hide and activation,
  // when isVisible() already tells the new state. A running animation is left alone, since
  // iniciar() would throw the phase back to 0.
  const bool deve = ativo_ && isVisible() && !Movimento::reduzido();
  if (deve && !animando())
    animacao_->iniciar();
  else if (!deve)
    animacao_->parar(); // the bars stay where they are
}

void OndaVoz::showEvent(QShowEvent*) {
  atualizarAnimacao();
}

void OndaVoz::hideEvent(QHideEvent*) {
  atualizarAnimacao();
}

void OndaVoz::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const tema::Tema t = temaAtual(this);
  barras::pintar(p, rect(), fase_, nivelEfetivo(), compacto_, t.esquema.onSurface,
                 destaque_.isValid() ? destaque_ : t.lume.destaque);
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
    // QGraphicsScene::addWidget accepts only a widget without a parent. From then on the proxy
    // owns the content, and the scene owns the proxy.
    conteudo_->setParent(nullptr);
    proxy_ = cena_->addWidget(conteudo_);
    conteudo_->installEventFilter(this);
  }
}

CaberNaTela::~CaberNaTela() {
  if (conteudo_) conteudo_->removeEventFilter(this);
}

double CaberNaTela::larguraDeLayout(QSizeF d) {
  if (d.width() <= 0 || d.height() <= 0) return 0;
  // An 800 x 600 window is laid out 980 wide, a 400 x 900 one (ratio 0.44) 460 wide, and a 1200 x
  // 800 one at its own 1200.
  const double minimo = d.width() / d.height() >= 0.6 ? 980 : 460;
  return std::max(d.width(), minimo);
}

double CaberNaTela::escalaPara(QSizeF d, QSizeF c) {
  if (c.width() <= 0 || c.height() <= 0) return 1;
  return std::min({1.0, d.width() / c.width(), d.height() / c.height()});
}

bool CaberNaTela::eventFilter(QObject* alvo, QEvent* e) {
  // A layout request means the content's natural height may have changed, so the fit is computed
  // again. Requests arriving while ajustar() resizes the content are ignored to prevent re-entry.
  // The event is not consumed, so the content still handles it.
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
  // Content that wraps is measured at the layout width, the width it will really get; otherwise
  // its size hint serves. The result is never below the minimum hint or 1.
  int natural = conteudo_->hasHeightForWidth() ? conteudo_->heightForWidth(lw) : -1;
  if (natural < 0) natural = conteudo_->sizeHint().height();
  natural = std::max(natural, conteudo_->minimumSizeHint().height());
  natural = std::max(natural, 1);
  const double porLargura = std::min(1.0, disp.width() / largura_);
  double altura = natural;
  // In an 800 x 600 window the width alone asks for a scale of 800 / 980 = 0.816. Content 500 high
  // then needs 408, fits, and is stretched to about 735 before scaling. Content 900 high would
  // need 735, so the other branch scales it by 600 / 900 = 0.667.
  if (natural * porLargura <= disp.height()) {
    escala_ = porLargura;
    // The content also gets the height that is left, so layouts that stretch can use it.
    altura = std::max<double>(natural, disp.height() / escala_);
  } else {
    escala_ = escalaPara(disp, QSizeF(largura_, natural));
  }
  proxy_->setScale(escala_);
  // The proxy is sized in unscaled units; rounding the height down keeps the stretched content
  // from passing the window's bottom edge.
  proxy_->resize(lw, std::floor(altura));
  // When height sets the scale, the content is narrower than the window and is centred: 980 *
  // 0.667 is about 653, leaving 73 on each side of 800.
  proxy_->setPos((disp.width() - largura_ * escala_) / 2, 0);
  // A scene as large as the window, aligned top left, makes scene units equal to view pixels,
  // which the position above relies on.
  cena_->setSceneRect(QRectF(QPointF(0, 0), disp));
  ajustando_ = false;
}

// --- BordaInclinada --------------------------------------------------------------------------

BordaInclinada::BordaInclinada(double inclinacao, double raio, double largura,
                               std::optional<QColor> cor)
    : inclinacao_(inclinacao), raio_(raio), largura_(largura), cor_(cor) {}

namespace {

// Gives the point at distancia from de towards para, at most halfway, so the roundings at both
// ends of a short side meet instead of crossing: on a side 10 long a radius of 7 becomes 5. A side
// without length gives de back, avoiding a division by zero.
QPointF rumo(QPointF de, QPointF para, double distancia) {
  const QPointF d = para - de;
  const double comprimento = std::hypot(d.x(), d.y());
  if (comprimento <= 0) return de;
  return de + d * (std::min(distancia, comprimento / 2) / comprimento);
}

QPainterPath paralelogramo(const QRectF& r, double inclinacao, double raio) {
  // Corners run clockwise from the top left, an order the neighbour arithmetic below depends on. A
  // 100 x 30 rectangle with a slant of 7 gives (7, 0), (100, 0), (93, 30) and (0, 30).
  const std::array<QPointF, 4> p = {
      QPointF(r.left() + inclinacao, r.top()), QPointF(r.right(), r.top()),
      QPointF(r.right() - inclinacao, r.bottom()), QPointF(r.left(), r.bottom())};
  QPainterPath c;
  c.moveTo(rumo(p[0], p[3], raio));
  for (int i = 0; i < 4; ++i) {
    const QPointF& canto = p[size_t(i)];
    const QPointF& anterior = p[size_t((i + 3) % 4)];
    const QPointF& proximo = p[size_t((i + 1) % 4)];
    c.lineTo(rumo(canto, anterior, raio));
    // The true corner is only the control point of the curve, so the outline bends towards it
    // without touching it.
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
  // The rectangle shrinks by the border width on each side, while slant and radius stay the same.
  return paralelogramo(r.adjusted(largura_, largura_, -largura_, -largura_), inclinacao_, raio_);
}

BordaInclinada BordaInclinada::escalada(double fator) const {
  return BordaInclinada(inclinacao_ * fator, raio_ * fator, largura_ * fator, cor_);
}

void BordaInclinada::pintar(QPainter& p, const QRectF& r) const {
  if (!cor_ || largura_ <= 0) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Qt centres a stroke on its path, so half the border width falls on each side of caminho(r).
  p.setPen(QPen(*cor_, largura_));
  p.setBrush(Qt::NoBrush);
  p.drawPath(caminho(r));
  p.restore();
}

// --- Entrada ---------------------------------------------------------------------------------

Entrada::Entrada(QWidget* conteudo, bool animar, QWidget* pai)
    : QWidget(pai), conteudo_(conteudo), animar_(animar) {
  if (conteudo_) {
    conteudo_->setParent(this);
    setSizePolicy(conteudo_->sizePolicy());
  }
  if (animar_ && !Movimento::reduzido()) progresso_ = 0;
  if (conteudo_ && progresso_ < 1) {
    // The content is made invisible already here, so it cannot flash at full opacity before the
    // first step. The effect stays until terminar() removes it.
    auto* efeito = new QGraphicsOpacityEffect(conteudo_);
    efeito->setOpacity(0);
    conteudo_->setGraphicsEffect(efeito);
  }
}

QSize Entrada::sizeHint() const {
  return conteudo_ ? conteudo_->sizeHint() : QSize();
}

QSize Entrada::minimumSizeHint() const {
  return conteudo_ ? conteudo_->minimumSizeHint() : QSize();
}

bool Entrada::hasHeightForWidth() const {
  return conteudo_ && conteudo_->hasHeightForWidth();
}

int Entrada::heightForWidth(int w) const {
  return conteudo_ ? conteudo_->heightForWidth(w) : -1;
}

void Entrada::posicionar() {
  if (!conteudo_) return;
  // The content starts 6 pixels low and rises into place as it fades in. With the cubic curve,
  // half the time (90 ms) already gives a progress of 0.875, an offset of 1 pixel after rounding.
  // Resizing passes through here too and keeps the current offset.
  conteudo_->setGeometry(rect().translated(0, qRound((1 - progresso_) * 6)));
  if (auto* efeito = qobject_cast<QGraphicsOpacityEffect*>(conteudo_->graphicsEffect()))
    efeito->setOpacity(progresso_);
}

void Entrada::terminar() {
  // Progress is set first so that posicionar() leaves the content exactly at its final place; with
  // the effect gone it only sets the geometry.
  progresso_ = 1;
  if (conteudo_) conteudo_->setGraphicsEffect(nullptr);
  posicionar();
}

void Entrada::resizeEvent(QResizeEvent*) {
  posicionar();
}

void Entrada::showEvent(QShowEvent*) {
  // The entrance plays once, at the first showing; hiding and showing the widget again does not
  // repeat it.
  if (iniciou_) return;
  iniciou_ = true;
  if (progresso_ >= 1) {
    posicionar();
    return;
  }
  // Reduced motion may have been switched on between construction and the first showing; the
  // content must then be made visible at once, since it was built with opacity 0.
  if (Movimento::reduzido()) {
    terminar();
    return;
  }
  animacao_ = novaAnimacao(this, 180, QEasingCurve::OutCubic);
  connect(animacao_, &Animacao::mudou, this, [this](double v) {
    progresso_ = v;
    posicionar();
  });
  connect(animacao_, &Animacao::terminou, this, [this] { terminar(); });
  posicionar();
  // After the first frame.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (animacao_) animacao_->iniciar();
      },
      Qt::QueuedConnection);
}

// --- TransicaoSuave --------------------------------------------------------------------------

TransicaoSuave::TransicaoSuave(QWidget* pai)
    : QStackedWidget(pai), animacao_(novaAnimacao(this, 200, QEasingCurve::OutCubic)) {
  connect(this, &QStackedWidget::currentChanged, this, &TransicaoSuave::animar);
  connect(animacao_, &Animacao::mudou, this, [this](double v) {
    progresso_ = v;
    aplicar();
  });
  connect(animacao_, &Animacao::terminou, this, [this] {
    progresso_ = 1;
    // The final position is applied while entrando_ is still set, because aplicar() does nothing
    // without it.
    aplicar();
    if (entrando_) entrando_->setGraphicsEffect(nullptr);
    entrando_ = nullptr;
  });
}

void TransicaoSuave::animar(int indice) {
  // A page change during a transition stops the animation without terminou, so the page that was
  // entering is restored here. This must come before entrando_ is replaced, or that page would
  // stay shifted and half transparent.
  if (entrando_) {
    entrando_->setGraphicsEffect(nullptr);
    entrando_->setGeometry(contentsRect());
  }
  animacao_->parar();
  entrando_ = widget(indice);
  const auto duracao = Movimento::de(this);
  // An emptied stack (index -1, no widget), a duration of zero or a hidden stack switches at once;
  // clearing entrando_ leaves the page's place to the stack's own layout.
  if (!entrando_ || duracao.count() == 0 || !isVisible()) {
    progresso_ = 1;
    entrando_ = nullptr;
    return;
  }
  auto* efeito = new QGraphicsOpacityEffect(entrando_);
  efeito->setOpacity(0);
  entrando_->setGraphicsEffect(efeito);
  progresso_ = 0;
  // The page is put at its starting point, 8 pixels low and transparent, before the clock starts.
  aplicar();
  animacao_->definirDuracao(duracao);
  animacao_->iniciar();
}

void TransicaoSuave::aplicar() {
  if (!entrando_) return;
  entrando_->setGeometry(contentsRect().translated(0, qRound((1 - progresso_) * 8)));
  if (auto* efeito = qobject_cast<QGraphicsOpacityEffect*>(entrando_->graphicsEffect()))
    efeito->setOpacity(progresso_);
}

void TransicaoSuave::resizeEvent(QResizeEvent* e) {
  QStackedWidget::resizeEvent(e);
  // The base class lays the page out at its full place, so the offset of a running transition is
  // applied again afterwards.
  aplicar();
}

// --- Mascara ---------------------------------------------------------------------------------

Mascara::Mascara(QColor cor, QWidget* pai) : QWidget(pai), cor_(cor) {
  setAttribute(Qt::WA_TranslucentBackground);
  // Mouse events pass through to whatever lies under the mask.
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
  // With the odd-even rule the circle, lying inside the rectangle, counts as outside and stays
  // unfilled. An area of 300 x 200 gets a circle 200 across, from x = 50 to x = 250.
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
