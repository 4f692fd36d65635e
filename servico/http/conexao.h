#pragma once
// One HTTP/1.1 connection: reads request heads with a strict parser and its own limits (head
// size and header count, the body size each route allows, time to send a head, idle time
// between requests), hands each whole request to its host (the service, or the scripted test
// server) and writes the answers in order. A WebSocket upgrade leaves the head unread in the
// socket and hands the socket over.
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "http/http.h"

class QTcpSocket;

namespace servico {

struct Limites {
  int prazoCabecalhoMs = 10000; // from the first byte of a request to the end of its head
  int ociosoMs = 60000;         // a kept-alive connection without a request, or a stalled body
  int conexoesPorEndereco = 128;
  int conexoesTotais = 1000; // kept below the process's file limit
  static constexpr qsizetype kCabecalhoMaximo = 128 * 1024;
  static constexpr int kCabecalhosMaximos = 100;
  // What is read and thrown away after a refusal, so the client gets the answer instead of a
  // reset, before the connection is cut anyway.
  static constexpr int kDescarteMs = 2000;
  // The next pipelined request waits while this much of the answers is still unsent, so a
  // client that sends but never reads cannot pile answers up in memory.
  static constexpr qint64 kEscritaPendente = 1024 * 1024;
};

class Conexao;

// The way back to the connection a request came on. Copies are cheap; once the connection is
// gone, or has had its answer, they do nothing.
class Retorno {
public:
  void responder(const Resposta& resposta) const;
  // Drops the connection without a word (the test server's "fecharSemResposta").
  void derrubar() const;

private:
  friend class Conexao;
  explicit Retorno(Conexao* c) : conexao_(c) {}
  QPointer<Conexao> conexao_;
};

// What a connection needs from its host.
class Anfitriao {
public:
  virtual ~Anfitriao() = default;
  // The largest body the route of this method and path takes.
  virtual qint64 limiteDoCorpo(const QByteArray& metodo, const QStringList& segmentos) const = 0;
  // Answers one whole request, now or later, through `retorno` (on this thread). The method
  // is as sent: a HEAD's answer goes without its body, whatever the host puts in it.
  virtual void atender(Pedido pedido, Retorno retorno) = 0;
  // The socket holds a WebSocket upgrade request, still unread; it is the host's now.
  virtual void promover(QTcpSocket* socket) = 0;
};

class Conexao final : public QObject {
  Q_OBJECT
public:
  // Takes the socket over (it becomes a child of the connection).
  Conexao(QTcpSocket* socket, Anfitriao& anfitriao, const Limites& limites);
  // Answers `resposta` and closes: a connection refused outright (too many connections).
  void recusar(const Resposta& resposta);

private:
  friend class Retorno;
  enum class Estado { Cabecalho, Corpo, Esperando, Fechando };
  void ler();
  void lerCabecalho();
  void lerCorpo();
  void responder(const Resposta& resposta);
  void recusarPedido(int status, const QString& erro, const QString& mensagem);
  void fecharDepoisDeEscrever();
  void meiaFechar();
  void esgotado();
  void escreveu();

  QTcpSocket* socket_;
  Anfitriao& anfitriao_;
  const Limites limites_;
  QTimer prazo_;
  Estado estado_ = Estado::Cabecalho;
  bool comecou_ = false; // a byte of the current request has arrived
  qsizetype varrido_ = 0;
  Pedido pedido_;
  qint64 falta_ = 0;
  bool cabeca_ = false; // HEAD: the answer goes without its body
  bool fecharDepois_ = false;
  bool meiaFechado_ = false;
  bool esperandoEscrita_ = false;
};

} // namespace servico
