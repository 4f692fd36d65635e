/*
 * Runs one conversation's view: it builds the widgets, fetches and sends messages through
 * coroutines, and merges each answer into the shown list. User input, events and a timer all lead
 * to carregar, which serves both loads and sends; older pages come in through anteriores. These
 * methods change the flags, the error texts and the pending files first, then call redesenhar,
 * which alone turns that state into what is visible and enabled. Each coroutine takes a guard on
 * the widget before it waits and checks it afterwards, because the view can be destroyed while a
 * request runs.
 */
#include "canais/chat.h"

#include <QAccessible>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "canais/chat_anexos.h"
#include "canais/chat_rascunhos.h"
#include "canais/chat_vista.h"
#include "contexto.h"
#include "eventos.h"
#include "nucleo/guarda.h"
#include "nucleo/json.h"
#include "nucleo/relogio.h"
#include "plataforma/arquivos.h"
#include "plataforma/navegador.h"
#include "sons.h"
#include "tema.h"
#include "visual/estilo.h"
#include "visual/icones.h"
#include "visual/lume.h"

using namespace std::chrono_literals;

namespace canais {

namespace {

// Rethrows the stored exception to learn its type. For an ErroApi it fills api and returns the
// service's own message; for anything else, a parse failure included, api stays empty and the
// generic text is returned. The caller uses that difference to decide whether there is a status to
// inspect and an error to emit.
QString textoDoErro(const std::exception_ptr& erro, std::optional<ErroApi>& api) {
  try {
    std::rethrow_exception(erro);
  } catch (const ErroApi& e) {
    api = e;
    return e.message;
  } catch (...) {
    return QStringLiteral("Sem resposta do servidor.");
  }
}

} // namespace

ChatCanal::ChatCanal(Contexto& contexto, CanaisApi api, Canal conversa, Tipo tipo, Eventos* eventos,
                     Rascunhos& rascunhos, QWidget* pai)
    : QWidget(pai),
      contexto_(contexto),
      api_(std::move(api)),
      conversa_(std::move(conversa)),
      tipo_(tipo),
      eventos_(tipo == Tipo::reuniao ? nullptr : eventos),
      rascunhos_(rascunhos),
      lista_(std::make_unique<ListaMensagens>()),
      timer_(contexto.relogio.temporizador()),
      timerAviso_(contexto.relogio.temporizador()) {
  montar();
  connect(timer_.get(), &nucleo::Temporizador::disparou, this, [this] {
    // Without an event stream, as in a meeting, each tick loads. With one, a tick loads only while
    // the stream reports itself active.
    if (!eventos_ || eventos_->ativo()) nucleo::disparar(carregar());
  });
  connect(timerAviso_.get(), &nucleo::Temporizador::disparou, this, [this] { aviso_->hide(); });
  if (eventos_) {
    connect(eventos_, &Eventos::avisos, this, &ChatCanal::aoEvento);
    connect(eventos_, &Eventos::mudou, this, &ChatCanal::agendar);
  }
  redesenhar();
  nucleo::disparar(carregar());
  agendar();
}

ChatCanal::~ChatCanal() {
  // The drafts outlive the view; what was typed is already there.
  if (campo_) rascunhos_.definir(conversa_.id(), campo_->text());
}

const ListaMensagens& ChatCanal::mensagens() const {
  return *lista_;
}

void ChatCanal::montar() {
  auto* coluna = new QVBoxLayout(this);
  coluna->setContentsMargins(0, 0, 0, 0);
  coluna->setSpacing(0);

  area_ = new QStackedWidget(this);
  progresso_ = new QWidget(area_);
  {
    auto* l = new QVBoxLayout(progresso_);
    auto* barra = new QProgressBar(progresso_);
    // Equal bounds of zero make Qt show a busy bar without a percentage.
    barra->setRange(0, 0);
    barra->setTextVisible(false);
    barra->setFixedWidth(120);
    barra->setAccessibleName(QStringLiteral("Carregando mensagens"));
    l->addStretch();
    l->addWidget(barra, 0, Qt::AlignCenter);
    l->addStretch();
  }
  vazio_ = new QWidget(area_);
  {
    auto* l = new QVBoxLayout(vazio_);
    vazioIcone_ = new QLabel(vazio_);
    vazioTitulo_ = new QLabel(vazio_);
    vazioDica_ = new QLabel(QStringLiteral("Escreva abaixo para começar a conversa."), vazio_);
    for (QLabel* r : {vazioIcone_, vazioTitulo_, vazioDica_}) {
      r->setAlignment(Qt::AlignCenter);
      r->setTextFormat(Qt::PlainText);
    }
    vazioDica_->setFont(visual::fonte(13));
    l->addStretch();
    l->addWidget(vazioIcone_);
    l->addWidget(vazioTitulo_);
    l->addWidget(vazioDica_);
    l->addStretch();
  }
  vista_ = new VistaMensagens(
      contexto_.imagens,
      tipo_ == Tipo::conversa ? VistaMensagens::Estilo::bolha : VistaMensagens::Estilo::canal,
      area_);
  // The view keeps working on this same list object, so lista_ is edited in place by merging,
  // appending and prepending, not swapped for a new one.
  vista_->definirLista(lista_.get());
  connect(vista_, &VistaMensagens::pedirAnteriores, this,
          [this] { nucleo::disparar(anteriores()); });
  connect(vista_, &VistaMensagens::abrirLink, this,
          [this](const QUrl& url) { nucleo::disparar(contexto_.navegador.abrir(url)); });
  connect(vista_, &VistaMensagens::salvarAnexo, this,
          [this](const Anexo& a) { nucleo::disparar(salvar(a)); });
  area_->addWidget(progresso_);
  area_->addWidget(vazio_);
  area_->addWidget(vista_);
  coluna->addWidget(area_, 1);

  tentar_ = new QPushButton(this);
  visual::variante(tentar_, "botao", QStringLiteral("texto"));
  // Repeats whichever action failed: with a send error it sends the composer again, otherwise it
  // only reloads. This matches redesenhar, which shows the send error first when both exist.
  connect(tentar_, &QPushButton::clicked, this,
          [this] { nucleo::disparar(carregar(erroEnvio_.has_value())); });
  coluna->addWidget(tentar_);

  barraEnvio_ = new QProgressBar(this);
  barraEnvio_->setRange(0, 0);
  barraEnvio_->setTextVisible(false);
  barraEnvio_->setMaximumHeight(4);
  barraEnvio_->setAccessibleName(QStringLiteral("Enviando arquivos"));
  coluna->addWidget(barraEnvio_);

  faixa_ = new FaixaPendentes(this);
  connect(faixa_, &FaixaPendentes::remover, this, &ChatCanal::removerPendente);
  coluna->addWidget(faixa_);

  linhaCompositor_ = new QWidget(this);
  auto* linha = new QHBoxLayout(linhaCompositor_);
  linha->setContentsMargins(12, 12, 12, 12);
  anexar_ = new QToolButton(linhaCompositor_);
  anexar_->setToolTip(QStringLiteral("Anexar arquivos"));
  anexar_->setAccessibleName(QStringLiteral("Anexar arquivos"));
  connect(anexar_, &QToolButton::clicked, this, [this] { nucleo::disparar(adicionar()); });
  campo_ = new QLineEdit(linhaCompositor_);
  campo_->setMaxLength(4000);
  // The draft goes in before textEdited is connected, and setText would not emit it anyway, so
  // restoring does not write the draft back or touch a send key.
  campo_->setText(rascunhos_.texto(conversa_.id()).left(4000));
  const QString dica = tipo_ == Tipo::reuniao ? QStringLiteral("Mensagem na reunião")
                       : tipo_ == Tipo::conversa
                           ? QStringLiteral("Mensagem para ") + conversa_.nome()
                           : QStringLiteral("Mensagem em #") + conversa_.nome();
  campo_->setPlaceholderText(dica);
  campo_->setAccessibleName(dica);
  connect(campo_, &QLineEdit::textEdited, this, &ChatCanal::textoMudou);
  connect(campo_, &QLineEdit::returnPressed, this, [this] {
    campo_->setFocus();
    nucleo::disparar(carregar(true));
  });
  enviar_ = new QToolButton(linhaCompositor_);
  enviar_->setToolTip(QStringLiteral("Enviar"));
  enviar_->setAccessibleName(QStringLiteral("Enviar"));
  connect(enviar_, &QToolButton::clicked, this, [this] {
    campo_->setFocus();
    nucleo::disparar(carregar(true));
  });
  linha->addWidget(anexar_);
  linha->addWidget(campo_, 1);
  linha->addWidget(enviar_);
  coluna->addWidget(linhaCompositor_);

  somenteLeitura_ = new QLabel(QStringLiteral("Somente leitura neste canal."), this);
  somenteLeitura_->setAlignment(Qt::AlignCenter);
  somenteLeitura_->setContentsMargins(12, 12, 12, 12);
  coluna->addWidget(somenteLeitura_);

  // The right to write is applied to these two widgets only here. redesenhar does not revisit
  // them, so a change of rights needs a new view or code that repeats this choice.
  const bool escreve = conversa_.pode(Direito::escrever);
  linhaCompositor_->setVisible(escreve);
  somenteLeitura_->setVisible(!escreve);

  // The notice is in no layout, so it floats over the other widgets. aviso() and resizeEvent place
  // it by hand, using the composer row as reference.
  aviso_ = new QLabel(this);
  aviso_->setTextFormat(Qt::PlainText);
  aviso_->setAlignment(Qt::AlignCenter);
  aviso_->setWordWrap(true);
  aviso_->setAccessibleName(QStringLiteral("Aviso"));
  aviso_->hide();

  if (escreve && tipo_ != Tipo::reuniao) campo_->setFocus();
}

bool ChatCanal::anexosDisponiveis() const {
  return api_.limitesAnexo().has_value() && conversa_.pode(Direito::escrever);
}

// Derives every visible state from the flags, so it can be called at any time and as often as
// wanted. Code that changes enviando_, adicionando_, pendentes_ or an error must call it
// afterwards, or the buttons keep their old state.
void ChatCanal::redesenhar() {
  const tema::Lume lume = tema::Lume::de(this);
  const qreal dpr = devicePixelRatioF();
  const bool vazia = !temLista_ || lista_->vazia();
  // primeiraCarga_ turns false only on success, so the error has to be tested too: after a failed
  // first load the empty page with the offline icon replaces the spinner. It stays there during a
  // retry, because erroCarga_ is cleared only by a successful answer.
  if (primeiraCarga_ && !erroCarga_) {
    area_->setCurrentWidget(progresso_);
  } else if (vazia) {
    area_->setCurrentWidget(vazio_);
    vazioIcone_->setPixmap(visual::pixmapIcone(
        erroCarga_ ? QStringLiteral("wifi_off") : QStringLiteral("chat"), lume.destaque, 40, dpr));
    vazioTitulo_->setText(erroCarga_ ? QStringLiteral("Conversa indisponível.")
                                     : QStringLiteral("Nenhuma mensagem ainda."));
    vazioDica_->setVisible(!erroCarga_ && conversa_.pode(Direito::escrever));
  } else {
    area_->setCurrentWidget(vista_);
  }
  // An empty list has no oldest message to page back from, so the pager is withheld even if
  // temMais_ is still set.
  vista_->definirAnteriores(temMais_ && !vazia, carregandoAnteriores_);

  // A send error wins over a load error. It also survives later successful loads, since only the
  // start of another send resets it, so the offer to retry does not vanish with the next refresh.
  const std::optional<QString>& erro = erroEnvio_ ? erroEnvio_ : erroCarga_;
  const QString rotulo = erro ? *erro + QStringLiteral(" Tentar novamente") : QString();
  // redesenhar runs on every refresh; comparing the label first means a screen reader is told
  // about an error once, not again every few seconds.
  if (tentar_->text() != rotulo) {
    tentar_->setText(rotulo);
    tentar_->setAccessibleName(rotulo);
    if (erro) {
      QAccessibleEvent ev(tentar_, QAccessible::NameChanged);
      QAccessible::updateAccessibility(&ev);
    }
  }
  tentar_->setVisible(erro.has_value());

  // Only a send with files shows the bar and locks the field. During a plain text send the person
  // can go on typing, which is why carregar compares the field with the sent text before clearing
  // it.
  const bool comArquivos = enviando_ && !pendentesDoEnvio_.isEmpty();
  barraEnvio_->setVisible(comArquivos);
  faixa_->definir(pendentes_, enviando_ || adicionando_);
  faixa_->setVisible(!pendentes_.isEmpty());
  campo_->setReadOnly(comArquivos);
  anexar_->setVisible(anexosDisponiveis());
  anexar_->setEnabled(!enviando_ && !adicionando_);
  anexar_->setIcon(visual::icone(QStringLiteral("attach_file"), lume.textoSuave));
  enviar_->setEnabled(!enviando_);
  enviar_->setIcon(visual::icone(
      enviando_ ? QStringLiteral("hourglass_empty") : QStringLiteral("send"), lume.destaque));
  setAcceptDrops(anexosDisponiveis());
}

void ChatCanal::agendar() {
  // Stopped first because the interval may differ: when the stream connects, the 3-second polling
  // gives way to the 60-second one, and back again when it drops.
  timer_->parar();
  const bool ligado = eventos_ && eventos_->ligado();
  timer_->iniciar(ligado ? 60s : 3s, true);
}

void ChatCanal::aoEvento(const QJsonObject& evento) {
  const QString t = evento.value(QLatin1String("t")).toString();
  // After "resume" the view reloads whatever the conversation, since that event names none here. A
  // "messages" event counts only if its channel is this one. The event carries no text into the
  // list; it only triggers a load.
  const bool meu =
      (t == QLatin1String("resume")) ||
      (tipo_ != Tipo::reuniao && t == QLatin1String("messages") &&
       nucleo::json::texto(evento.value(QLatin1String("channel"))) == conversa_.id()) ||
      (tipo_ == Tipo::reuniao && t == QLatin1String("meeting-chat") &&
       nucleo::json::texto(evento.value(QLatin1String("code"))) == conversa_.id());
  if (meu) nucleo::disparar(carregar());
}

// An edit changes what a send with files would carry, so its key is dropped and the next attempt
// counts as a new send. The key of plain text sends is left alone, because carregar compares the
// text itself.
void ChatCanal::textoMudou(const QString& texto) {
  rascunhos_.definir(conversa_.id(), texto);
  if (clienteId_) {
    clienteId_.reset();
  }
}

// Works in three stages: claim a flag and copy the inputs, wait for the service, then apply the
// answer or the failure. A running send blocks everything else, and a running load blocks another
// load, but a send may overtake a load; serie_ settles which answer counts.
nucleo::Tarefa<> ChatCanal::carregar(bool enviar) {
  if (enviando_) co_return;
  if (!enviar && carregando_) co_return;
  QString texto;
  if (enviar) {
    // Text of spaces alone counts as empty, so it is sent only when files go with it. Nothing is
    // sent while files are being added, since pendentes_ may still change.
    texto = campo_->text().trimmed();
    if (adicionando_ || (texto.isEmpty() && pendentes_.isEmpty()) ||
        !conversa_.pode(Direito::escrever))
      co_return;
    enviando_ = true;
    erroEnvio_.reset();
    // Must be filled before redesenhar, which reads it to decide whether the upload bar appears
    // and the field is locked.
    pendentesDoEnvio_ = pendentes_;
    redesenhar();
  } else {
    carregando_ = true;
  }
  // Everything the request needs is copied before the first wait, because the field and the list
  // can change meanwhile. ultimoAntes is the last id shown at this moment; it later marks the gap
  // and tells whether a message is new.
  const quint64 serie = ++serie_;
  const QStringList arquivos = enviar ? pendentes_ : QStringList();
  const QString ultimoAntes = lista_->vazia() ? QString() : (*lista_)[lista_->tamanho() - 1].id;
  const QString conversa = conversa_.id();
  auto vivo = nucleo::guarda(this);

  QList<Mensagem> nova;
  PaginaMensagens pagina;
  std::exception_ptr falha;
  try {
    // Thrown inside the try so that losing upload support after files were chosen takes the same
    // path as a refusal by the service: sound, error text and signal.
    if (!arquivos.isEmpty() && !api_.limitesAnexo())
      throw ErroApi(QStringLiteral("Anexos indisponíveis."), 400);
    if (enviar && arquivos.isEmpty()) {
      // The key stays while the same text is retried, so a send that timed out after the
      // service stored it is not stored twice.
      if (!clienteIdTexto_ || textoDoClienteId_ != texto) {
        // The comparison uses trimmed text. Retrying "oi" or "oi " keeps the key, while "oi!" gets
        // a new one, as it is another message.
        clienteIdTexto_ = novoClienteId();
        textoDoClienteId_ = texto;
      }
      const auto r = co_await api_.mensagens(conversa, texto, clienteIdTexto_);
      if (!vivo) co_return;
      // The text endpoint yields separate objects; packing them into an array lets the same
      // lerLista read both kinds of send.
      QJsonArray a;
      for (const QJsonObject& o : r) a.append(o);
      nova = PaginaMensagens::lerLista(a);
    } else if (enviar) {
      // Kept across failed attempts so a retry carries the same key. Editing the text, or adding
      // or removing a file, resets it, because the content is then no longer the same.
      if (!clienteId_) clienteId_ = novoClienteId();
      const auto r = co_await api_.api().enviarArquivos(conversa, texto, arquivos, *clienteId_,
                                                        api_.modoReuniao());
      if (!vivo) co_return;
      nova = PaginaMensagens::lerLista(r.value(QLatin1String("messages")));
    } else {
      CanaisApi::Pagina limites;
      // The gap marker goes before the last shown id. If A was shown and the person's own S was
      // then appended without overlap, asking after S would skip what others wrote between the
      // two, so the load asks after A. With neither id the request has no lower limit.
      if (depoisDaLacuna_)
        limites.depois = *depoisDaLacuna_;
      else if (!ultimoAntes.isEmpty())
        limites.depois = ultimoAntes;
      const auto r = co_await api_.pagina(conversa, limites);
      if (!vivo) co_return;
      pagina = PaginaMensagens::ler(r);
    }
  } catch (...) {
    // The exception is only stored here. The guard below has to be checked before any member is
    // touched, on the failing path as well.
    falha = std::current_exception();
  }
  if (!vivo) co_return;

  // The draft goes only if it still holds what was sent; text typed during the send is kept. This
  // stands before the series check because it concerns the drafts and not the shown list.
  if (enviar && !falha && rascunhos_.texto(conversa).trimmed() == texto)
    rascunhos_.remover(conversa);
  // Drops a load that was overtaken, for example load 7 answering after send 8 began: its page is
  // older than what the send works with. The flags are left alone, since they now belong to the
  // newer run, which clears both.
  if (serie != serie_) co_return;

  if (falha) {
    std::optional<ErroApi> erroApi;
    const QString mensagem = textoDoErro(falha, erroApi);
    if (enviar) {
      nucleo::disparar(contexto_.sons.tocar(QStringLiteral("error")));
      erroEnvio_ = mensagem;
    } else {
      erroCarga_ = mensagem;
      // With 403 or 404 the conversation is no longer available to this person, so messages
      // already shown are removed. Other failures leave the list readable with the error beneath
      // it.
      if (erroApi && (erroApi->status == 403 || erroApi->status == 404) && !lista_->vazia()) {
        lista_->substituir({});
        vista_->definirLista(lista_.get());
      }
    }
    enviando_ = false;
    carregando_ = false;
    pendentesDoEnvio_.clear();
    redesenhar();
    // Emitted after the flags are cleared, so a slot that reacts by calling carregar is not turned
    // away as busy.
    if (erroApi) Q_EMIT falhou(*erroApi);
    co_return;
  }

  // The new list, applied to the shown one in place.
  const qsizetype antes = lista_->tamanho();
  const bool primeira = primeiraCarga_;
  // Holds the first row that changed. It starts at the old size, so plain appends need no further
  // work: with 10 rows and 2 appended it stays 10, and rows 10 and 11 count as changed.
  qsizetype mudouDe = antes;
  bool substituiu = false;
  if (enviar) {
    // An empty answer to a send says nothing about the conversation: the list stays.
    if (!nova.isEmpty()) {
      // One shared id is enough to show that the answer joins the shown messages, so it can be
      // merged. Without one there may be missing messages in between.
      bool sobrepoe = false;
      for (const Mensagem& m : nova) sobrepoe = sobrepoe || lista_->contem(m.id);
      if (sobrepoe || lista_->vazia()) {
        mudouDe = lista_->mesclar(nova);
        substituiu = mudouDe == 0;
      } else {
        // Others may have written between the last shown message and this one: the next load
        // asks from the last shown one, so the gap fills in.
        lista_->acrescentar(nova);
        if (!ultimoAntes.isEmpty()) depoisDaLacuna_ = ultimoAntes;
      }
    }
  } else if (!pagina.incremental || !temLista_) {
    // A full page, or the first answer of any kind, is merged as the whole latest state; a change
    // from row 0 is treated as a replacement. Only here does a load update temMais_, as an
    // incremental page concerns newer messages.
    mudouDe = lista_->mesclar(pagina.mensagens);
    substituiu = mudouDe == 0;
    temMais_ = pagina.temMais;
    depoisDaLacuna_.reset();
  } else if (!pagina.mensagens.isEmpty()) {
    bool sobrepoe = false;
    for (const Mensagem& m : pagina.mensagens) sobrepoe = sobrepoe || lista_->contem(m.id);
    if (sobrepoe)
      mudouDe = lista_->mesclar(pagina.mensagens);
    else
      lista_->acrescentar(pagina.mensagens);
    depoisDaLacuna_.reset();
  } else {
    // Nothing came after the requested point, so there is no gap left to ask for.
    depoisDaLacuna_.reset();
  }
  // The sizes are compared as well because a list that only lost its tail, from 12 rows to 10 with
  // the first 10 equal, would have no changed row below its new size.
  const bool mudou = mudouDe < lista_->tamanho() || lista_->tamanho() != antes || substituiu;
  temLista_ = true;

  if (enviar) {
    nucleo::disparar(contexto_.sons.tocar(arquivos.isEmpty() ? QStringLiteral("sent")
                                                             : QStringLiteral("upload")));
    // Directly connected slots run here while enviando_ is still true, so a call to carregar from
    // one of them returns without doing anything.
    if (!lista_->vazia()) Q_EMIT enviada((*lista_)[lista_->tamanho() - 1]);
    // adicionar and removerPendente refuse to run during a send, so this list still holds exactly
    // the files that went out. Both keys end here, which lets the same text be sent again on
    // purpose as a second message.
    pendentes_.clear();
    clienteId_.reset();
    clienteIdTexto_.reset();
  } else if (!primeira && !lista_->vazia()) {
    const Mensagem& ultima = (*lista_)[lista_->tamanho() - 1];
    // No sound on the first load, for one's own messages, or when the last id is the one already
    // shown, so polling a quiet conversation stays silent.
    if (ultima.minha == false && ultima.id != ultimoAntes)
      nucleo::disparar(contexto_.sons.tocar(tipo_ == Tipo::conversa ? QStringLiteral("dm")
                                                                    : QStringLiteral("message")));
  }

  if (mudou) {
    // Read before the view learns of the new rows; afterwards the old position may no longer be
    // the end, and the view would stop following the conversation.
    const bool estavaNoFim = vista_->noFim();
    if (substituiu || primeira)
      vista_->definirLista(lista_.get());
    else
      vista_->mudou(mudouDe);
    if (!primeira) {
      // Messages that were not shown before enter with the short animation.
      QSet<QString> novas;
      // Rows that changed but were already on screen are skipped. With 10 old rows, a change from
      // row 8 and 12 rows now, the loop visits 8 to 11 and picks 10 and 11.
      for (qsizetype i = std::min(mudouDe, antes); i < lista_->tamanho(); ++i)
        if (i >= antes || substituiu) novas.insert((*lista_)[i].id);
      if (!substituiu) vista_->animarEntrada(novas);
    }
    // One's own message brings the view down; others' only when it was already there.
    if (enviar || estavaNoFim) vista_->rolarParaFim();
  }
  primeiraCarga_ = false;
  // Emitted even if nothing changed, so the parent hears of the last id after each successful
  // load.
  if (!lista_->vazia()) Q_EMIT lida((*lista_)[lista_->tamanho() - 1].id);
  erroCarga_.reset();
  if (enviar) {
    // Clears the field only if it still holds the sent text, so words typed while the request ran
    // are not lost.
    if (campo_->text().trimmed() == texto) {
      campo_->clear();
    }
    campo_->setFocus();
  }
  enviando_ = false;
  carregando_ = false;
  pendentesDoEnvio_.clear();
  redesenhar();
}

nucleo::Tarefa<> ChatCanal::anteriores() {
  // One page at a time, since two requests from the same oldest id would bring the same messages.
  if (carregandoAnteriores_ || !temLista_ || lista_->vazia()) co_return;
  carregandoAnteriores_ = true;
  redesenhar();
  // The first row is the oldest one shown, and its id bounds the request from above. This request
  // takes no series number, so it can run beside a load or a send.
  const QString primeiro = (*lista_)[0].id;
  auto vivo = nucleo::guarda(this);
  bool falhou = false;
  PaginaMensagens pagina;
  try {
    CanaisApi::Pagina limites;
    limites.antes = primeiro;
    const auto r = co_await api_.pagina(conversa_.id(), limites);
    if (!vivo) co_return;
    pagina = PaginaMensagens::ler(r);
  } catch (...) {
    falhou = true;
  }
  if (!vivo) co_return;
  if (falhou) {
    aviso(QStringLiteral("Não foi possível carregar as mensagens anteriores."));
  } else {
    const qsizetype n = lista_->anteceder(pagina.mensagens);
    // Updated even if the page added no row; otherwise the pager would keep offering older
    // messages after the last page.
    temMais_ = pagina.temMais;
    if (n > 0) vista_->mudou(0, n);
  }
  carregandoAnteriores_ = false;
  redesenhar();
}

void ChatCanal::aviso(const QString& texto) {
  aviso_->setText(texto);
  const tema::Lume lume = tema::Lume::de(this);
  QPalette pal = aviso_->palette();
  pal.setColor(QPalette::Window, lume.campo);
  aviso_->setPalette(pal);
  aviso_->setAutoFillBackground(true);
  aviso_->setContentsMargins(14, 10, 14, 10);
  // Leaves 12 pixels on each side, up to a limit: a 1000-pixel chat gives 460, a 400-pixel one
  // 376, and a 110-pixel one is raised from 86 to 100. The width is fixed before adjustSize,
  // because the height of wrapped text depends on it.
  const int w = std::min(460, width() - 24);
  aviso_->setFixedWidth(std::max(100, w));
  aviso_->adjustSize();
  aviso_->move((width() - aviso_->width()) / 2,
               std::max(0, linhaCompositor_->y() - aviso_->height() - 8));
  aviso_->raise();
  aviso_->show();
  QAccessibleEvent ev(aviso_, QAccessible::Alert);
  QAccessible::updateAccessibility(&ev);
  timerAviso_->iniciar(2s);
}

QString ChatCanal::avisoAtual() const {
  // isVisible is also false while a parent is hidden, so the result is then empty even if the
  // notice has not expired.
  return aviso_->isVisible() ? aviso_->text() : QString();
}

void ChatCanal::resizeEvent(QResizeEvent* e) {
  // Only the position follows the new size; the width stays as aviso() set it until the next
  // notice.
  QWidget::resizeEvent(e);
  if (aviso_->isVisible())
    aviso_->move((width() - aviso_->width()) / 2,
                 std::max(0, linhaCompositor_->y() - aviso_->height() - 8));
}

// --- Attachments -------------------------------------------------------------------------------

void ChatCanal::dragEnterEvent(QDragEnterEvent* e) {
  // Qt delivers the drop only if the drag was accepted here, so a drag without usable files is
  // refused from the start.
  if (anexosDisponiveis() && !plataforma::Arquivos::soltos(e->mimeData()).isEmpty())
    e->acceptProposedAction();
}

void ChatCanal::dropEvent(QDropEvent* e) {
  const QStringList arquivos = plataforma::Arquivos::soltos(e->mimeData());
  if (!anexosDisponiveis() || arquivos.isEmpty()) return;
  e->acceptProposedAction();
  nucleo::disparar(adicionar(arquivos));
}

nucleo::Tarefa<> ChatCanal::adicionar(std::optional<QStringList> arquivos) {
  // While adicionando_ is set, sending, removing and a second add are all refused. pendentes_
  // therefore cannot change while the file picker is open, and the check below runs against the
  // same list that is then extended.
  if (adicionando_ || enviando_) co_return;
  const auto limites = api_.limitesAnexo();
  if (!limites) co_return;
  adicionando_ = true;
  redesenhar();
  auto vivo = nucleo::guarda(this);
  QStringList novos;
  bool falhou = false;
  if (arquivos) {
    novos = *arquivos;
  } else {
    try {
      const auto escolha = co_await contexto_.arquivos.escolher(this);
      if (!vivo) co_return;
      if (escolha) novos = *escolha;
    } catch (...) {
      falhou = true;
    }
  }
  if (!vivo) co_return;
  // A failed picker is reported like an unreadable file. A cancelled one leaves novos empty, which
  // passes the check and changes nothing. A refusal rejects the whole selection, not just the file
  // that broke a limit.
  const auto resultado = falhou ? ResultadoAdicao{ResultadoAdicao::ilegivel, {}}
                                : conferirAdicao(pendentes_, novos, *limites);
  switch (resultado.tipo) {
    case ResultadoAdicao::aceito:
      if (!novos.isEmpty()) {
        pendentes_.append(novos);
        clienteId_.reset();
      }
      break;
    case ResultadoAdicao::arquivosDemais:
      aviso(QStringLiteral("Limite de ") + QString::number(limites->arquivos) +
            QStringLiteral(" arquivos."));
      break;
    case ResultadoAdicao::grandeDemais:
      aviso(QStringLiteral("O tamanho excede o limite da empresa."));
      break;
    case ResultadoAdicao::ilegivel:
      aviso(QStringLiteral("Não foi possível selecionar o arquivo."));
      break;
  }
  adicionando_ = false;
  redesenhar();
}

void ChatCanal::removerPendente(int i) {
  // i is the chip's position in the strip. It is checked against the list because it arrives
  // through a signal and removeAt needs a valid index.
  if (enviando_ || adicionando_ || i < 0 || i >= pendentes_.size()) return;
  pendentes_.removeAt(i);
  clienteId_.reset();
  redesenhar();
}

// The attachment is taken by value so that the coroutine keeps its own copy; the reference handed
// over by the view's signal need not last until the download begins.
nucleo::Tarefa<> ChatCanal::salvar(Anexo anexo) {
  auto vivo = nucleo::guarda(this);
  std::optional<QString> destino;
  try {
    destino = co_await contexto_.arquivos.ondeSalvar(this, nomeParaSalvar(anexo.nome));
  } catch (...) {
    destino.reset();
  }
  // Cancelling and a failing dialog end alike, without a notice.
  if (!vivo || !destino) co_return;
  bool ok = true;
  try {
    // The size is passed on only when it is positive; a zero is treated as unknown and not as an
    // empty file.
    co_await api_.api().baixarArquivo(
        conversa_.id(), anexo.id, *destino, api_.modoReuniao(),
        anexo.tamanho > 0 ? std::optional(anexo.tamanho) : std::nullopt);
  } catch (...) {
    ok = false;
  }
  if (!vivo) co_return;
  aviso(ok ? QStringLiteral("Arquivo salvo.")
           : QStringLiteral("Não foi possível salvar o arquivo."));
}

} // namespace canais
