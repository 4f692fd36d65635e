#pragma once
// The home of the palette and the shared drawing: initials and name colours, presence colours,
// the page-fit container, the slanted chip border and the crop mask. The palette itself is
// tema::Lume (tema.h), read through tema::Lume::de, defined here with the views.
//
// The shared views have homes of their own: visual/avatar (avatar, logo), visual/capa (cover,
// waves), visual/animacao (motion, pulse, voice wave, entrance, transition), visual/selos (label,
// badges), visual/imagens (pictures from the service).
#include <QColor>
#include <QMarginsF>
#include <QPainterPath>
#include <QString>
#include <QWidget>

#include <optional>

#include "tema.h"
#include "visual/estilo.h"

class QPainter;
class QGraphicsView;
class QGraphicsScene;
class QGraphicsProxyWidget;

namespace visual {

// Up to two upper-cased initials of a name ("?" for a blank one); whole graphemes, so an emoji
// stays whole.
QString iniciais(const QString& nome);
// The name's colour among the eight name colours; the same for any case and surrounding blanks.
QColor corDoNome(const QString& nome);
// The avatar dot colour of a presence ("online", "away", "busy", "invisible"; others: online).
QColor corDaPresenca(const QString& presenca);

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
