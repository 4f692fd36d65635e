// The HTTP door of the stand-in media server: checks the access token of /rtc before the
// WebSocket upgrade (refusals are plain HTTP answers with a text body, as LiveKit's server gives
// them), answers /rtc/validate, and refuses the single-connection /rtc/v1 so SDKs fall back.
#pragma once

#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <QUrlQuery>
#include <QWebSocketServer>

#include "token_midia.h"

namespace sala {

// What a connection asked for in its query.
struct PedidoConexao {
  Reivindicacoes token;
  QByteArray tokenBruto;
  bool assinarAutomatico = true;
  int protocolo = 0;
  bool reconectar = false;
  QString sid;
};

class Entrada : public QObject {
  Q_OBJECT

public:
  Entrada(BuscaSegredo segredoDe, QObject* pai = nullptr);

  bool ouvir(quint16 porta);
  quint16 porta() const { return _tcp.serverPort(); }

Q_SIGNALS:
  // A verified connection, already upgraded; the receiver owns the socket.
  void conectado(QWebSocket* socket, const sala::PedidoConexao& pedido);

private:
  void _novaConexao();
  void _lerCabecalho(QTcpSocket* socket);
  void _responder(QTcpSocket* socket, int status, const QByteArray& corpo);
  void _aceito();

  BuscaSegredo _segredoDe;
  QTcpServer _tcp;
  QWebSocketServer _ws;
  // Verified requests waiting for their upgrade, by the client's port.
  QHash<quint16, PedidoConexao> _aguardando;
};

} // namespace sala
