// Draws the brand mark and the program and tray icons from it.
//
//   gerar_marca <fonte Inter Bold> <pasta de saída>
//
// Writes corvale-enterprise.svg (the symbol and the "Corvale" wordmark as outlines, one colour),
// corvale-enterprise.ico (16..256) and bandeja.ico (16..64). The output depends only on the
// inputs: fixed coordinates, outlines rounded to two decimals, PNG/BMP entries without metadata.
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>
#include <vector>

namespace {

// Builds one SVG text in memory, from a fixed symbol path and glyph outlines taken from the given
// font, and uses it twice: it is saved as the brand file, then parsed by the renderer that paints
// the icons. The icons therefore rely on the id "simbolo" staying in that text, which main checks
// before painting. Each icon size is rendered afresh from the vector, encoded as BMP or PNG, and
// packed into an ICO behind a directory of sizes and offsets. The SVG goes first, so a failure in
// the icons leaves it already on disk.
constexpr double kAltura = 48;       // height of the drawing
constexpr double kVao = 11;          // space between the symbol and the wordmark
constexpr double kTamanhoTexto = 31; // wordmark size in drawing units
constexpr double kEspaco = -0.5;     // wordmark tracking

// The symbol: a crescent "C" opening to the right, with a four-pointed spark in its hollow.
const char kSimbolo[] =
    "M40 12A20 20 0 1 0 40 36A15 15 0 1 1 40 12Z"
    "M35.5 14Q36.7 22.8 44.5 24Q36.7 25.2 35.5 34Q34.3 25.2 26.5 24Q34.3 22.8 35.5 14Z";

QString numero(double v) {
  QString s = QString::number(v, 'f', 2);
  while (s.contains(QLatin1Char('.')) &&
         (s.endsWith(QLatin1Char('0')) || s.endsWith(QLatin1Char('.'))))
    s.chop(1);
  // A tiny negative such as -0.001 rounds to "-0.00" and is cut to "-0".
  if (s == QLatin1String("-0")) s = QStringLiteral("0");
  return s;
}

// QPainterPath has no close element, so a Z is added before each new M and once at the end. An
// empty path gives an empty string.
QString caminhoSvg(const QPainterPath& p) {
  QString d;
  for (int i = 0; i < p.elementCount(); ++i) {
    const QPainterPath::Element e = p.elementAt(i);
    if (e.isMoveTo()) {
      if (!d.isEmpty()) d += QLatin1Char('Z');
      d += QLatin1Char('M') + numero(e.x) + QLatin1Char(' ') + numero(e.y);
    } else if (e.isLineTo()) {
      d += QLatin1Char('L') + numero(e.x) + QLatin1Char(' ') + numero(e.y);
    } else if (e.isCurveTo()) {
      // A cubic curve spans three elements: this one is the first control point, the next two are
      // the second control point and the end point. The index skips those two, or they would be
      // visited as elements of their own.
      const QPainterPath::Element c2 = p.elementAt(i + 1);
      const QPainterPath::Element f = p.elementAt(i + 2);
      d += QLatin1Char('C') + numero(e.x) + QLatin1Char(' ') + numero(e.y) + QLatin1Char(' ') +
           numero(c2.x) + QLatin1Char(' ') + numero(c2.y) + QLatin1Char(' ') + numero(f.x) +
           QLatin1Char(' ') + numero(f.y);
      i += 2;
    }
  }
  if (!d.isEmpty()) d += QLatin1Char('Z');
  return d;
}

// "Corvale" as outlines, baseline placed so the capitals are centred on the symbol.
QPainterPath palavra(const QRawFont& fonte, double x0, double* largura) {
  const QString texto = QStringLiteral("Corvale");
  const QList<quint32> glifos = fonte.glyphIndexesForString(texto);
  const QList<QPointF> avancos = fonte.advancesForGlyphIndexes(glifos);
  const double altCaps = fonte.capHeight();
  // y grows downwards, so the baseline lies half a capital height below the middle: capitals 22
  // units high give 24 + 11 = 35 and span 13 to 35.
  const double base = kAltura / 2 + altCaps / 2;
  QPainterPath p;
  double x = x0;
  for (int i = 0; i < glifos.size(); ++i) {
    QPainterPath g = fonte.pathForGlyph(glifos[i]);
    g.translate(x, base);
    p.addPath(g);
    // Tracking goes between letters only: seven glyphs have six gaps, which take 3 units off the
    // width, and none trails after the last letter.
    x += avancos[i].x() + (i + 1 < glifos.size() ? kEspaco : 0);
  }
  *largura = x - x0;
  return p;
}

QImage icone(QSvgRenderer& svg, int lado) {
  QImage img(lado, lado, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // A rounded square in the brand's violet, slightly lighter at the top left.
  const QRectF fundo(0, 0, lado, lado);
  const double raio = lado * 0.24;
  QLinearGradient grad(fundo.topLeft(), fundo.bottomRight());
  grad.setColorAt(0, QColor(0x5A, 0x4B, 0xC4));
  grad.setColorAt(1, QColor(0x2A, 0x22, 0x74));
  p.setPen(Qt::NoPen);
  p.setBrush(grad);
  p.drawRoundedRect(fundo, raio, raio);
  // The symbol in white, larger at small sizes so its strokes keep a whole pixel or more.
  const double margem = lado <= 24 ? lado * 0.1 : lado * 0.16;
  // The symbol gets a layer of its own because SourceIn recolours whatever is already opaque: done
  // straight on img, it would turn the violet square white as well.
  QImage simbolo(lado, lado, QImage::Format_ARGB32_Premultiplied);
  simbolo.fill(Qt::transparent);
  {
    QPainter ps(&simbolo);
    ps.setRenderHint(QPainter::Antialiasing);
    // Only this element is drawn, its bounds mapped onto the square, so the wordmark does not
    // affect the scale. At 16 pixels the margin is 1.6 and the symbol gets 12.8; at 32 they are
    // 5.12 and 21.76.
    svg.render(&ps, QStringLiteral("simbolo"),
               QRectF(margem, margem, lado - 2 * margem, lado - 2 * margem));
    ps.setCompositionMode(QPainter::CompositionMode_SourceIn);
    ps.fillRect(simbolo.rect(), Qt::white);
  }
  p.drawImage(0, 0, simbolo);
  p.end();
  // Back to straight alpha: bmp() copies the channels as they are, and ICO colours are not
  // premultiplied.
  return img.convertToFormat(QImage::Format_ARGB32);
}

QByteArray png(const QImage& img) {
  QByteArray dados;
  QBuffer b(&dados);
  b.open(QIODevice::WriteOnly);
  img.save(&b, "PNG", 9);
  return dados;
}

// A 32-bit BMP entry of an ICO: BITMAPINFOHEADER (height doubled), BGRA rows bottom-up, AND mask.
QByteArray bmp(const QImage& img) {
  const int w = img.width(), h = img.height();
  QByteArray d;
  const auto u32 = [&d](quint32 v) {
    const quint32 le = qToLittleEndian(v);
    d.append(reinterpret_cast<const char*>(&le), 4);
  };
  const auto u16 = [&d](quint16 v) {
    const quint16 le = qToLittleEndian(v);
    d.append(reinterpret_cast<const char*>(&le), 2);
  };
  u32(40);
  u32(quint32(w));
  u32(quint32(2 * h));
  u16(1);
  u16(32);
  u32(0);
  // One mask bit per pixel, each row padded to 4 bytes: a width of 32 gives 4 bytes, a width of 48
  // gives (79 / 32) * 4 = 8.
  const int linhaMascara = ((w + 31) / 32) * 4;
  u32(quint32(w * h * 4 + linhaMascara * h));
  u32(0);
  u32(0);
  u32(0);
  u32(0);
  for (int y = h - 1; y >= 0; --y) {
    const QRgb* linha = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      const QRgb c = linha[x];
      d.append(char(qBlue(c)));
      d.append(char(qGreen(c)));
      d.append(char(qRed(c)));
      d.append(char(qAlpha(c)));
    }
  }
  for (int y = h - 1; y >= 0; --y) {
    QByteArray mascara(linhaMascara, 0);
    const QRgb* linha = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    // A set bit means transparent, with the leftmost pixel in the high bit: x = 10 sets 0x20 in
    // byte 1. Partly transparent pixels stay 0, since the alpha channel blends them.
    for (int x = 0; x < w; ++x)
      if (qAlpha(linha[x]) == 0) mascara[x / 8] = char(mascara[x / 8] | (0x80 >> (x % 8)));
    d.append(mascara);
  }
  return d;
}

// Encodes the images first, because the directory in front of them needs their sizes. Returns
// false if the file cannot be opened or takes fewer bytes than it was given.
bool gravarIco(QSvgRenderer& svg, const QString& caminho, const std::vector<int>& lados) {
  std::vector<QByteArray> entradas;
  for (int lado : lados) {
    const QImage img = icone(svg, lado);
    // Large sizes go in as PNG to keep the file small: as a BMP entry, 256 pixels would take
    // 270376 bytes.
    entradas.push_back(lado >= 128 ? png(img) : bmp(img));
  }
  QByteArray ico;
  const auto u16 = [&ico](quint16 v) {
    const quint16 le = qToLittleEndian(v);
    ico.append(reinterpret_cast<const char*>(&le), 2);
  };
  const auto u32 = [&ico](quint32 v) {
    const quint32 le = qToLittleEndian(v);
    ico.append(reinterpret_cast<const char*>(&le), 4);
  };
  u16(0);
  u16(1);
  u16(quint16(lados.size()));
  // Images start after the 6-byte header and 16 bytes per entry: 6 + 7 * 16 = 118 for seven sizes.
  // Each offset adds the sizes before it, so the images must be appended in the same order as the
  // entries.
  quint32 deslocamento = 6 + 16 * quint32(lados.size());
  for (size_t i = 0; i < lados.size(); ++i) {
    // Width and height have one byte each, where 0 stands for 256.
    ico.append(char(lados[i] >= 256 ? 0 : lados[i]));
    ico.append(char(lados[i] >= 256 ? 0 : lados[i]));
    ico.append(char(0));
    ico.append(char(0));
    u16(1);
    u16(32);
    u32(quint32(entradas[i].size()));
    u32(deslocamento);
    deslocamento += quint32(entradas[i].size());
  }
  for (const QByteArray& e : entradas) ico.append(e);
  QFile f(caminho);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.write(ico) == ico.size();
}

} // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "uso: gerar_marca <Inter-Bold.otf> <pasta de saída>\n");
    return 2;
  }
  const QString saida = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(saida);
  // Loaded at the wordmark's size, so outlines and advances come out in drawing units and need no
  // scaling.
  const QRawFont fonte(QString::fromLocal8Bit(argv[1]), kTamanhoTexto);
  if (!fonte.isValid()) {
    std::fprintf(stderr, "fonte inválida: %s\n", argv[1]);
    return 1;
  }

  const double x0 = kAltura + kVao;
  double largura = 0;
  const QString texto = caminhoSvg(palavra(fonte, x0, &largura));
  // Rounded up, not to nearest, so the view box is not narrower than the text: 158.234 becomes
  // 158.24.
  const QString larguraTotal = numero(std::ceil((x0 + largura) * 100) / 100);
  const QString svg = QStringLiteral(
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %1 %2\" "
                          "width=\"%1\" height=\"%2\">\n"
                          "<title>Corvale Enterprise</title>\n"
                          "<g fill=\"#111111\">\n"
                          "<path id=\"simbolo\" fill-rule=\"evenodd\" d=\"%3\"/>\n"
                          "<path id=\"palavra\" d=\"%4\"/>\n"
                          "</g>\n"
                          "</svg>\n")
                          .arg(larguraTotal, numero(kAltura), QString::fromLatin1(kSimbolo), texto);
  QFile f(saida + QStringLiteral("/corvale-enterprise.svg"));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
  f.write(svg.toUtf8());
  f.close();

  QSvgRenderer renderer(svg.toUtf8());
  if (!renderer.isValid() || !renderer.elementExists(QStringLiteral("simbolo"))) return 1;
  if (!gravarIco(renderer, saida + QStringLiteral("/corvale-enterprise.ico"),
                 {16, 24, 32, 48, 64, 128, 256}))
    return 1;
  if (!gravarIco(renderer, saida + QStringLiteral("/bandeja.ico"), {16, 20, 24, 32, 48, 64}))
    return 1;
  return 0;
}
