/*
 * The team screen: it loads the channel catalog, keeps the chosen text channel and the voice
 * session in view, and arranges the voice list, the stage and the chat for the width at hand.
 * Loads come from a timer, service events, buttons and finished actions; atualizar fetches,
 * aplicar or ocorreu changes the state, and desenhar brings the widgets in line with it. desenhar
 * can be called at any time, since its steps compare with what is already shown. Disposicao::para
 * holds the width rules, BarraCanais paints a row of channel chips, and the chat widget exists
 * just while it is wanted, its draft being kept outside it.
 */
#include "canais/equipe.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "canais/chat.h"
#include "canais/chat_rascunhos.h"
#include "canais/criar.h"
#include "canais/inicio_empresa.h"
#include "canais/voz.h"
#include "contexto.h"
#include "eventos.h"
#include "nucleo/guarda.h"
#include "sessao.h"
#include "tema.h"
#include "visual/animacao.h"
#include "visual/avatar.h"
#include "visual/estilo.h"
#include "visual/icones.h"
#include "visual/lume.h"
#include "visual/relogio_animacao.h"

using namespace std::chrono_literals;

namespace canais {

namespace {

constexpr int kAlturaBarra = 56;
constexpr int kAlturaChip = 36;
constexpr int kEntreChips = 8;
// Applied on both sides of a chip, so the text of a plain chip sits between 24 pixels of padding.
constexpr int kMargemChip = 12;
const QString kTentar = QStringLiteral(" Tentar novamente");

// The service refused the token.
nucleo::Tarefa<> sairDaSessao(QPointer<Sessao> sessao) {
  // The coroutine holds the session weakly and nothing of the view, so signing out can go on after
  // the view that started it is gone.
  if (sessao) co_await sessao->sairRecusada();
}

// The highlight of the voice stage: the primary colour, unless it is plain white or near black.
QColor destaqueDoPalco(const tema::Esquema& e) {
  // The comparison covers the whole ARGB value. For the two exact colours a violet is used
  // instead, a light one on a dark scheme and a dark one on a light scheme.
  const QRgb p = e.primary.rgba();
  if (p == 0xFFFFFFFF || p == 0xFF111111)
    return QColor::fromRgba(e.escuro() ? 0xFFC4BAFF : 0xFF57429B);
  return e.primary;
}

// Linear mix per channel: t = 0 gives a, t = 1 gives b, and the result is opaque whatever the
// alpha of the inputs. Black mixed with white at 0.04 is a grey of about 10 out of 255.
QColor misturar(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                          float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t), 1.0F);
}

// medir and paintEvent both take the font from here, so the measured width of a chip fits the text
// that is painted.
QFont fonteChip(bool voz) {
  return visual::fonte(voz ? 14 : 13, 600);
}

// The little eye of a read-only channel.
void pintarOlho(QPainter& p, const QRectF& r, const QColor& cor) {
  p.save();
  p.setPen(QPen(cor, 1.4));
  p.setBrush(Qt::NoBrush);
  QPainterPath olho;
  const QPointF c = r.center();
  olho.moveTo(r.left(), c.y());
  // The control point lies outside the rectangle, yet the curve stays within it: for a height of 8
  // it is at -1.2 and the lid peaks at 0.25·4 + 0.5·(-1.2) + 0.25·4 = 1.4.
  olho.quadTo(c.x(), r.top() - r.height() * 0.15, r.right(), c.y());
  olho.quadTo(c.x(), r.bottom() + r.height() * 0.15, r.left(), c.y());
  p.drawPath(olho);
  p.setBrush(cor);
  p.drawEllipse(c, r.height() * 0.18, r.height() * 0.18);
  p.restore();
}

// The equaliser of the room the person is in.
void pintarEqualizador(QPainter& p, const QRectF& r, const QColor& cor) {
  // Three bars on a grid of four steps, standing on the bottom edge. In the 14 by 12 area that the
  // voice chip passes, a step is 3.5, the bars start at 1.75, 5.25 and 8.75, and they are 6.6, 12
  // and 8.4 high.
  const double passo = r.width() / 4;
  const double alturas[] = {0.55, 1.0, 0.7};
  for (int i = 0; i < 3; ++i) {
    const double h = r.height() * alturas[i];
    p.fillRect(QRectF(r.left() + passo * (i + 0.5), r.bottom() - h, passo * 0.7, h), cor);
  }
}

// The plain composer shown until the channel chat lands: keeps the draft, tells when the channel
// is read-only.
class ChatSimples final : public QWidget {
public:
  ChatSimples(const Canal& canal, QHash<QString, QString>& rascunhos, QWidget* pai) : QWidget(pai) {
    setObjectName(QStringLiteral("chat"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(12, 8, 12, 12);
    l->addStretch(1);
    // Without the right to write there is no field at all, and a draft stored earlier for this
    // channel stays untouched.
    if (!canal.pode(Direito::escrever)) {
      auto* s = new QLabel(QStringLiteral("Somente leitura neste canal."), this);
      s->setObjectName(QStringLiteral("somenteLeitura"));
      s->setProperty("tom", QStringLiteral("suave"));
      s->setAlignment(Qt::AlignCenter);
      l->addWidget(s);
      return;
    }
    auto* campo = new QLineEdit(this);
    campo->setObjectName(QStringLiteral("compositor"));
    campo->setPlaceholderText(QStringLiteral("Mensagem em #") + canal.nome());
    // Filled in before the signal is connected, so restoring a draft does not write it back.
    campo->setText(rascunhos.value(canal.id()));
    // The map belongs to the team view, which outlives this chat.
    QHash<QString, QString>* mapa = &rascunhos;
    // The draft is stored on each edit, so the widget can be deleted at any moment without a save
    // step. The id is captured by value because canal is just a reference held during
    // construction. A text of blanks removes the entry instead of storing it.
    connect(campo, &QLineEdit::textChanged, this, [mapa, id = canal.id()](const QString& t) {
      if (t.trimmed().isEmpty())
        mapa->remove(id);
      else
        mapa->insert(id, t);
    });
    l->addWidget(campo);
  }
};

// The voice stage until the voice room views land: the invitation to choose a room, or the room.
class PalcoSimples final : public QWidget {
public:
  explicit PalcoSimples(QWidget* pai) : QWidget(pai) {
    setObjectName(QStringLiteral("palco"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(12, 12, 12, 12);
    l->addStretch(1);
    icone_ = new QLabel(this);
    icone_->setAlignment(Qt::AlignCenter);
    titulo_ = new QLabel(this);
    titulo_->setAlignment(Qt::AlignCenter);
    visual::definirTexto(titulo_, visual::Texto::tituloMedio);
    dica_ = new QLabel(QStringLiteral("Você entra com o microfone desligado."), this);
    dica_->setAlignment(Qt::AlignCenter);
    dica_->setProperty("tom", QStringLiteral("suave"));
    l->addWidget(icone_);
    l->addWidget(titulo_);
    l->addWidget(dica_);
    l->addStretch(1);
  }
  // Called from Equipe::dispor on each layout, so the icon follows the current theme and screen
  // scale. A known room shows its name, a busy session without a room shows that it is connecting,
  // and anything else shows the invitation.
  void definir(const Voz* voz) {
    const tema::Tema t = visual::temaAtual(this);
    icone_->setPixmap(visual::pixmapIcone(QStringLiteral("headphones"), destaqueDoPalco(t.esquema),
                                          42, devicePixelRatioF()));
    const bool ocupado = voz && voz->ocupado();
    if (voz && voz->canal()) {
      titulo_->setText(voz->canal()->nome());
      dica_->hide();
    } else {
      titulo_->setText(ocupado ? QStringLiteral("Conectando…")
                               : QStringLiteral("Escolha um canal de voz"));
      // Sets the hint both ways, because the branch for a known room has hidden it and leaving the
      // room must bring it back.
      dica_->setVisible(!ocupado);
    }
  }

private:
  QLabel* icone_;
  QLabel* titulo_;
  QLabel* dica_;
};

// The chat panel's card: its own surface tone, radius 12, a one-pixel outline.
class PainelChat final : public QFrame {
public:
  using QFrame::QFrame;

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const tema::Tema t = visual::temaAtual(this);
    // In dark themes 4% white lifts the card slightly above the surface; in light themes 92% white
    // makes it nearly white.
    const QColor fundo = misturar(t.esquema.surface, Qt::white, t.escuro() ? 0.04 : 0.92);
    p.setPen(QPen(t.esquema.outlineVariant, 1));
    p.setBrush(fundo);
    // The half-pixel inset centres the one-pixel pen on whole pixels, which keeps the straight
    // edges sharp and inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  }
};

// The scrim under the voice list that opens over the content.
class Veu final : public QWidget {
public:
  Veu(std::function<void()> fechar, QWidget* pai) : QWidget(pai), fechar_(std::move(fechar)) {}

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QColor c = visual::temaAtual(this).esquema.scrim;
    c.setAlphaF(0.18F);
    p.fillRect(rect(), c);
  }
  void mousePressEvent(QMouseEvent* e) override {
    // Accepting the press keeps it from travelling on to the parent widget, so a click on the
    // scrim does nothing but close the list.
    e->accept();
    if (fechar_) fechar_();
  }

private:
  std::function<void()> fechar_;
};

// The button shows an icon without text, so the hint also serves as its accessible name.
QToolButton* botaoIcone(const QString& dica, QWidget* pai) {
  auto* b = new QToolButton(pai);
  b->setToolTip(dica);
  b->setAccessibleName(dica);
  b->setAutoRaise(true);
  b->setIconSize(QSize(20, 20));
  return b;
}

// A compact fingerprint of what the voice list depends on: the rooms as the service sent them, the
// current room and whether the session is busy. QJsonObject keeps its keys sorted, so equal state
// gives equal bytes and desenharListaDeVoz can compare them. Any new input to that list has to be
// added here, or a change in it will not be drawn.
QByteArray resumoDaVoz(const Catalogo* c, const Voz* voz) {
  QJsonObject o;
  if (c) o.insert(QStringLiteral("v"), c->resposta().value(QLatin1String("voice_channels")));
  if (voz && voz->canal()) o.insert(QStringLiteral("c"), voz->canal()->id());
  o.insert(QStringLiteral("o"), voz && voz->ocupado());
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

// --- Layout ------------------------------------------------------------------------------------

Disposicao Disposicao::para(int largura, const Estado& e) {
  // A pure function of width and flags, so the layout can be worked out without widgets. At 1280
  // with both panels open, the list is 0.19·1280 = 243 wide and the chat 0.29·1280 = 371. At 1000
  // the list lies over the content, min(1000, 300) - 16 = 284 wide, and the chat is raised from
  // 290 to its minimum of 335.
  Disposicao d;
  const double v = largura;
  d.estreito = largura < 860;
  d.sobreposta = largura < 1080 || e.apresentando || e.ampliado;
  // The overlay and the fixed list have separate switches: narrowing the window does not pop the
  // overlay open, and widening it again finds the fixed list as it was left.
  d.listaVisivel = e.versao2 && (d.sobreposta ? e.sobreAberta : e.listaFixa);
  // Without versao2 there is no voice part, so the chat is the whole content and cannot be hidden.
  d.chatVisivel = e.chatMostrado || !e.versao2;
  // The 16 pixels are the inset of 8 on either side that dispor gives the overlaid list.
  d.larguraLista = d.sobreposta ? std::min(largura, 300) - 16
                                : int(std::round(std::clamp(0.19 * v, 210.0, 265.0)));
  d.larguraChat =
      (d.estreito || !e.versao2) ? largura : int(std::round(std::clamp(0.29 * v, 335.0, 440.0)));
  return d;
}

// --- Chip bar ----------------------------------------------------------------------------------

BarraCanais::BarraCanais(bool voz, QWidget* pai) : QWidget(pai), voz_(voz) {
  setObjectName(voz ? QStringLiteral("barraVoz") : QStringLiteral("barraTexto"));
  setFixedHeight(kAlturaBarra);
  // Hover colours and the cursor must follow the mouse without a button held down.
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Lets the header squeeze the bar far below the width of its chips; what does not fit is reached
  // by scrolling.
  setMinimumWidth(40);
}

void BarraCanais::definirCanais(const QList<Canal>& canais) {
  // desenhar passes the list on each redraw; an equal list must not cost a new measurement.
  if (canais == canais_) return;
  canais_ = canais;
  medir();
}

void BarraCanais::definirSelecionado(const QString& id) {
  if (id == selecionado_) return;
  selecionado_ = id;
  medir(); // the selected room's icon changes its width
}

void BarraCanais::definirOcupado(bool ocupado) {
  if (ocupado == ocupado_) return;
  ocupado_ = ocupado;
  // Being busy changes which chips are enabled but no width, so the flags are refreshed without
  // measuring again.
  marcar();
  update();
}

// Sets a live count that takes precedence over the catalog's for one room. The map holds at most
// one entry, since it is cleared before an insert. An empty n drops whatever entry there is,
// regardless of id, and returns early when there is none, which makes the reset on each header
// redraw free.
void BarraCanais::definirQuantidade(const QString& id, std::optional<qint64> n) {
  const bool tinha = vivos_.contains(id);
  if (n) {
    if (tinha && vivos_.value(id) == *n) return;
    vivos_.clear();
    vivos_.insert(id, *n);
  } else {
    if (!tinha && vivos_.isEmpty()) return;
    vivos_.clear();
  }
  medir();
}

void BarraCanais::definirSoAcoes(bool sim) {
  if (sim == soAcoes_) return;
  // The bar keeps its place in the header but paints no chips, and retangulo and chipEm stop
  // answering, so invisible chips cannot be clicked.
  soAcoes_ = sim;
  update();
}

void BarraCanais::marcar() {
  for (Chip& c : chips_) {
    c.selecionado = c.canal.id() == selecionado_;
    // A busy voice session disables all voice chips at once; text chips depend on their own access
    // alone.
    c.habilitado = c.canal.acessivel() && !(voz_ && ocupado_);
  }
}

// Rebuilds the chips with their positions and widths in content coordinates, where scrolling does
// not count. A text chip whose name is 60 wide takes 12 + 60 + 12 = 84, so with the first at 8 the
// next starts at 8 + 84 + 8 = 100. A voice chip with the same name adds 24 for its icon, 6 plus
// the digits for a count, and 8 for the slant. paintEvent advances by the same amounts, so the two
// must change together.
void BarraCanais::medir() {
  ++medicoes_;
  chips_.clear();
  chips_.reserve(size_t(canais_.size()));
  const QFont f = fonteChip(voz_);
  const QFontMetricsF m(f);
  const QFontMetricsF mc(visual::fonte(12, 600));
  const double maximo = voz_ ? 150 : 116;
  int x = 8;
  for (const Canal& c : canais_) {
    Chip chip{c, {}, x, 0, false, true, std::nullopt, Chip::Marca::nenhuma};
    chip.texto = m.elidedText(c.nome(), Qt::ElideRight, maximo);
    double w = kMargemChip * 2 + std::min(maximo, std::ceil(m.horizontalAdvance(chip.texto)));
    if (voz_) w += 18 + 6;
    const bool somenteLeitura = !voz_ && c.acessivel() && !c.pode(Direito::escrever);
    // Read-only wins over restricted: such a text channel shows the eye rather than the lock.
    // Voice rooms show just the lock.
    if (c.restrito() || !c.acessivel() || somenteLeitura) {
      chip.marca = somenteLeitura ? Chip::Marca::olho : Chip::Marca::cadeado;
      w += 6 + 14;
    }
    // A room the person cannot enter shows no count. A room without a known count gets none
    // either, which differs from a count of 0.
    if (voz_ && c.acessivel()) {
      chip.quantidade =
          vivos_.contains(c.id()) ? std::optional(vivos_.value(c.id())) : c.quantidade();
      if (chip.quantidade)
        w += 6 + std::ceil(mc.horizontalAdvance(QString::number(*chip.quantidade)));
    }
    if (voz_) w += 8; // the slant
    chip.largura = int(std::ceil(w));
    x += chip.largura + kEntreChips;
    chips_.push_back(std::move(chip));
  }
  // Includes the gap after the last chip, so at the far end of the scroll the same 8 pixels remain
  // as at the start.
  total_ = x;
  // The new chips carry default flags, so selection and access are set again. The old offset is
  // then clamped, because a shorter list may end before it.
  marcar();
  rolarPara(deslocamento_);
  update();
}

// Turns content coordinates into widget coordinates and centres the chip: (56 - 36) / 2 = 10 from
// the top. Painting, hit testing and tooltips all rely on it; an index out of range gives an empty
// rectangle.
QRect BarraCanais::retangulo(int i) const {
  if (soAcoes_ || i < 0 || i >= int(chips_.size())) return {};
  const Chip& c = chips_[size_t(i)];
  return {c.x - deslocamento_, (height() - kAlturaChip) / 2, c.largura, kAlturaChip};
}

QString BarraCanais::dica(int i) const {
  if (i < 0 || i >= int(chips_.size())) return {};
  const Canal& c = chips_[size_t(i)].canal;
  QString inicio;
  if (!c.acessivel())
    inicio = QStringLiteral("Canal restrito");
  else if (!voz_ && !c.pode(Direito::escrever))
    inicio = QStringLiteral("Somente leitura");
  else
    inicio = voz_ ? QStringLiteral("Entrar em") : QStringLiteral("Conversar em");
  return inicio + QStringLiteral(" · ") + c.nome();
}

int BarraCanais::chipEm(QPoint p) const {
  if (soAcoes_) return -1;
  const int x = p.x() + deslocamento_;
  // Chips are in order of x: a binary search keeps thousands of chips cheap.
  auto it = std::upper_bound(chips_.begin(), chips_.end(), x,
                             [](int v, const Chip& c) { return v < c.x; });
  // The chip before the bound is the last one starting at or before x. With chips at 8 (84 wide)
  // and at 100, x = 95 yields the first, whose rectangle ends before 95, so the gap between chips
  // gives -1. The same test rejects points above or below the chips.
  if (it == chips_.begin()) return -1;
  --it;
  const int i = int(it - chips_.begin());
  return retangulo(i).contains(p) ? i : -1;
}

// The one place that changes the offset, so the limits hold for wheel, resize and animation alike.
// With 500 of content in a bar of 300 the offset stays within 0 and 200; if everything fits it is
// 0.
void BarraCanais::rolarPara(int x) {
  const int maximo = std::max(0, total_ - width());
  const int novo = std::clamp(x, 0, maximo);
  if (novo == deslocamento_) return;
  deslocamento_ = novo;
  update();
}

void BarraCanais::centralizar(int i, bool animar) {
  if (i < 0 || i >= int(chips_.size())) return;
  const Chip& c = chips_[size_t(i)];
  // May lie outside the limits: a chip at 400, 100 wide, in a bar of 300 asks for 400 + 50 - 150 =
  // 300, and rolarPara cuts that to what the content allows.
  const int alvo = c.x + c.largura / 2 - width() / 2;
  // A running animation is dropped first, or two of them would pull the offset in different
  // directions.
  delete animacao_;
  animacao_ = nullptr;
  // When the system asks for reduced motion, the bar jumps to the target instead of sliding.
  if (!animar || visual::Movimento::reduzido()) {
    rolarPara(alvo);
    return;
  }
  auto* a = new visual::Animacao(this, 140ms, QEasingCurve::OutCubic);
  animacao_ = a;
  const int de = deslocamento_;
  connect(a, &visual::Animacao::mudou, this,
          [this, de, alvo](double v) { rolarPara(int(std::round(de + (alvo - de) * v))); });
  a->iniciar();
}

void BarraCanais::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const tema::Tema t = visual::temaAtual(this);
  const tema::Lume lume = tema::Lume::de(this);
  if (soAcoes_) return;
  if (chips_.empty()) {
    p.setPen(lume.textoSuave);
    p.setFont(visual::fonte(13));
    p.drawText(rect().adjusted(12, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
               voz_ ? QStringLiteral("Nenhuma sala") : QStringLiteral("Sem conversas"));
    return;
  }
  const QColor destaque = destaqueDoPalco(t.esquema);
  const QFont f = fonteChip(voz_);
  const QFont fc = visual::fonte(12, 600);
  const visual::BordaInclinada borda(7, 7, 1);
  // The exposed area in content coordinates. Just the chips that touch it are painted, so a long
  // channel list costs no more than a short one.
  const int esquerda = e->rect().left() + deslocamento_;
  const int direita = e->rect().right() + deslocamento_;
  auto it = std::upper_bound(chips_.begin(), chips_.end(), esquerda,
                             [](int v, const Chip& c) { return v < c.x; });
  // The chip before the bound may start left of the exposed area and still reach into it.
  if (it != chips_.begin()) --it;
  for (; it != chips_.end() && it->x <= direita; ++it) {
    const Chip& c = *it;
    const int i = int(it - chips_.begin());
    const QRectF r = retangulo(i);
    p.setOpacity(c.habilitado ? 1.0 : 0.45);
    QColor fundo, texto = t.esquema.onSurface;
    if (voz_) {
      fundo = c.selecionado ? t.esquema.primary : lume.campo;
      if (c.selecionado) texto = t.esquema.onPrimary;
    } else if (c.selecionado) {
      fundo = misturar(t.esquema.surface, destaque, 0.14);
      texto = destaque;
    }
    // A text chip at rest has no background colour, so hovering lays a faint tint over the panel;
    // where a colour exists, it is mixed instead.
    if (i == sobre_ && c.habilitado && !c.selecionado)
      fundo = fundo.isValid() ? misturar(fundo, t.esquema.onSurface, 0.06)
                              : visual::folha::comAlfa(t.esquema.onSurface, 0.06);
    if (fundo.isValid()) {
      QPainterPath forma;
      if (voz_) {
        forma = borda.caminho(r);
      } else {
        forma.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
      }
      p.fillPath(forma, fundo);
    }
    // Half of the 8 pixels that medir adds for the slant goes before the content of a voice chip.
    double x = r.left() + kMargemChip + (voz_ ? 4 : 0);
    const double meio = r.center().y();
    if (voz_) {
      const QRectF ic(x, meio - 9, 18, 18);
      if (c.selecionado)
        pintarEqualizador(p, ic.adjusted(2, 3, -2, -3), texto);
      else
        p.drawPixmap(ic.topLeft(), visual::pixmapIcone(QStringLiteral("volume_up"), texto, 18,
                                                       devicePixelRatioF()));
      x += 18 + 6;
    }
    p.setFont(f);
    p.setPen(texto);
    // The same limits as in medir, so the lock, eye and count land where their room was reserved.
    const double wt = std::min(voz_ ? 150.0 : 116.0, QFontMetricsF(f).horizontalAdvance(c.texto));
    p.drawText(QRectF(x, r.top(), wt + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, c.texto);
    x += std::ceil(wt);
    if (c.marca != Chip::Marca::nenhuma) {
      x += 6;
      const QRectF ic(x, meio - 7, 14, 14);
      if (c.marca == Chip::Marca::olho)
        pintarOlho(p, ic.adjusted(0, 3, 0, -3), texto);
      else
        p.drawPixmap(ic.topLeft(),
                     visual::pixmapIcone(QStringLiteral("lock"), texto, 14, devicePixelRatioF()));
      x += 14;
    }
    if (c.quantidade) {
      x += 6;
      p.setFont(fc);
      p.drawText(QRectF(x, r.top(), 40, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                 QString::number(*c.quantidade));
    }
  }
}

void BarraCanais::mousePressEvent(QMouseEvent* e) {
  const int i = chipEm(e->position().toPoint());
  if (i < 0 || !chips_[size_t(i)].habilitado) return;
  // A copy, because the signal leads to Equipe::selecionar and a redraw, which may rebuild chips_
  // while this handler is still running.
  const Canal canal = chips_[size_t(i)].canal;
  centralizar(i);
  Q_EMIT escolhido(canal);
}

void BarraCanais::mouseMoveEvent(QMouseEvent* e) {
  const int i = chipEm(e->position().toPoint());
  // Repaints when the chip under the mouse changes, not on each movement.
  if (i == sobre_) return;
  sobre_ = i;
  // A disabled chip keeps the arrow cursor but still counts as hovered, and its tooltip tells why
  // it cannot be used.
  setCursor(i >= 0 && chips_[size_t(i)].habilitado ? Qt::PointingHandCursor : Qt::ArrowCursor);
  update();
}

void BarraCanais::leaveEvent(QEvent*) {
  sobre_ = -1;
  update();
}

void BarraCanais::wheelEvent(QWheelEvent* e) {
  const QPoint d = e->angleDelta();
  // A plain vertical wheel scrolls the bar sideways; a horizontal delta is preferred when there is
  // one. A usual wheel notch of 120 moves it by 120 pixels.
  rolarPara(deslocamento_ - (d.x() != 0 ? d.x() : d.y()));
  e->accept();
}

void BarraCanais::resizeEvent(QResizeEvent*) {
  // A wider bar can hold more, so the old offset may now be past the limit.
  rolarPara(deslocamento_);
}

bool BarraCanais::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* h = static_cast<QHelpEvent*>(e);
    const int i = chipEm(h->pos());
    if (i >= 0)
      QToolTip::showText(h->globalPos(), dica(i), this, retangulo(i));
    else
      QToolTip::hideText();
    return true;
  }
  return QWidget::event(e);
}

void BarraCanais::changeEvent(QEvent* e) {
  // A new text scale or font changes every chip's width.
  if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) medir();
  QWidget::changeEvent(e);
}

// --- Team view ---------------------------------------------------------------------------------

Equipe::Equipe(Contexto& contexto, CanaisApi canais, Voz& voz, QWidget* pai)
    : Equipe(&contexto, contexto.sessao, contexto.relogio, std::move(canais), voz, pai) {}

// Without a Contexto the view still works, but usarChatDoCanal has no effect and the plain
// composer stays in use.
Equipe::Equipe(CanaisApi canais, Voz& voz, Sessao& sessao, nucleo::Relogio& relogio, QWidget* pai)
    : Equipe(nullptr, sessao, relogio, std::move(canais), voz, pai) {}

Equipe::Equipe(Contexto* contexto, Sessao& sessao, nucleo::Relogio& relogio, CanaisApi canais,
               Voz& voz, QWidget* pai)
    : QWidget(pai),
      contexto_(contexto),
      sessao_(sessao),
      relogio_(relogio),
      canais_(std::move(canais)),
      voz_(&voz),
      refresco_(relogio.temporizador()),
      criadoTimer_(relogio.temporizador()) {
  setObjectName(QStringLiteral("equipe"));
  // The widgets must exist before anything below runs, since acompanharTela's flags, ligarEventos
  // and desenhar end in calls on them. The first load comes last, when signals and timers are
  // connected.
  montar();
  connect(voz_, &Voz::mudou, this, [this] {
    // Goes before the redraw because the start or end of a presentation changes whether the chat
    // is shown.
    acompanharTela();
    if (catalogo_ && !entradas_.inicio) desenhar();
  });
  connect(refresco_.get(), &nucleo::Temporizador::disparou, this, [this] {
    const Eventos* e = fluxo();
    // Without an event stream each tick loads. With one, a tick while the stream is not active is
    // skipped.
    if (!e || e->ativo()) nucleo::disparar(atualizar());
  });
  connect(criadoTimer_.get(), &nucleo::Temporizador::disparou, this, [this] {
    canalCriado_ = false;
    desenhar();
  });
  acompanharTela();
  ligarEventos();
  desenhar();
  nucleo::disparar(atualizar());
}

// The stream handed in through the inputs goes before the session's own. The result can be null,
// so callers test it.
Eventos* Equipe::fluxo() const {
  return entradas_.eventos ? entradas_.eventos.data() : sessao_.eventos();
}

Equipe::~Equipe() = default;

void Equipe::definirFabricaChat(FabricaChat fabrica) {
  fabrica_ = std::move(fabrica);
  // The present chat came from the former factory. Deleting it and clearing its channel makes
  // sincronizarChat build a new one if a chat is wanted.
  delete chat_;
  chat_ = nullptr;
  chatDe_.clear();
  sincronizarChat();
}

void Equipe::usarChatDoCanal(Rascunhos& rascunhos) {
  if (!contexto_) return;
  // Kept by address, here and in the factory below, so the store must outlive this view.
  rascunhosDoChat_ = &rascunhos;
  QPointer<Equipe> eu(this);
  Contexto* contexto = contexto_;
  // Ignores the simple draft map it is offered: ChatCanal keeps its text in the store r. Failures
  // of the chat come back through a weak pointer to falha, which decides about signing out or
  // reloading.
  definirFabricaChat([eu, contexto, r = &rascunhos](const Canal& canal, QHash<QString, QString>&,
                                                    QWidget* pai) -> QWidget* {
    auto* chat =
        new ChatCanal(*contexto, eu->canais_, canal, ChatCanal::Tipo::canal, eu->fluxo(), *r, pai);
    QObject::connect(chat, &ChatCanal::falhou, eu.data(), [eu](const ErroApi& e) {
      if (eu) eu->falha(e);
    });
    return chat;
  });
}

// Drops the drafts of channels that are not in manter from both stores. The second store is
// cleaned by walking the current catalog, so this has to run while catalogo_ still holds the old
// list; after the swap, the channels that left could no longer be named.
void Equipe::esquecerRascunhos(const QSet<QString>& manter) {
  for (auto it = rascunhos_.begin(); it != rascunhos_.end();)
    it = manter.contains(it.key()) ? std::next(it) : rascunhos_.erase(it);
  if (!rascunhosDoChat_ || !catalogo_) return;
  for (const Canal& c : catalogo_->texto())
    if (!manter.contains(c.id())) rascunhosDoChat_->remover(c.id());
}

// Builds the widgets once; later calls just change their state. The stack gets three pages: the
// company start page, an empty page with a retry button or a progress bar, and the channel area.
// desenhar chooses among them.
void Equipe::montar() {
  auto* raiz = new QVBoxLayout(this);
  raiz->setContentsMargins(0, 0, 0, 0);
  pilha_ = new QStackedWidget(this);
  raiz->addWidget(pilha_);

  paginaInicio_ = new QWidget(pilha_);
  auto* li = new QVBoxLayout(paginaInicio_);
  li->setContentsMargins(0, 0, 0, 0);
  inicio_ = new InicioEmpresa(sessao_, relogio_, paginaInicio_);
  li->addWidget(inicio_);
  pilha_->addWidget(paginaInicio_);

  paginaVazia_ = new QWidget(pilha_);
  auto* lv = new QVBoxLayout(paginaVazia_);
  lv->addStretch(1);
  tentarCentro_ = new QPushButton(paginaVazia_);
  tentarCentro_->setObjectName(QStringLiteral("tentarCentro"));
  tentarCentro_->setProperty("botao", QStringLiteral("texto"));
  connect(tentarCentro_, &QPushButton::clicked, this, [this] { nucleo::disparar(atualizar()); });
  auto* barra = new QProgressBar(paginaVazia_);
  // Equal limits turn the bar into a busy indicator without a percentage.
  barra->setRange(0, 0);
  barra->setTextVisible(false);
  barra->setFixedSize(160, 4);
  progresso_ = barra;
  lv->addWidget(tentarCentro_, 0, Qt::AlignCenter);
  lv->addWidget(progresso_, 0, Qt::AlignCenter);
  lv->addStretch(1);
  pilha_->addWidget(paginaVazia_);

  area_ = new QWidget(pilha_);
  auto* la = new QVBoxLayout(area_);
  la->setContentsMargins(12, 6, 12, 10);
  la->setSpacing(6);
  tentar_ = new QPushButton(area_);
  tentar_->setObjectName(QStringLiteral("tentar"));
  tentar_->setProperty("botao", QStringLiteral("texto"));
  connect(tentar_, &QPushButton::clicked, this, [this] { nucleo::disparar(atualizar()); });
  la->addWidget(tentar_, 0, Qt::AlignLeft);

  cabecalho_ = new QWidget(area_);
  auto* lc = new QHBoxLayout(cabecalho_);
  lc->setContentsMargins(0, 0, 0, 0);
  lc->setSpacing(6);
  alternarLista_ = new QPushButton(cabecalho_);
  alternarLista_->setObjectName(QStringLiteral("alternarLista"));
  alternarLista_->setProperty("botao", QStringLiteral("texto"));
  connect(alternarLista_, &QPushButton::clicked, this, [this] {
    // The same button works on the overlay or on the fixed list, whichever the current width uses.
    if (disposicao().sobreposta)
      sobreAberta_ = !sobreAberta_;
    else
      listaFixa_ = !listaFixa_;
    desenhar();
  });
  barraVoz_ = new BarraCanais(true, cabecalho_);
  connect(barraVoz_, &BarraCanais::escolhido, this,
          [this](const Canal& c) { selecionar(c, disposicao().estreito); });
  conversas_ = new QLabel(QStringLiteral("Conversas"), cabecalho_);
  visual::definirTexto(conversas_, visual::Texto::tituloMedio);
  criadoTexto_ = new QLabel(QStringLiteral("Canal criado"), cabecalho_);
  criadoTexto_->setObjectName(QStringLiteral("canalCriado"));
  visual::definirTexto(criadoTexto_, visual::Texto::corpoPequeno);
  criar_ = botaoIcone(QStringLiteral("Criar canal"), cabecalho_);
  criar_->setObjectName(QStringLiteral("criar"));
  connect(criar_, &QToolButton::clicked, this, [this] {
    if (!catalogo_) return;
    // Proposes a text channel where allowed and a voice room otherwise; the header hides the
    // button when neither kind is allowed.
    nucleo::disparar(criar(catalogo_->podeCriar(QStringLiteral("text")) ? QStringLiteral("text")
                                                                        : QStringLiteral("voice")));
  });
  menuVoz_ = botaoIcone(QStringLiteral("Todas as salas"), cabecalho_);
  menuVoz_->setObjectName(QStringLiteral("menuVoz"));
  connect(menuVoz_, &QToolButton::clicked, this, [this] { menu(true); });
  status_ = new QLabel(cabecalho_);
  status_->setObjectName(QStringLiteral("status"));
  visual::definirTexto(status_, visual::Texto::rotuloMedio);
  refrescar_ = botaoIcone(QStringLiteral("Atualizar canais"), cabecalho_);
  refrescar_->setObjectName(QStringLiteral("refrescar"));
  connect(refrescar_, &QToolButton::clicked, this, [this] { nucleo::disparar(atualizar()); });
  alternarChat_ = new QPushButton(cabecalho_);
  alternarChat_->setObjectName(QStringLiteral("alternarChat"));
  connect(alternarChat_, &QPushButton::clicked, this, [this] {
    alternarChat_->clearFocus();
    chatMostrado_ = !chatMostrado_;
    desenhar();
  });
  lc->addWidget(alternarLista_);
  lc->addWidget(barraVoz_, 1);
  lc->addWidget(conversas_, 1);
  lc->addWidget(criadoTexto_);
  lc->addWidget(criar_);
  lc->addWidget(menuVoz_);
  lc->addWidget(status_);
  lc->addWidget(refrescar_);
  lc->addWidget(alternarChat_);
  la->addWidget(cabecalho_);
  auto* divisor = new QFrame(area_);
  divisor->setFrameShape(QFrame::HLine);
  divisor->setProperty("superficie", QStringLiteral("divisor"));
  la->addWidget(divisor);

  conteudo_ = new QWidget(area_);
  conteudo_->setObjectName(QStringLiteral("conteudo"));
  // The panels inside conteudo_ have no layout and are placed by dispor. The filter reports the
  // moment when conteudo_ has its new size, which comes later than the resize of the view itself.
  conteudo_->installEventFilter(this);
  la->addWidget(conteudo_, 1);

  lista_ = new QFrame(conteudo_);
  lista_->setObjectName(QStringLiteral("listaDeVoz"));
  lista_->setProperty("superficie", QStringLiteral("cartao"));
  auto* ll = new QVBoxLayout(lista_);
  ll->setContentsMargins(1, 1, 1, 1);
  rolagemLista_ = new QScrollArea(lista_);
  rolagemLista_->setWidgetResizable(true);
  rolagemLista_->setFrameShape(QFrame::NoFrame);
  rolagemLista_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  rolagemLista_->viewport()->setAutoFillBackground(false);
  ll->addWidget(rolagemLista_);

  palco_ = new PalcoSimples(conteudo_);

  painelChat_ = new PainelChat(conteudo_);
  painelChat_->setObjectName(QStringLiteral("painelChat"));
  auto* lp = new QVBoxLayout(painelChat_);
  lp->setContentsMargins(1, 1, 1, 1);
  lp->setSpacing(0);
  auto* linhaTexto = new QHBoxLayout;
  linhaTexto->setContentsMargins(0, 0, 8, 0);
  barraTexto_ = new BarraCanais(false, painelChat_);
  connect(barraTexto_, &BarraCanais::escolhido, this,
          [this](const Canal& c) { selecionar(c, disposicao().estreito); });
  menuTexto_ = botaoIcone(QStringLiteral("Todas as conversas"), painelChat_);
  menuTexto_->setObjectName(QStringLiteral("menuTexto"));
  connect(menuTexto_, &QToolButton::clicked, this, [this] { menu(false); });
  linhaTexto->addWidget(barraTexto_, 1);
  linhaTexto->addWidget(menuTexto_);
  lp->addLayout(linhaTexto);
  auto* d2 = new QFrame(painelChat_);
  d2->setFrameShape(QFrame::HLine);
  d2->setProperty("superficie", QStringLiteral("divisor"));
  lp->addWidget(d2);
  areaChat_ = new QStackedWidget(painelChat_);
  escolha_ = new QLabel(QStringLiteral("Escolha um canal de texto."), areaChat_);
  escolha_->setObjectName(QStringLiteral("escolha"));
  escolha_->setAlignment(Qt::AlignCenter);
  escolha_->setProperty("tom", QStringLiteral("suave"));
  areaChat_->addWidget(escolha_);
  lp->addWidget(areaChat_, 1);

  // Closing through the scrim changes the flag and redraws, which hides the scrim and the list
  // together.
  veu_ = new Veu(
      [this] {
        sobreAberta_ = false;
        desenhar();
      },
      conteudo_);
  veu_->setObjectName(QStringLiteral("veu"));

  linhaVoz_ = new QFrame(area_);
  linhaVoz_->setObjectName(QStringLiteral("linhaVoz"));
  auto* lz = new QHBoxLayout(linhaVoz_);
  lz->setContentsMargins(8, 4, 8, 0);
  auto* fone = new QLabel(linhaVoz_);
  fone->setObjectName(QStringLiteral("fone"));
  linhaVozNome_ = new QLabel(linhaVoz_);
  linhaVozNome_->setObjectName(QStringLiteral("nomeDaSala"));
  // A long room name must not widen the row; desenharLinhaDeVoz shortens it to the width it gets.
  linhaVozNome_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  linhaVozMic_ = botaoIcone(QStringLiteral("Ativar microfone"), linhaVoz_);
  linhaVozMic_->setObjectName(QStringLiteral("mic"));
  linhaVozSair_ = botaoIcone(QStringLiteral("Sair da voz"), linhaVoz_);
  linhaVozSair_->setObjectName(QStringLiteral("sairDaVoz"));
  connect(linhaVozSair_, &QToolButton::clicked, this, [this] {
    if (voz_) nucleo::disparar(voz_->sair());
  });
  lz->addWidget(fone);
  lz->addWidget(linhaVozNome_, 1);
  lz->addWidget(linhaVozMic_);
  lz->addWidget(linhaVozSair_);
  la->addWidget(linhaVoz_);
  pilha_->addWidget(area_);
}

// Takes the new inputs and redraws. A request to open a channel is acted on when it differs from
// the previous one, so passing the same inputs again does not undo a choice the person has made
// since.
void Equipe::definir(Entradas entradas) {
  std::optional<PedidoCanal> anterior = entradas_.abrirCanal;
  entradas_ = std::move(entradas);
  // Compared after the inputs are stored, because fluxo reads them.
  if (fluxo() != ligadoA_) ligarEventos();
  if (entradas_.abrirCanal && !(anterior && *anterior == *entradas_.abrirCanal) && catalogo_) {
    for (const Canal& c : catalogo_->texto())
      if (c.acessivel() && c.id() == entradas_.abrirCanal->canal) {
        selecionado_ = c;
        chatMostrado_ = true;
        break;
      }
  }
  desenhar();
}

void Equipe::ligarEventos() {
  // Without this, events of the former stream would go on starting loads next to those of the new
  // one.
  if (ligadoA_) disconnect(ligadoA_, nullptr, this, nullptr);
  ligadoA_ = fluxo();
  if (ligadoA_) {
    connect(ligadoA_, &Eventos::avisos, this, &Equipe::evento);
    connect(ligadoA_, &Eventos::mudou, this, &Equipe::agendar);
  }
  agendar();
}

void Equipe::agendar() {
  const Eventos* e = fluxo();
  // With the stream connected, events announce the changes and a check per minute is enough;
  // without it the list is polled every 6 seconds. The stream's mudou signal leads here, so the
  // pace follows the connection.
  refresco_->iniciar(e && e->ligado() ? 60s : 6s, true);
}

void Equipe::evento(const QJsonObject& e) {
  const QString t = e.value(QLatin1String("t")).toString();
  if (t != QLatin1String("catalog") && t != QLatin1String("messages") &&
      t != QLatin1String("org") && t != QLatin1String("resume"))
    return;
  // The running load may have been answered before this change: load once more after it.
  if (carregando_)
    outraCarga_ = true;
  else
    nucleo::disparar(atualizar());
}

// Loads the catalog and applies it. A plain call is dropped while a load runs; a forced one starts
// beside it and takes a newer ticket. If A holds ticket 1 and a forced B ticket 2, the answer to A
// fails the ticket check and is discarded, even when it arrives last. The discarded one also
// leaves carregando_ alone, since that flag now speaks for B.
nucleo::Tarefa<> Equipe::atualizar(bool forcar) {
  if (carregando_ && !forcar) co_return;
  auto vivo = nucleo::guarda(this);
  const auto vez = recente_.novo();
  carregando_ = true;
  // With no catalog yet, the empty page is drawn to show progress; with one, the old list simply
  // stays on screen.
  if (!catalogo_) desenhar();
  // The copy lives in the coroutine, so the request does not depend on a view that may be
  // destroyed while it waits.
  const CanaisApi canais = canais_;
  try {
    Catalogo novo = co_await canais.listar();
    if (!vivo || !recente_.atual(vez)) co_return;
    // Cleared before the result is applied, so a change announced from inside aplicar can start
    // its own load instead of finding one still marked as running.
    carregando_ = false;
    aplicar(std::move(novo));
  } catch (const ErroApi& erro) {
    if (!vivo || !recente_.atual(vez)) co_return;
    carregando_ = false;
    ocorreu(erro, true);
  } catch (...) {
    if (!vivo || !recente_.atual(vez)) co_return;
    carregando_ = false;
    // The catalog is kept on an unexpected failure: the last list remains usable under the retry
    // button.
    erro_ = QStringLiteral("Não foi possível atualizar os canais.");
    desenhar();
  }
  if (outraCarga_) {
    // Reset before the new load, or that load would find the flag set at its end and start yet
    // another.
    outraCarga_ = false;
    nucleo::disparar(atualizar());
  }
}

// Turns a failed load into state. 401 signs out; 403 or 404 with perdeuAcesso empties the view;
// any other status, such as 500, keeps the catalog and shows the message with a retry.
void Equipe::ocorreu(const ErroApi& erro, bool perdeuAcesso) {
  if (erro.status == 401) {
    // Signing out replaces this screen; until then it shows no spinner of a dead load.
    desenhar();
    sairDaConta();
    return;
  }
  if (perdeuAcesso && (erro.status == 403 || erro.status == 404)) {
    if (voz_) voz_->atualizar({});
    // The chat goes first, as it writes its draft while it lives, then the drafts, and the catalog
    // last, because esquecerRascunhos walks it to find the channels.
    soltarChat();
    esquecerRascunhos({});
    catalogo_.reset();
    selecionado_.reset();
    if (entradas_.catalogado) entradas_.catalogado(std::nullopt);
  }
  erro_ = erro.message.isEmpty() ? QStringLiteral("Não foi possível atualizar os canais.")
                                 : erro.message;
  desenhar();
}

void Equipe::sairDaConta() {
  nucleo::disparar(sairDaSessao(QPointer<Sessao>(&sessao_)));
}

// Brings in a freshly loaded catalog: drops the chat and drafts of channels that left, carries the
// selection over by id, tells the owner and the voice session, and redraws.
void Equipe::aplicar(Catalogo novo) {
  if (catalogo_ && catalogo_->mesmaResposta(novo)) {
    // Nothing changed: no layout, no paint. Only a cleared error shows.
    if (voz_) voz_->atualizar(catalogo_->voz());
    if (erro_) {
      erro_.reset();
      desenhar();
    }
    return;
  }
  // These pointers look into novo and hold until it is moved into catalogo_ further down; the
  // chosen channel is therefore copied out before that.
  QList<const Canal*> acessiveis;
  for (const Canal& c : novo.texto())
    if (c.acessivel()) acessiveis.append(&c);
  QSet<QString> ids;
  for (const Canal* c : acessiveis) ids.insert(c->id());
  // The chat writes its text as it goes: one of a channel that left goes before its draft does.
  if (chat_ && !ids.contains(chatDe_)) soltarChat();
  esquecerRascunhos(ids);
  std::optional<Canal> escolhido;
  if (selecionado_)
    for (const Canal* c : acessiveis)
      if (c->id() == selecionado_->id()) {
        // Takes the channel from the new list rather than keeping the old value, so that a changed
        // name or right comes into effect.
        escolhido = *c;
        break;
      }
  // If the former selection is gone, the first accessible channel replaces it; with none
  // accessible the selection becomes empty and the placeholder shows.
  if (!escolhido && !acessiveis.isEmpty()) escolhido = *acessiveis.first();
  selecionado_ = std::move(escolhido);
  catalogo_ = std::move(novo);
  erro_.reset();
  if (entradas_.catalogado) entradas_.catalogado(catalogo_);
  if (voz_) voz_->atualizar(catalogo_->voz());
  desenhar();
}

// Shows a direct message in the conversation list without waiting for the service. With
// conversations A, B, C and a message in B, B is taken out, given the new preview and put in
// front: B, A, C. A conversation the catalog does not know yet is added with just the four fields
// set here.
void Equipe::atualizarPrevia(const Conversa& conversa, const QJsonObject& mensagem) {
  if (!catalogo_) return;
  QString previa = mensagem.value(QLatin1String("body")).toString().trimmed();
  // A message without text is shown as an attachment, so the preview line is not blank.
  if (previa.isEmpty()) previa = QStringLiteral("Anexo");
  QJsonObject resposta = catalogo_->resposta();
  QJsonObject primeira;
  QJsonArray dms;
  for (const QJsonValue& d : resposta.value(QLatin1String("dms")).toArray()) {
    if (d.toObject().value(QLatin1String("id")).toString() == conversa.id) {
      primeira = d.toObject();
      continue;
    }
    dms.append(d);
  }
  // The conversation as the view knows it, over what the catalog had for it.
  primeira.insert(QStringLiteral("id"), conversa.id);
  primeira.insert(QStringLiteral("name"), conversa.nome);
  primeira.insert(QStringLiteral("user_id"), conversa.usuario);
  primeira.insert(QStringLiteral("preview"), previa);
  dms.prepend(primeira);
  resposta.insert(QStringLiteral("dms"), dms);
  // The edited answer goes through the normal parser, so the catalog and its stored response
  // agree. If it cannot be read, the present catalog stays.
  if (auto c = Catalogo::ler(resposta)) {
    catalogo_ = std::move(*c);
    desenhar();
    if (entradas_.catalogado) entradas_.catalogado(catalogo_);
  }
  // Forced, because a load already running may have been answered before this message and would
  // bring back the old order.
  nucleo::disparar(atualizar(true));
}

// Errors from the chat and the create dialog. A 403 or 404 there may concern a single channel, so
// nothing is cleared yet: the reload decides, and ocorreu empties the view if the list is refused
// too.
void Equipe::falha(const ErroApi& erro) {
  if (erro.status == 401)
    sairDaConta();
  else if (erro.status == 403 || erro.status == 404)
    nucleo::disparar(atualizar());
}

// The common path for chips, menus, the voice list and the start page. A text channel takes effect
// at once; a voice room is ignored while the session is busy, so two joins cannot overlap.
void Equipe::selecionar(const Canal& canal, bool estreito) {
  if (!canal.acessivel()) return;
  if (!canal.voz()) {
    selecionado_ = canal;
    chatMostrado_ = true;
    desenhar();
    return;
  }
  if (!voz_ || voz_->ocupado()) return;
  // In a narrow window stage and chat exclude each other, so the chat gives way to show the room
  // being joined.
  if (estreito) chatMostrado_ = false;
  nucleo::disparar(entrarNaVoz(canal, estreito));
}

nucleo::Tarefa<> Equipe::entrarNaVoz(Canal canal, bool estreito) {
  Q_UNUSED(estreito);
  auto vivo = nucleo::guarda(this);
  desenhar();
  QPointer<Voz> voz = voz_;
  co_await voz->entrar(std::move(canal));
  if (!vivo) co_return;
  // Joining changes who is in the room, so the catalog is loaded again even if another load is
  // under way.
  nucleo::disparar(atualizar(true));
}

// Opens the dialog with a copy of the catalog, which a reload behind it does not change. On
// success a check mark stands in the header for 1.5 seconds while a forced load fetches the list
// with the new channel.
nucleo::Tarefa<> Equipe::criar(QString tipo) {
  if (!catalogo_) co_return;
  auto vivo = nucleo::guarda(this);
  QPointer<Equipe> eu(this);
  const bool criado = co_await CriarCanal::abrir(this, canais_, *catalogo_, std::move(tipo),
                                                 [eu](const ErroApi& e) {
                                                   if (eu) eu->falha(e);
                                                 });
  if (!vivo || !criado) co_return;
  canalCriado_ = true;
  criadoTimer_->iniciar(1500ms);
  desenhar();
  nucleo::disparar(atualizar(true));
}

// Enlarging hides the chat and remembers whether it was open, so that the second call restores it.
void Equipe::ampliar() {
  if (ampliado_) {
    chatMostrado_ = chatAntesDeAmpliar_;
  } else {
    chatAntesDeAmpliar_ = chatMostrado_;
    chatMostrado_ = false;
  }
  ampliado_ = !ampliado_;
  desenhar();
}

void Equipe::acompanharTela() {
  const bool agora = voz_ && voz_->apresentando();
  // Acts on the start and the end of a presentation alone. Without this test each voice change
  // would store the already hidden chat as the state to return to.
  if (agora == apresentando_) return;
  apresentando_ = agora;
  // Both transitions close the overlay and end the enlarged view. Nothing is drawn here; callers
  // redraw afterwards.
  sobreAberta_ = false;
  ampliado_ = false;
  if (agora) {
    chatAntesDeApresentar_ = chatMostrado_;
    chatMostrado_ = false;
  } else {
    chatMostrado_ = chatAntesDeApresentar_;
  }
}

// Computed afresh from the flags and the width of the view, so the parts of one redraw agree on
// the layout.
Disposicao Equipe::disposicao() const {
  Disposicao::Estado e;
  e.versao2 = catalogo_ && catalogo_->versao2();
  e.apresentando = apresentando_;
  e.ampliado = ampliado_;
  e.sobreAberta = sobreAberta_;
  e.listaFixa = listaFixa_;
  e.chatMostrado = chatMostrado_;
  return Disposicao::para(width(), e);
}

void Equipe::menu(bool voz) {
  if (!catalogo_) return;
  const QList<Canal>& canais = voz ? catalogo_->voz() : catalogo_->texto();
  const QString atual =
      voz ? (voz_ && voz_->canal() ? voz_->canal()->id() : QString()) : canalAberto();
  auto* m = new QMenu(this);
  m->setAttribute(Qt::WA_DeleteOnClose);
  const bool ocupado = voz_ && voz_->ocupado();
  for (const Canal& c : canais) {
    QAction* a = m->addAction(c.nome());
    a->setCheckable(true);
    a->setChecked(c.id() == atual);
    a->setEnabled(c.acessivel() && !(voz && ocupado));
    // The channel is copied because the catalog may be replaced by a reload while the menu is
    // open.
    connect(a, &QAction::triggered, this, [this, copia = c, voz] {
      selecionar(copia, disposicao().estreito);
      // After the next frame the bar holds the new selection.
      QMetaObject::invokeMethod(
          this,
          [this, voz, id = copia.id()] {
            BarraCanais* b = voz ? barraVoz_ : barraTexto_;
            for (size_t i = 0; i < b->chips().size(); ++i)
              if (b->chips()[i].canal.id() == id) b->centralizar(int(i));
          },
          Qt::QueuedConnection);
    });
  }
  QToolButton* botao = voz ? menuVoz_ : menuTexto_;
  // popup returns at once, so the menu must live on the heap; it deletes itself when closed.
  m->popup(botao->mapToGlobal(QPoint(0, botao->height())));
}

void Equipe::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The width decides texts, buttons and panels, so a full redraw is needed, but just when the
  // channel area is the visible page.
  if (catalogo_ && !entradas_.inicio && entradas_.mostrado) desenhar();
}

void Equipe::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  sincronizarChat();
}

void Equipe::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // A hidden chat would keep polling and playing cues; it is built again, with its draft, on
  // return.
  if (!e->spontaneous()) sincronizarChat();
}

bool Equipe::eventFilter(QObject* alvo, QEvent* e) {
  if (alvo == conteudo_ && e->type() == QEvent::Resize) dispor();
  // The filter just observes: the event still reaches conteudo_.
  return QWidget::eventFilter(alvo, e);
}

// Shows one of four states, tested in this order: not on screen, start page, no catalog yet,
// channel area. Each path also calls sincronizarChat, so a chat that is no longer wanted is
// released whichever way the view leaves the channel area.
void Equipe::desenhar() {
  if (!entradas_.mostrado) {
    sincronizarChat();
    return;
  }
  if (entradas_.inicio) {
    pilha_->setCurrentWidget(paginaInicio_);
    atualizarInicio();
    sincronizarChat();
    return;
  }
  if (!catalogo_) {
    pilha_->setCurrentWidget(paginaVazia_);
    tentarCentro_->setVisible(erro_.has_value());
    // The progress bar and the retry button exclude each other: without a catalog there is either
    // an error or a load to wait for.
    progresso_->setVisible(!erro_);
    if (erro_) tentarCentro_->setText(*erro_ + kTentar);
    sincronizarChat();
    return;
  }
  pilha_->setCurrentWidget(area_);
  tentar_->setVisible(erro_.has_value());
  if (erro_) tentar_->setText(*erro_ + kTentar);
  desenharCabecalho();
  desenharListaDeVoz();
  dispor();
  sincronizarChat();
  desenharLinhaDeVoz();
}

// Expects a catalog; desenhar makes sure of it. Labels and buttons give way step by step as the
// width shrinks: the list button loses its text under 650, the room menu goes under 540 and the
// refresh button at 420 or less.
void Equipe::desenharCabecalho() {
  const Disposicao d = disposicao();
  const bool v2 = catalogo_->versao2();
  const int v = width();
  const tema::Tema t = visual::temaAtual(this);
  const tema::Lume lume = tema::Lume::de(this);
  const bool ocupado = voz_ && voz_->ocupado();

  alternarLista_->setVisible(v2);
  if (v2) {
    alternarLista_->setIcon(
        visual::icone(QStringLiteral("groups"), d.listaVisivel ? lume.destaque : lume.textoSuave));
    alternarLista_->setText(v >= 650 ? QStringLiteral("Canais de voz") : QString());
    const QString dica = d.listaVisivel ? QStringLiteral("Recolher canais de voz")
                                        : QStringLiteral("Ver canais de voz");
    alternarLista_->setToolTip(dica);
    alternarLista_->setAccessibleName(dica);
  }
  barraVoz_->setVisible(v2);
  conversas_->setVisible(!v2);
  if (v2) {
    barraVoz_->definirCanais(catalogo_->voz());
    barraVoz_->definirSelecionado(voz_ && voz_->canal() ? voz_->canal()->id() : QString());
    barraVoz_->definirOcupado(ocupado);
    // While the voice list is open it already shows the rooms, so the bar stops painting them but
    // keeps the buttons in place.
    barraVoz_->definirSoAcoes(d.listaVisivel);
  }
  const bool podeCriar =
      catalogo_->podeCriar(QStringLiteral("text")) || catalogo_->podeCriar(QStringLiteral("voice"));
  criar_->setVisible(v2 && podeCriar);
  criar_->setIcon(visual::icone(canalCriado_ ? QStringLiteral("check") : QStringLiteral("add"),
                                t.esquema.onSurfaceVariant));
  criar_->setAccessibleName(canalCriado_ ? QStringLiteral("Canal criado")
                                         : QStringLiteral("Criar canal"));
  criadoTexto_->setVisible(v2 && podeCriar && canalCriado_ && !d.estreito);
  menuVoz_->setVisible(v2 && !d.listaVisivel && catalogo_->voz().size() >= 2 && v >= 540);
  menuVoz_->setIcon(visual::icone(QStringLiteral("keyboard_arrow_down"), t.esquema.onSurface));
  status_->setVisible(!d.estreito && voz_ && voz_->canal());
  // Asks about visibility relative to the header, since isVisible would be false while the window
  // itself is not shown yet and the text would be missed.
  if (status_->isVisibleTo(cabecalho_)) desenharStatus();
  refrescar_->setVisible(v > 420);
  refrescar_->setIcon(visual::icone(QStringLiteral("refresh"), t.esquema.onSurfaceVariant));
  alternarChat_->setVisible(v2);
  if (v2) {
    alternarChat_->setIcon(visual::icone(QStringLiteral("chat"), t.esquema.onPrimary));
    // In the narrow layout the button names the panel it switches to; otherwise it says what it
    // does to the chat.
    alternarChat_->setText(
        d.estreito
            ? (d.chatVisivel ? QStringLiteral("Voz") : QStringLiteral("Chat"))
            : (d.chatVisivel ? QStringLiteral("Ocultar chat") : QStringLiteral("Mostrar chat")));
    alternarChat_->setToolTip(d.chatVisivel ? QStringLiteral("Ocultar chat")
                                            : QStringLiteral("Mostrar chat"));
  }
  barraTexto_->definirCanais(catalogo_->texto());
  barraTexto_->definirSelecionado(canalAberto());
  menuTexto_->setVisible(catalogo_->texto().size() >= 2);
  menuTexto_->setIcon(visual::icone(QStringLiteral("keyboard_arrow_down"), t.esquema.onSurface));
  // The live room's count is the media room's; until the voice stage lands it is the catalog's.
  barraVoz_->definirQuantidade(QString(), std::nullopt);
}

void Equipe::desenharStatus() {
  // The people in the room, as the catalog last counted them.
  qint64 n = 0;
  if (voz_ && voz_->canal())
    for (const Canal& c : catalogo_->voz())
      if (c.id() == voz_->canal()->id()) n = c.quantidade().value_or(c.participantes().size());
  QString texto = QString::number(n) + QStringLiteral(" na sala");
  if (voz_ && voz_->canal() && !voz_->canal()->pode(Direito::falar))
    texto += QStringLiteral(" · Ouvinte");
  status_->setText(texto);
}

void Equipe::desenharListaDeVoz() {
  const QByteArray resumo = resumoDaVoz(&*catalogo_, voz_);
  // Rebuilding would replace the button under the mouse and cost time on each redraw, so it
  // happens just when the fingerprint differs.
  if (resumo == vozDesenhada_) return;
  vozDesenhada_ = resumo;
  auto* corpo = new QWidget;
  corpo->setAutoFillBackground(false);
  auto* l = new QVBoxLayout(corpo);
  l->setContentsMargins(10, 10, 10, 10);
  l->setSpacing(0);
  const tema::Tema t = visual::temaAtual(this);
  const bool ocupado = voz_ && voz_->ocupado();
  bool primeiro = true;
  for (const Canal& c : catalogo_->voz()) {
    if (!primeiro) {
      auto* espaco = new QWidget(corpo);
      espaco->setFixedHeight(22);
      auto* le = new QVBoxLayout(espaco);
      le->setContentsMargins(0, 0, 0, 0);
      auto* linha = new QFrame(espaco);
      linha->setFrameShape(QFrame::HLine);
      linha->setProperty("superficie", QStringLiteral("divisor"));
      le->addWidget(linha, 0, Qt::AlignVCenter);
      l->addWidget(espaco);
    }
    primeiro = false;
    const bool atual = voz_ && voz_->canal() && voz_->canal()->id() == c.id();
    QStringList nomes;
    for (const Participante& p : c.participantes())
      nomes << (p.nome.trimmed().isEmpty() ? QStringLiteral("Participante") : p.nome.trimmed());
    const std::optional<qint64> n = c.quantidade();
    auto* b = new QPushButton(corpo);
    b->setProperty("botao", atual ? QStringLiteral("tonal") : QStringLiteral("texto"));
    b->setIcon(visual::icone(c.acessivel() ? QStringLiteral("volume_up") : QStringLiteral("lock"),
                             atual ? t.esquema.onSecondaryContainer : t.esquema.onSurface));
    QString rotulo = c.nome();
    // An accessible room called Geral with three people reads "Geral  ·  3"; the accessible name
    // says the same in words.
    if (c.acessivel() && n) rotulo += QStringLiteral("  ·  ") + QString::number(*n);
    b->setText(rotulo);
    b->setAccessibleName(c.acessivel() && n ? c.nome() + QStringLiteral(", ") +
                                                  QString::number(*n) + QStringLiteral(" na sala")
                                            : c.nome());
    b->setToolTip(
        (c.acessivel() ? QStringLiteral("Entrar em · ") : QStringLiteral("Canal restrito · ")) +
        c.nome());
    b->setEnabled(c.acessivel() && !ocupado);
    connect(b, &QPushButton::clicked, this, [this, copia = c, atual] {
      sobreAberta_ = false;
      // Pressing the current room just closes the overlay; it must not join again.
      if (!atual) selecionar(copia, disposicao().estreito);
      desenhar();
    });
    l->addWidget(b);
    if (c.acessivel() && n && *n == 0) {
      auto* livre = new QLabel(QStringLiteral("Sala livre"), corpo);
      livre->setProperty("tom", QStringLiteral("suave"));
      visual::definirTexto(livre, visual::Texto::corpoPequeno);
      livre->setContentsMargins(12, 2, 0, 4);
      l->addWidget(livre);
    }
    // The names of people in a room are shown just to those who may enter it.
    if (c.acessivel())
      for (const QString& nome : nomes) {
        auto* linha = new QWidget(corpo);
        auto* lh = new QHBoxLayout(linha);
        lh->setContentsMargins(12, 3, 0, 3);
        auto* av = new visual::Avatar(nome, {}, 14, std::nullopt, std::nullopt, linha);
        auto* rot = new QLabel(nome, linha);
        rot->setToolTip(nome);
        rot->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        lh->addWidget(av);
        lh->addWidget(rot, 1);
        l->addWidget(linha);
      }
  }
  if (catalogo_->voz().isEmpty()) {
    auto* vazio = new QLabel(QStringLiteral("Nenhuma sala"), corpo);
    vazio->setProperty("tom", QStringLiteral("suave"));
    l->addWidget(vazio);
  }
  l->addStretch(1);
  // Read before the swap, because setWidget puts the new body at the top.
  const int rolagem = rolagemLista_->verticalScrollBar()->value();
  // takeWidget hands ownership back to the caller, so the old body has to be deleted here.
  delete rolagemLista_->takeWidget();
  rolagemLista_->setWidget(corpo);
  rolagemLista_->verticalScrollBar()->setValue(rolagem);
}

// Places list, stage and chat by hand inside conteudo_. For a view 1280 wide with both side
// panels, conteudo_ is 1280 - 24 = 1256: the list takes 0 to 243, the chat starts at 1256 - 371 =
// 885, and the stage runs from 243 + 12 = 255 to 885 - 12 = 873, that is 618 wide.
void Equipe::dispor() {
  if (!catalogo_ || entradas_.inicio || !entradas_.mostrado) return;
  ++disposicoes_;
  const Disposicao d = disposicao();
  const bool v2 = catalogo_->versao2();
  const QRect r = conteudo_->rect();
  constexpr int kEntre = 12;
  int x = 0;
  const bool listaFixa = d.listaVisivel && !d.sobreposta;
  if (listaFixa) {
    lista_->setGeometry(0, 0, d.larguraLista, r.height());
    x = d.larguraLista + kEntre;
  }
  // In the narrow layout either the stage or the chat is shown, never both.
  const bool palcoVisivel = v2 && (!d.estreito || !d.chatVisivel);
  int larguraChat = d.chatVisivel ? std::min(d.larguraChat, r.width()) : 0;
  // In these cases the chat takes all the space there is. The width from Disposicao is that of the
  // whole view, margins included, so it is worked out again from conteudo_.
  if (d.chatVisivel && (d.estreito || !v2)) larguraChat = r.width() - x;
  if (palcoVisivel) {
    const int fim = d.chatVisivel ? r.width() - larguraChat - kEntre : r.width();
    // A very small window could leave a negative width between the panels; it is held at 0.
    palco_->setGeometry(x, 0, std::max(0, fim - x), r.height());
    static_cast<PalcoSimples*>(palco_)->definir(voz_);
  }
  palco_->setVisible(palcoVisivel);
  painelChat_->setVisible(d.chatVisivel);
  if (d.chatVisivel) painelChat_->setGeometry(r.width() - larguraChat, 0, larguraChat, r.height());
  const bool sobre = d.listaVisivel && d.sobreposta;
  veu_->setVisible(sobre);
  if (sobre) {
    veu_->setGeometry(r);
    // The order of raising matters: the scrim goes above stage and chat, and the list is raised
    // after it, or the scrim would cover the list and take its clicks.
    veu_->raise();
    lista_->setGeometry(8, 8, d.larguraLista, std::max(0, r.height() - 16));
  }
  lista_->setVisible(d.listaVisivel);
  if (sobre) lista_->raise();
}

// Does nothing without a chat, so callers need not check. The channel id is cleared with the
// widget, keeping the pair consistent.
void Equipe::soltarChat() {
  if (!chat_) return;
  areaChat_->removeWidget(chat_);
  delete chat_;
  chat_ = nullptr;
  chatDe_.clear();
}

// Makes the chat widget match the state and may be called repeatedly: it releases a chat that is
// not wanted or belongs to another channel, then builds one if it is missing. Switching channels
// thus destroys the old chat before the new one exists, and the drafts carry the text over.
void Equipe::sincronizarChat() {
  const Disposicao d = disposicao();
  const bool quer = entradas_.mostrado && !entradas_.inicio && catalogo_ && selecionado_ &&
                    d.chatVisivel && !isHidden();
  if (!quer || (chat_ && chatDe_ != selecionado_->id())) soltarChat();
  if (quer && !chat_) {
    chat_ = fabrica_ ? fabrica_(*selecionado_, rascunhos_, areaChat_)
                     : new ChatSimples(*selecionado_, rascunhos_, areaChat_);
    chatDe_ = selecionado_->id();
    areaChat_->addWidget(chat_);
  }
  areaChat_->setCurrentWidget(chat_ ? chat_ : static_cast<QWidget*>(escolha_));
}

void Equipe::desenharLinhaDeVoz() {
  const Disposicao d = disposicao();
  // In the narrow layout the chat covers the stage, so this row is where the joined room stays
  // visible and can be left.
  const bool mostrar = d.estreito && d.chatVisivel && voz_ && voz_->canal();
  linhaVoz_->setVisible(mostrar);
  if (!mostrar) return;
  const tema::Tema t = visual::temaAtual(this);
  const tema::Lume lume = tema::Lume::de(this);
  linhaVoz_->findChild<QLabel*>(QStringLiteral("fone"))
      ->setPixmap(visual::pixmapIcone(QStringLiteral("headphones"), t.esquema.onSurfaceVariant, 18,
                                      devicePixelRatioF()));
  linhaVozNome_->setText(
      QFontMetrics(linhaVozNome_->font())
          .elidedText(voz_->canal()->nome(), Qt::ElideRight, std::max(40, linhaVozNome_->width())));
  // The microphone belongs to the media room, which joins the voice session later: until then
  // it stays off and the button offers to turn it on where speaking is allowed.
  linhaVozMic_->setIcon(visual::icone(QStringLiteral("mic_off"), t.esquema.onSurface));
  linhaVozMic_->setToolTip(QStringLiteral("Ativar microfone"));
  linhaVozMic_->setEnabled(false);
  linhaVozSair_->setIcon(visual::icone(QStringLiteral("call_end"), lume.vermelho));
  // Leaving is blocked while the session is busy with another step.
  linhaVozSair_->setEnabled(!voz_->ocupado());
}

// Hands the start page a full set of data on each redraw. The callbacks defined here hold the view
// weakly, because the page keeps them for later clicks.
void Equipe::atualizarInicio() {
  InicioEmpresa::Dados d;
  d.empresa = entradas_.empresa;
  d.empresaObjeto = entradas_.empresaObjeto;
  d.usuario = entradas_.usuario;
  d.catalogo = catalogo_;
  d.erro = erro_;
  d.reunioes = entradas_.reunioes;
  d.apresentando = apresentando_;
  QPointer<Equipe> eu(this);
  d.recarregar = [eu] {
    if (eu) nucleo::disparar(eu->atualizar());
  };
  d.abrirCanal = [eu](const std::optional<Canal>& c) {
    if (!eu) return;
    if (eu->entradas_.irParaCanais) eu->entradas_.irParaCanais();
    // Moving to the channels runs the owner's code, which may destroy this view, so the pointer is
    // tested a second time.
    if (!eu) return;
    if (c) {
      const QWidget* janela = eu->window();
      // The window's width is used with the same limit of 860 as the narrow layout. Without a
      // channel the callback just moves to the channels.
      eu->selecionar(*c, janela && janela->width() < 860);
    }
  };
  d.novaConversa = entradas_.novaConversa;
  d.conversar = entradas_.conversar;
  d.irParaReunioes = entradas_.irParaReunioes;
  d.entrarReuniao = entradas_.entrarReuniao;
  d.novaReuniao = entradas_.novaReuniao;
  inicio_->definir(std::move(d));
}

} // namespace canais
