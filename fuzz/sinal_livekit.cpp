// The signal messages a media server sends, as the client reads them: protobuf decoding, then
// the parts taken from inside (SDP m-line attributes, codec filtering, trickled candidates).
#include <cstddef>
#include <cstdint>

#include "midia/livekit/conexao.h"
#include "midia/livekit/sinal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  const QByteArray bytes(reinterpret_cast<const char*>(dados), static_cast<qsizetype>(tamanho));
  const auto r = midia::livekit::decodificarResposta(bytes);
  if (!r) return 0;
  using R = ::livekit::SignalResponse;
  QString sdp;
  if (r->message_case() == R::kOffer) sdp = QString::fromStdString(r->offer().sdp());
  if (r->message_case() == R::kAnswer) sdp = QString::fromStdString(r->answer().sdp());
  if (!sdp.isEmpty()) {
    const QString filtrada = midia::livekit::filtrarCodecs(sdp);
    for (int linha = 0; linha < 4; ++linha) {
      (void)midia::livekit::midDaLinha(filtrada, linha);
      (void)midia::livekit::faixaDaLinha(sdp, linha);
      (void)midia::livekit::streamDaLinha(sdp, linha);
    }
  }
  if (r->message_case() == R::kTrickle)
    (void)midia::livekit::lerCandidato(r->trickle().candidateinit());
  return 0;
}
