#pragma once
// Tracks on GStreamer. A local track is a bin in the room's pipeline: capture, processing,
// encoder, payloader and a valve (mute) ending in a ghost pad that is linked to the publisher's
// webrtcbin when published. A remote track is the chain linked to a subscriber pad: depayloader,
// decoder and either the room's audio mixer (through a volume) or an appsink for pictures.
#include <QImage>
#include <QMutex>
#include <QVector>

#include <atomic>
#include <memory>

#include <gst/rtp/rtp.h>

#include "midia/cliente/cliente.h"
#include "midia/livekit/gst.h"
#include "midia/livekit/red.h"

namespace midia::livekit {

constexpr const char* kUriNivelDeAudio = "urn:ietf:params:rtp-hdrext:ssrc-audio-level";
constexpr int kIdNivelDeAudio = 1;
// Simulcast: each layer's packets carry its rid and the section's mid (RFC 8852, 8843).
constexpr const char* kUriRid = "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id";
constexpr const char* kUriMid = "urn:ietf:params:rtp-hdrext:sdes:mid";
constexpr int kIdRid = 3;
constexpr int kIdMid = 4;
// The layers by rising size, as LiveKit's clients name them: quarter, half, full.
constexpr const char* kRids[3] = {"q", "h", "f"};

// One layer of a sent video, as add_track announces it.
struct CamadaDeVideo {
  QString rid;
  int largura = 0, altura = 0;
  quint32 ssrc = 0;
  int qualidade = 2; // LiveKit's VideoQuality: 0 low, 1 medium, 2 high
};

// Opus and its RED wrapping (RFC 2198) as browsers number them: RED carries the previous
// packet again, so a single loss costs nothing.
constexpr int kPtOpus = 111;
constexpr int kPtRed = 63;

// RED on the streaming thread: switched on from the track, applied by a probe on its packets.
struct RedDoEnvio {
  RedDoEnvio() : embrulho(kPtRed, kPtOpus) {}
  std::atomic<bool> ligado{false};
  EmbrulhoRed embrulho;
};

class FaixaLocalLiveKit;

class EnvioLiveKit final : public Envio {
  Q_OBJECT
public:
  EnvioLiveKit(FaixaLocalLiveKit* faixa, GstElement* webrtc, GstPad* pad);
  nucleo::Tarefa<QList<RelatorioDeEnvio>> estatisticas() override;
  ParametrosDeEnvio parametros() const override { return parametros_; }
  nucleo::Tarefa<> definirParametros(ParametrosDeEnvio parametros) override;
  GstPad* pad() const { return pad_.get(); }

private:
  FaixaLocalLiveKit* faixa_;
  gst::Ref<GstElement> webrtc_;
  gst::Pad pad_;
  ParametrosDeEnvio parametros_;
};

// What a local capture is made of.
struct DescricaoDaCaptura {
  Tipo tipo = Tipo::audio;
  Fonte fonte = Fonte::microfone;
  gst::Elemento origem; // the source element (device, test source, screen)
  int largura = 0, altura = 0, fps = 0;
  int bitrate = 0; // bits per second
  bool dtx = true;
  OpcoesCapturaAudio processamento;
  QString sondaDeEco; // name of the room's echo probe, empty when none
  QString dispositivo;
};

class FaixaLocalLiveKit final : public FaixaLocal {
  Q_OBJECT
public:
  FaixaLocalLiveKit(GstElement* pipeline, QString id, DescricaoDaCaptura d, QObject* pai);
  ~FaixaLocalLiveKit() override;

  Tipo tipo() const override { return tipo_; }
  Fonte fonte() const override { return fonte_; }
  QString id() const override { return id_; }
  bool parada() const override { return parada_; }
  QImage quadro() const override { return quadro_; }
  nucleo::Tarefa<> parar() override;
  QVariantMap ajustesDeCaptura() const override;
  Envio* envio() const override { return envio_; }
  Degradacao degradacao() const override { return degradacao_; }
  void definirDegradacao(Degradacao d) override { degradacao_ = d; }

  // Links the track to a webrtcbin sink pad (the sender).
  void ligar(GstElement* webrtc, GstPad* sink);
  void desligarEnvio();
  void mutar(bool muda);
  bool muda() const { return muda_; }
  // A camera switch while running: the new source replaces the old one in place.
  void trocarOrigem(gst::Elemento origem, const QString& dispositivo);
  void aplicar(const Codificacao& c);
  double nivel() const { return nivel_; }
  void definirNivel(double n) { nivel_ = n; }
  GstElement* bin() const { return bin_.get(); }
  QString nomeDoNivel() const; // the level element's name (bus messages)
  quint32 ssrc() const { return ssrc_; }
  // Whether this audio track can wrap its packets in RED, and whether it does (only once the
  // answer took RED; until then, and where it did not, plain Opus goes out).
  bool podeRed() const { return red_ != nullptr; }
  void usarRed(bool usar);
  bool usandoRed() const { return usandoRed_; }
  // Cameras: whether the three layers go out (simulcast) or the full one alone.
  bool podeCamadas() const { return camadas_[2].pay != nullptr; }
  void usarCamadas(bool usar);
  bool usandoCamadas() const { return camadasLigadas_; }
  // The section's mid, known once the offer is made, written in each layer's packets.
  void definirMid(const QString& mid);
  // What goes out: the full layer alone, or the three from the smallest up.
  QVector<CamadaDeVideo> camadas() const;

private:
  void receberQuadro(QImage q);
  gst::Ref<GstElement> pipeline_;
  gst::Elemento bin_;
  GstElement* origem_ = nullptr; // owned by bin_
  GstElement* conversor_ = nullptr;
  GstElement* tamanho_ = nullptr;
  GstElement* codificador_ = nullptr;
  GstElement* valvula_ = nullptr;
  struct Camada {
    GstElement* pay = nullptr;     // owned by bin_
    GstElement* valvula = nullptr; // none for the full layer: it always runs
    const char* rid = "";
    int largura = 0, altura = 0;
    quint32 ssrc = 0;
    gst::Ref<GstRTPHeaderExtension> mid;
  };
  Camada camadas_[3];
  bool camadasLigadas_ = false;
  std::unique_ptr<RedDoEnvio> red_;
  bool usandoRed_ = false;
  Tipo tipo_;
  Fonte fonte_;
  QString id_;
  int largura_, altura_, fps_;
  QString dispositivo_;
  bool parada_ = false;
  bool muda_ = false;
  QImage quadro_;
  EnvioLiveKit* envio_ = nullptr;
  Degradacao degradacao_ = Degradacao::equilibrada;
  double nivel_ = 0;
  quint32 ssrc_ = 0;
  // The raw level, shared by two probes on the streaming thread; the bin is stopped before it goes.
  std::unique_ptr<std::atomic<int>> nivelBruto_ = std::make_unique<std::atomic<int>>(127);
  std::shared_ptr<std::atomic<bool>> quadroPendente_ = std::make_shared<std::atomic<bool>>(false);
};

// The part of a received track that lives on the streaming threads.
struct Receptor {
  QMutex trava;
  QPointer<QObject> destino; // set on the UI thread once the track object exists
  std::atomic<bool> quadroPendente{false};
  GstElement* volume = nullptr; // audio: the volume element (owned by the pipeline)
  Tipo tipo = Tipo::audio;
  int linha = -1;
  QString msid;
};

class FaixaRemotaLiveKit final : public FaixaRemota {
  Q_OBJECT
public:
  FaixaRemotaLiveKit(QString id, Tipo tipo, Fonte fonte, std::shared_ptr<Receptor> r, QObject* pai);
  ~FaixaRemotaLiveKit() override;
  Tipo tipo() const override { return tipo_; }
  Fonte fonte() const override { return fonte_; }
  QString id() const override { return id_; }
  bool parada() const override { return parada_; }
  QImage quadro() const override { return quadro_; }
  double volume() const override { return volume_; }
  void definirVolume(double volume) override;

  void definirFonte(Fonte f) { fonte_ = f; }
  void encerrar();
  int quadros() const { return quadros_; }
  double nivel() const { return nivel_; }

  // Called through the hop from the streaming thread.
  void receberQuadro(QImage q);
  void receberAmostras(QVector<float> amostras, int taxa);

Q_SIGNALS:
  // Decoded mono audio at taxa Hz (tests and the probe listen to it).
  void amostras(QVector<float> pcm, int taxa);

private:
  QString id_;
  Tipo tipo_;
  Fonte fonte_;
  std::shared_ptr<Receptor> receptor_;
  bool parada_ = false;
  QImage quadro_;
  double volume_ = 1.0;
  int quadros_ = 0;
  double nivel_ = 0;
};

// Builds the decoding chain for a received pad on the streaming thread and links it. mixer is
// the room's audio mixer (audio goes there through a volume). Answers the receptor, or null
// when the pad carries something we do not decode (it is then linked to a fakesink).
std::shared_ptr<Receptor> montarRecepcao(GstElement* pipeline, GstPad* pad, GstElement* mixer);

} // namespace midia::livekit
