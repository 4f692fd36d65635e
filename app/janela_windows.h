#pragma once
// The controller of the main window: the application's own title bar instead of the system's,
// the close button doing what the user chose (hide to the tray, minimise or quit), the tray icon
// with its menu, start with the system, and the hide right after an automatic start. Plus the
// helpers the screens build their title bars with.
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "plataforma/geometria.h"
#include "plataforma/notificacoes.h"
#include "plataforma/selo_tarefas.h"
#include "tema.h"

class Preferencias;
class QWidget;

namespace nucleo {
class Relogio;
class Temporizador;
} // namespace nucleo

namespace plataforma {
class Bandeja;
class GerenciadorJanela;
class InicioSistema;
} // namespace plataforma

class Janela final : public QObject {
  Q_OBJECT
public:
  // The argument the start-with-the-system registration adds to the command it registers.
  static QString argumentoInicioAutomatico() { return QStringLiteral("--inicio-automatico"); }

  struct Plataforma {
    std::unique_ptr<plataforma::GerenciadorJanela> janela;
    std::unique_ptr<plataforma::Bandeja> bandeja;
    std::unique_ptr<plataforma::InicioSistema> inicio;
    // The executable the system starts at sign-in.
    QString programa;
    // The tray image; null takes the window's icon.
    QIcon iconeBandeja;
    // The program's other open windows; none: nothing to step aside from.
    std::unique_ptr<plataforma::PresencaJanelas> presenca;
    // The unread count on the taskbar button; none: no badge there.
    std::unique_ptr<plataforma::SeloTarefas> selo;
  };

  Janela(Preferencias& prefs, Plataforma plataforma, nucleo::Relogio& relogio,
         QObject* pai = nullptr);
  ~Janela() override;

  // Start-up over the host's main window, with the system's window manager, tray and
  // registration: creates the process-wide controller (owned by the window) and sets it up.
  static Janela& iniciar(QWidget* janela, Preferencias& prefs, const QStringList& argumentos);
  // The process-wide controller, or null when there is none (screens then draw no title bar).
  static Janela* atual();

  // Publishes this controller and sets everything up; failures of the tray and of the
  // registration are silent. With argumentoInicioAutomatico() among the arguments and "start
  // minimised" on, hides the window 300 ms later.
  void iniciar(const QStringList& argumentos);

  // Shows, restores and focuses the window.
  void mostrar();
  // Quits: removes the tray icon and destroys the window, which ends the program.
  void encerrar();
  // Applies a changed close behaviour to the tray at once.
  void aplicarFechar();
  // Makes the start-with-the-system registration match the preference.
  void aplicarInicio();
  // What a close request of the window does (system button, Alt+F4, the own close button).
  void onWindowClose();

  // Unread messages: the tray icon carries a dot while there are any, the taskbar button a
  // badge with the count.
  void definirNaoLidas(qint64 total);
  // A notice from the tray icon (on Windows the system's notification, kept in the notification
  // centre too). Where the person keeps no icon there, it shows for the notice and goes once the
  // window is in front again. Answers the notice's number, which avisoEscolhido carries back
  // when the person clicks it; 0: no tray to show it.
  quint64 avisar(const QString& titulo, const QString& texto);
  // The system's notifications for the main screen: on Windows the notices of this tray,
  // elsewhere the desktop's own notification service.
  std::unique_ptr<plataforma::Notificador> notificador();
  // The icon the tray shows now (with the dot when there are unread messages).
  QIcon iconeDaBandeja() const;

  bool bandejaAtiva() const { return bandejaAtiva_; }
  plataforma::GerenciadorJanela& gerenciador() const { return *janela_; }
  plataforma::Bandeja& bandeja() const { return *bandeja_; }

Q_SIGNALS:
  // Minimised, maximised, full screen, shown or hidden changed.
  void estadoMudou();
  // The person clicked the notice avisar answered numero for (only the one showing reports).
  void avisoEscolhido(quint64 numero);

private:
  void mostrarBandeja();
  void removerBandeja();
  quint64 balao(const QString& titulo, const QString& texto);
  void balaoClicado();
  void ativacaoMudou();
  void esconder();
  void itemEscolhido(const QString& chave);
  // Once per install: the first hide to the tray says the program goes on running there.
  void avisarNaBandeja();
  // The window's place from last time (per computer), and keeping it up to date.
  void restaurarGeometria();
  void geometriaMudou();
  void gravarGeometria();

  Preferencias& prefs_;
  std::unique_ptr<plataforma::GerenciadorJanela> janela_;
  std::unique_ptr<plataforma::Bandeja> bandeja_;
  std::unique_ptr<plataforma::InicioSistema> inicio_;
  QString programa_;
  QIcon iconeBandeja_;
  nucleo::Relogio& relogio_;
  std::unique_ptr<nucleo::Temporizador> atraso_;
  std::unique_ptr<plataforma::PresencaJanelas> presenca_;
  std::unique_ptr<nucleo::Temporizador> gravacao_;
  std::unique_ptr<plataforma::SeloTarefas> selo_;
  struct Lugar {
    QRect normal;
    bool maximizada = false;
    bool operator==(const Lugar&) const = default;
  };
  std::optional<Lugar> lugar_, gravado_;
  bool bandejaAtiva_ = false;
  bool comPonto_ = false;
  bool avisou_ = false;
  qint64 naoLidas_ = 0;
  // The tray icon is up only for notices (the person keeps none).
  bool soParaAvisos_ = false;
  // The balloon showing now (the newest replaces the one before), and the last number given.
  quint64 balao_ = 0, baloes_ = 0;
};

// The system's notifications through a window controller's tray. One notice shows at a time, so
// a newer one replaces the older whatever its chave, and a click opens the one showing.
class NotificadorBandeja final : public plataforma::Notificador {
  Q_OBJECT
public:
  explicit NotificadorBandeja(Janela& janela, QObject* pai = nullptr);
  void mostrar(const QString& chave, const QString& titulo, const QString& texto) override;
  // The controller itself badges the tray and the taskbar button (Janela::definirNaoLidas).
  void definirNaoLidas(qint64) override {}

private:
  QPointer<Janela> janela_;
  quint64 numero_ = 0;
  QString chave_;
};

// The minimise, maximise/restore and close buttons, drawn on a transparent background for the
// given brightness, in a box 164 x 48. Their close button runs the controller's onWindowClose;
// without a controller (null) they act on their own window directly.
QWidget* botoesJanela(Janela* janela, tema::Brilho brilho, QWidget* pai = nullptr);
// Makes conteudo a region that moves the window when dragged, maximises or restores it on a
// double click and opens the window's system menu on a right click. Children that take the
// mouse (buttons, fields) keep it. Nothing happens without a controller. Returns conteudo.
QWidget* areaMovel(Janela* janela, QWidget* conteudo);
// Switches the window into or out of full screen and answers the new state (true: full
// screen). Throws std::runtime_error without a window controller.
bool alternarTelaCheia();
