// The Windows notices and the taskbar badge for real, against real windows (run under Wine by
// tools/windows/testar.sh, on an X display with a tray): the overlay icon through ITaskbarList3,
// and a notice through the real tray icon whose click opens its conversation.
#include <QApplication>
#include <QCoroTask>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include <qt_windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include "apoio/capturas.h"
#include "janela_windows.h"
#include "nucleo/relogio.h"
#include "plataforma/armazem.h"
#include "plataforma/bandeja.h"
#include "plataforma/inicio_sistema.h"
#include "plataforma/janela.h"
#include "plataforma/selo_tarefas.h"
#include "preferencias.h"

namespace {

// Generous: the tests share Wine with the others running in parallel, and its first start.
constexpr int kEspera = 30000;

// Whether a balloon (a tooltip window of the balloon style, whichever process draws it) shows.
bool balaoVisivel() {
  bool achou = false;
  EnumWindows(
      [](HWND hwnd, LPARAM dado) -> BOOL {
        wchar_t classe[64] = {};
        GetClassNameW(hwnd, classe, 64);
        if (lstrcmpiW(classe, TOOLTIPS_CLASSW) == 0 && IsWindowVisible(hwnd) &&
            (GetWindowLongPtrW(hwnd, GWL_STYLE) & TTS_BALLOON)) {
          *reinterpret_cast<bool*>(dado) = true;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&achou));
  return achou;
}

// The hidden window Qt's tray icon takes the notification area's messages on.
HWND janelaDaBandeja() {
  HWND achada = nullptr;
  EnumWindows(
      [](HWND hwnd, LPARAM dado) -> BOOL {
        DWORD processo = 0;
        GetWindowThreadProcessId(hwnd, &processo);
        wchar_t titulo[64] = {};
        GetWindowTextW(hwnd, titulo, 64);
        if (processo == GetCurrentProcessId() && lstrcmpW(titulo, L"QTrayIconMessageWindow") == 0) {
          *reinterpret_cast<HWND*>(dado) = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&achada));
  return achada;
}

} // namespace

class TesteAvisosWindows : public QObject {
  Q_OBJECT

private Q_SLOTS:
  // The badge goes on a real window's taskbar button and comes off at 0.
  void seloNoBotaoDaBarra() {
    QWidget janela;
    janela.setWindowTitle(QStringLiteral("Corvale Enterprise (teste do selo)"));
    janela.resize(300, 200);
    janela.show();
    QVERIFY(QTest::qWaitForWindowExposed(&janela, kEspera));
    plataforma::SeloTarefasWindows selo(&janela);
    QVERIFY(selo.definir(3));
    QVERIFY(selo.naBarra());
    QVERIFY(selo.definir(150));
    QVERIFY(selo.definir(0));
    QVERIFY(!selo.naBarra());
    // Nothing on the button: nothing to ask the taskbar again.
    QVERIFY(selo.definir(0));
  }

  // Before the window exists there is no button: refused, not lost. It goes on once the
  // taskbar says the button is there (Wine has no taskbar to say it: the test says it instead).
  void seloEsperaOBotaoDaBarra() {
    QWidget janela;
    plataforma::SeloTarefasWindows selo(&janela);
    QVERIFY(!selo.definir(5));
    janela.show();
    QVERIFY(QTest::qWaitForWindowExposed(&janela, kEspera));
    QVERIFY(!selo.naBarra());
    const HWND hwnd = reinterpret_cast<HWND>(janela.winId());
    SendMessageW(hwnd, RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
    QVERIFY(selo.naBarra());
    // Explorer starting over announces the button again: the badge goes back on it.
    QVERIFY(selo.definir(0));
    QVERIFY(!selo.naBarra());
    QVERIFY(selo.definir(7));
    SendMessageW(hwnd, RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
    QVERIFY(selo.naBarra());
  }

  // A notice through the real tray icon while the window is in the background: the balloon
  // shows, and the notification area's click message opens the conversation it was about.
  void avisoPelaBandejaAbreAConversa() {
    plataforma::ArmazemMemoria armazem;
    Preferencias prefs(&armazem);
    QCoro::waitFor(prefs.definirJanela({false, AoFechar::minimizar, false}));
    auto* janela = new QWidget;
    janela->resize(400, 300);
    // As the host hands it over: the native window exists before the controller takes it.
    janela->winId();
    Janela::Plataforma p;
    p.janela = std::make_unique<plataforma::GerenciadorJanelaQt>(janela);
    p.bandeja = std::make_unique<plataforma::BandejaSistema>();
    p.inicio = std::make_unique<plataforma::InicioSistemaMemoria>();
    p.selo = std::make_unique<plataforma::SeloTarefasWindows>(janela);
    Janela controlador(prefs, std::move(p), nucleo::Relogio::real());
    controlador.iniciar({});
    janela->show();
    QVERIFY(QTest::qWaitForWindowExposed(janela, kEspera));
    controlador.definirNaoLidas(2);

    NotificadorBandeja notificador(controlador);
    QSignalSpy escolhida(&notificador, &plataforma::Notificador::escolhida);
    QVERIFY(!controlador.bandeja().visivel()); // "minimise": no icon of its own
    notificador.mostrar(QStringLiteral("dm:42"), QStringLiteral("Ana Souza"),
                        QStringLiteral("Oi, tudo bem?"));
    QVERIFY(controlador.bandeja().visivel());
    QVERIFY(QSystemTrayIcon::supportsMessages());
    // Wine draws the balloon itself, two seconds after the request.
    QTRY_VERIFY_WITH_TIMEOUT(balaoVisivel(), kEspera);
    QTest::qWait(300);
    QGuiApplication::primaryScreen()->grabWindow(0).save(apoio::captura("aviso-bandeja-wine"));

    // Wine's balloon reports no click; the notification area's own message for one does.
    const HWND bandeja = janelaDaBandeja();
    QVERIFY(bandeja);
    SendMessageW(bandeja, WM_APP + 101, 0, MAKELPARAM(NIN_BALLOONUSERCLICK, 0));
    QTRY_COMPARE_WITH_TIMEOUT(escolhida.size(), 1, kEspera);
    QCOMPARE(escolhida[0][0].toString(), QStringLiteral("dm:42"));

    controlador.encerrar();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

QTEST_MAIN(TesteAvisosWindows)
#include "teste_avisos_windows.moc"
