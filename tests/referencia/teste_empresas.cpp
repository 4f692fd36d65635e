// Companies and invites against the real service.
#include <QJsonArray>
#include <QTest>
#include <QUrlQuery>

#include "referencia/apoio_servico.h"

using apoio::Resp;
using apoio::Servico;

namespace {

// Drives one running copy of the service over HTTP through the whole life of a company: creating
// it, inviting people, joining, roles and cancelling. QtTest runs the slots in the order they are
// declared, and they build on each other. initTestCase starts the service and registers the owner,
// then criarEVer stores the company id that the invite tests put in their paths. The database is
// shared too, so tests take fresh addresses from emailNovo, and a few expected counts hold only at
// their place in the order.
struct Pessoa {
  // Kept as text because the API sends ids as JSON strings; criarEVer compares it with user_id in
  // the member list.
  QString id;
  QByteArray token;
};

} // namespace

// Only the private slots run as tests. The methods above them are plain helpers, and a slot whose
// name ends in _data supplies the rows for the slot of the same name.
class TesteServicoEmpresas : public QObject {
  Q_OBJECT
  Servico s;
  // Registered and confirmed once in initTestCase; its token stays in use until the last test.
  Pessoa dono;
  // Empty until criarEVer has passed. Running a later test alone would send requests to a path
  // with no id in it.
  QString empresa;
  // Only goes up, so no two calls of emailNovo in one run give the same address.
  int contador = 0;

  // Someone registered (with an invite, when given) who then confirmed the address.
  Pessoa nova(const QString& email, const QString& convite = {}) {
    const QJsonObject r = s.registrar("Pessoa " + email.section('@', 0, 0), email, true, convite);
    // A failure only warns here because QVERIFY returns without a value and cannot be used in a
    // function that returns a Pessoa. The caller's own checks have to catch the consequences.
    if (!s.confirmar(email)) qWarning() << "confirmação falhou:" << email;
    return {r.value("user").toObject().value("id").toString(), s.tokenDe(r)};
  }
  // Asks the service again on each call, so two calls around a confirmation show the change. A
  // reply without the field gives an empty array.
  QJsonArray empresasDe(const QByteArray& token) {
    return s.pedir("GET", "/api/me", {}, token).json.value("organizations").toArray();
  }
  QString emailNovo() { return QString("p%1@exemplo.com").arg(++contador); }
  // Always invites to the company in empresa. The whole reply is returned, not just the code, so
  // that callers can also check refusals.
  Resp convidar(const QByteArray& token, const QString& email, const QString& papel = "member") {
    return s.json("POST", "/api/orgs/" + empresa + "/invites", {{"email", email}, {"role", papel}},
                  token);
  }

private Q_SLOTS:
  // If this fails, QtTest skips all the other tests, which would have neither a service nor an
  // owner.
  void initTestCase() {
    QVERIFY(s.iniciar());
    dono = nova("dono@exemplo.com");
  }
  // Runs after each test and each data row, so a crash of the service is reported against the case
  // that caused it.
  void cleanup() { QCOMPARE(s.processo().state(), QProcess::Running); }

  // Must stay ahead of the other tests, since it sets empresa. It also fixes the starting state
  // they count from: one company, with the owner as its single member.
  void criarEVer() {
    const Resp r = s.json("POST", "/api/orgs", {{"name", "  Acme Ltda "}}, dono.token);
    QCOMPARE(r.status, 201);
    empresa = r.json.value("id").toString();
    QVERIFY(!empresa.isEmpty());
    // The name was sent as "  Acme Ltda " and comes back without the outer spaces.
    QCOMPARE(r.json.value("name").toString(), QString("Acme Ltda"));
    QCOMPARE(r.json.value("role").toString(), QString("owner"));
    // Compared as a JSON value because toBool would turn a missing field into false and hide its
    // absence. With one member the company is not shared; Bia later sees true.
    QCOMPARE(r.json.value("shared"), QJsonValue(false));
    // isNull is true only for an explicit null. A missing key is undefined in Qt and would fail,
    // so the service has to send the key even when no accent is set.
    QVERIFY(r.json.value("accent").isNull());

    const QJsonArray orgs =
        s.pedir("GET", "/api/me", {}, dono.token).json.value("organizations").toArray();
    QCOMPARE(orgs.size(), 1);
    QCOMPARE(orgs.at(0).toObject().value("id").toString(), empresa);

    const Resp ver = s.pedir("GET", "/api/orgs/" + empresa, {}, dono.token);
    QCOMPARE(ver.status, 200);
    QCOMPARE(ver.json.value("name").toString(), QString("Acme Ltda"));
    QCOMPARE(ver.json.value("role").toString(), QString("owner"));
    const QJsonArray membros = ver.json.value("members").toArray();
    QCOMPARE(membros.size(), 1);
    QCOMPARE(membros.at(0).toObject().value("user_id").toString(), dono.id);
    QCOMPARE(membros.at(0).toObject().value("role").toString(), QString("owner"));
    QVERIFY(membros.at(0).toObject().value("role_id").isNull());
    const QJsonArray permissoes = ver.json.value("permissions").toArray();
    // Looks for these three by name instead of comparing the whole list, so new permissions can be
    // added without breaking the test.
    for (const char* p : {"members.invite", "members.manage", "roles.manage"})
      QVERIFY2(permissoes.contains(QString(p)), p);
    const QJsonArray catalogo = ver.json.value("catalog").toArray();
    // Checked first because the loop below would pass without testing anything on an empty
    // catalogue.
    QVERIFY(!catalogo.isEmpty());
    for (const QJsonValue& c : catalogo)
      QVERIFY(!c.toObject().value("id").toString().isEmpty() &&
              !c.toObject().value("label").toString().isEmpty() &&
              !c.toObject().value("group").toString().isEmpty());
    QVERIFY(ver.json.value("roles").toArray().isEmpty());
  }

  void criarRecusado_data() {
    QTest::addColumn<QByteArray>("corpo");
    QTest::addColumn<bool>("comToken");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("erro");
    QTest::newRow("sem nome") << QByteArray("{}") << true << 400 << "missing_field";
    // A name made only of spaces gets the same answer as no name at all.
    QTest::newRow("nome vazio") << QByteArray(R"({"name":"   "})") << true << 400
                                << "missing_field";
    QTest::newRow("nome número") << QByteArray(R"({"name":3})") << true << 400 << "invalid_field";
    QTest::newRow("JSON quebrado") << QByteArray(R"({"name")") << true << 400 << "invalid_json";
    // The body is valid here, so the missing token is the only possible cause of the 401.
    QTest::newRow("sem sessão") << QByteArray(R"({"name":"X"})") << false << 401 << "unauthorized";
  }
  void criarRecusado() {
    QFETCH(QByteArray, corpo);
    QFETCH(bool, comToken);
    QFETCH(int, status);
    QFETCH(QString, erro);
    // Sent as raw bytes because one row holds text that is not valid JSON.
    const Resp r = s.pedir("POST", "/api/orgs", corpo, comToken ? dono.token : QByteArray());
    QCOMPARE(r.status, status);
    QCOMPARE(r.erro(), erro);
    // Still exactly one company after every row, so a refused request created nothing. This count
    // holds only until paginaDoConviteEscapa gives the owner a second company.
    QCOMPARE(s.pedir("GET", "/api/me", {}, dono.token).json.value("organizations").toArray().size(),
             1);
  }

  // An id that cannot be a number gets the same answer as one that does not exist, so clients have
  // a single case to handle.
  void verRecusado_data() {
    QTest::addColumn<QString>("id");
    QTest::newRow("inexistente") << "999999";
    QTest::newRow("não numérico") << "abc";
    QTest::newRow("zero") << "0";
  }
  void verRecusado() {
    QFETCH(QString, id);
    const Resp r = s.pedir("GET", "/api/orgs/" + id, {}, dono.token);
    QCOMPARE(r.status, 404);
    QCOMPARE(r.erro(), QString("org_not_found"));
  }

  // An outsider gets 404, the same status as for an id that does not exist, so the answer does not
  // reveal that the company is there. A member who lacks a permission gets 403 instead, as
  // papeisEPermissoes shows.
  void empresaDeOutroNaoAparece() {
    const Pessoa estranho = nova(emailNovo());
    QCOMPARE(s.pedir("GET", "/api/orgs/" + empresa, {}, estranho.token).status, 404);
    QCOMPARE(convidar(estranho.token, "x@exemplo.com").status, 404);
  }

  void conviteNoRegistroENoLink() {
    const QString emailB = emailNovo();
    const Resp c = convidar(dono.token, emailB);
    QCOMPARE(c.status, 201);
    QCOMPARE(c.json.value("email").toString(), emailB);
    const QString link = c.json.value("link").toString();
    QVERIFY(link.startsWith(s.origem() + "/convite/"));
    QVERIFY(!s.esperarLinha("Convite para " + emailB).isEmpty());

    // By code at registration: it waits for the address to be confirmed, then she is in.
    const QJsonObject b =
        s.registrar("Bia", emailB, true, c.json.value("code").toString().toLower());
    // The reply names a company only when the person has joined it, and this address is not
    // confirmed yet.
    QVERIFY(!b.contains("organization"));
    const QByteArray tokenB = s.tokenDe(b);
    QVERIFY(empresasDe(tokenB).isEmpty());
    QVERIFY(s.confirmar(emailB));
    // The token from before the confirmation is still used, so membership shows up without a new
    // login.
    QCOMPARE(empresasDe(tokenB).size(), 1);
    QCOMPARE(empresasDe(tokenB).at(0).toObject().value("id").toString(), empresa);
    QCOMPARE(empresasDe(tokenB).at(0).toObject().value("role").toString(), QString("member"));
    QCOMPARE(empresasDe(tokenB).at(0).toObject().value("shared"), QJsonValue(true));

    // By whole link, pasted later.
    const QString emailC = emailNovo();
    // This person registers without the invite and accepts it afterwards. The token field takes
    // the full link as well as the bare code, and the spaces added around it must be ignored.
    const QString linkC = convidar(dono.token, emailC).json.value("link").toString();
    const Pessoa pc = nova(emailC);
    const Resp aceito =
        s.json("POST", "/api/invites/accept", {{"token", "  " + linkC + " "}}, pc.token);
    QCOMPARE(aceito.status, 200);
    QCOMPARE(aceito.json.value("id").toString(), empresa);
    QCOMPARE(aceito.json.value("name").toString(), QString("Acme Ltda"));
    // Accepting twice is harmless for the same person.
    QCOMPARE(s.json("POST", "/api/invites/accept", {{"token", linkC}}, pc.token).status, 200);

    // The three are the owner, Bia and the person who pasted the link. The count depends on this
    // test running before the others that add members.
    const QJsonArray membros =
        s.pedir("GET", "/api/orgs/" + empresa, {}, dono.token).json.value("members").toArray();
    QCOMPARE(membros.size(), 3);
    // A used invite's page says it is gone.
    const Resp pagina = s.pedir("GET", link, {}, {}, {});
    QCOMPARE(pagina.status, 404); // already used
  }

  // The address is already confirmed, so logging in with the code joins at once and the reply
  // carries the company. The next test shows the same login for an unconfirmed account.
  void entrarComConvite() {
    const QString email = emailNovo();
    nova(email);
    const QString codigo = convidar(dono.token, email).json.value("code").toString();
    // The password has to be the one s.registrar gives its accounts, since nova never passes one.
    const Resp r = s.json("POST", "/api/auth/login",
                          {{"email", email}, {"password", "senha-boa-123"}, {"invite", codigo}});
    QCOMPARE(r.status, 200);
    QCOMPARE(r.json.value("organization").toObject().value("id").toString(), empresa);
  }

  void contaNaoConfirmadaNaoTomaOConvite_data() {
    QTest::addColumn<QString>("como");
    QTest::newRow("no registro") << "registro";
    QTest::newRow("ao entrar") << "entrada";
    QTest::newRow("colando o código") << "aceite";
    QTest::newRow("redefinindo a senha") << "redefinicao";
  }
  // Each row tries another way to use the code too early, and then all of them meet in the same
  // checks: no company, and an invite still open. Only after the address is proved may the
  // membership appear.
  void contaNaoConfirmadaNaoTomaOConvite() {
    // Someone registers the invited address before its owner: the invite must wait for proof
    // that the address is theirs.
    QFETCH(QString, como);
    const QString email = emailNovo();
    const QString codigo = convidar(dono.token, email).json.value("code").toString();
    // Only the "registro" row passes the code at registration; the others register without it and
    // present it later.
    QJsonObject conta = s.registrar("Antes", email, true, como == "registro" ? codigo : QString());
    QByteArray token = s.tokenDe(conta);
    if (como == "entrada") {
      const Resp r = s.json("POST", "/api/auth/login",
                            {{"email", email}, {"password", "senha-boa-123"}, {"invite", codigo}});
      QCOMPARE(r.status, 200);
      QVERIFY(!r.json.contains("organization"));
    } else if (como == "aceite" || como == "redefinicao") {
      // Both rows try to accept directly and must be told to confirm first. For "redefinicao" this
      // is only the first half; the reset follows below.
      const Resp r = s.json("POST", "/api/invites/accept", {{"token", codigo}}, token);
      QCOMPARE(r.status, 403);
      QCOMPARE(r.erro(), QString("email_not_verified"));
      QVERIFY(r.mensagem().contains("Confirme"));
    }
    QVERIFY(empresasDe(token).isEmpty());
    // Reads the database directly because an empty company list alone would not show whether the
    // invite had been used up. The count comes back as text, hence "1".
    QCOMPARE(apoio::sql(s.banco(),
                        "SELECT COUNT(*) FROM convites WHERE email = ? AND "
                        "aceito_em IS NULL",
                        {email}),
             QStringList{"1"});
    if (como == "redefinicao") {
      // The real owner takes the address back through a password reset, which proves it.
      QCOMPARE(s.json("POST", "/api/auth/forgot", {{"email", email}}).status, 200);
      const QString link = s.esperarLinha("Redefinição de senha para " + email).section(": ", 1);
      const QString segredo = QUrlQuery(QUrl(link)).queryItemValue("token");
      QCOMPARE(s.formulario("/auth/redefinir", {{"token", segredo},
                                                {"senha", "outra-senha-1"},
                                                {"confirmacao", "outra-senha-1"}})
                   .status,
               200);
      // From here on the token belongs to a login with the new password, so the final checks look
      // through the eyes of whoever did the reset.
      token = s.tokenDe(
          s.json("POST", "/api/auth/login", {{"email", email}, {"password", "outra-senha-1"}})
              .json);
    } else {
      QVERIFY(s.confirmar(email));
    }
    // Nobody presents the code again after the proof: confirming or resetting is enough for the
    // waiting invite to take effect, and it must do so exactly once.
    QCOMPARE(empresasDe(token).size(), 1);
    QCOMPARE(empresasDe(token).at(0).toObject().value("id").toString(), empresa);
  }

  // The status tells the cases apart: 400 for text that cannot be a code, 404 for a code with no
  // live invite, 403 for another person's, 409 for a used one and 410 for an expired one.
  void aceiteRecusado_data() {
    QTest::addColumn<QString>("caso");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("erro");
    QTest::newRow("vazio") << "vazio" << 400 << "missing_field";
    QTest::newRow("lixo") << "lixo" << 400 << "invalid_invite";
    QTest::newRow("link sem código") << "link" << 400 << "invalid_invite";
    QTest::newRow("código inexistente") << "inexistente" << 404 << "invite_not_found";
    QTest::newRow("de outro e-mail") << "outro" << 403 << "invite_email_mismatch";
    QTest::newRow("já usado por outra pessoa") << "usado" << 409 << "invite_used";
    QTest::newRow("vencido") << "vencido" << 410 << "invite_expired";
    QTest::newRow("cancelado") << "cancelado" << 404 << "invite_not_found";
  }
  void aceiteRecusado() {
    QFETCH(QString, caso);
    QFETCH(int, status);
    QFETCH(QString, erro);
    const QString email = emailNovo();
    // A fresh confirmed account for each row, so neither an unproved address nor an earlier
    // membership can be the reason for the refusal.
    const Pessoa p = nova(email);
    // Stays empty for the "vazio" row, which has no branch below and expects missing_field.
    QString token;
    if (caso == "lixo") token = "<script>";
    if (caso == "link") token = s.origem() + "/convite/";
    if (caso == "inexistente") token = "AAAAA-AAAAA";
    if (caso == "outro") token = convidar(dono.token, emailNovo()).json.value("code").toString();
    // The invite is for alvo, who uses it up by registering and confirming. When p then tries it,
    // both "used" and "wrong address" are true, and the expected 409 fixes that "used" is reported
    // first.
    if (caso == "usado") {
      const QString alvo = emailNovo();
      token = convidar(dono.token, alvo).json.value("code").toString();
      nova(alvo, token);
    }
    // Moves the expiry to 0 in the database instead of waiting. The address is new, so the update
    // touches only this invite, and it belongs to p, which leaves expiry as the only obstacle.
    if (caso == "vencido") {
      token = convidar(dono.token, email).json.value("code").toString();
      apoio::sql(s.banco(), "UPDATE convites SET expira_em = 0 WHERE email = ?", {email});
    }
    // After cancelling, the code has to look as if it had never existed, with the same answer as
    // the "inexistente" row.
    if (caso == "cancelado") {
      const Resp c = convidar(dono.token, email);
      token = c.json.value("code").toString();
      QCOMPARE(
          s.pedir("DELETE", "/api/orgs/" + empresa + "/invites/" + c.json.value("id").toString(),
                  "{}", dono.token)
              .status,
          200);
    }
    const Resp r = s.json("POST", "/api/invites/accept", {{"token", token}}, p.token);
    QCOMPARE(r.status, status);
    QCOMPARE(r.erro(), erro);
    QVERIFY(!r.mensagem().isEmpty());
    // No refusal may leave a membership behind.
    QVERIFY(s.pedir("GET", "/api/me", {}, p.token).json.value("organizations").toArray().isEmpty());
  }

  // The invite belongs to one address and the registration uses another. The second attempt,
  // without the invite, would not get 201 if the first had kept the address.
  void registroComConviteRecusadoNaoCriaConta() {
    const QString codigo = convidar(dono.token, emailNovo()).json.value("code").toString();
    const QString outro = emailNovo();
    const Resp r = s.json(
        "POST", "/api/auth/register",
        {{"name", "Outra"}, {"email", outro}, {"password", "senha-boa-123"}, {"invite", codigo}});
    QCOMPARE(r.status, 403);
    // The whole registration was undone: the address is still free.
    QCOMPARE(s.json("POST", "/api/auth/register",
                    {{"name", "Outra"}, {"email", outro}, {"password", "senha-boa-123"}})
                 .status,
             201);
  }

  void papeisEPermissoes() {
    // An administrator invites members but not administrators; a member invites nobody.
    const QString emailAdm = emailNovo();
    const QString codigo = convidar(dono.token, emailAdm, "admin").json.value("code").toString();
    // nova also confirms the address, so the administrator is already a member when this returns.
    const Pessoa adm = nova(emailAdm, codigo);
    QCOMPARE(s.pedir("GET", "/api/orgs/" + empresa, {}, adm.token).json.value("role").toString(),
             QString("admin"));
    QCOMPARE(convidar(adm.token, emailNovo(), "admin").status, 403);
    QCOMPARE(convidar(adm.token, emailNovo(), "member").status, 201);

    const QString emailMembro = emailNovo();
    const Pessoa membro =
        nova(emailMembro, convidar(dono.token, emailMembro).json.value("code").toString());
    const Resp ver = s.pedir("GET", "/api/orgs/" + empresa, {}, membro.token);
    // The permission list shown to the member has to agree with the refusal that follows.
    QVERIFY(!ver.json.value("permissions").toArray().contains(QString("members.invite")));
    const Resp r = convidar(membro.token, emailNovo());
    QCOMPARE(r.status, 403);
    QCOMPARE(r.erro(), QString("forbidden"));
    QCOMPARE(s.pedir("GET", "/api/orgs/" + empresa + "/invites", {}, membro.token).status, 403);
  }

  void conviteRecusado_data() {
    QTest::addColumn<QByteArray>("corpo");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("erro");
    QTest::newRow("sem e-mail") << QByteArray("{}") << 400 << "missing_field";
    QTest::newRow("e-mail inválido")
        << QByteArray(R"({"email":"sem-arroba"})") << 400 << "invalid_email";
    QTest::newRow("cargo desconhecido")
        << QByteArray(R"({"email":"z@exemplo.com","role":"chefe"})") << 400 << "invalid_role";
    // The role itself is valid, so the 404 can only come from role_id. The company has no custom
    // roles, so no id would match.
    QTest::newRow("cargo personalizado inexistente")
        << QByteArray(R"({"email":"z@exemplo.com","role":"member","role_id":"7"})") << 404
        << "role_not_found";
    QTest::newRow("já é membro") << QByteArray(R"({"email":"DONO@exemplo.com"})") << 409
                                 << "already_member";
  }
  void conviteRecusado() {
    QFETCH(QByteArray, corpo);
    QFETCH(int, status);
    QFETCH(QString, erro);
    // Sent as the owner, who may invite, so a refusal can only be about the body.
    const Resp r = s.pedir("POST", "/api/orgs/" + empresa + "/invites", corpo, dono.token);
    QCOMPARE(r.status, status);
    QCOMPARE(r.erro(), erro);
  }

  void listarECancelar() {
    const QString email = emailNovo();
    const Resp c = convidar(dono.token, email, "admin");
    const QJsonArray lista = s.pedir("GET", "/api/orgs/" + empresa + "/invites", {}, dono.token)
                                 .json.value("invites")
                                 .toArray();
    // Searched by address because earlier tests leave open invites in the same list, so neither
    // its size nor a position can be relied on.
    const auto achado = std::find_if(lista.begin(), lista.end(), [&](const QJsonValue& v) {
      return v.toObject().value("email").toString() == email;
    });
    // Has to come before the iterator is used, since the end position points to no element.
    QVERIFY(achado != lista.end());
    QCOMPARE(achado->toObject().value("role").toString(), QString("admin"));
    QCOMPARE(achado->toObject().value("invited_by").toString(), QString("Pessoa dono"));
    QVERIFY(!achado->toObject().value("expires_at").toString().isEmpty());

    const QString caminho = "/api/orgs/" + empresa + "/invites/" + c.json.value("id").toString();
    QCOMPARE(s.pedir("DELETE", caminho, "{}", dono.token).status, 200);
    // The second attempt proves that the first really removed the invite.
    const Resp deNovo = s.pedir("DELETE", caminho, "{}", dono.token);
    QCOMPARE(deNovo.status, 404);
    QCOMPARE(deNovo.erro(), QString("invite_not_found"));
  }

  // Needs a company of its own with markup in the name, so it posts the invite directly instead of
  // through convidar, which is tied to empresa. The owner has two companies afterwards, which is
  // why this comes last.
  void paginaDoConviteEscapa() {
    const Resp e = s.json("POST", "/api/orgs", {{"name", "<b>Tom & \"Jerry\"</b>"}}, dono.token);
    const QString id = e.json.value("id").toString();
    const Resp c =
        s.json("POST", "/api/orgs/" + id + "/invites", {{"email", emailNovo()}}, dono.token);
    // Opened without a token, as someone who has just received the link would. An open invite
    // answers 200, a used one 404.
    const Resp pagina = s.pedir("GET", c.json.value("link").toString(), {}, {}, {});
    QCOMPARE(pagina.status, 200);
    QVERIFY(pagina.corpo.contains("&lt;b&gt;Tom &amp; &quot;Jerry&quot;&lt;/b&gt;"));
    // The escaped text could appear in one place and the raw name in another, so the raw form is
    // ruled out separately.
    QVERIFY(!pagina.corpo.contains("<b>Tom"));
  }
};

QTEST_GUILESS_MAIN(TesteServicoEmpresas)
#include "teste_empresas.moc"
