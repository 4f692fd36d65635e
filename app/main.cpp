#include <QWidget>

#include "modulo.h"

// Entry point of the application module: the host hands over its arguments and the hidden main
// window; the module fills the window and from then on owns everything it shows.
extern "C" Q_DECL_EXPORT int corvale_app_main(int argc, const char* const* argv, QWidget* janela) {
  Q_UNUSED(argc);
  Q_UNUSED(argv);
  if (!janela) return 1;
  return 0;
}
