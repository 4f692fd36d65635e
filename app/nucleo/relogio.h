#pragma once
// The clock and timer factory every delay in the module goes through, so that tests can run a
// 60-second back-off or a 90-second wait instantly with RelogioManual.
#include <QDateTime>
#include <QObject>

#include <chrono>
#include <memory>

#include "nucleo/tarefa.h"

namespace nucleo {

using Milis = std::chrono::milliseconds;

// A timer made by a Relogio. Destroying it cancels it.
class Temporizador : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  // Starts (or restarts) the timer; a repeating timer fires every intervalo until stopped.
  virtual void iniciar(Milis intervalo, bool repetir = false) = 0;
  virtual void parar() = 0;
  virtual bool ativo() const = 0;

Q_SIGNALS:
  void disparou();
};

class Relogio {
public:
  virtual ~Relogio() = default;
  // Wall-clock time, for dates shown to people and for expiry checks.
  virtual QDateTime agora() const = 0;
  // A timer owned by dono (which may be null; then the caller owns it through the pointer).
  virtual std::unique_ptr<Temporizador> temporizador(QObject* dono = nullptr) = 0;

  // Resumes after the delay. The caller checks its lifetime guard afterwards, as after any wait.
  Tarefa<> esperar(Milis atraso);

  // The process's real clock.
  static Relogio& real();
};

// A clock that moves only when a test says so.
class RelogioManual final : public Relogio {
public:
  explicit RelogioManual(QDateTime inicio = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC));
  ~RelogioManual() override;

  QDateTime agora() const override { return agora_; }
  std::unique_ptr<Temporizador> temporizador(QObject* dono = nullptr) override;

  // Moves time forward, firing every timer that falls due on the way, in order of due time.
  // Work those timers start (and the event loop's queued work) runs before time moves on.
  void avancar(Milis quanto);
  // How many timers are running now.
  int pendentes() const;

private:
  class Manual;
  struct Fila; // shared with the timers, which may outlive the clock
  QDateTime agora_;
  std::shared_ptr<Fila> fila_;
};

} // namespace nucleo
