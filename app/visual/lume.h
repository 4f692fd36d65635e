#pragma once
// Small views shared by many screens: avatar, company logo and cover, labels, badges, pulsing dot,
// voice-level bars, the page-fit container, the slanted chip border, the painters of the sign-in
// panel and of the cover, the crop mask, the entrance animation and the page transition. They
// keep no state besides their animations, and show their final state under reduced motion.
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMarginsF>
#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QStackedWidget>
#include <QUrl>
#include <QWidget>

#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include "tema.h"
#include "visual/estilo.h"
#include "visual/imagens.h"

class QPainter;
class QGraphicsView;
class QGraphicsScene;
class QGraphicsProxyWidget;

namespace visual {

class Animacao;

// Up to two upper-cased initials of a name ("?" for a blank one); whole graphemes, so an emoji
// stays whole.
QString iniciais(const QString& nome);
// The name's colour among the eight name colours; the same for any case and surrounding blanks.
QColor corDoNome(const QString& nome);
// The avatar dot colour of a presence ("online", "away", "busy", "invisible"; others: online).
QColor corDaPresenca(const QString& presenca);

// The standard motion duration: 200 ms, or zero when the system asks for reduced motion.
struct Movimento {
  static std::chrono::milliseconds de(const QWidget* contexto = nullptr);
  static bool reduzido();
};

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
// The sign-in side panel background over w x h (radial gradient and 76 curves).
void pintarOndas(QPainter& p, const QRectF& area);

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

// The sign-in side panel background (_Ondas) as a widget; children are drawn over it.
class FundoOndas : public QWidget {
  Q_OBJECT
public:
  explicit FundoOndas(QWidget* pai = nullptr);

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

private:
  QImage cache_;
};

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

// The "AO VIVO" badge: a red pill with a Pulso.
class SeloAoVivo : public QWidget {
  Q_OBJECT
public:
  explicit SeloAoVivo(QWidget* pai = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent*) override;

private:
  void ajustar();
  Pulso* pulso_;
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

// Fits its content to the window: lays it out at least 980 wide (460 in tall, narrow windows)
// and scales it down uniformly, top centre, when it does not fit. The content stays interactive.
class CaberNaTela : public QWidget {
  Q_OBJECT
public:
  explicit CaberNaTela(QWidget* conteudo, QWidget* pai = nullptr);
  ~CaberNaTela() override;
  QWidget* conteudo() const { return conteudo_; }

  // The layout width for an available size (0 when there is nothing to show).
  static double larguraDeLayout(QSizeF disponivel);
  // The scale for content of the given size in the available size (at most 1).
  static double escalaPara(QSizeF disponivel, QSizeF conteudo);
  double escala() const { return escala_; }
  double larguraAtual() const { return largura_; }

protected:
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* alvo, QEvent* evento) override;

private:
  void ajustar();
  QWidget* conteudo_;
  QGraphicsScene* cena_;
  QGraphicsView* vista_;
  QGraphicsProxyWidget* proxy_;
  double escala_ = 1;
  double largura_ = 0;
  bool ajustando_ = false;
};

// The slanted border of the team view's chips: a parallelogram leaning right with rounded corners.
class BordaInclinada {
public:
  BordaInclinada(double inclinacao = 7, double raio = 7, double largura = 1,
                 std::optional<QColor> cor = std::nullopt);
  double inclinacao() const { return inclinacao_; }
  double raio() const { return raio_; }
  double largura() const { return largura_; }
  std::optional<QColor> cor() const { return cor_; }

  QPainterPath caminho(const QRectF& r) const;
  QPainterPath interno(const QRectF& r) const;
  QMarginsF insets() const { return {largura_, largura_, largura_, largura_}; }
  BordaInclinada escalada(double fator) const;
  // Strokes the outer path with the border colour; nothing when it has no side.
  void pintar(QPainter& p, const QRectF& r) const;

private:
  double inclinacao_, raio_, largura_;
  std::optional<QColor> cor_;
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

// The crop mask of the image cropper: the area filled with a colour except a centred circle whose
// diameter is the shorter side; nothing while inactive.
class Mascara : public QWidget {
  Q_OBJECT
public:
  explicit Mascara(QColor cor = QColor::fromRgba(tema::cor::mascaraDoRecorte),
                   QWidget* pai = nullptr);
  void definirAtivo(bool ativo);
  bool ativo() const { return ativo_; }
  static QPainterPath forma(const QRectF& area);

protected:
  void paintEvent(QPaintEvent*) override;

private:
  QColor cor_;
  bool ativo_ = true;
};

} // namespace visual
