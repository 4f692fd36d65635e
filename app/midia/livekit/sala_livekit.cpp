/*
 * Runs a room session against a LiveKit server: signalling messages, one peer connection to
 * publish, another to subscribe, and a GStreamer pipeline that outlives reconnects. conectar()
 * goes through entrar(), which joins, mirrors the participants, builds the connections and waits
 * for the primary one. publicar() and negociar() take turns making offers under negociando_, while
 * aoReceber() stores what the server answers and wakes them by signals. Received pads wait in
 * semDono_ until the SDP and the participant list together say whose they are. The coroutines
 * guard against the room being destroyed, or its connections replaced, while they wait.
 */
#include "midia/livekit/sala_livekit.h"

#include "midia/livekit/espera.h"

#include <QCoroSignal>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>

#include "midia/cliente/ordem.h"
#include "nucleo/guarda.h"

namespace midia::livekit {

namespace {

const QString kNaoConectada = QStringLiteral("A sala ainda não está conectada.");
const QString kEncerrada = QStringLiteral("A sala foi encerrada.");
const QString kSemConfirmacao = QStringLiteral("O servidor de mídia não confirmou a publicação.");
const QString kSaiu = QStringLiteral("Você foi desconectado da sala.");
// Longest wait for the primary connection, the same for a first join, a full rejoin and a resumed
// session.
constexpr nucleo::Milis kLimiteDaConexao{15000};
constexpr nucleo::Milis kLimiteDaResposta{10000};

QString txt(const std::string& s) {
  return QString::fromStdString(s);
}
std::string bruto(const QString& s) {
  return s.toStdString();
}

// A source outside these four becomes desconhecida instead of an error, so a value the client does
// not know still yields a usable publication.
Fonte fonteDe(::livekit::TrackSource s) {
  switch (s) {
    case ::livekit::CAMERA:
      return Fonte::camera;
    case ::livekit::MICROPHONE:
      return Fonte::microfone;
    case ::livekit::SCREEN_SHARE:
      return Fonte::tela;
    case ::livekit::SCREEN_SHARE_AUDIO:
      return Fonte::audioDaTela;
    default:
      return Fonte::desconhecida;
  }
}

::livekit::TrackSource fonteDoProtocolo(Fonte f) {
  switch (f) {
    case Fonte::camera:
      return ::livekit::CAMERA;
    case Fonte::microfone:
      return ::livekit::MICROPHONE;
    case Fonte::tela:
      return ::livekit::SCREEN_SHARE;
    case Fonte::audioDaTela:
      return ::livekit::SCREEN_SHARE_AUDIO;
    default:
      return ::livekit::UNKNOWN;
  }
}

// Context of the bus handler, which runs on the thread that posts. alvo tells, on the UI thread,
// whether the room still lives, and sala may be used only after that check. The bus owns the
// object and frees it through the destroy notify given in montarPipeline().
struct PonteDaSala {
  QPointer<QObject> alvo;
  SalaLiveKit* sala;
};

} // namespace

// ---------------------------------------------------------------------------------------------

PublicacaoLiveKit::PublicacaoLiveKit(const ::livekit::TrackInfo& info, QObject* pai)
    : Publicacao(pai) {
  atualizar(info);
}

// Besides filling a new publication, this is called by aplicarParticipante() for a remote one
// already known: the server's word replaces every field set here, mute included, while the
// attached track stays.
void PublicacaoLiveKit::atualizar(const ::livekit::TrackInfo& info) {
  id_ = txt(info.sid());
  nome_ = txt(info.name());
  tipo_ = info.type() == ::livekit::VIDEO ? Tipo::video : Tipo::audio;
  fonte_ = fonteDe(info.source());
  muda_ = info.muted();
  dimensao_ = QSize(static_cast<int>(info.width()), static_cast<int>(info.height()));
}

QList<Publicacao*> ParticipanteRemotoLiveKit::publicacoes() const {
  QList<Publicacao*> l;
  for (const auto& [sid, p] : publicacoes_) l << p;
  return l;
}

// ---------------------------------------------------------------------------------------------

ParticipanteLocalLiveKit::ParticipanteLocalLiveKit(SalaLiveKit* sala)
    : ParticipanteLocal(sala), sala_(sala) {}

// The local meter answers without a round trip to the server. With no microphone track, or a muted
// one, the last level from aplicarFalantes() is given instead.
double ParticipanteLocalLiveKit::nivel() const {
  auto* mic = sala_->faixaDoMicrofone();
  return mic && !mic->muda() ? mic->nivel() : nivelDoServidor_;
}

QList<Publicacao*> ParticipanteLocalLiveKit::publicacoes() const {
  return {publicacoes_.begin(), publicacoes_.end()};
}

// Turning off only mutes: the publication and its track stay, so turning on again needs no
// negotiation. Turning on reuses a track that still runs; with none, or one that has ended, it
// builds a capture and publishes it.
nucleo::Tarefa<> ParticipanteLocalLiveKit::microfone(bool ligado) {
  auto vivo = nucleo::guarda(this);
  auto* pub = static_cast<PublicacaoLiveKit*>(publicacao(Fonte::microfone));
  auto* faixa = pub ? qobject_cast<FaixaLocalLiveKit*>(pub->faixa()) : nullptr;
  if (!ligado) {
    if (pub && !pub->muda()) {
      if (faixa) faixa->mutar(true);
      pub->definirMuda(true);
      ::livekit::SignalRequest r;
      r.mutable_mute()->set_sid(bruto(pub->id()));
      r.mutable_mute()->set_muted(true);
      if (sala_->sinal_) sala_->sinal_->enviar(r);
      Q_EMIT sala_->mudou();
    }
    co_return;
  }
  // The device chosen in the room wins over the one in the options. When neither is set, an empty
  // string stands for it in the comparison and in the description below.
  const auto dispositivo =
      sala_->entrada_ ? sala_->entrada_ : sala_->opcoes_.capturaDeAudio.dispositivo;
  if (pub && faixa && !faixa->parada()) {
    // Reopens on the room's device when it changed meanwhile.
    const QString atual = faixa->ajustesDeCaptura().value(QStringLiteral("deviceId")).toString();
    if (dispositivo.value_or(QString()) != atual)
      faixa->trocarOrigem(sala_->cliente_->origem(TipoDispositivo::entradaDeAudio, dispositivo),
                          dispositivo.value_or(QString()));
    // Opened after the swap, so that a muted track does not first let out sound from the old
    // device.
    faixa->mutar(false);
    pub->definirMuda(false);
    ::livekit::SignalRequest r;
    r.mutable_mute()->set_sid(bruto(pub->id()));
    r.mutable_mute()->set_muted(false);
    if (sala_->sinal_) sala_->sinal_->enviar(r);
    Q_EMIT sala_->mudou();
    co_return;
  }
  // Must come before the description is filled: the first call creates pipeline_ and sets
  // sondaDeEco_, and both are read below.
  sala_->montarPipeline();
  DescricaoDaCaptura d;
  d.tipo = Tipo::audio;
  d.fonte = Fonte::microfone;
  d.origem = sala_->cliente_->origem(TipoDispositivo::entradaDeAudio, dispositivo);
  d.processamento = sala_->opcoes_.capturaDeAudio;
  d.sondaDeEco = sala_->sondaDeEco_;
  d.dtx = sala_->opcoes_.publicacaoDeAudio.dtx;
  d.bitrate = sala_->opcoes_.publicacaoDeAudio.bitrateMaximo.value_or(32000);
  d.dispositivo = dispositivo.value_or(QString());
  auto* nova = new FaixaLocalLiveKit(sala_->pipeline_.get(),
                                     QStringLiteral("mic-%1").arg(++sala_->serieDeFaixas_),
                                     std::move(d), sala_);
  // Listed before publishing, because the answer handler looks here for tracks that offered RED
  // and the bus handler looks here for the track behind a level or an error.
  sala_->faixasLocais_ << nova;
  try {
    co_await publicarAudio(nova, sala_->opcoes_.publicacaoDeAudio);
  } catch (...) {
    // A capture that could not be published must not keep the microphone open. It is started
    // without waiting because co_await is not allowed inside a catch block.
    if (vivo) nucleo::disparar(nova->parar());
    throw;
  }
}

bool ParticipanteLocalLiveKit::microfoneLigado() const {
  auto* p = publicacao(Fonte::microfone);
  return p && !p->muda();
}

// Mutes and tells the server, keeping the publication, so that reativar() can bring the camera
// back without a new offer.
nucleo::Tarefa<> ParticipanteLocalLiveKit::desligarCamera() {
  auto* pub = static_cast<PublicacaoLiveKit*>(publicacao(Fonte::camera));
  if (!pub || pub->muda()) co_return;
  if (auto* f = qobject_cast<FaixaLocalLiveKit*>(pub->faixa())) f->mutar(true);
  pub->definirMuda(true);
  ::livekit::SignalRequest r;
  r.mutable_mute()->set_sid(bruto(pub->id()));
  r.mutable_mute()->set_muted(true);
  if (sala_->sinal_) sala_->sinal_->enviar(r);
  Q_EMIT sala_->mudou();
}

bool ParticipanteLocalLiveKit::cameraLigada() const {
  auto* p = publicacao(Fonte::camera);
  return p && !p->muda();
}

// Publishes first and then sets the limits, since the sender that takes them exists only once the
// track is linked. The options are kept in the publication because entrar() reads them again when
// it republishes after a full reconnect.
nucleo::Tarefa<Publicacao*> ParticipanteLocalLiveKit::publicarVideo(FaixaLocal* faixa,
                                                                    OpcoesPublicacaoVideo opcoes) {
  auto* f = qobject_cast<FaixaLocalLiveKit*>(faixa);
  if (!f || f->parada() || f->tipo() != Tipo::video)
    throw ErroMidia(QStringLiteral("A faixa de vídeo não está disponível."));
  if (opcoes.degradacao) f->definirDegradacao(*opcoes.degradacao);
  auto vivo = nucleo::guarda(this);
  QString nome = opcoes.nome;
  if (nome.isEmpty())
    nome = f->fonte() == Fonte::tela ? QStringLiteral("screen") : QStringLiteral("camera");
  // The two false values are red and dtx, which have no effect on a video track.
  auto* pub = co_await sala_->publicar(f, nome, false, false, opcoes.simulcast);
  if (!vivo) throw ErroMidia(kEncerrada);
  pub->opcoesDeVideo = opcoes;
  Codificacao c;
  c.bitrateMaximo = opcoes.bitrateMaximo;
  if (opcoes.fpsMaximo) c.fpsMaximo = *opcoes.fpsMaximo;
  // With neither limit given, the sender's parameters are left untouched.
  if (c.bitrateMaximo || c.fpsMaximo) {
    ParametrosDeEnvio p;
    p.codificacoes << c;
    co_await f->envio()->definirParametros(p);
  }
  co_return pub;
}

nucleo::Tarefa<Publicacao*> ParticipanteLocalLiveKit::publicarAudio(FaixaLocal* faixa,
                                                                    OpcoesPublicacaoAudio opcoes) {
  auto* f = qobject_cast<FaixaLocalLiveKit*>(faixa);
  if (!f || f->parada() || f->tipo() != Tipo::audio)
    throw ErroMidia(QStringLiteral("A faixa de áudio não está disponível."));
  auto vivo = nucleo::guarda(this);
  QString nome = opcoes.nome;
  if (nome.isEmpty())
    nome = f->fonte() == Fonte::audioDaTela ? QStringLiteral("screen_audio")
                                            : QStringLiteral("microphone");
  // red is only a wish here: publicar() drops it when the track cannot wrap its packets, and the
  // server's answer may still turn it off.
  auto* pub = co_await sala_->publicar(f, nome, opcoes.red, opcoes.dtx);
  if (!vivo) throw ErroMidia(kEncerrada);
  pub->opcoesDeAudio = opcoes;
  if (opcoes.bitrateMaximo) {
    Codificacao c;
    c.bitrateMaximo = opcoes.bitrateMaximo;
    ParametrosDeEnvio p;
    p.codificacoes << c;
    co_await f->envio()->definirParametros(p);
  }
  co_return pub;
}

// Takes the track off the connection and renegotiates so that the server learns of it. The capture
// is not stopped here; that is left to the owner of the track.
nucleo::Tarefa<> ParticipanteLocalLiveKit::despublicar(QString idPublicacao) {
  auto vivo = nucleo::guarda(this);
  for (auto* p : publicacoes_) {
    if (p->id() != idPublicacao) continue;
    // This changes the list that the loop is walking, which holds only because every path from
    // here leaves the function without another step of the loop.
    publicacoes_.removeOne(p);
    if (auto* f = qobject_cast<FaixaLocalLiveKit*>(p->faixa())) {
      f->desligarEnvio();
      if (auto* e = static_cast<EnvioLiveKit*>(f->envio())) {
        GstWebRTCRTPTransceiver* t = nullptr;
        g_object_get(e->pad(), "transceiver", &t, nullptr);
        if (t) {
          // An inactive direction makes the next offer say that the line no longer sends. The line
          // itself stays in the session description.
          g_object_set(t, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE, nullptr);
          gst_object_unref(t);
        }
      }
    }
    p->deleteLater();
    Q_EMIT sala_->mudou();
    if (sala_->publicador_) co_await sala_->negociar();
    co_return;
  }
  if (!vivo) co_return;
  throw ErroMidia(QStringLiteral("Essa publicação não existe mais."));
}

// Undoes a mute on a publication that still exists. One that is not in the list is ignored, while
// one whose track has ended throws, as there is nothing left to send. A camera chosen while it was
// muted is put in place before the track opens.
nucleo::Tarefa<> ParticipanteLocalLiveKit::reativar(Publicacao* publicacao) {
  auto* pub = qobject_cast<PublicacaoLiveKit*>(publicacao);
  if (!pub || !publicacoes_.contains(pub)) co_return;
  auto* f = qobject_cast<FaixaLocalLiveKit*>(pub->faixa());
  if (!f || f->parada()) throw ErroMidia(QStringLiteral("A faixa foi encerrada."));
  if (pub->fonte() == Fonte::camera && sala_->camera_) {
    const QString atual = f->ajustesDeCaptura().value(QStringLiteral("deviceId")).toString();
    if (*sala_->camera_ != atual)
      f->trocarOrigem(sala_->cliente_->origem(TipoDispositivo::entradaDeVideo, sala_->camera_),
                      *sala_->camera_);
  }
  f->mutar(false);
  pub->definirMuda(false);
  ::livekit::SignalRequest r;
  r.mutable_mute()->set_sid(bruto(pub->id()));
  r.mutable_mute()->set_muted(false);
  if (sala_->sinal_) sala_->sinal_->enviar(r);
  Q_EMIT sala_->mudou();
  co_return;
}

// ---------------------------------------------------------------------------------------------

SalaLiveKit::SalaLiveKit(ClienteLiveKit* cliente, OpcoesDaSala opcoes)
    : cliente_(cliente),
      opcoes_(std::move(opcoes)),
      relogio_(cliente->relogio()),
      saida_(opcoes_.saidaDeAudio) {}

// Tracks are deleted by hand while the pipeline still exists. Left to QObject, they would go as
// children of the room, after its members, pipeline_ among them, had been destroyed.
SalaLiveKit::~SalaLiveKit() {
  if (sinal_) sinal_->fechar();
  for (auto& f : faixasLocais_) delete f.data();
  for (auto* f : recebidas_) f->encerrar();
  desmontar();
  if (pipeline_) {
    GstBus* bus = gst_element_get_bus(pipeline_.get());
    // Removing the handler frees its PonteDaSala, and the state change below then posts nothing
    // more towards a room that is going away. Calls already queued find their QPointer empty.
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  }
}

// Builds the pipeline on first need, be it a join or a capture made before joining; later calls
// return at once. Playback runs from the mixer through conversion to a fixed format, an optional
// echo probe, a second conversion and the output device.
void SalaLiveKit::montarPipeline() {
  if (pipeline_) return;
  pipeline_.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
  GstBus* bus = gst_element_get_bus(pipeline_.get());
  gst_bus_set_sync_handler(
      bus,
      [](GstBus*, GstMessage* m, gpointer d) -> GstBusSyncReply {
        auto* p = static_cast<PonteDaSala*>(d);
        // This runs on whichever thread posted the message, often a streaming one, so it only
        // sorts by type. The room's state is touched later, in aoMensagemDoBarramento() on the UI
        // thread.
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ELEMENT ||
            GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
          SalaLiveKit* sala = p->sala;
          gst_message_ref(m);
          std::shared_ptr<GstMessage> dono(m, [](GstMessage* x) { gst_message_unref(x); });
          gst::naInterface(p->alvo, [sala, dono] { sala->aoMensagemDoBarramento(dono.get()); });
        }
        return GST_BUS_DROP;
      },
      new PonteDaSala{QPointer<QObject>(this), this},
      [](gpointer d) { delete static_cast<PonteDaSala*>(d); });
  gst_object_unref(bus);

  // Received audio: one mixer for the room, so that the echo canceller hears what is played.
  mixer_ = gst_element_factory_make_full("audiomixer", "force-live", TRUE, nullptr);
  GstElement* conv = gst_element_factory_make("audioconvert", nullptr);
  GstElement* res = gst_element_factory_make("audioresample", nullptr);
  GstElement* formato = gst_element_factory_make("capsfilter", nullptr);
  // The probe is optional: without echo cancellation in the options, or without the plugin,
  // sondaDeEco_ keeps its empty value and the chain is linked straight through.
  GstElement* sonda = opcoes_.capturaDeAudio.cancelamentoDeEco && gst::existe("webrtcechoprobe")
                          ? gst_element_factory_make("webrtcechoprobe", nullptr)
                          : nullptr;
  GstElement* conv2 = gst_element_factory_make("audioconvert", nullptr);
  gst::Elemento saida = cliente_->saida(saida_);
  if (!mixer_ || !conv || !res || !formato || !conv2 || !saida)
    throw ErroMidia(QStringLiteral("Um componente de mídia do GStreamer não está instalado."));
  // A remote track that stops sending must not hold up the sound of the others. force-live, set at
  // creation, lets the mixer run before it has any input.
  g_object_set(mixer_, "ignore-inactive-pads", TRUE, nullptr);
  // The probe sits behind this filter and so hears one fixed format whatever the output device
  // takes: at 48 kHz mono, 10 ms are 480 samples or 960 bytes.
  gst::Caps caps(gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=1"));
  g_object_set(formato, "caps", caps.get(), nullptr);
  GstElement* fim = saida.get();
  gst_bin_add_many(GST_BIN(pipeline_.get()), mixer_, conv, res, formato, conv2,
                   GST_ELEMENT(gst_object_ref(fim)), nullptr);
  if (sonda) {
    gst_bin_add(GST_BIN(pipeline_.get()), sonda);
    gst_element_link_many(mixer_, conv, res, formato, sonda, conv2, fim, nullptr);
    // The name is generated by GStreamer, so it is read back here; microfone() passes it on to the
    // capture.
    gchar* nome = gst_object_get_name(GST_OBJECT(sonda));
    sondaDeEco_ = QString::fromUtf8(nome);
    g_free(nome);
  } else {
    gst_element_link_many(mixer_, conv, res, formato, conv2, fim, nullptr);
  }
  // trocarSaida() replaces only what follows this converter, so these two borrowed pointers are
  // all it needs.
  conversorDaSaida_ = conv2;
  saidaAtual_ = fim;
  gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
}

// Swaps the output while the rest of the pipeline keeps running. The new element is made first: if
// that fails, the old output stays in use.
void SalaLiveKit::trocarSaida() {
  if (!pipeline_ || !saidaAtual_) return;
  gst::Elemento nova = cliente_->saida(saida_);
  if (!nova) return;
  // An element has to be stopped before it leaves the bin, since GStreamer does not allow one to
  // be disposed of while it runs.
  gst_element_set_state(saidaAtual_, GST_STATE_NULL);
  gst_element_unlink(conversorDaSaida_, saidaAtual_);
  gst_bin_remove(GST_BIN(pipeline_.get()), saidaAtual_);
  saidaAtual_ = nova.get();
  gst_bin_add(GST_BIN(pipeline_.get()), GST_ELEMENT(gst_object_ref(saidaAtual_)));
  gst_element_link(conversorDaSaida_, saidaAtual_);
  // An element added to a running bin stays stopped until its state is brought in line with the
  // parent's.
  gst_element_sync_state_with_parent(saidaAtual_);
}

// Handles the two kinds of message that the bus handler lets through: levels measured by the local
// tracks, and errors. It runs on the UI thread and may change tracks and emit signals.
void SalaLiveKit::aoMensagemDoBarramento(GstMessage* m) {
  if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ELEMENT) {
    const GstStructure* s = gst_message_get_structure(m);
    if (!s || !gst_structure_has_name(s, "level")) return;
    gchar* nome = gst_object_get_name(GST_MESSAGE_SRC(m));
    const QString origem = QString::fromUtf8(nome);
    g_free(nome);
    const GValue* rms = gst_structure_get_value(s, "rms");
    if (!rms || !G_VALUE_HOLDS_BOXED(rms)) return;
    // Stands for silence when the message carries no value. Only the first channel is read.
    double db = -100;
    // level still reports its values as a GValueArray.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    auto* arr = static_cast<GValueArray*>(g_value_get_boxed(rms));
    if (arr && arr->n_values > 0) db = g_value_get_double(g_value_array_get_nth(arr, 0));
    G_GNUC_END_IGNORE_DEPRECATIONS
    for (auto& f : faixasLocais_) {
      if (f && f->nomeDoNivel() == origem) {
        // From decibels to a linear level: 0 dB gives 1, -20 dB gives 0.1 and -100 dB gives
        // 0.00001. Readings above 0 dB are held at 1.
        f->definirNivel(std::clamp(std::pow(10.0, db / 20.0), 0.0, 1.0));
        break;
      }
    }
    return;
  }
  // A capture that fails stops its track; the room goes on.
  for (auto& f : faixasLocais_) {
    // The error comes from some element deep in the track's bin, hence the search among its
    // ancestors. An error from outside the local tracks matches none and changes nothing here.
    if (f && !f->parada() && gst_object_has_as_ancestor(GST_MESSAGE_SRC(m), GST_OBJECT(f->bin()))) {
      nucleo::disparar(f->parar());
      Q_EMIT mudou();
      return;
    }
  }
}

// Needs the pipeline to be built, because the connections and the callback below borrow it and its
// mixer. Only the subscriber gets a callback for incoming pads.
void SalaLiveKit::criarConexoes(const google::protobuf::RepeatedPtrField<::livekit::ICEServer>& ice,
                                bool soRelay) {
  QList<ServidorIce> servidores;
  for (const auto& s : ice) {
    ServidorIce si;
    for (const auto& u : s.urls()) si.urls << txt(u);
    si.usuario = txt(s.username());
    si.credencial = txt(s.credential());
    servidores << si;
  }
  GstElement* pipeline = pipeline_.get();
  GstElement* mixer = mixer_;
  QPointer<QObject> alvo(this);
  // Runs on a streaming thread: the decoding chain has to be linked there before data flows, and
  // only the finished receptor hops to the UI thread. A null receptor means that the pad is not
  // decoded, so the room is not told.
  auto aoReceber = [pipeline, mixer, alvo, this](GstPad* pad) {
    auto r = montarRecepcao(pipeline, pad, mixer);
    if (r) gst::naInterface(alvo, [this, r] { aoPadRecebido(r); });
  };
  publicador_ = std::make_unique<ConexaoPar>(pipeline, nullptr, servidores, soRelay, nullptr);
  assinante_ = std::make_unique<ConexaoPar>(pipeline, nullptr, servidores, soRelay, aoReceber);
  connect(publicador_.get(), &ConexaoPar::candidatoLocal, this,
          [this](int linha, const QString& mid, const QString& c) {
            enviarCandidato(::livekit::PUBLISHER, linha, mid, c);
          });
  connect(assinante_.get(), &ConexaoPar::candidatoLocal, this,
          [this](int linha, const QString& mid, const QString& c) {
            enviarCandidato(::livekit::SUBSCRIBER, linha, mid, c);
          });
  // Serves both connections, so sender() says which one changed. Outside the connected state an
  // attempt to join or reconnect is already under way and must not be doubled. The session is
  // first resumed rather than joined anew.
  auto falhou = [this] {
    auto* pc = qobject_cast<ConexaoPar*>(sender());
    if (pc && pc->falhou() && estado_ == EstadoDaSala::conectada)
      nucleo::disparar(reconectar(QStringLiteral("A conexão de mídia falhou."), true));
  };
  connect(publicador_.get(), &ConexaoPar::estadoMudou, this, falhou);
  connect(assinante_.get(), &ConexaoPar::estadoMudou, this, falhou);
}

void SalaLiveKit::desmontar() {
  // Local tracks stay in the pipeline (they are re-published on a new join); their senders go.
  for (auto& f : faixasLocais_) {
    if (!f || f->parada()) continue;
    // The track's bin stays while the connection it feeds is destroyed below, so the link between
    // them has to be undone first.
    gst::Pad saida(gst_element_get_static_pad(f->bin(), "src"));
    if (gst::Pad destino{gst_pad_get_peer(saida.get())}) gst_pad_unlink(saida.get(), destino.get());
  }
  publicador_.reset();
  assinante_.reset();
  // Offer numbers belong to one pair of connections. At zero, the next offer is 1 again, and
  // entrar() can tell that nothing has been offered yet.
  ofertaAtual_ = respostaRecebida_ = 0;
  negociando_ = false;
  // Wakes a negociar() waiting for its turn, so that it looks at publicador_ again instead of
  // waiting on an offer that is gone.
  Q_EMIT negociacaoTerminou();
}

void SalaLiveKit::enviarCandidato(::livekit::SignalTarget alvo, int linha, const QString& mid,
                                  const QString& candidato) {
  if (!sinal_) return;
  QJsonObject o{{QStringLiteral("candidate"), candidato},
                {QStringLiteral("sdpMid"), mid.isEmpty() ? QString::number(linha) : mid},
                {QStringLiteral("sdpMLineIndex"), linha}};
  ::livekit::SignalRequest r;
  r.mutable_trickle()->set_candidateinit(
      QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString());
  r.mutable_trickle()->set_target(alvo);
  sinal_->enviar(r);
}

// Moves the state from desconectada through conectando to conectada. When joining fails,
// everything half built is taken down, the state returns to desconectada so that the call can be
// repeated, and the error goes on to the caller.
nucleo::Tarefa<> SalaLiveKit::conectar(QUrl url, QString token) {
  if (estado_ != EstadoDaSala::desconectada)
    throw ErroMidia(QStringLiteral("A sala já está conectada."));
  Sinal::endereco(url, token, {}); // refuses anything but ws/wss before touching the network
  url_ = url;
  token_ = token;
  encerrada_ = false;
  estado_ = EstadoDaSala::conectando;
  Q_EMIT mudou();
  auto vivo = nucleo::guarda(this);
  try {
    co_await entrar(false);
  } catch (...) {
    if (vivo) {
      if (sinal_) sinal_->fechar();
      desmontar();
      estado_ = EstadoDaSala::desconectada;
      Q_EMIT mudou();
    }
    throw;
  }
  if (!vivo) co_return;
  estado_ = EstadoDaSala::conectada;
  Q_EMIT mudou();
}

// Shared by the first join and by a full reconnect, where republicar is true: it then announces
// only who came and went, and publishes the local tracks again.
nucleo::Tarefa<> SalaLiveKit::entrar(bool republicar) {
  auto vivo = nucleo::guarda(this);
  // The signalling object is made once and reused on later joins. Making the two signal
  // connections again would handle each message twice.
  if (!sinal_) {
    sinal_ = std::make_unique<Sinal>(relogio_);
    connect(sinal_.get(), &Sinal::recebeu, this, &SalaLiveKit::aoReceber);
    connect(sinal_.get(), &Sinal::perdido, this, &SalaLiveKit::aoPerderSinal);
  }
  auto join = co_await sinal_->entrar(url_, token_);
  if (!vivo) throw ErroMidia(kEncerrada);
  // The local participant survives reconnects, so pointers to it stay good; only its sid and data
  // are replaced by those of the new session.
  if (!local_) local_ = new ParticipanteLocalLiveKit(this);
  local_->sid = txt(join.participant().sid());
  local_->identidade_ = txt(join.participant().identity());
  local_->nome_ = txt(join.participant().name());
  local_->metadados_ = txt(join.participant().metadata());
  // A new session: the join lists everyone again. Those already in the room at the first join
  // are no arrivals; after a full reconnect only the differences are.
  QSet<QString> antes;
  for (auto& [id, r] : remotos_) {
    antes.insert(id);
    for (auto& [sid, p] : r->publicacoes_)
      if (auto* f = qobject_cast<FaixaRemotaLiveKit*>(p->faixa())) f->encerrar();
    r->deleteLater();
  }
  // These lists refer to the participants just released or to pads of the former connection, and
  // would dangle or mislead if kept.
  remotos_.clear();
  recebidas_.clear();
  semDono_.clear();
  falantes_.clear();
  // Keeps aplicarParticipante() from emitting participanteEntrou for those who were already there.
  anunciar_ = false;
  for (const auto& p : join.other_participants()) aplicarParticipante(p);
  anunciar_ = true;
  // With A and B there before and B and C now, A is reported as gone and C as arrived, and nothing
  // is said of B.
  if (republicar) {
    for (const auto& id : std::as_const(antes))
      if (!remotos_.count(id)) Q_EMIT participanteSaiu(id);
    for (const auto& [id, r] : remotos_)
      if (!antes.contains(id)) Q_EMIT participanteEntrou(r);
  }
  // On a first join with no capture yet, this creates the mixer that criarConexoes() is about to
  // hand to the subscriber.
  montarPipeline();
  criarConexoes(join.ice_servers(),
                join.client_configuration().force_relay() == ::livekit::ENABLED);
  assinantePrimario_ = join.subscriber_primary();
  if (republicar) {
    // Works on a copy and empties the original first, since publicar() appends the new
    // publications to that same list.
    const auto antigas = local_->publicacoes_;
    local_->publicacoes_.clear();
    for (auto* p : antigas) {
      auto* f = qobject_cast<FaixaLocalLiveKit*>(p->faixa());
      // What is needed of the old publication is copied now: after deleteLater() it may vanish as
      // soon as publicar() suspends.
      const bool muda = p->muda();
      const QString nome = p->nome();
      const auto audio = p->opcoesDeAudio;
      const auto video = p->opcoesDeVideo;
      p->deleteLater();
      // A track that ended during the outage loses its publication and is not published again.
      if (!f || f->parada()) continue;
      auto* nova = co_await publicar(f, nome, audio.red, audio.dtx, video.simulcast);
      if (!vivo) throw ErroMidia(kEncerrada);
      nova->opcoesDeAudio = audio;
      nova->opcoesDeVideo = video;
      if (muda) {
        nova->definirMuda(true);
        ::livekit::SignalRequest r;
        r.mutable_mute()->set_sid(bruto(nova->id()));
        r.mutable_mute()->set_muted(true);
        sinal_->enviar(r);
      }
    }
  }
  // The publisher has to connect at once when it is the primary connection or when the server asks
  // for it. If republishing made no offer, the data channels give this one something to negotiate.
  if (!assinantePrimario_ || join.fast_publish()) {
    if (ofertaAtual_ == 0) {
      publicador_->criarCanaisDeDados();
      co_await negociar();
      if (!vivo) throw ErroMidia(kEncerrada);
    }
  }
  // Only this connection decides whether the join succeeded; the other may come up later.
  ConexaoPar* primaria = assinantePrimario_ ? assinante_.get() : publicador_.get();
  co_await primaria->esperarConexao(&relogio_, kLimiteDaConexao);
}

// Makes one offer on the publisher and returns once its answer has been applied. Throws when there
// is no publisher, when the connection is replaced meanwhile or when the time runs out; in each
// case the turn is given back.
nucleo::Tarefa<> SalaLiveKit::negociar(bool reiniciarIce) {
  auto vivo = nucleo::guarda(this);
  // A loop and not a single wait: several callers can wake on the same signal, and only the first
  // finds the turn free.
  while (negociando_) {
    co_await esperarSinal(this, &SalaLiveKit::negociacaoTerminou);
    if (!vivo) throw ErroMidia(kEncerrada);
  }
  if (!publicador_) throw ErroMidia(kNaoConectada);
  negociando_ = true;
  // Kept to notice after each wait that a reconnect has put another publisher in its place, whose
  // offers this call must not touch.
  ConexaoPar* pc = publicador_.get();
  auto terminar = [this, vivo] {
    if (!vivo) return;
    negociando_ = false;
    Q_EMIT negociacaoTerminou();
  };
  try {
    const QString sdp = co_await pc->ofertar(reiniciarIce);
    if (!vivo || pc != publicador_.get()) throw ErroMidia(kEncerrada);
    const quint32 id = ++ofertaAtual_;
    ::livekit::SignalRequest r;
    r.mutable_offer()->set_type("offer");
    r.mutable_offer()->set_sdp(bruto(sdp));
    r.mutable_offer()->set_id(id);
    if (sinal_) sinal_->enviar(r);
    auto t = relogio_.temporizador();
    bool esgotado = false;
    // The signal only wakes the loop below, which then sees esgotado. The 0 is the number of no
    // offer, as they start at 1.
    connect(t.get(), &nucleo::Temporizador::disparou, this, [this, &esgotado] {
      esgotado = true;
      Q_EMIT respostaDoPublicador(0);
    });
    t->iniciar(kLimiteDaResposta);
    // Compares numbers instead of trusting the signal, which may have been emitted for something
    // else: waiting for 3, a count of 2 goes on waiting.
    while (respostaRecebida_ < id) {
      if (esgotado) throw ErroMidia(QStringLiteral("O servidor de mídia não respondeu a tempo."));
      co_await esperarSinal(this, &SalaLiveKit::respostaDoPublicador);
      if (!vivo || pc != publicador_.get()) throw ErroMidia(kEncerrada);
    }
  } catch (...) {
    terminar();
    throw;
  }
  terminar();
}

// Asks the publisher for a sending pad, describes the stream in its transceiver, links the track
// and then sends add_track and an offer. It returns a publication only once the server has both
// confirmed the track and answered the offer.
nucleo::Tarefa<PublicacaoLiveKit*> SalaLiveKit::publicar(FaixaLocalLiveKit* faixa, QString nome,
                                                         bool red, bool dtx, bool simulcast) {
  if (!publicador_ || !sinal_ || !local_) throw ErroMidia(kNaoConectada);
  auto vivo = nucleo::guarda(this);
  // The track can be deleted while this waits, so the pointer is checked after the offer is made
  // and after each wait for the server.
  QPointer<FaixaLocalLiveKit> f(faixa);
  GstElement* webrtc = publicador_->webrtc();
  gst::Pad sink(gst_element_request_pad_simple(webrtc, "sink_%u"));
  if (!sink) throw ErroMidia(QStringLiteral("Não foi possível publicar a faixa."));
  g_object_set(sink.get(), "msid", bruto(local_->sid.isEmpty() ? faixa->id() : local_->sid).c_str(),
               nullptr);
  GstWebRTCRTPTransceiver* t = nullptr;
  g_object_get(sink.get(), "transceiver", &t, nullptr);
  // From here on, red says what is really offered, and add_track tells the server the same through
  // disable_red.
  red = red && faixa->tipo() == Tipo::audio && faixa->podeRed();
  // Has to be settled before camadas() is read, because the caps, the SSRC list and add_track are
  // all built from what it returns.
  faixa->usarCamadas(simulcast && faixa->podeCamadas());
  if (t) {
    // The SSRC goes into the offer (a=ssrc) so that the other side can tell our streams apart.
    const QString ssrc = QStringLiteral("ssrc=(uint)%1").arg(faixa->ssrc());
    const QString caps =
        (faixa->tipo() == Tipo::audio
             ? QStringLiteral("application/x-rtp,media=audio,encoding-name=OPUS,payload=%1,"
                              "clock-rate=48000,encoding-params=(string)2")
                   .arg(kPtOpus)
             : QStringLiteral("application/x-rtp,media=video,encoding-name=VP8,payload=96,"
                              "clock-rate=90000")) +
        QLatin1Char(',') + ssrc + camadasNaOferta(faixa->camadas());
    gst::Caps c(gst_caps_from_string(caps.toUtf8().constData()));
    // The preferences restrict the line to this one codec and payload type; RED is added apart, by
    // oferecerRed() below. The direction says that nothing is to be received on it.
    g_object_set(t, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "codec-preferences",
                 c.get(), nullptr);
  }
  faixa->ligar(webrtc, sink.get());
  faixa->mutar(false);
  // Also when it goes out alone: a camera published before with layers then has none listed.
  QList<quint32> outros;
  for (const auto& c : faixa->camadas())
    if (c.ssrc != faixa->ssrc()) outros << c.ssrc;
  publicador_->oferecerSsrcs(faixa->ssrc(), outros);
  // RED first in the offer, as LiveKit's clients offer it; the server answers with it if it
  // takes it.
  // RED from the first packet (none flows before the answer); the answer may turn it off.
  if (red) {
    publicador_->oferecerRed(faixa->ssrc());
    faixa->usarRed(true);
  }
  // add_track goes out with the offer, once the offer says which track id the m-line carries.
  const QString& nomeDaFaixa = nome;
  QString cid = faixa->id();
  auto* pc = publicador_.get();
  // Valid only after ofertar(), when the line has its index and the local SDP exists. It may
  // replace cid, and that new value is the one the server confirms and the loop below waits for.
  auto enviarPedido = [&] {
    guint linha = 0;
    if (t) g_object_get(t, "mlineindex", &linha, nullptr);
    const QString daSdp = faixaDaLinha(pc->sdpLocal(), static_cast<int>(linha));
    if (!daSdp.isEmpty()) cid = daSdp;
    faixa->definirMid(midDaLinha(pc->sdpLocal(), static_cast<int>(linha)));
    ::livekit::SignalRequest r;
    auto* a = r.mutable_add_track();
    a->set_cid(bruto(cid));
    a->set_name(bruto(nomeDaFaixa));
    a->set_type(faixa->tipo() == Tipo::audio ? ::livekit::AUDIO : ::livekit::VIDEO);
    a->set_source(fonteDoProtocolo(faixa->fonte()));
    a->set_disable_red(!red);
    // The feature is sent only to say that silence suppression is off; nothing is sent when it is
    // on.
    if (faixa->tipo() == Tipo::audio) {
      if (!dtx) a->add_audio_features(::livekit::TF_NO_DTX);
    } else {
      const auto aj = faixa->ajustesDeCaptura();
      const auto w = aj.value(QStringLiteral("width")).toUInt();
      const auto h = aj.value(QStringLiteral("height")).toUInt();
      a->set_width(w);
      a->set_height(h);
      auto* sc = a->add_simulcast_codecs();
      sc->set_codec("vp8");
      sc->set_cid(bruto(cid));
      const auto camadas = faixa->camadas();
      // Each layer goes into two lists, the track's own and that of its codec, with the same
      // content.
      for (const auto& c : camadas) {
        // A single layer is HIGH and has no rid, as LiveKit's clients announce it.
        for (auto* camada : {a->add_layers(), sc->add_layers()}) {
          camada->set_quality(static_cast<::livekit::VideoQuality>(c.qualidade));
          camada->set_width(static_cast<quint32>(c.largura));
          camada->set_height(static_cast<quint32>(c.altura));
          camada->set_ssrc(c.ssrc);
          // With several layers the quality number, 0 to 2 from low to high, also serves as the
          // spatial layer.
          if (camadas.size() > 1) {
            camada->set_rid(bruto(c.rid));
            camada->set_spatial_layer(c.qualidade);
          }
        }
      }
      if (camadas.size() > 1)
        sc->set_video_layer_mode(::livekit::VideoLayer::ONE_SPATIAL_LAYER_PER_STREAM);
    }
    sinal_->enviar(r);
  };
  // The offer is made here rather than in negociar() so that add_track precedes it.
  while (negociando_) {
    co_await esperarSinal(this, &SalaLiveKit::negociacaoTerminou);
    if (!vivo) {
      // t is a plain pointer holding a reference, so every way out from here on has to release it.
      if (t) gst_object_unref(t);
      throw ErroMidia(kEncerrada);
    }
  }
  // Takes the same turn as negociar(), so that the two never have offers under way at once.
  negociando_ = true;
  auto terminar = [this, vivo] {
    if (!vivo) return;
    negociando_ = false;
    Q_EMIT negociacaoTerminou();
  };
  try {
    const QString sdp = co_await pc->ofertar(false);
    if (!vivo || pc != publicador_.get() || !f) throw ErroMidia(kEncerrada);
    enviarPedido();
    const quint32 id = ++ofertaAtual_;
    ::livekit::SignalRequest r;
    r.mutable_offer()->set_type("offer");
    r.mutable_offer()->set_sdp(bruto(sdp));
    r.mutable_offer()->set_id(id);
    sinal_->enviar(r);
    auto limite = relogio_.temporizador();
    bool esgotado = false;
    connect(limite.get(), &nucleo::Temporizador::disparou, this, [this, &esgotado] {
      esgotado = true;
      Q_EMIT faixaConfirmada({});
    });
    limite->iniciar(kLimiteDaResposta);
    // The confirmation and the answer may arrive in either order, so each round waits for the one
    // still missing. One that came early is not lost, as confirmadas_ and respostaRecebida_ keep
    // it.
    while (!confirmadas_.contains(cid) || respostaRecebida_ < id) {
      if (esgotado) throw ErroMidia(kSemConfirmacao);
      if (!confirmadas_.contains(cid))
        co_await esperarSinal(this, &SalaLiveKit::faixaConfirmada);
      else
        co_await esperarSinal(this, &SalaLiveKit::respostaDoPublicador);
      if (!vivo || pc != publicador_.get() || !f) throw ErroMidia(kEncerrada);
    }
  } catch (...) {
    if (t) gst_object_unref(t);
    terminar();
    throw;
  }
  if (t) gst_object_unref(t);
  terminar();
  // Taken out of the map, so that publishing the same track again waits for a new confirmation.
  // The publication's id is the server's sid, not our cid.
  auto* pub = new PublicacaoLiveKit(confirmadas_.take(cid), local_);
  pub->cid = cid;
  pub->definirFaixa(faixa);
  local_->publicacoes_ << pub;
  Q_EMIT mudou();
  co_return pub;
}

// Answers an offer that the server makes for the subscriber, for instance when tracks are added.
// The answer repeats the offer's number so that the server can match them.
nucleo::Tarefa<> SalaLiveKit::responderOferta(QString sdp, quint32 id) {
  if (!assinante_ || !sinal_) co_return;
  auto vivo = nucleo::guarda(this);
  ConexaoPar* pc = assinante_.get();
  QString resposta;
  try {
    resposta = co_await pc->responder(sdp);
  } catch (const ErroMidia&) {
    // A description that cannot be applied leaves nothing to resume, so this asks for a full join.
    // If the connection was already replaced, the failure no longer matters.
    if (vivo && pc == assinante_.get())
      nucleo::disparar(reconectar(QStringLiteral("A conexão de mídia falhou."), false));
    co_return;
  }
  if (!vivo || pc != assinante_.get() || !sinal_) co_return;
  ::livekit::SignalRequest r;
  r.mutable_answer()->set_type("answer");
  r.mutable_answer()->set_sdp(bruto(resposta));
  r.mutable_answer()->set_id(id);
  sinal_->enviar(r);
  // The description just applied may name the owner of pads that arrived before it.
  vincularRecebidas();
}

// Hands each message from the server to its part of the room. Work that has to wait is started as
// a coroutine with its own copy of the data, since the message is only borrowed for this call.
// Other kinds are ignored.
void SalaLiveKit::aoReceber(const ::livekit::SignalResponse& r) {
  using R = ::livekit::SignalResponse;
  switch (r.message_case()) {
    case R::kOffer:
      nucleo::disparar(responderOferta(txt(r.offer().sdp()), r.offer().id()));
      break;
    case R::kAnswer: {
      // An answer to anything but the latest offer is out of date and is dropped.
      if (!publicador_ || r.answer().id() != ofertaAtual_) break;
      const quint32 id = r.answer().id();
      // Captures nothing on purpose: the lambda object dies at the end of this case, while its
      // parameters are copied into the coroutine and outlive the suspension.
      auto aplicar = [](SalaLiveKit* sala, ConexaoPar* pc, QString sdp,
                        quint32 idDaOferta) -> nucleo::Tarefa<> {
        auto vivo = nucleo::guarda(sala);
        try {
          co_await pc->aplicarResposta(sdp);
        } catch (const ErroMidia&) {
          if (vivo)
            nucleo::disparar(sala->reconectar(QStringLiteral("A conexão de mídia falhou."), false));
          co_return;
        }
        if (!vivo) co_return;
        // RED goes out only where the answer took it.
        for (const auto& f : sala->faixasLocais_)
          if (f && !f->parada() && pc == sala->publicador_.get() && pc->ofereceRed(f->ssrc()))
            f->usarRed(redAceito(pc->sdpLocal(), pc->sdpRemoto(), f->ssrc()));
        // Stored before the signal goes out, because the woken coroutines look at the number and
        // not at the signal's argument.
        sala->respostaRecebida_ = std::max(sala->respostaRecebida_, idDaOferta);
        Q_EMIT sala->respostaDoPublicador(idDaOferta);
      };
      nucleo::disparar(aplicar(this, publicador_.get(), txt(r.answer().sdp()), id));
      break;
    }
    case R::kTrickle: {
      const auto c = lerCandidato(r.trickle().candidateinit());
      // Both connections trickle over the same signalling channel, so the target picks the one to
      // receive the candidate. An unreadable candidate, or one for a connection that is gone, is
      // dropped.
      ConexaoPar* pc =
          r.trickle().target() == ::livekit::SUBSCRIBER ? assinante_.get() : publicador_.get();
      if (c && pc) pc->adicionarCandidatoRemoto(c->linha, c->candidato);
      break;
    }
    case R::kUpdate:
      for (const auto& p : r.update().participants()) aplicarParticipante(p);
      // A pad can arrive before the update that announces its track, and then finds its owner only
      // now.
      vincularRecebidas();
      Q_EMIT mudou();
      break;
    case R::kTrackPublished:
      // Stored before emitting, as publicar() looks for its cid in the map when it wakes.
      confirmadas_.insert(txt(r.track_published().cid()), r.track_published().track());
      Q_EMIT faixaConfirmada(txt(r.track_published().cid()));
      break;
    case R::kLeave: {
      const auto& l = r.leave();
      // DISCONNECT is the enum's zero value, so it is also what a message without an action reads
      // as. can_reconnect then still asks for a new join.
      auto acao = l.action();
      if (acao == ::livekit::LeaveRequest::DISCONNECT && l.can_reconnect())
        acao = ::livekit::LeaveRequest::RECONNECT;
      if (acao == ::livekit::LeaveRequest::DISCONNECT)
        encerrar(kSaiu);
      else
        nucleo::disparar(reconectar(QStringLiteral("A conexão com o servidor de mídia caiu."),
                                    acao == ::livekit::LeaveRequest::RESUME));
      break;
    }
    // A mute ordered by the server is applied to the track and its publication, and the same
    // message goes back as confirmation.
    case R::kMute: {
      if (!local_) break;
      for (auto* p : local_->publicacoes_) {
        if (p->id() != txt(r.mute().sid())) continue;
        if (auto* f = qobject_cast<FaixaLocalLiveKit*>(p->faixa())) f->mutar(r.mute().muted());
        p->definirMuda(r.mute().muted());
        ::livekit::SignalRequest confirma;
        *confirma.mutable_mute() = r.mute();
        sinal_->enviar(confirma);
        Q_EMIT mudou();
      }
      break;
    }
    case R::kSpeakersChanged:
      aplicarFalantes(r.speakers_changed());
      break;
    case R::kRefreshToken:
      // Kept for later attempts: both a resume and a full join send token_.
      token_ = txt(r.refresh_token());
      break;
    case R::kTrackUnpublished: {
      if (!local_) break;
      // The server has already dropped the track, so it is only unlinked here, without a new
      // offer. The loop ends as soon as the list changes.
      for (auto* p : local_->publicacoes_) {
        if (p->id() != txt(r.track_unpublished().track_sid())) continue;
        local_->publicacoes_.removeOne(p);
        if (auto* f = qobject_cast<FaixaLocalLiveKit*>(p->faixa())) f->desligarEnvio();
        p->deleteLater();
        Q_EMIT mudou();
        break;
      }
      break;
    }
    default:
      break;
  }
}

// The map is keyed by identity, which stays the same across sessions while the sid changes, so a
// sid has to be searched for.
ParticipanteRemotoLiveKit* SalaLiveKit::remotoPorSid(const QString& sid) const {
  for (const auto& [id, r] : remotos_)
    if (r->sid == sid) return r;
  return nullptr;
}

QString SalaLiveKit::sidDoParticipante(const QString& identidade) const {
  auto it = remotos_.find(identidade);
  return it == remotos_.end() ? QString() : it->second->sid;
}

// Applies one entry of a join or an update: refreshes our own name and metadata, removes someone
// who left, or creates or refreshes a remote participant together with the list of their
// publications.
void SalaLiveKit::aplicarParticipante(const ::livekit::ParticipantInfo& info) {
  const QString identidade = txt(info.identity());
  const QString sid = txt(info.sid());
  if (local_ && (identidade == local_->identidade_ || sid == local_->sid)) {
    if (info.state() == ::livekit::ParticipantInfo::DISCONNECTED) return;
    local_->nome_ = txt(info.name());
    local_->metadados_ = txt(info.metadata());
    return;
  }
  auto it = remotos_.find(identidade);
  if (info.state() == ::livekit::ParticipantInfo::DISCONNECTED) {
    // Someone who rejoined has a new sid under the same identity. A late departure of the old sid
    // must not remove the new session.
    if (it == remotos_.end() || (!sid.isEmpty() && it->second->sid != sid)) return;
    auto* r = it->second;
    // The tracks are children of the participant and are freed with it, so they only have to be
    // ended and taken off the list.
    for (auto& [tsid, p] : r->publicacoes_)
      if (auto* f = qobject_cast<FaixaRemotaLiveKit*>(p->faixa())) {
        recebidas_.removeOne(f);
        f->encerrar();
      }
    falantes_.removeAll(r->sid);
    remotos_.erase(it);
    r->deleteLater();
    Q_EMIT participanteSaiu(identidade);
    Q_EMIT mudou();
    return;
  }
  ParticipanteRemotoLiveKit* r = nullptr;
  bool novo = false;
  if (it == remotos_.end()) {
    r = new ParticipanteRemotoLiveKit(this);
    remotos_[identidade] = r;
    novo = true;
  } else {
    r = it->second;
    // Within one session an older version is stale: holding 7, a 5 is dropped and another 7 is
    // applied. A new sid brings its own count, so versions are not compared across it.
    if (r->sid == sid && info.version() < r->versao) return;
  }
  r->sid = sid;
  r->identidade_ = identidade;
  r->nome_ = txt(info.name());
  r->metadados_ = txt(info.metadata());
  r->versao = info.version();
  // The entry lists all the tracks of the participant, so a publication that is not marked here
  // has been withdrawn and is removed below.
  std::map<QString, bool> vistas;
  for (const auto& t : info.tracks()) {
    const QString tsid = txt(t.sid());
    vistas[tsid] = true;
    auto p = r->publicacoes_.find(tsid);
    if (p == r->publicacoes_.end())
      r->publicacoes_[tsid] = new PublicacaoLiveKit(t, r);
    else
      p->second->atualizar(t);
  }
  for (auto p = r->publicacoes_.begin(); p != r->publicacoes_.end();) {
    if (vistas.count(p->first)) {
      ++p;
      continue;
    }
    if (auto* f = qobject_cast<FaixaRemotaLiveKit*>(p->second->faixa())) {
      recebidas_.removeOne(f);
      f->encerrar();
      f->deleteLater();
    }
    p->second->deleteLater();
    p = r->publicacoes_.erase(p);
  }
  // Emitted last, so that listeners already find the publications in place.
  if (novo && anunciar_) Q_EMIT participanteEntrou(r);
  Q_EMIT mudou();
}

// The message carries only those who changed: speakers it does not mention keep their place and
// level. Each one named is first taken out of the list and put back only if active, which avoids
// duplicates, and the list is then sorted again by the server's levels.
void SalaLiveKit::aplicarFalantes(const ::livekit::SpeakersChanged& s) {
  for (const auto& f : s.speakers()) {
    const QString sid = txt(f.sid());
    falantes_.removeAll(sid);
    double nivel = f.active() ? std::clamp(static_cast<double>(f.level()), 0.0, 1.0) : 0.0;
    if (f.active()) falantes_ << sid;
    if (local_ && local_->sid == sid) {
      local_->falando_ = f.active();
      local_->nivelDoServidor_ = nivel;
    } else if (auto* r = remotoPorSid(sid)) {
      r->falando_ = f.active();
      r->nivel_ = nivel;
    }
  }
  auto nivelDe = [this](const QString& sid) {
    if (local_ && local_->sid == sid) return local_->nivelDoServidor_;
    auto* r = remotoPorSid(sid);
    return r ? r->nivel_ : 0.0;
  };
  ordenarPorNivel(falantes_, nivelDe);
  Q_EMIT mudou();
}

void SalaLiveKit::aoPadRecebido(std::shared_ptr<Receptor> r) {
  semDono_.push_back(std::move(r));
  vincularRecebidas();
}

// Matches waiting pads with publications. A pad, its description and the participant's update may
// come in any order, so it is called after each of the three, and what finds no match yet stays in
// semDono_.
void SalaLiveKit::vincularRecebidas() {
  const QString sdp = assinante_ ? assinante_->sdpRemoto() : QString();
  for (auto it = semDono_.begin(); it != semDono_.end();) {
    auto& r = *it;
    QString stream = r->msid.isEmpty() ? streamDaLinha(sdp, r->linha) : r->msid;
    // A stream id reads as participant, bar, track: "PA_x|TR_y" splits into "PA_x" and "TR_y".
    // Without a bar the whole id is the participant, and the track is looked up in the line of the
    // SDP.
    const qsizetype barra = stream.indexOf(QLatin1Char('|'));
    const QString participante = barra >= 0 ? stream.left(barra) : stream;
    QString faixa = barra >= 0 ? stream.mid(barra + 1) : QString();
    if (!faixa.startsWith(QStringLiteral("TR"))) faixa = faixaDaLinha(sdp, r->linha);
    auto* dono = remotoPorSid(participante);
    // With no owner the iterator is an empty one; the test below checks dono first and so never
    // compares it.
    auto pub = dono ? dono->publicacoes_.find(faixa) : decltype(dono->publicacoes_.end()){};
    if (!dono || pub == dono->publicacoes_.end()) {
      ++it;
      continue;
    }
    // Child of its participant, so it cannot outlive them; recebidas_ only borrows it.
    auto* f = new FaixaRemotaLiveKit(faixa, r->tipo, pub->second->fonte(), r, dono);
    pub->second->definirFaixa(f);
    recebidas_ << f;
    it = semDono_.erase(it);
    Q_EMIT faixaRecebida(f, dono->identidade());
    Q_EMIT mudou();
  }
}

void SalaLiveKit::aoPerderSinal(const QString& motivo) {
  if (estado_ == EstadoDaSala::conectada) nucleo::disparar(reconectar(motivo, true));
}

// Keeps both connections and their tracks and renews only the signalling, naming the former sid.
// The ICE restart is needed only if the publisher ever made an offer.
nucleo::Tarefa<> SalaLiveKit::retomarSessao() {
  auto vivo = nucleo::guarda(this);
  co_await sinal_->retomar(url_, token_, local_->sid);
  if (!vivo) throw ErroMidia(kEncerrada);
  if (publicador_ && ofertaAtual_ > 0) {
    co_await negociar(true);
    if (!vivo) throw ErroMidia(kEncerrada);
  }
  ConexaoPar* primaria = assinantePrimario_ ? assinante_.get() : publicador_.get();
  if (!primaria) throw ErroMidia(kEncerrada);
  co_await primaria->esperarConexao(&relogio_, kLimiteDaConexao);
}

// Brings the session back, trying a resume first if asked to. Only one run is active at a time, so
// a second failure reported meanwhile changes nothing.
nucleo::Tarefa<> SalaLiveKit::reconectar(QString motivo, bool retomar) {
  if (reconectando_ || encerrada_ || estado_ == EstadoDaSala::desconectada) co_return;
  auto vivo = nucleo::guarda(this);
  reconectando_ = true;
  estado_ = EstadoDaSala::reconectando;
  Q_EMIT reconectando();
  Q_EMIT mudou();
  // Six attempts, the first at once; the pauses before the others add up to 23 seconds, besides
  // the time that the attempts themselves take.
  const int esperas[] = {0, 1000, 2000, 4000, 8000, 8000};
  bool voltou = false;
  for (int espera : esperas) {
    if (espera > 0) {
      co_await relogio_.esperar(nucleo::Milis(espera));
      if (!vivo) co_return;
      // desconectar() may have been called during the pause; its change of state is the only sign
      // of it.
      if (encerrada_ || estado_ != EstadoDaSala::reconectando) {
        reconectando_ = false;
        co_return;
      }
    }
    try {
      if (retomar && local_ && !local_->sid.isEmpty() && assinante_) {
        co_await retomarSessao();
      } else {
        // A fresh join starts from nothing: the old signalling and both connections go first,
        // while the pipeline and the local tracks stay for entrar() to publish again.
        if (sinal_) sinal_->fechar();
        desmontar();
        co_await entrar(true);
      }
      if (!vivo) co_return;
      if (estado_ != EstadoDaSala::reconectando) {
        // Left (or released) while this attempt ran: the new session must not stay open.
        if (sinal_) sinal_->sair();
        desmontar();
        reconectando_ = false;
        co_return;
      }
      voltou = true;
      break;
    } catch (const ErroMidia&) {
      if (!vivo) co_return;
      // A refused or failed resume falls back to a fresh join.
      retomar = false;
    }
  }
  reconectando_ = false;
  if (encerrada_ || estado_ != EstadoDaSala::reconectando) co_return;
  if (voltou) {
    estado_ = EstadoDaSala::conectada;
    Q_EMIT reconectada();
    Q_EMIT mudou();
  } else {
    // Reports the cause of the original loss, not the error of the last attempt.
    encerrar(motivo);
  }
}

// The end of a session that the user did not ask for, so it is announced with its reason, which
// desconectar() does not do. A second call finds the state already changed and is silent.
void SalaLiveKit::encerrar(const QString& motivo) {
  if (estado_ == EstadoDaSala::desconectada) return;
  if (sinal_) sinal_->fechar();
  desmontar();
  estado_ = EstadoDaSala::desconectada;
  Q_EMIT desconectada(motivo);
  Q_EMIT mudou();
}

// Leaves on request. The cleaning runs even when the room is already disconnected, since
// participants and publications may remain from a session that ended by itself.
nucleo::Tarefa<> SalaLiveKit::desconectar() {
  if (sinal_) sinal_->sair();
  desmontar();
  for (auto& [id, r] : remotos_) {
    for (auto& [sid, p] : r->publicacoes_)
      if (auto* f = qobject_cast<FaixaRemotaLiveKit*>(p->faixa())) f->encerrar();
    r->deleteLater();
  }
  remotos_.clear();
  recebidas_.clear();
  semDono_.clear();
  falantes_.clear();
  // Our publications end with the session, and their captures stop: leaving a room must not
  // leave a microphone or camera open.
  if (local_) {
    for (auto* p : std::as_const(local_->publicacoes_)) {
      if (auto* f = qobject_cast<FaixaLocalLiveKit*>(p->faixa()); f && !f->parada())
        nucleo::disparar(f->parar());
      p->deleteLater();
    }
    local_->publicacoes_.clear();
  }
  const bool mudouEstado = estado_ != EstadoDaSala::desconectada;
  // A reconectar() still running sees this state after its wait and gives up.
  estado_ = EstadoDaSala::desconectada;
  if (mudouEstado) Q_EMIT mudou();
  co_return;
}

// Ends the room's use of devices for good: desconectar() stops the published tracks, the loop
// stops those never published, and encerrada_ makes criarCamera() and criarTela() refuse new ones.
nucleo::Tarefa<> SalaLiveKit::liberar() {
  auto vivo = nucleo::guarda(this);
  co_await desconectar();
  if (!vivo) co_return;
  encerrada_ = true;
  for (auto& f : faixasLocais_)
    if (f && !f->parada()) co_await f->parar();
  if (!vivo) co_return;
  if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
}

QList<Participante*> SalaLiveKit::remotos() const {
  QList<Participante*> l;
  for (const auto& [id, r] : remotos_) l << r;
  return l;
}

// Keeps the order of falantes_. A sid that no longer belongs to anyone is skipped.
QList<Participante*> SalaLiveKit::falantes() const {
  QList<Participante*> l;
  for (const auto& sid : falantes_) {
    if (local_ && local_->sid == sid)
      l << local_;
    else if (auto* r = remotoPorSid(sid))
      l << r;
  }
  return l;
}

QList<FaixaRemotaLiveKit*> SalaLiveKit::faixasRecebidas() const {
  return recebidas_;
}

FaixaLocalLiveKit* SalaLiveKit::faixaDoMicrofone() const {
  if (!local_) return nullptr;
  auto* p = local_->publicacao(Fonte::microfone);
  return p ? qobject_cast<FaixaLocalLiveKit*>(p->faixa()) : nullptr;
}

std::optional<QString> SalaLiveKit::dispositivo(TipoDispositivo tipo) const {
  switch (tipo) {
    case TipoDispositivo::entradaDeAudio:
      return entrada_;
    case TipoDispositivo::saidaDeAudio:
      return saida_;
    case TipoDispositivo::entradaDeVideo:
      return camera_;
  }
  return std::nullopt;
}

// The id must be in the current list, so a device unplugged after the user saw it is refused
// before anything changes.
nucleo::Tarefa<> SalaLiveKit::definirDispositivo(TipoDispositivo tipo, QString id) {
  const auto lista = cliente_->listar(tipo);
  if (std::none_of(lista.begin(), lista.end(), [&](const Dispositivo& d) { return d.id == id; }))
    throw ErroMidia(QStringLiteral("O dispositivo não está mais conectado."));
  switch (tipo) {
    case TipoDispositivo::entradaDeAudio:
      // Only remembered here; microfone(true) compares it with the device in use and swaps the
      // source.
      entrada_ = id;
      break;
    case TipoDispositivo::saidaDeAudio:
      saida_ = id;
      break;
    case TipoDispositivo::entradaDeVideo:
      camera_ = id;
      // Cameras that are sending switch now. A muted one is left alone, and reativar() switches it
      // when it comes back.
      for (auto& f : faixasLocais_)
        if (f && !f->parada() && f->fonte() == Fonte::camera && !f->muda())
          f->trocarOrigem(cliente_->origem(TipoDispositivo::entradaDeVideo, id), id);
      break;
  }
  Q_EMIT mudou();
  co_return;
}

// Makes a track without publishing it, which also works before joining, for a preview for example.
// The room keeps track of it either way.
nucleo::Tarefa<FaixaLocal*> SalaLiveKit::criarCamera(OpcoesCapturaVideo opcoes) {
  if (encerrada_) throw ErroMidia(kEncerrada);
  montarPipeline();
  DescricaoDaCaptura d;
  d.tipo = Tipo::video;
  d.fonte = Fonte::camera;
  // A device named in this call wins over the one chosen for the room.
  const auto dispositivo = opcoes.dispositivo ? opcoes.dispositivo : camera_;
  d.origem = cliente_->origem(TipoDispositivo::entradaDeVideo, dispositivo);
  d.largura = opcoes.largura;
  d.altura = opcoes.altura;
  d.fps = opcoes.fps;
  d.bitrate = opcoes.bitrateMaximo.value_or(1700000);
  d.dispositivo = dispositivo.value_or(QString());
  auto* f = new FaixaLocalLiveKit(pipeline_.get(), QStringLiteral("cam-%1").arg(++serieDeFaixas_),
                                  std::move(d), this);
  faixasLocais_ << f;
  co_return f;
}

// Answers the picture track, followed by a sound track if one was asked for and could be opened.
nucleo::Tarefa<QList<FaixaLocal*>> SalaLiveKit::criarTela(OpcoesCapturaTela opcoes) {
  if (encerrada_) throw ErroMidia(kEncerrada);
  montarPipeline();
  QList<FaixaLocal*> faixas;
  DescricaoDaCaptura v;
  v.tipo = Tipo::video;
  v.fonte = Fonte::tela;
  v.origem = cliente_->origemDaTela(opcoes.fonte);
  v.largura = opcoes.largura;
  v.altura = opcoes.altura;
  v.fps = opcoes.fps;
  v.bitrate = opcoes.bitrateMaximo.value_or(4000000);
  v.dispositivo = opcoes.fonte;
  // An empty list, not an error, tells the caller that the screen source could not be had.
  if (!v.origem) co_return faixas;
  auto* video = new FaixaLocalLiveKit(
      pipeline_.get(), QStringLiteral("tela-%1").arg(++serieDeFaixas_), std::move(v), this);
  faixasLocais_ << video;
  faixas << video;
  if (opcoes.audioDoSistema) {
    DescricaoDaCaptura a;
    a.tipo = Tipo::audio;
    a.fonte = Fonte::audioDaTela;
    a.origem = cliente_->audioDoSistema();
    // Voice processing would damage music and other system sound, so all three steps are turned
    // off; silence suppression is off below as well.
    a.processamento = {};
    a.processamento.supressaoDeRuido = a.processamento.cancelamentoDeEco =
        a.processamento.ganhoAutomatico = false;
    a.dtx = false;
    a.bitrate = 128000;
    // Without a source for system sound, the screen is shared with its picture alone.
    if (a.origem) {
      auto* audio = new FaixaLocalLiveKit(pipeline_.get(),
                                          QStringLiteral("tela-audio-%1").arg(++serieDeFaixas_),
                                          std::move(a), this);
      faixasLocais_ << audio;
      faixas << audio;
    }
  }
  co_return faixas;
}

} // namespace midia::livekit
