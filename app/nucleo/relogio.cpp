/*
 * Provides timers from two clocks: one backed by QTimer and one that moves only when avancar is
 * called. Both emit the same disparou signal, so code written against Relogio, esperar included,
 * runs unchanged on either. The manual clock and its timers share a Fila with the elapsed time and
 * the running timers, from which avancar fires them in due order.
 */
#include "nucleo/relogio.h"

#include <QCoreApplication>
#include <QTimer>

#include <QCoroSignal>
#include <algorithm>

namespace nucleo {

namespace {

class TemporizadorReal final : public Temporizador {
public:
  explicit TemporizadorReal(QObject* dono) : Temporizador(dono) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Temporizador::disparou);
  }
  void iniciar(Milis intervalo, bool repetir) override {
    timer_.setSingleShot(!repetir);
    timer_.start(intervalo);
  }
  void parar() override { timer_.stop(); }
  bool ativo() const override { return timer_.isActive(); }

private:
  QTimer timer_;
};

class RelogioReal final : public Relogio {
public:
  QDateTime agora() const override { return QDateTime::currentDateTimeUtc(); }
  std::unique_ptr<Temporizador> temporizador(QObject* dono) override {
    return std::make_unique<TemporizadorReal>(dono);
  }
};

} // namespace

Tarefa<> Relogio::esperar(Milis atraso) {
  auto t = temporizador();
  t->iniciar(atraso);
  co_await qCoro(t.get(), &Temporizador::disparou);
  // We resume inside the timer's own signal: let the event loop delete it afterwards.
  t.release()->deleteLater();
}

Relogio& Relogio::real() {
  static RelogioReal relogio;
  return relogio;
}

// Held by shared_ptr from the clock and from each timer, so a timer that outlives its clock can
// still take itself off the list in its destructor.
struct RelogioManual::Fila {
  qint64 decorrido = 0; // ms since the clock was made
  quint64 serie = 0;
  std::vector<Manual*> ativos;
};

class RelogioManual::Manual final : public Temporizador {
public:
  Manual(std::shared_ptr<Fila> fila, QObject* dono) : Temporizador(dono), fila_(std::move(fila)) {}
  ~Manual() override { sair(); }

  void iniciar(Milis intervalo, bool repetir) override {
    // Leaves the list first, so restarting a running timer moves its deadline without listing it
    // twice.
    sair();
    intervalo_ = std::max<qint64>(0, intervalo.count());
    repetir_ = repetir;
    vence_ = fila_->decorrido + intervalo_;
    ordem_ = ++fila_->serie;
    fila_->ativos.push_back(this);
  }
  void parar() override { sair(); }
  bool ativo() const override {
    return std::find(fila_->ativos.begin(), fila_->ativos.end(), this) != fila_->ativos.end();
  }

  void sair() {
    auto& v = fila_->ativos;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }

  std::shared_ptr<Fila> fila_;
  qint64 intervalo_ = 0;
  qint64 vence_ = 0;
  quint64 ordem_ = 0;
  bool repetir_ = false;
};

RelogioManual::RelogioManual(QDateTime inicio)
    : agora_(std::move(inicio)), fila_(std::make_shared<Fila>()) {}

// Timers left running simply never fire once the clock is gone.
RelogioManual::~RelogioManual() {
  fila_->ativos.clear();
}

std::unique_ptr<Temporizador> RelogioManual::temporizador(QObject* dono) {
  return std::make_unique<Manual>(fila_, dono);
}

int RelogioManual::pendentes() const {
  return static_cast<int>(fila_->ativos.size());
}

// Steps from deadline to deadline: with a repeating 100 ms timer, avancar(250) fires at 100 and
// 200 and ends at 250, with the next shot due at 300. A negative amount counts as zero.
void RelogioManual::avancar(Milis quanto) {
  Fila& f = *fila_;
  const qint64 fim = f.decorrido + std::max<qint64>(0, quanto.count());
  // Lets work already queued start its timers before the first deadline is chosen.
  QCoreApplication::sendPostedEvents();
  for (;;) {
    // Searched anew each round because a handler may start, stop or destroy timers. Equal
    // deadlines fire in the order they were armed.
    auto proximo = std::min_element(f.ativos.begin(), f.ativos.end(), [](Manual* a, Manual* b) {
      return a->vence_ != b->vence_ ? a->vence_ < b->vence_ : a->ordem_ < b->ordem_;
    });
    if (proximo == f.ativos.end() || (*proximo)->vence_ > fim) break;
    Manual* t = *proximo;
    // The clock moves before the signal, so a handler reading agora() sees the timer's own
    // deadline.
    agora_ = agora_.addMSecs(t->vence_ - f.decorrido);
    f.decorrido = t->vence_;
    if (t->repetir_) {
      // A zero interval would fire forever within one step.
      t->vence_ = f.decorrido + std::max<qint64>(1, t->intervalo_);
      t->ordem_ = ++f.serie;
    } else {
      t->sair();
    }
    // Rescheduling is already done, since the handler may destroy t; it must not be touched after
    // this.
    Q_EMIT t->disparou();
    QCoreApplication::sendPostedEvents();
  }
  agora_ = agora_.addMSecs(fim - f.decorrido);
  f.decorrido = fim;
}

} // namespace nucleo
