/*
 * Ends a debug build with the message of an exception that escaped a detached task; with NDEBUG
 * the exception is dropped.
 */
#include "nucleo/tarefa.h"

#include <QtGlobal>

namespace nucleo::detalhe {

void falhaSemDono(std::exception_ptr erro) noexcept {
#ifndef NDEBUG
  try {
    std::rethrow_exception(erro);
  } catch (const std::exception& e) {
    qFatal("uncaught exception in a detached task: %s", e.what());
  } catch (...) {
    qFatal("uncaught exception in a detached task");
  }
#else
  Q_UNUSED(erro);
#endif
}

} // namespace nucleo::detalhe
