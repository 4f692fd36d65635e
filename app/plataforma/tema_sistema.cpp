#include "plataforma/tema_sistema.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#ifndef Q_OS_WIN
#include "plataforma/portal.h"
#endif

#ifdef Q_OS_WIN
namespace plataforma::windows {
// 1 light, 0 dark, -1 when the setting cannot be read (tema_sistema_windows.cpp).
int aplicativosClaros();
} // namespace plataforma::windows
#endif

namespace plataforma {

namespace {

tema::Brilho lerBrilho() {
#ifdef Q_OS_WIN
  const int claros = windows::aplicativosClaros();
  if (claros >= 0) return claros ? tema::Brilho::claro : tema::Brilho::escuro;
#endif
  const QColor fundo = QGuiApplication::palette().color(QPalette::Window);
  return fundo.lightnessF() < 0.5 ? tema::Brilho::escuro : tema::Brilho::claro;
}

} // namespace

TemaSistemaQt::TemaSistemaQt(QObject* pai)
    : TemaSistema(pai), brilho_(lerBrilho()), paleta_(brilho_) {
#ifdef Q_OS_WIN
  // Windows tells every window when the user switches between light and dark.
  qGuiApp->installEventFilter(this);
#else
  desktop_ = new AjustesDesktop(QDBusConnection::sessionBus(), this);
  connect(desktop_, &AjustesDesktop::mudou, this, &TemaSistemaQt::reavaliar);
#endif
}

TemaSistemaQt::~TemaSistemaQt() = default;

void TemaSistemaQt::reavaliar() {
  tema::Brilho novo = paleta_;
#ifndef Q_OS_WIN
  if (desktop_) novo = desktop_->brilho().value_or(paleta_);
#endif
  if (novo == brilho_) return;
  brilho_ = novo;
  Q_EMIT mudou();
}

bool TemaSistemaQt::eventFilter(QObject* alvo, QEvent* evento) {
#ifdef Q_OS_WIN
  if (evento->type() == QEvent::ThemeChange) {
    const tema::Brilho novo = lerBrilho();
    if (novo != brilho_) {
      brilho_ = novo;
      Q_EMIT mudou();
    }
  }
#endif
  return TemaSistema::eventFilter(alvo, evento);
}

} // namespace plataforma
