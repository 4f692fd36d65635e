#pragma once
// Whether the system asks applications for a light or a dark look (the "sistema" theme mode).
#include <QObject>

#include "tema.h"

namespace plataforma {

class AjustesDesktop;

class TemaSistema : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  virtual tema::Brilho brilho() const = 0;

Q_SIGNALS:
  // The system's choice changed.
  void mudou();
};

// Windows: the "AppsUseLightTheme" setting of the user, followed while the program runs.
// Linux: the desktop's colour-scheme setting from the desktop portal, followed while the program
// runs; while the portal says nothing (absent, or "no preference"), the brightness of the
// platform's own palette when the program started (read before the application's theme
// replaces it). The portal reader also keeps the desktop's reduced-motion request current.
class TemaSistemaQt final : public TemaSistema {
  Q_OBJECT
public:
  explicit TemaSistemaQt(QObject* pai = nullptr);
  ~TemaSistemaQt() override;
  tema::Brilho brilho() const override { return brilho_; }

protected:
  bool eventFilter(QObject* alvo, QEvent* evento) override;

private:
  void reavaliar();
  tema::Brilho brilho_;
  tema::Brilho paleta_;
  AjustesDesktop* desktop_ = nullptr; // a child; Linux only
};

// Set by hand, for tests.
class TemaSistemaMemoria final : public TemaSistema {
  Q_OBJECT
public:
  using TemaSistema::TemaSistema;
  tema::Brilho brilho() const override { return brilho_; }
  void definir(tema::Brilho b) {
    if (b == brilho_) return;
    brilho_ = b;
    Q_EMIT mudou();
  }

private:
  tema::Brilho brilho_ = tema::Brilho::claro;
};

} // namespace plataforma
