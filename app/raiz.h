#pragma once
// The root view: fills the main window, follows the session and the preferences, applies the
// appearance and shows the sign-in screen or the main screen of the signed-in person's company.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "contexto.h"
#include "nucleo/tarefa.h"
#include "tema.h"

// Light or dark, by the preferences' theme mode ("sistema" follows sistema).
tema::Brilho brilhoEscolhido(const Preferencias& p, const plataforma::TemaSistema& sistema);

// Builds the home screens; the root view asks for a fresh one whenever the identity of what it
// shows changes, and owns what it gets.
struct Telas {
  // The sign-in screen; temToken tells whether someone is signed in without a company.
  std::function<QWidget*(const Contexto& contexto, bool temToken)> entrada;
  // The main screen of the session's active company.
  std::function<QWidget*(const Contexto& contexto)> inicio;

  // Plain stand-ins used until the real screens are wired in.
  static Telas provisorias();
};

class CorvaleEnterprise final : public QWidget {
  Q_OBJECT
public:
  CorvaleEnterprise(const Contexto& contexto, Telas telas, QWidget* pai = nullptr);
  ~CorvaleEnterprise() override;

  // The home screen shown now.
  QWidget* tela() const { return tela_; }
  // True while the sign-in screen is shown.
  bool mostraEntrada() const { return chave_.entrada; }
  // The theme applied by the last rebuild.
  const tema::Tema& temaAtual() const { return tema_; }

Q_SIGNALS:
  // Another home screen replaced the previous one.
  void telaTrocada(QWidget* tela);

private:
  struct ChaveTela {
    bool entrada = true;
    bool temToken = false;
    QString token;
    QString usuario;
    QString org;
  };
  struct ChaveTema {
    QString aparencia;
    tema::Brilho brilho = tema::Brilho::claro;
    std::optional<QRgb> acento;
    double escala = 1;
    bool operator==(const ChaveTema&) const = default;
  };

  void reconstruir();
  void aplicarTema();
  void avisarTokenRetido();
  bool mesmaTela(const ChaveTela& nova) const;

  Contexto contexto_;
  Sessao& sessao_;
  Telas telas_;
  QPointer<QWidget> tela_;
  ChaveTela chave_;
  bool temTela_ = false;
  std::optional<ChaveTema> chaveTema_;
  tema::Tema tema_;
};

// The last steps of start-up, in the window (which has a layout): the brand mark on the chosen
// look's surface while the stored session is read and checked, then the root view in its
// place, so the first frame of the root view already shows the right screen.
nucleo::Tarefa<> mostrarRaiz(QPointer<QWidget> janela, Contexto contexto, Telas telas);
