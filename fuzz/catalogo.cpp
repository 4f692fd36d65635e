// The channel catalog parser on any JSON document: it never crashes, and what it accepts keeps
// the promises the screens rely on.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "canais/catalogo.h"

namespace {

// Aborting is what makes the fuzzer treat a broken promise as a crash and keep the input.
[[noreturn]] void falha(const char* porque) {
  std::fprintf(stderr, "catalogo: %s\n", porque);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const QByteArray entrada(reinterpret_cast<const char*>(dados), qsizetype(tamanho));
  const QJsonDocument doc = QJsonDocument::fromJson(entrada);
  // Input that is not a JSON object gives an empty object here, so the parser still runs and the
  // channel list check below covers it.
  const auto c = canais::Catalogo::ler(doc.object());
  // Refusing a document is a valid outcome; the promises bind only accepted catalogs.
  if (!c) return 0;
  if (!doc.object().value(QLatin1String("channels")).isArray())
    falha("a catalog without a channel list was accepted");
  if (!c->versao2() && (!c->voz().isEmpty() || !c->opcoesDeAcesso().isEmpty()))
    falha("voice rooms or access options read outside the current format");
  for (const char* tipo : {"text", "voice"})
    if (c->podeCriar(QString::fromLatin1(tipo)) && (!c->versao2() || c->opcoesDeAcesso().isEmpty()))
      falha("creation allowed without the current format or access options");
  for (const canais::Canal& v : c->voz())
    if (!v.pode(canais::Direito::entrar) && !v.participantes().isEmpty())
      falha("people shown in a room the person may not join");
  // Recomputes the total from the conversations: unread counts of 2, 0 and 3 must give naoLidas()
  // == 5.
  qint64 soma = 0;
  for (const canais::Conversa& d : c->dms()) soma += d.naoLidas;
  if (soma != c->naoLidas()) falha("unread count differs from its conversations");
  // The limits are optional, so their absence passes; when present, zero is accepted.
  if (const auto a = c->anexos(); a && (a->arquivos < 0 || a->bytes < 0 || a->totalBytes < 0))
    falha("negative attachment limits");
  return 0;
}
