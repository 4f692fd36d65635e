// The event stream: each connection proves itself with the token frame, then receives the
// events of the companies its user belongs to.
#include <QJsonDocument>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>

#include "cripto.h"
#include "servidor.h"

namespace servico {

namespace {

// A connection that has not sent its token by then is dropped.
constexpr int kPrazoDoTokenMs = 10000;
// Before the token frame (well under 300 bytes) nothing larger is read; a signed-in client
// sends only small control texts, so a moderate limit after it.
constexpr quint64 kQuadroAntesDoToken = 1024;
constexpr quint64 kQuadroDepoisDoToken = 64 * 1024;

QString quadro(const QJsonObject& o) {
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString evento(const char* tipo) {
  return quadro({{QStringLiteral("t"), QString::fromLatin1(tipo)}});
}

} // namespace

void Servidor::aceitarWs() {
  while (ws_.hasPendingConnections()) {
    std::unique_ptr<QWebSocket> ws(ws_.nextPendingConnection());
    if (!ws) continue;
    ws->setMaxAllowedIncomingFrameSize(kQuadroAntesDoToken);
    ws->setMaxAllowedIncomingMessageSize(kQuadroAntesDoToken);
    if (ws->requestUrl().path() != QLatin1String("/api/events")) {
      ws->close(QWebSocketProtocol::CloseCodePolicyViolated);
      ws.release()->deleteLater();
      continue;
    }
    QWebSocket* w = ws.get();
    Ouvinte o;
    o.ws = std::move(ws);
    o.prazo = new QTimer(w);
    o.prazo->setSingleShot(true);
    connect(o.prazo, &QTimer::timeout, w,
            [w] { w->close(QWebSocketProtocol::CloseCodePolicyViolated); });
    o.prazo->start(kPrazoDoTokenMs);
    connect(w, &QWebSocket::textMessageReceived, this,
            [this, w](const QString& texto) { quadroRecebido(w, texto); });
    // Queued: a close inside a loop over the listeners must not shrink the list under it.
    connect(
        w, &QWebSocket::disconnected, this, [this, w] { esquecerWs(w); }, Qt::QueuedConnection);
    ouvintes_.push_back(std::move(o));
  }
}

Servidor::Ouvinte* Servidor::ouvinte(QWebSocket* ws) {
  for (auto& o : ouvintes_)
    if (o.ws.get() == ws) return &o;
  return nullptr;
}

void Servidor::esquecerWs(QWebSocket* ws) {
  const auto it = std::find_if(ouvintes_.begin(), ouvintes_.end(),
                               [ws](const Ouvinte& o) { return o.ws.get() == ws; });
  if (it == ouvintes_.end()) return;
  it->ws->disconnect(this);
  // The socket is inside one of its own signals here: delete it later.
  it->ws.release()->deleteLater();
  ouvintes_.erase(it);
}

void Servidor::quadroRecebido(QWebSocket* ws, const QString& texto) {
  Ouvinte* o = ouvinte(ws);
  if (!o) return;
  if (texto == QLatin1String("ping")) {
    ws->sendTextMessage(QStringLiteral("pong"));
    return;
  }
  if (o->usuario) return; // nothing else is expected once signed in
  const QJsonObject pedido = QJsonDocument::fromJson(texto.toUtf8()).object();
  const QJsonValue token = pedido.value(QStringLiteral("token"));
  o->prazo->stop();
  qint64 usuario = 0, sessao = 0;
  if (token.isString() && !token.toString().isEmpty() && token.toString().size() <= 200) {
    try {
      QSqlQuery q = banco_.executar(
          QStringLiteral(
              "SELECT id, usuario_id FROM sessoes WHERE token_hash = ? AND expira_em > ?"),
          {cripto::sha256(token.toString().toLatin1()), agora()});
      if (q.next()) {
        sessao = q.value(0).toLongLong();
        usuario = q.value(1).toLongLong();
      }
    } catch (const ErroBanco&) {
      usuario = 0;
    }
  }
  if (!usuario) {
    ws->sendTextMessage(evento("denied"));
    ws->close(QWebSocketProtocol::CloseCodePolicyViolated);
    return;
  }
  o->usuario = usuario;
  o->sessao = sessao;
  ws->setMaxAllowedIncomingFrameSize(kQuadroDepoisDoToken);
  ws->setMaxAllowedIncomingMessageSize(kQuadroDepoisDoToken);
  ws->sendTextMessage(evento("ready"));
}

void Servidor::avisarUsuario(qint64 usuario, qint64 empresa) {
  QJsonObject e{{QStringLiteral("t"), QStringLiteral("org")}};
  if (empresa) e.insert(QStringLiteral("org"), QString::number(empresa));
  const QString texto = quadro(e);
  for (auto& o : ouvintes_)
    if (o.usuario == usuario) o.ws->sendTextMessage(texto);
}

void Servidor::avisarEmpresa(qint64 empresa) {
  QList<qint64> membros;
  try {
    QSqlQuery q = banco_.executar(
        QStringLiteral("SELECT usuario_id FROM membros WHERE empresa_id = ?"), {empresa});
    while (q.next()) membros.append(q.value(0).toLongLong());
  } catch (const ErroBanco&) {
    return; // the change is saved; clients catch up at their next poll
  }
  const QString texto = quadro({{QStringLiteral("t"), QStringLiteral("org")},
                                {QStringLiteral("org"), QString::number(empresa)}});
  for (auto& o : ouvintes_)
    if (o.usuario && membros.contains(o.usuario)) o.ws->sendTextMessage(texto);
}

void Servidor::avisarEmpresasDe(qint64 usuario) {
  QList<qint64> empresas;
  try {
    QSqlQuery q = banco_.executar(
        QStringLiteral("SELECT empresa_id FROM membros WHERE usuario_id = ?"), {usuario});
    while (q.next()) empresas.append(q.value(0).toLongLong());
  } catch (const ErroBanco&) {
    return;
  }
  for (const qint64 e : empresas) avisarEmpresa(e);
  if (empresas.isEmpty()) avisarUsuario(usuario, 0);
}

void Servidor::encerrarConexoesDaSessao(qint64 sessao) {
  for (auto& o : ouvintes_)
    if (o.sessao == sessao && o.usuario) {
      o.usuario = 0;
      o.ws->sendTextMessage(evento("denied"));
      o.ws->close(QWebSocketProtocol::CloseCodeNormal);
    }
}

void Servidor::encerrarConexoesDoUsuario(qint64 usuario) {
  for (auto& o : ouvintes_)
    if (o.usuario == usuario) {
      o.usuario = 0;
      o.ws->sendTextMessage(evento("denied"));
      o.ws->close(QWebSocketProtocol::CloseCodeNormal);
    }
}

} // namespace servico
