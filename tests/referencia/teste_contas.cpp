// Accounts against the real service: registration, sign-in and out, profile, photo, e-mail
// confirmation and password recovery.
#include <QJsonArray>
#include <QNetworkReply>
#include <QTest>
#include <QUrlQuery>

#include "referencia/apoio_servico.h"

using apoio::Resp;
using apoio::Servico;

namespace {

// Only the eight signature bytes are real; the rest is filler. The upload tests expect this to be
// accepted, so the service must not need a picture that decodes. The length is given so that the
// bytes do not depend on a terminator.
const QByteArray kPng = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(200, 'p');
// The start of a JPEG file, followed by filler in the same way.
const QByteArray kJpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(200, 'j');

// Takes what follows the last space of a service output line. It works as long as the link closes
// the line and has no space in it.
QString linkDe(const QString& linha) {
  return linha.section(' ', -1);
}

} // namespace

class TesteServicoContas : public QObject {
  Q_OBJECT
  Servico s;

private Q_SLOTS:
  void initTestCase() { QVERIFY(s.iniciar()); }
  // Runs after each data row as well, which ties a crash of the service to the input that caused
  // it.
  void cleanup() { QCOMPARE(s.processo().state(), QProcess::Running); }

  void registroEntradaESaida() {
    // The stray spaces and capitals are deliberate: the checks below expect a trimmed name and a
    // trimmed, lower-case e-mail.
    const Resp r = s.json("POST", "/api/auth/register",
                          {{"name", "  Maria Alves "},
                           {"email", " Maria@Exemplo.COM "},
                           {"password", "senha-boa-123"},
                           {"account_only", false}});
    QCOMPARE(r.status, 201);
    const QByteArray t1 = r.json.value("token").toString().toLatin1();
    QVERIFY(t1.size() >= 43);
    const QJsonObject u = r.json.value("user").toObject();
    QCOMPARE(u.value("name").toString(), QString("Maria Alves"));
    QCOMPARE(u.value("email").toString(), QString("maria@exemplo.com"));
    // Comparing as QJsonValue also checks the type. A missing field would be undefined and fail
    // here, while toBool() would turn it into false.
    QCOMPARE(u.value("email_verified"), QJsonValue(false));
    QCOMPARE(u.value("has_password"), QJsonValue(true));
    QCOMPARE(u.value("presence").toString(), QString("online"));
    QVERIFY(!u.contains("avatar_url"));
    // Without "account_only" a personal company comes with the account.
    const QJsonObject pessoal = r.json.value("organization").toObject();
    QCOMPARE(pessoal.value("name").toString(), QString("Maria Alves"));
    QCOMPARE(pessoal.value("role").toString(), QString("owner"));
    QCOMPARE(pessoal.value("shared"), QJsonValue(false));

    // Reads the account back with the new token, to show that the registration answer matches what
    // was stored.
    const Resp eu = s.pedir("GET", "/api/me", {}, t1);
    QCOMPARE(eu.status, 200);
    QCOMPARE(eu.json.value("user").toObject().value("id"), u.value("id"));
    const QJsonArray orgs = eu.json.value("organizations").toArray();
    QCOMPARE(orgs.size(), 1);
    QCOMPARE(orgs.at(0).toObject().value("id"), pessoal.value("id"));
    // The ids are JSON strings; a client that expects text would break if they became numbers.
    QVERIFY(orgs.at(0).toObject().value("id").isString());

    const Resp entrada = s.json("POST", "/api/auth/login",
                                {{"email", "MARIA@exemplo.com"}, {"password", "senha-boa-123"}});
    QCOMPARE(entrada.status, 200);
    const QByteArray t2 = entrada.json.value("token").toString().toLatin1();
    // Each sign-in opens its own session with its own token. The sign-out below depends on that to
    // end one and leave the other.
    QVERIFY(!t2.isEmpty() && t2 != t1);

    QCOMPARE(s.json("POST", "/api/auth/logout", {}, t2).status, 200);
    const Resp depois = s.pedir("GET", "/api/me", {}, t2);
    QCOMPARE(depois.status, 401);
    QCOMPARE(depois.erro(), QString("unauthorized"));
    // A token that has been signed out is refused even for signing out again.
    QCOMPARE(s.json("POST", "/api/auth/logout", {}, t2).status, 401);
    // The other session is untouched.
    QCOMPARE(s.pedir("GET", "/api/me", {}, t1).status, 200);
  }

  void soContaNaoCriaEmpresa() {
    // Later tests need this account, with this name and the password "senha-boa-123". Change them
    // together.
    const QJsonObject r = s.registrar("Sem Empresa", "sem@exemplo.com", true);
    QVERIFY(!r.contains("organization"));
    const Resp eu = s.pedir("GET", "/api/me", {}, s.tokenDe(r));
    QVERIFY(eu.json.value("organizations").toArray().isEmpty());
  }

  void senhaContaCaracteresNaoBytes() {
    // Eight accented letters are eight characters, even though they take sixteen bytes.
    const Resp r = s.json("POST", "/api/auth/register",
                          {{"name", "Acentos"},
                           {"email", "acentos@exemplo.com"},
                           {"password", "áéíóúçãõ"},
                           {"account_only", true}});
    QCOMPARE(r.status, 201);
    // Signing in with the same letters shows that they reach the hash unchanged on both paths.
    QCOMPARE(s.json("POST", "/api/auth/login",
                    {{"email", "acentos@exemplo.com"}, {"password", "áéíóúçãõ"}})
                 .status,
             200);
  }

  void registroRecusado_data() {
    QTest::addColumn<QByteArray>("corpo");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("erro");
    QTest::newRow("JSON quebrado") << QByteArray("{\"name\":") << 400 << "invalid_json";
    // Valid JSON, but not an object, gets the same error as broken JSON.
    QTest::newRow("lista") << QByteArray("[1]") << 400 << "invalid_json";
    QTest::newRow("sem e-mail") << QByteArray(R"({"name":"A","password":"12345678"})") << 400
                                << "missing_field";
    QTest::newRow("e-mail inválido")
        << QByteArray(R"({"name":"A","email":"a@b","password":"12345678"})") << 400
        << "invalid_email";
    // Seven characters. Eight pass, as the accented password above shows, so this is the longest
    // one that is too short.
    QTest::newRow("senha curta") << QByteArray(
                                        R"({"name":"A","email":"a@b.com","password":"1234567"})")
                                 << 400 << "weak_password";
    // Only spaces: the name is empty once trimmed and so counts as missing, not as invalid.
    QTest::newRow("sem nome") << QByteArray(
                                     R"({"name":"  ","email":"a@b.com","password":"12345678"})")
                              << 400 << "missing_field";
    // 81 characters. The body is joined from pieces because the name is generated.
    QTest::newRow("nome longo") << QByteArray(R"({"name":")" + QByteArray(81, 'n') +
                                              R"(","email":"a@b.com","password":"12345678"})")
                                << 400 << "invalid_name";
    // A wrong JSON type is refused as it is; the number is not turned into the text "7".
    QTest::newRow("nome número") << QByteArray(
                                        R"({"name":7,"email":"a@b.com","password":"12345678"})")
                                 << 400 << "invalid_field";
    QTest::newRow("account_only texto")
        << QByteArray(
               R"({"name":"A","email":"a@b.com","password":"12345678","account_only":"sim"})")
        << 400 << "invalid_field";
    // Differs from the account made by soContaNaoCriaEmpresa only in its capitals, so it is taken
    // only if both are compared in the same case.
    QTest::newRow("e-mail repetido")
        << QByteArray(R"({"name":"A","email":"SEM@exemplo.com","password":"12345678"})") << 409
        << "email_taken";
    QTest::newRow("convite inexistente")
        << QByteArray(
               R"({"name":"A","email":"novo@b.com","password":"12345678","invite":"AAAAA-AAAAA"})")
        << 404 << "invite_not_found";
  }
  void registroRecusado() {
    QFETCH(QByteArray, corpo);
    QFETCH(int, status);
    QFETCH(QString, erro);
    // Sends the bytes untouched. The json() helper takes fields, so it could not send a broken
    // body or a list.
    const Resp r = s.pedir("POST", "/api/auth/register", corpo);
    QCOMPARE(r.status, status);
    QCOMPARE(r.erro(), erro);
    QVERIFY(!r.mensagem().isEmpty());
    // Nothing of a refused registration stays behind.
    QCOMPARE(apoio::sql(s.banco(), "SELECT COUNT(*) FROM usuarios WHERE email = 'novo@b.com'"),
             QStringList{"0"});
  }

  void entradaRecusada_data() {
    QTest::addColumn<QString>("email");
    // A QJsonValue column lets one row send a number where text is expected.
    QTest::addColumn<QJsonValue>("senha");
    QTest::addColumn<QString>("erro");
    // This row and the next expect the same answer, so a caller cannot tell a wrong password from
    // an account that does not exist.
    QTest::newRow("senha errada") << "sem@exemplo.com" << QJsonValue("senha-ruim-123")
                                  << "invalid_credentials";
    QTest::newRow("conta inexistente")
        << "ninguem@exemplo.com" << QJsonValue("senha-boa-123") << "invalid_credentials";
    QTest::newRow("senha vazia") << "sem@exemplo.com" << QJsonValue("") << "missing_field";
    QTest::newRow("senha número") << "sem@exemplo.com" << QJsonValue(12345678) << "invalid_field";
    QTest::newRow("sem e-mail") << "" << QJsonValue("senha-boa-123") << "missing_field";
  }
  void entradaRecusada() {
    QFETCH(QString, email);
    QFETCH(QJsonValue, senha);
    QFETCH(QString, erro);
    const Resp r = s.json("POST", "/api/auth/login", {{"email", email}, {"password", senha}});
    QCOMPARE(r.status, 400);
    QCOMPARE(r.erro(), erro);
    QVERIFY(!r.mensagem().isEmpty());
  }

  void entradasErradasSeguramOEmail() {
    const QString email = "freio@exemplo.com";
    s.registrar("Freio", email);
    const auto entrar = [&](const QString& e, const QString& senha) {
      return s.json("POST", "/api/auth/login", {{"email", e}, {"password", senha}});
    };
    // All five failures still get the ordinary error. The hold shows from the sixth try on, which
    // is why the right password is tried next.
    for (int i = 0; i < 5; ++i)
      QCOMPARE(entrar(email, "senha-errada-1").erro(), QString("invalid_credentials"));
    // Held back now, even with the right password; other e-mails are not.
    const Resp r = entrar(email, "senha-boa-123");
    QCOMPARE(r.status, 429);
    QCOMPARE(r.erro(), QString("too_many_attempts"));
    QVERIFY(r.mensagem().contains("Aguarde"));
    // A second account from the same address can still sign in, so the hold above belongs to the
    // e-mail and not to the address.
    s.registrar("Livre", "livre@exemplo.com");
    QCOMPARE(entrar("livre@exemplo.com", "senha-boa-123").status, 200);
  }

  void entradasErradasSeguramOEndereco() {
    // A separate service, because the hold falls on the address that all the tests share and would
    // block their later sign-ins.
    Servico outro;
    QVERIFY(outro.iniciar());
    std::vector<QNetworkReply*> pedidos;
    // Twenty different e-mails with one failure each: none gets near the five that hold back an
    // e-mail, so only the address can reach its limit.
    for (int i = 0; i < 20; ++i)
      pedidos.push_back(outro.comecar(
          "POST", "/api/auth/login",
          {{"email", QString("n%1@exemplo.com").arg(i)}, {"password", "senha-errada-1"}}));
    // All twenty must be answered before the next try, so that their failures have been counted by
    // then.
    for (QNetworkReply* r : pedidos) QCOMPARE(Servico::terminar(r).status, 400);
    // This e-mail was never tried before. Only the address can be the reason for the 429.
    const Resp r = outro.json("POST", "/api/auth/login",
                              {{"email", "mais-um@exemplo.com"}, {"password", "senha-errada-1"}});
    QCOMPARE(r.status, 429);
    QCOMPARE(r.erro(), QString("too_many_attempts"));
  }

  void hashesNaoSeguramOsOutrosPedidos() {
    Servico outro;
    QVERIFY(outro.iniciar());
    outro.registrar("Fila", "fila@exemplo.com");
    // Known and unknown addresses alike wait for a hash on the workers.
    std::vector<QNetworkReply*> entradas;
    // Odd turns use the registered e-mail and even turns unknown ones. All are started without
    // waiting, to keep the hashing busy.
    for (int i = 0; i < 8; ++i)
      entradas.push_back(outro.comecar(
          "POST", "/api/auth/login",
          {{"email", i % 2 ? QString("fila@exemplo.com") : QString("ninguem%1@exemplo.com").arg(i)},
           {"password", "senha-boa-123"}}));
    // A bare socket is used because Qt's network manager opens at most six connections to one
    // host. A ninth request made through it would wait on the client side and say nothing about
    // the service.
    apoio::Bruta b(outro.porta());
    b.enviar("GET /api/me HTTP/1.1\r\nHost: x\r\n\r\n");
    QVERIFY(b.esperar("unauthorized"));
    // The last sign-in must still be running at this point; otherwise the quick answer above would
    // not show that it overtook the hashing.
    QVERIFY(!entradas.back()->isFinished());
    // For example, i = 3 is the registered account and gives 200, while i = 4 is unknown and gives
    // 400.
    for (size_t i = 0; i < entradas.size(); ++i)
      QCOMPARE(Servico::terminar(entradas[i]).status, i % 2 ? 200 : 400);
  }

  void perfil() {
    // The last argument, false, brings a personal company with the account; the rename check below
    // needs one.
    const QJsonObject conta = s.registrar("Paulo Reis", "paulo@exemplo.com", false);
    const QByteArray t = s.tokenDe(conta);
    const Resp r = s.json("PATCH", "/api/me", {{"name", "  Paulo R. "}, {"presence", "busy"}}, t);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.json.value("user").toObject().value("name").toString(), QString("Paulo R."));
    QCOMPARE(r.json.value("user").toObject().value("presence").toString(), QString("busy"));
    // Asks again instead of relying on the PATCH answer, to show that the change was stored.
    const QJsonObject eu = s.pedir("GET", "/api/me", {}, t).json;
    QCOMPARE(eu.value("user").toObject().value("presence").toString(), QString("busy"));
    // The personal company keeps its owner's name, so it is still told apart as personal.
    QCOMPARE(eu.value("organizations").toArray().at(0).toObject().value("name").toString(),
             QString("Paulo R."));
    // An empty change answers the user unchanged.
    QCOMPARE(s.json("PATCH", "/api/me", {}, t).json.value("user").toObject().value("name"),
             QJsonValue("Paulo R."));
  }

  void perfilRecusado_data() {
    QTest::addColumn<QByteArray>("corpo");
    QTest::addColumn<QString>("erro");
    // A known word for a presence, but not one that a user may set.
    QTest::newRow("presença desconhecida")
        << QByteArray(R"({"presence":"offline"})") << "invalid_presence";
    QTest::newRow("presença número") << QByteArray(R"({"presence":1})") << "invalid_field";
    QTest::newRow("nome vazio") << QByteArray(R"({"name":" "})") << "missing_field";
    QTest::newRow("nome lista") << QByteArray(R"({"name":["x"]})") << "invalid_field";
    QTest::newRow("nome com quebra") << QByteArray(R"({"name":"a\nb"})") << "invalid_name";
    // U+202E shows what follows from right to left, so "gpj.exe" would appear as "exe.jpg".
    QTest::newRow("inversão bidirecional")
        << QByteArray(R"({"name":"Ana \u202Egpj.exe"})") << "invalid_name";
    QTest::newRow("isolamento bidirecional")
        << QByteArray(R"({"name":"Ana \u2066x\u2069"})") << "invalid_name";
    // The zero-width space cannot be seen, so this name would look just like "Ana".
    QTest::newRow("espaço de largura zero")
        << QByteArray(R"({"name":"An\u200Ba"})") << "invalid_name";
    QTest::newRow("marca de ordem") << QByteArray(R"({"name":"\uFEFFAna"})") << "invalid_name";
    // The two escapes are a surrogate pair for one character, U+E0041. A check that looks at
    // single UTF-16 units would miss it.
    QTest::newRow("caractere de etiqueta")
        << QByteArray(R"({"name":"Ana\uDB40\uDC41"})") << "invalid_name";
  }

  void nomeComEmojiEJuntoresAceito_data() {
    QTest::addColumn<QString>("nome");
    // U+200D joins the two emoji into one. It and the U+200C below are format characters like the
    // refused U+200B, so a rule that refused the whole category would break these names.
    QTest::newRow("ZWJ") << QString::fromUtf8("Ana \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB");
    QTest::newRow("seletor de variação") << QString::fromUtf8("Ana \xE2\x9D\xA4\xEF\xB8\x8F");
    // Two Arabic-script letters with U+200C between them, which keeps them from joining; Persian
    // spelling needs it.
    QTest::newRow("ZWNJ") << QString::fromUtf8("\xD9\x85\xE2\x80\x8C\xD9\x86");
  }
  void nomeComEmojiEJuntoresAceito() {
    QFETCH(QString, nome);
    const QByteArray t =
        s.tokenDe(s.json("POST", "/api/auth/login",
                         {{"email", "sem@exemplo.com"}, {"password", "senha-boa-123"}})
                      .json);
    const Resp r = s.json("PATCH", "/api/me", {{"name", nome}}, t);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.json.value("user").toObject().value("name").toString(), nome);
    // Puts the old name back, because perfilRecusado compares against "Sem Empresa" later on.
    QCOMPARE(s.json("PATCH", "/api/me", {{"name", "Sem Empresa"}}, t).status, 200);
  }
  void perfilRecusado() {
    QFETCH(QByteArray, corpo);
    QFETCH(QString, erro);
    const QByteArray t =
        s.tokenDe(s.json("POST", "/api/auth/login",
                         {{"email", "sem@exemplo.com"}, {"password", "senha-boa-123"}})
                      .json);
    const Resp r = s.pedir("PATCH", "/api/me", corpo, t);
    QCOMPARE(r.status, 400);
    QCOMPARE(r.erro(), erro);
    // A refused change must leave the stored name as it was.
    QCOMPARE(s.pedir("GET", "/api/me", {}, t).json.value("user").toObject().value("name"),
             QJsonValue("Sem Empresa"));
    // The same bad body without a token gives 401 and not 400, so the session is checked before
    // the content.
    QCOMPARE(s.pedir("PATCH", "/api/me", corpo).status, 401);
  }

  void foto() {
    const QByteArray t = s.tokenDe(s.registrar("Foto", "foto@exemplo.com"));
    const Resp png = s.enviarArquivo("/api/me/avatar", kPng, t);
    QCOMPARE(png.status, 200);
    const QString url = png.json.value("user").toObject().value("avatar_url").toString();
    // The address is absolute and starts with the service's own origin, so a client can load it as
    // it stands.
    QVERIFY(url.startsWith(s.origem() + "/"));
    // The request carries no token: whoever has the link can load the photo.
    const Resp imagem = s.pedir("GET", url);
    QCOMPARE(imagem.status, 200);
    QCOMPARE(imagem.corpo, kPng);
    QCOMPARE(imagem.cabecalho("content-type"), QByteArray("image/png"));

    const Resp jpeg = s.enviarArquivo("/api/me/avatar", kJpeg, t);
    QCOMPARE(jpeg.status, 200);
    const QString url2 = jpeg.json.value("user").toObject().value("avatar_url").toString();
    // A new photo gets a new address, so a cached copy of the old one cannot be shown in its
    // place. The old address stops working, as checked below.
    QVERIFY(url2 != url);
    QCOMPARE(s.pedir("GET", url2).cabecalho("content-type"), QByteArray("image/jpeg"));
    QCOMPARE(s.pedir("GET", url).status, 404);

    const Resp sem = s.pedir("DELETE", "/api/me/avatar", "{}", t);
    QCOMPARE(sem.status, 200);
    QVERIFY(!sem.json.value("user").toObject().contains("avatar_url"));
    // Removing the photo also ends its address; it does not just drop the field from the profile.
    QCOMPARE(s.pedir("GET", url2).status, 404);
  }

  void fotoRecusada_data() {
    QTest::addColumn<QByteArray>("dados");
    QTest::addColumn<QByteArray>("campo");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("erro");
    QTest::newRow("GIF") << QByteArray("GIF89a") + QByteArray(100, 'g') << QByteArray("file") << 400
                         << "invalid_image";
    // The bytes decide: without a known signature the upload is refused.
    QTest::newRow("texto com nome de PNG")
        << QByteArray("não sou imagem") << QByteArray("file") << 400 << "invalid_image";
    QTest::newRow("vazio") << QByteArray() << QByteArray("file") << 400 << "invalid_image";
    // The image is good but sits under another field name, so the error is about the field and not
    // the picture.
    QTest::newRow("outro campo") << kPng << QByteArray("foto") << 400 << "missing_field";
    // A valid signature plus 5 MB makes 5242888 bytes. Only the size can be the reason for the
    // refusal.
    QTest::newRow("acima do limite")
        << QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(5 * 1024 * 1024, 'x')
        << QByteArray("file") << 413 << "payload_too_large";
  }
  void fotoRecusada() {
    QFETCH(QByteArray, dados);
    QFETCH(QByteArray, campo);
    QFETCH(int, status);
    QFETCH(QString, erro);
    // Counts the rows, so that each one registers a fresh e-mail (recusada1, recusada2 and so on);
    // a repeated one would be refused as taken.
    static int n = 0;
    ++n;
    const QByteArray t = s.tokenDe(s.registrar("Foto", QString("recusada%1@exemplo.com").arg(n)));
    const Resp r = s.enviarArquivo("/api/me/avatar", dados, t, campo);
    QCOMPARE(r.status, status);
    QCOMPARE(r.erro(), erro);
    QVERIFY(!s.pedir("GET", "/api/me", {}, t).json.value("user").toObject().contains("avatar_url"));
  }

  void fotoSemMultipart() {
    const QByteArray t = s.tokenDe(s.registrar("Json", "json@exemplo.com"));
    // The token is valid, so the request gets as far as the body, and it is the plain JSON that is
    // refused.
    const Resp r = s.pedir("PUT", "/api/me/avatar", "{}", t);
    QCOMPARE(r.status, 400);
    QCOMPARE(r.erro(), QString("invalid_multipart"));
    QCOMPARE(s.enviarArquivo("/api/me/avatar", kPng, "token-falso").status, 401);
  }

  void confirmacaoDeEmail() {
    const QByteArray t = s.tokenDe(s.registrar("Confirma", "confirma@exemplo.com"));
    // The service prints the link on its output, and the test reads it there instead of from a
    // mailbox. Waiting is needed because the line may come after the registration answer.
    const QString primeiro =
        linkDe(s.esperarLinha("Confirmação de e-mail para confirma@exemplo.com"));
    QVERIFY(primeiro.startsWith(s.origem() + "/auth/verificar?token="));

    // A resend prints a new link; only the newest one works.
    QCOMPARE(s.json("POST", "/api/auth/verify/resend", {}, t).status, 200);
    // Filled by the polling below. The wait's own result is dropped because the check after it
    // fails anyway while this is empty.
    QString segundo;
    (void)QTest::qWaitFor([&] {
      const QStringList ls = s.linhas().filter("Confirmação de e-mail para confirma@exemplo.com");
      // One line is still the link from the registration. Only when there are two is the last one
      // the resent link.
      segundo = ls.size() >= 2 ? linkDe(ls.last()) : QString();
      return !segundo.isEmpty();
    });
    QVERIFY(!segundo.isEmpty() && segundo != primeiro);
    // The old link is tried first, which also shows that a refused link does not use up the newer
    // one.
    QCOMPARE(s.pedir("GET", primeiro, {}, {}, {}).status, 400);

    const Resp pagina = s.pedir("GET", segundo, {}, {}, {});
    QCOMPARE(pagina.status, 200);
    QVERIFY(pagina.cabecalho("content-type").startsWith("text/html"));
    QCOMPARE(s.pedir("GET", "/api/me", {}, t).json.value("user").toObject().value("email_verified"),
             QJsonValue(true));
    // The link has been used by now, so opening it again is refused.
    QCOMPARE(s.pedir("GET", segundo, {}, {}, {}).status, 400);

    const Resp deNovo = s.json("POST", "/api/auth/verify/resend", {}, t);
    QCOMPARE(deNovo.status, 400);
    QCOMPARE(deNovo.erro(), QString("already_verified"));
    QCOMPARE(s.json("POST", "/api/auth/verify/resend", {}).status, 401);
  }

  void recuperacaoDeSenha() {
    const QByteArray antigo = s.tokenDe(s.registrar("Esquece", "esquece@exemplo.com"));
    // An unknown address gets the same 200 as a known one, so the answer does not reveal who has
    // an account.
    QCOMPARE(s.json("POST", "/api/auth/forgot", {{"email", "ninguem@exemplo.com"}}).status, 200);
    QCOMPARE(s.json("POST", "/api/auth/forgot", {{"email", " Esquece@Exemplo.com"}}).status, 200);
    const QString link = linkDe(s.esperarLinha("Redefinição de senha para esquece@exemplo.com"));
    QVERIFY(link.startsWith(s.origem() + "/auth/redefinir?token="));
    // Checked after the line for the known address has appeared. That request was sent second, so
    // a line for the unknown one would normally be here already.
    QVERIFY(s.linhas().filter("ninguem@exemplo.com").isEmpty());

    // Opening the form must not spend the token, since the submissions below still need it.
    const Resp form = s.pedir("GET", link, {}, {}, {});
    QCOMPARE(form.status, 200);
    QVERIFY(form.corpo.contains("name=\"senha\""));
    const QString token = QUrlQuery(QUrl(link)).queryItemValue("token");
    // Too short, and the next one has a confirmation that differs. Neither uses up the token, as
    // the third submission goes through with it.
    QCOMPARE(s.formulario("/auth/redefinir",
                          {{"token", token}, {"senha", "curta"}, {"confirmacao", "curta"}})
                 .status,
             400);
    QCOMPARE(
        s.formulario("/auth/redefinir",
                     {{"token", token}, {"senha", "nova senha+1"}, {"confirmacao", "outra senha"}})
            .status,
        400);
    // The password holds a space and a plus sign on purpose. In a form "+" stands for a space and
    // a real plus is sent as "%2B", so wrong decoding would store another password and the JSON
    // sign-in below would fail.
    QCOMPARE(
        s.formulario("/auth/redefinir",
                     {{"token", token}, {"senha", "nova senha+1"}, {"confirmacao", "nova senha+1"}})
            .status,
        200);
    // The old password and the open sessions end; the link works once.
    QCOMPARE(s.pedir("GET", "/api/me", {}, antigo).status, 401);
    QCOMPARE(s.json("POST", "/api/auth/login",
                    {{"email", "esquece@exemplo.com"}, {"password", "senha-boa-123"}})
                 .status,
             400);
    QCOMPARE(s.json("POST", "/api/auth/login",
                    {{"email", "esquece@exemplo.com"}, {"password", "nova senha+1"}})
                 .status,
             200);
    // A valid new password, so only the spent token can be the reason for the refusal.
    QCOMPARE(s.formulario("/auth/redefinir", {{"token", token},
                                              {"senha", "terceira-senha"},
                                              {"confirmacao", "terceira-senha"}})
                 .status,
             400);
    // An empty address is a mistake in the form and is reported, unlike an unknown one, which gets
    // a 200.
    const Resp semEmail = s.json("POST", "/api/auth/forgot", {{"email", ""}});
    QCOMPARE(semEmail.status, 400);
    QCOMPARE(semEmail.mensagem(), QString("Informe seu e-mail."));
  }
};

QTEST_GUILESS_MAIN(TesteServicoContas)
#include "teste_contas.moc"
