// The team view with the real widgets, against the scripted server: where things go at each
// width, which channel is selected after a reload, how loads overlap and fail, and what a hidden
// view keeps.
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "apoio/aguardar.h"
#include "apoio/capturas.h"
#include "apoio/contexto_teste.h"
#include "apoio/servidor_teste.h"
#include "canais/equipe.h"
#include "canais/inicio_empresa.h"
#include "canais/voz.h"
#include "eventos.h"
#include "nucleo/relogio.h"
#include "plataforma/armazem.h"
#include "plataforma/cofre.h"
#include "preferencias.h"
#include "sessao.h"
#include "tema.h"
#include "visual/estilo.h"

using apoio::Resposta;
using canais::BarraCanais;
using canais::Disposicao;
using canais::Equipe;

namespace {

// An empty pode makes a channel that is listed but cannot be opened, like "diretoria" below.
QJsonObject canal(const QString& id, const QString& nome, const QStringList& pode,
                  bool restrito = false) {
  return {{"id", id},
          {"name", nome},
          {"restricted", restrito},
          {"can", QJsonArray::fromStringList(pode)}};
}

// Builds a catalog answer. With v2 false it leaves out the version, rooms, access options and
// creation rights, and voz is ignored; that is the first format.
QJsonObject catalogo(QJsonArray texto, QJsonArray voz = {}, bool v2 = true) {
  QJsonObject o{{"id", "org"}, {"channels", texto}};
  if (v2) {
    o.insert("channels_version", 2);
    o.insert("voice_channels", voz);
    o.insert("access_options", QJsonArray{QJsonObject{{"id", "todos"}, {"name", "Todos"}}});
    o.insert("can_create", QJsonArray{"text", "voice"});
  }
  return o;
}

// The catalog most tests start from. They depend on its order and ids: "1" is open, "2" is
// restricted but readable, "3" is locked and "4" is open again; of the two rooms, the first has
// two people in it.
QJsonObject padrao() {
  return catalogo({canal("1", "geral", {"read", "write"}), canal("2", "avisos", {"read"}, true),
                   canal("3", "diretoria", {}, true), canal("4", "projetos", {"read", "write"})},
                  {QJsonObject{{"id", "v1"},
                               {"name", "Sala de reunião"},
                               {"can", QJsonArray{"join", "speak"}},
                               {"participant_count", 2},
                               {"participants", QJsonArray{QJsonObject{{"name", "Ana Souza"}},
                                                           QJsonObject{{"name", "Bruno"}}}}},
                   QJsonObject{{"id", "v2"},
                               {"name", "Auditório"},
                               {"can", QJsonArray{"join"}},
                               {"restricted", true},
                               {"participant_count", 0}}});
}

} // namespace

class TesteEquipe : public QObject {
  Q_OBJECT
  apoio::ServidorTeste s;
  // Both stores live as long as the class, so what one test writes to them is still there for the
  // next; the objects built on them are made anew in init.
  plataforma::ArmazemMemoria armazem;
  plataforma::CofreMemoria cofre;
  // Time for the view's timers moves only when a test calls avancar. The scripted server's delays
  // and QTest::qWait run in real time, so the two can be combined.
  nucleo::RelogioManual relogio;
  std::unique_ptr<Preferencias> prefs;
  std::unique_ptr<Sessao> sessao;
  std::unique_ptr<apoio::ContextoTeste> ctx;
  std::unique_ptr<QWidget> janela;
  std::unique_ptr<canais::Voz> voz;
  // Owned by janela through its layout, so it is valid from abrir until cleanup destroys the
  // window.
  Equipe* equipe = nullptr;

  canais::CanaisApi api() {
    return canais::CanaisApi(Api(s.url().toString(), "t", &relogio), "org");
  }
  // A view in a window of the width given, in the channels destination.
  Equipe* abrir(int largura, QJsonObject resposta = padrao(), int altura = 640) {
    // The answer is registered before the view exists because the view loads by itself; a later
    // registration could come after the first request.
    s.responder("GET", "/api/orgs/org/channels", Resposta::json(200, resposta));
    janela = std::make_unique<QWidget>();
    auto* l = new QVBoxLayout(janela.get());
    // Without margins the view is exactly as wide as the window, so the widths passed to abrir can
    // be compared with the layout limits directly.
    l->setContentsMargins(0, 0, 0, 0);
    voz = std::make_unique<canais::Voz>(api());
    equipe = new Equipe(ctx->contexto, api(), *voz);
    // The inputs are set before the view is shown, with inicio false, so it starts in the channels
    // and not on the home.
    Equipe::Entradas e;
    e.inicio = false;
    e.empresa = "Acme";
    equipe->definir(e);
    l->addWidget(equipe);
    janela->resize(largura, altura);
    janela->show();
    // A null return means that the window never showed or no catalog arrived; the tests wrap the
    // call in QVERIFY to stop there.
    if (!QTest::qWaitForWindowExposed(janela.get())) return nullptr;
    if (!QTest::qWaitFor([this] { return equipe->catalogo().has_value(); })) return nullptr;
    return equipe;
  }
  // Starts from the current inputs, so that an event stream or callback set earlier by the test is
  // kept.
  void modo(bool inicio, bool mostrado = true) {
    Equipe::Entradas e = equipe->entradas();
    e.inicio = inicio;
    e.mostrado = mostrado;
    equipe->definir(e);
  }
  QStringList chips(BarraCanais* b) {
    QStringList n;
    for (const auto& c : b->chips()) n << c.canal.nome();
    return n;
  }
  // Layout requests are posted: let them run before the picture is taken.
  void capturar(const QString& nome) {
    // Two rounds, because handling the first layout request can post another.
    QApplication::processEvents();
    QApplication::processEvents();
    janela->grab().save(apoio::captura(nome));
  }
  // Counts the catalog requests that reached the server. Tests compare it with an earlier value,
  // as abrir has already caused at least one.
  int cargas() { return int(s.requisicoes("GET", "/api/orgs/org/channels").size()); }

private Q_SLOTS:
  void initTestCase() { visual::aplicarTema(tema::temaDe(tema::aparencia("papel"))); }
  // Built from the bottom up: the session uses the stores and the server's address, and the
  // context refers to the session and the preferences.
  void init() {
    s.limpar();
    prefs = std::make_unique<Preferencias>(&armazem);
    sessao = std::make_unique<Sessao>(&armazem, &cofre, s.url().toString(), &relogio, nullptr);
    ctx = std::make_unique<apoio::ContextoTeste>(*sessao, *prefs, relogio);
  }
  // The window goes first because the view inside it refers to voz and to the context; the context
  // in turn goes before the session it refers to.
  void cleanup() {
    janela.reset();
    voz.reset();
    ctx.reset();
    sessao.reset();
  }

  // One row per side of each limit. The docked widths fit 19% of the total for the list, held
  // between 210 and 265, and 29% for the chat, held between 335 and 440. At 1200 that gives 228
  // and 348; at 1100 both shares, 209 and 319, rise to their minimums.
  void disposicao_data() {
    QTest::addColumn<int>("largura");
    QTest::addColumn<bool>("v2");
    QTest::addColumn<bool>("apresentando");
    QTest::addColumn<bool>("sobreAberta");
    QTest::addColumn<bool>("chatMostrado");
    QTest::addColumn<QString>(
        "esperado"); // estreito sobreposta lista chat larguraLista larguraChat
    QTest::newRow("1100 docked") << 1100 << true << false << false << true << "- - L C 210 335";
    QTest::newRow("1080 docked") << 1080 << true << false << false << true << "- - L C 210 335";
    // One pixel below 1080 the list stops being docked: it becomes an overlay, closed until asked
    // for, with a fixed width of 284.
    QTest::newRow("1079 overlay closed")
        << 1079 << true << false << false << true << "- S - C 284 335";
    QTest::newRow("1000 overlay open")
        << 1000 << true << false << true << true << "- S L C 284 335";
    // 19% of 1400 is 266, just over the list's limit of 265, while the chat's 29% is 406 and still
    // within its range.
    QTest::newRow("1400 wide clamps")
        << 1400 << true << false << false << true << "- - L C 265 406";
    // Here the chat reaches its limit too: 29% of 1600 would be 464, and 440 is expected.
    QTest::newRow("1600 chat clamps")
        << 1600 << true << false << false << true << "- - L C 265 440";
    QTest::newRow("860 not narrow") << 860 << true << false << false << true << "- S - C 284 335";
    // Below 860 the layout is narrow and the chat takes the full width, 859 here, instead of its
    // share.
    QTest::newRow("859 narrow") << 859 << true << false << false << true << "E S - C 284 859";
    // The overlay keeps 8 pixels free on each side, so a width of 280 leaves 264 for the list,
    // less than its usual 284.
    QTest::newRow("narrow overlay") << 280 << true << false << true << true << "E S L C 264 280";
    // Presenting turns the list into an overlay even at a width that would dock it; the chat keeps
    // its 29%, 435 of 1500.
    QTest::newRow("presenting wide") << 1500 << true << true << false << true << "- S - C 284 435";
    QTest::newRow("chat hidden") << 1200 << true << false << false << false << "- - L - 228 348";
    // In the first format there are no rooms: the chat is shown at full width although
    // chatMostrado is false, and the list stays hidden whatever its computed width.
    QTest::newRow("first format") << 1200 << false << false << true << false << "- - - C 228 1200";
  }
  // Tests the layout rule alone, with no widgets; larguraLarga and estreita check that the real
  // view follows it.
  void disposicao() {
    QFETCH(int, largura);
    QFETCH(bool, v2);
    QFETCH(bool, apresentando);
    QFETCH(bool, sobreAberta);
    QFETCH(bool, chatMostrado);
    QFETCH(QString, esperado);
    Disposicao::Estado e;
    e.versao2 = v2;
    e.apresentando = apresentando;
    e.sobreAberta = sobreAberta;
    e.chatMostrado = chatMostrado;
    const Disposicao d = Disposicao::para(largura, e);
    // Joining the six results into one string makes a failing row show the whole layout at once,
    // not just the first difference.
    const QString obtido =
        QStringList{d.estreito ? "E" : "-",          d.sobreposta ? "S" : "-",
                    d.listaVisivel ? "L" : "-",      d.chatVisivel ? "C" : "-",
                    QString::number(d.larguraLista), QString::number(d.larguraChat)}
            .join(' ');
    QCOMPARE(obtido, esperado);
  }

  // The voice list at start: docked and visible at 1100, closed at 1000 and opening over the
  // content with its scrim, which closes it again.
  void listaDeVozAoIniciar() {
    QVERIFY(abrir(1100));
    auto* lista = equipe->findChild<QFrame*>("listaDeVoz");
    auto* veu = equipe->findChild<QWidget*>("veu");
    QVERIFY(lista->isVisible());
    QVERIFY(!veu->isVisible());
    // Docked, the list touches the left edge; as an overlay it is inset by 8.
    QCOMPARE(lista->x(), 0);
    QVERIFY(equipe->barraVoz()->chips().size() == 2);
    QVERIFY(equipe->barraVoz()->retangulo(0).isNull()); // soAcoes: the list shows the rooms
    // QPixmap::save does not create folders, so the captures need this one to be there.
    QVERIFY(QDir().exists(apoio::pastaDeCapturas()));
    capturar("equipe-encaixada");

    // Going from 1100 to 1000 crosses the 1080 limit while the view is open, so the list must
    // close by itself. The change follows the resize event, hence the retry.
    janela->resize(1000, 640);
    QTRY_VERIFY(!lista->isVisible());
    auto* alternar = equipe->findChild<QPushButton*>("alternarLista");
    QCOMPARE(alternar->toolTip(), QString("Ver canais de voz"));
    alternar->click();
    QVERIFY(lista->isVisible());
    QVERIFY(veu->isVisible());
    // The overlay is inset by 8 on every side it touches: x and y are 8, and the height is the
    // scrim's less 16.
    QCOMPARE(lista->geometry(), QRect(8, 8, 284, veu->height() - 16));
    QCOMPARE(alternar->toolTip(), QString("Recolher canais de voz"));
    capturar("equipe-sobreposta");
    // The click must land on the scrim and not on the list, which ends at x 292; 20 pixels from
    // the right edge is well clear of it.
    QTest::mouseClick(veu, Qt::LeftButton, {}, QPoint(veu->width() - 20, 40));
    QVERIFY(!lista->isVisible());
  }

  void larguraLarga() {
    QVERIFY(abrir(1400, padrao(), 760));
    auto* painel = equipe->findChild<QFrame*>("painelChat");
    // The same numbers as the 1400 row of disposicao_data, now measured on the real widgets.
    QCOMPARE(painel->width(), 406);
    QCOMPARE(equipe->findChild<QFrame*>("listaDeVoz")->width(), 265);
    capturar("equipe-larga");
  }

  // Narrow: the chat takes the whole row; hiding it shows the stage; the header switches read
  // "Voz" and "Chat".
  void estreita() {
    // 700 is under the narrow limit of 860, so the chat and the stage take turns in the same
    // space.
    QVERIFY(abrir(700));
    auto* painel = equipe->findChild<QFrame*>("painelChat");
    auto* palco = equipe->findChild<QWidget*>("palco");
    auto* chat = equipe->findChild<QPushButton*>("alternarChat");
    QVERIFY(painel->isVisible());
    QVERIFY(!palco->isVisible());
    // Measured against the content area, so the check holds whatever surrounds it.
    QCOMPARE(painel->width(), equipe->findChild<QWidget*>("conteudo")->width());
    QCOMPARE(chat->text(), QString("Voz"));
    QVERIFY(!equipe->findChild<QLabel*>("status")->isVisible());
    capturar("equipe-estreita");
    chat->click();
    QVERIFY(!painel->isVisible());
    QVERIFY(palco->isVisible());
    QCOMPARE(chat->text(), QString("Chat"));
    // Hiding the panel does not just make the chat invisible: the view lets go of it, and chat()
    // returns null.
    QVERIFY(!equipe->chat());
  }

  void primeiroFormato() {
    // The last argument leaves the version and the rooms out of the answer, which puts the view in
    // its first format.
    QVERIFY(abrir(1200, catalogo({canal("1", "geral", {"read", "write"})}, {}, false)));
    QVERIFY(equipe->findChild<QLabel*>("status")->isHidden());
    // The heading is found by its text; the lambda returns null if there is none, which is why the
    // check below tests the pointer first.
    auto* conversas = [&]() -> QLabel* {
      for (QLabel* l : equipe->findChildren<QLabel*>())
        if (l->text() == "Conversas") return l;
      return nullptr;
    }();
    QVERIFY(conversas && conversas->isVisible());
    // With no rooms there is nothing to switch between, so both switches and the stage must be
    // gone.
    QVERIFY(!equipe->findChild<QPushButton*>("alternarLista")->isVisible());
    QVERIFY(!equipe->findChild<QPushButton*>("alternarChat")->isVisible());
    QVERIFY(!equipe->findChild<QWidget*>("palco")->isVisible());
    QCOMPARE(equipe->findChild<QFrame*>("painelChat")->width(),
             equipe->findChild<QWidget*>("conteudo")->width());
  }

  // The text menu needs more than one channel to choose from, and the rooms menu needs a width of
  // at least 540; the rows stand on both sides of each condition.
  void menuDaLista_data() {
    QTest::addColumn<int>("largura");
    QTest::addColumn<int>("textos");
    QTest::addColumn<bool>("menuTexto");
    QTest::addColumn<bool>("menuVoz");
    QTest::newRow("two of each, 1000 wide") << 1000 << 2 << true << true;
    QTest::newRow("one text channel") << 1000 << 1 << false << true;
    QTest::newRow("539 wide: no rooms menu") << 539 << 2 << true << false;
    QTest::newRow("540 wide") << 540 << 2 << true << true;
  }
  void menuDaLista() {
    QFETCH(int, largura);
    QFETCH(int, textos);
    QFETCH(bool, menuTexto);
    QFETCH(bool, menuVoz);
    QJsonArray t;
    for (int i = 0; i < textos; ++i)
      t.append(canal(QString::number(i), "c" + QString::number(i), {"read", "write"}));
    // Only the text channels are replaced; the two rooms of padrao stay, so menuVoz depends on the
    // width alone.
    QJsonObject c = padrao();
    c.insert("channels", t);
    QVERIFY(abrir(largura, c));
    QCOMPARE(equipe->findChild<QToolButton*>("menuTexto")->isVisible(), menuTexto);
    QCOMPARE(equipe->findChild<QToolButton*>("menuVoz")->isVisible(), menuVoz);
  }

  // Chips: marks, tooltips and enabled states as a person sees them.
  void chips() {
    QVERIFY(abrir(1000));
    BarraCanais* b = equipe->barraTexto();
    QCOMPARE(chips(b), QStringList({"geral", "avisos", "diretoria", "projetos"}));
    QCOMPARE(b->dica(0), QString("Conversar em · geral"));
    QCOMPARE(b->dica(1), QString("Somente leitura · avisos"));
    QCOMPARE(b->dica(2), QString("Canal restrito · diretoria"));
    // The enum values are cast to int so that QCOMPARE can print them when they differ.
    QCOMPARE(int(b->chips()[0].marca), int(BarraCanais::Chip::Marca::nenhuma));
    // "avisos" is restricted as well, but it can be read, so it gets the eye; the lock is for
    // "diretoria", which cannot be opened at all.
    QCOMPARE(int(b->chips()[1].marca), int(BarraCanais::Chip::Marca::olho));
    QCOMPARE(int(b->chips()[2].marca), int(BarraCanais::Chip::Marca::cadeado));
    QVERIFY(!b->chips()[2].habilitado);
    // Nothing has been chosen yet, so the first channel that can be read is selected.
    QVERIFY(b->chips()[0].selecionado);
    // A click on a locked chip does nothing; on another it selects.
    QTest::mouseClick(b, Qt::LeftButton, {}, b->retangulo(2).center());
    QCOMPARE(equipe->canalAberto(), QString("1"));
    QTest::mouseClick(b, Qt::LeftButton, {}, b->retangulo(3).center());
    QCOMPARE(equipe->canalAberto(), QString("4"));
    QVERIFY(b->chips()[3].selecionado);
    QCOMPARE(equipe->barraVoz()->dica(0), QString("Entrar em · Sala de reunião"));
    // The count comes from the answer's participant_count and is optional, so an absent count
    // would not pass as a number.
    QCOMPARE(equipe->barraVoz()->chips()[0].quantidade, std::optional<qint64>(2));
  }

  // The selection follows its id through reloads; a channel that lost "read" gives way to the
  // first accessible one; with none the panel asks to choose.
  void selecaoSobreviveAoCatalogo() {
    QVERIFY(abrir(1100));
    // Moves the selection off the default first; otherwise the reloads could not tell a kept
    // selection from a reset one.
    equipe->selecionar(*canais::Canal::de(canal("4", "projetos", {"read", "write"}), false, false),
                       false);
    QCOMPARE(equipe->canalAberto(), QString("4"));
    QJsonObject c = padrao();
    QJsonArray t = c.value("channels").toArray();
    // A new channel in front moves "projetos" from index 3 to 4, so a selection kept by index
    // would now point at "diretoria".
    t.insert(0, canal("9", "novo", {"read", "write"}));
    c.insert("channels", t);
    s.responder("GET", "/api/orgs/org/channels", Resposta::json(200, c));
    // The forced load is awaited, so the new catalog has been applied by the time the checks run.
    teste::aguardar(equipe->atualizar(true));
    QCOMPARE(equipe->canalAberto(), QString("4"));
    QCOMPARE(equipe->barraTexto()->chips().front().canal.nome(), QString("novo"));

    t = c.value("channels").toArray();
    // Index 4 because of the insertion above. With no rights left the channel is still listed but
    // cannot stay selected, and "9", now first in the list, takes over.
    t.replace(4, canal("4", "projetos", {}));
    c.insert("channels", t);
    s.responder("GET", "/api/orgs/org/channels", Resposta::json(200, c));
    teste::aguardar(equipe->atualizar(true));
    QCOMPARE(equipe->canalAberto(), QString("9"));

    // The one remaining channel is locked, so there is nothing to fall back on: the selection
    // becomes empty and the prompt to choose appears.
    s.responder("GET", "/api/orgs/org/channels",
                Resposta::json(200, catalogo({canal("3", "diretoria", {}, true)})));
    teste::aguardar(equipe->atualizar(true));
    QVERIFY(!equipe->selecionado());
    QVERIFY(equipe->findChild<QLabel*>("escolha")->isVisible());
  }

  void pedidoDeCanal() {
    QVERIFY(abrir(1100));
    Equipe::Entradas e = equipe->entradas();
    // A request for an id that is not in the catalog leaves the selection where it was.
    e.abrirCanal = canais::PedidoCanal{"nao-existe", 1};
    equipe->definir(e);
    QCOMPARE(equipe->canalAberto(), QString("1"));
    // The second value marks a request as new. With 2 it is acted on once; passing the same pair
    // again later has no effect.
    e.abrirCanal = canais::PedidoCanal{"4", 2};
    equipe->definir(e);
    QCOMPARE(equipe->canalAberto(), QString("4"));
    // The same request again (a rebuild of the main screen) does not move the selection back.
    equipe->selecionar(*canais::Canal::de(canal("1", "geral", {"read"}), false, false), false);
    equipe->definir(e);
    QCOMPARE(equipe->canalAberto(), QString("1"));
  }

  // A timer tick during a load starts nothing; a forced load does, and only its answer applies.
  void cargasSobrepostas() {
    QVERIFY(abrir(1100));
    QJsonObject lento = padrao();
    lento.insert("channels", QJsonArray{canal("a", "lento", {"read", "write"})});
    QJsonObject rapido = padrao();
    rapido.insert("channels", QJsonArray{canal("b", "rápido", {"read", "write"})});
    Resposta r = Resposta::json(200, lento);
    r.atrasoMs = 400;
    // The queued answer serves the next request, and the fixed one registered below serves those
    // after it: the first load gets "lento" after 400 ms, the second gets "rápido" at once.
    s.enfileirar("GET", "/api/orgs/org/channels", r);
    s.responder("GET", "/api/orgs/org/channels", Resposta::json(200, rapido));
    const int antes = cargas();
    // Started without waiting, so the load is still running during the steps below.
    nucleo::disparar(equipe->atualizar());
    QVERIFY(equipe->carregando());
    relogio.avancar(std::chrono::seconds(6)); // a tick
    equipe->findChild<QToolButton*>("refrescar")->click();
    QVERIFY(s.esperarRequisicoes(antes + 1));
    // A short real wait gives an unwanted extra request time to reach the server before the count
    // is checked.
    QTest::qWait(50);
    QCOMPARE(cargas(), antes + 1);
    // Overtakes the slow load: this is the second request, and its answer arrives first.
    teste::aguardar(equipe->atualizar(true));
    QCOMPARE(cargas(), antes + 2);
    QCOMPARE(equipe->barraTexto()->chips().front().canal.nome(), QString("rápido"));
    // Long enough for the 400 ms answer to have come in. It is older than the load already
    // applied, so it must not put "lento" back.
    QTest::qWait(500);
    QCOMPARE(equipe->barraTexto()->chips().front().canal.nome(), QString("rápido"));
    QVERIFY(!equipe->carregando());
  }

  // A "catalog" event during a load is not lost: another load follows.
  void eventoDuranteCarga() {
    QVERIFY(abrir(1100));
    auto ev = std::make_unique<Eventos>(s.url().toString(), "t", &relogio, nullptr);
    Equipe::Entradas e = equipe->entradas();
    // The view works with a plain pointer to the stream, which the test owns.
    e.eventos = ev.get();
    equipe->definir(e);
    // Until the stream is connected, an event sent to all would reach nobody.
    QVERIFY(s.esperarConexoes(1));
    Resposta r = Resposta::json(200, padrao());
    // Keeps the first load running while the second event arrives, which is the case under test.
    r.atrasoMs = 200;
    s.enfileirar("GET", "/api/orgs/org/channels", r);
    const int antes = cargas();
    s.enviarATodos(R"({"t":"catalog"})");
    QTRY_COMPARE(cargas(), antes + 1);
    // Arrives during the load just counted. It must not start a second one alongside, but has to
    // be remembered, so one more request follows when the first is done.
    s.enviarATodos(R"({"t":"messages","channel":"1"})");
    QTRY_COMPARE(cargas(), antes + 2);
    QTRY_VERIFY(!equipe->carregando());
    // Not every event concerns the catalog: this one must leave the count unchanged.
    s.enviarATodos(R"({"t":"meetings"})");
    QTest::qWait(100);
    QCOMPARE(cargas(), antes + 2);
    // Detached while the stream still exists: ev is destroyed at the end of this function, but the
    // view lives on until cleanup.
    e.eventos = nullptr;
    equipe->definir(e);
  }

  // 403 and 404 mean the person has lost the channels, so the catalog and the drafts are dropped.
  // After a 500 both stay and the error is shown beside them; after a 401 both stay and no error
  // is shown.
  void falhas_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("semCatalogo");
    QTest::addColumn<bool>("semRascunhos");
    QTest::addColumn<QString>("erro");
    QTest::newRow("403") << 403 << true << true << "Sem acesso aos canais.";
    QTest::newRow("404") << 404 << true << true << "Sem acesso aos canais.";
    QTest::newRow("500") << 500 << false << false << "Sem acesso aos canais.";
    QTest::newRow("401") << 401 << false << false << "";
  }
  void falhas() {
    QFETCH(int, status);
    QFETCH(bool, semCatalogo);
    QFETCH(bool, semRascunhos);
    QFETCH(QString, erro);
    QVERIFY(abrir(1100));
    // Two levels of optional: the outer one tells whether the callback ran, the inner one whether
    // it was handed a catalog.
    std::optional<std::optional<canais::Catalogo>> recebido;
    Equipe::Entradas e = equipe->entradas();
    e.catalogado = [&](const std::optional<canais::Catalogo>& c) { recebido = c; };
    equipe->definir(e);
    auto* campo = equipe->chat()->findChild<QLineEdit*>("compositor");
    QVERIFY(campo);
    // Typing is enough to store the draft under the channel's id, with no need to leave the
    // channel; this gives the failure something to keep or drop.
    campo->setText("meio escrito");
    QCOMPARE(equipe->rascunhos().value("1"), QString("meio escrito"));
    Resposta r = Resposta::json(status, QJsonObject{{"message", "Sem acesso aos canais."}});
    // The delay makes the loading state visible, so the test can see it begin and end.
    r.atrasoMs = 100;
    s.responder("GET", "/api/orgs/org/channels", r);
    nucleo::disparar(equipe->atualizar(true));
    QVERIFY(equipe->carregando());
    QTRY_VERIFY(!equipe->carregando());
    QCOMPARE(!equipe->catalogo().has_value(), semCatalogo);
    QCOMPARE(equipe->rascunhos().isEmpty(), semRascunhos);
    QCOMPARE(equipe->erro().value_or(QString()), erro);
    if (semCatalogo) {
      // Losing the catalog must be reported too: the callback has to run with an empty value, not
      // just stay silent.
      QVERIFY(recebido && !recebido->has_value());
      auto* centro = equipe->findChild<QPushButton*>("tentarCentro");
      QVERIFY(centro->isVisible());
      // With no catalog left the retry button stands in the middle of the view; after a 500 the
      // content stays and a different button, "tentar", carries the same text.
      QCOMPARE(centro->text(), erro + " Tentar novamente");
    } else if (status == 500) {
      QCOMPARE(equipe->findChild<QPushButton*>("tentar")->text(), erro + " Tentar novamente");
    }
  }

  // A changed catalog (a new channel, new counts) keeps the open channel's chat and its typed
  // text; the channel leaving takes the chat and the draft along, with nothing written back.
  void chatFicaComOCatalogo() {
    QVERIFY(abrir(1100));
    // A QPointer turns null when its widget is destroyed, so the checks below can tell a kept chat
    // from one that was rebuilt.
    QPointer<QWidget> chat = equipe->chat();
    QVERIFY(chat);
    auto* campo = chat->findChild<QLineEdit*>("compositor");
    campo->setText("meio escrito");
    QJsonObject outro = padrao();
    QJsonArray texto = outro.value("channels").toArray();
    texto.append(canal("5", "vendas", {"read", "write"}));
    outro.insert("channels", texto);
    // The catalog is applied directly, without the server, so the outcome does not depend on a
    // load.
    equipe->aplicar(*canais::Catalogo::ler(outro));
    QVERIFY(chat);
    QCOMPARE(equipe->chat(), chat.data());
    QCOMPARE(campo->text(), QString("meio escrito"));
    // Channel "1" is gone from this catalog, so its chat is destroyed and "4", the only channel
    // left, is selected.
    equipe->aplicar(*canais::Catalogo::ler(catalogo({canal("4", "projetos", {"read", "write"})},
                                                    outro.value("voice_channels").toArray())));
    QVERIFY(!chat);
    QCOMPARE(equipe->canalAberto(), QString("4"));
    // The departing chat still held "meio escrito"; its destruction must not store that text
    // again.
    QVERIFY(!equipe->rascunhos().contains("1"));
  }

  // Hidden, or showing the home, the view holds no chat; back in the channels the chat comes
  // back with its draft.
  void chatSoQuandoVisto() {
    QVERIFY(abrir(1100));
    QPointer<QWidget> chat = equipe->chat();
    QVERIFY(chat);
    chat->findChild<QLineEdit*>("compositor")->setText("rascunho");
    // Marks the view as not shown through its inputs. The chat must be destroyed, not hidden,
    // while its text stays behind in the drafts.
    modo(false, false);
    QVERIFY(!chat);
    QVERIFY(!equipe->chat());
    modo(false, true);
    QVERIFY(equipe->chat());
    QCOMPARE(equipe->chat()->findChild<QLineEdit*>("compositor")->text(), QString("rascunho"));
    chat = equipe->chat();
    // Switching to the home has the same effect on the chat, although the view itself remains
    // visible.
    modo(true);
    QVERIFY(!chat);
    QVERIFY(equipe->inicio()->isVisible());
    modo(false);
    QCOMPARE(equipe->chat()->findChild<QLineEdit*>("compositor")->text(), QString("rascunho"));
    // A hidden team view (another destination of the main screen) goes on loading.
    const int antes = cargas();
    // Hidden directly this time, not through its inputs. The chat goes, but the timer keeps
    // running: with no event stream, six seconds bring one more load.
    equipe->hide();
    QVERIFY(!equipe->chat());
    relogio.avancar(std::chrono::seconds(6));
    QTRY_COMPARE(cargas(), antes + 1);
  }

  void somenteLeitura() {
    QVERIFY(abrir(1100));
    // The channel grants "read" alone, so the chat must show the notice instead of offering to
    // write.
    equipe->selecionar(*canais::Canal::de(canal("2", "avisos", {"read"}, true), false, false),
                       false);
    auto* l = equipe->chat()->findChild<QLabel*>("somenteLeitura");
    QVERIFY(l && l->isVisible());
    QCOMPARE(l->text(), QString("Somente leitura neste canal."));
  }

  // A reload with the same answer measures no chip and lays nothing out.
  void cargaSemMudanca() {
    QVERIFY(abrir(1100));
    // Lets layout work left over from opening finish, so that it is not counted against the
    // reload.
    QTest::qWait(50);
    const int medidas = equipe->barraTexto()->medicoes();
    const int disposicoes = equipe->disposicoes();
    // The server gives the same answer again. Both counters must stay the same, which shows that
    // an equal catalog is recognised and not applied anew.
    teste::aguardar(equipe->atualizar(true));
    QCOMPARE(equipe->barraTexto()->medicoes(), medidas);
    QCOMPARE(equipe->disposicoes(), disposicoes);
  }

  // 60 s between timer loads while the event stream is connected, 6 s otherwise.
  void periodo() {
    QVERIFY(abrir(1100));
    int antes = cargas();
    relogio.avancar(std::chrono::seconds(6));
    QTRY_COMPARE(cargas(), antes + 1);
    // Frames from earlier connections may already be recorded, so the wait below counts from here.
    const int quadros = int(s.framesRecebidos().size());
    auto ev = std::make_unique<Eventos>(s.url().toString(), "t", &relogio, nullptr);
    Equipe::Entradas e = equipe->entradas();
    e.eventos = ev.get();
    equipe->definir(e);
    QVERIFY(s.esperarFrames(quadros + 1)); // the token
    // The connection alone is not enough: the stream counts as connected after the server's
    // "ready", and the longer period depends on that.
    s.enviarATodos(R"({"t":"ready"})");
    QTRY_VERIFY(ev->ligado());
    QTest::qWait(20);
    // Read again because attaching and connecting the stream may have caused loads of their own.
    antes = cargas();
    // 59 seconds must bring nothing, and the one second added below completes the 60; testing both
    // sides pins the period exactly.
    relogio.avancar(std::chrono::seconds(59));
    QTest::qWait(50);
    QCOMPARE(cargas(), antes);
    relogio.avancar(std::chrono::seconds(1));
    QTRY_COMPARE(cargas(), antes + 1);
    // As in eventoDuranteCarga, the view must let go of the stream before ev is destroyed.
    e.eventos = nullptr;
    equipe->definir(e);
  }

  void capturasDoInicio_data() {
    QTest::addColumn<QString>("aparencia");
    QTest::newRow("papel") << "papel";
    QTest::newRow("meia-noite") << "meia-noite";
  }
  // Takes one picture of the home per appearance, for a person to look at; the only thing it
  // verifies is that the view opens.
  void capturasDoInicio() {
    QFETCH(QString, aparencia);
    visual::aplicarTema(tema::temaDe(tema::aparencia(aparencia)));
    QTest::qWait(400); // the theme change is animated
    QJsonObject c = padrao();
    // The notification, the direct message and the meetings below give the parts of the home
    // something to show.
    c.insert("notifications",
             QJsonArray{QJsonObject{
                 {"id", "n1"}, {"title", "Ana mencionou você em #geral"}, {"channel_id", "1"}}});
    c.insert("dms", QJsonArray{QJsonObject{{"id", "d1"},
                                           {"name", "Bruno Lima"},
                                           {"user_id", "u2"},
                                           {"preview", "Vamos revisar amanhã?"},
                                           {"unread", 2}}});
    QVERIFY(abrir(1200, c, 900));
    Equipe::Entradas e = equipe->entradas();
    // The view is opened in the channels and then switched, because abrir waits for the catalog
    // that the home also draws on.
    e.inicio = true;
    e.usuario = "Carla Dias";
    e.reunioes = {QJsonObject{{"status", "live"}, {"title", "Planejamento"}, {"code", "abc-123"}},
                  QJsonObject{{"status", "scheduled"},
                              {"title", "Revisão mensal"},
                              {"scheduled_at", "2026-01-09T14:00:00Z"}}};
    equipe->definir(e);
    QTest::qWait(50);
    capturar("inicio-empresa-" + aparencia);
    // The theme applies to the whole application and initTestCase sets it just once, so it is put
    // back for whatever runs next.
    visual::aplicarTema(tema::temaDe(tema::aparencia("papel")));
  }
};

QTEST_MAIN(TesteEquipe)
#include "teste_equipe.moc"
