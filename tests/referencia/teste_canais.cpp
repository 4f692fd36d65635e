// Channels and private conversations against the real service.
#include <QJsonArray>
#include <QTest>

#include "referencia/apoio_servico.h"

using apoio::Ouvinte;
using apoio::Resp;
using apoio::Servico;

namespace {

// Reads the channel catalog as people of different roles, changes channels and conversations, and
// checks both the HTTP answers and the events on open streams. textos and resumo turn the JSON
// into plain string lists that a data row can state in full. For events, ouvir signs an Ouvinte
// in, the test makes its change, and proximo takes the next frame. Service and database are
// shared, and the tests leave channels, members and conversations behind, so order counts: the
// exact lists per role are checked before criarCanal adds to them.
QStringList textos(const QJsonValue& lista) {
  QStringList s;
  for (const QJsonValue& v : lista.toArray()) s.append(v.toString());
  return s;
}

// "name: right right" per channel, in order, so a table row reads like the catalog.
QStringList resumo(const QJsonArray& canais) {
  QStringList s;
  for (const QJsonValue& v : canais) {
    const QJsonObject c = v.toObject();
    // A channel that may only be read gives "avisos: read". One without a "can" list gives its
    // name, a colon and a space, with nothing after.
    s.append(c.value("name").toString() + ": " + textos(c.value("can")).join(' '));
  }
  return s;
}

} // namespace

class TesteServicoCanais : public QObject {
  Q_OBJECT
  Servico s;
  QString empresa;

  QByteArray entrar(const QString& email) { return s.entrarDemo(email); }
  QJsonObject catalogo(const QByteArray& token) {
    const Resp r = s.pedir("GET", "/api/orgs/" + empresa + "/channels", {}, token);
    // QCOMPARE leaves by a plain return, which does not compile in a function that returns a
    // value, so it sits in a lambda. A failure is recorded, but catalogo goes on and returns
    // whatever JSON came.
    [&] { QCOMPARE(r.status, 200); }();
    return r.json;
  }
  // Returns an empty string when no one has that e-mail; conversaRecusada uses this to see whether
  // a person is registered yet.
  QString idDe(const QString& email) {
    return apoio::sql(s.banco(), "SELECT id FROM usuarios WHERE email = ?", {email}).value(0);
  }
  static QString tipo(const QString& quadro) { return apoio::objeto(quadro).value("t").toString(); }
  // Waits for "ready" before returning, so the stream is signed in before the test makes its
  // change. That frame is consumed here, and the next one proximo gives belongs to the test.
  void ouvir(Ouvinte& o, const QByteArray& token) {
    QVERIFY(o.conectar());
    o.enviar(QString(R"({"token":"%1"})").arg(QString(token)));
    QCOMPARE(tipo(o.proximo()), QString("ready"));
  }
  // Sets in the database which shape of the catalog the company gets. The tests use 0, 1 and 2,
  // where 2 is the full one.
  void formato(int n) {
    apoio::sql(s.banco(), "UPDATE empresas SET formato_catalogo = ? WHERE id = ?", {n, empresa});
  }

private Q_SLOTS:
  void initTestCase() {
    // The 500 must agree with the count that historico expects.
    QVERIFY(s.iniciar({"--demo", "--demo-historico", "500"}));
    empresa = apoio::sql(s.banco(), "SELECT id FROM empresas WHERE demo = 1").value(0);
    QVERIFY(!empresa.isEmpty());
  }
  // The format is put back before the check, because a failing QCOMPARE returns at once and the
  // next test would read the wrong shape.
  void cleanup() {
    formato(2);
    QCOMPARE(s.processo().state(), QProcess::Running);
  }

  // What each role sees, and may do, in the demo company's channels.
  void direitosPorPapel_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QStringList>("texto");
    QTest::addColumn<QStringList>("voz");
    QTest::addColumn<QStringList>("criar");
    // Owner and administrator share these lists. resumo keeps the catalog's order, so the order
    // here is checked as well.
    const QStringList tudo = {"geral: read write", "avisos: read write", "diretoria: read write",
                              "projetos: read write", "historico: read write"};
    const QStringList vozTudo = {"Sala de reunião: join speak camera share",
                                 "Auditório: join speak camera share"};
    QTest::newRow("dono") << "ana@demo.corvale.local" << tudo << vozTudo
                          << QStringList{"text", "voice"};
    QTest::newRow("administrador")
        << "bruno@demo.corvale.local" << tudo << vozTudo << QStringList{"text", "voice"};
    // A channel Carla may not see is missing from her list altogether, as diretoria is; one with
    // fewer rights stays, as avisos does with "read" alone.
    QTest::newRow("membro") << "carla@demo.corvale.local"
                            << QStringList{"geral: read write", "avisos: read",
                                           "projetos: read write", "historico: read write"}
                            << QStringList{"Sala de reunião: join speak camera share",
                                           "Auditório: join"}
                            << QStringList{};
  }
  void direitosPorPapel() {
    QFETCH(QString, email);
    QFETCH(QStringList, texto);
    QFETCH(QStringList, voz);
    QFETCH(QStringList, criar);
    const QJsonObject c = catalogo(entrar(email));
    QCOMPARE(c.value("channels_version").toInt(), 2);
    QCOMPARE(c.value("id").toString(), empresa);
    QCOMPARE(resumo(c.value("channels").toArray()), texto);
    QCOMPARE(resumo(c.value("voice_channels").toArray()), voz);
    QCOMPARE(textos(c.value("can_create")), criar);
    // Sent to each role in the table, even to the member whose can_create is empty.
    QCOMPARE(c.value("access_options").toArray().size(), 3);
    const QJsonObject anexos = c.value("attachments").toObject();
    QVERIFY(anexos.value("max_files").toInt() > 0);
  }

  // The demo person has a mention and a conversation with unread messages.
  void demoDaAna() {
    const QJsonObject c = catalogo(entrar("ana@demo.corvale.local"));
    const QJsonArray avisos = c.value("notifications").toArray();
    QCOMPARE(avisos.size(), 1);
    QVERIFY(!avisos.at(0).toObject().value("channel_id").toString().isEmpty());
    const QJsonArray dms = c.value("dms").toArray();
    QCOMPARE(dms.size(), 1);
    const QJsonObject dm = dms.at(0).toObject();
    QCOMPARE(dm.value("name").toString(), QString("Bruno Lima"));
    // This and the preview are fixed by the demo seed. Marking Ana's conversation as read, or
    // writing in it, in an earlier test would break them.
    QCOMPARE(dm.value("unread").toInt(), 2);
    QCOMPARE(dm.value("preview").toString(), QString("Só ajustei a parte de viagens."));
    QVERIFY(QDateTime::fromString(dm.value("last_at").toString(), Qt::ISODateWithMs).isValid());
  }

  // Reads the same catalog as Carla in the two smaller formats. The format stays changed when a
  // check fails halfway; cleanup restores it.
  void formatos() {
    const QByteArray carla = entrar("carla@demo.corvale.local");
    formato(0);
    QJsonObject c = catalogo(carla);
    QVERIFY(!c.contains("channels_version"));
    QVERIFY(!c.contains("voice_channels"));
    // An open channel names no rights there; a limited one names them.
    const QJsonObject geral = c.value("channels").toArray().at(0).toObject();
    QCOMPARE(geral.value("name").toString(), QString("geral"));
    QVERIFY(!geral.contains("can"));
    // Position 1 is avisos, by the order shown in direitosPorPapel_data; it is limited for Carla,
    // so its rights are named.
    QCOMPARE(textos(c.value("channels").toArray().at(1).toObject().value("can")),
             QStringList{"read"});
    formato(1);
    c = catalogo(carla);
    QCOMPARE(c.value("channels_version").toInt(), 1);
    QVERIFY(c.contains("voice_channels"));
    // Format 1 adds the version number and the voice channels, but not yet what is needed to
    // create a channel.
    QVERIFY(!c.contains("can_create"));
    QVERIFY(!c.contains("access_options"));
  }

  // Emptying the file count alone is enough to take the whole attachments object out of the
  // catalog. The value is put back because the company is shared with the other tests.
  void semAnexos() {
    apoio::sql(s.banco(), "UPDATE empresas SET anexos_arquivos = NULL WHERE id = ?", {empresa});
    QVERIFY(!catalogo(entrar("diego@demo.corvale.local")).contains("attachments"));
    apoio::sql(s.banco(), "UPDATE empresas SET anexos_arquivos = 10 WHERE id = ?", {empresa});
  }

  // A new conversation reaches both people's streams as "catalog", and nobody else's.
  void conversaNovaAvisaOsDois() {
    const QByteArray diego = entrar("diego@demo.corvale.local");
    const QByteArray carla = entrar("carla@demo.corvale.local");
    const QByteArray bruno = entrar("bruno@demo.corvale.local");
    const QByteArray estranho = s.tokenDe(s.registrar("Estranho", "estranho@exemplo.com"));
    // All four streams must be open and signed in before the POST, or a missing event would prove
    // nothing.
    Ouvinte oDiego(s.porta()), oCarla(s.porta()), oBruno(s.porta()), oEstranho(s.porta());
    ouvir(oDiego, diego);
    ouvir(oCarla, carla);
    ouvir(oBruno, bruno);
    ouvir(oEstranho, estranho);

    const QString caminho = "/api/orgs/" + empresa + "/dms";
    const Resp r = s.json("POST", caminho, {{"user_id", idDe("carla@demo.corvale.local")}}, diego);
    QCOMPARE(r.status, 201);
    QCOMPARE(r.json.value("name").toString(), QString("Carla Mendes"));
    QCOMPARE(r.json.value("unread").toInt(), 0);
    // The person who opens the conversation is told as well, not only the one invited.
    for (Ouvinte* o : {&oDiego, &oCarla}) {
      const QJsonObject e = apoio::objeto(o->proximo());
      QCOMPARE(e.value("t").toString(), QString("catalog"));
      QCOMPARE(e.value("org").toString(), empresa);
    }
    // Absence can only be checked by waiting: an empty string means that no frame came within 300
    // ms.
    QCOMPARE(oBruno.proximo(300), QString());
    QCOMPARE(oEstranho.proximo(300), QString());

    // Asking again answers the same conversation, from either side.
    const Resp deNovo =
        s.json("POST", caminho, {{"user_id", idDe("diego@demo.corvale.local")}}, carla);
    QCOMPARE(deNovo.status, 200);
    QCOMPARE(deNovo.json.value("id"), r.json.value("id"));
    // The name depends on who asks: Diego saw "Carla Mendes" for the same id, and Carla sees him.
    QCOMPARE(deNovo.json.value("name").toString(), QString("Diego Rocha"));
    // No second conversation was made by the repeated request. This also relies on Carla having
    // had none before this test.
    QCOMPARE(catalogo(carla).value("dms").toArray().size(), 1);
  }

  void conversaRecusada_data() {
    QTest::addColumn<QString>("quem");    // whose token
    QTest::addColumn<QString>("comQuem"); // e-mail of the other person, or a raw id
    QTest::addColumn<int>("status");
    QTest::newRow("consigo mesmo") << "diego@demo.corvale.local"
                                   << "diego@demo.corvale.local" << 400;
    QTest::newRow("fora da empresa") << "diego@demo.corvale.local"
                                     << "fora@exemplo.com" << 404;
    QTest::newRow("id inventado") << "diego@demo.corvale.local"
                                  << "#9999" << 404;
    // The id sent is "1 OR 1=1". It must be taken as one unknown value: neither cut down to 1 nor
    // run as part of a query.
    QTest::newRow("id com sql") << "diego@demo.corvale.local"
                                << "#1 OR 1=1" << 404;
  }
  void conversaRecusada() {
    QFETCH(QString, quem);
    QFETCH(QString, comQuem);
    QFETCH(int, status);
    // The outsider has to exist, or the row would test an unknown person instead. The idDe check
    // keeps the same e-mail from being registered twice.
    if (comQuem == "fora@exemplo.com" && idDe(comQuem).isEmpty()) s.registrar("Fora", comQuem);
    // A leading # marks a raw id, sent without the mark, so "#9999" becomes "9999"; anything else
    // is an e-mail to look up.
    const QString id = comQuem.startsWith('#') ? comQuem.mid(1) : idDe(comQuem);
    const Resp r = s.json("POST", "/api/orgs/" + empresa + "/dms", {{"user_id", id}}, entrar(quem));
    QCOMPARE(r.status, status);
    QVERIFY(!r.mensagem().isEmpty());
  }

  void foraDaEmpresaNaoVe() {
    const QByteArray estranho = s.tokenDe(s.registrar("Outra", "outra@exemplo.com"));
    QCOMPARE(s.pedir("GET", "/api/orgs/" + empresa + "/channels", {}, estranho).status, 404);
    QCOMPARE(s.pedir("GET", "/api/orgs/" + empresa + "/channels").status, 401);
    // %2F is an encoded slash. Were it decoded before routing, x/../1 could be resolved to another
    // company's path; it has to stay one unknown id.
    QCOMPARE(s.pedir("GET", "/api/orgs/x%2F..%2F1/channels", {}, estranho).status, 404);
  }

  // A name that looks like markup stays text in the service's answers.
  void nomesHostisSaoTexto() {
    const QString nome = "<img src=x>&amp; \"Zé\"";
    const QJsonObject entrada = s.registrar(nome, "hostil@exemplo.com");
    // Registering does not make the person a member, and a conversation with someone outside the
    // company is answered with 404, so the membership row is written directly.
    apoio::sql(s.banco(),
               "INSERT INTO membros (empresa_id, usuario_id, papel, entrou_em) VALUES (?, ?, "
               "'member', 0)",
               {empresa, idDe("hostil@exemplo.com")});
    const Resp r =
        s.json("POST", "/api/orgs/" + empresa + "/dms", {{"user_id", idDe("hostil@exemplo.com")}},
               entrar("diego@demo.corvale.local"));
    QCOMPARE(r.status, 201);
    // Compared character for character: the tag stays, and "&amp;" is neither decoded nor escaped
    // a second time.
    QCOMPARE(r.json.value("name").toString(), nome);
    Q_UNUSED(entrada);
  }

  // Managers create channels; the people who will see one hear "catalog", the others do not.
  void criarCanal() {
    const QByteArray ana = entrar("ana@demo.corvale.local");
    const QByteArray bruno = entrar("bruno@demo.corvale.local");
    const QByteArray carla = entrar("carla@demo.corvale.local");
    Ouvinte oBruno(s.porta()), oCarla(s.porta());
    ouvir(oBruno, bruno);
    ouvir(oCarla, carla);
    const QString caminho = "/api/orgs/" + empresa + "/channels";
    // The blanks around the name are dropped before it is stored, as the answer shows.
    Resp r = s.json("POST", caminho,
                    {{"name", "  Finanças "}, {"kind", "text"}, {"access_id", "gestores"}}, ana);
    QCOMPARE(r.status, 201);
    QCOMPARE(r.json.value("name").toString(), QString("Finanças"));
    QCOMPARE(tipo(oBruno.proximo()), QString("catalog"));
    // Carla is a plain member and this channel is for managers, so even the news that the catalog
    // changed must not reach her.
    QCOMPARE(oCarla.proximo(300), QString());
    QVERIFY(resumo(catalogo(bruno).value("channels").toArray()).contains("Finanças: read write"));

    r = s.json("POST", caminho, {{"name", "Mural"}, {"kind", "voice"}, {"access_id", "todos"}},
               ana);
    QCOMPARE(r.status, 201);
    // Nothing was waiting in Carla's stream, as the 300 ms check above showed, so this frame is
    // about Mural.
    QCOMPARE(tipo(oCarla.proximo()), QString("catalog"));
    QVERIFY(resumo(catalogo(carla).value("voice_channels").toArray())
                .contains("Mural: join speak camera share"));
  }

  void criarCanalRecusado_data() {
    QTest::addColumn<QString>("quem");
    QTest::addColumn<QJsonObject>("corpo");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("mensagem");
    const QString ana = "ana@demo.corvale.local";
    // A member gets 403 and not 404: she can see the company, but may not create channels in it.
    QTest::newRow("membro") << "carla@demo.corvale.local"
                            << QJsonObject{{"name", "x"}, {"kind", "text"}, {"access_id", "todos"}}
                            << 403 << "Só donos e administradores criam canais nesta empresa.";
    // "GERAL" collides with the seeded "geral", so names are compared without regard to case.
    QTest::newRow("nome repetido sem caixa")
        << ana << QJsonObject{{"name", "GERAL"}, {"kind", "text"}, {"access_id", "todos"}} << 409
        << "Este nome já existe neste grupo.";
    QTest::newRow("nome vazio") << ana
                                << QJsonObject{{"name", "  "},
                                               {"kind", "text"},
                                               {"access_id", "todos"}}
                                << 400 << "Informe o nome.";
    // One character over the limit: 41 against 40.
    QTest::newRow("nome longo") << ana
                                << QJsonObject{{"name", QString(41, 'a')},
                                               {"kind", "text"},
                                               {"access_id", "todos"}}
                                << 400 << "Use no máximo 40 caracteres.";
    // "dm" is a real channel type in the database, but private conversations are not made through
    // this path.
    QTest::newRow("tipo desconhecido")
        << ana << QJsonObject{{"name", "x"}, {"kind", "dm"}, {"access_id", "todos"}} << 400
        << "Escolha o tipo.";
    QTest::newRow("acesso desconhecido")
        << ana
        << QJsonObject{{"name", "x"}, {"kind", "text"}, {"access_id", "'; DROP TABLE canais"}}
        << 400 << "Escolha quem terá acesso.";
    // U+202E changes the direction in which the text after it is shown, so the name would read
    // differently from what is stored. It is refused, not cleaned.
    QTest::newRow("nome com bidi") << ana
                                   << QJsonObject{{"name", QString("abc") + QChar(0x202E) + "txt"},
                                                  {"kind", "text"},
                                                  {"access_id", "todos"}}
                                   << 400 << "";
  }
  void criarCanalRecusado() {
    QFETCH(QString, quem);
    QFETCH(QJsonObject, corpo);
    QFETCH(int, status);
    QFETCH(QString, mensagem);
    const Resp r = s.json("POST", "/api/orgs/" + empresa + "/channels", corpo, entrar(quem));
    QCOMPARE(r.status, status);
    // A row with an empty mensagem checks the status alone.
    if (!mensagem.isEmpty()) QCOMPARE(r.mensagem(), mensagem);
    // The same name is free in the other group.
    if (QTest::currentDataTag() == QByteArray("nome repetido sem caixa"))
      QCOMPARE(s.json("POST", "/api/orgs/" + empresa + "/channels",
                      {{"name", "Geral"}, {"kind", "voice"}, {"access_id", "todos"}}, entrar(quem))
                   .status,
               201);
  }

  // The history seed: every message present, times strictly increasing.
  void historico() {
    // Ordered by id and not by time; ordering by the time itself would hide a message stored out
    // of sequence.
    const QStringList tempos =
        apoio::sql(s.banco(),
                   "SELECT m.criado_em FROM mensagens m JOIN canais c ON c.id = m.canal_id "
                   "WHERE c.nome = 'historico' ORDER BY m.id");
    QCOMPARE(tempos.size(), 500);
    // Starts at 1 because each time is compared with the one before. Two equal times fail as well.
    for (int i = 1; i < tempos.size(); ++i)
      QVERIFY(tempos[i].toLongLong() > tempos[i - 1].toLongLong());
  }
};

QTEST_GUILESS_MAIN(TesteServicoCanais)
#include "teste_canais.moc"
