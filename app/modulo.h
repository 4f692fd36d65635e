#pragma once
// The contract between the host program and the application module.

class QWidget;

// Name of the module's entry point, resolved by the host after loading the library.
#define CORVALE_ENTRADA "corvale_app_main"

extern "C" {
// argv holds the program's arguments in UTF-8, without the program path. janela is the host's
// main window, still hidden: the module fills it and the host shows it after its first frame.
// Returns 0 when the module took over the window.
using CorvaleEntrada = int (*)(int argc, const char* const* argv, QWidget* janela);
}
