/*
 * Works out whether motion should be reduced by asking its sources in order: the forced value, the
 * environment switch, the Windows setting, then the value last stored for the desktop.
 */
#include "plataforma/movimento.h"

#include <QString>

namespace plataforma {

namespace {
std::optional<bool>& forcado() {
  static std::optional<bool> valor;
  return valor;
}
std::optional<bool>& doDesktop() {
  static std::optional<bool> valor;
  return valor;
}
} // namespace

bool movimentoReduzido() {
  if (forcado()) return *forcado();
  if (qEnvironmentVariable("CORVALE_SEM_ANIMACAO") == QLatin1String("1")) return true;
#ifdef Q_OS_WIN
  if (const auto ligadas = windows::animacoesLigadas()) return !*ligadas;
#endif
  // With nothing stored for the desktop, animations stay on.
  return doDesktop().value_or(false);
}

void forcarMovimentoReduzido(std::optional<bool> valor) {
  forcado() = valor;
}

void definirMovimentoDoDesktop(std::optional<bool> reduzido) {
  doDesktop() = reduzido;
}

} // namespace plataforma
