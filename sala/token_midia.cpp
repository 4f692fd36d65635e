/*
 * Mints and checks the compact JWTs that let a participant into a room. Both directions share one
 * signing helper and one base64url form, so a token built by emitirToken is read back by
 * verificarToken with the same rules. Checking runs in a fixed order: shape, algorithm, key
 * lookup, signature, dates, then grant and identity. The first failing step ends it through
 * recusar, which carries an HTTP status and a text. No state is kept between calls, and the caller
 * supplies the current time in Unix seconds.
 */
#include "token_midia.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>

namespace sala {

namespace {

// With exp at 1000 a token still passes at 1060 and is refused at 1061; with nbf at 1000 it passes
// from 940 on.
constexpr qint64 folga = 60; // seconds of clock skew allowed on nbf and exp
constexpr auto base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// Returns the raw 32-byte HMAC; emitirToken encodes it, while verificarToken compares it with the
// decoded signature.
QByteArray assinar(const QByteArray& segredo, QByteArrayView conteudo) {
  return QMessageAuthenticationCode::hash(conteudo.toByteArray(), segredo,
                                          QCryptographicHash::Sha256);
}

// Compares without stopping at the first difference, so timing tells nothing about the secret.
bool iguais(const QByteArray& a, const QByteArray& b) {
  // The early return reveals just the length, which is fixed for SHA-256 and so is no secret.
  if (a.size() != b.size()) return false;
  unsigned char d = 0;
  for (qsizetype i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

// Qt's decoder accepts padding, so '=' is refused by hand. The abort option makes a character
// outside the alphabet an error; without it Qt would skip such characters and several texts would
// decode to the same bytes.
std::optional<QByteArray> decodificar(QByteArrayView parte) {
  if (parte.contains('=')) return std::nullopt;
  auto r = QByteArray::fromBase64Encoding(
      parte.toByteArray(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!r) return std::nullopt;
  return *r;
}

std::optional<QJsonObject> objeto(QByteArrayView parte) {
  const auto bytes = decodificar(parte);
  if (!bytes) return std::nullopt;
  QJsonParseError erro{};
  const auto doc = QJsonDocument::fromJson(*bytes, &erro);
  if (erro.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

TokenVerificado recusar(int status, const char* erro) {
  return {std::nullopt, status, QString::fromUtf8(erro)};
}

// Numeric dates may come as integers or as JSON numbers with a fraction.
std::optional<qint64> data(const QJsonObject& o, QLatin1StringView nome) {
  // Three outcomes: absent gives nothing, a number loses its fraction (1700.9 becomes 1700), and
  // another type gives -1. Both callers refuse a negative date, so an nbf sent as text is rejected
  // and not taken for a missing one.
  const auto v = o.value(nome);
  if (v.isUndefined()) return std::nullopt;
  if (!v.isDouble()) return qint64{-1};
  return static_cast<qint64>(v.toDouble());
}

bool booleano(const QJsonObject& o, QLatin1StringView nome, bool padrao) {
  const auto v = o.value(nome);
  return v.isBool() ? v.toBool() : padrao;
}

} // namespace

std::optional<ChavesMidia> ChavesMidia::doAmbiente() {
  const auto chave = qEnvironmentVariable("CORVALE_MIDIA_CHAVE");
  const auto segredo = qgetenv("CORVALE_MIDIA_SEGREDO");
  if (chave.isEmpty() || segredo.isEmpty()) return std::nullopt;
  return ChavesMidia{chave, segredo};
}

QByteArray emitirToken(const ChavesMidia& chaves, const QString& identidade, const QString& nome,
                       const Concessao& video, qint64 agora, qint64 validade) {
  Reivindicacoes r;
  r.chave = chaves.chave;
  r.identidade = identidade;
  r.nome = nome;
  r.naoAntes = agora;
  r.expira = agora + validade;
  r.video = video;
  return emitirToken(chaves, r);
}

QByteArray emitirToken(const ChavesMidia& chaves, const Reivindicacoes& r) {
  const QJsonObject cabecalho{{QStringLiteral("alg"), QStringLiteral("HS256")},
                              {QStringLiteral("typ"), QStringLiteral("JWT")}};
  // The issuer comes from the key pair and not from r.chave, so the key named in the token is the
  // one whose secret signs it.
  QJsonObject corpo{
      {QStringLiteral("iss"), chaves.chave},
      {QStringLiteral("sub"), r.identidade},
      {QStringLiteral("exp"), r.expira},
      {QStringLiteral("video"),
       QJsonObject{{QStringLiteral("room"), r.video.sala},
                   {QStringLiteral("roomJoin"), r.video.entrar},
                   {QStringLiteral("canPublish"), r.video.publicar},
                   {QStringLiteral("canSubscribe"), r.video.assinar},
                   {QStringLiteral("canPublishData"), r.video.publicarDados}}},
  };
  if (!r.nome.isEmpty()) corpo.insert(QStringLiteral("name"), r.nome);
  if (!r.metadados.isEmpty()) corpo.insert(QStringLiteral("metadata"), r.metadados);
  if (r.naoAntes != 0) {
    corpo.insert(QStringLiteral("nbf"), r.naoAntes);
    corpo.insert(QStringLiteral("iat"), r.naoAntes);
  }
  // The signature covers the encoded text, not the JSON, which is why verificarToken signs the
  // received bytes up to the second dot and never serialises the objects again.
  const QByteArray conteudo =
      QJsonDocument(cabecalho).toJson(QJsonDocument::Compact).toBase64(base64Url) + '.' +
      QJsonDocument(corpo).toJson(QJsonDocument::Compact).toBase64(base64Url);
  return conteudo + '.' + assinar(chaves.segredo, conteudo).toBase64(base64Url);
}

TokenVerificado verificarToken(QByteArrayView token, const BuscaSegredo& segredoDe, qint64 agora) {
  // Requires exactly three non-empty parts. In "a.b.c" p1 is 1 and p2 is 3; in "a..c" p2 is 2,
  // which equals p1 + 1, so the empty middle is refused.
  const auto p1 = token.indexOf('.');
  const auto p2 = p1 < 0 ? -1 : token.indexOf('.', p1 + 1);
  if (p1 <= 0 || p2 <= p1 + 1 || token.indexOf('.', p2 + 1) >= 0 || p2 + 1 >= token.size())
    return recusar(401, "token malformado");
  const auto cabecalho = objeto(token.first(p1));
  const auto corpo = objeto(token.sliced(p1 + 1, p2 - p1 - 1));
  const auto assinatura = decodificar(token.sliced(p2 + 1));
  if (!cabecalho || !corpo || !assinatura) return recusar(401, "token malformado");
  if (cabecalho->value(QLatin1StringView("alg")).toString() != QLatin1StringView("HS256"))
    return recusar(401, "algoritmo de assinatura não aceito");

  Reivindicacoes r;
  r.chave = corpo->value(QLatin1StringView("iss")).toString();
  // The issuer is read before the signature is checked because it selects the secret. The other
  // claims must stay unused until the comparison below succeeds.
  const auto segredo = r.chave.isEmpty() ? std::nullopt : segredoDe(r.chave);
  if (!segredo) return recusar(401, "chave de API desconhecida");
  if (!iguais(assinar(*segredo, token.first(p2)), *assinatura))
    return recusar(401, "assinatura inválida");

  const auto expira = data(*corpo, QLatin1StringView("exp"));
  if (!expira || *expira <= 0) return recusar(401, "token sem validade");
  if (agora > *expira + folga) return recusar(401, "token expirado");
  const auto naoAntes = data(*corpo, QLatin1StringView("nbf"));
  if (naoAntes && (*naoAntes < 0 || agora + folga < *naoAntes))
    return recusar(401, "token ainda não é válido");
  r.expira = *expira;
  r.naoAntes = naoAntes.value_or(0);

  const auto video = corpo->value(QLatin1StringView("video"));
  if (!video.isObject()) return recusar(401, "token sem permissão de vídeo");
  const auto v = video.toObject();
  r.video.entrar = booleano(v, QLatin1StringView("roomJoin"), false);
  if (!r.video.entrar) return recusar(401, "token sem permissão para entrar na sala");
  r.video.sala = v.value(QLatin1StringView("room")).toString();
  r.video.publicar = booleano(v, QLatin1StringView("canPublish"), true);
  r.video.assinar = booleano(v, QLatin1StringView("canSubscribe"), true);
  // Publishing data follows canPublish when it has no claim of its own: a grant with canPublish
  // false and no canPublishData allows neither.
  r.video.publicarDados = booleano(v, QLatin1StringView("canPublishData"), r.video.publicar);

  r.identidade = corpo->value(QLatin1StringView("sub")).toString();
  if (r.identidade.isEmpty()) r.identidade = corpo->value(QLatin1StringView("jti")).toString();
  if (r.identidade.isEmpty()) return recusar(400, "token sem identidade");
  if (r.video.sala.isEmpty()) return recusar(400, "token sem nome de sala");
  r.nome = corpo->value(QLatin1StringView("name")).toString();
  r.metadados = corpo->value(QLatin1StringView("metadata")).toString();
  return {r, 200, {}};
}

} // namespace sala
