/*
 * Runs one WebSocket session at a time: builds the address, performs the handshake as a coroutine,
 * keeps the link alive and hands on decoded messages. entrar and retomar await abrir, which sleeps
 * until aoReceber stores an answer in primeira_ or falhar stores an error, both announced by
 * handshakeTerminou. Later messages leave through recebeu, after any held back in retidas_. Socket
 * errors, expired limits and bad frames meet in falhar, which tears the session down before
 * telling anyone.
 */
#include "midia/livekit/sinal.h"

#include "midia/livekit/espera.h"

#include <QCoroSignal>
#include <QDateTime>
#include <QNetworkRequest>
#include <QUrlQuery>

#include "midia/cliente/cliente.h"
#include "nucleo/guarda.h"

namespace midia::livekit {

namespace {

const QString kInvalida = QStringLiteral("O servidor de mídia enviou uma mensagem inválida.");
const QString kSemConexao = QStringLiteral("Não foi possível conectar ao servidor de mídia.");
const QString kSemResposta = QStringLiteral("O servidor de mídia não respondeu a tempo.");
const QString kRecusou = QStringLiteral("O servidor de mídia recusou a entrada na sala.");
const QString kCaiu = QStringLiteral("A conexão com o servidor de mídia caiu.");
const QString kCalado = QStringLiteral("O servidor de mídia parou de responder.");

// Reads the system clock, not relogio_: a RelogioManual drives the ping timers but not the
// timestamps inside the pings.
qint64 agoraMs() {
  return QDateTime::currentMSecsSinceEpoch();
}

// Timers may be dropped from inside their own signal: stop now, delete later.
void soltar(std::unique_ptr<nucleo::Temporizador>& t) {
  // Null is fine, so teardown can drop timers that were never started.
  if (!t) return;
  t->parar();
  t.release()->deleteLater();
}

} // namespace

std::optional<::livekit::SignalResponse> decodificarResposta(const QByteArray& bytes) {
  ::livekit::SignalResponse r;
  // Zero bytes are a valid protobuf encoding, so an empty frame gives a message with no case set,
  // not nullopt.
  if (!r.ParseFromArray(bytes.constData(), static_cast<int>(bytes.size()))) return std::nullopt;
  return r;
}

Sinal::Sinal(nucleo::Relogio& relogio, OpcoesDoSinal opcoes, QObject* pai)
    : QObject(pai), relogio_(relogio), opcoes_(std::move(opcoes)) {}

Sinal::~Sinal() {
  descartarSocket();
}

QUrl Sinal::endereco(const QUrl& base, const QString& token, const OpcoesDoSinal& opcoes,
                     const QString& sidParaRetomar) {
  const QString esquema = base.scheme().toLower();
  if (!base.isValid() || (esquema != QStringLiteral("ws") && esquema != QStringLiteral("wss")) ||
      base.host().isEmpty())
    throw ErroMidia(QStringLiteral("O endereço do servidor de mídia não é válido."));
  QUrl url = base;
  QString caminho = url.path();
  while (caminho.endsWith(QLatin1Char('/'))) caminho.chop(1);
  // With the trailing slashes cut, a base path of "/midia/" gives "/midia/rtc", and "/" or an
  // empty path gives "/rtc".
  url.setPath(caminho + QStringLiteral("/rtc"));
  url.setFragment({});
  QUrlQuery q(base.query());
  // Replaces a parameter of the same name already in the base URL, so none appears twice. The
  // value is encoded first because QUrlQuery leaves "+" alone and many servers read that as a
  // space: "a+b" goes out as "a%2Bb".
  auto por = [&q](const QString& nome, const QString& valor) {
    q.removeAllQueryItems(nome);
    q.addQueryItem(nome, QString::fromUtf8(QUrl::toPercentEncoding(valor)));
  };
  por(QStringLiteral("access_token"), token);
  por(QStringLiteral("auto_subscribe"),
      opcoes.autoAssinar ? QStringLiteral("1") : QStringLiteral("0"));
  por(QStringLiteral("sdk"), QStringLiteral("cpp"));
  por(QStringLiteral("version"), opcoes.versao);
  por(QStringLiteral("protocol"), QString::number(opcoes.protocolo));
  por(QStringLiteral("adaptive_stream"), QStringLiteral("0"));
  if (!sidParaRetomar.isEmpty()) {
    por(QStringLiteral("reconnect"), QStringLiteral("1"));
    por(QStringLiteral("sid"), sidParaRetomar);
  }
  url.setQuery(q.query(QUrl::FullyEncoded), QUrl::StrictMode);
  return url;
}

// The common teardown, harmless when already closed. Ping settings and the last round trip survive
// it, which a resume relies on; the new geracao_ makes a queued entregarRetidas of the old session
// do nothing.
void Sinal::descartarSocket() {
  soltar(limite_);
  soltar(ping_);
  soltar(silencio_);
  if (ws_) {
    // Must come before abort(), which can emit disconnected and would re-enter falhar through
    // aoFechar. Deletion is deferred because we may be inside one of the socket's own signals.
    ws_->disconnect(this);
    auto* ws = ws_.release();
    ws->abort();
    ws->deleteLater();
  }
  retidas_.clear();
  ++geracao_;
  estado_ = Estado::fechado;
}

nucleo::Tarefa<::livekit::SignalResponse> Sinal::abrir(QUrl endereco) {
  descartarSocket();
  primeira_.reset();
  erroDoHandshake_.clear();
  recusouRetomada_ = false;
  ws_ = std::make_unique<QWebSocket>();
  auto* ws = ws_.get();
  connect(ws, &QWebSocket::binaryMessageReceived, this, &Sinal::aoReceber);
  connect(ws, &QWebSocket::textMessageReceived, this, &Sinal::aoTexto);
  connect(ws, &QWebSocket::disconnected, this, &Sinal::aoFechar);
  connect(ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
          [this](QAbstractSocket::SocketError) {
            // The message of a failed upgrade names the address, token included: never pass it on.
            falhar(estado_ == Estado::abrindo ? kSemConexao : kCaiu);
          });
  limite_ = relogio_.temporizador();
  connect(limite_.get(), &nucleo::Temporizador::disparou, this, [this] { falhar(kSemResposta); });
  limite_->iniciar(opcoes_.limiteDaPrimeira);
  // Set before open(): falhar ignores everything while the state is fechado, so an early error
  // would otherwise be lost.
  estado_ = Estado::abrindo;
  QNetworkRequest pedido(endereco);
  ws->open(pedido);

  // This object may be destroyed while the coroutine sleeps, so no member may be touched after the
  // co_await until vivo is checked.
  auto vivo = nucleo::guarda(this);
  co_await esperarSinal(this, &Sinal::handshakeTerminou);
  if (!vivo) throw ErroMidia(kSemConexao);
  soltar(limite_);
  // The answer may have come and the connection failed before we resumed.
  if (!primeira_ || estado_ != Estado::abrindo) {
    const QString erro = erroDoHandshake_.isEmpty() ? kSemConexao : erroDoHandshake_;
    descartarSocket();
    throw ErroMidia(erro);
  }
  estado_ = Estado::aberto;
  if (!retidas_.empty()) {
    // After the caller has taken the answer: its coroutine goes on before the event loop does.
    QMetaObject::invokeMethod(
        this, [this, g = geracao_] { entregarRetidas(g); }, Qt::QueuedConnection);
  }
  // The optional stays engaged after the move; abrir resets it before the next handshake.
  co_return std::move(*primeira_);
}

void Sinal::entregarRetidas(quint64 geracao) {
  // A handler may close the connection (or open the next one) while we deliver.
  while (geracao == geracao_ && estado_ == Estado::aberto && !retidas_.empty()) {
    // Moved out of the queue before the emit: a handler that closes the connection clears
    // retidas_, and a reference into it would dangle.
    const auto r = std::move(retidas_.front());
    retidas_.pop_front();
    Q_EMIT recebeu(r);
  }
}

nucleo::Tarefa<::livekit::JoinResponse> Sinal::entrar(QUrl base, QString token) {
  const QUrl url = endereco(base, token, opcoes_);
  auto vivo = nucleo::guarda(this);
  auto primeira = co_await abrir(url);
  if (!vivo) throw ErroMidia(kSemConexao);
  if (primeira.message_case() != ::livekit::SignalResponse::kJoin) {
    // abrir succeeded, so the socket is open even though the answer is the wrong one; it has to be
    // dropped before throwing.
    descartarSocket();
    throw ErroMidia(primeira.message_case() == ::livekit::SignalResponse::kLeave ? kRecusou
                                                                                 : kInvalida);
  }
  iniciarPings(primeira.join().ping_interval(), primeira.join().ping_timeout());
  co_return std::move(*primeira.mutable_join());
}

nucleo::Tarefa<::livekit::ReconnectResponse> Sinal::retomar(QUrl base, QString token, QString sid) {
  const QUrl url = endereco(base, token, opcoes_, sid);
  auto vivo = nucleo::guarda(this);
  auto primeira = co_await abrir(url);
  if (!vivo) throw ErroMidia(kSemConexao);
  if (primeira.message_case() != ::livekit::SignalResponse::kReconnect) {
    // Only a leave counts as a refusal. Another wrong answer, such as a join, also throws but
    // leaves the flag false.
    recusouRetomada_ = primeira.message_case() == ::livekit::SignalResponse::kLeave;
    descartarSocket();
    throw ErroMidia(recusouRetomada_ ? kRecusou : kInvalida);
  }
  // The ping settings of the join still hold.
  iniciarPings(0, 0);
  co_return std::move(*primeira.mutable_reconnect());
}

// With 10 and 20 a ping goes out every 10000 ms and the session fails after 20000 ms without a
// valid message. Unless both values are positive, the stored settings stay as they are.
void Sinal::iniciarPings(int intervaloS, int limiteS) {
  // A resume keeps the settings of the join; zero means the server asked for none.
  if (intervaloS > 0 && limiteS > 0) {
    intervaloDoPing_ = nucleo::Milis(intervaloS * 1000);
    limiteDoSilencio_ = nucleo::Milis(limiteS * 1000);
  }
  // Without an interval neither timer is made, which is why aoReceber tests silencio_ before
  // restarting it.
  if (intervaloDoPing_.count() <= 0) return;
  ping_ = relogio_.temporizador();
  connect(ping_.get(), &nucleo::Temporizador::disparou, this, &Sinal::pingar);
  ping_->iniciar(intervaloDoPing_, true);
  silencio_ = relogio_.temporizador();
  connect(silencio_.get(), &nucleo::Temporizador::disparou, this, [this] { falhar(kCalado); });
  silencio_->iniciar(limiteDoSilencio_);
}

void Sinal::pingar() {
  if (!aberto()) return;
  ::livekit::SignalRequest p;
  p.mutable_ping_req()->set_timestamp(agoraMs());
  p.mutable_ping_req()->set_rtt(rtt_);
  enviar(p);
}

// Drops the request without notice unless the session is open, so nothing can be sent during the
// handshake.
void Sinal::enviar(const ::livekit::SignalRequest& pedido) {
  if (!ws_ || estado_ != Estado::aberto) return;
  std::string bytes;
  if (!pedido.SerializeToString(&bytes)) return;
  ws_->sendBinaryMessage(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void Sinal::sair() {
  if (ws_ && estado_ == Estado::aberto) {
    ::livekit::SignalRequest p;
    p.mutable_leave()->set_reason(::livekit::CLIENT_INITIATED);
    p.mutable_leave()->set_action(::livekit::LeaveRequest::DISCONNECT);
    enviar(p);
    // Let the leave and the close frame go out before the socket goes.
    auto* ws = ws_.release();
    ws->disconnect(this);
    connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
    // The timer is a child of the socket and goes with it.
    nucleo::Temporizador* resto = relogio_.temporizador(ws).release();
    connect(resto, &nucleo::Temporizador::disparou, ws, &QObject::deleteLater);
    // Deletes the socket after two seconds if the peer never completes the close.
    resto->iniciar(nucleo::Milis(2000));
    ws->close(QWebSocketProtocol::CloseCodeNormal);
  }
  descartarSocket();
}

void Sinal::fechar() {
  descartarSocket();
}

void Sinal::aoReceber(const QByteArray& bytes) {
  auto resposta = decodificarResposta(bytes);
  if (!resposta) {
    falhar(kInvalida);
    return;
  }
  // Any valid message proves the server alive, not just a pong.
  if (silencio_) silencio_->iniciar(limiteDoSilencio_);
  if (resposta->message_case() == ::livekit::SignalResponse::kPongResp) {
    // A ping stamped 1000 whose pong is read at 1045 gives 45 ms. The floor of zero covers a
    // system clock set back in between.
    rtt_ = std::max<qint64>(0, agoraMs() - resposta->pong_resp().last_ping_timestamp());
    return;
  }
  if (estado_ == Estado::abrindo) {
    // A server may send more right behind its answer (LiveKit sends a refresh_token and
    // updates at once): only join, reconnect or leave answer; the rest waits its turn, also
    // after the answer until the caller has resumed with it.
    const auto caso = resposta->message_case();
    const bool responde = caso == ::livekit::SignalResponse::kJoin ||
                          caso == ::livekit::SignalResponse::kReconnect ||
                          caso == ::livekit::SignalResponse::kLeave;
    if (primeira_ || !responde) {
      retidas_.push_back(std::move(*resposta));
      return;
    }
    primeira_ = std::move(*resposta);
    Q_EMIT handshakeTerminou();
    return;
  }
  if (!retidas_.empty()) {
    retidas_.push_back(std::move(*resposta));
    return;
  }
  Q_EMIT recebeu(*resposta);
}

void Sinal::aoTexto(const QString&) {
  // We only speak binary; a text frame is not something this server should send us.
  falhar(kInvalida);
}

void Sinal::aoFechar() {
  falhar(estado_ == Estado::abrindo ? kSemConexao : kCaiu);
}

// One broken connection can raise both error and disconnected; the first call closes the state, so
// the second returns early and a single reason is reported. The signal comes last because its
// listener may start a new session at once.
void Sinal::falhar(const QString& motivo) {
  const Estado antes = estado_;
  if (antes == Estado::fechado) return;
  descartarSocket();
  if (antes == Estado::abrindo) {
    erroDoHandshake_ = motivo;
    Q_EMIT handshakeTerminou();
  } else {
    Q_EMIT perdido(motivo);
  }
}

} // namespace midia::livekit
