#pragma once
// The service's real-time event stream: one WebSocket to /api/events while someone is signed
// in, reconnecting with back-off, silenced for good when the token is refused.
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

#include "nucleo/relogio.h"
#include "plataforma/ciclo.h"

class QWebSocket;

class Eventos final : public QObject {
  Q_OBJECT
public:
  // Connects at once (unless the token is empty). ciclo may be null: then the stream never
  // hears of the application going to the background.
  Eventos(QString base, QString token, nucleo::Relogio* relogio, plataforma::Ciclo* ciclo,
          QObject* pai = nullptr);
  ~Eventos() override;

  // The service accepted the token on the current connection.
  bool ligado() const { return ligado_; }
  // The application is in the foreground.
  bool ativo() const { return ativo_; }
  // Failed connection attempts since the last "ready".
  int tentativas() const { return tentativas_; }
  bool encerrado() const { return encerrado_; }

  // Ends everything: no more connections, events or notifications.
  void dispose();
  // While waiting to reconnect: tries now, with the back-off started over.
  void reconectar();

  // wss (for https) or ws, the base's host and port, path /api/events.
  static QUrl endereco(const QString& base);

  // What one text frame of the stream says. Any text is accepted: what is not a JSON object
  // (or is "pong") is nada.
  struct Quadro {
    enum class Tipo { nada, pronto, recusado, evento };
    Tipo tipo = Tipo::nada;
    QJsonObject evento; // for evento: the object as it came
  };
  static Quadro lerQuadro(const QString& texto);

Q_SIGNALS:
  // Every event object of the service, plus the local {"t": "resume"}; nothing is replayed.
  void avisos(const QJsonObject& evento);
  // ligado changed.
  void mudou();

private:
  void conectar();
  void quadro(const QString& texto);
  void caiu();
  void mudar(bool valor);
  void cicloMudou(plataforma::EstadoApp estado);

  QString base_;
  QString token_;
  QPointer<plataforma::Ciclo> ciclo_;
  std::unique_ptr<nucleo::Temporizador> espera_;
  std::unique_ptr<QWebSocket> ws_;
  int tentativas_ = 0;
  bool encerrado_ = false;
  bool ligado_ = false;
  bool ativo_ = true;
};
