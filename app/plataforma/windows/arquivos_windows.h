#pragma once
// Win32 side of the file services, free of Qt so it can be checked without Windows.

namespace plataforma::windows {

// Marks a downloaded file as coming from the internet, as browsers do: the "Zone.Identifier"
// stream with ZoneId=3 and the origin it came from (HostUrl), so the system warns before
// running it. origem is a URL's origin; one with a line break or a control is left out.
bool marcarDaInternet(const wchar_t* caminho, const char* origem);

// Replaces destino by origem in one step, also over an existing file (the file's streams, the
// mark above included, travel with it). False when the system refused (destino open elsewhere).
bool substituir(const wchar_t* origem, const wchar_t* destino);

// Opens Explorer on the file's folder with the file selected.
bool mostrarNaPasta(const wchar_t* caminho);

} // namespace plataforma::windows
