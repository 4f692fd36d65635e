#pragma once
// Waits in a coroutine for the next emission of a signal and resumes from the event loop, not
// from inside the emission: a coroutine that ends right after the wait may then destroy what it
// waited on without pulling it from under the signal that is still being delivered.
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <coroutine>

namespace midia::livekit {

template <class O, class S>
class EsperaDeSinal {
public:
  EsperaDeSinal(O* objeto, S sinal) : objeto_(objeto), sinal_(sinal) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    conexao_ = QObject::connect(
        objeto_, sinal_, objeto_,
        [this, h] {
          QObject::disconnect(conexao_);
          QMetaObject::invokeMethod(
              QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
  }
  void await_resume() const noexcept {}

private:
  O* objeto_;
  S sinal_;
  QMetaObject::Connection conexao_;
};

template <class O, class S>
EsperaDeSinal<O, S> esperarSinal(O* objeto, S sinal) {
  return EsperaDeSinal<O, S>(objeto, sinal);
}

} // namespace midia::livekit
