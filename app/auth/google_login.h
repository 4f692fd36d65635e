#pragma once
// Google sign-in without an embedded browser: the service starts the authorisation in the
// person's default browser, the browser comes back to a one-shot HTTP server on 127.0.0.1, and
// the code is exchanged with the service using PKCE (S256).
#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <exception>
#include <memory>
#include <optional>

#include "api.h"
#include "nucleo/relogio.h"
#include "nucleo/tarefa.h"

class QTcpServer;
class QTcpSocket;

namespace plataforma {
class Navegador;
}

// The flow ended because cancelar was called. The sign-in screen shows no message for it.
struct LoginCancelado : std::exception {
  const char* what() const noexcept override { return "Google sign-in cancelled"; }
};

namespace google_login {

// The values of one flow, all base64url without padding.
struct Pkce {
  QString verificador; // 32 random bytes (43 characters)
  QString desafio;     // SHA-256 of the verifier's characters (43 characters)
  QString estado;      // 16 random bytes (22 characters)
};
Pkce gerar();
QString base64Url(const QByteArray& bytes);
QString desafioDe(const QString& verificador);
// The query of a request target ("/path?query"), in whichever form the browser sent it.
QUrlQuery consultaDe(const QByteArray& alvo);

// How long the browser has to come back.
inline constexpr nucleo::Milis kEspera{90'000};

// How long a connection to the loopback server has to send its request head.
inline constexpr nucleo::Milis kPrazoCabeca{10'000};

// The one-shot HTTP server on the IPv4 loopback address. Any local program can reach the port,
// so only a request carrying the flow's state decides, whatever its path; every other request
// gets a fixed 400 page and is forgotten, and a connection that has not sent its head within
// kPrazoCabeca is dropped. Once a request decided, it listens no more, drops the other
// connections and answers only that one, with a redirect it never builds from the request.
class RetornoLocal final : public QObject {
  Q_OBJECT
public:
  RetornoLocal(QString estado, nucleo::Relogio& relogio, QObject* pai = nullptr);
  ~RetornoLocal() override;

  // Listens on 127.0.0.1 at a port the system chooses.
  bool ouvir();
  quint16 porta() const;
  bool ouvindo() const;

  // The request target ("/path?query") of the request that decided, once it came.
  const std::optional<QByteArray>& alvo() const { return alvo_; }
  // Answers the first request with a 302 to destino and closes that connection.
  void redirecionar(const QUrl& destino);
  // Stops listening and drops every connection at once.
  void fechar();

Q_SIGNALS:
  void chegou();

private:
  void novaConexao();
  void ler(QTcpSocket* conexao);
  void decidir(QTcpSocket* conexao, const QByteArray& alvo);
  void recusar(QTcpSocket* conexao);

  QString estado_;
  nucleo::Relogio& relogio_;
  QTcpServer* servidor_;
  QList<QPointer<QTcpSocket>> conexoes_;
  QPointer<QTcpSocket> escolhida_;
  std::optional<QByteArray> alvo_;
};

} // namespace google_login

// One Google sign-in. The sign-in screen makes one per Google submission and keeps it alive
// (shared) until iniciar has finished, also after the screen itself has gone.
class LoginGoogle final : public QObject {
  Q_OBJECT
public:
  LoginGoogle(plataforma::Navegador& navegador, nucleo::Relogio& relogio, QObject* pai = nullptr);
  ~LoginGoogle() override;

  // Runs the flow with the session's client and the invite code (possibly empty) and yields the
  // service's sign-in answer. Raises ErroApi (400 when the browser did not come back right, 408
  // when it took too long), LoginCancelado, or the exchange's own failure.
  nucleo::Tarefa<QJsonObject> iniciar(Api api, QString convite);
  // Ends a waiting flow: the port is released at once and iniciar raises LoginCancelado.
  void cancelar();

  bool cancelado() const { return cancelado_; }
  // The loopback port while the flow waits for the browser; 0 otherwise.
  quint16 porta() const;
  // Waiting for the browser to come back (the page may have been opened or not).
  bool aguardando() const;
  // No browser could be started: the person opens pagina() in one by hand, and the flow waits
  // for it as usual.
  bool semNavegador() const { return navegadorAbriu_ == false; }
  // The sign-in page handed to the browser, once the flow has made it.
  const QUrl& pagina() const { return pagina_; }

Q_SIGNALS:
  void mudou(); // something the waiting flow looks at has changed
  // The browser came back with this flow's state; the exchange follows.
  void voltou();

private:
  static nucleo::Tarefa<> abrirNavegador(plataforma::Navegador* navegador, QUrl pagina,
                                         QPointer<LoginGoogle> fluxo);

  plataforma::Navegador& navegador_;
  nucleo::Relogio& relogio_;
  std::unique_ptr<google_login::RetornoLocal> servidor_;
  bool cancelado_ = false;
  bool expirou_ = false;
  std::optional<bool> navegadorAbriu_;
  QUrl pagina_;
};
