#pragma once
// Opens a web page in the person's default browser, outside the application.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include "nucleo/tarefa.h"

class QNetworkAccessManager;

namespace plataforma {

class Navegador {
public:
  virtual ~Navegador() = default;
  // Hands the page to the default browser and finishes once the system has taken it over. False
  // when no browser could be started. Implementations touch nothing of themselves after their
  // first suspension, so a caller may let the opener go while a call is still running.
  virtual nucleo::Tarefa<bool> abrir(QUrl pagina) = 0;
};

// The desktop's URL handler: "rundll32 url.dll,FileProtocolHandler" on Windows, the desktop
// services (xdg-open and portals) elsewhere.
class NavegadorSistema final : public Navegador {
public:
  nucleo::Tarefa<bool> abrir(QUrl pagina) override;
};

// For tests: plays the browser of a sign-in that returns to a loopback port. For each page it is
// given it reads "port" and "state" from the page's query and sends one GET to
// http://127.0.0.1:port with the configured path, the code and the page's state, without
// following the redirect, and keeps what it was answered. Requests of anyone else are the tests'
// own raw sockets.
class NavegadorSimulado final : public QObject, public Navegador {
  Q_OBJECT
public:
  explicit NavegadorSimulado(QObject* pai = nullptr);
  ~NavegadorSimulado() override;

  nucleo::Tarefa<bool> abrir(QUrl pagina) override;

  // What the simulated person does in the browser.
  bool inicia = true; // false: no browser could be started
  bool volta = true;  // false: the tab is closed, nothing comes back
  QString caminho = QStringLiteral("/");
  QString codigo = QStringLiteral("codigo-do-google");

  QList<QUrl> paginas; // every page it was asked to open
  // The loopback server's answer to the last return request.
  int status = 0;
  QByteArray destino; // the Location header
  QByteArray corpo;
  QList<QPair<QByteArray, QByteArray>> cabecalhos;

Q_SIGNALS:
  void respondido();

private:
  QNetworkAccessManager* rede_;
};

} // namespace plataforma
