/*
 * Reads the user's light or dark preference from the registry and hands it to the desktop window
 * manager, and recognises the message after which the caller should apply it again.
 */
#include "windows/moldura.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <dwmapi.h>
#include <windows.h>

#ifndef DWMWA_USE_IMMERSIVE_DARK_MODE
#define DWMWA_USE_IMMERSIVE_DARK_MODE 20
#endif

namespace host::windows {

void aplicarTemaDaMoldura(void* hwnd) {
  DWORD claro = 1;
  DWORD tamanho = sizeof(claro);
  const LSTATUS r = RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &claro, &tamanho);
  if (r != ERROR_SUCCESS) return;
  // The registry value means light and the attribute means dark, so the sense is inverted: 0 gives
  // TRUE, 1 gives FALSE.
  const BOOL escuro = claro == 0 ? TRUE : FALSE;
  DwmSetWindowAttribute(static_cast<HWND>(hwnd), DWMWA_USE_IMMERSIVE_DARK_MODE, &escuro,
                        sizeof(escuro));
}

bool mudouColorizacao(const void* mensagem) {
  const auto* msg = static_cast<const MSG*>(mensagem);
  return msg && msg->message == WM_DWMCOLORIZATIONCOLORCHANGED;
}

} // namespace host::windows
