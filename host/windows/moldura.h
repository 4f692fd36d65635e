#pragma once
// The window frame follows the user's app theme (light or dark title bar). No Qt here.

namespace host::windows {

// Reads "AppsUseLightTheme" and sets the desktop window manager's dark-mode attribute of the
// window; when the value cannot be read the frame is left as it is.
void aplicarTemaDaMoldura(void* hwnd);

// Whether a native message (an MSG*) says the desktop's colourisation changed.
bool mudouColorizacao(const void* mensagem);

} // namespace host::windows
