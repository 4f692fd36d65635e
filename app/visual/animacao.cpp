// The motion duration and the animated views: pulse, voice wave, entrance and transition.
#include "visual/animacao.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "plataforma/movimento.h"
#include "visual/estilo.h"
#include "visual/relogio_animacao.h"

namespace visual {

namespace {

Animacao* novaAnimacao(QObject* dono, int duracao, QEasingCurve curva) {
  return new Animacao(dono, std::chrono::milliseconds(duracao), std::move(curva));
}

} // namespace

// Zero means no animation, and TransicaoSuave::animar tests for it. The widget plays no part, so
// each caller gets the same duration.
std::chrono::milliseconds Movimento::de(const QWidget* contexto) {
  Q_UNUSED(contexto);
  return reduzido() ? std::chrono::milliseconds(0) : std::chrono::milliseconds(200);
}

// Asked afresh on each call, so a change of the system setting counts from the next start or show.
bool Movimento::reduzido() {
  return plataforma::movimentoReduzido();
}

// --- Pulso -----------------------------------------------------------------------------------

Pulso::Pulso(QColor cor, QWidget* pai)
    : QWidget(pai), cor_(cor), animacao_(novaAnimacao(this, 1600, QEasingCurve::InOutSine)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(7, 7);
  connect(animacao_, &Animacao::mudou, this, [this](double v) {
    // Fades from 1 at v = 0 to 0.35 at v = 1.
    opacidade_ = 1 - 0.65 * v;
    update();
  });
  // There and back, for as long as it is shown.
  connect(animacao_, &Animacao::terminou, this, [this] {
    // Each leg ends here and starts the next one in the opposite direction, so a full pulse takes
    // 3200 ms. Returning without a restart is what ends the chain when the dot is hidden or motion
    // is reduced.
    if (!isVisible() || Movimento::reduzido()) return;
    animacao_->definirInvertida(!animacao_->invertida());
    animacao_->iniciar();
  });
}

void Pulso::definirCor(QColor cor) {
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
    // A pulse hidden on its way back would otherwise resume inverted.
    animacao_->definirInvertida(false);
    animacao_->iniciar();
  }
}

void Pulso::hideEvent(QHideEvent*) {
  animacao_->parar();
  opacidade_ = 1;
}

void Pulso::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor c = cor_;
  // Multiplies the colour's own alpha: a colour at 0.5 fades down to 0.175.
  c.setAlphaF(c.alphaF() * opacidade_);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(QRectF(0, 0, 7, 7));
}

// --- barras ----------------------------------------------------------------------------------

namespace barras {

// One bar for every 6 pixels, within 13 and 55: a width of 240 gives 40 bars, 60 gives 13 and 400
// gives 55. The lower limit also keeps n - 1 in calcular away from zero.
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
  const double t = 2 * std::numbers::pi * fase;
  const double raiz = std::sqrt(std::max(0.0, nivel));
  std::vector<Barra> r;
  r.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    // Rounding can leave the sine at the last bar a hair below zero, and pow of a negative base
    // with 1.65 would be NaN.
    const double s = std::clamp(std::sin(i * std::numbers::pi / (n - 1)), 0.0, 1.0);
    const double g = std::pow(s, 1.65);
    // Half the bar's height: an envelope that vanishes at both ends, times the root of the level,
    // times a ripple between 0.13 and 0.97. The 1.7 keeps a stub at level 0. The ripple turns by
    // whole multiples of t, so phase 1 looks like phase 0 and the loop has no jump.
    const double k = 0.48 * h * g * raiz *
                         (0.55 + 0.24 * std::cos(0.83 * i + t) + 0.18 * std::sin(1.8 * i - 2 * t)) +
                     1.7;
    const double x = (i + 0.5) * passo + 0.05 * w;
    // The lean grows with the height, so all bars slope alike, top to the right: k = 20 shifts
    // each end by 6.2.
    r.push_back({QPointF(x + 0.31 * k, h / 2 - k), QPointF(x - 0.31 * k, h / 2 + k),
                 i % 4 == 0 || i % 9 == 0});
  }
  return r;
}

void pintar(QPainter& p, const QRectF& area, double fase, double nivel, bool compacto,
            const QColor& base, const QColor& destaque) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // calcular works from the origin, so the painter is moved to the area; save and restore keep
  // that and the pen from the caller.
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
  // Linear easing and a ripple that repeats with the phase let one cycle run into the next
  // unnoticed.
  animacao_->definirRepetir(true);
  connect(animacao_, &Animacao::mudou, this, [this](double v) {
    fase_ = v;
    update();
  });
}

// Only repaints: the level changes the height of the bars, never whether they move.
void OndaVoz::definirNivel(double nivel) {
  if (nivel == nivel_) return;
  nivel_ = nivel;
  update();
}

void OndaVoz::definirAtivo(bool ativo) {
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
  // An active wave keeps at least 0.08, about 28% of full swing after the root in calcular, so
  // silence still shows movement. An inactive one drops to the stubs.
  return ativo_ ? std::clamp(nivel_, 0.08, 1.0) : 0.0;
}

bool OndaVoz::animando() const {
  return animacao_->rodando();
}

void OndaVoz::atualizarAnimacao() {
  // The single place that starts or stops the wave, called whenever activity or visibility
  // changes. A wave already running is left alone, so its phase doesn't jump.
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
  // The theme is read on every paint, so the bars follow a change of theme; a valid destaque_
  // takes precedence over the palette's accent.
  const tema::Tema t = temaAtual(this);
  barras::pintar(p, rect(), fase_, nivelEfetivo(), compacto_, t.esquema.onSurface,
                 destaque_.isValid() ? destaque_ : t.lume.destaque);
}

// --- Entrada ---------------------------------------------------------------------------------

Entrada::Entrada(QWidget* conteudo, bool animar, QWidget* pai)
    : QWidget(pai), conteudo_(conteudo), animar_(animar) {
  if (conteudo_) {
    // Reparenting hands the content to this widget, which has no layout: posicionar places it, and
    // the size functions below forward its wishes to the outer layout.
    conteudo_->setParent(this);
    setSizePolicy(conteudo_->sizePolicy());
  }
  if (animar_ && !Movimento::reduzido()) progresso_ = 0;
  if (conteudo_ && progresso_ < 1) {
    auto* efeito = new QGraphicsOpacityEffect(conteudo_);
    // Hidden from the start, so the content can't flash at full opacity before the animation
    // begins.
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
  // Starts 6 pixels low and rises: at progress 0.5 the offset is 3. The effect is absent when
  // nothing is animated, hence the cast test.
  conteudo_->setGeometry(rect().translated(0, qRound((1 - progresso_) * 6)));
  if (auto* efeito = qobject_cast<QGraphicsOpacityEffect*>(conteudo_->graphicsEffect()))
    efeito->setOpacity(progresso_);
}

void Entrada::terminar() {
  // Progress goes to 1 first so that posicionar sets the content at its final place; removing the
  // effect deletes it.
  progresso_ = 1;
  if (conteudo_) conteudo_->setGraphicsEffect(nullptr);
  posicionar();
}

void Entrada::resizeEvent(QResizeEvent*) {
  posicionar();
}

void Entrada::showEvent(QShowEvent*) {
  // The entrance plays once; later shows leave the content where it is.
  if (iniciou_) return;
  iniciou_ = true;
  if (progresso_ >= 1) {
    posicionar();
    return;
  }
  // Asked again because the setting may have changed since the constructor, which has already made
  // the content transparent.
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
  // aplicar has to run before entrando_ is cleared, or the page would miss its final position.
  connect(animacao_, &Animacao::terminou, this, [this] {
    progresso_ = 1;
    aplicar();
    if (entrando_) entrando_->setGraphicsEffect(nullptr);
    entrando_ = nullptr;
  });
}

void TransicaoSuave::animar(int indice) {
  // A change of page during a transition leaves the earlier page shifted and translucent, so it is
  // put back before the new one takes over.
  if (entrando_) {
    entrando_->setGraphicsEffect(nullptr);
    entrando_->setGeometry(contentsRect());
  }
  animacao_->parar();
  entrando_ = widget(indice);
  const auto duracao = Movimento::de(this);
  // An empty stack has no page at this index. Then, and when hidden or without motion, the page
  // simply appears.
  if (!entrando_ || duracao.count() == 0 || !isVisible()) {
    progresso_ = 1;
    entrando_ = nullptr;
    return;
  }
  auto* efeito = new QGraphicsOpacityEffect(entrando_);
  efeito->setOpacity(0);
  entrando_->setGraphicsEffect(efeito);
  progresso_ = 0;
  // Sets the first position before any tick arrives.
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
  // The base class lays the page out without the shift, so the offset is applied again afterwards;
  // with no transition under way aplicar returns at once.
  QStackedWidget::resizeEvent(e);
  aplicar();
}

} // namespace visual
