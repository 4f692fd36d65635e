/*
 * Builds the media tracks of a LiveKit call out of GStreamer elements and carries pictures,
 * samples and statistics between them and Qt objects. An outgoing track puts its source, encoder,
 * payloader and valve in one bin whose "src" pad ligar() joins to the connection; the sender
 * created there hands its encoding parameters back to the track's aplicar(). An incoming pad goes
 * through montarRecepcao(), which builds a decoding chain around a shared Receptor. Appsink
 * callbacks run on GStreamer's streaming threads and pass results to the track objects through
 * gst::naInterface. Atomics and the Receptor's mutex guard what both sides touch.
 */
#include "midia/livekit/faixas.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/rtp/rtp.h>
#include <gst/video/video.h>

#include <QCoroSignal>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

#include "midia/livekit/conexao.h"
#include "nucleo/guarda.h"

namespace midia::livekit {

namespace {

// The bin takes over the new element, so the returned pointer is only borrowed and lasts as long
// as the element stays in the bin. A missing plugin throws, which lets the builders below use the
// result without a null check.
GstElement* adicionar(GstElement* bin, const char* fabrica) {
  GstElement* e = gst_element_factory_make(fabrica, nullptr);
  if (!e)
    throw ErroMidia(QStringLiteral("Um componente de mídia do GStreamer não está instalado."));
  gst_bin_add(GST_BIN(bin), e);
  return e;
}

GstElement* filtro(GstElement* bin, const char* caps) {
  GstElement* f = adicionar(bin, "capsfilter");
  // The capsfilter takes its own reference to the caps, so this one can go at the end of the
  // function.
  gst::Caps c(gst_caps_from_string(caps));
  g_object_set(f, "caps", c.get(), nullptr);
  return f;
}

// Links each element to the one before it: {a, b, c} gives a-b and b-c. They must already share a
// bin, and the first link that fails throws, with the earlier links left in place.
void encadear(std::initializer_list<GstElement*> elementos) {
  GstElement* anterior = nullptr;
  for (GstElement* e : elementos) {
    if (anterior && !gst_element_link(anterior, e))
      throw ErroMidia(QStringLiteral("Não foi possível montar a captura de mídia."));
    anterior = e;
  }
}

// Rounds to the nearest even number, never below 2, because the 4:2:0 video these sizes end up as
// halves both sides for its colour planes. 270 stays 270, while 135 becomes 136 (67.5 rounds to
// 68, doubled).
int par(double v) {
  return std::max(2, static_cast<int>(std::lround(v / 2.0)) * 2);
}

// Square pixels are fixed here as well as the size; without that, videoscale could meet a size of
// another shape by changing the pixel aspect ratio instead.
QString capsDeVideo(int largura, int altura, int fps) {
  return QStringLiteral("video/x-raw,width=%1,height=%2,framerate=%3/1,pixel-aspect-ratio=1/1")
      .arg(largura)
      .arg(altura)
      .arg(fps);
}

// Pictures from an appsink become a QImage and hop to the UI thread; while one hop is on its
// way, newer pictures are dropped instead of queued.
struct AlvoDeQuadros {
  QPointer<QObject> alvo;
  // Shared between the streaming thread that sets it and the queued delivery that clears it, so it
  // lives until the later of the two is done.
  std::shared_ptr<std::atomic<bool>> pendente;
  std::function<void(QObject*, QImage)> entregar;
};

// Returns a null image when caps or buffer are missing or cannot be read. The pixel format is not
// looked up: the appsink must sit behind a filter that fixes RGBx.
QImage imagemDe(GstSample* amostra) {
  GstCaps* caps = gst_sample_get_caps(amostra);
  GstBuffer* buffer = gst_sample_get_buffer(amostra);
  GstVideoInfo info;
  if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return {};
  GstMapInfo mapa;
  if (!gst_buffer_map(buffer, &mapa, GST_MAP_READ)) return {};
  // This image only wraps the mapped memory, using the plane's real stride because rows may be
  // padded. The deep copy has to be made before the unmap, or the picture would point at memory it
  // no longer holds.
  QImage q(mapa.data, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
           GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), QImage::Format_RGBX8888);
  QImage copia = q.copy();
  gst_buffer_unmap(buffer, &mapa);
  return copia;
}

// Runs on the streaming thread for each new sample. The sample is pulled even when it will be
// dropped, so that the appsink's queue empties.
GstFlowReturn aoQuadro(GstAppSink* sink, gpointer dados) {
  auto* a = static_cast<AlvoDeQuadros*>(dados);
  gst::Amostra amostra(gst_app_sink_pull_sample(sink));
  if (!amostra) return GST_FLOW_OK;
  // exchange() returns the former value: true means a delivery is still under way, so this picture
  // is dropped before the costly copy is made.
  if (a->pendente->exchange(true)) return GST_FLOW_OK;
  QImage q = imagemDe(amostra.get());
  // The delivery gets its own copies of the fields, since the AlvoDeQuadros belongs to the appsink
  // and may be deleted before the delivery runs.
  auto pendente = a->pendente;
  QPointer<QObject> alvo = a->alvo;
  auto entregar = a->entregar;
  gst::naInterface(alvo, [alvo, pendente, entregar, q = std::move(q)] {
    // Cleared before the handler runs, so a picture that arrives while the handler is busy can
    // already be queued.
    pendente->store(false);
    entregar(alvo.data(), q);
  });
  return GST_FLOW_OK;
}

// The appsink becomes the owner of alvo and deletes it when the callbacks are replaced or the
// element is destroyed.
void ouvirQuadros(GstElement* appsink, AlvoDeQuadros* alvo) {
  GstAppSinkCallbacks cb{};
  cb.new_sample = aoQuadro;
  gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &cb, alvo,
                             [](gpointer d) { delete static_cast<AlvoDeQuadros*>(d); });
}

// Covers the plain number, boolean and string types. Others, such as enums and nested structures,
// give an invalid QVariant, which estatisticas() takes as the sign to leave the field out.
QVariant valorDe(const GValue* v) {
  switch (G_VALUE_TYPE(v)) {
    case G_TYPE_INT:
      return g_value_get_int(v);
    case G_TYPE_UINT:
      return g_value_get_uint(v);
    case G_TYPE_INT64:
      // The cast settles which QVariant constructor is used, whichever C type gint64 is on the
      // platform.
      return static_cast<qlonglong>(g_value_get_int64(v));
    case G_TYPE_UINT64:
      return static_cast<qulonglong>(g_value_get_uint64(v));
    case G_TYPE_DOUBLE:
      return g_value_get_double(v);
    case G_TYPE_FLOAT:
      return static_cast<double>(g_value_get_float(v));
    case G_TYPE_BOOLEAN:
      return static_cast<bool>(g_value_get_boolean(v));
    case G_TYPE_STRING:
      return QString::fromUtf8(g_value_get_string(v));
    default:
      break;
  }
  return {};
}

// Gives the type names that WebRTC's statistics use in browsers. estatisticas() compares against
// "outbound-rtp", so that spelling has to stay the same in both places.
QString nomeDoTipo(int tipo) {
  switch (tipo) {
    case GST_WEBRTC_STATS_CODEC:
      return QStringLiteral("codec");
    case GST_WEBRTC_STATS_INBOUND_RTP:
      return QStringLiteral("inbound-rtp");
    case GST_WEBRTC_STATS_OUTBOUND_RTP:
      return QStringLiteral("outbound-rtp");
    case GST_WEBRTC_STATS_REMOTE_INBOUND_RTP:
      return QStringLiteral("remote-inbound-rtp");
    case GST_WEBRTC_STATS_REMOTE_OUTBOUND_RTP:
      return QStringLiteral("remote-outbound-rtp");
    case GST_WEBRTC_STATS_CSRC:
      return QStringLiteral("csrc");
    case GST_WEBRTC_STATS_PEER_CONNECTION:
      return QStringLiteral("peer-connection");
    case GST_WEBRTC_STATS_DATA_CHANNEL:
      return QStringLiteral("data-channel");
    case GST_WEBRTC_STATS_STREAM:
      return QStringLiteral("stream");
    case GST_WEBRTC_STATS_TRANSPORT:
      return QStringLiteral("transport");
    case GST_WEBRTC_STATS_CANDIDATE_PAIR:
      return QStringLiteral("candidate-pair");
    case GST_WEBRTC_STATS_LOCAL_CANDIDATE:
      return QStringLiteral("local-candidate");
    case GST_WEBRTC_STATS_REMOTE_CANDIDATE:
      return QStringLiteral("remote-candidate");
    case GST_WEBRTC_STATS_CERTIFICATE:
      return QStringLiteral("certificate");
    default:
      return QStringLiteral("desconhecido");
  }
}

// The level of the raw audio in -dBov (RFC 6464), measured before the encoder and written on
// each encoded buffer, where the header extension reads it when the packet is made.
GstPadProbeReturn medirNivel(GstPad*, GstPadProbeInfo* info, gpointer dados) {
  GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
  GstMapInfo mapa;
  if (!b || !gst_buffer_map(b, &mapa, GST_MAP_READ)) return GST_PAD_PROBE_OK;
  // Reads the buffer as 16-bit integers, the sample format that opusenc takes at the pad this
  // probe sits on.
  const auto* x = reinterpret_cast<const gint16*>(mapa.data);
  const size_t n = mapa.size / sizeof(gint16);
  double soma = 0;
  for (size_t i = 0; i < n; ++i) soma += static_cast<double>(x[i]) * x[i];
  gst_buffer_unmap(b, &mapa);
  // The RMS becomes a fraction of full scale; an empty buffer counts as silence instead of
  // dividing by zero.
  const double rms = n ? std::sqrt(soma / n) / 32768.0 : 0;
  // The sign is dropped, so a bigger number is quieter: an RMS of 0.5 gives 6.02, stored as 6, and
  // full scale gives 0. Silence has no logarithm and takes 127, the quietest value the 7-bit field
  // holds.
  const int nivel = rms > 0 ? std::clamp(static_cast<int>(-20 * std::log10(rms)), 0, 127) : 127;
  static_cast<std::atomic<int>*>(dados)->store(nivel);
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn anotarNivel(GstPad*, GstPadProbeInfo* info, gpointer dados) {
  GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
  if (!b) return GST_PAD_PROBE_OK;
  // This is the level of the latest raw buffer that reached the encoder, which need not cover
  // exactly the same samples as this packet.
  const int nivel = static_cast<std::atomic<int>*>(dados)->load();
  // Metadata may only be added to a writable buffer. This call uses up the old reference and may
  // return a copy, so the probe must be handed the result below, or it would go on with a buffer
  // it no longer holds.
  b = gst_buffer_make_writable(b);
  // The last argument is the voice flag, set for anything louder than -50 dBov: a level of 20 is
  // marked as voice, 60 is not.
  gst_buffer_add_audio_level_meta(b, static_cast<guint8>(nivel), nivel < 50);
  GST_PAD_PROBE_INFO_DATA(info) = b;
  return GST_PAD_PROBE_OK;
}

// Sits on the payloader's output, where buffers are finished RTP packets. The flag is read anew
// for each one, so usarRed() takes effect from the next packet without rebuilding the chain.
GstPadProbeReturn embrulharEmRed(GstPad*, GstPadProbeInfo* info, gpointer dados) {
  auto* red = static_cast<RedDoEnvio*>(dados);
  GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
  if (!b) return GST_PAD_PROBE_OK;
  if (!red->ligado.load()) {
    red->embrulho.esquecer();
    return GST_PAD_PROBE_OK;
  }
  // A null result lets the original packet through. Otherwise the probe's reference to the old
  // packet is released and the new one takes its place, owned by the pad from then on.
  if (GstBuffer* novo = red->embrulho.embrulhar(b)) {
    gst_buffer_unref(b);
    GST_PAD_PROBE_INFO_DATA(info) = novo;
  }
  return GST_PAD_PROBE_OK;
}

} // namespace

// ---------------------------------------------------------------------------------------------

EnvioLiveKit::EnvioLiveKit(FaixaLocalLiveKit* faixa, GstElement* webrtc, GstPad* pad)
    : Envio(faixa), faixa_(faixa), webrtc_(gst::referenciar(webrtc)), pad_(gst::referenciar(pad)) {
  // Starts with one default encoding, so callers can read the parameters, change the first
  // encoding and hand them back; definirParametros() refuses an empty list.
  Codificacao c;
  parametros_.codificacoes << c;
}

nucleo::Tarefa<QList<RelatorioDeEnvio>> EnvioLiveKit::estatisticas() {
  // Taken before the wait, because the sender can be destroyed while the promise is pending, for
  // example when ligar() replaces it. Members may be used again only after the check that follows.
  auto vivo = nucleo::guarda(this);
  GstElement* webrtc = webrtc_.get();
  GstPad* pad = pad_.get();
  auto r = co_await esperarPromessa(
      [webrtc, pad](GstPromise* p) { g_signal_emit_by_name(webrtc, "get-stats", pad, p); });
  if (!vivo) throw ErroMidia(QStringLiteral("A faixa foi encerrada."));
  QList<RelatorioDeEnvio> lista;
  if (r) {
    const int n = gst_structure_n_fields(r.get());
    for (int i = 0; i < n; ++i) {
      const GValue* v = gst_structure_get_value(r.get(), gst_structure_nth_field_name(r.get(), i));
      // The reply is a structure of structures, one for each statistic; fields of any other kind
      // are passed over.
      if (!v || G_VALUE_TYPE(v) != GST_TYPE_STRUCTURE) continue;
      const GstStructure* s = gst_value_get_structure(v);
      RelatorioDeEnvio rel;
      GstWebRTCStatsType tipo{};
      if (gst_structure_get(s, "type", GST_TYPE_WEBRTC_STATS_TYPE, &tipo, nullptr))
        rel.tipo = nomeDoTipo(tipo);
      for (int k = 0; k < gst_structure_n_fields(s); ++k) {
        const char* nome = gst_structure_nth_field_name(s, k);
        QVariant valor = valorDe(gst_structure_get_value(s, nome));
        // Values keep the names GStreamer gives them, with no translation to browser spelling.
        if (valor.isValid()) rel.valores.insert(QString::fromUtf8(nome), valor);
      }
      if (rel.tipo == QStringLiteral("outbound-rtp") && faixa_->tipo() == Tipo::video) {
        // These three come from the track's settings, not from measurement: the size is the one
        // asked of the encoder after any reduction, and the rate is the capture rate.
        const auto a = faixa_->ajustesDeCaptura();
        rel.valores.insert(QStringLiteral("frameWidth"), a.value(QStringLiteral("encodedWidth")));
        rel.valores.insert(QStringLiteral("frameHeight"), a.value(QStringLiteral("encodedHeight")));
        rel.valores.insert(QStringLiteral("framesPerSecond"), a.value(QStringLiteral("frameRate")));
      }
      lista << rel;
    }
  }
  // What is captured, as browsers report it.
  RelatorioDeEnvio fonte;
  // Added even when the connection gave no reply, so the list always has at least this entry.
  fonte.tipo = QStringLiteral("media-source");
  const auto a = faixa_->ajustesDeCaptura();
  fonte.valores.insert(QStringLiteral("kind"), faixa_->tipo() == Tipo::video
                                                   ? QStringLiteral("video")
                                                   : QStringLiteral("audio"));
  if (faixa_->tipo() == Tipo::video) {
    fonte.valores.insert(QStringLiteral("width"), a.value(QStringLiteral("width")));
    fonte.valores.insert(QStringLiteral("height"), a.value(QStringLiteral("height")));
    fonte.valores.insert(QStringLiteral("framesPerSecond"), a.value(QStringLiteral("frameRate")));
  } else {
    fonte.valores.insert(QStringLiteral("audioLevel"), faixa_->nivel());
  }
  lista << fonte;
  co_return lista;
}

nucleo::Tarefa<> EnvioLiveKit::definirParametros(ParametrosDeEnvio parametros) {
  // Checked before anything is applied, so a refused call leaves both the encoder and the stored
  // parameters as they were.
  if (parametros.codificacoes.isEmpty())
    throw ErroMidia(QStringLiteral("Os parâmetros de envio precisam de uma codificação."));
  // Only the first encoding reaches the encoder; any others are stored and returned but change
  // nothing here.
  faixa_->aplicar(parametros.codificacoes.first());
  parametros_ = std::move(parametros);
  co_return;
}

// ---------------------------------------------------------------------------------------------

FaixaLocalLiveKit::FaixaLocalLiveKit(GstElement* pipeline, QString id, DescricaoDaCaptura d,
                                     QObject* pai)
    : FaixaLocal(pai),
      pipeline_(gst::referenciar(pipeline)),
      tipo_(d.tipo),
      fonte_(d.fonte),
      id_(std::move(id)),
      largura_(d.largura),
      altura_(d.altura),
      fps_(d.fps),
      dispositivo_(d.dispositivo),
      ssrc_(QRandomGenerator::global()->bounded(1u, 0xfffffff0u)) {
  // Refused before any element exists, so there is nothing to undo.
  if (!d.origem) throw ErroMidia(QStringLiteral("O dispositivo de captura não está disponível."));
  GstElement* bin = gst_bin_new(nullptr);
  // Turns the floating reference into one the track owns, so the bin outlives its removal from the
  // pipeline and can still be asked for its pads.
  bin_.reset(GST_ELEMENT(gst_object_ref_sink(bin)));
  origem_ = d.origem.get();
  gst_bin_add(GST_BIN(bin), GST_ELEMENT(gst_object_ref(origem_)));
  if (tipo_ == Tipo::audio) {
    conversor_ = adicionar(bin, "audioconvert");
    GstElement* reamostra = adicionar(bin, "audioresample");
    // Later steps count on this format: the voice processing works on 16-bit samples, and
    // ajustesDeCaptura() reports 48000 Hz and one channel as fixed values.
    GstElement* formato = filtro(bin, "audio/x-raw,format=S16LE,rate=48000,channels=1");
    GstElement* ultimo = formato;
    const auto& p = d.processamento;
    const bool processar =
        p.supressaoDeRuido || p.cancelamentoDeEco || p.ganhoAutomatico || p.filtroPassaAlta;
    // Any one of the four options brings the processor in. If the plugin is not installed the
    // track is captured unprocessed, where other missing elements throw.
    GstElement* dsp = processar && gst::existe("webrtcdsp") ? adicionar(bin, "webrtcdsp") : nullptr;
    if (dsp) {
      // Cancelling echo needs the name of a probe that hears what is played. With no name it stays
      // off even when asked for, and the other options still apply.
      const bool eco = p.cancelamentoDeEco && !d.sondaDeEco.isEmpty();
      g_object_set(dsp, "noise-suppression", p.supressaoDeRuido, "echo-cancel", eco, "gain-control",
                   p.ganhoAutomatico, "high-pass-filter", p.filtroPassaAlta, "voice-detection",
                   TRUE, nullptr);
      if (eco) g_object_set(dsp, "probe", d.sondaDeEco.toUtf8().constData(), nullptr);
    }
    GstElement* nivel = adicionar(bin, "level");
    // Posts a level message on the bus every 100 ms. The element's name, built from the track id,
    // is what ties a message to its track.
    g_object_set(nivel, "interval", static_cast<guint64>(100 * GST_MSECOND), "post-messages", TRUE,
                 nullptr);
    gst_object_set_name(GST_OBJECT(nivel), nomeDoNivel().toUtf8().constData());
    GstElement* conv2 = adicionar(bin, "audioconvert");
    codificador_ = adicionar(bin, "opusenc");
    // A bitrate of zero or less means none was chosen and falls back to 32 kbit/s. In-band FEC
    // lets a receiver rebuild a lost packet roughly from the next one.
    g_object_set(codificador_, "bitrate", d.bitrate > 0 ? d.bitrate : 32000, "dtx", d.dtx,
                 "inband-fec", TRUE, nullptr);
    gst_util_set_object_arg(G_OBJECT(codificador_), "audio-type",
                            fonte_ == Fonte::audioDaTela ? "generic" : "voice");
    GstElement* pay = adicionar(bin, "rtpopuspay");
    g_object_set(pay, "pt", kPtOpus, "ssrc", ssrc_, nullptr);
    // The server tells speakers apart by the audio level each packet carries (RFC 6464).
    if (GstRTPHeaderExtension* ext = gst_rtp_header_extension_create_from_uri(kUriNivelDeAudio)) {
      gst_rtp_header_extension_set_id(ext, kIdNivelDeAudio);
      g_signal_emit_by_name(pay, "add-extension", ext);
      gst_object_unref(ext);
      // The level is measured on the way into the encoder and attached on the way into the
      // payloader, which copies it into the packet header. Both probes hold a bare pointer to
      // nivelBruto_, so the bin has to be stopped before the track's members go; parar() and the
      // destructor see to that.
      gst::Pad cru(gst_element_get_static_pad(codificador_, "sink"));
      gst_pad_add_probe(cru.get(), GST_PAD_PROBE_TYPE_BUFFER, medirNivel, nivelBruto_.get(),
                        nullptr);
      gst::Pad codificado(gst_element_get_static_pad(pay, "sink"));
      gst_pad_add_probe(codificado.get(), GST_PAD_PROBE_TYPE_BUFFER, anotarNivel, nivelBruto_.get(),
                        nullptr);
    }
    valvula_ = adicionar(bin, "valve");
    // Plain Opus until usarRed() turns RED on.
    red_ = std::make_unique<RedDoEnvio>();
    // Packets are wrapped after the payloader has given them their RTP header. The probe keeps a
    // bare pointer to red_, under the same rule as the level probes.
    gst::Pad saidaDoPay(gst_element_get_static_pad(pay, "src"));
    gst_pad_add_probe(saidaDoPay.get(), GST_PAD_PROBE_TYPE_BUFFER, embrulharEmRed, red_.get(),
                      nullptr);
    if (dsp)
      encadear({origem_, conversor_, reamostra, formato, dsp, nivel, conv2, codificador_, pay});
    else
      encadear({origem_, conversor_, reamostra, ultimo, nivel, conv2, codificador_, pay});
    // The valve comes last, so muting discards finished packets while capture, level metering and
    // encoding carry on.
    encadear({pay, valvula_});
  } else {
    conversor_ = adicionar(bin, "videoconvert");
    GstElement* escala = adicionar(bin, "videoscale");
    GstElement* taxa = adicionar(bin, "videorate");
    // Frames are dropped but never repeated, so a camera that slows down simply sends fewer
    // pictures.
    g_object_set(taxa, "drop-only", TRUE, nullptr);
    // Stands before the tee, so a size or rate set later by aplicar() changes what the preview and
    // every encoder receive.
    tamanho_ = filtro(bin, capsDeVideo(largura_, altura_, fps_).toUtf8().constData());
    GstElement* tee = adicionar(bin, "tee");
    // The local picture for views, at a size views need.
    GstElement* filaPrevia = adicionar(bin, "queue");
    // Leaky mode 2 discards the oldest buffer. With room for just one, a slow preview loses
    // pictures instead of holding up the encoder.
    g_object_set(filaPrevia, "leaky", 2, "max-size-buffers", 1, nullptr);
    // Views need less than what is sent: at most 15 pictures a second, 480 wide.
    GstElement* taxaPrevia = adicionar(bin, "videorate");
    g_object_set(taxaPrevia, "drop-only", TRUE, "max-rate", 15, nullptr);
    GstElement* escalaPrevia = adicionar(bin, "videoscale");
    GstElement* convPrevia = adicionar(bin, "videoconvert");
    // 1280x720 gives 480x270, and 320x240 stays as it is because the width is only ever reduced.
    // The lower bound of 1 avoids a division by zero.
    const int lp = std::min(largura_, 480);
    const int ap = par(static_cast<double>(altura_) * lp / std::max(1, largura_));
    // RGBx in GStreamer has the byte layout of the QImage format that imagemDe() assumes; change
    // one and the other must follow.
    GstElement* formatoPrevia =
        filtro(bin, QStringLiteral("video/x-raw,format=RGBx,width=%1,height=%2")
                        .arg(lp)
                        .arg(ap)
                        .toUtf8()
                        .constData());
    GstElement* previa = adicionar(bin, "appsink");
    // Shows each picture at once instead of waiting for the clock, and keeps only the newest.
    g_object_set(previa, "sync", FALSE, "max-buffers", 1, "drop", TRUE, nullptr);
    ouvirQuadros(previa, new AlvoDeQuadros{
                             QPointer<QObject>(this), quadroPendente_, [](QObject* o, QImage q) {
                               static_cast<FaixaLocalLiveKit*>(o)->receberQuadro(std::move(q));
                             }});
    // Gives the encoder a thread of its own and at most three waiting pictures, dropping the
    // oldest so that delay cannot build up.
    GstElement* fila = adicionar(bin, "queue");
    g_object_set(fila, "max-size-buffers", 3, "leaky", 2, nullptr);
    codificador_ = adicionar(bin, "vp8enc");
    // One thread up to 720p: libvpx's second VP8 thread waits for the rows above it by spinning,
    // which cost a third more CPU at 720p30 for no picture a real-time call needs (one thread
    // encodes a 720p frame in about 5 ms here). Larger pictures (screens) get two.
    const int threads = static_cast<qint64>(largura_) * altura_ > 1280 * 720 ? 2 : 1;
    // Tuned for live use: the shortest deadline and no look-ahead, so no frame is held back.
    // Keyframes come at most two seconds apart from 15 fps up (60 frames at 30 fps), and at most
    // 30 frames apart below that.
    g_object_set(codificador_, "deadline", static_cast<gint64>(1), "cpu-used", 8, "target-bitrate",
                 d.bitrate > 0 ? d.bitrate : 1700000, "keyframe-max-dist", std::max(30, fps_ * 2),
                 "threads", threads, "lag-in-frames", 0, "static-threshold", 100, nullptr);
    gst_util_set_object_arg(G_OBJECT(codificador_), "end-usage", "cbr");
    gst_util_set_object_arg(G_OBJECT(codificador_), "error-resilient", "default");
    GstElement* pay = adicionar(bin, "rtpvp8pay");
    g_object_set(pay, "pt", 96, "ssrc", ssrc_, nullptr);
    gst_util_set_object_arg(G_OBJECT(pay), "picture-id-mode", "15-bit");
    valvula_ = adicionar(bin, "valve");
    encadear({origem_, conversor_, escala, taxa, tamanho_, tee});
    encadear({tee, filaPrevia, taxaPrevia, escalaPrevia, convPrevia, formatoPrevia, previa});
    if (fonte_ != Fonte::camera) {
      encadear({tee, fila, codificador_, pay, valvula_});
    } else {
      // A camera can send simulcast: the smaller layers are encoded from the same pictures
      // and merged with the full one into the sender's one pad, each with its own SSRC. Their
      // valves keep them shut (nothing encoded) unless the publication asks for layers.
      GstElement* funil = adicionar(bin, "rtpfunnel");
      // Index 2 is the full picture. It has no layer valve, so usarCamadas() never shuts it, and
      // its non-null pay is how that method knows the track can send layers.
      camadas_[2] = {pay, nullptr, kRids[2], largura_, altura_, ssrc_, {}};
      encadear({tee, fila, codificador_, pay});
      gst::Pad entradaF(gst_element_request_pad_simple(funil, "sink_%u"));
      gst::Pad saidaF(gst_element_get_static_pad(pay, "src"));
      gst_pad_link(saidaF.get(), entradaF.get());
      const int bitrate = d.bitrate > 0 ? d.bitrate : 1700000;
      // Half size from the full picture, quarter size from the half one: scaling costs by the
      // pixels it reads, and the quarter layer then reads a quarter of them.
      GstElement* origemDaCamada = tee;
      // The half layer has to be built first, since its output becomes the source of the quarter
      // one. For 1280x720 this gives 640x360, then 320x180 scaled from it.
      for (int i = 1; i >= 0; --i) {
        const int divisor = i == 0 ? 4 : 2;
        const int w = par(static_cast<double>(largura_) / divisor);
        const int h = par(static_cast<double>(altura_) / divisor);
        GstElement* v = adicionar(bin, "valve");
        // Placed ahead of the scaler, so a shut layer costs neither scaling nor encoding. The
        // quarter layer hangs from the half one and gets pictures only while both valves are open.
        g_object_set(v, "drop", TRUE, nullptr);
        GstElement* f = adicionar(bin, "queue");
        g_object_set(f, "max-size-buffers", 3, "leaky", 2, nullptr);
        GstElement* esc = adicionar(bin, "videoscale");
        GstElement* tam = filtro(
            bin,
            QStringLiteral("video/x-raw,width=%1,height=%2").arg(w).arg(h).toUtf8().constData());
        GstElement* enc = adicionar(bin, "vp8enc");
        // LiveKit's presets: about a quarter of the bits at half the size, a tenth at a quarter.
        g_object_set(enc, "deadline", static_cast<gint64>(1), "cpu-used", 16, "target-bitrate",
                     i == 0 ? bitrate / 10 : bitrate / 4, "keyframe-max-dist",
                     std::max(30, fps_ * 2), "threads", 1, "lag-in-frames", 0, "static-threshold",
                     100, nullptr);
        gst_util_set_object_arg(G_OBJECT(enc), "end-usage", "cbr");
        gst_util_set_object_arg(G_OBJECT(enc), "error-resilient", "default");
        GstElement* p = adicionar(bin, "rtpvp8pay");
        // Draws again until the number differs from the full layer's SSRC and, for the quarter
        // layer, from the half layer's; two streams with one SSRC could not be told apart.
        quint32 s = 0;
        do {
          s = QRandomGenerator::global()->bounded(1u, 0xfffffff0u);
        } while (s == ssrc_ || s == camadas_[1].ssrc);
        g_object_set(p, "pt", 96, "ssrc", s, nullptr);
        gst_util_set_object_arg(G_OBJECT(p), "picture-id-mode", "15-bit");
        encadear({origemDaCamada, v, f, esc, tam});
        if (i == 1) {
          // The half picture feeds its encoder and the quarter layer's scaler.
          GstElement* teeMeia = adicionar(bin, "tee");
          // Separates the half encoder from the tee, so a slow encode does not hold back the
          // quarter layer.
          GstElement* filaEnc = adicionar(bin, "queue");
          g_object_set(filaEnc, "max-size-buffers", 3, "leaky", 2, nullptr);
          encadear({tam, teeMeia, filaEnc, enc, p});
          origemDaCamada = teeMeia;
        } else {
          encadear({tam, enc, p});
        }
        gst::Pad entrada(gst_element_request_pad_simple(funil, "sink_%u"));
        gst::Pad saidaP(gst_element_get_static_pad(p, "src"));
        gst_pad_link(saidaP.get(), entrada.get());
        // Stored from smallest to largest, in step with kRids; camadas() reports the layers in
        // this order.
        camadas_[i] = {p, v, kRids[i], w, h, s, {}};
      }
      // A single valve after the funnel lets muting stop all the layers at once.
      encadear({funil, valvula_});
    }
  }
  // The way out may be unlinked (a new publisher connection, unpublishing): a tee that allows
  // it keeps the capture running instead of stopping on "not linked".
  GstElement* fim = adicionar(bin, "tee");
  g_object_set(fim, "allow-not-linked", TRUE, nullptr);
  encadear({valvula_, fim});
  gst::Pad saida(gst_element_request_pad_simple(fim, "src_%u"));
  // This ghost pad is the bin's only way out; ligar() and parar() look it up by the name "src".
  gst_element_add_pad(bin, gst_ghost_pad_new("src", saida.get()));
  gst_bin_add(GST_BIN(pipeline_.get()), GST_ELEMENT(gst_object_ref(bin)));
  // The bin joins the pipeline's state only now that everything inside is linked; started earlier,
  // the source could push into a chain that is not finished.
  gst_element_sync_state_with_parent(bin);
}

// Going to NULL stops the streaming threads, which must happen before the members their probes
// point to are freed. If parar() ran, that is already done.
FaixaLocalLiveKit::~FaixaLocalLiveKit() {
  if (!parada_) {
    gst_element_set_state(bin_.get(), GST_STATE_NULL);
    gst_bin_remove(GST_BIN(pipeline_.get()), bin_.get());
  }
}

QString FaixaLocalLiveKit::nomeDoNivel() const {
  return QStringLiteral("nivel-") + id_;
}

void FaixaLocalLiveKit::receberQuadro(QImage q) {
  quadro_ = std::move(q);
  Q_EMIT quadroNovo();
}

nucleo::Tarefa<> FaixaLocalLiveKit::parar() {
  if (parada_) co_return;
  // Set first, so a second call returns at once and the destructor does not remove the bin again.
  parada_ = true;
  gst::Pad saida(gst_element_get_static_pad(bin_.get(), "src"));
  // There is no peer if the track was never published or its connection has gone, and then only
  // the capture is taken down.
  if (gst::Pad destino{gst_pad_get_peer(saida.get())}) gst_pad_unlink(saida.get(), destino.get());
  gst_element_set_state(bin_.get(), GST_STATE_NULL);
  gst_bin_remove(GST_BIN(pipeline_.get()), bin_.get());
  Q_EMIT mudou();
}

// width and height describe the capture, encodedWidth and encodedHeight what is sent. With a
// reduction of 2, a 1280x720 camera reports 640x360 as encoded, rounded by par() just as aplicar()
// does.
QVariantMap FaixaLocalLiveKit::ajustesDeCaptura() const {
  QVariantMap a;
  a.insert(QStringLiteral("deviceId"), dispositivo_);
  if (tipo_ == Tipo::video) {
    a.insert(QStringLiteral("width"), largura_);
    a.insert(QStringLiteral("height"), altura_);
    a.insert(QStringLiteral("frameRate"), fps_);
    int w = largura_, h = altura_;
    // There is no sender until ligar() has run; until then the encoded size equals the captured
    // one.
    if (envio_ && !envio_->parametros().codificacoes.isEmpty()) {
      const double s = envio_->parametros().codificacoes.first().reducaoDeEscala.value_or(1.0);
      if (s > 1.0) {
        w = par(largura_ / s);
        h = par(altura_ / s);
      }
    }
    a.insert(QStringLiteral("encodedWidth"), w);
    a.insert(QStringLiteral("encodedHeight"), h);
  } else {
    a.insert(QStringLiteral("sampleRate"), 48000);
    a.insert(QStringLiteral("channelCount"), 1);
  }
  return a;
}

// The track's pad must be free, since GStreamer refuses to link a pad twice. The link is made
// first, so a failure throws with the earlier sender and its parameters untouched.
void FaixaLocalLiveKit::ligar(GstElement* webrtc, GstPad* sink) {
  gst::Pad saida(gst_element_get_static_pad(bin_.get(), "src"));
  if (gst_pad_link(saida.get(), sink) != GST_PAD_LINK_OK)
    throw ErroMidia(QStringLiteral("Não foi possível publicar a faixa."));
  // A new sender for a new connection; the encodings asked for before still hold.
  ParametrosDeEnvio anteriores;
  if (envio_) {
    anteriores = envio_->parametros();
    // Deleted from the event loop, not here, so code still running on the old sender can finish
    // its turn.
    envio_->deleteLater();
  }
  envio_ = new EnvioLiveKit(this, webrtc, sink);
  if (!anteriores.codificacoes.isEmpty()) nucleo::disparar(envio_->definirParametros(anteriores));
}

void FaixaLocalLiveKit::usarCamadas(bool usar) {
  // Audio and screen tracks have no layers, so the call does nothing for them.
  if (!camadas_[2].pay) return;
  camadasLigadas_ = usar;
  for (auto& c : camadas_) {
    // Earlier extensions are removed first, so calling this again does not stack a second set on
    // the payloader.
    g_signal_emit_by_name(c.pay, "clear-extensions");
    if (c.valvula) g_object_set(c.valvula, "drop", !usar, nullptr);
    if (!usar) continue;
    // Each layer's packets say which layer (rid) and which section (mid) they belong to, as
    // a browser's do: the server tells the layers apart by them.
    if (GstRTPHeaderExtension* rid = gst_rtp_header_extension_create_from_uri(kUriRid)) {
      gst_rtp_header_extension_set_id(rid, kIdRid);
      g_object_set(rid, "rid", c.rid, nullptr);
      g_signal_emit_by_name(c.pay, "add-extension", rid);
      gst_object_unref(rid);
    }
    if (GstRTPHeaderExtension* mid = gst_rtp_header_extension_create_from_uri(kUriMid)) {
      gst_rtp_header_extension_set_id(mid, kIdMid);
      g_signal_emit_by_name(c.pay, "add-extension", mid);
      // Kept with a reference of its own because the section's mid is not set here; definirMid()
      // fills it in later.
      c.mid.reset(GST_RTP_HEADER_EXTENSION(gst_object_ref(mid)));
      gst_object_unref(mid);
    }
  }
}

// Has an effect only after usarCamadas(true), which creates the extensions it writes to.
void FaixaLocalLiveKit::definirMid(const QString& mid) {
  for (auto& c : camadas_)
    if (c.mid) g_object_set(c.mid.get(), "mid", mid.toUtf8().constData(), nullptr);
}

// With layers off there is a single entry, the full picture as "f" with index 2, the same index it
// has in the full list. With layers on, three entries run from quarter to full size.
QVector<CamadaDeVideo> FaixaLocalLiveKit::camadas() const {
  QVector<CamadaDeVideo> r;
  if (!camadasLigadas_) {
    r.append({QStringLiteral("f"), largura_, altura_, ssrc_, 2});
    return r;
  }
  for (int i = 0; i < 3; ++i)
    r.append({QString::fromLatin1(camadas_[i].rid), camadas_[i].largura, camadas_[i].altura,
              camadas_[i].ssrc, i});
  return r;
}

void FaixaLocalLiveKit::usarRed(bool usar) {
  // Only audio tracks have red_, so this does nothing for video.
  if (!red_) return;
  usandoRed_ = usar;
  red_->ligado.store(usar);
}

void FaixaLocalLiveKit::desligarEnvio() {
  mutar(true);
}

void FaixaLocalLiveKit::mutar(bool muda) {
  // Remembered as well as applied: aplicar() sets the same valve and must not open it while the
  // track is muted.
  muda_ = muda;
  g_object_set(valvula_, "drop", muda, nullptr);
  Q_EMIT mudou();
}

// Swaps only the element in front of the converter. The encoder, SSRC and sender stay, so the
// other side sees the same stream and nothing is negotiated again.
void FaixaLocalLiveKit::trocarOrigem(gst::Elemento origem, const QString& dispositivo) {
  if (parada_ || !origem) return;
  // An element has to be in the NULL state before it leaves the bin and is released.
  gst_element_set_state(origem_, GST_STATE_NULL);
  gst_element_unlink(origem_, conversor_);
  gst_bin_remove(GST_BIN(bin_.get()), origem_);
  origem_ = origem.get();
  gst_bin_add(GST_BIN(bin_.get()), GST_ELEMENT(gst_object_ref(origem_)));
  gst_element_link(origem_, conversor_);
  // An element added to a running bin does not start by itself; without this the new device would
  // deliver nothing.
  gst_element_sync_state_with_parent(origem_);
  dispositivo_ = dispositivo;
  Q_EMIT mudou();
}

void FaixaLocalLiveKit::aplicar(const Codificacao& c) {
  // A missing or non-positive limit leaves the bitrate as it is. For video it reaches the full
  // layer's encoder, and the smaller layers keep what they were built with.
  if (c.bitrateMaximo && *c.bitrateMaximo > 0) {
    if (tipo_ == Tipo::video)
      g_object_set(codificador_, "target-bitrate", *c.bitrateMaximo, nullptr);
    else
      g_object_set(codificador_, "bitrate", std::clamp(*c.bitrateMaximo, 4000, 650000), nullptr);
  }
  if (tipo_ == Tipo::video && tamanho_) {
    // Values below 1 count as 1, so the picture is never enlarged. A reduction or rate left out
    // returns to the full capture value.
    const double s = std::max(1.0, c.reducaoDeEscala.value_or(1.0));
    const int fps =
        c.fpsMaximo ? std::clamp(static_cast<int>(std::lround(*c.fpsMaximo)), 1, fps_) : fps_;
    // From 1280x720, a reduction of 2 and a limit of 15 fps give 640x360 at 15/1. Replacing the
    // filter's caps makes the running chain renegotiate, with no restart.
    gst::Caps caps(gst_caps_from_string(
        capsDeVideo(par(largura_ / s), par(altura_ / s), fps).toUtf8().constData()));
    g_object_set(tamanho_, "caps", caps.get(), nullptr);
  }
  g_object_set(valvula_, "drop", muda_ || !c.ativa, nullptr);
}

// ---------------------------------------------------------------------------------------------

FaixaRemotaLiveKit::FaixaRemotaLiveKit(QString id, Tipo tipo, Fonte fonte,
                                       std::shared_ptr<Receptor> r, QObject* pai)
    : FaixaRemota(pai), id_(std::move(id)), tipo_(tipo), fonte_(fonte), receptor_(std::move(r)) {
  // The lock is needed because the receiving chain may already be running, and its streaming
  // threads read destino through destinoDe().
  QMutexLocker trava(&receptor_->trava);
  receptor_->destino = this;
}

FaixaRemotaLiveKit::~FaixaRemotaLiveKit() {
  encerrar();
}

// From here on the callbacks find no target, so they go on pulling samples and discard them. The
// decoding elements themselves stay in the pipeline.
void FaixaRemotaLiveKit::encerrar() {
  if (parada_) return;
  parada_ = true;
  QMutexLocker trava(&receptor_->trava);
  receptor_->destino.clear();
}

void FaixaRemotaLiveKit::definirVolume(double volume) {
  volume_ = std::clamp(volume, 0.0, 1.0);
  // Set for audio only. The volume element is on the playback branch, so the samples and level
  // given to receberAmostras() do not change with it.
  if (receptor_->volume) g_object_set(receptor_->volume, "volume", volume_, nullptr);
  Q_EMIT mudou();
}

void FaixaRemotaLiveKit::receberQuadro(QImage q) {
  quadro_ = std::move(q);
  ++quadros_;
  Q_EMIT quadroNovo();
}

void FaixaRemotaLiveKit::receberAmostras(QVector<float> pcm, int taxa) {
  double soma = 0;
  for (float v : pcm) soma += static_cast<double>(v) * v;
  // The level is the RMS of the block: samples of 0.5 and -0.5 give 0.5, and an empty block gives
  // 0. It is worked out before the samples are moved into the signal.
  nivel_ = pcm.isEmpty() ? 0 : std::sqrt(soma / pcm.size());
  Q_EMIT amostras(std::move(pcm), taxa);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Copies the pointer under the lock and lets go at once, so encerrar() never waits for a picture
// to be converted.
QPointer<QObject> destinoDe(Receptor* r) {
  QMutexLocker trava(&r->trava);
  return r->destino;
}

GstFlowReturn aoAudio(GstAppSink* sink, gpointer dados) {
  auto* r = static_cast<std::shared_ptr<Receptor>*>(dados)->get();
  gst::Amostra amostra(gst_app_sink_pull_sample(sink));
  QPointer<QObject> alvo = destinoDe(r);
  if (!amostra || !alvo) return GST_FLOW_OK;
  GstBuffer* buffer = gst_sample_get_buffer(amostra.get());
  GstMapInfo mapa;
  if (!buffer || !gst_buffer_map(buffer, &mapa, GST_MAP_READ)) return GST_FLOW_OK;
  // The capsfilter upstream fixes mono 32-bit floats, so bytes divided by four is the sample
  // count: 1920 bytes are 480 samples, 10 ms at 48 kHz.
  QVector<float> pcm(static_cast<qsizetype>(mapa.size / sizeof(float)));
  std::memcpy(pcm.data(), mapa.data, static_cast<size_t>(pcm.size()) * sizeof(float));
  gst_buffer_unmap(buffer, &mapa);
  // Each block is queued, with no pending flag as video has, because a dropped block would leave a
  // gap in the sound.
  gst::naInterface(alvo, [alvo, pcm = std::move(pcm)]() mutable {
    static_cast<FaixaRemotaLiveKit*>(alvo.data())->receberAmostras(std::move(pcm), 48000);
  });
  return GST_FLOW_OK;
}

GstFlowReturn aoVideo(GstAppSink* sink, gpointer dados) {
  auto* r = static_cast<std::shared_ptr<Receptor>*>(dados)->get();
  gst::Amostra amostra(gst_app_sink_pull_sample(sink));
  QPointer<QObject> alvo = destinoDe(r);
  if (!amostra || !alvo) return GST_FLOW_OK;
  // Tested only once a target is known: a flag set without a delivery to clear it would block
  // every later picture.
  if (r->quadroPendente.exchange(true)) return GST_FLOW_OK;
  QImage q = imagemDe(amostra.get());
  // This copy keeps the Receptor alive until the delivery has cleared its flag, even if the
  // appsink is gone by then.
  auto dono = *static_cast<std::shared_ptr<Receptor>*>(dados);
  gst::naInterface(alvo, [alvo, dono, q = std::move(q)] {
    dono->quadroPendente.store(false);
    static_cast<FaixaRemotaLiveKit*>(alvo.data())->receberQuadro(q);
  });
  return GST_FLOW_OK;
}

// The appsink holds its own shared reference on the heap, so the Receptor lasts as long as the
// callbacks can run.
void ouvir(GstElement* appsink, std::shared_ptr<Receptor> r, bool video) {
  GstAppSinkCallbacks cb{};
  cb.new_sample = video ? aoVideo : aoAudio;
  gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &cb,
                             new std::shared_ptr<Receptor>(std::move(r)),
                             [](gpointer d) { delete static_cast<std::shared_ptr<Receptor>*>(d); });
}

// Returns null where adicionar() throws, because montarRecepcao() has a fallback for a missing
// element.
GstElement* noPipeline(GstElement* pipeline, const char* fabrica) {
  GstElement* e = gst_element_factory_make(fabrica, nullptr);
  if (!e) return nullptr;
  gst_bin_add(GST_BIN(pipeline), e);
  return e;
}

} // namespace

std::shared_ptr<Receptor> montarRecepcao(GstElement* pipeline, GstPad* pad, GstElement* mixer) {
  // The pad may not have negotiated yet, in which case the caps it could carry are asked for
  // instead.
  gst::Caps caps(gst_pad_get_current_caps(pad));
  if (!caps) caps.reset(gst_pad_query_caps(pad, nullptr));
  const GstStructure* s = caps ? gst_caps_get_structure(caps.get(), 0) : nullptr;
  const QString midia = s ? QString::fromUtf8(gst_structure_get_string(s, "media")) : QString();
  // A missing field gives an empty string, which matches no codec and leads to the fallback below.
  const QString codec =
      s ? QString::fromUtf8(gst_structure_get_string(s, "encoding-name")).toUpper() : QString();
  auto r = std::make_shared<Receptor>();
  // Keeps the elements in order of creation, for two uses: the first one's sink is where the pad
  // gets linked, and a failure removes all of them.
  std::vector<GstElement*> cadeia;
  auto por = [&](const char* fabrica) {
    GstElement* e = noPipeline(pipeline, fabrica);
    if (e) cadeia.push_back(e);
    return e;
  };
  bool ok = false;
  if (midia == QStringLiteral("audio") && codec == QStringLiteral("OPUS")) {
    r->tipo = Tipo::audio;
    GstElement* depay = por("rtpopusdepay");
    GstElement* dec = por("opusdec");
    GstElement* conv = por("audioconvert");
    GstElement* res = por("audioresample");
    GstElement* f = por("capsfilter");
    gst::Caps fc(
        gst_caps_from_string("audio/x-raw,format=F32LE,rate=48000,channels=1,layout=interleaved"));
    if (f) g_object_set(f, "caps", fc.get(), nullptr);
    GstElement* tee = por("tee");
    // After the tee one branch plays through the volume and the other feeds the application. Each
    // has a queue, and so a thread, so that neither can stall the other.
    GstElement* fila1 = por("queue");
    GstElement* vol = por("volume");
    GstElement* fila2 = por("queue");
    GstElement* sink = por("appsink");
    // Missing elements are ruled out before any link is tried, so the linking calls never receive
    // a null.
    if (depay && dec && conv && res && f && tee && fila1 && vol && fila2 && sink) {
      g_object_set(sink, "sync", FALSE, "max-buffers", 20, "drop", TRUE, nullptr);
      ouvir(sink, r, false);
      r->volume = vol;
      ok = gst_element_link_many(depay, dec, conv, res, f, tee, nullptr) &&
           gst_element_link_many(tee, fila2, sink, nullptr) && gst_element_link(tee, fila1) &&
           gst_element_link(fila1, vol) && (!mixer || gst_element_link(vol, mixer));
      if (!mixer) {
        // With no mixer the playback branch still needs an end; left open, it would return "not
        // linked" once data arrived.
        GstElement* fim = por("fakesink");
        ok = ok && fim && gst_element_link(vol, fim);
      }
    }
  } else if (midia == QStringLiteral("video") && codec == QStringLiteral("VP8")) {
    r->tipo = Tipo::video;
    GstElement* depay = por("rtpvp8depay");
    GstElement* dec = por("vp8dec");
    GstElement* conv = por("videoconvert");
    GstElement* f = por("capsfilter");
    gst::Caps fc(gst_caps_from_string("video/x-raw,format=RGBx"));
    if (f) g_object_set(f, "caps", fc.get(), nullptr);
    GstElement* sink = por("appsink");
    if (depay && dec && conv && f && sink) {
      g_object_set(sink, "sync", FALSE, "max-buffers", 1, "drop", TRUE, nullptr);
      ouvir(sink, r, true);
      ok = gst_element_link_many(depay, dec, conv, f, sink, nullptr);
    }
  }
  if (!ok) {
    for (GstElement* e : cadeia) {
      // Undoes a partial chain, stopping each element before it is removed.
      gst_element_set_state(e, GST_STATE_NULL);
      gst_bin_remove(GST_BIN(pipeline), e);
    }
    // An unsupported or failed stream is still drained: a pad left unlinked would report an error
    // upstream. The null result tells the caller there is nothing to play.
    GstElement* fim = noPipeline(pipeline, "fakesink");
    gst::Pad entrada(gst_element_get_static_pad(fim, "sink"));
    gst_pad_link(pad, entrada.get());
    gst_element_sync_state_with_parent(fim);
    return nullptr;
  }
  gst::Pad entrada(gst_element_get_static_pad(cadeia.front(), "sink"));
  // The elements are started before the pad is linked, so the first packets do not meet elements
  // that are still stopped.
  for (GstElement* e : cadeia) gst_element_sync_state_with_parent(e);
  if (gst_pad_link(pad, entrada.get()) != GST_PAD_LINK_OK) return nullptr;
  gchar* msid = nullptr;
  g_object_get(pad, "msid", &msid, nullptr);
  // A pad without an msid gives an empty string.
  r->msid = QString::fromUtf8(msid);
  g_free(msid);
  GstWebRTCRTPTransceiver* t = nullptr;
  // Reading an object property returns a new reference, which is released once the index of the
  // media section has been read.
  g_object_get(pad, "transceiver", &t, nullptr);
  if (t) {
    guint linha = 0;
    g_object_get(t, "mlineindex", &linha, nullptr);
    r->linha = static_cast<int>(linha);
    gst_object_unref(t);
  }
  return r;
}

} // namespace midia::livekit
