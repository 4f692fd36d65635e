// Compiled as a core area by the test fronteira_widgets: it must not build, although the
// folder-qualified name resolves through QtCore's include path alone.
#include <QtWidgets/QLabel>

int usar() {
  return QLabel().width();
}
