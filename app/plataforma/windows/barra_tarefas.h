#pragma once
// The overlay icon in the corner of a window's taskbar button (ITaskbarList3). No Qt here.

namespace plataforma::windows {

// Holds the taskbar's list object, created on first use and released with this object (or when
// the taskbar starts over). Single-threaded: the thread of the window's messages.
class BarraTarefas {
public:
  BarraTarefas() = default;
  ~BarraTarefas();
  BarraTarefas(const BarraTarefas&) = delete;
  BarraTarefas& operator=(const BarraTarefas&) = delete;

  // Puts icone (an HICON; the taskbar keeps its own copy, and this call destroys it) with its
  // spoken description on hwnd's button; a null icone removes the overlay. False when there is no
  // taskbar to take it or the button does not exist yet.
  bool sobrepor(void* hwnd, void* icone, const wchar_t* descricao);

  // Whether a native message (an MSG*) for hwnd says the taskbar (re)created its button: the
  // moment an overlay can be set, and after Explorer restarts the moment to set it again. The
  // next sobrepor starts with a fresh list object.
  bool botaoCriado(const void* mensagem, void* hwnd);

private:
  bool preparar();
  void soltar();

  void* lista_ = nullptr; // ITaskbarList3*
  bool com_ = false;      // this object's CoInitializeEx, undone on release
};

} // namespace plataforma::windows
