// The upper-case label and the badges.
#include "visual/selos.h"

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

#include "visual/animacao.h"
#include "visual/estilo.h"

namespace visual {

// --- Rotulo ----------------------------------------------------------------------------------

Rotulo::Rotulo(const QString& texto, std::optional<QColor> cor, QWidget* pai)
    : QLabel(pai), cor_(cor) {
  // Plain text stops QLabel from reading a "<b>" in the text as markup.
  setTextFormat(Qt::PlainText);
  ajustarFonte();
  definirTexto(texto);
}

void Rotulo::definirTexto(const QString& texto) {
  // text() returns the upper-case form from here on; the original casing is not kept.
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
  // A style change can replace the font, so it is set again. setFont raises FontChange, not
  // StyleChange, so this does not loop.
  if (e->type() == QEvent::StyleChange) ajustarFonte();
}

// Draws the text without QLabel's own painting, so the theme colour is looked up at paint time
// when cor_ is empty, and a text that is too wide is cut to the contents rectangle.
void Rotulo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  p.setPen(cor_.value_or(tema::Lume::de(this).textoSuave));
  const QRect r = contentsRect();
  p.drawText(r, int(alignment()) | Qt::TextSingleLine,
             fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
}

// --- TextoDeUmaLinha --------------------------------------------------------------------------

TextoDeUmaLinha::TextoDeUmaLinha(const QString& texto, QWidget* pai) : QLabel(pai), texto_(texto) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setTextFormat(Qt::PlainText);
  setAccessibleName(texto);
  ajustar();
}

void TextoDeUmaLinha::definirTexto(const QString& texto) {
  texto_ = texto;
  setAccessibleName(texto);
  ajustar();
  // Two long texts can be cut to the same visible string. ajustar then leaves QLabel's text alone,
  // so the new sizeHint has to be announced here.
  updateGeometry();
}

QSize TextoDeUmaLinha::minimumSizeHint() const {
  return {0, QLabel::minimumSizeHint().height()};
}

// Measures texto_ and not the shown text; otherwise a label that was once cut would go on asking
// for only its cut width.
QSize TextoDeUmaLinha::sizeHint() const {
  return {fontMetrics().horizontalAdvance(texto_) + 2, QLabel::sizeHint().height()};
}

void TextoDeUmaLinha::resizeEvent(QResizeEvent* e) {
  QLabel::resizeEvent(e);
  ajustar();
}

void TextoDeUmaLinha::changeEvent(QEvent* e) {
  QLabel::changeEvent(e);
  if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) ajustar();
}

// QLabel holds the part that fits, texto_ the whole. This has to run after a change of text, width
// or font. An equal result is not set again, and the tooltip is emptied when nothing was cut.
void TextoDeUmaLinha::ajustar() {
  const QString visivel = fontMetrics().elidedText(texto_, Qt::ElideRight, width());
  if (visivel != text()) QLabel::setText(visivel);
  setToolTip(visivel == texto_ ? QString() : texto_);
}

// --- Selo ------------------------------------------------------------------------------------

Selo::Selo(const QString& texto, std::optional<QColor> cor, QWidget* pai)
    : Selo(Forma::etiqueta, texto, pai) {
  // The delegated constructor has already run ajustar, which reads no colour for a tag, so setting
  // it now is early enough for the first paint.
  cor_ = cor;
}

Selo::Selo(Forma forma, const QString& texto, QWidget* pai)
    : QWidget(pai), forma_(forma), texto_(texto) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(texto_);
  if (forma_ == Forma::aoVivo) pulso_ = new Pulso(tema::Lume::de(pai).vermelho, this);
  ajustar();
}

void Selo::definirTexto(const QString& texto) {
  texto_ = texto;
  setAccessibleName(texto_);
  updateGeometry();
  update();
}

void Selo::definirCor(std::optional<QColor> cor) {
  cor_ = cor;
  update();
}

// The live form ignores cor_, so definirCor does not alter its colours.
QColor Selo::corBase() const {
  if (forma_ == Forma::aoVivo) return tema::Lume::de(this).vermelho;
  return cor_.value_or(temaAtual(this).esquema.primary);
}

void Selo::ajustar() {
  // The font comes first because sizeHint, used below to place the dot, measures with it.
  setFont(forma_ == Forma::aoVivo ? fonte(11, 700, 1) : fonte(11.5, 600));
  if (pulso_) {
    pulso_->definirCor(corBase());
    // Uses the hinted height because the constructor gets here before a layout has sized the
    // badge. A hint of 21 puts the 7-high dot at y = 7, with 7 left below.
    pulso_->move(8, (sizeHint().height() - 7) / 2);
  }
  updateGeometry();
}

void Selo::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::StyleChange || e->type() == QEvent::PaletteChange) ajustar();
}

QSize Selo::sizeHint() const {
  if (forma_ == Forma::aoVivo) {
    const QFontMetrics fm(font());
    // Left padding, dot, gap, text and right padding: a text 50 wide gives 79. paintEvent starts
    // the text at the same 8 + 7 + 6 = 21.
    return {8 + 7 + 6 + fm.horizontalAdvance(texto_) + 8, fm.height() + 6};
  }
  const QFontMetricsF fm(font());
  // Fractions round up so the text is not cut: 40.3 becomes 41, plus 20 makes 61. paintEvent takes
  // off 16 and has 45 to draw in.
  return {int(std::ceil(fm.horizontalAdvance(texto_))) + 16 + 4, int(std::ceil(fm.height())) + 6};
}

void Selo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor base = corBase();
  QColor fundo = base;
  p.setFont(font());
  if (forma_ == Forma::aoVivo) {
    fundo.setAlphaF(0.13);
    p.setPen(Qt::NoPen);
    p.setBrush(fundo);
    const QRectF r = rect();
    p.drawRoundedRect(r, std::min(99.0, r.height() / 2), std::min(99.0, r.height() / 2));
    p.setPen(base);
    p.drawText(QRectF(8 + 7 + 6, 0, r.width() - 21, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
               texto_);
    // The dot follows the theme as it changes.
    pulso_->definirCor(base);
    return;
  }
  fundo.setAlphaF(0.14);
  QColor borda = base;
  borda.setAlphaF(0.40);
  // A 1-wide pen is centred on its path, so the half-pixel inset keeps the border on whole pixels
  // and inside the widget.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double raio = std::min(20.0, r.height() / 2);
  p.setPen(QPen(borda, 1));
  p.setBrush(fundo);
  p.drawRoundedRect(r, raio, raio);
  // Without a colour the text takes onSurface, although the fill and border are made from the
  // primary.
  p.setPen(cor_.value_or(temaAtual(this).esquema.onSurface));
  p.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignCenter | Qt::TextSingleLine,
             QFontMetricsF(font()).elidedText(texto_, Qt::ElideRight, width() - 16));
}

SeloAoVivo::SeloAoVivo(QWidget* pai) : Selo(Forma::aoVivo, QStringLiteral("AO VIVO"), pai) {}

} // namespace visual
