// The rooms of the stand-in media server: participants, their tracks and the LiveKit signal
// protocol (v0, two peer connections per participant, the subscriber's offered by the server).
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

#include <map>
#include <memory>

#include "entrada.h"
#include "midia/livekit/livekit_sinal.pb.h"
#include "par_webrtc.h"

namespace sala {

// Sockets go after the event that is being handled on them.
struct DepoisApague {
  void operator()(QObject* o) const {
    if (o) o->deleteLater();
  }
};

class ServidorSala : public QObject {
  Q_OBJECT

public:
  explicit ServidorSala(ChavesMidia chaves, QObject* pai = nullptr);
  ~ServidorSala() override;

  void aceitar(QWebSocket* socket, const PedidoConexao& pedido);

private:
  struct Trilha {
    QString cid;
    livekit::TrackInfo info;
    std::shared_ptr<Encaminhamento> midia;
  };
  struct Participante {
    QString sid;
    QString identidade;
    QString nome;
    QString metadados;
    QString sala;
    livekit::ParticipantPermission permissao;
    quint32 versao = 1;
    livekit::ParticipantInfo::State estado = livekit::ParticipantInfo::JOINING;
    qint64 entrouEm = 0;
    bool assinarAutomatico = true;
    Reivindicacoes token;
    bool falando = false;
    float nivel = 0;
    std::unique_ptr<QWebSocket, DepoisApague> ws;
    std::vector<Trilha> pendentes; // announced with add_track, no media yet
    std::vector<Trilha> trilhas;   // live
    std::vector<std::shared_ptr<Encaminhamento>> semAnuncio; // media before its add_track
    QString ofertaPublicador;
    std::unique_ptr<ParWebrtc> publicador;
    std::unique_ptr<ParWebrtc> assinante;
    quint32 idOferta = 0;
    bool aguardandoResposta = false;
    bool reofertar = false;
  };
  struct Sala {
    QString sid;
    QString nome;
    qint64 criadaEm = 0;
    std::map<QString, std::unique_ptr<Participante>> participantes; // by sid
  };

  void _mensagem(Participante* p, const QByteArray& dados);
  void _enviar(Participante* p, const livekit::SignalResponse& r);
  void _entrou(Participante* p, const PedidoConexao& pedido);
  void _oferta(Participante* p, const livekit::SessionDescription& d);
  void _trickle(Participante* p, const livekit::TrickleRequest& t);
  void _adicionarTrilha(Participante* p, const livekit::AddTrackRequest& a);
  void _silenciar(Participante* p, const livekit::MuteTrackRequest& m);
  // A subscriber's settings for tracks it receives: which simulcast layer, or none.
  void _ajustarTrilhas(Participante* p, const livekit::UpdateTrackSettings& a);
  void _recebida(Participante* p, std::shared_ptr<Encaminhamento> e);
  void _publicar(Participante* p, Trilha t);
  void _assinar(Participante* assinante, Participante* dono, const Trilha& t);
  void _pararDeEnviar(Participante* dono, const Trilha& t);
  void _renegociar(Participante* p);
  void _anunciar(Participante* p, bool paraSi);
  void _sair(Participante* p, livekit::DisconnectReason motivo);
  void _remover(const QString& sala, const QString& sid);
  void _avaliarFalantes();
  livekit::ParticipantInfo _info(const Participante* p) const;
  Sala& _sala(const QString& nome);
  Participante* _achar(const QString& sala, const QString& sid);

  ChavesMidia _chaves;
  QTimer _falantes;
  std::map<QString, Sala> _salas;
};

} // namespace sala
