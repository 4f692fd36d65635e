// Access tokens of the media server: HS256 JWTs with LiveKit's claims. The reference service
// mints them; the stand-in media server and the tests verify them.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace sala {

// The "video" grant: which room, and what the holder may do there.
struct Concessao {
  QString sala;
  bool entrar = true;
  bool publicar = true;
  bool assinar = true;
  bool publicarDados = true;
};

struct Reivindicacoes {
  QString chave;      // iss: the API key whose secret signs the token
  QString identidade; // sub
  QString nome;
  QString metadados;
  qint64 naoAntes = 0; // nbf, Unix seconds (0: absent)
  qint64 expira = 0;   // exp, Unix seconds
  Concessao video;
};

// The key pair shared by whoever mints and whoever verifies, from configuration.
struct ChavesMidia {
  QString chave;
  QByteArray segredo;

  // CORVALE_MIDIA_CHAVE and CORVALE_MIDIA_SEGREDO; nothing when either is missing.
  static std::optional<ChavesMidia> doAmbiente();
};

// A token for one participant of one room, valid from `agora` for `validade` seconds.
QByteArray emitirToken(const ChavesMidia& chaves, const QString& identidade, const QString& nome,
                       const Concessao& video, qint64 agora, qint64 validade = 6 * 3600);
QByteArray emitirToken(const ChavesMidia& chaves, const Reivindicacoes& r);

// The outcome of checking a token at connect time, with the HTTP status the media server answers.
struct TokenVerificado {
  std::optional<Reivindicacoes> reivindicacoes;
  int status = 200; // 401 bad signature, key, time or grant; 400 no identity or room
  QString erro;     // a text body for the refusal; never contains the token
};

// Finds the secret of an API key; nothing for an unknown key.
using BuscaSegredo = std::function<std::optional<QByteArray>(const QString& chave)>;

// HS256 only; exp is required; nbf and exp allow 60 s of clock skew; roomJoin must be true and
// the room and identity non-empty.
TokenVerificado verificarToken(QByteArrayView token, const BuscaSegredo& segredoDe, qint64 agora);

} // namespace sala
