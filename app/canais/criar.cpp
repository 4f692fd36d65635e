/*
 * A form inside a dialog that creates one text channel or voice room. The static abrir builds the
 * dialog, wraps the form in a scroll area and waits for the dialog's result. Enter in the name
 * field or the Criar button leads to salvar, which checks the input against the catalog, locks the
 * form and starts enviar. That coroutine either closes the dialog with result 1 or unlocks the
 * form and shows the error, so the person can try again with the fields as they were.
 */
#include "canais/criar.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "api.h"
#include "nucleo/guarda.h"
#include "telas/config_comum.h"
#include "visual/estilo.h"

namespace canais {

namespace {

constexpr int kLargura = 360;
constexpr int kMaximoNome = 40;

QLabel* rotulo(const QString& texto, QWidget* campo) {
  auto* l = new QLabel(texto);
  l->setTextFormat(Qt::PlainText);
  l->setBuddy(campo);
  visual::definirTexto(l, visual::Texto::rotuloMedio);
  visual::variante(l, "tom", QStringLiteral("suave"));
  return l;
}

} // namespace

CriarCanal::CriarCanal(telas::Dialogo* dialogo, CanaisApi canais, Catalogo catalogo, QString tipo,
                       Falha falha)
    : dialogo_(dialogo),
      canais_(std::move(canais)),
      catalogo_(std::move(catalogo)),
      falha_(std::move(falha)),
      tipo_(std::move(tipo)),
      tipos_(new QComboBox),
      nome_(new QLineEdit),
      contador_(new QLabel),
      acessos_(new QComboBox),
      erro_(new QLabel) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(6);

  for (const auto& [id, texto] : {std::pair{QStringLiteral("text"), QStringLiteral("Texto")},
                                  std::pair{QStringLiteral("voice"), QStringLiteral("Voz")}})
    if (catalogo_.podeCriar(id)) tipos_->addItem(texto, id);
  // findData gives -1 for a kind the catalog does not allow, so the first allowed kind is taken
  // instead. tipo_ is then read back from the box, so that it matches what is shown.
  tipos_->setCurrentIndex(std::max(0, tipos_->findData(tipo_)));
  tipo_ = tipos_->currentData().toString();
  tipos_->setAccessibleName(QStringLiteral("Tipo"));
  connect(tipos_, &QComboBox::currentIndexChanged, this,
          [this] { tipo_ = tipos_->currentData().toString(); });
  v->addWidget(rotulo(QStringLiteral("Tipo"), tipos_));
  v->addWidget(tipos_);
  // The layout's own spacing still applies across a spacer, so 16 - 6 = 10 more pixels make a gap
  // of 16.
  v->addSpacing(16 - v->spacing());

  nome_->setMaxLength(kMaximoNome);
  nome_->setAccessibleName(QStringLiteral("Nome do canal"));
  contador_->setTextFormat(Qt::PlainText);
  contador_->setAlignment(Qt::AlignRight);
  visual::definirTexto(contador_, visual::Texto::corpoPequeno);
  const auto contar = [this] {
    // Counts UTF-16 units, the same measure setMaxLength uses; "Geral" shows 5/40.
    contador_->setText(QString::number(nome_->text().size()) + QLatin1Char('/') +
                       QString::number(kMaximoNome));
  };
  contar();
  connect(nome_, &QLineEdit::textChanged, this, contar);
  connect(nome_, &QLineEdit::returnPressed, this, &CriarCanal::salvar);
  v->addWidget(rotulo(QStringLiteral("Nome do canal"), nome_));
  v->addWidget(nome_);
  v->addWidget(contador_);
  v->addSpacing(8 - v->spacing());

  for (const OpcaoAcesso& o : catalogo_.opcoesDeAcesso()) acessos_->addItem(o.nome, o.id);
  // Adding the first item selects it. Going back to -1 shows the placeholder and forces a
  // deliberate choice, which salvar checks for.
  acessos_->setCurrentIndex(-1);
  acessos_->setPlaceholderText(QStringLiteral("Escolha"));
  acessos_->setAccessibleName(QStringLiteral("Quem pode acessar"));
  acessos_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  acessos_->setMinimumContentsLength(10);
  if (auto* lista = qobject_cast<QListView*>(acessos_->view()))
    lista->setTextElideMode(Qt::ElideRight);
  v->addWidget(rotulo(QStringLiteral("Quem pode acessar"), acessos_));
  v->addWidget(acessos_);

  erro_->setTextFormat(Qt::PlainText);
  erro_->setWordWrap(true);
  erro_->setAccessibleName(QStringLiteral("Erro"));
  visual::definirTexto(erro_, visual::Texto::corpoMedio);
  visual::variante(erro_, "tom", QStringLiteral("erro"));
  // Its line is kept even when empty, so a message never moves the form or the actions.
  erro_->setMinimumHeight(erro_->fontMetrics().lineSpacing());
  v->addSpacing(14 - v->spacing());
  v->addWidget(erro_);

  cancelar_ = dialogo_->adicionarAcao(QStringLiteral("Cancelar"), telas::Dialogo::Acao::texto, 0);
  criar_ = dialogo_->adicionarBotao(QStringLiteral("Criar"), telas::Dialogo::Acao::cheia);
  connect(criar_, &QPushButton::clicked, this, &CriarCanal::salvar);
  // A click outside never throws away what was typed.
  dialogo_->definirFecharAoClicarFora(false);
  // abrir gives focus to the form as a whole; the proxy passes it on to the name field.
  setFocusProxy(nome_);
}

QString CriarCanal::erro() const {
  return erro_->text();
}

// An empty text clears the line without an alert; a real message is also announced to screen
// readers.
void CriarCanal::mostrarErro(const QString& texto) {
  erro_->setText(texto);
  if (texto.isEmpty()) return;
  QAccessibleEvent alerta(erro_, QAccessible::Alert);
  QAccessible::updateAccessibility(&alerta);
}

// salvando_ and the disabled fields change together, and the dialog is locked with them, so the
// form stays as sent while the request runs.
void CriarCanal::travar(bool sim) {
  salvando_ = sim;
  for (QWidget* w : {static_cast<QWidget*>(tipos_), static_cast<QWidget*>(nome_),
                     static_cast<QWidget*>(acessos_), static_cast<QWidget*>(cancelar_),
                     static_cast<QWidget*>(criar_)})
    w->setEnabled(!sim);
  criar_->setText(sim ? QStringLiteral("Criando…") : QStringLiteral("Criar"));
  dialogo_->definirTravado(sim);
}

void CriarCanal::salvar() {
  if (salvando_) return;
  const QString nome = nome_->text().trimmed();
  // Names must be unique within their own kind: a voice room may share its name with a text
  // channel.
  const QList<Canal>& grupo = tipo_ == QLatin1String("text") ? catalogo_.texto() : catalogo_.voz();
  if (nome.isEmpty()) return mostrarErro(QStringLiteral("Informe o nome."));
  for (const Canal& c : grupo)
    if (c.nome().compare(nome, Qt::CaseInsensitive) == 0)
      return mostrarErro(QStringLiteral("Este nome já existe neste grupo."));
  if (acessos_->currentIndex() < 0) return mostrarErro(QStringLiteral("Escolha quem terá acesso."));
  travar(true);
  mostrarErro(QString());
  nucleo::disparar(enviar(nome, acessos_->currentData().toString()));
}

// Takes its strings by value because salvar returns, and its locals die, while the request is
// still waiting.
nucleo::Tarefa<> CriarCanal::enviar(QString nome, QString acesso) {
  auto vivo = nucleo::guarda(this);
  try {
    co_await canais_.criar(catalogo_, tipo_, nome, acesso);
    if (!vivo) co_return;
    dialogo_->concluir(1);
  } catch (const ErroApi& e) {
    if (!vivo) co_return;
    // The handler may sign out or rebuild the screen and so destroy this form, which is why vivo
    // is checked again before any member is touched.
    if (falha_) falha_(e);
    if (!vivo) co_return;
    travar(false);
    mostrarErro(e.message);
  } catch (const std::exception&) {
    if (!vivo) co_return;
    travar(false);
    // Any other exception leaves it unknown whether the channel was created, so the text asks to
    // look at the list before a second try.
    mostrarErro(QStringLiteral("Confira a lista antes de tentar novamente."));
  }
}

nucleo::Tarefa<bool> CriarCanal::abrir(QWidget* vista, CanaisApi canais, Catalogo catalogo,
                                       QString tipo, Falha falha) {
  if (!vista) co_return false;
  auto* d = new telas::Dialogo(vista, QStringLiteral("Criar canal"), kLargura);
  auto* rolagem = new QScrollArea;
  rolagem->setFrameShape(QFrame::NoFrame);
  rolagem->setWidgetResizable(true);
  rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* formulario =
      new CriarCanal(d, std::move(canais), std::move(catalogo), std::move(tipo), std::move(falha));
  rolagem->setWidget(formulario);
  rolagem->setFixedWidth(kLargura);
  // As tall as the form, while the window has room; beyond that it scrolls.
  const auto ajustar = [rolagem, formulario, vista] {
    // With a window 700 high, 480 fits and a form of 390 keeps its 390; with 300 only 80 would be
    // left, so the floor of 120 applies.
    const int cabe = vista->window()->height() - 220;
    rolagem->setFixedHeight(std::max(120, std::min(formulario->sizeHint().height(), cabe)));
  };
  ajustar();
  d->conteudo()->addWidget(rolagem);
  d->abrir();
  formulario->setFocus(Qt::OtherFocusReason);
  co_return co_await telas::aguardar(d) == 1;
}

} // namespace canais
