// The user's "apps use the light theme" setting, read from the registry.
#include <windows.h>

namespace plataforma::windows {

int aplicativosClaros() {
  DWORD valor = 0;
  DWORD tamanho = sizeof(valor);
  const LSTATUS r = RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &valor, &tamanho);
  if (r != ERROR_SUCCESS) return -1;
  return valor != 0 ? 1 : 0;
}

} // namespace plataforma::windows
