#pragma once
// Private pieces of the sign-in screen, shared by its two source files.
#include <QIcon>
#include <QWidget>

#include "telas/entrada.h"

class QLabel;

namespace visual {
class Animacao;
class FundoOndas;
} // namespace visual

namespace entrada {

// Drawn icons that take their colour from the theme around the widget each time they are
// painted, so they follow theme changes without being rebuilt.
enum class Icone { pessoa, olho, olhoRiscado, google };
QIcon icone(Icone qual, const QWidget* contexto);

// The headline of the side panel, laid out for a panel of the given size: the font size is the
// smaller of 9 % of the height and 12.4 % of the width, scaled down further when the two lines
// would not fit in the room left under the brand mark.
double tamanhoDaManchete(QSizeF painel);

} // namespace entrada

// The side panel: the waves, the brand mark in its light tint and the headline.
class EntradaTela::PainelVoz final : public QWidget {
  Q_OBJECT
public:
  explicit PainelVoz(QWidget* pai = nullptr);

protected:
  void resizeEvent(QResizeEvent* e) override;

private:
  visual::FundoOndas* fundo_;
  QWidget* manchete_;
  Marca* marca_;
};

// The 18 x 18 progress spinner of the main button.
class EntradaTela::Giro final : public QWidget {
  Q_OBJECT
public:
  explicit Giro(QWidget* pai = nullptr);
  QSize sizeHint() const override { return {18, 18}; }

protected:
  void paintEvent(QPaintEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

private:
  visual::Animacao* animacao_;
  double angulo_ = 0;
};

// A note of the form as a whole (the e-mail still to be confirmed): a tinted block with an
// accent bar at its side, apart from the fields and unlike an error.
class EntradaTela::Nota final : public QWidget {
  Q_OBJECT
public:
  explicit Nota(const QString& texto, QWidget* pai = nullptr);
  QLabel* rotulo() const { return rotulo_; }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  QLabel* rotulo_;
};

// The form's column: as wide as it may be (396) and as high as its content at that width.
class EntradaTela::Formulario final : public QWidget {
  Q_OBJECT
public:
  static constexpr int kLarguraMaxima = 396;
  explicit Formulario(QWidget* pai = nullptr);
  QSize sizeHint() const override;
};
