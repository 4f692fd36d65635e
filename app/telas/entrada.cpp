/*
 * Shows the sign-in screen and runs its requests: one form whose fields, texts and links depend on
 * modo_ and which is rebuilt whole when the mode changes. What is typed lives in textos_, outside
 * the widgets, so it survives a rebuild. Enter and the buttons lead to enviar, which checks the
 * fields and starts submeter, the coroutine that talks to the server and leaves its outcome in
 * mensagem_. The state (ocupado_, google_, the message, the session) reaches the widgets through
 * aplicarEstado, so code that changes it must call that afterwards. The screen can be destroyed
 * while a request is awaited, so submeter works on copies until it has checked that the screen is
 * still there.
 */
#include "telas/entrada.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "api.h"
#include "auth/google_login.h"
#include "contas.h"
#include "janela_windows.h"
#include "marca.h"
#include "nucleo/guarda.h"
#include "nucleo/relogio.h"
#include "plataforma/navegador.h"
#include "sessao.h"
#include "telas/config_comum.h"
#include "telas/entrada_estilo.h"
#include "telas/entrada_partes.h"
#include "telas/topo.h"
#include "visual/estilo.h"
#include "visual/lume.h"

namespace {

using Modo = EntradaTela::Modo;
using Campo = EntradaTela::Campo;

constexpr int kAlturaBotao = 48;
// Fields a little lower than the buttons, and links lower still, so that the longest form (a new
// account with a two-line message) fits a 1280 x 720 window without scrolling.
constexpr int kAlturaCampo = 44;
constexpr int kAlturaLink = 32;
// Lines of message the form keeps room for, so that a message appearing moves nothing.
constexpr int kLinhasDeMensagem = 2;
// Used twice, and both must agree: as the top margin of the message's block and as part of the
// height reserved for it in aplicarEstado.
constexpr int kAntesDaMensagem = 12;
constexpr int kAlturaMarcaForm = 34;
// Form areas narrower than this get side margins of 20 instead of 36.
constexpr int kLarguraEstreita = 440;

// The button text is read again by aplicarEstado, which blanks the button while the spinner turns
// and then puts the text back.
struct TextosDoModo {
  QString titulo;
  QString subtitulo;
  QString botao;
};

TextosDoModo textosDe(Modo m) {
  switch (m) {
    case Modo::entrar:
      return {QStringLiteral("Boas-vindas"), QStringLiteral("Entre para acessar sua equipe."),
              QStringLiteral("Entrar")};
    case Modo::criar:
      return {QStringLiteral("Crie sua conta"),
              QStringLiteral("Use o e-mail que recebeu o convite."), QStringLiteral("Criar conta")};
    case Modo::recuperar:
      return {QStringLiteral("Recuperar senha"),
              QStringLiteral("Informe seu e-mail para receber o link de recuperação."),
              QStringLiteral("Enviar link")};
    case Modo::convite:
      return {QStringLiteral("Entre na sua equipe"),
              QStringLiteral("Cole o convite enviado pela sua empresa."),
              QStringLiteral("Entrar na empresa")};
    case Modo::empresa:
      return {QStringLiteral("Crie sua empresa"),
              QStringLiteral("Depois você poderá convidar sua equipe."),
              QStringLiteral("Criar empresa")};
  }
  return {};
}

// The fields of a mode, in display order; the last one submits on Enter.
QList<Campo> camposDe(Modo m) {
  // The order also decides where Enter goes next (avancar) and which field takes the focus first.
  // Callers use first() on the result, so a mode must have at least one field here.
  switch (m) {
    case Modo::entrar:
      return {Campo::email, Campo::senha, Campo::convite};
    case Modo::criar:
      return {Campo::nome, Campo::email, Campo::senha, Campo::convite};
    case Modo::recuperar:
      return {Campo::email};
    case Modo::convite:
      return {Campo::convite};
    case Modo::empresa:
      return {Campo::empresa};
  }
  return {};
}

// The invitation is called optional except in the mode that exists for it, which matches faltando:
// only Modo::convite refuses an empty one.
QString rotuloDe(Campo c, Modo m) {
  switch (c) {
    case Campo::nome:
      return QStringLiteral("Seu nome");
    case Campo::email:
      return QStringLiteral("E-mail");
    case Campo::senha:
      return QStringLiteral("Senha");
    case Campo::convite:
      return m == Modo::convite ? QStringLiteral("Código de convite")
                                : QStringLiteral("Código de convite (opcional)");
    case Campo::empresa:
      return QStringLiteral("Nome da empresa");
  }
  return {};
}

// Unlike the labels, these names do not change with the mode, so a field can be looked up by the
// same name in whichever form shows it.
QString nomeDoObjeto(Campo c) {
  switch (c) {
    case Campo::nome:
      return QStringLiteral("nome");
    case Campo::email:
      return QStringLiteral("email");
    case Campo::senha:
      return QStringLiteral("senha");
    case Campo::convite:
      return QStringLiteral("convite");
    case Campo::empresa:
      return QStringLiteral("empresa");
  }
  return {};
}

// The large headline, heavier and tighter than the theme's own.
QFont fonteDoTitulo() {
  return visual::fonte(32, 800, -1);
}

// The text for a failure that is neither a cancelled sign-in nor an ErroApi with a message of its
// own.
QString semConexao() {
  return QStringLiteral("Não foi possível conectar. Confira a conexão e tente novamente.");
}

// The enum value is the position in both textos_ and editores_. aplicarEstado walks positions 0 to
// 4, so a new field needs that loop extended as well.
int indice(Campo c) {
  return static_cast<int>(c);
}

// Returned without a parent: the caller adds it to a layout of the form, which then owns it.
// Callers also put it in links_, so that it is disabled during a submission.
QPushButton* link(const QString& texto, const QString& nome) {
  auto* b = new QPushButton(texto);
  b->setObjectName(nome);
  b->setCursor(Qt::PointingHandCursor);
  b->setProperty("botao", QStringLiteral("texto"));
  b->setProperty("papel", QStringLiteral("link"));
  b->setFixedHeight(kAlturaLink);
  return b;
}

// Plain text, so that a message coming from an ErroApi is shown literally and never interpreted as
// rich text. An empty tom leaves the property unset.
QLabel* rotulo(const QString& texto, visual::Texto estilo, const QString& tom = {}) {
  auto* l = new QLabel(texto);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  visual::definirTexto(l, estilo);
  if (!tom.isEmpty()) l->setProperty("tom", tom);
  return l;
}

} // namespace

QColor EntradaTela::acento(bool escuro) {
  return tema::cor::acentoDaMarca(escuro);
}

// A session that is already signed in starts at the invitation form, any other at the sign-in
// form. The mode has to be settled before construir, which builds the form from it. The session,
// browser and clock are not copied, so they must outlive the screen.
EntradaTela::EntradaTela(const Contexto& contexto, QWidget* pai)
    : QWidget(pai),
      sessao_(contexto.sessao),
      navegador_(&contexto.navegador),
      relogio_(&contexto.relogio),
      janela_(contexto.janela),
      modo_(contexto.sessao.entrou() ? Modo::convite : Modo::entrar) {
  setObjectName(QStringLiteral("entrada"));
  // The look reads this to give the screen its own accent.
  setProperty("acento", QStringLiteral("entrada"));
  visual::usarBloco(QStringLiteral("entrada"), &telas::estiloDaEntrada);
  construir();
  // A session change refreshes the widgets in place. Which fields and footer links exist is
  // decided only when the form is built.
  connect(&sessao_, &Sessao::mudou, this, &EntradaTela::aplicarEstado);
}

EntradaTela::~EntradaTela() {
  // The flow lives on in its submission until it has wound down; it only needs to stop.
  if (google_) google_->cancelar();
}

// Builds the fixed frame once: the top bar when there is a window, then a row with the side panel
// and the scrolling area. Only the form inside the scrolling area is replaced later. conteudo_ and
// centro_ must exist before construirFormulario, which fills them.
void EntradaTela::construir() {
  auto* coluna = new QVBoxLayout(this);
  coluna->setContentsMargins(0, 0, 0, 0);
  coluna->setSpacing(0);
  if (janela_) {
    OpcoesTopo opcoes;
    opcoes.tamanhoTitulo = 14;
    coluna->addWidget(topo(this, janela_, QStringLiteral("Corvale Enterprise"), std::move(opcoes)));
  }

  linha_ = new QWidget(this);
  linha_->setObjectName(QStringLiteral("linha"));
  // ajustarLargura measures this row, so the screen watches the row's own resizes in eventFilter.
  linha_->installEventFilter(this);
  auto* linha = new QHBoxLayout(linha_);
  linha->setContentsMargins(0, 0, 0, 0);
  linha->setSpacing(0);
  coluna->addWidget(linha_, 1);

  painel_ = new PainelVoz(linha_);
  painel_->setObjectName(QStringLiteral("painelVoz"));
  // The stretches 10 (panel) and 11 (form) give the form 11/21 of the width. ajustarLargura
  // repeats that fraction, so change them together.
  linha->addWidget(painel_, 10);

  rolagem_ = new QScrollArea(linha_);
  rolagem_->setObjectName(QStringLiteral("rolagem"));
  // The content takes the width of the viewport, and with the horizontal bar off the texts have to
  // wrap instead of running past the edge.
  rolagem_->setWidgetResizable(true);
  rolagem_->setFrameShape(QFrame::NoFrame);
  rolagem_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  linha->addWidget(rolagem_, 11);

  conteudo_ = new QWidget;
  conteudo_->setObjectName(QStringLiteral("conteudo"));
  centro_ = new QVBoxLayout(conteudo_);
  centro_->setContentsMargins(36, 24, 36, 24);
  centro_->setSpacing(0);
  rolagem_->setWidget(conteudo_);

  construirFormulario();
  ajustarLargura();
}

// Adds a caption and its field to coluna, and records the field in editores_, through which the
// rest of the class reaches it. It depends on modo_ and mostrarSenha_, so both must be set before
// the form is rebuilt.
QLineEdit* EntradaTela::novoCampo(Campo campo, QVBoxLayout* coluna) {
  const QString titulo = rotuloDe(campo, modo_);
  auto* bloco = new QVBoxLayout;
  bloco->setSpacing(4);
  auto* legenda = rotulo(titulo, visual::Texto::rotuloGrande);
  bloco->addWidget(legenda);

  // Starts with what was typed before, so an e-mail entered at sign-in is already there after
  // switching to account creation.
  auto* e = new QLineEdit(textos_[indice(campo)]);
  e->setObjectName(nomeDoObjeto(campo));
  e->setAccessibleName(titulo);
  e->setProperty("campo", QStringLiteral("entrada"));
  e->setFixedHeight(kAlturaCampo);
  legenda->setBuddy(e);
  switch (campo) {
    case Campo::nome:
      e->addAction(entrada::icone(entrada::Icone::pessoa, e), QLineEdit::LeadingPosition);
      break;
    case Campo::email:
      e->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase |
                             Qt::ImhPreferLowercase);
      break;
    case Campo::senha: {
      // Only a hint: faltando checks that the password is not empty, not how long it is.
      if (modo_ == Modo::criar) e->setPlaceholderText(QStringLiteral("Pelo menos 8 caracteres"));
      e->setEchoMode(mostrarSenha_ ? QLineEdit::Normal : QLineEdit::Password);
      e->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                             Qt::ImhNoAutoUppercase |
                             (mostrarSenha_ ? Qt::ImhNone : Qt::ImhHiddenText));
      // The icon and the tip name what a click will do, not the present state: with the password
      // hidden they offer to show it. alternarSenha updates both in place.
      acaoSenha_ = e->addAction(
          entrada::icone(mostrarSenha_ ? entrada::Icone::olhoRiscado : entrada::Icone::olho, e),
          QLineEdit::TrailingPosition);
      acaoSenha_->setObjectName(QStringLiteral("mostrarSenha"));
      const QString dica =
          mostrarSenha_ ? QStringLiteral("Ocultar senha") : QStringLiteral("Mostrar senha");
      acaoSenha_->setToolTip(dica);
      acaoSenha_->setText(dica);
      connect(acaoSenha_, &QAction::triggered, this, &EntradaTela::alternarSenha);
      break;
    }
    case Campo::convite:
      e->setPlaceholderText(QStringLiteral("Código ou link do convite"));
      e->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
      break;
    case Campo::empresa:
      break;
  }
  // The stored text is updated before campoEditado runs, so whoever reacts to mudou already reads
  // the new value through texto().
  connect(e, &QLineEdit::textChanged, this, [this, campo](const QString& t) {
    textos_[indice(campo)] = t;
    campoEditado(campo);
  });
  connect(e, &QLineEdit::returnPressed, this, [this, campo] { avancar(campo); });
  bloco->addWidget(e);
  coluna->addLayout(bloco);
  editores_[indice(campo)] = e;
  return e;
}

// Throws the current form away and builds the one for modo_. Pointers to widgets that the new mode
// lacks end up null, and the other methods rely on that to skip them.
void EntradaTela::construirFormulario() {
  // Asked before the old form is hidden, because hiding the focused widget takes the focus away
  // from it.
  const bool tinhaFoco = formulario_ && formulario_->isAncestorOf(QApplication::focusWidget());
  if (formulario_) {
    // Gone from sight and from name lookups at once; deleted later, as the click that got here
    // may come from one of its buttons.
    formulario_->hide();
    formulario_->setObjectName(QString());
    for (QObject* o : formulario_->findChildren<QObject*>()) o->setObjectName(QString());
    formulario_->deleteLater();
  }
  while (QLayoutItem* item = centro_->takeAt(0)) delete item;
  // The old widgets stay alive until their deferred deletion, so these pointers would still look
  // valid. They are cleared here, and novoCampo fills in only the fields of the new mode.
  for (auto& e : editores_) e = nullptr;
  acaoSenha_ = nullptr;
  links_.clear();

  formulario_ = new Formulario(conteudo_);
  formulario_->setObjectName(QStringLiteral("formulario"));
  auto* col = new QVBoxLayout(formulario_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  // The brand mark, shown only when there is no side panel.
  blocoMarca_ = new QWidget;
  blocoMarca_->setObjectName(QStringLiteral("marcaForm"));
  auto* marcaCol = new QVBoxLayout(blocoMarca_);
  marcaCol->setContentsMargins(0, 0, 0, 26);
  marcaCol->addWidget(new Marca(kAlturaMarcaForm), 0, Qt::AlignLeft);
  col->addWidget(blocoMarca_);
  // Only once inside the form: shown while parentless it would open a window of its own.
  blocoMarca_->setVisible(!comPainel_);

  const TextosDoModo textos = textosDe(modo_);
  titulo_ = new QLabel(textos.titulo);
  titulo_->setObjectName(QStringLiteral("titulo"));
  titulo_->setTextFormat(Qt::PlainText);
  titulo_->setWordWrap(true);
  titulo_->setFont(fonteDoTitulo());
  titulo_->setAccessibleName(textos.titulo);
  col->addWidget(titulo_);
  col->addSpacing(6);
  auto* subtitulo = rotulo(textos.subtitulo, visual::Texto::corpoGrande, QStringLiteral("suave"));
  subtitulo->setObjectName(QStringLiteral("subtitulo"));
  col->addWidget(subtitulo);
  col->addSpacing(12);

  // About the account, not about a field: a note of the whole form, above the fields.
  nota_ = new Nota(QStringLiteral("Confira seu e-mail para confirmar a conta."));
  nota_->setObjectName(QStringLiteral("nota"));
  col->addWidget(nota_);
  // The gap under the note is a widget and not layout spacing, so that it can be hidden together
  // with the note.
  notaEspaco_ = new QWidget;
  notaEspaco_->setFixedHeight(16);
  col->addWidget(notaEspaco_);

  const QList<Campo> campos = camposDe(modo_);
  for (int i = 0; i < campos.size(); ++i) {
    if (i > 0) col->addSpacing(16);
    novoCampo(campos.at(i), col);
  }

  if (modo_ == Modo::entrar) {
    col->addSpacing(4);
    auto* esqueci = link(QStringLiteral("Esqueci a senha"), QStringLiteral("esqueci"));
    connect(esqueci, &QPushButton::clicked, this, [this] { trocar(Modo::recuperar); });
    col->addWidget(esqueci, 0, Qt::AlignRight);
    links_.append(esqueci);
  }

  // The message's room is kept while there is none (two lines), so that it appears and goes
  // without moving the form; a longer message takes more.
  espacoMensagem_ = new QWidget;
  espacoMensagem_->setObjectName(QStringLiteral("espacoMensagem"));
  auto* espaco = new QVBoxLayout(espacoMensagem_);
  espaco->setContentsMargins(0, kAntesDaMensagem, 0, 0);
  espaco->setSpacing(0);
  rotuloMensagem_ = rotulo(QString(), visual::Texto::corpoMedio, QStringLiteral("erro"));
  rotuloMensagem_->setObjectName(QStringLiteral("mensagem"));
  rotuloMensagem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  espaco->addWidget(rotuloMensagem_);
  espaco->addStretch(1);
  col->addWidget(espacoMensagem_);

  col->addSpacing(modo_ == Modo::entrar ? 8 : 22);
  principal_ = new QPushButton(textos.botao);
  principal_->setObjectName(QStringLiteral("principal"));
  principal_->setAccessibleName(textos.botao);
  principal_->setFixedHeight(kAlturaBotao);
  principal_->setCursor(Qt::PointingHandCursor);
  // A layout on the button itself centres the spinner over it. aplicarEstado empties the button's
  // text while the spinner shows, so the two never overlap.
  auto* centroBotao = new QHBoxLayout(principal_);
  centroBotao->setContentsMargins(0, 0, 0, 0);
  giro_ = new Giro;
  giro_->setObjectName(QStringLiteral("giro"));
  giro_->hide();
  centroBotao->addWidget(giro_, 0, Qt::AlignCenter);
  connect(principal_, &QPushButton::clicked, this, [this] { enviar(false); });
  col->addWidget(principal_);

  // These exist only when signing in or creating an account. In the other modes they must be null,
  // because aplicarEstado tests them before use and the old ones are about to be deleted.
  botaoGoogle_ = nullptr;
  cancelar_ = nullptr;
  copiarLink_ = nullptr;
  if (modo_ == Modo::entrar || modo_ == Modo::criar) {
    // Where to look while the browser has the sign-in: one line, or the link to copy when no
    // browser could be opened.
    esperaGoogle_ = rotulo(QString(), visual::Texto::corpoMedio, QStringLiteral("destaque"));
    esperaGoogle_->setObjectName(QStringLiteral("esperaGoogle"));
    esperaGoogle_->hide();
    // In the message's room: there is no message while the browser has the sign-in.
    espaco->insertWidget(1, esperaGoogle_);

    col->addSpacing(12);
    const QString rotuloGoogle = modo_ == Modo::entrar ? QStringLiteral("Entrar com Google")
                                                       : QStringLiteral("Criar conta com Google");
    botaoGoogle_ = new QPushButton(rotuloGoogle);
    botaoGoogle_->setObjectName(QStringLiteral("google"));
    botaoGoogle_->setProperty("botao", QStringLiteral("contorno"));
    botaoGoogle_->setIcon(entrada::icone(entrada::Icone::google, botaoGoogle_));
    botaoGoogle_->setIconSize(QSize(18, 18));
    botaoGoogle_->setFixedHeight(kAlturaBotao);
    botaoGoogle_->setCursor(Qt::PointingHandCursor);
    connect(botaoGoogle_, &QPushButton::clicked, this, [this] { enviar(true); });

    copiarLink_ = new QPushButton(QStringLiteral("Copiar link"));
    copiarLink_->setObjectName(QStringLiteral("copiarLink"));
    copiarLink_->setProperty("botao", QStringLiteral("contorno"));
    copiarLink_->setFixedHeight(kAlturaBotao);
    copiarLink_->setCursor(Qt::PointingHandCursor);
    copiarLink_->hide();
    connect(copiarLink_, &QPushButton::clicked, this, [this] {
      // google_ is set only while a browser sign-in runs. The address is taken from the flow at
      // the moment of the click, not when the button is built.
      if (google_) {
        telas::copiar(this, google_->pagina().toString(), QStringLiteral("Link copiado."),
                      *relogio_);
      }
    });

    // "Cancelar" shares the Google button's row, so the form does not move when it appears.
    cancelar_ = new QPushButton(QStringLiteral("Cancelar"));
    cancelar_->setObjectName(QStringLiteral("cancelar"));
    cancelar_->setProperty("botao", QStringLiteral("texto"));
    cancelar_->setFixedHeight(kAlturaBotao);
    cancelar_->setCursor(Qt::PointingHandCursor);
    connect(cancelar_, &QPushButton::clicked, this, &EntradaTela::cancelarGoogle);

    auto* linhaGoogle = new QHBoxLayout;
    linhaGoogle->setSpacing(8);
    // The Google button and "Copiar link" have the same stretch, and aplicarEstado shows just one
    // of them at a time, so one takes the other's place in the row.
    linhaGoogle->addWidget(botaoGoogle_, 1);
    linhaGoogle->addWidget(copiarLink_, 1);
    linhaGoogle->addWidget(cancelar_);
    col->addLayout(linhaGoogle);
  } else {
    esperaGoogle_ = nullptr;
  }

  col->addSpacing(18);
  auto* rodape = new QHBoxLayout;
  rodape->setSpacing(4);
  rodape->addStretch(1);
  // A signed-in session moves between joining and creating a company, or signs out. A signed-out
  // one moves between sign-in and account creation.
  if (sessao_.entrou()) {
    QPushButton* outro =
        modo_ == Modo::convite
            ? link(QStringLiteral("Criar empresa"), QStringLiteral("criarEmpresa"))
            : link(QStringLiteral("Entrar com convite"), QStringLiteral("entrarComConvite"));
    // Worked out when the form is built and captured by value, so the click goes where the
    // button's text says.
    const Modo destino = modo_ == Modo::convite ? Modo::empresa : Modo::convite;
    connect(outro, &QPushButton::clicked, this, [this, destino] { trocar(destino); });
    auto* sair = link(QStringLiteral("Sair da conta"), QStringLiteral("sair"));
    connect(sair, &QPushButton::clicked, this, [this] { nucleo::disparar(sairDaConta()); });
    rodape->addWidget(outro);
    auto* ponto = rotulo(QStringLiteral("·"), visual::Texto::corpoMedio, QStringLiteral("suave"));
    ponto->setWordWrap(false);
    rodape->addWidget(ponto, 0, Qt::AlignVCenter);
    rodape->addWidget(sair);
    // Being in links_ disables them during a submission, so nobody signs out or changes mode
    // halfway through a request.
    links_ << outro << sair;
  } else if (modo_ == Modo::entrar || modo_ == Modo::criar) {
    const bool entrar = modo_ == Modo::entrar;
    auto* pergunta = rotulo(
        entrar ? QStringLiteral("Ainda não tem conta?") : QStringLiteral("Já tem uma conta?"),
        visual::Texto::corpoMedio, QStringLiteral("suave"));
    pergunta->setWordWrap(false);
    pergunta->setObjectName(QStringLiteral("pergunta"));
    auto* ir = entrar ? link(QStringLiteral("Criar conta"), QStringLiteral("criarConta"))
                      : link(QStringLiteral("Voltar ao login"), QStringLiteral("voltarLogin"));
    const Modo destino = entrar ? Modo::criar : Modo::entrar;
    connect(ir, &QPushButton::clicked, this, [this, destino] { trocar(destino); });
    rodape->addWidget(pergunta, 0, Qt::AlignVCenter);
    rodape->addWidget(ir);
    links_ << ir;
  } else {
    // The remaining modes of a signed-out session, such as password recovery, offer only the way
    // back.
    auto* voltar = link(QStringLiteral("Voltar ao login"), QStringLiteral("voltarLogin"));
    connect(voltar, &QPushButton::clicked, this, [this] { trocar(Modo::entrar); });
    rodape->addWidget(voltar);
    links_ << voltar;
  }
  rodape->addStretch(1);
  col->addLayout(rodape);

  // Centred between stretches rather than by alignment: an aligned item's height is computed
  // for the whole row's width, which would wrap the texts wrongly.
  auto* meio = new QHBoxLayout;
  meio->setSpacing(0);
  centro_->addStretch(1);
  centro_->addLayout(meio);
  centro_->addStretch(1);
  meio->addStretch(1);
  meio->addWidget(formulario_);
  meio->addStretch(1);

  // Applied before the form is shown, so it first appears with the right fields enabled and
  // without a spinner, note or waiting line that should be hidden.
  aplicarEstado();
  formulario_->show();
  // On the first build, made in the constructor, the screen is not visible yet and showEvent gives
  // the focus instead. After a change of mode the first field takes it here.
  if (tinhaFoco || isVisible()) {
    if (QLineEdit* primeiro = editores_[indice(camposDe(modo_).first())]) primeiro->setFocus();
  }
}

// Copies the whole state to the widgets of the present form. It keeps nothing of its own and can
// run at any time and repeatedly: changes of the session and of the browser flow call it directly.
void EntradaTela::aplicarEstado() {
  if (!formulario_) return;
  for (int i = 0; i < 5; ++i) {
    QLineEdit* e = editores_[i];
    if (!e) continue;
    e->setEnabled(!ocupado_);
    // Screen readers hear the message with the field it is about.
    e->setAccessibleDescription(campoDaMensagem_ && indice(*campoDaMensagem_) == i ? mensagem_
                                                                                   : QString());
  }
  // The spinner is for requests made from the main button. For a browser sign-in, google_ is set,
  // so the main button is disabled but keeps its text, and the waiting line and "Cancelar" show
  // the progress.
  const bool girando = ocupado_ && !google_;
  principal_->setEnabled(!ocupado_);
  principal_->setText(girando ? QString() : textosDe(modo_).botao);
  giro_->setVisible(girando);
  if (botaoGoogle_) botaoGoogle_->setEnabled(!ocupado_);
  // Not disabled with the rest while ocupado_ is set: it is the way out of a browser sign-in that
  // is never finished.
  if (cancelar_) cancelar_->setVisible(google_ != nullptr);
  const bool aguardando = google_ && google_->aguardando();
  const bool semNavegador = aguardando && google_->semNavegador();
  // The Google button is created together with this one, so the single test covers both.
  if (copiarLink_) {
    copiarLink_->setVisible(semNavegador);
    botaoGoogle_->setVisible(!semNavegador);
  }
  if (esperaGoogle_) {
    esperaGoogle_->setText(
        semNavegador
            ? QStringLiteral(
                  "Não foi possível abrir o navegador. Copie o link e abra-o no seu navegador.")
            : QStringLiteral("Continue no navegador para concluir o login."));
    esperaGoogle_->setVisible(aguardando);
  }
  for (QWidget* l : std::as_const(links_)) l->setEnabled(!ocupado_);

  const std::optional<Usuario>& usuario = sessao_.user();
  // The note needs a signed-in session whose user is loaded. Without a user nothing is known about
  // the address, so it stays hidden.
  const bool naoConfirmado = sessao_.entrou() && usuario && usuario->emailVerificado == false;
  nota_->setVisible(naoConfirmado);
  notaEspaco_->setVisible(naoConfirmado);

  rotuloMensagem_->setVisible(!mensagem_.isEmpty());
  // The style must be applied before the font is measured below, or the room would be worked out
  // from the font the label had before styling.
  rotuloMensagem_->ensurePolished();
  // Room for the margin and two lines. With a line spacing of 20 that is 12 + 2 x 20 = 52; a
  // message of one or two lines fits in it, and one of three needs 72 and pushes the form down.
  espacoMensagem_->setMinimumHeight(
      kAntesDaMensagem + kLinhasDeMensagem * QFontMetrics(rotuloMensagem_->font()).lineSpacing());
  // This method runs for many unrelated changes, and without this test a screen reader would
  // repeat the message each time. submeter clears the message before it sends, so the same error
  // after a second attempt counts as new and is read again.
  if (rotuloMensagem_->text() != mensagem_ ||
      rotuloMensagem_->property("tom").toString() !=
          (informativo_ ? QStringLiteral("destaque") : QStringLiteral("erro"))) {
    rotuloMensagem_->setText(mensagem_);
    visual::variante(rotuloMensagem_, "tom",
                     informativo_ ? QStringLiteral("destaque") : QStringLiteral("erro"));
    rotuloMensagem_->setAccessibleName(mensagem_);
    rotuloMensagem_->setAccessibleDescription(informativo_ ? QStringLiteral("Informação")
                                                           : QStringLiteral("Erro"));
    if (!mensagem_.isEmpty()) {
      // Read out as soon as it appears, wherever the focus is.
      QAccessibleEvent nome(rotuloMensagem_, QAccessible::NameChanged);
      QAccessible::updateAccessibility(&nome);
      QAccessibleEvent alerta(rotuloMensagem_, QAccessible::Alert);
      QAccessible::updateAccessibility(&alerta);
    }
  }
  // The message, the note and the waiting line may have changed the height the form needs, so the
  // layout has to ask for it again.
  formulario_->updateGeometry();
}

// Changes the state only; the caller follows with aplicarEstado. It also drops the link to a
// field, so a message about a field must have campoDaMensagem_ set after this call, as enviar
// does.
void EntradaTela::definirMensagem(const QString& texto, bool informativo) {
  mensagem_ = texto;
  informativo_ = informativo;
  campoDaMensagem_.reset();
}

// Gives the first required field that is empty, with the message to show, or nothing when the form
// can be sent. The tests follow the order on screen: creating an account with neither name nor
// e-mail reports the name. Spaces alone count as empty, except in the password.
std::optional<std::pair<Campo, QString>> EntradaTela::faltando(bool comGoogle) const {
  const auto vazio = [this](Campo c) { return textos_[indice(c)].trimmed().isEmpty(); };
  switch (modo_) {
    case Modo::convite:
      if (vazio(Campo::convite))
        return std::pair{Campo::convite, QStringLiteral("Cole o código ou link do convite.")};
      return std::nullopt;
    case Modo::empresa:
      if (vazio(Campo::empresa))
        return std::pair{Campo::empresa, QStringLiteral("Informe o nome da empresa.")};
      return std::nullopt;
    case Modo::entrar:
    case Modo::criar:
    case Modo::recuperar:
      break;
  }
  // Google brings the name and the address itself.
  if (comGoogle) return std::nullopt;
  if (modo_ == Modo::criar && vazio(Campo::nome))
    return std::pair{Campo::nome, QStringLiteral("Informe seu nome.")};
  if (vazio(Campo::email)) return std::pair{Campo::email, QStringLiteral("Informe seu e-mail.")};
  // The password is sent as typed: only an empty one is missing.
  if (modo_ != Modo::recuperar && textos_[indice(Campo::senha)].isEmpty())
    return std::pair{Campo::senha, QStringLiteral("Informe a senha.")};
  return std::nullopt;
}

void EntradaTela::campoEditado(Campo campo) {
  // A message tied to another field, or to none (an answer from the server), stays while the
  // person types. An empty optional never equals a field, so after the message is cleared the next
  // keystrokes return here at once.
  if (campoDaMensagem_ != campo) return;
  definirMensagem(QString(), false);
  aplicarEstado();
  Q_EMIT mudou();
}

// Ignored during a submission, whose result belongs to the form that started it. The state is
// reset before the rebuild because novoCampo reads it. The password is forgotten and hidden again,
// while the other fields keep their text.
void EntradaTela::trocar(Modo modo) {
  if (ocupado_) return;
  modo_ = modo;
  mensagem_.clear();
  informativo_ = false;
  mostrarSenha_ = false;
  textos_[indice(Campo::senha)].clear();
  construirFormulario();
  Q_EMIT mudou();
}

// Changes the field in place instead of rebuilding the form, so the text and the focus stay where
// they are. The echo mode, hints, icon and tip repeat those in novoCampo, so a change to one must
// be made in the other.
void EntradaTela::alternarSenha() {
  mostrarSenha_ = !mostrarSenha_;
  QLineEdit* senha = editores_[indice(Campo::senha)];
  if (!senha || !acaoSenha_) return;
  senha->setEchoMode(mostrarSenha_ ? QLineEdit::Normal : QLineEdit::Password);
  senha->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                             Qt::ImhNoAutoUppercase |
                             (mostrarSenha_ ? Qt::ImhNone : Qt::ImhHiddenText));
  acaoSenha_->setIcon(
      entrada::icone(mostrarSenha_ ? entrada::Icone::olhoRiscado : entrada::Icone::olho, senha));
  const QString dica =
      mostrarSenha_ ? QStringLiteral("Ocultar senha") : QStringLiteral("Mostrar senha");
  acaoSenha_->setToolTip(dica);
  acaoSenha_->setText(dica);
}

void EntradaTela::avancar(Campo campo) {
  const QList<Campo> campos = camposDe(modo_);
  const qsizetype i = campos.indexOf(campo);
  // The password submits even when it is not last. At sign-in the order is e-mail, password,
  // invitation: Enter in the e-mail moves to the password, and Enter there submits, passing over
  // the optional invitation.
  if (campo == Campo::senha || i < 0 || i == campos.size() - 1) {
    enviar(false);
    return;
  }
  if (QLineEdit* proximo = editores_[indice(campos.at(i + 1))]) {
    proximo->setFocus(Qt::TabFocusReason);
    proximo->selectAll();
  }
}

// Also answers for fields the present mode does not show, since the text is kept apart from the
// widgets.
QString EntradaTela::texto(Campo campo) const {
  return textos_[indice(campo)];
}

// Null when the present mode does not have the field. The pointer is good only until the next
// change of mode.
QLineEdit* EntradaTela::editor(Campo campo) const {
  return editores_[indice(campo)];
}

void EntradaTela::enviar(bool comGoogle) {
  // Keeps to one submission at a time, whichever key or button asks for it.
  if (ocupado_) return;
  // Checked here, in the order of the fields on screen, so the focus can go to the field the
  // message is about; nothing is sent.
  if (const auto falta = faltando(comGoogle)) {
    definirMensagem(falta->second, false);
    // Has to come after definirMensagem, which clears it. From here on, editing this field removes
    // the message.
    campoDaMensagem_ = falta->first;
    aplicarEstado();
    // The focus moves after aplicarEstado, so the field already carries the message as its
    // description when a screen reader gets there.
    if (QLineEdit* e = editores_[indice(falta->first)]) e->setFocus(Qt::OtherFocusReason);
    Q_EMIT mudou();
    return;
  }
  nucleo::disparar(submeter(comGoogle));
}

// The connections end with the screen, although the flow may live longer inside submeter. Each
// change of the flow runs aplicarEstado, which asks it whether it is waiting and whether a browser
// could be opened.
void EntradaTela::acompanharGoogle(LoginGoogle* fluxo) {
  connect(fluxo, &LoginGoogle::mudou, this, &EntradaTela::aplicarEstado);
  // The person was in the browser: the window comes back in front for what follows.
  connect(fluxo, &LoginGoogle::voltou, this, [] {
    // Looked up when the person returns, and it may be null, since the window can be gone by then.
    if (Janela* janela = Janela::atual()) janela->mostrar();
  });
}

// Only asks the flow to stop. ocupado_ and google_ are left for submeter to reset when its
// co_await ends, so the form stays locked until then.
void EntradaTela::cancelarGoogle() {
  if (google_) google_->cancelar();
}

// Copies the input, marks the screen busy, awaits the request and turns each outcome into a
// message. The copies are taken before the first co_await: afterwards the screen may no longer
// exist, and its members may be used only once vivo has been checked.
nucleo::Tarefa<> EntradaTela::submeter(bool comGoogle) {
  auto vivo = nucleo::guarda(this);
  // The session outlives every screen; what follows a co_await uses only it and locals.
  Sessao* sessao = &sessao_;
  const Modo modo = modo_;
  const QString convite = textos_[indice(Campo::convite)].trimmed();
  const QString email = textos_[indice(Campo::email)].trimmed();
  // As typed, since spaces can be part of a password. The other values are trimmed.
  const QString senha = textos_[indice(Campo::senha)];
  const QString nome = textos_[indice(Campo::nome)].trimmed();
  const QString empresa = textos_[indice(Campo::empresa)].trimmed();

  // Set before anything is awaited, so a second click or Enter is already refused by enviar.
  ocupado_ = true;
  definirMensagem(QString(), false);
  // A second owner besides google_: if the screen is destroyed while the browser has the sign-in,
  // the flow stays alive until this coroutine is done with it.
  std::shared_ptr<LoginGoogle> fluxo;
  if (comGoogle) {
    fluxo = std::make_shared<LoginGoogle>(*navegador_, *relogio_);
    google_ = fluxo;
    acompanharGoogle(fluxo.get());
  }
  aplicarEstado();
  Q_EMIT mudou();

  QString mensagem;
  bool informativo = false;
  try {
    const Api api = sessao->api();
    const ContasApi contas(api);
    if (modo == Modo::convite || modo == Modo::empresa) {
      const bool porConvite = modo == Modo::convite;
      const QString valor = porConvite ? convite : empresa;
      // enviar has already refused an empty value. The check here keeps submeter from sending one
      // by itself, and throwing an ErroApi takes it through the same path as an answer from the
      // server.
      if (valor.isEmpty()) {
        throw ErroApi(porConvite ? QStringLiteral("Cole o código ou link do convite.")
                                 : QStringLiteral("Informe o nome da empresa."),
                      400);
      }
      Empresa nova;
      if (porConvite)
        nova = co_await contas.aceitarConvite(valor);
      else
        nova = co_await contas.criarEmpresa(valor);
      // Loaded again now that the account belongs to the new company, and only then is that
      // company chosen. The order matters: what was loaded earlier predates it.
      co_await sessao->carregar();
      co_await sessao->escolherOrg(nova.id);
    } else {
      if (email.isEmpty() && !comGoogle) throw ErroApi(QStringLiteral("Informe seu e-mail."), 400);
      if (modo == Modo::recuperar) {
        co_await contas.recuperarSenha(email);
        // The same words whatever the address, so the answer tells nothing about accounts.
        informativo = true;
        mensagem = QStringLiteral(
            "Se esse e-mail estiver cadastrado, você receberá um link para redefinir a senha.");
      } else {
        if (senha.isEmpty() && !comGoogle) throw ErroApi(QStringLiteral("Informe a senha."), 400);
        Acesso acesso;
        // The three ways end in the same Acesso, and all of them pass the invitation on, empty
        // when none was typed. Only registration sends a name, and the browser sign-in uses
        // neither the typed e-mail nor the password.
        if (comGoogle)
          acesso = ContasApi::acessoDe(co_await fluxo->iniciar(api, convite));
        else if (modo == Modo::criar)
          acesso = co_await contas.registrar(nome, email, senha, convite);
        else
          acesso = co_await contas.entrar(email, senha, convite);
        co_await sessao->entrar(std::move(acesso));
      }
    }
  } catch (const LoginCancelado&) {
    // Giving up is the person's own choice, so the form comes back without a message.
    mensagem.clear();
  } catch (const ErroApi& e) {
    mensagem = e.message;
  } catch (...) {
    // Any other exception gets the connection text, so that none leaves the coroutine and the form
    // is always unlocked below.
    mensagem = semConexao();
  }
  // The screen may have been destroyed during a co_await. Past this line members are used again,
  // so nothing that touches them may move above it.
  if (!vivo) co_return;
  ocupado_ = false;
  // Released before aplicarEstado, which hides "Cancelar" and the waiting line when google_ is
  // null.
  google_.reset();
  definirMensagem(mensagem, informativo && !mensagem.isEmpty());
  aplicarEstado();
  Q_EMIT mudou();
}

nucleo::Tarefa<> EntradaTela::sairDaConta() {
  // A local pointer to the session, so signing out can finish even if the screen is destroyed
  // meanwhile. No member is used after the co_await, so no guard is needed.
  Sessao* sessao = &sessao_;
  try {
    co_await sessao->sair();
  } catch (...) {
    // Signing out always completes locally; nothing to show.
  }
}

// Decides whether the side panel fits, which takes both enough width and enough height, and sets
// the margins of the form. The brand mark is shown exactly when the panel is not.
void EntradaTela::ajustarLargura() {
  const QSize disponivel = linha_->size();
  const bool largo = disponivel.width() >= kLarguraPainel && disponivel.height() >= kAlturaPainel;
  // The real visibility is compared too, because comPainel_ alone may already equal the new value
  // while the panel has not yet been shown or hidden to match.
  if (largo != comPainel_ || painel_->isVisible() != largo) {
    comPainel_ = largo;
    painel_->setVisible(largo);
    if (blocoMarca_) blocoMarca_->setVisible(!largo);
  }
  // An estimate from the stretches in construir, in whole numbers: with the panel shown, a row
  // 1280 wide gives 1280 x 11 / 21 = 670, so margins of 36. Without the panel, a row 430 wide is
  // below 440 and gets 20.
  const int areaForm = largo ? disponivel.width() * 11 / 21 : disponivel.width();
  const int lateral = areaForm < kLarguraEstreita ? 20 : 36;
  centro_->setContentsMargins(lateral, 24, lateral, 24);
}

void EntradaTela::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  ajustarLargura();
}

void EntradaTela::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  ajustarLargura();
  // Only the first time the screen is shown. Later shows leave the focus where the person had it.
  if (!focoInicial_) {
    focoInicial_ = true;
    if (QLineEdit* primeiro = editores_[indice(camposDe(modo_).first())]) primeiro->setFocus();
  }
}

void EntradaTela::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // A new theme or text scale: the title's own font follows it.
  if ((e->type() == QEvent::StyleChange || e->type() == QEvent::FontChange) && titulo_) {
    // The title's font is set directly on the label, so it has to be made again here to pick up
    // the change. It is set on the label and not on the screen, so this does not trigger itself.
    titulo_->setFont(fonteDoTitulo());
  }
}

bool EntradaTela::eventFilter(QObject* alvo, QEvent* evento) {
  // Only watches: the event always goes on to the base class, so the row still handles its own
  // resize.
  if (alvo == linha_ && evento->type() == QEvent::Resize) ajustarLargura();
  return QWidget::eventFilter(alvo, evento);
}
