#pragma once
// Passwords, tokens and codes. Passwords are kept only as Argon2id hashes; tokens, codes and
// links only as their SHA-256, so a copy of the database signs nobody in.
#include <QByteArray>
#include <QString>

namespace servico::cripto {

// Must run once before anything else here; false when libsodium cannot start.
bool iniciar();

// Both are slow on purpose (about 100 ms and 64 MB): run them off the event thread.
QString hashDeSenha(const QString& senha);
bool senhaConfere(const QString& senha, const QString& hash);
// A hash no password matches, with today's parameters: checked for an unknown e-mail so that
// it takes as long as a known one.
QString hashFicticio();

// `bytes` random bytes as base64url without padding.
QByteArray aleatorio(int bytes);
// A code people can type: `grupos` groups of five letters and digits without look-alikes,
// joined by "-".
QByteArray codigoLegivel(int grupos);
// A typed code brought back to the form it was made in (upper case, no blanks or dashes).
QByteArray normalizarCodigo(const QString& codigo);
// Whether a normalised code has the length and alphabet of codigoLegivel(grupos).
bool codigoLegivelValido(const QByteArray& codigo, int grupos);

QByteArray sha256(const QByteArray& dados);
// Constant-time comparison of two byte strings.
bool iguais(const QByteArray& a, const QByteArray& b);

// PKCE S256: base64url(SHA-256(verifier)) compared with the challenge.
bool verificadorConfere(const QByteArray& verificador, const QByteArray& desafio);
// The verifier's alphabet and length (43 to 128 unreserved characters).
bool verificadorValido(const QString& verificador);

} // namespace servico::cripto
