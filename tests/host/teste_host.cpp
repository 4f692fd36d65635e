/*
 * Checks the conversion of UTF-16 arguments to UTF-8 in process, then runs the built program as a
 * child inside a throwaway home. For the child runs, settings are written first if needed, the
 * environment is built from that home, and the test waits for the exit before it looks at the exit
 * code, the error output or the files left behind.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "argumentos.h"

namespace {

// A home of its own for the program under test: settings, data, caches and the autostart entry
// go to temporary folders, and the session bus points nowhere, so the OS credential store and
// the desktop portal are out of reach. A run never touches this machine's own state.
struct Casa {
  // The folder is deleted along with this object, so a Casa must outlive the process that uses it;
  // the tests declare it before the QProcess.
  QTemporaryDir pasta;

  QString caminho(const QString& nome) const { return pasta.filePath(nome); }

  // Also creates the folders, and calling it again does no harm. Variables not named here, such as
  // display settings, pass through from the test's own environment.
  QProcessEnvironment ambiente() const {
    auto env = QProcessEnvironment::systemEnvironment();
    for (const char* nome : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
      // Folders take the variable's name in lower case: XDG_CONFIG_HOME becomes xdg_config_home, a
      // name that configuracoes() and the autostart check repeat by hand.
      const QString dir = caminho(QString::fromLatin1(nome).toLower());
      QDir().mkpath(dir);
      // The runtime folder is required to be accessible to its owner alone, and programs may
      // reject it otherwise.
      QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      env.insert(QString::fromLatin1(nome), dir);
    }
    // An address that leads nowhere is firmer than a removed variable, after which a client might
    // look for a bus by itself.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + caminho(QStringLiteral("sem-barramento")));
    env.remove(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"));
    env.remove(QStringLiteral("APPIMAGE"));
    return env;
  }

  // The program's settings file inside this home.
  QString configuracoes() const {
    return caminho(QStringLiteral("xdg_config_home/Corvale/Corvale Enterprise.conf"));
  }
};

} // namespace

class TesteHost : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void conversao_data() {
    QTest::addColumn<QString>("entrada");
    QTest::addColumn<QByteArray>("utf8");
    QTest::newRow("ascii") << QStringLiteral("--inicio-automatico")
                           << QByteArray("--inicio-automatico");
    QTest::newRow("acentos") << QStringLiteral("Conceição")
                             << QByteArray("Concei\xc3\xa7\xc3\xa3o");
    // Two UTF-16 units that must become one four-byte sequence, not two separate three-byte ones.
    QTest::newRow("emoji") << QString::fromUtf8("\xf0\x9f\x8e\xa7")
                           << QByteArray("\xf0\x9f\x8e\xa7");
    QTest::newRow("vazio") << QString() << QByteArray();
  }
  void conversao() {
    QFETCH(QString, entrada);
    QFETCH(QByteArray, utf8);
    // The length is given in UTF-16 units, so the emoji counts as two, and an empty string reads
    // nothing.
    const std::u16string u(reinterpret_cast<const char16_t*>(entrada.utf16()), entrada.size());
    QCOMPARE(QByteArray::fromStdString(host::utf8DeUtf16(u)), utf8);
  }

  void argumentoInconvertivelFicaVazio() {
    // After the program path come a plain text, a high surrogate alone, a low surrogate with no
    // high one before it, a text one unit over the limit and one exactly at it.
    const std::vector<std::u16string> linha = {u"C:\\corvale_enterprise.exe",
                                               u"ok",
                                               std::u16string(1, char16_t(0xD83C)),
                                               std::u16string{char16_t(0xDC00), u'a'},
                                               std::u16string(host::kMaxUnidades + 1, u'x'),
                                               std::u16string(host::kMaxUnidades, u'y')};
    const auto args = host::argumentosUtf8(linha);
    QCOMPARE(args.size(), std::size_t(5)); // the program path is dropped
    QCOMPARE(args[0], std::string("ok"));
    // An argument that cannot be converted becomes empty instead of being left out, so those after
    // it keep their positions.
    QVERIFY(args[1].empty());
    QVERIFY(args[2].empty());
    QVERIFY(args[3].empty());
    // Each y takes one byte, so the size in bytes equals the limit in units; the limit itself is
    // still accepted.
    QCOMPARE(args[4].size(), host::kMaxUnidades);
  }

  void programaAbreEMostraOPrimeiroQuadro() {
    Casa casa;
    QVERIFY(casa.pasta.isValid());
    // Start with the system on: the program writes its autostart entry, which shows where it
    // looked for its settings and where it wrote.
    QDir().mkpath(casa.caminho(QStringLiteral("xdg_config_home/Corvale")));
    QFile ini(casa.configuracoes());
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nabrir_com_windows=true\n");
    // Closing flushes the text to disk before the child process reads it.
    ini.close();

    QProcess p;
    auto env = casa.ambiente();
    // The run is expected to end by itself with this set; otherwise the wait below would reach its
    // 60 s limit.
    env.insert(QStringLiteral("CORVALE_MEDIR_PARTIDA"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(CORVALE_PROGRAMA), {QStringLiteral("--inicio-automatico")});
    QVERIFY(p.waitForFinished(60000));
    // Checked first because the exit code means something only after a normal exit.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(QFile::exists(
        casa.caminho(QStringLiteral("xdg_config_home/autostart/corvale-enterprise.desktop"))));
  }

  void semModuloFalhaComAMensagem() {
    QTemporaryDir pasta;
    const QString copia = pasta.filePath(QStringLiteral("corvale_enterprise"));
    // Only the executable is copied, so nothing that normally sits beside it is found in the new
    // folder.
    QVERIFY(QFile::copy(QStringLiteral(CORVALE_PROGRAMA), copia));
    QFile::setPermissions(copia, QFile::ReadOwner | QFile::ExeOwner);
    Casa casa;
    QProcess p;
    p.setProcessEnvironment(casa.ambiente());
    p.start(copia, {});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
    // The error output is buffered by QProcess and can still be read after the program has ended.
    QVERIFY(p.readAllStandardError().contains("Failed to create view controller.\n"));
  }
};

// The test itself needs no display, as the program runs in a separate process.
QTEST_GUILESS_MAIN(TesteHost)
#include "teste_host.moc"
