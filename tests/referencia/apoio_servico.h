#pragma once
// Runs the real corvale_servico for a test: the program itself in a child process on a free
// loopback port with a database of the test's own, and a small HTTP and WebSocket client for it.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebSocket>

#include <memory>

namespace apoio {

struct Resp {
  int status = 0;
  QByteArray corpo;
  QJsonObject json;                         // empty when the body is not a JSON object
  QHash<QByteArray, QByteArray> cabecalhos; // names in lower case

  QByteArray cabecalho(const QByteArray& nome) const { return cabecalhos.value(nome.toLower()); }
  QString erro() const { return json.value(QStringLiteral("error")).toString(); }
  QString mensagem() const { return json.value(QStringLiteral("message")).toString(); }
};

class Servico {
public:
  // A fresh database in a temporary folder, unless `banco` names one.
  explicit Servico(QString banco = {});
  ~Servico();

  // Starts the program and waits for its "pronto na porta N" line.
  bool iniciar(const QStringList& extras = {},
               const QProcessEnvironment& ambiente = QProcessEnvironment::systemEnvironment());
  void parar(); // SIGTERM and wait
  void matar(); // SIGKILL and wait
  quint16 porta() const { return porta_; }
  QString banco() const { return banco_; }
  QString origem() const;
  QProcess& processo() { return processo_; }

  // The console lines printed so far (stdout), and waiting for one that contains a text.
  QStringList linhas();
  QString esperarLinha(const QString& contem, int ms = 10000);
  bool esperarErro(const QString& contem, int ms = 10000); // on stderr

  // HTTP against the service. `caminho` may be a path or a whole URL.
  Resp pedir(const QByteArray& metodo, const QString& caminho, const QByteArray& corpo = {},
             const QByteArray& token = {}, const QByteArray& tipo = "application/json");
  Resp json(const QByteArray& metodo, const QString& caminho, const QJsonObject& corpo,
            const QByteArray& token = {});
  Resp enviarArquivo(const QString& caminho, const QByteArray& dados, const QByteArray& token,
                     const QByteArray& campo = "file");
  Resp formulario(const QString& caminho, const QList<QPair<QString, QString>>& campos);
  // The same, started and finished apart, for requests in parallel.
  QNetworkReply* comecar(const QByteArray& metodo, const QString& caminho, const QJsonObject& corpo,
                         const QByteArray& token = {});
  static Resp terminar(QNetworkReply* r);

  // Registers someone (answer checked to be 201) and answers the sign-in answer.
  QJsonObject registrar(const QString& nome, const QString& email, bool soConta = true,
                        const QString& convite = {});
  QByteArray tokenDe(const QJsonObject& entrada) const;
  // Signs in one of the demo people (their password is the demo one) and answers the token.
  QByteArray entrarDemo(const QString& email);
  // Follows the confirmation link the service printed for the address; true when it worked.
  bool confirmar(const QString& email);

private:
  void lerSaida();
  std::unique_ptr<QTemporaryDir> pasta_;
  QString banco_;
  QProcess processo_;
  QNetworkAccessManager rede_;
  quint16 porta_ = 0;
  QByteArray saida_, erros_;
  QStringList linhas_;
};

// A client of the event stream.
class Ouvinte {
public:
  explicit Ouvinte(quint16 porta, const QString& caminho = QStringLiteral("/api/events"));
  bool conectar();
  void enviar(const QString& texto) { ws_.sendTextMessage(texto); }
  // Waits for the next text frame and answers it ("" when none came in time).
  QString proximo(int ms = 10000);
  bool esperarFechar(int ms = 10000);
  QWebSocket& ws() { return ws_; }

private:
  QUrl url_;
  QWebSocket ws_;
  QStringList recebidos_;
  bool fechou_ = false;
};

// A bare TCP connection to the service, for what an HTTP client library would not send.
class Bruta {
public:
  explicit Bruta(quint16 porta, const QHostAddress& de = QHostAddress(QHostAddress::LocalHost));
  bool conectada() const { return conectou_; }
  void enviar(const QByteArray& dados);
  // Waits until the service has closed the connection (what it sent is kept).
  bool esperarFechar(int ms = 10000);
  // Waits until what arrived contains `texto`.
  bool esperar(const QByteArray& texto, int ms = 10000);
  QByteArray recebido();
  // The status of the first answer, 0 when none came.
  int status();
  QTcpSocket& socket() { return socket_; }

private:
  QTcpSocket socket_;
  QByteArray recebido_;
  bool conectou_ = false;
  bool fechou_ = false;
};

QJsonObject objeto(const QString& texto);
// Runs an SQL statement on the service's database file from the test (values bound in order);
// answers the first column of each row.
QStringList sql(const QString& arquivo, const QString& comando, const QVariantList& valores = {});

} // namespace apoio
