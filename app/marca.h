#pragma once
// The brand mark: one single-colour vector drawing, tinted for the theme around it.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QWidget>

namespace marca {

// Resource paths of the brand assets.
inline constexpr char kSvg[] = ":/assets/brand/corvale-enterprise.svg";
inline constexpr char kBandeja[] = ":/assets/brand/bandeja.ico";
inline constexpr char kIcone[] = ":/assets/brand/corvale-enterprise.ico";

// The tint of the mark: light on dark themes, dark on light ones.
QColor tinta(bool escuro);
// The mark's width for a height (the drawing's proportions).
double larguraPara(double altura);
// The mark drawn in one colour, fitted inside size (logical pixels) at the device pixel ratio.
QPixmap desenho(const QColor& cor, QSize tamanho, qreal dpr = 1);
// The tray icon and the program icon (multi-size).
QIcon iconeBandeja();
QIcon iconePrograma();

} // namespace marca

// The brand-mark view: the mark at the given height, tinted for the widget's theme.
class Marca : public QWidget {
  Q_OBJECT
public:
  explicit Marca(double altura = 24, QWidget* pai = nullptr);
  void definirAltura(double altura);
  double altura() const { return altura_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void paintEvent(QPaintEvent*) override;

private:
  double altura_;
};
