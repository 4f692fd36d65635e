#pragma once
// Whether the system asks applications for a light or a dark look (the "sistema" theme mode).
#include <QObject>

#include "tema.h"

namespace plataforma {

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
// Elsewhere: the brightness of the platform's own palette when the program started (read
// before the application's theme replaces it).
class TemaSistemaQt final : public TemaSistema {
  Q_OBJECT
public:
  explicit TemaSistemaQt(QObject* pai = nullptr);
  tema::Brilho brilho() const override { return brilho_; }

protected:
  bool eventFilter(QObject* alvo, QEvent* evento) override;

private:
  tema::Brilho brilho_;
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
