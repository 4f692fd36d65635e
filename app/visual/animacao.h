#pragma once
// The motion duration and the animated views: the pulsing dot, the voice-level bars, the
// entrance and the page transition. All of them step on the animation clock
// (visual/relogio_animacao) and show their final state under reduced motion.
#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QStackedWidget>
#include <QWidget>

#include <chrono>
#include <vector>

class QPainter;

namespace visual {

class Animacao;

// The standard motion duration: 200 ms, or zero when the system asks for reduced motion.
struct Movimento {
  static std::chrono::milliseconds de(const QWidget* contexto = nullptr);
  static bool reduzido();
};

// A 7 x 7 dot whose opacity breathes between 1 and 0.35 (1600 ms each way) while shown.
class Pulso : public QWidget {
  Q_OBJECT
public:
  explicit Pulso(QColor cor, QWidget* pai = nullptr);
  void definirCor(QColor cor);
  double opacidade() const { return opacidade_; }
  bool animando() const;
  QSize sizeHint() const override { return {7, 7}; }

protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

private:
  QColor cor_;
  double opacidade_ = 1;
  Animacao* animacao_;
};

// The voice-level bars, as pure geometry so they can be tested and drawn anywhere.
namespace barras {
struct Barra {
  QPointF de, ate;
  bool destaque;
};
// Number of bars for a width: 15 when compact, else w / 6 clamped to 13..55.
int quantidade(double largura, bool compacto);
// Stroke width of the bars for a width.
double espessura(double largura, bool compacto);
// The bars over w x h at animation phase fase (0..1) for level nivel (0..1).
std::vector<Barra> calcular(QSizeF tamanho, double fase, double nivel, bool compacto);
void pintar(QPainter& p, const QRectF& area, double fase, double nivel, bool compacto,
            const QColor& base, const QColor& destaque);
} // namespace barras

// The animated voice wave.
class OndaVoz : public QWidget {
  Q_OBJECT
public:
  explicit OndaVoz(QWidget* pai = nullptr);
  void definirNivel(double nivel);
  void definirAtivo(bool ativo);
  void definirCompacto(bool compacto);
  void definirDestaque(QColor cor);

  // The level drawn: clamped to 0.08..1 while active, 0 otherwise.
  double nivelEfetivo() const;
  bool animando() const;
  double fase() const { return fase_; }

protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

private:
  void atualizarAnimacao();
  double nivel_ = 0;
  bool ativo_ = false;
  bool compacto_ = false;
  QColor destaque_;
  double fase_ = 0;
  Animacao* animacao_;
};

// The entrance animation: after the first frame the content fades in and slides up from 6 below,
// over 180 ms, ease-out cubic; at once when animar is false or under reduced motion.
class Entrada : public QWidget {
  Q_OBJECT
public:
  explicit Entrada(QWidget* conteudo, bool animar = true, QWidget* pai = nullptr);
  QWidget* conteudo() const { return conteudo_; }
  double progresso() const { return progresso_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int w) const override;

protected:
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;

private:
  void posicionar();
  void terminar();
  QWidget* conteudo_;
  bool animar_;
  bool iniciou_ = false;
  double progresso_ = 1;
  Animacao* animacao_ = nullptr;
};

// Stacked pages whose incoming page fades in and slides up from 8 below (ease-out cubic, over
// Movimento::de). Use it like a QStackedWidget: setCurrentIndex / setCurrentWidget animate.
class TransicaoSuave : public QStackedWidget {
  Q_OBJECT
public:
  explicit TransicaoSuave(QWidget* pai = nullptr);
  double progresso() const { return progresso_; }

protected:
  void resizeEvent(QResizeEvent*) override;

private:
  void animar(int indice);
  void aplicar();
  QPointer<QWidget> entrando_;
  double progresso_ = 1;
  Animacao* animacao_;
};

} // namespace visual
