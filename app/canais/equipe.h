#pragma once
// The team view: the company's channels (and, in home mode, the company home). It is the one
// loader of the channel catalog: it loads at start, on the catalog's events and on a timer, and
// hands every catalog to the main screen and the voice rooms to the voice session.
//
// The chip bars are painted, not built from one widget per channel, so a company with thousands
// of channels reloads without rebuilding anything; an answer equal to the shown one changes
// nothing at all.
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "canais/catalogo.h"
#include "nucleo/recente.h"
#include "nucleo/relogio.h"
#include "nucleo/tarefa.h"

class Contexto;
class Eventos;
class Sessao;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QFrame;

namespace canais {

class Voz;
class InicioEmpresa;
class Rascunhos;

// Asks the team view to open one text channel; a new serial repeats the request.
struct PedidoCanal {
  QString canal;
  int serial = 0;
  friend bool operator==(const PedidoCanal&, const PedidoCanal&) = default;
};

// Where things go for the width available to the view and its switches.
struct Disposicao {
  bool estreito = false;     // V < 860
  bool sobreposta = false;   // the voice list opens over the content
  bool listaVisivel = false; // the voice list shows (docked or over the content)
  bool chatVisivel = false;  // the chat panel shows
  int larguraLista = 0;      // the docked list's column, or the overlay's width
  int larguraChat = 0;       // the chat panel's width (the whole row when it is alone)

  struct Estado {
    bool versao2 = true;
    bool apresentando = false;
    bool ampliado = false;
    bool sobreAberta = false;
    bool listaFixa = true;
    bool chatMostrado = true;
  };
  static Disposicao para(int largura, const Estado& estado);
};

// One bar of channel chips, painted. Chip geometry is measured once per change of the channels
// shown; scrolling and repainting reuse it.
class BarraCanais final : public QWidget {
  Q_OBJECT
public:
  BarraCanais(bool voz, QWidget* pai = nullptr);

  struct Chip {
    Canal canal;
    QString texto; // the name, already cut to its width
    int x = 0;
    int largura = 0;
    bool selecionado = false;
    bool habilitado = true;
    std::optional<qint64> quantidade;
    enum class Marca { nenhuma, olho, cadeado } marca = Marca::nenhuma;
  };

  // The channels to show; the bar measures again only when they differ from the shown ones.
  void definirCanais(const QList<Canal>& canais);
  void definirSelecionado(const QString& id);
  void definirOcupado(bool ocupado); // voice: the voice session is busy
  void definirQuantidade(const QString& id, std::optional<qint64> n); // the live room's count
  void definirSoAcoes(bool sim);
  bool voz() const { return voz_; }

  const std::vector<Chip>& chips() const { return chips_; }
  // The chip's rectangle in this widget's coordinates (scrolled), or null when there is none.
  QRect retangulo(int i) const;
  QString dica(int i) const;
  // How many times the chips were measured (a reload that changed nothing measures nothing).
  int medicoes() const { return medicoes_; }
  // Brings the chip to the centre of the bar (animated unless motion is reduced).
  void centralizar(int i, bool animar = true);
  int deslocamento() const { return deslocamento_; }
  int larguraTotal() const { return total_; }

Q_SIGNALS:
  void escolhido(const canais::Canal& canal);

protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool event(QEvent* e) override;
  void changeEvent(QEvent* e) override;

private:
  void medir();
  void marcar();
  int chipEm(QPoint p) const;
  void rolarPara(int x);

  bool voz_;
  QList<Canal> canais_;
  QString selecionado_;
  bool ocupado_ = false;
  bool soAcoes_ = false;
  QHash<QString, qint64> vivos_;
  std::vector<Chip> chips_;
  int total_ = 0;
  int deslocamento_ = 0;
  int sobre_ = -1;
  int medicoes_ = 0;
  QObject* animacao_ = nullptr;
};

class Equipe final : public QWidget {
  Q_OBJECT
public:
  // What the main screen hands down, again at each of its rebuilds.
  struct Entradas {
    QString empresa = QStringLiteral("Empresa");
    bool inicio = true;   // home mode
    bool mostrado = true; // false: alive (still loading) but drawing nothing
    std::optional<PedidoCanal> abrirCanal;
    QList<QJsonObject> reunioes;
    QJsonObject empresaObjeto; // the active company ("cover_url", "logo_url"...)
    QString usuario;           // the signed-in person's name
    // The event stream; when null, the session's.
    QPointer<Eventos> eventos;
    // Each catalog loaded, or none when the company's channels are no longer available.
    std::function<void(const std::optional<Catalogo>&)> catalogado;
    std::function<void()> novaConversa;
    std::function<void(const std::optional<Conversa>&)> conversar;
    std::function<void()> irParaReunioes;
    std::function<void()> irParaCanais;
    std::function<void(const QJsonObject&)> entrarReuniao;
    std::function<void()> novaReuniao;
  };

  // The chat of the selected text channel. Until the channel chat lands this view shows a plain
  // composer of its own; rascunhos holds the unsent texts, which outlive the chat.
  using FabricaChat =
      std::function<QWidget*(const Canal& canal, QHash<QString, QString>& rascunhos, QWidget* pai)>;

  // Starts loading at once. The sign-out on a refused token goes through the context's session.
  Equipe(Contexto& contexto, CanaisApi canais, Voz& voz, QWidget* pai = nullptr);
  // Without a context: the chat factory then has none to hand on (the plain composer needs none).
  Equipe(CanaisApi canais, Voz& voz, Sessao& sessao, nucleo::Relogio& relogio,
         QWidget* pai = nullptr);
  ~Equipe() override;

  void definir(Entradas entradas);
  const Entradas& entradas() const { return entradas_; }
  void definirFabricaChat(FabricaChat fabrica);
  // The channel chat for the chosen text channel, its drafts kept in rascunhos (which must
  // outlive this view). Needs the context: without one the plain composer stays.
  void usarChatDoCanal(Rascunhos& rascunhos);

  // Loads the catalog now (forcar: even when a load runs; the newest answer wins).
  nucleo::Tarefa<> atualizar(bool forcar = false);
  // Applies one loaded catalog: what a load does with its answer.
  void aplicar(Catalogo catalogo);
  // (Re)starts the refresh timer for the event stream's state.
  void agendar();
  // A message just sent in a private conversation: its preview shows before the next load.
  void atualizarPrevia(const Conversa& conversa, const QJsonObject& mensagem);
  // The error handler of the chat and of the create dialog.
  void falha(const ErroApi& erro);
  // Opens a text channel, or joins a voice room.
  void selecionar(const Canal& canal, bool estreito);
  // Opens the create-channel dialog for a kind ("text" or "voice").
  nucleo::Tarefa<> criar(QString tipo);
  void ampliar();
  // Follows the voice session's shared screen.
  void acompanharTela();

  const std::optional<Catalogo>& catalogo() const { return catalogo_; }
  const std::optional<Canal>& selecionado() const { return selecionado_; }
  // The text channel shown now ("" for none).
  QString canalAberto() const { return selecionado_ ? selecionado_->id() : QString(); }
  bool carregando() const { return carregando_; }
  const std::optional<QString>& erro() const { return erro_; }
  const QHash<QString, QString>& rascunhos() const { return rascunhos_; }
  Disposicao disposicao() const;
  bool canalCriado() const { return canalCriado_; }
  BarraCanais* barraTexto() const { return barraTexto_; }
  BarraCanais* barraVoz() const { return barraVoz_; }
  // The chat shown now, or null.
  QWidget* chat() const { return chat_; }
  InicioEmpresa* inicio() const { return inicio_; }
  // How many times the workspace was laid out (a reload that changed nothing does not).
  int disposicoes() const { return disposicoes_; }

protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  bool eventFilter(QObject* alvo, QEvent* e) override;

private:
  Equipe(Contexto* contexto, Sessao& sessao, nucleo::Relogio& relogio, CanaisApi canais, Voz& voz,
         QWidget* pai);
  Eventos* fluxo() const;
  void montar();
  void evento(const QJsonObject& e);
  void ligarEventos();
  void desenhar();
  void desenharCabecalho();
  void desenharListaDeVoz();
  void desenharStatus();
  void desenharLinhaDeVoz();
  void dispor();
  void sincronizarChat();
  // Deletes the chat now; it hands its text to the drafts as it goes.
  void soltarChat();
  void atualizarInicio();
  void menu(bool voz);
  void sairDaConta();
  void ocorreu(const ErroApi& erro, bool perdeuAcesso);
  nucleo::Tarefa<> entrarNaVoz(Canal canal, bool estreito);

  Contexto* contexto_;
  Sessao& sessao_;
  nucleo::Relogio& relogio_;
  CanaisApi canais_;
  QPointer<Voz> voz_;
  Entradas entradas_;
  FabricaChat fabrica_;
  QPointer<Eventos> ligadoA_;

  std::optional<Catalogo> catalogo_;
  std::optional<Canal> selecionado_;
  bool carregando_ = false;
  bool outraCarga_ = false; // an event came during a load: load again after it
  nucleo::Recente recente_;
  std::optional<QString> erro_;
  bool chatMostrado_ = true;
  bool listaFixa_ = true;
  bool sobreAberta_ = false;
  bool apresentando_ = false;
  bool chatAntesDeApresentar_ = true;
  bool ampliado_ = false;
  bool chatAntesDeAmpliar_ = false;
  QHash<QString, QString> rascunhos_;
  Rascunhos* rascunhosDoChat_ = nullptr;
  // Drafts of the channels that are no longer open to the person go with them.
  void esquecerRascunhos(const QSet<QString>& manter);
  bool canalCriado_ = false;
  std::unique_ptr<nucleo::Temporizador> refresco_;
  std::unique_ptr<nucleo::Temporizador> criadoTimer_;
  int disposicoes_ = 0;
  QByteArray vozDesenhada_; // the voice rooms the list was built for

  QStackedWidget* pilha_ = nullptr;
  QWidget* paginaInicio_ = nullptr;
  InicioEmpresa* inicio_ = nullptr;
  QWidget* paginaVazia_ = nullptr;
  QPushButton* tentarCentro_ = nullptr;
  QWidget* progresso_ = nullptr;
  QWidget* area_ = nullptr;
  QPushButton* tentar_ = nullptr;
  QWidget* cabecalho_ = nullptr;
  QPushButton* alternarLista_ = nullptr;
  BarraCanais* barraVoz_ = nullptr;
  QLabel* conversas_ = nullptr;
  QLabel* criadoTexto_ = nullptr;
  QToolButton* criar_ = nullptr;
  QToolButton* menuVoz_ = nullptr;
  QLabel* status_ = nullptr;
  QToolButton* refrescar_ = nullptr;
  QPushButton* alternarChat_ = nullptr;
  QWidget* conteudo_ = nullptr;
  QFrame* lista_ = nullptr;
  QScrollArea* rolagemLista_ = nullptr;
  QWidget* palco_ = nullptr;
  QLabel* palcoTexto_ = nullptr;
  QFrame* painelChat_ = nullptr;
  BarraCanais* barraTexto_ = nullptr;
  QToolButton* menuTexto_ = nullptr;
  QStackedWidget* areaChat_ = nullptr;
  QLabel* escolha_ = nullptr;
  QWidget* chat_ = nullptr;
  QString chatDe_;
  QWidget* veu_ = nullptr;
  QWidget* linhaVoz_ = nullptr;
  QLabel* linhaVozNome_ = nullptr;
  QToolButton* linhaVozMic_ = nullptr;
  QToolButton* linhaVozSair_ = nullptr;
};

} // namespace canais
