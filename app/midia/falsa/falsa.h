/*
 * Declares the in-memory client and what a test can steer or inspect in it. A FalsoCliente makes a
 * FalsaSala, which creates its FalsoLocal on connecting and a FalsoRemoto for each entrar;
 * publications link participants to tracks, and a published local track gains a FalsoEnvio.
 * Failures are forced by filling an optional message, which the matching operation throws. Public
 * fields are plain data, so writing one emits nothing by itself.
 */
#pragma once
// The media client in memory, for logic tests: it keeps what the interface promises (state,
// change notification, events, publications, senders) and lets a test play the other side
// (remote participants, speaking, losing the connection, devices coming and going).
#include <QHash>
#include <QList>

#include <deque>
#include <memory>
#include <vector>

#include "midia/cliente/cliente.h"

namespace midia::falsa {

// Needed ahead of its definition because FalsoLocal points to the room, while the room in turn
// holds a FalsoLocal.
class FalsaSala;

// Sender of a published local track. It keeps the last accepted parameters and answers reports
// that the test wrote, so no statistic is ever computed.
class FalsoEnvio final : public Envio {
  Q_OBJECT
public:
  using Envio::Envio;
  nucleo::Tarefa<QList<RelatorioDeEnvio>> estatisticas() override;
  ParametrosDeEnvio parametros() const override { return parametros_; }
  nucleo::Tarefa<> definirParametros(ParametrosDeEnvio parametros) override;

  QList<RelatorioDeEnvio> relatorios;    // what estatisticas() answers
  std::optional<QString> falhaAoDefinir; // makes definirParametros fail with this message
  // Goes up once per accepted definirParametros; a forced failure does not count.
  int escritas = 0;

private:
  ParametrosDeEnvio parametros_;
};

// Camera, screen or microphone track with no capture behind it. Pictures arrive only through
// entregarQuadro, and the settings are those given at creation plus later definirAjuste calls.
class FalsaFaixaLocal final : public FaixaLocal {
  Q_OBJECT
public:
  FalsaFaixaLocal(QString id, Tipo tipo, Fonte fonte, QVariantMap ajustes, QObject* pai);
  Tipo tipo() const override { return tipo_; }
  Fonte fonte() const override { return fonte_; }
  QString id() const override { return id_; }
  bool parada() const override { return parada_; }
  QImage quadro() const override { return quadro_; }
  nucleo::Tarefa<> parar() override;
  QVariantMap ajustesDeCaptura() const override { return ajustes_; }
  Envio* envio() const override { return envio_; }
  Degradacao degradacao() const override { return degradacao_; }
  void definirDegradacao(Degradacao d) override { degradacao_ = d; }

  void entregarQuadro(const QImage& quadro);
  void definirAjuste(const QString& nome, const QVariant& valor);
  // Gives the track its sender; called by FalsoLocal when it publishes the track.
  void publicar();

private:
  Tipo tipo_;
  Fonte fonte_;
  QString id_;
  QVariantMap ajustes_;
  bool parada_ = false;
  QImage quadro_;
  // Null until the track is published. The sender is a child of the track and is deleted with it.
  FalsoEnvio* envio_ = nullptr;
  Degradacao degradacao_ = Degradacao::equilibrada;
};

class FalsaFaixaRemota final : public FaixaRemota {
  Q_OBJECT
public:
  FalsaFaixaRemota(QString id, Tipo tipo, Fonte fonte, QObject* pai);
  Tipo tipo() const override { return tipo_; }
  Fonte fonte() const override { return fonte_; }
  QString id() const override { return id_; }
  // A remote track has no stopped state here, so this stays false for its whole life.
  bool parada() const override { return false; }
  double volume() const override { return volume_; }
  void definirVolume(double volume) override;

private:
  Tipo tipo_;
  Fonte fonte_;
  QString id_;
  double volume_ = 1.0;
};

class FalsaPublicacao final : public Publicacao {
  Q_OBJECT
public:
  FalsaPublicacao(QString id, QString nome, Faixa* faixa, QObject* pai);
  QString id() const override { return id_; }
  QString nome() const override { return nome_; }
  // The track may be deleted before its publication. faixa_ is then null, and tipo() and fonte()
  // answer these fallbacks instead of reading a dead object.
  Tipo tipo() const override { return faixa_ ? faixa_->tipo() : Tipo::audio; }
  Fonte fonte() const override { return faixa_ ? faixa_->fonte() : Fonte::desconhecida; }
  bool muda() const override { return muda_; }
  QSize dimensao() const override { return dimensao_; }
  Faixa* faixa() const override { return faixa_; }

  // Writing this directly notifies nobody; call the room's anunciar() afterwards, as FalsoLocal
  // does.
  bool muda_ = false;
  QSize dimensao_;
  OpcoesPublicacaoVideo opcoesDeVideo;
  OpcoesPublicacaoAudio opcoesDeAudio;

private:
  QString id_;
  QString nome_;
  QPointer<Faixa> faixa_;
};

// Someone on the other side, made by FalsaSala::entrar. The room writes level and speaking state
// through falar, so the two stay consistent.
class FalsoRemoto final : public Participante {
  Q_OBJECT
public:
  FalsoRemoto(QString identidade, QString nome, QObject* pai);
  QString identidade() const override { return identidade_; }
  QString nome() const override { return nome_; }
  QString metadados() const override { return metadados_; }
  bool falando() const override { return falando_; }
  double nivel() const override { return nivel_; }
  QList<Publicacao*> publicacoes() const override;

  QString identidade_, nome_, metadados_;
  bool falando_ = false;
  double nivel_ = 0;
  QList<FalsaPublicacao*> publicacoes_;
};

// The user's own side of the room. Changes to its publications are announced by the room's mudou,
// not by a signal of its own.
class FalsoLocal final : public ParticipanteLocal {
  Q_OBJECT
public:
  FalsoLocal(FalsaSala* sala, QString identidade);
  QString identidade() const override { return identidade_; }
  QString nome() const override { return nome_; }
  QString metadados() const override { return {}; }
  bool falando() const override { return falando_; }
  double nivel() const override { return nivel_; }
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

  QString identidade_, nome_;
  bool falando_ = false;
  double nivel_ = 0;
  QList<FalsaPublicacao*> publicacoes_;
  // How many times the microphone capture was opened, and on which device each time.
  QList<std::optional<QString>> aberturasDoMicrofone;

private:
  FalsaPublicacao* publicar(FaixaLocal* faixa, const QString& nome);
  // Source of ids, options and the chosen microphone; it must be valid whenever this participant
  // works.
  FalsaSala* sala_;
};

// Named early because the room keeps a pointer to the client that made it.
class FalsoCliente;

// Starts disconnected and without a local participant. The interface methods play the user's side,
// and the test drives the remote side through entrar, falar, cair and the others below.
class FalsaSala final : public Sala {
  Q_OBJECT
public:
  FalsaSala(FalsoCliente* cliente, OpcoesDaSala opcoes);
  ~FalsaSala() override;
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

  // The other side, played by the test.
  FalsoRemoto* entrar(const QString& identidade, const QString& nome = {});
  void sair(const QString& identidade);
  // Publishes a remote track (already subscribed); answers its publication.
  FalsaPublicacao* publicarRemota(const QString& identidade, Tipo tipo, Fonte fonte);
  void falar(const QString& identidade, double nivel); // 0 stops speaking
  void perderConexao();                                // reconnecting
  void recuperarConexao();                             // reconnected
  void cair(const QString& motivo);                    // ended by itself

  std::optional<QString> falhaAoConectar;
  bool semAudioDoSistema = false; // criarTela gives only the video track
  QUrl urlConectada;
  QString tokenConectado;
  bool liberada = false;
  // Filled by criarCamera and criarTela. liberar stops these tracks, and a change of video device
  // updates the cameras among them.
  QList<FalsaFaixaLocal*> faixasCriadas;

  void anunciar() { Q_EMIT mudou(); }
  // One counter serves tracks and publications, so ids do not repeat within a room. Each room
  // starts again at TR_1.
  QString novoId() { return QStringLiteral("TR_%1").arg(proximoId_++); }

private:
  friend class FalsoLocal;
  // Not owned. definirDispositivo asks it for the device list, so the client has to outlive such
  // calls.
  FalsoCliente* cliente_;
  // Must stay declared before saida_, whose initialiser reads it: members are built in declaration
  // order.
  OpcoesDaSala opcoes_;
  EstadoDaSala estado_ = EstadoDaSala::desconectada;
  // Null until the first successful conectar, then kept even after a disconnect.
  FalsoLocal* local_ = nullptr;
  QList<FalsoRemoto*> remotos_;
  // Identities, loudest first. Holding ids and not pointers means a participant who leaves cannot
  // dangle here.
  QList<QString> falantes_;
  // nullopt means nothing was chosen. Only the output starts from the room options.
  std::optional<QString> entrada_, saida_, camera_;
  int proximoId_ = 1;
};

class FalsoCliente final : public Cliente {
  Q_OBJECT
public:
  using Cliente::Cliente;
  nucleo::Tarefa<QList<Dispositivo>> dispositivos(TipoDispositivo tipo) override;
  nucleo::Tarefa<QList<FonteDeCaptura>> fontesDeCaptura(TipoFonte tipo, QSize miniatura) override;
  std::unique_ptr<Sala> criarSala(OpcoesDaSala opcoes) override;

  // Replaces a device list and announces the change.
  void definirDispositivos(TipoDispositivo tipo, QList<Dispositivo> lista);
  QList<FonteDeCaptura> fontes;
  std::optional<QString> falhaAoListar;
  // Null when no room was made, and also once the newest one is destroyed; it does not go back to
  // an earlier room.
  FalsaSala* ultimaSala() const { return salas_.isEmpty() ? nullptr : salas_.last().data(); }

private:
  QHash<int, QList<Dispositivo>> dispositivos_;
  QList<QPointer<FalsaSala>> salas_;
};

} // namespace midia::falsa
