#pragma once
// The company cover with its presets, and the wave drawings of the cover and the sign-in panel.
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <array>
#include <atomic>
#include <memory>

#include "visual/imagens.h"

class QPainter;

namespace visual {
class Animacao;
}

namespace visual {

// A ready-made cover: its name, the label the identity page shows and its three gradient colours.
struct PresetCapa {
  QString nome;
  QString rotulo;
  std::array<QColor, 3> cores;
};
const std::array<PresetCapa, 5>& presetsDeCapa();
// The preset with that name; "onda" for an unknown one.
const PresetCapa& presetDeCapa(const QString& nome);

// The cover wave lines over w x h (26 lines).
void pintarOnda(QPainter& p, const QRectF& area);
// The sign-in side panel background over w x h (radial gradient and 76 curves). A set parar
// ends the drawing between two curves.
void pintarOndas(QPainter& p, const QRectF& area, const std::atomic<bool>* parar = nullptr);

// The company cover: preset gradient, wave lines, the optional picture, and a shade to the bottom.
// Full width, the given height, clipped to the corner radius.
class CapaEmpresa : public QWidget {
  Q_OBJECT
public:
  explicit CapaEmpresa(const QString& url = {}, const QString& preset = QStringLiteral("onda"),
                       double altura = 132, double raio = 20, QWidget* pai = nullptr);
  void definirUrl(const QString& url);
  void definirPreset(const QString& preset);
  void definirAltura(double altura);
  void definirRaio(double raio);
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent*) override;

private:
  Figura figura_;
  QString preset_;
  double altura_;
  double raio_;
};

// The sign-in side panel background (_Ondas) as a widget; children are drawn over it. The
// drawing takes tens of milliseconds at window sizes, so it is made off the UI thread once per
// size and fades in over the base colour; a resize shows the last one stretched meanwhile.
class FundoOndas : public QWidget {
  Q_OBJECT
public:
  explicit FundoOndas(QWidget* pai = nullptr);
  ~FundoOndas() override;
  // The drawing for the current size is shown in full.
  bool pronto() const;

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;

private:
  QSize alvo() const;
  void pedir();
  void recebido(const QImage& imagem);

  QImage cache_;
  QSize pedido_; // the size being drawn, if any
  std::shared_ptr<std::atomic<bool>> cancelar_;
  Animacao* entrada_ = nullptr;
  double opacidade_ = 1;
};

} // namespace visual
