/*
 * Runs one WebRTC peer connection in a GStreamer pipeline and forwards received RTP to other
 * connections without decoding it. Packets stay on GStreamer's threads: an appsink calls
 * Encaminhamento::empurrar, which pushes copies into the appsrc that enviar made in each receiving
 * connection. Descriptions, candidates, states and new tracks instead go through noServidor to the
 * application's thread, where the ParWebrtc members are used. Local candidates are held until the
 * local description is set, and a received track is held until an answer covers its mid.
 */
#include "par_webrtc.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include "sdp.h"

namespace sala {

namespace {

// GStreamer calls come on its own threads: one queued hop to the server's thread, where the
// peer connection may already be gone.
template <class F>
void noServidor(const QPointer<ParWebrtc>& alvo, F f) {
  // The receiver is the application object, so the call is queued even when the peer connection is
  // destroyed meanwhile. The pointer is tested on arrival, on the thread that owns it, and a dead
  // target drops the call.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [alvo, f = std::move(f)]() mutable {
        if (alvo) f(alvo.data());
      },
      Qt::QueuedConnection);
}

QString textoDe(const GstWebRTCSessionDescription* d) {
  gchar* t = gst_sdp_message_as_text(d->sdp);
  QString r = QString::fromUtf8(t);
  g_free(t);
  return r;
}

// Gives null when the text does not parse. On success the description takes over msg, so msg is
// freed here only on the failing path.
GstWebRTCSessionDescription* descricao(GstWebRTCSDPType tipo, const QString& texto) {
  GstSDPMessage* msg = nullptr;
  gst_sdp_message_new(&msg);
  if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(texto.toUtf8().constData()),
                                   static_cast<guint>(texto.toUtf8().size()), msg) != GST_SDP_OK) {
    gst_sdp_message_free(msg);
    return nullptr;
  }
  return gst_webrtc_session_description_new(tipo, msg);
}

struct SoltaDescricao {
  void operator()(GstWebRTCSessionDescription* d) const {
    if (d) gst_webrtc_session_description_free(d);
  }
};
using Descricao = std::unique_ptr<GstWebRTCSessionDescription, SoltaDescricao>;

// The caps of what RED wraps: its fmtp ("111/111", a field of that name in the caps) names
// the payload type inside, Opus for audio.
GstCaps* capsDentroDoRed(GstCaps* red) {
  // The caps from the pad may be shared, so the change is made on a copy, which the caller owns.
  GstCaps* c = gst_caps_copy(red);
  GstStructure* s = gst_caps_get_structure(c, 0);
  int interno = 111;
  // Walked from the end because removing a field shifts the ones after it. atoi stops at the
  // slash, so "111/111" gives 111; without such a field the initial 111 stays.
  for (int i = gst_structure_n_fields(s) - 1; i >= 0; --i) {
    const gchar* nome = gst_structure_nth_field_name(s, static_cast<guint>(i));
    if (std::strchr(nome, '/')) {
      interno = std::atoi(nome);
      gst_structure_remove_field(s, nome);
    }
  }
  gst_structure_set(s, "encoding-name", G_TYPE_STRING, "OPUS", "payload", G_TYPE_INT, interno,
                    nullptr);
  return c;
}

} // namespace

// State shared by GStreamer's callbacks and the server's thread. It belongs to the
// on-ice-candidate handler, whose destroy function deletes it, so it can outlive the ParWebrtc,
// and par is then null. The maps are used only under trava; the track maps hold weak pointers, so
// being listed here does not keep a track alive.
struct ParWebrtc::Ponte {
  QPointer<ParWebrtc> par;
  GstElement* pipeline = nullptr; // lives as long as the webrtcbin inside it
  GstElement* webrtc = nullptr;
  quint32 id = 0;
  // Audio levels by SSRC, read as packets enter the RTP session: RED is unwrapped before the
  // jitter buffer and the unwrapped packets lose the header extension.
  std::mutex trava;
  std::map<guint, std::shared_ptr<NivelDeAudio>> niveis;
  // Received tracks by SSRC: after a renegotiation webrtcbin 1.22 may open a second pad for the
  // same stream (then with RED still wrapped); its packets go on into the same track.
  std::map<guint, std::weak_ptr<Encaminhamento>> porSsrc;
  // Received video by mid: simulcast layers are streams of one section, handed on as one track.
  std::map<QString, std::weak_ptr<Encaminhamento>> videoPorMid;

  // A track that has already ended gives null, just like an unknown mid.
  std::shared_ptr<Encaminhamento> videoDoMid(const QString& mid) {
    std::lock_guard t(trava);
    auto it = videoPorMid.find(mid);
    return it == videoPorMid.end() ? nullptr : it->second.lock();
  }
  void guardarVideo(const QString& mid, const std::shared_ptr<Encaminhamento>& e) {
    std::lock_guard t(trava);
    // The first live track of a section stays; a later one replaces it only after it has ended.
    if (!videoPorMid[mid].lock()) videoPorMid[mid] = e;
  }

  std::shared_ptr<Encaminhamento> recebido(guint ssrc) {
    std::lock_guard t(trava);
    auto it = porSsrc.find(ssrc);
    return it == porSsrc.end() ? nullptr : it->second.lock();
  }
  void guardar(guint ssrc, const std::shared_ptr<Encaminhamento>& e) {
    std::lock_guard t(trava);
    porSsrc[ssrc] = e;
  }

  // Creates the counter on first request. _padNovo asks for audio tracks only, so medir finds no
  // counter for other streams and ignores their packets.
  std::shared_ptr<NivelDeAudio> nivel(guint ssrc) {
    std::lock_guard t(trava);
    auto& n = niveis[ssrc];
    if (!n) n = std::make_shared<NivelDeAudio>();
    return n;
  }

  void medir(GstBuffer* buffer) {
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return;
    const guint ssrc = gst_rtp_buffer_get_ssrc(&rtp);
    // Unmapped before the counter is used, because NivelDeAudio::medir maps the buffer again for
    // itself. The copied shared pointer lets that happen outside trava.
    gst_rtp_buffer_unmap(&rtp);
    std::shared_ptr<NivelDeAudio> n;
    {
      std::lock_guard t(trava);
      auto it = niveis.find(ssrc);
      if (it != niveis.end()) n = it->second;
    }
    if (n) n->medir(buffer);
  }
};

// ---------------------------------------------------------------------------------------------

Encaminhamento::Encaminhamento(GstCaps* caps, QString mid, QString tipo)
    : _caps(gst_caps_ref(caps)), _mid(std::move(mid)), _tipo(std::move(tipo)) {
  // This SSRC stands for the track towards receivers: _ajustarOferta announces it and
  // _empurrarCamada writes it on the packets of every layer.
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  guint ssrc = 0;
  if (gst_structure_get_uint(s, "ssrc", &ssrc)) _ssrc = ssrc;
}

// Keeps its own reference to the source. The caller links and starts the source first, since
// packets may be pushed as soon as this returns.
void Encaminhamento::adicionar(GstElement* fonte) {
  std::lock_guard t(_trava);
  Destino d;
  d.fonte.reset(GST_ELEMENT(gst_object_ref(fonte)));
  _destinos.push_back(std::move(d));
}

// Pushing happens under the same lock, so once this returns no packet of this track is on its way
// into the source.
void Encaminhamento::remover(GstElement* fonte) {
  std::lock_guard t(_trava);
  std::erase_if(_destinos, [fonte](const auto& d) { return d.fonte.get() == fonte; });
}

// With fewer than two layers the map stays empty, and empurrar then copies packets to all
// destinations without rewriting them.
void Encaminhamento::definirCamadas(const std::vector<std::pair<quint32, int>>& camadas) {
  std::lock_guard t(_trava);
  _qualidades.clear();
  if (camadas.size() < 2) return;
  for (const auto& [ssrc, q] : camadas) _qualidades[ssrc] = q;
}

// Only records the wish. The change takes effect in _empurrarCamada, at a key frame of the new
// layer; a value above 2 pauses the destination.
void Encaminhamento::definirQualidade(GstElement* fonte, int qualidade) {
  std::lock_guard t(_trava);
  for (auto& d : _destinos)
    if (d.fonte.get() == fonte) d.qualidade = qualidade;
}

QString Encaminhamento::mid() const {
  return _mid;
}

// Looks for the mid again through the pad linked to the sink, for a track whose transceiver had
// none when its pad appeared. If pad, transceiver or mid is missing, _mid stays as it was.
void Encaminhamento::lerMid() {
  Gst<GstPad> origem;
  {
    std::lock_guard t(_trava);
    if (_entrada) origem.reset(gst_pad_get_peer(_entrada.get()));
  }
  if (!origem) return;
  GstWebRTCRTPTransceiver* tr = nullptr;
  g_object_get(origem.get(), "transceiver", &tr, nullptr);
  if (!tr) return;
  gchar* mid = nullptr;
  g_object_get(tr, "mid", &mid, nullptr);
  gst_object_unref(tr);
  if (mid) _mid = QString::fromUtf8(mid);
  g_free(mid);
}

void Encaminhamento::definirEntrada(GstPad* pad, quint32 ssrc) {
  std::lock_guard t(_trava);
  // The main entry follows the track's own SSRC, or a pad whose SSRC is unknown; further simulcast
  // layers go only into _entradas, so they do not displace it.
  if (!_entrada || ssrc == 0 || ssrc == _ssrc) _entrada.reset(GST_PAD(gst_object_ref(pad)));
  if (ssrc) _entradas[ssrc].reset(GST_PAD(gst_object_ref(pad)));
}

float NivelDeAudio::ler() {
  // Reading also resets, so the result is the average since the previous call, and 0 when no
  // packet was measured.
  const quint32 n = conta.exchange(0);
  const quint64 s = soma.exchange(0);
  // Undoes the scale of medir: packets at 0 and -20 dBov add 1000000 and 100000, and 1100000 / 2 /
  // 1e6 is 0.55.
  return n == 0 ? 0.0f : float(double(s) / n / 1e6);
}

void NivelDeAudio::medir(GstBuffer* buffer) {
  const int ext = id;
  // Until _padNovo sets a positive extension id from the answer, packets are not measured.
  if (ext <= 0) return;
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return;
  gpointer dados = nullptr;
  guint tamanho = 0;
  if (gst_rtp_buffer_get_extension_onebyte_header(&rtp, guint8(ext), 0, &dados, &tamanho) &&
      tamanho >= 1) {
    // -dBov in the low 7 bits.
    const int dbov = static_cast<const guint8*>(dados)[0] & 0x7f;
    // Amplitude is kept in millionths so that it can be summed as an integer: 20 gives 10^-1,
    // stored as 100000.
    soma += quint64(std::pow(10.0, -dbov / 20.0) * 1e6);
    ++conta;
  }
  gst_rtp_buffer_unmap(&rtp);
}

namespace {

// Pushed from a sink pad, the event travels upstream to the element that feeds it, here towards
// the webrtcbin that receives the stream.
void pedirChave(GstPad* pad) {
  GstStructure* s =
      gst_structure_new("GstForceKeyUnit", "all-headers", G_TYPE_BOOLEAN, TRUE, nullptr);
  gst_pad_push_event(pad, gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM, s));
}

} // namespace

// Tells whether a packet begins a VP8 key frame; truncated packets and later parts of a picture
// give false. For 90 80 05 00 the extension byte 80 announces a picture id, 05 is a one-byte id,
// and 00 has its low bit clear, so the answer is true.
bool quadroChaveVp8(const guint8* p, guint n) {
  // RFC 7741: the payload descriptor, then the VP8 header whose P bit is 0 on a key frame.
  if (n < 1 || !(p[0] & 0x10) || (p[0] & 0x07) != 0) return false; // not a picture's start
  guint i = 1;
  if (p[0] & 0x80) {
    if (n <= i) return false;
    const guint8 x = p[i++];
    if (x & 0x80) {
      if (n <= i) return false;
      // A picture id with its top bit set takes two bytes, otherwise one.
      i += (p[i] & 0x80) ? 2 : 1;
    }
    if (x & 0x40) ++i;
    // The two flags share one byte, so it is skipped once even when both are set.
    if (x & 0x30) ++i;
  }
  // The optional steps above may carry i past the end; this comparison must stay first to guard
  // the read.
  return n > i && (p[i] & 0x01) == 0;
}

// Runs on the receiving side's streaming threads, possibly several for one track when it has
// layers; _trava puts them in turn. The buffer remains the caller's, and the sources get copies.
void Encaminhamento::empurrar(GstBuffer* buffer) {
  std::vector<Gst<GstPad>> pedir;
  {
    std::lock_guard t(_trava);
    if (!_qualidades.empty()) {
      _empurrarCamada(buffer, pedir);
    } else {
      for (const auto& d : _destinos) {
        // Each branch stamps its own running time; the payload memory stays shared.
        GstBuffer* copia = gst_buffer_copy(buffer);
        GST_BUFFER_PTS(copia) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DTS(copia) = GST_CLOCK_TIME_NONE;
        // The source takes ownership of the copy, so it is not released here.
        gst_app_src_push_buffer(GST_APP_SRC(d.fonte.get()), copia);
      }
    }
  }
  // Upstream events go out of the lock: they reach the receiving side's streaming threads.
  for (const auto& pad : pedir) pedirChave(pad.get());
}

// Called with _trava held. Each destination follows one layer at a time and drops packets of the
// others. It keeps its own offsets and last sent numbers, so a change of layer looks to the
// receiver like one continuous stream. Pads that need a key-frame request are added to pedir, for
// empurrar to serve after unlocking.
void Encaminhamento::_empurrarCamada(GstBuffer* buffer, std::vector<Gst<GstPad>>& pedir) {
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return;
  const quint32 ssrc = gst_rtp_buffer_get_ssrc(&rtp);
  const quint16 seq = gst_rtp_buffer_get_seq(&rtp);
  const quint32 ts = gst_rtp_buffer_get_timestamp(&rtp);
  const bool chave = quadroChaveVp8(static_cast<const guint8*>(gst_rtp_buffer_get_payload(&rtp)),
                                    gst_rtp_buffer_get_payload_len(&rtp));
  gst_rtp_buffer_unmap(&rtp);
  const auto camada = _qualidades.find(ssrc);
  // A stream that definirCamadas did not announce is dropped.
  if (camada == _qualidades.end()) return;
  const int q = camada->second;
  const gint64 agora = g_get_monotonic_time();
  for (auto& d : _destinos) {
    if (d.qualidade > 2) continue; // paused
    // The wanted layer, or the nearest lower one that was announced (the lowest at worst).
    int alvo = -1;
    // With layers 0 and 2 announced, a wish for 1 gives 0. With 1 and 2 announced, a wish for 0
    // finds nothing here, and the second search gives the lowest, 1.
    for (const auto& [s, qs] : _qualidades)
      if (qs <= d.qualidade && qs > alvo) alvo = qs;
    if (alvo < 0)
      for (const auto& [s, qs] : _qualidades)
        if (alvo < 0 || qs < alvo) alvo = qs;
    if (q != d.atual) {
      // Packets of a layer that is neither current nor wanted stop here; those of the current
      // layer skip this block and keep flowing while a switch is pending.
      if (q != alvo) continue;
      if (!chave) {
        // The old layer goes on until the new one starts with a key frame: ask for it.
        if (agora - d.ultimoPedido > 300000) {
          // The clock counts microseconds, so a destination repeats its request only after more
          // than 300 ms; without this every packet would raise one.
          d.ultimoPedido = agora;
          if (auto e = _entradas.find(ssrc); e != _entradas.end() && e->second)
            pedir.emplace_back(GST_PAD(gst_object_ref(e->second.get())));
        }
        continue;
      }
      // A switch: the new layer's numbers continue the old ones, its time from the clock.
      if (d.iniciado) {
        // The difference wraps at 16 bits: after 500, a new layer at 65000 gets the offset 1037,
        // and 65000 + 1037 wraps to 501.
        d.deltaSeq = static_cast<quint16>(d.seq + 1 - seq);
        // Converts elapsed microseconds to the 90 kHz video clock: 40000 us * 9 / 100 is 3600
        // ticks. At least one tick keeps the timestamp moving forward.
        const auto passo = static_cast<quint32>(std::max<gint64>(1, (agora - d.quando) * 9 / 100));
        d.deltaTs = d.ts + passo - ts;
      }
      d.atual = q;
    }
    // A deep copy, because the header is rewritten for each destination and a shallow copy would
    // share that memory.
    GstBuffer* copia = gst_buffer_copy_deep(buffer);
    GST_BUFFER_PTS(copia) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DTS(copia) = GST_CLOCK_TIME_NONE;
    GstRTPBuffer saida = GST_RTP_BUFFER_INIT;
    if (gst_rtp_buffer_map(copia, GST_MAP_WRITE, &saida)) {
      // The numbers as sent, not as received, are remembered, since the next switch continues from
      // them.
      d.seq = static_cast<quint16>(seq + d.deltaSeq);
      d.ts = ts + d.deltaTs;
      d.quando = agora;
      d.iniciado = true;
      gst_rtp_buffer_set_ssrc(&saida, _ssrc);
      gst_rtp_buffer_set_seq(&saida, d.seq);
      gst_rtp_buffer_set_timestamp(&saida, d.ts);
      gst_rtp_buffer_unmap(&saida);
    }
    gst_app_src_push_buffer(GST_APP_SRC(d.fonte.get()), copia);
  }
}

// Asks on the main entry and on every layer's pad, skipping the entry when it appears in both.
// References are taken under the lock and used after it, so a pad cannot vanish between the two.
void Encaminhamento::pedirQuadroChave() {
  std::vector<Gst<GstPad>> pads;
  {
    std::lock_guard t(_trava);
    if (_entrada) pads.emplace_back(GST_PAD(gst_object_ref(_entrada.get())));
    for (const auto& [ssrc, pad] : _entradas)
      if (pad && pad != _entrada) pads.emplace_back(GST_PAD(gst_object_ref(pad.get())));
  }
  for (const auto& pad : pads) pedirChave(pad.get());
}

// ---------------------------------------------------------------------------------------------

ParWebrtc::ParWebrtc(const QString& nome, QObject* pai) : QObject(pai), _nome(nome) {
  GstElement* p = gst_pipeline_new(nome.toUtf8().constData());
  // Turns the new pipeline's floating reference into one that _pipeline can own.
  gst_object_ref_sink(p);
  _pipeline.reset(p);
  _webrtc = gst_element_factory_make("webrtcbin", "webrtc");
  if (!_webrtc) return;
  // Max-bundle puts all media on one transport; latency is the jitter buffer's delay in
  // milliseconds.
  g_object_set(_webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", 40,
               nullptr);
  gst_bin_add(GST_BIN(p), _webrtc);
  // Not deleted by this class: the first handler connected below owns it, and the other callbacks
  // borrow it.
  _ponte = new Ponte;
  _ponte->par = this;
  _ponte->pipeline = p;
  _ponte->webrtc = _webrtc;

  g_signal_connect_data(
      _webrtc, "on-ice-candidate",
      G_CALLBACK(+[](GstElement*, guint indice, gchar* candidato, gpointer dados) {
        auto* ponte = static_cast<Ponte*>(dados);
        // The text is copied before the hop, because the signal's string is valid only during the
        // call.
        noServidor(ponte->par, [indice, c = QString::fromUtf8(candidato)](ParWebrtc* par) {
          par->_candidatoLocal(static_cast<int>(indice), c);
        });
      }),
      _ponte, +[](gpointer dados, GClosure*) { delete static_cast<Ponte*>(dados); },
      GConnectFlags{});
  g_signal_connect(_webrtc, "notify::connection-state",
                   G_CALLBACK(+[](GstElement* w, GParamSpec*, gpointer dados) {
                     auto* ponte = static_cast<Ponte*>(dados);
                     GstWebRTCPeerConnectionState estado{};
                     g_object_get(w, "connection-state", &estado, nullptr);
                     noServidor(ponte->par, [estado](ParWebrtc* par) {
                       par->_estado(static_cast<int>(estado));
                     });
                   }),
                   _ponte);
  // A received track: on the streaming thread, straight into an appsink so no packet meets an
  // unlinked pad; the server learns of it after the hop.
  g_signal_connect(
      _webrtc, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer dados) {
        // The sink pads that enviar requests also raise this signal; only pads carrying received
        // media go on.
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
        auto* ponte = static_cast<Ponte*>(dados);
        Caps caps(gst_pad_get_current_caps(pad));
        if (!caps) return;
        GstWebRTCRTPTransceiver* tr = nullptr;
        g_object_get(pad, "transceiver", &tr, nullptr);
        gchar* mid = nullptr;
        if (tr) {
          g_object_get(tr, "mid", &mid, nullptr);
          gst_object_unref(tr);
        }
        const GstStructure* s0 = gst_caps_get_structure(caps.get(), 0);
        const gchar* media = gst_structure_get_string(s0, "media");
        guint ssrc = 0;
        gst_structure_get_uint(s0, "ssrc", &ssrc);
        // Opus still in RED: unwrapped here, so that what is handed on is Opus.
        GstElement* reddec = nullptr;
        if (g_strcmp0(gst_structure_get_string(s0, "encoding-name"), "RED") == 0) {
          int pt = 0;
          gst_structure_get_int(s0, "payload", &pt);
          // Takes the place between pad and sink, and the caps are rewritten to match its output,
          // so receivers are offered plain Opus.
          reddec = gst_element_factory_make("rtpreddec", nullptr);
          g_object_set(reddec, "pt", pt, nullptr);
          caps.reset(capsDentroDoRed(caps.get()));
        }
        // An SSRC seen before leads to its track. Otherwise video with the same mid is another
        // layer of a known track, and only when both searches fail is a new one made.
        auto anterior = ponte->recebido(ssrc);
        const QString textoMid = QString::fromUtf8(mid);
        const bool video = g_strcmp0(media, "video") == 0;
        // Another layer of a simulcast section already received.
        if (!anterior && video && !textoMid.isEmpty()) anterior = ponte->videoDoMid(textoMid);
        auto e = anterior ? anterior
                          : std::make_shared<Encaminhamento>(caps.get(), textoMid,
                                                             QString::fromUtf8(media ? media : ""));
        g_free(mid);
        ponte->guardar(ssrc, e);
        if (video && !textoMid.isEmpty()) ponte->guardarVideo(textoMid, e);
        GstElement* saida = gst_element_factory_make("appsink", nullptr);
        // Packets leave as they arrive instead of waiting for the clock, and a sink added to a
        // running pipeline does not hold it back for a first buffer.
        g_object_set(saida, "sync", FALSE, "async", FALSE, nullptr);
        GstAppSinkCallbacks cb{};
        cb.new_sample = +[](GstAppSink* s, gpointer d) -> GstFlowReturn {
          GstSample* amostra = gst_app_sink_pull_sample(s);
          if (!amostra) return GST_FLOW_EOS;
          (*static_cast<std::shared_ptr<Encaminhamento>*>(d))
              ->empurrar(gst_sample_get_buffer(amostra));
          gst_sample_unref(amostra);
          return GST_FLOW_OK;
        };
        // The callbacks hold a shared pointer of their own on the heap, so the track lives at
        // least as long as this sink can deliver; the destroy function releases it.
        gst_app_sink_set_callbacks(
            GST_APP_SINK(saida), &cb, new std::shared_ptr(e),
            +[](gpointer d) { delete static_cast<std::shared_ptr<Encaminhamento>*>(d); });
        gst_bin_add(GST_BIN(ponte->pipeline), saida);
        Gst<GstPad> entrada(gst_element_get_static_pad(saida, "sink"));
        e->definirEntrada(entrada.get(), ssrc);
        if (reddec) {
          gst_bin_add(GST_BIN(ponte->pipeline), reddec);
          gst_element_link(reddec, saida);
          Gst<GstPad> entradaRed(gst_element_get_static_pad(reddec, "sink"));
          gst_pad_link(pad, entradaRed.get());
          // Elements added to a running pipeline do not start by themselves and must be brought to
          // its state.
          gst_element_sync_state_with_parent(reddec);
        } else {
          gst_pad_link(pad, entrada.get());
        }
        gst_element_sync_state_with_parent(saida);
        // The same stream again: its track is already known.
        if (!anterior) noServidor(ponte->par, [e](ParWebrtc* par) { par->_padNovo(e); });
      }),
      _ponte);
  // Started only after the handlers are connected, so no early signal is missed.
  gst_element_set_state(p, GST_STATE_PLAYING);
}

ParWebrtc::~ParWebrtc() {
  // Tracks may belong to other connections and outlive this one, so its sources are withdrawn
  // before the pipeline stops. An entry cleared by pararEnvio has no track left to tell.
  for (auto& envio : _envios)
    if (envio.origem) envio.origem->remover(envio.fonte.get());
  if (_pipeline) gst_element_set_state(_pipeline.get(), GST_STATE_NULL);
}

// Starts a chain: the filtered offer becomes the remote description, its promise asks webrtcbin
// for an answer, and the second promise brings the text to _responderCom on the server's thread.
// The id travels in Ponte and comes back with resposta; failures are reported through falhou.
void ParWebrtc::responder(const QString& sdpOferta, quint32 id) {
  _ofertaFiltrada = sdp::filtrarOferta(sdpOferta);
  Descricao oferta(descricao(GST_WEBRTC_SDP_TYPE_OFFER, _ofertaFiltrada));
  if (!oferta) return Q_EMIT falhou(QStringLiteral("oferta malformada"));
  // From here local candidates are queued, until _localDefinida lets them go.
  _localEnviada = false;
  _ponte->id = id;
  GstPromise* feito = gst_promise_new_with_change_func(
      +[](GstPromise* pr, gpointer dados) {
        gst_promise_unref(pr);
        auto* ponte = static_cast<Ponte*>(dados);
        GstPromise* resposta = gst_promise_new_with_change_func(
            +[](GstPromise* pr2, gpointer d2) {
              auto* p2 = static_cast<Ponte*>(d2);
              const GstStructure* r = gst_promise_get_reply(pr2);
              GstWebRTCSessionDescription* desc = nullptr;
              if (r)
                gst_structure_get(r, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
              gst_promise_unref(pr2);
              if (!desc) {
                noServidor(p2->par, [](ParWebrtc* par) {
                  Q_EMIT par->falhou(QStringLiteral("sem resposta para a oferta"));
                });
                return;
              }
              const QString texto = textoDe(desc);
              gst_webrtc_session_description_free(desc);
              const quint32 id2 = p2->id;
              noServidor(p2->par, [texto, id2](ParWebrtc* par) { par->_responderCom(texto, id2); });
            },
            ponte, nullptr);
        g_signal_emit_by_name(ponte->webrtc, "create-answer", nullptr, resposta);
      },
      _ponte, nullptr);
  g_signal_emit_by_name(_webrtc, "set-remote-description", oferta.get(), feito);
}

void ParWebrtc::_responderCom(const QString& gerada, quint32 id) {
  // The generated answer is adjusted against the filtered offer, and this one text is set locally,
  // remembered and sent, so that both ends hold the same description.
  const QString texto = sdp::comNivelDeAudio(sdp::comRed(gerada, _ofertaFiltrada), _ofertaFiltrada);
  Descricao d(descricao(GST_WEBRTC_SDP_TYPE_ANSWER, texto));
  if (!d) return Q_EMIT falhou(QStringLiteral("resposta local malformada"));
  g_signal_emit_by_name(_webrtc, "set-local-description", d.get(), nullptr);
  // Must come before the waiting tracks are handled: _padNovo takes mids, codecs and the level
  // extension from it.
  _ultimaResposta = texto;
  _localDefinida(texto);
  Q_EMIT resposta(texto, id);
  // The list is emptied before the loop, and true keeps a track whose mid is still absent from
  // being queued again.
  for (auto& e : std::exchange(_semResposta, {})) _padNovo(std::move(e), true);
}

// Adds a sending branch, appsrc into webrtcbin, for another connection's track. Only the pipeline
// changes here; the peer learns of the stream from the next oferecer.
void ParWebrtc::enviar(const std::shared_ptr<Encaminhamento>& origem, const QString& stream,
                       const QString& trilha) {
  GstElement* fonte = gst_element_factory_make("appsrc", nullptr);
  // The source stamps buffers as they arrive, which is why empurrar clears their times. With block
  // off a full queue never makes the push wait, which would hold the track's lock and stall all
  // its receivers.
  g_object_set(fonte, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "caps",
               origem->caps(), "max-bytes", guint64{2 * 1024 * 1024}, "block", FALSE, nullptr);
  gst_bin_add(GST_BIN(_pipeline.get()), fonte);
  Gst<GstPad> entrada(gst_element_request_pad_simple(_webrtc, "sink_%u"));
  GstWebRTCRTPTransceiver* tr = nullptr;
  g_object_get(entrada.get(), "transceiver", &tr, nullptr);
  Gst<GstObject> transceptor(GST_OBJECT(tr));
  if (tr) {
    // Send-only, so that the offer does not ask the subscriber for media in this section.
    g_object_set(tr, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
    if (origem->preferencias)
      g_object_set(tr, "codec-preferences", origem->preferencias.get(), nullptr);
  }
  Gst<GstPad> saida(gst_element_get_static_pad(fonte, "src"));
  // A subscriber's key-frame request goes on to the publisher.
  std::weak_ptr<Encaminhamento> fraco = origem;
  // Key-frame requests come upstream through this pad. The probe holds the track weakly, so a
  // request after its end does nothing, and the heap copy is deleted along with the probe.
  gst_pad_add_probe(
      saida.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
      +[](GstPad*, GstPadProbeInfo* info, gpointer d) -> GstPadProbeReturn {
        GstEvent* ev = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(ev) == GST_EVENT_CUSTOM_UPSTREAM &&
            gst_event_has_name(ev, "GstForceKeyUnit"))
          if (auto o = static_cast<std::weak_ptr<Encaminhamento>*>(d)->lock())
            o->pedirQuadroChave();
        return GST_PAD_PROBE_OK;
      },
      new std::weak_ptr(fraco),
      +[](gpointer d) { delete static_cast<std::weak_ptr<Encaminhamento>*>(d); });
  gst_pad_link(saida.get(), entrada.get());
  gst_element_sync_state_with_parent(fonte);
  // Last, when the branch is linked and started, so the first pushed packet already has a way
  // through.
  origem->adicionar(fonte);
  _envios.push_back({origem, Gst<GstElement>(GST_ELEMENT(gst_object_ref(fonte))),
                     std::move(transceptor), stream, trilha});
}

void ParWebrtc::definirQualidade(const std::shared_ptr<Encaminhamento>& origem, int qualidade) {
  for (auto& envio : _envios)
    if (envio.origem == origem) origem->definirQualidade(envio.fonte.get(), qualidade);
}

// Detaches the track from this connection and tells whether it was being sent. The entry stays in
// _envios with an empty origem, because _ajustarOferta relies on the positions; the peer sees the
// change after a new offer.
bool ParWebrtc::pararEnvio(const std::shared_ptr<Encaminhamento>& origem) {
  bool parou = false;
  for (auto& envio : _envios)
    if (envio.origem == origem) {
      origem->remover(envio.fonte.get());
      envio.origem.reset();
      // The m-line stays (webrtcbin does not remove transceivers) but carries nothing.
      if (envio.transceptor)
        g_object_set(envio.transceptor.get(), "direction",
                     GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE, nullptr);
      parou = true;
    }
  return parou;
}

// Builds one mark per send, in the order the sends were added. A stopped send keeps its place with
// an empty mark: of three sends with the second stopped, the third still gets the third mark.
QString ParWebrtc::_ajustarOferta(const QString& texto) const {
  QVector<sdp::Marca> marcas;
  for (const auto& envio : _envios)
    if (envio.origem)
      marcas.append({envio.stream, envio.trilha, envio.origem->ssrc()});
    else
      marcas.append(sdp::Marca{});
  return sdp::marcarOferta(texto, marcas);
}

// Asks webrtcbin for an offer, marks it with streams and tracks on the server's thread, sets it as
// the local description and emits it with this id. The other side's reply comes in through
// aplicarResposta.
void ParWebrtc::oferecer(quint32 id) {
  _ponte->id = id;
  GstPromise* feito = gst_promise_new_with_change_func(
      +[](GstPromise* pr, gpointer dados) {
        auto* ponte = static_cast<Ponte*>(dados);
        const GstStructure* r = gst_promise_get_reply(pr);
        GstWebRTCSessionDescription* desc = nullptr;
        if (r) gst_structure_get(r, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
        gst_promise_unref(pr);
        // An empty text carries the failure across the hop, where it is reported as falhou.
        const QString texto = desc ? textoDe(desc) : QString();
        if (desc) gst_webrtc_session_description_free(desc);
        const quint32 idOferta = ponte->id;
        noServidor(ponte->par, [texto, idOferta](ParWebrtc* par) {
          if (texto.isEmpty()) return Q_EMIT par->falhou(QStringLiteral("sem oferta"));
          const QString marcada = par->_ajustarOferta(texto);
          Descricao d(descricao(GST_WEBRTC_SDP_TYPE_OFFER, marcada));
          if (!d) return Q_EMIT par->falhou(QStringLiteral("oferta local malformada"));
          g_signal_emit_by_name(par->_webrtc, "set-local-description", d.get(), nullptr);
          // Candidates reach this thread through the same queue, so none is handled between these
          // steps; the offer goes out first and the held candidates follow it.
          par->_localEnviada = false;
          Q_EMIT par->oferta(marcada, idOferta);
          par->_localDefinida(marcada);
        });
      },
      _ponte, nullptr);
  g_signal_emit_by_name(_webrtc, "create-offer", nullptr, feito);
}

void ParWebrtc::aplicarResposta(const QString& texto) {
  Descricao d(descricao(GST_WEBRTC_SDP_TYPE_ANSWER, texto));
  if (!d) return Q_EMIT falhou(QStringLiteral("resposta malformada"));
  g_signal_emit_by_name(_webrtc, "set-remote-description", d.get(), nullptr);
}

void ParWebrtc::adicionarCandidato(int indice, const QString& candidato) {
  // A negative index would turn into a huge unsigned one, and an empty line carries no candidate
  // to add.
  if (candidato.isEmpty() || indice < 0) return;
  g_signal_emit_by_name(_webrtc, "add-ice-candidate", static_cast<guint>(indice),
                        candidato.toUtf8().constData());
}

// Collects the RTP caps of one section of the last answer. The result is null when the text does
// not parse or has no such mid, and empty caps when the section is found but none of its formats
// yields caps.
Caps ParWebrtc::codecsDaResposta(const QString& mid) const {
  GstSDPMessage* msg = nullptr;
  gst_sdp_message_new(&msg);
  const QByteArray bytes = _ultimaResposta.toUtf8();
  Caps r;
  if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(bytes.constData()),
                                   static_cast<guint>(bytes.size()), msg) == GST_SDP_OK) {
    for (guint i = 0; i < gst_sdp_message_medias_len(msg); ++i) {
      const GstSDPMedia* m = gst_sdp_message_get_media(msg, i);
      const gchar* esse = gst_sdp_media_get_attribute_val(m, "mid");
      if (!esse || mid != QString::fromUtf8(esse)) continue;
      r.reset(gst_caps_new_empty());
      for (guint k = 0; k < gst_sdp_media_formats_len(m); ++k) {
        const int pt = atoi(gst_sdp_media_get_format(m, k));
        GstCaps* c = gst_sdp_media_get_caps_from_media(m, pt);
        if (!c) continue;
        // Caps made from SDP do not carry the RTP media type, so each structure is renamed, which
        // needs a writable copy.
        c = gst_caps_make_writable(c);
        for (guint j = 0; j < gst_caps_get_size(c); ++j)
          gst_structure_set_name(gst_caps_get_structure(c, j), "application/x-rtp");
        // The append takes over c, so it is not released here.
        gst_caps_append(r.get(), c);
      }
    }
  }
  gst_sdp_message_free(msg);
  return r;
}

// The mids and the flag are set before the queue is replayed, because _candidatoLocal reads both:
// with the flag still off each candidate would be queued again.
void ParWebrtc::_localDefinida(const QString& texto) {
  _mids = sdp::mids(texto);
  _localEnviada = true;
  const auto pendentes = std::exchange(_candidatosPendentes, {});
  for (const auto& [indice, c] : pendentes) _candidatoLocal(indice, c);
}

// Wraps a candidate as the JSON that browsers exchange, or holds it while no local description has
// been set. An index beyond the known sections gives an empty sdpMid.
void ParWebrtc::_candidatoLocal(int indice, const QString& linha) {
  if (!_localEnviada) return _candidatosPendentes.append({indice, linha});
  QString c = linha;
  if (c.startsWith(u"a=")) c = c.mid(2);
  const QJsonObject o{{QStringLiteral("candidate"), c},
                      {QStringLiteral("sdpMid"), _mids.value(indice)},
                      {QStringLiteral("sdpMLineIndex"), indice}};
  Q_EMIT candidato(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

// Other states, such as a temporary disconnection, are not reported.
void ParWebrtc::_estado(int estado) {
  if (estado == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED) Q_EMIT conectado(true);
  if (estado == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED) Q_EMIT conectado(false);
}

// Hooks the pads where packets enter the RTP session. Called for each audio track, it retries
// until it finds such a pad; the flag then prevents second probes, which would count packets
// twice.
void ParWebrtc::_sondarNiveis() {
  if (_niveisSondados) return;
  Gst<GstElement> rtpbin{gst_bin_get_by_name(GST_BIN(_webrtc), "rtpbin")};
  if (!rtpbin) return;
  GstIterator* it = gst_element_iterate_sink_pads(rtpbin.get());
  GValue v = G_VALUE_INIT;
  while (gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
    auto* pad = GST_PAD(g_value_get_object(&v));
    if (g_str_has_prefix(GST_OBJECT_NAME(pad), "recv_rtp_sink_")) {
      _niveisSondados = true;
      gst_pad_add_probe(
          pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
          +[](GstPad*, GstPadProbeInfo* info, gpointer d) -> GstPadProbeReturn {
            auto* ponte = static_cast<Ponte*>(d);
            // Packets may come singly or in lists, and the probe asked for both, so each form is
            // measured.
            if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
              ponte->medir(GST_PAD_PROBE_INFO_BUFFER(info));
            } else {
              GstBufferList* lista = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
              for (guint i = 0; i < gst_buffer_list_length(lista); ++i)
                ponte->medir(gst_buffer_list_get(lista, i));
            }
            return GST_PAD_PROBE_OK;
          },
          _ponte, nullptr);
    }
    g_value_reset(&v);
  }
  g_value_unset(&v);
  gst_iterator_free(it);
}

// Runs on the server's thread. A track whose mid is not in the last answer waits in _semResposta,
// and _responderCom brings it back with esperouResposta set. Otherwise its codecs and audio level
// are prepared before recebida hands it on.
void ParWebrtc::_padNovo(std::shared_ptr<Encaminhamento> e, bool esperouResposta) {
  // Media of a renegotiated section can arrive before this side's answer to it: its codecs and
  // extension ids come from that answer.
  if (e->mid().isEmpty()) e->lerMid();
  if (!sdp::mids(_ultimaResposta).contains(e->mid()) && !esperouResposta) {
    _semResposta.push_back(std::move(e));
    return;
  }
  e->preferencias = codecsDaResposta(e->mid());
  if (e->tipo() == u"audio") {
    // The counter is shared with Ponte by SSRC: packets are measured on GStreamer's threads and
    // ler takes the result. Its id is set before the probe goes in, so the first probed packet can
    // count.
    e->nivel = _ponte->nivel(e->ssrc());
    e->nivel->id = sdp::idNivelDeAudio(_ultimaResposta, e->mid());
    _sondarNiveis();
  }
  if (qEnvironmentVariableIntValue("CORVALE_SALA_DEPURAR") == 1) {
    gchar* a = gst_caps_to_string(e->caps());
    gchar* b = e->preferencias ? gst_caps_to_string(e->preferencias.get()) : g_strdup("-");
    std::fprintf(stderr, "--- recebida %s mid %s\n%s\n%s\n", qUtf8Printable(_nome),
                 qUtf8Printable(e->mid()), a, b);
    g_free(a);
    g_free(b);
  }
  Q_EMIT recebida(std::move(e));
}

} // namespace sala
