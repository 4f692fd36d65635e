/*
 * Renders the brand SVG as a pixmap in one tint and shows it in a widget. The widget stores a
 * height; its size hint derives the width from the drawing's view box, and each paint takes the
 * tint from the current theme and renders again. Measuring and drawing share one parsed renderer.
 */
#include "marca.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

#include "visual/estilo.h"

namespace marca {

namespace {

QSvgRenderer& desenhista() {
  // The mark's drawing, parsed once.
  static QSvgRenderer r(QString::fromLatin1(kSvg));
  return r;
}

} // namespace

QColor tinta(bool escuro) {
  return tema::cor::tintaDaMarca(escuro);
}

double larguraPara(double altura) {
  const QRectF caixa = desenhista().viewBoxF();
  // An empty view box would divide by zero; the mark then counts as square.
  if (caixa.height() <= 0) return altura;
  return altura * caixa.width() / caixa.height();
}

QPixmap desenho(const QColor& cor, QSize tamanho, qreal dpr) {
  const QRectF caixa = desenhista().viewBoxF();
  if (tamanho.isEmpty() || caixa.isEmpty()) return {};
  QSizeF alvo = caixa.size().scaled(QSizeF(tamanho), Qt::KeepAspectRatio);
  // Sized in device pixels: a 100 x 50 view box fitted into 48 x 48 gives 48 x 24, so 96 x 48 at
  // dpr 2.
  QImage img((alvo * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    desenhista().render(&p, QRectF(QPointF(0, 0), QSizeF(img.size())));
    // One colour: keep the drawing's coverage, paint it in the tint.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(img.rect(), cor);
  }
  QPixmap px = QPixmap::fromImage(img);
  // Brings the logical size back to 48 x 24, which paintEvent centres by.
  px.setDevicePixelRatio(dpr);
  return px;
}

QIcon iconeBandeja() {
  return QIcon(QString::fromLatin1(kBandeja));
}

QIcon iconePrograma() {
  return QIcon(QString::fromLatin1(kIcone));
}

} // namespace marca

Marca::Marca(double altura, QWidget* pai) : QWidget(pai), altura_(altura) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(QStringLiteral("Corvale Enterprise"));
}

void Marca::definirAltura(double altura) {
  altura_ = altura;
  // The size hint follows the height, so the layout must ask again.
  updateGeometry();
  update();
}

QSize Marca::sizeHint() const {
  return {int(std::ceil(marca::larguraPara(altura_))), int(std::ceil(altura_))};
}

void Marca::paintEvent(QPaintEvent*) {
  const QColor cor = marca::tinta(visual::temaAtual(this).escuro());
  const QSize alvo(int(std::ceil(marca::larguraPara(altura_))), int(std::ceil(altura_)));
  const QPixmap px = marca::desenho(cor, alvo, devicePixelRatioF());
  QPainter p(this);
  const QSizeF tam = px.deviceIndependentSize();
  p.drawPixmap(QPointF((width() - tam.width()) / 2, (height() - tam.height()) / 2), px);
}
