// The main screen's service side against the real service: the meetings placeholder, the bell's
// read mark, and the platform administration with deactivation.
#include <QJsonArray>
#include <QTest>

#include "referencia/apoio_servico.h"

using apoio::Ouvinte;
using apoio::Resp;
using apoio::Servico;

// Checks the company, notification and administration routes of one demo service, mostly by
// comparing what two users get from the same address. `login` and `entrar` turn a demo address
// into a token, while `idDe` and direct queries supply the ids that go into the paths. State lasts
// for the whole run: a notification stays read and a deactivated account stays closed, so the
// order of the steps matters.
class TesteServicoPlataforma : public QObject {
  Q_OBJECT
  Servico s;
  QString empresa;

  // Returns the full answer and not just the token, so that a refused login can be examined.
  Resp login(const QString& email) {
    return s.json("POST", "/api/auth/login", {{"email", email}, {"password", "senha-demo"}});
  }
  QByteArray entrar(const QString& email) { return s.tokenDe(login(email).json); }
  QString idDe(const QString& email) {
    return apoio::sql(s.banco(), "SELECT id FROM usuarios WHERE email = ?", {email}).value(0);
  }
  static QString tipo(const QString& quadro) { return apoio::objeto(quadro).value("t").toString(); }

private Q_SLOTS:
  void initTestCase() {
    QVERIFY(s.iniciar({"--demo"}));
    empresa = apoio::sql(s.banco(), "SELECT id FROM empresas WHERE demo = 1").value(0);
    // An empty id would produce paths such as "/api/orgs//meetings" and failures that are hard to
    // read.
    QVERIFY(!empresa.isEmpty());
  }

  void reunioesVazias() {
    const QByteArray ana = entrar("ana@demo.corvale.local");
    const Resp r = s.pedir("GET", "/api/orgs/" + empresa + "/meetings", {}, ana);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.json.value("meetings").toArray().size(), 0);
    QCOMPARE(s.pedir("GET", "/api/orgs/" + empresa + "/meetings").status, 401);
    // Someone outside the company gets nothing.
    const QByteArray outro = s.tokenDe(s.registrar("Zé", "ze@exemplo.com"));
    // Either 403 or 404 will do; the point is that an outsider is refused.
    QVERIFY(s.pedir("GET", "/api/orgs/" + empresa + "/meetings", {}, outro).status >= 403);
  }

  void marcaDeLeitura() {
    const QByteArray carla = entrar("ana@demo.corvale.local"); // the demo mention is Ana's
    // Takes only unread rows of Ana's, since the test needs one that can still change.
    const QStringList ids = apoio::sql(
        s.banco(), "SELECT id FROM notificacoes WHERE lida_em IS NULL AND usuario_id = ?",
        {idDe("ana@demo.corvale.local")});
    QVERIFY(!ids.isEmpty());
    // Somebody else's notification is not found.
    const QByteArray bruno = entrar("bruno@demo.corvale.local");
    // Bruno's attempt comes first, while the notification is still unread.
    QCOMPARE(s.json("POST", "/api/notifications/" + ids[0] + "/read", {}, bruno).status, 404);
    QCOMPARE(s.json("POST", "/api/notifications/" + ids[0] + "/read", {}, carla).status, 200);
    const Resp cat = s.pedir("GET", "/api/orgs/" + empresa + "/channels", {}, carla);
    // Once read, the notification must drop out of the catalog. toVariant() lets the comparison
    // work whether the id arrives as a number or as text.
    for (const QJsonValue& n : cat.json.value("notifications").toArray())
      QVERIFY(n.toObject().value("id").toVariant().toString() != ids[0]);
    QCOMPARE(s.json("POST", "/api/notifications/x/read", {}, carla).status, 404);
  }

  void plataforma() {
    const QByteArray ana = entrar("ana@demo.corvale.local");
    const QByteArray diego = entrar("diego@demo.corvale.local");
    QCOMPARE(s.pedir("GET", "/api/me", {}, ana).json["user"].toObject()["platform_admin"].toBool(),
             true);
    // Being signed in is not enough: a user without the platform role gets 403, not 401.
    QCOMPARE(s.pedir("GET", "/api/platform", {}, diego).status, 403);
    const Resp lista = s.pedir("GET", "/api/platform", {}, ana);
    QCOMPARE(lista.status, 200);
    QStringList emails;
    for (const QJsonValue& u : lista.json.value("users").toArray()) {
      emails << u.toObject().value("email").toString();
      QVERIFY(u.toObject().contains("disabled"));
    }
    QVERIFY(emails.contains("diego@demo.corvale.local"));

    // Diego's open event stream is told "denied" when his account goes.
    Ouvinte o(s.porta());
    QVERIFY(o.conectar());
    o.enviar(QString(R"({"token":"%1"})").arg(QString(diego)));
    // The stream must be admitted before the deactivation, or "denied" would not prove that an
    // open one is cut off.
    QCOMPARE(tipo(o.proximo()), QString("ready"));
    const QString id = idDe("diego@demo.corvale.local");
    // Must come before Ana's call: Diego's token still works here, so the 403 is about rights,
    // even over his own account.
    QCOMPARE(s.json("POST", "/api/platform/users/" + id + "/deactivate", {}, diego).status, 403);
    // Nothing turns the account back on, so a test added after this one cannot sign in as Diego.
    QCOMPARE(s.json("POST", "/api/platform/users/" + id + "/deactivate", {}, ana).status, 200);
    QCOMPARE(tipo(o.proximo()), QString("denied"));
    // The token issued earlier stops working at once, not just new logins.
    QCOMPARE(s.pedir("GET", "/api/me", {}, diego).status, 401);
    const Resp again = login("diego@demo.corvale.local");
    QCOMPARE(again.status, 403);
    // The password is right, so the answer names the real reason.
    QCOMPARE(again.erro(), QString("account_disabled"));
    // The account stays in the list with its flag set; it is not removed.
    for (const QJsonValue& u : s.pedir("GET", "/api/platform", {}, ana).json["users"].toArray())
      if (u.toObject()["id"].toString() == id) QVERIFY(u.toObject()["disabled"].toBool());
    // A platform administrator cannot be deactivated.
    QCOMPARE(s.json("POST", "/api/platform/users/" + idDe("ana@demo.corvale.local") + "/deactivate",
                    {}, ana)
                 .status,
             403);
    QCOMPARE(s.json("POST", "/api/platform/users/99999/deactivate", {}, ana).status, 404);
  }
};

QTEST_GUILESS_MAIN(TesteServicoPlataforma)
#include "teste_plataforma.moc"
