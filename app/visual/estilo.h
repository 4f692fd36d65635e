#pragma once
// Applying a theme to Qt Widgets, once for the whole application: one palette, one generated
// stylesheet and one font. Screens never style their own controls; they pick variants through
// dynamic properties that the stylesheet reads:
//
//   QPushButton                     filled button (destaque with sobreDestaque), 44 high, radius 12
//   QPushButton[botao="contorno"]   outlined button (1-wide outline-variant border)
//   QPushButton[botao="texto"]      text button (no fill, text in destaque)
//   QPushButton[botao="perigo"]     filled button in the error colours
//   QPushButton[botao="tonal"]      filled button in the secondary container colours
//   QPushButton/QToolButton[botao="icone"]        round icon button, 40 x 40, no fill
//   QPushButton/QToolButton[botao="icone-cheio"]  round icon button filled with destaque
//   QToolButton                     (no property) an icon button as above
//   QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox
//                                   filled with campo, radius 12, inset 14, destaque border when
//                                   focused; [erro="true"] gives the error border
//   QFrame[superficie="cartao"]     card: painel, radius 16, 1-wide outline-variant border
//   QFrame[superficie="campo"]      raised block: campo, radius 12
//   QFrame[superficie="painel"]     painel, radius 20 (dialog-like panels)
//   QFrame[superficie="divisor"]    a 1-wide line in the outline variant (use QFrame::HLine/VLine)
//   QLabel[tom="suave"|"erro"|"destaque"|"verde"|"ambar"]  text colour
//   any widget with visual::definirTexto(w, Texto::...)    a text style of the theme
//
// Set those properties before the widget is first shown, or through visual::variante() later
// (which re-polishes it). Custom drawing reads its colours through tema::Lume::de(widget) and
// visual::temaAtual(widget) (visual/lume.h), which follow the animated theme change.
#include <QFont>
#include <QPalette>
#include <QString>

#include "tema.h"

class QWidget;

namespace nucleo {
class Relogio;
}

namespace visual {

// The text styles of the theme. Sizes in logical pixels at text scale 1:
//   mancheteGrande 32, mancheteMedia 28, manchetePequena 24 (weight 700; spacing -0.6 for the
//   medium, -0.4 for the small one); tituloGrande 22 (600, -0.2), tituloMedio 16 (600),
//   tituloPequeno 14 (600); corpoGrande 16, corpoMedio 14, corpoPequeno 12 (in textoSuave);
//   rotuloGrande 14 (500), rotuloMedio 12 (500), rotuloPequeno 11 (500); and the settings
//   blocks: tituloBloco 12 (700, spacing 0.6, textoSuave), rotuloInfo 11 (700, 0.5, textoSuave),
//   valorInfo 15.
enum class Texto {
  mancheteGrande,
  mancheteMedia,
  manchetePequena,
  tituloGrande,
  tituloMedio,
  tituloPequeno,
  corpoGrande,
  corpoMedio,
  corpoPequeno,
  rotuloGrande,
  rotuloMedio,
  rotuloPequeno,
  tituloBloco,
  rotuloInfo,
  valorInfo,
};

// Gives the widget a text style: size, weight and colour come from the stylesheet (property
// "texto"), the letter spacing from its font. Safe to call again to change the style.
void definirTexto(QWidget* w, Texto estilo);
// The font of a text style at the current text scale, for custom painting.
QFont fonte(Texto estilo);
// The UI font at a size in logical pixels (multiplied by the current text scale), a weight
// (400 regular ... 800 extra bold) and a letter spacing in logical pixels.
QFont fonte(double tamanho, int peso = 400, double espacamento = 0);
// The same, not multiplied by the text scale (for drawings that must not grow with it).
QFont fonteFixa(double tamanho, int peso = 400, double espacamento = 0);
// The current text scale (1 by default).
double escalaTexto();
// The family name of the bundled UI font ("Inter"); registers it on first use.
QString familia();

// Sets a dynamic property read by the stylesheet and re-polishes the widget so it shows.
void variante(QWidget* w, const char* propriedade, const QString& valor);

// The palette and the stylesheet of a theme (pure functions; aplicarTema applies them).
QPalette paleta(const tema::Tema& t);
QString folhaDeEstilo(const tema::Tema& t, double escalaTexto = 1.0);

// Writing stylesheet rules: a colour as CSS (#rrggbb, or rgba() when not opaque), whole pixels,
// a colour at an opacity, and an opaque overlay of cima over base (a state layer).
namespace folha {
QString cor(const QColor& c);
QString px(double v);
QColor comAlfa(QColor c, double alfa);
QColor sobrepor(const QColor& base, const QColor& cima, double opacidade);
} // namespace folha

// A screen's own block of rules, written in that screen's files: generated for every theme applied
// (at the text scale given) and appended after the shared rules, so the screen may refine them.
using BlocoDeEstilo = QString (*)(const tema::Tema& t, double escalaTexto);
// Adds a screen's block (once per name: a second call with the same block does nothing). With a
// theme in place already, the application's stylesheet is rebuilt with the block at once.
void usarBloco(const QString& nome, BlocoDeEstilo bloco);

// Applies the theme at once to the whole application: style, palette, stylesheet, font. The
// first call also installs the application's style (tooltips after 600 ms, rounded menus).
void aplicarTema(const tema::Tema& t, double escalaTexto = 1.0);

// What the root view calls whenever the theme or the text scale changes: applies the new
// palette and stylesheet once, and during 200 ms (linear, off the given clock) moves the colours
// that custom drawing reads (temaAtual, Lume::de) from the previous theme to the new one,
// repainting raiz on every frame. Under reduced motion, or when nothing was applied before, the
// change is immediate. A change during a running one starts from the colours shown at that moment.
void trocarTema(QWidget* raiz, const tema::Tema& novo, double escalaTexto,
                nucleo::Relogio& relogio);

// The theme in effect for custom drawing: the nearest theme pinned with fixarTema on the widget
// or one of its ancestors; otherwise the application's theme (interpolated while it changes).
// Without any theme applied: the "papel" theme.
tema::Tema temaAtual(const QWidget* contexto = nullptr);
// The theme the application is changing to (or has): the target of the running change.
const tema::Tema& temaAplicado();

// Pins a theme on a widget and its descendants for custom drawing (for example a panel that is
// always drawn on a dark theme). The stylesheet-styled controls inside keep the application's.
void fixarTema(QWidget* w, const tema::Tema& t);

} // namespace visual
