/*
 * Paints a conversation as one scrolling list without a widget per row. A row has an estimated
 * height until it comes into view, when it is laid out and corrected. linhas_, alturas_ and
 * medidas_ run parallel to the caller's list, and somas_ turns heights into positions. After
 * changing the list the caller must call mudou, which updates rows, heights, sums, scroll range
 * and then the scroll position, held by an anchor: the end, or a message id with an offset.
 * Painting, hit-testing and the accessible children share visiveis and retangulo, so they agree on
 * where a row is.
 */
#include "canais/chat_vista.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "tema.h"
#include "visual/animacao.h"
#include "visual/estilo.h"
#include "visual/icones.h"
#include "visual/imagens.h"
#include "visual/lume.h"
#include "visual/relogio_animacao.h"

namespace canais {

namespace {

// Spacing of the list, in logical pixels.
constexpr int kMargemLado = 16, kMargemTopo = 8, kMargemBase = 12;
constexpr int kAvatar = 34, kVao = 12;
constexpr int kAcima = 12, kAcimaBolha = 8, kAcimaContinuacao = 2;
constexpr int kSeparador = 12;
constexpr int kCartaoAltura = 52, kCartaoLargura = 300, kCartaoVao = 6;
constexpr int kBolhaMax = 540, kBolhaX = 14, kBolhaY = 10;
constexpr int kAnteriores = 36;
constexpr double kAlturaDeLinha = 1.45;
// Each layout is inserted with the default cost of 1, so this limit is a number of rows.
constexpr int kDisposicoesGuardadas = 400;

QString horaDe(const Mensagem& m) {
  if (!m.temInstante) return {};
  return QDateTime::fromMSecsSinceEpoch(m.instante, Qt::LocalTime)
      .toString(QStringLiteral("HH:mm"));
}

QString iconeDoTipo(const QString& tipo) {
  if (tipo.contains(QLatin1String("pdf"))) return QStringLiteral("description");
  if (tipo.startsWith(QLatin1String("image/"))) return QStringLiteral("image");
  return QStringLiteral("description");
}

} // namespace

// --- Alturas -----------------------------------------------------------------------------------

void Alturas::reconstruir(const std::vector<int>& alturas) {
  // Builds a Fenwick tree counted from 0, where entry i holds the sum of rows i & (i + 1) to i. An
  // entry is complete when the loop reaches it, so passing it on once to the next entry that
  // covers it is enough. Heights 10, 20, 30, 40 are stored as 10, 30, 30, 100.
  const qsizetype n = qsizetype(alturas.size());
  arvore_.assign(size_t(n), 0);
  for (qsizetype i = 0; i < n; ++i) {
    arvore_[size_t(i)] += alturas[size_t(i)];
    const qsizetype pai = i | (i + 1);
    if (pai < n) arvore_[size_t(pai)] += arvore_[size_t(i)];
  }
}

// Takes the difference, not the new height, and adds it to the entries that cover row i. The
// caller keeps alturas_ in step.
void Alturas::mudar(qsizetype i, int delta) {
  for (; i < tamanho(); i |= i + 1) arvore_[size_t(i)] += delta;
}

// The height of the first n rows, which is also where row n starts. With heights 10, 20, 30, 40,
// soma(3) adds entry 2 (30) and entry 1 (30) and gives 60. An n beyond the end gives the total.
qint64 Alturas::soma(qsizetype n) const {
  qint64 s = 0;
  for (qsizetype i = std::min(n, tamanho()) - 1; i >= 0; i = (i & (i + 1)) - 1)
    s += arvore_[size_t(i)];
  return s;
}

qsizetype Alturas::em(qint64 y) const {
  // The largest n whose prefix sum is <= y is the row holding y.
  qsizetype pos = -1;
  // Starts at the largest power of two within the size and halves it, taking a block whenever it
  // fits in what is left of y. With heights 10, 20, 30, 40 and y = 35, the block of 30 is taken, 5
  // remains and the answer is row 2. A y past the end gives the last row, and an empty tree gives
  // -1.
  qsizetype passo = 1;
  while (passo * 2 <= tamanho()) passo *= 2;
  for (; passo > 0; passo /= 2) {
    const qsizetype prox = pos + passo;
    if (prox < tamanho() && arvore_[size_t(prox)] <= y) {
      pos = prox;
      y -= arvore_[size_t(prox)];
    }
  }
  return std::min(pos + 1, tamanho() - 1);
}

// --- Layout of one row -------------------------------------------------------------------------

struct VistaMensagens::Disposicao {
  std::unique_ptr<QTextLayout> texto; // null without a body
  QList<Trecho> trechos;
  int altura = 0;    // the whole row: separator, space above, content
  int yConteudo = 0; // where the row's own content starts
  // The y values in this struct count from the row's top, so a layout stays good while the row
  // scrolls; the x values count from the viewport's left edge.
  QPoint origemTexto;
  int yCartoes = 0;
  int xCartoes = 0;
  int larguraCartao = 0;
  // Stays empty in the channel style, which draws no bubble.
  QRect bolha;
  int yHora = 0;
  QString autor, hora;
};

namespace {

// The accessible side of the painted list: a list whose children are the messages in view.
class AcessivelMensagem : public QAccessibleInterface {
public:
  // Holds a position, not a message id: after the list changes, the same interface describes
  // whatever message is now at that position.
  AcessivelMensagem(VistaMensagens* vista, qsizetype i) : vista_(vista), i_(i) {}
  bool isValid() const override { return vista_ != nullptr; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return vista_ ? vista_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return vista_ ? QAccessible::queryAccessibleInterface(vista_.data()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    if (!vista_ || t != QAccessible::Name) return {};
    return vista_->descricao(i_);
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!vista_) return {};
    const QRect r = vista_->retangulo(i_);
    return QRect(vista_->viewport()->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.focusable = true;
    s.selectable = true;
    if (vista_ && vista_->atual() == i_) {
      s.focused = vista_->hasFocus();
      s.selected = true;
    }
    return s;
  }
  qsizetype indice() const { return i_; }

private:
  // Becomes null when the view is destroyed. An assistive tool may still hold this interface then,
  // so the methods that use the view test it first.
  QPointer<VistaMensagens> vista_;
  qsizetype i_;
};

class AcessivelLista : public QAccessibleWidget {
public:
  explicit AcessivelLista(VistaMensagens* v) : QAccessibleWidget(v, QAccessible::List) {}
  VistaMensagens* vista() const { return static_cast<VistaMensagens*>(widget()); }
  int childCount() const override {
    // Child numbers count from the first row in view: with rows 40 to 47 in view there are 8
    // children, and child 0 is row 40. child, indexOfChild and the event in anunciarAtual must use
    // the same origin.
    const auto [a, b] = vista()->visiveis();
    return a < 0 ? 0 : int(b - a + 1);
  }
  QAccessibleInterface* child(int i) const override {
    const auto [a, b] = vista()->visiveis();
    if (a < 0 || i < 0 || a + i > b) return nullptr;
    return filho(a + i);
  }
  int indexOfChild(const QAccessibleInterface* c) const override {
    const auto* m = dynamic_cast<const AcessivelMensagem*>(c);
    const auto [a, b] = vista()->visiveis();
    if (!m || a < 0 || m->indice() < a || m->indice() > b) return -1;
    return int(m->indice() - a);
  }
  QAccessibleInterface* focusChild() const override {
    return vista()->atual() >= 0 ? filho(vista()->atual()) : nullptr;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return QStringLiteral("Mensagens");
    return QAccessibleWidget::text(t);
  }
  // One interface per message position, kept by the accessibility cache.
  QAccessibleInterface* filho(qsizetype i) const {
    // Reusing the registered interface gives a position the same identity each time it is asked
    // for. The registry owns it, so the destructor below removes it by id.
    auto it = filhos_.find(i);
    if (it != filhos_.end()) return QAccessible::accessibleInterface(*it);
    auto* novo = new AcessivelMensagem(vista(), i);
    const auto id = QAccessible::registerAccessibleInterface(novo);
    filhos_.insert(i, id);
    return novo;
  }
  ~AcessivelLista() override {
    for (const auto id : std::as_const(filhos_)) QAccessible::deleteAccessibleInterface(id);
  }

private:
  mutable QHash<qsizetype, QAccessible::Id> filhos_;
};

QAccessibleInterface* fabricaLista(const QString& classe, QObject* o) {
  // The text must equal the class name in the meta-object, namespace included; renaming the class
  // without changing it would lose the message list for screen readers. Null leaves other classes
  // to Qt's remaining factories.
  if (classe == QLatin1String("canais::VistaMensagens") && o && o->isWidgetType())
    return new AcessivelLista(static_cast<VistaMensagens*>(o));
  return nullptr;
}

} // namespace

VistaMensagens::VistaMensagens(visual::Imagens& imagens, Estilo estilo, QWidget* pai)
    : QAbstractScrollArea(pai), imagens_(imagens), estilo_(estilo) {
  // The factory is installed for the whole process, so a static makes sure that further views
  // don't add it again.
  static const bool instalada = [] {
    QAccessible::installFactory(&fabricaLista);
    return true;
  }();
  Q_UNUSED(instalada);
  cache_.setMaxCost(kDisposicoesGuardadas);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setAccessibleName(QStringLiteral("Mensagens"));
  viewport()->setMouseTracking(true);
  // The list sits on the panel; bubbles and cards in campo stand out from it.
  viewport()->setBackgroundRole(QPalette::Window);
  setBackgroundRole(QPalette::Window);
  viewport()->setCursor(Qt::IBeamCursor);
  verticalScrollBar()->setSingleStep(40);
  hoje_ = QDate::currentDate();
  connect(&imagens_, &visual::Imagens::mudou, this, [this](const QUrl& url) {
    // The image store may serve other views too; just the pictures this one asked for while
    // painting cause a repaint.
    if (pedidas_.contains(url)) viewport()->update();
  });
}

VistaMensagens::~VistaMensagens() = default;

int VistaMensagens::largura() const {
  // The floor keeps layouts at a usable width while the viewport is still tiny or has no size yet.
  return std::max(120, viewport()->width() - 2 * kMargemLado);
}

int VistaMensagens::topo() const {
  // The rows start 8 pixels down, or at 8 + 36 + 8 = 52 when the button for older messages is
  // shown.
  return kMargemTopo + (anteriores_ ? kAnteriores + 8 : 0);
}

qint64 VistaMensagens::yDe(qsizetype i) const {
  const qint64 conteudo = topo() + somas_.total() + kMargemBase;
  // A conversation shorter than the viewport is pushed down to rest at the bottom: content of 200
  // in a height of 600 starts 400 lower. The slack is 0 once the content fills the view.
  const qint64 folga = std::max<qint64>(0, viewport()->height() - conteudo);
  return folga + topo() + somas_.soma(i);
}

void VistaMensagens::definirLista(const ListaMensagens* lista) {
  // The view keeps the pointer and doesn't copy the list, so the list has to outlive this use.
  // Everything tied to the previous one is cleared, including layouts, which are found by message
  // id alone.
  lista_ = lista;
  cache_.clear();
  entrando_.clear();
  atual_ = -1;
  selInicio_.reset();
  selFim_.reset();
  ancoraFim_ = true;
  linhas_.clear();
  // Has to come before estimarTudo, because an estimate depends on whether the row has a separator
  // or continues a group.
  if (lista_) calcularLinhas(*lista_, linhas_);
  estimarTudo();
}

void VistaMensagens::mudou(qsizetype de, qsizetype naFrente) {
  if (!lista_) return;
  // The list has already changed at this point, while linhas_, alturas_ and somas_ still describe
  // the old one. Steps that need old positions must come before those are updated.
  medir();
  const qsizetype n = lista_->tamanho();
  de = std::clamp<qsizetype>(de, 0, n);
  if (naFrente > 0 && !ancoraFim_ && qsizetype(linhas_.size()) > 1) {
    // The first old row may lose its separator or its header: hold the one after it instead,
    // measured while the rows are still the old ones.
    const qsizetype p = lista_->posicao(ancoraId_);
    if (p == naFrente && p + 1 < n) {
      // The scroll position itself doesn't move; it is just expressed from the next row. If the
      // first message stands at 20 with an offset of 5, the position is 25, and from a second
      // message at 80 the offset becomes -55.
      const qint64 topo = yDe(0) + separadorDe(0) + ancoraDesvio_;
      ancoraDesvio_ = topo - (yDe(1) + separadorDe(1));
      ancoraId_ = (*lista_)[p + 1].id;
    }
  }
  if (naFrente > 0) {
    // An older page: rows, heights and the keyboard position move down by naFrente; the first
    // old row may lose its separator or become a continuation.
    linhas_.insert(linhas_.begin(), size_t(naFrente), Linha());
    alturas_.insert(alturas_.begin(), size_t(naFrente), 0);
    medidas_.insert(medidas_.begin(), size_t(naFrente), false);
    if (atual_ >= 0) atual_ += naFrente;
    // The selection holds positions, which now belong to other messages, so it is dropped rather
    // than left to cover the wrong text.
    selInicio_.reset();
    selFim_.reset();
    calcularLinhas(*lista_, linhas_, 0);
    // The upper bound includes the first old row. Its cached layout may contain the space of a
    // separator it no longer has, so it must be built again.
    for (qsizetype i = 0; i <= std::min(naFrente, n - 1); ++i) {
      cache_.remove(lista_->operator[](i).id);
      alturas_[size_t(i)] = estimar(i);
      medidas_[size_t(i)] = false;
    }
  } else {
    // Changed or new at the end: from one row before, whose continuation may change.
    const qsizetype inicio = std::max<qsizetype>(0, de - 1);
    // Cuts the rows back to the first one to compute; calcularLinhas extends them again to the
    // list's new size.
    linhas_.resize(size_t(std::min<qsizetype>(qsizetype(linhas_.size()), inicio)));
    calcularLinhas(*lista_, linhas_, inicio);
    alturas_.resize(size_t(n));
    medidas_.resize(size_t(n));
    for (qsizetype i = inicio; i < n; ++i) {
      cache_.remove(lista_->operator[](i).id);
      alturas_[size_t(i)] = estimar(i);
      medidas_[size_t(i)] = false;
    }
    // Keeps the keyboard position inside a list that became shorter; an empty one gives -1,
    // meaning none.
    if (atual_ >= n) atual_ = n - 1;
    if (selFim_ && selFim_->mensagem >= de) {
      selInicio_.reset();
      selFim_.reset();
    }
  }
  // The order is fixed: the scroll range comes from the sums, and the bar limits the anchor's
  // value to its range, so an old range could stop it short.
  somas_.reconstruir(alturas_);
  ajustarBarra();
  aplicarAncora();
  viewport()->update();
}

void VistaMensagens::animarEntrada(const QSet<QString>& ids) {
  const auto duracao = visual::Movimento::de(this);
  // A duration of zero means no animation: the rows just appear, and entrando_ is left as it was.
  if (ids.isEmpty() || duracao.count() == 0) return;
  entrando_ = ids;
  if (!animacao_) {
    animacao_ = new visual::Animacao(this, std::chrono::milliseconds(180), QEasingCurve::OutCubic);
    connect(animacao_, &visual::Animacao::mudou, this, [this](double v) {
      entrada_ = v;
      // Emptied at the end, so later repaints draw these rows like the others.
      if (v >= 1) entrando_.clear();
      viewport()->update();
    });
  }
  entrada_ = 0;
  animacao_->iniciar();
}

void VistaMensagens::definirAnteriores(bool mostrar, bool carregando) {
  if (mostrar == anteriores_ && carregando == carregandoAnteriores_) return;
  carregandoAnteriores_ = carregando;
  if (mostrar != anteriores_) {
    // Must be taken before anteriores_ changes, because topo() depends on it. The 44 pixels of the
    // button and its gap are then absorbed and the text being read stays where it is.
    if (!ancoraFim_) guardarAncora();
    anteriores_ = mostrar;
    ajustarBarra();
    aplicarAncora();
  }
  viewport()->update();
}

void VistaMensagens::definirHoje(QDate hoje) {
  if (hoje == hoje_) return;
  // A repaint is enough: the day labels are made while painting, and their height doesn't depend
  // on the words.
  hoje_ = hoje;
  viewport()->update();
}

void VistaMensagens::estimarTudo() {
  medir();
  const qsizetype n = lista_ ? lista_->tamanho() : 0;
  alturas_.assign(size_t(n), 0);
  medidas_.assign(size_t(n), false);
  for (qsizetype i = 0; i < n; ++i) alturas_[size_t(i)] = estimar(i);
  somas_.reconstruir(alturas_);
  ajustarBarra();
  aplicarAncora();
  viewport()->update();
}

void VistaMensagens::medir() {
  // Font figures are taken once here, so estimar can run over a long list without asking the font
  // again. Call it before estimar whenever the font or the width changes.
  const QFontMetrics fm(font());
  metricas_.altura = fm.height();
  // A fixed line height taken from the font's pixel size: at 16 pixels, 1.45 * 16 = 23.2 gives 24.
  // dispor uses the same formula, which keeps estimates close.
  metricas_.linha = int(std::ceil(kAlturaDeLinha * QFontInfo(font()).pixelSize()));
  metricas_.caractere = std::max(1, fm.averageCharWidth());
  const int texto = estilo_ == Estilo::canal
                        ? largura() - kAvatar - kVao
                        : int(std::min(double(kBolhaMax), 0.73 * window()->width())) - 2 * kBolhaX;
  // An average character width stands in for real wrapping: 700 pixels at 7 per character count as
  // 100 characters a line.
  metricas_.porLinha = std::max(1, std::max(40, texto) / metricas_.caractere);
}

int VistaMensagens::estimar(qsizetype i) const {
  // Cheap on purpose: every row gets one at open; the rows in view are laid out and corrected.
  const Mensagem& m = (*lista_)[i];
  const Linha& l = linhas_[size_t(i)];
  const Metricas& mt = metricas_;
  int linhas = 0;
  if (!m.corpo.isEmpty()) {
    int trecho = 0;
    for (const QChar c : m.corpo) {
      if (c == u'\n') {
        // Each paragraph takes at least one line. With 100 characters a line, 250 characters count
        // as 1 + 2 = 3 lines.
        linhas += 1 + trecho / mt.porLinha;
        trecho = 0;
      } else {
        ++trecho;
      }
    }
    linhas += 1 + trecho / mt.porLinha;
  }
  // The terms below follow the additions made in dispor. A change to the spacing there belongs
  // here too, or rows shift more when they are corrected.
  int h = linhas * mt.linha + int(m.anexos.size()) * (kCartaoAltura + kCartaoVao);
  if (l.separador) h += 2 * kSeparador + mt.altura;
  if (estilo_ == Estilo::canal) {
    h += l.continuacao ? kAcimaContinuacao : kAcima;
    if (!l.continuacao)
      h += mt.altura + 2;
    else
      h = std::max(h, kAcimaContinuacao + mt.linha);
    if (!l.continuacao) h = std::max(h, kAcima + kAvatar);
  } else {
    h += (l.continuacao ? kAcimaContinuacao : kAcimaBolha) + 2 * kBolhaY + mt.altura;
    // Tests whether "mine" was told at all, not whether it is false: an optional holding false
    // counts as present. The name line is added just when it is absent, and dispor and the
    // painting use the same test.
    if (!m.minha) h += mt.altura;
  }
  return h;
}

VistaMensagens::Disposicao& VistaMensagens::dispor(qsizetype i) const {
  const Mensagem& m = (*lista_)[i];
  // Layouts are found by id, so they survive a page put in front. Whoever changes something a
  // layout depends on (separator, continuation, width, font, colours) has to remove it from the
  // cache. The returned reference lasts until the entry is evicted or cleared, so don't keep it
  // across the layout of other rows.
  if (Disposicao* d = cache_.object(m.id)) return *d;
  ++construidas_;
  const Linha& l = linhas_[size_t(i)];
  const tema::Lume lume = tema::Lume::de(this);
  const QFont base = font();
  const QFontMetrics fm(base);
  const int alturaLinha = int(std::ceil(kAlturaDeLinha * QFontInfo(base).pixelSize()));
  auto d = std::make_unique<Disposicao>();
  d->autor = m.autor.trimmed();
  d->hora = horaDe(m);
  int y = 0;
  // Must stay equal to separadorDe, which the anchor uses to find where the message begins below
  // its separator.
  if (l.separador) y += 2 * kSeparador + fm.height();
  const bool minha = m.minha == true;
  const bool bolha = estilo_ == Estilo::bolha;
  y += l.continuacao ? kAcimaContinuacao : (bolha ? kAcimaBolha : kAcima);
  d->yConteudo = y;

  int larguraTexto;
  int x;
  if (!bolha) {
    x = kMargemLado + kAvatar + kVao;
    larguraTexto = std::max(40, largura() - kAvatar - kVao);
    if (!l.continuacao) y += fm.height() + 2;
  } else {
    larguraTexto =
        std::max(40, int(std::min(double(kBolhaMax), 0.73 * window()->width())) - 2 * kBolhaX);
    x = 0;
    y += kBolhaY;
    if (!m.minha) y += fm.height();
  }

  int usada = 0;
  if (!m.corpo.isEmpty()) {
    QString texto = m.corpo;
    // Swaps one character for one, so the offsets found by trechos in the original text, and those
    // of the selection, also fit the layout.
    texto.replace(u'\n', QChar::LineSeparator);
    d->texto = std::make_unique<QTextLayout>(texto, base);
    d->trechos = trechos(m.corpo);
    const QColor cor = bolha && minha ? lume.sobreDestaque : lume.destaque;
    QList<QTextLayout::FormatRange> formatos;
    for (const Trecho& t : std::as_const(d->trechos)) {
      QTextLayout::FormatRange f;
      f.start = t.inicio;
      f.length = t.tamanho;
      f.format.setForeground(cor);
      if (t.tipo == Trecho::Tipo::mencao) {
        f.format.setFontWeight(QFont::DemiBold);
        f.format.setBackground(visual::folha::comAlfa(cor, 0.14));
      } else {
        f.format.setFontUnderline(true);
      }
      formatos.append(f);
    }
    d->texto->setFormats(formatos);
    QTextOption opcao;
    // Breaks inside a word when it has no other choice, so a long link can't run out of the
    // bubble.
    opcao.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    d->texto->setTextOption(opcao);
    d->texto->setCacheEnabled(true);
    d->texto->beginLayout();
    int yl = 0;
    for (;;) {
      QTextLine linha = d->texto->createLine();
      if (!linha.isValid()) break;
      linha.setLineWidth(larguraTexto);
      // Centres the font's own line in the fixed line height, which keeps the lines evenly spaced
      // even if one is taller because of a fallback font.
      linha.setPosition(QPointF(0, yl + (alturaLinha - linha.height()) / 2));
      // Records the widest line really used, so a bubble shrinks to its text instead of taking the
      // full width allowed.
      usada = std::max(usada, int(std::ceil(linha.naturalTextWidth())));
      yl += alturaLinha;
    }
    d->texto->endLayout();
    d->origemTexto = QPoint(x, y);
    y += yl;
  }
  d->larguraCartao = std::min(kCartaoLargura, larguraTexto);
  if (!m.anexos.isEmpty()) {
    usada = std::max(usada, d->larguraCartao);
    d->yCartoes = y;
    y += int(m.anexos.size()) * (kCartaoAltura + kCartaoVao);
  }
  if (!bolha) {
    d->xCartoes = x;
    // A row that shows the avatar is at least tall enough for it, even with a one-line text.
    d->altura = std::max(y, l.continuacao ? y : d->yConteudo + kAvatar);
  } else {
    const QFont pequena = visual::fonte(11);
    if (!m.minha) usada = std::max(usada, fm.horizontalAdvance(d->autor));
    if (!d->hora.isEmpty()) {
      usada = std::max(usada, QFontMetrics(pequena).horizontalAdvance(d->hora));
      d->yHora = y + 2;
      y += QFontMetrics(pequena).height() + 2;
    }
    y += kBolhaY;
    const int larguraBolha = usada + 2 * kBolhaX;
    // One's own bubble is placed from the right margin. Its left edge depends on the finished
    // width, which is why the x of the text and of the cards is set only after this.
    const int xBolha = minha ? kMargemLado + largura() - larguraBolha : kMargemLado;
    d->bolha = QRect(xBolha, d->yConteudo, larguraBolha, y - d->yConteudo);
    d->origemTexto.setX(xBolha + kBolhaX);
    d->xCartoes = xBolha + kBolhaX;
    d->altura = y;
  }
  Disposicao* pronto = d.release();
  // The cache takes ownership here. The cost of 1 is below the limit, so the new entry isn't
  // thrown out by its own insertion and the pointer can be returned.
  cache_.insert(m.id, pronto);
  return *pronto;
}

int VistaMensagens::disposicoes() const {
  return int(cache_.size());
}

// --- Scrolling and anchoring -------------------------------------------------------------------

void VistaMensagens::ajustarBarra() {
  const qint64 conteudo = topo() + somas_.total() + kMargemBase;
  const qint64 maximo = std::max<qint64>(0, conteudo - viewport()->height());
  // Changing the range can move the value and so call scrollContentsBy. The flag stops that from
  // saving a new anchor while the positions are in transition.
  ajustando_ = true;
  // Heights are summed in 64 bits but the scroll bar takes an int, so the maximum is capped.
  verticalScrollBar()->setRange(0, int(std::min<qint64>(maximo, INT_MAX)));
  verticalScrollBar()->setPageStep(viewport()->height());
  ajustando_ = false;
}

void VistaMensagens::guardarAncora() {
  QScrollBar* b = verticalScrollBar();
  // One pixel of tolerance still counts as the end. In that state new messages keep the view at
  // the bottom, and no id is needed.
  ancoraFim_ = b->value() >= b->maximum() - 1;
  if (ancoraFim_ || !lista_ || lista_->vazia()) return;
  const qint64 y = b->value();
  // The slack of yDe can be left out here: a view with slack has nothing to scroll, so it counts
  // as being at the end and has already returned.
  const qsizetype i = somas_.em(std::max<qint64>(0, y - topo()));
  ancoraId_ = (*lista_)[i].id;
  // From the message itself, below its day separator, which an older page may take away.
  ancoraDesvio_ = y - yDe(i) - separadorDe(i);
}

int VistaMensagens::separadorDe(qsizetype i) const {
  return linhas_[size_t(i)].separador ? 2 * kSeparador + metricas_.altura : 0;
}

void VistaMensagens::aplicarAncora() {
  QScrollBar* b = verticalScrollBar();
  ajustando_ = true;
  if (ancoraFim_ || !lista_) {
    b->setValue(b->maximum());
  } else {
    const qsizetype i = lista_->posicao(ancoraId_);
    // If the anchor's message is no longer in the list, the bar keeps the value it has.
    if (i >= 0)
      b->setValue(
          int(std::clamp<qint64>(yDe(i) + separadorDe(i) + ancoraDesvio_, 0, b->maximum())));
  }
  ajustando_ = false;
}

void VistaMensagens::rolarParaFim() {
  ancoraFim_ = true;
  aplicarAncora();
  viewport()->update();
}

bool VistaMensagens::noFim() const {
  return verticalScrollBar()->value() >= verticalScrollBar()->maximum() - 1;
}

void VistaMensagens::scrollContentsBy(int, int) {
  // A movement not made by this class's own adjustments comes from the user or the keyboard, so it
  // sets the new place to hold.
  if (!ajustando_) guardarAncora();
  viewport()->update();
}

void VistaMensagens::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  // Wrapping depends on the width, so a change of height alone keeps the layouts and the measured
  // heights.
  if (larguraCache_ != viewport()->width()) {
    larguraCache_ = viewport()->width();
    cache_.clear();
    medir();
    if (lista_) {
      for (qsizetype i = 0; i < lista_->tamanho(); ++i) {
        alturas_[size_t(i)] = estimar(i);
        medidas_[size_t(i)] = false;
      }
      somas_.reconstruir(alturas_);
    }
  }
  ajustarBarra();
  aplicarAncora();
}

std::pair<qsizetype, qsizetype> VistaMensagens::visiveis() const {
  if (!lista_ || lista_->vazia()) return {-1, -1};
  const qint64 y0 = verticalScrollBar()->value();
  const qint64 y1 = y0 + viewport()->height();
  const qint64 base = yDe(0);
  // Positions are taken from the first row's top, so the slack and the button are already out of
  // the sum. Points above it are counted as the first row, and those below the last as the last.
  const qsizetype a = somas_.em(std::max<qint64>(0, y0 - base));
  const qsizetype b = somas_.em(std::max<qint64>(0, y1 - base));
  return {a, b};
}

void VistaMensagens::corrigirVisiveis() {
  if (!lista_) return;
  // Correcting a height moves the rows after it and can bring unmeasured ones into view, so the
  // range is computed again after each pass. It ends when a pass changes nothing, and 6 passes
  // bound the work of one paint; rows still estimated then wait for the next.
  for (int volta = 0; volta < 6; ++volta) {
    const auto [a, b] = visiveis();
    if (a < 0) return;
    bool corrigiu = false;
    for (qsizetype i = a; i <= b; ++i) {
      if (medidas_[size_t(i)]) continue;
      const int h = dispor(i).altura;
      medidas_[size_t(i)] = true;
      if (h != alturas_[size_t(i)]) {
        // The difference is taken from the old height, so this must come before the line that
        // overwrites it.
        somas_.mudar(i, h - alturas_[size_t(i)]);
        alturas_[size_t(i)] = h;
        corrigiu = true;
      }
    }
    if (!corrigiu) return;
    ajustarBarra();
    // Puts the anchored message back where it was, so corrections above it don't make the text
    // jump.
    aplicarAncora();
  }
}

QRect VistaMensagens::retangulo(qsizetype i) const {
  if (!lista_ || i < 0 || i >= lista_->tamanho()) return {};
  // Turns a list position into viewport coordinates; rows above the view have a negative top.
  const qint64 y = yDe(i) - verticalScrollBar()->value();
  return QRect(0, int(y), viewport()->width(), alturas_[size_t(i)]);
}

QRect VistaMensagens::retanguloAnteriores() const {
  if (!anteriores_) return {};
  // Subtracting topo() leaves just the slack, so the button moves down together with a short
  // conversation.
  const qint64 y = yDe(0) - topo() + kMargemTopo - verticalScrollBar()->value();
  return QRect(kMargemLado, int(y), largura(), kAnteriores);
}

qsizetype VistaMensagens::em(QPoint p) const {
  const auto [a, b] = visiveis();
  // With nothing to show, a is -1 and the loop doesn't start.
  for (qsizetype i = a; i >= 0 && i <= b; ++i)
    if (retangulo(i).contains(p)) return i;
  return -1;
}

// --- Painting ----------------------------------------------------------------------------------

void VistaMensagens::paintEvent(QPaintEvent*) {
  // Has to come first: it may change heights and the scroll position, and everything below reads
  // both.
  corrigirVisiveis();
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  const tema::Lume lume = tema::Lume::de(this);
  const QPalette pal = palette();
  const QColor texto = pal.color(QPalette::WindowText);
  const QFont base = font();
  const QFontMetrics fm(base);
  const qreal dpr = devicePixelRatioF();

  if (anteriores_) {
    const QRect r = retanguloAnteriores();
    if (r.bottom() >= 0) {
      p.setPen(Qt::NoPen);
      p.setBrush(lume.campo);
      p.drawRoundedRect(r, tema::medida::raioCampo, tema::medida::raioCampo);
      const QString rotulo = carregandoAnteriores_
                                 ? QStringLiteral("Carregando…")
                                 : QStringLiteral("Carregar mensagens anteriores");
      const QColor cor = carregandoAnteriores_ ? lume.textoSuave : lume.destaque;
      const int w = fm.horizontalAdvance(rotulo) + 26;
      const QRect caixa(r.center().x() - w / 2, r.top(), w, r.height());
      p.drawPixmap(QRect(caixa.left(), r.center().y() - 9, 18, 18),
                   visual::pixmapIcone(QStringLiteral("schedule"), cor, 18, dpr));
      p.setPen(cor);
      p.drawText(caixa.adjusted(26, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, rotulo);
    }
  }

  const auto [a, b] = visiveis();
  if (a < 0) return;
  // The drag may have gone upwards, so the two ends are put in list order before they are compared
  // with rows.
  const Ponto selA = selInicio_ && selFim_ ? std::min(*selInicio_, *selFim_) : Ponto{};
  const Ponto selB = selInicio_ && selFim_ ? std::max(*selInicio_, *selFim_) : Ponto{};
  const bool temSel = selInicio_ && selFim_ && selA != selB;

  for (qsizetype i = a; i <= b; ++i) {
    const Mensagem& m = (*lista_)[i];
    const Linha& l = linhas_[size_t(i)];
    const Disposicao& d = dispor(i);
    const QRect linha = retangulo(i);
    p.save();
    // New rows fade in and rise into place: halfway, at 0.5, a row is half opaque and 3 pixels
    // low.
    if (entrando_.contains(m.id) && entrada_ < 1) {
      p.setOpacity(entrada_);
      p.translate(0, 6 * (1 - entrada_));
    }
    // From here to the restore, y counts from the row's top, which is what the layout's values
    // expect.
    p.translate(0, linha.top());
    if (l.separador) {
      const QString rotulo = dia(*l.separador, hoje_);
      const int y = kSeparador + fm.height() / 2;
      const int w = fm.horizontalAdvance(rotulo) + 24;
      const int cx = viewport()->width() / 2;
      p.setPen(QPen(lume.borda, 1));
      // The line is drawn in two halves that leave the label's width free, so no background is
      // needed behind the text.
      p.drawLine(kMargemLado, y, cx - w / 2, y);
      p.drawLine(cx + w / 2, y, viewport()->width() - kMargemLado, y);
      p.setPen(lume.textoSuave);
      p.setFont(visual::fonte(12, 600));
      p.drawText(QRect(cx - w / 2, kSeparador, w, fm.height()), Qt::AlignCenter, rotulo);
      p.setFont(base);
    }
    const bool minha = m.minha == true;
    QColor corTexto = texto;
    if (estilo_ == Estilo::canal) {
      if (!l.continuacao) {
        const QRectF circulo(kMargemLado, d.yConteudo, kAvatar, kAvatar);
        QPixmap foto;
        const QUrl url(m.avatar);
        if (!m.avatar.isEmpty() && visual::Imagens::aceita(url)) {
          // Noted before the request, so that when the store reports this address the view knows
          // to repaint.
          pedidas_.insert(url);
          foto = imagens_.imagem(url, circulo.size(), dpr, visual::Imagens::Ajuste::cobrir);
        }
        p.setPen(Qt::NoPen);
        // The coloured disc is drawn in either case. Initials cover it until a picture is there,
        // so a slow or missing picture doesn't leave a hole.
        p.setBrush(visual::corDoNome(d.autor));
        p.drawEllipse(circulo);
        if (!foto.isNull()) {
          QPainterPath forma;
          forma.addEllipse(circulo);
          p.save();
          p.setClipPath(forma);
          p.drawPixmap(circulo, foto, QRectF(foto.rect()));
          p.restore();
        } else {
          p.setFont(visual::fonteFixa(0.72 * kAvatar / 2, 600));
          p.setPen(QColor::fromRgba(tema::cor::sobreImagem));
          p.drawText(circulo, Qt::AlignCenter, visual::iniciais(d.autor));
        }
        QFont negrito = base;
        negrito.setWeight(QFont::DemiBold);
        p.setFont(negrito);
        const QFontMetrics fmn(negrito);
        const int x = kMargemLado + kAvatar + kVao;
        const QFont pequena = visual::fonte(12);
        const int larguraHora = QFontMetrics(pequena).horizontalAdvance(d.hora);
        // The time has priority: its width and a gap of 8 are taken off first, and a long name is
        // cut with an ellipsis.
        const QString nome = fmn.elidedText(
            d.autor, Qt::ElideRight, std::max(0, largura() - kAvatar - kVao - larguraHora - 8));
        p.setPen(minha ? lume.destaque : texto);
        p.drawText(QPoint(x, d.yConteudo + fmn.ascent()), nome);
        p.setFont(pequena);
        p.setPen(lume.textoSuave);
        p.drawText(QPoint(x + fmn.horizontalAdvance(nome) + 8, d.yConteudo + fmn.ascent()), d.hora);
        p.setFont(base);
      }
    } else {
      QPainterPath forma;
      const QRectF r = d.bolha;
      const double g = 16, pq = 4;
      // The lower corner on the speaker's side gets the small radius: right for one's own
      // messages, left for the others.
      const double tl = g, tr = g, br = minha ? pq : g, bl = minha ? g : pq;
      forma.moveTo(r.left() + tl, r.top());
      forma.lineTo(r.right() - tr, r.top());
      forma.quadTo(r.right(), r.top(), r.right(), r.top() + tr);
      forma.lineTo(r.right(), r.bottom() - br);
      forma.quadTo(r.right(), r.bottom(), r.right() - br, r.bottom());
      forma.lineTo(r.left() + bl, r.bottom());
      forma.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - bl);
      forma.lineTo(r.left(), r.top() + tl);
      forma.quadTo(r.left(), r.top(), r.left() + tl, r.top());
      p.setPen(Qt::NoPen);
      p.setBrush(minha ? lume.destaque : lume.campo);
      p.drawPath(forma);
      if (minha) corTexto = lume.sobreDestaque;
      if (!m.minha) {
        QFont negrito = base;
        negrito.setWeight(QFont::DemiBold);
        p.setFont(negrito);
        p.setPen(texto);
        p.drawText(QPointF(r.left() + kBolhaX, r.top() + kBolhaY + fm.ascent()),
                   fm.elidedText(d.autor, Qt::ElideRight, int(r.width()) - 2 * kBolhaX));
        p.setFont(base);
      }
      if (!d.hora.isEmpty()) {
        p.save();
        // Multiplied with the current opacity, so the time also fades in with a new row instead of
        // showing at once.
        p.setOpacity(p.opacity() * 0.8);
        p.setFont(visual::fonte(11));
        p.setPen(minha ? lume.sobreDestaque : lume.textoSuave);
        p.drawText(QRect(int(r.left()) + kBolhaX, d.yHora, int(r.width()) - 2 * kBolhaX,
                         QFontMetrics(visual::fonte(11)).height()),
                   Qt::AlignRight | Qt::AlignVCenter, d.hora);
        p.restore();
      }
    }
    if (d.texto) {
      QList<QTextLayout::FormatRange> sel;
      if (temSel && i >= selA.mensagem && i <= selB.mensagem) {
        QTextLayout::FormatRange f;
        // The first message is marked from its start point, the last up to its end point, and
        // those between in full. For a selection from message 2 at 3 to message 4 at 5, message 3
        // is marked whole.
        f.start = i == selA.mensagem ? selA.posicao : 0;
        f.length = (i == selB.mensagem ? selB.posicao : int(m.corpo.size())) - f.start;
        f.format.setBackground(pal.color(QPalette::Highlight));
        f.format.setForeground(pal.color(QPalette::HighlightedText));
        sel.append(f);
      }
      p.setPen(corTexto);
      d.texto->draw(&p, d.origemTexto, sel);
    }
    for (qsizetype k = 0; k < m.anexos.size(); ++k) {
      const Anexo& an = m.anexos[k];
      // The cards are 52 + 6 = 58 apart. anexoEm repeats this geometry, so a change here has to be
      // made there too or clicks miss the card.
      const QRectF c(d.xCartoes, d.yCartoes + k * (kCartaoAltura + kCartaoVao), d.larguraCartao,
                     kCartaoAltura);
      p.setPen(QPen(lume.borda, 1));
      p.setBrush(lume.campo);
      p.drawRoundedRect(c.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
      const QColor corIcone = an.tipo.contains(QLatin1String("pdf"))        ? lume.vermelho
                              : an.tipo.startsWith(QLatin1String("image/")) ? lume.ciano
                                                                            : lume.destaque;
      p.drawPixmap(QRectF(c.left() + 12, c.center().y() - 12, 24, 24),
                   visual::pixmapIcone(iconeDoTipo(an.tipo), corIcone, 24, dpr), QRectF());
      p.drawPixmap(QRectF(c.right() - 30, c.center().y() - 9, 18, 18),
                   visual::pixmapIcone(QStringLiteral("download"), lume.textoSuave, 18, dpr),
                   QRectF());
      const QFont nomeF = visual::fonte(13, 600);
      p.setFont(nomeF);
      p.setPen(pal.color(QPalette::WindowText));
      // Leaves 48 on the left for the type icon and 40 on the right for the download icon: a card
      // of 300 has 212 for the name.
      const int larguraNome = int(c.width()) - 48 - 40;
      p.drawText(QPointF(c.left() + 48, c.top() + 22),
                 QFontMetrics(nomeF).elidedText(an.nome, Qt::ElideRight, larguraNome));
      p.setFont(visual::fonte(12));
      p.setPen(lume.textoSuave);
      p.drawText(QPointF(c.left() + 48, c.top() + 40), tamanho(an.tamanho));
      p.setFont(base);
    }
    // The frame appears for keyboard use only; a mouse press clears focoPorTeclado_.
    if (i == atual_ && hasFocus() && focoPorTeclado_) {
      p.setPen(QPen(lume.destaque, 1.5));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(
          QRectF(4, d.yConteudo - 1, viewport()->width() - 8, linha.height() - d.yConteudo + 1), 8,
          8);
    }
    p.restore();
  }
}

// --- Hit-testing, selection, links -------------------------------------------------------------

std::optional<VistaMensagens::Ponto> VistaMensagens::pontoEm(QPoint p) const {
  const qsizetype i = em(p);
  if (i < 0) {
    const auto [a, b] = visiveis();
    if (a < 0) return std::nullopt;
    // Above or below every message: the start of the first or the end of the last in view.
    if (p.y() < retangulo(a).top()) return Ponto{a, 0};
    return Ponto{b, int((*lista_)[b].corpo.size())};
  }
  const Disposicao& d = dispor(i);
  if (!d.texto) return Ponto{i, 0};
  // Goes from viewport to layout coordinates by taking away both the row's top and the text's
  // origin inside the row.
  const QPointF q = QPointF(p) - QPointF(d.origemTexto) - QPointF(0, retangulo(i).top());
  // A point on the separator, the name or the space above the text counts as the start of the
  // message.
  if (q.y() < 0) return Ponto{i, 0};
  for (int k = 0; k < d.texto->lineCount(); ++k) {
    const QTextLine l = d.texto->lineAt(k);
    // The last line also takes points below it, such as those over attachments, so a drag can end
    // there.
    if (q.y() < l.y() + l.height() || k == d.texto->lineCount() - 1)
      return Ponto{i, l.xToCursor(q.x())};
  }
  return Ponto{i, int((*lista_)[i].corpo.size())};
}

std::optional<QUrl> VistaMensagens::linkEm(QPoint p) const {
  const qsizetype i = em(p);
  if (i < 0) return std::nullopt;
  const Disposicao& d = dispor(i);
  if (!d.texto) return std::nullopt;
  const QPointF q = QPointF(p) - QPointF(d.origemTexto) - QPointF(0, retangulo(i).top());
  for (int k = 0; k < d.texto->lineCount(); ++k) {
    const QTextLine l = d.texto->lineAt(k);
    if (q.y() < l.y() || q.y() >= l.y() + l.height()) continue;
    // The empty space to the right of a short line isn't part of a link, even though the nearest
    // character may be.
    if (q.x() < 0 || q.x() > l.naturalTextWidth()) return std::nullopt;
    // Asks for the character under the pointer rather than the nearest gap between two. Otherwise
    // the right half of a link's last letter would count as outside.
    const int pos = l.xToCursor(q.x(), QTextLine::CursorOnCharacter);
    for (const Trecho& t : d.trechos)
      if (t.tipo == Trecho::Tipo::link && pos >= t.inicio && pos < t.inicio + t.tamanho)
        return QUrl(t.alvo, QUrl::StrictMode);
  }
  return std::nullopt;
}

std::optional<Anexo> VistaMensagens::anexoEm(QPoint p) const {
  const qsizetype i = em(p);
  if (i < 0) return std::nullopt;
  const Mensagem& m = (*lista_)[i];
  const Disposicao& d = dispor(i);
  const int top = retangulo(i).top();
  for (qsizetype k = 0; k < m.anexos.size(); ++k) {
    const QRect c(d.xCartoes, top + d.yCartoes + int(k) * (kCartaoAltura + kCartaoVao),
                  d.larguraCartao, kCartaoAltura);
    if (c.contains(p)) return m.anexos[k];
  }
  return std::nullopt;
}

void VistaMensagens::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(e);
  // Cleared before setFocus, whose mouse reason makes focusInEvent leave it alone.
  focoPorTeclado_ = false;
  setFocus(Qt::MouseFocusReason);
  pressionado_ = e->position().toPoint();
  // A press on the button for older messages must not start a selection; the release decides
  // whether it was a click.
  if (retanguloAnteriores().contains(pressionado_)) return;
  selInicio_ = pontoEm(pressionado_);
  // Both ends begin at the same point, which is an empty selection until the mouse moves.
  selFim_ = selInicio_;
  arrastando_ = true;
  if (const qsizetype i = em(pressionado_); i >= 0) atual_ = i;
  viewport()->update();
}

void VistaMensagens::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  if (arrastando_) {
    // Only the end follows the mouse; the start stays, so the order of the two may be reversed.
    selFim_ = pontoEm(p);
    viewport()->update();
    return;
  }
  const bool mao = linkEm(p) || anexoEm(p) || retanguloAnteriores().contains(p);
  viewport()->setCursor(mao ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

void VistaMensagens::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(e);
  arrastando_ = false;
  const QPoint p = e->position().toPoint();
  // Beyond the system's drag distance the gesture was a selection, so it must not open a link or
  // save a file on release.
  if ((p - pressionado_).manhattanLength() > QApplication::startDragDistance()) return;
  // Both the press and the release must be on the button, and while a page is loading a further
  // click asks for nothing.
  if (retanguloAnteriores().contains(p) && retanguloAnteriores().contains(pressionado_)) {
    if (!carregandoAnteriores_) Q_EMIT pedirAnteriores();
    return;
  }
  selInicio_.reset();
  selFim_.reset();
  viewport()->update();
  if (const auto url = linkEm(p))
    Q_EMIT abrirLink(*url);
  else if (const auto a = anexoEm(p))
    Q_EMIT salvarAnexo(*a);
}

void VistaMensagens::mouseDoubleClickEvent(QMouseEvent* e) {
  // A double click selects the word under it.
  const auto ponto = pontoEm(e->position().toPoint());
  if (!ponto) return;
  const QString& t = (*lista_)[ponto->mensagem].corpo;
  int a = ponto->posicao, b = ponto->posicao;
  while (a > 0 && t[a - 1].isLetterOrNumber()) --a;
  while (b < t.size() && t[b].isLetterOrNumber()) ++b;
  selInicio_ = Ponto{ponto->mensagem, a};
  selFim_ = Ponto{ponto->mensagem, b};
  arrastando_ = false;
  viewport()->update();
}

QString VistaMensagens::selecionado() const {
  if (!selInicio_ || !selFim_ || !lista_) return {};
  const Ponto a = std::min(*selInicio_, *selFim_), b = std::max(*selInicio_, *selFim_);
  QStringList partes;
  for (qsizetype i = a.mensagem; i <= b.mensagem && i < lista_->tamanho(); ++i) {
    const QString& t = (*lista_)[i].corpo;
    const int de = i == a.mensagem ? a.posicao : 0;
    const int ate = i == b.mensagem ? b.posicao : int(t.size());
    // Messages without selected text add no piece, so one that has just a file leaves no blank
    // line in the copy.
    if (ate > de) partes << t.mid(de, ate - de);
  }
  return partes.join(u'\n');
}

void VistaMensagens::selecionarTudo() {
  if (!lista_ || lista_->vazia()) return;
  selInicio_ = Ponto{0, 0};
  selFim_ = Ponto{lista_->tamanho() - 1, int((*lista_)[lista_->tamanho() - 1].corpo.size())};
  viewport()->update();
}

// --- Keyboard and accessibility ----------------------------------------------------------------

void VistaMensagens::definirAtual(qsizetype i) {
  if (!lista_ || lista_->vazia()) return;
  focoPorTeclado_ = true;
  // The limits make a step past either end stay on the first or last message, so callers may pass
  // -1 or the size.
  atual_ = std::clamp<qsizetype>(i, 0, lista_->tamanho() - 1);
  // Into view: its top under the viewport's top, or its bottom above the viewport's bottom.
  QRect r = retangulo(atual_);
  QScrollBar* b = verticalScrollBar();
  if (r.top() < 0)
    b->setValue(b->value() + r.top());
  else if (r.bottom() > viewport()->height())
    b->setValue(b->value() + r.bottom() - viewport()->height());
  // The row may have been scrolled to by an estimated height. Once the rows in view are measured,
  // its top is checked again, so the beginning of a message taller than the view is what shows.
  corrigirVisiveis();
  r = retangulo(atual_);
  if (r.top() < 0) b->setValue(b->value() + r.top());
  viewport()->update();
  anunciarAtual();
}

void VistaMensagens::anunciarAtual() {
  if (!QAccessible::isActive() || atual_ < 0) return;
  const auto [a, b] = visiveis();
  if (a < 0 || atual_ < a || atual_ > b) return;
  QAccessibleEvent ev(this, QAccessible::Focus);
  // The child number counts from the first row in view, as in AcessivelLista, which is why a row
  // out of view isn't announced.
  ev.setChild(int(atual_ - a));
  QAccessible::updateAccessibility(&ev);
}

QString VistaMensagens::descricao(qsizetype i) const {
  // The empty text for an invalid position also covers -1, so copying with no current message
  // changes nothing on the clipboard.
  if (!lista_ || i < 0 || i >= lista_->tamanho()) return {};
  const Mensagem& m = (*lista_)[i];
  QStringList partes;
  // Builds what a screen reader says, and what is copied without a selection, for example "Equipe,
  // Hoje às 09:05, Bom dia, Arquivo nota.pdf, 2 KB".
  partes << (m.autor.trimmed().isEmpty() ? QStringLiteral("Mensagem") : m.autor.trimmed());
  if (m.temInstante) {
    const QDate data = dataLocal(m.instante);
    partes << dia(data, hoje_) + QStringLiteral(" às ") + horaDe(m);
  }
  if (!m.corpo.isEmpty()) partes << m.corpo;
  for (const Anexo& a : m.anexos)
    partes << QStringLiteral("Arquivo ") + a.nome + QStringLiteral(", ") + tamanho(a.tamanho);
  return partes.join(QStringLiteral(", "));
}

void VistaMensagens::keyPressEvent(QKeyEvent* e) {
  if (e->matches(QKeySequence::Copy)) {
    const QString s = selInicio_ ? selecionado() : descricao(atual_);
    if (!s.isEmpty()) QGuiApplication::clipboard()->setText(s);
    return;
  }
  if (e->matches(QKeySequence::SelectAll)) return selecionarTudo();
  if (!lista_ || lista_->vazia()) return QAbstractScrollArea::keyPressEvent(e);
  const qsizetype n = lista_->tamanho();
  // With no current message the keys start from the last one: Up picks it directly, and Down goes
  // one past it and is brought back by definirAtual.
  const qsizetype agora = atual_ < 0 ? n - 1 : atual_;
  switch (e->key()) {
    case Qt::Key_Up:
      return definirAtual(atual_ < 0 ? n - 1 : agora - 1);
    case Qt::Key_Down:
      return definirAtual(agora + 1);
    case Qt::Key_Home:
      if (e->modifiers() & Qt::ControlModifier) return definirAtual(0);
      break;
    case Qt::Key_End:
      if (e->modifiers() & Qt::ControlModifier) {
        definirAtual(n - 1);
        // Needed after definirAtual, which may show the top of a tall last message. This goes to
        // the real end and keeps the view there as messages arrive.
        return rolarParaFim();
      }
      break;
    case Qt::Key_PageUp: {
      const auto [a, b] = visiveis();
      Q_UNUSED(b);
      // Goes to the first row in view, or one further up when already there. With row 10 current
      // and row 5 first in view it goes to 5, and from 5 to 4.
      return definirAtual(std::max<qsizetype>(0, std::min(agora - 1, a)));
    }
    case Qt::Key_PageDown: {
      const auto [a, b] = visiveis();
      Q_UNUSED(a);
      return definirAtual(std::max(agora + 1, b));
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter takes the first attachment of the current message; without one the key goes on to
      // the base class.
      if (atual_ >= 0 && !(*lista_)[atual_].anexos.isEmpty())
        return Q_EMIT salvarAnexo((*lista_)[atual_].anexos.front());
      break;
    default:
      break;
  }
  QAbstractScrollArea::keyPressEvent(e);
}

void VistaMensagens::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  if (e->reason() != Qt::MouseFocusReason) focoPorTeclado_ = true;
  // Tabbing in starts at the last row in view, so the focus doesn't scroll the list.
  if (atual_ < 0 && lista_ && !lista_->vazia()) atual_ = visiveis().second;
  viewport()->update();
  anunciarAtual();
}

bool VistaMensagens::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::FocusOut) viewport()->update();
  return QAbstractScrollArea::viewportEvent(e);
}

void VistaMensagens::changeEvent(QEvent* e) {
  // Colours and fonts are part of the cached layouts.
  if (e->type() == QEvent::PaletteChange || e->type() == QEvent::FontChange ||
      e->type() == QEvent::StyleChange) {
    cache_.clear();
    if (lista_) {
      medir();
      // The old heights stay as estimates and still match somas_. Each row is laid out again and
      // corrected when it next comes into view.
      std::fill(medidas_.begin(), medidas_.end(), false);
    }
    viewport()->update();
  }
  QAbstractScrollArea::changeEvent(e);
}

} // namespace canais
