/*
 * Runs the service's network side and its shared account and company helpers. A TCP connection is
 * counted and given to a Conexao; a request enters through atender, is matched against the
 * registered routes by despachar, and leaves through concluir. Slow work goes to a small thread
 * pool, and its continuation returns to the server's thread. Errors thrown along the way become
 * replies in protegido, so handlers refuse by throwing. Routes are registered in the constructor,
 * and escutar has to succeed before origem gives a usable address.
 */
#include "servidor.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <cstdio>

#include "cripto.h"

namespace servico {

namespace {

// 30 days are 2,592,000,000 ms, more than a 32-bit int holds, hence the LL on the first factor.
constexpr qint64 kValidadeSessao = 30LL * 24 * 60 * 60 * 1000;
constexpr qint64 kQuinzeMinutos = 15LL * 60 * 1000;
// Each Argon2id check takes 64 MB: two at a time keep the whole service well under 200 MB.
constexpr int kTrabalhadores = 2;

// Turns exceptions into replies: an ErroHttp keeps its own status and text, while other standard
// exceptions go to stderr and the client sees a general 500. `p` serves only the log line and may
// be null.
Resposta protegido(const std::function<Resposta()>& f, const Pedido* p) {
  try {
    return f();
  } catch (const ErroHttp& e) {
    return Resposta::erro(e.status, e.erro, e.mensagem);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "erro interno em %s %s: %s\n", p ? p->metodo.constData() : "",
                 p ? p->caminho.toUtf8().constData() : "", e.what());
    std::fflush(stderr);
    return Resposta::erro(500, QStringLiteral("internal"),
                          QStringLiteral("O serviço teve um erro interno. Tente de novo."));
  }
}

} // namespace

qint64 agora() {
  return QDateTime::currentMSecsSinceEpoch();
}

// Keeps milliseconds and UTC: 0 gives "1970-01-01T00:00:00.000Z".
QString iso(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

Servidor::Servidor(Banco& banco, const Limites& limites, QObject* pai)
    : QObject(pai),
      banco_(banco),
      limites_(limites),
      ws_(QStringLiteral("corvale_servico"), QWebSocketServer::NonSecureMode),
      falhasPorEmail_(5, kQuinzeMinutos),
      falhasPorEndereco_(20, kQuinzeMinutos),
      googlePorEndereco_(30, 60 * 1000) {
  trabalhadores_.setMaxThreadCount(kTrabalhadores);
  ws_.setHandshakeTimeout(limites_.prazoCabecalhoMs);
  connect(&ws_, &QWebSocketServer::newConnection, this, &Servidor::aceitarWs);
  connect(&tcp_, &QTcpServer::newConnection, this, &Servidor::aceitarConexoes);
  // Out of file descriptors Qt stops accepting; try again shortly instead of never.
  connect(&tcp_, &QTcpServer::acceptError, this,
          [this] { QTimer::singleShot(200, this, [this] { tcp_.resumeAccepting(); }); });
  // Registration order matters where two patterns fit one path, because despachar and
  // limiteDoCorpo take the first suitable route.
  rotasDeContas();
  rotasDeEmpresas();
  rotasDoGoogle();
  rotasDeCanais();
  rotasDeMensagens();
  rotasDaPlataforma();
  rotasDeAnexos();
}

Servidor::~Servidor() {
  // Waits for running work first, since those tasks use `this` to post their result. The
  // listeners' signals are then disconnected so that closing sockets do not call into a server
  // being destroyed.
  trabalhadores_.waitForDone();
  for (auto& o : ouvintes_) o.ws->disconnect(this);
}

quint16 Servidor::escutar(quint16 porta) {
  // A burst of clients (hundreds of sign-ins at once) waits in the kernel instead of being reset.
  tcp_.setListenBacklogSize(1024);
  // Listens on the loopback address only and returns 0 on failure. The port is read back because
  // asking for port 0 lets the system choose one.
  if (!tcp_.listen(QHostAddress::LocalHost, porta)) return 0;
  porta_ = tcp_.serverPort();
  return porta_;
}

void Servidor::aceitarConexoes() {
  // One newConnection signal can stand for several waiting sockets, so the queue is emptied each
  // time.
  while (QTcpSocket* s = tcp_.nextPendingConnection()) {
    const QString endereco = s->peerAddress().toString();
    ++conexoes_;
    const int doEndereco = ++porEndereco_[endereco];
    // The address is captured by value because the socket can no longer be asked for it when
    // destroyed fires. Removing entries that reach zero keeps the map from growing with every
    // address ever seen.
    connect(s, &QObject::destroyed, this, [this, endereco] {
      --conexoes_;
      if (--porEndereco_[endereco] <= 0) porEndereco_.remove(endereco);
    });
    auto* c = new Conexao(s, *this, limites_);
    c->setParent(this);
    // Both counts already include this socket: with a limit of 10 per address, the tenth is served
    // and the eleventh refused. The refused one still gets a Conexao, so that it receives a 503
    // instead of a bare close.
    if (doEndereco > limites_.conexoesPorEndereco || conexoes_ > limites_.conexoesTotais)
      c->recusar(Resposta::erro(503, QStringLiteral("too_many_connections"),
                                QStringLiteral("Conexões demais abertas. Tente de novo em "
                                               "instantes.")));
  }
}

// The socket becomes the server's child before the handshake, so its lifetime no longer depends on
// its previous parent. When the handshake succeeds it comes back through aceitarWs.
void Servidor::promover(QTcpSocket* socket) {
  socket->setParent(this);
  ws_.handleConnection(socket);
}

// Gives the body limit from the method and path alone, so it can be known before the body is read.
// Message posts are asked about first, then the routes are compared as in despachar; a path that
// matches nothing gets the JSON limit.
qint64 Servidor::limiteDoCorpo(const QByteArray& metodo, const QStringList& segmentos) const {
  if (metodo == "POST")
    if (const auto l = limiteDeMensagem(segmentos)) return *l;
  for (const Rota& r : rotas_) {
    if (r.metodo != (metodo == "HEAD" ? QByteArray("GET") : metodo) ||
        r.padrao.size() != segmentos.size())
      continue;
    bool casa = true;
    for (qsizetype i = 0; i < r.padrao.size() && casa; ++i)
      casa = r.padrao[i] == QLatin1String("*") || r.padrao[i] == segmentos[i];
    if (casa) return r.limite;
  }
  return kLimiteJson;
}

// Takes the request by value so that HEAD can be rewritten to GET, which lets the routes register
// only GET.
void Servidor::atender(Pedido pedido, Retorno retorno) {
  // HEAD is GET without the body, which the connection leaves out.
  if (pedido.metodo == "HEAD") pedido.metodo = "GET";
  Resposta r = protegido([&] { return despachar(pedido); }, &pedido);
  concluir(std::move(r), std::move(retorno));
}

// Sends a finished reply at once. A deferred one runs `trabalho` on a pool thread and then
// `depois` on the server's thread, where its result is concluded in turn, so `depois` may itself
// defer more work.
void Servidor::concluir(Resposta resposta, Retorno retorno) {
  if (!resposta.adiamento) {
    retorno.responder(resposta);
    return;
  }
  std::shared_ptr<Adiamento> a = resposta.adiamento;
  trabalhadores_.start([this, a, retorno] {
    QVariant v;
    bool falhou = false;
    // An exception must not escape into the pool thread, so it is carried over as a flag and
    // thrown again inside protegido, which answers with 500.
    try {
      v = a->trabalho();
    } catch (const std::exception&) {
      falhou = true;
    }
    // The queued call moves the result to the thread this object lives in, so `depois` can use the
    // server's state without locks.
    QMetaObject::invokeMethod(
        this,
        [this, a, retorno, v, falhou] {
          Resposta r = protegido(
              [&] {
                if (falhou) throw std::runtime_error("o trabalho adiado falhou");
                return a->depois(v);
              },
              nullptr);
          concluir(std::move(r), retorno);
        },
        Qt::QueuedConnection);
  });
}

// Uses the port stored by escutar; before that call the address has no real port.
QString Servidor::origem() const {
  return QStringLiteral("http://127.0.0.1:") + QString::number(porta_);
}

void Servidor::anunciar(const QString& linha) const {
  std::fputs(linha.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Splits the pattern into segments, where "*" stands for exactly one, and drops empty parts, so
// outer slashes make no difference.
void Servidor::rota(const QByteArray& metodo, const QString& padrao, Acao acao, qint64 limite) {
  rotas_.push_back(
      {metodo, padrao.split(QLatin1Char('/'), Qt::SkipEmptyParts), limite, std::move(acao)});
}

// Runs the first route that fits both path and method, passing the "*" segments in order:
// api/orgs/7/meetings calls its handler with "7".
Resposta Servidor::despachar(const Pedido& pedido) {
  bool caminhoExiste = false;
  for (const Rota& r : rotas_) {
    if (r.padrao.size() != pedido.segmentos.size()) continue;
    QStringList parametros;
    bool casa = true;
    for (qsizetype i = 0; i < r.padrao.size() && casa; ++i) {
      if (r.padrao[i] == QLatin1String("*"))
        parametros.append(pedido.segmentos[i]);
      else
        casa = r.padrao[i] == pedido.segmentos[i];
    }
    if (!casa) continue;
    // Remembered before the method is compared, so a known path with the wrong method ends in 405
    // and an unknown path in 404.
    caminhoExiste = true;
    if (r.metodo != pedido.metodo) continue;
    // Measured on the body as received, against the limit of the very route that will run.
    if (pedido.corpo.size() > r.limite)
      recusar(413, QStringLiteral("payload_too_large"),
              QStringLiteral("A requisição passa do tamanho permitido."));
    return r.acao(pedido, parametros);
  }
  if (caminhoExiste)
    recusar(405, QStringLiteral("method_not_allowed"),
            QStringLiteral("Este endereço não aceita esse método."));
  recusar(404, QStringLiteral("not_found"), QStringLiteral("Endereço não encontrado."));
}

// Finds the session for a bearer token, or refuses with one 401 for every cause: missing header,
// bad length, unknown token or expired session.
Autenticado Servidor::autenticar(const Pedido& pedido) {
  const QByteArray cabecalho = pedido.cabecalho("authorization").trimmed();
  const auto negar = [] {
    recusar(401, QStringLiteral("unauthorized"),
            QStringLiteral("Sua sessão expirou. Entre novamente."));
  };
  if (!cabecalho.toLower().startsWith("bearer ")) negar();
  // Skips the 7 characters of "bearer ". The lower-cased copy was used just for the comparison,
  // since the token itself is case-sensitive.
  const QByteArray token = cabecalho.mid(7).trimmed();
  if (token.isEmpty() || token.size() > 200) negar();
  // The table holds only the token's hash, so the lookup hashes the received token too. The expiry
  // is part of the condition, and using a session does not extend it.
  QSqlQuery q = banco_.executar(
      QStringLiteral("SELECT id, usuario_id FROM sessoes WHERE token_hash = ? AND expira_em > ?"),
      {cripto::sha256(token), agora()});
  if (!q.next()) negar();
  return {q.value(1).toLongLong(), q.value(0).toLongLong()};
}

// Describes an account to clients. The password hash and the Google identifier are reduced to yes
// or no in the SQL, so their values never reach this code. "avatar_url" is left out when there is
// no picture.
QJsonObject Servidor::usuarioJson(qint64 usuario) {
  QSqlQuery q = banco_.executar(
      QStringLiteral(
          "SELECT u.id, u.email, u.nome, u.senha_hash IS NOT NULL, u.email_confirmado, "
          "u.google_sub IS NOT NULL, u.presenca, u.admin_plataforma, u.criado_em, a.chave "
          "FROM usuarios u LEFT JOIN avatares a ON a.usuario_id = u.id WHERE u.id = ?"),
      {usuario});
  if (!q.next())
    recusar(404, QStringLiteral("user_not_found"), QStringLiteral("Conta não encontrada."));
  QJsonObject o{
      {QStringLiteral("id"), QString::number(q.value(0).toLongLong())},
      {QStringLiteral("email"), q.value(1).toString()},
      {QStringLiteral("name"), q.value(2).toString()},
      {QStringLiteral("has_password"), q.value(3).toBool()},
      {QStringLiteral("email_verified"), q.value(4).toBool()},
      {QStringLiteral("google"), q.value(5).toBool()},
      {QStringLiteral("presence"), q.value(6).toString()},
      {QStringLiteral("platform_admin"), q.value(7).toBool()},
      {QStringLiteral("created_at"), iso(q.value(8).toLongLong())},
  };
  if (!q.value(9).isNull())
    o.insert(QStringLiteral("avatar_url"),
             QString(origem() + QStringLiteral("/api/avatars/") + q.value(9).toString()));
  return o;
}

// The oldest membership comes first, and the company id settles ties so that the order stays
// stable.
QJsonArray Servidor::organizacoesJson(qint64 usuario) {
  QSqlQuery q =
      banco_.executar(QStringLiteral("SELECT m.empresa_id FROM membros m WHERE m.usuario_id = ? "
                                     "ORDER BY m.entrou_em, m.empresa_id"),
                      {usuario});
  QJsonArray lista;
  while (q.next()) lista.append(empresaJson(q.value(0).toLongLong(), usuario));
  return lista;
}

// The left join still finds the company when the user is not a member, and the role then reads
// "member". This is therefore no access check; callers have to make their own.
QJsonObject Servidor::empresaJson(qint64 empresa, qint64 usuario) {
  QSqlQuery q = banco_.executar(
      QStringLiteral(
          "SELECT e.nome, e.acento, m.papel, "
          "(SELECT COUNT(*) FROM membros x WHERE x.empresa_id = e.id) "
          "FROM empresas e LEFT JOIN membros m ON m.empresa_id = e.id AND m.usuario_id = ? "
          "WHERE e.id = ?"),
      {usuario, empresa});
  if (!q.next())
    recusar(404, QStringLiteral("org_not_found"), QStringLiteral("Empresa não encontrada."));
  return {
      {QStringLiteral("id"), QString::number(empresa)},
      {QStringLiteral("name"), q.value(0).toString()},
      {QStringLiteral("accent"),
       q.value(1).isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(q.value(1).toString())},
      {QStringLiteral("role"),
       q.value(2).isNull() ? QStringLiteral("member") : q.value(2).toString()},
      // Shared: someone besides the user is in it, so it is a team and not a private space.
      {QStringLiteral("shared"), q.value(3).toLongLong() > 1},
  };
}

// An empty result means "not a member", which differs from a stored role.
std::optional<QString> Servidor::papelEm(qint64 empresa, qint64 usuario) {
  const QVariant v = banco_.valor(
      QStringLiteral("SELECT papel FROM membros WHERE empresa_id = ? AND usuario_id = ?"),
      {empresa, usuario});
  if (!v.isValid()) return std::nullopt;
  return v.toString();
}

// Creates a session and returns the token, which cannot be recovered later because only its hash
// is stored. The deactivation check comes first, so a refused account leaves no session behind.
QByteArray Servidor::abrirSessao(qint64 usuario) {
  recusarSeDesativada(usuario);
  const QByteArray token = cripto::aleatorio(32);
  const qint64 t = agora();
  banco_.executar(
      QStringLiteral("INSERT INTO sessoes (usuario_id, token_hash, criado_em, expira_em) "
                     "VALUES (?, ?, ?, ?)"),
      {usuario, cripto::sha256(token), t, t + kValidadeSessao});
  return token;
}

QJsonObject Servidor::respostaDeEntrada(const QByteArray& token, qint64 usuario, qint64 empresa) {
  QJsonObject o{{QStringLiteral("token"), QString::fromLatin1(token)},
                {QStringLiteral("user"), usuarioJson(usuario)}};
  // An `empresa` of 0 or less means there is no company to report, and the key is left out.
  if (empresa > 0) o.insert(QStringLiteral("organization"), empresaJson(empresa, usuario));
  return o;
}

// Creates the company and its owner's membership with the same time. It opens no transaction
// itself, so the two inserts are atomic only within one held by the caller.
qint64 Servidor::criarEmpresa(const QString& nome, qint64 dono, bool pessoal) {
  const qint64 t = agora();
  QSqlQuery q = banco_.executar(
      QStringLiteral("INSERT INTO empresas (nome, pessoal, criado_em) VALUES (?, ?, ?)"),
      {nome, pessoal ? 1 : 0, t});
  const qint64 id = q.lastInsertId().toLongLong();
  banco_.executar(QStringLiteral("INSERT INTO membros (empresa_id, usuario_id, papel, entrou_em) "
                                 "VALUES (?, ?, 'owner', ?)"),
                  {id, dono, t});
  return id;
}

// Removes earlier links of the same user and purpose, then stores the new token's hash with an
// expiry `validadeMs` from now. Links for other purposes stay valid. The returned token is the
// only readable copy.
QByteArray Servidor::novoLinkDeEmail(qint64 usuario, const QString& finalidade, qint64 validadeMs) {
  // Only the newest link of each kind works.
  banco_.executar(QStringLiteral("DELETE FROM links_email WHERE usuario_id = ? AND finalidade = ?"),
                  {usuario, finalidade});
  const QByteArray token = cripto::aleatorio(32);
  const qint64 t = agora();
  banco_.executar(QStringLiteral("INSERT INTO links_email (token_hash, usuario_id, finalidade, "
                                 "criado_em, expira_em) VALUES (?, ?, ?, ?, ?)"),
                  {cripto::sha256(token), usuario, finalidade, t, t + validadeMs});
  return token;
}

} // namespace servico
