#pragma once
// The person avatar and the company logo: the initials on a colour, or the picture from the
// service at the size the view draws (visual/imagens).
#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

#include "visual/imagens.h"

namespace visual {

class Animacao;

// A circle in the name's colour with the initials, or the picture at url; an optional presence dot.
class Avatar : public QWidget {
  Q_OBJECT
public:
  explicit Avatar(const QString& nome, const QString& url = {}, double raio = 18,
                  std::optional<QString> presenca = std::nullopt,
                  std::optional<QColor> anel = std::nullopt, QWidget* pai = nullptr);

  void definirNome(const QString& nome);
  void definirUrl(const QString& url);
  void definirRaio(double raio);
  void definirPresenca(std::optional<QString> presenca);
  void definirAnel(std::optional<QColor> anel);

  QString nome() const { return nome_; }
  double raio() const { return raio_; }
  // Whether the picture is shown (false while it loads or after it failed).
  bool mostraImagem() const;

  // The presence dot of an avatar of radius r: its diameter and the width of its ring.
  static double diametroDoPonto(double r);
  static double larguraDoAnel(double r);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void paintEvent(QPaintEvent*) override;

private:
  void animar();
  QString nome_;
  Figura figura_; // the picture at the circle's size
  double raio_;
  std::optional<QString> presenca_;
  std::optional<QColor> anel_;
  QColor corAnterior_;
  double progresso_ = 1;
  Animacao* animacao_ = nullptr;
};

// The company logo: a destaque square with the initials, or the logo image fitted inside.
class LogoEmpresa : public QWidget {
  Q_OBJECT
public:
  explicit LogoEmpresa(const QString& nome, const QString& url = {}, double tamanho = 40,
                       QWidget* pai = nullptr);
  void definirNome(const QString& nome);
  void definirUrl(const QString& url);
  void definirTamanho(double tamanho);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void paintEvent(QPaintEvent*) override;

private:
  QString nome_;
  Figura figura_;
  double tamanho_;
};

} // namespace visual
