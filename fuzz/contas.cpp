// The account values read from the service's JSON: Usuario, Empresa, Conta and Acesso, each by
// its one total function, and a company's update merged over it. An input is any JSON value.
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "contas.h"

namespace {

[[noreturn]] void falha(const char* porque) {
  std::fprintf(stderr, "contas: %s\n", porque);
  std::abort();
}

void conferir(const Empresa& e) {
  if (e.id.isEmpty()) falha("a company without an id");
  if (e.acento && !e.acento->isValid()) falha("an accent that is no colour");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const QByteArray texto(reinterpret_cast<const char*>(dados), qsizetype(tamanho));
  // Inside a list, so that a bare text, number or null reads as such.
  const QJsonDocument doc = QJsonDocument::fromJson("[" + texto + "]");
  if (!doc.isArray() || doc.array().size() != 1) return 0;
  const QJsonValue v = doc.array().at(0);

  if (Usuario::de(v).has_value() != v.isObject()) falha("a person read from a non-object");
  if (const auto e = Empresa::de(v)) {
    conferir(*e);
    if (v.isObject()) {
      const Empresa m = e->mesclada(v.toObject());
      conferir(m);
      if (m.id != e->id) falha("an update changed the company's id");
    }
  }
  if (const auto c = Conta::de(v)) {
    if (!v.toObject().value(QLatin1String("user")).isObject()) falha("an account without a user");
    for (const Empresa& e : c->empresas) conferir(e);
  }
  if (const auto a = Acesso::de(v)) {
    if (a->token.isEmpty()) falha("a sign-in without a token");
  }
  if (v.isObject()) {
    try {
      if (ContasApi::acessoDe(v.toObject()).token.isEmpty()) falha("a sign-in without a token");
    } catch (const ErroApi& e) {
      if (e.message.isEmpty()) falha("a refusal without a message");
    }
  }
  return 0;
}
