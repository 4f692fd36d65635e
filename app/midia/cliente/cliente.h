#pragma once
// The media client the rest of the system relies on: rooms, participants, publications and
// tracks, devices, sender statistics and encodings, capture sources, playback volume. The voice
// session, the meeting screen and the device panel see only this; midia/livekit implements it on
// GStreamer and midia/falsa in memory for logic tests.
//
// Everything here lives on the UI thread. Objects handed out (participants, publications, tracks)
// are owned by their room or client; hold them in QPointer across a co_await.
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <exception>
#include <memory>
#include <optional>

#include "nucleo/tarefa.h"

namespace midia {

// A failure of the media client, with a message that can be shown as it is.
class ErroMidia : public std::exception {
public:
  explicit ErroMidia(QString mensagem)
      : mensagem_(std::move(mensagem)), bruta_(mensagem_.toUtf8()) {}
  const QString& mensagem() const { return mensagem_; }
  const char* what() const noexcept override { return bruta_.constData(); }

private:
  QString mensagem_;
  QByteArray bruta_;
};

enum class Tipo { audio, video };
enum class Fonte { desconhecida, camera, microfone, tela, audioDaTela };

// ---------------------------------------------------------------------------------------------
// Options

struct OpcoesCapturaAudio {
  std::optional<QString> dispositivo; // none: the client's default input
  bool supressaoDeRuido = true;
  bool cancelamentoDeEco = true;
  bool ganhoAutomatico = true;
  bool filtroPassaAlta = false;
  bool deteccaoDeDigitacao = true;
  bool operator==(const OpcoesCapturaAudio&) const = default;
};

struct OpcoesPublicacaoAudio {
  bool dtx = true;
  bool red = true;
  bool bufferPreConexao = false;
  std::optional<int> bitrateMaximo; // bits per second
  QString nome;                     // track name; empty gives the client's default
  bool operator==(const OpcoesPublicacaoAudio&) const = default;
};

struct OpcoesCapturaVideo {
  std::optional<QString> dispositivo; // none: the client's default camera
  bool frontal = true;
  bool focoEExposicaoAutomaticos = true;
  int largura = 1280;
  int altura = 720;
  int fps = 30;
  std::optional<int> bitrateMaximo;
  bool operator==(const OpcoesCapturaVideo&) const = default;
};

struct OpcoesCapturaTela {
  QString fonte; // a FonteDeCaptura id
  int largura = 1920;
  int altura = 1080;
  int fps = 30;
  std::optional<int> fpsMaximo;
  std::optional<int> bitrateMaximo;
  bool audioDoSistema = true;
  bool operator==(const OpcoesCapturaTela&) const = default;
};

enum class Degradacao { equilibrada, manterFps, manterResolucao };

struct OpcoesPublicacaoVideo {
  QString codec = QStringLiteral("vp8");
  std::optional<int> fpsMaximo;
  std::optional<int> bitrateMaximo;
  bool simulcast = true;
  bool codecReserva = false;
  std::optional<Degradacao> degradacao;
  QString nome;
  bool operator==(const OpcoesPublicacaoVideo&) const = default;
};

// The defaults of a room, read once when it is created.
struct OpcoesDaSala {
  OpcoesCapturaAudio capturaDeAudio;
  OpcoesPublicacaoAudio publicacaoDeAudio;
  std::optional<QString> saidaDeAudio;
  OpcoesCapturaVideo capturaDeCamera;
  OpcoesCapturaTela capturaDeTela;
  OpcoesPublicacaoVideo publicacaoDeVideo;
};

// ---------------------------------------------------------------------------------------------
// Senders

// One statistics report: its type ("outbound-rtp", "media-source", ...) and values.
struct RelatorioDeEnvio {
  QString tipo;
  QVariantMap valores;
};

struct Codificacao {
  bool ativa = true;
  QString rid;
  std::optional<int> bitrateMaximo;
  std::optional<int> bitrateMinimo;
  std::optional<double> fpsMaximo;
  std::optional<double> reducaoDeEscala; // 1.0 = full size
  std::optional<int> camadasTemporais;
  QString prioridade = QStringLiteral("low");
  bool operator==(const Codificacao&) const = default;
};

struct ParametrosDeEnvio {
  QList<Codificacao> codificacoes;
};

// The sender of a published local track.
class Envio : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  virtual nucleo::Tarefa<QList<RelatorioDeEnvio>> estatisticas() = 0;
  virtual ParametrosDeEnvio parametros() const = 0;
  virtual nucleo::Tarefa<> definirParametros(ParametrosDeEnvio parametros) = 0;
};

// ---------------------------------------------------------------------------------------------
// Tracks

class Faixa : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  virtual Tipo tipo() const = 0;
  virtual Fonte fonte() const = 0;
  virtual bool local() const = 0;
  virtual QString id() const = 0;
  virtual bool parada() const = 0;

  // The newest picture of a video track (null before the first one and for audio).
  virtual QImage quadro() const { return {}; }
  // Whether a view shows it mirrored: local cameras are.
  bool espelhada() const { return local() && fonte() == Fonte::camera; }

Q_SIGNALS:
  void quadroNovo();
  void mudou();
};

class FaixaLocal : public Faixa {
  Q_OBJECT
public:
  using Faixa::Faixa;
  bool local() const final { return true; }
  // Stops capturing; the track cannot be started again.
  virtual nucleo::Tarefa<> parar() = 0;
  // The capture as it runs: "width", "height", "frameRate", "deviceId", ...
  virtual QVariantMap ajustesDeCaptura() const = 0;
  // The sender once published, null before.
  virtual Envio* envio() const = 0;
  virtual Degradacao degradacao() const = 0;
  virtual void definirDegradacao(Degradacao d) = 0;
};

class FaixaRemota : public Faixa {
  Q_OBJECT
public:
  using Faixa::Faixa;
  bool local() const final { return false; }
  // Playback volume of a received audio track, 0 to 1.
  virtual double volume() const = 0;
  virtual void definirVolume(double volume) = 0;
};

// ---------------------------------------------------------------------------------------------
// Participants and publications

class Publicacao : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  virtual QString id() const = 0; // the server's track id
  virtual QString nome() const = 0;
  virtual Tipo tipo() const = 0;
  virtual Fonte fonte() const = 0;
  virtual bool muda() const = 0;
  virtual QSize dimensao() const = 0;
  // The track: local for own publications; remote ones once subscribed (null before).
  virtual Faixa* faixa() const = 0;
};

class Participante : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  virtual QString identidade() const = 0;
  virtual QString nome() const = 0;
  virtual QString metadados() const = 0;
  virtual bool falando() const = 0;
  virtual double nivel() const = 0; // audio level, 0 to 1
  virtual QList<Publicacao*> publicacoes() const = 0;
  // The newest publication of that source, or null.
  Publicacao* publicacao(Fonte fonte) const;
};

class ParticipanteLocal : public Participante {
  Q_OBJECT
public:
  using Participante::Participante;
  // Opens (publishing with the room's default audio options) or mutes the microphone.
  virtual nucleo::Tarefa<> microfone(bool ligado) = 0;
  virtual bool microfoneLigado() const = 0;
  // Mutes the camera publication (the capture stops; unmuting starts it again).
  virtual nucleo::Tarefa<> desligarCamera() = 0;
  virtual bool cameraLigada() const = 0;
  virtual nucleo::Tarefa<Publicacao*> publicarVideo(FaixaLocal* faixa,
                                                    OpcoesPublicacaoVideo opcoes) = 0;
  virtual nucleo::Tarefa<Publicacao*> publicarAudio(FaixaLocal* faixa,
                                                    OpcoesPublicacaoAudio opcoes) = 0;
  virtual nucleo::Tarefa<> despublicar(QString idPublicacao) = 0;
  virtual nucleo::Tarefa<> reativar(Publicacao* publicacao) = 0; // unmute
};

// ---------------------------------------------------------------------------------------------
// Devices and capture sources

enum class TipoDispositivo { entradaDeAudio, saidaDeAudio, entradaDeVideo };

struct Dispositivo {
  QString id;
  QString rotulo;
  bool operator==(const Dispositivo&) const = default;
};

enum class TipoFonte { tela, janela };

struct FonteDeCaptura {
  QString id;
  QString nome;
  TipoFonte tipo = TipoFonte::tela;
  QImage miniatura;
};

// ---------------------------------------------------------------------------------------------
// The room

enum class EstadoDaSala { desconectada, conectando, conectada, reconectando };

class Sala : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  virtual const OpcoesDaSala& opcoes() const = 0;
  virtual EstadoDaSala estado() const = 0;

  // Completes once connected; fails with ErroMidia otherwise.
  virtual nucleo::Tarefa<> conectar(QUrl url, QString token) = 0;
  // Leaves the room. Safe at any time, also after a failure.
  virtual nucleo::Tarefa<> desconectar() = 0;
  // Frees the room's resources (tracks, peer connections); the room is unusable afterwards.
  virtual nucleo::Tarefa<> liberar() = 0;

  // Null before the first connection.
  virtual ParticipanteLocal* local() const = 0;
  // Keyed by identity.
  virtual QList<Participante*> remotos() const = 0;
  Participante* remoto(const QString& identidade) const;
  // Ordered by the client, loudest first.
  virtual QList<Participante*> falantes() const = 0;

  // The room's selected devices; none means the client's default.
  virtual std::optional<QString> dispositivo(TipoDispositivo tipo) const = 0;
  // Used by every later capture of the room; a new camera switches a running one.
  virtual nucleo::Tarefa<> definirDispositivo(TipoDispositivo tipo, QString id) = 0;

  // The room's default camera options, following its selected video input.
  OpcoesCapturaVideo capturaDeCameraPadrao() const;
  virtual nucleo::Tarefa<FaixaLocal*> criarCamera(OpcoesCapturaVideo opcoes) = 0;
  // A screen or window video track with its system-audio track.
  virtual nucleo::Tarefa<QList<FaixaLocal*>> criarTela(OpcoesCapturaTela opcoes) = 0;

Q_SIGNALS:
  // Any change: participants, publications, mute and speaking states, the room's state.
  void mudou();
  void participanteEntrou(midia::Participante* participante);
  void participanteSaiu(QString identidade);
  void reconectando();
  void reconectada();
  // The room ended by itself (not by desconectar): server gone, removed, or unrecoverable.
  void desconectada(QString motivo);
};

// The library: devices, capture sources and rooms.
class Cliente : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  virtual nucleo::Tarefa<QList<Dispositivo>> dispositivos(TipoDispositivo tipo) = 0;
  virtual nucleo::Tarefa<QList<FonteDeCaptura>> fontesDeCaptura(TipoFonte tipo,
                                                                QSize miniatura) = 0;
  virtual std::unique_ptr<Sala> criarSala(OpcoesDaSala opcoes) = 0;

Q_SIGNALS:
  void dispositivosMudaram();
};

} // namespace midia
