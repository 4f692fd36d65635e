#pragma once
// The desktop's appearance settings on Linux, from the XDG desktop portal over the session bus
// (org.freedesktop.portal.Settings): the light or dark choice and the request to reduce motion,
// followed while the program runs through the portal's SettingChanged signal. Where the session
// has no portal, nothing is known and callers keep their fallbacks.
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

#include "tema.h"

class QDBusVariant;

namespace plataforma {

// The portal's values, as read; absent when not (yet) known.
struct AjustesLidos {
  std::optional<uint> esquema;   // org.freedesktop.appearance color-scheme
  std::optional<uint> movimento; // org.freedesktop.appearance reduced-motion
  std::optional<bool> animacoes; // org.gnome.desktop.interface enable-animations
};

// 1 asks for dark, 2 for light; 0 ("no preference"), unknown values and absence give none.
std::optional<tema::Brilho> brilhoDe(const AjustesLidos& a);
// reduced-motion 1, or animations turned off in GNOME: reduce. reduced-motion 0 or animations
// on: do not. Otherwise none.
std::optional<bool> movimentoReduzidoDe(const AjustesLidos& a);

class AjustesDesktop final : public QObject {
  Q_OBJECT
public:
  // Asks the portal on that bus (the session bus in the program), without waiting: the answers
  // arrive later and are announced with mudou.
  explicit AjustesDesktop(const QDBusConnection& barramento, QObject* pai = nullptr);
  ~AjustesDesktop() override;

  const AjustesLidos& lidos() const { return lidos_; }
  std::optional<tema::Brilho> brilho() const { return brilhoDe(lidos_); }
  std::optional<bool> movimentoReduzido() const { return movimentoReduzidoDe(lidos_); }

Q_SIGNALS:
  // A value arrived or changed.
  void mudou();

private Q_SLOTS:
  void ajusteMudou(const QString& espaco, const QString& chave, const QDBusVariant& valor);

private:
  void ler(const QString& espaco, const QString& chave, bool antigo);
  // True when the value changed what is known.
  bool guardar(const QString& espaco, const QString& chave, const QVariant& valor);
  void anunciar();

  QDBusConnection barramento_;
  AjustesLidos lidos_;
};

} // namespace plataforma
