#pragma once
// Win32 process preparation for the host. No Qt here, so MinGW can check it on any machine.
#include <string>
#include <vector>

namespace host::windows {

// Attaches to the parent's console; under a debugger without one, creates a console and
// points stdout and stderr at it.
void prepararConsole();

// COM for this thread, as a single-threaded apartment. Returns whether it must be released.
bool iniciarCom();
void encerrarCom();

// The wide command line, split by the shell's rules, as UTF-16 arguments (program path first).
std::vector<std::u16string> linhaDeComando();

// The program's icon resource 101 (an HICON owned by the system), or null.
void* iconeDoPrograma(int lado);

} // namespace host::windows
