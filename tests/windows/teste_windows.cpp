// The Windows-only paths, run for real on Windows (or Wine): the Run key, the OS credential
// store, the browser opener's command line and the frame's dark mode.
#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTest>
#include <QWidget>

#include <qt_windows.h>

#include "plataforma/cofre.h"
#include "plataforma/inicio_sistema.h"
#include "plataforma/navegador.h"
#include "plataforma/tema_sistema.h"
#include "windows/moldura.h"

using plataforma::InicioSistema;

namespace {

const QString kRun =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kPersonalizar = QStringLiteral(
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");

void definirAplicativosClaros(bool claros) {
  QSettings(kPersonalizar, QSettings::NativeFormat)
      .setValue(QStringLiteral("AppsUseLightTheme"), claros ? 1 : 0);
}

} // namespace

class TesteWindows : public QObject {
  Q_OBJECT

  const QString nome_ =
      QStringLiteral("Corvale Enterprise (teste %1)").arg(QCoreApplication::applicationPid());

private Q_SLOTS:
  void cleanup() { QSettings(kRun, QSettings::NativeFormat).remove(nome_); }

  // The command is stored quoted the way CommandLineToArgvW splits it back.
  void chaveRunGravadaLidaEApagada_data() {
    QTest::addColumn<QString>("programa");
    QTest::addColumn<QStringList>("argumentos");
    QTest::addColumn<QString>("comando");
    QTest::newRow("plain") << "C:/Corvale/corvale_enterprise.exe"
                           << QStringList{"--inicio-automatico"}
                           << "C:\\Corvale\\corvale_enterprise.exe --inicio-automatico";
    QTest::newRow("spaces") << "C:/Program Files/Corvale Enterprise/corvale_enterprise.exe"
                            << QStringList{"--inicio-automatico"}
                            << "\"C:\\Program Files\\Corvale Enterprise\\corvale_enterprise.exe\" "
                               "--inicio-automatico";
    QTest::newRow("quotes and backslashes")
        << "C:/Usuários/Zé/corvale.exe" << QStringList{"a \"b\"", "c\\"}
        << "C:\\Usuários\\Zé\\corvale.exe \"a \\\"b\\\"\" c\\";
  }
  void chaveRunGravadaLidaEApagada() {
    QFETCH(QString, programa);
    QFETCH(QStringList, argumentos);
    QFETCH(QString, comando);
    plataforma::InicioSistemaPadrao inicio(nome_);
    inicio.configurar(programa, argumentos);
    QCOMPARE(inicio.consultar(), InicioSistema::Estado::ausente);
    inicio.ativar();
    QCOMPARE(QSettings(kRun, QSettings::NativeFormat).value(nome_).toString(), comando);
    QCOMPARE(inicio.consultar(), InicioSistema::Estado::atual);
    // Another copy of the program registered itself: this one is told it is not the one set.
    QSettings(kRun, QSettings::NativeFormat).setValue(nome_, QStringLiteral("C:\\outro.exe"));
    QCOMPARE(inicio.consultar(), InicioSistema::Estado::outro);
    inicio.desativar();
    QVERIFY(!QSettings(kRun, QSettings::NativeFormat).contains(nome_));
    QCOMPARE(inicio.consultar(), InicioSistema::Estado::ausente);
    // Nothing left to remove is no failure.
    inicio.desativar();
  }

  // QtKeychain's Windows backend (the credential manager): the secret outlives the object.
  void cofreDoWindowsGuardaEApaga() {
    const QString servico = QStringLiteral("Corvale Enterprise (teste)");
    const QString chave = QStringLiteral("token-%1").arg(QCoreApplication::applicationPid());
    {
      plataforma::CofreSistema c(servico);
      QCoro::waitFor(c.gravar(chave, QStringLiteral("segredo ç ✓")));
      QVERIFY(c.persistente());
    }
    plataforma::CofreSistema outro(servico);
    QCOMPARE(QCoro::waitFor(outro.ler(chave)),
             std::optional<QString>(QStringLiteral("segredo ç ✓")));
    QVERIFY(QCoro::waitFor(outro.apagar(chave)));
    plataforma::CofreSistema terceiro(servico);
    QVERIFY(!QCoro::waitFor(terceiro.ler(chave)).has_value());
  }

  // The page reaches the browser as one argument, exactly as encoded: rundll32 hands the shell
  // the rest of its command line, and the shell starts the browser registered for http(s).
  // Under Wine that browser is the host's, named in Wine's own registry: a script that writes
  // down what it was given.
  void navegadorRecebeAPaginaInteira() {
    const QString registro = qEnvironmentVariable("CORVALE_NAVEGADOR_REGISTRO");
    if (registro.isEmpty()) QSKIP("no recording browser set up (tools/windows/testar.sh sets one)");
    QFile::remove(registro);
    const QUrl pagina(QStringLiteral(
        "https://accounts.google.com/o/oauth2/v2/auth?client_id=a.b&redirect_uri=http%3A%2F%2F"
        "127.0.0.1%3A49152&state=x y&scope=openid email"));
    plataforma::NavegadorSistema navegador;
    QVERIFY(QCoro::waitFor(navegador.abrir(pagina)));
    // The shell runs the browser on its own; give it time to write.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(registro), 20000);
    QFile f(registro);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QTRY_VERIFY_WITH_TIMEOUT((f.seek(0), f.readAll().endsWith('\n')), 5000);
    f.seek(0);
    QCOMPARE(QString::fromUtf8(f.readAll()), QString::fromLatin1(pagina.toEncoded()) + u'\n');
  }

  // The title bar follows the apps' light or dark setting; where the system lacks the attribute
  // (older Windows, Wine) the frame stays as it is and nothing fails.
  void molduraEscuraFalhaSemQuebrar() {
    QWidget janela;
    janela.resize(200, 100);
    janela.show();
    QVERIFY(QTest::qWaitForWindowExposed(&janela));
    auto* hwnd = reinterpret_cast<void*>(janela.winId());
    definirAplicativosClaros(false);
    host::windows::aplicarTemaDaMoldura(hwnd);
    definirAplicativosClaros(true);
    host::windows::aplicarTemaDaMoldura(hwnd);
    QVERIFY(IsWindow(static_cast<HWND>(hwnd)));
    QVERIFY(janela.isVisible());
  }

  // The system theme reads the same registry value.
  void temaDoSistemaLeOsAplicativosClaros_data() {
    QTest::addColumn<bool>("claros");
    QTest::newRow("light") << true;
    QTest::newRow("dark") << false;
  }
  void temaDoSistemaLeOsAplicativosClaros() {
    QFETCH(bool, claros);
    definirAplicativosClaros(claros);
    plataforma::TemaSistemaQt sistema;
    QCOMPARE(sistema.brilho(), claros ? tema::Brilho::claro : tema::Brilho::escuro);
  }
};

QTEST_MAIN(TesteWindows)
#include "teste_windows.moc"
