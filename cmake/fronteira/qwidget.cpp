// Compiled as a core area by the test fronteira_widgets: it must not build.
#include <QWidget>

int usar() {
  return QWidget().width();
}
