/*
 * Paints the current picture of one track, fitted to the widget: quadroNovo schedules a repaint,
 * and paintEvent takes the target rectangle from areaDoQuadro, which reads the same quadro().
 */
#include "midia/cliente/vista_video.h"

#include <QPainter>

namespace midia {

VistaDeVideo::VistaDeVideo(QWidget* pai) : QWidget(pai) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void VistaDeVideo::definirFaixa(Faixa* faixa) {
  if (faixa == faixa_) return;
  disconnect(conexao_);
  faixa_ = faixa;
  if (faixa) conexao_ = connect(faixa, &Faixa::quadroNovo, this, qOverload<>(&QWidget::update));
  update();
}

QRect VistaDeVideo::areaDoQuadro() const {
  if (!faixa_) return {};
  const QImage q = faixa_->quadro();
  if (q.isNull()) return {};
  QSize s = q.size().scaled(size(), Qt::KeepAspectRatio);
  return QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
}

void VistaDeVideo::paintEvent(QPaintEvent*) {
  if (!faixa_) return;
  const QImage q = faixa_->quadro();
  if (q.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRect area = areaDoQuadro();
  if (faixa_->espelhada()) {
    // Mirror around the picture's own centre so it stays where it was.
    p.translate(area.left() * 2 + area.width(), 0);
    // With left 10 and width 100 the shift is 120: x = 10 lands on 110 and x = 110 on 10, so the
    // area keeps its edges.
    p.scale(-1, 1);
  }
  p.drawImage(area, q);
}

} // namespace midia
