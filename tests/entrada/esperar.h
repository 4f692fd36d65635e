#pragma once
// QCoro 0.8's waitFor never leaves its loop when the task throws; this one hands the failure on.
#include <QCoroTask>

#include <exception>
#include <optional>
#include <utility>

namespace entrada_teste {

template <class T>
QCoro::Task<> guardar(QCoro::Task<T> tarefa, std::optional<T>* valor, std::exception_ptr* erro) {
  try {
    valor->emplace(co_await std::move(tarefa));
  } catch (...) {
    *erro = std::current_exception();
  }
}

inline QCoro::Task<> guardar(QCoro::Task<> tarefa, std::exception_ptr* erro) {
  try {
    co_await std::move(tarefa);
  } catch (...) {
    *erro = std::current_exception();
  }
}

template <class T>
T esperar(QCoro::Task<T>&& tarefa) {
  std::exception_ptr erro;
  if constexpr (std::is_void_v<T>) {
    QCoro::waitFor(guardar(std::move(tarefa), &erro));
    if (erro) std::rethrow_exception(erro);
  } else {
    std::optional<T> valor;
    QCoro::waitFor(guardar(std::move(tarefa), &valor, &erro));
    if (erro) std::rethrow_exception(erro);
    return std::move(*valor);
  }
}

} // namespace entrada_teste
