/*
 * Builds the company home as one scrollable panel: a cover header, a strip of cards for what is
 * happening now, and short lists of channels, mentions, conversations and voice rooms. New data
 * goes through definir, which stores it in dados_ and has construir make a whole new widget tree
 * that replaces the old one. A resize repeats that rebuild only when a size threshold is crossed;
 * otherwise disporCartoes just moves the cards. Rows and buttons hold copies of their own item and
 * look up the callbacks in dados_ when clicked. The strip and card pointers are renewed by each
 * build, because the old widgets are deleted at its end.
 */
#include "canais/inicio_empresa.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

#include "api.h"
#include "nucleo/datas.h"
#include "nucleo/relogio.h"
#include "sessao.h"
#include "tema.h"
#include "visual/animacao.h"
#include "visual/avatar.h"
#include "visual/capa.h"
#include "visual/estilo.h"
#include "visual/icones.h"
#include "visual/lume.h"
#include "visual/selos.h"

namespace canais {

namespace {

constexpr int kEntreCartoes = 16;

// Calls feito whenever alvo changes size: the parts placed by hand follow the width the layout
// really gives (the viewport, less the scroll bar when it shows).
class AoRedimensionar final : public QObject {
public:
  // Being a child of alvo, the filter is deleted with it, so callers create it and keep no
  // pointer. A callback that captures other widgets needs them to live as long as alvo.
  AoRedimensionar(QWidget* alvo, std::function<void()> feito)
      : QObject(alvo), feito_(std::move(feito)) {
    alvo->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject*, QEvent* e) override {
    // Qt sends the resize event after the new geometry is set, so feito_ can already read the new
    // width. Returning false afterwards lets alvo handle the event as usual.
    if (e->type() == QEvent::Resize) feito_();
    return false;
  }

private:
  std::function<void()> feito_;
};

// Marks a mention read; the next catalog load drops it from the lists.
nucleo::Tarefa<> marcarLida(Api api, QString id) {
  // Both parameters are taken by value, so the coroutine keeps its own copies while the request
  // runs, even if the clicked row has been deleted by a rebuild in the meantime.
  try {
    co_await api.post(
        QStringLiteral("/api/notifications/") + segmento(id) + QStringLiteral("/read"),
        QJsonObject());
  } catch (...) {
    // The mention stays in the bell, which marks it read again when chosen there.
  }
}

// A missing key and a value that is not a string both give an empty string, so callers test for
// emptiness and need no separate check for the key.
QString campo(const QJsonObject& o, const char* chave) {
  return o.value(QLatin1String(chave)).toString();
}

// A clickable row: leading, title, subtitle, trailing.
class Linha final : public QFrame {
public:
  // Strong focus lets the row be reached by Tab as well as by click, which is what makes the key
  // handling below usable.
  Linha(std::function<void()> acao, QWidget* pai) : QFrame(pai), acao_(std::move(acao)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(10, 8, 10, 8);
    l->setSpacing(12);
  }
  // The cast relies on the constructor having installed a QHBoxLayout; giving the row another kind
  // of layout would break it.
  QHBoxLayout* linha() const { return static_cast<QHBoxLayout*>(layout()); }

protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The action runs on release and only inside the row, so dragging off the row before letting
    // go cancels the click.
    if (rect().contains(e->position().toPoint()) && acao_) acao_();
  }
  void keyPressEvent(QKeyEvent* e) override {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Space) && acao_)
      acao_();
    else
      QFrame::keyPressEvent(e);
  }
  void paintEvent(QPaintEvent*) override {
    // An idle row paints nothing and shows the card behind it; the tint appears just for hover or
    // keyboard focus.
    if (!underMouse() && !hasFocus()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(visual::folha::comAlfa(visual::temaAtual(this).esquema.onSurface, 0.06));
    p.drawRoundedRect(rect(), 10, 10);
  }
  // The hover state read by paintEvent does not repaint the row by itself, so entering and leaving
  // both ask for a repaint.
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

private:
  std::function<void()> acao_;
};

QWidget* titulos(const QString& titulo, const QString& subtitulo, int peso, QWidget* pai) {
  auto* w = new QWidget(pai);
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(1);
  auto* t = new QLabel(titulo, w);
  t->setObjectName(QStringLiteral("titulo"));
  QFont f = visual::fonte(14, peso);
  t->setFont(f);
  // An ignored width hint lets a long title be cut at the row's edge. With the usual hint it would
  // widen the whole panel, and the horizontal scroll bar is switched off.
  t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  l->addWidget(t);
  // Without a subtitle no second label is made, so the title stands alone and no empty line adds
  // to the row's height.
  if (!subtitulo.isEmpty()) {
    auto* s = new QLabel(subtitulo, w);
    s->setObjectName(QStringLiteral("subtitulo"));
    visual::definirTexto(s, visual::Texto::corpoPequeno);
    s->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->addWidget(s);
  }
  w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  return w;
}

// Up to five people, each shifted 1.45 r to the right of the previous one.
QWidget* pessoas(const QList<Participante>& lista, double r, QWidget* pai) {
  auto* w = new QWidget(pai);
  const int n = int(std::min<qsizetype>(5, lista.size()));
  // One full circle plus 1.45 r for each further person, and 4 pixels of slack. For r = 15 and
  // five people: 30 + 87 = 117, so 121 wide and 34 high. The max keeps an empty list from giving a
  // negative term.
  w->setFixedSize(int(std::ceil(2 * r + 1.45 * r * std::max(0, n - 1))) + 4, int(2 * r + 4));
  for (int i = 0; i < n; ++i) {
    auto* a = new visual::Avatar(lista[i].nome, lista[i].avatar.value_or(QString()), r,
                                 std::nullopt, std::nullopt, w);
    a->setGeometry(QRect(QPoint(int(1.45 * r * i), 2), a->sizeHint()));
  }
  return w;
}

QFrame* cartao(QWidget* pai, int enchimento = 8) {
  auto* c = new QFrame(pai);
  c->setProperty("superficie", QStringLiteral("cartao"));
  // secao and novoCartao cast the card's layout back to QVBoxLayout, so this type has to stay in
  // step with them.
  auto* l = new QVBoxLayout(c);
  l->setContentsMargins(enchimento, enchimento, enchimento, enchimento);
  l->setSpacing(2);
  return c;
}

QLabel* rotuloSuave(const QString& t, QWidget* pai) {
  auto* l = new QLabel(t, pai);
  l->setWordWrap(true);
  l->setProperty("tom", QStringLiteral("suave"));
  return l;
}

// The home's own rules: the live meeting's red border and the white text over the cover.
QString estiloDoInicio(const tema::Tema& t, double) {
  using visual::folha::cor;
  // These rules match dynamic properties: bordaAoVivo is set on a live meeting's card and
  // sobreCapa on the greeting. Renaming a property here means renaming it where it is set.
  return QStringLiteral(
             "QFrame[bordaAoVivo=\"true\"] { border-color: %1; }\n"
             "QLabel[sobreCapa=\"true\"] { color: #ffffff; }\n")
      .arg(cor(visual::folha::comAlfa(t.lume.vermelho, 0.45)));
}

} // namespace

ColunasDeCartoes ColunasDeCartoes::para(double w, int cartoes) {
  ColunasDeCartoes c;
  // One column per full 300 pixels, between one and three: 250 gives 1, 672 gives 2 and 944 gives
  // 3. The number of cards does not lower it, so two cards in 944 pixels still take a third of the
  // width each.
  c.colunas = std::clamp(int(w / 300), 1, 3);
  // A lone card takes the full width instead of one column of a wider grid; zero cards go the same
  // way.
  if (cartoes <= 1) {
    c.colunas = 1;
    c.largura = w;
    return c;
  }
  // The gaps between columns come off before the division: for 944 pixels and three columns, (944
  // - 32) / 3 = 304.
  c.largura = (w - kEntreCartoes * (c.colunas - 1)) / c.colunas;
  return c;
}

QString saudacao(const QTime& hora, const QString& nome) {
  // Hours 0 to 11 give the morning greeting, 12 to 17 the afternoon one and 18 to 23 the evening
  // one.
  const QString s = hora.hour() < 12   ? QStringLiteral("Bom dia")
                    : hora.hour() > 17 ? QStringLiteral("Boa noite")
                                       : QStringLiteral("Boa tarde");
  // Trimming first matters: with leading spaces, the first section of the split would be empty.
  // Just the first word of the name is used, and a blank name leaves the greeting without a comma.
  const QString primeiro = nome.trimmed().section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
  return primeiro.isEmpty() ? s : s + QStringLiteral(", ") + primeiro;
}

QString hoje(const QDate& data) {
  static const char* const dias[] = {"segunda-feira", "terça-feira", "quarta-feira", "quinta-feira",
                                     "sexta-feira",   "sábado",      "domingo"};
  static const char* const meses[] = {"janeiro",  "fevereiro", "março",    "abril",
                                      "maio",     "junho",     "julho",    "agosto",
                                      "setembro", "outubro",   "novembro", "dezembro"};
  // QDate numbers weekdays 1 to 7 from Monday and months from 1, hence the minus one: a Wednesday,
  // 3 March reads dias[2] and meses[2] and gives "quarta-feira, 3 de março". The date must be
  // valid, since an invalid one reports 0 and would index before the arrays.
  return QString::fromUtf8(dias[data.dayOfWeek() - 1]) + QStringLiteral(", ") +
         QString::number(data.day()) + QStringLiteral(" de ") +
         QString::fromUtf8(meses[data.month() - 1]);
}

InicioEmpresa::InicioEmpresa(Sessao& sessao, nucleo::Relogio& relogio, QWidget* pai)
    : QWidget(pai), sessao_(sessao), relogio_(relogio) {
  setObjectName(QStringLiteral("inicioEmpresa"));
  visual::usarBloco(QStringLiteral("inicioEmpresa"), &estiloDoInicio);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  auto* rolagem = new QScrollArea(this);
  rolagem->setObjectName(QStringLiteral("rolagemInicio"));
  rolagem->setFrameShape(QFrame::NoFrame);
  rolagem->setWidgetResizable(true);
  // The content has to fit the given width, as there is no way to scroll sideways; the stacked
  // layouts and ignored label widths below serve that.
  rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  l->addWidget(rolagem);
}

InicioEmpresa::~InicioEmpresa() = default;

void InicioEmpresa::definir(Dados dados) {
  dados_ = std::move(dados);
  // Nothing is compared with the previous data: each call rebuilds the panel, even for equal data.
  construir();
}

int InicioEmpresa::linhasPorLista() const {
  const QWidget* j = window();
  // The height is the window's, not this widget's, so the number of rows follows the room on
  // screen. The same 760 limit is in resizeEvent's classes, which is what triggers the rebuild
  // when it is crossed.
  return j && j->height() >= 760 ? 4 : 3;
}

void InicioEmpresa::abrirMencao(const Notificacao& aviso) {
  // Chosen here, a mention is read just as when it is chosen in the bell.
  nucleo::disparar(marcarLida(sessao_.api(), aviso.id));
  if (!dados_.abrirCanal) return;
  // The channel is looked up in the current catalog, because it may have been removed or closed to
  // the person since the mention was made. When it is not found, or the mention names no channel,
  // the channels open with none chosen.
  if (dados_.catalogo && aviso.canal)
    for (const Canal& c : dados_.catalogo->texto())
      if (c.acessivel() && c.id() == *aviso.canal) {
        dados_.abrirCanal(c);
        return;
      }
  dados_.abrirCanal(std::nullopt);
}

void InicioEmpresa::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  const int w = width();
  const int h = window() ? window()->height() : height();
  // Rebuild only when a width or height boundary is crossed; the cards follow every width.
  auto classe = [](int largura, int altura) {
    // Each threshold is one bit, so two sizes of the same class lay out alike. At 900 by 800 the
    // class is 1 + 2 + 4 + 16 = 23; narrowing to 800 drops the first bit, giving 22, and forces a
    // rebuild, while widening to 1000 keeps 23. A new size limit in construir or linhasPorLista
    // needs its bit here, or resizing across it would leave the old layout.
    return (largura >= 860 ? 1 : 0) | (largura >= 760 ? 2 : 0) | (largura >= 520 ? 4 : 0) |
           (altura >= 820 ? 8 : 0) | (altura >= 760 ? 16 : 0);
  };
  // A negative stored width means nothing has been built yet, so the first resize builds whatever
  // the size.
  if (larguraConstruida_ < 0 || classe(w, h) != classe(larguraConstruida_, alturaConstruida_))
    construir();
  else
    disporCartoes();
}

void InicioEmpresa::construir() {
  auto* rolagem = findChild<QScrollArea*>(QStringLiteral("rolagemInicio"));
  const int w = width();
  const int hJanela = window() ? window()->height() : height();
  // The size is recorded at each build, including those started by definir, so resizeEvent
  // compares with the layout now on screen and not with the last event.
  larguraConstruida_ = w;
  alturaConstruida_ = hJanela;
  const bool largo = w >= 860;
  const bool alto = hJanela >= 820;
  const int lado = w < 760 ? 14 : 28;
  // Four fifths of the side margin, cut to whole pixels: 22 for 28 and 11 for 14.
  const int topo = int(lado * 0.8);
  const int linhas = linhasPorLista();
  const tema::Lume lume = tema::Lume::de(this);
  const tema::Tema t = visual::temaAtual(this);
  const Dados& d = dados_;

  // Filtered copies, so the limits on rows and the empty-list messages count only the channels
  // open to the person.
  QList<Canal> texto, voz;
  if (d.catalogo) {
    for (const Canal& c : d.catalogo->texto())
      if (c.acessivel()) texto.append(c);
    for (const Canal& c : d.catalogo->voz())
      if (c.acessivel()) voz.append(c);
  }

  // The new panel has no parent while it is being filled; the old one stays in the scroll area
  // until setWidget takes this one over at the end.
  auto* raiz = new QWidget;
  raiz->setObjectName(QStringLiteral("painelInicio"));
  auto* fora = new QHBoxLayout(raiz);
  fora->setContentsMargins(lado, topo, lado, topo);
  auto* centro = new QWidget(raiz);
  centro->setMaximumWidth(1180);
  fora->addWidget(centro);
  auto* l = new QVBoxLayout(centro);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);

  // Header: the cover with the date and the greeting, the logo and the name below it.
  const double alturaCapa = largo && alto ? 190 : 132;
  auto* cabeca = new QWidget(centro);
  // The 46 extra pixels hold the name row, which starts one pixel under the cover and is 45 high:
  // with a cover of 190, it runs from 191 to 236, the header's full height.
  cabeca->setFixedHeight(int(alturaCapa) + 46);
  // The default preset stands in only when the key is absent; a key that is present but empty is
  // passed on as an empty string.
  auto* capa = new visual::CapaEmpresa(campo(d.empresaObjeto, "cover_url"),
                                       d.empresaObjeto.contains(QLatin1String("cover_preset"))
                                           ? campo(d.empresaObjeto, "cover_preset")
                                           : QStringLiteral("onda"),
                                       alturaCapa, 20, cabeca);
  auto* lc = new QVBoxLayout(capa);
  lc->setContentsMargins(24, 22, 24, 0);
  lc->setSpacing(6);
  // One reading of the clock serves both the date and the greeting, so they cannot disagree around
  // midnight. They stay as built until the next rebuild.
  const QDateTime agora = relogio_.agora().toLocalTime();
  auto* data = new visual::Rotulo(hoje(agora.date()), QColor(255, 255, 255, 204), capa);
  data->setObjectName(QStringLiteral("data"));
  auto* ola = new QLabel(saudacao(agora.time(), d.usuario), capa);
  ola->setObjectName(QStringLiteral("saudacao"));
  ola->setFont(visual::fonte(largo && alto ? 34 : 26, 700, -0.6));
  QPalette branco = ola->palette();
  branco.setColor(QPalette::WindowText, Qt::white);
  ola->setPalette(branco);
  // A style sheet colour overrides the palette, so the white is also given through this property,
  // which the rule in estiloDoInicio selects.
  ola->setProperty("sobreCapa", true);
  lc->addWidget(data);
  lc->addWidget(ola);
  lc->addStretch(1);
  auto* lcab = new QVBoxLayout(cabeca);
  lcab->setContentsMargins(0, 0, 0, 0);
  lcab->addWidget(capa);
  lcab->addStretch(1);
  auto* logo = new visual::LogoEmpresa(d.empresa, campo(d.empresaObjeto, "logo_url"), 76, cabeca);
  // The logo is placed by hand, outside the layout, because it overlaps the last 30 pixels of the
  // cover: for a cover of 190 its top is at 160. Raising it keeps the cover from hiding it.
  logo->setGeometry(QRect(QPoint(24, int(alturaCapa) - 30), logo->sizeHint()));
  logo->raise();
  auto* nomeLinha = new QWidget(cabeca);
  auto* ln = new QHBoxLayout(nomeLinha);
  ln->setContentsMargins(0, 0, 0, 0);
  // The buttons keep their room; a long name ends in an ellipsis.
  auto* nome = new visual::TextoDeUmaLinha(d.empresa, nomeLinha);
  nome->setObjectName(QStringLiteral("nomeEmpresa"));
  visual::definirTexto(nome, visual::Texto::tituloGrande);
  ln->addWidget(nome, 1);
  // The same two buttons go either into the name row or into a row of their own below 520 pixels,
  // so the parent and the layout are passed in. The lambda borrows locals by reference and is used
  // only during the build; the click handlers keep just this.
  auto botoes = [&](QWidget* pai, QBoxLayout* onde) {
    auto* abrir = new QPushButton(QStringLiteral("Abrir canais"), pai);
    abrir->setProperty("botao", QStringLiteral("texto"));
    abrir->setIcon(visual::icone(QStringLiteral("forum"), lume.destaque));
    connect(abrir, &QPushButton::clicked, this, [this] {
      if (dados_.abrirCanal) dados_.abrirCanal(std::nullopt);
    });
    auto* equipe = new QPushButton(QStringLiteral("Ver equipe"), pai);
    equipe->setProperty("botao", QStringLiteral("contorno"));
    equipe->setIcon(visual::icone(QStringLiteral("groups"), t.esquema.onSurface));
    connect(equipe, &QPushButton::clicked, this, [this] {
      if (dados_.novaConversa) dados_.novaConversa();
    });
    onde->addWidget(abrir);
    onde->addWidget(equipe);
  };
  if (w >= 520) botoes(nomeLinha, ln);
  // A first estimate, from the page width less the margins and capped at 1180: a view of 1000
  // gives 944 - 116 = 828. The resize filter below replaces it with the header's real width.
  nomeLinha->setGeometry(116, int(alturaCapa) + 1, std::max(0, std::min(w - 2 * lado, 1180) - 116),
                         45);
  new AoRedimensionar(cabeca, [cabeca, nomeLinha, alturaCapa] {
    nomeLinha->setGeometry(116, int(alturaCapa) + 1, std::max(0, cabeca->width() - 116), 45);
  });
  l->addWidget(cabeca);
  if (w < 520) {
    auto* linhaBotoes = new QWidget(centro);
    auto* lb = new QHBoxLayout(linhaBotoes);
    lb->setContentsMargins(0, 10, 0, 0);
    lb->setSpacing(8);
    botoes(linhaBotoes, lb);
    lb->addStretch(1);
    l->addWidget(linhaBotoes);
  }

  // Returns the section and the layout inside its card. The section is not placed here, because
  // its position depends on the width and is decided once all sections exist.
  auto secao = [&](const QString& titulo, const QString& acao, std::function<void()> f,
                   int enchimento) {
    auto* s = new QWidget(centro);
    s->setObjectName(titulo);
    auto* ls = new QVBoxLayout(s);
    ls->setContentsMargins(0, 0, 0, 0);
    ls->setSpacing(10);
    auto* topoSecao = new QHBoxLayout;
    auto* tt = new QLabel(titulo, s);
    tt->setFont(visual::fonte(16, 700));
    topoSecao->addWidget(tt, 1);
    if (!acao.isEmpty()) {
      auto* b = new QPushButton(acao, s);
      b->setProperty("botao", QStringLiteral("texto"));
      connect(b, &QPushButton::clicked, this, [f] {
        if (f) f();
      });
      topoSecao->addWidget(b);
    }
    ls->addLayout(topoSecao);
    QFrame* c = cartao(s, enchimento);
    ls->addWidget(c);
    return std::pair{s, static_cast<QVBoxLayout*>(c->layout())};
  };

  // "Acontecendo agora".
  l->addSpacing(alto ? 26 : 16);
  auto* agoraTitulo = new QLabel(QStringLiteral("Acontecendo agora"), centro);
  agoraTitulo->setFont(visual::fonte(16, 700));
  l->addWidget(agoraTitulo);
  l->addSpacing(10);
  // The member points to the new strip from here on, while the old strip lives until the end of
  // the build.
  faixaCartoes_ = new QWidget(centro);
  // disporCartoes sets the strip's height and so can cause another resize. That second pass
  // computes the same height for the same width, changes nothing and ends the loop.
  new AoRedimensionar(faixaCartoes_, [this] { disporCartoes(); });
  faixaCartoes_->setObjectName(QStringLiteral("cartoes"));
  // This only forgets the pointers; the old cards are deleted with the old panel.
  cartoes_.clear();
  auto novoCartao = [&](std::optional<QColor> borda = std::nullopt) {
    QFrame* c = cartao(faixaCartoes_, 16);
    c->setObjectName(QStringLiteral("cartao"));
    // Only the presence of borda counts, as the tint comes from the style rule. The property is
    // set before the card is first shown, since Qt does not apply a style sheet again when a
    // dynamic property changes later.
    if (borda) c->setProperty("bordaAoVivo", true);
    cartoes_.append(c);
    return static_cast<QVBoxLayout*>(c->layout());
  };
  int ocupadas = 0;
  for (const Canal& c : voz) {
    if (ocupadas == 2) break;
    // A given count wins over the list of people: a count of 7 with three people listed shows "7
    // na sala" and three avatars. Empty rooms are skipped before they use a slot, so counts of 0,
    // 3, 0 and 2 still give two cards.
    const qint64 n = c.quantidade().value_or(c.participantes().size());
    if (n <= 0) continue;
    ++ocupadas;
    QVBoxLayout* lk = novoCartao();
    lk->addWidget(new visual::Rotulo(QStringLiteral("Sala de voz"), lume.destaque));
    lk->addWidget(rotuloSuave(QString::number(n) + QStringLiteral(" na sala"), nullptr));
    auto* nomeSala = new QLabel(c.nome());
    nomeSala->setFont(visual::fonte(16, 600));
    lk->addWidget(nomeSala);
    lk->addWidget(pessoas(c.participantes(), 15, nullptr));
    auto* entrar = new QPushButton(QStringLiteral("Entrar na sala"));
    entrar->setIcon(visual::icone(QStringLiteral("headphones"), lume.sobreDestaque));
    // The handler needs its own copy, because voz is a local list that is gone when construir
    // returns.
    const Canal copia = c;
    connect(entrar, &QPushButton::clicked, this, [this, copia] {
      if (dados_.abrirCanal) dados_.abrirCanal(copia);
    });
    lk->addStretch(1);
    lk->addWidget(entrar, 0, Qt::AlignLeft);
  }
  int aoVivo = 0;
  std::optional<QJsonObject> proxima;
  for (const QJsonObject& r : d.reunioes) {
    const QString status = campo(r, "status");
    // Two live meetings at most get a card; a third one fails this test and the next and is passed
    // over.
    if (status == QLatin1String("live") && aoVivo < 2) {
      ++aoVivo;
      QVBoxLayout* lk = novoCartao(lume.vermelho);
      lk->addWidget(new visual::SeloAoVivo, 0, Qt::AlignLeft);
      auto* tr =
          new QLabel(campo(r, "title").isEmpty() ? QStringLiteral("Reunião") : campo(r, "title"));
      tr->setWordWrap(true);
      tr->setFont(visual::fonte(16, 600));
      lk->addWidget(tr);
      lk->addWidget(rotuloSuave(QStringLiteral("Código ") + campo(r, "code"), nullptr));
      auto* entrar = new QPushButton(QStringLiteral("Entrar"));
      connect(entrar, &QPushButton::clicked, this, [this, r] {
        if (dados_.entrarReuniao) dados_.entrarReuniao(r);
      });
      lk->addStretch(1);
      lk->addWidget(entrar, 0, Qt::AlignLeft);
    } else if (status == QLatin1String("scheduled")) {
      // The dates are compared as text, which orders ISO timestamps by time when they share one
      // format and offset. The strict comparison keeps the first of two equal dates.
      if (!proxima || campo(r, "scheduled_at") < campo(*proxima, "scheduled_at")) proxima = r;
    }
  }
  if (proxima) {
    QVBoxLayout* lk = novoCartao();
    lk->addWidget(new visual::Rotulo(QStringLiteral("Próxima reunião"), lume.destaque));
    auto* linha = new QHBoxLayout;
    const QString quando = campo(*proxima, "scheduled_at");
    const QDateTime dt = QDateTime::fromString(quando, Qt::ISODateWithMs).toLocalTime();
    static const char* const meses[] = {"JAN", "FEV", "MAR", "ABR", "MAI", "JUN",
                                        "JUL", "AGO", "SET", "OUT", "NOV", "DEZ"};
    auto* bloco = new QFrame;
    bloco->setObjectName(QStringLiteral("blocoData"));
    bloco->setProperty("superficie", QStringLiteral("campo"));
    bloco->setFixedSize(56, 60);
    auto* lbd = new QVBoxLayout(bloco);
    lbd->setContentsMargins(0, 6, 0, 6);
    lbd->setSpacing(0);
    // The month table is read only for a valid date, because an invalid one reports month 0 and
    // would index before the array. In that case a dash is shown and the day number is left out.
    auto* mes = new QLabel(dt.isValid() ? QString::fromLatin1(meses[dt.date().month() - 1])
                                        : QStringLiteral("—"));
    mes->setAlignment(Qt::AlignCenter);
    mes->setFont(visual::fonte(11, 700, 1));
    mes->setProperty("tom", QStringLiteral("destaque"));
    lbd->addWidget(mes);
    if (dt.isValid()) {
      auto* dia = new QLabel(QString::number(dt.date().day()));
      dia->setAlignment(Qt::AlignCenter);
      dia->setFont(visual::fonte(24, 700));
      lbd->addWidget(dia);
    }
    linha->addWidget(bloco);
    auto* col = new QVBoxLayout;
    auto* tr = new QLabel(campo(*proxima, "title").isEmpty() ? QStringLiteral("Reunião")
                                                             : campo(*proxima, "title"));
    tr->setWordWrap(true);
    tr->setFont(visual::fonte(15, 600));
    col->addWidget(tr);
    // An empty date is turned into nullopt, so dataHora can tell a missing date from text to
    // format.
    col->addWidget(rotuloSuave(
        nucleo::dataHora(quando.isEmpty() ? std::nullopt : std::optional(quando)), nullptr));
    linha->addLayout(col, 1);
    lk->addLayout(linha);
    auto* agenda = new QPushButton(QStringLiteral("Ver agenda"));
    agenda->setProperty("botao", QStringLiteral("contorno"));
    connect(agenda, &QPushButton::clicked, this, [this] {
      if (dados_.irParaReunioes) dados_.irParaReunioes();
    });
    lk->addStretch(1);
    lk->addWidget(agenda, 0, Qt::AlignLeft);
  }
  // Reached with no busy room, no live meeting and none scheduled. It also means the strip has at
  // least one card after a build.
  if (cartoes_.isEmpty()) {
    QVBoxLayout* lk = novoCartao();
    auto* linha = new QHBoxLayout;
    auto* ic = new QLabel;
    ic->setPixmap(
        visual::pixmapIcone(QStringLiteral("schedule"), lume.destaque, 28, devicePixelRatioF()));
    linha->addWidget(ic, 0, Qt::AlignVCenter);
    auto* calmo = new QLabel(
        QStringLiteral("Tudo calmo por aqui. Ninguém em voz e nenhuma reunião ao vivo."));
    calmo->setObjectName(QStringLiteral("calmo"));
    calmo->setWordWrap(true);
    linha->addWidget(calmo, 1, Qt::AlignVCenter);
    lk->addLayout(linha);
    auto* nova = new QPushButton(QStringLiteral("Nova reunião"));
    connect(nova, &QPushButton::clicked, this, [this] {
      if (dados_.novaReuniao) dados_.novaReuniao();
    });
    // Without a way to create one here (meetings not offered yet) the button says so instead of
    // doing nothing.
    if (!dados_.novaReuniao) {
      nova->setEnabled(false);
      nova->setToolTip(QStringLiteral("Em breve"));
    }
    lk->addWidget(nova, 0, Qt::AlignLeft);
  }
  for (QWidget* c : cartoes_) c->setParent(faixaCartoes_);
  l->addWidget(faixaCartoes_);

  // The short lists.
  auto linhaCanal = [&](const Canal& c, QVBoxLayout* onde, QWidget* pai) {
    // The row takes a copy of the channel, since the loops below pass references into lists that
    // end with the build.
    auto* linha = new Linha(
        [this, copia = c] {
          if (dados_.abrirCanal) dados_.abrirCanal(copia);
        },
        pai);
    linha->setObjectName(QStringLiteral("linhaCanal"));
    QHBoxLayout* lh = linha->linha();
    if (c.voz()) {
      auto* ic = new QLabel(linha);
      ic->setPixmap(visual::pixmapIcone(QStringLiteral("headphones"), lume.textoSuave, 20,
                                        devicePixelRatioF()));
      lh->addWidget(ic);
    } else {
      auto* cerquilha = new QLabel(QStringLiteral("#"), linha);
      cerquilha->setFont(visual::fonte(18, 600));
      cerquilha->setProperty("tom", QStringLiteral("suave"));
      lh->addWidget(cerquilha);
    }
    QString sub;
    const qint64 n = c.quantidade().value_or(c.participantes().size());
    // A voice room shows how many people are in it, and a text channel its last message. The
    // message is left out while presenting, so private text does not show on a shared screen.
    if (c.voz())
      sub = n <= 0 ? QStringLiteral("Sala livre") : QString::number(n) + QStringLiteral(" na sala");
    else if (!d.apresentando)
      sub = c.previa();
    lh->addWidget(titulos(c.nome(), sub, 500, linha), 1);
    if (c.voz() && n > 0) {
      auto* area = new QWidget(linha);
      area->setFixedWidth(80);
      auto* la = new QHBoxLayout(area);
      la->setContentsMargins(0, 0, 0, 0);
      la->addWidget(pessoas(c.participantes(), 11, area));
      lh->addWidget(area);
    } else {
      auto* seta = new QLabel(linha);
      seta->setPixmap(visual::pixmapIcone(QStringLiteral("chevron_right"), lume.textoSuave, 20,
                                          devicePixelRatioF()));
      lh->addWidget(seta);
    }
    onde->addWidget(linha);
  };

  auto [canaisSec, canaisL] = secao(
      QStringLiteral("Canais de texto"), QStringLiteral("Ver todos"),
      [this] {
        if (dados_.abrirCanal) dados_.abrirCanal(std::nullopt);
      },
      8);
  // Neither a catalog nor an error means the first load is still running. An error can come with
  // an older catalog, and then the reload button stands above the rows of that catalog.
  if (!d.catalogo && !d.erro) {
    auto* barra = new QProgressBar(canaisSec);
    // An empty range makes Qt draw a moving busy bar instead of a percentage.
    barra->setRange(0, 0);
    barra->setTextVisible(false);
    barra->setFixedHeight(3);
    canaisL->addWidget(barra);
  } else if (d.erro) {
    auto* re = new QPushButton(QStringLiteral("Recarregar canais"), canaisSec);
    re->setProperty("botao", QStringLiteral("texto"));
    re->setIcon(visual::icone(QStringLiteral("refresh"), lume.destaque));
    connect(re, &QPushButton::clicked, this, [this] {
      if (dados_.recarregar) dados_.recarregar();
    });
    canaisL->addWidget(re, 0, Qt::AlignLeft);
  }
  // Both kinds are checked, so someone with just voice rooms is not told that there are no
  // channels. The test is outside the chain above because it can hold together with an error.
  if (d.catalogo && texto.isEmpty() && voz.isEmpty())
    canaisL->addWidget(
        rotuloSuave(QStringLiteral("Nenhum canal disponível para sua conta."), canaisSec));
  // mid stops at the end of a shorter list: two channels with a limit of four give two rows.
  for (const Canal& c : texto.mid(0, linhas)) linhaCanal(c, canaisL, canaisSec);

  auto [mencoesSec, mencoesL] = secao(QStringLiteral("Menções"), {}, {}, 12);
  const QList<Notificacao> avisos = d.catalogo ? d.catalogo->avisos() : QList<Notificacao>();
  if (avisos.isEmpty())
    mencoesL->addWidget(rotuloSuave(
        QStringLiteral("Nenhuma menção nova. Quando alguém te chamar com @, aparece aqui."),
        mencoesSec));
  for (const Notificacao& a : avisos.mid(0, linhas)) {
    auto* linha = new Linha([this, a] { abrirMencao(a); }, mencoesSec);
    linha->setObjectName(QStringLiteral("mencao"));
    auto* ic = new QLabel(linha);
    ic->setPixmap(
        visual::pixmapIcone(a.codigo ? QStringLiteral("call") : QStringLiteral("alternate_email"),
                            lume.destaque, 20, devicePixelRatioF()));
    linha->linha()->addWidget(ic);
    linha->linha()->addWidget(titulos(a.titulo.value_or(QStringLiteral("Aviso")), {}, 500, linha),
                              1);
    auto* ponto = new visual::Pulso(lume.destaque, linha);
    linha->linha()->addWidget(ponto);
    mencoesL->addWidget(linha);
  }

  auto [conversasSec, conversasL] = secao(
      QStringLiteral("Conversas recentes"), QStringLiteral("Ver todas"),
      [this] {
        if (dados_.conversar) dados_.conversar(std::nullopt);
      },
      8);
  const QList<Conversa> dms = d.catalogo ? d.catalogo->dms() : QList<Conversa>();
  if (dms.isEmpty()) {
    // With no conversations, the row that takes their place starts a new one instead of opening an
    // existing one.
    auto* linha = new Linha(
        [this] {
          if (dados_.novaConversa) dados_.novaConversa();
        },
        conversasSec);
    auto* ic = new QLabel(linha);
    ic->setPixmap(
        visual::pixmapIcone(QStringLiteral("chat"), lume.destaque, 22, devicePixelRatioF()));
    linha->linha()->addWidget(ic);
    linha->linha()->addWidget(titulos(QStringLiteral("Comece uma conversa"),
                                      QStringLiteral("Mande uma mensagem direta para alguém da "
                                                     "equipe."),
                                      600, linha),
                              1);
    conversasL->addWidget(linha);
  }
  for (const Conversa& c : dms.mid(0, linhas)) {
    auto* linha = new Linha(
        [this, c] {
          if (dados_.conversar) dados_.conversar(c);
        },
        conversasSec);
    linha->setObjectName(QStringLiteral("conversa"));
    linha->linha()->addWidget(new visual::Avatar(c.nome, c.avatar.value_or(QString()), 18,
                                                 c.presenca, lume.painel, linha));
    // Presenting hides the message text only; the name, the heavier type for unread messages and
    // the count badge stay.
    linha->linha()->addWidget(
        titulos(c.nome, d.apresentando ? QString() : c.previa.value_or(QString()),
                c.naoLidas > 0 ? 700 : 500, linha),
        1);
    if (c.naoLidas > 0) linha->linha()->addWidget(new visual::Selo(QString::number(c.naoLidas)));
    conversasL->addWidget(linha);
  }

  // Stays null when no voice room is open to the person, so the section is left out; both layouts
  // below check for it.
  QWidget* vozSec = nullptr;
  if (!voz.isEmpty()) {
    auto [s, lv] = secao(QStringLiteral("Salas de voz"), {}, {}, 8);
    vozSec = s;
    for (const Canal& c : voz.mid(0, linhas)) linhaCanal(c, lv, s);
  }

  l->addSpacing(alto ? 26 : 18);
  // A wide view puts channels and mentions on the left and conversations and voice rooms on the
  // right. A narrow one stacks them with the conversations first.
  if (largo) {
    auto* duas = new QHBoxLayout;
    duas->setSpacing(20);
    auto* esq = new QVBoxLayout;
    esq->setSpacing(22);
    esq->addWidget(canaisSec);
    esq->addWidget(mencoesSec);
    esq->addStretch(1);
    auto* dir = new QVBoxLayout;
    dir->setSpacing(22);
    dir->addWidget(conversasSec);
    if (vozSec) dir->addWidget(vozSec);
    dir->addStretch(1);
    duas->addLayout(esq, 1);
    duas->addLayout(dir, 1);
    l->addLayout(duas);
  } else {
    for (QWidget* s : {conversasSec, vozSec, canaisSec, mencoesSec}) {
      if (!s) continue;
      l->addWidget(s);
      l->addSpacing(22);
    }
  }
  l->addStretch(1);

  // The scroll position is read before the old panel goes and set again once the new one is in
  // place, so a reload does not throw the reader back to the top. The scroll bar limits the value
  // if the new content is shorter.
  const int rolado = rolagem->verticalScrollBar() ? rolagem->verticalScrollBar()->value() : 0;
  // takeWidget hands ownership back, so the old panel has to be deleted here. Its buttons go with
  // it, and Qt then drops their connections to this object.
  delete rolagem->takeWidget();
  rolagem->setWidget(raiz);
  raiz_ = raiz;
  disporCartoes();
  rolagem->verticalScrollBar()->setValue(rolado);
}

void InicioEmpresa::disporCartoes() {
  // There is no strip before the first build, and so nothing to arrange.
  if (!faixaCartoes_) return;
  const int lado = width() < 760 ? 14 : 28;
  // Once laid out, the strip's own width (the viewport's, less a scroll bar that shows).
  const double w = faixaCartoes_->width() > 0 && faixaCartoes_->isVisible()
                       ? faixaCartoes_->width()
                       : std::min(width() - 2 * lado, 1180);
  const ColunasDeCartoes c = ColunasDeCartoes::para(w, int(cartoes_.size()));
  int y = 0;
  int alturaLinha = 0;
  for (int i = 0; i < cartoes_.size(); ++i) {
    const int coluna = i % c.colunas;
    // A new row starts below the tallest card of the previous one. In two columns with heights
    // 150, 180 and 150, the third card starts at 180 + 16 = 196 and the strip ends up 346 high.
    if (coluna == 0 && i > 0) {
      y += alturaLinha + kEntreCartoes;
      alturaLinha = 0;
    }
    QWidget* k = cartoes_[i];
    const int largura = int(std::floor(c.largura));
    // Wrapped text makes the height depend on the width, so the card is asked for its height at
    // this width. Qt answers -1 when the layout has no such dependence, and the size hint is used
    // then. No card is lower than 150.
    const int altura = std::max(
        150, k->heightForWidth(largura) > 0 ? k->heightForWidth(largura) : k->sizeHint().height());
    // Positions are rounded from the exact column width, so lost fractions do not add up, and the
    // card's width is rounded down to stay inside the strip. For 1000 pixels and three columns of
    // 322.67, the cards are 322 wide at 0, 339 and 677, ending at 999.
    k->setGeometry(int(std::round(coluna * (c.largura + kEntreCartoes))), y, largura, altura);
    alturaLinha = std::max(alturaLinha, altura);
  }
  // The cards are not in a layout, so the strip cannot find its own height; without this line the
  // sections below would not be pushed down by the cards.
  faixaCartoes_->setFixedHeight(y + alturaLinha);
}

} // namespace canais
