/*
 * Prepares the Windows process around Qt: console streams, COM and the arguments, plus the icon. A
 * true result from iniciarCom calls for one encerrarCom on the same thread.
 */
#include "windows/processo.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <io.h>
#include <cstdio>
#include <iostream>

namespace host::windows {

namespace {

void redirecionar(FILE* fluxo, int descritorReserva) {
  FILE* novo = nullptr;
  if (freopen_s(&novo, "CONOUT$", "w", fluxo) != 0) {
    // Fall back to whatever stdout already is.
    _dup2(_fileno(stdout), descritorReserva);
  }
}

} // namespace

void prepararConsole() {
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    redirecionar(stdout, 1);
    redirecionar(stderr, 2);
    std::ios::sync_with_stdio();
    return;
  }
  if (!IsDebuggerPresent() || !AllocConsole()) return;
  redirecionar(stdout, 1);
  redirecionar(stderr, 2);
  std::ios::sync_with_stdio();
}

bool iniciarCom() {
  const HRESULT r = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE, given when COM was already started on this thread, counts as success and also needs
  // its own CoUninitialize; a failure must not be balanced by one.
  return SUCCEEDED(r);
}

void encerrarCom() {
  CoUninitialize();
}

std::vector<std::u16string> linhaDeComando() {
  std::vector<std::u16string> saida;
  int n = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!argv) return saida;
  for (int i = 0; i < n; ++i) {
    const wchar_t* a = argv[i];
    // wchar_t has 16 bits on Windows, so the units are taken as they are; the text is copied
    // before LocalFree releases the array.
    saida.emplace_back(reinterpret_cast<const char16_t*>(a), wcslen(a));
  }
  LocalFree(argv);
  return saida;
}

void* iconeDoPrograma(int lado) {
  // Without LR_SHARED each call loads a new icon, which the caller releases with DestroyIcon.
  return LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101), IMAGE_ICON, lado, lado,
                    LR_DEFAULTCOLOR);
}

} // namespace host::windows
