#include "plataforma/windows/barra_tarefas.h"

#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>

namespace plataforma::windows {

namespace {

UINT mensagemBotaoCriado() {
  static const UINT m = RegisterWindowMessageW(L"TaskbarButtonCreated");
  return m;
}

} // namespace

BarraTarefas::~BarraTarefas() {
  soltar();
}

bool BarraTarefas::preparar() {
  if (lista_) return true;
  if (!com_) {
    // The window's thread already has an apartment (Qt's OLE start-up): this only counts one more
    // use of it, undone in soltar. Another threading model is fine as long as COM is up.
    const HRESULT r = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(r))
      com_ = true;
    else if (r != RPC_E_CHANGED_MODE)
      return false;
  }
  ITaskbarList3* lista = nullptr;
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                              reinterpret_cast<void**>(&lista))) ||
      !lista)
    return false;
  if (FAILED(lista->HrInit())) {
    lista->Release();
    return false;
  }
  lista_ = lista;
  return true;
}

void BarraTarefas::soltar() {
  if (lista_) {
    static_cast<ITaskbarList3*>(lista_)->Release();
    lista_ = nullptr;
  }
  if (com_) {
    CoUninitialize();
    com_ = false;
  }
}

bool BarraTarefas::sobrepor(void* hwnd, void* icone, const wchar_t* descricao) {
  const auto hicon = static_cast<HICON>(icone);
  bool ok = false;
  if (hwnd && IsWindow(static_cast<HWND>(hwnd)) && preparar())
    ok = SUCCEEDED(static_cast<ITaskbarList3*>(lista_)->SetOverlayIcon(
        static_cast<HWND>(hwnd), hicon, hicon ? descricao : nullptr));
  if (hicon) DestroyIcon(hicon);
  return ok;
}

bool BarraTarefas::botaoCriado(const void* mensagem, void* hwnd) {
  const auto* m = static_cast<const MSG*>(mensagem);
  if (!m || m->hwnd != static_cast<HWND>(hwnd) || mensagemBotaoCriado() == 0 ||
      m->message != mensagemBotaoCriado())
    return false;
  // A new taskbar (Explorer started over) wants a new list object.
  if (lista_) {
    static_cast<ITaskbarList3*>(lista_)->Release();
    lista_ = nullptr;
  }
  return true;
}

} // namespace plataforma::windows
