#pragma once
// The media client on GStreamer and the LiveKit protocol: devices through GstDeviceMonitor,
// capture sources of the platform, and rooms (sala_livekit).
#include <QHash>

#include <optional>

#include "midia/cliente/cliente.h"
#include "midia/livekit/gst.h"
#include "nucleo/relogio.h"

namespace midia::livekit {

// What a development tool or a test may change: test sources instead of devices.
struct ConfiguracaoLiveKit {
  std::optional<double> tomDeTeste;   // the microphone is a sine of this frequency (Hz)
  bool videoDeTeste = false;          // cameras are a moving test picture
  bool semSaidaDeAudio = false;       // received audio is decoded but played nowhere
  nucleo::Relogio* relogio = nullptr; // null: the real clock
};

class ClienteLiveKit final : public Cliente {
  Q_OBJECT
public:
  explicit ClienteLiveKit(ConfiguracaoLiveKit configuracao = {}, QObject* pai = nullptr);
  ~ClienteLiveKit() override;

  // Initialises GStreamer once for the process (start-up step 2). False when the WebRTC
  // elements are missing; rooms then fail to connect with a clear message.
  static bool iniciarBiblioteca();

  nucleo::Tarefa<QList<Dispositivo>> dispositivos(TipoDispositivo tipo) override;
  nucleo::Tarefa<QList<FonteDeCaptura>> fontesDeCaptura(TipoFonte tipo, QSize miniatura) override;
  std::unique_ptr<Sala> criarSala(OpcoesDaSala opcoes) override;

  const ConfiguracaoLiveKit& configuracao() const { return configuracao_; }
  nucleo::Relogio& relogio() const;
  QList<Dispositivo> listar(TipoDispositivo tipo) const;
  // The capture or playback element for a device (none: the first listed, or the test source).
  gst::Elemento origem(TipoDispositivo tipo, const std::optional<QString>& id) const;
  gst::Elemento saida(const std::optional<QString>& id) const;
  gst::Elemento origemDaTela(const QString& fonte) const;
  gst::Elemento audioDoSistema() const;

private:
  void aoMudarDispositivos();
  ConfiguracaoLiveKit configuracao_;
  gst::Ref<GstDeviceMonitor> monitor_;
  gulong sinalDoMonitor_ = 0;
};

} // namespace midia::livekit
