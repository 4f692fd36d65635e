/*
 * Builds the sign-in screen's stylesheet text: rules for buttons and highlighted labels below a
 * widget that carries acento="entrada", and for line edits that carry campo="entrada" themselves.
 * The colours are worked out from the theme given and put into two templates, which are joined;
 * nothing is kept between calls.
 */
#include "telas/entrada_estilo.h"

#include "visual/estilo.h"

namespace telas {

QString estiloDaEntrada(const tema::Tema& t, double) {
  using namespace visual::folha;
  const tema::Esquema& s = t.esquema;
  // Chosen by light or dark alone, so appearances of the same darkness share one accent.
  const QColor a = tema::cor::acentoDaMarca(t.escuro());
  const QColor sa = tema::cor::sobreAcentoDaMarca(t.escuro());
  const QString apagado = cor(comAlfa(s.onSurface, 0.38));
  const QString fundoApagado = cor(comAlfa(s.onSurface, 0.12));
  // The order of the rules counts: a state such as :hover weighs as much as an attribute such as
  // [botao], so the later rule wins. That keeps text buttons transparent under the pointer, and is
  // why their disabled colour comes after their normal one.
  QString q =
      QStringLiteral(
          "*[acento=\"entrada\"] QPushButton{background:%1;color:%2;}\n"
          "*[acento=\"entrada\"] QPushButton:hover{background:%3;}\n"
          "*[acento=\"entrada\"] QPushButton:pressed{background:%4;}\n"
          "*[acento=\"entrada\"] QPushButton:disabled{background:%5;color:%6;}\n"
          "*[acento=\"entrada\"] QPushButton[botao=\"contorno\"]{background:transparent;"
          "color:%7;border:1px solid %8;}\n"
          "*[acento=\"entrada\"] QPushButton[botao=\"texto\"]{background:transparent;"
          "color:%1;}\n"
          "*[acento=\"entrada\"] QPushButton[botao=\"texto\"]:disabled{color:%6;}\n"
          "*[acento=\"entrada\"] QLabel[tom=\"destaque\"]{color:%1;}\n"
          "*[acento=\"entrada\"] QPushButton[papel=\"link\"]{min-height:28px;padding:0 "
          "6px;}\n"
          // Focus rings reach 3:1 against what they are drawn on.
          "*[acento=\"entrada\"] QPushButton:focus{border:2px solid %9;}\n"
          "*[acento=\"entrada\"] QPushButton[botao=\"contorno\"]:focus,"
          "*[acento=\"entrada\"] QPushButton[botao=\"texto\"]:focus{border:2px solid %10;}\n")
          .arg(cor(a), cor(sa), cor(sobrepor(a, sa, 0.08)), cor(sobrepor(a, sa, 0.14)),
               fundoApagado, apagado, cor(s.onSurface), cor(s.outlineVariant))
          .arg(cor(tema::comContraste(sobrepor(a, sa, 0.45), a)),
               cor(tema::comContraste(a, s.surface)));
  // Whole pixels only: the 1.6 focus border is drawn 2 wide.
  q += QStringLiteral(
           "QLineEdit[campo=\"entrada\"]{background:%1;border:1px solid %2;padding:%3 %4;}\n"
           "QLineEdit[campo=\"entrada\"]:focus{border:2px solid %5;padding:%6 %7;}\n")
           .arg(cor(comAlfa(s.onSurface, 0.025)),
                cor(tema::comContraste(sobrepor(s.surface, s.outline, 0.5), s.surface)),
                px(tema::medida::insetCampo - 5), px(tema::medida::insetCampo - 1),
                cor(tema::comContraste(a, s.surface)), px(tema::medida::insetCampo - 6),
                px(tema::medida::insetCampo - 2));
  // In both field rules border and padding add up to the same, 1 + (inset - 5) = 2 + (inset - 6),
  // so the text stays put when a field takes the focus.
  return q;
}

} // namespace telas
