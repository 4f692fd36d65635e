/*
 * Wraps libsodium for slow password hashing, random tokens and typed codes, handing results back
 * as Qt strings and byte arrays. A code goes from codigoLegivel through normalizarCodigo and
 * sha256 before it is stored; a typed one takes the same path, with codigoLegivelValido as a
 * filter, so both end in the same hash. The only state kept between calls is the fictitious hash,
 * which is built once.
 */
#include "cripto.h"

#include <sodium.h>

#include <array>
#include <cstring>

namespace servico::cripto {

namespace {

constexpr char kAlfabetoLegivel[] = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ"; // 32 symbols

// The hash of 32 random bytes nobody kept.
constexpr char kHashFicticio[] =
    "$argon2id$v=19$m=65536,t=2,p=1$ChzGr02nu6Q2j+5w9BIFEw$4ubZW3Tiz14ImjxyRLoCCqxX4u6pRShDLl3goX5+"
    "99M";

QByteArray base64url(const QByteArray& dados) {
  return dados.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

bool iniciar() {
  // sodium_init gives 0 the first time, 1 when already started and -1 on failure, so a second call
  // still counts as success.
  return sodium_init() >= 0;
}

QString hashDeSenha(const QString& senha) {
  const QByteArray bytes = senha.toUtf8();
  std::array<char, crypto_pwhash_STRBYTES> saida{};
  if (crypto_pwhash_str_alg(saida.data(), bytes.constData(),
                            static_cast<unsigned long long>(bytes.size()),
                            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("sem memória para o hash da senha");
  return QString::fromLatin1(saida.data());
}

bool senhaConfere(const QString& senha, const QString& hash) {
  if (hash.isEmpty()) return false;
  const QByteArray bytes = senha.toUtf8();
  const QByteArray h = hash.toLatin1();
  return crypto_pwhash_str_verify(h.constData(), bytes.constData(),
                                  static_cast<unsigned long long>(bytes.size())) == 0;
}

QString hashFicticio() {
  // Should the parameters ever change, a fresh one keeps the timing the same.
  static const QString hash = [] {
    // The result is 0 only when the constant carries the current limits; otherwise a new hash is
    // made, once, on the first call.
    if (crypto_pwhash_str_needs_rehash(kHashFicticio, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                       crypto_pwhash_MEMLIMIT_INTERACTIVE) == 0)
      return QString::fromLatin1(kHashFicticio);
    return hashDeSenha(QString::fromLatin1(aleatorio(32)));
  }();
  return hash;
}

QByteArray aleatorio(int bytes) {
  QByteArray dados(bytes, Qt::Uninitialized);
  randombytes_buf(dados.data(), static_cast<size_t>(dados.size()));
  return base64url(dados);
}

QByteArray codigoLegivel(int grupos) {
  QByteArray saida;
  for (int g = 0; g < grupos; ++g) {
    if (g > 0) saida += '-';
    // 32 must stay equal to the number of symbols: each group then carries 5 x 5 = 25 random bits
    // and the terminating zero is never picked.
    for (int i = 0; i < 5; ++i) saida += kAlfabetoLegivel[randombytes_uniform(32)];
  }
  return saida;
}

QByteArray normalizarCodigo(const QString& codigo) {
  QByteArray saida;
  for (const QChar c : codigo) {
    if (c.isSpace() || c == QLatin1Char('-')) continue;
    // A character outside Latin-1 becomes a zero byte here, which codigoLegivelValido later turns
    // down.
    saida += c.toUpper().toLatin1();
  }
  return saida;
}

bool codigoLegivelValido(const QByteArray& codigo, int grupos) {
  if (codigo.size() != grupos * 5) return false;
  for (const char c : codigo)
    if (!std::strchr(kAlfabetoLegivel, c) || c == '\0') return false;
  return true;
}

QByteArray sha256(const QByteArray& dados) {
  QByteArray saida(crypto_hash_sha256_BYTES, Qt::Uninitialized);
  crypto_hash_sha256(reinterpret_cast<unsigned char*>(saida.data()),
                     reinterpret_cast<const unsigned char*>(dados.constData()),
                     static_cast<unsigned long long>(dados.size()));
  return saida;
}

bool iguais(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

bool verificadorConfere(const QByteArray& verificador, const QByteArray& desafio) {
  // A SHA-256 is 32 bytes, so the encoded side has 43 characters; a challenge sent with padding
  // has 44 and fails on length.
  return iguais(base64url(sha256(verificador)), desafio);
}

bool verificadorValido(const QString& verificador) {
  if (verificador.size() < 43 || verificador.size() > 128) return false;
  for (const QChar c : verificador) {
    const char16_t u = c.unicode();
    const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                    u == '-' || u == '.' || u == '_' || u == '~';
    if (!ok) return false;
  }
  return true;
}

} // namespace servico::cripto
