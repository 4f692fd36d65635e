/*
 * Listens on the loopback address, inspects each request head by peeking, and then either answers
 * in plain HTTP and closes or passes the still unread socket to the WebSocket server. A verified
 * request waits in _aguardando under the client's port from _lerCabecalho until _aceito takes it
 * out and emits conectado with the upgraded socket. Nothing may read from the socket before that
 * handover, or the handshake would lose its head.
 */
#include "entrada.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>

#include <cstdio>

namespace sala {

namespace {

constexpr qsizetype maximoCabecalho = 16 * 1024;

QByteArray frase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    default:
      return "Error";
  }
}

// An absent item gives padrao. A present one is true only as "1" or "true", so "auto_subscribe="
// is false although its default is true.
bool verdadeiro(const QUrlQuery& q, const QString& nome, bool padrao) {
  if (!q.hasQueryItem(nome)) return padrao;
  const auto v = q.queryItemValue(nome);
  return v == u"1" || v == u"true";
}

} // namespace

Entrada::Entrada(BuscaSegredo segredoDe, QObject* pai)
    : QObject(pai),
      _segredoDe(std::move(segredoDe)),
      _ws(QStringLiteral("corvale_sala"), QWebSocketServer::NonSecureMode) {
  connect(&_tcp, &QTcpServer::pendingConnectionAvailable, this, &Entrada::_novaConexao);
  connect(&_ws, &QWebSocketServer::newConnection, this, &Entrada::_aceito);
}

bool Entrada::ouvir(quint16 porta) {
  // With port 0 the system picks a free one, which porta() then reports.
  return _tcp.listen(QHostAddress::LocalHost, porta);
}

void Entrada::_novaConexao() {
  while (auto* socket = _tcp.nextPendingConnection()) {
    // A head may arrive in pieces, so each arrival looks at all bytes from the start until the
    // blank line is there.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _lerCabecalho(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }
}

// Reads the request head without consuming it, so the WebSocket server can read it again.
void Entrada::_lerCabecalho(QTcpSocket* socket) {
  const QByteArray visto = socket->peek(maximoCabecalho);
  const auto fim = visto.indexOf("\r\n\r\n");
  if (fim < 0) {
    // peek returns at most maximoCabecalho bytes, so a full result without a blank line can never
    // become complete.
    if (visto.size() >= maximoCabecalho) _responder(socket, 400, "cabeçalho grande demais");
    return;
  }
  // The bytes stay in the socket, so a further readyRead would handle the same request twice.
  disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
  const auto linhas = visto.first(fim).split('\n');
  const auto partes = linhas.value(0).trimmed().split(' ');
  if (partes.size() != 3) return _responder(socket, 400, "pedido malformado");
  const QByteArray& metodo = partes[0];
  const QUrl url(QString::fromLatin1(partes[1]));
  QHash<QByteArray, QByteArray> cabecalhos;
  for (qsizetype i = 1; i < linhas.size(); ++i) {
    const auto dois = linhas[i].indexOf(':');
    // Lines without a name before the colon are skipped. Names are kept in lower case for the
    // lookups below, and a repeated header keeps its last value.
    if (dois > 0)
      cabecalhos.insert(linhas[i].first(dois).trimmed().toLower(),
                        linhas[i].sliced(dois + 1).trimmed());
  }
  const QString caminho = url.path();
  const bool atualiza = cabecalhos.value("upgrade").toLower() == "websocket";
  const bool validar = caminho.endsWith(u"/rtc/validate");
  if (caminho.endsWith(u"/rtc/v1") || caminho.endsWith(u"/rtc/v1/validate"))
    return _responder(socket, 404, "only the dual peer connection signal path is served here");
  // Only the end of the path is compared, so a prefix before /rtc is accepted.
  if (!validar && !caminho.endsWith(u"/rtc")) return _responder(socket, 404, "not found");
  if (metodo != "GET") return _responder(socket, 405, "method not allowed");
  if (!validar && !atualiza) return _responder(socket, 404, "not found");

  const QUrlQuery consulta(url);
  QByteArray token;
  if (cabecalhos.contains("authorization")) {
    const auto valor = cabecalhos.value("authorization");
    if (!valor.startsWith("Bearer "))
      return _responder(socket, 401, "invalid authorization header");
    // Seven is the length of "Bearer ". When the header is present the query's access_token is not
    // consulted.
    token = valor.sliced(7).trimmed();
  } else {
    token = consulta.queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded).toLatin1();
  }
  if (token.isEmpty()) return _responder(socket, 401, "no permissions to access the room");
  const auto v = verificarToken(token, _segredoDe, QDateTime::currentSecsSinceEpoch());
  if (!v.reivindicacoes) return _responder(socket, v.status, v.erro.toUtf8());
  if (validar) return _responder(socket, 200, "success");

  PedidoConexao pedido;
  pedido.token = *v.reivindicacoes;
  pedido.tokenBruto = token;
  pedido.assinarAutomatico = verdadeiro(consulta, QStringLiteral("auto_subscribe"), true);
  pedido.protocolo = consulta.queryItemValue(QStringLiteral("protocol")).toInt();
  pedido.reconectar = verdadeiro(consulta, QStringLiteral("reconnect"), false);
  pedido.sid = consulta.queryItemValue(QStringLiteral("sid"));
  // Stored before the handover because _aceito gets a QWebSocket, and the peer port is what links
  // it to this socket.
  _aguardando.insert(socket->peerPort(), pedido);
  // The WebSocket server works with the socket from here on, so the deleteLater set in
  // _novaConexao must no longer fire.
  disconnect(socket, &QTcpSocket::disconnected, socket, nullptr);
  _ws.handleConnection(socket);
}

void Entrada::_responder(QTcpSocket* socket, int status, const QByteArray& corpo) {
  // CORVALE_SALA_DEPURAR=1: which requests were refused (never the token).
  static const bool depurar = qEnvironmentVariableIntValue("CORVALE_SALA_DEPURAR") == 1;
  if (depurar) std::fprintf(stderr, "--- HTTP %d: %s\n", status, corpo.constData());
  disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
  socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + frase(status) +
                "\r\nContent-Type: text/plain; charset=utf-8\r\nAccess-Control-Allow-Origin: *"
                "\r\nConnection: close\r\nContent-Length: " +
                QByteArray::number(corpo.size()) + "\r\n\r\n" + corpo);
  // Closes only after the pending answer has been written out.
  socket->disconnectFromHost();
}

void Entrada::_aceito() {
  while (auto* ws = _ws.nextPendingConnection()) {
    // take gives a default request when the port has no entry; its empty identidade leads to the
    // abort below.
    const auto pedido = _aguardando.take(ws->peerPort());
    if (pedido.token.identidade.isEmpty()) {
      ws->abort();
      ws->deleteLater();
      continue;
    }
    Q_EMIT conectado(ws, pedido);
  }
}

} // namespace sala
