/*
 * Combines the window's visibility with Qt's application state into one lifecycle value and
 * reports its changes. Window events and application-state changes lead to the same recomputation,
 * which compares the result with the cached one and emits only on a difference. The window is
 * tested first, so an active application with a minimised window is still oculto.
 */
#include "plataforma/ciclo.h"

#include <QEvent>
#include <QGuiApplication>
#include <QVariant>
#include <QWindow>

namespace plataforma {

CicloQt::CicloQt(QObject* janela, QObject* pai) : Ciclo(pai), janela_(janela) {
  // Computed before anything is connected, so estado() has a value at once and the starting state
  // is not announced as a change.
  estado_ = calcular();
  if (janela) janela->installEventFilter(this);
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &CicloQt::reavaliar);
}

bool CicloQt::eventFilter(QObject* alvo, QEvent* evento) {
  if (alvo == janela_) {
    switch (evento->type()) {
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::WindowStateChange:
        // The new state is in place only once the event has been handled.
        QMetaObject::invokeMethod(this, &CicloQt::reavaliar, Qt::QueuedConnection);
        break;
      default:
        break;
    }
  }
  return Ciclo::eventFilter(alvo, evento);
}

EstadoApp CicloQt::calcular() const {
  if (auto* w = qobject_cast<QWindow*>(janela_.data())) {
    const auto v = w->visibility();
    if (v == QWindow::Hidden || v == QWindow::Minimized) return EstadoApp::oculto;
  } else if (janela_) {
    // A widget, read through its properties so that this layer needs no Widgets.
    if (!janela_->property("visible").toBool() || janela_->property("minimized").toBool())
      return EstadoApp::oculto;
  }
  // With no window, or one already destroyed, the application state alone decides.
  switch (QGuiApplication::applicationState()) {
    case Qt::ApplicationActive:
      return EstadoApp::ativo;
    case Qt::ApplicationInactive:
      return EstadoApp::inativo;
    case Qt::ApplicationHidden:
      return EstadoApp::oculto;
    case Qt::ApplicationSuspended:
      return EstadoApp::pausado;
  }
  return EstadoApp::ativo;
}

void CicloQt::reavaliar() {
  const EstadoApp novo = calcular();
  if (novo == estado_) return;
  estado_ = novo;
  Q_EMIT mudou(novo);
}

} // namespace plataforma
