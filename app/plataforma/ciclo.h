#pragma once
// The application's lifecycle as the event stream needs it: in the foreground, merely inactive,
// or out of sight (minimised, hidden to the tray, suspended).
#include <QObject>
#include <QPointer>

namespace plataforma {

enum class EstadoApp { ativo, inativo, oculto, pausado };

class Ciclo : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  virtual EstadoApp estado() const = 0;

Q_SIGNALS:
  // Sent only when the state really changes.
  void mudou(plataforma::EstadoApp estado);
};

// From Qt's application state and the main window's visibility: a window that is minimised or
// hidden counts as hidden whatever the application state says.
class CicloQt final : public Ciclo {
  Q_OBJECT
public:
  // janela is the main window (a QWidget or a QWindow; read through its properties), or null.
  explicit CicloQt(QObject* janela, QObject* pai = nullptr);
  EstadoApp estado() const override { return estado_; }

protected:
  bool eventFilter(QObject* alvo, QEvent* evento) override;

private:
  void reavaliar();
  EstadoApp calcular() const;

  QPointer<QObject> janela_;
  EstadoApp estado_;
};

// Set by hand, for tests.
class CicloMemoria final : public Ciclo {
  Q_OBJECT
public:
  using Ciclo::Ciclo;
  EstadoApp estado() const override { return estado_; }
  void definir(EstadoApp e) {
    if (e == estado_) return;
    estado_ = e;
    Q_EMIT mudou(e);
  }

private:
  EstadoApp estado_ = EstadoApp::ativo;
};

} // namespace plataforma
