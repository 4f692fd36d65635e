#pragma once
// Window management of the main window: the frameless look with the application's own title
// bar, show, hide, minimise, maximise, full screen, focus, and close requests intercepted.
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace plataforma {

class GerenciadorJanela : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;

  // Hides the system title bar and buttons (the screens draw their own) and keeps resizing.
  virtual void semMoldura() = 0;
  // While impedir is set, a close request (system button, Alt+F4, the own close button) does
  // not close the window but reaches pedidoDeFechar.
  virtual void impedirFechar(bool impedir) = 0;

  virtual void mostrar() = 0;
  virtual void esconder() = 0;
  virtual void minimizar() = 0;
  virtual void maximizar() = 0;
  // Back from minimised or maximised to the normal size (full screen is kept apart).
  virtual void restaurar() = 0;
  virtual void focar() = 0;
  virtual void definirTelaCheia(bool cheia) = 0;
  // Destroys the window (the host ends the process when its window is gone).
  virtual void destruir() = 0;

  virtual bool visivel() const = 0;
  virtual bool minimizada() const = 0;
  virtual bool maximizada() const = 0;
  virtual bool telaCheia() const = 0;
  // Whether the window is the one in front, taking the keyboard.
  virtual bool ativa() const = 0;
  virtual QIcon icone() const = 0;

  // The window's rectangle when neither maximised nor in full screen, in logical pixels.
  virtual QRect geometria() const = 0;
  virtual void definirGeometria(QRect r) = 0;
  virtual void definirTamanhoMinimo(QSize s) = 0;
  // The available areas of the screens connected now.
  virtual QList<QRect> telas() const = 0;

  // Moves the window with the pointer, as dragging a system title bar does. Call it while the
  // left button is held down.
  virtual void arrastar() = 0;
  // Opens the window's system menu at a point of the screen.
  virtual void menuDoSistema(QPoint global) = 0;

Q_SIGNALS:
  // A close request while closing is prevented.
  void pedidoDeFechar();
  // The quit shortcut (Ctrl+Q) anywhere in the window.
  void pedidoDeSair();
  // Minimised, maximised, full screen, shown or hidden changed.
  void estadoMudou();
  // Moved or resized.
  void geometriaMudou();
  // Came to the front or stepped back (ativa changed).
  void ativacaoMudou();
};

// Over the host's main window. Windows keeps its native resize borders, snapping and system
// menu; elsewhere the edges of the frameless window resize it through the window system.
class GerenciadorJanelaQt final : public GerenciadorJanela {
  Q_OBJECT
public:
  // Not owned by the window: the controller that holds it decides when it goes.
  explicit GerenciadorJanelaQt(QWidget* janela, QObject* pai = nullptr);
  ~GerenciadorJanelaQt() override;

  void semMoldura() override;
  void impedirFechar(bool impedir) override;
  void mostrar() override;
  void esconder() override;
  void minimizar() override;
  void maximizar() override;
  void restaurar() override;
  void focar() override;
  void definirTelaCheia(bool cheia) override;
  void destruir() override;
  bool visivel() const override;
  bool minimizada() const override;
  bool maximizada() const override;
  bool telaCheia() const override;
  bool ativa() const override;
  QIcon icone() const override;
  QRect geometria() const override;
  void definirGeometria(QRect r) override;
  void definirTamanhoMinimo(QSize s) override;
  QList<QRect> telas() const override;
  void arrastar() override;
  void menuDoSistema(QPoint global) override;

  QWidget* janela() const { return janela_; }

protected:
  bool eventFilter(QObject* alvo, QEvent* evento) override;

private:
  class Bordas;
  class FiltroNativo;
  QPointer<QWidget> janela_;
  bool impedir_ = false;
  Bordas* bordas_ = nullptr;
  FiltroNativo* nativo_ = nullptr;
};

// In memory, for tests: the state a window would have, and the calls made.
class GerenciadorJanelaMemoria final : public GerenciadorJanela {
  Q_OBJECT
public:
  using GerenciadorJanela::GerenciadorJanela;

  void semMoldura() override { semMoldura_ = true; }
  void impedirFechar(bool impedir) override { impedindo = impedir; }
  void mostrar() override;
  void esconder() override;
  void minimizar() override;
  void maximizar() override;
  void restaurar() override;
  void focar() override;
  void definirTelaCheia(bool cheia) override;
  void destruir() override;
  bool visivel() const override { return visivel_; }
  bool minimizada() const override { return minimizada_; }
  bool maximizada() const override { return maximizada_; }
  bool telaCheia() const override { return telaCheia_; }
  bool ativa() const override { return ativa_; }
  QIcon icone() const override { return {}; }
  QRect geometria() const override { return geometria_; }
  void definirGeometria(QRect r) override {
    geometria_ = r;
    Q_EMIT geometriaMudou();
  }
  void definirTamanhoMinimo(QSize s) override { minimo = s; }
  QList<QRect> telas() const override { return telas_; }
  void arrastar() override { ++arrastos; }
  void menuDoSistema(QPoint global) override { menus.append(global); }

  // What the system close button does: closes, or asks when closing is prevented.
  void pedirFechar();
  // Ctrl+Q pressed in the window.
  void pedirSair() { Q_EMIT pedidoDeSair(); }
  // The person brings the window to the front, or goes to another one.
  void ativar(bool ativa) {
    ativa_ = ativa;
    Q_EMIT ativacaoMudou();
  }

  bool semMoldura_ = false;
  bool impedindo = false;
  bool visivel_ = true;
  bool minimizada_ = false;
  bool maximizada_ = false;
  bool telaCheia_ = false;
  bool ativa_ = false;
  bool focada = false;
  bool destruida = false;
  int arrastos = 0;
  QList<QPoint> menus;
  QRect geometria_{10, 10, 1280, 720};
  QSize minimo;
  QList<QRect> telas_{QRect(0, 0, 1920, 1040)};
};

} // namespace plataforma
