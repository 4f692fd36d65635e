// The event stream against the real service.
#include <QJsonArray>
#include <QTest>

#include "referencia/apoio_servico.h"

using apoio::Ouvinte;
using apoio::Resp;
using apoio::Servico;

// Tests the live event stream of a service started with demonstration accounts. A client connects,
// sends its session token as the first message and gets either "ready" or "denied"; after that it
// can ping and receives events about its companies. Several tests prove that nothing was sent by
// pinging and expecting "pong" as the very next message. All tests share one service, so the
// changes they make to accounts and companies stay for the later ones.
class TesteServicoEventos : public QObject {
  Q_OBJECT
  Servico s;

  QByteArray entrar(const QString& email) { return s.entrarDemo(email); }
  // For JSON messages only. "pong" is plain text, so the tests compare it directly.
  static QString tipo(const QString& quadro) { return apoio::objeto(quadro).value("t").toString(); }

private Q_SLOTS:
  void initTestCase() { QVERIFY(s.iniciar({"--demo"})); }
  void cleanup() { QCOMPARE(s.processo().state(), QProcess::Running); }

  // Counts different hashes, so two demonstration accounts with the same stored hash would bring
  // the result below 4.
  void contasDeDemonstracaoComSalDiferente() {
    QCOMPARE(
        apoio::sql(s.banco(), "SELECT COUNT(DISTINCT senha_hash) FROM usuarios WHERE demo = 1"),
        QStringList{"4"});
  }

  void tokenAceitoEPing() {
    Ouvinte o(s.porta());
    QVERIFY(o.conectar());
    o.enviar(QString(R"({"token":"%1"})").arg(QString(entrar("ana@demo.corvale.local"))));
    QCOMPARE(tipo(o.proximo()), QString("ready"));
    o.enviar("ping");
    QCOMPARE(o.proximo(), QString("pong"));
  }

  // Covers an unknown token, an object without the field, a token of the wrong type and text that
  // is not JSON. All must end the same way.
  void tokenRecusado_data() {
    QTest::addColumn<QString>("primeiro");
    QTest::newRow("token inventado") << R"({"token":"nao-existe"})";
    QTest::newRow("sem token") << R"({"outro":1})";
    QTest::newRow("token número") << R"({"token":5})";
    QTest::newRow("não é JSON") << "olá";
  }
  void tokenRecusado() {
    QFETCH(QString, primeiro);
    Ouvinte o(s.porta());
    QVERIFY(o.conectar());
    o.enviar(primeiro);
    // The refusal has to arrive as a message before the connection closes, so a client can tell it
    // from a dropped connection.
    QCOMPARE(tipo(o.proximo()), QString("denied"));
    QVERIFY(o.esperarFechar());
  }

  void mensagemGrandeAntesDoTokenFecha_data() {
    QTest::addColumn<quint64>("quadro");
    // The frame size is far above the 2048 bytes sent, so the message travels in one frame.
    QTest::newRow("um quadro de 2 KB") << quint64(512 * 1024);
    // 2048 / 256 gives 8 frames, each small by itself. The limit therefore has to count the whole
    // message, not single frames.
    QTest::newRow("2 KB em quadros de 256 bytes") << quint64(256);
  }
  void mensagemGrandeAntesDoTokenFecha() {
    QFETCH(quint64, quadro);
    Ouvinte o(s.porta());
    QVERIFY(o.conectar());
    // Has to be set before sending, because it decides how the next message is split.
    o.ws().setOutgoingFrameSize(quadro);
    o.enviar(QString(2048, QLatin1Char('a')));
    QVERIFY(o.esperarFechar());
    QCOMPARE(o.ws().closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
  }

  // Brackets the limit that applies once the token is accepted: 16 KB passes and 100 KB closes the
  // connection. Before the token, 2 KB was already too much.
  void depoisDoTokenOLimiteEModerado() {
    Ouvinte o(s.porta());
    QVERIFY(o.conectar());
    o.enviar(QString(R"({"token":"%1"})").arg(QString(entrar("carla@demo.corvale.local"))));
    QCOMPARE(tipo(o.proximo()), QString("ready"));
    o.enviar(QString(16 * 1024, QLatin1Char('a')));
    o.enviar("ping");
    // With "pong" as the next message, the 16 KB text was neither answered nor fatal.
    QCOMPARE(o.proximo(), QString("pong"));
    o.enviar(QString(100 * 1024, QLatin1Char('a')));
    QVERIFY(o.esperarFechar());
    QCOMPARE(o.ws().closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
  }

  void outroCaminhoNaoAbreStream() {
    Ouvinte o(s.porta(), "/api/outra");
    // The result is left unchecked because the service may refuse at once or accept and then
    // close; only the closing counts.
    o.conectar();
    QVERIFY(o.esperarFechar());
  }

  void eventoOrgChegaAosMembrosConectados() {
    Ouvinte ana(s.porta()), bruno(s.porta()), estranho(s.porta());
    const QByteArray tokenEstranho = s.tokenDe(s.registrar("Estranho", "estranho@exemplo.com"));
    // All three must have read their "ready" before anything changes. Otherwise an event could be
    // missed, or "ready" would be taken for the event further down.
    for (auto [o, t] : {std::pair{&ana, entrar("ana@demo.corvale.local")},
                        std::pair{&bruno, entrar("bruno@demo.corvale.local")},
                        std::pair{&estranho, tokenEstranho}}) {
      QVERIFY(o->conectar());
      o->enviar(QString(R"({"token":"%1"})").arg(QString(t)));
      QCOMPARE(tipo(o->proximo()), QString("ready"));
    }
    const QByteArray tokenAna = entrar("ana@demo.corvale.local");
    const QString empresa = s.pedir("GET", "/api/me", {}, tokenAna)
                                .json.value("organizations")
                                .toArray()
                                .at(0)
                                .toObject()
                                .value("id")
                                .toString();

    // Someone joins the company (when her address is confirmed): every member's stream hears
    // of it.
    const Resp c = s.json("POST", "/api/orgs/" + empresa + "/invites",
                          {{"email", "novata@exemplo.com"}}, tokenAna);
    // Registering with the code does not add her yet. The event is expected only after the
    // confirmation on the next line.
    s.registrar("Novata", "novata@exemplo.com", true, c.json.value("code").toString());
    QVERIFY(s.confirmar("novata@exemplo.com"));
    for (Ouvinte* o : {&ana, &bruno}) {
      const QJsonObject e = apoio::objeto(o->proximo());
      QCOMPARE(e.value("t").toString(), QString("org"));
      QCOMPARE(e.value("org").toString(), empresa);
    }
    // Someone outside got nothing: the answer to a ping is the next thing it receives.
    estranho.enviar("ping");
    // Messages on one connection arrive in order, so an event sent to the outsider would have come
    // before this "pong".
    QCOMPARE(estranho.proximo(), QString("pong"));

    // A member's new name shows in the company, so members hear of that too.
    QCOMPARE(s.json("PATCH", "/api/me", {{"name", "Bruno L."}}, entrar("bruno@demo.corvale.local"))
                 .status,
             200);
    // Ana's earlier event was already read in the loop above, so this one can only come from the
    // new name.
    QCOMPARE(tipo(ana.proximo()), QString("org"));
  }

  // Logging out over HTTP must reach a stream that is already open, with the same "denied" and
  // close as a bad token.
  void sairEncerraOStreamDaSessao() {
    const QByteArray t = entrar("carla@demo.corvale.local");
    Ouvinte o(s.porta());
    QVERIFY(o.conectar());
    o.enviar(QString(R"({"token":"%1"})").arg(QString(t)));
    QCOMPARE(tipo(o.proximo()), QString("ready"));
    QCOMPARE(s.json("POST", "/api/auth/logout", {}, t).status, 200);
    QCOMPARE(tipo(o.proximo()), QString("denied"));
    QVERIFY(o.esperarFechar());

    // A second connection with the same token shows that the session itself has ended, not just
    // the first stream.
    Ouvinte depois(s.porta());
    QVERIFY(depois.conectar());
    depois.enviar(QString(R"({"token":"%1"})").arg(QString(t)));
    QCOMPARE(tipo(depois.proximo()), QString("denied"));
  }
};

QTEST_GUILESS_MAIN(TesteServicoEventos)
#include "teste_eventos.moc"
