#pragma once
// The main screen of a signed-in person's company: the top bar, the four destinations ("Início",
// "Canais", "Mensagens", "Reuniões"), the e-mail confirmation banner, the voice bar and the
// content of the chosen destination. It owns the company's channel requester and voice session,
// receives every catalog the team view loads, and from it derives the bell, the unread badge and
// the alert cues (at most one per catalog).
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "canais/catalogo.h"
#include "canais/equipe.h"
#include "contexto.h"
#include "nucleo/recente.h"
#include "nucleo/relogio.h"
#include "nucleo/tarefa.h"
#include "telas/inicio_api.h"

class Eventos;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace canais {
class Rascunhos;
class Voz;
} // namespace canais
namespace visual {
class Animacao;
}
namespace plataforma {
class Notificador;
}
namespace telas {
class BarraInicio;
}

// What the private-conversations view is handed, again at each rebuild of the main screen.
struct EntradasMensagens {
  explicit EntradasMensagens(canais::CanaisApi c) : canais(std::move(c)) {}
  canais::CanaisApi canais;
  QList<canais::Conversa> dms;
  std::optional<canais::Conversa> aberta;
  std::function<void(const std::optional<canais::Conversa>&)> conversar;
  std::function<void()> novaConversa;
  // The unsent texts of the person in the company, read and written by the conversation's chat.
  canais::Rascunhos* rascunhos = nullptr;
  // A service error of the conversation's chat or read mark.
  std::function<void(const ErroApi&)> erro;
  bool apresentando = false;
  std::function<void()> atualizarEquipe;
  std::function<void(const canais::Conversa&, const QJsonObject&)> previa;
  Eventos* eventos = nullptr;
};

// The private-conversations view as the screen holds it: built when "Mensagens" is chosen, then
// handed each newer set of inputs, so the open chat keeps its page, scroll and composer.
struct VistaDeMensagens {
  QWidget* vista = nullptr;
  // A newer catalog, a conversation opened or closed, a screen share started or stopped.
  std::function<void(const EntradasMensagens&)> definir;
  // Lets the open conversation's chat go now, its text handed to the drafts first.
  std::function<void()> soltarChat;
};

// Builds the private-conversations view (the product's, or a plain list for tests of the rest).
using FabricaMensagens = std::function<VistaDeMensagens(EntradasMensagens entradas, QWidget* pai)>;
FabricaMensagens mensagensSimples();
// The product's view: the conversation list and the open conversation's chat.
FabricaMensagens mensagensDoProduto(const Contexto& contexto);

class InicioTela final : public QWidget {
  Q_OBJECT
public:
  // The destinations as the screen stores them (the tab row shows 0, 1, 3, 2).
  static constexpr int kInicio = 0, kCanais = 1, kReunioes = 2, kMensagens = 3;
  // The three forms of the tab row.
  enum class FormaAbas { texto, completa, icones };

  // notificador: the system's notifications (none: nothing shows outside the window).
  // pastaDados: the program's data folder, where the drafts are kept (none: the system's one).
  explicit InicioTela(const Contexto& contexto, FabricaMensagens mensagens = mensagensSimples(),
                      plataforma::Notificador* notificador = nullptr, QString pastaDados = {},
                      QWidget* pai = nullptr);
  ~InicioTela() override;

  // The screen's operations, also called by the views it hosts.
  void _selecionar(int destino);
  void _conversar(const std::optional<canais::Conversa>& conversa);
  void _catalogado(const std::optional<canais::Catalogo>& novo);
  nucleo::Tarefa<> _carregar();
  nucleo::Tarefa<bool> _fecharVoz();
  nucleo::Tarefa<> _sairDaConta();
  nucleo::Tarefa<> _novaConversa();
  void _atualizarEquipe();
  void _alternarTelaCheia();
  nucleo::Tarefa<> _plataforma();
  nucleo::Tarefa<> _reenviar();
  // A pending item of the bell chosen (see the bell's menu).
  nucleo::Tarefa<> _abrirAviso(canais::Notificacao aviso);
  // The quick switcher (Ctrl+K).
  nucleo::Tarefa<> buscar();
  // A meeting-creation refusal for an unconfirmed e-mail: the banner with its default text.
  void mostrarBannerEmail(const QString& texto = {});

  // What the screen shows, for the views and for tests.
  int destino() const { return destino_; }
  const std::optional<canais::Catalogo>& catalogo() const { return catalogo_; }
  const std::optional<canais::Conversa>& conversaAberta() const { return aberta_; }
  // The drafts of the signed-in person in the active company.
  canais::Rascunhos& rascunhos();
  const QList<QJsonObject>& reunioes() const { return reunioes_; }
  const QString& erroReunioes() const { return erroReunioes_; }
  const std::optional<QString>& salaEscolhida() const { return salaCliente_; }
  const std::optional<canais::PedidoCanal>& pedidoCanal() const { return pedidoCanal_; }
  bool bannerEmailVisivel() const { return bannerVisivel_; }
  // "Sem conexão. Tentando reconectar…" is shown.
  bool semConexao() const;
  // How long the event stream may be down before the banner says so.
  static constexpr std::chrono::seconds kSemConexao{5};
  QString textoBannerEmail() const;
  bool telaCheia() const { return telaCheia_; }
  canais::Voz& voz() const { return *voz_; }
  canais::Equipe* equipe() const { return equipe_; }
  QWidget* mensagens() const { return mensagens_; }
  // Transition progress of the content (1 when still).
  double troca() const { return troca_; }
  // Unread private messages of the catalog (0 without one).
  qint64 total() const;
  // Whether the bell has anything pending.
  bool pendente() const;
  bool adminPlataforma() const;
  bool emailPendente() const;

  // The widths at which the top bar changes, with and without a window controller.
  struct Limiares {
    int largo, abasNoTopo, marca, marcaEstreita;
  };
  static Limiares limiares(bool comJanela);
  static constexpr int kSino = 500;      // the bell shows above
  static constexpr int kTelaCheia = 520; // the full-screen button from

Q_SIGNALS:
  // A native notification was chosen, or something asks to open the meeting with this code:
  // the meetings screen comes in later; until then the meetings destination opens.
  void reuniaoPedida(const canais::Notificacao& aviso);

protected:
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;

private:
  friend class telas::BarraInicio;
  void construir();
  void reconstruir();
  void reconstruirTopo();
  void reconstruirVoz();
  void reconstruirConteudo();
  // After a change of destination: the keyboard goes to the shown page (the open chat's
  // composer, else its first text field, else the page) instead of whatever Qt picked when the
  // old page hid (a button of the bar, with its focus ring).
  void focarConteudo();
  // Deletes the private-conversations views now (the current one and replaced ones).
  void soltarMensagens();
  // Deletes only the replaced ones, still waiting for deletion.
  void soltarMensagensAntigas();
  // The session ends (any way out): the chats hand their text over, then the person's drafts
  // leave the computer, and nothing builds a chat again.
  void encerrar();
  void apagarRascunhos();
  void posicionarConteudo();
  void _animarTroca();
  void eventoRecebido(const QJsonObject& e);
  void avisar(const QString& texto);
  // The connection banner follows the event stream: shown once it has been down a while.
  void conexaoMudou();
  void tentarAgora();
  canais::Equipe::Entradas entradasEquipe();
  EntradasMensagens entradasMensagens();
  QString nomeEmpresa() const;
  void tocar(const QString& som);
  // A system notification, only while the window is not in front and not "do not disturb".
  void notificar(const QString& chave, const QString& titulo, const QString& texto);
  void notificacaoEscolhida(const QString& chave);
  QString chaveTopo() const;

  Contexto contexto_;
  Sessao& sessao_;
  FabricaMensagens fabricaMensagens_;
  QPointer<plataforma::Notificador> notificador_;
  QString pastaDados_;
  canais::CanaisApi canais_;
  InicioApi api_;
  std::unique_ptr<canais::Voz> voz_;
  int destino_ = kInicio;
  double troca_ = 1;
  visual::Animacao* animacao_ = nullptr;
  std::optional<canais::Catalogo> catalogo_;
  std::optional<canais::Conversa> aberta_;
  std::unique_ptr<canais::Rascunhos> rascunhos_;
  QString rascunhosDe_; // the person and company rascunhos_ belongs to
  std::vector<std::unique_ptr<canais::Rascunhos>> antigos_; // of earlier companies
  QSet<QString> pessoas_; // whose drafts this screen kept (the person, once before /api/me)
  std::optional<canais::PedidoCanal> pedidoCanal_;
  int serial_ = 0;
  std::optional<QString> salaCliente_;
  bool telaCheia_ = false;
  QList<QJsonObject> reunioes_;
  QString erroReunioes_;
  nucleo::Recente recenteReunioes_;
  bool bannerVisivel_ = false;
  QString textoBanner_;
  QString empresaInicial_;

  QVBoxLayout* coluna_ = nullptr;
  QPointer<QWidget> barra_;
  QPointer<QWidget> abasAbaixo_;
  QWidget* banner_ = nullptr;
  QWidget* bannerConexao_ = nullptr;
  std::unique_ptr<nucleo::Temporizador> semConexao_;
  QWidget* barraVoz_ = nullptr;
  QWidget* area_ = nullptr;
  QStackedWidget* pilha_ = nullptr;
  QWidget* vistaReunioes_ = nullptr;
  canais::Equipe* equipe_ = nullptr;
  QPointer<QWidget> mensagens_;
  VistaDeMensagens vistaMensagens_;
  canais::Rascunhos* rascunhosDaVista_ = nullptr; // the store mensagens_ was built over
  bool encerrada_ = false;                        // the session ended
  QWidget* novaReuniao_ = nullptr;
  QString chaveTopo_;
};
