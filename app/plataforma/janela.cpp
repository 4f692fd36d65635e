/*
 * Drives a QWidget main window and turns its events into signals, with a frameless mode whose
 * edges still resize. Commands go to the widget and their results come back through eventFilter,
 * so changes made by the user and by the program are reported the same way. Frameless resizing
 * relies on a native message filter on Windows and on an application-wide mouse filter elsewhere.
 * The in-memory variant keeps plain flags and emits directly.
 */
#include "plataforma/janela.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QWindow>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <QAbstractNativeEventFilter>

#include "plataforma/windows/moldura_janela.h"
#endif

namespace plataforma {

#ifdef Q_OS_WIN

// Routes the main window's frame messages to the Win32 half.
class GerenciadorJanelaQt::FiltroNativo final : public QAbstractNativeEventFilter {
public:
  explicit FiltroNativo(QWidget* janela) : janela_(janela) {}
  bool nativeEventFilter(const QByteArray& tipo, void* mensagem, qintptr* resultado) override {
    // winId() would create the native window if there were none yet, so the created attribute is
    // tested before it is called.
    if (tipo != "windows_generic_MSG" || !janela_ || !janela_->testAttribute(Qt::WA_WState_Created))
      return false;
    const auto* m = static_cast<const MSG*>(mensagem);
    // The handle is asked for with each message, because changing window flags can give the widget
    // a new one.
    if (m->hwnd != reinterpret_cast<HWND>(janela_->winId())) return false;
    std::intptr_t r = 0;
    if (!windows::tratarMensagem(mensagem, &r)) return false;
    *resultado = static_cast<qintptr>(r);
    return true;
  }

private:
  QPointer<QWidget> janela_;
};

class GerenciadorJanelaQt::Bordas final : public QObject {};

#else

class GerenciadorJanelaQt::FiltroNativo final {};

// Resizing from the edges of the frameless window: anywhere within kLargura of an edge the
// pointer shows the resize cursor and a press hands the resize to the window system.
class GerenciadorJanelaQt::Bordas final : public QObject {
public:
  explicit Bordas(QWidget* janela) : QObject(janela), janela_(janela) {
    // Installed on the application, since mouse events go to the child widget under the pointer
    // and a filter on the window alone would miss them.
    qApp->installEventFilter(this);
  }
  // The override cursor is application-wide and would outlive this object if it were destroyed
  // while the pointer is on an edge.
  ~Bordas() override { soltarCursor(); }

protected:
  bool eventFilter(QObject* alvo, QEvent* evento) override {
    const auto tipo = evento->type();
    if (tipo != QEvent::MouseMove && tipo != QEvent::MouseButtonPress && tipo != QEvent::Leave)
      return false;
    auto* w = qobject_cast<QWidget*>(alvo);
    if (!w || !janela_ || w->window() != janela_) return false;
    if (tipo == QEvent::Leave) {
      // Leaving a child may only mean moving on within the window, so just the window's own Leave
      // drops the cursor.
      if (w == janela_) soltarCursor();
      return false;
    }
    auto* m = static_cast<QMouseEvent*>(evento);
    // Mapped from global coordinates, because the event's local ones belong to whichever child
    // received it.
    const Qt::Edges bordas = bordasEm(janela_->mapFromGlobal(m->globalPosition().toPoint()));
    if (tipo == QEvent::MouseMove) {
      // With a button held a drag is under way, such as a text selection, and the cursor stays as
      // it is.
      if (m->buttons() == Qt::NoButton) mostrarCursor(bordas);
      return false;
    }
    if (m->button() != Qt::LeftButton || !bordas || !janela_->windowHandle()) return false;
    soltarCursor();
    // True swallows the press; when the platform cannot start a resize, false lets the widget
    // beneath have the click.
    return janela_->windowHandle()->startSystemResize(bordas);
  }

private:
  static constexpr int kLargura = 6;

  Qt::Edges bordasEm(QPoint p) const {
    const Qt::WindowStates s = janela_->windowState();
    if (s & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return {};
    const QRect r = janela_->rect();
    if (!r.contains(p)) return {};
    Qt::Edges e;
    // In a window 800 wide, x from 0 to 5 is the left edge and 794 to 799 the right. Near a corner
    // two flags are set: (3, 2) gives left and top, hence the SizeFDiagCursor shape.
    if (p.x() < kLargura) e |= Qt::LeftEdge;
    if (p.x() >= r.width() - kLargura) e |= Qt::RightEdge;
    if (p.y() < kLargura) e |= Qt::TopEdge;
    if (p.y() >= r.height() - kLargura) e |= Qt::BottomEdge;
    return e;
  }

  void mostrarCursor(Qt::Edges e) {
    if (!e) {
      soltarCursor();
      return;
    }
    Qt::CursorShape forma = Qt::SizeHorCursor;
    const bool h = e & (Qt::LeftEdge | Qt::RightEdge), v = e & (Qt::TopEdge | Qt::BottomEdge);
    if (h && v)
      forma = (e == (Qt::LeftEdge | Qt::TopEdge) || e == (Qt::RightEdge | Qt::BottomEdge))
                  ? Qt::SizeFDiagCursor
                  : Qt::SizeBDiagCursor;
    else if (v)
      forma = Qt::SizeVerCursor;
    // setOverrideCursor pushes onto a stack and restoreOverrideCursor pops one entry. cursorAtivo_
    // keeps this object to a single entry: moving from an edge to a corner changes it instead of
    // pushing another.
    if (cursorAtivo_) {
      QGuiApplication::changeOverrideCursor(QCursor(forma));
    } else {
      QGuiApplication::setOverrideCursor(QCursor(forma));
      cursorAtivo_ = true;
    }
  }

  void soltarCursor() {
    if (!cursorAtivo_) return;
    QGuiApplication::restoreOverrideCursor();
    cursorAtivo_ = false;
  }

  QPointer<QWidget> janela_;
  bool cursorAtivo_ = false;
};

#endif

GerenciadorJanelaQt::GerenciadorJanelaQt(QWidget* janela, QObject* pai)
    : GerenciadorJanela(pai), janela_(janela) {
  // janela must not be null here. The other methods do check, since the window can be destroyed
  // before its manager.
  janela->installEventFilter(this);
  // Quits from every screen, whatever has the focus inside the window.
  auto* sair = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), janela);
  sair->setContext(Qt::WindowShortcut);
  connect(sair, &QShortcut::activated, this, &GerenciadorJanela::pedidoDeSair);
}

GerenciadorJanelaQt::~GerenciadorJanelaQt() {
#ifdef Q_OS_WIN
  // Removed before deletion, so the application cannot call a freed filter. It is not a QObject,
  // so no parent would delete it.
  if (nativo_) {
    qApp->removeNativeEventFilter(nativo_);
    delete nativo_;
  }
#endif
}

void GerenciadorJanelaQt::semMoldura() {
  if (!janela_) return;
  // setWindowFlag hides a shown window; keep it as it was.
  const bool visivel = janela_->isVisible();
  janela_->setWindowFlag(Qt::FramelessWindowHint, true);
#ifdef Q_OS_WIN
  // Qt now takes the whole window as client area (no margins); the native frame styles come
  // back for resizing and snapping, and the message filter keeps the frame itself invisible.
  if (!nativo_) {
    nativo_ = new FiltroNativo(janela_);
    qApp->installNativeEventFilter(nativo_);
  }
  // Comes after setWindowFlag, which can recreate the native window, and after the filter is
  // installed, so that frame messages raised here already reach it.
  windows::prepararMoldura(reinterpret_cast<void*>(janela_->winId()));
#else
  if (!bordas_) bordas_ = new Bordas(janela_);
#endif
  if (visivel) janela_->show();
}

void GerenciadorJanelaQt::impedirFechar(bool impedir) {
  impedir_ = impedir;
}

void GerenciadorJanelaQt::mostrar() {
  if (janela_) janela_->show();
}

void GerenciadorJanelaQt::esconder() {
  if (janela_) janela_->hide();
}

void GerenciadorJanelaQt::minimizar() {
  // Adds the flag instead of replacing the state, so restaurar can bring back a maximised window.
  if (janela_) janela_->setWindowState(janela_->windowState() | Qt::WindowMinimized);
}

void GerenciadorJanelaQt::maximizar() {
  if (janela_)
    janela_->setWindowState((janela_->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

void GerenciadorJanelaQt::restaurar() {
  if (!janela_) return;
  // When minimised and maximised are both set, a first call yields the maximised window and a
  // second the normal size.
  const Qt::WindowStates s = janela_->windowState();
  // From the taskbar a window comes back as it was (maximised, say); otherwise to normal size.
  if (s & Qt::WindowMinimized)
    janela_->setWindowState((s & ~Qt::WindowMinimized) | Qt::WindowActive);
  else if (s & Qt::WindowMaximized)
    janela_->setWindowState(s & ~Qt::WindowMaximized);
}

void GerenciadorJanelaQt::focar() {
  if (!janela_) return;
  janela_->raise();
  janela_->activateWindow();
}

void GerenciadorJanelaQt::definirTelaCheia(bool cheia) {
  if (!janela_) return;
  const Qt::WindowStates s = janela_->windowState() & ~Qt::WindowMinimized;
  // The maximised flag survives full screen, so leaving it returns to the maximised window.
  janela_->setWindowState(cheia ? (s | Qt::WindowFullScreen) : (s & ~Qt::WindowFullScreen));
}

void GerenciadorJanelaQt::destruir() {
  if (!janela_) return;
  impedir_ = false;
  // Later, not now: the request may come from a button inside the window.
  janela_->deleteLater();
}

bool GerenciadorJanelaQt::visivel() const {
  return janela_ && janela_->isVisible();
}

bool GerenciadorJanelaQt::minimizada() const {
  return janela_ && (janela_->windowState() & Qt::WindowMinimized);
}

bool GerenciadorJanelaQt::maximizada() const {
  return janela_ && (janela_->windowState() & Qt::WindowMaximized);
}

bool GerenciadorJanelaQt::telaCheia() const {
  return janela_ && (janela_->windowState() & Qt::WindowFullScreen);
}

bool GerenciadorJanelaQt::ativa() const {
  return janela_ && janela_->isActiveWindow();
}

QIcon GerenciadorJanelaQt::icone() const {
  if (janela_ && !janela_->windowIcon().isNull()) return janela_->windowIcon();
  return QApplication::windowIcon();
}

QRect GerenciadorJanelaQt::geometria() const {
  if (!janela_) return {};
  // A maximised or full-screen window answers with the rectangle it would return to, so a caller
  // saving it keeps the normal place and size.
  const QRect normal = janela_->normalGeometry();
  if ((janela_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) && normal.isValid())
    return normal;
  return janela_->geometry();
}

void GerenciadorJanelaQt::definirGeometria(QRect r) {
  if (janela_) janela_->setGeometry(r);
}

void GerenciadorJanelaQt::definirTamanhoMinimo(QSize s) {
  if (janela_) janela_->setMinimumSize(s);
}

QList<QRect> GerenciadorJanelaQt::telas() const {
  QList<QRect> r;
  for (const QScreen* tela : QGuiApplication::screens()) r.append(tela->availableGeometry());
  return r;
}

void GerenciadorJanelaQt::arrastar() {
  if (janela_ && janela_->windowHandle()) janela_->windowHandle()->startSystemMove();
}

void GerenciadorJanelaQt::menuDoSistema(QPoint global) {
  if (!janela_) return;
#ifdef Q_OS_WIN
  Q_UNUSED(global);
  windows::abrirMenuDoSistema(reinterpret_cast<void*>(janela_->winId()));
#else
  // Window managers have no portable request for their window menu.
  Q_UNUSED(global);
#endif
}

bool GerenciadorJanelaQt::eventFilter(QObject* alvo, QEvent* evento) {
  if (alvo != janela_) return false;
  switch (evento->type()) {
    case QEvent::Close:
      if (impedir_) {
        // Ignoring the event marks the close as refused, and returning true keeps the window from
        // seeing it. What follows is up to the signal's receiver, which can call destruir.
        evento->ignore();
        Q_EMIT pedidoDeFechar();
        return true;
      }
      break;
    case QEvent::WindowStateChange: {
#ifdef Q_OS_WIN
      // A maximised window reaches beyond the screen by its (invisible) frame: keep the content
      // inside the screen.
      int borda = 0;
      // The division turns native pixels into the logical ones that margins use: 12 at a ratio of
      // 1.5 gives 8.
      if (maximizada() && !telaCheia())
        borda = qRound(windows::espessuraDaBorda(reinterpret_cast<void*>(janela_->winId())) /
                       janela_->devicePixelRatioF());
      // Set on each state change, so that the zero clears the margins once the window is no longer
      // maximised.
      janela_->setContentsMargins(borda, borda, borda, borda);
#endif
      Q_EMIT estadoMudou();
      break;
    }
    case QEvent::Show:
    case QEvent::Hide:
      Q_EMIT estadoMudou();
      break;
    case QEvent::ActivationChange:
      Q_EMIT ativacaoMudou();
      break;
    case QEvent::Move:
    case QEvent::Resize:
      Q_EMIT geometriaMudou();
      break;
    default:
      break;
  }
  // False lets the window handle the event as well; only a vetoed close is stopped.
  return false;
}

void GerenciadorJanelaMemoria::mostrar() {
  visivel_ = true;
  Q_EMIT estadoMudou();
}

void GerenciadorJanelaMemoria::esconder() {
  visivel_ = false;
  Q_EMIT estadoMudou();
}

void GerenciadorJanelaMemoria::minimizar() {
  minimizada_ = true;
  Q_EMIT estadoMudou();
}

void GerenciadorJanelaMemoria::maximizar() {
  minimizada_ = false;
  maximizada_ = true;
  Q_EMIT estadoMudou();
}

void GerenciadorJanelaMemoria::restaurar() {
  // Follows the Qt version: the first call undoes only the minimising, and a maximised window
  // needs a second one to reach normal size.
  if (minimizada_)
    minimizada_ = false;
  else
    maximizada_ = false;
  Q_EMIT estadoMudou();
}

void GerenciadorJanelaMemoria::focar() {
  focada = true;
}

void GerenciadorJanelaMemoria::definirTelaCheia(bool cheia) {
  telaCheia_ = cheia;
  Q_EMIT estadoMudou();
}

void GerenciadorJanelaMemoria::destruir() {
  destruida = true;
  visivel_ = false;
  Q_EMIT estadoMudou();
}

void GerenciadorJanelaMemoria::pedirFechar() {
  // Plays the part of a close by the user: while closing is prevented it only asks through the
  // signal, otherwise the window goes.
  if (impedindo)
    Q_EMIT pedidoDeFechar();
  else
    destruir();
}

} // namespace plataforma
