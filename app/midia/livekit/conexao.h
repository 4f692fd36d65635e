#pragma once
// One WebRTC peer connection: a webrtcbin (max-bundle) in the room's pipeline, its offer/answer
// steps as tasks, trickled candidates both ways (remote ones held until the remote description
// is set), and its connection state.
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "midia/livekit/faixas.h"
#include "midia/livekit/gst.h"
#include "nucleo/relogio.h"
#include "nucleo/tarefa.h"

namespace midia::livekit {

struct ServidorIce {
  QStringList urls;
  QString usuario;
  QString credencial;
};

class ConexaoPar final : public QObject {
  Q_OBJECT
public:
  // Streaming-thread callback for each received media pad; it must link the pad before it
  // returns (an unlinked pad stops the stream).
  using AoReceber = std::function<void(GstPad* pad)>;

  ConexaoPar(GstElement* pipeline, const char* nome, const QList<ServidorIce>& ice, bool soRelay,
             AoReceber aoReceber, QObject* pai = nullptr);
  ~ConexaoPar() override;

  GstElement* webrtc() const { return webrtc_.get(); }

  // Publisher side: makes an offer, sets it as local and answers its text.
  nucleo::Tarefa<QString> ofertar(bool reiniciarIce = false);
  nucleo::Tarefa<> aplicarResposta(QString sdp);
  // Subscriber side: takes the server's offer, answers with our text.
  nucleo::Tarefa<QString> responder(QString oferta);

  void adicionarCandidatoRemoto(int linha, const QString& candidato);
  // Offers from now on carry RED for the audio sent with this SSRC.
  void oferecerRed(quint32 ssrc) { red_.insert(ssrc); }
  bool ofereceRed(quint32 ssrc) const { return red_.contains(ssrc); }
  // Offers from now on list these SSRCs too (simulcast layers) beside the section's own.
  void oferecerSsrcs(quint32 ssrc, QList<quint32> outros) {
    if (outros.isEmpty())
      ssrcs_.remove(ssrc);
    else
      ssrcs_[ssrc] = std::move(outros);
  }
  void criarCanaisDeDados();

  QString sdpLocal() const { return sdpLocal_; }
  QString sdpRemoto() const { return sdpRemoto_; }
  GstWebRTCPeerConnectionState estado() const { return estado_; }
  bool conectada() const { return estado_ == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED; }
  bool falhou() const { return estado_ == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED; }
  // Completes when connected; fails with ErroMidia on failure or after the limit.
  nucleo::Tarefa<> esperarConexao(nucleo::Relogio* relogio, nucleo::Milis limite);

Q_SIGNALS:
  void candidatoLocal(int linha, QString mid, QString candidato);
  void estadoMudou();

private:
  nucleo::Tarefa<gst::Estrutura> prometer(const char* sinal, GstWebRTCSessionDescription* desc,
                                          GstStructure* opcoes);
  void aplicarPendentes();
  void lerEstado();

  gst::Ref<GstElement> pipeline_;
  gst::Elemento webrtc_;
  AoReceber aoReceber_;
  std::vector<gulong> sinais_;
  QString sdpLocal_, sdpRemoto_;
  QSet<quint32> red_;
  QHash<quint32, QList<quint32>> ssrcs_;
  bool remotoDefinido_ = false;
  std::vector<std::pair<int, QString>> pendentes_;
  GstWebRTCPeerConnectionState estado_ = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
  std::vector<gst::Ref<GstWebRTCDataChannel>> canais_;
};

// Emits a GStreamer action with a promise and completes with the promise's reply (null when it
// was interrupted), back on the UI thread.
nucleo::Tarefa<gst::Estrutura> esperarPromessa(std::function<void(GstPromise*)> emitir);

// A trickled candidate's JSON (candidate, sdpMLineIndex); none when it is not one.
struct CandidatoRemoto {
  int linha = -1;
  QString candidato;
};
std::optional<CandidatoRemoto> lerCandidato(const std::string& json);

// The track id of an m-line (second token of a=msid, or of a=ssrc ... msid:), or empty.
QString faixaDaLinha(const QString& sdp, int linha);
// Whether an m-line offers or accepts Opus RED (a red/48000 payload in its list).
bool redNaLinha(const QString& sdp, int linha);
// Whether the answer took RED for the m-line of our offer that sends this SSRC.
bool redAceito(const QString& oferta, const QString& resposta, quint32 ssrc);
// The stream id of an m-line (first token of a=msid), or empty.
QString streamDaLinha(const QString& sdp, int linha);
// Our offer as it goes out: the audio level header extension (a=extmap) in audio sections, and
// bundled sections written as browsers write them (port 9, no a=bundle-only).
QString ajustarOferta(const QString& sdp);
// RED (RFC 2198, wrapping Opus 111) offered first in the audio sections that send one of these
// SSRCs, as LiveKit's clients offer it. Written into the text: webrtcbin builds its offer from
// the caps of what reaches its pad (plain Opus), and what we send is RED only once the answer
// takes it.
QString comRedNaOferta(const QString& sdp, const QSet<quint32>& ssrcs);
// The codec-preference caps fields that make webrtcbin offer these layers as simulcast
// (a=rid:<rid> send for each, a=simulcast:send q;h;f and the rid and mid header extensions);
// empty for a single layer. webrtcbin has no simulcast of its own: it writes caps fields out.
QString camadasNaOferta(const QVector<CamadaDeVideo>& camadas);
// The a=ssrc lines of each SSRC repeated for the other SSRCs sent in its section. webrtcbin
// writes one SSRC per section; a receiver (webrtcbin, or an SFU) maps a stream to its section
// and track by these lines, so each simulcast layer needs its own.
QString comSsrcsDasCamadas(const QString& sdp, const QHash<quint32, QList<quint32>>& ssrcs);
// The a=mid of an m-line of an SDP text, or empty.
QString midDaLinha(const QString& sdp, int linha);
// Keeps only Opus in audio sections and VP8 in video sections of an offer (and what belongs to
// them: rtx/rtcp-fb/fmtp), so that our answer accepts only what we decode.
QString filtrarCodecs(const QString& sdp);

} // namespace midia::livekit
