#include "plataforma/windows/moldura_janela.h"

#include <windows.h>
#include <windowsx.h>

#include <dwmapi.h>

namespace plataforma::windows {

namespace {

constexpr LONG_PTR kEstilos =
    WS_THICKFRAME | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

UINT dpiDe(HWND hwnd) {
  // GetDpiForWindow exists from Windows 10 1607; resolve it so older systems still start.
  using Funcao = UINT(WINAPI*)(HWND);
  static const auto funcao = reinterpret_cast<Funcao>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  return funcao ? funcao(hwnd) : 96;
}

} // namespace

void prepararMoldura(void* janela) {
  const auto hwnd = static_cast<HWND>(janela);
  LONG_PTR estilo = GetWindowLongPtrW(hwnd, GWL_STYLE);
  estilo = (estilo & ~static_cast<LONG_PTR>(WS_POPUP)) | kEstilos;
  SetWindowLongPtrW(hwnd, GWL_STYLE, estilo);
  // A one-pixel frame inside the client area is what makes the compositor draw the shadow.
  const MARGINS margens = {1, 1, 1, 1};
  DwmExtendFrameIntoClientArea(hwnd, &margens);
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                   SWP_NOOWNERZORDER);
}

int espessuraDaBorda(void* janela) {
  const auto hwnd = static_cast<HWND>(janela);
  const UINT dpi = dpiDe(hwnd);
  const int base = GetSystemMetrics(SM_CXSIZEFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
  // GetSystemMetrics answers for the primary monitor at the system DPI.
  const UINT sistema = [] {
    HDC dc = GetDC(nullptr);
    const int d = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
    if (dc) ReleaseDC(nullptr, dc);
    return static_cast<UINT>(d > 0 ? d : 96);
  }();
  return MulDiv(base, static_cast<int>(dpi), static_cast<int>(sistema));
}

bool tratarMensagem(const void* mensagem, std::intptr_t* resultado) {
  const MSG* m = static_cast<const MSG*>(mensagem);
  switch (m->message) {
    case WM_NCCALCSIZE:
      // The whole window is client area: no system title bar, no visible frame.
      if (m->wParam == TRUE) {
        *resultado = 0;
        return true;
      }
      return false;
    case WM_NCHITTEST: {
      // No resize borders while maximised or in full screen (which drops the thick frame).
      if (IsZoomed(m->hwnd) || !(GetWindowLongPtrW(m->hwnd, GWL_STYLE) & WS_THICKFRAME))
        return false;
      RECT r;
      if (!GetWindowRect(m->hwnd, &r)) return false;
      const POINT p = {GET_X_LPARAM(m->lParam), GET_Y_LPARAM(m->lParam)};
      const int b = espessuraDaBorda(m->hwnd);
      // The top band is thinner: it lies over the title bar and its buttons.
      const bool esquerda = p.x < r.left + b;
      const bool direita = p.x >= r.right - b;
      const bool cima = p.y < r.top + b / 2;
      const bool baixo = p.y >= r.bottom - b;
      LRESULT ht = HTCLIENT;
      if (cima && esquerda)
        ht = HTTOPLEFT;
      else if (cima && direita)
        ht = HTTOPRIGHT;
      else if (baixo && esquerda)
        ht = HTBOTTOMLEFT;
      else if (baixo && direita)
        ht = HTBOTTOMRIGHT;
      else if (cima)
        ht = HTTOP;
      else if (baixo)
        ht = HTBOTTOM;
      else if (esquerda)
        ht = HTLEFT;
      else if (direita)
        ht = HTRIGHT;
      if (ht == HTCLIENT) return false;
      *resultado = ht;
      return true;
    }
    default:
      return false;
  }
}

void abrirMenuDoSistema(void* janela) {
  const auto hwnd = static_cast<HWND>(janela);
  HMENU menu = GetSystemMenu(hwnd, FALSE);
  if (!menu) return;
  const bool maximizada = IsZoomed(hwnd);
  const bool minimizada = IsIconic(hwnd);
  const auto estado = [](bool ativo) { return MF_BYCOMMAND | (ativo ? MF_ENABLED : MF_GRAYED); };
  EnableMenuItem(menu, SC_RESTORE, estado(maximizada || minimizada));
  EnableMenuItem(menu, SC_MOVE, estado(!maximizada && !minimizada));
  EnableMenuItem(menu, SC_SIZE, estado(!maximizada && !minimizada));
  EnableMenuItem(menu, SC_MINIMIZE, estado(!minimizada));
  EnableMenuItem(menu, SC_MAXIMIZE, estado(!maximizada));
  EnableMenuItem(menu, SC_CLOSE, estado(true));
  SetMenuDefaultItem(menu, SC_CLOSE, FALSE);

  POINT p;
  if (!GetCursorPos(&p)) return;
  const UINT alinhamento = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  const BOOL comando = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | alinhamento, p.x, p.y,
                                      0, hwnd, nullptr);
  // As the system does: the command arrives as WM_SYSCOMMAND (closing then reaches WM_CLOSE).
  if (comando) PostMessageW(hwnd, WM_SYSCOMMAND, static_cast<WPARAM>(comando), 0);
}

} // namespace plataforma::windows
