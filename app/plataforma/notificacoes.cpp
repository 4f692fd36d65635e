/*
 * Shows notifications over D-Bus and turns clicks on them back into the caller's chave. The
 * service knows a notification only by a number, so chaves_ links the two: an entry appears when
 * the reply to Notify arrives, serves the replacement of older notifications and the lookup of
 * clicks, and goes when the service reports the notification closed. The unread count travels
 * separately, as a broadcast signal that expects no answer.
 */
#include "plataforma/notificacoes.h"

#ifndef Q_OS_WIN
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#endif

namespace plataforma {

#ifndef Q_OS_WIN

namespace {
const QString kServico = QStringLiteral("org.freedesktop.Notifications");
const QString kCaminho = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

NotificadorFreedesktop::NotificadorFreedesktop(const QDBusConnection& barramento, QObject* pai)
    : Notificador(pai), barramento_(std::make_unique<QDBusConnection>(barramento)) {
  // Both signals are connected before any notification is sent, so no click or closing is missed
  // for want of a listener.
  barramento_->connect(kServico, kCaminho, kServico, QStringLiteral("ActionInvoked"), this,
                       SLOT(acao(uint, QString)));
  barramento_->connect(kServico, kCaminho, kServico, QStringLiteral("NotificationClosed"), this,
                       SLOT(fechada(uint, uint)));
}

NotificadorFreedesktop::~NotificadorFreedesktop() = default;

void NotificadorFreedesktop::mostrar(const QString& chave, const QString& titulo,
                                     const QString& texto) {
  // The same chave replaces its previous notification instead of piling up.
  uint substitui = 0;
  // The hash is keyed by id, so finding a chave takes a full scan. If none matches, substitui
  // stays 0, which asks the service for a new notification.
  for (auto it = chaves_.cbegin(); it != chaves_.cend(); ++it)
    if (it.value() == chave) substitui = it.key();
  QDBusMessage m =
      QDBusMessage::createMethodCall(kServico, kCaminho, kServico, QStringLiteral("Notify"));
  QVariantMap dicas;
  dicas.insert(QStringLiteral("desktop-entry"), QStringLiteral("corvale-enterprise"));
  // Only plain text reaches the body: servers that read markup would take names as tags.
  QString corpo = texto.toHtmlEscaped();
  // The action named "default" is the one invoked by clicking the notification itself, and -1
  // leaves the display time to the server.
  m << QStringLiteral("Corvale Enterprise") << substitui << QStringLiteral("corvale-enterprise")
    << titulo << corpo << QStringList{QStringLiteral("default"), QStringLiteral("Abrir")} << dicas
    << int(-1);
  auto* espera = new QDBusPendingCallWatcher(barramento_->asyncCall(m), this);
  connect(espera, &QDBusPendingCallWatcher::finished, this,
          [this, chave](QDBusPendingCallWatcher* w) {
            const QDBusPendingReply<uint> r = *w;
            // A replacement comes back with the id it replaced: if "a" got 7, the next "a" sends 7
            // and overwrites the same entry. A failed call stores nothing.
            if (r.isValid()) chaves_.insert(r.value(), chave);
            w->deleteLater();
          });
}

void NotificadorFreedesktop::definirNaoLidas(qint64 total) {
  // Since naoLidas_ starts at 0, a first call with 0 sends nothing.
  if (total == naoLidas_) return;
  naoLidas_ = total;
  QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/com/corvale/enterprise"),
                                              QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                              QStringLiteral("Update"));
  QVariantMap propriedades;
  propriedades.insert(QStringLiteral("count"), total);
  propriedades.insert(QStringLiteral("count-visible"), total > 0);
  m << QStringLiteral("application://corvale-enterprise.desktop") << propriedades;
  barramento_->send(m);
}

void NotificadorFreedesktop::acao(uint id, const QString& chaveDaAcao) {
  Q_UNUSED(chaveDaAcao);
  const auto it = chaves_.constFind(id);
  // Ids not in chaves_ are ignored, as the service's signals may concern other programs'
  // notifications.
  if (it == chaves_.cend()) return;
  Q_EMIT escolhida(it.value());
}

void NotificadorFreedesktop::fechada(uint id, uint motivo) {
  Q_UNUSED(motivo);
  chaves_.remove(id);
}

std::unique_ptr<Notificador> notificadorDoSistema() {
  return std::make_unique<NotificadorFreedesktop>(QDBusConnection::sessionBus());
}

#endif

} // namespace plataforma
