// InicioApi::contasDe, the reading of the platform administration's accounts. An input is the
// answer's body as UTF-8 JSON text.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "telas/inicio_api.h"

namespace {

[[noreturn]] void falha(const char* porque) {
  std::fprintf(stderr, "contas_plataforma: %s\n", porque);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const QByteArray bytes(reinterpret_cast<const char*>(dados), qsizetype(tamanho));
  const QJsonObject resposta = QJsonDocument::fromJson(bytes).object();
  const QList<ContaPlataforma> contas = InicioApi::contasDe(resposta);
  if (contas.size() > resposta.value(QLatin1String("users")).toArray().size())
    falha("more accounts than entries");
  for (const ContaPlataforma& c : contas)
    if (c.id.isEmpty()) falha("an account without an id");
  return 0;
}
