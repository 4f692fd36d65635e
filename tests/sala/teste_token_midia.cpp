// Access tokens against known vectors and against LiveKit's own server SDK.
#include <QtTest>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "token_midia.h"

using namespace sala;

namespace {

const ChavesMidia chaves{QStringLiteral("APIchave"), QByteArrayLiteral("segredo-de-teste")};
// A fixed moment passed in place of the clock, so that tokens are reproducible byte for byte and
// expiry limits can be tested to the second.
constexpr qint64 emitidoEm = 1700000000;

// Made outside this code (Python's hmac) from the claims of `alice()` below.
const QByteArray vetorAlice =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
    "eyJleHAiOjE3MDAwMjE2MDAsImlhdCI6MTcwMDAwMDAwMCwiaXNzIjoiQVBJY2hhdmUiLCJuYW1lIjoiQWxpY2UiLCJuYm"
    "YiOjE3MDAwMDAwMDAsInN1YiI6ImFsaWNlIiwidmlkZW8iOnsiY2FuUHVibGlzaCI6dHJ1ZSwiY2FuUHVibGlzaERhdGEi"
    "OnRydWUsImNhblN1YnNjcmliZSI6dHJ1ZSwicm9vbSI6InNhbGEtMSIsInJvb21Kb2luIjp0cnVlfX0."
    "rFzhbqB6SY3fmiuazTAaj2EZMI3rpF1cTeUJuZh6HU0";

// Stands in for the server's key table: verificarToken calls it with the issuer named in the
// token. An empty optional means an unknown key, which is a different refusal from a bad
// signature.
std::optional<QByteArray> segredoDe(const QString& chave) {
  if (chave == chaves.chave) return chaves.segredo;
  return std::nullopt;
}

// JWT parts use the URL-safe alphabet without "=" padding. The verifier refuses padded parts, so
// tokens built here must leave it out.
QByteArray b64(const QByteArray& b) {
  return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// A token with any payload, signed with the test secret.
QByteArray assinado(const QJsonObject& corpo, const QByteArray& alg = "HS256") {
  // The header is written by hand so that alg can name something else. The signature is
  // HMAC-SHA256 whatever alg says, so a token marked "none" can be refused only for its declared
  // algorithm.
  const QByteArray conteudo = b64("{\"alg\":\"" + alg + "\",\"typ\":\"JWT\"}") + '.' +
                              b64(QJsonDocument(corpo).toJson(QJsonDocument::Compact));
  return conteudo + '.' +
         b64(QMessageAuthenticationCode::hash(conteudo, chaves.segredo,
                                              QCryptographicHash::Sha256));
}

// The smallest body that verifies: issuer, identity, expiry and a video grant with room and
// roomJoin. The refusal rows change one claim of it at a time, so each error has a single cause.
QJsonObject corpoValido() {
  return QJsonObject{{"iss", "APIchave"},
                     {"sub", "bia"},
                     {"exp", emitidoEm + 600},
                     {"video", QJsonObject{{"room", "sala-1"}, {"roomJoin", true}}}};
}

QString interop() {
  return QStringLiteral(CORVALE_INTEROP);
}

} // namespace

class TesteTokenMidia : public QObject {
  Q_OBJECT

private:
  // Runs the Node helper with LiveKit's server SDK; skips where `./dev setup` has not installed it.
  QByteArray node(const QStringList& argumentos) {
    // An empty result covers several outcomes: SDK not installed, no end within 30 s, or a
    // non-zero exit code. Callers have to tell a skip from a refusal themselves.
    if (!QFile::exists(interop() + "/node_modules/livekit-server-sdk/package.json")) return {};
    QProcess p;
    p.setWorkingDirectory(interop());
    p.start("node", QStringList{interop() + "/token.mjs"} + argumentos);
    if (!p.waitForFinished(30000)) return {};
    return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray{};
  }

private Q_SLOTS:
  void emiteOVetorConhecido() {
    Reivindicacoes r;
    r.identidade = "alice";
    r.nome = "Alice";
    r.naoAntes = emitidoEm;
    // 21600 s is six hours, so exp is 1700021600. The grants not set here come from the defaults
    // of Concessao and are part of the expected bytes; changing a default, the claim order or the
    // spacing breaks the comparison.
    r.expira = emitidoEm + 21600;
    r.video.sala = "sala-1";
    QCOMPARE(emitirToken(chaves, r), vetorAlice);
  }

  // RFC 7515, appendix A.1: a correct signature with claims that grant no room.
  void assinaturaDaRfc() {
    const QByteArray token =
        "eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9."
        "eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cn"
        "Vl"
        "fQ.dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
    const auto chave = QByteArray::fromHex(
        "0323354b2b0fa5bc837e0665777ba68f5ab328e6f054c928a90f84b2d2502ebfd3fb5a92d20647ef968ab4c377"
        "6"
        "23d223d2e2172052e4f08c0cd9af567d080a3");
    // The issuer of this token is "joe", so it needs a lookup of its own with the binary key
    // above.
    const auto busca = [&](const QString& k) -> std::optional<QByteArray> {
      if (k == "joe") return chave;
      return std::nullopt;
    };
    auto v = verificarToken(token, busca, 1300819380);
    // Getting as far as the complaint about the missing video grant shows that the signature and
    // the time were accepted first. The altered token below must stop earlier, at the signature.
    QCOMPARE(v.status, 401);
    QCOMPARE(v.erro, QString::fromUtf8("token sem permissão de vídeo"));
    QByteArray adulterado = token;
    // Changes the last character but one, because the final one of a 32-byte signature holds two
    // unused bits: 43 characters carry 258 bits for 256. A change there could decode to the same
    // bytes. Here the token ends in "Xk", so X becomes j.
    adulterado[adulterado.size() - 2] = adulterado.back() == 'k' ? 'j' : 'k';
    QCOMPARE(verificarToken(adulterado, busca, 1300819380).erro,
             QString::fromUtf8("assinatura inválida"));
  }

  void verificaOVetor() {
    const auto v = verificarToken(vetorAlice, segredoDe, emitidoEm + 10);
    QCOMPARE(v.status, 200);
    QVERIFY(v.reivindicacoes);
    QCOMPARE(v.reivindicacoes->identidade, "alice");
    QCOMPARE(v.reivindicacoes->nome, "Alice");
    QCOMPARE(v.reivindicacoes->video.sala, "sala-1");
    QVERIFY(v.reivindicacoes->video.publicar && v.reivindicacoes->video.assinar);
  }

  void recusas_data() {
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<qint64>("agora");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("erro");
    const auto com = [](const char* chave, const QJsonValue& valor) {
      auto c = corpoValido();
      c.insert(chave, valor);
      return c;
    };
    // Edits a claim inside the video object. toObject() returns a copy, so the changed object has
    // to be put back into the body. An undefined value removes the claim, which differs from
    // setting it to false.
    const auto semVideo = [](const char* chave, const QJsonValue& valor) {
      auto c = corpoValido();
      auto v = c.value("video").toObject();
      if (valor.isUndefined())
        v.remove(chave);
      else
        v.insert(chave, valor);
      c.insert("video", v);
      return c;
    };
    const qint64 t = emitidoEm;
    QTest::newRow("válido") << assinado(corpoValido()) << t << 200 << QString();
    // The body expires at t + 600 and 60 s of clock difference are allowed: t + 660 still passes
    // and t + 661 does not. The nbf rows below use the same 60 s in the other direction.
    QTest::newRow("no fim da folga") << assinado(corpoValido()) << t + 660 << 200 << QString();
    QTest::newRow("expirado") << assinado(corpoValido()) << t + 661 << 401 << "token expirado";
    QTest::newRow("sem exp") << assinado([] {
      auto c = corpoValido();
      c.remove("exp");
      return c;
    }()) << t << 401 << "token sem validade";
    QTest::newRow("nbf no futuro") << assinado(com("nbf", t + 61)) << t << 401
                                   << QString::fromUtf8("token ainda não é válido");
    QTest::newRow("nbf dentro da folga") << assinado(com("nbf", t + 60)) << t << 200 << QString();
    QTest::newRow("outra chave") << assinado(com("iss", "APIoutra")) << t << 401
                                 << "chave de API desconhecida";
    QTest::newRow("sem iss") << assinado(com("iss", "")) << t << 401 << "chave de API desconhecida";
    // The signature over this token is correct, so the row fails if the verifier trusts the
    // signature without checking which algorithm is named.
    QTest::newRow("alg none") << assinado(corpoValido(), "none") << t << 401
                              << QString::fromUtf8("algoritmo de assinatura não aceito");
    QTest::newRow("sem roomJoin") << assinado(semVideo("roomJoin", QJsonValue::Undefined)) << t
                                  << 401
                                  << QString::fromUtf8("token sem permissão para entrar na sala");
    QTest::newRow("roomJoin falso") << assinado(semVideo("roomJoin", false)) << t << 401
                                    << QString::fromUtf8("token sem permissão para entrar na sala");
    // A missing room or identity gives 400, since the token is genuine but incomplete. Failures of
    // signature, time or permission give 401.
    QTest::newRow("sem sala") << assinado(semVideo("room", QJsonValue::Undefined)) << t << 400
                              << "token sem nome de sala";
    QTest::newRow("sem identidade")
        << assinado(com("sub", "")) << t << 400 << "token sem identidade";
    // Without sub, the identity is taken from jti. The "sem identidade" row above has an empty sub
    // and no jti, so nothing is left to fall back on.
    QTest::newRow("identidade do jti") << assinado([] {
      auto c = corpoValido();
      c.remove("sub");
      c.insert("jti", "bia");
      return c;
    }()) << t << 200 << QString();
    // A token must have exactly three parts: the next row adds a fourth to a token that is
    // otherwise valid, and it is refused for its shape before anything else counts.
    QTest::newRow("duas partes") << QByteArray("abc.def") << t << 401 << "token malformado";
    QTest::newRow("quatro partes")
        << assinado(corpoValido()) + ".x" << t << 401 << "token malformado";
    QTest::newRow("base64 com preenchimento")
        << QByteArray("eyJhbGciOiJIUzI1NiJ9=.e30.AA") << t << 401 << "token malformado";
    QTest::newRow("corpo não é JSON")
        << QByteArray("eyJhbGciOiJIUzI1NiJ9.bm9w.AA") << t << 401 << "token malformado";
    QTest::newRow("vazio") << QByteArray() << t << 401 << "token malformado";
  }

  void recusas() {
    QFETCH(QByteArray, token);
    QFETCH(qint64, agora);
    QFETCH(int, status);
    QFETCH(QString, erro);
    const auto v = verificarToken(token, segredoDe, agora);
    // The text is compared before the status because it says which check refused the token; many
    // rows share 401.
    QCOMPARE(v.erro, erro);
    QCOMPARE(v.status, status);
    // Claims are present exactly when the status is 200, so callers may use either as the test for
    // success.
    QCOMPARE(bool(v.reivindicacoes), status == 200);
  }

  void padroesDasConcessoes() {
    auto c = corpoValido();
    // canSubscribe is absent and counts as granted, while canPublish is set to false and must be
    // kept.
    c.insert("video", QJsonObject{{"room", "s"}, {"roomJoin", true}, {"canPublish", false}});
    const auto v = verificarToken(assinado(c), segredoDe, emitidoEm);
    QVERIFY(v.reivindicacoes);
    QVERIFY(!v.reivindicacoes->video.publicar);
    QVERIFY(v.reivindicacoes->video.assinar);
    // canPublishData follows canPublish when absent.
    QVERIFY(!v.reivindicacoes->video.publicarDados);
  }

  void tokenDoSdkOficial() {
    const auto token =
        node({"emitir", chaves.chave, QString::fromLatin1(chaves.segredo), "caio", "sala-9"});
    if (token.isEmpty()) QSKIP("livekit-server-sdk ausente: rode ./dev setup");
    const auto v = verificarToken(token, segredoDe, QDateTime::currentSecsSinceEpoch());
    QCOMPARE(v.erro, QString());
    QCOMPARE(v.reivindicacoes->identidade, "caio");
    QCOMPARE(v.reivindicacoes->nome, "Nome de caio");
    QCOMPARE(v.reivindicacoes->video.sala, "sala-9");
    QVERIFY(v.reivindicacoes->video.publicar);
    // The helper's token turns subscribing off, so this false has to be read from the token: the
    // default would be true.
    QVERIFY(!v.reivindicacoes->video.assinar);
  }

  void sdkOficialVerificaONosso() {
    const qint64 agora = QDateTime::currentSecsSinceEpoch();
    Concessao video;
    video.sala = "sala-2";
    video.publicar = false;
    const auto token = emitirToken(chaves, "dora", "Dora", video, agora, 600);
    const auto saida =
        node({"verificar", chaves.chave, QString::fromLatin1(chaves.segredo), token});
    // Skips only if the packages are missing. If they are there, an empty answer goes on to the
    // comparisons and fails at "sub".
    if (saida.isEmpty() && !QFile::exists(interop() + "/node_modules"))
      QSKIP("livekit-server-sdk ausente: rode ./dev setup");
    const auto claims = QJsonDocument::fromJson(saida).object();
    QCOMPARE(claims.value("sub").toString(), "dora");
    QCOMPARE(claims.value("name").toString(), "Dora");
    QCOMPARE(claims.value("iss").toString(), "APIchave");
    QCOMPARE(claims.value("exp").toInteger(), agora + 600);
    const auto v = claims.value("video").toObject();
    QCOMPARE(v.value("room").toString(), "sala-2");
    QCOMPARE(v.value("roomJoin").toBool(), true);
    // The fallback is true, so a token that leaves canPublish out fails here. The SDK must see an
    // explicit false.
    QCOMPARE(v.value("canPublish").toBool(true), false);
    // A token signed with another secret is refused by the SDK too.
    const auto outro = emitirToken({chaves.chave, "outro"}, "dora", "Dora", video, agora, 600);
    // Refusal shows as empty output, because node() drops it when the exit code is not zero. The
    // successful run above proves that the helper works, so emptiness here comes from the other
    // secret.
    QVERIFY(
        node({"verificar", chaves.chave, QString::fromLatin1(chaves.segredo), outro}).isEmpty());
  }
};

QTEST_GUILESS_MAIN(TesteTokenMidia)
#include "teste_token_midia.moc"
