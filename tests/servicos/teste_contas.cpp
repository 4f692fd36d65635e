/*
 * Tests how account data is parsed from JSON and how ContasApi talks to the service. The parsing
 * tests pass literal JSON to the static de functions and check which inputs give a value, which
 * give none and which defaults fill the gaps. The request tests run client calls against a
 * ServidorTeste and compare method, path, bearer header and body, or check that an unusable 200
 * answer ends in ErroApi. Qt Test calls each function ending in _data first and then runs its
 * namesake once per row, so column names and types must agree between the two. Calls with
 * different result types share one table because semValor reduces them to tasks without a value.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "apoio/aguardar.h"
#include "apoio/servidor_teste.h"
#include "contas.h"

using apoio::Resposta;
using apoio::ServidorTeste;

namespace {

// QJsonDocument parses a top-level array or object, not a bare scalar, so the text is wrapped in
// brackets and the first element taken: `7` becomes `[7]` and yields the number 7. The assertion
// stops on text that does not parse, but only in builds where Q_ASSERT is active.
QJsonValue json(const char* texto) {
  const auto doc = QJsonDocument::fromJson(QByteArray(R"([)") + texto + "]");
  Q_ASSERT(doc.isArray());
  return doc.array().at(0);
}

// Values of every JSON kind, to put where a field is expected.
const QList<QByteArray> kEstranhos{
    "null", "true",     "0",          "-1.5e308",        "\"\"", "\"x\"", "[]",
    "{}",   "[[[[]]]]", "{\"a\":{}}", "9007199254740993"};

// Awaits a task and drops its result, so that tasks of any T fit the single signature of Chamada.
// The task is taken by value so that the coroutine frame owns it while it is suspended. An
// exception from the awaited task passes through, which respostaInesperada depends on.
template <class T>
nucleo::Tarefa<> semValor(nucleo::Tarefa<T> tarefa) {
  co_await std::move(tarefa);
}

using Chamada = std::function<nucleo::Tarefa<>(const ContasApi&)>;

} // namespace

// The macro specialises a Qt template, so it has to stand at global scope, outside the unnamed
// namespace. It makes the function type known to the meta-type system that test columns use.
Q_DECLARE_METATYPE(Chamada)

class TesteContas : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void usuario_data() {
    // Values streamed into a row must follow the order and exact types of these columns.
    QTest::addColumn<QByteArray>("entrada");
    QTest::addColumn<bool>("valido");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("nome");
    // Optional columns tell a field that is absent from one that is present with an empty or false
    // value.
    QTest::addColumn<std::optional<QString>>("avatar");
    QTest::addColumn<QString>("presenca");
    QTest::addColumn<std::optional<bool>>("verificado");
    using T = std::optional<QString>;
    using B = std::optional<bool>;
    // The input is wrapped in QByteArray explicitly because Qt Test stores a bare string literal
    // as a QString, which would not match the column type.
    QTest::newRow("completo") << QByteArray(
                                     "{\"id\":\"u1\",\"name\":\"Ana\",\"avatar_url\":\"/a.png\","
                                     "\"presence\":\"busy\",\"email_verified\":true}")
                              << true << "u1"
                              << "Ana" << T("/a.png") << "busy" << B(true);
    // No field is required here: an empty object is still a user, with empty id and name, no
    // avatar, presence "online" and an unknown verification state. Explicit nulls, in the next
    // row, give the same result.
    QTest::newRow("vazio: os padroes") << QByteArray(R"({})") << true << ""
                                       << "" << T() << "online" << B();
    QTest::newRow("nulos") << QByteArray(
                                  "{\"name\":null,\"avatar_url\":null,\"presence\":null,"
                                  "\"email_verified\":null}")
                           << true << ""
                           << "" << T() << "online" << B();
    // A numeric id is accepted and turned into text, 42 becoming "42".
    QTest::newRow("id numerico") << QByteArray(R"({"id":42})") << true << "42"
                                 << "" << T() << "online" << B();
    // The text "false" is not a boolean, so the state stays unknown instead of becoming false; the
    // next row shows that a real false is kept.
    QTest::newRow("confirmacao em texto nao conta")
        << QByteArray(R"({"email_verified":"false"})") << true << ""
        << "" << T() << "online" << B();
    QTest::newRow("nao confirmado") << QByteArray(R"({"email_verified":false})") << true << ""
                                    << "" << T() << "online" << B(false);
    // Anything but an object is refused. The remaining columns just complete the row, since
    // usuario() returns before comparing them.
    QTest::newRow("lista") << QByteArray(R"([])") << false << ""
                           << "" << T() << "" << B();
    QTest::newRow("texto") << QByteArray("\"u1\"") << false << ""
                           << "" << T() << "" << B();
    QTest::newRow("nulo") << QByteArray("null") << false << ""
                          << "" << T() << "" << B();
  }
  void usuario() {
    QFETCH(QByteArray, entrada);
    QFETCH(bool, valido);
    const auto u = Usuario::de(json(entrada.constData()));
    QCOMPARE(u.has_value(), valido);
    // An empty optional must not be dereferenced below. A mismatch in the comparison above has
    // already left the function, so past this point u holds a value.
    if (!valido) return;
    // QTEST compares with the value of the named column in the current row, so these columns need
    // no QFETCH.
    QTEST(u->id, "id");
    QTEST(u->nome, "nome");
    QTEST(u->avatar, "avatar");
    QTEST(u->presenca, "presenca");
    QTEST(u->emailVerificado, "verificado");
  }

  // (moc cannot read a raw string holding '#': those strings stay escaped.)
  void empresa_data() {
    QTest::addColumn<QByteArray>("entrada");
    QTest::addColumn<bool>("valida");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("compartilhada");
    QTest::addColumn<QString>("acento"); // "" for none
    QTest::newRow("completa")
        << QByteArray(
               "{\"id\":\"e1\",\"name\":\"Firma\",\"role\":\"owner\",\"shared\":true,"
               "\"accent\":\"#1A7F5C\"}")
        << true << "e1" << true << "#1a7f5c";
    // Five hex digits do not make a colour. The company is still accepted and just has no accent,
    // as with the numeric accent in the next row.
    QTest::newRow("acento curto") << QByteArray("{\"id\":\"e1\",\"accent\":\"#1A7F5\"}") << true
                                  << "e1" << false << "";
    QTest::newRow("acento numerico")
        << QByteArray(R"({"id":"e1","accent":1})") << true << "e1" << false << "";
    // Text is not taken as a boolean, so "true" leaves the company unshared.
    QTest::newRow("shared em texto")
        << QByteArray(R"({"id":"e1","shared":"true"})") << true << "e1" << false << "";
    QTest::newRow("id numerico") << QByteArray(R"({"id":12})") << true << "12" << false << "";
    // Unlike a user, a company needs a usable id: a missing, empty or list id refuses the whole
    // object, while the number 12 is accepted as "12".
    QTest::newRow("sem id") << QByteArray(R"({"name":"X"})") << false << "" << false << "";
    QTest::newRow("id vazio") << QByteArray(R"({"id":""})") << false << "" << false << "";
    QTest::newRow("id lista") << QByteArray(R"({"id":[1]})") << false << "" << false << "";
    QTest::newRow("numero") << QByteArray("7") << false << "" << false << "";
  }
  void empresa() {
    QFETCH(QByteArray, entrada);
    QFETCH(bool, valida);
    QFETCH(QString, acento);
    const auto e = Empresa::de(json(entrada.constData()));
    QCOMPARE(e.has_value(), valida);
    if (!valida) return;
    QTEST(e->id, "id");
    QTEST(e->compartilhada, "compartilhada");
    // QColor::name() writes lower-case #rrggbb, which is why the input "#1A7F5C" is expected back
    // as "#1a7f5c". Without an accent the null QString compares equal to the empty text in the
    // table.
    QCOMPARE(e->acento ? e->acento->name() : QString(), acento);
  }

  void empresaMesclada() {
    const auto e = Empresa::de(json(R"({"id":"b","name":"B","role":"member","shared":true})"));
    QVERIFY(e);
    // Merging applies a partial update. The id in the update is ignored, and name, role and
    // shared, which it does not mention, keep their values.
    const Empresa m = e->mesclada(QJsonObject{{"id", "outra"}, {"accent", "#112233"}});
    QCOMPARE(m.id, QStringLiteral("b"));
    QCOMPARE(m.nome, QStringLiteral("B"));
    QCOMPARE(m.papel, QStringLiteral("member"));
    QVERIFY(m.compartilhada);
    QCOMPARE(m.acento, std::optional<QColor>(QColor(0x11, 0x22, 0x33)));
    // A default QJsonValue is null, not undefined, so the key is really present in the object. An
    // explicit null removes the accent.
    QCOMPARE(m.mesclada(QJsonObject{{"accent", QJsonValue()}}).acento, std::nullopt);
  }

  void conta_data() {
    QTest::addColumn<QByteArray>("entrada");
    QTest::addColumn<bool>("valida");
    QTest::addColumn<QStringList>("empresas");
    QTest::newRow("usuario e empresas")
        << QByteArray(R"({"user":{"id":"u1"},"organizations":[{"id":"a"},{"id":"b"}]})") << true
        << QStringList{"a", "b"};
    // Bad entries are skipped one by one without refusing the account: of the number, the null,
    // the object without id and "c", only "c" remains.
    QTest::newRow("entradas que nao sao empresas ficam de fora")
        << QByteArray(R"({"user":{},"organizations":[1,null,{"name":"sem id"},{"id":"c"}]})")
        << true << QStringList{"c"};
    // A wrong type for the list counts as no companies, and the account stays valid. The user, in
    // contrast, must be an object, though an empty one is enough.
    QTest::newRow("organizations nao e lista")
        << QByteArray(R"({"user":{},"organizations":{"id":"a"}})") << true << QStringList{};
    QTest::newRow("sem user") << QByteArray(R"({"organizations":[]})") << false << QStringList{};
    QTest::newRow("user nao e objeto") << QByteArray(R"({"user":"u1"})") << false << QStringList{};
    QTest::newRow("lista") << QByteArray(R"([])") << false << QStringList{};
  }
  void conta() {
    QFETCH(QByteArray, entrada);
    QFETCH(bool, valida);
    QFETCH(QStringList, empresas);
    const auto c = Conta::de(json(entrada.constData()));
    QCOMPARE(c.has_value(), valida);
    if (!valida) return;
    QStringList ids;
    for (const auto& e : c->empresas) ids << e.id;
    // Comparing the lists of ids checks the order as well as the content.
    QCOMPARE(ids, empresas);
  }

  void acesso_data() {
    QTest::addColumn<QByteArray>("entrada");
    QTest::addColumn<bool>("valido");
    QTest::addColumn<std::optional<QString>>("org");
    using T = std::optional<QString>;
    // The company id follows the same number-to-text rule, so 9 is expected as "9".
    QTest::newRow("com empresa") << QByteArray(R"({"token":"t","organization":{"id":9}})") << true
                                 << T("9");
    QTest::newRow("empresa nula") << QByteArray(R"({"token":"t","organization":{"id":null}})")
                                  << true << T();
    QTest::newRow("sem empresa") << QByteArray(R"({"token":"t"})") << true << T();
    // Only the token decides whether the access is valid. An organization that is null, absent or
    // of the wrong type merely leaves org empty.
    QTest::newRow("organization nao e objeto")
        << QByteArray(R"({"token":"t","organization":"o1"})") << true << T();
    // The token has to be non-empty text; a good organization does not make up for a missing one.
    QTest::newRow("sem token") << QByteArray(R"({"organization":{"id":"o"}})") << false << T();
    QTest::newRow("token vazio") << QByteArray(R"({"token":""})") << false << T();
    QTest::newRow("token objeto") << QByteArray(R"({"token":{}})") << false << T();
  }
  void acesso() {
    QFETCH(QByteArray, entrada);
    QFETCH(bool, valido);
    const auto a = Acesso::de(json(entrada.constData()));
    QCOMPARE(a.has_value(), valido);
    if (valido) QTEST(a->org, "org");
  }

  // Each request goes where the service expects it, with the body it expects.
  void requisicoes_data() {
    QTest::addColumn<Chamada>("chamada");
    QTest::addColumn<QByteArray>("metodo");
    QTest::addColumn<QString>("caminho");
    // The column holds a QJsonValue rather than an object so that undefined can mean "do not
    // compare the body".
    QTest::addColumn<QJsonValue>("corpo"); // undefined: not JSON (GET, multipart)
    QTest::addColumn<QJsonObject>("resposta");
    // Answers the client can parse for each kind of call. With an unusable one the call would end
    // in an exception before the request could be checked.
    const QJsonObject acesso{{"token", "t"}, {"user", QJsonObject{}}};
    const QJsonObject usuario{{"user", QJsonObject{{"id", "u1"}}}};
    const QJsonObject empresa{{"id", "e1"}, {"name", "Firma"}};
    // The password keeps its surrounding spaces, and an empty invite adds no "invite" key. Bodies
    // are compared whole, so an extra key would fail the row.
    QTest::newRow("entrar")
        << Chamada([](const ContasApi& c) { return semValor(c.entrar("a@b.com", " senha ", "")); })
        << QByteArray("POST") << "/api/auth/login"
        << QJsonValue(QJsonObject{{"email", "a@b.com"}, {"password", " senha "}}) << acesso;
    QTest::newRow("entrar com convite")
        << Chamada([](const ContasApi& c) { return semValor(c.entrar("a@b.com", "s", "C0D")); })
        << QByteArray("POST") << "/api/auth/login"
        << QJsonValue(QJsonObject{{"email", "a@b.com"}, {"password", "s"}, {"invite", "C0D"}})
        << acesso;
    // The account_only flag is expected both here and in the row with an invite.
    QTest::newRow("registrar") << Chamada([](const ContasApi& c) {
      return semValor(c.registrar("Ana", "a@b.com", "12345678", ""));
    }) << QByteArray("POST") << "/api/auth/register"
                               << QJsonValue(QJsonObject{{"email", "a@b.com"},
                                                         {"password", "12345678"},
                                                         {"name", "Ana"},
                                                         {"account_only", true}})
                               << acesso;
    QTest::newRow("registrar com convite") << Chamada([](const ContasApi& c) {
      return semValor(c.registrar("Ana", "a@b.com", "12345678", "C0D"));
    }) << QByteArray("POST") << "/api/auth/register"
                                           << QJsonValue(QJsonObject{{"email", "a@b.com"},
                                                                     {"password", "12345678"},
                                                                     {"name", "Ana"},
                                                                     {"account_only", true},
                                                                     {"invite", "C0D"}})
                                           << acesso;
    // This call already returns a task without a value, so it needs no semValor.
    QTest::newRow("recuperar senha")
        << Chamada([](const ContasApi& c) { return c.recuperarSenha("a@b.com"); })
        << QByteArray("POST") << "/api/auth/forgot" << QJsonValue(QJsonObject{{"email", "a@b.com"}})
        << QJsonObject{};
    QTest::newRow("sair") << Chamada([](const ContasApi& c) { return c.sair(); })
                          << QByteArray("POST") << "/api/auth/logout" << QJsonValue(QJsonObject{})
                          << QJsonObject{};
    // A GET has no JSON body to compare, hence the undefined value.
    QTest::newRow("eu") << Chamada([](const ContasApi& c) { return semValor(c.eu()); })
                        << QByteArray("GET") << "/api/me" << QJsonValue(QJsonValue::Undefined)
                        << usuario;
    // A field passed as nullopt is left out of the body instead of being sent as null, so only the
    // name is expected.
    QTest::newRow("perfil") << Chamada([](const ContasApi& c) {
      return semValor(c.atualizarPerfil(QStringLiteral("Zé"), std::nullopt));
    }) << QByteArray("PATCH")
                            << "/api/me" << QJsonValue(QJsonObject{{"name", "Zé"}}) << usuario;
    QTest::newRow("foto") << Chamada([](const ContasApi& c) {
      return semValor(c.trocarFoto(QByteArray("png")));
    }) << QByteArray("PUT")
                          << "/api/me/avatar" << QJsonValue(QJsonValue::Undefined) << usuario;
    // Without image bytes the same method sends DELETE instead of PUT, and its body is an empty
    // JSON object.
    QTest::newRow("sem foto") << Chamada([](const ContasApi& c) {
      return semValor(c.trocarFoto(std::nullopt));
    }) << QByteArray("DELETE") << "/api/me/avatar"
                              << QJsonValue(QJsonObject{}) << usuario;
    // The pasted link is sent whole as the token; the client does not cut the code out of it.
    QTest::newRow("convite") << Chamada([](const ContasApi& c) {
      return semValor(c.aceitarConvite("https://x/convite/C0D"));
    }) << QByteArray("POST") << "/api/invites/accept"
                             << QJsonValue(QJsonObject{{"token", "https://x/convite/C0D"}})
                             << empresa;
    QTest::newRow("empresa") << Chamada([](const ContasApi& c) {
      return semValor(c.criarEmpresa("Firma"));
    }) << QByteArray("POST") << "/api/orgs"
                             << QJsonValue(QJsonObject{{"name", "Firma"}}) << empresa;
  }
  void requisicoes() {
    QFETCH(Chamada, chamada);
    QFETCH(QByteArray, metodo);
    QFETCH(QString, caminho);
    QFETCH(QJsonValue, corpo);
    QFETCH(QJsonObject, resposta);
    // A new server for each row starts with an empty request list, which the count of one below
    // relies on.
    ServidorTeste s;
    s.responder(metodo, caminho, Resposta::json(200, resposta));
    // The temporary ContasApi lives until the end of this full expression, so it outlasts the
    // coroutine that refers to it while aguardar runs. Splitting the line without naming the
    // client would leave the task with a dangling reference.
    teste::aguardar(chamada(ContasApi(Api(s.url().toString(), "tok", &nucleo::Relogio::real()))));
    // Exactly one request also rules out a retry or a second call behind the first.
    QCOMPARE(s.requisicoes().size(), 1);
    const auto r = s.requisicoes().at(0);
    QCOMPARE(r.metodo, metodo);
    QCOMPARE(r.caminho, caminho);
    QCOMPARE(r.cabecalho("authorization"), QByteArray("Bearer tok"));
    // QJsonValue equality ignores the order of keys, so the table may list them in any order.
    if (!corpo.isUndefined()) QCOMPARE(r.json(), corpo);
  }

  // An answer that is not what the request promises is "Resposta inesperada.".
  void respostaInesperada_data() {
    QTest::addColumn<Chamada>("chamada");
    QTest::addColumn<QByteArray>("metodo");
    QTest::addColumn<QString>("caminho");
    QTest::addColumn<QJsonObject>("resposta");
    // These rows all answer with status 200, so the error has to come from the content: no token,
    // no user, a user that is text, or a company without id.
    QTest::newRow("entrar sem token")
        << Chamada([](const ContasApi& c) { return semValor(c.entrar("a@b.com", "s", "")); })
        << QByteArray("POST") << "/api/auth/login" << QJsonObject{{"user", QJsonObject{}}};
    QTest::newRow("eu sem usuario")
        << Chamada([](const ContasApi& c) { return semValor(c.eu()); }) << QByteArray("GET")
        << "/api/me" << QJsonObject{{"organizations", QJsonArray{}}};
    QTest::newRow("perfil sem usuario") << Chamada([](const ContasApi& c) {
      return semValor(c.atualizarPerfil(std::nullopt, QStringLiteral("busy")));
    }) << QByteArray("PATCH") << "/api/me"
                                        << QJsonObject{{"user", "u1"}};
    QTest::newRow("empresa sem id")
        << Chamada([](const ContasApi& c) { return semValor(c.criarEmpresa("Firma")); })
        << QByteArray("POST") << "/api/orgs" << QJsonObject{{"name", "Firma"}};
  }
  void respostaInesperada() {
    QFETCH(Chamada, chamada);
    QFETCH(QByteArray, metodo);
    QFETCH(QString, caminho);
    QFETCH(QJsonObject, resposta);
    ServidorTeste s;
    s.responder(metodo, caminho, Resposta::json(200, resposta));
    try {
      teste::aguardar(chamada(ContasApi(Api(s.url().toString(), "tok", &nucleo::Relogio::real()))));
      // Reached when the call completes without throwing, which means the bad answer was taken as
      // good.
      QFAIL("accepted");
    } catch (const ErroApi& e) {
      // Only ErroApi is caught; another exception type would escape the test function and not pass
      // as the expected error.
      QCOMPARE(e.message, QStringLiteral("Resposta inesperada."));
    }
  }

  // Any JSON at all, in every place a field is read, gives a value or none: never a crash.
  void qualquerJson() {
    const QStringList campos{
        "id",     "name",   "email", "avatar_url",    "presence", "email_verified", "role",
        "shared", "accent", "user",  "organizations", "token",    "organization"};
    for (const QByteArray& estranho : kEstranhos) {
      // Results are discarded on purpose: nothing is compared, and the test passes by reaching the
      // end of the loops.
      const QJsonValue v = json(estranho.constData());
      (void)Usuario::de(v);
      (void)Empresa::de(v);
      (void)Conta::de(v);
      (void)Acesso::de(v);
      for (const QString& campo : campos) {
        const QJsonObject o{{campo, v}, {"id", "x"}, {"token", "t"}, {"user", QJsonObject{}}};
        (void)Usuario::de(o);
        (void)Empresa::de(o);
        (void)Conta::de(o);
        (void)Acesso::de(o);
        (void)Conta::de(QJsonObject{{"user", o}, {"organizations", QJsonArray{o, v}}});
        (void)Acesso::de(QJsonObject{{"token", "t"}, {"organization", o}});
        // mesclada needs an existing company, so one is built from the smallest accepted object,
        // an id alone, and the odd object is merged into it.
        if (auto e = Empresa::de(QJsonObject{{"id", "x"}})) (void)e->mesclada(o);
      }
    }
  }
};

// Creates a QCoreApplication rather than a GUI one, so the tests run without a display; QColor is
// a plain value type and does not need one. The .moc include comes last because the Q_OBJECT class
// is defined in this source file and the generated code must see it.
QTEST_GUILESS_MAIN(TesteContas)
#include "teste_contas.moc"
