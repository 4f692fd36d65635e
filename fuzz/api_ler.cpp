// Api::ler, the decoding every answer of the service goes through, on any status,
// content-type and body. An input is the status in decimal on the first line, the content-type
// on the second, and then the body.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "api.h"

namespace {

[[noreturn]] void falha(const char* porque) {
  std::fprintf(stderr, "api_ler: %s\n", porque);
  std::abort();
}

QByteArray linha(const QByteArray& entrada, qsizetype& inicio) {
  const qsizetype fim = entrada.indexOf('\n', inicio);
  const QByteArray l = entrada.mid(inicio, fim < 0 ? -1 : fim - inicio);
  inicio = fim < 0 ? entrada.size() : fim + 1;
  return l;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const QByteArray entrada(reinterpret_cast<const char*>(dados), qsizetype(tamanho));
  qsizetype pos = 0;
  bool ok = false;
  int status = linha(entrada, pos).trimmed().toInt(&ok);
  if (!ok) status = 200;
  const QByteArray tipo = linha(entrada, pos);
  const QByteArray corpo = entrada.mid(pos);

  try {
    const QJsonObject o = Api::ler(status, tipo, corpo);
    if (status >= 400) falha("a failure status came back as an answer");
    // A plain JSON object sent as application/json reads as that object.
    QJsonParseError erro{};
    const QJsonDocument doc = QJsonDocument::fromJson(corpo, &erro);
    if (tipo.trimmed() == "application/json" && erro.error == QJsonParseError::NoError &&
        doc.isObject() && doc.object() != o)
      falha("a JSON object was read as something else");
  } catch (const ErroApi& e) {
    if (e.status != status) falha("the failure carries another status");
    if (e.message.isEmpty()) falha("a failure without a message for the person");
  } catch (const RespostaIlegivel&) {
    if (corpo.isEmpty()) falha("an empty body was called unreadable");
  }
  return 0;
}
