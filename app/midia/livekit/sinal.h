#pragma once
// The signal connection of the LiveKit protocol ("v0": /rtc, two peer connections): one
// WebSocket, one binary protobuf message per frame, a join or resume handshake, keep-alive
// pings and a polite leave. What the messages mean is the room's business (sala_livekit).
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebSocket>

#include <deque>
#include <memory>
#include <optional>

#include "midia/livekit/livekit_sinal.pb.h"
#include "nucleo/relogio.h"
#include "nucleo/tarefa.h"

namespace midia::livekit {

struct OpcoesDoSinal {
  bool autoAssinar = true;
  int protocolo = 16;
  QString versao = QStringLiteral("0.1.0");
  nucleo::Milis limiteDaPrimeira = nucleo::Milis(10000); // connect + first message
};

// The server's first answer decoded, or none when the bytes are not a valid message.
std::optional<::livekit::SignalResponse> decodificarResposta(const QByteArray& bytes);

class Sinal final : public QObject {
  Q_OBJECT
public:
  explicit Sinal(nucleo::Relogio& relogio, OpcoesDoSinal opcoes = {}, QObject* pai = nullptr);
  ~Sinal() override;

  // The /rtc address for a base URL (ws or wss only; ErroMidia otherwise). The path is appended
  // to the base's own path; resuming adds reconnect=1 and the participant's sid.
  static QUrl endereco(const QUrl& base, const QString& token, const OpcoesDoSinal& opcoes,
                       const QString& sidParaRetomar = {});

  // Opens a fresh session: completes with the join answer, fails with ErroMidia.
  nucleo::Tarefa<::livekit::JoinResponse> entrar(QUrl base, QString token);
  // Resumes the session of sid: completes with the reconnect answer; a refusal fails with
  // ErroMidia and leaves recusouRetomada() true (the caller then joins afresh).
  nucleo::Tarefa<::livekit::ReconnectResponse> retomar(QUrl base, QString token, QString sid);

  bool aberto() const { return estado_ == Estado::aberto; }
  bool recusouRetomada() const { return recusouRetomada_; }
  void enviar(const ::livekit::SignalRequest& pedido);
  // Sends leave (client initiated) and closes; no perdido() afterwards.
  void sair();
  // Closes without a word; no perdido() afterwards.
  void fechar();
  qint64 rttMs() const { return rtt_; }

Q_SIGNALS:
  // Every message but the handshake's answer, in the order the server sent them. Those that
  // came before the answer (a refresh_token, an update) follow it once the caller has it.
  void recebeu(const ::livekit::SignalResponse& resposta);
  // The connection ended without our asking: closed, failed, silent past the ping timeout or
  // sent something that is not a signal message.
  void perdido(QString motivo);
  void handshakeTerminou(); // internal: the answer, a failure or the time limit

private:
  enum class Estado { fechado, abrindo, aberto };
  nucleo::Tarefa<::livekit::SignalResponse> abrir(QUrl endereco);
  void aoReceber(const QByteArray& bytes);
  void aoTexto(const QString& texto);
  void aoFechar();
  void falhar(const QString& motivo);
  void iniciarPings(int intervaloS, int limiteS);
  void pingar();
  void descartarSocket();
  void entregarRetidas(quint64 geracao);

  nucleo::Relogio& relogio_;
  OpcoesDoSinal opcoes_;
  std::unique_ptr<QWebSocket> ws_;
  Estado estado_ = Estado::fechado;
  std::optional<::livekit::SignalResponse> primeira_;
  // Messages that arrived before the caller had the answer, delivered after it in order.
  std::deque<::livekit::SignalResponse> retidas_;
  quint64 geracao_ = 0; // one per socket: a late delivery never reaches the next session
  QString erroDoHandshake_;
  bool recusouRetomada_ = false;
  std::unique_ptr<nucleo::Temporizador> limite_;
  std::unique_ptr<nucleo::Temporizador> ping_;
  std::unique_ptr<nucleo::Temporizador> silencio_;
  nucleo::Milis intervaloDoPing_{0};
  nucleo::Milis limiteDoSilencio_{0};
  qint64 rtt_ = 0;
};

} // namespace midia::livekit
