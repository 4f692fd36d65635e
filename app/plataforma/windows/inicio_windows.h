#pragma once
// The per-user Run key (HKCU\Software\Microsoft\Windows\CurrentVersion\Run). No Qt here.
// Failures throw std::system_error with the Win32 error code.
#include <string>

namespace plataforma::windows {

// The command stored under nome, or an empty text when there is none.
std::wstring lerRegistroDeInicio(const std::wstring& nome);
void gravarRegistroDeInicio(const std::wstring& nome, const std::wstring& comando);
// Removes the value; nothing to remove is not a failure.
void apagarRegistroDeInicio(const std::wstring& nome);

// The full path of this program's executable.
std::wstring caminhoDoPrograma();

// One argument quoted the way CommandLineToArgvW reads it back.
std::wstring citarArgumento(const std::wstring& arg);

} // namespace plataforma::windows
