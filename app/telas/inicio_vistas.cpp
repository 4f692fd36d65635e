// The meetings destination as it stands, the plain private-conversations list and the platform
// administration dialog.
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "canais/mensagens.h"
#include "contexto.h"
#include "nucleo/guarda.h"
#include "telas/config_comum.h"
#include "telas/inicio.h"
#include "telas/inicio_partes.h"
#include "visual/estilo.h"

namespace telas {

// Builds widgets of the start screen and leaves their effects to callbacks and an API object
// passed in. The meetings view and the simple conversation list rebuild their rows from scratch
// whenever definir brings new data. The platform dialog is a coroutine: it shows the accounts,
// waits for a choice, asks for confirmation, then calls the API, and checks after each wait that
// the screen still exists. The two factories at the end return a view together with callbacks that
// hold it weakly, so a call made after the view is gone does nothing.
VistaReunioes::VistaReunioes(QWidget* pai) : QWidget(pai) {
  setObjectName(QStringLiteral("reunioes"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(24, 20, 24, 20);
  l->setSpacing(8);
  auto* titulo = new QLabel(QStringLiteral("Reuniões"), this);
  visual::definirTexto(titulo, visual::Texto::tituloGrande);
  l->addWidget(titulo);
  erro_ = new QLabel(this);
  erro_->setObjectName(QStringLiteral("erro-reunioes"));
  erro_->setProperty("tom", QStringLiteral("erro"));
  erro_->setWordWrap(true);
  erro_->hide();
  l->addWidget(erro_);
  lista_ = new QVBoxLayout;
  l->addLayout(lista_);
  l->addStretch(1);
}

// Tests isHidden, which reflects the label's own hide or show, so the error is still reported
// while the view as a whole is not on screen.
QString VistaReunioes::erro() const {
  return erro_->isHidden() ? QString() : erro_->text();
}

// Error and list are independent: an error with no meetings shows both the error and the
// empty-list text.
void VistaReunioes::definir(const QList<QJsonObject>& reunioes, const QString& erro) {
  erro_->setText(erro);
  erro_->setVisible(!erro.isEmpty());
  // takeAt gives up only the layout item, so the label inside must be deleted separately. The loop
  // ends when the layout is empty and takeAt returns null.
  while (QLayoutItem* item = lista_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (reunioes.isEmpty()) {
    auto* vazio = new QLabel(QStringLiteral("Nenhuma reunião por enquanto."), this);
    vazio->setProperty("tom", QStringLiteral("suave"));
    lista_->addWidget(vazio);
    return;
  }
  for (const QJsonObject& r : reunioes) {
    auto* linha = new QLabel(this);
    // Without a fixed format QLabel detects markup by itself, and a title containing tags would be
    // rendered instead of shown as typed.
    linha->setTextFormat(Qt::PlainText);
    const QString titulo = r.value(QLatin1String("title")).toString();
    // A title that is missing, empty or not a string reads as empty here, and the row falls back
    // to the code.
    linha->setText(titulo.isEmpty() ? r.value(QLatin1String("code")).toString() : titulo);
    lista_->addWidget(linha);
  }
}

// The parameters live in the coroutine's frame, so contas stays unchanged across the waits and a
// row index taken while building still names the same account afterwards.
nucleo::Tarefa<> dialogoPlataforma(QWidget* tela, InicioApi api, QList<ContaPlataforma> contas,
                                   nucleo::Relogio* relogio) {
  auto vivo = nucleo::guarda(tela);
  auto* d = new Dialogo(tela, QStringLiteral("Plataforma"), 420);
  d->setObjectName(QStringLiteral("dialogo-plataforma"));
  QPointer<Dialogo> dialogo = d;
  auto* area = new QScrollArea;
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  auto* corpo = new QWidget;
  auto* lista = new QVBoxLayout(corpo);
  lista->setContentsMargins(0, 0, 0, 0);
  lista->setSpacing(4);
  // The account whose deactivation was confirmed, handed back through the dialog's result.
  for (int i = 0; i < contas.size(); ++i) {
    const ContaPlataforma& c = contas.at(i);
    auto* linha = new QWidget(corpo);
    linha->setObjectName(QStringLiteral("conta-") + c.id);
    auto* lh = new QHBoxLayout(linha);
    lh->setContentsMargins(0, 4, 0, 4);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(0);
    auto* email = new QLabel(c.email, linha);
    email->setTextFormat(Qt::PlainText);
    // For a deactivated account the state takes the place of the name.
    auto* sub = new QLabel(c.desativada ? QStringLiteral("Desativada") : c.nome, linha);
    sub->setTextFormat(Qt::PlainText);
    sub->setProperty("tom", QStringLiteral("suave"));
    textos->addWidget(email);
    textos->addWidget(sub);
    lh->addLayout(textos, 1);
    if (!c.admin) {
      auto* desativar = new QPushButton(QStringLiteral("Desativar"), linha);
      desativar->setObjectName(QStringLiteral("desativar"));
      desativar->setProperty("botao", QStringLiteral("texto"));
      // The row index becomes the dialog's result. The weak pointer covers a dialog that is
      // already gone.
      QObject::connect(desativar, &QPushButton::clicked, d, [dialogo, i] {
        if (dialogo) dialogo->concluir(i);
      });
      lh->addWidget(desativar);
    }
    lista->addWidget(linha);
  }
  lista->addStretch(1);
  // The scroll area takes ownership of corpo, which was created without a parent.
  area->setWidget(corpo);
  // Counts 56 per account plus 8, capped at 360: three accounts ask for 176, seven would ask for
  // 400 and get 360.
  area->setMinimumHeight(qMin(360, 56 * int(contas.size()) + 8));
  d->conteudo()->addWidget(area);
  d->adicionarAcao(QStringLiteral("Fechar"), Dialogo::Acao::texto, Dialogo::dispensado);
  d->abrir();
  const int escolhida = co_await aguardar(d);
  // The screen may have been destroyed during the wait, so vivo comes first. The range check drops
  // results that are not a row, and makes the lookup below valid.
  if (!vivo || escolhida < 0 || escolhida >= contas.size()) co_return;
  const ContaPlataforma& conta = contas.at(escolhida);
  const bool sim = co_await confirmar(
      tela, QStringLiteral("Desativar"),
      QStringLiteral("%1 não vai mais conseguir entrar, e as sessões abertas dessa conta terminam.")
          .arg(conta.email.isEmpty() ? conta.nome : conta.email),
      QStringLiteral("Desativar conta?"), true);
  if (!vivo || !sim) co_return;
  // Failures end here as a notice. An ErroApi brings its own text and anything else gets the
  // general connection message; a screen closed meanwhile gets no notice, and relogio is not
  // touched.
  try {
    co_await api.desativar(conta.id);
    if (vivo) avisar(tela, QStringLiteral("Conta desativada."), *relogio);
  } catch (const ErroApi& erro) {
    if (vivo) avisar(tela, erro.message, *relogio);
  } catch (...) {
    if (vivo) avisar(tela, QStringLiteral("Não foi possível falar com o servidor."), *relogio);
  }
}

} // namespace telas

namespace {

// The conversations by name with their unread counts, and the chosen one's name: what tests of
// the rest of the screen need of the destination.
class MensagensSimples final : public QWidget {
public:
  // The parameter is empty once moved into e_, so the handlers below read the member, at the time
  // of the click.
  MensagensSimples(EntradasMensagens e, QWidget* pai) : QWidget(pai), e_(std::move(e)) {
    setObjectName(QStringLiteral("mensagens"));
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(16, 16, 16, 16);
    auto* esquerda = new QVBoxLayout;
    auto* nova = new QPushButton(QStringLiteral("Nova conversa"), this);
    nova->setObjectName(QStringLiteral("nova-conversa"));
    nova->setProperty("botao", QStringLiteral("tonal"));
    connect(nova, &QPushButton::clicked, this, [this] {
      if (e_.novaConversa) e_.novaConversa();
    });
    esquerda->addWidget(nova);
    lista_ = new QListWidget(this);
    lista_->setObjectName(QStringLiteral("conversas"));
    lista_->setFrameShape(QFrame::NoFrame);
    // Finds the conversation through the id stored in the row, so the callback receives the full
    // record and not just the text shown.
    connect(lista_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
      for (const canais::Conversa& c : e_.dms)
        if (c.id == item->data(Qt::UserRole).toString() && e_.conversar) e_.conversar(c);
    });
    esquerda->addWidget(lista_, 1);
    l->addLayout(esquerda, 1);
    aberta_ = new QLabel(this);
    aberta_->setObjectName(QStringLiteral("conversa-aberta"));
    aberta_->setAlignment(Qt::AlignCenter);
    aberta_->setProperty("tom", QStringLiteral("suave"));
    l->addWidget(aberta_, 2);
    mostrar();
  }

  // Takes over only the data that changes. The callbacks given at construction stay, so e may come
  // without them.
  void definir(const EntradasMensagens& e) {
    e_.dms = e.dms;
    e_.aberta = e.aberta;
    e_.apresentando = e.apresentando;
    mostrar();
  }

private:
  // Clearing the list also loses the selection, which is set again from e_.aberta. Selecting from
  // code does not emit itemClicked, so a refresh never calls conversar.
  void mostrar() {
    lista_->clear();
    for (const canais::Conversa& c : e_.dms) {
      // With 3 unread, "Ana" becomes "Ana · 3"; with none the name stands alone.
      auto* item = new QListWidgetItem(
          c.naoLidas > 0 ? c.nome + QStringLiteral(" · ") + QString::number(c.naoLidas) : c.nome,
          lista_);
      item->setData(Qt::UserRole, c.id);
      if (e_.aberta && e_.aberta->id == c.id) item->setSelected(true);
    }
    // The name comes from aberta itself, so it shows even when that conversation is not in the
    // list.
    aberta_->setText(e_.aberta ? e_.aberta->nome : QStringLiteral("Escolha uma conversa."));
  }

  EntradasMensagens e_;
  QListWidget* lista_ = nullptr;
  QLabel* aberta_ = nullptr;
};

} // namespace

FabricaMensagens mensagensSimples() {
  return [](EntradasMensagens e, QWidget* pai) {
    auto* vista = new MensagensSimples(std::move(e), pai);
    QPointer<MensagensSimples> v = vista;
    VistaDeMensagens r;
    r.vista = vista;
    r.definir = [v](const EntradasMensagens& novas) {
      if (v) v->definir(novas);
    };
    // Does nothing, but is set so that callers can invoke it as they do with the product's view.
    r.soltarChat = [] {};
    return r;
  };
}

// The returned factory keeps its own copy of the context, so it can be called after the caller's
// reference has ended. Each call uses up its entries, moving most of them into the view.
FabricaMensagens mensagensDoProduto(const Contexto& contexto) {
  return [contexto = Contexto(contexto)](EntradasMensagens e, QWidget* pai) mutable {
    canais::Mensagens::Entradas m;
    m.eventos = e.eventos;
    m.canais = std::move(e.canais);
    m.conversas = std::move(e.dms);
    m.aberta = std::move(e.aberta);
    // The wrapper is never empty itself and checks f inside, because calling an empty
    // std::function throws.
    m.conversar = [f = std::move(e.conversar)](std::optional<canais::Conversa> c) {
      if (f) f(c);
    };
    m.novaConversa = std::move(e.novaConversa);
    // The outer callback expects the message as JSON, so it is converted on the way out.
    m.previa = [f = std::move(e.previa)](const canais::Conversa& c, const canais::Mensagem& msg) {
      if (f) f(c, msg.json());
    };
    m.atualizarEquipe = std::move(e.atualizarEquipe);
    m.erro = std::move(e.erro);
    m.rascunhos = e.rascunhos;
    m.apresentando = e.apresentando;
    auto* vista = new canais::Mensagens(contexto, std::move(m), pai);
    QPointer<canais::Mensagens> v = vista;
    VistaDeMensagens r;
    r.vista = vista;
    // Only the presenting state and the conversations are passed on; other fields of novas are
    // ignored after construction.
    r.definir = [v](const EntradasMensagens& novas) {
      if (!v) return;
      v->definirApresentando(novas.apresentando);
      v->definirConversas(novas.dms, novas.aberta);
    };
    r.soltarChat = [v] {
      if (v) v->soltarChat();
    };
    return r;
  };
}
