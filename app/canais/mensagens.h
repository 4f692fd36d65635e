#pragma once
// Private conversations with colleagues, and the picker of one colleague that starts them (also
// used to invite someone into a call or a client room).
#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "canais/catalogo.h"
#include "canais/chat_mensagem.h"
#include "nucleo/tarefa.h"

class Contexto;
class Eventos;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace visual {
class Avatar;
}

namespace canais {

class ChatCanal;
class Rascunhos;

// The label of a presence ("Online", "Ausente", "Não perturbe", "Invisível"), none for others.
std::optional<QString> rotuloDaPresenca(const QString& presenca);

// The time of a conversation line: HH:MM today, the weekday abbreviation within the last seven
// days, else DD/MM; "" for a text that is not a time. Dates are compared by the calendar in local
// time, so a time ahead of agora (a skewed clock) is never taken for a recent weekday.
QString quando(const std::optional<QString>& iso, const QDateTime& agora);

// The conversation list: the private conversations whose name contains the search, in the
// catalog's order. Each line says what the list draws.
class ModeloConversas final : public QAbstractListModel {
  Q_OBJECT
public:
  enum Papel {
    NomeRole = Qt::DisplayRole,
    AvatarRole = Qt::UserRole + 1,
    PresencaRole,
    QuandoRole,
    SubtituloRole,
    NaoLidasRole,
    SelecionadaRole,
  };

  explicit ModeloConversas(const nucleo::Relogio& relogio, QObject* pai = nullptr);
  void definirConversas(QList<Conversa> conversas);
  void definirBusca(const QString& texto);
  void definirAberta(const std::optional<QString>& id);
  void definirApresentando(bool sim);
  const Conversa& conversa(int linha) const { return todas_.at(visiveis_.at(linha)); }

  int rowCount(const QModelIndex& pai = {}) const override;
  QVariant data(const QModelIndex& indice, int papel) const override;

private:
  void filtrar();
  const nucleo::Relogio& relogio_;
  QList<Conversa> todas_;
  QList<int> visiveis_;
  QString busca_;
  std::optional<QString> aberta_;
  bool apresentando_ = false;
};

// The "Mensagens" destination of the main screen: the list of private conversations and the
// open one's chat in bubble style. The main screen owns the open conversation, the drafts and
// new conversations; this view calls back into it.
class Mensagens final : public QWidget {
  Q_OBJECT
public:
  struct Entradas {
    Eventos* eventos = nullptr; // the event stream, or none
    std::optional<CanaisApi> canais;
    QList<Conversa> conversas; // the catalog's "dms"
    std::optional<Conversa> aberta;
    std::function<void(std::optional<Conversa>)> conversar;
    std::function<void()> novaConversa;
    // A message sent in a conversation, for its line's preview.
    std::function<void(const Conversa&, const Mensagem&)> previa;
    std::function<void()> atualizarEquipe;
    std::function<void(const ErroApi&)> erro;
    Rascunhos* rascunhos = nullptr;
    bool apresentando = false; // a screen is shared: previews are hidden
  };
  // Builds the open conversation's chat; by default a ChatCanal in the private-conversation style.
  using FabricaDeChat = std::function<QWidget*(Contexto&, CanaisApi, Canal, Eventos*, Rascunhos&)>;

  Mensagens(Contexto& contexto, Entradas entradas, QWidget* pai = nullptr,
            FabricaDeChat fabrica = {});
  ~Mensagens() override;

  // A newer catalog (or the main screen opened or closed a conversation). The chat is kept when
  // the open conversation stays the same.
  void definirConversas(QList<Conversa> conversas, std::optional<Conversa> aberta);
  void definirApresentando(bool sim);
  // Lets the open conversation's chat go now: it hands its text to the drafts as it goes, so a
  // draft dropped right after stays dropped. Inside one of the chat's own signals it goes a
  // moment later instead.
  void soltarChat();

  // Marks the conversation read up to the message, when it is the open one, has unread messages,
  // the view is on top and no mark for it is on its way.
  nucleo::Tarefa<> ler(QString conversa, QString mensagem);

  bool estreita() const { return estreita_; }
  QWidget* painelLista() const { return lista_; }
  QWidget* painelConversa() const { return conversa_; }
  QWidget* chat() const { return chat_; }
  ModeloConversas* modelo() const { return modelo_; }
  QListView* listaDeConversas() const { return vistaLista_; }
  // Whether nothing (a dialog, another page) is above the view.
  bool noTopo() const;

protected:
  void resizeEvent(QResizeEvent* e) override;

private:
  void montar();
  void dispor();
  void abrirChat();
  void focarChat();
  void atualizarCabecalho();

  Contexto& contexto_;
  Entradas e_;
  FabricaDeChat fabrica_;
  QSet<QString> lendo_;
  QHash<QString, QString> depois_; // the newest message shown while a mark was on its way
  bool estreita_ = false;

  ModeloConversas* modelo_ = nullptr;
  QWidget* lista_ = nullptr;
  QLineEdit* busca_ = nullptr;
  QStackedWidget* areaLista_ = nullptr;
  QListView* vistaLista_ = nullptr;
  QWidget* conversa_ = nullptr;
  QToolButton* voltar_ = nullptr;
  visual::Avatar* avatar_ = nullptr;
  QLabel* nome_ = nullptr;
  QLabel* presenca_ = nullptr;
  QWidget* corpoConversa_ = nullptr;
  QPointer<QWidget> chat_;
  std::optional<QString> chatDe_;
  int dentroDoChat_ = 0;   // handling one of the chat's signals
  bool focarChat_ = false; // a chat was just built: its composer takes the focus once shown
  // The last message the open chat showed, and the last one a catalog asked to mark read.
  std::optional<QString> ultimaMostrada_;
  std::optional<QString> lidaPeloCatalogo_;
  QWidget* vazio_ = nullptr;
};

// The company's members a picker offers: everyone but the excluded, narrowed by a search over
// name and role label (case-insensitive).
class ModeloPessoas final : public QAbstractListModel {
  Q_OBJECT
public:
  enum Papel { NomeRole = Qt::DisplayRole, RotuloRole = Qt::UserRole + 1, AvatarRole };

  explicit ModeloPessoas(QObject* pai = nullptr);
  void definirMembros(QList<Membro> membros, const QSet<QString>& excluir);
  void definirBusca(const QString& texto);
  const Membro& membro(int linha) const { return todos_.at(visiveis_.at(linha)); }
  bool carregado() const { return carregado_; }

  int rowCount(const QModelIndex& pai = {}) const override;
  QVariant data(const QModelIndex& indice, int papel) const override;

private:
  void filtrar();
  QList<Membro> todos_;
  QList<QString> chaves_; // name + " " + role label, lower-cased
  QList<int> visiveis_;
  QString busca_;
  bool carregado_ = false;
};

// Opens the "Equipe" dialog over the view's window and answers the colleague chosen, or none
// when it was cancelled or dismissed. The members load once per opening, before the dialog shows;
// the signed-in person (eu) and everyone in excluir are never offered.
nucleo::Tarefa<std::optional<Membro>> escolherPessoa(QWidget* vista, CanaisApi canais, QString eu,
                                                     QSet<QString> excluir = {});

} // namespace canais
