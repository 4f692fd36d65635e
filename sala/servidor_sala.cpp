/*
 * Runs rooms over WebSockets with LiveKit's signal messages and passes the media one participant
 * publishes on to the others. aceitar adds a participant to its room, and _mensagem then
 * dispatches its requests. A track is published once both its announcement and its media are
 * there, in either order; it is then announced and offered to the subscribers. A participant has
 * up to two peer connections, publicador for what it sends and assinante for what it receives,
 * both created on first use. _salas holds the rooms and their participants; _sair marks a
 * participant as gone at once, and _remover deletes it later from the event loop.
 */
#include "servidor_sala.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <algorithm>

#include "sdp.h"

namespace sala {

namespace {

// Both values are in seconds and reach the client in the join message; the timeout spans three
// ping intervals.
constexpr int intervaloPing = 5;
constexpr int limitePing = 15;
const char* const versaoServidor = "1.9.0-corvale-sala";

// LiveKit's ids: a prefix and 12 characters of the short-uuid alphabet.
QString novoId(const QString& prefixo) {
  // 57 characters, without the easily confused 0, 1, I, O and l. sizeof also counts the closing
  // null, so 1 is taken off and the index runs from 0 to 56.
  static const char alfabeto[] = "23456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  QString r = prefixo;
  for (int i = 0; i < 12; ++i)
    r += QLatin1Char(alfabeto[QRandomGenerator::global()->bounded(int(sizeof alfabeto) - 1)]);
  return r;
}

std::string utf8(const QString& s) {
  return s.toStdString();
}
QString texto(const std::string& s) {
  return QString::fromStdString(s);
}

qint64 agoraMs() {
  return QDateTime::currentMSecsSinceEpoch();
}

// CORVALE_SALA_DEPURAR=1 prints every session description, to see what was negotiated.
void mostrarSdp(const char* oque, const QString& quem, const std::string& sdp) {
  // Read once, on the first call; changing the variable later has no effect on a running process.
  static const bool ligado = qEnvironmentVariableIntValue("CORVALE_SALA_DEPURAR") == 1;
  if (ligado) std::fprintf(stderr, "--- %s %s\n%s\n", oque, qUtf8Printable(quem), sdp.c_str());
}

QString letraFonte(livekit::TrackSource f) {
  switch (f) {
    case livekit::CAMERA:
      return QStringLiteral("C");
    case livekit::MICROPHONE:
      return QStringLiteral("M");
    case livekit::SCREEN_SHARE:
      return QStringLiteral("S");
    case livekit::SCREEN_SHARE_AUDIO:
      return QStringLiteral("s");
    default:
      return QStringLiteral("U");
  }
}

} // namespace

ServidorSala::ServidorSala(ChavesMidia chaves, QObject* pai)
    : QObject(pai), _chaves(std::move(chaves)) {
  // LiveKit evaluates speakers every 400 ms and sends only the changes.
  _falantes.setInterval(400);
  connect(&_falantes, &QTimer::timeout, this, &ServidorSala::_avaliarFalantes);
  _falantes.start();
}

// Works in two steps per room: first the stored falando and nivel of each participant are brought
// up to date, then, if something changed, one message is built and sent to the whole room.
void ServidorSala::_avaliarFalantes() {
  // -35 dBov, LiveKit's default threshold for an active speaker.
  constexpr float limiar = 0.0178f;
  for (auto& [nome, sala] : _salas) {
    bool mudou = false;
    std::vector<Participante*> pararam;
    for (auto& [sid, p] : sala.participantes) {
      float nivel = 0;
      for (const auto& t : p->trilhas)
        if (t.midia && t.midia->nivel) {
          // The meter is read even when the track is muted; only the use of the value depends on
          // the mute flag. The loudest unmuted track gives the participant's level.
          const float n = t.midia->nivel->ler();
          if (!t.info.muted()) nivel = std::max(nivel, n);
        }
      // The threshold is linear: 10^(-35/20) is about 0.0178, so levels are compared as
      // amplitudes, not as decibels.
      const bool falando = nivel >= limiar;
      // Skips the silent who stay silent and speakers whose level barely moved. From 0.10 to 0.13
      // nothing is stored, so the next comparison is still with 0.10, and 0.16 then counts as a
      // change; a slow drift is therefore not lost.
      if (falando == p->falando && (!falando || std::abs(nivel - p->nivel) < 0.05f)) continue;
      mudou = true;
      if (p->falando && !falando) pararam.push_back(p.get());
      p->falando = falando;
      p->nivel = falando ? nivel : 0;
    }
    if (!mudou) continue;
    // Every active speaker in each message, loudest first, then those who stopped: clients that
    // apply entries one by one and clients that take the message as the whole list agree.
    std::vector<Participante*> ativos;
    for (auto& [sid, p] : sala.participantes)
      if (p->falando) ativos.push_back(p.get());
    std::sort(ativos.begin(), ativos.end(),
              [](const Participante* a, const Participante* b) { return a->nivel > b->nivel; });
    livekit::SignalResponse r;
    auto* lista = r.mutable_speakers_changed();
    for (const auto* p : ativos) {
      auto* f = lista->add_speakers();
      f->set_sid(utf8(p->sid));
      f->set_level(p->nivel);
      f->set_active(true);
    }
    for (const auto* p : pararam) {
      auto* f = lista->add_speakers();
      f->set_sid(utf8(p->sid));
      f->set_level(0);
      f->set_active(false);
    }
    for (auto& [sid, p] : sala.participantes) _enviar(p.get(), r);
  }
}

ServidorSala::~ServidorSala() {
  // Peer connections first: their pipelines push into each other's branches.
  for (auto& [nome, sala] : _salas)
    for (auto& [sid, p] : sala.participantes) {
      // Handlers on these connections hold raw Participante pointers, so the connections end
      // before the map frees the participants.
      p->assinante.reset();
      p->publicador.reset();
    }
}

// Creates the room when the name is new, with a fresh sid and creation time. Use _achar where a
// missing room must stay missing.
ServidorSala::Sala& ServidorSala::_sala(const QString& nome) {
  auto it = _salas.find(nome);
  if (it == _salas.end()) {
    it = _salas.emplace(nome, Sala{}).first;
    it->second.sid = novoId(QStringLiteral("RM_"));
    it->second.nome = nome;
    it->second.criadaEm = QDateTime::currentSecsSinceEpoch();
  }
  return it->second;
}

ServidorSala::Participante* ServidorSala::_achar(const QString& sala, const QString& sid) {
  auto it = _salas.find(sala);
  if (it == _salas.end()) return nullptr;
  auto p = it->second.participantes.find(sid);
  return p == it->second.participantes.end() ? nullptr : p->second.get();
}

void ServidorSala::aceitar(QWebSocket* socket, const PedidoConexao& pedido) {
  const auto& t = pedido.token;
  if (pedido.reconectar) {
    // No resumes here: the client starts over with a full join.
    livekit::SignalResponse r;
    auto* l = r.mutable_leave();
    l->set_reason(livekit::STATE_MISMATCH);
    l->set_action(livekit::LeaveRequest::RECONNECT);
    l->set_can_reconnect(true);
    const auto bytes = r.SerializeAsString();
    socket->sendBinaryMessage(QByteArray(bytes.data(), qsizetype(bytes.size())));
    socket->close(QWebSocketProtocol::CloseCodeNormal);
    socket->deleteLater();
    return;
  }
  auto& sala = _sala(t.video.sala);
  // A second session with the same identity replaces the first.
  for (auto& [sid, outro] : sala.participantes)
    if (outro->identidade == t.identidade) {
      // _sair leaves the old participant in the map until the queued _remover runs, so the
      // reference held by this loop stays valid. For a moment both sessions are in the room, which
      // is why other loops check for DISCONNECTED.
      _sair(outro.get(), livekit::DUPLICATE_IDENTITY);
      break;
    }

  auto p = std::make_unique<Participante>();
  p->sid = novoId(QStringLiteral("PA_"));
  p->identidade = t.identidade;
  p->nome = t.nome;
  p->metadados = t.metadados;
  p->sala = sala.nome;
  p->entrouEm = QDateTime::currentSecsSinceEpoch();
  p->assinarAutomatico = pedido.assinarAutomatico;
  p->token = t;
  p->permissao.set_can_publish(t.video.publicar);
  p->permissao.set_can_subscribe(t.video.assinar);
  p->permissao.set_can_publish_data(t.video.publicarDados);
  p->ws.reset(socket);
  // The participant owns the socket from here on; without a QObject parent there is no second
  // owner to delete it.
  socket->setParent(nullptr);
  // Taken before the move into the map, which empties p. The object itself stays where it is on
  // the heap.
  Participante* bruto = p.get();
  const QString nomeSala = sala.nome;
  const QString sid = p->sid;
  sala.participantes.emplace(p->sid, std::move(p));

  // _sair cuts the socket's connections before _remover frees the participant, so bruto does not
  // dangle after a leave.
  connect(socket, &QWebSocket::binaryMessageReceived, socket,
          [this, bruto](const QByteArray& dados) { _mensagem(bruto, dados); });
  connect(socket, &QWebSocket::textMessageReceived, socket, [socket](const QString&) {
    socket->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported,
                  QStringLiteral("only binary signal messages are served here"));
  });
  // Captures names instead of the pointer, so a participant that is already removed is simply not
  // found.
  connect(socket, &QWebSocket::disconnected, this, [this, nomeSala, sid] {
    if (auto* q = _achar(nomeSala, sid)) _sair(q, livekit::CLIENT_INITIATED);
  });
  _entrou(bruto, pedido);
}

// The order of messages matters: the join comes first, as it tells the client about the room and
// the others; the new token and current speakers follow. Only then is the participant announced
// and subscribed to existing tracks.
void ServidorSala::_entrou(Participante* p, const PedidoConexao& pedido) {
  auto& sala = _sala(p->sala);
  livekit::SignalResponse r;
  auto* j = r.mutable_join();
  j->mutable_room()->set_sid(utf8(sala.sid));
  j->mutable_room()->set_name(utf8(sala.nome));
  j->mutable_room()->set_creation_time(sala.criadaEm);
  j->mutable_room()->set_creation_time_ms(sala.criadaEm * 1000);
  j->mutable_room()->set_num_participants(uint32_t(sala.participantes.size()));
  *j->mutable_participant() = _info(p);
  for (const auto& [sid, outro] : sala.participantes)
    if (outro.get() != p && outro->estado != livekit::ParticipantInfo::DISCONNECTED)
      *j->add_other_participants() = _info(outro.get());
  j->set_server_version(versaoServidor);
  j->mutable_server_info()->set_edition(livekit::ServerInfo::Standard);
  j->mutable_server_info()->set_version(versaoServidor);
  // The lower of the two protocol numbers: a client at 9 gets 9, one at 20 gets 17.
  j->mutable_server_info()->set_protocol(std::min(pedido.protocolo, 17));
  j->mutable_server_info()->set_node_id("corvale-sala");
  j->set_ping_interval(intervaloPing);
  j->set_ping_timeout(limitePing);
  // The client offers its publisher connection first; the subscriber connection is offered
  // by the server once there is something to receive.
  j->set_subscriber_primary(false);
  j->set_fast_publish(false);
  // Tells the client not to try a resume, in line with aceitar, which answers one with a full
  // reconnect.
  j->mutable_client_configuration()->set_resume_connection(livekit::DISABLED);
  _enviar(p, r);
  // A fresh token with the same grants, for the client's later reconnects.
  Reivindicacoes novo = p->token;
  const qint64 agora = QDateTime::currentSecsSinceEpoch();
  novo.naoAntes = agora;
  // Gives at least ten more minutes but does not shorten the grant: a token with an hour left
  // keeps its hour.
  novo.expira = std::max(agora + 600, p->token.expira);
  livekit::SignalResponse renovado;
  renovado.set_refresh_token(emitirToken(_chaves, novo).toStdString());
  _enviar(p, renovado);
  // Who is speaking now: later messages carry only changes.
  livekit::SignalResponse falantes;
  for (const auto& [sid, outro] : sala.participantes)
    if (outro.get() != p && outro->falando) {
      auto* f = falantes.mutable_speakers_changed()->add_speakers();
      f->set_sid(utf8(outro->sid));
      f->set_level(outro->nivel);
      f->set_active(true);
    }
  // The field is created only inside the loop, so it is unset when nobody speaks and no empty
  // message goes out.
  if (falantes.has_speakers_changed()) _enviar(p, falantes);
  p->estado = livekit::ParticipantInfo::JOINED;
  // Clients order updates about a participant by version, so it is raised with each change that
  // gets announced.
  ++p->versao;
  _anunciar(p, false);
  // Covers tracks published before this participant came; _publicar subscribes it to later ones.
  if (p->permissao.can_subscribe() && p->assinarAutomatico)
    for (const auto& [sid, outro] : sala.participantes)
      if (outro.get() != p && outro->estado != livekit::ParticipantInfo::DISCONNECTED)
        for (const auto& t : outro->trilhas) _assinar(p, outro.get(), t);
}

// A full snapshot of the participant as clients see it. Tracks still in pendentes are left out
// until their media arrives.
livekit::ParticipantInfo ServidorSala::_info(const Participante* p) const {
  livekit::ParticipantInfo i;
  i.set_sid(utf8(p->sid));
  i.set_identity(utf8(p->identidade));
  i.set_name(utf8(p->nome));
  i.set_metadata(utf8(p->metadados));
  i.set_state(p->estado);
  i.set_version(p->versao);
  i.set_joined_at(p->entrouEm);
  i.set_joined_at_ms(p->entrouEm * 1000);
  *i.mutable_permission() = p->permissao;
  i.set_is_publisher(!p->trilhas.empty());
  for (const auto& t : p->trilhas) *i.add_tracks() = t.info;
  return i;
}

void ServidorSala::_enviar(Participante* p, const livekit::SignalResponse& r) {
  // Messages to a closed or closing socket are dropped without an error, so callers can loop over
  // a room without checking each connection.
  if (!p->ws || p->ws->state() != QAbstractSocket::ConnectedState) return;
  const auto bytes = r.SerializeAsString();
  p->ws->sendBinaryMessage(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

// Everyone else in the room (and, when asked, the participant itself) learns its new state.
void ServidorSala::_anunciar(Participante* p, bool paraSi) {
  livekit::SignalResponse r;
  *r.mutable_update()->add_participants() = _info(p);
  for (auto& [sid, outro] : _sala(p->sala).participantes)
    if (outro.get() != p || paraSi) _enviar(outro.get(), r);
}

void ServidorSala::_mensagem(Participante* p, const QByteArray& dados) {
  livekit::SignalRequest pedido;
  if (!pedido.ParseFromArray(dados.constData(), int(dados.size()))) {
    p->ws->close(QWebSocketProtocol::CloseCodeProtocolError,
                 QStringLiteral("malformed signal message"));
    return;
  }
  livekit::SignalResponse r;
  switch (pedido.message_case()) {
    case livekit::SignalRequest::kOffer:
      mostrarSdp("oferta do publicador", p->identidade, pedido.offer().sdp());
      return _oferta(p, pedido.offer());
    case livekit::SignalRequest::kAnswer:
      mostrarSdp("resposta do assinante", p->identidade, pedido.answer().sdp());
      if (p->assinante) p->assinante->aplicarResposta(texto(pedido.answer().sdp()));
      // Cleared before _renegociar, which would otherwise only set reofertar again. Changes made
      // while the client was answering come together in this one new offer.
      p->aguardandoResposta = false;
      if (std::exchange(p->reofertar, false)) _renegociar(p);
      return;
    case livekit::SignalRequest::kTrickle:
      return _trickle(p, pedido.trickle());
    case livekit::SignalRequest::kAddTrack:
      return _adicionarTrilha(p, pedido.add_track());
    case livekit::SignalRequest::kMute:
      return _silenciar(p, pedido.mute());
    case livekit::SignalRequest::kLeave:
      return _sair(p, livekit::CLIENT_INITIATED);
    case livekit::SignalRequest::kPing:
      // The older ping gets just the server's clock; the newer one below also gets its own
      // timestamp back, from which the client can work out the round trip.
      r.set_pong(agoraMs());
      return _enviar(p, r);
    case livekit::SignalRequest::kPingReq:
      r.mutable_pong_resp()->set_last_ping_timestamp(pedido.ping_req().timestamp());
      r.mutable_pong_resp()->set_timestamp(agoraMs());
      return _enviar(p, r);
    case livekit::SignalRequest::kTrackSetting:
      return _ajustarTrilhas(p, pedido.track_setting());
    default:
      return; // subscription changes and metadata: accepted, nothing to do here
  }
}

void ServidorSala::_oferta(Participante* p, const livekit::SessionDescription& d) {
  // Later offers reuse the connection, so the handlers are connected only once.
  if (!p->publicador) {
    p->publicador = std::make_unique<ParWebrtc>(QStringLiteral("pub-") + p->sid);
    auto* par = p->publicador.get();
    // With par as context the handlers end together with the connection, which p owns, so the
    // captured p outlives them.
    connect(par, &ParWebrtc::resposta, par, [this, p](const QString& sdp, quint32 id) {
      livekit::SignalResponse r;
      r.mutable_answer()->set_type("answer");
      r.mutable_answer()->set_sdp(utf8(sdp));
      r.mutable_answer()->set_id(id);
      mostrarSdp("resposta ao publicador", p->identidade, r.answer().sdp());
      _enviar(p, r);
    });
    connect(par, &ParWebrtc::candidato, par, [this, p](const QString& json) {
      livekit::SignalResponse r;
      r.mutable_trickle()->set_candidateinit(utf8(json));
      r.mutable_trickle()->set_target(livekit::PUBLISHER);
      _enviar(p, r);
    });
    connect(par, &ParWebrtc::conectado, par, [this, p](bool ligado) {
      // Only the first connection is announced; a later reconnect finds the state already ACTIVE.
      if (ligado && p->estado != livekit::ParticipantInfo::ACTIVE) {
        p->estado = livekit::ParticipantInfo::ACTIVE;
        ++p->versao;
        _anunciar(p, false);
      }
    });
    connect(par, &ParWebrtc::recebida, par,
            [this, p](std::shared_ptr<Encaminhamento> e) { _recebida(p, std::move(e)); });
    connect(par, &ParWebrtc::falhou, par, [p](const QString& motivo) {
      std::fprintf(stderr, "corvale_sala: %s: %s\n", qUtf8Printable(p->identidade),
                   qUtf8Printable(motivo));
    });
  }
  // Stored before the offer is answered, because _recebida looks up the track id of arriving media
  // in this text.
  p->ofertaPublicador = texto(d.sdp());
  p->publicador->responder(p->ofertaPublicador, d.id());
  // A track whose m-section stopped sending was unpublished.
  const auto antes = p->trilhas.size();
  std::erase_if(p->trilhas, [&](const Trilha& t) {
    if (!t.midia || sdp::enviando(p->ofertaPublicador, t.midia->mid())) return false;
    // Subscribers are detached while the track still holds its midia; after the erase there would
    // be nothing left to identify it by.
    _pararDeEnviar(p, t);
    return true;
  });
  if (p->trilhas.size() != antes) {
    ++p->versao;
    _anunciar(p, true);
  }
}

void ServidorSala::_trickle(Participante* p, const livekit::TrickleRequest& t) {
  const auto o = QJsonDocument::fromJson(QByteArray::fromStdString(t.candidateinit())).object();
  ParWebrtc* par = t.target() == livekit::SUBSCRIBER ? p->assinante.get() : p->publicador.get();
  if (!par) return;
  // Text that is not JSON yields an empty object, and a missing index becomes -1 instead of 0,
  // which would point at the first m-line.
  par->adicionarCandidato(o.value(QLatin1StringView("sdpMLineIndex")).toInt(-1),
                          o.value(QLatin1StringView("candidate")).toString());
}

void ServidorSala::_adicionarTrilha(Participante* p, const livekit::AddTrackRequest& a) {
  livekit::SignalResponse r;
  // A refusal carries the whole request back, so the client can tell which track was turned down
  // and why.
  if (!p->permissao.can_publish() || (a.type() != livekit::AUDIO && a.type() != livekit::VIDEO)) {
    auto* rr = r.mutable_request_response();
    rr->set_reason(p->permissao.can_publish() ? livekit::RequestResponse::UNSUPPORTED_TYPE
                                              : livekit::RequestResponse::NOT_ALLOWED);
    *rr->mutable_add_track() = a;
    return _enviar(p, r);
  }
  Trilha t;
  t.cid = texto(a.cid());
  // A microphone gets "TR_AM" and 12 random characters: A for audio, M for the source.
  t.info.set_sid(utf8(QStringLiteral("TR_") + (a.type() == livekit::AUDIO ? u'A' : u'V') +
                      letraFonte(a.source()) + novoId({})));
  t.info.set_type(a.type());
  t.info.set_name(a.name());
  t.info.set_muted(a.muted());
  t.info.set_width(a.width());
  t.info.set_height(a.height());
  t.info.set_source(a.source());
  t.info.set_disable_red(a.disable_red());
  // Simulcast: the layers go out as announced, and subscribers choose among them.
  if (a.type() == livekit::VIDEO && a.layers_size() > 0) {
    auto* codec = t.info.add_codecs();
    codec->set_mime_type("video/VP8");
    codec->set_cid(a.cid());
    *codec->mutable_layers() = a.layers();
    if (a.layers_size() > 1)
      codec->set_video_layer_mode(livekit::VideoLayer::ONE_SPATIAL_LAYER_PER_STREAM);
  }
  // Without a stream name, a screen share's picture and sound both get "screen" and the rest get
  // "camera", so related tracks share a stream.
  t.info.set_stream(a.stream().empty() ? (a.source() == livekit::SCREEN_SHARE ||
                                                  a.source() == livekit::SCREEN_SHARE_AUDIO
                                              ? "screen"
                                              : "camera")
                                       : a.stream());
  // Sent before any update about the track, so the client can already link its own cid to the sid
  // given here.
  r.mutable_track_published()->set_cid(a.cid());
  *r.mutable_track_published()->mutable_track() = t.info;
  _enviar(p, r);
  // Media that arrived first waits here for its announcement.
  const QString tipo =
      a.type() == livekit::AUDIO ? QStringLiteral("audio") : QStringLiteral("video");
  for (auto it = p->semAnuncio.begin(); it != p->semAnuncio.end(); ++it) {
    const auto cid = sdp::trilhaDoMid(p->ofertaPublicador, (*it)->mid());
    // Matches by track id, or by kind when the offer names no track. An id that differs is no
    // match, even for the same kind. The erase invalidates the iterator, so the loop must end
    // here.
    if (cid == t.cid || (cid.isEmpty() && (*it)->tipo() == tipo)) {
      t.midia = *it;
      p->semAnuncio.erase(it);
      return _publicar(p, std::move(t));
    }
  }
  // No media yet: _recebida takes the track from this list when its stream shows up.
  p->pendentes.push_back(std::move(t));
}

// The counterpart of _adicionarTrilha: whichever of the two comes second completes the track and
// calls _publicar.
void ServidorSala::_recebida(Participante* p, std::shared_ptr<Encaminhamento> e) {
  const auto cid = sdp::trilhaDoMid(p->ofertaPublicador, e->mid());
  auto it = std::find_if(p->pendentes.begin(), p->pendentes.end(),
                         [&](const Trilha& t) { return !cid.isEmpty() && t.cid == cid; });
  // Without an id match the earliest announcement of the same kind is used, as pendentes keeps the
  // order of arrival. If there is none either, the media waits in semAnuncio.
  if (it == p->pendentes.end())
    it = std::find_if(p->pendentes.begin(), p->pendentes.end(), [&](const Trilha& t) {
      return (t.info.type() == livekit::AUDIO) == (e->tipo() == u"audio");
    });
  if (it == p->pendentes.end()) return p->semAnuncio.push_back(std::move(e));
  Trilha t = std::move(*it);
  p->pendentes.erase(it);
  t.midia = std::move(e);
  _publicar(p, std::move(t));
}

// Needs t.midia set, since type, mid and codec are taken from it.
void ServidorSala::_publicar(Participante* p, Trilha t) {
  const gchar* codec =
      gst_structure_get_string(gst_caps_get_structure(t.midia->caps(), 0), "encoding-name");
  QString mime = QString::fromUtf8(codec ? codec : "").toLower();
  // RED only wraps Opus packets, so the track is announced to clients as audio/opus.
  if (mime == u"red") mime = QStringLiteral("opus");
  t.info.set_mime_type(utf8(t.midia->tipo() + u'/' + mime));
  t.info.set_mid(utf8(t.midia->mid()));
  // Pairs each layer's SSRC with its quality. Layers announced without an SSRC are left out, and
  // for audio the list is empty.
  std::vector<std::pair<quint32, int>> camadas;
  for (const auto& c : t.info.codecs())
    for (const auto& l : c.layers())
      if (l.ssrc() != 0) camadas.emplace_back(l.ssrc(), int(l.quality()));
  t.midia->definirCamadas(camadas);
  p->trilhas.push_back(std::move(t));
  ++p->versao;
  // Announced before the loop below, so subscribers know the track before they receive an offer
  // that contains it.
  _anunciar(p, true);
  const Trilha& publicada = p->trilhas.back();
  for (auto& [sid, outro] : _sala(p->sala).participantes)
    if (outro.get() != p && outro->estado != livekit::ParticipantInfo::DISCONNECTED &&
        outro->permissao.can_subscribe() && outro->assinarAutomatico)
      _assinar(outro.get(), p, publicada);
}

void ServidorSala::_assinar(Participante* a, Participante* dono, const Trilha& t) {
  // A track without media cannot be forwarded yet.
  if (!t.midia) return;
  if (!a->assinante) {
    a->assinante = std::make_unique<ParWebrtc>(QStringLiteral("sub-") + a->sid);
    auto* par = a->assinante.get();
    connect(par, &ParWebrtc::oferta, par, [this, a](const QString& sdp, quint32 id) {
      livekit::SignalResponse r;
      r.mutable_offer()->set_type("offer");
      r.mutable_offer()->set_sdp(utf8(sdp));
      r.mutable_offer()->set_id(id);
      mostrarSdp("oferta ao assinante", a->identidade, r.offer().sdp());
      _enviar(a, r);
    });
    connect(par, &ParWebrtc::candidato, par, [this, a](const QString& json) {
      livekit::SignalResponse r;
      r.mutable_trickle()->set_candidateinit(utf8(json));
      r.mutable_trickle()->set_target(livekit::SUBSCRIBER);
      _enviar(a, r);
    });
    connect(par, &ParWebrtc::falhou, par, [a](const QString& motivo) {
      std::fprintf(stderr, "corvale_sala: %s: %s\n", qUtf8Printable(a->identidade),
                   qUtf8Printable(motivo));
    });
  }
  const QString trilha = texto(t.info.sid());
  // Each track travels in a stream of its own whose id joins owner and track, as in
  // "PA_abc|TR_def"; the client reads the owner from it.
  a->assinante->enviar(t.midia, dono->sid + u'|' + trilha, trilha);
  _renegociar(a);
}

void ServidorSala::_pararDeEnviar(Participante* dono, const Trilha& t) {
  if (!t.midia) return;
  // Only subscribers whose connection reports that it was sending this media need a new offer.
  for (auto& [sid, outro] : _sala(dono->sala).participantes)
    if (outro.get() != dono && outro->assinante && outro->assinante->pararEnvio(t.midia))
      _renegociar(outro.get());
}

// Keeps one offer in flight at a time. If three tracks are added in a row, the first call sends an
// offer and the other two only set reofertar; the answer then triggers a second offer that covers
// both.
void ServidorSala::_renegociar(Participante* p) {
  if (!p->assinante) return;
  if (p->aguardandoResposta) {
    p->reofertar = true;
    return;
  }
  p->aguardandoResposta = true;
  p->assinante->oferecer(++p->idOferta);
}

namespace {

// The quality LiveKit picks for a subscriber's settings: none when disabled; for a size, the
// smallest layer at least that size (its shorter side); otherwise the quality asked for.
int qualidadePedida(const livekit::UpdateTrackSettings& a, const livekit::TrackInfo& info) {
  if (a.disabled()) return livekit::OFF;
  // No size given: the requested quality is used, held between LOW and HIGH so that an unknown
  // value cannot get through.
  if (a.width() == 0 && a.height() == 0)
    return std::clamp(int(a.quality()), int(livekit::LOW), int(livekit::HIGH));
  // The shorter side, so portrait and landscape compare alike: 1280x720 and 720x1280 both give
  // 720. A side of 0 counts as not given, and the other one is used.
  const auto lado = [](quint32 w, quint32 h) { return w == 0 ? h : h == 0 ? w : std::min(w, h); };
  const quint32 pedido = lado(a.width(), a.height());
  std::vector<std::pair<quint32, int>> camadas;
  for (const auto& c : info.codecs())
    for (const auto& l : c.layers()) camadas.emplace_back(lado(l.width(), l.height()), l.quality());
  std::sort(camadas.begin(), camadas.end(),
            [](const auto& x, const auto& y) { return x.second < y.second; });
  // With layers of 180, 360 and 720 for LOW, MEDIUM and HIGH, a request for 640x360 gives MEDIUM.
  // One for 1920x1080 fits none and falls through to HIGH, as does a track without layers.
  for (const auto& [tamanho, q] : camadas)
    if (tamanho >= pedido) return q;
  return livekit::HIGH;
}

} // namespace

// Changes only what this participant receives, through its own assinante, and needs no new offer.
// A sid not found in the room is passed over.
void ServidorSala::_ajustarTrilhas(Participante* p, const livekit::UpdateTrackSettings& a) {
  if (!p->assinante) return;
  for (const auto& sid : a.track_sids())
    for (auto& [outroSid, dono] : _sala(p->sala).participantes)
      for (const auto& t : dono->trilhas)
        if (t.info.sid() == sid && t.midia)
          p->assinante->definirQualidade(t.midia, qualidadePedida(a, t.info));
}

void ServidorSala::_silenciar(Participante* p, const livekit::MuteTrackRequest& m) {
  // Only the participant's own tracks are searched. Pending ones are included, so a mute sent
  // before the media arrives is kept when the track is published.
  for (auto* lista : {&p->trilhas, &p->pendentes})
    for (auto& t : *lista)
      if (t.info.sid() == m.sid()) {
        // A repeated request changes nothing, so it raises no version and sends no update.
        if (t.info.muted() == m.muted()) return;
        t.info.set_muted(m.muted());
        ++p->versao;
        return _anunciar(p, true);
      }
}

void ServidorSala::_sair(Participante* p, livekit::DisconnectReason motivo) {
  // Leaving can be reported more than once, for example by a leave message and by the socket
  // closing; only the first report counts.
  if (p->estado == livekit::ParticipantInfo::DISCONNECTED) return;
  // A client that left by itself needs no notice. The others are told to disconnect for good, not
  // to reconnect.
  if (motivo != livekit::CLIENT_INITIATED) {
    livekit::SignalResponse r;
    r.mutable_leave()->set_reason(motivo);
    r.mutable_leave()->set_action(livekit::LeaveRequest::DISCONNECT);
    _enviar(p, r);
  }
  p->estado = livekit::ParticipantInfo::DISCONNECTED;
  ++p->versao;
  livekit::SignalResponse r;
  // A short entry is enough here: sid, identity, state and reason, without the tracks.
  auto* info = r.mutable_update()->add_participants();
  info->set_sid(utf8(p->sid));
  info->set_identity(utf8(p->identidade));
  info->set_state(livekit::ParticipantInfo::DISCONNECTED);
  info->set_version(p->versao);
  info->set_disconnect_reason(motivo);
  for (auto& [sid, outro] : _sala(p->sala).participantes)
    if (outro.get() != p) _enviar(outro.get(), r);
  // Done while the participant and its media still exist, so each subscriber can drop the branch
  // and get a new offer.
  for (const auto& t : p->trilhas) _pararDeEnviar(p, t);
  if (p->ws) {
    // Signals are cut before closing, so the close does not come back through the disconnected
    // handler, nor do late messages reach this participant.
    p->ws->disconnect();
    p->ws->close(QWebSocketProtocol::CloseCodeNormal);
  }
  // Not from inside a signal of its own socket or peer connection.
  QMetaObject::invokeMethod(
      this, [this, s = p->sala, sid = p->sid] { _remover(s, sid); }, Qt::QueuedConnection);
}

// Runs later from the event loop and so takes names, not pointers: by then the room may be gone,
// and erasing an unknown sid does nothing.
void ServidorSala::_remover(const QString& nomeSala, const QString& sid) {
  auto it = _salas.find(nomeSala);
  if (it == _salas.end()) return;
  it->second.participantes.erase(sid);
  // A room ends with its last participant; the next join under that name gets a new sid and
  // creation time.
  if (it->second.participantes.empty()) _salas.erase(it);
}

} // namespace sala
