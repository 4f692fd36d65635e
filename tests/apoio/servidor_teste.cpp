/*
 * Runs a loopback HTTP and WebSocket server inside the test, on the service's own connection
 * class. Each request is recorded, matched to an answer the test programmed, and sent back at
 * once, late or not at all. Upgraded sockets go to the WebSocket server, which keeps them and
 * collects their text frames. The waiting methods run the event loop, so server and client can
 * share the test's thread.
 */
#include "apoio/servidor_teste.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <functional>

namespace apoio {

namespace {

QString chave(const QByteArray& metodo, const QString& caminho) {
  return QString::fromLatin1(metodo) + QLatin1Char(' ') + caminho;
}

// The condition is tested before the deadline, so one that already holds succeeds even with ms at
// 0.
bool esperar(const std::function<bool()>& pronto, int ms) {
  QDeadlineTimer prazo(ms);
  while (!pronto()) {
    if (prazo.hasExpired()) return false;
    QTest::qWait(5);
  }
  return true;
}

} // namespace

// Undefined marks a body that is empty or not valid JSON, which keeps it distinct from an empty
// object.
QJsonValue Requisicao::json() const {
  QJsonParseError erro{};
  const auto doc = QJsonDocument::fromJson(corpo, &erro);
  if (erro.error != QJsonParseError::NoError) return QJsonValue(QJsonValue::Undefined);
  if (doc.isObject()) return doc.object();
  if (doc.isArray()) return doc.array();
  return QJsonValue(QJsonValue::Undefined);
}

Resposta Resposta::json(int status, const QJsonValue& corpo) {
  Resposta r;
  r.status = status;
  r.cabecalhos.append(
      qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
  // Any other value, such as null or a number, leaves the body empty under the JSON content type.
  if (corpo.isObject())
    r.corpo = QJsonDocument(corpo.toObject()).toJson(QJsonDocument::Compact);
  else if (corpo.isArray())
    r.corpo = QJsonDocument(corpo.toArray()).toJson(QJsonDocument::Compact);
  return r;
}

Resposta Resposta::texto(int status, const QByteArray& corpo, const QByteArray& tipo) {
  Resposta r;
  r.status = status;
  if (!tipo.isEmpty()) r.cabecalhos.append(qMakePair(QByteArray("Content-Type"), tipo));
  r.corpo = corpo;
  return r;
}

QList<Parte> separarMultipart(const QByteArray& tipo, const QByteArray& corpo) {
  return servico::separarMultipart(tipo, corpo).partes;
}

ServidorTeste::ServidorTeste(QObject* pai)
    : QObject(pai), wsServidor_(QStringLiteral("servidor_teste"), QWebSocketServer::NonSecureMode) {
  padrao_ = Resposta::json(
      404, QJsonObject{{QStringLiteral("message"), QStringLiteral("not programmed")}});
  // Every client is the program under test on this machine: no cap worth having.
  limites_.conexoesPorEndereco = 100000;
  limites_.conexoesTotais = 100000;
  // One signal may stand for several waiting sockets, hence the loop. As children of this server,
  // connections still open are deleted with it.
  connect(&tcp_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* s = tcp_.nextPendingConnection())
      (new servico::Conexao(s, *this, limites_))->setParent(this);
  });
  connect(&wsServidor_, &QWebSocketServer::newConnection, this, &ServidorTeste::aceitarWs);
  if (tcp_.listen(QHostAddress::LocalHost, 0)) porta_ = tcp_.serverPort();
}

ServidorTeste::~ServidorTeste() {
  // The sockets are destroyed after this body, with the other members; a signal they sent then
  // would run a lambda on a half-destroyed server.
  for (auto& w : ws_) w->disconnect(this);
}

QUrl ServidorTeste::url(const QString& caminho) const {
  // The path goes in last, so a percent escape in it, such as %20, is not taken for a place
  // marker.
  return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(porta_).arg(caminho));
}

QUrl ServidorTeste::urlWs(const QString& caminho) const {
  return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(porta_).arg(caminho));
}

void ServidorTeste::responder(const QByteArray& metodo, const QString& caminho, const Resposta& r) {
  // Replaces an earlier fixed answer for the same key and serves any number of requests.
  fixas_.insert(chave(metodo, caminho), r);
}

void ServidorTeste::enfileirar(const QByteArray& metodo, const QString& caminho,
                               const Resposta& r) {
  // Each queued answer serves one request, in the order added.
  filas_[chave(metodo, caminho)].push_back(r);
}

QList<Requisicao> ServidorTeste::requisicoes(const QByteArray& metodo,
                                             const QString& caminho) const {
  QList<Requisicao> saida;
  // The method must match exactly: "*" is a wildcard only when programming answers, not here.
  for (const auto& r : requisicoes_)
    if (r.metodo == metodo && r.caminho == caminho) saida.append(r);
  return saida;
}

bool ServidorTeste::esperarRequisicoes(int n, int ms) {
  // Counts all recorded requests, not just those after the call: with 2 already in, waiting for
  // one more takes n = 3.
  return esperar([&] { return requisicoes_.size() >= n; }, ms);
}

qint64 ServidorTeste::limiteDoCorpo(const QByteArray&, const QStringList&) const {
  return 256LL * 1024 * 1024;
}

void ServidorTeste::promover(QTcpSocket* socket) {
  // The socket must outlive the HTTP connection it came from, so it changes parent before the
  // handshake.
  socket->setParent(this);
  wsServidor_.handleConnection(socket);
}

void ServidorTeste::atender(servico::Pedido pedido, servico::Retorno retorno) {
  Requisicao r;
  r.metodo = pedido.metodo;
  r.caminho = pedido.caminho;
  r.caminhoCodificado = pedido.caminhoCodificado;
  r.consulta = pedido.consulta;
  r.cabecalhos = pedido.cabecalhos;
  r.corpo = pedido.corpo;
  const QByteArray tipo = r.cabecalho("content-type");
  if (tipo.toLower().startsWith("multipart/")) r.partes = separarMultipart(tipo, r.corpo);
  // Recorded before an answer is chosen, so requests left unanswered or dropped are counted too.
  requisicoes_.append(r);

  Resposta resposta = padrao_;
  // The exact method comes before "*", and within each key the queue before the fixed answer. With
  // a 500 queued and a 200 fixed for one key, the first request gets 500 and later ones 200.
  for (const QString& k : {chave(r.metodo, r.caminho), chave("*", r.caminho)}) {
    auto fila = filas_.find(k);
    if (fila != filas_.end() && !fila->empty()) {
      resposta = fila->front();
      fila->pop_front();
      break;
    }
    if (auto f = fixas_.constFind(k); f != fixas_.constEnd()) {
      resposta = *f;
      break;
    }
  }
  // The answer is already chosen, so a slot that programs another one here affects only later
  // requests.
  Q_EMIT requisicaoRecebida();
  enviar(retorno, resposta);
}

void ServidorTeste::enviar(const servico::Retorno& retorno, const Resposta& r) {
  if (r.semResposta) return; // the connection waits for an answer that never comes
  // Captured by value because a delayed answer runs after this call's references are gone.
  auto escrever = [retorno, r] {
    if (r.fecharSemResposta) {
      retorno.derrubar();
      return;
    }
    servico::Resposta saida;
    saida.status = r.status;
    saida.cabecalhos = r.cabecalhos;
    saida.corpo = r.corpo;
    retorno.responder(saida);
  };
  // With this server as the timer's context, a pending answer is discarded if the server is
  // destroyed first.
  if (r.atrasoMs > 0)
    QTimer::singleShot(r.atrasoMs, this, escrever);
  else
    escrever();
}

void ServidorTeste::aceitarWs() {
  while (wsServidor_.hasPendingConnections()) {
    std::unique_ptr<QWebSocket> ws(wsServidor_.nextPendingConnection());
    if (!ws) continue;
    // The handshake is already done here, so the client sees the connection open and then close;
    // it is neither kept nor announced.
    if (recusarWs) {
      ws->close();
      continue;
    }
    QWebSocket* w = ws.get();
    connect(w, &QWebSocket::textMessageReceived, this, [this](const QString& t) {
      frames_.append(t);
      Q_EMIT frameRecebido(t);
    });
    // Stored before the signal, so a slot can already find the connection.
    ws_.push_back(std::move(ws));
    Q_EMIT conexaoAberta();
  }
}

QList<QWebSocket*> ServidorTeste::conexoes() const {
  QList<QWebSocket*> saida;
  // Closed sockets stay in ws_, so the state decides which ones are listed.
  for (const auto& w : ws_)
    if (w->state() == QAbstractSocket::ConnectedState) saida.append(w.get());
  return saida;
}

void ServidorTeste::enviarATodos(const QString& texto) {
  for (auto* w : conexoes()) w->sendTextMessage(texto);
}

void ServidorTeste::fecharTodas() {
  for (auto* w : conexoes()) w->close();
}

bool ServidorTeste::esperarConexoes(int n, int ms) {
  // Counts connections accepted so far, closed ones included: after a drop, waiting for the first
  // reconnection takes n = 2.
  return esperar([&] { return static_cast<int>(ws_.size()) >= n; }, ms);
}

bool ServidorTeste::esperarFrames(int n, int ms) {
  // Frames from all connections share one list and one count.
  return esperar([&] { return frames_.size() >= n; }, ms);
}

} // namespace apoio
