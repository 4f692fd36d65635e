// Eventos::lerQuadro, the reading of each text frame of the event stream. An input is the
// frame's UTF-8 text, as the WebSocket hands it over.
#include <QJsonDocument>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "eventos.h"

namespace {

[[noreturn]] void falha(const char* porque) {
  std::fprintf(stderr, "eventos_quadro: %s\n", porque);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const QString texto = QString::fromUtf8(reinterpret_cast<const char*>(dados), qsizetype(tamanho));
  const Eventos::Quadro q = Eventos::lerQuadro(texto);
  using Tipo = Eventos::Quadro::Tipo;
  if (texto == QLatin1String("pong") && q.tipo != Tipo::nada) falha("pong is not an event");
  if (q.tipo != Tipo::evento && !q.evento.isEmpty()) falha("an event object outside an event");
  if (q.tipo == Tipo::evento) {
    const QString t = q.evento.value(QLatin1String("t")).toString();
    if (t == QLatin1String("ready") || t == QLatin1String("denied"))
      falha("a control frame was handed on as an event");
    if (q.evento != QJsonDocument::fromJson(texto.toUtf8()).object())
      falha("the event is not the frame's object");
  }
  return 0;
}
