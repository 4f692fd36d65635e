#pragma once
// The system's own notifications (a new private message, a mention, an incoming call while the
// window is not in front): one interface, the freedesktop notification service on Linux, and an
// in-memory double for tests. On Windows they are the tray icon's notices (NotificadorBandeja,
// with the window controller), since the tray is the desktop's.
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QDBusConnection;

namespace plataforma {

class Notificador : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  // Shows a notification; chave comes back through escolhida when the person clicks it. A newer
  // notification with the same chave replaces the older one.
  virtual void mostrar(const QString& chave, const QString& titulo, const QString& texto) = 0;
  // The unread count on the program's launcher or taskbar entry (0 hides it).
  virtual void definirNaoLidas(qint64 total) = 0;

Q_SIGNALS:
  void escolhida(const QString& chave);
};

// Records what was shown; clicar plays the person's click.
class NotificadorMemoria final : public Notificador {
  Q_OBJECT
public:
  using Notificador::Notificador;
  struct Nota {
    QString chave, titulo, texto;
  };
  void mostrar(const QString& chave, const QString& titulo, const QString& texto) override {
    mostradas.append({chave, titulo, texto});
  }
  void definirNaoLidas(qint64 total) override { naoLidas = total; }
  void clicar(const QString& chave) { Q_EMIT escolhida(chave); }
  QList<Nota> mostradas;
  qint64 naoLidas = -1; // -1: never set
};

#ifndef Q_OS_WIN
// org.freedesktop.Notifications on the session bus. Without the service nothing shows.
class NotificadorFreedesktop final : public Notificador {
  Q_OBJECT
public:
  explicit NotificadorFreedesktop(const QDBusConnection& barramento, QObject* pai = nullptr);
  ~NotificadorFreedesktop() override;
  void mostrar(const QString& chave, const QString& titulo, const QString& texto) override;
  // The launcher entry's count (com.canonical.Unity.LauncherEntry, read by the docks and
  // panels that show one).
  void definirNaoLidas(qint64 total) override;

private Q_SLOTS:
  void acao(uint id, const QString& chaveDaAcao);
  void fechada(uint id, uint motivo);

private:
  std::unique_ptr<QDBusConnection> barramento_;
  QHash<uint, QString> chaves_; // notification id -> our chave
  qint64 naoLidas_ = 0;
};

// The desktop's notification service.
std::unique_ptr<Notificador> notificadorDoSistema();
#endif

} // namespace plataforma
