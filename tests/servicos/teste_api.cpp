/*
 * Drives the REST client against a small HTTP server inside the test process, checking both what
 * leaves on the wire and what comes back as a value or an exception. Most tests register an answer
 * for a path, start a call that returns a task, run the event loop until the task ends, and then
 * read the requests the server recorded. Answers that are not plain successes are sorted into
 * service errors, unreadable bodies, transport failures and time-outs. Time limits run on a manual
 * clock, so a minute passes at once, but a request must reach the server before that clock is
 * moved.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>

#include "api.h"
#include "apoio/aguardar.h"
#include "apoio/servidor_teste.h"

using namespace std::chrono_literals;
using apoio::Resposta;
using apoio::ServidorTeste;

namespace {

// How a call can end in the decoding table: a JSON object, an ErroApi with status and message, or
// RespostaIlegivel for a body that cannot be parsed.
enum class Fim { ok, erroApi, ilegivel };

QString base(const ServidorTeste& s) {
  return s.url().toString();
}

using Chamada = std::function<nucleo::Tarefa<QJsonObject>(const Api&)>;

} // namespace

// Lets the type travel through QVariant, which addColumn and QFETCH rely on. It has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Fim)
Q_DECLARE_METATYPE(Chamada)

class TesteApi : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void uri_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("caminho");
    QTest::addColumn<Api::Consulta>("consulta");
    QTest::addColumn<QString>("esperada");
    QTest::newRow("barra final") << "https://x.com.br/"
                                 << "/api/me" << Api::Consulta{} << "https://x.com.br/api/me";
    QTest::newRow("sem barra") << "https://x.com.br"
                               << "/api/me" << Api::Consulta{} << "https://x.com.br/api/me";
    // With no query to add, the path is left as it is, including a bare "?" at its end.
    QTest::newRow("consulta vazia nao poe ?")
        << "https://x.com.br"
        << "/api/a?" << Api::Consulta{} << "https://x.com.br/api/a?";
    // A given query replaces the one already in the path, so velha=1 disappears. In the value, "+"
    // becomes %2B because many servers read a plain plus as a space, and "é" becomes its two UTF-8
    // bytes, %C3%A9.
    QTest::newRow("consulta codificada") << "https://x.com.br"
                                         << "/api/a?velha=1" << Api::Consulta{{"q", "a+b&c=d é"}}
                                         << "https://x.com.br/api/a?q=a%2Bb%26c%3Dd%20%C3%A9";
  }
  void uri() {
    QFETCH(QString, base);
    QFETCH(QString, caminho);
    QFETCH(Api::Consulta, consulta);
    QFETCH(QString, esperada);
    QCOMPARE(
        Api(base, {}, &nucleo::Relogio::real()).uri(caminho, consulta).toString(QUrl::FullyEncoded),
        esperada);
  }

  void consultaChegaIntacta() {
    ServidorTeste s;
    s.responder("GET", "/api/busca", Resposta::json(200, QJsonObject{}));
    // The base gets an extra slash on purpose; the recorded path must still begin with a single
    // one.
    Api api(base(s) + "/", "t", &nucleo::Relogio::real());
    teste::aguardar(api.get("/api/busca", {{"q", "a+b&c=d é"}, {"n", "2"}}));
    const auto req = s.requisicoes().at(0);
    QCOMPARE(req.caminho, QStringLiteral("/api/busca"));
    QCOMPARE(req.consulta.queryItemValue("q", QUrl::FullyDecoded), QStringLiteral("a+b&c=d é"));
    QCOMPARE(req.consulta.queryItemValue("n"), QStringLiteral("2"));
  }

  void decodificacao_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("tipo");
    QTest::addColumn<QByteArray>("corpo");
    QTest::addColumn<Fim>("fim");
    QTest::addColumn<QString>("mensagem"); // the "nome" field for ok, else ErroApi's message
    QTest::addColumn<QString>("erro");

    const QByteArray json = "application/json";
    const QString nao = QStringLiteral("Não foi possível concluir.");
    const QString inesperada = QStringLiteral("Resposta inesperada.");
    // An empty body on success gives an empty object, not an unreadable answer. An empty 403, two
    // rows down, is an ErroApi with the general message.
    QTest::newRow("204 vazio") << 204 << QByteArray() << QByteArray() << Fim::ok << QString()
                               << QString();
    QTest::newRow("500 sem error") << 500 << json << QByteArray(R"({"message":"Falhou feio"})")
                                   << Fim::erroApi << "Falhou feio" << QString();
    QTest::newRow("403 vazio") << 403 << QByteArray() << QByteArray() << Fim::erroApi << nao
                               << QString();
    QTest::newRow("400 message nula com error")
        << 400 << json << QByteArray(R"({"message":null,"error":"email_taken"})") << Fim::erroApi
        << nao << "email_taken";
    // A blank text, or one that is not text, would leave the person an empty notice.
    QTest::newRow("401 message vazia")
        << 401 << json << QByteArray(R"({"message":"","error":"unauthorized"})") << Fim::erroApi
        << nao << "unauthorized";
    QTest::newRow("500 message em branco")
        << 500 << json << QByteArray("{\"message\":\" \\n\"}") << Fim::erroApi << nao << QString();
    QTest::newRow("400 message objeto") << 400 << json << QByteArray(R"({"message":{"pt":"x"}})")
                                        << Fim::erroApi << nao << QString();
    // The top level must be an object. A list is refused even with status 200, and the exception
    // then carries 200, so the status alone does not show that a call succeeded.
    QTest::newRow("200 lista") << 200 << json << QByteArray("[1,2]") << Fim::erroApi << inesperada
                               << QString();
    QTest::newRow("500 numero") << 500 << json << QByteArray("42") << Fim::erroApi << inesperada
                                << QString();
    // JSON without a charset is read as UTF-8; text/plain, or no type at all, is read as Latin-1.
    // That is why the bytes C3 A7 come out as "ç" in one row and as the two characters "Ã§" in
    // another.
    QTest::newRow("utf-8 sem charset") << 200 << json << QByteArray("{\"nome\":\"Conceição\"}")
                                       << Fim::ok << QStringLiteral("Conceição") << QString();
    QTest::newRow("charset latin-1") << 200 << QByteArray("application/json; charset=ISO-8859-1")
                                     << QByteArray("{\"nome\":\"Concei\xe7\xe3o\"}") << Fim::ok
                                     << QStringLiteral("Conceição") << QString();
    QTest::newRow("texto sem charset e latin-1")
        << 200 << QByteArray("text/plain") << QByteArray("{\"nome\":\"a\xe7\"}") << Fim::ok
        << QStringLiteral("aç") << QString();
    QTest::newRow("sem content-type conta como latin-1")
        << 200 << QByteArray() << QByteArray("{\"nome\":\"\xc3\xa7\"}") << Fim::ok
        << QStringLiteral("Ã§") << QString();
    QTest::newRow("charset entre aspas")
        << 200 << QByteArray("application/json; charset=\"utf-8\"")
        << QByteArray("{\"nome\":\"\xc3\xa7\"}") << Fim::ok << QStringLiteral("ç") << QString();
    // A body that does not parse ends in RespostaIlegivel even with an error status such as 502,
    // so callers have to handle it apart from ErroApi.
    QTest::newRow("nao e JSON") << 502 << QByteArray("text/html") << QByteArray("<html>erro</html>")
                                << Fim::ilegivel << QString() << QString();
  }
  void decodificacao() {
    QFETCH(int, status);
    QFETCH(QByteArray, tipo);
    QFETCH(QByteArray, corpo);
    QFETCH(Fim, fim);
    QFETCH(QString, mensagem);
    QFETCH(QString, erro);
    ServidorTeste s;
    s.responder("GET", "/api/x", Resposta::texto(status, corpo, tipo));
    Api api(base(s), "t", &nucleo::Relogio::real());
    try {
      const QJsonObject o = teste::aguardar(api.get("/api/x"));
      // Each branch first checks that it was the expected one, so a row that should throw also
      // fails when the call returns normally.
      QCOMPARE(fim, Fim::ok);
      QCOMPARE(o.value("nome").toString(), mensagem);
      if (corpo.isEmpty()) QVERIFY(o.isEmpty());
    } catch (const ErroApi& e) {
      QCOMPARE(fim, Fim::erroApi);
      QCOMPARE(e.message, mensagem);
      QCOMPARE(e.status, status);
      QCOMPARE(e.error, erro);
    } catch (const RespostaIlegivel&) {
      QCOMPARE(fim, Fim::ilegivel);
    }
  }

  void cabecalhos_data() {
    QTest::addColumn<Chamada>("chamada");
    QTest::addColumn<QByteArray>("metodo");
    QTest::addColumn<QByteArray>("corpo");
    QTest::addColumn<QString>("token");
    const Chamada get = [](const Api& a) { return a.get("/api/x"); };
    const Chamada post = [](const Api& a) { return a.post("/api/x", {{"n", 1}}); };
    const Chamada patch = [](const Api& a) { return a.patch("/api/x", {{"nome", "Zé"}}); };
    const Chamada del = [](const Api& a) { return a.delete_("/api/x"); };
    const Chamada delCorpo = [](const Api& a) { return a.delete_("/api/x", {{{"motivo", "x"}}}); };
    // Five calls, each with and without a token, give ten rows.
    for (const QString& token : {QString(), QStringLiteral("abc")}) {
      const QByteArray t = token.isEmpty() ? "sem token" : "com token";
      QTest::newRow("get " + t) << get << QByteArray("GET") << QByteArray() << token;
      QTest::newRow("post " + t) << post << QByteArray("POST") << QByteArray(R"({"n":1})") << token;
      QTest::newRow("patch " + t) << patch << QByteArray("PATCH") << QByteArray(R"({"nome":"Zé"})")
                                  << token;
      // A DELETE without a body still sends "{}", whereas GET sends nothing at all.
      QTest::newRow("delete " + t) << del << QByteArray("DELETE") << QByteArray("{}") << token;
      QTest::newRow("delete com corpo " + t)
          << delCorpo << QByteArray("DELETE") << QByteArray(R"({"motivo":"x"})") << token;
    }
  }
  void cabecalhos() {
    QFETCH(Chamada, chamada);
    QFETCH(QByteArray, metodo);
    QFETCH(QByteArray, corpo);
    QFETCH(QString, token);
    ServidorTeste s;
    s.responder("*", "/api/x", Resposta::json(200, QJsonObject{{"ok", true}}));
    Api api(base(s), token, &nucleo::Relogio::real());
    QCOMPARE(teste::aguardar(chamada(api)).value("ok").toBool(), true);
    const auto req = s.requisicoes().at(0);
    QCOMPARE(req.metodo, metodo);
    QCOMPARE(req.cabecalho("content-type"), QByteArray("application/json"));
    // With an empty token the header must be absent altogether, not present with an empty bearer
    // value.
    QCOMPARE(req.cabecalhos.contains("authorization"), !token.isEmpty());
    if (!token.isEmpty()) QCOMPARE(req.cabecalho("authorization"), "Bearer " + token.toUtf8());
    // Bodies are compared byte for byte, so the JSON has to be compact and "é" must go out as
    // UTF-8, not as an escape.
    QCOMPARE(req.corpo, corpo);
  }

  void enviarImagemUmaParte() {
    ServidorTeste s;
    s.responder("PUT", "/api/me/avatar",
                Resposta::json(200, QJsonObject{{"user", QJsonObject{{"id", "1"}}}}));
    Api api(base(s), "tok", &nucleo::Relogio::real());
    // The length is given because the data contains zero bytes; without it the array would end at
    // the first one and the test would not show that binary content survives.
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0dados", 14);
    const auto o = teste::aguardar(api.enviarImagem("/api/me/avatar", png, "foto.png"));
    QCOMPARE(o.value("user").toObject().value("id").toString(), QStringLiteral("1"));
    const auto req = s.requisicoes().at(0);
    QCOMPARE(req.metodo, QByteArray("PUT"));
    QCOMPARE(req.cabecalho("authorization"), QByteArray("Bearer tok"));
    QVERIFY(req.cabecalho("content-type").startsWith("multipart/form-data"));
    QCOMPARE(req.partes.size(), 1);
    QCOMPARE(req.partes[0].nome, QByteArray("file"));
    QCOMPARE(req.partes[0].arquivo, QByteArray("foto.png"));
    // The type stays generic although the name ends in .png: the client does not derive it from
    // the name or the content.
    QCOMPARE(req.partes[0].tipo, QByteArray("application/octet-stream"));
    QCOMPARE(req.partes[0].dados, png);
  }

  // The file never reached the service: a redirect is a failure, and it is not followed.
  void enviarImagemNaoSegueRedirecionamento() {
    ServidorTeste s;
    Resposta r = Resposta::texto(307, QByteArray());
    r.cabecalhos.append({"Location", s.url("/outro").toEncoded()});
    s.responder("PUT", "/api/orgs/1/logo", r);
    // The target answers 200, so a client that followed the redirect would report success. This
    // makes the exception below a real test.
    s.responder("PUT", "/outro", Resposta::json(200, QJsonObject{}));
    Api api(base(s), "tok", &nucleo::Relogio::real());
    try {
      teste::aguardar(api.enviarImagem("/api/orgs/1/logo", "x", "logo.png"));
      QFAIL("a redirect was taken as success");
    } catch (const ErroApi& e) {
      QCOMPARE(e.status, 307);
      QCOMPARE(e.message, QStringLiteral("Não foi possível concluir."));
    }
    // A followed redirect could arrive a little later; the pause gives it time to be recorded
    // before the count is read.
    QTest::qWait(50);
    QCOMPARE(s.requisicoes().size(), 1);
  }

  // The bearer token never travels to another origin: a redirect there is a failure and the
  // other server hears nothing; one on the same origin is followed.
  void redirecionamento_data() {
    QTest::addColumn<Chamada>("chamada");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("mesmaOrigem");
    const Chamada get = [](const Api& a) { return a.get("/api/x"); };
    const Chamada post = [](const Api& a) { return a.post("/api/x", {{"n", 1}}); };
    const Chamada patch = [](const Api& a) { return a.patch("/api/x", {{"n", 1}}); };
    const Chamada del = [](const Api& a) { return a.delete_("/api/x"); };
    const QList<QPair<QByteArray, Chamada>> chamadas{
        {"get", get}, {"post", post}, {"patch", patch}, {"delete", del}};
    for (const auto& [nome, chamada] : chamadas) {
      // Four methods with five statuses give 20 refused rows, because clients treat these codes
      // differently: some turn POST into GET, while 307 and 308 keep method and body. Same-origin
      // rows use 307 for every method and 302 for GET only.
      for (int status : {301, 302, 303, 307, 308}) {
        QTest::newRow(nome + " " + QByteArray::number(status) + " outra origem")
            << chamada << status << false;
      }
      QTest::newRow(nome + " 307 mesma origem") << chamada << 307 << true;
    }
    QTest::newRow("get 302 mesma origem") << get << 302 << true;
  }
  void redirecionamento() {
    QFETCH(Chamada, chamada);
    QFETCH(int, status);
    QFETCH(bool, mesmaOrigem);
    ServidorTeste servico;
    ServidorTeste outro;
    // The second server counts as another origin, although both run on this machine.
    ServidorTeste& destino = mesmaOrigem ? servico : outro;
    // The redirect carries a readable JSON object of its own. If the client judged only the body,
    // it would return {"ok":true} as the answer, so the status has to be looked at first.
    Resposta r = Resposta::json(status, QJsonObject{{"ok", true}});
    r.cabecalhos.append({"Location", destino.url("/api/destino").toEncoded()});
    servico.responder("*", "/api/x", r);
    destino.responder("*", "/api/destino", Resposta::json(200, QJsonObject{{"chegou", true}}));
    Api api(base(servico), "segredo", &nucleo::Relogio::real());
    if (mesmaOrigem) {
      QCOMPARE(teste::aguardar(chamada(api)).value("chegou").toBool(), true);
      QVERIFY(std::any_of(servico.requisicoes().cbegin(), servico.requisicoes().cend(),
                          [](const apoio::Requisicao& q) { return q.caminho == "/api/destino"; }));
      return;
    }
    try {
      teste::aguardar(chamada(api));
      QFAIL("a redirect to another origin was taken as an answer");
    } catch (const ErroApi& e) {
      // The exception keeps the redirect's own status, for example 302, with the general message,
      // since the body has no message field.
      QCOMPARE(e.status, status);
      QCOMPARE(e.message, QStringLiteral("Não foi possível concluir."));
    }
    QTest::qWait(50);
    QVERIFY(outro.requisicoes().isEmpty());
  }

  // A value from data placed in a path stays one segment: it cannot climb or retarget.
  void segmentoFicaNoLugar_data() {
    QTest::addColumn<QString>("valor");
    QTest::addColumn<QString>("enviado");
    // The dots may stay, because without a real slash they do not form a parent segment. Each "/"
    // becomes %2F, which keeps the whole value between /api/orgs/ and /members.
    QTest::newRow("subida") << "../platform/users/7/deactivate"
                            << "/api/orgs/..%2Fplatform%2Fusers%2F7%2Fdeactivate/members";
    QTest::newRow("reservados") << "a b?c#d%e;f&g=h+i"
                                << "/api/orgs/a%20b%3Fc%23d%25e%3Bf%26g%3Dh%2Bi/members";
    QTest::newRow("acentos") << QStringLiteral("ação") << "/api/orgs/a%C3%A7%C3%A3o/members";
    QTest::newRow("barra invertida") << "..\\x"
                                     << "/api/orgs/..%5Cx/members";
    // Dots are refused only when they are the entire value; inside a longer name they pass
    // unchanged.
    QTest::newRow("pontos dentro") << "a..b"
                                   << "/api/orgs/a..b/members";
    QTest::newRow("simples") << "7"
                             << "/api/orgs/7/members";
  }
  void segmentoFicaNoLugar() {
    QFETCH(QString, valor);
    QFETCH(QString, enviado);
    ServidorTeste s;
    // This is where the "subida" value would lead if it were resolved as a path. The default
    // answer below accepts any other path, so the recorded path decides the test and not the
    // reply.
    s.responder("*", "/api/platform/users/7/deactivate", Resposta::json(200, QJsonObject{}));
    s.padrao(Resposta::json(200, QJsonObject{{"ok", true}}));
    Api api(base(s), "t", &nucleo::Relogio::real());
    teste::aguardar(api.post("/api/orgs/" + segmento(valor) + "/members", {}));
    QCOMPARE(s.requisicoes().size(), 1);
    // The encoded form is compared because decoding turns %2F back into "/", and then a contained
    // value would look the same as one that had climbed.
    QCOMPARE(s.requisicoes().at(0).caminhoCodificado, enviado);
  }

  // A segment that is empty or only dots would change the path's shape: refused, nothing sent.
  void segmentoRecusado_data() {
    QTest::addColumn<QString>("valor");
    QTest::newRow("vazio") << QString();
    QTest::newRow("ponto") << ".";
    QTest::newRow("dois pontos") << "..";
  }
  void segmentoRecusado() {
    QFETCH(QString, valor);
    try {
      (void)segmento(valor);
      QFAIL("accepted");
    } catch (const ErroApi& e) {
      // segmento() throws while the path is being built, before any request exists. It uses 400 as
      // if the service had refused, so callers need no separate handling.
      QCOMPARE(e.status, 400);
      QCOMPARE(e.message, QStringLiteral("Não foi possível concluir."));
    }
  }

  void falhasDeTransporte() {
    quint16 porta = 0;
    {
      // Listening on port 0 yields a free port. Leaving the block closes the listener, so
      // connecting to that number is then refused.
      QTcpServer fechado;
      QVERIFY(fechado.listen(QHostAddress::LocalHost, 0));
      porta = fechado.serverPort();
    }
    Api semServico(QStringLiteral("http://127.0.0.1:%1").arg(porta), "t", &nucleo::Relogio::real());
    QVERIFY_THROWS_EXCEPTION(ErroTransporte, teste::aguardar(semServico.get("/api/me")));

    ServidorTeste s;
    Resposta cai;
    // Here the connection succeeds and is dropped before any reply. Both cases must give
    // ErroTransporte, since neither has a status to report.
    cai.fecharSemResposta = true;
    s.responder("POST", "/api/x", cai);
    Api api(base(s), "t", &nucleo::Relogio::real());
    QVERIFY_THROWS_EXCEPTION(ErroTransporte, teste::aguardar(api.post("/api/x", {})));
  }

  void enviarImagemEsperaCabecalhos60s() {
    ServidorTeste s;
    Resposta mudo;
    mudo.semResposta = true;
    s.responder("PUT", "/api/me/avatar", mudo);
    nucleo::RelogioManual relogio;
    Api api(base(s), "t", &relogio);
    auto tarefa = api.enviarImagem("/api/me/avatar", "x", "foto.png");
    // The request must have arrived before the clock moves, so that the advance falls within the
    // wait for headers.
    QVERIFY(s.esperarRequisicoes(1));
    relogio.avancar(59s);
    // Lets the event loop run, so that a limit firing too early would have finished the task by
    // the next check. At 59 s it must be pending, and one more second ends it.
    QTest::qWait(20);
    QVERIFY(!tarefa.isReady());
    relogio.avancar(1s);
    try {
      teste::aguardar(std::move(tarefa));
      QFAIL("no time-out");
    } catch (const TempoEsgotado&) {
    } catch (const ErroTransporte&) {
      QFAIL("a time-out reported as a transport failure");
    }
  }

  void comLimiteEsgotaOuDevolve() {
    ServidorTeste s;
    Resposta mudo;
    mudo.semResposta = true;
    s.responder("GET", "/api/lento", mudo);
    s.responder("GET", "/api/rapido", Resposta::json(200, QJsonObject{{"n", 3}}));
    nucleo::RelogioManual relogio;
    // The client runs on the real clock and only comLimite on the manual one, so advancing 12 s
    // can trigger only the limit under test.
    Api api(base(s), "t", &nucleo::Relogio::real());

    auto lenta = comLimite(&relogio, 12s, api.get("/api/lento"));
    QVERIFY(s.esperarRequisicoes(1));
    relogio.avancar(12s);
    QVERIFY_THROWS_EXCEPTION(TempoEsgotado, teste::aguardar(std::move(lenta)));

    QCOMPARE(teste::aguardar(comLimite(&relogio, 12s, api.get("/api/rapido"))).value("n").toInt(),
             3);
    // An error from the call itself passes through comLimite as it is; here a path with no
    // registered answer ends in ErroApi, not in TempoEsgotado.
    QVERIFY_THROWS_EXCEPTION(ErroApi, teste::aguardar(comLimite(&relogio, 5s, api.get("/nada"))));
    // Whether the call expired, succeeded or failed, its timer must be gone. One left behind would
    // stay registered on the clock after its task had ended.
    QCOMPARE(relogio.pendentes(), 0);
  }

  // A request outstanding when its Api is dropped completes against it.
  void pedidoSobreviveAoApi() {
    ServidorTeste s;
    Resposta lenta = Resposta::json(200, QJsonObject{{"n", 7}});
    // The delay makes the reply come after the lambda below has returned and destroyed its Api.
    lenta.atrasoMs = 50;
    s.responder("GET", "/api/x", lenta);
    // The lambda is called on the spot, and its Api dies on return while the request is under way.
    // The task must therefore hold what it needs itself and not refer back to the Api object.
    nucleo::Tarefa<QJsonObject> tarefa = [&] {
      Api api(base(s), "t", &nucleo::Relogio::real());
      return api.get("/api/x");
    }();
    QCOMPARE(teste::aguardar(std::move(tarefa)).value("n").toInt(), 7);
  }
};

QTEST_GUILESS_MAIN(TesteApi)
#include "teste_api.moc"
