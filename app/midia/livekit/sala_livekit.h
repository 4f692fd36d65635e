/*
 * Declares the room and the participant and publication objects it exposes through the abstract
 * Sala, Participante and Publicacao interfaces. The room holds the connections and the pipeline;
 * the other classes mostly cache state written into them and answer their getters from it. The
 * local participant points back at the room and, as a friend, can reach its private coroutines.
 * Long operations are nucleo::Tarefa coroutines, so the room's state may change while one of them
 * is suspended.
 */
#pragma once
// A room on the LiveKit protocol: the signal connection, a publisher and a subscriber peer
// connection in one pipeline, participants and publications kept from the server's updates,
// local tracks published with add_track + offer, resume and full reconnect.
#include <QHash>

#include <map>
#include <memory>

#include "midia/livekit/cliente_livekit.h"
#include "midia/livekit/conexao.h"
#include "midia/livekit/faixas.h"
#include "midia/livekit/sinal.h"

namespace midia::livekit {

class SalaLiveKit;

// The getters only read cached fields. atualizar takes a new TrackInfo, while the track and the
// mute flag also have inline setters; these emit nothing, so whoever calls them has to tell
// observers about the change.
class PublicacaoLiveKit final : public Publicacao {
  Q_OBJECT
public:
  PublicacaoLiveKit(const ::livekit::TrackInfo& info, QObject* pai);
  QString id() const override { return id_; }
  QString nome() const override { return nome_; }
  Tipo tipo() const override { return tipo_; }
  Fonte fonte() const override { return fonte_; }
  bool muda() const override { return muda_; }
  QSize dimensao() const override { return dimensao_; }
  Faixa* faixa() const override { return faixa_; }

  void atualizar(const ::livekit::TrackInfo& info);
  void definirFaixa(Faixa* f) { faixa_ = f; }
  void definirMuda(bool m) { muda_ = m; }

  QString cid; // local publications: our track id
  OpcoesPublicacaoAudio opcoesDeAudio;
  OpcoesPublicacaoVideo opcoesDeVideo;

private:
  QString id_, nome_;
  Tipo tipo_ = Tipo::audio;
  Fonte fonte_ = Fonte::desconhecida;
  bool muda_ = false;
  QSize dimensao_;
  // Does not own the track: the pointer turns null by itself when the track object is destroyed,
  // so callers of faixa() must expect null.
  QPointer<Faixa> faixa_;
};

class ParticipanteRemotoLiveKit final : public Participante {
  Q_OBJECT
public:
  ParticipanteRemotoLiveKit(QObject* pai) : Participante(pai) {}
  QString identidade() const override { return identidade_; }
  QString nome() const override { return nome_; }
  QString metadados() const override { return metadados_; }
  bool falando() const override { return falando_; }
  double nivel() const override { return nivel_; }
  QList<Publicacao*> publicacoes() const override;

  QString sid, identidade_, nome_, metadados_;
  quint32 versao = 0;
  bool falando_ = false;
  double nivel_ = 0;
  // Iterates in track sid order, not in order of arrival. The map holds plain pointers, so erasing
  // an entry does not delete the publication.
  std::map<QString, PublicacaoLiveKit*> publicacoes_; // by track sid
};

class ParticipanteLocalLiveKit final : public ParticipanteLocal {
  Q_OBJECT
public:
  explicit ParticipanteLocalLiveKit(SalaLiveKit* sala);
  QString identidade() const override { return identidade_; }
  QString nome() const override { return nome_; }
  QString metadados() const override { return metadados_; }
  bool falando() const override { return falando_; }
  double nivel() const override;
  QList<Publicacao*> publicacoes() const override;
  nucleo::Tarefa<> microfone(bool ligado) override;
  bool microfoneLigado() const override;
  nucleo::Tarefa<> desligarCamera() override;
  bool cameraLigada() const override;
  nucleo::Tarefa<Publicacao*> publicarVideo(FaixaLocal* faixa,
                                            OpcoesPublicacaoVideo opcoes) override;
  nucleo::Tarefa<Publicacao*> publicarAudio(FaixaLocal* faixa,
                                            OpcoesPublicacaoAudio opcoes) override;
  nucleo::Tarefa<> despublicar(QString idPublicacao) override;
  nucleo::Tarefa<> reativar(Publicacao* publicacao) override;

  QString sid, identidade_, nome_, metadados_;
  bool falando_ = false;
  double nivelDoServidor_ = 0;
  QList<PublicacaoLiveKit*> publicacoes_;

private:
  // A plain pointer that does not clear itself: the room must still exist whenever a method here
  // uses it.
  SalaLiveKit* sala_;
};

class SalaLiveKit final : public Sala {
  Q_OBJECT
public:
  SalaLiveKit(ClienteLiveKit* cliente, OpcoesDaSala opcoes);
  ~SalaLiveKit() override;

  const OpcoesDaSala& opcoes() const override { return opcoes_; }
  EstadoDaSala estado() const override { return estado_; }
  nucleo::Tarefa<> conectar(QUrl url, QString token) override;
  nucleo::Tarefa<> desconectar() override;
  nucleo::Tarefa<> liberar() override;
  ParticipanteLocal* local() const override { return local_; }
  QList<Participante*> remotos() const override;
  QList<Participante*> falantes() const override;
  std::optional<QString> dispositivo(TipoDispositivo tipo) const override;
  nucleo::Tarefa<> definirDispositivo(TipoDispositivo tipo, QString id) override;
  nucleo::Tarefa<FaixaLocal*> criarCamera(OpcoesCapturaVideo opcoes) override;
  nucleo::Tarefa<QList<FaixaLocal*>> criarTela(OpcoesCapturaTela opcoes) override;

  // Every received track, as they come (the probe and tests read them).
  QList<FaixaRemotaLiveKit*> faixasRecebidas() const;
  QString sidDoParticipante(const QString& identidade) const;

Q_SIGNALS:
  void faixaRecebida(midia::livekit::FaixaRemotaLiveKit* faixa, QString identidade);
  // internal
  void respostaDoPublicador(quint32 id);
  // Carries only the cid; the server's TrackInfo for it is looked up in confirmadas_, which has
  // the same key.
  void faixaConfirmada(QString cid);
  void negociacaoTerminou();

private:
  friend class ParticipanteLocalLiveKit;
  nucleo::Tarefa<> entrar(bool republicar);
  // The text comes by value because a coroutine copies its parameters into its frame: a reference
  // to the caller's string could dangle after the first suspension. The same holds for the other
  // coroutines here that take a QString or QUrl.
  nucleo::Tarefa<> reconectar(QString motivo, bool retomar);
  nucleo::Tarefa<> retomarSessao();
  nucleo::Tarefa<> negociar(bool reiniciarIce = false);
  nucleo::Tarefa<> responderOferta(QString sdp, quint32 id);
  // simulcast: a camera sends its three layers (screens and audio ignore it).
  nucleo::Tarefa<PublicacaoLiveKit*> publicar(FaixaLocalLiveKit* faixa, QString nome, bool red,
                                              bool dtx, bool simulcast = false);
  void montarPipeline();
  void trocarSaida();
  void criarConexoes(const google::protobuf::RepeatedPtrField<::livekit::ICEServer>& ice,
                     bool soRelay);
  void desmontar();
  void aoReceber(const ::livekit::SignalResponse& r);
  void aoPerderSinal(const QString& motivo);
  void aplicarParticipante(const ::livekit::ParticipantInfo& info);
  void aplicarFalantes(const ::livekit::SpeakersChanged& s);
  void aoPadRecebido(std::shared_ptr<Receptor> r);
  void vincularRecebidas();
  void enviarCandidato(::livekit::SignalTarget alvo, int linha, const QString& mid,
                       const QString& candidato);
  void encerrar(const QString& motivo);
  void aoMensagemDoBarramento(GstMessage* m);
  ParticipanteRemotoLiveKit* remotoPorSid(const QString& sid) const;
  FaixaLocalLiveKit* faixaDoMicrofone() const;

  ClienteLiveKit* cliente_;
  OpcoesDaSala opcoes_;
  // A reference, so it has to be bound in the constructor and the clock must outlive the room.
  // Members are initialised in declaration order: its initialiser may read cliente_ and opcoes_,
  // but nothing declared below.
  nucleo::Relogio& relogio_;
  EstadoDaSala estado_ = EstadoDaSala::desconectada;
  std::unique_ptr<Sinal> sinal_;
  // Declared before publicador_ and assinante_ because members are destroyed in reverse order:
  // connections still held at destruction go first, while the pipeline member is still there.
  gst::Elemento pipeline_;
  GstElement* mixer_ = nullptr;
  GstElement* conversorDaSaida_ = nullptr; // owned by the pipeline
  GstElement* saidaAtual_ = nullptr;       // owned by the pipeline
  QString sondaDeEco_;
  std::unique_ptr<ConexaoPar> publicador_;
  std::unique_ptr<ConexaoPar> assinante_;
  bool assinantePrimario_ = true;
  QUrl url_;
  QString token_;
  ParticipanteLocalLiveKit* local_ = nullptr;
  std::map<QString, ParticipanteRemotoLiveKit*> remotos_; // by identity
  // Holds sids, not pointers, so an entry cannot dangle when a participant goes; falantes() has to
  // turn them back into participants.
  QStringList falantes_;                                  // participant sids, loudest first
  std::optional<QString> entrada_, saida_, camera_;
  // An entry turns null when its track is deleted elsewhere, so check each one before use.
  QList<QPointer<FaixaLocalLiveKit>> faixasLocais_;
  QList<FaixaRemotaLiveKit*> recebidas_;
  // The shared ownership keeps each Receptor alive while it waits here.
  std::vector<std::shared_ptr<Receptor>> semDono_;   // pads whose track is not known yet
  QHash<QString, ::livekit::TrackInfo> confirmadas_; // cid -> server track
  quint32 ofertaAtual_ = 0;
  quint32 respostaRecebida_ = 0;
  bool negociando_ = false;
  bool reconectando_ = false;
  bool encerrada_ = false;
  bool anunciar_ = true; // participant arrivals become events (not those listed by a join)
  int serieDeFaixas_ = 0;
};

} // namespace midia::livekit
