#pragma once
// Small labels and badges: the upper-case label, and the one badge family (the pill tag and the
// live badge).
#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <optional>

namespace visual {

class Pulso;

// A small upper-case label (size 11, weight 600, letter spacing 1.2) in the colour or textoSuave.
class Rotulo : public QLabel {
  Q_OBJECT
public:
  explicit Rotulo(const QString& texto, std::optional<QColor> cor = std::nullopt,
                  QWidget* pai = nullptr);
  void definirTexto(const QString& texto);
  void definirCor(std::optional<QColor> cor);

protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent*) override;

private:
  void ajustarFonte();
  std::optional<QColor> cor_;
};

// One line of text that ends in an ellipsis when it does not fit (the whole text in its tooltip),
// and never holds its layout wider than the space there is.
class TextoDeUmaLinha : public QLabel {
  Q_OBJECT
public:
  explicit TextoDeUmaLinha(const QString& texto = {}, QWidget* pai = nullptr);
  void definirTexto(const QString& texto);
  QString texto() const { return texto_; }
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;

private:
  void ajustar();
  QString texto_;
};

// The badge: a pill with the text in its colour. Two forms of one drawing:
//   the tag (Selo): radius 20, padding 8 by 3, the colour (else the primary) at 14 % behind and
//   at 40 % as a 1-wide border, text 11.5 weight 600 in the colour (else on-surface);
//   the live badge (SeloAoVivo): fully round, padding 8 by 3, Lume's vermelho at 13 % behind and
//   no border, a pulsing dot, a gap of 6 and "AO VIVO" in vermelho, 11 weight 700 spaced 1.
class Selo : public QWidget {
  Q_OBJECT
public:
  explicit Selo(const QString& texto, std::optional<QColor> cor = std::nullopt,
                QWidget* pai = nullptr);
  void definirTexto(const QString& texto);
  void definirCor(std::optional<QColor> cor);
  QString texto() const { return texto_; }
  // The dot of the live form (null for a tag).
  Pulso* pulso() const { return pulso_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  enum class Forma { etiqueta, aoVivo };
  Selo(Forma forma, const QString& texto, QWidget* pai);
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent*) override;

private:
  void ajustar();
  QColor corBase() const;
  Forma forma_;
  QString texto_;
  std::optional<QColor> cor_;
  Pulso* pulso_ = nullptr;
};

// The live badge, in the theme's red.
class SeloAoVivo : public Selo {
  Q_OBJECT
public:
  explicit SeloAoVivo(QWidget* pai = nullptr);
};

} // namespace visual
