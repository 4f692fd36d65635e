#pragma once
// Task helpers over QCoro.
#include <QCoroTask>

#include <exception>
#include <functional>
#include <utility>

namespace nucleo {

template <class T = void>
using Tarefa = QCoro::Task<T>;

namespace detalhe {
void falhaSemDono(std::exception_ptr erro) noexcept;
} // namespace detalhe

// Starts a task whose result nobody awaits (a click handler, a timer). The task must handle its
// own failures: an exception that escapes it is a programming error and stops debug builds.
template <class T>
void disparar(QCoro::Task<T>&& tarefa) {
  [](QCoro::Task<T> t) -> QCoro::Task<> {
    try {
      co_await std::move(t);
    } catch (...) {
      detalhe::falhaSemDono(std::current_exception());
    }
  }(std::move(tarefa));
}

} // namespace nucleo
