#pragma once
// The sign-in screen: one form for five modes (sign in, create an account, recover a password,
// join a company with an invite, create a company), the Google sign-in, and on wide windows the
// side panel with the waves and the headline. Shown while nobody is signed in, and while a
// signed-in person has no company.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

#include "contexto.h"
#include "nucleo/tarefa.h"

class LoginGoogle;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class Janela;
class Marca;
class Sessao;

namespace nucleo {
class Relogio;
}
namespace plataforma {
class Navegador;
}

class EntradaTela : public QWidget {
  Q_OBJECT
public:
  enum class Modo { entrar, criar, recuperar, convite, empresa };
  Q_ENUM(Modo)

  // The five text fields.
  enum class Campo { nome, email, senha, convite, empresa };

  // Below this width or height the side panel gives way to the brand mark above the form.
  static constexpr int kLarguraPainel = 910;
  static constexpr int kAlturaPainel = 520;

  explicit EntradaTela(const Contexto& contexto, QWidget* pai = nullptr);
  ~EntradaTela() override;

  Modo modo() const { return modo_; }
  bool ocupado() const { return ocupado_; }
  bool mostrarSenha() const { return mostrarSenha_; }
  const QString& mensagemTela() const { return mensagem_; }
  bool informativo() const { return informativo_; }
  // The running Google sign-in, or null.
  LoginGoogle* google() const { return google_.get(); }
  // Whether the side panel is shown (the window is wide and tall enough).
  bool comPainel() const { return comPainel_; }

  // Switches the form to another mode; ignored while a submission runs.
  void trocar(Modo modo);
  // Submits the current mode, with Google when comGoogle.
  void enviar(bool comGoogle = false);
  // Ends the running Google sign-in (the "Cancelar" button).
  void cancelarGoogle();

  // The text of a field, kept across mode changes (only a mode change clears the password).
  QString texto(Campo campo) const;
  // The field's editor in the current form, or null when the mode has no such field.
  QLineEdit* editor(Campo campo) const;

  // The screen's own accent: the main button, the links, the focused field border and
  // informative messages.
  static QColor acento(bool escuro);

Q_SIGNALS:
  // The mode, the busy state or the message changed.
  void mudou();

protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool eventFilter(QObject* alvo, QEvent* evento) override;

private:
  class PainelVoz;
  class Giro;
  class Formulario;
  class Nota;

  void construir();
  void construirFormulario();
  QLineEdit* novoCampo(Campo campo, QVBoxLayout* coluna);
  void aplicarEstado();
  void ajustarLargura();
  void definirMensagem(const QString& texto, bool informativo);
  // The first field of the form, top to bottom, that cannot be sent as it is, with its message.
  std::optional<std::pair<Campo, QString>> faltando(bool comGoogle) const;
  void campoEditado(Campo campo);
  void acompanharGoogle(LoginGoogle* fluxo);
  void avancar(Campo campo);
  void alternarSenha();
  nucleo::Tarefa<> submeter(bool comGoogle);
  nucleo::Tarefa<> sairDaConta();

  Sessao& sessao_;
  plataforma::Navegador* navegador_;
  nucleo::Relogio* relogio_;
  Janela* janela_;

  Modo modo_;
  bool ocupado_ = false;
  bool mostrarSenha_ = false;
  QString mensagem_;
  bool informativo_ = false;
  // The field the message is about; editing it takes the message away.
  std::optional<Campo> campoDaMensagem_;
  bool comPainel_ = false;
  bool focoInicial_ = false;
  std::shared_ptr<LoginGoogle> google_;
  QString textos_[5];

  QWidget* linha_ = nullptr;
  PainelVoz* painel_ = nullptr;
  QScrollArea* rolagem_ = nullptr;
  QWidget* conteudo_ = nullptr;
  QVBoxLayout* centro_ = nullptr;

  // The current form, rebuilt on every mode change.
  QPointer<Formulario> formulario_;
  QWidget* blocoMarca_ = nullptr;
  QLabel* titulo_ = nullptr;
  QLineEdit* editores_[5] = {};
  QAction* acaoSenha_ = nullptr;
  Nota* nota_ = nullptr;
  QWidget* notaEspaco_ = nullptr;
  QWidget* espacoMensagem_ = nullptr;
  QLabel* rotuloMensagem_ = nullptr;
  QPushButton* principal_ = nullptr;
  Giro* giro_ = nullptr;
  QPushButton* botaoGoogle_ = nullptr;
  QPushButton* cancelar_ = nullptr;
  QPushButton* copiarLink_ = nullptr;
  QLabel* esperaGoogle_ = nullptr;
  QList<QWidget*> links_;
};
