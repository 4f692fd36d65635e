// Sound cues: which cue plays, from which kit and at which volume, the burst limit, the newest
// request winning, and the failures that only reach the debug log.
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "nucleo/relogio.h"
#include "plataforma/armazem.h"
#include "plataforma/audio.h"
#include "preferencias.h"
#include "sons.h"

using namespace std::chrono_literals;

// The tests of the cue rules build a fresh Cenario of their own, so the last-played times, the
// stored volume and the recorded calls start empty in each. The exception to isolation is the
// pointer set by publicarSons, which belongs to the whole process and has to be put back to null
// by the test that sets it.
class TesteSons : public QObject {
  Q_OBJECT

  struct Cenario {
    // Declaration order matters here: prefs takes the address of armazem, and sons is built from
    // the clock and the preferences. Since members are destroyed in reverse, sons goes first,
    // while everything it was given still exists.
    plataforma::ArmazemMemoria armazem;
    Preferencias prefs{&armazem};
    nucleo::RelogioManual relogio;
    // The raw pointer is only a view for reading what was recorded. Ownership passes to sons on
    // the next line, so the pointer is good for as long as sons lives and must not be deleted
    // here.
    plataforma::ReprodutorMemoria* reprodutor = new plataforma::ReprodutorMemoria;
    Sons sons{std::unique_ptr<plataforma::Reprodutor>(reprodutor), relogio, prefs};

    // Blocks until the cue's coroutine has finished, so the recorded lists can be compared right
    // after the call. Without a kit the one from the preferences is used; a given kit makes the
    // call a preview, which follows other rules for the limit.
    void tocar(const QString& nome, std::optional<QString> kit = std::nullopt) {
      QCoro::waitFor(sons.tocar(nome, std::move(kit)));
    }
  };

private Q_SLOTS:
  void tocaOSomDoKitEscolhidoNoVolumeEscolhido() {
    Cenario c;
    QCoro::waitFor(c.prefs.escolherKit(QStringLiteral("Prisma")));
    QCoro::waitFor(c.prefs.volumeSons(0.35));
    c.tocar(QStringLiteral("join"));
    QCOMPARE(c.reprodutor->tocados, QStringList{QStringLiteral(":/sons/Prisma/join.wav")});
    QCOMPARE(c.reprodutor->volumes, QList<double>{0.35});
    // The player is stopped once even for the first cue: a stop comes before a play, whether or
    // not something is sounding.
    QCOMPARE(c.reprodutor->paradas, 1);
  }

  // Each row asks for the same cue twice, and "tocados" is the total expected: 1 means the second
  // was held, 2 that both played. The 799 and 800 ms rows fix the edge: exactly 800 ms is already
  // enough. For "waiting" the rows only show that the limit lies above 300 ms and at or below 1000
  // ms.
  void limiteDeRajadas_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<int>("intervaloMs");
    QTest::addColumn<int>("tocados");
    QTest::newRow("message 500 ms") << "message" << 500 << 1;
    QTest::newRow("message 900 ms") << "message" << 900 << 2;
    QTest::newRow("message 800 ms") << "message" << 800 << 2;
    QTest::newRow("dm 799 ms") << "dm" << 799 << 1;
    QTest::newRow("waiting 300 ms") << "waiting" << 300 << 1;
    QTest::newRow("waiting 1000 ms") << "waiting" << 1000 << 2;
    QTest::newRow("sent is never held") << "sent" << 10 << 2;
    QTest::newRow("mention is never held") << "mention" << 0 << 2;
  }
  void limiteDeRajadas() {
    QFETCH(QString, nome);
    QFETCH(int, intervaloMs);
    QFETCH(int, tocados);
    Cenario c;
    c.tocar(nome);
    // Time moves only when the test says so, which makes a difference of one millisecond exact and
    // costs no real waiting.
    c.relogio.avancar(std::chrono::milliseconds(intervaloMs));
    c.tocar(nome);
    QCOMPARE(c.reprodutor->tocados.size(), tocados);
  }

  // Each cue keeps its own last-played time. At 100 ms "dm" and "waiting" play although "message"
  // has just sounded, and they do not reset its count: at 200 ms "message" is still held. The
  // paths also show the kit used when none was chosen, Nexo.
  void oLimiteEhPorSom() {
    Cenario c;
    c.tocar(QStringLiteral("message"));
    c.relogio.avancar(100ms);
    c.tocar(QStringLiteral("dm"));
    c.tocar(QStringLiteral("waiting"));
    c.relogio.avancar(100ms);
    c.tocar(QStringLiteral("message")); // 200 ms after the first: held
    QCOMPARE(c.reprodutor->tocados, (QStringList{QStringLiteral(":/sons/Nexo/message.wav"),
                                                 QStringLiteral(":/sons/Nexo/dm.wav"),
                                                 QStringLiteral(":/sons/Nexo/waiting.wav")}));
  }

  void umSomRecusadoNaoAdiaOProximo() {
    // The held cue does not restart the 800 ms: the one after counts from the last that played.
    Cenario c;
    // Plays at 0 ms, is held at 500 ms and asked for again at 900 ms. That is 900 ms after the one
    // that played but only 400 ms after the held one, so a limit that restarted on held requests
    // would leave the count at 1.
    c.tocar(QStringLiteral("message"));
    c.relogio.avancar(500ms);
    c.tocar(QStringLiteral("message"));
    c.relogio.avancar(400ms);
    c.tocar(QStringLiteral("message"));
    QCOMPARE(c.reprodutor->tocados.size(), 2);
  }

  void oPedidoMaisNovoVence() {
    Cenario c;
    // With the stop held back, both requests wait at the same point, after asking for the stop and
    // before playing. This is the only moment at which a newer request can overtake an older one.
    c.reprodutor->segurarParada = true;
    auto primeiro = c.sons.tocar(QStringLiteral("message"));
    auto segundo = c.sons.tocar(QStringLiteral("sent"));
    QVERIFY(c.reprodutor->tocados.isEmpty());
    // Both coroutines go on from here. The first finds that a newer request exists and ends
    // without playing, so just "sent" is recorded although the player was stopped twice.
    c.reprodutor->liberarParada();
    QCoro::waitFor(std::move(primeiro));
    QCoro::waitFor(std::move(segundo));
    QCOMPARE(c.reprodutor->tocados, QStringList{QStringLiteral(":/sons/Nexo/sent.wav")});
    QCOMPARE(c.reprodutor->paradas, 2);
  }

  void volumeZeroNaoTocaNemMoveOLimite() {
    Cenario c;
    // At volume zero the request ends before it touches the player: nothing is played and nothing
    // is stopped either.
    QCoro::waitFor(c.prefs.volumeSons(0));
    c.tocar(QStringLiteral("message"));
    c.tocar(QStringLiteral("join"));
    QVERIFY(c.reprodutor->tocados.isEmpty());
    QCOMPARE(c.reprodutor->paradas, 0);

    QCoro::waitFor(c.prefs.volumeSons(0.5));
    // Only 100 ms after the silent request, well inside the 800 ms of "message". It plays because
    // the silent one was not recorded as played.
    c.relogio.avancar(100ms);
    c.tocar(QStringLiteral("message"));
    QCOMPARE(c.reprodutor->tocados, QStringList{QStringLiteral(":/sons/Nexo/message.wav")});
  }

  void previaIgnoraOLimiteEUsaOKitDado() {
    Cenario c;
    // A real cue at 0 ms, a preview at 100 ms and a real cue at 850 ms. The preview plays inside
    // the limit. The last one is 850 ms after the first but 750 ms after the preview, so it would
    // be held if previews were recorded.
    c.tocar(QStringLiteral("dm"));
    c.relogio.avancar(100ms);
    c.tocar(QStringLiteral("dm"), QStringLiteral("Pulso"));
    // The preview does not count as a real cue either.
    c.relogio.avancar(750ms);
    c.tocar(QStringLiteral("dm"));
    QCOMPARE(c.reprodutor->tocados, (QStringList{QStringLiteral(":/sons/Nexo/dm.wav"),
                                                 QStringLiteral(":/sons/Pulso/dm.wav"),
                                                 QStringLiteral(":/sons/Nexo/dm.wav")}));
  }

  // Names have to match the list of cues exactly, including case. The "path" row shows that a name
  // is looked up before it becomes part of a resource path: joined blindly, it would lead to a
  // file that exists.
  void nomeDesconhecidoNaoToca_data() {
    QTest::addColumn<QString>("nome");
    QTest::newRow("unknown") << "buzina";
    QTest::newRow("empty") << "";
    QTest::newRow("case differs") << "Join";
    QTest::newRow("path") << "../Nexo/join";
  }
  void nomeDesconhecidoNaoToca() {
    QFETCH(QString, nome);
    Cenario c;
    c.tocar(nome);
    // A preview skips the burst limit but not the check of the name.
    c.tocar(nome, QStringLiteral("Nexo"));
    QVERIFY(c.reprodutor->tocados.isEmpty());
    QCOMPARE(c.reprodutor->paradas, 0);
  }

  void falhaSoEscreveNoLogDeDepuracao() {
    Cenario c;
    c.reprodutor->falha = QStringLiteral("sem saída de áudio");
    // This must come before the call. It also makes the message mandatory: the test fails if that
    // exact line is never logged.
    QTest::ignoreMessage(QtDebugMsg, "Falha ao tocar join: sem saída de áudio");
    c.tocar(QStringLiteral("join"));
  }

  void arquivoAusenteSoEscreveNoLog() {
    // The real player with a kit that has no files (a preview of an unknown kit).
    plataforma::ArmazemMemoria armazem;
    Preferencias prefs(&armazem);
    nucleo::RelogioManual relogio;
    Sons sons(std::make_unique<plataforma::ReprodutorSistema>(), relogio, prefs);
    QTest::ignoreMessage(QtDebugMsg,
                         "Falha ao tocar hand: arquivo não encontrado: :/sons/Vento/hand.wav");
    QCoro::waitFor(sons.tocar(QStringLiteral("hand"), QStringLiteral("Vento")));
  }

  // The real player, its plug-in and the system's audio path, end to end: a sound server of
  // the test's own with one silent sink, recorded from that sink's monitor. The cue passes
  // only when its samples reach the server.
  void reprodutorRealFazOSomChegarAoServidor() {
    QTemporaryDir pasta;
    QVERIFY(pasta.isValid());
    // The socket sits in the temporary folder, so the server cannot clash with one already running
    // for the user, and the folder's removal cleans it up.
    const QString soquete = pasta.filePath(QStringLiteral("pulse.sock"));
    QDir().mkpath(pasta.filePath(QStringLiteral("rt")));
    // A runtime directory has to belong to its owner alone, mode 0700.
    QFile::setPermissions(pasta.filePath(QStringLiteral("rt")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The server gets a home, a runtime directory and a bus address of its own, so it neither
    // reads the user's configuration nor reaches the session bus.
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), pasta.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), pasta.filePath(QStringLiteral("rt")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/dev/null"));
    QProcess servidor;
    servidor.setProcessEnvironment(env);
    servidor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // "-n" skips the default start-up script, which leaves just the two modules named here. The
    // idle time of -1 keeps the server alive while no client is connected. The sink runs at 48000
    // Hz in mono, the same format the recorder asks for below.
    servidor.start(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
         QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
         QStringLiteral("--log-target=stderr"), QStringLiteral("--log-level=error"),
         QStringLiteral("-L"),
         QStringLiteral("module-null-sink sink_name=corvale_teste rate=48000 channels=1"),
         QStringLiteral("-L"),
         QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + soquete});
    QVERIFY2(servidor.waitForStarted(10000), "pulseaudio (tools/pacotes.txt) is missing");
    // A started process is not yet a server that answers. The socket appears once the protocol
    // module is loaded, so its file serves as the ready signal.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(soquete), 10000);
    // Before the player's first use: the toolkit connects to the server once per process.
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + soquete).toUtf8());

    QProcess gravador;
    // Records the sink's monitor as bare 16-bit samples with no header, which lets the bytes be
    // read directly as numbers.
    gravador.start(QStringLiteral("parec"),
                   {QStringLiteral("--server=unix:") + soquete,
                    QStringLiteral("--device=corvale_teste.monitor"), QStringLiteral("--raw"),
                    QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                    QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
    QVERIFY(gravador.waitForStarted(10000));
    int pico = 0;
    // Drains what the recorder has written so far and keeps the highest level seen since the
    // start. The peak lives outside the lambda because the cue may pass between two polls: a loud
    // block read earlier must still count later.
    const auto ler = [&gravador, &pico] {
      const QByteArray dados = gravador.readAllStandardOutput();
      const auto* amostras = reinterpret_cast<const qint16*>(dados.constData());
      for (qsizetype i = 0; i < dados.size() / 2; ++i)
        pico = std::max(pico, std::abs(int(amostras[i])));
      return pico;
    };
    // Only silence before the cue.
    QTest::qWait(300);
    QCOMPARE(ler(), 0);

    plataforma::ReprodutorSistema reprodutor;
    bool terminou = false;
    QString erro;
    // The pointers are parameters and not captures on purpose. A coroutine copies its parameters
    // into its own frame, while captures live in the lambda object, a temporary that is gone at
    // the end of this statement, when the coroutine may still be suspended.
    auto tarefa = [](plataforma::ReprodutorSistema* r, bool* fim,
                     QString* msg) -> nucleo::Tarefa<> {
      try {
        co_await r->tocar(QStringLiteral(":/sons/Nexo/join.wav"), 1.0);
      } catch (const plataforma::ErroAudio& e) {
        *msg = QString::fromStdString(e.what());
      }
      *fim = true;
    }(&reprodutor, &terminou, &erro);
    // Polling the flag keeps the event loop running and turns a cue that never ends into a failure
    // after 15 seconds instead of a hang.
    QTRY_VERIFY_WITH_TIMEOUT(terminou, 15000);
    QVERIFY2(erro.isEmpty(), qPrintable(erro));
    // The kits peak around -6 dBFS: far above a stray bit.
    QTRY_VERIFY_WITH_TIMEOUT(ler() > 4000, 10000);
    // The player is stopped while its server still runs; the two processes are ended afterwards.
    QCoro::waitFor(reprodutor.parar());
    gravador.kill();
    gravador.waitForFinished();
    servidor.kill();
    servidor.waitForFinished();
  }

  void cadaKitTemTodosOsSons() {
    // The fixed count makes a cue that is dropped or added show up here, since the loop below
    // checks only what the list contains.
    QCOMPARE(int(sons().size()), 27);
    for (const Kit& kit : kits())
      for (const Som& s : sons())
        QVERIFY2(QFile::exists(arquivoDoSom(kit.nome, s.nome)),
                 qPrintable(arquivoDoSom(kit.nome, s.nome)));
  }

  void somUsaOReprodutorDoProcesso() {
    som(QStringLiteral("join")); // nothing published: nothing happens
    Cenario c;
    // From here on som() reaches this scene's object. The in-memory player lets the cue finish
    // within the call, so the lists can be compared at once.
    publicarSons(&c.sons);
    som(QStringLiteral("leave"));
    som(QStringLiteral("nada"));
    QCOMPARE(c.reprodutor->tocados, QStringList{QStringLiteral(":/sons/Nexo/leave.wav")});
    // Has to happen before the scene is destroyed, or the process-wide pointer would be left
    // dangling. The last call also shows that unpublishing silences som() again: the count stays
    // at 1.
    publicarSons(nullptr);
    som(QStringLiteral("join"));
    QCOMPARE(c.reprodutor->tocados.size(), 1);
  }
};

// Runs with a QCoreApplication alone, without a display, as no widget is used here.
QTEST_GUILESS_MAIN(TesteSons)
#include "teste_sons.moc"
