// The gallery: every shared view, control and dialog under each appearance, saved as screenshots
// ($CORVALE_CAPTURAS/galeria-*.png) to be looked at.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "apoio/capturas.h"
#include "apoio/desenhos.h"
#include "marca.h"
#include "nucleo/datas.h"
#include "nucleo/relogio.h"
#include "plataforma/movimento.h"
#include "telas/config_comum.h"
#include "telas/entrada_estilo.h"
#include "tema.h"
#include "visual/animacao.h"
#include "visual/avatar.h"
#include "visual/capa.h"
#include "visual/estilo.h"
#include "visual/lume.h"
#include "visual/selos.h"

using namespace visual;

namespace {

// Makes a label in one of the shared text styles. It usually has no parent at first; the layout it
// is added to hands it over to its widget, which then owns it.
QLabel* texto(const QString& t, Texto estilo, QWidget* pai = nullptr) {
  auto* l = new QLabel(t, pai);
  definirTexto(l, estilo);
  return l;
}

// Makes a button of the given look. Without tipo no variant is set, and the button keeps the
// default look of a main action.
QPushButton* botao(const QString& t, const char* tipo = nullptr) {
  auto* b = new QPushButton(t);
  if (tipo) variante(b, "botao", QString::fromLatin1(tipo));
  return b;
}

// A chip with the slanted border, as the team view draws its voice rooms.
class Chip : public QWidget {
public:
  // The size is fixed, so the layouts cannot stretch the slanted border; atual picks the filled
  // look of the room in use.
  Chip(QString t, bool atual) : texto_(std::move(t)), atual_(atual) { setFixedSize(150, 36); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The theme is looked up at each paint and not kept, so the chip follows a change of
    // appearance.
    const tema::Tema t = temaAtual(this);
    const BordaInclinada borda(7, 7, 1, t.esquema.outlineVariant);
    // Pulled in by 1 px on each side, from 150 x 36 to 148 x 34, so the border is not cut off at
    // the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    // The fill uses the border's own path and comes first, so it stays inside the slanted corners
    // and the line lies on top of it.
    p.fillPath(borda.caminho(r), atual_ ? t.esquema.primary : t.lume.campo);
    borda.pintar(p, r);
    p.setPen(atual_ ? t.esquema.onPrimary : t.esquema.onSurface);
    p.setFont(fonte(13, 600));
    p.drawText(r, Qt::AlignCenter, texto_);
  }

private:
  QString texto_;
  bool atual_;
};

// The window as shown once its pictures are decoded (that runs off the UI thread).
QPixmap captura(QWidget* w) {
  // The result is thrown away: this grab makes the widgets paint, and painting is what asks for
  // the pictures and waves waited for below.
  w->grab();
  // Waits up to 5 s. Running out of time only prints a warning, so a picture is still saved for a
  // person to judge.
  if (!QTest::qWaitFor([] { return !Imagens::compartilhadas().decodificando(); }, 5000))
    qWarning("pictures still decoding");
  if (!apoio::esperarDesenhos(w)) qWarning("waves still drawing");
  // Handles the repaints that the finished pictures have requested, so that the final grab shows
  // them.
  QApplication::processEvents();
  return w->grab();
}

// Draws a portrait in code, so the tests need no picture file: a gradient with a head and
// shoulders. The gradient covers the whole image first, because a new QImage holds undefined
// pixels.
QImage fotoDeTeste() {
  QImage img(256, 256, QImage::Format_ARGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, 256, 256);
  g.setColorAt(0, QColor(0xF2, 0xB0, 0x7A));
  g.setColorAt(1, QColor(0x7A, 0x3E, 0x9D));
  p.fillRect(img.rect(), g);
  p.setBrush(QColor(255, 235, 215));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(128, 104), 46, 52);
  // Centred at y 250 with a vertical radius of 70, the shoulders run down to 320 and are cut off
  // by the lower edge at 256.
  p.drawEllipse(QPointF(128, 250), 92, 70);
  return img;
}

// Builds the column of shared controls, one section per kind. The returned widget has no parent;
// the layout that montarGaleria puts it into takes it over.
QWidget* colunaComponentes() {
  auto* col = new QWidget;
  auto* v = new QVBoxLayout(col);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(14);

  v->addWidget(new Rotulo(QStringLiteral("Botões")));
  auto* b1 = new QHBoxLayout;
  b1->setSpacing(10);
  b1->addWidget(botao(QStringLiteral("Salvar")));
  b1->addWidget(botao(QStringLiteral("Ver equipe"), "contorno"));
  b1->addWidget(botao(QStringLiteral("Abrir canais"), "texto"));
  b1->addWidget(botao(QStringLiteral("Excluir"), "perigo"));
  b1->addWidget(botao(QStringLiteral("Tonal"), "tonal"));
  // A disabled button needs its own place here, as no other button in this column shows that
  // state.
  auto* desligado = botao(QStringLiteral("Indisponível"));
  desligado->setEnabled(false);
  b1->addWidget(desligado);
  b1->addStretch(1);
  v->addLayout(b1);

  v->addWidget(new Rotulo(QStringLiteral("Campos")));
  auto* g = new QGridLayout;
  g->setHorizontalSpacing(12);
  g->setVerticalSpacing(10);
  // The four fields cover an empty one with its placeholder, a filled one, one in error and a
  // drop-down list.
  auto* nome = new QLineEdit;
  nome->setPlaceholderText(QStringLiteral("Seu nome"));
  auto* email = new QLineEdit(QStringLiteral("ana.souza@corvale.com.br"));
  auto* erro = new QLineEdit(QStringLiteral("ana@"));
  // Turns on the error look directly; nothing in the gallery validates the text.
  variante(erro, "erro", QStringLiteral("true"));
  auto* combo = new QComboBox;
  combo->addItems({QStringLiteral("Padrão do sistema"), QStringLiteral("Microfone USB")});
  g->addWidget(nome, 0, 0);
  g->addWidget(email, 0, 1);
  g->addWidget(erro, 1, 0);
  g->addWidget(combo, 1, 1);
  v->addLayout(g);
  auto* erroTexto = texto(QStringLiteral("Informe um e-mail válido."), Texto::corpoPequeno);
  variante(erroTexto, "tom", QStringLiteral("erro"));
  v->addWidget(erroTexto);

  auto* escolhas = new QHBoxLayout;
  escolhas->setSpacing(18);
  auto* caixa = new QCheckBox(QStringLiteral("Iniciar com o Windows"));
  caixa->setChecked(true);
  escolhas->addWidget(caixa);
  escolhas->addWidget(new QCheckBox(QStringLiteral("Iniciar minimizado")));
  auto* r1 = new QRadioButton(QStringLiteral("Bandeja"));
  // Both radio buttons end up under the same parent widget, so Qt treats them as one group and
  // only this one stays checked.
  r1->setChecked(true);
  escolhas->addWidget(r1);
  escolhas->addWidget(new QRadioButton(QStringLiteral("Fechar")));
  escolhas->addStretch(1);
  v->addLayout(escolhas);
  auto* faixa = new QHBoxLayout;
  auto* volume = new QSlider(Qt::Horizontal);
  // A slider runs from 0 to 99 and a progress bar from 0 to 100 by default, so 75 and 40 show both
  // parts of their tracks.
  volume->setValue(75);
  auto* progresso = new QProgressBar;
  progresso->setValue(40);
  faixa->addWidget(volume, 1);
  faixa->addSpacing(16);
  faixa->addWidget(progresso, 1);
  v->addLayout(faixa);

  v->addWidget(new Rotulo(QStringLiteral("Pessoas e selos")));
  auto* pessoas = new QHBoxLayout;
  pessoas->setSpacing(14);
  // The row goes through presence states, sizes, picture sources and kinds of name, so that a
  // fault in one combination shows up beside the others.
  pessoas->addWidget(new Avatar(QStringLiteral("Ana Souza"), {}, 10, QStringLiteral("online")));
  pessoas->addWidget(new Avatar(QStringLiteral("Bruno Lima"), {}, 14, QStringLiteral("away")));
  pessoas->addWidget(new Avatar(QStringLiteral("Carla Dias"), {}, 18, QStringLiteral("busy")));
  pessoas->addWidget(new Avatar(QStringLiteral("Davi"), {}, 18, QStringLiteral("invisible")));
  // initTestCase has already put a picture under this address into the shared store, so nothing is
  // fetched from the network.
  pessoas->addWidget(new Avatar(QStringLiteral("Elisa Prado"),
                                QStringLiteral("https://imagens.invalido/elisa.png"), 22,
                                QStringLiteral("online")));
  // This address is stored with a null image, which shows what the avatar does when a picture
  // cannot be displayed.
  pessoas->addWidget(new Avatar(QStringLiteral("Fábio Reis"),
                                QStringLiteral("https://imagens.invalido/quebrada.png"), 22));
  // A name that begins with an emoji tests how the initials are made, as the first character takes
  // more than one QChar.
  pessoas->addWidget(new Avatar(QStringLiteral("🦊 Raposa"), {}, 22));
  pessoas->addWidget(
      new Avatar(QStringLiteral("Gabriela Nunes Teles"), {}, 38, QStringLiteral("online")));
  pessoas->addSpacing(10);
  pessoas->addWidget(new LogoEmpresa(QStringLiteral("Corvale Labs"), {}, 40));
  pessoas->addWidget(new LogoEmpresa(QStringLiteral("Nuvem"),
                                     QStringLiteral("https://imagens.invalido/elisa.png"), 40));
  pessoas->addStretch(1);
  v->addLayout(pessoas);

  auto* selos = new QHBoxLayout;
  selos->setSpacing(10);
  selos->addWidget(new SeloAoVivo);
  selos->addWidget(new Selo(QStringLiteral("Administrador")));
  selos->addWidget(new Selo(QStringLiteral("Dono"), QColor::fromRgba(0xFFFAA61A)));
  // The colour is read once, while the badge is being built, so the theme has to be applied before
  // this column is made.
  selos->addWidget(new Selo(QStringLiteral("Confirmado"), tema::Lume::de(nullptr).verde));
  selos->addWidget(new Pulso(tema::Lume::de(nullptr).verde));
  selos->addStretch(1);
  v->addLayout(selos);

  v->addWidget(new Rotulo(QStringLiteral("Voz")));
  auto* voz = new QHBoxLayout;
  voz->setSpacing(14);
  voz->addWidget(new Chip(QStringLiteral("Sala principal"), true));
  voz->addWidget(new Chip(QStringLiteral("Suporte"), false));
  auto* onda = new OndaVoz;
  onda->setFixedSize(180, 56);
  onda->definirAtivo(true);
  // A fixed level instead of a live voice, so that the wave's height does not depend on sound
  // input.
  onda->definirNivel(0.7);
  onda->definirDestaque(tema::Lume::de(nullptr).destaque);
  voz->addWidget(onda);
  auto* compacta = new OndaVoz;
  compacta->setFixedSize(54, 26);
  compacta->definirAtivo(true);
  // The compact form is used for the small size, 54 x 26 against 180 x 56 for the full wave.
  compacta->definirCompacto(true);
  compacta->definirNivel(0.5);
  compacta->definirDestaque(tema::Lume::de(nullptr).destaque);
  voz->addWidget(compacta);
  // Left without a level or an active state, this wave shows how a silent one looks.
  auto* parada = new OndaVoz;
  parada->setFixedSize(80, 26);
  voz->addWidget(parada);
  voz->addStretch(1);
  v->addLayout(voz);

  auto* cartao = new QFrame;
  variante(cartao, "superficie", QStringLiteral("cartao"));
  auto* cv = new QHBoxLayout(cartao);
  cv->setContentsMargins(16, 14, 16, 14);
  cv->setSpacing(12);
  // Passes the panel colour explicitly, because this avatar sits on a card and not on the page
  // like those above.
  cv->addWidget(new Avatar(QStringLiteral("Ana Souza"), {}, 18, QStringLiteral("online"),
                           tema::Lume::de(nullptr).painel));
  auto* ct = new QVBoxLayout;
  ct->setSpacing(2);
  ct->addWidget(texto(QStringLiteral("Ana Souza"), Texto::tituloPequeno));
  ct->addWidget(texto(QStringLiteral("Mandou o relatório de março."), Texto::corpoPequeno));
  cv->addLayout(ct, 1);
  auto* icone = new QToolButton;
  icone->setText(QStringLiteral("⋯"));
  variante(icone, "botao", QStringLiteral("icone"));
  cv->addWidget(icone);
  v->addWidget(cartao);
  // Takes up the spare height, so the sections keep their own heights at the top of the column.
  v->addStretch(1);
  return col;
}

// Builds the company column: a cover with a greeting, the logo row overlapping it, the cover
// presets and an account card. It has no parent until a layout takes it.
QWidget* colunaEmpresa() {
  auto* col = new QWidget;
  auto* v = new QVBoxLayout(col);
  v->setContentsMargins(0, 0, 0, 0);
  // No automatic spacing, so the gaps below are exact; the overlap of logo and cover relies on
  // that.
  v->setSpacing(0);

  auto* capa = new CapaEmpresa({}, QStringLiteral("onda"), 150, 20);
  // The layout belongs to the cover itself, which places the date and the greeting on top of its
  // drawing.
  auto* sobre = new QVBoxLayout(capa);
  sobre->setContentsMargins(24, 22, 24, 22);
  sobre->setSpacing(6);
  auto* data =
      new Rotulo(QStringLiteral("Segunda-feira, 5 de janeiro"), QColor(255, 255, 255, 204));
  sobre->addWidget(data);
  auto* saudacao = new QLabel(QStringLiteral("Bom dia, Ana"));
  QFont f = fonte(26, 700, -0.6);
  saudacao->setFont(f);
  QPalette pal = saudacao->palette();
  // White is set by hand because this text lies on the cover, whose colours do not follow the
  // light or dark page.
  pal.setColor(QPalette::WindowText, Qt::white);
  saudacao->setPalette(pal);
  sobre->addWidget(saudacao);
  sobre->addStretch(1);
  v->addWidget(capa);
  auto* linhaLogo = new QHBoxLayout;
  linhaLogo->setContentsMargins(24, 0, 0, 0);
  linhaLogo->setSpacing(16);
  auto* logo = new LogoEmpresa(QStringLiteral("Corvale Labs"), {}, 76);
  linhaLogo->addWidget(logo);
  auto* nomeEmpresa = texto(QStringLiteral("Corvale Labs"), Texto::tituloGrande);
  linhaLogo->addWidget(nomeEmpresa, 0, Qt::AlignBottom);
  linhaLogo->addStretch(1);
  linhaLogo->addWidget(botao(QStringLiteral("Abrir canais"), "texto"), 0, Qt::AlignBottom);
  linhaLogo->addWidget(botao(QStringLiteral("Ver equipe"), "contorno"), 0, Qt::AlignBottom);
  // The row becomes a widget of its own, added after the cover: later siblings are painted on top,
  // so the logo is not hidden by the cover.
  auto* sobreposto = new QWidget;
  sobreposto->setLayout(linhaLogo);
  // Pulls the row up over the cover by half the logo's height, 76 / 2 = 38, so the logo straddles
  // the cover's lower edge.
  v->addSpacing(-38);
  v->addWidget(sobreposto);
  v->addSpacing(18);

  auto* capas = new QHBoxLayout;
  capas->setSpacing(8);
  // One small cover for each preset the program offers, so a new preset appears here without a
  // change to this test.
  for (const auto& p : presetsDeCapa()) {
    auto* c = new CapaEmpresa({}, p.nome, 46, 12);
    // Keeps a cover from shrinking too far as more presets share the row.
    c->setMinimumWidth(60);
    auto* lc = new QVBoxLayout(c);
    lc->setContentsMargins(10, 0, 0, 6);
    lc->addStretch(1);
    lc->addWidget(new Rotulo(p.rotulo, Qt::white));
    capas->addWidget(c);
  }
  v->addLayout(capas);
  v->addSpacing(4);

  v->addWidget(new telas::TituloBloco(QStringLiteral("Conta"), 18));
  auto* linhas = new QWidget;
  auto* lv = new QVBoxLayout(linhas);
  lv->setContentsMargins(0, 0, 0, 0);
  lv->setSpacing(0);
  lv->addWidget(new telas::LinhaInfo(QStringLiteral("Nome"), QStringLiteral("Ana Souza"),
                                     botao(QStringLiteral("Editar"), "texto")));
  auto* div = new QFrame;
  variante(div, "superficie", QStringLiteral("divisor"));
  lv->addWidget(div);
  // The null pointer fills the place of the action button, as this row has only a badge.
  lv->addWidget(new telas::LinhaInfo(
      QStringLiteral("E-mail"), QStringLiteral("ana.souza@corvale.com.br"), nullptr,
      new Selo(QStringLiteral("Confirmado"), tema::Lume::de(nullptr).verde)));
  auto* div2 = new QFrame;
  variante(div2, "superficie", QStringLiteral("divisor"));
  lv->addWidget(div2);
  // A fixed moment instead of the current one, so the text does not change from one run to the
  // next.
  lv->addWidget(new telas::LinhaInfo(QStringLiteral("Membro desde"),
                                     nucleo::dataCurta(QStringLiteral("2025-03-07T12:00:00Z"))));
  v->addWidget(new telas::Cartao(linhas, QMargins(18, 6, 18, 6)));
  v->addStretch(1);
  return col;
}

// Builds the left panel of the sign-in screen, the one part of the window that does not follow the
// appearance being shown.
QWidget* painelEntrada() {
  auto* painel = new FundoOndas;
  // Pins the panel and what it contains to "grafite", which is why the white text below is
  // readable in the light appearances as well.
  fixarTema(painel, tema::temaDe(tema::aparencia(QStringLiteral("grafite"))));
  // The fixed width leaves the rest of the window to the two columns beside it.
  painel->setFixedWidth(300);
  auto* v = new QVBoxLayout(painel);
  v->setContentsMargins(32, 40, 32, 40);
  v->addWidget(new Marca(42), 0, Qt::AlignLeft);
  v->addSpacing(60);
  auto* frase = new QLabel(QStringLiteral("Sua equipe,\nem sintonia."));
  frase->setFont(fonte(40, 800, -2.6));
  QPalette pal = frase->palette();
  pal.setColor(QPalette::WindowText, Qt::white);
  frase->setPalette(pal);
  v->addWidget(frase);
  v->addStretch(1);
  return painel;
}

// A settings page as the account pages build theirs, with the crop mask over a photo.
QWidget* montarPagina() {
  auto* pagina = new telas::PaginaConfig(QStringLiteral("Minha conta"),
                                         QStringLiteral("Seu perfil, como a equipe vê você."));
  // The page is shown as a window of its own and not inside a layout, so it needs a size here.
  pagina->resize(900, 720);
  pagina->adicionar(new telas::TituloBloco(QStringLiteral("Perfil"), 0));
  auto* perfil = new QWidget;
  auto* ph = new QHBoxLayout(perfil);
  ph->setContentsMargins(0, 0, 0, 0);
  ph->setSpacing(16);
  auto* recorte = new QLabel;
  recorte->setFixedSize(96, 96);
  // The source is square, so scaling it straight to 96 x 96 does not distort it.
  recorte->setPixmap(QPixmap::fromImage(fotoDeTeste().scaled(96, 96)));
  // A child of the photo's label, so it is drawn over the photo; an alpha of 128 out of 255
  // darkens it by about half.
  auto* mascara = new Mascara(QColor(0, 0, 0, 128), recorte);
  // No layout manages the mask, so it must be given the photo's size by hand.
  mascara->resize(96, 96);
  ph->addWidget(recorte);
  // The last argument is the colour of the card behind the avatar, read from the theme in force
  // when the page is built.
  ph->addWidget(
      new Avatar(QStringLiteral("Ana Souza"), QStringLiteral("https://imagens.invalido/elisa.png"),
                 38, QStringLiteral("online"), temaAtual(nullptr).esquema.surfaceContainerLow));
  auto* nomes = new QVBoxLayout;
  nomes->addStretch(1);
  nomes->addWidget(texto(QStringLiteral("Ana Souza"), Texto::tituloGrande));
  nomes->addWidget(texto(QStringLiteral("Online"), Texto::corpoPequeno));
  nomes->addStretch(1);
  ph->addLayout(nomes, 1);
  ph->addWidget(botao(QStringLiteral("Trocar foto")), 0, Qt::AlignVCenter);
  ph->addWidget(botao(QStringLiteral("Remover"), "contorno"), 0, Qt::AlignVCenter);
  pagina->adicionar(new telas::Cartao(perfil, QMargins(20, 18, 20, 18)));

  pagina->adicionar(new telas::TituloBloco(QStringLiteral("Dados"), 28));
  auto* dados = new QWidget;
  auto* dv = new QVBoxLayout(dados);
  dv->setContentsMargins(0, 0, 0, 0);
  dv->setSpacing(0);
  auto* editar = botao(QStringLiteral("Editar"), "texto");
  dv->addWidget(new telas::LinhaInfo(QStringLiteral("Nome de exibição"),
                                     QStringLiteral("Ana Souza"), editar));
  auto* d1 = new QFrame;
  variante(d1, "superficie", QStringLiteral("divisor"));
  dv->addWidget(d1);
  dv->addWidget(new telas::LinhaInfo(
      QStringLiteral("E-mail"), QStringLiteral("ana.souza@corvale.com.br"), nullptr,
      new Selo(QStringLiteral("Confirmado"), tema::Lume::de(nullptr).verde)));
  auto* d2 = new QFrame;
  variante(d2, "superficie", QStringLiteral("divisor"));
  dv->addWidget(d2);
  // The button's place is left null, so this row shows a value with a badge alone.
  dv->addWidget(new telas::LinhaInfo(
      QStringLiteral("Conta criada"), nucleo::dataHora(QStringLiteral("2025-03-07T12:05:00Z")),
      nullptr, new Selo(QStringLiteral("Dono"), QColor::fromRgba(0xFFFAA61A))));
  pagina->adicionar(new telas::Cartao(dados, QMargins(20, 8, 20, 8)));

  pagina->adicionar(new telas::TituloBloco(QStringLiteral("Sessões"), 28));
  auto* sessoes = new QWidget;
  auto* sv = new QHBoxLayout(sessoes);
  sv->setContentsMargins(0, 0, 0, 0);
  auto* st = new QVBoxLayout;
  st->addWidget(texto(QStringLiteral("Este computador"), Texto::tituloPequeno));
  st->addWidget(texto(QStringLiteral("Windows · última atividade agora"), Texto::corpoPequeno));
  sv->addLayout(st, 1);
  sv->addWidget(botao(QStringLiteral("Encerrar as outras"), "perigo"));
  pagina->adicionar(new telas::Cartao(sessoes, QMargins(20, 16, 20, 16)));
  return pagina;
}

// Puts the whole gallery window together: a top bar, then the sign-in panel and the two columns
// side by side. The theme must already be applied, as several parts read their colours while they
// are built. The caller owns the window, and with it everything inside.
QWidget* montarGaleria(const QString& nomeAparencia) {
  auto* janela = new QWidget;
  janela->setAutoFillBackground(true);
  janela->resize(1360, 860);
  auto* raiz = new QVBoxLayout(janela);
  raiz->setContentsMargins(0, 0, 0, 0);
  raiz->setSpacing(0);

  auto* topo = new QWidget;
  topo->setFixedHeight(48);
  auto* th = new QHBoxLayout(topo);
  th->setContentsMargins(16, 0, 16, 0);
  th->setSpacing(12);
  th->addWidget(new Marca(24));
  auto* linha = new QFrame;
  linha->setFixedHeight(22);
  variante(linha, "superficie", QStringLiteral("divisor-vertical"));
  th->addWidget(linha);
  th->addWidget(new LogoEmpresa(QStringLiteral("Corvale Labs"), {}, 26));
  th->addWidget(texto(QStringLiteral("Corvale Labs"), Texto::tituloPequeno));
  th->addStretch(1);
  // The appearance is written into the window, so a screenshot can be recognised without its file
  // name.
  th->addWidget(texto(QStringLiteral("Aparência: ") + nomeAparencia, Texto::corpoPequeno));
  th->addSpacing(8);
  th->addWidget(new Avatar(QStringLiteral("Ana Souza"), {}, 18, QStringLiteral("online")));
  raiz->addWidget(topo);
  auto* div = new QFrame;
  variante(div, "superficie", QStringLiteral("divisor"));
  raiz->addWidget(div);

  auto* corpo = new QHBoxLayout;
  corpo->setContentsMargins(0, 0, 0, 0);
  corpo->setSpacing(0);
  corpo->addWidget(painelEntrada());
  auto* conteudo = new QHBoxLayout;
  conteudo->setContentsMargins(28, 24, 28, 24);
  conteudo->setSpacing(28);
  // The columns share the width 11 to 9. Of 1360 px, 300 go to the panel and 84 to margins and the
  // gap, which leaves 976: about 537 and 439 as long as minimum sizes allow it.
  conteudo->addWidget(colunaComponentes(), 11);
  conteudo->addWidget(colunaEmpresa(), 9);
  corpo->addLayout(conteudo, 1);
  raiz->addLayout(corpo, 1);
  return janela;
}

// One control of the contrast check: what it is, and whether its focus ring sits on its own fill
// (filled buttons) or on what is behind it.
struct Controle {
  QString nome;
  // Not owned: the page under test owns the control, so the list must not be used after the page
  // is gone.
  QWidget* w;
  bool sobreOProprioFundo;
};

// The contrast between a focus ring (or a field's border) and what it is drawn on, read from
// the pixels of the control as it is painted: the middle of its top edge, against its own fill
// just inside the border or against the page just above it.
double contrasteDaBorda(QWidget* pagina, QWidget* w, bool sobreOProprioFundo) {
  // Lets a change of focus reach the screen first; otherwise the grab could still show the ring on
  // the previous control.
  QApplication::processEvents();
  const QImage img = pagina->grab().toImage();
  // The middle of the top edge stays clear of rounded corners: a control 380 px wide that starts
  // at x 20 is read at x 210. Widget positions serve as image positions here, which holds at a
  // device pixel ratio of 1.
  const QPoint topo = w->mapTo(pagina, QPoint(w->width() / 2, 0));
  const QColor borda = img.pixelColor(topo);
  // The fill is read 5 px in from the left edge at half height, away from a centred label. The
  // page is read 4 px above the control, inside the 14 px gap that separates it from the one
  // before.
  const QColor fundo = sobreOProprioFundo
                           ? img.pixelColor(w->mapTo(pagina, QPoint(5, w->height() / 2)))
                           : img.pixelColor(topo - QPoint(0, 4));
  return tema::contraste(borda, fundo);
}

} // namespace

// Saves pictures of the shared look for a person to judge, and checks by measurement what can be
// measured: icon sizes and the contrast of borders and focus rings. The pictures in the shared
// store and the reduced motion are set once in initTestCase, while each data row applies its own
// theme before building any widget.
class TesteGaleria : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void initTestCase() {
    // With motion reduced, a picture does not depend on the moment at which an animation was
    // caught.
    plataforma::forcarMovimentoReduzido(true);
    // Puts the pictures under the addresses the avatars and logos use, so they are found locally
    // and the test does not need a network.
    Imagens::compartilhadas().guardar(QUrl(QStringLiteral("https://imagens.invalido/elisa.png")),
                                      fotoDeTeste());
    // A null image stands for a picture that could not be read.
    Imagens::compartilhadas().guardar(QUrl(QStringLiteral("https://imagens.invalido/quebrada.png")),
                                      QImage());
  }

  // The brand mark at the heights the screens use, on light and dark, and every icon size.
  void marcaEIcones() {
    // One sheet of 760 x 330, its left half light and its right half dark from x 380 on, so the
    // two versions can be compared side by side.
    QImage folha(760, 330, QImage::Format_ARGB32_Premultiplied);
    folha.fill(QColor(0xF6, 0xF6, 0xF3));
    QPainter p(&folha);
    p.fillRect(QRect(380, 0, 380, 330), QColor(0x0C, 0x0C, 0x0C));
    int y = 16;
    // Each row starts 20 px below the one before: at y 16, 60 and 114. The last ends at 156, clear
    // of the icons at 190.
    for (int altura : {24, 34, 42}) {
      p.drawPixmap(20, y, marca::desenho(marca::tinta(false), QSize(400, altura)));
      p.drawPixmap(400, y, marca::desenho(marca::tinta(true), QSize(400, altura)));
      y += altura + 20;
    }
    int x = 20;
    const QIcon programa = marca::iconePrograma();
    const QIcon bandeja = marca::iconeBandeja();
    QVERIFY(!programa.isNull());
    QVERIFY(!bandeja.isNull());
    // The icons start at x 20, 46, 76, 110, 152, 210 and 284; x passes 360 only after the last
    // one, so the break below drops no size.
    for (int lado : {16, 20, 24, 32, 48, 64, 128}) {
      // 20 px is taken from the tray icon and the other sizes from the program icon.
      const QPixmap a = (lado == 20 ? bandeja : programa).pixmap(lado, lado);
      // QIcon may return a smaller pixmap than the one asked for, but does not enlarge, so this
      // fails if a size is missing from the icon.
      QCOMPARE(a.width(), lado);
      p.drawPixmap(x, 190, a);
      // The dark half shows the tray icon, held at 64 px, so the last two columns repeat the same
      // size.
      p.drawPixmap(x + 380, 190, bandeja.pixmap(std::min(lado, 64), std::min(lado, 64)));
      x += lado + 10;
      if (x > 360) break;
    }
    // Painting has to end before the image it works on is saved.
    p.end();
    QVERIFY(folha.save(apoio::pastaDeCapturas() + QStringLiteral("/galeria-marca.png")));
    // The program icon carries the large sizes the shell uses.
    QVERIFY(programa.availableSizes().contains(QSize(256, 256)));
    // Asks for the exact size and not a scaled one, since small icons blur when they are made from
    // larger ones.
    QVERIFY(bandeja.availableSizes().contains(QSize(16, 16)));
  }

  // Every focus indicator and every field border meets 3:1 against what it is drawn on, in the
  // five appearances (WCAG 2.2 non-text contrast): the shared controls and the sign-in screen,
  // which has an accent and fields of its own.
  void contrasteDoFocoEDasBordas_data() {
    QTest::addColumn<QString>("id");
    // The rows come from the program's own list, so a new appearance is checked as soon as it is
    // added.
    for (const auto& a : tema::aparencias()) QTest::newRow(qPrintable(a.id)) << a.id;
  }

  // Builds a page with the shared controls and a sign-in block, gives each control the keyboard
  // focus in turn and measures its border from the painted pixels.
  void contrasteDoFocoEDasBordas() {
    QFETCH(QString, id);
    // The sign-in screen's own rules, as the screen adds them when it is built.
    visual::usarBloco(QStringLiteral("entrada"), &telas::estiloDaEntrada);
    aplicarTema(tema::temaDe(tema::aparencia(id)), 1.0);
    QWidget pagina;
    auto* v = new QVBoxLayout(&pagina);
    v->setContentsMargins(20, 20, 20, 20);
    v->setSpacing(14);
    QList<Controle> controles;
    // Adds a control to its layout and to the list together, so none can be shown without being
    // measured. proprio is true for filled buttons, whose ring is compared with their own fill.
    const auto por = [&](const QString& nome, QWidget* w, bool proprio, QVBoxLayout* onde) {
      onde->addWidget(w);
      controles.append({nome, w, proprio});
    };
    por("botão", botao(QStringLiteral("Salvar")), true, v);
    por("botão de contorno", botao(QStringLiteral("Ver equipe"), "contorno"), false, v);
    por("botão de texto", botao(QStringLiteral("Abrir canais"), "texto"), false, v);
    por("botão de perigo", botao(QStringLiteral("Excluir"), "perigo"), true, v);
    por("botão tonal", botao(QStringLiteral("Tonal"), "tonal"), true, v);
    por("campo", new QLineEdit(QStringLiteral("ana@corvale.com.br")), false, v);
    auto* ferramenta = new QToolButton;
    ferramenta->setText(QStringLiteral("Filtrar"));
    por("botão de ferramenta", ferramenta, false, v);

    auto* entrada = new QWidget;
    // Marks the block as part of the sign-in screen. It is set before the page is shown, so the
    // style already applies when the controls are first painted.
    entrada->setProperty("acento", QStringLiteral("entrada"));
    auto* ve = new QVBoxLayout(entrada);
    ve->setContentsMargins(0, 0, 0, 0);
    ve->setSpacing(14);
    auto* campoEntrada = new QLineEdit(QStringLiteral("ana@corvale.com.br"));
    campoEntrada->setProperty("campo", QStringLiteral("entrada"));
    campoEntrada->setFixedHeight(44);
    por("entrada: campo", campoEntrada, false, ve);
    por("entrada: botão principal", botao(QStringLiteral("Entrar")), true, ve);
    por("entrada: Google", botao(QStringLiteral("Entrar com Google"), "contorno"), false, ve);
    auto* link = botao(QStringLiteral("Criar conta"), "texto");
    link->setProperty("papel", QStringLiteral("link"));
    por("entrada: link", link, false, ve);
    v->addWidget(entrada);
    // Stays out of the list: it is there to hold the focus while the sign-in field is measured at
    // rest.
    auto* longe = new QPushButton(QStringLiteral("Outro"));
    v->addWidget(longe);

    pagina.resize(420, 760);
    pagina.show();
    // A widget has the focus only while its window is active, so the hasFocus() check below
    // depends on this wait.
    QVERIFY(QTest::qWaitForWindowActive(&pagina));

    // The sign-in field's border at rest.
    longe->setFocus();
    const double repouso = contrasteDaBorda(&pagina, campoEntrada, false);
    QVERIFY2(repouso >= 3.0,
             qPrintable(QStringLiteral("entrada: campo em repouso: %1").arg(repouso)));

    // Failures are gathered instead of stopping at the first, so one run names all the controls of
    // an appearance that fall short.
    QStringList falhas;
    for (const Controle& c : std::as_const(controles)) {
      // Focus is given as if by the Tab key, the case in which a focus ring matters most.
      c.w->setFocus(Qt::TabFocusReason);
      QVERIFY(c.w->hasFocus());
      const double r = contrasteDaBorda(&pagina, c.w, c.sobreOProprioFundo);
      // A measured ratio of 2.5 on the text field would be reported as "campo: 2.50".
      if (r < 3.0) falhas << QStringLiteral("%1: %2").arg(c.nome).arg(r, 0, 'f', 2);
    }
    QVERIFY2(falhas.isEmpty(), qPrintable(falhas.join(QStringLiteral("; "))));
    // Saved after the loop, so the picture shows the ring on the last control, the sign-in link.
    QVERIFY(pagina.grab().save(apoio::pastaDeCapturas() + QStringLiteral("/galeria-foco-") + id +
                               QStringLiteral(".png")));
  }

  void galeria_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("acento");
    // One row per appearance with its own accent; the empty text means that no other accent is
    // asked for.
    for (const auto& a : tema::aparencias()) QTest::newRow(qPrintable(a.id)) << a.id << QString();
    // Two more rows put a chosen accent on a light and a dark appearance. Their names also become
    // file names, as in "galeria-papel-acento.png".
    QTest::newRow("papel-acento") << QStringLiteral("papel") << QStringLiteral("#0E7C66");
    QTest::newRow("meia-noite-acento") << QStringLiteral("meia-noite") << QStringLiteral("#E0457B");
  }

  // Takes five pictures for each row: the window, the confirmation, the text request, the menu and
  // the settings page. Each dialog is closed before the next one opens.
  void galeria() {
    QFETCH(QString, id);
    QFETCH(QString, acento);
    const tema::Aparencia& a = tema::aparencia(id);
    const tema::Tema t = tema::temaDe(a, tema::corHex(QJsonValue(acento)));
    // Must come before the window is built, because badges, waves and cards take their colours in
    // their constructors.
    aplicarTema(t, 1.0);
    // Nobody moves this clock, so the notice shown below cannot run out before the picture is
    // taken.
    nucleo::RelogioManual relogio;

    std::unique_ptr<QWidget> janela(
        montarGaleria(a.nome + (acento.isEmpty() ? QString() : QStringLiteral(" + ") + acento)));
    janela->show();
    QVERIFY(QTest::qWaitForWindowExposed(janela.get()));
    telas::avisar(janela.get(), QStringLiteral("Link de convite copiado."), relogio);
    QApplication::processEvents();
    const QString base =
        apoio::pastaDeCapturas() + QStringLiteral("/galeria-") + QTest::currentDataTag();
    // captura() waits for pictures and waves, so this is saved only once the window has settled or
    // the waits have run out.
    QVERIFY(captura(janela.get()).save(base + QStringLiteral(".png")));

    // The danger confirmation over the same window.
    auto conf =
        telas::confirmar(janela.get(), QStringLiteral("Excluir"),
                         QStringLiteral("“Planejamento” será excluída para todos, incluindo "
                                        "o chat e os arquivos. O link deixará de funcionar."),
                         QStringLiteral("Excluir reunião?"), true);
    // The dialog's answer is not awaited yet: it has to stay open for the picture, and this lets
    // it appear.
    QApplication::processEvents();
    QVERIFY(captura(janela.get()).save(base + QStringLiteral("-confirmar.png")));
    // The key goes to whatever has the focus, which must be inside the dialog for Escape to
    // dismiss it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Awaited only after Escape, since nothing else would answer the dialog. Dismissing it counts
    // as "no", which matters for an action that deletes.
    QCOMPARE(QCoro::waitFor(conf), false);

    telas::OpcoesTexto op;
    op.acao = QStringLiteral("Criar");
    op.ajuda =
        QStringLiteral("Você vira o dono. Depois convida as pessoas e dá um cargo para cada uma.");
    auto pedido = telas::pedirTexto(janela.get(), QStringLiteral("Nome da empresa"),
                                    QStringLiteral("Criar empresa"), op);
    QApplication::processEvents();
    QVERIFY(captura(janela.get()).save(base + QStringLiteral("-pedir.png")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // A cancelled request gives an empty optional, which callers can tell apart from an empty
    // text.
    QCOMPARE(QCoro::waitFor(pedido), std::nullopt);

    // A menu, as screens open them.
    QMenu menu;
    menu.addAction(QStringLiteral("Online"));
    menu.addAction(QStringLiteral("Ausente"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Configurações"));
    auto* sair = menu.addAction(QStringLiteral("Sair da conta"));
    // Disabled to show that look in the menu too.
    sair->setEnabled(false);
    // popup() returns at once, whereas exec() would block here until the menu was closed.
    menu.popup(janela->mapToGlobal(QPoint(900, 60)));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    // The menu is painted onto an image filled with the surface colour, and DrawChildren alone
    // leaves out its window background. Whatever the menu does not paint therefore shows the
    // surface colour instead of undefined pixels.
    QImage img(menu.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(t.esquema.surface);
    menu.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    QVERIFY(img.save(base + QStringLiteral("-menu.png")));
    // Closed before the next window opens, because an open popup holds the mouse and keyboard.
    menu.close();

    // Built under the theme applied above and shown as a second window; the pointer deletes it
    // when the row ends.
    std::unique_ptr<QWidget> pagina(montarPagina());
    pagina->show();
    QVERIFY(QTest::qWaitForWindowExposed(pagina.get()));
    QVERIFY(captura(pagina.get()).save(base + QStringLiteral("-config.png")));
  }
};

// Widgets, focus and window grabs need a full QApplication, which this macro creates.
QTEST_MAIN(TesteGaleria)
#include "teste_galeria.moc"
