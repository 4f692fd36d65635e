/*
 * Checks how channel answers become a Catalogo and how CanaisApi talks to the server. The parsing
 * tests feed JSON literals straight to Catalogo::ler, whose result is empty when the answer cannot
 * be used. The request tests run CanaisApi tasks against a ServidorTeste through teste::aguardar,
 * then compare the results, the exceptions and the requests the server recorded. Listing also
 * stores the attachment limits inside the CanaisApi, so in those tests the order of the calls
 * matters.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "apoio/aguardar.h"
#include "apoio/servidor_teste.h"
#include "canais/catalogo.h"
#include "nucleo/relogio.h"

using namespace std::chrono_literals;
using apoio::Resposta;
using apoio::ServidorTeste;
using canais::CanaisApi;
using canais::Catalogo;
using canais::Direito;
using canais::Direitos;

namespace {

// Text that does not parse, or whose top level is not an object, becomes an empty object without
// any error. A typo in a literal therefore shows up as an answer without "channels".
QJsonObject obj(const char* json) {
  return QJsonDocument::fromJson(json).object();
}

// Runs a task while the manual clock is driven forward, so a time limit can expire.
template <class T>
T aguardarComRelogio(QCoro::Task<T> t, nucleo::RelogioManual& relogio, nucleo::Milis avanco) {
  // The task has already started when it is passed in, and the clock jumps 50 ms of real time
  // later, once the event loop runs. Jumping before the request had noted its starting time would
  // leave the limit counting from the new time, and it would not expire. The clock is captured by
  // reference and must outlive the timer.
  QTimer::singleShot(50, [&relogio, avanco] { relogio.avancar(avanco); });
  return teste::aguardar(std::move(t));
}

} // namespace

// Lets the flags type travel through addColumn and QFETCH. The macro specializes a Qt template, so
// it has to stand outside any namespace.
Q_DECLARE_METATYPE(Direitos)

class TesteCatalogo : public QObject {
  Q_OBJECT
private Q_SLOTS:
  // Rights of the first text channel by format.
  void direitosPorFormato_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<Direitos>("direitos");
    QTest::addColumn<bool>("acessivel");
    // What a channel gets in the first format when it has neither "can" nor "restricted". That
    // format is an answer with no "channels_version" and no "voice_channels"; once either key is
    // present, a missing "can" means no rights at all.
    const Direitos le = Direitos(Direito::ler | Direito::escrever);
    QTest::newRow("primeiro formato, aberto")
        << QByteArray(R"({"channels":[{"id":"a","name":"geral"}]})") << le << true;
    QTest::newRow("primeiro formato, restrito")
        << QByteArray(R"({"channels":[{"id":"a","name":"g","restricted":true}]})") << Direitos()
        << false;
    // Even in the first format an explicit list replaces the default: "read" alone takes writing
    // away.
    QTest::newRow("primeiro formato com can")
        << QByteArray(R"({"channels":[{"id":"a","name":"g","can":["read"]}]})")
        << Direitos(Direito::ler) << true;
    QTest::newRow("versao 2 sem can nao tem direitos")
        << QByteArray(R"({"channels_version":2,"channels":[{"id":"a","name":"g"}]})") << Direitos()
        << false;
    // For a text channel, access follows the right to read. Holding only "write" leaves it
    // inaccessible.
    QTest::newRow("outra versao usa can")
        << QByteArray(
               R"({"channels_version":1,"channels":[{"id":"a","name":"g","can":["write"]}]})")
        << Direitos(Direito::escrever) << false;
    // The key alone is enough to leave the first format, even with an empty list and no version
    // number. The same channel without it would get read and write.
    QTest::newRow("voz sem versao usa can")
        << QByteArray(R"({"voice_channels":[],"channels":[{"id":"a","name":"g"}]})") << Direitos()
        << false;
    // Unknown names and values that are not strings are dropped one by one, so "fly" and 3 vanish,
    // "read" stays and the answer is still accepted.
    QTest::newRow("direito desconhecido ignorado")
        << QByteArray(
               R"({"channels_version":2,"channels":[{"id":"a","name":"g","can":["read","fly",3]}]})")
        << Direitos(Direito::ler) << true;
  }
  void direitosPorFormato() {
    QFETCH(QByteArray, json);
    QFETCH(Direitos, direitos);
    QFETCH(bool, acessivel);
    const auto c = Catalogo::ler(QJsonDocument::fromJson(json).object());
    QVERIFY(c);
    // A failed QCOMPARE leaves the function, which keeps at(0) below from reading an empty list.
    QCOMPARE(c->texto().size(), 1);
    QCOMPARE(c->texto().at(0).direitos(), direitos);
    QCOMPARE(c->texto().at(0).acessivel(), acessivel);
  }

  void vozSoNaVersao2() {
    // The voice room, the access option and the creation right are all present in this answer, yet
    // version 1 makes the catalog ignore all three.
    const auto v1 = Catalogo::ler(obj(
        R"({"channels_version":1,"channels":[],"voice_channels":[{"id":"v","name":"Sala","can":["join"]}],
            "access_options":[{"id":"x","name":"Todos"}],"can_create":["text"]})"));
    QVERIFY(v1);
    QVERIFY(v1->voz().isEmpty());
    QVERIFY(v1->opcoesDeAcesso().isEmpty());
    QVERIFY(!v1->podeCriar("text"));

    const auto v2 = Catalogo::ler(obj(
        R"({"channels_version":2,"channels":[],"voice_channels":[
              {"id":"v","name":"Sala","can":["join","speak"],"participant_count":2,
               "participants":[{"name":"Ana","avatar_url":"https:\/\/x\/a.png"},{}]},
              {"id":"w","name":"Fechada","can":["speak"],"participants":[{"name":"Bia"}]}],
            "access_options":[{"id":"x","name":"Todos"}],"can_create":["text"]})"));
    QVERIFY(v2);
    QCOMPARE(v2->voz().size(), 2);
    const auto& sala = v2->voz().at(0);
    // For a voice room, access follows "join" rather than "read". The second room has only "speak"
    // and so stays closed, as checked below.
    QVERIFY(sala.voz() && sala.acessivel() && sala.pode(Direito::falar));
    QCOMPARE(sala.quantidade(), std::optional<qint64>(2));
    QCOMPARE(sala.participantes().size(), 2);
    QCOMPARE(sala.participantes().at(0).nome, QStringLiteral("Ana"));
    // A participant without a name is kept with an empty one, so the list still has two people.
    QCOMPARE(sala.participantes().at(1).nome, QString());
    // Without "join" the room's people are not shown, even when the answer lists them.
    QVERIFY(v2->voz().at(1).participantes().isEmpty());
    QVERIFY(!v2->voz().at(1).acessivel());
    QVERIFY(v2->podeCriar("text"));
    // Permission is given by kind: "can_create" lists only text, so voice is refused in the same
    // catalog.
    QVERIFY(!v2->podeCriar("voice"));
  }

  void podeCriarSemOpcoes() {
    const auto c = Catalogo::ler(
        obj(R"({"channels_version":2,"channels":[],"access_options":[],"can_create":["text"]})"));
    QVERIFY(c);
    // "can_create" names text, but there is no access option to choose for the new channel, so
    // creating is refused all the same.
    QVERIFY(!c->podeCriar("text"));
  }

  // An answer the catalog cannot be built from: the caller keeps its previous catalog.
  void recusas_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("sem channels") << QByteArray(R"({"dms":[]})");
    QTest::newRow("channels nao lista") << QByteArray(R"({"channels":{"id":"a"}})");
    // One bad channel refuses the whole answer instead of being skipped. The id and the name must
    // both be strings; a number or a null is not converted.
    QTest::newRow("canal sem id") << QByteArray(R"({"channels":[{"name":"g"}]})");
    QTest::newRow("id numerico") << QByteArray(R"({"channels":[{"id":7,"name":"g"}]})");
    QTest::newRow("nome nulo") << QByteArray(R"({"channels":[{"id":"a","name":null}]})");
    QTest::newRow("canal nao objeto") << QByteArray(R"({"channels":["a"]})");
    QTest::newRow("sala de voz sem nome")
        << QByteArray(R"({"channels_version":2,"channels":[],"voice_channels":[{"id":"v"}]})");
  }
  void recusas() {
    QFETCH(QByteArray, json);
    QVERIFY(!Catalogo::ler(QJsonDocument::fromJson(json).object()));
  }

  void naoLidasEConversas() {
    const auto c = Catalogo::ler(obj(
        R"({"channels":[],"dms":[{"unread":2},{},{"unread":5,"id":"d","name":"Ana","presence":"busy"},"x"],
            "notifications":[{"id":"n1","channel_id":"c"},7]})"));
    QVERIFY(c);
    // The sum is 2 + 0 + 5: a conversation without "unread" counts as zero, and the plain string
    // "x" is not a conversation. That leaves three entries, and the empty one gets the presence
    // "online".
    QCOMPARE(c->naoLidas(), 7);
    QCOMPARE(c->dms().size(), 3);
    QCOMPARE(c->dms().at(1).presenca, QStringLiteral("online"));
    QCOMPARE(c->dms().at(2).presenca, QStringLiteral("busy"));
    QCOMPARE(c->avisos().size(), 1);
    QCOMPARE(c->avisos().at(0).canal, std::optional<QString>(QStringLiteral("c")));
    QVERIFY(!c->temSalasDeClientes());
    // Only the presence of the key counts, so a null value still says that the answer has client
    // rooms.
    QVERIFY(Catalogo::ler(obj(R"({"channels":[],"client_rooms":null})"))->temSalasDeClientes());
  }

  // Limits that are not three non-negative integers turn attachments off.
  void limitesDeAnexo_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("valido");
    QTest::newRow("completo") << QByteArray(
                                     R"({"max_files":10,"max_bytes":5000,"max_total_bytes":20000})")
                              << true;
    // Zero is a valid limit and differs from having no limits: the result has a value.
    QTest::newRow("zeros") << QByteArray(R"({"max_files":0,"max_bytes":0,"max_total_bytes":0})")
                           << true;
    QTest::newRow("falta um") << QByteArray(R"({"max_files":10,"max_bytes":5000})") << false;
    QTest::newRow("negativo") << QByteArray(
                                     R"({"max_files":-1,"max_bytes":5000,"max_total_bytes":1})")
                              << false;
    // A fraction is refused rather than rounded, and the next row shows that a number written as
    // text is not converted either.
    QTest::newRow("fracao") << QByteArray(
                                   R"({"max_files":2.5,"max_bytes":5000,"max_total_bytes":1})")
                            << false;
    QTest::newRow("texto") << QByteArray(
                                  R"({"max_files":"10","max_bytes":5000,"max_total_bytes":1})")
                           << false;
    QTest::newRow("nao objeto") << QByteArray(R"([1,2,3])") << false;
  }
  void limitesDeAnexo() {
    QFETCH(QByteArray, json);
    QFETCH(bool, valido);
    const QJsonDocument d = QJsonDocument::fromJson(json);
    // Keeps the array row an array. Calling object() on that document would give an empty object,
    // and the row would then test missing keys instead of the wrong type.
    const QJsonValue v = d.isObject() ? QJsonValue(d.object()) : QJsonValue(d.array());
    QCOMPARE(canais::LimitesAnexo::de(v).has_value(), valido);
  }

  void mesclarPorId() {
    // Five entries become four. The second "1" replaces the body of the first but keeps its place,
    // so "c" comes before "b". Entries without an id have nothing to match on, so both stay.
    const auto m = canais::mesclarPorId(QJsonDocument::fromJson(
                                            R"([{"id":"1","body":"a"},{"id":"2","body":"b"},
                                                {"id":"1","body":"c"},{"body":"sem id"},{"body":"sem id"}])")
                                            .array());
    QCOMPARE(m.size(), 4);
    QCOMPARE(m.at(0).value("body").toString(), QStringLiteral("c"));
    QCOMPARE(m.at(1).value("body").toString(), QStringLiteral("b"));
  }

  void mesmaResposta() {
    const auto a = Catalogo::ler(obj(R"({"channels":[{"id":"a","name":"g"}]})"));
    const auto b = Catalogo::ler(obj(R"({"channels":[{"id":"a","name":"g"}]})"));
    const auto c = Catalogo::ler(obj(R"({"channels":[{"id":"a","name":"h"}]})"));
    // The two catalogs come from separate parses, so they match by content; a single different
    // channel name is enough to tell them apart.
    QVERIFY(a->mesmaResposta(*b));
    QVERIFY(!a->mesmaResposta(*c));
  }

  // Against a real HTTP server: paths, bodies, limits and the local refusal.
  void requisicoes() {
    ServidorTeste s;
    // The server matches the decoded path, so the space in the organization id "o 1" is written
    // plainly here, as are the slashes and dots of the channel id below.
    s.responder("GET", "/api/orgs/o 1/channels",
                Resposta::json(200, obj(R"({"channels_version":2,"channels":[],
                    "access_options":[{"id":"todos","name":"Todos"}],"can_create":["text"],
                    "attachments":{"max_files":3,"max_bytes":10,"max_total_bytes":20}})")));
    s.responder(
        "POST", "/api/channels/c/../x/messages",
        Resposta::json(200, obj(R"({"messages":[{"id":"1","body":"a"},{"id":"1","body":"b"}]})")));
    s.responder("POST", "/api/orgs/o 1/channels", Resposta::json(200, QJsonObject{}));
    s.responder("POST", "/api/channels/v/voice/leave", Resposta::json(200, QJsonObject{}));
    CanaisApi api(Api(s.url().toString(), "t", &nucleo::Relogio::real()), "o 1");
    // There are no limits until a listing has been read; the listing below both returns the
    // catalog and stores them.
    QVERIFY(!api.limitesAnexo());
    const Catalogo c = teste::aguardar(api.listar());
    QCOMPARE(api.limitesAnexo()->arquivos, 3);
    // A copy shares the limits: an open chat reads the newest. The copy is the point:
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    CanaisApi copia = api;
    QCOMPARE(copia.limitesAnexo()->totalBytes, 20);

    const auto m = teste::aguardar(api.mensagens("c/../x", "olá"));
    // The answer repeats id "1", and the messages come back merged by id: one entry, with the
    // later body "b".
    QCOMPARE(m.size(), 1);
    QCOMPARE(m.at(0).value("body").toString(), QStringLiteral("b"));
    // The id stays one segment on the wire.
    const auto enviada = s.requisicoes("POST", "/api/channels/c/../x/messages").at(0);
    // With plain slashes the ".." could be resolved away, turning c/../x into x and posting to
    // another channel. Encoded as %2F, the separators stay part of the id.
    QCOMPARE(enviada.caminhoCodificado, QStringLiteral("/api/channels/c%2F..%2Fx/messages"));
    QCOMPARE(enviada.json()["body"], QJsonValue("olá"));

    teste::aguardar(api.criar(c, "text", "novo", "todos"));
    const auto criado = s.requisicoes("POST", "/api/orgs/o 1/channels");
    QCOMPARE(criado.size(), 1);
    QCOMPARE(criado.at(0).json().toObject(),
             obj(R"({"name":"novo","kind":"text","access_id":"todos"})"));

    teste::aguardar(api.sair("v", "sess"));
    QCOMPARE(s.requisicoes("POST", "/api/channels/v/voice/leave").at(0).json()["session_id"],
             QJsonValue("sess"));
  }

  void criarRecusadoSemEnviar_data() {
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<QString>("acesso");
    // Each row breaks one condition and keeps the other valid: here the kind is allowed but the
    // access option does not exist, and in the next row it is the other way round.
    QTest::newRow("opcao ausente") << "text"
                                   << "ninguem";
    QTest::newRow("tipo nao permitido") << "voice"
                                        << "todos";
  }
  void criarRecusadoSemEnviar() {
    QFETCH(QString, tipo);
    QFETCH(QString, acesso);
    ServidorTeste s;
    const auto c = Catalogo::ler(obj(R"({"channels_version":2,"channels":[],
        "access_options":[{"id":"todos","name":"Todos"}],"can_create":["text"]})"));
    CanaisApi api(Api(s.url().toString(), "t", &nucleo::Relogio::real()), "o");
    try {
      teste::aguardar(api.criar(*c, tipo, "novo", acesso));
      // Reached only when nothing was thrown; without it a creation that went through would skip
      // the checks in the handler.
      QFAIL("should have been refused");
    } catch (const ErroApi& e) {
      // This status is produced on the client. No answer is programmed, so a request that reached
      // the server would have come back as 404, and the empty list below confirms that none did.
      QCOMPARE(e.status, 403);
      QCOMPARE(e.message, QStringLiteral("Atualize os canais para conferir seu acesso."));
      QVERIFY(e.error.isEmpty());
    }
    QVERIFY(s.requisicoes().isEmpty());
  }

  // A failed or unreadable load leaves the limits as they were.
  void falhasNaoMudamLimites() {
    ServidorTeste s;
    // The three answers are consumed in order, one per listing: a good one that sets the limits,
    // one whose numeric channel id makes it unreadable, and an HTTP error. The two failures raise
    // different exceptions, and the limits must still be there after both.
    s.enfileirar("GET", "/api/orgs/o/channels",
                 Resposta::json(200, obj(R"({"channels":[],"attachments":{"max_files":1,
                                              "max_bytes":1,"max_total_bytes":1}})")));
    s.enfileirar("GET", "/api/orgs/o/channels",
                 Resposta::json(200, obj(R"({"channels":[{"id":1}]})")));
    s.enfileirar("GET", "/api/orgs/o/channels",
                 Resposta::json(403, obj(R"({"message":"Sem acesso"})")));
    CanaisApi api(Api(s.url().toString(), "t", &nucleo::Relogio::real()), "o");
    teste::aguardar(api.listar());
    QVERIFY(api.limitesAnexo());
    QVERIFY_THROWS_EXCEPTION(RespostaIlegivel, teste::aguardar(api.listar()));
    QVERIFY_THROWS_EXCEPTION(ErroApi, teste::aguardar(api.listar()));
    QVERIFY(api.limitesAnexo());
  }

  void tempoEsgotado() {
    ServidorTeste s;
    Resposta muda;
    muda.semResposta = true;
    s.responder("GET", "/api/orgs/o/channels", muda);
    // Declared before the api that holds its address, so it is destroyed after it.
    nucleo::RelogioManual relogio;
    CanaisApi api(Api(s.url().toString(), "t", &relogio), "o");
    // The server never answers, so only the time limit can end the task. The 12 seconds pass on
    // the manual clock, while the test itself waits about 50 ms.
    QVERIFY_THROWS_EXCEPTION(TempoEsgotado, aguardarComRelogio(api.listar(), relogio, 12s));
  }

  void rotuloDoPapel_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("rotulo");
    QTest::newRow("dono") << QByteArray(R"({"user_id":"1","role":"owner"})") << "Dono";
    QTest::newRow("admin") << QByteArray(R"({"user_id":"1","role":"admin"})") << "Administrador";
    // An unknown role falls back to the plain member label, just as a missing one does.
    QTest::newRow("outro") << QByteArray(R"({"user_id":"1","role":"x"})") << "Membro";
    QTest::newRow("sem papel") << QByteArray(R"({"user_id":"1"})") << "Membro";
    // A non-empty "role_name" is shown in place of the role's label, even for an owner.
    QTest::newRow("cargo vence o papel")
        << QByteArray(R"({"user_id":"1","role":"owner","role_name":"Financeiro"})") << "Financeiro";
  }
  void rotuloDoPapel() {
    QFETCH(QByteArray, json);
    QFETCH(QString, rotulo);
    QCOMPARE(canais::Membro::de(QJsonDocument::fromJson(json).object())->rotuloDoPapel(), rotulo);
  }

  void membros() {
    ServidorTeste s;
    s.responder("GET", "/api/orgs/o",
                Resposta::json(200, obj(R"({"members":[{"user_id":"1","name":"Ana"},
                    {"name":"sem id"},{"user_id":2,"name":"id numerico"},"x",
                    {"user_id":"3","name":"Bia","role":"admin","avatar_url":null}]})")));
    CanaisApi api(Api(s.url().toString(), "t", &nucleo::Relogio::real()), "o");
    const auto m = teste::aguardar(api.membros());
    // Of five entries only those with a string "user_id" remain, Ana and Bia, in the order
    // received. Unlike a bad channel, a bad member is skipped and does not refuse the list.
    QCOMPARE(m.size(), 2);
    QCOMPARE(m.at(1).nome, QStringLiteral("Bia"));
    QVERIFY(!m.at(1).avatar);
  }

  void idsVaziosRecusados() {
    ServidorTeste s;
    CanaisApi api(Api(s.url().toString(), "t", &nucleo::Relogio::real()), "o");
    // Percent-encoding cannot protect these ids: an empty one leaves no segment, and dots are
    // unreserved characters that a URL may resolve as path steps. They are refused before anything
    // is sent.
    for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral("..")})
      QVERIFY_THROWS_EXCEPTION(ErroApi, teste::aguardar(api.entrar(id)));
    QVERIFY(s.requisicoes().isEmpty());
  }
};

QTEST_GUILESS_MAIN(TesteCatalogo)
#include "teste_catalogo.moc"
