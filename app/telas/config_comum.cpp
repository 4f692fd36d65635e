/*
 * Builds the shared pieces of the settings screens: floating notices, modal dialogs that
 * coroutines can await, and the page, card and row widgets. Notices and dialogs are plain child
 * widgets laid over their window, so they follow its size through an event filter instead of a
 * layout. A dialog is filled, opened with abrir and awaited with aguardar; its end runs through
 * concluir, or through the destructor if it is destroyed first, and both emit terminou exactly
 * once between them. Colours are taken from the theme when painting, so a theme change needs no
 * rebuilding.
 */
#include "telas/config_comum.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <QCoroSignal>
#include <algorithm>
#include <cmath>
#include <memory>

#include "tema.h"
#include "visual/estilo.h"
#include "visual/selos.h"

namespace telas {

namespace {

constexpr int kLarguraAviso = 460;
constexpr int kMargemAviso = 24;
constexpr int kDuracaoAviso = 4000;

// The floating notice: inverse surface, radius 12, at the bottom centre of its window.
class Aviso : public QWidget {
  Q_OBJECT
public:
  // The notice belongs to the window, not to the widget that asked for it, so it outlives a page
  // that is closed meanwhile.
  Aviso(QWidget* janela, const QString& texto, nucleo::Relogio& relogio)
      : QWidget(janela), rotulo_(new QLabel(texto, this)) {
    setObjectName(QStringLiteral("corvale-aviso"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Plain text keeps markup in the message from being interpreted.
    rotulo_->setTextFormat(Qt::PlainText);
    rotulo_->setWordWrap(true);
    visual::definirTexto(rotulo_, visual::Texto::corpoMedio);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(rotulo_);
    setAccessibleName(texto);
    janela->installEventFilter(this);
    auto* fim = relogio.temporizador(this).release();
    connect(fim, &nucleo::Temporizador::disparou, this, [this] { expirar(); });
    fim->iniciar(nucleo::Milis(kDuracaoAviso));
    posicionar();
  }

  bool ativo() const { return !expirado_; }
  QString texto() const { return rotulo_->text(); }

  // Reached by the timer or by a newer notice, whichever comes first. deleteLater leaves the
  // object among the window's children until the event loop runs, so expirado_ is what tells the
  // others to disregard it.
  void expirar() {
    if (expirado_) return;
    expirado_ = true;
    hide();
    deleteLater();
  }

  void posicionar() {
    QWidget* janela = parentWidget();
    if (!janela) return;
    // At most 460 wide, with 16 free at either side, but not under 200. A window 1000 wide gives
    // 460 at x = 270; one 300 wide gives 268 at x = 16.
    const int largura = std::min(kLarguraAviso, std::max(200, janela->width() - 2 * 16));
    // Wrapped text makes the height depend on the width; a layout without that dependency reports
    // no positive height, and the size hint serves instead.
    const int altura = layout()->heightForWidth(largura) > 0 ? layout()->heightForWidth(largura)
                                                             : sizeHint().height();
    setGeometry((janela->width() - largura) / 2, janela->height() - altura - kMargemAviso, largura,
                altura);
    raise();
  }

protected:
  bool eventFilter(QObject* alvo, QEvent* e) override {
    if (alvo == parentWidget() && e->type() == QEvent::Resize) posicionar();
    // The resize is observed and not consumed, so the window still handles it.
    return QWidget::eventFilter(alvo, e);
  }

  void changeEvent(QEvent* e) override {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::StyleChange) recolorir();
  }

  void showEvent(QShowEvent*) override {
    recolorir();
    // Tells screen readers about the notice, since it appears without taking the focus.
    QAccessibleEvent alerta(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alerta);
  }

  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const tema::Tema t = visual::temaAtual(this);
    p.setPen(Qt::NoPen);
    p.setBrush(t.esquema.inverseSurface);
    p.drawRoundedRect(QRectF(rect()), tema::medida::raioAviso, tema::medida::raioAviso);
  }

private:
  void recolorir() {
    QPalette pal = rotulo_->palette();
    pal.setColor(QPalette::WindowText, visual::temaAplicado().esquema.inverseOnSurface);
    rotulo_->setPalette(pal);
  }

  QLabel* rotulo_;
  bool expirado_ = false;
};

// Receives a dialog's end even when the dialog is being destroyed, so the awaiting coroutine
// resumes afterwards, from the event loop.
class Espera : public QObject {
  Q_OBJECT
Q_SIGNALS:
  // Has the same argument as Dialogo::terminou, so that signal can be connected straight to this
  // one.
  void pronto(int resultado);
};

// A wrapping label that asks for its whole text on one line first, and wraps only when the row
// has no room for it.
class TextoFluido : public QLabel {
public:
  using QLabel::QLabel;
  // A wrapping QLabel would suggest a narrower, multi-line shape; this measures the text on a
  // single line, with 2 pixels to spare, and takes the height that belongs to that width.
  QSize sizeHint() const override {
    const QSize base = QLabel::sizeHint();
    const int linha = QFontMetrics(font()).horizontalAdvance(text()) + 2;
    return {linha, heightForWidth(linha) > 0 ? heightForWidth(linha) : base.height()};
  }
  // Lets a layout squeeze the label down to 80 pixels, or to its full line if that is shorter, at
  // which point the text wraps.
  QSize minimumSizeHint() const override {
    return {std::min(80, sizeHint().width()), QLabel::minimumSizeHint().height()};
  }
};

// Plain text, because titles and messages come from callers and may contain characters that would
// read as markup.
QLabel* novoTexto(const QString& texto, visual::Texto estilo, QWidget* pai = nullptr) {
  auto* l = new QLabel(texto, pai);
  l->setTextFormat(Qt::PlainText);
  visual::definirTexto(l, estilo);
  return l;
}

} // namespace

// --- Notices ---------------------------------------------------------------------------------

QWidget* avisoAtual(QWidget* contexto) {
  QWidget* janela = contexto ? contexto->window() : nullptr;
  if (!janela) return nullptr;
  // Direct children suffice because a notice is created with the window as its parent. An expired
  // one may still be listed until its deferred deletion.
  for (auto* a : janela->findChildren<Aviso*>(QString(), Qt::FindDirectChildrenOnly))
    if (a->ativo()) return a;
  return nullptr;
}

void avisar(QWidget* contexto, const QString& texto, nucleo::Relogio& relogio) {
  QWidget* janela = contexto ? contexto->window() : nullptr;
  if (!janela) return;
  // Retiring the earlier notices first keeps a single one visible, as they would share the same
  // place.
  for (auto* a : janela->findChildren<Aviso*>(QString(), Qt::FindDirectChildrenOnly)) a->expirar();
  auto* aviso = new Aviso(janela, texto, relogio);
  aviso->show();
  // Positioned again because showing a widget applies its style, which can alter the font and so
  // the wrapped height.
  aviso->posicionar();
  aviso->raise();
}

void copiar(QWidget* contexto, const QString& texto, const QString& aviso,
            nucleo::Relogio& relogio) {
  // Setting the clipboard notifies its listeners at once, and one of them could delete contexto;
  // the QPointer notices that.
  const QPointer<QWidget> vivo(contexto);
  if (QClipboard* area = QGuiApplication::clipboard()) area->setText(texto);
  if (vivo) avisar(vivo, aviso, relogio);
}

// --- Dialogo ---------------------------------------------------------------------------------

Dialogo::Dialogo(QWidget* contexto, const QString& titulo, int larguraConteudo)
    : QWidget(contexto ? contexto->window() : nullptr),
      painel_(new QFrame(this)),
      titulo_(novoTexto(titulo, visual::Texto::tituloGrande)),
      conteudo_(new QVBoxLayout),
      acoes_(new QHBoxLayout) {
  setObjectName(QStringLiteral("corvale-dialogo"));
  setAttribute(Qt::WA_TranslucentBackground);
  // Explicitly hidden, so that showing the parent does not bring the dialog up before abrir.
  hide();
  visual::variante(painel_, "superficie", QStringLiteral("painel"));
  painel_->setAccessibleName(titulo);
  auto* v = new QVBoxLayout(painel_);
  v->setContentsMargins(24, 24, 24, 20);
  v->setSpacing(0);
  titulo_->setWordWrap(true);
  v->addWidget(titulo_);
  v->addSpacing(14);
  conteudo_->setSpacing(10);
  v->addLayout(conteudo_);
  v->addSpacing(24);
  acoes_->setSpacing(8);
  // The leading stretch pushes the buttons to the right, in the order they are added.
  acoes_->addStretch(1);
  v->addLayout(acoes_);
  // The 48 is the panel's left and right margins, 24 each: a content width of 420 asks for a panel
  // of 468. posicionar reads the property back.
  painel_->setProperty("larguraIdeal", larguraConteudo + 48);
  if (parentWidget()) parentWidget()->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this, &Dialogo::focoMudou);
}

Dialogo::~Dialogo() {
  // Focus moves while the widget goes away; this half-destroyed dialog must not hear about it.
  disconnect(qApp, nullptr, this, nullptr);
  if (parentWidget()) parentWidget()->removeEventFilter(this);
  // Destroyed without a result, for instance along with its window: whoever awaits the dialog is
  // still answered, as for a dismissal.
  if (!concluido_) {
    concluido_ = true;
    Q_EMIT terminou(dispensado);
  }
}

QPushButton* Dialogo::adicionarAcao(const QString& rotulo, Acao tipo, int resultado) {
  auto* b = adicionarBotao(rotulo, tipo);
  connect(b, &QPushButton::clicked, this, [this, resultado] { concluir(resultado); });
  return b;
}

// The button only gets its look here; closing the dialog is up to the caller's own connection,
// unlike adicionarAcao.
QPushButton* Dialogo::adicionarBotao(const QString& rotulo, Acao tipo) {
  auto* b = new QPushButton(rotulo, painel_);
  switch (tipo) {
    case Acao::texto:
      visual::variante(b, "botao", QStringLiteral("texto"));
      break;
    case Acao::perigo:
      visual::variante(b, "botao", QStringLiteral("perigo"));
      break;
    case Acao::contorno:
      visual::variante(b, "botao", QStringLiteral("contorno"));
      break;
    case Acao::cheia:
      break;
  }
  // Without auto-default the button does not take Enter for itself, which leaves the decision to
  // keyPressEvent, where dangerous actions refuse it.
  b->setAutoDefault(false);
  acoes_->addWidget(b);
  return b;
}

void Dialogo::abrir() {
  // Remembered before show, since the focus moves into the dialog below and concluir has to give
  // it back.
  focoAnterior_ = QApplication::focusWidget();
  posicionar();
  show();
  raise();
  // The first field, or the last action (the one that confirms), takes the keyboard.
  QWidget* alvo = focoInicial_;
  // An explicit initial focus makes this list empty and skips the search.
  for (auto* w : alvo ? QList<QWidget*>() : painel_->findChildren<QWidget*>()) {
    if (qobject_cast<QLineEdit*>(w) && w->isEnabled()) {
      alvo = w;
      break;
    }
  }
  if (!alvo) {
    // Buttons are listed in the order they were created, so the last is the action added last.
    const auto botoes = painel_->findChildren<QPushButton*>();
    if (!botoes.isEmpty()) alvo = botoes.last();
  }
  if (alvo) alvo->setFocus(Qt::OtherFocusReason);
}

// Later calls do nothing, so a double click or Enter followed by Escape yields one result.
void Dialogo::concluir(int resultado) {
  if (concluido_) return;
  // Set before hide, because hiding moves the focus and focoMudou would otherwise pull it back
  // into the closing dialog.
  concluido_ = true;
  hide();
  if (focoAnterior_) focoAnterior_->setFocus(Qt::OtherFocusReason);
  Q_EMIT terminou(resultado);
  // Deferred, since this often runs inside a click or key handler of one of the dialog's own
  // children.
  deleteLater();
}

void Dialogo::posicionar() {
  QWidget* janela = parentWidget();
  // The dialog covers the whole window, which lets it draw the veil and catch clicks outside the
  // panel.
  if (janela) setGeometry(janela->rect());
  const int ideal = painel_->property("larguraIdeal").toInt();
  // The ideal width, kept 24 away from either edge while at least 280 remains. For an ideal of
  // 468, a window 1000 wide gives 468, one of 400 gives 352 and one of 300 gives 280.
  const int largura = std::min(ideal, std::max(280, width() - 48));
  painel_->setFixedWidth(largura);
  // Measured after the width is fixed, because wrapped text gets taller as the panel gets
  // narrower.
  const int altura = painel_->layout()->hasHeightForWidth()
                         ? painel_->layout()->totalHeightForWidth(painel_->width())
                         : painel_->sizeHint().height();
  painel_->setFixedHeight(std::min(altura, std::max(120, height() - 48)));
  painel_->move((width() - painel_->width()) / 2, (height() - painel_->height()) / 2);
}

void Dialogo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const tema::Tema t = visual::temaAtual(this);
  QColor veu = t.esquema.scrim;
  veu.setAlphaF(t.escuro() ? 0.55 : 0.32);
  p.fillRect(rect(), veu);
  // A soft shadow under the panel.
  const QRectF r = QRectF(painel_->geometry());
  // Eight faint shapes, growing by 1.5 pixels each, overlap most near the panel, so the shadow
  // fades outwards. Shifted down by 3, the largest reaches 12 to the sides, 9 above and 15 below.
  for (int i = 1; i <= 8; ++i) {
    QColor sombra(0, 0, 0, t.escuro() ? 10 : 6);
    p.setPen(Qt::NoPen);
    p.setBrush(sombra);
    const double d = i * 1.5;
    p.drawRoundedRect(r.adjusted(-d, -d + 3, d, d + 3), tema::medida::raioDialogo + d,
                      tema::medida::raioDialogo + d);
  }
}

void Dialogo::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    // Escape is swallowed even while the dialog is locked, so nothing behind it reacts to the key.
    if (!travado_) concluir(dispensado);
    return;
  }
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    if (auto* b = qobject_cast<QPushButton*>(QApplication::focusWidget())) {
      if (isAncestorOf(b)) {
        // A destructive action is confirmed by a deliberate press, never by Enter.
        if (b->property("botao").toString() != QLatin1String("perigo")) b->click();
        // Also returns for a dangerous button, so Enter ends here instead of reaching the widgets
        // behind.
        return;
      }
    }
  }
  QWidget::keyPressEvent(e);
}

void Dialogo::mousePressEvent(QMouseEvent* e) {
  if (!painel_->geometry().contains(e->position().toPoint())) {
    if (fecharFora_ && !travado_) concluir(dispensado);
    // A press on the veil stops here whether or not it closes the dialog; the window underneath
    // does not receive it.
    return;
  }
  QWidget::mousePressEvent(e);
}

bool Dialogo::eventFilter(QObject* alvo, QEvent* e) {
  if (alvo == parentWidget() && e->type() == QEvent::Resize && isVisible()) posicionar();
  return QWidget::eventFilter(alvo, e);
}

void Dialogo::focoMudou(QWidget* antes, QWidget* agora) {
  Q_UNUSED(antes);
  // Modal: the keyboard stays inside the dialog while it is open.
  if (!isVisible() || concluido_ || !agora || isAncestorOf(agora)) return;
  if (agora->window() != window()) return;
  const auto campos = painel_->findChildren<QWidget*>();
  for (auto* w : campos) {
    // Takes the first child that Tab could reach; if there is none, the focus stays where it went.
    if (w->focusPolicy() & Qt::TabFocus && w->isEnabled() && w->isVisible()) {
      w->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
}

nucleo::Tarefa<int> aguardar(Dialogo* dialogo) {
  if (!dialogo) co_return Dialogo::dispensado;
  // terminou has already been emitted and will not come again, so waiting for it would suspend
  // forever. The original result is not kept, and dispensado is returned even if a button was
  // pressed.
  if (dialogo->concluido()) co_return Dialogo::dispensado;
  // The relay belongs to the coroutine and not to the dialog, so it survives the dialog's
  // destruction while the wait is pending.
  auto espera = std::make_unique<Espera>();
  QObject::connect(dialogo, &Dialogo::terminou, espera.get(), &Espera::pronto);
  const int resultado = co_await qCoro(espera.get(), &Espera::pronto);
  co_return resultado;
}

// Without a context nobody is asked and the answer is false. The strings are taken by value
// because they have to last as long as the coroutine.
nucleo::Tarefa<bool> confirmar(QWidget* contexto, QString rotuloConfirmar, QString mensagem,
                               QString titulo, bool perigo) {
  if (!contexto) co_return false;
  auto* d = new Dialogo(contexto, titulo, 420);
  auto* texto = novoTexto(mensagem, visual::Texto::corpoMedio);
  texto->setWordWrap(true);
  visual::variante(texto, "tom", QStringLiteral("suave"));
  d->conteudo()->addWidget(texto);
  QPushButton* cancelar = d->adicionarAcao(QStringLiteral("Cancelar"), Dialogo::Acao::texto, 0);
  d->adicionarAcao(rotuloConfirmar, perigo ? Dialogo::Acao::perigo : Dialogo::Acao::cheia, 1);
  // A stray Space or Enter must not delete: danger dialogs start on "Cancelar".
  if (perigo) d->focarAoAbrir(cancelar);
  d->abrir();
  const int r = co_await aguardar(d);
  // Counts as agreement only for result 1, which the confirming button carries.
  co_return r == 1;
}

// Yields the text when confirmed, which may be an empty string; no value means there was no
// context or the person did not confirm. The text is neither trimmed nor checked here.
nucleo::Tarefa<std::optional<QString>> pedirTexto(QWidget* contexto, QString rotulo, QString titulo,
                                                  OpcoesTexto opcoes) {
  if (!contexto) co_return std::nullopt;
  auto* d = new Dialogo(contexto, titulo, 420);
  auto* etiqueta = novoTexto(rotulo, visual::Texto::rotuloMedio);
  visual::variante(etiqueta, "tom", QStringLiteral("suave"));
  auto* campo = new QLineEdit(opcoes.inicial);
  campo->setAccessibleName(rotulo);
  etiqueta->setBuddy(campo);
  auto* coluna = new QVBoxLayout;
  coluna->setSpacing(6);
  coluna->addWidget(etiqueta);
  coluna->addWidget(campo);
  if (opcoes.ajuda) {
    auto* ajuda = novoTexto(*opcoes.ajuda, visual::Texto::corpoPequeno);
    ajuda->setWordWrap(true);
    // Limits the help to about three lines, so a long explanation cannot stretch the dialog.
    ajuda->setMaximumHeight(3 * ajuda->fontMetrics().lineSpacing() + 2);
    coluna->addSpacing(2);
    coluna->addWidget(ajuda);
  }
  d->conteudo()->addLayout(coluna);
  // The typed text travels with the result, read before the dialog goes away.
  auto texto = std::make_shared<QString>();
  // textChanged reports changes from now on; the assignment after it covers the initial text,
  // which would otherwise be returned empty if confirmed untouched.
  QObject::connect(campo, &QLineEdit::textChanged, campo,
                   [texto](const QString& t) { *texto = t; });
  *texto = campo->text();
  // Enter in the field confirms directly, with the same result as the action button.
  QObject::connect(campo, &QLineEdit::returnPressed, d, [d] { d->concluir(1); });
  d->adicionarAcao(QStringLiteral("Cancelar"), Dialogo::Acao::texto, 0);
  d->adicionarAcao(opcoes.acao, Dialogo::Acao::cheia, 1);
  d->abrir();
  const int r = co_await aguardar(d);
  if (r != 1) co_return std::nullopt;
  co_return *texto;
}

// --- Settings blocks -------------------------------------------------------------------------

PaginaConfig::PaginaConfig(const QString& titulo, const QString& subtitulo, QWidget* pai)
    : QWidget(pai), rolagem_(new QScrollArea(this)), blocos_(new QVBoxLayout) {
  auto* externo = new QVBoxLayout(this);
  externo->setContentsMargins(0, 0, 0, 0);
  externo->addWidget(rolagem_);
  // The body follows the width of the view, so texts wrap; with the horizontal bar switched off,
  // wider content could not be scrolled to.
  rolagem_->setWidgetResizable(true);
  rolagem_->setFrameShape(QFrame::NoFrame);
  rolagem_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* corpo = new QWidget;
  auto* v = new QVBoxLayout(corpo);
  v->setContentsMargins(40, 36, 40, 48);
  v->setSpacing(0);
  auto* t = novoTexto(titulo, visual::Texto::manchetePequena);
  t->setWordWrap(true);
  v->addWidget(t);
  v->addSpacing(6);
  auto* s = novoTexto(subtitulo, visual::Texto::corpoMedio);
  s->setWordWrap(true);
  visual::variante(s, "tom", QStringLiteral("suave"));
  v->addWidget(s);
  v->addSpacing(24);
  blocos_->setSpacing(0);
  blocos_->setContentsMargins(0, 0, 0, 0);
  v->addLayout(blocos_);
  // Takes the spare height at the bottom. adicionar appends to blocos_, which lies before this
  // stretch, so blocks stay packed at the top.
  v->addStretch(1);
  // Set once the layout is in place, as QScrollArea requires to show the widget properly; it also
  // takes ownership of the body.
  rolagem_->setWidget(corpo);
}

void PaginaConfig::adicionar(QWidget* bloco) {
  blocos_->addWidget(bloco);
}

TituloBloco::TituloBloco(const QString& titulo, int espacoAcima, QWidget* pai)
    : QWidget(pai), rotulo_(novoTexto(titulo.toUpper(), visual::Texto::tituloBloco)) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, espacoAcima, 0, 10);
  v->addWidget(rotulo_);
}

namespace {

// The card's border, drawn over the content. With no padding the content reaches the edge, so
// the corners outside the rounded shape are covered in the surface colour: the card stays clipped.
class BordaCartao : public QWidget {
public:
  BordaCartao(QWidget* pai, bool recortar) : QWidget(pai), recortar_(recortar) {
    // This widget lies over the whole card, so without this attribute it would intercept every
    // click meant for the content.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const tema::Tema t = visual::temaAtual(this);
    // Inset by half a pixel so that the 1-pixel pen falls within whole pixels: a width of 100 is
    // drawn from 0.5 to 99.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath forma;
    forma.addRoundedRect(r, 12, 12);
    if (recortar_) {
      QPainterPath fora;
      fora.addRect(rect());
      // Fills just the four corners, the rectangle minus the rounded shape, and leaves the content
      // visible.
      p.fillPath(fora.subtracted(forma), t.esquema.surface);
    }
    p.setPen(QPen(t.esquema.outlineVariant, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(forma);
  }

private:
  bool recortar_;
};

} // namespace

Cartao::Cartao(QWidget* conteudo, QMargins preenchimento, std::optional<QColor> fundo, QWidget* pai)
    : QWidget(pai), conteudo_(conteudo), fundo_(fundo) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(preenchimento);
  if (conteudo_) v->addWidget(conteudo_);
  // Tells whether content may poke out of the rounded corners. At a padding of 6 its corner lies
  // about 8.5 from the centre of the radius-12 arc, still inside; at 0 it lies about 17 away,
  // outside.
  const bool rente = preenchimento.left() < 6 || preenchimento.top() < 6 ||
                     preenchimento.right() < 6 || preenchimento.bottom() < 6;
  auto* borda = new BordaCartao(this, rente);
  // resizeEvent finds the border by this name, so the two strings have to stay equal.
  borda->setObjectName(QStringLiteral("corvale-borda-cartao"));
  borda->raise();
}

// No colour returns the card to the theme's own, which paintEvent looks up at each repaint.
void Cartao::definirFundo(std::optional<QColor> fundo) {
  fundo_ = fundo;
  update();
}

void Cartao::resizeEvent(QResizeEvent*) {
  if (auto* b =
          findChild<QWidget*>(QStringLiteral("corvale-borda-cartao"), Qt::FindDirectChildrenOnly)) {
    // The border is outside the layout and gets its size here; raising it again keeps it above
    // children added since.
    b->setGeometry(rect());
    b->raise();
  }
}

void Cartao::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const tema::Tema t = visual::temaAtual(this);
  QPainterPath forma;
  forma.addRoundedRect(QRectF(rect()), 12, 12);
  p.fillPath(forma, fundo_.value_or(t.esquema.surfaceContainerLow));
}

LinhaInfo::LinhaInfo(const QString& rotulo, const QString& valor, QWidget* controle,
                     visual::Selo* selo, QWidget* pai)
    : QWidget(pai), valor_(new TextoFluido(valor)) {
  valor_->setTextFormat(Qt::PlainText);
  visual::definirTexto(valor_, visual::Texto::valorInfo);
  auto* linha = new QHBoxLayout(this);
  linha->setContentsMargins(0, 8, 0, 8);
  linha->setSpacing(12);
  auto* coluna = new QVBoxLayout;
  coluna->setSpacing(3);
  coluna->addWidget(novoTexto(rotulo.toUpper(), visual::Texto::rotuloInfo));
  auto* valorLinha = new QHBoxLayout;
  valorLinha->setSpacing(8);
  valor_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  valor_->setWordWrap(true);
  valor_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  valorLinha->addWidget(valor_, 0);
  // The badge follows the value directly, because the stretch after it absorbs the remaining
  // width.
  if (selo) valorLinha->addWidget(selo, 0, Qt::AlignVCenter);
  valorLinha->addStretch(1);
  coluna->addLayout(valorLinha);
  // The text column takes the spare width, which puts the control at the right edge, centred
  // vertically.
  linha->addLayout(coluna, 1);
  if (controle) linha->addWidget(controle, 0, Qt::AlignVCenter);
}

// TextoFluido derives its size hint from the current text, so the row adapts to a longer or
// shorter value.
void LinhaInfo::definirValor(const QString& valor) {
  valor_->setText(valor);
}

} // namespace telas

#include "config_comum.moc"
