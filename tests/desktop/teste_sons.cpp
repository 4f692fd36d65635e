// Sound cues: which cue plays, from which kit and at which volume, the burst limit, the newest
// request winning, and the failures that only reach the debug log.
#include <QCoroTask>
#include <QFile>
#include <QtTest>

#include "nucleo/relogio.h"
#include "plataforma/armazem.h"
#include "plataforma/audio.h"
#include "preferencias.h"
#include "sons.h"

using namespace std::chrono_literals;

class TesteSons : public QObject {
  Q_OBJECT

  struct Cenario {
    plataforma::ArmazemMemoria armazem;
    Preferencias prefs{&armazem};
    nucleo::RelogioManual relogio;
    plataforma::ReprodutorMemoria* reprodutor = new plataforma::ReprodutorMemoria;
    Sons sons{std::unique_ptr<plataforma::Reprodutor>(reprodutor), relogio, prefs};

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
    QCOMPARE(c.reprodutor->paradas, 1);
  }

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
    c.relogio.avancar(std::chrono::milliseconds(intervaloMs));
    c.tocar(nome);
    QCOMPARE(c.reprodutor->tocados.size(), tocados);
  }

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
    c.tocar(QStringLiteral("message"));
    c.relogio.avancar(500ms);
    c.tocar(QStringLiteral("message"));
    c.relogio.avancar(400ms);
    c.tocar(QStringLiteral("message"));
    QCOMPARE(c.reprodutor->tocados.size(), 2);
  }

  void oPedidoMaisNovoVence() {
    Cenario c;
    c.reprodutor->segurarParada = true;
    auto primeiro = c.sons.tocar(QStringLiteral("message"));
    auto segundo = c.sons.tocar(QStringLiteral("sent"));
    QVERIFY(c.reprodutor->tocados.isEmpty());
    c.reprodutor->liberarParada();
    QCoro::waitFor(std::move(primeiro));
    QCoro::waitFor(std::move(segundo));
    QCOMPARE(c.reprodutor->tocados, QStringList{QStringLiteral(":/sons/Nexo/sent.wav")});
    QCOMPARE(c.reprodutor->paradas, 2);
  }

  void volumeZeroNaoTocaNemMoveOLimite() {
    Cenario c;
    QCoro::waitFor(c.prefs.volumeSons(0));
    c.tocar(QStringLiteral("message"));
    c.tocar(QStringLiteral("join"));
    QVERIFY(c.reprodutor->tocados.isEmpty());
    QCOMPARE(c.reprodutor->paradas, 0);

    QCoro::waitFor(c.prefs.volumeSons(0.5));
    c.relogio.avancar(100ms);
    c.tocar(QStringLiteral("message"));
    QCOMPARE(c.reprodutor->tocados, QStringList{QStringLiteral(":/sons/Nexo/message.wav")});
  }

  void previaIgnoraOLimiteEUsaOKitDado() {
    Cenario c;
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
    c.tocar(nome, QStringLiteral("Nexo"));
    QVERIFY(c.reprodutor->tocados.isEmpty());
    QCOMPARE(c.reprodutor->paradas, 0);
  }

  void falhaSoEscreveNoLogDeDepuracao() {
    Cenario c;
    c.reprodutor->falha = QStringLiteral("sem saída de áudio");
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

  // The real player loads its multimedia plug-in on the first cue; on a machine without sound
  // it may still fail to open the device, but never for want of the plug-in.
  void reprodutorRealCarregaOModuloDeAudio() {
    plataforma::ReprodutorSistema reprodutor;
    bool terminou = false;
    QString erro;
    auto tarefa = [](plataforma::ReprodutorSistema* r, bool* fim,
                     QString* msg) -> nucleo::Tarefa<> {
      try {
        co_await r->tocar(QStringLiteral(":/sons/Nexo/join.wav"), 0.2);
      } catch (const plataforma::ErroAudio& e) {
        *msg = QString::fromStdString(e.what());
      }
      *fim = true;
    }(&reprodutor, &terminou, &erro);
    QTRY_VERIFY_WITH_TIMEOUT(terminou, 15000);
    QVERIFY2(!erro.contains(QLatin1String("corvale_audio")), qPrintable(erro));
    QCoro::waitFor(reprodutor.parar());
  }

  void cadaKitTemTodosOsSons() {
    QCOMPARE(int(sons().size()), 27);
    for (const Kit& kit : kits())
      for (const Som& s : sons())
        QVERIFY2(QFile::exists(arquivoDoSom(kit.nome, s.nome)),
                 qPrintable(arquivoDoSom(kit.nome, s.nome)));
  }

  void somUsaOReprodutorDoProcesso() {
    som(QStringLiteral("join")); // nothing published: nothing happens
    Cenario c;
    publicarSons(&c.sons);
    som(QStringLiteral("leave"));
    som(QStringLiteral("nada"));
    QCOMPARE(c.reprodutor->tocados, QStringList{QStringLiteral(":/sons/Nexo/leave.wav")});
    publicarSons(nullptr);
    som(QStringLiteral("join"));
    QCOMPARE(c.reprodutor->tocados.size(), 1);
  }
};

QTEST_GUILESS_MAIN(TesteSons)
#include "teste_sons.moc"
