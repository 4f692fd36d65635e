// The company cover and the wave drawings of the cover and of the sign-in panel.
#include "visual/capa.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QThreadPool>

#include <cmath>
#include <numbers>

#include "tema.h"
#include "visual/animacao.h"
#include "visual/estilo.h"
#include "visual/relogio_animacao.h"

namespace visual {

namespace {

// Blends two colours channel by channel, alpha included: t = 0 gives a, t = 1 gives b. Callers
// keep t within 0..1, as QColor rejects channels outside 0..255.
QColor entre(QColor a, QColor b, double t) {
  const auto m = [t](int x, int y) { return qRound(x + (y - x) * t); };
  return QColor(m(a.red(), b.red()), m(a.green(), b.green()), m(a.blue(), b.blue()),
                m(a.alpha(), b.alpha()));
}

const QColor kOndaDe = QColor::fromRgba(tema::cor::ondaDe);
const QColor kOndaAte = QColor::fromRgba(tema::cor::ondaAte);

} // namespace

// The table is built on the first call and lives until the program ends, so references to its
// entries stay valid. Entry 0 is also the fallback of presetDeCapa, so the order matters.
const std::array<PresetCapa, 5>& presetsDeCapa() {
  const auto c = [](QRgb v) { return QColor::fromRgba(v); };
  static const std::array<PresetCapa, 5> todos = {{
      {QStringLiteral("onda"),
       QStringLiteral("Onda"),
       {c(tema::cor::ceuDaMarca[0]), c(tema::cor::ceuDaMarca[1]), c(tema::cor::ceuDaMarca[2])}},
      {QStringLiteral("oceano"),
       QStringLiteral("Oceano"),
       {c(0xFF0E6670), c(0xFF0A2E36), c(0xFF061A1F)}},
      {QStringLiteral("areia"),
       QStringLiteral("Areia"),
       {c(0xFFB4532A), c(0xFF6B2E17), c(0xFF2B1A12)}},
      {QStringLiteral("grafite"),
       QStringLiteral("Grafite"),
       {c(0xFF3A3A3A), c(0xFF1C1C1C), c(0xFF0C0C0C)}},
      {QStringLiteral("aurora"),
       QStringLiteral("Aurora"),
       {c(0xFF2F8F83), c(0xFF3B3488), c(0xFF15112B)}},
  }};
  return todos;
}

const PresetCapa& presetDeCapa(const QString& nome) {
  for (const auto& p : presetsDeCapa())
    if (p.nome == nome) return p;
  return presetsDeCapa()[0];
}

// Draws 26 polylines sampled every 6 units, with a going from 0 to 1 to shift phase, amplitude and
// colour. The sin(c) factor is zero at both edges, so the lines fan out from 0.62 of the height
// and close in again towards the right. The amplitude is at most 0.28, which keeps the curves
// between 0.34 and 0.90 of the height.
void pintarOnda(QPainter& p, const QRectF& area) {
  const double w = area.width(), h = area.height();
  if (w <= 0 || h <= 0) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(area.topLeft());
  p.setBrush(Qt::NoBrush);
  for (int i = 0; i <= 25; ++i) {
    const double a = i / 25.0;
    QColor cor = entre(kOndaDe, kOndaAte, a);
    // Replaces the alpha that came out of the blend, so all lines are equally translucent.
    cor.setAlphaF(0.55);
    QPen caneta(cor, 1.1);
    caneta.setJoinStyle(Qt::RoundJoin);
    p.setPen(caneta);
    QPainterPath linha;
    for (double x = 0; x <= w + 1e-9; x += 6) {
      const double c = x / w * std::numbers::pi;
      const double y = (std::sin(2.6 * c + 1.6 * a) * (0.18 + 0.1 * a) * std::sin(c) + 0.62) * h;
      if (x == 0)
        linha.moveTo(x, y);
      else
        linha.lineTo(x, y);
    }
    p.drawPath(linha);
  }
  p.restore();
}

// Paints the radial background, then 76 Bézier curves whose control points slide with a. It uses
// only its arguments and constants, which lets FundoOndas run it on a pool thread with its own
// image. An interrupted call leaves a partial drawing, which the caller has to discard.
void pintarOndas(QPainter& p, const QRectF& area, const std::atomic<bool>* parar) {
  const double w = area.width(), h = area.height();
  if (w <= 0 || h <= 0) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(area.topLeft());
  QRadialGradient fundo(QPointF(0.7 * w, 0.825 * h), 1.12 * std::min(w, h));
  fundo.setColorAt(0, QColor::fromRgba(tema::cor::ceuDaMarca[0]));
  fundo.setColorAt(0.5, QColor::fromRgba(tema::cor::ceuDaMarca[1]));
  fundo.setColorAt(1, QColor::fromRgba(tema::cor::ceuDaMarca[2]));
  p.fillRect(QRectF(0, 0, w, h), fundo);
  p.setBrush(Qt::NoBrush);
  for (int i = 0; i <= 75; ++i) {
    // Relaxed order is enough, as the flag only says stop and no other data is read on the
    // strength of it.
    if (parar && parar->load(std::memory_order_relaxed)) break;
    const double a = i / 75.0;
    QColor cor = entre(kOndaDe, kOndaAte, a);
    cor.setAlphaF(std::min(1.0, 0.42 + 0.45 * a));
    p.setPen(QPen(cor, 1.25));
    QPainterPath curva;
    // The curves start 4 units before the left edge and end 4 past the right one, so their ends
    // fall outside the area.
    curva.moveTo(-4, (0.66 + 0.25 * a) * h);
    curva.cubicTo(0.22 * w, (0.93 - 0.4 * a) * h, 0.33 * w, (0.43 + 0.52 * a) * h, 0.55 * w,
                  (0.72 + 0.02 * a) * h);
    curva.cubicTo(0.78 * w, (1.01 - 0.48 * a) * h, 0.84 * w, (0.38 + 0.35 * a) * h, w + 4,
                  (0.58 + 0.21 * a) * h);
    p.drawPath(curva);
  }
  p.restore();
}

// --- CapaEmpresa -----------------------------------------------------------------------------

CapaEmpresa::CapaEmpresa(const QString& url, const QString& preset, double altura, double raio,
                         QWidget* pai)
    : QWidget(pai),
      figura_(this, Imagens::Ajuste::cobrir),
      preset_(preset),
      altura_(altura),
      raio_(raio) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The height is fixed to the rounded value, while the Expanding policy leaves the width to the
  // layout.
  setFixedHeight(int(std::lround(altura_)));
  figura_.definirUrl(url);
}

void CapaEmpresa::definirUrl(const QString& url) {
  figura_.definirUrl(url);
  update();
}

void CapaEmpresa::definirPreset(const QString& preset) {
  preset_ = preset;
  update();
}

void CapaEmpresa::definirAltura(double altura) {
  altura_ = altura;
  setFixedHeight(int(std::lround(altura_)));
  updateGeometry();
}

void CapaEmpresa::definirRaio(double raio) {
  raio_ = raio;
  update();
}

QSize CapaEmpresa::sizeHint() const {
  return {360, int(std::lround(altura_))};
}

void CapaEmpresa::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF r = rect();
  QPainterPath forma;
  forma.addRoundedRect(r, raio_, raio_);
  // The clip stays on for the whole paint, so gradient, waves, picture and shade all share the
  // rounded corners.
  p.setClipPath(forma);

  const PresetCapa& preset = presetDeCapa(preset_);
  QLinearGradient grad(r.topLeft(), r.bottomRight());
  grad.setColorAt(0, preset.cores[0]);
  grad.setColorAt(0.5, preset.cores[1]);
  grad.setColorAt(1, preset.cores[2]);
  p.fillRect(r, grad);
  // Gradient and waves are painted whether or not there is a picture, so they show until figura_
  // has one and through its transparent parts.
  pintarOnda(p, r);

  if (const QPixmap img = figura_.para(r.size()); !img.isNull())
    p.drawPixmap(r, img, QRectF(img.rect()));

  QLinearGradient sombra(r.topLeft(), r.bottomLeft());
  const QColor sombraCheia = QColor::fromRgba(tema::cor::sombraDaCapa);
  QColor sombraNenhuma = sombraCheia;
  // The same colour with zero alpha, so only the strength of the shade varies from top to bottom.
  sombraNenhuma.setAlpha(0);
  sombra.setColorAt(0, sombraNenhuma);
  sombra.setColorAt(1, sombraCheia);
  p.fillRect(r, sombra);
}

// --- FundoOndas ------------------------------------------------------------------------------

FundoOndas::FundoOndas(QWidget* pai)
    : QWidget(pai), cancelar_(std::make_shared<std::atomic<bool>>(false)) {
  // Qt no longer clears the background before painting, so paintEvent has to cover the whole
  // rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

FundoOndas::~FundoOndas() {
  // A drawing still under way stops at its next curve, so quitting never waits for it.
  cancelar_->store(true);
}

bool FundoOndas::pronto() const {
  return !cache_.isNull() && cache_.size() == alvo() && opacidade_ >= 1;
}

QSize FundoOndas::alvo() const {
  // The target is in device pixels, the unit of cache_.size(): 400 x 300 at a ratio of 1.5 gives
  // 600 x 450.
  return (QSizeF(size()) * devicePixelRatioF()).toSize();
}

void FundoOndas::resizeEvent(QResizeEvent*) {
  pedir();
}

void FundoOndas::showEvent(QShowEvent*) {
  pedir(); // the screen's pixel ratio is known now
}

// Starts a drawing unless the widget is empty, the cache already has the right size or another
// drawing is under way. Because those cases return at once, resize, show, paint and recebido can
// all call it freely.
void FundoOndas::pedir() {
  const QSize tamanho = alvo();
  // One drawing at a time: a resize in the meantime asks again when it arrives.
  if (tamanho.isEmpty() || cache_.size() == tamanho || pedido_.isValid()) return;
  pedido_ = tamanho;
  const qreal dpr = devicePixelRatioF();
  const QSizeF area = QSizeF(size());
  QPointer<FundoOndas> vivo(this);
  // The job gets copies of everything it needs and reads no widget member from the pool thread.
  // Sharing ownership of the flag keeps it alive for the job after the widget is destroyed.
  QThreadPool::globalInstance()->start([vivo, tamanho, dpr, area, cancelar = cancelar_] {
    QImage imagem(tamanho, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter works in logical units, so area and line widths match the
    // widget while the image keeps full device resolution.
    imagem.setDevicePixelRatio(dpr);
    imagem.fill(QColor::fromRgba(tema::cor::ceuDaMarca[2]));
    {
      // The inner scope ends the painter before the image is copied into the queued call.
      QPainter c(&imagem);
      pintarOndas(c, QRectF(QPointF(0, 0), area), cancelar.get());
    }
    // A cancelled drawing may be incomplete, so it is dropped here.
    if (cancelar->load()) return;
    // The result is queued to the application object, so the check of vivo and the call to
    // recebido run on its thread, where widgets live and are destroyed. The widget cannot vanish
    // between the two.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [vivo, imagem] {
          if (vivo) vivo->recebido(imagem);
        },
        Qt::QueuedConnection);
  });
}

void FundoOndas::recebido(const QImage& imagem) {
  // Must be cleared before the pedir below, which would otherwise see a drawing still pending and
  // return.
  pedido_ = QSize();
  const bool primeira = cache_.isNull();
  cache_ = imagem;
  // Only the first drawing fades in; later ones replace the cache at once, so a resize does not
  // flash the base colour.
  if (primeira && !Movimento::reduzido()) {
    entrada_ = new Animacao(this, Movimento::de(this), QEasingCurve::OutCubic);
    connect(entrada_, &Animacao::mudou, this, [this](double v) {
      opacidade_ = v;
      update();
    });
    // Set before the animation starts, so no paint shows the new drawing at full opacity first.
    opacidade_ = 0;
    entrada_->iniciar();
  }
  pedir(); // the size may have moved on while this one was drawn
  update();
}

void FundoOndas::paintEvent(QPaintEvent*) {
  pedir(); // a view drawn without being shown (a grab) has had no resize of its own
  QPainter p(this);
  const QRect r = rect();
  // The base colour is needed while there is no drawing or a translucent one; at full opacity the
  // image covers everything.
  if (cache_.isNull() || opacidade_ < 1) p.fillRect(r, QColor::fromRgba(tema::cor::ceuDaMarca[2]));
  if (cache_.isNull()) return;
  p.setOpacity(opacidade_);
  // At the exact size each image pixel lands on one device pixel, with no resampling.
  if (cache_.size() == alvo())
    p.drawImage(0, 0, cache_);
  else
    p.drawImage(QRectF(r), cache_); // stretched until the drawing of this size arrives
}

} // namespace visual
