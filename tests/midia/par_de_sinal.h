/*
 * Runs on the event loop of the test's thread, so traffic moves only while that loop turns, as it
 * does in esperarPedidos. For a new socket the handlers are connected first, then aoConectar runs,
 * then conectou is emitted; a test must therefore set aoConectar before its client connects. A
 * parsed request is stored in recebidos before chegou is emitted, so a listener finds it there at
 * once.
 */
#pragma once
// A scripted LiveKit signal peer for tests: a real WebSocket server on 127.0.0.1 that records
// the upgrade address and every SignalRequest, and sends what the test tells it to.
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>
#include <vector>

#include "midia/livekit/livekit_sinal.pb.h"

namespace teste {

class ParDeSinal : public QObject {
  Q_OBJECT
public:
  ParDeSinal() : servidor_(QStringLiteral("sinal"), QWebSocketServer::NonSecureMode) {
    // Port 0 lets the system pick a free one; url() reads it back.
    servidor_.listen(QHostAddress::LocalHost, 0);
    connect(&servidor_, &QWebSocketServer::newConnection, this, [this] {
      while (auto* ws = servidor_.nextPendingConnection()) {
        // The server hands over the socket here; conexoes keeps it after it closes, so ultima()
        // may return a closed one.
        conexoes.emplace_back(ws);
        enderecos << ws->requestUrl();
        connect(ws, &QWebSocket::binaryMessageReceived, this, [this, ws](const QByteArray& b) {
          ::livekit::SignalRequest r;
          // A message that does not parse is dropped without a signal.
          if (!r.ParseFromArray(b.constData(), static_cast<int>(b.size()))) return;
          // Pings answered here are not recorded, so they do not disturb tests that count
          // requests. With responderPings off they reach recebidos like the rest.
          if (r.message_case() == ::livekit::SignalRequest::kPingReq && responderPings) {
            ::livekit::SignalResponse p;
            p.mutable_pong_resp()->set_last_ping_timestamp(r.ping_req().timestamp());
            ws->sendBinaryMessage(bytes(p));
            return;
          }
          recebidos.push_back(r);
          Q_EMIT chegou();
        });
        connect(ws, &QWebSocket::disconnected, this, [this, ws] {
          codigosDeFechamento << ws->closeCode();
          Q_EMIT fechou();
        });
        if (aoConectar) aoConectar(ws);
        Q_EMIT conectou();
      }
    });
  }

  QUrl url(const QString& caminho = QStringLiteral("/")) const {
    return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(servidor_.serverPort()).arg(caminho));
  }
  QWebSocket* ultima() const { return conexoes.empty() ? nullptr : conexoes.back().get(); }

  static QByteArray bytes(const ::livekit::SignalResponse& r) {
    std::string s;
    r.SerializeToString(&s);
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
  }
  void enviar(const ::livekit::SignalResponse& r) {
    // Without a connection so far, the message is dropped.
    if (auto* ws = ultima()) ws->sendBinaryMessage(bytes(r));
  }
  static ::livekit::SignalResponse entrada(const QString& sid = QStringLiteral("PA_eu")) {
    ::livekit::SignalResponse r;
    auto* j = r.mutable_join();
    j->mutable_room()->set_sid("RM_sala");
    j->mutable_room()->set_name("sala");
    j->mutable_participant()->set_sid(sid.toStdString());
    j->mutable_participant()->set_identity("eu");
    j->set_ping_interval(5);
    j->set_ping_timeout(15);
    j->mutable_server_info()->set_version("1.0");
    j->set_subscriber_primary(true);
    return r;
  }
  // Waits until n requests in all have arrived.
  bool esperarPedidos(size_t n, int ms = 5000) {
    // Counts from the start of the peer's life, not from this call; false means the time ran out.
    return QTest::qWaitFor([&] { return recebidos.size() >= n; }, ms);
  }

  // Called for each new connection (e.g. to answer the join at once).
  std::function<void(QWebSocket*)> aoConectar;
  bool responderPings = true; // like a server; off to see the pings themselves
  std::vector<std::unique_ptr<QWebSocket>> conexoes;
  QList<QUrl> enderecos;
  std::vector<::livekit::SignalRequest> recebidos;
  QList<QWebSocketProtocol::CloseCode> codigosDeFechamento;

Q_SIGNALS:
  void conectou();
  void chegou();
  void fechou();

private:
  QWebSocketServer servidor_;
};

} // namespace teste
