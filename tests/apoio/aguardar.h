#pragma once
// Waits for a task in a test, rethrowing its failure (QCoro::waitFor loses exceptions and then
// never returns).
#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <optional>
#include <type_traits>

namespace teste {

namespace detalhe {
template <class T>
QCoro::Task<> executar(QCoro::Task<T> t, std::optional<T>* valor, std::exception_ptr* erro,
                       bool* pronto, QEventLoop* loop) {
  try {
    valor->emplace(co_await std::move(t));
  } catch (...) {
    *erro = std::current_exception();
  }
  *pronto = true;
  loop->quit();
}
inline QCoro::Task<> executar(QCoro::Task<> t, std::exception_ptr* erro, bool* pronto,
                              QEventLoop* loop) {
  try {
    co_await std::move(t);
  } catch (...) {
    *erro = std::current_exception();
  }
  *pronto = true;
  loop->quit();
}
} // namespace detalhe

// Runs the event loop until the task ends (at most ms; then the test fails with a throw).
template <class T>
T aguardar(QCoro::Task<T> t, int ms = 10000) {
  QEventLoop loop;
  std::exception_ptr erro;
  bool pronto = false;
  QTimer limite;
  limite.setSingleShot(true);
  QObject::connect(&limite, &QTimer::timeout, &loop, &QEventLoop::quit);
  if constexpr (std::is_void_v<T>) {
    detalhe::executar(std::move(t), &erro, &pronto, &loop);
    if (!pronto) {
      limite.start(ms);
      loop.exec();
    }
    if (!pronto) throw std::runtime_error("task did not finish in time");
    if (erro) std::rethrow_exception(erro);
  } else {
    std::optional<T> valor;
    detalhe::executar(std::move(t), &valor, &erro, &pronto, &loop);
    if (!pronto) {
      limite.start(ms);
      loop.exec();
    }
    if (!pronto) throw std::runtime_error("task did not finish in time");
    if (erro) std::rethrow_exception(erro);
    return std::move(*valor);
  }
}

} // namespace teste
