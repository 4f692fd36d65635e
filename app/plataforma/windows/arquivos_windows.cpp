#include "plataforma/windows/arquivos_windows.h"

#include <windows.h>

#include <shlobj.h>

#include <string>
#include <string_view>

namespace plataforma::windows {

namespace {

// Only what a URL's origin holds: printable ASCII, nothing that would end the line.
bool origemSegura(std::string_view origem) {
  if (origem.empty() || origem.size() > 2048) return false;
  for (char c : origem) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return false;
  }
  return true;
}

} // namespace

bool marcarDaInternet(const wchar_t* caminho, const char* origem) {
  if (!caminho || !*caminho) return false;
  std::string texto = "[ZoneTransfer]\r\nZoneId=3\r\n";
  if (origem && origemSegura(origem)) texto += std::string("HostUrl=") + origem + "\r\n";
  const std::wstring fluxo = std::wstring(caminho) + L":Zone.Identifier";
  HANDLE h = CreateFileW(fluxo.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false; // FAT and network drives have no streams
  DWORD escritos = 0;
  const BOOL ok = WriteFile(h, texto.data(), static_cast<DWORD>(texto.size()), &escritos, nullptr);
  CloseHandle(h);
  return ok && escritos == texto.size();
}

bool substituir(const wchar_t* origem, const wchar_t* destino) {
  if (!origem || !destino) return false;
  return MoveFileExW(origem, destino, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool mostrarNaPasta(const wchar_t* caminho) {
  if (!caminho || !*caminho) return false;
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  PIDLIST_ABSOLUTE item = ILCreateFromPathW(caminho);
  bool ok = false;
  if (item) {
    ok = SUCCEEDED(SHOpenFolderAndSelectItems(item, 0, nullptr, 0));
    ILFree(item);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return ok;
}

} // namespace plataforma::windows
