/*
 * Runs the signed-in home: a top bar, two banners and a voice bar above a stack with the meetings,
 * the team view and, while chosen, the messages. Actions, answers and session signals change the
 * state kept here (destino_, aberta_, catalogo_, reunioes_) and then call reconstruir or one of
 * its parts, which hands that state to the views. The team view returns fresh catalogs through
 * _catalogado, which also rings and notifies. The screen's coroutines hold a guard and check it
 * before touching members again, as the screen may go while they wait. At the end of a session,
 * chats must go before the drafts are erased.
 */
#include "telas/inicio.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSet>
#include <QShortcut>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

#include "canais/chat.h"
#include "canais/chat_rascunhos.h"
#include "canais/mensagens.h"
#include "canais/voz.h"
#include "janela_windows.h"
#include "nucleo/guarda.h"
#include "plataforma/janela.h"
#include "plataforma/notificacoes.h"
#include "sessao.h"
#include "sons.h"
#include "telas/config_comum.h"
#include "telas/inicio_busca.h"
#include "telas/inicio_partes.h"
#include "visual/animacao.h"
#include "visual/relogio_animacao.h"

namespace {

QString chave(const char* c) {
  return QString::fromLatin1(c);
}

// The set of "waiting_id" values of a catalog's client rooms (nulls left out).
QSet<QString> esperas(const canais::Catalogo& c) {
  QSet<QString> r;
  for (const QJsonValue& v : c.resposta().value(chave("client_rooms")).toArray()) {
    const QJsonValue w = v.toObject().value(chave("waiting_id"));
    if (w.isNull() || w.isUndefined()) continue;
    // Numbers and strings both become text, so 42 and "42" count as the same id when two catalogs
    // are compared.
    r.insert(w.isDouble() ? QString::number(w.toInteger()) : w.toString());
  }
  return r;
}

// A company changed: the session reloads it; a failure leaves things as they are.
nucleo::Tarefa<> recarregarSessao(Sessao* sessao) {
  try {
    co_await sessao->carregar();
  } catch (...) {
  }
}

} // namespace

InicioTela::Limiares InicioTela::limiares(bool comJanela) {
  if (comJanela) return {1110, 610, 730, 410};
  return {960, 580, 410, 320};
}

// The order counts: the voice session is built on canais_, and construir makes the widgets that
// the handlers connected after it touch. conexaoMudou comes last because it needs both the banner
// and the timer.
InicioTela::InicioTela(const Contexto& contexto, FabricaMensagens mensagens,
                       plataforma::Notificador* notificador, QString pastaDados, QWidget* pai)
    : QWidget(pai),
      contexto_(contexto),
      sessao_(contexto.sessao),
      fabricaMensagens_(std::move(mensagens)),
      notificador_(notificador),
      pastaDados_(pastaDados.isEmpty()
                      ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                      : std::move(pastaDados)),
      canais_(sessao_.api(), sessao_.org()),
      api_(sessao_.api()),
      voz_(std::make_unique<canais::Voz>(canais_)) {
  setObjectName(QStringLiteral("inicio"));
  animacao_ = new visual::Animacao(this, std::chrono::milliseconds(200), QEasingCurve::OutCubic);
  connect(animacao_, &visual::Animacao::mudou, this, [this](double v) {
    troca_ = v;
    posicionarConteudo();
  });
  // Pins the value to exactly 1, which is what makes posicionarConteudo take the opacity effect
  // off again.
  connect(animacao_, &visual::Animacao::terminou, this, [this] {
    troca_ = 1;
    posicionarConteudo();
  });
  construir();
  auto* atalho = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
  atalho->setContext(Qt::WindowShortcut);
  connect(atalho, &QShortcut::activated, this, [this] { nucleo::disparar(buscar()); });
  connect(voz_.get(), &canais::Voz::mudou, this, &InicioTela::reconstruirVoz);
  connect(&sessao_, &Sessao::mudou, this, &InicioTela::reconstruir);
  connect(&sessao_, &Sessao::encerrando, this, &InicioTela::encerrar);
  if (contexto_.janela)
    connect(contexto_.janela, &Janela::estadoMudou, this, [this] {
      const bool cheia = contexto_.janela->gerenciador().telaCheia();
      // The window reports other changes of state too; the bar is rebuilt here when full screen
      // itself flips.
      if (cheia == telaCheia_) return;
      telaCheia_ = cheia;
      reconstruirTopo();
    });
  if (notificador_)
    connect(notificador_, &plataforma::Notificador::escolhida, this,
            &InicioTela::notificacaoEscolhida);
  semConexao_ = contexto_.relogio.temporizador();
  // Looked at again when the time is up: the stream may have come back or been closed since the
  // timer started.
  connect(semConexao_.get(), &nucleo::Temporizador::disparou, this, [this] {
    if (Eventos* e = sessao_.eventos(); e && !e->ligado() && !e->encerrado())
      bannerConexao_->setVisible(true);
  });
  nucleo::disparar(_carregar());
  // Without an event stream there is nothing to listen to, and the conexaoMudou call below keeps
  // the banner hidden.
  if (Eventos* e = sessao_.eventos()) {
    connect(e, &Eventos::avisos, this, &InicioTela::eventoRecebido);
    connect(e, &Eventos::mudou, this, &InicioTela::conexaoMudou);
  }
  conexaoMudou();
}

// Leaving the screen leaves any open voice room (the voice session says so to the service).
InicioTela::~InicioTela() {
  // The chats write their drafts when they go: before the drafts do. The team view holds the
  // channel chat.
  soltarMensagens();
  // Left to Qt, child widgets are deleted by the base destructor, after this class's members: the
  // drafts and the voice session handed to this view would already be gone.
  delete equipe_;
  equipe_ = nullptr;
  // Whatever a chat wrote on its way out of an ended session goes too.
  if (encerrada_) apagarRascunhos();
}

// Stacks the fixed rows; the top bar is missing here because reconstruirTopo inserts it above the
// divider. The content area takes the height left over. The stack and the new-meeting button
// inside it are in no layout: posicionarConteudo places them.
void InicioTela::construir() {
  coluna_ = new QVBoxLayout(this);
  coluna_->setContentsMargins(0, 0, 0, 0);
  coluna_->setSpacing(0);

  auto* divisor = new QFrame(this);
  divisor->setObjectName(QStringLiteral("divisor"));
  divisor->setFrameShape(QFrame::HLine);
  divisor->setProperty("superficie", QStringLiteral("divisor"));
  divisor->setFixedHeight(1);
  coluna_->addWidget(divisor);

  bannerConexao_ = telas::BarraInicio::bannerConexao(*this);
  bannerConexao_->setVisible(false);
  // Lets the row be squeezed, so a long banner text does not set the window's smallest width.
  bannerConexao_->setMinimumWidth(1);
  coluna_->addWidget(bannerConexao_);

  banner_ = telas::BarraInicio::banner(*this);
  banner_->setVisible(false);
  banner_->setMinimumWidth(1);
  coluna_->addWidget(banner_);

  barraVoz_ = new QWidget(this);
  barraVoz_->setObjectName(QStringLiteral("barra-voz"));
  barraVoz_->setVisible(false);
  coluna_->addWidget(barraVoz_);

  area_ = new QWidget(this);
  area_->setMinimumSize(1, 1);
  area_->setObjectName(QStringLiteral("conteudo"));
  coluna_->addWidget(area_, 1);
  pilha_ = new QStackedWidget(area_);
  vistaReunioes_ = new telas::VistaReunioes(pilha_);
  pilha_->addWidget(vistaReunioes_);
  equipe_ = new canais::Equipe(contexto_, canais_, *voz_, pilha_);
  // The chosen text channel's chat, its drafts in the screen's one store.
  equipe_->usarChatDoCanal(rascunhos());
  pilha_->addWidget(equipe_);

  // A child of the area and not of the stack, so it floats over the pages and does not slide with
  // them.
  novaReuniao_ = telas::BarraInicio::botaoNovaReuniao(*this, area_);
  reconstruir();
}

// The common answer to a change of state. The bar is skipped when its key is unchanged, and the
// views are given new entries rather than being rebuilt, so calling it often is fine.
void InicioTela::reconstruir() {
  reconstruirTopo();
  reconstruirVoz();
  reconstruirConteudo();
}

// What the bar depends on, as one text. reconstruirTopo keeps the old bar while this text is
// equal, so a value left out here would not reach the bar until some other one changed.
QString InicioTela::chaveTopo() const {
  return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
      .arg(width())
      .arg(destino_)
      .arg(total())
      .arg(pendente())
      .arg(adminPlataforma())
      .arg(emailPendente())
      .arg(telaCheia_)
      .arg(nomeEmpresa())
      .arg(sessao_.nome() + sessao_.presenca() + sessao_.avatar().value_or(QString()));
}

void InicioTela::reconstruirTopo() {
  const QString nova = chaveTopo();
  // The first call has no bar yet and must go on even if the keys happen to match.
  if (barra_ && nova == chaveTopo_) return;
  chaveTopo_ = nova;
  auto partes = telas::BarraInicio::topo(*this, width());
  // The old bar may be inside one of its own handlers (a menu entry): out of the screen now,
  // deleted once that handler is done.
  for (QWidget* velho : {barra_.data(), abasAbaixo_.data()}) {
    if (!velho) continue;
    coluna_->removeWidget(velho);
    velho->hide();
    velho->setParent(nullptr);
    velho->deleteLater();
  }
  barra_ = partes.barra;
  abasAbaixo_ = partes.abasAbaixo;
  // The bar adapts to any width: it never holds the window wider than the person made it.
  barra_->setMinimumWidth(1);
  if (abasAbaixo_) abasAbaixo_->setMinimumWidth(1);
  // Positions 0 and 1 put the bar, and the tabs when they get a row of their own, above the
  // divider.
  coluna_->insertWidget(0, barra_);
  if (abasAbaixo_) coluna_->insertWidget(1, abasAbaixo_);
  barra_->show();
  if (abasAbaixo_) abasAbaixo_->show();
}

void InicioTela::reconstruirVoz() {
  telas::BarraInicio::barraVoz(*this, barraVoz_);
  // The row is for the other destinations: it shows while a room is open and the channels are not
  // the page in view.
  barraVoz_->setVisible(destino_ != kCanais && voz_->canal().has_value());
}

void InicioTela::reconstruirConteudo() {
  // An ended session's screen builds no chat again; it is about to be replaced.
  if (encerrada_) return;
  // Given its entries on every rebuild, also while another page is in front, because it supplies
  // the catalogs the rest of the screen works from.
  equipe_->definir(entradasEquipe());
  static_cast<telas::VistaReunioes*>(vistaReunioes_)->definir(reunioes_, erroReunioes_);
  if (destino_ == kMensagens) {
    EntradasMensagens entradas = entradasMensagens();
    if (mensagens_ && vistaMensagens_.definir && entradas.rascunhos == rascunhosDaVista_) {
      // The view stays: the open chat keeps its messages, scroll position and composer.
      vistaMensagens_.definir(entradas);
    } else {
      // The first visit, or the drafts moved to another store (the person became known).
      QWidget* antiga = mensagens_;
      // Noted before the entries are moved into the factory; afterwards their pointer could not be
      // relied on. The next rebuild compares it to tell whether the view still writes into the
      // current store.
      rascunhosDaVista_ = entradas.rascunhos;
      vistaMensagens_ = fabricaMensagens_(std::move(entradas), pilha_);
      mensagens_ = vistaMensagens_.vista;
      pilha_->addWidget(mensagens_);
      if (antiga) {
        pilha_->removeWidget(antiga);
        antiga->deleteLater();
      }
    }
    pilha_->setCurrentWidget(mensagens_);
  } else {
    if (mensagens_) {
      // Out of the stack's pages, but still a child of pilha_ until its deletion runs. That is how
      // soltarMensagensAntigas finds it when its draft is needed sooner.
      pilha_->removeWidget(mensagens_);
      mensagens_->deleteLater();
      mensagens_ = nullptr;
    }
    // The callbacks belong to the view that is going, so they must go with it.
    vistaMensagens_ = {};
    rascunhosDaVista_ = nullptr;
    pilha_->setCurrentWidget(destino_ == kReunioes ? vistaReunioes_ : equipe_);
  }
  novaReuniao_->setVisible(destino_ == kReunioes);
  posicionarConteudo();
}

void InicioTela::posicionarConteudo() {
  const QRect r = area_->rect();
  // A new page slides up over 8 pixels while it fades in: at a troca_ of 0.25 it stands 6 pixels
  // low at a quarter of full opacity.
  pilha_->setGeometry(r.translated(0, qRound((1 - troca_) * 8)));
  auto* efeito = qobject_cast<QGraphicsOpacityEffect*>(pilha_->graphicsEffect());
  if (troca_ >= 1) {
    // Taken off at rest and not left at full opacity: an effect makes Qt draw the whole stack
    // off-screen at each repaint.
    if (efeito) pilha_->setGraphicsEffect(nullptr);
  } else {
    if (!efeito) pilha_->setGraphicsEffect(efeito = new QGraphicsOpacityEffect(pilha_));
    efeito->setOpacity(troca_);
  }
  const QSize s = novaReuniao_->sizeHint();
  // The bottom right corner with a margin of 24. In an 800 x 600 area a 120 x 40 button lands at
  // 655, 535, since right() and bottom() are 799 and 599.
  novaReuniao_->setGeometry(r.right() - s.width() - 24, r.bottom() - s.height() - 24, s.width(),
                            s.height());
  novaReuniao_->raise();
}

void InicioTela::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  reconstruirTopo();
  posicionarConteudo();
}

void InicioTela::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::StyleChange || e->type() == QEvent::PaletteChange) {
    // The key knows nothing of colours or fonts: without clearing it, a theme change would find it
    // equal and keep the old bar.
    chaveTopo_.clear();
    if (barra_) reconstruirTopo();
  }
}

// Call it before the rebuild that brings the new page: troca_ is already 0 then, so the page first
// appears shifted and transparent and does not jump.
void InicioTela::_animarTroca() {
  const auto duracao = visual::Movimento::de(this);
  animacao_->parar();
  // With no duration, or while hidden, the end state is applied at once.
  if (duracao.count() == 0 || !isVisible()) {
    troca_ = 1;
    posicionarConteudo();
    return;
  }
  troca_ = 0;
  posicionarConteudo();
  animacao_->definirDuracao(duracao);
  animacao_->iniciar();
}

void InicioTela::_selecionar(int destino) {
  // Numbers outside the known destinations are ignored.
  if (destino < kInicio || destino > kMensagens) return;
  if (destino != destino_) {
    // Entering the meetings asks for a fresh list; the old one is shown until the answer comes.
    if (destino == kReunioes) nucleo::disparar(_carregar());
    _animarTroca();
    destino_ = destino;
    reconstruir();
    // After the rebuild, since the focus goes to the page that is now current.
    focarConteudo();
  } else if (destino == kReunioes) {
    reconstruir();
  }
}

// Gives the keyboard to the page just shown: a chat's composer first, then the first usable text
// field, then the page itself. A focus already inside the page is left alone, so nobody is
// interrupted while typing.
void InicioTela::focarConteudo() {
  QWidget* pagina = pilha_->currentWidget();
  if (!pagina || !pagina->isVisible()) return;
  if (QWidget* foco = QApplication::focusWidget(); foco && pagina->isAncestorOf(foco)) return;
  const auto usavel = [](QWidget* w) {
    // Tab focus is asked for so that fields reached only by clicking, or not at all, are passed
    // over.
    return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
  };
  for (auto* chat : pagina->findChildren<canais::ChatCanal*>())
    if (QLineEdit* campo = chat->compositor(); campo && usavel(campo)) {
      campo->setFocus(Qt::OtherFocusReason);
      return;
    }
  for (auto* campo : pagina->findChildren<QLineEdit*>())
    if (usavel(campo)) {
      campo->setFocus(Qt::OtherFocusReason);
      return;
    }
  pagina->setFocus(Qt::OtherFocusReason);
}

// Opens a conversation, or with nullopt shows the messages with none open. It rebuilds even when
// the messages are already in front, because the open conversation may differ.
void InicioTela::_conversar(const std::optional<canais::Conversa>& conversa) {
  if (destino_ != kMensagens) _animarTroca();
  destino_ = kMensagens;
  aberta_ = conversa;
  reconstruir();
}

void InicioTela::tocar(const QString& som) {
  // "Do not disturb": no cues.
  if (sessao_.presenca() == QLatin1String("busy")) return;
  nucleo::disparar(contexto_.sons.tocar(som));
}

// The key comes back in notificacaoEscolhida when the notice is clicked, so its "dm:" or "aviso:"
// prefix and the id after it must stay in the form read there. An active window gets no notice.
void InicioTela::notificar(const QString& chave, const QString& titulo, const QString& texto) {
  if (!notificador_ || sessao_.presenca() == QLatin1String("busy")) return;
  if (window()->isActiveWindow()) return;
  notificador_->mostrar(chave, titulo, texto);
}

void InicioTela::notificacaoEscolhida(const QString& chave) {
  if (contexto_.janela)
    contexto_.janela->mostrar();
  else
    window()->activateWindow();
  // The window has come forward by now; without a catalog there is nothing to look the id up in,
  // and an id no longer listed opens nothing.
  if (!catalogo_) return;
  // Takes everything after the first colon, so an id with colons of its own stays whole: "dm:a:b"
  // gives "a:b".
  const QString id = chave.section(QLatin1Char(':'), 1);
  if (chave.startsWith(QLatin1String("dm:"))) {
    for (const canais::Conversa& c : catalogo_->dms())
      if (c.id == id) return _conversar(c);
  } else if (chave.startsWith(QLatin1String("aviso:"))) {
    for (const canais::Notificacao& n : catalogo_->avisos())
      if (n.id == id) return nucleo::disparar(_abrirAviso(n));
  }
}

void InicioTela::_catalogado(const std::optional<canais::Catalogo>& novo) {
  // A load answered after the session ended: no cue, no chat.
  if (encerrada_) return;
  // Two loads are compared only when their "id" is the same. Otherwise the first catalog, or that
  // of another company, would ring for everything already in it.
  if (catalogo_ && novo &&
      catalogo_->resposta().value(chave("id")) == novo->resposta().value(chave("id"))) {
    const QSet<QString> antes = esperas(*catalogo_);
    // One load gives one cue at most, in order of weight: someone waiting, then a direct message,
    // then a notification.
    bool tocou = false;
    for (const QString& w : esperas(*novo))
      if (!antes.contains(w)) {
        tocar(QStringLiteral("waiting"));
        tocou = true;
        break;
      }
    if (!tocou) {
      // Unread counts by conversation. Going from 2 to 3 rings, from 3 to 1 does not, and a
      // conversation not seen before counts from 0, so it rings with its first unread message.
      QHash<QString, qint64> lidas;
      for (const canais::Conversa& c : catalogo_->dms()) lidas.insert(c.id, c.naoLidas);
      for (const canais::Conversa& c : novo->dms())
        if (c.naoLidas > lidas.value(c.id, 0)) {
          tocar(QStringLiteral("dm"));
          notificar(QStringLiteral("dm:") + c.id, c.nome,
                    c.previa.value_or(QStringLiteral("Nova mensagem")));
          tocou = true;
          break;
        }
    }
    if (!tocou) {
      QSet<QString> ids;
      for (const canais::Notificacao& n : catalogo_->avisos()) ids.insert(n.id);
      for (const canais::Notificacao& n : novo->avisos())
        if (!ids.contains(n.id)) {
          // A notification with a code is an incoming call and has its own sound; the others ring
          // as mentions.
          tocar(n.codigo ? QStringLiteral("incoming") : QStringLiteral("mention"));
          notificar(QStringLiteral("aviso:") + n.id,
                    n.titulo.value_or(QStringLiteral("Notificação")),
                    n.codigo ? QStringLiteral("Chamada recebida") : QStringLiteral("Nova menção"));
          break;
        }
    }
  }
  // Replaced only now that the comparison is done, and before total() is read for the badges
  // below, which must count the new catalog.
  catalogo_ = novo;
  if (notificador_) notificador_->definirNaoLidas(total());
  if (contexto_.janela) contexto_.janela->definirNaoLidas(total());
  // Without a catalog both sets stay empty, so no draft is kept and the open conversation is
  // closed.
  QSet<QString> conversas;
  if (catalogo_)
    for (const canais::Conversa& c : catalogo_->dms()) conversas.insert(c.id);
  // The store holds the team view's channel drafts too; that view drops those of channels gone.
  QSet<QString> vivas = conversas;
  if (catalogo_)
    for (const canais::Canal& c : catalogo_->texto()) vivas.insert(c.id());
  // True when a draft belongs to a conversation or channel the catalog no longer lists.
  bool some = false;
  for (const QString& id : rascunhos().conversas()) some = some || !vivas.contains(id);
  // A chat hands its text over as it goes: those of conversations that left go first, so no
  // draft of theirs comes back. The open one's chat stays while its conversation does.
  if (aberta_ && !conversas.contains(aberta_->id) && vistaMensagens_.soltarChat)
    vistaMensagens_.soltarChat();
  if (some) soltarMensagensAntigas();
  // Only after the old views are gone, as their chats write on the way out and would put back what
  // is dropped here.
  rascunhos().manter(vivas);
  if (aberta_) {
    // The open conversation is swapped for its new copy, so its name and counts are current. One
    // that is no longer listed leaves aberta_ empty, and the rebuild shows no chat.
    std::optional<canais::Conversa> atual;
    if (catalogo_)
      for (const canais::Conversa& c : catalogo_->dms())
        if (c.id == aberta_->id) atual = c;
    aberta_ = atual;
  }
  reconstruir();
}

nucleo::Tarefa<> InicioTela::_carregar() {
  // Remembered before the wait: an answer for a company the person has since left must not fill
  // the list.
  const QString org = sessao_.org();
  if (org.isEmpty()) co_return;
  auto vivo = nucleo::guarda(this);
  // Only the newest answer applies: an older one landing last would bring back what is gone.
  const auto vez = recenteReunioes_.novo();
  // A copy in the coroutine's own frame, so the request does not lean on a member of a screen that
  // may go.
  const InicioApi api = api_;
  try {
    QList<QJsonObject> lista = co_await api.reunioes(org);
    // The guard is asked first because the other two checks read members.
    if (!vivo || !recenteReunioes_.atual(vez) || sessao_.org() != org) co_return;
    reunioes_ = std::move(lista);
    erroReunioes_.clear();
    reconstruirConteudo();
  } catch (const ErroApi& erro) {
    if (!vivo || !recenteReunioes_.atual(vez) || sessao_.org() != org) co_return;
    // The service no longer accepts this session: the way out is signing out, not an error in the
    // list.
    if (erro.status == 401) {
      nucleo::disparar(sessao_.sairRecusada());
      co_return;
    }
    // The message is set beside the previous list, which is left as it was.
    erroReunioes_ = erro.message;
    reconstruirConteudo();
  } catch (...) {
    // The previous list stays.
  }
}

// Answers whether the caller may go on, which means no room is open. With none open it says yes
// without asking; an operation in progress, a refusal or a room still open afterwards says no.
nucleo::Tarefa<bool> InicioTela::_fecharVoz() {
  if (voz_->ocupado()) {
    avisar(QStringLiteral("Aguarde a operação de voz terminar."));
    co_return false;
  }
  if (!voz_->canal()) co_return true;
  auto vivo = nucleo::guarda(this);
  auto* d = new telas::Dialogo(this, QStringLiteral("Sair do canal de voz?"));
  auto* texto = new QLabel(QStringLiteral("Ao continuar, você vai se desconectar da sala atual."));
  texto->setWordWrap(true);
  d->conteudo()->addWidget(texto);
  d->adicionarAcao(QStringLiteral("Cancelar"), telas::Dialogo::Acao::texto, 0);
  d->adicionarAcao(QStringLiteral("Sair da voz"), telas::Dialogo::Acao::cheia, 1);
  d->abrir();
  const int r = co_await telas::aguardar(d);
  // Only the action with result 1 agrees; another result leaves the person in the room.
  if (!vivo || r != 1) co_return false;
  canais::Voz* voz = voz_.get();
  co_await voz->sair();
  if (!vivo) co_return false;
  // The voice session drops a request while another runs: only a closed room lets the caller on.
  if (voz_->ocupado() || voz_->canal()) {
    avisar(QStringLiteral("Aguarde a operação de voz terminar."));
    co_return false;
  }
  co_return true;
}

nucleo::Tarefa<> InicioTela::_sairDaConta() {
  auto vivo = nucleo::guarda(this);
  const bool pode = co_await _fecharVoz();
  if (!vivo || !pode) co_return;
  // The drafts go as the session ends (encerrar), as with every other way out.
  Sessao* sessao = &sessao_;
  // Last on purpose: the session's end can take this screen away, so nothing of it is used after
  // this wait.
  co_await sessao->sair();
}

void InicioTela::encerrar() {
  if (encerrada_) return;
  // Set before the views are let go, so that a late catalog or a rebuild set off on the way finds
  // the flag and builds no chat.
  encerrada_ = true;
  // What this person left unsent stays on this computer no longer than the session: the chats
  // hand their text over first, so nothing writes a draft back after the files are gone (the
  // team view lets its channel chat go when hidden).
  soltarMensagens();
  if (equipe_) equipe_->hide();
  apagarRascunhos();
}

// Clears the drafts in memory and on disk. The stores themselves stay alive in antigos_, since a
// chat may still hold a pointer to one.
void InicioTela::apagarRascunhos() {
  if (rascunhos_) antigos_.push_back(std::move(rascunhos_));
  rascunhosDe_.clear();
  for (const auto& r : antigos_) {
    // Emptied and written before the files are erased, so no store is left with text to write
    // back.
    r->manter({});
    r->gravar();
  }
  // Covers each person whose store this screen has opened, not just the last one.
  for (const QString& pessoa : std::as_const(pessoas_))
    canais::Rascunhos::apagar(pastaDados_, pessoa);
}

void InicioTela::soltarMensagens() {
  // Cleared first: soltarMensagensAntigas spares the view mensagens_ points to, and here that one
  // must go too.
  mensagens_ = nullptr;
  vistaMensagens_ = {};
  rascunhosDaVista_ = nullptr;
  soltarMensagensAntigas();
}

void InicioTela::soltarMensagensAntigas() {
  if (!pilha_) return;
  // Replaced views wait for deletion here; each chat writes into the drafts as it goes.
  for (QWidget* w : pilha_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (w != equipe_ && w != vistaReunioes_ && w != mensagens_) delete w;
}

// The one way to the drafts: it opens a store for the current person and company, and a new one
// once either changes. Do not keep the reference across such a change.
canais::Rascunhos& InicioTela::rascunhos() {
  const QString eu = sessao_.user() ? sessao_.user()->id : QString();
  // The line break keeps the two parts apart: "ab" with "c" is not taken for "a" with "bc".
  const QString dono = eu + u'\n' + sessao_.org();
  if (!rascunhos_ || rascunhosDe_ != dono) {
    // Chats still standing keep writing into the store they were given, under its own person
    // and company: it stays until the screen goes.
    if (rascunhos_) antigos_.push_back(std::move(rascunhos_));
    rascunhos_ =
        std::make_unique<canais::Rascunhos>(pastaDados_, eu, sessao_.org(), contexto_.relogio);
    rascunhosDe_ = dono;
    // Noted so that apagarRascunhos can erase this person's files later.
    pessoas_.insert(eu);
  }
  return *rascunhos_;
}

nucleo::Tarefa<> InicioTela::_novaConversa() {
  auto vivo = nucleo::guarda(this);
  QPointer<canais::Voz> voz = voz_.get();
  const canais::CanaisApi canais = voz_->canais();
  const QString eu = sessao_.user() ? sessao_.user()->id : QString();
  try {
    const std::optional<canais::Membro> pessoa = co_await canais::escolherPessoa(this, canais, eu);
    // Besides a closed screen and an empty choice, this stops when the voice session the channel
    // access came from has been replaced meanwhile.
    if (!vivo || !pessoa || voz != voz_.get()) co_return;
    const QJsonObject resposta =
        co_await InicioApi(canais.api()).abrirConversa(canais.empresa(), pessoa->usuario);
    if (!vivo) co_return;
    // Asked for once the conversation exists, so the catalog it brings can list it: _catalogado
    // closes an open conversation that the catalog lacks.
    _atualizarEquipe();
    QJsonObject objeto = resposta;
    // The name and the id of the person chosen are known here, so they are put into the answer
    // before it is read as a conversation.
    objeto.insert(QStringLiteral("name"), pessoa->nome);
    objeto.insert(QStringLiteral("user_id"), pessoa->usuario);
    canais::Conversa conversa = canais::Conversa::de(objeto);
    // An answer without an id cannot be opened; thrown here, it ends as a notice through the
    // handler below.
    if (conversa.id.isEmpty()) throw ErroApi(QStringLiteral("Resposta inesperada."), 200);
    _conversar(conversa);
  } catch (const ErroApi& erro) {
    if (vivo) avisar(erro.message);
  } catch (...) {
    if (vivo) avisar(QStringLiteral("Não foi possível abrir a conversa."));
  }
}

void InicioTela::_atualizarEquipe() {
  if (equipe_) nucleo::disparar(equipe_->atualizar(true));
}

void InicioTela::_alternarTelaCheia() {
  try {
    if (contexto_.janela) {
      plataforma::GerenciadorJanela& g = contexto_.janela->gerenciador();
      g.definirTelaCheia(!g.telaCheia());
      // Read back rather than assumed, so the bar shows what the window really did.
      telaCheia_ = g.telaCheia();
    } else {
      QWidget* w = window();
      if (w->isFullScreen())
        w->showNormal();
      else
        w->showFullScreen();
      // No window manager to ask in this branch, so the flag is turned by hand.
      telaCheia_ = !telaCheia_;
    }
  } catch (...) {
    avisar(QStringLiteral("Não foi possível mudar o modo da janela."));
    return;
  }
  reconstruirTopo();
}

nucleo::Tarefa<> InicioTela::_reenviar() {
  auto vivo = nucleo::guarda(this);
  const InicioApi api = api_;
  try {
    co_await api.reenviarConfirmacao();
    if (!vivo) co_return;
    mostrarBannerEmail(QStringLiteral("Enviamos outro e-mail de confirmação."));
  } catch (const ErroApi& erro) {
    if (!vivo) co_return;
    textoBanner_ = erro.message;
    telas::BarraInicio::atualizarBanner(*this, banner_);
    // With the banner hidden (a resend from the menu) the text alone would tell nobody.
    avisar(erro.message);
  } catch (...) {
    if (vivo) avisar(QStringLiteral("Não foi possível falar com o servidor."));
  }
}

void InicioTela::mostrarBannerEmail(const QString& texto) {
  textoBanner_ = texto;
  bannerVisivel_ = true;
  telas::BarraInicio::atualizarBanner(*this, banner_);
  banner_->setVisible(true);
}

QString InicioTela::textoBannerEmail() const {
  if (!textoBanner_.isEmpty()) return textoBanner_;
  return QStringLiteral(
      "Confirme o e-mail antes de criar a reunião. A conta só entra depois "
      "dessa confirmação.");
}

nucleo::Tarefa<> InicioTela::_plataforma() {
  auto vivo = nucleo::guarda(this);
  const InicioApi api = api_;
  QList<ContaPlataforma> contas;
  try {
    contas = co_await api.contas();
  } catch (const ErroApi& erro) {
    // A notice: the meetings list keeps its own content.
    if (vivo) avisar(erro.message);
    co_return;
  } catch (...) {
    if (vivo) avisar(QStringLiteral("Não foi possível falar com o servidor."));
    co_return;
  }
  // The dialog opens with its list already loaded; a failure above ends in a notice and opens
  // nothing.
  if (!vivo) co_return;
  co_await telas::dialogoPlataforma(this, api, std::move(contas), &contexto_.relogio);
}

// The notification is taken by value: the catalog it came from can be replaced while this waits.
nucleo::Tarefa<> InicioTela::_abrirAviso(canais::Notificacao aviso) {
  auto vivo = nucleo::guarda(this);
  const InicioApi api = api_;
  if (aviso.canal) {
    // The growing number makes each request a new one, even when the same channel is asked for
    // twice.
    pedidoCanal_ = canais::PedidoCanal{*aviso.canal, ++serial_};
    destino_ = kCanais;
    reconstruir();
  } else if (aviso.codigo) {
    const bool pode = co_await _fecharVoz();
    // Staying in the voice room turns the call down for now: no meeting opens and the notification
    // remains unread.
    if (!vivo || !pode) co_return;
    // The call is read as the meeting opens, not once it is over.
    Q_EMIT reuniaoPedida(aviso);
    _selecionar(kReunioes);
  } else {
    _selecionar(kReunioes);
  }
  if (aviso.id.isEmpty()) co_return;
  try {
    co_await api.lerNotificacao(aviso.id);
  } catch (...) {
    // It leaves the bell at the next catalog load anyway.
  }
}

nucleo::Tarefa<> InicioTela::buscar() {
  auto vivo = nucleo::guarda(this);
  // One dialog at a time. It is asked again after the members load, because the shortcut can be
  // pressed once more during that wait.
  if (findChild<telas::Dialogo*>()) co_return;
  const canais::CanaisApi canais = voz_->canais();
  QList<canais::Membro> membros;
  try {
    membros = co_await canais.membros();
  } catch (...) {
    // Channels and conversations are still there to find.
  }
  if (!vivo || findChild<telas::Dialogo*>()) co_return;
  const QString eu = sessao_.user() ? sessao_.user()->id : QString();
  const auto escolhido =
      co_await telas::escolherDestino(this, telas::destinosDe(catalogo_, membros, eu));
  if (!vivo || !escolhido) co_return;
  using Tipo = telas::Destino::Tipo;
  switch (escolhido->tipo) {
    case Tipo::canal:
      // A text channel leaves a request for the team view, then goes to the channels page just as
      // a voice channel does.
      pedidoCanal_ = canais::PedidoCanal{escolhido->id, ++serial_};
      [[fallthrough]];
    case Tipo::voz:
      if (destino_ != kCanais) _animarTroca();
      destino_ = kCanais;
      reconstruir();
      break;
    case Tipo::conversa:
      // Looked up in the catalog of this moment, which may have changed while the dialog was open;
      // a conversation that has left opens nothing.
      if (catalogo_)
        for (const canais::Conversa& c : catalogo_->dms())
          if (c.id == escolhido->id) _conversar(c);
      break;
    case Tipo::pessoa:
      try {
        // A person found by the search takes the same steps as in _novaConversa.
        const QJsonObject resposta =
            co_await InicioApi(canais.api()).abrirConversa(canais.empresa(), escolhido->id);
        if (!vivo) co_return;
        _atualizarEquipe();
        QJsonObject objeto = resposta;
        objeto.insert(QStringLiteral("name"), escolhido->nome);
        objeto.insert(QStringLiteral("user_id"), escolhido->id);
        const canais::Conversa conversa = canais::Conversa::de(objeto);
        if (conversa.id.isEmpty()) throw ErroApi(QStringLiteral("Resposta inesperada."), 200);
        _conversar(conversa);
      } catch (const ErroApi& erro) {
        if (vivo) avisar(erro.message);
      } catch (...) {
        if (vivo) avisar(QStringLiteral("Não foi possível abrir a conversa."));
      }
      break;
  }
}

void InicioTela::eventoRecebido(const QJsonObject& e) {
  const QString t = e.value(chave("t")).toString();
  if (t == QLatin1String("meetings") || t == QLatin1String("resume")) {
    nucleo::disparar(_carregar());
  } else if (t == QLatin1String("org")) {
    nucleo::disparar(recarregarSessao(&sessao_));
  }
}

void InicioTela::conexaoMudou() {
  Eventos* e = sessao_.eventos();
  // No stream, a live one and one closed for good all count as nothing to report.
  if (!e || e->ligado() || e->encerrado()) {
    semConexao_->parar();
    bannerConexao_->setVisible(false);
    return;
  }
  // A short drop (a reconnect a moment later) shows nothing.
  if (!semConexao_->ativo() && !bannerConexao_->isVisibleTo(this))
    semConexao_->iniciar(kSemConexao);
}

bool InicioTela::semConexao() const {
  // Asks whether the banner itself is switched on, so the answer holds even while the whole screen
  // is hidden.
  return bannerConexao_->isVisibleTo(this);
}

// The catalog and the meetings are asked for directly as well, without waiting for the stream to
// come back.
void InicioTela::tentarAgora() {
  if (Eventos* e = sessao_.eventos()) e->reconectar();
  _atualizarEquipe();
  nucleo::disparar(_carregar());
}

void InicioTela::avisar(const QString& texto) {
  telas::avisar(this, texto, contexto_.relogio);
}

QString InicioTela::nomeEmpresa() const {
  const auto org = sessao_.orgAtual();
  if (!org || org->nome.isEmpty()) return QStringLiteral("Empresa");
  return org->nome;
}

qint64 InicioTela::total() const {
  return catalogo_ ? catalogo_->naoLidas() : 0;
}

// Wider than total(): notifications and waiting clients count too, not just unread messages.
bool InicioTela::pendente() const {
  if (!catalogo_) return false;
  if (!catalogo_->avisos().isEmpty() || !esperas(*catalogo_).isEmpty()) return true;
  for (const canais::Conversa& c : catalogo_->dms())
    if (c.naoLidas > 0) return true;
  return false;
}

bool InicioTela::adminPlataforma() const {
  return sessao_.user() && sessao_.user()->adminPlataforma;
}

bool InicioTela::emailPendente() const {
  return sessao_.user() && sessao_.user()->emailVerificado == false;
}

canais::Equipe::Entradas InicioTela::entradasEquipe() {
  canais::Equipe::Entradas e;
  e.empresa = nomeEmpresa();
  e.inicio = destino_ == kInicio;
  e.mostrado = destino_ == kInicio || destino_ == kCanais;
  // Stays set after it is served, so each rebuild passes the same request again; its number is
  // what sets a new one apart.
  e.abrirCanal = pedidoCanal_;
  e.reunioes = reunioes_;
  // The callbacks hold a pointer that turns null with the screen, so one called late does nothing.
  QPointer<InicioTela> eu = this;
  e.catalogado = [eu](const std::optional<canais::Catalogo>& c) {
    if (eu) eu->_catalogado(c);
  };
  e.novaConversa = [eu] {
    if (eu) nucleo::disparar(eu->_novaConversa());
  };
  e.conversar = [eu](const std::optional<canais::Conversa>& c) {
    if (eu) eu->_conversar(c);
  };
  e.irParaReunioes = [eu] {
    if (eu) eu->_selecionar(kReunioes);
  };
  e.irParaCanais = [eu] {
    if (!eu) return;
    // Unlike _selecionar, this plays the transition each time and leaves the focus where it is.
    eu->_animarTroca();
    eu->destino_ = kCanais;
    eu->reconstruir();
  };
  return e;
}

EntradasMensagens InicioTela::entradasMensagens() {
  QPointer<InicioTela> eu = this;
  EntradasMensagens e(voz_->canais());
  if (catalogo_) e.dms = catalogo_->dms();
  e.aberta = aberta_;
  e.conversar = [eu](const std::optional<canais::Conversa>& c) {
    if (!eu) return;
    // Called from inside the view this rebuild replaces: let its handler finish first.
    QMetaObject::invokeMethod(
        eu,
        [eu, c] {
          if (eu) eu->_conversar(c);
        },
        Qt::QueuedConnection);
  };
  e.novaConversa = [eu] {
    if (eu) nucleo::disparar(eu->_novaConversa());
  };
  // Its address also tells reconstruirConteudo whether the view can stay: another store means
  // another view.
  e.rascunhos = &rascunhos();
  e.erro = [eu](const ErroApi& erro) {
    if (!eu) return;
    // Told from inside the chat's own signal: acted on once it has returned.
    QMetaObject::invokeMethod(
        eu,
        [eu, status = erro.status] {
          if (!eu) return;
          if (status == 401)
            nucleo::disparar(eu->sessao_.sairRecusada());
          else if (status == 403 || status == 404)
            eu->_conversar(std::nullopt);
        },
        Qt::QueuedConnection);
  };
  e.apresentando = voz_->apresentando();
  e.atualizarEquipe = [eu] {
    if (eu) eu->_atualizarEquipe();
  };
  e.previa = [eu](const canais::Conversa& c, const QJsonObject& m) {
    if (eu && eu->equipe_) eu->equipe_->atualizarPrevia(c, m);
  };
  e.eventos = sessao_.eventos();
  return e;
}
