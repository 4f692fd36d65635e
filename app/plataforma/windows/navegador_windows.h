#pragma once
// Win32 side of the browser opener, free of Qt so it can be checked without Windows.

namespace plataforma::windows {

// Starts "rundll32 url.dll,FileProtocolHandler <url>", which hands the URL to the default
// browser. Returns the process handle (to be waited on and then closed with fecharProcesso), or
// null when the URL is not a single encoded token or the process could not be started.
void* abrirNoNavegador(const wchar_t* url);
void fecharProcesso(void* processo);

} // namespace plataforma::windows
