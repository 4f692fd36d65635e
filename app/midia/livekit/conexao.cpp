/*
 * Runs the offer/answer exchange of one webrtcbin as coroutines and edits the SDP text that passes
 * through it. GStreamer calls back on its own threads; promise replies, local candidates and state
 * changes are carried to the UI thread through gst::naInterface, while received pads are handed
 * over directly on the streaming thread. A publisher goes through ofertar and then
 * aplicarResposta, a subscriber through responder; both share the queue of remote candidates,
 * which is emptied once a remote description is set. The free functions work on plain SDP text
 * split at CRLF, and those that take a line number count m-lines from 0.
 */
#include "midia/livekit/conexao.h"

#include "midia/livekit/espera.h"

#include <QCoroSignal>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <QSet>
#include <cmath>

#include "midia/cliente/cliente.h"
#include "midia/livekit/faixas.h"
#include "nucleo/guarda.h"

namespace midia::livekit {

namespace {

const QString kFalhaWebrtc = QStringLiteral("A conexão de mídia falhou.");

// Resumes a coroutine once a GstPromise has its reply (on a GStreamer thread).
class Espera final : public QObject {
  Q_OBJECT
public:
  // Null when the promise ended without a reply. It is filled before pronta is emitted, so the
  // resumed coroutine can read it at once.
  std::shared_ptr<GstStructure> resposta;
Q_SIGNALS:
  void pronta();
};

// Belongs to the promise, whose destroy notify deletes it. alvo lets naInterface notice that the
// Espera is gone; espera is the plain pointer used by the posted call.
struct DadosDaPromessa {
  QPointer<QObject> alvo;
  Espera* espera;
};

// The reply belongs to the promise and may die with it as soon as this returns, so a copy travels
// to the other thread. The shared_ptr calls its deleter even for a null pointer, hence the test
// inside it.
void aoResponder(GstPromise* promessa, gpointer dados) {
  auto* d = static_cast<DadosDaPromessa*>(dados);
  const GstStructure* r = gst_promise_get_reply(promessa);
  std::shared_ptr<GstStructure> copia(r ? gst_structure_copy(r) : nullptr, [](GstStructure* s) {
    if (s) gst_structure_free(s);
  });
  Espera* espera = d->espera;
  gst::naInterface(d->alvo, [espera, copia] {
    espera->resposta = copia;
    Q_EMIT espera->pronta();
  });
}

// What a signal handler needs from its connection. aoReceber is a copy, so the streaming thread
// does not read the member of the ConexaoPar; conexao is used only inside calls posted for alvo.
struct Ponte {
  QPointer<QObject> alvo;
  ConexaoPar* conexao;
  ConexaoPar::AoReceber aoReceber;
};

// Parses SDP text into a description that owns the parsed message. Text that does not parse ends
// as ErroMidia, so callers go on only with a usable description.
gst::Descricao descricao(GstWebRTCSDPType tipo, const QString& texto) {
  GstSDPMessage* msg = nullptr;
  if (gst_sdp_message_new_from_text(texto.toUtf8().constData(), &msg) != GST_SDP_OK || !msg)
    throw ErroMidia(QStringLiteral("O servidor de mídia enviou uma descrição de sessão inválida."));
  return gst::Descricao(gst_webrtc_session_description_new(tipo, msg));
}

QString textoDe(const GstWebRTCSessionDescription* d) {
  if (!d || !d->sdp) return {};
  gst::Texto t(gst_sdp_message_as_text(d->sdp));
  return QString::fromUtf8(t.get());
}

} // namespace

// Configures webrtcbin, connects the handlers and only then puts it in the pipeline, so that none
// of its signals can come before someone listens. It throws before anything is connected when the
// element cannot be made.
ConexaoPar::ConexaoPar(GstElement* pipeline, const char* nome, const QList<ServidorIce>& ice,
                       bool soRelay, AoReceber aoReceber, QObject* pai)
    : QObject(pai),
      pipeline_(gst::referenciar(pipeline)),
      webrtc_(gst::fazer("webrtcbin", nome)),
      aoReceber_(std::move(aoReceber)) {
  if (!webrtc_)
    throw ErroMidia(QStringLiteral("O componente WebRTC do GStreamer não está instalado."));
  g_object_set(webrtc_.get(), "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
  if (soRelay)
    g_object_set(webrtc_.get(), "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY,
                 nullptr);
  for (const auto& s : ice) {
    for (const auto& u : s.urls) {
      QUrl url(u);
      if (u.startsWith(QStringLiteral("stun:"))) {
        g_object_set(webrtc_.get(), "stun-server",
                     (QStringLiteral("stun://") + u.mid(5)).toUtf8().constData(), nullptr);
      } else if (u.startsWith(QStringLiteral("turn:")) || u.startsWith(QStringLiteral("turns:"))) {
        const qsizetype dois = u.indexOf(QLatin1Char(':'));
        QString resto = u.mid(dois + 1);
        const QString esquema = u.left(dois);
        const QString uri =
            esquema + QStringLiteral("://") +
            QString::fromUtf8(QUrl::toPercentEncoding(s.usuario)) + QLatin1Char(':') +
            QString::fromUtf8(QUrl::toPercentEncoding(s.credencial)) + QLatin1Char('@') + resto;
        gboolean ok = FALSE;
        g_signal_emit_by_name(webrtc_.get(), "add-turn-server", uri.toUtf8().constData(), &ok);
      }
    }
  }

  // webrtcbin adds an rtpredenc of its own once RED is negotiated; it would wrap our RED again
  // and drop the header extensions (the audio level). Made a pass-through: we wrap ourselves
  // (red.h).
  // webrtcbin sets them again on each negotiation, so they are held there.
  sinais_.push_back(g_signal_connect(
      webrtc_.get(), "deep-element-added",
      G_CALLBACK(+[](GstBin*, GstBin*, GstElement* e, gpointer) {
        // deep-element-added also reports elements nested in inner bins, which is where webrtcbin
        // makes its encoder. Anything but rtpredenc is left alone.
        GstElementFactory* f = gst_element_get_factory(e);
        if (!f || g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f)), "rtpredenc") != 0)
          return;
        auto manter = +[](GObject* o, GParamSpec*, gpointer) {
          guint distancia = 0;
          gboolean semBlocos = FALSE;
          g_object_get(o, "distance", &distancia, "allow-no-red-blocks", &semBlocos, nullptr);
          // Setting the properties raises notify and enters this handler again; the test ends that
          // recursion, since the second pass finds both values already as wanted.
          if (distancia != 0 || semBlocos)
            g_object_set(o, "distance", 0u, "allow-no-red-blocks", FALSE, nullptr);
        };
        g_signal_connect(e, "notify::distance", G_CALLBACK(manter), nullptr);
        g_signal_connect(e, "notify::allow-no-red-blocks", G_CALLBACK(manter), nullptr);
        // The handlers only see later changes, so one direct call corrects the values the element
        // already has.
        manter(G_OBJECT(e), nullptr, nullptr);
      }),
      nullptr));

  auto* ponte = new Ponte{QPointer<QObject>(this), this, aoReceber_};
  // Runs when a handler's closure is released. Each handler needs a Ponte of its own, because one
  // shared by three closures would be deleted three times.
  auto soltarPonte = [](gpointer p, GClosure*) { delete static_cast<Ponte*>(p); };
  sinais_.push_back(g_signal_connect_data(
      webrtc_.get(), "on-ice-candidate",
      G_CALLBACK(+[](GstElement*, guint linha, gchar* candidato, gpointer p) {
        auto* b = static_cast<Ponte*>(p);
        // The candidate's characters are only lent for the duration of the signal, so they are
        // copied before the call is posted. The mid is looked up in the posted call, on the thread
        // where the coroutines write sdpLocal_.
        QString c = QString::fromUtf8(candidato);
        ConexaoPar* conexao = b->conexao;
        gst::naInterface(b->alvo, [conexao, linha, c] {
          Q_EMIT conexao->candidatoLocal(
              static_cast<int>(linha), midDaLinha(conexao->sdpLocal_, static_cast<int>(linha)), c);
        });
      }),
      ponte, soltarPonte, GConnectFlags(0)));
  auto* ponte2 = new Ponte{QPointer<QObject>(this), this, aoReceber_};
  // The handler passes no state along; lerEstado reads the property when the posted call runs.
  sinais_.push_back(g_signal_connect_data(webrtc_.get(), "notify::connection-state",
                                          G_CALLBACK(+[](GstElement*, GParamSpec*, gpointer p) {
                                            auto* b = static_cast<Ponte*>(p);
                                            ConexaoPar* conexao = b->conexao;
                                            gst::naInterface(b->alvo,
                                                             [conexao] { conexao->lerEstado(); });
                                          }),
                                          ponte2, soltarPonte, GConnectFlags(0)));
  auto* ponte3 = new Ponte{QPointer<QObject>(this), this, aoReceber_};
  sinais_.push_back(g_signal_connect_data(webrtc_.get(), "pad-added",
                                          G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer p) {
                                            auto* b = static_cast<Ponte*>(p);
                                            // pad-added also fires for the sink pads that take our
                                            // own media; only source pads carry received media.
                                            // The callback runs here and is not posted, because
                                            // the pad has to be linked before this handler
                                            // returns.
                                            if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
                                            if (b->aoReceber) b->aoReceber(pad);
                                          }),
                                          ponte3, soltarPonte, GConnectFlags(0)));

  gst_bin_add(GST_BIN(pipeline_.get()), GST_ELEMENT(gst_object_ref(webrtc_.get())));
  // An element added to a pipeline that is already running does not take over its state by itself.
  gst_element_sync_state_with_parent(webrtc_.get());
}

ConexaoPar::~ConexaoPar() {
  // Stopping joins the streaming threads; only then are the callbacks quiet.
  gst_element_set_state(webrtc_.get(), GST_STATE_NULL);
  // Disconnecting frees the Pontes, so it has to follow the state change above: a streaming thread
  // still inside a handler would read freed memory.
  for (gulong s : sinais_) g_signal_handler_disconnect(webrtc_.get(), s);
  canais_.clear();
  gst_bin_remove(GST_BIN(pipeline_.get()), webrtc_.get());
}

void ConexaoPar::lerEstado() {
  GstWebRTCPeerConnectionState e = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
  g_object_get(webrtc_.get(), "connection-state", &e, nullptr);
  // Several notifications may be queued before the first is handled. The later ones then read the
  // same value and stop here, so a state is announced once.
  if (e == estado_) return;
  // Stored before the signal, because a coroutine waiting in esperarConexao checks conectada() and
  // falhou() when it wakes.
  estado_ = e;
  Q_EMIT estadoMudou();
}

nucleo::Tarefa<gst::Estrutura> esperarPromessa(std::function<void(GstPromise*)> emitir) {
  auto espera = std::make_unique<Espera>();
  // Deleted with the last reference to the promise, which may go as early as the reset below. This
  // coroutine must not use dados after handing it over.
  auto* dados = new DadosDaPromessa{QPointer<QObject>(espera.get()), espera.get()};
  gst::Promessa promessa(gst_promise_new_with_change_func(
      aoResponder, dados, [](gpointer d) { delete static_cast<DadosDaPromessa*>(d); }));
  emitir(promessa.get());
  promessa.reset();
  co_await esperarSinal(espera.get(), &Espera::pronta);
  if (!espera->resposta) co_return gst::Estrutura();
  // The reply is still owned by the shared_ptr in espera, so the caller gets a copy it can free by
  // itself.
  co_return gst::Estrutura(gst_structure_copy(espera->resposta.get()));
}

// Emits either kind of webrtcbin action: with desc for the set-...-description signals, otherwise
// with opcoes, which may be null, for create-offer and create-answer. Both pointers are borrowed;
// the callers keep the owners in their own frames until the await ends.
nucleo::Tarefa<gst::Estrutura> ConexaoPar::prometer(const char* sinal,
                                                    GstWebRTCSessionDescription* desc,
                                                    GstStructure* opcoes) {
  GstElement* webrtc = webrtc_.get();
  // The connection may be destroyed while the coroutine is suspended. After each await the guard
  // is checked before any member is touched, here and in the other tasks.
  auto vivo = nucleo::guarda(this);
  auto r = co_await esperarPromessa([webrtc, sinal, desc, opcoes](GstPromise* p) {
    if (desc)
      g_signal_emit_by_name(webrtc, sinal, desc, p);
    else
      g_signal_emit_by_name(webrtc, sinal, opcoes, p);
  });
  if (!vivo) throw ErroMidia(kFalhaWebrtc);
  co_return r;
}

// Asks webrtcbin for an offer, rewrites its text, sets the rewritten form as local description and
// returns that same text. With reiniciarIce the offer carries new ICE credentials, so both sides
// gather and check candidates again.
nucleo::Tarefa<QString> ConexaoPar::ofertar(bool reiniciarIce) {
  gst::Estrutura opcoes(gst_structure_new_empty("opcoes"));
  if (reiniciarIce) gst_structure_set(opcoes.get(), "ice-restart", G_TYPE_BOOLEAN, TRUE, nullptr);
  auto vivo = nucleo::guarda(this);
  auto r = co_await prometer("create-offer", nullptr, opcoes.get());
  if (!vivo) throw ErroMidia(kFalhaWebrtc);
  GstWebRTCSessionDescription* oferta = nullptr;
  if (!r ||
      !gst_structure_get(r.get(), "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &oferta, nullptr) ||
      !oferta)
    throw ErroMidia(kFalhaWebrtc);
  // gst_structure_get hands out a copy of the description, so it has to be freed here, also when a
  // later step throws.
  gst::Descricao dono(oferta);
  // Written the way SFUs expect from browsers (see ajustarOferta).
  const QString texto =
      comSsrcsDasCamadas(comRedNaOferta(ajustarOferta(textoDe(oferta)), red_), ssrcs_);
  // The edited text is parsed again so that webrtcbin negotiates from exactly what the server
  // receives, with the added RED and layer lines.
  gst::Descricao ajustada = descricao(GST_WEBRTC_SDP_TYPE_OFFER, texto);
  co_await prometer("set-local-description", ajustada.get(), nullptr);
  if (!vivo) throw ErroMidia(kFalhaWebrtc);
  sdpLocal_ = texto;
  // A copy: QCoro 0.8's co_return of an lvalue moves from it (return_value(U&&)).
  co_return QString(sdpLocal_);
}

// sdp is taken by value: a reference could dangle once the coroutine is suspended.
nucleo::Tarefa<> ConexaoPar::aplicarResposta(QString sdp) {
  auto desc = descricao(GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
  auto vivo = nucleo::guarda(this);
  auto r = co_await prometer("set-remote-description", desc.get(), nullptr);
  if (!vivo) throw ErroMidia(kFalhaWebrtc);
  // webrtcbin reports a description it could not apply through an "error" field in the reply.
  if (r && gst_structure_has_field(r.get(), "error")) throw ErroMidia(kFalhaWebrtc);
  sdpRemoto_ = sdp;
  // Must be set before aplicarPendentes, otherwise adicionarCandidatoRemoto would put each
  // candidate back in the queue.
  remotoDefinido_ = true;
  aplicarPendentes();
}

nucleo::Tarefa<QString> ConexaoPar::responder(QString ofertaTexto) {
  // Filtered before webrtcbin sees it, since the answer is built from the codecs in the remote
  // description. The filter keeps every section, so line numbers in candidates and in sdpRemoto_
  // still fit the server's offer.
  const QString filtrada = filtrarCodecs(ofertaTexto);
  auto desc = descricao(GST_WEBRTC_SDP_TYPE_OFFER, filtrada);
  auto vivo = nucleo::guarda(this);
  auto r = co_await prometer("set-remote-description", desc.get(), nullptr);
  if (!vivo) throw ErroMidia(kFalhaWebrtc);
  if (r && gst_structure_has_field(r.get(), "error")) throw ErroMidia(kFalhaWebrtc);
  sdpRemoto_ = filtrada;
  remotoDefinido_ = true;
  aplicarPendentes();
  auto a = co_await prometer("create-answer", nullptr, nullptr);
  if (!vivo) throw ErroMidia(kFalhaWebrtc);
  GstWebRTCSessionDescription* resposta = nullptr;
  if (!a ||
      !gst_structure_get(a.get(), "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &resposta,
                         nullptr) ||
      !resposta)
    throw ErroMidia(kFalhaWebrtc);
  gst::Descricao dono(resposta);
  co_await prometer("set-local-description", resposta, nullptr);
  if (!vivo) throw ErroMidia(kFalhaWebrtc);
  sdpLocal_ = textoDe(resposta);
  co_return QString(sdpLocal_);
}

// Candidates may arrive before the description they belong to, and webrtcbin has no m-lines to
// attach them to until then. They wait in order of arrival; after the first remote description
// they go straight through. An empty candidate or a negative line is dropped.
void ConexaoPar::adicionarCandidatoRemoto(int linha, const QString& candidato) {
  if (candidato.isEmpty() || linha < 0) return;
  if (!remotoDefinido_) {
    pendentes_.emplace_back(linha, candidato);
    return;
  }
  g_signal_emit_by_name(webrtc_.get(), "add-ice-candidate", static_cast<guint>(linha),
                        candidato.toUtf8().constData());
}

void ConexaoPar::aplicarPendentes() {
  // Moved out first, because the loop calls a method that can append to pendentes_. The clear
  // leaves the moved-from vector in a known empty state.
  auto pendentes = std::move(pendentes_);
  pendentes_.clear();
  for (const auto& [linha, c] : pendentes) adicionarCandidatoRemoto(linha, c);
}

// Calling it again does nothing once a channel exists. Channels made before the first ofertar get
// their application section in that offer.
void ConexaoPar::criarCanaisDeDados() {
  if (!canais_.empty()) return;
  auto criar = [this](const char* rotulo, bool confiavel) {
    // The reliable channel keeps order and resends. The other delivers as messages arrive and,
    // with max-retransmits 0, gives up a lost message instead of delaying newer ones.
    GstStructure* o = confiavel ? gst_structure_new("o", "ordered", G_TYPE_BOOLEAN, TRUE, nullptr)
                                : gst_structure_new("o", "ordered", G_TYPE_BOOLEAN, FALSE,
                                                    "max-retransmits", G_TYPE_INT, 0, nullptr);
    GstWebRTCDataChannel* canal = nullptr;
    g_signal_emit_by_name(webrtc_.get(), "create-data-channel", rotulo, o, &canal);
    gst_structure_free(o);
    if (canal) canais_.emplace_back(canal);
  };
  criar("_reliable", true);
  criar("_lossy", false);
}

// Waits on estadoMudou for both outcomes: a real state change, or the timer, which emits the same
// signal to wake the loop.
nucleo::Tarefa<> ConexaoPar::esperarConexao(nucleo::Relogio* relogio, nucleo::Milis limite) {
  if (conectada()) co_return;
  auto vivo = nucleo::guarda(this);
  auto t = relogio->temporizador();
  bool esgotado = false;
  // esgotado lives in the coroutine frame, as does the timer, so the reference stays valid while
  // the timer can fire. Other listeners of estadoMudou get this emission too, with estado()
  // unchanged.
  connect(t.get(), &nucleo::Temporizador::disparou, this, [this, &esgotado] {
    esgotado = true;
    Q_EMIT estadoMudou();
  });
  t->iniciar(limite);
  // conectada() is tested before esgotado, so a connection made just as the limit runs out still
  // counts. States in between, such as connecting, only lead to another wait.
  while (!conectada()) {
    if (falhou() || esgotado) throw ErroMidia(kFalhaWebrtc);
    co_await esperarSinal(this, &ConexaoPar::estadoMudou);
    if (!vivo) throw ErroMidia(kFalhaWebrtc);
  }
}

// The track id of an m-line in an SDP text (a=msid or a=ssrc ... msid:), or empty.
std::optional<CandidatoRemoto> lerCandidato(const std::string& json) {
  const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(json));
  if (!doc.isObject()) return std::nullopt;
  const auto o = doc.object();
  const auto c = o.value(QStringLiteral("candidate"));
  const auto l = o.value(QStringLiteral("sdpMLineIndex"));
  if (!c.isString() || !l.isDouble()) return std::nullopt;
  const double linha = l.toDouble();
  // JSON numbers are doubles: -1, 1.5 and 5000 are refused here, before the cast, which is
  // undefined for values an int cannot hold.
  if (linha < 0 || linha > 1024 || linha != std::floor(linha)) return std::nullopt;
  return CandidatoRemoto{static_cast<int>(linha), c.toString()};
}

// atual starts at -1 for the session header and grows at each m-line. An a=msid line decides at
// once; an a=ssrc line is only remembered, since the a=msid may still follow in the same section.
QString faixaDaLinha(const QString& sdp, int linha) {
  int atual = -1;
  QString porSsrc;
  for (const auto& l : sdp.split(QStringLiteral("\r\n"))) {
    if (l.startsWith(QStringLiteral("m="))) {
      if (atual == linha) break;
      ++atual;
      continue;
    }
    if (atual != linha) continue;
    if (l.startsWith(QStringLiteral("a=msid:"))) {
      const auto partes = l.mid(7).split(QLatin1Char(' '));
      if (partes.size() >= 2) return partes[1].trimmed();
    }
    const qsizetype i = l.indexOf(QStringLiteral(" msid:"));
    if (l.startsWith(QStringLiteral("a=ssrc:")) && i > 0 && porSsrc.isEmpty()) {
      // " msid:" has 6 characters: in "a=ssrc:7 msid:S T" it starts at 8, the text from 14 is "S
      // T", and the track is "T".
      const auto partes = l.mid(i + 6).split(QLatin1Char(' '));
      if (partes.size() >= 2) porSsrc = partes[1].trimmed();
    }
  }
  return porSsrc;
}

bool redNaLinha(const QString& sdp, int linha) {
  int atual = -1;
  QStringList formatos;
  for (const auto& l : sdp.split(QStringLiteral("\r\n"))) {
    if (l.startsWith(QStringLiteral("m="))) {
      if (atual == linha) break;
      // The payload list starts at the fourth field: "m=audio 9 P 96 111" gives 96 and 111. An
      // rtpmap counts only when its number is in that list.
      if (++atual == linha) formatos = l.split(QLatin1Char(' ')).mid(3);
      continue;
    }
    if (atual != linha || !l.startsWith(QStringLiteral("a=rtpmap:"))) continue;
    const auto partes = l.mid(9).split(QLatin1Char(' '));
    if (partes.size() >= 2 && formatos.contains(partes[0]) &&
        partes[1].startsWith(QStringLiteral("red/48000"), Qt::CaseInsensitive))
      return true;
  }
  return false;
}

// Finds the section of the offer that holds the SSRC and looks at the section with the same index
// in the answer; an answer keeps the m-lines in the order of the offer.
bool redAceito(const QString& oferta, const QString& resposta, quint32 ssrc) {
  // The space at the end keeps SSRC 12 from matching a line of SSRC 123.
  const QString marca = QStringLiteral("a=ssrc:%1 ").arg(ssrc);
  int atual = -1;
  for (const auto& l : oferta.split(QStringLiteral("\r\n"))) {
    if (l.startsWith(QStringLiteral("m=")))
      ++atual;
    else if (l.startsWith(marca))
      return redNaLinha(resposta, atual);
  }
  return false;
}

QString comRedNaOferta(const QString& sdp, const QSet<quint32>& ssrcs) {
  if (ssrcs.isEmpty()) return sdp;
  const QString red = QString::number(kPtRed), opus = QString::number(kPtOpus);
  QStringList linhas = sdp.split(QStringLiteral("\r\n"));
  // Edits the section from inicio up to fim in place and returns where it now ends. A section that
  // is not audio, lacks Opus, already lists RED or sends none of the SSRCs is left as it is.
  auto emendar = [&](qsizetype inicio, qsizetype fim) {
    if (inicio < 0 || !linhas[inicio].startsWith(QStringLiteral("m=audio "))) return fim;
    QStringList m = linhas[inicio].split(QLatin1Char(' '));
    if (m.size() < 4 || m.mid(3).contains(red) || !m.mid(3).contains(opus)) return fim;
    bool nosso = false;
    qsizetype antesDoOpus = -1;
    for (qsizetype i = inicio + 1; i < fim; ++i) {
      const QString& l = linhas[i];
      if (l.startsWith(QStringLiteral("a=ssrc:")) &&
          ssrcs.contains(l.mid(7).section(QLatin1Char(' '), 0, 0).toUInt()))
        nosso = true;
      if (antesDoOpus < 0 && l.startsWith(QStringLiteral("a=rtpmap:") + opus + QLatin1Char(' ')))
        antesDoOpus = i;
    }
    if (!nosso || antesDoOpus < 0) return fim;
    // Position 3 is the first payload, which makes RED the preferred one; Opus stays behind it for
    // a receiver without RED.
    m.insert(3, red);
    linhas[inicio] = m.join(QLatin1Char(' '));
    // Both lines go in at the same index, so the second insert lands above the first: RED's
    // rtpmap, then its fmtp, then the rtpmap of Opus.
    linhas.insert(antesDoOpus, QStringLiteral("a=fmtp:%1 %2/%2").arg(red, opus));
    linhas.insert(antesDoOpus, QStringLiteral("a=rtpmap:%1 red/48000/2").arg(red));
    return fim + 2;
  };
  qsizetype inicio = -1;
  for (qsizetype i = 0; i < linhas.size(); ++i) {
    if (!linhas[i].startsWith(QStringLiteral("m="))) continue;
    // Keeps i on the m-line just found after lines were inserted before it. If it was at 20 and
    // two lines went in, it is now at 22; staying at 20 would meet the same m-line twice.
    i = emendar(inicio, i);
    inicio = i;
  }
  // No m-line follows the last section, so it is handled after the loop.
  emendar(inicio, linhas.size());
  return linhas.join(QStringLiteral("\r\n"));
}

// The stream id of an m-line (first token of a=msid), or empty.
QString streamDaLinha(const QString& sdp, int linha) {
  // Unlike faixaDaLinha it reads only a=msid and does not fall back on a=ssrc lines.
  int atual = -1;
  for (const auto& l : sdp.split(QStringLiteral("\r\n"))) {
    if (l.startsWith(QStringLiteral("m=")))
      ++atual;
    else if (atual == linha && l.startsWith(QStringLiteral("a=msid:")))
      return l.mid(7).split(QLatin1Char(' ')).first().trimmed();
    if (atual > linha) break;
  }
  return {};
}

QString ajustarOferta(const QString& sdp) {
  const QString linha =
      QStringLiteral("a=extmap:%1 %2").arg(kIdNivelDeAudio).arg(QLatin1String(kUriNivelDeAudio));
  QStringList saida;
  bool audio = false;
  for (const auto& l : sdp.split(QStringLiteral("\r\n"))) {
    if (l.startsWith(QStringLiteral("m="))) audio = l.startsWith(QStringLiteral("m=audio"));
    // Bundled sections as browsers write them (port 9, no bundle-only): what every SFU reads.
    if (l == QStringLiteral("a=bundle-only")) continue;
    // Port 0 is changed only when the text uses a=bundle-only, because elsewhere it marks a
    // rejected section. "m=audio " and "m=video " both have 8 characters, so the port digit is at
    // index 8.
    if ((l.startsWith(QStringLiteral("m=audio 0 ")) ||
         l.startsWith(QStringLiteral("m=video 0 "))) &&
        sdp.contains(QStringLiteral("a=bundle-only"))) {
      saida << QString(l).replace(8, 1, QStringLiteral("9"));
      continue;
    }
    saida << l;
    // The a=mid line serves as the anchor that puts the extension once in each audio section.
    // Nothing is added when the URI already stands anywhere in the offer.
    if (audio && l.startsWith(QStringLiteral("a=mid:")) &&
        !sdp.contains(QLatin1String(kUriNivelDeAudio)))
      saida << linha;
  }
  return saida.join(QStringLiteral("\r\n"));
}

// The result starts with a comma because it continues an existing caps string. Layers q and h give
// rid-q and rid-h, both "send", and a-simulcast "send q;h".
QString camadasNaOferta(const QVector<CamadaDeVideo>& camadas) {
  if (camadas.size() < 2) return {};
  QString r;
  QStringList rids;
  for (const auto& c : camadas) {
    r += QStringLiteral(",rid-%1=(string)send").arg(c.rid);
    rids << c.rid;
  }
  // The quotes are needed: an unquoted ';' would end the structure in a caps string.
  r += QStringLiteral(",a-simulcast=(string)\"send %1\"").arg(rids.join(QLatin1Char(';')));
  r += QStringLiteral(",extmap-%1=(string)%2").arg(kIdRid).arg(QLatin1String(kUriRid));
  r += QStringLiteral(",extmap-%1=(string)%2").arg(kIdMid).arg(QLatin1String(kUriMid));
  return r;
}

// With 10 mapped to 11 and 12, and the lines "a=ssrc:10 cname:x" and "a=ssrc:10 msid:S T", the
// output has these two, then both for 11, then both for 12.
QString comSsrcsDasCamadas(const QString& sdp, const QHash<quint32, QList<quint32>>& ssrcs) {
  if (ssrcs.isEmpty()) return sdp;
  QStringList saida;
  const QStringList linhas = sdp.split(QStringLiteral("\r\n"));
  for (qsizetype i = 0; i < linhas.size(); ++i) {
    saida << linhas[i];
    if (!linhas[i].startsWith(QStringLiteral("a=ssrc:"))) continue;
    const quint32 ssrc = linhas[i].mid(7).section(QLatin1Char(' '), 0, 0).toUInt();
    // After the last line of this SSRC, the same lines for each of the others.
    if (!ssrcs.contains(ssrc) ||
        (i + 1 < linhas.size() && linhas[i + 1].startsWith(QStringLiteral("a=ssrc:%1 ").arg(ssrc))))
      continue;
    // Keeps what follows the number, with its leading space, so that another SSRC can be put in
    // front.
    QStringList proprias;
    for (const auto& l : linhas)
      if (l.startsWith(QStringLiteral("a=ssrc:%1 ").arg(ssrc)))
        proprias << l.mid(QStringLiteral("a=ssrc:%1").arg(ssrc).size());
    for (quint32 outro : ssrcs.value(ssrc))
      for (const auto& resto : std::as_const(proprias))
        saida << QStringLiteral("a=ssrc:%1").arg(outro) + resto;
  }
  return saida.join(QStringLiteral("\r\n"));
}

// Uses the same numbering as on-ice-candidate. A text without that section, or a section without
// a=mid, gives an empty string.
QString midDaLinha(const QString& sdp, int linha) {
  int atual = -1;
  const auto linhas = sdp.split(QStringLiteral("\r\n"));
  for (const auto& l : linhas) {
    if (l.startsWith(QStringLiteral("m=")))
      ++atual;
    else if (atual == linha && l.startsWith(QStringLiteral("a=mid:")))
      return l.mid(6).trimmed();
    if (atual > linha) break;
  }
  return {};
}

QString filtrarCodecs(const QString& sdp) {
  QStringList linhas = sdp.split(QStringLiteral("\r\n"));
  QStringList saida;
  int inicio = -1;
  // Writes the section from inicio up to fim to saida, filtered if it is audio or video and whole
  // otherwise, so data sections pass unchanged.
  auto fechar = [&](int fim) {
    if (inicio < 0) return;
    QStringList secao = linhas.mid(inicio, fim - inicio);
    QStringList m = secao.first().split(QLatin1Char(' '));
    const bool audio = m.first() == QStringLiteral("m=audio");
    const bool video = m.first() == QStringLiteral("m=video");
    if (!(audio || video) || m.size() < 4) {
      saida << secao;
      return;
    }
    static const QRegularExpression rtpmap(QStringLiteral("^a=rtpmap:(\\d+) ([^/]+)/"));
    // The payload numbers to keep. They are collected first because the m-line, which comes before
    // the rtpmap lines, has to be rewritten with them.
    QSet<QString> manter;
    for (const auto& l : secao) {
      auto c = rtpmap.match(l);
      if (!c.hasMatch()) continue;
      const QString nome = c.captured(2).toLower();
      if ((audio && nome == QStringLiteral("opus")) || (video && nome == QStringLiteral("vp8")))
        manter.insert(c.captured(1));
    }
    // Without a wanted codec the section stays whole: an m-line with no payloads would be invalid,
    // and dropping the section would shift the numbers of those after it.
    if (manter.isEmpty()) {
      saida << secao;
      return;
    }
    // Kind, port and protocol stay, then the kept payloads in the offered order: "m=video 9 P 98
    // 96" with VP8 at 96 becomes "m=video 9 P 96".
    QStringList novaM = m.mid(0, 3);
    for (int i = 3; i < m.size(); ++i)
      if (manter.contains(m[i])) novaM << m[i];
    saida << novaM.join(QLatin1Char(' '));
    // Matches only attributes tied to a payload number. Others, such as a=mid, a=ssrc or an
    // a=rtcp-fb for '*', do not match and are kept.
    static const QRegularExpression porPt(QStringLiteral("^a=(rtpmap|fmtp|rtcp-fb):(\\d+)[ ]"));
    for (int i = 1; i < secao.size(); ++i) {
      auto c = porPt.match(secao[i]);
      if (c.hasMatch() && !manter.contains(c.captured(2))) continue;
      saida << secao[i];
    }
  };
  for (int i = 0; i < linhas.size(); ++i) {
    if (linhas[i].startsWith(QStringLiteral("m="))) {
      // At the first m-line the session header before it is copied as it is.
      if (inicio < 0) saida << linhas.mid(0, i);
      fechar(i);
      inicio = i;
    }
  }
  // Text without an m-line has had nothing written to saida, so the input is returned.
  if (inicio < 0) return sdp;
  fechar(static_cast<int>(linhas.size()));
  return saida.join(QStringLiteral("\r\n"));
}

} // namespace midia::livekit

#include "conexao.moc"
