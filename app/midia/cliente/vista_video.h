#pragma once
// Draws a video track fitted inside its box (no cropping, centred), mirrored for local cameras.
#include <QPointer>
#include <QWidget>

#include "midia/cliente/cliente.h"

namespace midia {

class VistaDeVideo final : public QWidget {
  Q_OBJECT
public:
  explicit VistaDeVideo(QWidget* pai = nullptr);
  void definirFaixa(Faixa* faixa);
  Faixa* faixa() const { return faixa_; }
  // Where the picture is drawn inside the widget (empty without a picture).
  QRect areaDoQuadro() const;

protected:
  void paintEvent(QPaintEvent* evento) override;

private:
  QPointer<Faixa> faixa_;
  QMetaObject::Connection conexao_;
};

} // namespace midia
