// One WebRTC peer connection of the stand-in media server, on its own GStreamer pipeline with a
// `webrtcbin`. Received RTP is handed on as it arrives, never decoded: each received track gets
// an Encaminhamento that pushes its packets into every subscriber's sending branch.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <gst/gst.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace sala {

struct SoltaGst {
  void operator()(gpointer p) const {
    if (p) gst_object_unref(p);
  }
};
template <class T>
using Gst = std::unique_ptr<T, SoltaGst>;

struct SoltaCaps {
  void operator()(GstCaps* c) const {
    if (c) gst_caps_unref(c);
  }
};
using Caps = std::unique_ptr<GstCaps, SoltaCaps>;

// Audio levels from the packets' header extension, measured on the streaming thread.
struct NivelDeAudio {
  std::atomic<int> id{0}; // the extension's id; 0 until negotiated
  std::atomic<quint64> soma{0};
  std::atomic<quint32> conta{0};

  void medir(GstBuffer* buffer);
  // Linear average since the last reading, 0 (silent or nothing arrived) to 1 (loudest).
  float ler();
};

// Whether a VP8 RTP payload starts a key frame (RFC 7741), where a layer switch may begin.
bool quadroChaveVp8(const guint8* payload, guint tamanho);

// The RTP of one received track and the sending branches it feeds. Packets are pushed from the
// receiving pipeline's streaming thread; branches are added and removed on the server's thread.
class Encaminhamento {
public:
  Encaminhamento(GstCaps* caps, QString mid, QString tipo);

  void adicionar(GstElement* fonte);
  void remover(GstElement* fonte);
  void empurrar(GstBuffer* buffer);

  // Simulcast: the SSRC of each announced layer and its LiveKit quality (0 low, 1 medium,
  // 2 high). With layers, each branch gets one of them, rewritten as one continuous stream.
  void definirCamadas(const std::vector<std::pair<quint32, int>>& camadas);
  // The quality a subscriber's branch asks for (3: none); the nearest lower layer goes out.
  void definirQualidade(GstElement* fonte, int qualidade);

  QString mid() const;
  // The mid of the transceiver the packets come from, read again (it may be set only after
  // the first packets arrived).
  void lerMid();
  QString tipo() const { return _tipo; } // "audio" or "video"
  GstCaps* caps() const { return _caps.get(); }
  quint32 ssrc() const { return _ssrc; }
  // The codecs to offer to subscribers: the publisher's negotiated m-section, same payload types.
  Caps preferencias;
  // Asks the publisher for a key frame (a subscriber's PLI), on every layer.
  void pedirQuadroChave();
  // The appsink pad a received stream (one layer) arrives on, for upstream events.
  void definirEntrada(GstPad* pad, quint32 ssrc = 0);
  // Audio only: the levels the publisher writes in its packets.
  std::shared_ptr<NivelDeAudio> nivel;

private:
  struct Destino {
    Gst<GstElement> fonte;
    int qualidade = 2; // wanted
    int atual = -1;    // forwarded now; -1 until its first key frame
    bool iniciado = false;
    quint16 seq = 0; // the last packet sent on this branch
    quint32 ts = 0;
    gint64 quando = 0; // monotonic µs
    quint16 deltaSeq = 0;
    quint32 deltaTs = 0;
    gint64 ultimoPedido = 0;
  };
  void _empurrarCamada(GstBuffer* buffer, std::vector<Gst<GstPad>>& pedir);

  std::mutex _trava;
  std::vector<Destino> _destinos;
  std::map<quint32, int> _qualidades; // by SSRC; empty without simulcast
  std::map<quint32, Gst<GstPad>> _entradas;
  Gst<GstPad> _entrada; // the appsink's pad, for upstream events
  Caps _caps;
  QString _mid;
  QString _tipo;
  quint32 _ssrc = 0;
};

class ParWebrtc : public QObject {
  Q_OBJECT

public:
  explicit ParWebrtc(const QString& nome, QObject* pai = nullptr);
  ~ParWebrtc() override;

  bool valido() const { return _webrtc != nullptr; }

  // Publisher side: the client's offer, keeping only codecs that can be handed on.
  void responder(const QString& sdpOferta, quint32 id);
  // Subscriber side: send one received track on a new sendonly transceiver, with the stream and
  // track ids a LiveKit client maps back to the participant and the track.
  void enviar(const std::shared_ptr<Encaminhamento>& origem, const QString& stream,
              const QString& trilha);
  // The layer of a simulcast track this subscriber wants.
  void definirQualidade(const std::shared_ptr<Encaminhamento>& origem, int qualidade);
  // Stops handing this track on; answers whether it was being sent here (renegotiate then).
  bool pararEnvio(const std::shared_ptr<Encaminhamento>& origem);
  void oferecer(quint32 id);
  void aplicarResposta(const QString& sdp);
  void adicionarCandidato(int indice, const QString& candidato);
  // The m-section of the last local answer with this mid, as negotiated codecs.
  Caps codecsDaResposta(const QString& mid) const;

Q_SIGNALS:
  void resposta(const QString& sdp, quint32 id);
  void oferta(const QString& sdp, quint32 id);
  void candidato(const QString& json);
  void conectado(bool ligado);
  void recebida(std::shared_ptr<sala::Encaminhamento> trilha);
  void falhou(const QString& motivo);

private:
  struct Envio {
    std::shared_ptr<Encaminhamento> origem;
    Gst<GstElement> fonte;
    Gst<GstObject> transceptor;
    QString stream;
    QString trilha;
  };
  struct Ponte;

  void _responderCom(const QString& gerada, quint32 id);
  void _sondarNiveis();
  void _localDefinida(const QString& sdp);
  void _candidatoLocal(int indice, const QString& linha);
  void _estado(int estado);
  void _padNovo(std::shared_ptr<Encaminhamento> e, bool esperouResposta = false);
  QString _ajustarOferta(const QString& sdp) const;

  QString _nome;
  Gst<GstElement> _pipeline;
  GstElement* _webrtc = nullptr; // owned by the pipeline
  Ponte* _ponte = nullptr;       // freed with the webrtcbin
  std::vector<Envio> _envios;
  std::vector<std::shared_ptr<Encaminhamento>> _semResposta;
  QStringList _mids; // of the local description, by m-line
  bool _localEnviada = false;
  bool _niveisSondados = false;
  QVector<QPair<int, QString>> _candidatosPendentes;
  QString _ofertaFiltrada;
  QString _ultimaResposta;
};

} // namespace sala
