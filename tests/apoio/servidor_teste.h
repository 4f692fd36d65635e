#pragma once
// The scripted test server: real HTTP and WebSocket on 127.0.0.1 with a system-chosen port.
// A test programs answers per method and path, and reads back every request it received.
// It speaks HTTP through the reference service's HTTP layer (servico/http), so both read
// requests the same way.
#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <deque>
#include <memory>
#include <vector>

#include "http/conexao.h"
#include "http/http.h"

namespace apoio {

// nome, arquivo (empty for plain fields), tipo, dados.
using Parte = servico::Parte;

struct Requisicao {
  QByteArray metodo;
  QString caminho;           // decoded
  QString caminhoCodificado; // as it was sent, percent-encoding kept
  QUrlQuery consulta;
  QHash<QByteArray, QByteArray> cabecalhos; // names in lower case
  QByteArray corpo;
  QList<Parte> partes; // multipart/form-data bodies, split

  QByteArray cabecalho(const QByteArray& nome) const { return cabecalhos.value(nome.toLower()); }
  QJsonValue json() const; // the body parsed as JSON (undefined when it is not JSON)
};

struct Resposta {
  int status = 200;
  QList<QPair<QByteArray, QByteArray>> cabecalhos;
  QByteArray corpo;
  int atrasoMs = 0;               // wait before answering
  bool semResposta = false;       // never answer; the connection stays open
  bool fecharSemResposta = false; // drop the connection without a word

  static Resposta json(int status, const QJsonValue& corpo);
  static Resposta texto(int status, const QByteArray& corpo, const QByteArray& tipo = "text/plain");
};

class ServidorTeste final : public QObject, private servico::Anfitriao {
  Q_OBJECT
public:
  explicit ServidorTeste(QObject* pai = nullptr);
  ~ServidorTeste() override;

  quint16 porta() const { return porta_; }
  QUrl url(const QString& caminho = QString()) const;   // http://127.0.0.1:port + caminho
  QUrl urlWs(const QString& caminho = QString()) const; // ws://127.0.0.1:port + caminho

  // The answer for method and path (path without query) from now on; "*" matches any method.
  void responder(const QByteArray& metodo, const QString& caminho, const Resposta& r);
  // One-time answers, used in order before the lasting one.
  void enfileirar(const QByteArray& metodo, const QString& caminho, const Resposta& r);
  // What unprogrammed requests get (404 with a JSON error by default).
  void padrao(const Resposta& r) { padrao_ = r; }

  const QList<Requisicao>& requisicoes() const { return requisicoes_; }
  QList<Requisicao> requisicoes(const QByteArray& metodo, const QString& caminho) const;
  void limpar() { requisicoes_.clear(); }
  // Waits (running the event loop) until n requests have arrived in all.
  bool esperarRequisicoes(int n, int ms = 5000);

  // WebSocket connections upgraded on any path.
  QList<QWebSocket*> conexoes() const;
  const QStringList& framesRecebidos() const { return frames_; }
  void enviarATodos(const QString& texto);
  void fecharTodas();
  bool esperarConexoes(int n, int ms = 5000);
  bool esperarFrames(int n, int ms = 5000);
  // Connections are refused once this is set (the upgrade is answered and closed at once).
  bool recusarWs = false;

Q_SIGNALS:
  void requisicaoRecebida();
  void frameRecebido(const QString& texto);
  void conexaoAberta();

private:
  qint64 limiteDoCorpo(const QByteArray& metodo, const QStringList& segmentos) const override;
  void atender(servico::Pedido pedido, servico::Retorno retorno) override;
  void promover(QTcpSocket* socket) override;
  void enviar(const servico::Retorno& retorno, const Resposta& r);
  void aceitarWs();

  QTcpServer tcp_;
  QWebSocketServer wsServidor_;
  servico::Limites limites_;
  quint16 porta_ = 0;
  QHash<QString, Resposta> fixas_;
  QHash<QString, std::deque<Resposta>> filas_;
  Resposta padrao_;
  QList<Requisicao> requisicoes_;
  std::vector<std::unique_ptr<QWebSocket>> ws_;
  QStringList frames_;
};

// Splits a multipart/form-data body.
QList<Parte> separarMultipart(const QByteArray& tipo, const QByteArray& corpo);

} // namespace apoio
