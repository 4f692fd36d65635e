// The main screen's top bar, tab row, bell, e-mail banner and voice bar.
#include <QAction>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

#include "canais/voz.h"
#include "marca.h"
#include "nucleo/guarda.h"
#include "sessao.h"
#include "telas/inicio.h"
#include "telas/inicio_partes.h"
#include "telas/perfil.h"
#include "telas/topo.h"
#include "visual/avatar.h"
#include "visual/estilo.h"
#include "visual/icones.h"
#include "visual/lume.h"

namespace telas {

namespace {

// Width that topo() sets aside in its sums when the screen has a janela; without one it sets aside
// 8.
constexpr int kLarguraBotoesJanela = 164;
constexpr int kIconeAba = 17;
constexpr int kLadoAba = 12;
// Least free width for the label-only tabs, used when the row has its own line below the bar.
constexpr int kAbasTexto = 395;
// Least free width for tabs with icon, badge and label, before abas() multiplies it by the text
// scale.
constexpr int kAbasCompletas = 420;

// The labels hold accented letters, so they are read with fromUtf8; the icon names are plain
// ASCII.
struct Destino {
  int numero;
  const char* rotulo;
  const char* icone;
};
// The order shown; the numbers are what the screen stores.
constexpr Destino kDestinos[] = {
    {InicioTela::kInicio, "Início", "home"},
    {InicioTela::kCanais, "Canais", "forum"},
    {InicioTela::kMensagens, "Mensagens", "chat"},
    {InicioTela::kReunioes, "Reuniões", "videocam"},
};

// 99 gives "99" and 100 gives "99+". Zero or less gives an empty text, which the callers read as
// no badge, leaving out its gap as well.
QString textoSelo(qint64 total) {
  if (total <= 0) return {};
  return total > 99 ? QStringLiteral("99+") : QString::number(total);
}

// The badge pill: its size for a text, and its drawing.
QSize tamanhoSelo(const QString& texto) {
  // Must be the font pintarSelo draws with, or the pill wouldn't fit its text. The minimum width
  // equals the height, so a digit 6 wide gives max(16, 6 + 10) = 16, a circle.
  const QFontMetrics m(visual::fonteFixa(10.5, 700));
  return {qMax(16, m.horizontalAdvance(texto) + 10), 16};
}

void pintarSelo(QPainter& p, const QRect& r, const QString& texto, const tema::Tema& t) {
  p.setPen(Qt::NoPen);
  p.setBrush(t.esquema.error);
  p.drawRoundedRect(r, r.height() / 2.0, r.height() / 2.0);
  p.setPen(t.esquema.onError);
  p.setFont(visual::fonteFixa(10.5, 700));
  p.drawText(r, Qt::AlignCenter, texto);
}

// An icon with a dot badge at its top right.
QIcon iconeComPonto(const QString& nome, const QColor& cor, const QColor& ponto, bool comPonto) {
  QIcon icone;
  // One pixmap for normal screens and one for double density, so the icon stays sharp on both.
  for (qreal dpr : {1.0, 2.0}) {
    QPixmap p = visual::pixmapIcone(nome, cor, 22, dpr);
    if (comPonto) {
      QPainter pintor(&p);
      pintor.setRenderHint(QPainter::Antialiasing);
      pintor.setPen(Qt::NoPen);
      pintor.setBrush(ponto);
      // The circle spans 13.5 to 21.5 across and 0.5 to 8.5 down, so it stays inside the 22 wide
      // icon.
      pintor.drawEllipse(QPointF(17.5, 4.5), 4, 4);
    }
    icone.addPixmap(p);
  }
  return icone;
}

QToolButton* botaoIcone(const QString& nome, const QString& dica, QWidget* pai,
                        const QString& objeto) {
  auto* b = new QToolButton(pai);
  b->setObjectName(objeto);
  b->setAutoRaise(true);
  b->setToolTip(dica);
  // The button shows no text, so the hint doubles as the name that screen readers announce.
  b->setAccessibleName(dica);
  b->setIconSize(QSize(22, 22));
  b->setIcon(visual::icone(nome, visual::temaAtual(pai).esquema.onSurfaceVariant));
  return b;
}

// The company name: semi-bold 14, at most 150 wide, cut with an ellipsis.
QLabel* nomeEmpresa(const QString& nome, QWidget* pai) {
  auto* l = new QLabel(pai);
  l->setObjectName(QStringLiteral("empresa"));
  l->setFont(visual::fonte(14, 600));
  // A name is data: under QLabel's automatic format, one containing tags would be rendered as
  // markup.
  l->setTextFormat(Qt::PlainText);
  const QString visivel = QFontMetrics(l->font()).elidedText(nome, Qt::ElideRight, 150);
  l->setText(visivel);
  // The full name is offered as a hint only when the ellipsis cut something.
  if (visivel != nome) l->setToolTip(nome);
  l->setMaximumWidth(150);
  return l;
}

// The tab row's own line stands out only by its place; the row itself has no frame.
class Abas final : public QWidget {
public:
  explicit Abas(QWidget* pai) : QWidget(pai) { setObjectName(QStringLiteral("abas")); }
};

} // namespace

Aba::Aba(int destino, const QString& rotulo, const QString& icone, Forma forma, qint64 total,
         bool selecionada, QWidget* pai)
    : QAbstractButton(pai),
      destino_(destino),
      rotulo_(rotulo),
      icone_(icone),
      forma_(forma),
      total_(total) {
  setObjectName(QStringLiteral("aba-") + QString::number(destino));
  setCheckable(true);
  setChecked(selecionada);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(rotulo);
  // The icon form draws no label, so the hint is what names the tab on hover.
  if (forma == Forma::icone) setToolTip(rotulo);
  // Only the keyboard gives focus, so a mouse click doesn't leave the focus ring of paintEvent
  // behind.
  setFocusPolicy(Qt::TabFocus);
  // Label-only and icon tabs grow to share the row, while full tabs prefer their natural width;
  // abas() sets its stretch factors to match.
  setSizePolicy(forma == Forma::completa ? QSizePolicy::Preferred : QSizePolicy::Expanding,
                QSizePolicy::Fixed);
}

QString Aba::selo() const {
  // The label-only form has no badge: paintEvent returns before drawing one, and sizeHint must not
  // reserve room for it.
  return forma_ == Forma::texto ? QString() : textoSelo(total_);
}

QSize Aba::sizeHint() const {
  // The selected tab is bolder and so wider. Weight and size have to match those in paintEvent, or
  // the label would be cut in a tab of its preferred width.
  const QFont f = visual::fonte(14, isChecked() ? 700 : 500);
  // A little slack: the ellipsis test of the drawing rounds differently.
  const int texto = QFontMetrics(f).horizontalAdvance(rotulo_) + 2;
  const QString s = selo();
  const int largSelo = s.isEmpty() ? 0 : tamanhoSelo(s).width() + 6;
  switch (forma_) {
    case Forma::completa:
      // Margin, icon, gap, badge with its gap, label, margin. A label measuring 50 (52 with the
      // slack) and a 16 wide badge give 12 + 17 + 7 + 22 + 52 + 12 = 122.
      return {kLadoAba + kIconeAba + 7 + largSelo + texto + kLadoAba, 36};
    case Forma::icone:
      return {kIconeAba + largSelo + 8, 36};
    case Forma::texto:
      return {texto + 8, 36};
  }
  return {};
}

QSize Aba::minimumSizeHint() const {
  // Each tab may shrink to fit.
  return {forma_ == Forma::completa ? kIconeAba + 8 : 0, 36};
}

void Aba::paintEvent(QPaintEvent*) {
  const tema::Tema t = visual::temaAtual(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half pixel inset keeps the antialiased edges inside the widget.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (isChecked()) {
    QColor fundo = t.esquema.onSurface;
    fundo.setAlphaF(0.10f);
    p.setPen(Qt::NoPen);
    p.setBrush(fundo);
    p.drawRoundedRect(r, 7, 7);
  } else if (underMouse()) {
    QColor fundo = t.esquema.onSurface;
    fundo.setAlphaF(0.05f);
    p.setPen(Qt::NoPen);
    p.setBrush(fundo);
    p.drawRoundedRect(r, 7, 7);
  }
  if (hasFocus()) {
    p.setPen(QPen(t.esquema.primary, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 6, 6);
  }
  const QColor cor = isChecked() ? t.esquema.onSurface : t.esquema.onSurfaceVariant;
  QFont f = visual::fonte(14, isChecked() ? 700 : 500);
  if (forma_ == Forma::texto) {
    // Only the label, scaled down to fit.
    const int cabe = width() - 8;
    const int mede = QFontMetrics(f).horizontalAdvance(rotulo_);
    // Integer scaling: a 14 pixel font whose label measures 100 in a space of 80 becomes 14 * 80 /
    // 100 = 11. Below 8 it stops shrinking, so a very narrow tab may still cut its label. The cabe
    // > 0 test leaves the font alone when no space remains.
    if (mede > cabe && cabe > 0) f.setPixelSize(qMax(8, f.pixelSize() * cabe / mede));
    p.setFont(f);
    p.setPen(cor);
    p.drawText(rect(), Qt::AlignCenter, rotulo_);
    return;
  }
  const QString s = selo();
  const QSize ts = s.isEmpty() ? QSize() : tamanhoSelo(s);
  const int texto = forma_ == Forma::completa ? QFontMetrics(f).horizontalAdvance(rotulo_) : 0;
  // Total width of what will be drawn, needed before the first piece so that the group can be
  // centred. Its gaps must follow the ones added to x below.
  int conteudo = kIconeAba + (s.isEmpty() ? 0 : 6 + ts.width());
  if (forma_ == Forma::completa) conteudo += 7 + texto;
  // A full tab is centred while there is room, but its left margin never drops below 12: with
  // width 100 and content 90, x is max(12, 5) = 12 and the label loses the difference to the
  // ellipsis. The icon form may get a negative x and is then clipped evenly on both sides.
  int x = forma_ == Forma::completa ? qMax(kLadoAba, (width() - conteudo) / 2)
                                    : (width() - conteudo) / 2;
  const int meio = height() / 2;
  p.drawPixmap(QRect(x, meio - kIconeAba / 2, kIconeAba, kIconeAba),
               visual::pixmapIcone(icone_, cor, kIconeAba, devicePixelRatioF()));
  x += kIconeAba;
  // The full form runs icon, 7, badge, 6, label; the icon form runs icon, 6, badge. Only one of
  // the two gaps before the badge is applied.
  if (forma_ == Forma::completa) x += 7;
  if (!s.isEmpty()) {
    if (forma_ == Forma::icone) x += 6;
    pintarSelo(p, QRect(QPoint(x, meio - ts.height() / 2), ts), s, t);
    x += ts.width() + 6;
  }
  if (forma_ == Forma::completa) {
    p.setFont(f);
    p.setPen(cor);
    // The ellipsis is worked out 12 short of the right edge, but the text is drawn in a rectangle
    // reaching that edge, so a small rounding difference doesn't clip the last letter. qMax covers
    // a tab too narrow to leave any room.
    const QString visivel =
        QFontMetrics(f).elidedText(rotulo_, Qt::ElideRight, qMax(0, width() - x - kLadoAba));
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, visivel);
  }
}

// Builds the whole row in one form, chosen from the bar's width and the space left for the tabs.
// The row comes back without a parent, so topo() has to give it one.
QWidget* BarraInicio::abas(InicioTela& tela, int largura, int disponivel) {
  const InicioTela::Limiares l = InicioTela::limiares(tela.contexto_.janela != nullptr);
  Aba::Forma forma = Aba::Forma::icone;
  // Label-only tabs are for the separate line below a narrow bar. With 400 free and a text scale
  // of 1, that line shows labels, while a row inside the bar falls back to icons because it needs
  // 420. At a scale of 1.5 the full form needs 630.
  if (largura < l.abasNoTopo && disponivel >= kAbasTexto)
    forma = Aba::Forma::texto;
  else if (disponivel >= kAbasCompletas * visual::escalaTexto())
    forma = Aba::Forma::completa;
  auto* w = new Abas(nullptr);
  w->setProperty("forma", int(forma));
  auto* linha = new QHBoxLayout(w);
  linha->setContentsMargins(0, 0, 0, 0);
  linha->setSpacing(4);
  QPointer<InicioTela> alvo = &tela;
  for (const Destino& d : kDestinos) {
    // Only the messages tab gets a count. Count and selection are passed at construction, and Aba
    // has no setter for the count, so a new total needs a new row.
    auto* aba = new Aba(d.numero, QString::fromUtf8(d.rotulo), QString::fromLatin1(d.icone), forma,
                        d.numero == InicioTela::kMensagens ? tela.total() : 0,
                        tela.destino() == d.numero, w);
    const int numero = d.numero;
    QObject::connect(aba, &Aba::clicked, &tela, [alvo, numero] {
      // The row is rebuilt by the choice: finish this click first.
      QMetaObject::invokeMethod(
          alvo,
          [alvo, numero] {
            if (alvo) alvo->_selecionar(numero);
          },
          Qt::QueuedConnection);
    });
    // Factor 1 divides the line among the tabs. Full tabs get 0 and stay together on the left,
    // pushed there by the stretch added after the loop.
    linha->addWidget(aba, forma == Aba::Forma::completa ? 0 : 1);
  }
  if (forma == Aba::Forma::completa) linha->addStretch(1);
  return w;
}

QWidget* BarraInicio::sino(InicioTela& tela, QWidget* pai) {
  const tema::Tema t = visual::temaAtual(pai);
  auto* b = new QToolButton(pai);
  b->setObjectName(QStringLiteral("sino"));
  b->setAutoRaise(true);
  b->setToolTip(QStringLiteral("Notificações"));
  b->setAccessibleName(QStringLiteral("Notificações"));
  b->setIconSize(QSize(22, 22));
  // The dot shows the state at the moment of building, whereas the menu reads the catalog again
  // each time it opens.
  b->setProperty("ponto", tela.pendente());
  b->setIcon(iconeComPonto(QStringLiteral("notifications"), t.esquema.onSurfaceVariant,
                           t.esquema.error, tela.pendente()));
  b->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(b);
  menu->setObjectName(QStringLiteral("menu-sino"));
  b->setMenu(menu);
  QPointer<InicioTela> alvo = &tela;
  // Emptied and refilled on each opening, so the entries follow the current catalog. clear() also
  // deletes the old actions and their connections, so nothing piles up.
  QObject::connect(menu, &QMenu::aboutToShow, menu, [alvo, menu] {
    menu->clear();
    if (!alvo) return;
    const auto& catalogo = alvo->catalogo();
    QList<QJsonObject> salas;
    QList<canais::Conversa> conversas;
    QList<canais::Notificacao> avisos;
    if (catalogo) {
      // Keeps the client rooms where someone waits: a waiting_id that is missing reads as
      // undefined, and both that and null are skipped.
      for (const QJsonValue& v :
           catalogo->resposta().value(QLatin1String("client_rooms")).toArray())
        if (const QJsonValue w = v.toObject().value(QLatin1String("waiting_id"));
            !w.isNull() && !w.isUndefined())
          salas.append(v.toObject());
      for (const canais::Conversa& c : catalogo->dms())
        if (c.naoLidas > 0) conversas.append(c);
      avisos = catalogo->avisos();
    }
    // Worked out before the presentation test, so "Tudo em dia." may appear together with the
    // notice about hidden previews.
    const bool nada = salas.isEmpty() && conversas.isEmpty() && avisos.isEmpty();
    if (nada) menu->addAction(QStringLiteral("Tudo em dia."))->setEnabled(false);
    // Returns before any room, person or notice title is added, so none of them shows up on a
    // shared screen.
    if (alvo->voz().apresentando()) {
      menu->addAction(QStringLiteral("Prévias ocultas durante a apresentação."))->setEnabled(false);
      return;
    }
    for (const QJsonObject& s : salas) {
      // Going through QVariant accepts an id sent as a number as well as one sent as text.
      const QString id = s.value(QLatin1String("id")).toVariant().toString();
      QObject::connect(menu->addAction(s.value(QLatin1String("name")).toString() +
                                       QStringLiteral(" está aguardando")),
                       &QAction::triggered, alvo, [alvo, id] {
                         if (!alvo) return;
                         // Stored before the switch, so the chosen room is already known when
                         // _selecionar runs.
                         alvo->salaCliente_ = id;
                         alvo->_selecionar(InicioTela::kReunioes);
                       });
    }
    // The slots capture copies of c and, below, of n: the local lists are gone by the time an
    // entry is clicked.
    for (const canais::Conversa& c : conversas)
      QObject::connect(
          menu->addAction(c.nome + QStringLiteral(" · ") + QString::number(c.naoLidas)),
          &QAction::triggered, alvo, [alvo, c] {
            if (alvo) alvo->_conversar(c);
          });
    for (const canais::Notificacao& n : avisos)
      QObject::connect(menu->addAction(n.titulo.value_or(QStringLiteral("Notificação"))),
                       &QAction::triggered, alvo, [alvo, n] {
                         if (alvo) nucleo::disparar(alvo->_abrirAviso(n));
                       });
  });
  return b;
}

// Builds a new bar for one width. The state read here, such as the pending e-mail, the
// administrator flag and full screen, decides which buttons exist, so a change in it takes another
// call. abasAbaixo stays null when the tabs fit in the bar; otherwise it is a second widget that
// the caller has to place.
BarraInicio::Partes BarraInicio::topo(InicioTela& tela, int largura) {
  Janela* janela = tela.contexto_.janela;
  const InicioTela::Limiares l = InicioTela::limiares(janela != nullptr);
  const int w = largura;
  const tema::Tema t = visual::temaAtual(&tela);
  QPointer<InicioTela> alvo = &tela;

  // The actions first: the tab row takes what they leave.
  QList<QWidget*> acoes;
  const bool admin = tela.adminPlataforma();
  const bool email = tela.emailPendente();
  // Below this width the platform and resend actions share one menu, left out when neither
  // applies. From it upwards each has its own button.
  if (w < l.largo) {
    if (admin || email) {
      auto* opcoes = botaoIcone(QStringLiteral("more_vert"), QStringLiteral("Opções"), &tela,
                                QStringLiteral("opcoes"));
      opcoes->setPopupMode(QToolButton::InstantPopup);
      auto* menu = new QMenu(opcoes);
      if (admin)
        QObject::connect(menu->addAction(QStringLiteral("Plataforma")), &QAction::triggered, &tela,
                         [alvo] {
                           if (alvo) nucleo::disparar(alvo->_plataforma());
                         });
      if (email)
        QObject::connect(menu->addAction(QStringLiteral("Reenviar e-mail")), &QAction::triggered,
                         &tela, [alvo] {
                           if (alvo) nucleo::disparar(alvo->_reenviar());
                         });
      opcoes->setMenu(menu);
      acoes << opcoes;
    }
  } else {
    if (email) {
      auto* reenviar = new QPushButton(QStringLiteral("Reenviar e-mail"), &tela);
      reenviar->setObjectName(QStringLiteral("reenviar"));
      reenviar->setProperty("botao", QStringLiteral("texto"));
      QObject::connect(reenviar, &QPushButton::clicked, &tela, [alvo] {
        if (alvo) nucleo::disparar(alvo->_reenviar());
      });
      acoes << reenviar;
    }
    if (admin) {
      auto* plataforma =
          botaoIcone(QStringLiteral("admin_panel_settings"), QStringLiteral("Plataforma"), &tela,
                     QStringLiteral("plataforma"));
      QObject::connect(plataforma, &QToolButton::clicked, &tela, [alvo] {
        if (alvo) nucleo::disparar(alvo->_plataforma());
      });
      acoes << plataforma;
    }
  }
  if (w > InicioTela::kSino) acoes << sino(tela, &tela);
  // While in full screen the button stays at any width, so the way out doesn't vanish when the bar
  // is narrow.
  if (w >= InicioTela::kTelaCheia || tela.telaCheia()) {
    const bool cheia = tela.telaCheia();
    auto* b =
        botaoIcone(cheia ? QStringLiteral("fullscreen_exit") : QStringLiteral("fullscreen"),
                   cheia ? QStringLiteral("Sair da tela cheia") : QStringLiteral("Tela cheia"),
                   &tela, QStringLiteral("tela-cheia"));
    QObject::connect(b, &QToolButton::clicked, &tela, [alvo] {
      if (alvo) alvo->_alternarTelaCheia();
    });
    acoes << b;
  }
  // Added at every width, which keeps signing out within reach on the narrowest bar.
  auto* perfil = new PerfilBotao(tela.sessao_, tela.contexto_.relogio, &tela);
  QObject::connect(perfil, &PerfilBotao::sairPedido, &tela, [alvo] {
    if (alvo) nucleo::disparar(alvo->_sairDaConta());
  });
  acoes << perfil;

  // The title row: brand mark, company, tabs.
  auto* titulo = new QWidget;
  titulo->setObjectName(QStringLiteral("titulo-inicio"));
  auto* linha = new QHBoxLayout(titulo);
  linha->setContentsMargins(0, 0, 0, 0);
  linha->setSpacing(0);
  // Running sum of the width taken by everything but the tabs, starting at 180 with a janela and
  // 24 without. A widget or spacing added to this row must be added here too, or abas() is told of
  // space that doesn't exist and picks too wide a form.
  int usado = 16 + (janela ? kLarguraBotoesJanela : 8);
  // The mark shows in two separate ranges: on wide bars, and on narrow ones from marcaEstreita up
  // to abasNoTopo, where the tabs have moved to their own line and left room in the bar.
  const bool marca = w >= l.marca || (w >= l.marcaEstreita && w < l.abasNoTopo);
  if (marca) {
    auto* m = new Marca(24, titulo);
    m->setObjectName(QStringLiteral("marca"));
    linha->addWidget(m, 0, Qt::AlignVCenter);
    linha->addSpacing(12);
    usado += m->sizeHint().width() + 12;
  }
  const auto org = tela.sessao_.orgAtual();
  if (w >= l.largo && org && !org->nome.isEmpty()) {
    linha->addSpacing(12);
    auto* traco = new QFrame(titulo);
    traco->setObjectName(QStringLiteral("traco-empresa"));
    traco->setFixedSize(1, 22);
    // A QFrame without a shape draws nothing, so the divider is just its filled background;
    // without this it would be invisible.
    traco->setAutoFillBackground(true);
    QPalette pal = traco->palette();
    pal.setColor(QPalette::Window, tema::Lume::de(&tela).borda);
    traco->setPalette(pal);
    linha->addWidget(traco, 0, Qt::AlignVCenter);
    linha->addSpacing(12);
    auto* logo = new visual::LogoEmpresa(org->nome, {}, 26, titulo);
    linha->addWidget(logo, 0, Qt::AlignVCenter);
    linha->addSpacing(8);
    auto* nome = nomeEmpresa(org->nome, titulo);
    linha->addWidget(nome, 0, Qt::AlignVCenter);
    linha->addSpacing(16);
    // Same order as the widgets and spacings above: the fixed parts make 75, so a name 100 wide
    // takes 175.
    usado += 12 + 1 + 12 + 26 + 8 + nome->sizeHint().width() + 16;
  }
  // Each action counts its preferred width plus 4. Without janela, mark or company, three actions
  // 30 wide give 24 + 3 * 34 = 126, leaving 874 of a 1000 wide bar to the tabs.
  for (QWidget* a : std::as_const(acoes)) usado += a->sizeHint().width() + 4;

  Partes partes;
  if (w >= l.abasNoTopo) {
    QWidget* row = abas(tela, w, w - usado);
    row->setParent(titulo);
    linha->addWidget(row, 1);
  } else {
    // Fills the place of the tabs, so the actions stay at the right end.
    linha->addStretch(1);
    auto* abaixo = new QWidget(&tela);
    abaixo->setObjectName(QStringLiteral("abas-abaixo"));
    abaixo->setAutoFillBackground(true);
    abaixo->setBackgroundRole(QPalette::Base);
    QPalette pal = abaixo->palette();
    pal.setColor(QPalette::Base, t.esquema.surface);
    abaixo->setPalette(pal);
    auto* l2 = new QHBoxLayout(abaixo);
    l2->setContentsMargins(8, 2, 8, 6);
    // The 16 is the sum of the 8 wide side margins set just above; the actions don't count, as
    // this line has none.
    QWidget* row = abas(tela, w, w - 16);
    row->setParent(abaixo);
    l2->addWidget(row);
    partes.abasAbaixo = abaixo;
  }

  OpcoesTopo opcoes;
  opcoes.actions = acoes;
  // The leading :: is needed: inside this class a plain topo would find BarraInicio::topo and not
  // the free function.
  partes.barra = ::topo(&tela, janela, titulo, opcoes);
  partes.barra->setObjectName(QStringLiteral("topo"));
  return partes;
}

namespace {

// The banner's error-coloured bar, 3 wide and 36 high.
class Faixa final : public QWidget {
public:
  explicit Faixa(QWidget* pai) : QWidget(pai) { setFixedSize(3, 36); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), visual::temaAtual(this).esquema.error);
  }
};

} // namespace

QWidget* BarraInicio::banner(InicioTela& tela) {
  auto* b = new QFrame(&tela);
  b->setObjectName(QStringLiteral("banner-email"));
  b->setProperty("superficie", QStringLiteral("campo"));
  auto* l = new QHBoxLayout(b);
  // No left margin, so the coloured bar touches the banner's edge.
  l->setContentsMargins(0, 8, 16, 8);
  l->setSpacing(12);
  l->addWidget(new Faixa(b));
  auto* texto = new QLabel(b);
  texto->setObjectName(QStringLiteral("texto-banner"));
  texto->setWordWrap(true);
  texto->setTextFormat(Qt::PlainText);
  texto->setFont(visual::fonte(13));
  l->addWidget(texto, 1);
  auto* reenviar = new QPushButton(QStringLiteral("Reenviar confirmação"), b);
  reenviar->setObjectName(QStringLiteral("reenviar-confirmacao"));
  QPointer<InicioTela> alvo = &tela;
  QObject::connect(reenviar, &QPushButton::clicked, &tela, [alvo] {
    if (alvo) nucleo::disparar(alvo->_reenviar());
  });
  l->addWidget(reenviar);
  // The first text goes through the same function as later updates, which finds the label by its
  // object name; it must therefore run after the label is created and named.
  atualizarBanner(tela, b);
  return b;
}

QWidget* BarraInicio::bannerConexao(InicioTela& tela) {
  const tema::Tema t = visual::temaAtual(&tela);
  auto* b = new QFrame(&tela);
  b->setObjectName(QStringLiteral("banner-conexao"));
  b->setProperty("superficie", QStringLiteral("campo"));
  auto* l = new QHBoxLayout(b);
  l->setContentsMargins(16, 4, 12, 4);
  l->setSpacing(10);
  auto* icone = new QLabel(b);
  icone->setPixmap(visual::pixmapIcone(QStringLiteral("wifi_off"), tema::Lume::de(&tela).ambar, 18,
                                       tela.devicePixelRatioF()));
  l->addWidget(icone);
  auto* texto = new QLabel(QStringLiteral("Sem conexão. Tentando reconectar…"), b);
  texto->setFont(visual::fonte(13));
  l->addWidget(texto, 1);
  auto* agora = new QPushButton(QStringLiteral("Tentar agora"), b);
  agora->setObjectName(QStringLiteral("tentar-agora"));
  agora->setProperty("botao", QStringLiteral("texto"));
  QPointer<InicioTela> alvo = &tela;
  QObject::connect(agora, &QPushButton::clicked, &tela, [alvo] {
    if (alvo) alvo->tentarAgora();
  });
  l->addWidget(agora);
  Q_UNUSED(t);
  return b;
}

// Changes the text in place, so the banner and its button survive an update. A widget without that
// label is left as it is.
void BarraInicio::atualizarBanner(InicioTela& tela, QWidget* banner) {
  if (auto* texto = banner->findChild<QLabel*>(QStringLiteral("texto-banner")))
    texto->setText(tela.textoBannerEmail());
}

// Refills the given bar in place. With no current voice channel it ends up without children or
// layout; showing or hiding the bar itself is left to the caller.
void BarraInicio::barraVoz(InicioTela& tela, QWidget* barra) {
  // Children and layout are deleted at once, not later. The old layout has to go before the new
  // one is made, since Qt refuses a second layout on the same widget.
  qDeleteAll(barra->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
  delete barra->layout();
  const auto& canal = tela.voz().canal();
  if (!canal) return;
  const tema::Tema t = visual::temaAtual(&tela);
  auto* l = new QHBoxLayout(barra);
  l->setContentsMargins(12, 0, 8, 0);
  l->setSpacing(6);
  auto* linha = new QPushButton(canal->nome(), barra);
  linha->setObjectName(QStringLiteral("voz-canal"));
  linha->setProperty("botao", QStringLiteral("texto"));
  linha->setIcon(visual::icone(QStringLiteral("headphones"), tema::Lume::de(&tela).verde));
  linha->setFlat(true);
  QPointer<InicioTela> alvo = &tela;
  // Queued so that this click is over before the screen switches: if the switch refills this bar,
  // the button that sent the signal is deleted. alvo is tested again because the screen may be
  // gone by then.
  QObject::connect(linha, &QPushButton::clicked, &tela, [alvo] {
    if (alvo)
      QMetaObject::invokeMethod(
          alvo,
          [alvo] {
            if (alvo) alvo->_selecionar(InicioTela::kCanais);
          },
          Qt::QueuedConnection);
  });
  l->addWidget(linha);
  l->addStretch(1);
  auto* sair = botaoIcone(QStringLiteral("call_end"), QStringLiteral("Sair da voz"), barra,
                          QStringLiteral("sair-voz"));
  sair->setIcon(visual::icone(QStringLiteral("call_end"), t.esquema.error));
  // Read once at building, so the bar has to be refilled when ocupado() changes for the button to
  // follow.
  sair->setEnabled(!tela.voz().ocupado());
  // Guards the voice object separately, since the connection is tied to the bar and not to it.
  QPointer<canais::Voz> voz = &tela.voz();
  QObject::connect(sair, &QToolButton::clicked, barra, [voz] {
    if (voz) nucleo::disparar(voz->sair());
  });
  l->addWidget(sair);
}

QWidget* BarraInicio::botaoNovaReuniao(InicioTela& tela, QWidget* pai) {
  auto* b = new QPushButton(QStringLiteral("Nova reunião"), pai);
  b->setObjectName(QStringLiteral("nova-reuniao"));
  b->setIcon(visual::icone(QStringLiteral("add"), visual::temaAtual(&tela).esquema.onPrimary));
  // Creating meetings comes with the meetings list.
  b->setEnabled(false);
  b->setToolTip(QStringLiteral("Em breve"));
  b->hide();
  return b;
}

} // namespace telas
