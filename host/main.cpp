// corvale_enterprise: prepares the process, creates the main window, loads the application
// module and runs the event loop until the module destroys the window.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibrary>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "argumentos.h"
#include "modulo.h"

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <QImage>
#include <QPixmap>

#include "windows/moldura.h"
#include "windows/processo.h"
#endif

namespace {

constexpr QPoint kOrigem(10, 10);
constexpr QSize kTamanho(1280, 720);

// Shows the window once its first frame exists, and, for start-up measurements, quits then.
class PrimeiroQuadro final : public QObject {
public:
  PrimeiroQuadro(QWidget* janela, bool sairDepois) : QObject(janela), sair_(sairDepois) {
    janela->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* alvo, QEvent* e) override {
    if (e->type() == QEvent::Paint && sair_) {
      alvo->removeEventFilter(this);
      // exit, not quit: quit first asks every window to close, which the module may refuse.
      QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    }
    return false;
  }

private:
  bool sair_;
};

#ifdef Q_OS_WIN
// Re-applies the frame's theme when the desktop's colours change.
class FiltroMoldura final : public QAbstractNativeEventFilter {
public:
  explicit FiltroMoldura(QWidget* janela) : janela_(janela) {}
  bool nativeEventFilter(const QByteArray& tipo, void* mensagem, qintptr*) override {
    if (tipo == "windows_generic_MSG" && janela_ && host::windows::mudouColorizacao(mensagem))
      host::windows::aplicarTemaDaMoldura(reinterpret_cast<void*>(janela_->winId()));
    return false;
  }

private:
  QPointer<QWidget> janela_;
};

QIcon iconeDoPrograma() {
  QIcon icone;
  for (int lado : {16, 24, 32, 48, 64, 256}) {
    if (auto* h = static_cast<HICON>(host::windows::iconeDoPrograma(lado))) {
      icone.addPixmap(QPixmap::fromImage(QImage::fromHICON(h)));
      DestroyIcon(h);
    }
  }
  return icone;
}
#endif

int falhar() {
  std::fputs("Failed to create view controller.\n", stderr);
  return 1;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> argumentos;
#ifdef Q_OS_WIN
  host::windows::prepararConsole();
  const bool com = host::windows::iniciarCom();
  argumentos = host::argumentosUtf8(host::windows::linhaDeComando());
#else
  // Elsewhere the arguments arrive as the locale's bytes, which are UTF-8 on current systems.
  for (int i = 1; i < argc; ++i) argumentos.emplace_back(argv[i]);
#endif

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Corvale Enterprise"));
  QApplication::setOrganizationName(QStringLiteral("Corvale"));
  // The module decides when the program ends (closing may only hide to the tray).
  QApplication::setQuitOnLastWindowClosed(false);

  QPointer<QWidget> janela = new QWidget;
  janela->setWindowTitle(QStringLiteral("Corvale Enterprise"));
  janela->setGeometry(QRect(kOrigem, kTamanho));
  // Closing destroys the window, which ends the program, unless the module intercepts it
  // (to hide in the tray, for example).
  janela->setAttribute(Qt::WA_DeleteOnClose);
#ifdef Q_OS_WIN
  janela->setWindowIcon(iconeDoPrograma());
  janela->winId();
  host::windows::aplicarTemaDaMoldura(reinterpret_cast<void*>(janela->winId()));
  FiltroMoldura filtro(janela);
  app.installNativeEventFilter(&filtro);
#endif
  QObject::connect(janela, &QObject::destroyed, &app, [] { QCoreApplication::exit(0); });

  QLibrary modulo(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("app")));
  auto entrada = reinterpret_cast<CorvaleEntrada>(modulo.resolve(CORVALE_ENTRADA));
  if (!entrada) {
    delete janela;
    return falhar();
  }
  std::vector<const char*> ponteiros;
  for (const auto& a : argumentos) ponteiros.push_back(a.c_str());
  if (entrada(static_cast<int>(ponteiros.size()), ponteiros.data(), janela) != 0) {
    delete janela;
    return falhar();
  }

  new PrimeiroQuadro(janela, qEnvironmentVariableIsSet("CORVALE_MEDIR_PARTIDA"));
  janela->show();
  const int codigo = app.exec();
  delete janela;
#ifdef Q_OS_WIN
  if (com) host::windows::encerrarCom();
#endif
  return codigo;
}
