/*
 * Plays the far end of both peer connections inside the test process. ParDeSinal::chegou wakes
 * tratar, which works through the recorded requests: offers get an answer, answers and candidates
 * go to the matching ConexaoPar, and track requests and mutes are kept for the test to inspect.
 * Replies and local candidates leave through ParDeSinal::enviar, on the newest socket. What
 * arrives as media ends up in recebidas, video, nivelNoPacote and the SSRC set. The last two are
 * written from pad callbacks, which GStreamer may run on its own threads, hence the atomic and the
 * mutex.
 */
#pragma once
// The media side of a scripted signal peer, for tests and benchmarks: one pipeline with an
// answering webrtcbin for the client's publisher connection (it decodes what arrives) and an
// offering one for the client's subscriber connection (a test tone).
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>

#include <gst/rtp/rtp.h>

#include <atomic>
#include <deque>

#include "midia/livekit/conexao.h"
#include "midia/livekit/faixas.h"
#include "nucleo/tarefa.h"
#include "par_de_sinal.h"

namespace teste {

using namespace midia;
using namespace midia::livekit;
namespace pb = ::livekit;

// Pad probe on incoming RTP; dados must point to a std::atomic<int> that outlives the pad. The low
// seven bits of the extension byte are the level in -dBov and the top bit is a voice flag, so 0x8d
// is stored as 13. A packet without the extension leaves the previous value, and the packet itself
// passes on unchanged.
inline GstPadProbeReturn lerNivel(GstPad*, GstPadProbeInfo* info, gpointer dados) {
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (gst_rtp_buffer_map(GST_PAD_PROBE_INFO_BUFFER(info), GST_MAP_READ, &rtp)) {
    gpointer ext = nullptr;
    guint tamanho = 0;
    if (gst_rtp_buffer_get_extension_onebyte_header(&rtp, kIdNivelDeAudio, 0, &ext, &tamanho) &&
        tamanho >= 1)
      static_cast<std::atomic<int>*>(dados)->store(static_cast<const guint8*>(ext)[0] & 0x7f);
    gst_rtp_buffer_unmap(&rtp);
  }
  return GST_PAD_PROBE_OK;
}

// The peer's media: one pipeline, an answering webrtcbin for the client's publisher connection
// and an offering one for its subscriber connection.
class MidiaDoPar : public QObject {
  Q_OBJECT
public:
  explicit MidiaDoPar(ParDeSinal& par) : par_(par) {
    // gst_pipeline_new returns a floating reference; sinking it gives pipeline_ a reference of its
    // own to release.
    pipeline_.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
    gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
    connect(&par_, &ParDeSinal::chegou, this, &MidiaDoPar::tratar);
  }
  ~MidiaDoPar() override {
    // The connections were built on the raw pipeline pointer, so they go while the pipeline is
    // still alive and running.
    recebe_.reset();
    envia_.reset();
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  }

  // Offers a tone on the subscriber connection as track sid of participant psid.
  nucleo::Tarefa<> oferecerTom(double hz, QString psid, QString tsid) {
    envia_ = std::make_unique<ConexaoPar>(pipeline_.get(), nullptr, QList<ServidorIce>{}, false,
                                          nullptr);
    // Like a LiveKit server: its data channels come first in the subscriber offer.
    envia_->criarCanaisDeDados();
    connect(envia_.get(), &ConexaoPar::candidatoLocal, this,
            [this](int l, const QString& mid, const QString& c) {
              trickle(pb::SUBSCRIBER, l, mid, c);
            });
    // TRUE exposes the unlinked end as a ghost pad named "src", which is linked to webrtcbin
    // below. Payload type 111 and the SSRC must match the codec preferences.
    GstElement* bin = gst_parse_bin_from_description(
        QStringLiteral(
            "audiotestsrc is-live=true freq=%1 volume=0.3 ! audioconvert ! audioresample ! "
            "opusenc ! rtpopuspay pt=111 ssrc=123456")
            .arg(hz)
            .toUtf8()
            .constData(),
        TRUE, nullptr);
    gst_bin_add(GST_BIN(pipeline_.get()), bin);
    GstPad* sink = gst_element_request_pad_simple(envia_->webrtc(), "sink_%u");
    // LiveKit carries both ids in the stream id: PA_outra and TR_AMoutra become
    // "PA_outra|TR_AMoutra".
    g_object_set(sink, "msid", (psid + QLatin1Char('|') + tsid).toUtf8().constData(), nullptr);
    GstPad* src = gst_element_get_static_pad(bin, "src");
    gst_pad_link(src, sink);
    gst_object_unref(src);
    GstWebRTCRTPTransceiver* t = nullptr;
    g_object_get(sink, "transceiver", &t, nullptr);
    gst::Caps caps(
        gst_caps_from_string("application/"
                             "x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,"
                             "encoding-params=(string)2,ssrc=(uint)123456"));
    // Set before ofertar, so that the offer describes a send-only Opus stream with the SSRC the
    // payloader uses.
    g_object_set(t, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "codec-preferences",
                 caps.get(), nullptr);
    gst_object_unref(t);
    gst_object_unref(sink);
    // A bin added to a pipeline that is already playing does not change state by itself.
    gst_element_sync_state_with_parent(bin);
    const QString sdp = co_await envia_->ofertar();
    pb::SignalResponse r;
    r.mutable_offer()->set_type("offer");
    r.mutable_offer()->set_sdp(sdp.toStdString());
    r.mutable_offer()->set_id(1);
    par_.enviar(r);
  }

  // A full reconnect brings new peer connections: the old ones are dropped.
  void novaSessao() {
    // With recebe_ empty, the next offer builds a new connection. lidos_, pedidos and mudos stay
    // as they are, so old requests are not handled twice and tests can count across sessions.
    recebe_.reset();
    envia_.reset();
    recebidas.clear();
  }

  // The SSRCs of the video streams that arrived (each simulcast layer is one).
  QSet<quint32> ssrcsDeVideo() {
    QMutexLocker t(&travaSsrcs_);
    return ssrcsDeVideo_;
  }

  // Decoded audio, oldest first, cut to the last 48000 samples: one second at 48 kHz.
  std::deque<float> recebidas;
  QPointer<FaixaRemotaLiveKit> video;
  std::atomic<int> nivelNoPacote{-1}; // the audio level extension of the last packet, -dBov
  QString ultimaOferta;
  int quantasOfertas = 0;
  std::vector<pb::AddTrackRequest> pedidos;
  std::vector<pb::MuteTrackRequest> mudos;

private:
  void anotarSsrc(GstPad* pad) {
    gst::Caps caps(gst_pad_get_current_caps(pad));
    if (!caps) return;
    const GstStructure* s = gst_caps_get_structure(caps.get(), 0);
    guint ssrc = 0;
    if (g_strcmp0(gst_structure_get_string(s, "media"), "video") == 0 &&
        gst_structure_get_uint(s, "ssrc", &ssrc)) {
      QMutexLocker t(&travaSsrcs_);
      ssrcsDeVideo_.insert(ssrc);
    }
  }

  void trickle(pb::SignalTarget alvo, int linha, const QString& mid, const QString& c) {
    pb::SignalResponse r;
    r.mutable_trickle()->set_candidateinit(
        QStringLiteral(R"({"candidate":"%1","sdpMid":"%2","sdpMLineIndex":%3})")
            .arg(c, mid)
            .arg(linha)
            .toStdString());
    r.mutable_trickle()->set_target(alvo);
    par_.enviar(r);
  }

  // sdp and id are taken by value because they must live in the coroutine across the co_await. The
  // id goes back unchanged, so that the client can pair the answer with its offer.
  static nucleo::Tarefa<> responder(MidiaDoPar* eu, QString sdp, quint32 id) {
    const QString resposta = co_await eu->recebe_->responder(sdp);
    pb::SignalResponse r;
    r.mutable_answer()->set_type("answer");
    r.mutable_answer()->set_sdp(resposta.toStdString());
    r.mutable_answer()->set_id(id);
    eu->par_.enviar(r);
  }

  // Reads on from lidos_ until it catches up with recebidos, so requests recorded before this
  // object existed are handled at the next signal.
  void tratar() {
    while (lidos_ < par_.recebidos.size()) {
      // A copy, since a new request may make the vector grow and move its elements.
      const auto pedido = par_.recebidos[lidos_++];
      switch (pedido.message_case()) {
        case pb::SignalRequest::kOffer:
          ++quantasOfertas;
          ultimaOferta = QString::fromStdString(pedido.offer().sdp());
          // Built at the first offer of a session; later ones, such as an ICE restart, are
          // answered on the same connection.
          if (!recebe_) {
            GstElement* pipeline = pipeline_.get();
            QPointer<QObject> alvo(this);
            recebe_ =
                std::make_unique<ConexaoPar>(pipeline, nullptr, QList<ServidorIce>{}, false,
                                             [pipeline, alvo, this](GstPad* pad) {
                                               gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER,
                                                                 lerNivel, &nivelNoPacote, nullptr);
                                               anotarSsrc(pad);
                                               auto r = montarRecepcao(pipeline, pad, nullptr);
                                               // ouvir creates a child QObject and its slot fills
                                               // recebidas, so the receiver is handed over through
                                               // naInterface with a guarded pointer to this instead
                                               // of being used here.
                                               if (r)
                                                 gst::naInterface(alvo, [this, r] { ouvir(r); });
                                             });
            connect(recebe_.get(), &ConexaoPar::candidatoLocal, this,
                    [this](int l, const QString& mid, const QString& c) {
                      trickle(pb::PUBLISHER, l, mid, c);
                    });
          }
          nucleo::disparar(
              responder(this, QString::fromStdString(pedido.offer().sdp()), pedido.offer().id()));
          break;
        case pb::SignalRequest::kAnswer:
          if (envia_)
            nucleo::disparar(
                envia_->aplicarResposta(QString::fromStdString(pedido.answer().sdp())));
          break;
        case pb::SignalRequest::kTrickle: {
          const auto o =
              QJsonDocument::fromJson(QByteArray::fromStdString(pedido.trickle().candidateinit()))
                  .object();
          // The target names the client's connection: its publisher talks to recebe_, its
          // subscriber to envia_. Candidates for a connection that does not exist are dropped.
          ConexaoPar* pc =
              pedido.trickle().target() == pb::PUBLISHER ? recebe_.get() : envia_.get();
          if (pc)
            pc->adicionarCandidatoRemoto(o.value(QStringLiteral("sdpMLineIndex")).toInt(),
                                         o.value(QStringLiteral("candidate")).toString());
          break;
        }
        case pb::SignalRequest::kAddTrack: {
          pedidos.push_back(pedido.add_track());
          pb::SignalResponse r;
          r.mutable_track_published()->set_cid(pedido.add_track().cid());
          auto* t = r.mutable_track_published()->mutable_track();
          // The request was stored first, so the count starts at one: the first track is TR_AM1,
          // the second TR_AM2.
          t->set_sid("TR_AM" + std::to_string(pedidos.size()));
          t->set_type(pedido.add_track().type());
          t->set_source(pedido.add_track().source());
          t->set_name(pedido.add_track().name());
          par_.enviar(r);
          break;
        }
        case pb::SignalRequest::kMute:
          mudos.push_back(pedido.mute());
          break;
        default:
          break;
      }
    }
  }

  void ouvir(std::shared_ptr<Receptor> r) {
    // The source is microfone even for video, so r->tipo decides what happens next. The track is a
    // child of this object, and video merely points to it.
    auto* f = new FaixaRemotaLiveKit(QStringLiteral("no-par"), r->tipo, Fonte::microfone, r, this);
    if (r->tipo == Tipo::video) {
      video = f;
      return;
    }
    connect(f, &FaixaRemotaLiveKit::amostras, this, [this](const QVector<float>& pcm) {
      recebidas.insert(recebidas.end(), pcm.begin(), pcm.end());
      while (recebidas.size() > 48000) recebidas.pop_front();
    });
  }

  ParDeSinal& par_;
  QMutex travaSsrcs_;
  QSet<quint32> ssrcsDeVideo_;
  gst::Elemento pipeline_;
  std::unique_ptr<ConexaoPar> recebe_, envia_;
  size_t lidos_ = 0;
};

} // namespace teste
