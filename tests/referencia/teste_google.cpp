// The simulated Google sign-in against the real service: the browser pages, the redirect to the
// app's loopback port and the PKCE exchange.
#include <QCryptographicHash>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTest>
#include <QUrlQuery>

#include "referencia/apoio_servico.h"

using apoio::Resp;
using apoio::Servico;

namespace {

// The URL-safe alphabet without padding is the form PKCE prescribes, and it lets the values sit in
// queries, forms and HTML without escaping. 32 bytes become 43 characters, 16 bytes become 22.
QByteArray b64(const QByteArray& d) {
  return d.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// One sign-in attempt as the app would hold it. Each construction draws new random bytes, so a
// second Fluxo also serves as a source of well-formed values that do not match the first.
struct Fluxo {
  QByteArray verificador;
  QByteArray desafio;
  QByteArray estado;
  // The tests read the redirect from the Location header and do not follow it, so nothing has to
  // listen on this port.
  quint16 porta = 54321;

  Fluxo() {
    QByteArray bruto(32, '\0');
    // bounded(256) excludes its upper limit, so each byte takes a value from 0 to 255.
    for (char& c : bruto) c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    verificador = b64(bruto);
    // The hash covers the 43 characters of encoded text, not the 32 raw bytes, because that text
    // is what later travels as code_verifier. Hashing `bruto` here would make every honest
    // exchange fail.
    desafio = b64(QCryptographicHash::hash(verificador, QCryptographicHash::Sha256));
    estado = b64(bruto.left(16));
  }
  // What the browser is allowed to see. The verifier is left out on purpose: it goes only in the
  // later exchange, which proves that whoever redeems the code also started the flow.
  QList<QPair<QString, QString>> campos() const {
    return {{"code_challenge", desafio}, {"state", estado}, {"port", QString::number(porta)}};
  }
};

} // namespace

// Drives a demo service through the two halves of the sign-in. A Fluxo supplies the secrets,
// `escolher` posts the browser's choice and takes the code out of the redirect, and `trocar`
// redeems that code for a session. The tests spoil one input at a time and check the status, the
// error name and sometimes the database. They share one service process, so accounts made by one
// test are still there in the next; the rate limit test starts its own.
class TesteServicoGoogle : public QObject {
  Q_OBJECT
  Servico s;
  // Read from the service's output in initTestCase and spent by the test that creates Elisa's
  // account.
  QString conviteElisa;

  // The browser part: the page chose `conta` and the service redirected; answers the code.
  QString escolher(const Fluxo& f, const QList<QPair<QString, QString>>& escolha) {
    const Resp r = s.formulario("/auth/google/escolher", f.campos() + escolha);
    // Any departure from the expected redirect gives an empty string, so callers that go on to use
    // the code check isEmpty() first.
    if (r.status != 302) return {};
    const QUrl destino(QString::fromLatin1(r.cabecalho("location")));
    // The code counts only if it was sent to this machine, to the port this flow asked for and to
    // the root path.
    if (destino.host() != "127.0.0.1" || destino.port() != f.porta || destino.path() != "/")
      return {};
    const QUrlQuery q(destino);
    if (q.queryItemValue("state") != f.estado) return {};
    return q.queryItemValue("code");
  }
  // The verifier and state are separate parameters, not a Fluxo, so that a test can pair a real
  // code with a wrong one of either.
  Resp trocar(const QString& codigo, const QByteArray& verificador, const QByteArray& estado,
              const QJsonObject& extras = {}) {
    QJsonObject corpo{{"code", codigo},
                      {"code_verifier", QString(verificador)},
                      {"state", QString(estado)},
                      {"account_only", true}};
    // Extras go in last, so a key such as "invite" is added and a key already in the body would be
    // replaced.
    for (auto i = extras.begin(); i != extras.end(); ++i) corpo.insert(i.key(), i.value());
    return s.json("POST", "/api/auth/google", corpo);
  }

private Q_SLOTS:
  void initTestCase() {
    QVERIFY(s.iniciar({"--demo"}));
    const QString linha = s.esperarLinha("Convite para elisa@demo.corvale.local");
    // Takes what follows the first ": " and cuts it at the next space: "Convite para X: ABC resto"
    // gives "ABC". The length check below catches a change in the printed line before it shows up
    // as a puzzling invite error.
    conviteElisa = linha.section(": ", 1).section(' ', 0, 0);
    QCOMPARE(conviteElisa.size(), 11);
  }
  // Qt Test runs this after each test function and each data row, so a service that dies is
  // reported against the row that killed it.
  void cleanup() { QCOMPARE(s.processo().state(), QProcess::Running); }

  void paginaListaAsContasDeDemonstracao() {
    const Fluxo f;
    QUrlQuery q;
    for (const auto& [k, v] : f.campos()) q.addQueryItem(k, v);
    const Resp r =
        s.pedir("GET", "/auth/google/abrir?" + q.toString(QUrl::FullyEncoded), {}, {}, {});
    QCOMPARE(r.status, 200);
    QVERIFY(r.cabecalho("content-type").startsWith("text/html"));
    QVERIFY(r.cabecalho("content-security-policy").contains("default-src 'none'"));
    const QString html = QString::fromUtf8(r.corpo);
    QVERIFY(html.contains("Continuar como Ana Souza"));
    QVERIFY(html.contains("Continuar como Elisa Nunes"));
    QVERIFY(html.contains(">Cancelar<"));
    // The page must carry the state on to the form. The literal comparison works because base64url
    // text has no character that HTML would escape.
    QVERIFY(html.contains(QString("value=\"%1\"").arg(QString(f.estado))));

    QCOMPARE(s.pedir("GET", "/auth/google/voltar", {}, {}, {}).status, 200);
    QCOMPARE(s.pedir("GET", "/auth/google/cancelado", {}, {}, {}).status, 200);
  }

  void pedidoDoAppInvalido_data() {
    QTest::addColumn<QString>("campo");
    QTest::addColumn<QString>("valor");
    QTest::newRow("sem desafio") << "code_challenge"
                                 << "";
    // A real challenge is a SHA-256 in base64url, 43 characters long.
    QTest::newRow("desafio curto") << "code_challenge"
                                   << "abc";
    // The state is echoed into the page, so markup in it must be refused and not just carried
    // along.
    QTest::newRow("estado com HTML") << "state"
                                     << "<script>alert(1)</script>";
    QTest::newRow("porta zero") << "port"
                                << "0";
    // Above 65535. Cut down to 16 bits it would become 4464, a port that looks valid, so the range
    // has to be checked before narrowing.
    QTest::newRow("porta grande") << "port"
                                  << "70000";
    QTest::newRow("porta com texto") << "port"
                                     << "80@evil.example";
    // Qt's number parsing skips leading spaces, so a plain toInt() would read this as 80.
    QTest::newRow("porta com espaço") << "port"
                                      << " 80";
  }
  void pedidoDoAppInvalido() {
    QFETCH(QString, campo);
    QFETCH(QString, valor);
    const Fluxo f;
    QUrlQuery q;
    // Only the named field is replaced; the others stay valid, so a refusal can come from nothing
    // else.
    for (const auto& [k, v] : f.campos()) q.addQueryItem(k, k == campo ? valor : v);
    QList<QPair<QString, QString>> escolha;
    for (const auto& [k, v] : f.campos()) escolha.append(qMakePair(k, k == campo ? valor : v));
    escolha.append(qMakePair(QString("conta"), QString("demo-ana")));

    const Resp pagina =
        s.pedir("GET", "/auth/google/abrir?" + q.toString(QUrl::FullyEncoded), {}, {}, {});
    QCOMPARE(pagina.status, 400);
    QVERIFY(!pagina.corpo.contains("<script>"));
    // The form is posted without a usable page before it, since a request can reach this address
    // directly. It has to repeat the checks and must not redirect anywhere on bad input.
    const Resp r = s.formulario("/auth/google/escolher", escolha);
    QCOMPARE(r.status, 400);
    QVERIFY(r.cabecalho("location").isEmpty());
  }

  void cancelarVoltaSemCodigo() {
    const Fluxo f;
    const Resp r = s.formulario("/auth/google/escolher",
                                f.campos() + QList<QPair<QString, QString>>{{"cancelar", "1"}});
    QCOMPARE(r.status, 302);
    const QUrl destino(QString::fromLatin1(r.cabecalho("location")));
    // Without the query, what is left is scheme, host, port and path; 54321 is the default port in
    // Fluxo.
    QCOMPARE(destino.toString(QUrl::RemoveQuery), QString("http://127.0.0.1:54321/"));
    QVERIFY(!QUrlQuery(destino).hasQueryItem("code"));
    QCOMPARE(QUrlQuery(destino).queryItemValue("state"), QString(f.estado));
  }

  // `caso` names the input that pkce() spoils, and an empty `erro` marks the row that must
  // succeed.
  void pkce_data() {
    QTest::addColumn<QString>("caso");
    QTest::addColumn<QString>("erro");
    QTest::newRow("verificador certo") << "certo"
                                       << "";
    QTest::newRow("verificador errado") << "verificador"
                                        << "invalid_verifier";
    QTest::newRow("estado errado") << "estado"
                                   << "state_mismatch";
    QTest::newRow("código vencido") << "vencido"
                                    << "code_expired";
    QTest::newRow("código inventado") << "inventado"
                                      << "invalid_code";
  }
  void pkce() {
    QFETCH(QString, caso);
    QFETCH(QString, erro);
    const Fluxo f;
    // Each row gets a code of its own, because an exchange uses it up even when it fails.
    QString codigo = escolher(f, {{"conta", "demo-ana"}});
    QVERIFY(!codigo.isEmpty());
    QByteArray verificador = f.verificador, estado = f.estado;
    if (caso == "verificador") verificador = Fluxo().verificador;
    if (caso == "estado") estado = Fluxo().estado;
    // 32 fixed bytes give well-formed text that the service did not issue, so the lookup is what
    // has to fail.
    if (caso == "inventado") codigo = b64(QByteArray(32, 'x'));
    // Ages the stored codes in the database in place of waiting. The update has no WHERE clause,
    // but earlier rows are already done with their codes.
    if (caso == "vencido")
      apoio::sql(s.banco(), "UPDATE codigos_google SET criado_em = criado_em - 600000");

    const Resp r = trocar(codigo, verificador, estado);
    if (erro.isEmpty()) {
      QCOMPARE(r.status, 200);
      QVERIFY(!r.json.value("token").toString().isEmpty());
      QCOMPARE(r.json.value("user").toObject().value("email").toString(),
               QString("ana@demo.corvale.local"));
      // Shows that the returned token really opens a session.
      QCOMPARE(s.pedir("GET", "/api/me", {}, s.tokenDe(r.json)).status, 200);
    } else {
      QCOMPARE(r.status, 400);
      QCOMPARE(r.erro(), erro);
      QVERIFY(!r.mensagem().isEmpty());
      QVERIFY(!r.json.contains("token"));
    }
    // Whatever the first exchange did, the code is spent.
    if (caso != "inventado") {
      // This retry sends the right verifier and state, so only the earlier use can explain the
      // refusal. In the "vencido" row the code is both old and used, and "code_used" must win. An
      // invented code is skipped because there is nothing stored to mark.
      const Resp deNovo = trocar(codigo, f.verificador, f.estado);
      QCOMPARE(deNovo.status, 400);
      QCOMPARE(deNovo.erro(), QString("code_used"));
    }
  }

  void contaNovaPeloGoogleComConvite() {
    const Fluxo f;
    const Resp r = trocar(escolher(f, {{"conta", "demo-elisa"}}), f.verificador, f.estado,
                          {{"invite", conviteElisa}});
    QCOMPARE(r.status, 200);
    const QJsonObject u = r.json.value("user").toObject();
    QCOMPARE(u.value("name").toString(), QString("Elisa Nunes"));
    QCOMPARE(u.value("has_password"), QJsonValue(false));
    QCOMPARE(u.value("email_verified"), QJsonValue(true));
    QCOMPARE(u.value("google"), QJsonValue(true));
    // The invite puts the new account in the demo company, in contrast to the personal one tested
    // further down.
    QCOMPARE(r.json.value("organization").toObject().value("name").toString(),
             QString("Corvale Demonstração"));

    const Resp senha =
        s.json("POST", "/api/auth/login",
               {{"email", "elisa@demo.corvale.local"}, {"password", "qualquer-coisa"}});
    QCOMPARE(senha.status, 400);
    // An account without a password gets its own error, so the app can tell this apart from a
    // mistyped password.
    QCOMPARE(senha.erro(), QString("password_not_set"));
    // A second Google sign-in finds the same account.
    const Fluxo f2;
    // No invite this time: the account exists already, and the equal id shows that no second one
    // was made.
    const Resp outra = trocar(escolher(f2, {{"conta", "demo-elisa"}}), f2.verificador, f2.estado);
    QCOMPARE(outra.json.value("user").toObject().value("id"), u.value("id"));
  }

  void emailDeContaComSenhaRecusado() {
    s.registrar("Rui Local", "rui@exemplo.com");
    const Fluxo f;
    // The capitals in "RUI@" check that the clash with the registered address is found regardless
    // of case.
    const Resp r =
        s.formulario("/auth/google/escolher",
                     f.campos() + QList<QPair<QString, QString>>{{"nome", "Rui Google"},
                                                                 {"email", "RUI@exemplo.com"}});
    QCOMPARE(r.status, 409);
    QVERIFY(r.cabecalho("location").isEmpty());
    QVERIFY(QString::fromUtf8(r.corpo).contains("entre com e-mail e senha"));

    // Typed in before the password account existed: the exchange still does not take it over.
    const Fluxo f2;
    // The order matters here: code first, password account second, exchange last. The check on the
    // page has already passed by then, so the exchange must make it again.
    const QString codigo = escolher(f2, {{"nome", "Tardio"}, {"email", "tardio@exemplo.com"}});
    QVERIFY(!codigo.isEmpty());
    s.registrar("Tardio Senha", "tardio@exemplo.com");
    const Resp troca = trocar(codigo, f2.verificador, f2.estado);
    QCOMPARE(troca.status, 409);
    QCOMPARE(troca.erro(), QString("email_has_password"));
    // Reads the row itself, since a 409 answer alone would not show whether the Google identity
    // had been linked before the refusal.
    QCOMPARE(apoio::sql(s.banco(), "SELECT google_sub IS NULL FROM usuarios WHERE email = ?",
                        {"tardio@exemplo.com"}),
             QStringList{"1"});
  }

  void identidadeDigitadaSoNoMesmoNavegador() {
    const Fluxo f;
    const QString codigo = escolher(f, {{"nome", "Rui <Google>"}, {"email", "rui.g@exemplo.com"}});
    QVERIFY(!codigo.isEmpty());
    QCOMPARE(trocar(codigo, f.verificador, f.estado).status, 200);

    // Not listed on anyone's page, not even escaped.
    const Fluxo f2;
    QUrlQuery q;
    for (const auto& [k, v] : f2.campos()) q.addQueryItem(k, v);
    const QByteArray html =
        s.pedir("GET", "/auth/google/abrir?" + q.toString(QUrl::FullyEncoded), {}, {}, {}).corpo;
    QVERIFY(html.contains("Continuar como Ana Souza"));
    // Escaping changes the angle brackets but not the letters, so searching for "Rui" finds the
    // name in either form.
    QVERIFY(!html.contains("Rui"));
    QVERIFY(!html.contains("rui.g@"));

    // The same browser (its cookie) gets back in; another one typing the address does not.
    const Fluxo f3;
    QVERIFY(!escolher(f3, {{"nome", "Rui"}, {"email", "rui.g@exemplo.com"}}).isEmpty());
    QByteArray corpo;
    for (const auto& [k, v] :
         f3.campos() +
             QList<QPair<QString, QString>>{{"nome", "Intruso"}, {"email", "rui.g@exemplo.com"}})
      corpo += (corpo.isEmpty() ? "" : "&") + QUrl::toPercentEncoding(k) + '=' +
               QUrl::toPercentEncoding(v);
    // A raw connection sends exactly the headers written here, with no Cookie among them, and so
    // stands for another browser.
    apoio::Bruta outro(s.porta());
    // Content-Length counts the bytes after percent-encoding, and "Connection: close" makes the
    // service end the connection, which esperarFechar() waits for.
    outro.enviar(
        "POST /auth/google/escolher HTTP/1.1\r\nHost: x\r\nContent-Type: "
        "application/x-www-form-urlencoded\r\nConnection: close\r\nContent-Length: " +
        QByteArray::number(corpo.size()) + "\r\n\r\n" + corpo);
    QVERIFY(outro.esperarFechar());
    QCOMPARE(outro.status(), 403);
    QVERIFY(!outro.recebido().contains("Location:"));
  }

  void envioDaPaginaTemLimite() {
    // A separate process, so the sends made here do not use up the allowance of the tests that
    // share `s`.
    Servico outro;
    QVERIFY(outro.iniciar({"--demo"}));
    const auto escolha = [&] {
      const Fluxo f;
      return outro.formulario("/auth/google/escolher",
                              f.campos() + QList<QPair<QString, QString>>{{"conta", "demo-ana"}});
    };
    // The first thirty choices pass and the next is refused. Each uses a new Fluxo, so the count
    // cannot depend on the state or the challenge.
    for (int i = 0; i < 30; ++i) QCOMPARE(escolha().status, 302);
    const Resp r = escolha();
    QCOMPARE(r.status, 429);
    QVERIFY(r.cabecalho("location").isEmpty());
    QVERIFY(QString::fromUtf8(r.corpo).contains("Muitas tentativas"));
  }

  void contaNovaSemSoContaGanhaEmpresaPessoal() {
    const Fluxo f;
    // The body is built by hand because `trocar` puts "account_only" in it. Without that key, a
    // new account also gets an organization named after the user.
    const Resp r = s.json(
        "POST", "/api/auth/google",
        {{"code", escolher(f, {{"nome", "Nova Google"}, {"email", "nova.google@exemplo.com"}})},
         {"code_verifier", QString(f.verificador)},
         {"state", QString(f.estado)}});
    QCOMPARE(r.status, 200);
    QCOMPARE(r.json.value("organization").toObject().value("name").toString(),
             QString("Nova Google"));
  }

  // A missing key, a key of the wrong type and text that does not parse each have their own error
  // name.
  void trocaRecusada_data() {
    QTest::addColumn<QByteArray>("corpo");
    QTest::addColumn<QString>("erro");
    QTest::newRow("sem código") << QByteArray(R"({"code_verifier":"x","state":"y"})")
                                << "missing_field";
    QTest::newRow("código número")
        << QByteArray(R"({"code":1,"code_verifier":"x","state":"y"})") << "invalid_field";
    QTest::newRow("JSON quebrado") << QByteArray("{") << "invalid_json";
  }
  void trocaRecusada() {
    QFETCH(QByteArray, corpo);
    QFETCH(QString, erro);
    // Sent as raw bytes, because a QJsonObject could not express the broken JSON row.
    const Resp r = s.pedir("POST", "/api/auth/google", corpo);
    QCOMPARE(r.status, 400);
    QCOMPARE(r.erro(), erro);
  }
};

// Runs on a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class lives in a .cpp file.
QTEST_GUILESS_MAIN(TesteServicoGoogle)
#include "teste_google.moc"
