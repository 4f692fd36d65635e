// The floor: the least a Qt Widgets program does to put a 1280 x 720 window on screen.
#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace {

class Janela final : public QWidget {
protected:
  void paintEvent(QPaintEvent*) override {
    if (!pintou_) QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    pintou_ = true;
  }

private:
  bool pintou_ = false;
};

} // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Janela janela;
  janela.setWindowTitle(QStringLiteral("piso"));
  janela.setGeometry(10, 10, 1280, 720);
  janela.show();
  return app.exec();
}
