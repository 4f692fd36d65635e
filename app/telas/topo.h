#pragma once
// The screens' top bar: 48 high on the theme's surface, the whole bar moving the window when
// dragged, an optional back arrow, the title, the screen's actions and the window buttons at
// the right end. Without a window controller: a plain bar of the standard height, with no drag
// region and no window buttons.
#include <QList>
#include <QString>

#include <functional>

class Janela;
class QWidget;

struct OpcoesTopo {
  // Widgets placed before the window buttons, left to right (the bar takes them over).
  QList<QWidget*> actions;
  // Adds a back arrow when the screen can go back (when voltar is given).
  bool automaticallyImplyLeading = true;
  // How the calling screen goes back; none when it cannot.
  std::function<void()> voltar;
  // Size of a text title in logical pixels; the sign-in screen's bar sets the one every bar
  // that names the program shares.
  double tamanhoTitulo = 14;
};

// Height of the bar with a window controller, and of the toolkit's standard bar without one.
inline constexpr int kAlturaTopo = 48;
inline constexpr int kAlturaTopoPadrao = 56;

// The bar for tela (its parent), with a text title cut with an ellipsis when it does not fit.
// janela is the window controller (the screen's context has it), null where there is none.
QWidget* topo(QWidget* tela, Janela* janela, const QString& titulo, OpcoesTopo opcoes = {});
// The same with any widget as the title (a drop-down list, say); the bar takes it over.
QWidget* topo(QWidget* tela, Janela* janela, QWidget* titulo, OpcoesTopo opcoes = {});
