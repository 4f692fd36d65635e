/*
 * Renders named SVG resources as single-colour pixmaps and wraps them as icons. An icon made by
 * icone() holds just a name and a colour; painting it works out the side and the device pixel
 * ratio and asks pixmapIcone for the drawing, which comes from one shared static cache or is
 * rendered, tinted and stored there. The cache has no lock and holds QPixmaps, so this code
 * belongs on the GUI thread.
 */
#include "visual/icones.h"

#include <QCache>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>

namespace visual {

namespace {

QString caminho(const QString& nome) {
  return QStringLiteral(":/assets/icones/") + nome + QStringLiteral(".svg");
}

struct Chave {
  QString nome;
  QRgb cor;
  int lado;
  int dpr100;
  bool operator==(const Chave&) const = default;
};
size_t qHash(const Chave& c, size_t semente) noexcept {
  return qHashMulti(semente, c.nome, c.cor, c.lado, c.dpr100);
}

// Icons are small and few; a bound keeps a theme animation from filling memory with tints.
QCache<Chave, QPixmap>& cache() {
  // The cost is in bytes, four per pixel: a 24-wide icon at ratio 2 costs 48 x 48 x 4 = 9216, so
  // about 455 of them fit.
  static QCache<Chave, QPixmap> c(4 * 1024 * 1024);
  return c;
}

class Motor final : public QIconEngine {
public:
  Motor(QString nome, QColor cor) : nome_(std::move(nome)), cor_(cor) {}
  void paint(QPainter* p, const QRect& r, QIcon::Mode modo, QIcon::State) override {
    QColor c = cor_;
    // The alpha is scaled, not replaced: a colour at 0.5 is drawn at 0.19 when disabled.
    if (modo == QIcon::Disabled) c.setAlphaF(c.alphaF() * 0.38);
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const int lado = std::min(r.width(), r.height());
    const QPixmap px = pixmapIcone(nome_, c, lado, dpr);
    p->drawPixmap(
        QRect(r.x() + (r.width() - lado) / 2, r.y() + (r.height() - lado) / 2, lado, lado), px);
  }
  QPixmap pixmap(const QSize& tamanho, QIcon::Mode modo, QIcon::State estado) override {
    if (tamanho.isEmpty()) return {}; // nothing to paint on (Qt asks for 0 x 0 at times)
    QPixmap px(tamanho);
    px.fill(Qt::transparent);
    QPainter p(&px);
    paint(&p, QRect(QPoint(), tamanho), modo, estado);
    return px;
  }
  QIconEngine* clone() const override { return new Motor(nome_, cor_); }

private:
  QString nome_;
  QColor cor_;
};

} // namespace

QPixmap pixmapIcone(const QString& nome, const QColor& cor, int lado, qreal dpr) {
  if (lado <= 0) return {};
  const Chave chave{nome, cor.rgba(), lado, qRound(dpr * 100)};
  if (const QPixmap* px = cache().object(chave)) return *px;
  QSvgRenderer desenho(caminho(nome));
  if (!desenho.isValid()) return {};
  const int pixels = qRound(lado * dpr);
  QPixmap px(pixels, pixels);
  px.fill(Qt::transparent);
  {
    QPainter p(&px);
    p.setRenderHint(QPainter::Antialiasing);
    desenho.render(&p, QRectF(0, 0, pixels, pixels));
    // The shapes are black: keep their coverage, take the colour.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(px.rect(), cor);
  }
  // Set after painting; earlier, the painter would work in logical units and the rectangles above,
  // given in pixels, would overshoot.
  px.setDevicePixelRatio(dpr);
  cache().insert(chave, new QPixmap(px), pixels * pixels * 4);
  return px;
}

QIcon icone(const QString& nome, const QColor& cor) {
  return QIcon(new Motor(nome, cor));
}

} // namespace visual
