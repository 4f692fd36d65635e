#include "apoio/servidor_teste.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <functional>

namespace apoio {

namespace {

QByteArray nomeDoMetodo(QHttpServerRequest::Method m) {
  switch (m) {
    case QHttpServerRequest::Method::Get:
      return "GET";
    case QHttpServerRequest::Method::Put:
      return "PUT";
    case QHttpServerRequest::Method::Delete:
      return "DELETE";
    case QHttpServerRequest::Method::Post:
      return "POST";
    case QHttpServerRequest::Method::Head:
      return "HEAD";
    case QHttpServerRequest::Method::Options:
      return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
      return "PATCH";
    default:
      return "OTHER";
  }
}

QString chave(const QByteArray& metodo, const QString& caminho) {
  return QString::fromLatin1(metodo) + QLatin1Char(' ') + caminho;
}

QByteArray parametro(const QByteArray& cabecalho, const QByteArray& nome) {
  for (QByteArray parte : cabecalho.split(';')) {
    parte = parte.trimmed();
    if (parte.toLower().startsWith(nome + '=')) {
      QByteArray v = parte.mid(nome.size() + 1);
      if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"')) v = v.mid(1, v.size() - 2);
      return v;
    }
  }
  return {};
}

bool esperar(const std::function<bool()>& pronto, int ms) {
  QDeadlineTimer prazo(ms);
  while (!pronto()) {
    if (prazo.hasExpired()) return false;
    QTest::qWait(5);
  }
  return true;
}

} // namespace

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
  QList<Parte> partes;
  const QByteArray fronteira = parametro(tipo, "boundary");
  if (fronteira.isEmpty()) return partes;
  const QByteArray marca = "--" + fronteira;
  qsizetype pos = corpo.indexOf(marca);
  while (pos >= 0) {
    pos += marca.size();
    if (corpo.mid(pos, 2) == "--") break;
    pos += 2; // CRLF after the boundary
    const qsizetype fimCab = corpo.indexOf("\r\n\r\n", pos);
    if (fimCab < 0) break;
    const qsizetype proxima = corpo.indexOf("\r\n" + marca, fimCab + 4);
    if (proxima < 0) break;
    Parte p;
    for (const QByteArray& linha : corpo.mid(pos, fimCab - pos).split('\n')) {
      const QByteArray l = linha.trimmed();
      const qsizetype dois = l.indexOf(':');
      if (dois < 0) continue;
      const QByteArray nome = l.left(dois).trimmed().toLower();
      const QByteArray valor = l.mid(dois + 1).trimmed();
      if (nome == "content-disposition") {
        p.nome = parametro(valor, "name");
        p.arquivo = parametro(valor, "filename");
      } else if (nome == "content-type") {
        p.tipo = valor;
      }
    }
    p.dados = corpo.mid(fimCab + 4, proxima - fimCab - 4);
    partes.append(p);
    pos = corpo.indexOf(marca, proxima + 2);
  }
  return partes;
}

ServidorTeste::ServidorTeste(QObject* pai) : QAbstractHttpServer(pai) {
  padrao_ = Resposta::json(
      404, QJsonObject{{QStringLiteral("message"), QStringLiteral("not programmed")}});
  porta_ = listen(QHostAddress::LocalHost, 0);
  connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &ServidorTeste::aceitarWs);
}

ServidorTeste::~ServidorTeste() {
  for (auto& w : ws_) w->disconnect(this);
}

QUrl ServidorTeste::url(const QString& caminho) const {
  return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(porta_).arg(caminho));
}

QUrl ServidorTeste::urlWs(const QString& caminho) const {
  return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(porta_).arg(caminho));
}

void ServidorTeste::responder(const QByteArray& metodo, const QString& caminho, const Resposta& r) {
  fixas_.insert(chave(metodo, caminho), r);
}

void ServidorTeste::enfileirar(const QByteArray& metodo, const QString& caminho,
                               const Resposta& r) {
  filas_[chave(metodo, caminho)].push_back(r);
}

QList<Requisicao> ServidorTeste::requisicoes(const QByteArray& metodo,
                                             const QString& caminho) const {
  QList<Requisicao> saida;
  for (const auto& r : requisicoes_)
    if (r.metodo == metodo && r.caminho == caminho) saida.append(r);
  return saida;
}

bool ServidorTeste::esperarRequisicoes(int n, int ms) {
  return esperar([&] { return requisicoes_.size() >= n; }, ms);
}

bool ServidorTeste::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  // The base class upgrades WebSocket requests after this returns; answering here would
  // put an HTTP answer in front of the handshake.
  if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) return true;
  Requisicao r;
  r.metodo = nomeDoMetodo(request.method());
  r.caminho = request.url().path();
  r.caminhoEnviado = request.url().path(QUrl::FullyEncoded).toLatin1();
  r.consulta = request.query();
  for (const auto& [nome, valor] : request.headers()) r.cabecalhos.insert(nome.toLower(), valor);
  r.corpo = request.body();
  const QByteArray tipo = r.cabecalho("content-type");
  if (tipo.toLower().startsWith("multipart/")) r.partes = separarMultipart(tipo, r.corpo);
  requisicoes_.append(r);

  Resposta resposta = padrao_;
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
  Q_EMIT requisicaoRecebida();
  enviar(request, socket, resposta);
  return true;
}

void ServidorTeste::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
  enviar(request, socket, padrao_);
}

void ServidorTeste::enviar(const QHttpServerRequest&, QTcpSocket* socket, const Resposta& r) {
  if (r.semResposta) {
    pendurados_.append(socket);
    return;
  }
  QPointer<QTcpSocket> alvo(socket);
  auto escrever = [alvo, r] {
    if (!alvo) return;
    if (r.fecharSemResposta) {
      alvo->abort();
      return;
    }
    QByteArray saida = "HTTP/1.1 " + QByteArray::number(r.status) + " Status\r\n";
    for (const auto& [nome, valor] : r.cabecalhos) saida += nome + ": " + valor + "\r\n";
    saida += "Content-Length: " + QByteArray::number(r.corpo.size()) + "\r\n\r\n" + r.corpo;
    alvo->write(saida);
  };
  if (r.atrasoMs > 0)
    QTimer::singleShot(r.atrasoMs, this, escrever);
  else
    escrever();
}

void ServidorTeste::aceitarWs() {
  while (hasPendingWebSocketConnections()) {
    auto ws = nextPendingWebSocketConnection();
    if (!ws) continue;
    if (recusarWs) {
      ws->close();
      continue;
    }
    QWebSocket* w = ws.get();
    connect(w, &QWebSocket::textMessageReceived, this, [this](const QString& t) {
      frames_.append(t);
      Q_EMIT frameRecebido(t);
    });
    ws_.push_back(std::move(ws));
    Q_EMIT conexaoAberta();
  }
}

QList<QWebSocket*> ServidorTeste::conexoes() const {
  QList<QWebSocket*> saida;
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
  return esperar([&] { return static_cast<int>(ws_.size()) >= n; }, ms);
}

bool ServidorTeste::esperarFrames(int n, int ms) {
  return esperar([&] { return frames_.size() >= n; }, ms);
}

} // namespace apoio
