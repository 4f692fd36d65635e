// Messages against the real service: pages, sends, rights, mentions, events, retries.
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

#include "referencia/apoio_servico.h"

using apoio::Ouvinte;
using apoio::Resp;
using apoio::Servico;

// Runs the message routes of one demo service as different members of the demo company. Tests sign
// in for a token, find a channel's id straight from the database, then read or send over HTTP and
// compare the JSON, the stored rows or the frames a listener receives. The service and its
// database are shared and messages pile up from test to test, so the page counts rely on the
// "historico" channel, to which nothing here is sent.
class TesteServicoMensagens : public QObject {
  Q_OBJECT
  Servico s;
  QString empresa;

  QByteArray entrar(const QString& email) { return s.entrarDemo(email); }
  // Asking the database gives the id even of channels the signed-in user may not see, which the
  // rights tests need. An unknown name gives an empty string.
  QString canal(const QString& nome) {
    return apoio::sql(s.banco(), "SELECT id FROM canais WHERE empresa_id = ? AND nome = ?",
                      {empresa, nome})
        .value(0);
  }
  // Keeps the order of the answer, so first() is the oldest message on the page and last() the
  // newest.
  static QStringList ids(const QJsonObject& pagina) {
    QStringList r;
    for (const QJsonValue& v : pagina.value("messages").toArray())
      r << v.toObject().value("id").toString();
    return r;
  }
  // Returns the whole answer, because tests need the status as well as the messages it carries.
  Resp enviar(const QString& c, const QByteArray& token, const QJsonObject& corpo) {
    return s.json("POST", "/api/channels/" + c + "/messages", corpo, token);
  }

private Q_SLOTS:
  void initTestCase() {
    // 130 messages are more than two pages of 50, so the walk back has to ask several times.
    QVERIFY(s.iniciar({"--demo", "--demo-historico", "130"}));
    empresa = apoio::sql(s.banco(), "SELECT id FROM empresas WHERE demo = 1").value(0);
  }

  void paginas() {
    const QByteArray ana = entrar("ana@demo.corvale.local");
    const QString h = canal("historico");
    const Resp ultima = s.pedir("GET", "/api/channels/" + h + "/messages", {}, ana);
    QCOMPARE(ultima.status, 200);
    const QStringList ultimos = ids(ultima.json);
    QCOMPARE(ultimos.size(), 50);
    QVERIFY(ultima.json.value("has_more").toBool());
    QVERIFY(!ultima.json.value("incremental").toBool());
    // Oldest first, strictly increasing times in one UTC format.
    QString antes;
    // The fixed width, with milliseconds and a final Z, is what makes the plain string comparison
    // below the same as comparing times.
    static const QRegularExpression forma("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$");
    for (const QJsonValue& v : ultima.json.value("messages").toArray()) {
      const QString t = v.toObject().value("created_at").toString();
      QVERIFY2(forma.match(t).hasMatch(), qPrintable(t));
      // `antes` starts empty, so the first message passes. The comparison is strict: two messages
      // with the same millisecond would fail.
      QVERIFY(t > antes);
      antes = t;
    }
    // Back to the first message, page by page, without repeats.
    QStringList todos = ultimos;
    QString primeiro = ultimos.first();
    for (;;) {
      // `primeiro` is the oldest id held so far, and "before" must leave that message itself out
      // or the count would show a repeat.
      const Resp r = s.pedir("GET", "/api/channels/" + h + "/messages?before=" + primeiro, {}, ana);
      QCOMPARE(r.status, 200);
      // Older pages go in front, which keeps the list in time order.
      todos = ids(r.json) + todos;
      if (!r.json.value("has_more").toBool()) break;
      // first() needs a page that is not empty, so has_more must not be true on an empty one.
      primeiro = ids(r.json).first();
    }
    QCOMPARE(todos.size(), 130);
    // Both numbers are needed: the list size shows nothing is missing, and the set size shows that
    // no id came twice.
    QCOMPARE(QSet<QString>(todos.begin(), todos.end()).size(), 130);
    // Nothing new after the last: an empty incremental answer.
    const Resp nada =
        s.pedir("GET", "/api/channels/" + h + "/messages?after=" + ultimos.last(), {}, ana);
    QVERIFY(nada.json.value("incremental").toBool());
    QCOMPARE(ids(nada.json), QStringList());
    // An "after" of another conversation gives the latest page.
    const Resp outra = s.pedir(
        "GET", "/api/channels/" + canal("geral") + "/messages?after=" + ultimos.last(), {}, ana);
    // The id is valid but belongs to "historico", so it cannot mark a position in "geral". The
    // false flag tells the app to replace its list, not append to it.
    QVERIFY(!outra.json.value("incremental").toBool());
    // Text that is not an id is an error, unlike an id from elsewhere.
    QCOMPARE(s.pedir("GET", "/api/channels/" + h + "/messages?after=abc", {}, ana).status, 400);
  }

  void direitos_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("canal");
    QTest::addColumn<int>("ler");
    QTest::addColumn<int>("escrever");
    // A channel that can be read but not written answers 403 to a send, since its existence is no
    // secret.
    QTest::newRow("membro le avisos") << "carla@demo.corvale.local"
                                      << "avisos" << 200 << 403;
    // A hidden channel answers 404 to both calls, the same as one that does not exist, so the
    // status gives nothing away.
    QTest::newRow("membro nao ve diretoria") << "carla@demo.corvale.local"
                                             << "diretoria" << 404 << 404;
    QTest::newRow("dono escreve em avisos") << "ana@demo.corvale.local"
                                            << "avisos" << 200 << 201;
    QTest::newRow("membro escreve no geral") << "carla@demo.corvale.local"
                                             << "geral" << 200 << 201;
  }
  void direitos() {
    QFETCH(QString, email);
    QFETCH(QString, canal);
    const QByteArray t = entrar(email);
    // The fetched column `canal` hides the method of the same name, hence `this->`.
    const QString c = this->canal(canal);
    // QTEST compares with the named column of the current row.
    QTEST(s.pedir("GET", "/api/channels/" + c + "/messages", {}, t).status, "ler");
    QTEST(enviar(c, t, {{"body", "oi"}}).status, "escrever");
  }

  void semTokenNemCanal() {
    QCOMPARE(s.pedir("GET", "/api/channels/" + canal("geral") + "/messages").status, 401);
    QCOMPARE(s.pedir("GET", "/api/channels/999999/messages", {}, entrar("ana@demo.corvale.local"))
                 .status,
             404);
  }

  void corpo_data() {
    QTest::addColumn<QJsonObject>("corpo");
    QTest::addColumn<int>("status");
    // Spaces alone count as an empty message.
    QTest::newRow("vazio") << QJsonObject{{"body", "   "}} << 400;
    QTest::newRow("sem corpo") << QJsonObject{} << 400;
    // This row and the next fix the limit: 4000 characters are accepted and 4001 refused.
    QTest::newRow("longo demais") << QJsonObject{{"body", QString(4001, 'a')}} << 400;
    QTest::newRow("4000 cabe") << QJsonObject{{"body", QString(4000, 'a')}} << 201;
    QTest::newRow("cliente estranho") << QJsonObject{{"body", "x"}, {"client_id", "a b"}} << 400;
    // A number is refused, not turned into the text "5".
    QTest::newRow("corpo nao texto") << QJsonObject{{"body", 5}} << 400;
  }
  void corpo() {
    QFETCH(QJsonObject, corpo);
    QTEST(enviar(canal("geral"), entrar("ana@demo.corvale.local"), corpo).status, "status");
  }

  // A retry with the same client id stores the message once.
  void repeticaoIdempotente() {
    const QByteArray t = entrar("bruno@demo.corvale.local");
    const QString c = canal("projetos");
    const QString chave = "0123456789abcdef0123456789abcdef";
    const Resp a = enviar(c, t, {{"body", "uma vez"}, {"client_id", chave}});
    QCOMPARE(a.status, 201);
    const Resp b = enviar(c, t, {{"body", "uma vez"}, {"client_id", chave}});
    // 201 means stored now and 200 means already stored; the app can treat both as delivered.
    QCOMPARE(b.status, 200);
    // The whole lists are compared, so this holds only while nobody else writes to the channel
    // between the two sends.
    QCOMPARE(ids(a.json), ids(b.json));
    QCOMPARE(
        apoio::sql(s.banco(), "SELECT COUNT(*) FROM mensagens WHERE corpo = 'uma vez'").value(0),
        QString("1"));
    // The answer to a send lists messages with the newest last. "mine" is relative to the token
    // that asked.
    const QJsonObject ultima = a.json.value("messages").toArray().last().toObject();
    QCOMPARE(ultima.value("body").toString(), QString("uma vez"));
    QVERIFY(ultima.value("mine").toBool());
    QCOMPARE(ultima.value("author").toString(), QString("Bruno Lima"));
  }

  // The readers' connections hear "messages" with the channel; a mention notifies.
  void eventoEMencao() {
    const QByteArray ana = entrar("ana@demo.corvale.local");
    const QByteArray carla = entrar("carla@demo.corvale.local");
    Ouvinte oa(s.porta()), oc(s.porta());
    // The pairs hold pointers so that the loop works on the two listeners declared above.
    for (auto [o, t] : {std::pair{&oa, ana}, std::pair{&oc, carla}}) {
      QVERIFY(o->conectar());
      o->enviar(QString(R"({"token":"%1"})").arg(QString(t)));
      // Waiting for "ready" before any send matters: an event sent before the listener was
      // admitted could be missed.
      QCOMPARE(apoio::objeto(o->proximo()).value("t").toString(), QString("ready"));
    }
    const QString geral = canal("geral");
    // The demo data may already hold notifications, so only the difference is checked.
    const auto antes = apoio::sql(s.banco(), "SELECT COUNT(*) FROM notificacoes").value(0).toInt();
    QCOMPARE(enviar(geral, carla, {{"body", "@Ana Souza veja isto"}}).status, 201);
    QJsonObject e = apoio::objeto(oa.proximo());
    QCOMPARE(e.value("t").toString(), QString("messages"));
    QCOMPARE(e.value("channel").toString(), geral);
    // Frames are read in order: Ana gets the message event first and then "catalog", because the
    // mention changed her notifications.
    QCOMPARE(apoio::objeto(oa.proximo()).value("t").toString(), QString("catalog"));
    // The sender hears her own message too.
    QCOMPARE(apoio::objeto(oc.proximo()).value("channel").toString(), geral);
    QCOMPARE(apoio::sql(s.banco(), "SELECT COUNT(*) FROM notificacoes").value(0).toInt(),
             antes + 1);
    QCOMPARE(
        apoio::sql(s.banco(), "SELECT titulo FROM notificacoes ORDER BY id DESC LIMIT 1").value(0),
        QString("Carla Mendes mencionou você em #geral"));
    // A managers-only channel: Carla hears nothing of it.
    QCOMPARE(enviar(canal("diretoria"), ana, {{"body", "só gestores"}}).status, 201);
    // Ana's frame is read first, so the event is known to have gone out before Carla's silence is
    // tested.
    QCOMPARE(apoio::objeto(oa.proximo()).value("channel").toString(), canal("diretoria"));
    // An empty string means nothing came within the wait. As only one of Carla's frames was read
    // after "ready", this also shows that the mention of Ana sent her no "catalog".
    QCOMPARE(oc.proximo(300), QString());
  }
};

QTEST_GUILESS_MAIN(TesteServicoMensagens)
#include "teste_mensagens.moc"
