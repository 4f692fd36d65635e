// Bad input everywhere, and a process killed in the middle of a write.
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include "referencia/apoio_servico.h"

using apoio::Resp;
using apoio::Servico;

// Feeds the service malformed requests, hostile text, a kill during a write, loose file
// permissions and bad start arguments, and checks that it refuses cleanly and keeps its data
// whole. No service is shared between the tests: each starts its own, or the bare program, so
// their order does not matter. The tests that look at files or restart the service choose the
// database path themselves, which lets them inspect the file from outside.
class TesteServicoFalhas : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void entradaRuim_data() {
    QTest::addColumn<QByteArray>("metodo");
    QTest::addColumn<QString>("caminho");
    QTest::addColumn<QByteArray>("corpo");
    QTest::addColumn<bool>("comToken");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("erro");
    // The value alone is 70 * 1024 = 71680 bytes, enough for the body to be refused for its size
    // with 413.
    const QByteArray grande = "{\"email\":\"" + QByteArray(70 * 1024, 'a') + "\"}";
    QTest::newRow("login JSON quebrado")
        << QByteArray("POST") << "/api/auth/login" << QByteArray("{\"email\"") << false << 400
        << "invalid_json";
    // A lone string is valid JSON, but the service wants an object and reports it as invalid_json.
    QTest::newRow("login texto solto") << QByteArray("POST") << "/api/auth/login"
                                       << QByteArray("\"oi\"") << false << 400 << "invalid_json";
    QTest::newRow("login e-mail objeto")
        << QByteArray("POST") << "/api/auth/login" << QByteArray(R"({"email":{},"password":"x"})")
        << false << 400 << "invalid_field";
    QTest::newRow("esqueci corpo grande") << QByteArray("POST") << "/api/auth/forgot" << grande
                                          << false << 413 << "payload_too_large";
    QTest::newRow("esqueci sem e-mail") << QByteArray("POST") << "/api/auth/forgot"
                                        << QByteArray("{}") << false << 400 << "missing_field";
    QTest::newRow("me sem sessão")
        << QByteArray("GET") << "/api/me" << QByteArray() << false << 401 << "unauthorized";
    // Combines a null that must be ignored with a number that must not. The expected invalid_field
    // comes from the name, and the account's name has to stay as it was.
    QTest::newRow("me presença nula é ignorada, nome número não")
        << QByteArray("PATCH") << "/api/me" << QByteArray(R"({"presence":null,"name":1})") << true
        << 400 << "invalid_field";
    QTest::newRow("me método errado") << QByteArray("POST") << "/api/me" << QByteArray("{}") << true
                                      << 405 << "method_not_allowed";
    QTest::newRow("empresa lista no nome")
        << QByteArray("POST") << "/api/orgs" << QByteArray(R"({"name":["a"]})") << true << 400
        << "invalid_field";
    QTest::newRow("empresa inexistente") << QByteArray("GET") << "/api/orgs/424242" << QByteArray()
                                         << true << 404 << "org_not_found";
    QTest::newRow("convite sem token") << QByteArray("POST") << "/api/invites/accept"
                                       << QByteArray("{}") << true << 400 << "missing_field";
    QTest::newRow("convite token número")
        << QByteArray("POST") << "/api/invites/accept" << QByteArray(R"({"token":12})") << true
        << 400 << "invalid_field";
    QTest::newRow("reenvio sem sessão") << QByteArray("POST") << "/api/auth/verify/resend"
                                        << QByteArray("{}") << false << 401 << "unauthorized";
    QTest::newRow("endereço desconhecido")
        << QByteArray("GET") << "/api/nada" << QByteArray() << false << 404 << "not_found";
    QTest::newRow("foto inexistente") << QByteArray("GET") << "/api/avatars/nao-existe"
                                      << QByteArray() << false << 404 << "not_found";
    // Fails as an address, before any account is looked up. aspasEComandosSaoSoTexto covers quotes
    // in an address that does pass this check.
    QTest::newRow("injeção no e-mail")
        << QByteArray("POST") << "/api/auth/login"
        << QByteArray("{\"email\":\"x' OR '1'='1\",\"password\":\"12345678\"}") << false << 400
        << "invalid_email";
  }
  void entradaRuim() {
    // Static so that one service and one account serve all the rows; QtTest calls this function
    // once per row, and starting a process each time would be slow.
    static Servico s;
    static QByteArray token;
    // The token is set only after a successful start, so if the start fails, the next row tries
    // again.
    if (token.isEmpty()) {
      QVERIFY(s.iniciar());
      token = s.tokenDe(s.registrar("Falhas", "falhas@exemplo.com"));
    }
    QFETCH(QByteArray, metodo);
    QFETCH(QString, caminho);
    QFETCH(QByteArray, corpo);
    QFETCH(bool, comToken);
    QFETCH(int, status);
    QFETCH(QString, erro);
    const Resp r = s.pedir(metodo, caminho, corpo, comToken ? token : QByteArray());
    QCOMPARE(r.status, status);
    QCOMPARE(r.erro(), erro);
    QVERIFY(!r.mensagem().isEmpty());
    // Only the start is compared, which allows a charset after the type.
    QVERIFY(r.cabecalho("content-type").startsWith("application/json"));
    QCOMPARE(s.processo().state(), QProcess::Running);
    // Checked after every row: the session still works and the name is unchanged, so the bad
    // request altered nothing on this account.
    QCOMPARE(s.pedir("GET", "/api/me", {}, token).json.value("user").toObject().value("name"),
             QJsonValue("Falhas"));
  }

  // Quotes and SQL in a name or an address must be stored and returned letter for letter, never
  // run as part of a statement.
  void aspasEComandosSaoSoTexto() {
    Servico s;
    QVERIFY(s.iniciar());
    const QString nome = "Ana'); DROP TABLE usuarios; --";
    const QString email = "o'brien@exemplo.com";
    const QJsonObject r = s.registrar(nome, email, false);
    QCOMPARE(r.value("user").toObject().value("name").toString(), nome);
    const Resp entrada =
        s.json("POST", "/api/auth/login", {{"email", email}, {"password", "senha-boa-123"}});
    QCOMPARE(entrada.status, 200);
    // This address passes the format check and reaches the lookup. If its quotes changed the
    // query, it could match the existing account, whose password is the same.
    QCOMPARE(s.json("POST", "/api/auth/login",
                    {{"email", "x'OR'1'='1@exemplo.com"}, {"password", "senha-boa-123"}})
                 .erro(),
             QString("invalid_credentials"));
    // Shows that the table still exists and holds one row with the exact text.
    QCOMPARE(apoio::sql(s.banco(), "SELECT nome FROM usuarios"), QStringList{nome});
  }

  // Three services use the same file in turn: one saves an account, one is killed during a
  // registration, and one starts on what is left. The first account must survive and the second
  // must leave no trace.
  void mortoNoMeioDeUmaEscritaNaoDeixaMetade() {
    QTemporaryDir pasta;
    const QString banco = pasta.filePath("servico.db");
    {
      // The block ends this service before the next one opens the same file.
      Servico antes(banco);
      QVERIFY(antes.iniciar());
      QCOMPARE(antes
                   .json("POST", "/api/auth/register",
                         {{"name", "Antes"},
                          {"email", "antes@exemplo.com"},
                          {"password", "senha-boa-123"}})
                   .status,
               201);
    }
    {
      // The registration writes the account, its company, the membership, the session and the
      // confirmation link in one transaction; the process dies before the commit.
      Servico durante(banco);
      QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
      // Holds the write open for 60000 ms, longer than the 30000 ms the test waits for the signal,
      // so the kill lands inside it.
      ambiente.insert("CORVALE_SERVICO_PAUSA_ESCRITA_MS", "60000");
      QVERIFY(durante.iniciar({}, ambiente));
      QNetworkAccessManager rede;
      QNetworkRequest req(QUrl(durante.origem() + "/api/auth/register"));
      req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
      // Posted directly because s.json hands back a finished reply, and this request never gets
      // one. Declared after the network manager, the reply is deleted before it.
      std::unique_ptr<QNetworkReply> pendente(rede.post(
          req, R"({"name":"Durante","email":"durante@exemplo.com","password":"senha-boa-123"})"));
      // Waits until the service says it is writing. Killing it earlier would prove nothing about a
      // half-done transaction.
      QVERIFY(durante.esperarErro("gravando", 30000));
      durante.matar();
      // Confirms that the process was killed and did not end normally, which might have let it
      // finish or undo the write.
      QCOMPARE(durante.processo().exitStatus(), QProcess::CrashExit);
    }
    // The two checks report success differently: integrity_check returns a row with "ok", while
    // foreign_key_check returns a row per violation and therefore nothing when all is well.
    for (const char* verificacao : {"PRAGMA integrity_check", "PRAGMA foreign_key_check"})
      QCOMPARE(apoio::sql(banco, verificacao).join(','),
               QString(qstrcmp(verificacao, "PRAGMA integrity_check") == 0 ? "ok" : ""));
    QCOMPARE(apoio::sql(banco, "SELECT COUNT(*) FROM usuarios WHERE email = 'durante@exemplo.com'"),
             QStringList{"0"});
    // Looks for a company without members, the kind of remnant that a partly saved registration
    // would leave.
    QCOMPARE(apoio::sql(banco,
                        "SELECT COUNT(*) FROM empresas e WHERE NOT EXISTS "
                        "(SELECT 1 FROM membros m WHERE m.empresa_id = e.id)"),
             QStringList{"0"});

    Servico depois(banco);
    QVERIFY(depois.iniciar());
    const Resp antes = depois.json("POST", "/api/auth/login",
                                   {{"email", "antes@exemplo.com"}, {"password", "senha-boa-123"}});
    QCOMPARE(antes.status, 200);
    QCOMPARE(depois.pedir("GET", "/api/me", {}, depois.tokenDe(antes.json))
                 .json.value("organizations")
                 .toArray()
                 .size(),
             1);
    // A 201 shows that the interrupted attempt did not keep the address.
    QCOMPARE(depois
                 .json("POST", "/api/auth/register",
                       {{"name", "Durante"},
                        {"email", "durante@exemplo.com"},
                        {"password", "senha-boa-123"}})
                 .status,
             201);
  }

  // Covers both ways a database comes about: created by the service in a folder that does not
  // exist yet, and already present with wider permissions that must be narrowed.
  void arquivosSoDoDono() {
    QTemporaryDir pasta;
    // A folder the service makes, and a database left readable by an older version.
    const QString nova = pasta.filePath("dados/corvale");
    const QString antigo = pasta.filePath("antigo.db");
    apoio::sql(antigo, "CREATE TABLE x (y)");
    // Adds read access for group and others to the existing permissions, so the service has
    // something to take away.
    QFile::setPermissions(antigo, QFile::permissions(antigo) | QFile::ReadOther | QFile::ReadGroup);
    for (const QString& banco : {nova + "/servico.db", antigo}) {
      Servico s(banco);
      QVERIFY(s.iniciar());
      s.registrar("Modo", "modo@exemplo.com");
      // Checked while the service is still running, because SQLite normally deletes the -wal file
      // when the last connection closes.
      for (const QString& f : {banco, banco + "-wal"}) {
        QVERIFY2(QFileInfo::exists(f), qPrintable(f));
        // On Unix, Qt also reports the current user's rights as separate flags. They are masked
        // out, leaving read and write for the owner and nothing for group or others, which is mode
        // 0600.
        QCOMPARE(QFile::permissions(f) & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
      }
    }
    // The folder needs the execute bit as well, or its owner could not open the files in it: mode
    // 0700.
    const auto dono = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    QCOMPARE(QFile::permissions(nova) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             dono);
  }

  void recusaComecarMal_data() {
    QTest::addColumn<QStringList>("argumentos");
    QTest::addColumn<QString>("mensagem");
    QTest::newRow("porta não numérica") << QStringList{"--porta", "abc"} << "--porta";
    // Port numbers end at 65535, so 70000 is a number but not a valid port.
    QTest::newRow("porta grande") << QStringList{"--porta", "70000"} << "--porta";
    QTest::newRow("sem banco") << QStringList{"--porta", "0"} << "--banco";
    QTest::newRow("banco de versão mais nova")
        << QStringList{"--porta", "0", "--banco", "NOVO"} << "versão mais nova";
  }
  // Runs the program directly because these starts must end by themselves without ever becoming
  // ready.
  void recusaComecarMal() {
    QFETCH(QStringList, argumentos);
    QFETCH(QString, mensagem);
    QTemporaryDir pasta;
    const QString novo = pasta.filePath("novo.db");
    // Marks the file with a schema version far ahead, so the service has to decline it instead of
    // working on a layout it does not know.
    apoio::sql(novo, "PRAGMA user_version = 99");
    // The rows are built before the temporary folder exists, so the real path is put in here. Rows
    // without "NOVO" pass unchanged.
    argumentos.replaceInStrings("NOVO", novo);
    QProcess p;
    p.start(CORVALE_SERVICO_PROGRAMA, argumentos);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 2);
    // Exit code 2 is the same for all rows, so the message has to name the option or the reason at
    // fault.
    QVERIFY2(QString::fromUtf8(p.readAllStandardError()).contains(mensagem), qPrintable(mensagem));
    QVERIFY(!p.readAllStandardOutput().contains("pronto na porta"));
  }
};

QTEST_GUILESS_MAIN(TesteServicoFalhas)
#include "teste_falhas.moc"
