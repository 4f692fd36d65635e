#include "plataforma/windows/inicio_windows.h"

#include <windows.h>

#include <system_error>
#include <vector>

namespace plataforma::windows {

namespace {

constexpr const wchar_t* kChave = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

[[noreturn]] void falhar(LSTATUS codigo, const char* oque) {
  throw std::system_error(static_cast<int>(codigo), std::system_category(), oque);
}

} // namespace

std::wstring lerRegistroDeInicio(const std::wstring& nome) {
  DWORD bytes = 0;
  LSTATUS r = RegGetValueW(HKEY_CURRENT_USER, kChave, nome.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                           &bytes);
  if (r == ERROR_FILE_NOT_FOUND) return {};
  if (r != ERROR_SUCCESS) falhar(r, "RegGetValueW");
  // The value may change between the two calls; try again while it grows.
  for (;;) {
    std::vector<wchar_t> texto(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD tamanho = static_cast<DWORD>(texto.size() * sizeof(wchar_t));
    r = RegGetValueW(HKEY_CURRENT_USER, kChave, nome.c_str(), RRF_RT_REG_SZ, nullptr, texto.data(),
                     &tamanho);
    if (r == ERROR_MORE_DATA) {
      bytes = tamanho;
      continue;
    }
    if (r == ERROR_FILE_NOT_FOUND) return {};
    if (r != ERROR_SUCCESS) falhar(r, "RegGetValueW");
    return std::wstring(texto.data());
  }
}

void gravarRegistroDeInicio(const std::wstring& nome, const std::wstring& comando) {
  const auto bytes = static_cast<DWORD>((comando.size() + 1) * sizeof(wchar_t));
  const LSTATUS r =
      RegSetKeyValueW(HKEY_CURRENT_USER, kChave, nome.c_str(), REG_SZ, comando.c_str(), bytes);
  if (r != ERROR_SUCCESS) falhar(r, "RegSetKeyValueW");
}

void apagarRegistroDeInicio(const std::wstring& nome) {
  const LSTATUS r = RegDeleteKeyValueW(HKEY_CURRENT_USER, kChave, nome.c_str());
  if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) falhar(r, "RegDeleteKeyValueW");
}

std::wstring caminhoDoPrograma() {
  std::vector<wchar_t> caminho(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, caminho.data(), static_cast<DWORD>(caminho.size()));
    if (n == 0) falhar(static_cast<LSTATUS>(GetLastError()), "GetModuleFileNameW");
    if (n < caminho.size()) return std::wstring(caminho.data(), n);
    caminho.resize(caminho.size() * 2);
  }
}

std::wstring citarArgumento(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring r = L"\"";
  std::size_t barras = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++barras;
      continue;
    }
    // Backslashes are literal unless a quote follows them.
    r.append(c == L'"' ? barras * 2 + 1 : barras, L'\\');
    barras = 0;
    r.push_back(c);
  }
  r.append(barras * 2, L'\\');
  r.push_back(L'"');
  return r;
}

} // namespace plataforma::windows
