#include "plataforma/windows/navegador_windows.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace plataforma::windows {

namespace {

bool precisaDeAspas(std::wstring_view arg) {
  return arg.empty() || arg.find_first_of(L" \t\n\v\"") != std::wstring_view::npos;
}

// One argument as CommandLineToArgvW reads it back: quoted only when needed, backslashes doubled
// where they precede a quote, quotes escaped.
std::wstring argumento(std::wstring_view arg) {
  if (!precisaDeAspas(arg)) return std::wstring(arg);
  std::wstring saida = L"\"";
  for (auto it = arg.begin();; ++it) {
    size_t barras = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++barras;
    }
    if (it == arg.end()) {
      saida.append(barras * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      saida.append(barras * 2 + 1, L'\\');
    } else {
      saida.append(barras, L'\\');
    }
    saida.push_back(*it);
  }
  saida.push_back(L'"');
  return saida;
}

// rundll32 passes the rest of its command line to the handler untouched, without unquoting it, so
// the URL must travel as one bare token: printable ASCII with no blanks or quotes (an encoded URL).
bool urlSegura(std::wstring_view url) {
  if (url.empty()) return false;
  for (wchar_t c : url) {
    if (c <= L' ' || c >= 0x7F || c == L'"') return false;
  }
  return !precisaDeAspas(url);
}

} // namespace

void* abrirNoNavegador(const wchar_t* url) {
  if (!url) return nullptr;
  const std::wstring_view alvo(url);
  if (!urlSegura(alvo)) return nullptr;

  // The full path, so a rundll32.exe lying in the working folder is never the one started.
  wchar_t sistema[MAX_PATH];
  const UINT n = GetSystemDirectoryW(sistema, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  const std::wstring programa = std::wstring(sistema, n) + L"\\rundll32.exe";

  std::wstring linha = argumento(programa) + L" " + argumento(L"url.dll,FileProtocolHandler") +
                       L" " + argumento(alvo);

  STARTUPINFOW inicio{};
  inicio.cb = sizeof(inicio);
  PROCESS_INFORMATION processo{};
  if (!CreateProcessW(programa.c_str(), linha.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &inicio, &processo)) {
    return nullptr;
  }
  CloseHandle(processo.hThread);
  return processo.hProcess;
}

void fecharProcesso(void* processo) {
  if (processo) CloseHandle(static_cast<HANDLE>(processo));
}

} // namespace plataforma::windows
