// The real program, twice: a second start of a profile hands over to the running one and ends;
// a start with another configuration folder runs on its own.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Perfil {
  QTemporaryDir pasta;
  QString runtime;
  // A home of its own; the runtime folder is shared, as on one desktop session.
  QProcessEnvironment ambiente(const QString& runtimeComum) const {
    auto env = QProcessEnvironment::systemEnvironment();
    for (const char* nome : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      const QString dir = pasta.filePath(QString::fromLatin1(nome).toLower());
      QDir().mkpath(dir);
      env.insert(QString::fromLatin1(nome), dir);
    }
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeComum);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + pasta.filePath(QStringLiteral("sem-barramento")));
    return env;
  }
};

int socketsEm(const QString& pasta) {
  return int(QDir(pasta).entryList({QStringLiteral("corvale-*.sock")}, QDir::System).size());
}

} // namespace

class TesteInstanciaPrograma : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void segundaPartidaEntrega() {
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Perfil a, b;
    QProcess primeiro;
    primeiro.setProcessEnvironment(a.ambiente(runtime.path()));
    primeiro.start(QStringLiteral(CORVALE_PROGRAMA), {});
    QVERIFY(primeiro.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(socketsEm(runtime.path()), 1, 30000);

    QProcess segundo;
    segundo.setProcessEnvironment(a.ambiente(runtime.path()));
    segundo.start(QStringLiteral(CORVALE_PROGRAMA), {QStringLiteral("corvale://convite/ABC")});
    QVERIFY(segundo.waitForFinished(30000));
    QCOMPARE(segundo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(segundo.exitCode(), 0);
    QCOMPARE(primeiro.state(), QProcess::Running);

    // Another profile is another program.
    QProcess outro;
    outro.setProcessEnvironment(b.ambiente(runtime.path()));
    outro.start(QStringLiteral(CORVALE_PROGRAMA), {});
    QVERIFY(outro.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(socketsEm(runtime.path()), 2, 30000);
    QCOMPARE(outro.state(), QProcess::Running);

    for (QProcess* p : {&outro, &primeiro}) {
      p->terminate();
      if (!p->waitForFinished(10000)) {
        p->kill();
        p->waitForFinished();
      }
    }
  }
};

QTEST_GUILESS_MAIN(TesteInstanciaPrograma)
#include "teste_instancia_programa.moc"
