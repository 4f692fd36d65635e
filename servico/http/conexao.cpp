/*
 * Drives one client socket through a cycle of four states: read a head, read its body, wait for
 * the host's answer, and either start over or close. Data is peeked until the head is complete,
 * parsed into a Cabeca, copied into pedido_ and moved to the host, whose answer comes back through
 * Retorno to responder. One timer, prazo_, serves the head, the body, idling and closing, and
 * estado_ decides what its expiry means. The next request stays in the socket until the current
 * one is answered, which keeps answers in order.
 */
#include "http/conexao.h"

#include <QTcpSocket>
#include <QUrl>

#include <cstring>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace servico {

namespace {

// Reading stops here until the service has taken what is buffered: a pipelining client waits
// for TCP instead of filling memory. It holds the largest head with room to spare.
constexpr qint64 kBufferDeLeitura = 2 * Limites::kCabecalhoMaximo;

bool caractereDeToken(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating zero of its string, so a NUL byte has to be ruled out first.
  return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool token(const QByteArray& texto) {
  if (texto.isEmpty()) return false;
  for (const char c : texto)
    if (!caractereDeToken(c)) return false;
  return true;
}

// Control bytes are refused except the tab; bytes from 0x80 up pass. The unsigned cast matters:
// where char is signed, 0xC3 would be negative and count as below 0x20.
bool valorLimpo(const QByteArray& valor) {
  for (const char c : valor) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t') || u == 0x7f) return false;
  }
  return true;
}

bool temItem(const QByteArray& lista, const char* item) {
  for (const QByteArray& parte : lista.split(','))
    if (parte.trimmed().compare(item, Qt::CaseInsensitive) == 0) return true;
  return false;
}

struct Cabeca {
  QByteArray metodo;
  QByteArray alvo;
  QByteArray versao;
  QHash<QByteArray, QByteArray> cabecalhos;
};

// Parses a request head (without its final blank line). Answers the status of the refusal, or
// 0 when the head is sound.
int analisar(const QByteArray& texto, Cabeca& c) {
  const QList<QByteArray> linhas = texto.split('\n');
  if (linhas.size() - 1 > Limites::kCabecalhosMaximos) return 431;
  // The last line has no "\r" because the caller cut the head before its final "\r\n\r\n"; each
  // earlier line must end in CRLF, so a bare "\n" is a 400.
  for (const QByteArray& l : linhas)
    if (!l.endsWith('\r') && &l != &linhas.last()) return 400;
  const QByteArray primeira = linhas.first().chopped(linhas.size() > 1 ? 1 : 0);
  const QList<QByteArray> partes = primeira.split(' ');
  if (partes.size() != 3) return 400;
  c.metodo = partes[0];
  c.alvo = partes[1];
  c.versao = partes[2];
  if (!token(c.metodo) || !c.alvo.startsWith('/') || !valorLimpo(c.alvo)) return 400;
  if (c.versao != "HTTP/1.1" && c.versao != "HTTP/1.0")
    return c.versao.startsWith("HTTP/") ? 505 : 400;
  for (qsizetype i = 1; i < linhas.size(); ++i) {
    QByteArray linha = linhas[i];
    if (linha.endsWith('\r')) linha.chop(1);
    const qsizetype doisPontos = linha.indexOf(':');
    if (doisPontos <= 0) return 400;
    // No blank before the colon and no folded lines: both let two readers disagree.
    const QByteArray nome = linha.left(doisPontos).toLower();
    if (!token(nome)) return 400;
    const QByteArray valor = linha.mid(doisPontos + 1).trimmed();
    if (!valorLimpo(valor)) return 400;
    // A repeated content-length or host is tolerated if the values are equal and refused
    // otherwise, since a joined value would make no sense for them; other repeated headers become
    // one list, so "a" and "b" are stored as "a, b".
    if (c.cabecalhos.contains(nome)) {
      if (nome == "content-length" || nome == "host") {
        if (c.cabecalhos.value(nome) != valor) return 400;
        continue;
      }
      c.cabecalhos[nome] += ", " + valor;
    } else {
      c.cabecalhos.insert(nome, valor);
    }
  }
  return 0;
}

} // namespace

Conexao::Conexao(QTcpSocket* socket, Anfitriao& anfitriao, const Limites& limites)
    : socket_(socket), anfitriao_(anfitriao), limites_(limites) {
  socket_->setParent(this);
  socket_->setReadBufferSize(kBufferDeLeitura);
  pedido_.endereco = socket_->peerAddress().toString();
  prazo_.setSingleShot(true);
  connect(&prazo_, &QTimer::timeout, this, &Conexao::esgotado);
  connect(socket_, &QTcpSocket::readyRead, this, &Conexao::ler);
  connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
  connect(socket_, &QTcpSocket::bytesWritten, this, &Conexao::escreveu);
  // A new connection has as long to send its first head as any request.
  prazo_.start(limites_.prazoCabecalhoMs);
  // Bytes that came in before the connects above have already raised their readyRead, so reading
  // is started by hand; queued, it runs after the constructor has returned.
  if (socket_->bytesAvailable() > 0)
    QMetaObject::invokeMethod(this, &Conexao::ler, Qt::QueuedConnection);
}

// responder acts only in Esperando, so the state is forced first; this lets a refusal go out from
// the middle of a head or a body. fecharDepois_ must also be set before, as it puts "Connection:
// close" in the answer.
void Conexao::recusar(const Resposta& resposta) {
  fecharDepois_ = true;
  estado_ = Estado::Esperando;
  responder(resposta);
}

void Conexao::escreveu() {
  if (estado_ == Estado::Fechando && !meiaFechado_ && socket_->bytesToWrite() == 0) meiaFechar();
  // Resumes a reader paused by responder. The pause starts above 1 MiB unsent and ends at 1 MiB or
  // less, and ler would return at once if the flag were still set.
  if (esperandoEscrita_ && socket_->bytesToWrite() <= Limites::kEscritaPendente) {
    esperandoEscrita_ = false;
    ler();
  }
}

void Conexao::ler() {
  if (esperandoEscrita_) return;
  switch (estado_) {
    case Estado::Cabecalho:
      lerCabecalho();
      break;
    case Estado::Corpo:
      lerCorpo();
      break;
    case Estado::Esperando:
      break; // the rest waits in the socket until this answer is out
    case Estado::Fechando:
      socket_->skip(socket_->bytesAvailable());
      break;
  }
}

void Conexao::lerCabecalho() {
  // Blank lines between requests are allowed and skipped.
  while (socket_->bytesAvailable() > 0 && !comecou_) {
    char c = 0;
    if (!socket_->peek(&c, 1)) break;
    if (c != '\r' && c != '\n') break;
    socket_->skip(1);
  }
  if (socket_->bytesAvailable() <= 0) return;
  if (!comecou_) {
    comecou_ = true;
    prazo_.start(limites_.prazoCabecalhoMs);
  }
  const QByteArray visto = socket_->peek(qMin<qint64>(socket_->bytesAvailable(), kBufferDeLeitura));
  // The search resumes where the last one ended, less 3 bytes, as the end mark may be split across
  // arrivals: with 10 bytes seen and "\r\n\r" as their tail, it starts at 7 and finds the mark
  // there.
  const qsizetype fim = visto.indexOf("\r\n\r\n", qMax<qsizetype>(0, varrido_ - 3));
  if (fim < 0 || fim + 4 > Limites::kCabecalhoMaximo) {
    varrido_ = visto.size();
    if (fim >= 0 || visto.size() > Limites::kCabecalhoMaximo)
      recusarPedido(431, QStringLiteral("headers_too_large"),
                    QStringLiteral("O cabeçalho da requisição é grande demais."));
    return;
  }
  Cabeca c;
  if (const int falha = analisar(visto.left(fim), c)) {
    if (falha == 431)
      recusarPedido(431, QStringLiteral("headers_too_large"),
                    QStringLiteral("A requisição tem cabeçalhos demais."));
    else if (falha == 505)
      recusarPedido(505, QStringLiteral("http_version"),
                    QStringLiteral("Esta versão do HTTP não é aceita."));
    else
      recusarPedido(400, QStringLiteral("bad_request"),
                    QStringLiteral("A requisição está malformada."));
    return;
  }
  const QUrl url = QUrl::fromEncoded(c.alvo, QUrl::StrictMode);
  if (!url.isValid()) {
    recusarPedido(400, QStringLiteral("bad_request"),
                  QStringLiteral("O endereço da requisição é inválido."));
    return;
  }
  pedido_.metodo = c.metodo;
  pedido_.caminho = url.path();
  pedido_.caminhoCodificado = url.path(QUrl::FullyEncoded);
  // Segments are split before decoding, so an encoded slash stays inside its segment: "/a%2Fb/c"
  // gives "a/b" and "c".
  pedido_.segmentos.clear();
  for (const QString& s : url.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts))
    pedido_.segmentos.append(QUrl::fromPercentEncoding(s.toUtf8()));
  pedido_.consulta = QUrlQuery(url);
  pedido_.cabecalhos = c.cabecalhos;
  pedido_.corpo.clear();
  fecharDepois_ = c.versao == "HTTP/1.0" || temItem(c.cabecalhos.value("connection"), "close");
  cabeca_ = pedido_.metodo == "HEAD";

  if (pedido_.metodo == "GET" && temItem(c.cabecalhos.value("upgrade"), "websocket") &&
      temItem(c.cabecalhos.value("connection"), "upgrade")) {
    // The WebSocket server reads the head again itself.
    prazo_.stop();
    // The order counts: signals are cut and the parent is cleared before the handover, because
    // this object is about to be deleted and would take a child socket with it.
    disconnect(socket_, nullptr, this, nullptr);
    QTcpSocket* s = socket_;
    socket_ = nullptr;
    s->setParent(nullptr);
    anfitriao_.promover(s);
    deleteLater();
    return;
  }
  if (c.cabecalhos.contains("transfer-encoding")) {
    recusarPedido(501, QStringLiteral("chunked_not_supported"),
                  QStringLiteral("Envie o corpo com Content-Length."));
    return;
  }
  falta_ = 0;
  if (c.cabecalhos.contains("content-length")) {
    const QByteArray v = c.cabecalhos.value("content-length");
    // At most 15 digits, so toLongLong cannot overflow; a sign or an inner blank fails the digit
    // test.
    bool ok = v.size() <= 15 && !v.isEmpty();
    for (const char d : v) ok = ok && d >= '0' && d <= '9';
    if (!ok) {
      recusarPedido(400, QStringLiteral("bad_request"),
                    QStringLiteral("O tamanho declarado do corpo é inválido."));
      return;
    }
    falta_ = v.toLongLong();
  }
  if (falta_ > anfitriao_.limiteDoCorpo(pedido_.metodo, pedido_.segmentos)) {
    recusarPedido(413, QStringLiteral("payload_too_large"),
                  QStringLiteral("A requisição passa do tamanho permitido."));
    return;
  }
  socket_->skip(fim + 4);
  if (falta_ > 0 && temItem(c.cabecalhos.value("expect"), "100-continue"))
    socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
  estado_ = Estado::Corpo;
  prazo_.start(limites_.ociosoMs);
  // The body may already be buffered with no further readyRead to come, and a request without one
  // is handed over right here.
  lerCorpo();
}

void Conexao::lerCorpo() {
  while (falta_ > 0 && socket_->bytesAvailable() > 0) {
    // Reads no further than falta_, so the bytes of a pipelined request stay in the socket: with 5
    // missing and 30 available, 5 are read.
    const QByteArray parte = socket_->read(qMin(falta_, socket_->bytesAvailable()));
    pedido_.corpo += parte;
    falta_ -= parte.size();
    // Each piece restarts the clock: the limit is on a stall, not on the whole upload.
    prazo_.start(limites_.ociosoMs);
  }
  if (falta_ > 0) return;
  // Set before atender, since the host may answer within the call and responder ignores answers in
  // other states.
  estado_ = Estado::Esperando;
  prazo_.stop();
  Pedido p = std::move(pedido_);
  pedido_ = Pedido{};
  pedido_.endereco = p.endereco;
  anfitriao_.atender(std::move(p), Retorno(this));
}

void Retorno::responder(const Resposta& resposta) const {
  if (conexao_) conexao_->responder(resposta);
}

void Retorno::derrubar() const {
  if (!conexao_ || conexao_->estado_ != Conexao::Estado::Esperando || !conexao_->socket_) return;
  conexao_->socket_->abort();
  conexao_->deleteLater();
}

void Conexao::responder(const Resposta& resposta) {
  if (estado_ != Estado::Esperando || !socket_) return;
  socket_->write(resposta.serializar(cabeca_, fecharDepois_));
  if (fecharDepois_) {
    fecharDepoisDeEscrever();
    return;
  }
  estado_ = Estado::Cabecalho;
  comecou_ = false;
  varrido_ = 0;
  cabeca_ = false;
  prazo_.start(limites_.ociosoMs);
  if (socket_->bytesToWrite() > Limites::kEscritaPendente) {
    esperandoEscrita_ = true;
    return;
  }
  // A pipelined request may already wait in the buffer; later, so deep pipelines don't recurse.
  if (socket_->bytesAvailable() > 0)
    QMetaObject::invokeMethod(this, &Conexao::ler, Qt::QueuedConnection);
}

void Conexao::recusarPedido(int status, const QString& erro, const QString& mensagem) {
  recusar(Resposta::erro(status, erro, mensagem));
}

void Conexao::fecharDepoisDeEscrever() {
  estado_ = Estado::Fechando;
  prazo_.start(Limites::kDescarteMs);
  socket_->skip(socket_->bytesAvailable());
  socket_->flush();
  if (socket_->bytesToWrite() == 0) meiaFechar();
}

// Called with an empty write buffer: shutdown acts on the descriptor beneath Qt, and bytes still
// held by the socket object could not be sent afterwards.
void Conexao::meiaFechar() {
  // Our side ends here; what the client still sends is read and dropped until it closes too
  // (or the grace time ends), so a refusal sent mid-upload arrives instead of a reset.
  meiaFechado_ = true;
#ifdef Q_OS_WIN
  ::shutdown(static_cast<SOCKET>(socket_->socketDescriptor()), SD_SEND);
#else
  ::shutdown(static_cast<int>(socket_->socketDescriptor()), SHUT_WR);
#endif
}

void Conexao::esgotado() {
  switch (estado_) {
    case Estado::Cabecalho:
      if (comecou_) {
        recusarPedido(408, QStringLiteral("request_timeout"),
                      QStringLiteral("A requisição demorou demais para chegar."));
        return;
      }
      // Idle (or never used): nothing is owed to anyone. A client that stopped reading its
      // answers would hold a graceful close open forever.
      if (socket_->bytesToWrite() > 0)
        socket_->abort();
      else
        socket_->disconnectFromHost();
      return;
    case Estado::Corpo:
      recusarPedido(408, QStringLiteral("request_timeout"),
                    QStringLiteral("A requisição demorou demais para chegar."));
      return;
    // The host may take as long as it needs: lerCorpo stopped the timer before handing the request
    // over.
    case Estado::Esperando:
      return;
    case Estado::Fechando:
      socket_->abort();
      deleteLater();
      return;
  }
}

} // namespace servico
