#pragma once
// The frameless main window on Windows, without losing what a native frame gives: resize
// borders, Aero snap, the minimise and maximise animations, the shadow and the system menu.
// No Qt here: the Qt side forwards the window's messages from its native event filter.
#include <cstdint>

namespace plataforma::windows {

// Gives the window back the overlapped-window styles (thick frame, caption, system menu,
// minimise and maximise boxes) that a frameless window lacks, and keeps the frame's shadow.
// The system title bar stays hidden because tratarMensagem makes the whole window client area.
void prepararMoldura(void* hwnd);

// Handles the frame's messages of the window (mensagem is an MSG*): no non-client area, and
// the resize borders inside the window's edges. True when handled, with the result to return.
bool tratarMensagem(const void* mensagem, std::intptr_t* resultado);

// The width of the resize border at the window's DPI, in physical pixels. A maximised window
// reaches this far beyond the screen on every side.
int espessuraDaBorda(void* hwnd);

// Opens the window's system menu at the mouse pointer and runs the command chosen.
void abrirMenuDoSistema(void* hwnd);

} // namespace plataforma::windows
