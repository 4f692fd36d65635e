/*
 * Signs in with Google through the system browser and takes the result back on a local port.
 * LoginGoogle::iniciar draws the PKCE values, starts a RetornoLocal, has the page opened, and then
 * waits on the mudou signal. That signal only wakes the loop: the cancel and expiry flags and the
 * server's alvo decide what happens next. RetornoLocal picks the one request that carries the
 * expected state, keeps its connection open for redirecionar, and turns other requests away. The
 * code it brought is then exchanged through Api::post, and the port is closed on every outcome.
 */
#include "auth/google_login.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonValue>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <QCoroSignal>

#include "nucleo/guarda.h"
#include "plataforma/aleatorio.h"
#include "plataforma/navegador.h"

namespace google_login {

namespace {

// A request head larger than this is not a browser coming back.
constexpr qsizetype kCabecaMaxima = 16 * 1024;
// Connections kept open at once while waiting (browsers open a few speculatively).
constexpr qsizetype kConexoesMaximas = 8;

// The target of the request line "METHOD target VERSION"; empty when the line is malformed.
QByteArray alvoDe(const QByteArray& cabeca) {
  // For GET /?state=x HTTP/1.1 the trim removes the carriage return left before the line feed, and
  // piece 1 is /?state=x.
  const qsizetype fim = cabeca.indexOf('\n');
  const QByteArray linha = cabeca.left(fim < 0 ? cabeca.size() : fim).trimmed();
  const QList<QByteArray> partes = linha.split(' ');
  return partes.size() >= 2 ? partes.at(1) : QByteArray();
}

// The answer to every request that is not the browser coming back. Fixed text only.
constexpr char kRecusa[] =
    "HTTP/1.1 400 Bad Request\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 17\r\n"
    "Cache-Control: no-store\r\n"
    "Connection: close\r\n"
    "\r\n"
    "Pedido inv\xC3\xA1lido.";

} // namespace

QUrlQuery consultaDe(const QByteArray& alvo) {
  const qsizetype inicio = alvo.indexOf('?');
  if (inicio < 0) return {};
  // In /volta?code=a&state=b#c the question mark is at 6 and the hash at 21, so 21 - 6 - 1 = 14
  // characters are taken. Without a hash, -1 takes the rest.
  const qsizetype fim = alvo.indexOf('#', inicio);
  return QUrlQuery(QString::fromLatin1(alvo.mid(inicio + 1, fim < 0 ? -1 : fim - inicio - 1)));
}

// This alphabet has no +, / or =, so the values can go into a query without further encoding.
QString base64Url(const QByteArray& bytes) {
  return QString::fromLatin1(
      bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString desafioDe(const QString& verificador) {
  // PKCE's S256 method hashes the verifier's ASCII text, not the random bytes it was made from.
  return base64Url(QCryptographicHash::hash(verificador.toLatin1(), QCryptographicHash::Sha256));
}

// 32 random bytes give a verifier of 43 characters, the shortest PKCE allows, and 16 give a state
// of 22. The challenge and the state travel in the page's URL; the verifier is held back until the
// final exchange.
Pkce gerar() {
  Pkce p;
  p.verificador = base64Url(plataforma::bytesAleatorios(32));
  p.desafio = desafioDe(p.verificador);
  p.estado = base64Url(plataforma::bytesAleatorios(16));
  return p;
}

RetornoLocal::RetornoLocal(QString estado, nucleo::Relogio& relogio, QObject* pai)
    : QObject(pai), estado_(std::move(estado)), relogio_(relogio), servidor_(new QTcpServer(this)) {
  servidor_->setMaxPendingConnections(static_cast<int>(kConexoesMaximas));
  connect(servidor_, &QTcpServer::newConnection, this, &RetornoLocal::novaConexao);
}

RetornoLocal::~RetornoLocal() {
  fechar();
}

bool RetornoLocal::ouvir() {
  // Bound to the loopback address, so other machines cannot connect. Port 0 lets the system choose
  // a free one, which porta() reports only after this succeeds.
  return servidor_->listen(QHostAddress(QHostAddress::LocalHost), 0);
}

quint16 RetornoLocal::porta() const {
  return servidor_->isListening() ? servidor_->serverPort() : 0;
}

bool RetornoLocal::ouvindo() const {
  return servidor_->isListening();
}

void RetornoLocal::novaConexao() {
  while (QTcpSocket* conexao = servidor_->nextPendingConnection()) {
    // The server owns the sockets it hands out; taking them over separates their life from the
    // server's.
    conexao->setParent(this);
    // Drop closed connections from the list before counting.
    conexoes_.removeIf([](const QPointer<QTcpSocket>& c) { return c.isNull(); });
    // Once a return has been chosen nobody else is served, and beyond 8 open connections a new one
    // is dropped at once.
    if (alvo_ || conexoes_.size() >= kConexoesMaximas) {
      conexao->abort();
      conexao->deleteLater();
      continue;
    }
    conexoes_.append(conexao);
    connect(conexao, &QTcpSocket::readyRead, this, [this, conexao] { ler(conexao); });
    // Deletion also clears the QPointer in conexoes_, which is what the removeIf above looks for.
    connect(conexao, &QTcpSocket::disconnected, conexao, &QObject::deleteLater);
    // A connection that keeps quiet must not hold a slot for the whole wait.
    auto* prazo = relogio_.temporizador(conexao).release();
    // The name lets decidir find this timer among the socket's children.
    prazo->setObjectName(QStringLiteral("prazo"));
    connect(prazo, &nucleo::Temporizador::disparou, conexao, [this, conexao] {
      // The chosen connection still has to receive its redirect, so its deadline must not cut it
      // off.
      if (conexao == escolhida_) return;
      conexoes_.removeAll(conexao);
      conexao->abort();
      conexao->deleteLater();
    });
    prazo->iniciar(kPrazoCabeca);
    // Data may already be waiting.
    if (conexao->bytesAvailable() > 0) ler(conexao);
  }
}

void RetornoLocal::ler(QTcpSocket* conexao) {
  if (alvo_) return;
  // A head can arrive in several pieces; what came so far is stored on the socket and goes away
  // with it.
  QByteArray cabeca = conexao->property("cabeca").toByteArray();
  // Reads at most one byte past the limit: 16385 bytes are enough to show that the head is too
  // large, and no more than that is ever stored.
  cabeca += conexao->read(kCabecaMaxima + 1 - cabeca.size());
  if (cabeca.contains("\r\n\r\n") || cabeca.contains("\n\n")) {
    const QByteArray alvo = alvoDe(cabeca);
    const QString estado =
        consultaDe(alvo).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    // A browser may ask the port for other things, such as an icon; the state tells the return
    // apart. The empty check keeps a request without a state from matching an empty estado_.
    if (!estado_.isEmpty() && estado == estado_) {
      decidir(conexao, alvo);
    } else {
      // Only this connection ends. The server keeps listening, so the real return can still come.
      recusar(conexao);
    }
    return;
  }
  if (cabeca.size() > kCabecaMaxima) {
    conexoes_.removeAll(conexao);
    conexao->abort();
    conexao->deleteLater();
    return;
  }
  conexao->setProperty("cabeca", cabeca);
}

void RetornoLocal::recusar(QTcpSocket* conexao) {
  conexoes_.removeAll(conexao);
  // Later bytes of the same request, such as a body, must not reach ler again.
  disconnect(conexao, &QTcpSocket::readyRead, this, nullptr);
  conexao->setProperty("cabeca", QVariant());
  // The size less one leaves out the terminating zero. The body has 16 characters, one of which
  // takes two bytes in UTF-8, hence the Content-Length of 17.
  conexao->write(kRecusa, sizeof kRecusa - 1);
  // Closes only after the pending bytes are written; the disconnected signal then deletes the
  // socket.
  conexao->disconnectFromHost();
}

void RetornoLocal::decidir(QTcpSocket* conexao, const QByteArray& alvo) {
  // Set before anything else, because ler and novaConexao test it to stand down.
  alvo_ = alvo;
  escolhida_ = conexao;
  conexao->setProperty("cabeca", QVariant());
  if (auto* prazo = conexao->findChild<nucleo::Temporizador*>(QStringLiteral("prazo"))) {
    prazo->parar();
  }
  disconnect(conexao, &QTcpSocket::readyRead, this, nullptr);
  // Stops new connections at once; the chosen socket stays open for its answer.
  servidor_->close();
  for (const QPointer<QTcpSocket>& outra : std::as_const(conexoes_)) {
    if (outra && outra != conexao) {
      outra->abort();
      outra->deleteLater();
    }
  }
  conexoes_.clear();
  // Comes last, since the waiting flow may resume inside this signal and call redirecionar
  // straight away.
  Q_EMIT chegou();
}

void RetornoLocal::redirecionar(const QUrl& destino) {
  // Answers once: a second call, or one after fechar, finds no connection and does nothing.
  if (!escolhida_) return;
  // Only fixed text and the return page go out: nothing of the request is echoed back.
  const QByteArray resposta =
      "HTTP/1.1 302 Found\r\n"
      "Location: " +
      destino.toEncoded() +
      "\r\n"
      "Content-Length: 0\r\n"
      "Cache-Control: no-store\r\n"
      "Connection: close\r\n"
      "\r\n";
  escolhida_->write(resposta);
  escolhida_->flush();
  escolhida_->disconnectFromHost();
  // Forgotten here so that fechar, which aborts the chosen connection, cannot cut off an answer
  // still on its way.
  escolhida_ = nullptr;
}

// Can be called repeatedly, as cancelar, iniciar and the destructor do. alvo_ is left as it is.
void RetornoLocal::fechar() {
  servidor_->close();
  for (const QPointer<QTcpSocket>& c : std::as_const(conexoes_)) {
    if (c) {
      c->abort();
      c->deleteLater();
    }
  }
  conexoes_.clear();
  if (escolhida_) {
    escolhida_->abort();
    escolhida_->deleteLater();
    escolhida_ = nullptr;
  }
}

} // namespace google_login

namespace {

QString naoVoltou() {
  return QStringLiteral("O login com Google não voltou ao aplicativo.");
}
QString expirou() {
  return QStringLiteral("O login com Google expirou. Tente de novo.");
}

QUrl paginaDe(const QString& base, const QString& resto) {
  return QUrl(base + resto, QUrl::StrictMode);
}

} // namespace

LoginGoogle::LoginGoogle(plataforma::Navegador& navegador, nucleo::Relogio& relogio, QObject* pai)
    : QObject(pai), navegador_(navegador), relogio_(relogio) {}

LoginGoogle::~LoginGoogle() = default;

quint16 LoginGoogle::porta() const {
  return servidor_ ? servidor_->porta() : 0;
}

// Both tests are needed: the server stops listening as soon as the browser returns, and pagina_
// keeps its value after the flow ends.
bool LoginGoogle::aguardando() const {
  return servidor_ && servidor_->ouvindo() && !pagina_.isEmpty();
}

void LoginGoogle::cancelar() {
  // The flag has to be set before mudou, because the loop in iniciar wakes on the signal and reads
  // it.
  cancelado_ = true;
  if (servidor_) servidor_->fechar();
  Q_EMIT mudou();
}

// Apart from the flow, so that a browser command that never returns cannot keep the flow from
// being cancelled or from expiring.
nucleo::Tarefa<> LoginGoogle::abrirNavegador(plataforma::Navegador* navegador, QUrl pagina,
                                             QPointer<LoginGoogle> fluxo) {
  bool abriu = false;
  try {
    abriu = co_await navegador->abrir(std::move(pagina));
  } catch (...) {
    // A command that throws counts as a browser that did not open, and the flow goes on so the
    // link can be used by hand.
    abriu = false;
  }
  // The flow may have been destroyed while the command ran; the pointer is then null and there is
  // nobody to tell.
  if (!fluxo) co_return;
  // Empty means the attempt is still running. Both true and false mean it is over, and either one
  // starts the wait's time limit.
  fluxo->navegadorAbriu_ = abriu;
  Q_EMIT fluxo->mudou();
}

nucleo::Tarefa<QJsonObject> LoginGoogle::iniciar(Api api, QString convite) {
  auto vivo = nucleo::guarda(this);
  const google_login::Pkce pkce = google_login::gerar();
  // Refers into api, which is a parameter held in the coroutine's frame, so it stays valid across
  // the waits.
  const QString& base = api.base();
  cancelado_ = false;
  expirou_ = false;
  navegadorAbriu_.reset();
  pagina_.clear();

  servidor_ = std::make_unique<google_login::RetornoLocal>(pkce.estado, relogio_);
  connect(servidor_.get(), &google_login::RetornoLocal::chegou, this, &LoginGoogle::voltou);
  connect(servidor_.get(), &google_login::RetornoLocal::chegou, this, &LoginGoogle::mudou);
  // These three live outside the try so that success and failure share the cleanup below it.
  std::unique_ptr<nucleo::Temporizador> prazo;
  QJsonObject resposta;
  std::exception_ptr falha;
  try {
    // The port has to be known before the page's URL is built, since the URL carries it.
    if (!servidor_->ouvir()) {
      throw ErroApi(QStringLiteral("Não foi possível iniciar o login com Google."), 400);
    }
    pagina_ = paginaDe(base, QStringLiteral("/auth/google/abrir?code_challenge=") + pkce.desafio +
                                 QStringLiteral("&state=") + pkce.estado +
                                 QStringLiteral("&port=") + QString::number(servidor_->porta()));
    Q_EMIT mudou();
    // Not awaited. If it ends at once its mudou has no listener yet, but the loop reads
    // navegadorAbriu_ before it waits, so nothing is missed.
    nucleo::disparar(abrirNavegador(&navegador_, pagina_, this));

    // Wait for whichever comes first: the browser's return, the end of the wait, a cancel.
    while (!cancelado_ && !servidor_->alvo()) {
      // The loop condition is tested first, so a return that has already arrived wins over an
      // expiry.
      if (expirou_) throw ErroApi(expirou(), 408);
      // The test on prazo starts the limit once; later wake-ups do not extend it.
      if (navegadorAbriu_ && !prazo) {
        // The wait starts once the browser has the page, or once the person has been offered
        // the link to open it by hand.
        prazo = relogio_.temporizador();
        connect(prazo.get(), &nucleo::Temporizador::disparou, this, [this] {
          expirou_ = true;
          Q_EMIT mudou();
        });
        prazo->iniciar(google_login::kEspera);
      }
      co_await qCoro(this, &LoginGoogle::mudou);
      // The object may have been destroyed during the wait. Throwing here leaves the loop before
      // its condition reads a member.
      if (!vivo) throw LoginCancelado();
    }
    if (cancelado_) throw LoginCancelado();
    // The limit covers only the wait for the browser, so it must not fire during the exchange.
    prazo.reset();

    const QUrlQuery consulta = google_login::consultaDe(*servidor_->alvo());
    const QString codigo = consulta.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    const QString estado = consulta.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    // A return without a code, for instance when the person declined, still has the right state;
    // it gets the cancelled page and then the error.
    const bool voltou = !codigo.isEmpty() && estado == pkce.estado;
    // The browser is answered before the exchange, so its page does not wait for the service.
    servidor_->redirecionar(paginaDe(base, voltou ? QStringLiteral("/auth/google/voltar")
                                                  : QStringLiteral("/auth/google/cancelado")));
    if (!voltou) throw ErroApi(naoVoltou(), 400);

    // The verifier leaves the application here for the first time; the service can hash it and
    // compare the result with the challenge the browser carried.
    QJsonObject corpo{
        {QStringLiteral("code"), codigo},
        {QStringLiteral("code_verifier"), pkce.verificador},
        {QStringLiteral("state"), estado},
        {QStringLiteral("account_only"), true},
    };
    if (!convite.isEmpty()) corpo.insert(QStringLiteral("invite"), convite);
    resposta = co_await api.post(QStringLiteral("/api/auth/google"), corpo);
    if (!vivo) co_return resposta;
  } catch (...) {
    falha = std::current_exception();
  }
  // With the object gone only locals may be used, so the member cleanup is skipped and the outcome
  // is passed on as it is.
  if (!vivo) {
    if (falha) std::rethrow_exception(falha);
    co_return resposta;
  }

  // Success or failure, the port goes at once.
  prazo.reset();
  if (servidor_) servidor_->fechar();
  servidor_.reset();
  if (falha) {
    // A cancel during the exchange turns its failure into LoginCancelado, whatever went wrong. An
    // expiry keeps its own message even if a cancel came as well.
    if (cancelado_ && !expirou_) throw LoginCancelado();
    std::rethrow_exception(falha);
  }
  co_return resposta;
}
