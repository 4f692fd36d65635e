/*
 * Keeps one WebSocket to the service alive and turns its text frames into signals. conectar opens
 * the socket and sends the token once connected; quadro acts on what lerQuadro makes of a frame;
 * caiu clears a lost socket and arms the timer, which leads back to conectar. A null ws_ means
 * that no connection or attempt exists, and encerrado_ keeps conectar from opening another.
 */
#include "eventos.h"

#include <QJsonDocument>
#include <QWebSocket>

#include <algorithm>

Eventos::Eventos(QString base, QString token, nucleo::Relogio* relogio, plataforma::Ciclo* ciclo,
                 QObject* pai)
    : QObject(pai),
      base_(std::move(base)),
      token_(std::move(token)),
      ciclo_(ciclo),
      espera_(relogio->temporizador()) {
  connect(espera_.get(), &nucleo::Temporizador::disparou, this, &Eventos::conectar);
  if (ciclo) connect(ciclo, &plataforma::Ciclo::mudou, this, &Eventos::cicloMudou);
  conectar();
}

Eventos::~Eventos() {
  dispose();
}

QUrl Eventos::endereco(const QString& base) {
  QUrl u(base);
  u.setScheme(u.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
  u.setPath(QStringLiteral("/api/events"));
  u.setQuery(QString());
  u.setFragment(QString());
  u.setUserInfo(QString());
  return u;
}

void Eventos::conectar() {
  // ws_ is set from the first attempt, not from success, so the timer, a resume and reconectar can
  // never open two sockets.
  if (encerrado_ || token_.isEmpty() || ws_) return;
  ws_ = std::make_unique<QWebSocket>();
  QWebSocket* ws = ws_.get();
  const QString quadroToken = QString::fromUtf8(
      QJsonDocument(QJsonObject{{QStringLiteral("token"), token_}}).toJson(QJsonDocument::Compact));
  connect(ws, &QWebSocket::connected, this,
          [ws, quadroToken] { ws->sendTextMessage(quadroToken); });
  connect(ws, &QWebSocket::textMessageReceived, this, &Eventos::quadro);
  connect(ws, &QWebSocket::disconnected, this, &Eventos::caiu);
  connect(ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, &Eventos::caiu);
  ws->open(endereco(base_));
}

Eventos::Quadro Eventos::lerQuadro(const QString& texto) {
  if (texto == QLatin1String("pong")) return {};
  const auto doc = QJsonDocument::fromJson(texto.toUtf8());
  if (!doc.isObject()) return {};
  QJsonObject o = doc.object();
  const QString t = o.value(QLatin1String("t")).toString();
  if (t == QLatin1String("ready")) return {Quadro::Tipo::pronto, {}};
  if (t == QLatin1String("denied")) return {Quadro::Tipo::recusado, {}};
  // An object whose "t" is missing or is not text also lands here, since toString then gives "".
  return {Quadro::Tipo::evento, std::move(o)};
}

void Eventos::quadro(const QString& texto) {
  Quadro q = lerQuadro(texto);
  switch (q.tipo) {
    case Quadro::Tipo::nada:
      break;
    case Quadro::Tipo::pronto:
      // Reset on "ready", not on connecting: a service that accepts sockets but drops them still
      // gets longer waits.
      tentativas_ = 0;
      mudar(true);
      break;
    case Quadro::Tipo::recusado:
      // The service closes the connection itself; nothing reconnects after that.
      encerrado_ = true;
      break;
    case Quadro::Tipo::evento:
      Q_EMIT avisos(q.evento);
      break;
  }
}

void Eventos::caiu() {
  // An error and the end of the stream both arrive for one drop: act once.
  if (!ws_) return;
  ws_->disconnect(this);
  // We may be inside one of its signals.
  ws_.release()->deleteLater();
  // Told before the encerrado_ test, so a refused token also shows as the stream going down.
  mudar(false);
  if (encerrado_) return;
  // The waits run 2, 4, 8, 16, 32 and then 60 seconds: 2 << 5 is 64, cut to 60, and the clamp on
  // passo keeps the shift small however high tentativas_ goes.
  const int passo = std::clamp(tentativas_, 0, 5);
  const int segundos = std::clamp(2 << passo, 2, 60);
  ++tentativas_;
  espera_->iniciar(std::chrono::seconds(segundos));
}

void Eventos::mudar(bool valor) {
  if (valor == ligado_) return;
  ligado_ = valor;
  Q_EMIT mudou();
}

void Eventos::cicloMudou(plataforma::EstadoApp estado) {
  const bool novo =
      estado == plataforma::EstadoApp::ativo || estado == plataforma::EstadoApp::inativo;
  // ativo_ starts true and inativo counts as foreground, so only a return from another state gives
  // a "resume".
  const bool voltou = novo && !ativo_;
  ativo_ = novo;
  if (!voltou) return;
  Q_EMIT avisos(QJsonObject{{QStringLiteral("t"), QStringLiteral("resume")}});
  if (!ws_ && !encerrado_) {
    espera_->parar();
    tentativas_ = 0;
    conectar();
  }
}

void Eventos::reconectar() {
  if (ws_ || encerrado_) return;
  espera_->parar();
  tentativas_ = 0;
  conectar();
}

void Eventos::dispose() {
  encerrado_ = true;
  if (ciclo_) ciclo_->disconnect(this);
  if (espera_) espera_->parar();
  if (ws_) {
    // Cut off first, so that closing cannot call caiu and arm the timer again.
    ws_->disconnect(this);
    QWebSocket* ws = ws_.release();
    // A socket still connecting has nothing to close politely.
    if (ws->state() == QAbstractSocket::ConnectedState)
      ws->close();
    else
      ws->abort();
    ws->deleteLater();
  }
  // Nobody hears from a disposed stream again.
  disconnect();
  ligado_ = false;
}
