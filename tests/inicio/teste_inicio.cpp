// The main screen with the real widgets over a session against the scripted server: the top bar
// at its width boundaries, the tab row's forms and badge, the alert cues, the catalog of none,
// the bell, the voice check, the meetings load, the banner and the platform dialog.
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "apoio/aguardar.h"
#include "apoio/capturas.h"
#include "apoio/contexto_teste.h"
#include "apoio/dados.h"
#include "apoio/servidor_teste.h"
#include "canais/chat.h"
#include "canais/chat_rascunhos.h"
#include "canais/chat_vista.h"
#include "canais/mensagens.h"
#include "canais/voz.h"
#include "janela_windows.h"
#include "plataforma/armazem.h"
#include "plataforma/bandeja.h"
#include "plataforma/cofre.h"
#include "plataforma/inicio_sistema.h"
#include "plataforma/janela.h"
#include "plataforma/notificacoes.h"
#include "preferencias.h"
#include "sessao.h"
#include "telas/config_comum.h"
#include "telas/inicio.h"
#include "telas/inicio_busca.h"
#include "telas/inicio_partes.h"
#include "telas/perfil.h"
#include "tema.h"
#include "visual/estilo.h"

using apoio::Resposta;
using apoio::ServidorTeste;
using canais::Catalogo;

namespace {

// Malformed text, or JSON whose top level is not an object, gives an empty object without any
// error, because a null QJsonDocument converts that way. A typing slip in a fixture therefore
// shows up later, as missing data in the screen.
QJsonObject json(const char* texto) {
  return QJsonDocument::fromJson(QByteArray(texto)).object();
}

// The default catalog has one text channel (c1) and two voice channels (v1, v2), with no
// conversations and no notifications. Top-level keys in extra replace the default ones whole,
// nothing is merged inside an array: passing "dms" adds conversations, passing "id":"o2" turns it
// into another company's catalog. The result of Catalogo::ler is dereferenced unchecked, so the
// merged object must be one it accepts.
Catalogo catalogo(const QJsonObject& extra = {}) {
  QJsonObject o = json(
      R"({"id":"o1","channels_version":2,"channels":[{"id":"c1","name":"geral","can":["read","write"]}],
      "voice_channels":[{"id":"v1","name":"Sala","can":["join","speak"]},
                        {"id":"v2","name":"Outra","can":["join","speak"]}]})");
  for (auto it = extra.begin(); it != extra.end(); ++it) o.insert(it.key(), it.value());
  return *Catalogo::ler(o);
}

// What a test may vary before the session opens. Base reads these values once in its constructor;
// changing them afterwards has no effect on the screen.
struct Opcoes {
  bool janela = true;
  bool admin = false;
  // Three states: true and false are sent to the screen as "email_verified", while nullopt leaves
  // the key out of the user object altogether, which semOpcoes needs.
  std::optional<bool> emailVerificado = true;
  QString presenca = QStringLiteral("online");
  QString aparencia = QStringLiteral("papel");
  bool conversasReais = false; // the product's private-conversations view
};

// A window controller over in-memory platform pieces.
struct Controlador {
  // The memory window manager is created here and handed over to Janela with the rest of the
  // platform pieces, but a plain pointer to it is kept so that tests can look at what the
  // controller asked of it.
  explicit Controlador(Preferencias& prefs, nucleo::Relogio& relogio) {
    Janela::Plataforma p;
    p.janela.reset(janela = new plataforma::GerenciadorJanelaMemoria);
    p.bandeja = std::make_unique<plataforma::BandejaMemoria>();
    p.inicio = std::make_unique<plataforma::InicioSistemaMemoria>();
    controlador = std::make_unique<Janela>(prefs, std::move(p), relogio);
  }
  // Not owned: the object belongs to the Janela in controlador, so the pointer is good just as
  // long as that one lives.
  plataforma::GerenciadorJanelaMemoria* janela;
  std::unique_ptr<Janela> controlador;
};

// A signed-in session in company o1 ("Acme Engenharia") and the main screen over it.
struct Base {
  // Declaration order matters, since members are destroyed in reverse: the screen goes first,
  // while the notifier, the data folder, the context, the session and the stores it was built from
  // still exist. The session in turn goes before the stores and the clock whose addresses it was
  // given. Put a new member before whatever borrows it.
  ServidorTeste servidor;
  plataforma::ArmazemMemoria armazem;
  plataforma::CofreMemoria cofre;
  // Time on this clock moves only through avancar(). Tests that need a delay to run out advance
  // it, while QTest::qWait lets real time pass for the network and the event loop; the two are
  // independent.
  nucleo::RelogioManual relogio;
  Preferencias prefs{&armazem};
  std::unique_ptr<Sessao> sessao;
  std::unique_ptr<Controlador> controlador;
  std::unique_ptr<apoio::ContextoTeste> ctx;
  plataforma::NotificadorMemoria notificador;
  QTemporaryDir dados;
  std::unique_ptr<InicioTela> tela;

  // Prepares the server's answers and the stored token, address and company first, then opens and
  // loads the session, then builds the screen. The order is needed: the session reads the stores
  // and asks the server as it opens. The constructor ends once the first catalog has arrived, so a
  // test starts from a screen that already has a "previous" catalog.
  explicit Base(Opcoes o = {}) {
    // The theme is set before any widget exists, so the screen is built in the chosen appearance
    // from the start.
    visual::aplicarTema(tema::temaDe(tema::aparencia(o.aparencia)));
    QJsonObject quem = apoio::usuario("u1", "Ana Lima");
    quem.insert("email", "ana@exemplo.com");
    quem.insert("presence", o.presenca);
    if (o.emailVerificado) quem.insert("email_verified", *o.emailVerificado);
    if (o.admin) quem.insert("platform_admin", true);
    servidor.responder("GET", "/api/me",
                       apoio::me(quem, {apoio::empresa("o1", "Acme Engenharia", "owner", true)}));
    servidor.responder("GET", "/api/orgs/o1/meetings",
                       Resposta::json(200, QJsonObject{{"meetings", QJsonArray{}}}));
    servidor.responder("GET", "/api/orgs/o1/channels", Resposta::json(200, catalogo().resposta()));
    servidor.responder("POST", "/api/auth/logout", Resposta::json(200, QJsonObject{}));
    // The secret goes to the vault and the plain settings to the store. Without the three of them
    // the session would have no token, server address or company to start from.
    cofre.segredos.insert("token", "tok");
    armazem.valores.insert("base", servidor.url().toString());
    armazem.valores.insert("org", "o1");
    sessao =
        std::make_unique<Sessao>(&armazem, &cofre, servidor.url().toString(), &relogio, nullptr);
    teste::aguardar(sessao->abrir());
    teste::aguardar(sessao->carregar());
    if (o.janela) controlador = std::make_unique<Controlador>(prefs, relogio);
    // Without a window controller the context gets a null pointer in its place; the screen then
    // uses other width boundaries and a taller top bar, as larguras checks.
    ctx = std::make_unique<apoio::ContextoTeste>(
        *sessao, prefs, relogio, nullptr, controlador ? controlador->controlador.get() : nullptr);
    // dados is a temporary folder of this fixture, so draft files written by one test are not seen
    // by the next and vanish with the fixture.
    tela = std::make_unique<InicioTela>(
        ctx->contexto, o.conversasReais ? mensagensDoProduto(ctx->contexto) : mensagensSimples(),
        &notificador, dados.path());
    tela->resize(1200, 760);
    tela->show();
    QVERIFY(QTest::qWaitForWindowExposed(tela.get()));
    // The first catalog (no cue) and the meetings.
    QTRY_VERIFY(tela->catalogo().has_value());
  }

  // Looks a widget up by object name in the whole tree under the screen. The result is null when
  // no widget has that name or when it is not a T. Parts of the screen are rebuilt while it runs,
  // so look a widget up again after a change instead of keeping the pointer.
  template <class T = QWidget>
  T* achar(const QString& nome) const {
    return tela->findChild<T*>(nome);
  }
  // A widget that does not exist counts as not visible, so a false result covers both a hidden
  // part and one never built. isVisibleTo asks about the chain up to the screen, so the state of
  // the top-level window itself plays no part.
  bool visivel(const QString& nome) const {
    auto* w = achar(nome);
    return w && w->isVisibleTo(tela.get());
  }
  // Processes the pending events so that the layout for the new width is in place before the
  // caller looks. The width is compared afterwards because a widget's minimum size can make Qt
  // refuse a smaller one, and a boundary test would then measure another width than it names.
  void largura(int w) {
    tela->resize(w, 700);
    QCoreApplication::processEvents();
    QCOMPARE(tela->width(), w);
  }
  // Reduces the paths of the played files to their bare names, in the order played: a path such as
  // "a/b/dm.wav" becomes "dm.wav" after the last slash and then "dm" before the first dot.
  QStringList sons() const {
    QStringList r;
    for (const QString& f : ctx->reprodutor->tocados) r << f.section('/', -1).section('.', 0, 0);
    return r;
  }
  // Emits aboutToShow by hand, the signal Qt sends just before a menu opens, so that entries built
  // in answer to it are there without a popup on screen. A disabled entry is marked with " (x)".
  // The list is empty when there is no bell.
  QStringList menuDoSino() const {
    auto* sino = achar<QToolButton>("sino");
    if (!sino) return {};
    Q_EMIT sino->menu()->aboutToShow();
    QStringList r;
    for (QAction* a : sino->menu()->actions()) r << a->text() + (a->isEnabled() ? "" : " (x)");
    return r;
  }
  // Joins the texts of all labels in the current notice with spaces, or gives an empty string when
  // none is shown. Comparing with a whole sentence thus also checks that the notice says nothing
  // more.
  QString aviso() const {
    QWidget* a = telas::avisoAtual(tela.get());
    if (!a) return {};
    QStringList textos;
    for (QLabel* l : a->findChildren<QLabel*>()) textos << l->text();
    return textos.join(' ');
  }
  // Null when no dialog is open, which tests use to wait for one to appear and to check that none
  // did.
  telas::Dialogo* dialogo() const { return tela->findChild<telas::Dialogo*>(); }
  // Finds a button by its exact text, or null. Callers click the result directly, so a changed
  // label makes the test stop there instead of failing a comparison.
  QPushButton* botao(QWidget* em, const QString& texto) const {
    for (QPushButton* b : em->findChildren<QPushButton*>())
      if (b->text() == texto) return b;
    return nullptr;
  }
};

} // namespace

// QTest runs the private slots as tests, and calls a test with a matching _data slot once per row.
// Tests that need the screen build their own Base, so server answers, drafts and clock start
// afresh for each row.
class TesteInicio : public QObject {
  Q_OBJECT

private Q_SLOTS:
  // Rows come in pairs around a boundary, one pixel below and on it. With a controller the brand
  // is shown up to 609, gives way from 610 to 729 when the tabs move up into the bar, and returns
  // at 730; at 1110 the company appears and the options menu is replaced by its actions. The bell
  // appears at 501 in both groups.
  void larguras_data() {
    QTest::addColumn<bool>("janela");
    QTest::addColumn<int>("w");
    QTest::addColumn<bool>("marca");
    QTest::addColumn<bool>("abasNoTopo");
    QTest::addColumn<bool>("sino");
    QTest::addColumn<bool>("empresa");
    QTest::addColumn<bool>("opcoes");
    // With a window controller: 1110, 610, 730, 410.
    QTest::newRow("500") << true << 500 << true << false << false << false << true;
    QTest::newRow("501") << true << 501 << true << false << true << false << true;
    QTest::newRow("609") << true << 609 << true << false << true << false << true;
    QTest::newRow("610") << true << 610 << false << true << true << false << true;
    QTest::newRow("729") << true << 729 << false << true << true << false << true;
    QTest::newRow("730") << true << 730 << true << true << true << false << true;
    QTest::newRow("1109") << true << 1109 << true << true << true << false << true;
    QTest::newRow("1110") << true << 1110 << true << true << true << true << false;
    // Without one: 960, 580, 410, 320.
    QTest::newRow("sem 500") << false << 500 << true << false << false << false << true;
    QTest::newRow("sem 501") << false << 501 << true << false << true << false << true;
    QTest::newRow("sem 579") << false << 579 << true << false << true << false << true;
    QTest::newRow("sem 580") << false << 580 << true << true << true << false << true;
    QTest::newRow("sem 959") << false << 959 << true << true << true << false << true;
    QTest::newRow("sem 960") << false << 960 << true << true << true << true << false;
  }
  // The person is a platform administrator with an unconfirmed e-mail, so both actions have a
  // reason to be offered and their absence can only come from the width. The full-screen button
  // follows its own boundary of 520 in both modes, and the bar is 48 high with a window controller
  // and 56 without.
  void larguras() {
    QFETCH(bool, janela);
    QFETCH(int, w);
    QFETCH(bool, marca);
    QFETCH(bool, abasNoTopo);
    QFETCH(bool, sino);
    QFETCH(bool, empresa);
    QFETCH(bool, opcoes);
    Opcoes o;
    o.janela = janela;
    o.admin = true;
    o.emailVerificado = false;
    Base b(o);
    b.largura(w);
    QCOMPARE(b.visivel("marca"), marca);
    QCOMPARE(b.visivel("abas-abaixo"), !abasNoTopo);
    QCOMPARE(b.visivel("sino"), sino);
    QCOMPARE(b.visivel("empresa"), empresa);
    QCOMPARE(b.visivel("opcoes"), opcoes);
    // The two actions stand in the bar only when the menu is not there.
    QCOMPARE(b.visivel("plataforma"), !opcoes);
    QCOMPARE(b.visivel("reenviar"), !opcoes);
    QCOMPARE(b.visivel("tela-cheia"), w >= 520);
    QVERIFY(b.visivel("perfil"));
    QCOMPARE(b.visivel("topo") && b.achar("topo")->height() == (janela ? 48 : 56), true);
  }

  // 800 lies in the range where the menu would stand and 1200 where the loose actions would, so
  // both places are checked for entries that have no reason to be there.
  void semOpcoes() {
    // Neither a platform administrator nor an unconfirmed e-mail (the key absent): no menu.
    Opcoes o;
    o.emailVerificado = std::nullopt;
    Base b(o);
    b.largura(800);
    QVERIFY(!b.visivel("opcoes"));
    b.largura(1200);
    QVERIFY(!b.visivel("reenviar"));
    QVERIFY(!b.visivel("plataforma"));
  }

  // One width for each form of the tab. The narrow form shows no badge even with 150 unread, a
  // count of 3 is shown as it is, 150 is cut to "99+", and 0 leaves the badge empty.
  void abas_data() {
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("forma");
    QTest::addColumn<qint64>("naoLidas");
    QTest::addColumn<QString>("selo");
    QTest::newRow("estreita: texto, nunca um selo")
        << 500 << int(telas::Aba::Forma::texto) << qint64(150) << "";
    QTest::newRow("media: icones") << 700 << int(telas::Aba::Forma::icone) << qint64(3) << "3";
    QTest::newRow("larga: completa, 99+")
        << 1300 << int(telas::Aba::Forma::completa) << qint64(150) << "99+";
    QTest::newRow("sem nao lidas") << 1300 << int(telas::Aba::Forma::completa) << qint64(0) << "";
  }
  // The tabs are named by destination number, and the order on screen differs from the numbers: 0,
  // 1, 3, 2, so the messages tab stands before destination 2. Hidden tabs are skipped when
  // collecting the order, as they are not part of what the person sees.
  void abas() {
    QFETCH(int, w);
    QFETCH(int, forma);
    QFETCH(qint64, naoLidas);
    QFETCH(QString, selo);
    Base b;
    // Hands the catalog straight to the screen, without a request, so the unread count is in place
    // before the width is set.
    b.tela->_catalogado(catalogo(QJsonObject{
        {"dms", QJsonArray{QJsonObject{{"id", "d1"}, {"name", "Bia"}, {"unread", naoLidas}}}}}));
    b.largura(w);
    auto* mensagens = b.achar<telas::Aba>("aba-3");
    QVERIFY(mensagens);
    QCOMPARE(int(mensagens->forma()), forma);
    QCOMPARE(mensagens->selo(), selo);
    // The order shown, and the selected tab marked.
    QList<int> ordem;
    for (auto* a : b.tela->findChildren<telas::Aba*>())
      if (a->isVisibleTo(b.tela.get())) ordem << a->destino();
    QCOMPARE(ordem, (QList<int>{0, 1, 3, 2}));
    QVERIFY(b.achar<telas::Aba>("aba-0")->isChecked());
    QTest::mouseClick(b.achar<telas::Aba>("aba-1"), Qt::LeftButton);
    QTRY_COMPARE(b.tela->destino(), 1);
    // The tab is looked up anew on each try, null included, because the button clicked may have
    // been replaced by the time the destination has changed.
    QTRY_VERIFY(b.achar<telas::Aba>("aba-1") && b.achar<telas::Aba>("aba-1")->isChecked());
  }

  // Each row gives the catalog before, the catalog after, the person's presence and the cues
  // expected for the difference. At most one cue is expected for a change, even when several
  // things are new.
  void sons_data() {
    QTest::addColumn<QJsonObject>("antes");
    QTest::addColumn<QJsonObject>("depois");
    QTest::addColumn<QString>("presenca");
    QTest::addColumn<QStringList>("esperado");
    // The starting state already has one unread message and one notification, so rows show that a
    // cue answers to what changed and not to what is merely there.
    const QJsonObject base =
        json(R"({"client_rooms":[{"id":"r1","name":"Recepção","waiting_id":null}],
        "dms":[{"id":"d1","name":"Bia","unread":1}],
        "notifications":[{"id":"n1","title":"Antiga"}]})");
    // Replaces whole top-level keys of the base. A row that wants to keep the old notification n1
    // next to a new one must therefore list both, as "mencao" does.
    auto com = [&](const char* extra) {
      QJsonObject o = base;
      const QJsonObject e = json(extra);
      for (auto it = e.begin(); it != e.end(); ++it) o.insert(it.key(), it.value());
      return o;
    };
    const QStringList nada;
    QTest::newRow("igual") << base << base << "online" << nada;
    // Two things change at once: a client starts waiting (waiting_id from null to w9) and the
    // unread count goes from 1 to 4. Only the waiting cue may sound.
    QTest::newRow("espera vence dm")
        << base << com(R"({"client_rooms":[{"id":"r1","name":"Recepção","waiting_id":"w9"}],
                   "dms":[{"id":"d1","name":"Bia","unread":4}]})")
        << "online" << QStringList{"waiting"};
    QTest::newRow("dm") << base << com(R"({"dms":[{"id":"d1","name":"Bia","unread":2}]})")
                        << "online" << QStringList{"dm"};
    // d2 was not in the earlier catalog, so its count is taken as going from 0 to 1, which is a
    // rise; d1 stays at 1 and adds nothing.
    QTest::newRow("dm nova conta de zero")
        << base
        << com(R"({"dms":[{"id":"d1","name":"Bia","unread":1},{"id":"d2","name":"Caio","unread":1}]})")
        << "online" << QStringList{"dm"};
    QTest::newRow("dm lida nao toca")
        << base << com(R"({"dms":[{"id":"d1","name":"Bia","unread":0}]})") << "online" << nada;
    QTest::newRow("mencao")
        << base
        << com(R"({"notifications":[{"id":"n1","title":"Antiga"},{"id":"n2","title":"Você foi mencionado","channel_id":"c1"}]})")
        << "online" << QStringList{"mention"};
    QTest::newRow("chamada")
        << base << com(R"({"notifications":[{"id":"n3","title":"Chamada","code":"abc-def"}]})")
        << "online" << QStringList{"incoming"};
    // The company id changes from o1 to o2. Nine unread messages there are not news compared with
    // the other company's one, so nothing sounds.
    QTest::newRow("outra empresa")
        << base << com(R"({"id":"o2","dms":[{"id":"d1","unread":9}]})") << "online" << nada;
    QTest::newRow("nao perturbe") << base << com(R"({"dms":[{"id":"d1","name":"Bia","unread":2}]})")
                                  << "busy" << nada;
  }
  // Feeds two catalogs in a row and looks at the sounds of the second alone. The record is cleared
  // after the first one has settled, because that catalog may itself differ from the one loaded at
  // start.
  void sons() {
    QFETCH(QJsonObject, antes);
    QFETCH(QJsonObject, depois);
    QFETCH(QString, presenca);
    QFETCH(QStringList, esperado);
    Opcoes o;
    o.presenca = presenca;
    Base b(o);
    b.ctx->reprodutor->tocados.clear();
    // The screen's first catalog came from the team view: this one is "previous".
    b.tela->_catalogado(catalogo(antes));
    QTest::qWait(20);
    b.ctx->reprodutor->tocados.clear();
    // Past the cue player's burst limit.
    b.relogio.avancar(std::chrono::milliseconds(1000));
    b.tela->_catalogado(catalogo(depois));
    // A cue is waited for when one is due. Silence cannot be waited for, so the short pause after
    // this gives an unwanted or second cue time to show up before the lists are compared.
    if (!esperado.isEmpty()) QTRY_VERIFY(!b.sons().isEmpty());
    QTest::qWait(20);
    QCOMPARE(b.sons(), esperado);
  }

  // Base has already delivered the first catalog by the time it is built. With nothing earlier to
  // compare it with, whatever it contains must stay silent.
  void primeiroCatalogoSemSom() {
    Base b;
    QTest::qWait(20);
    QCOMPARE(b.sons(), QStringList());
  }

  // First fills what hangs on a catalog (open conversation, drafts, badge, bell dot, platform
  // count), then passes nullopt, meaning no catalog at all, and checks that each of them is
  // emptied.
  void catalogoDeNinguem() {
    Base b;
    b.largura(1300);
    b.tela->_catalogado(catalogo(json(R"({"dms":[{"id":"d1","name":"Bia","unread":150}],
        "notifications":[{"id":"n1","title":"Oi"}]})")));
    b.tela->_conversar(b.tela->catalogo()->dms().first());
    b.tela->rascunhos().definir("d1", "meio escrito");
    b.tela->rascunhos().definir("sumiu", "x");
    // Delivering the same catalog again is enough to drop the draft of "sumiu", a conversation the
    // catalog does not have, while the draft of d1 stays.
    b.tela->_catalogado(b.tela->catalogo());
    QCOMPARE(b.tela->rascunhos().conversas(), QStringList{"d1"});
    QVERIFY(b.achar<QToolButton>("sino")->property("ponto").toBool());
    QCOMPARE(b.achar<telas::Aba>("aba-3")->selo(), QString("99+"));

    // The platform gets the exact count of 150; only the tab's badge is shortened to "99+". The
    // notification in the catalog is not added to the figure.
    QCOMPARE(b.notificador.naoLidas, qint64(150));
    b.tela->_catalogado(std::nullopt);
    QCOMPARE(b.notificador.naoLidas, qint64(0));
    QVERIFY(!b.tela->conversaAberta());
    QVERIFY(b.tela->rascunhos().conversas().isEmpty());
    QCOMPARE(b.achar<telas::Aba>("aba-3")->selo(), QString());
    QVERIFY(!b.achar<QToolButton>("sino")->property("ponto").toBool());
    QCOMPARE(b.menuDoSino(), QStringList{"Tudo em dia. (x)"});
  }

  // The product's "Mensagens": the list, the chosen conversation's chat, and what was typed there
  // kept while the person looks at another destination.
  void conversasReais() {
    Opcoes o;
    o.conversasReais = true;
    Base b(o);
    // The chat asks for its page of messages as it opens, so the answer has to be registered
    // before a conversation is chosen.
    b.servidor.responder(
        "GET", "/api/channels/d1/messages",
        Resposta::json(200, QJsonObject{{"messages", QJsonArray{}}, {"has_more", false}}));
    b.tela->_catalogado(catalogo(json(R"({"dms":[{"id":"d1","name":"Bia Souza","unread":0}]})")));
    QTest::mouseClick(b.achar<telas::Aba>("aba-3"), Qt::LeftButton);
    QTRY_COMPARE(b.tela->destino(), int(InicioTela::kMensagens));
    const auto vistaAberta = [&b] { return b.tela->findChild<canais::Mensagens*>(); };
    // The view is rebuilt with the screen: the chat shown is the current view's.
    const auto chatAberto = [&b]() -> canais::ChatCanal* {
      auto* v = b.tela->findChild<canais::Mensagens*>();
      return v ? qobject_cast<canais::ChatCanal*>(v->chat()) : nullptr;
    };
    QTRY_VERIFY(vistaAberta() && vistaAberta()->isVisible());
    canais::Mensagens* vista = vistaAberta();
    QCOMPARE(vista->modelo()->rowCount(), 1);
    QCOMPARE(vista->modelo()->index(0).data().toString(), QString("Bia Souza"));
    // Opening the destination alone selects nothing; the chat comes to exist only once a
    // conversation is clicked.
    QVERIFY(!vista->chat());

    QListView* lista = vista->listaDeConversas();
    // Item views receive mouse events on their viewport, and visualRect gives viewport
    // coordinates, so the click goes there, to the middle of the first row.
    QTest::mouseClick(lista->viewport(), Qt::LeftButton, {},
                      lista->visualRect(vista->modelo()->index(0)).center());
    QTRY_VERIFY(b.tela->conversaAberta() && b.tela->conversaAberta()->id == "d1");
    QTRY_VERIFY(chatAberto());
    canais::ChatCanal* chat = chatAberto();
    QCOMPARE(chat->conversa().id(), QString("d1"));
    // Waits for the page to arrive before typing, so that the test does not depend on what the
    // field does while the chat is still loading.
    QTRY_VERIFY(chat->carregou());
    auto* campo = chat->findChild<QLineEdit*>();
    QVERIFY(campo);
    campo->setFocus();
    QTest::keyClicks(campo, "Oi Bia, sobre a proposta");
    QVERIFY(b.tela->grab().save(apoio::captura("inicio-mensagens-rascunho")));

    QTest::mouseClick(b.achar<telas::Aba>("aba-0"), Qt::LeftButton);
    QTRY_COMPARE(b.tela->destino(), int(InicioTela::kInicio));
    // Leaving the destination destroys the chat. The text survives because it has been handed to
    // the screen's draft store, from which the next chat for d1 fills its field.
    QTRY_VERIFY(!b.tela->findChild<canais::ChatCanal*>());
    QCOMPARE(b.tela->rascunhos().texto("d1"), QString("Oi Bia, sobre a proposta"));

    QTest::mouseClick(b.achar<telas::Aba>("aba-3"), Qt::LeftButton);
    QTRY_COMPARE(b.tela->destino(), int(InicioTela::kMensagens));
    QTRY_VERIFY(chatAberto());
    QCOMPARE(chatAberto()->findChild<QLineEdit*>()->text(), QString("Oi Bia, sobre a proposta"));

    // The conversation leaving the catalog takes its draft along.
    b.tela->_catalogado(catalogo());
    QTRY_VERIFY(!b.tela->findChild<canais::ChatCanal*>());
    QVERIFY(b.tela->rascunhos().conversas().isEmpty());
  }

  // Signing out leaves none of the person's drafts on the computer, not even the one being typed.
  void sairApagaRascunhos() {
    Opcoes o;
    o.conversasReais = true;
    Base b(o);
    b.servidor.responder(
        "GET", "/api/channels/d1/messages",
        Resposta::json(200, QJsonObject{{"messages", QJsonArray{}}, {"has_more", false}}));
    b.tela->_catalogado(catalogo(json(R"({"dms":[{"id":"d1","name":"Bia","unread":0},
        {"id":"d2","name":"Caio","unread":0}]})")));
    // Two kinds of draft are set up: d2's is already on disk through gravar(), while d1's is typed
    // below into an open chat. The file is checked to exist first, otherwise its absence after
    // signing out would prove nothing.
    b.tela->rascunhos().definir("d2", "guardado");
    b.tela->rascunhos().gravar();
    // The path depends on the data folder, the user and the company, so it must be asked for with
    // the same three values the screen uses.
    const QString arquivo = canais::Rascunhos::arquivo(b.dados.path(), "u1", "o1");
    QVERIFY(QFile::exists(arquivo));
    b.tela->_selecionar(InicioTela::kMensagens);
    b.tela->_conversar(b.tela->catalogo()->dms().first());
    QTRY_VERIFY(b.tela->findChild<canais::ChatCanal*>());
    QTest::keyClicks(b.tela->findChild<canais::ChatCanal*>()->findChild<QLineEdit*>(), "no meio");
    teste::aguardar(b.tela->_sairDaConta());
    QVERIFY(!QFile::exists(arquivo));
    // Destroying the screen is the last moment at which a chat could still hand over its text, so
    // the file is checked once more after it.
    b.tela.reset();
    QVERIFY(!QFile::exists(arquivo));
  }

  // A catalog arriving while a conversation is open (every new message brings one) keeps that
  // conversation's chat as it is: no new page, the typed text, the focus and the scroll stay. A
  // conversation that left the catalog still closes, and its draft goes with it.
  void catalogoMantemConversa() {
    Opcoes o;
    o.conversasReais = true;
    Base b(o);
    // Sixty messages one minute apart, from 08:00 to 08:59 local time and sent as UTC. There have
    // to be enough of them to make the view scroll, since the test needs a position in the middle.
    QJsonArray msgs;
    for (int i = 0; i < 60; ++i)
      msgs.append(QJsonObject{{"id", QString::number(i + 1)},
                              {"author", "Bia Souza"},
                              {"author_id", "u2"},
                              {"body", QString("Mensagem %1 da conversa").arg(i + 1)},
                              {"created_at", QDateTime(QDate::currentDate(), QTime(8, 0))
                                                 .addSecs(i * 60)
                                                 .toUTC()
                                                 .toString(Qt::ISODate)}});
    b.servidor.responder("GET", "/api/channels/d1/messages",
                         Resposta::json(200, QJsonObject{{"messages", msgs}, {"has_more", false}}));
    b.servidor.responder("POST", "/api/channels/d1/read", Resposta::json(200, QJsonObject{}));
    // Changes what the server will answer to the next catalog request; nothing reaches the screen
    // until _atualizarEquipe() makes that request. The list given replaces all conversations, so
    // one left out has left the catalog.
    const auto comConversas = [&b](const char* dms) {
      b.servidor.responder(
          "GET", "/api/orgs/o1/channels",
          Resposta::json(
              200,
              catalogo(QJsonObject{{"dms", QJsonDocument::fromJson(dms).array()}}).resposta()));
    };
    comConversas(R"([{"id":"d1","name":"Bia Souza","unread":0},
                     {"id":"d2","name":"Caio","unread":0}])");
    b.tela->_atualizarEquipe();
    QTRY_COMPARE(b.tela->catalogo()->dms().size(), 2);
    b.tela->_conversar(b.tela->catalogo()->dms().first());
    // A QPointer turns null when its object is destroyed. The later checks that vista and chat are
    // still set prove that the same objects lived on, which an equal-looking rebuilt chat would
    // not pass.
    QPointer<canais::Mensagens> vista = b.tela->findChild<canais::Mensagens*>();
    QVERIFY(vista);
    QTRY_VERIFY(vista && vista->chat());
    QPointer<canais::ChatCanal> chat = qobject_cast<canais::ChatCanal*>(vista->chat());
    QVERIFY(chat);
    QTRY_VERIFY(chat->carregou());
    QCOMPARE(chat->mensagens().tamanho(), 60);
    // hasFocus() is true only inside the active window, so the window is activated before the
    // field gets the focus that is compared at the end.
    b.tela->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(b.tela.get()));
    QPointer<QLineEdit> campo = chat->compositor();
    campo->setFocus();
    QTest::keyClicks(campo, "Bia, sobre a pauta");
    QScrollBar* barra = chat->vista()->verticalScrollBar();
    QTRY_VERIFY(barra->maximum() > 200);
    // The middle is chosen because both a jump to the top and a jump to the newest message would
    // change the value.
    barra->setValue(barra->maximum() / 2);
    const int rolagem = barra->value();
    // The number of page requests so far. It must be unchanged after the new catalog, which shows
    // that the chat did not fetch its messages again.
    const qsizetype paginas = b.servidor.requisicoes("GET", "/api/channels/d1/messages").size();

    // Both conversations get news: the catalog comes through the team view's load.
    comConversas(R"([{"id":"d1","name":"Bia Souza","unread":2,"preview":"Chegou?"},
                     {"id":"d2","name":"Caio","unread":1}])");
    b.tela->_atualizarEquipe();
    // 2 unread in d1 and 1 in d2 make 3, a total that tells the new catalog has been taken in. The
    // pause after it leaves time for a reload or a rebuild that should not happen.
    QTRY_COMPARE(b.tela->total(), qint64(3));
    QTest::qWait(50);
    QVERIFY(vista);
    QCOMPARE(b.tela->findChild<canais::Mensagens*>(), vista.data());
    QVERIFY(chat);
    QCOMPARE(vista->chat(), chat.data());
    QCOMPARE(b.servidor.requisicoes("GET", "/api/channels/d1/messages").size(), paginas);
    // What the chat shows is marked read without a load of its own.
    QTRY_COMPARE(b.servidor.requisicoes("POST", "/api/channels/d1/read").size(), 1);
    QCOMPARE(campo->text(), QString("Bia, sobre a pauta"));
    QVERIFY(campo->hasFocus());
    QCOMPARE(barra->value(), rolagem);
    // The list shows the news.
    QCOMPARE(vista->modelo()->index(1).data(canais::ModeloConversas::NaoLidasRole).toLongLong(),
             qint64(1));
    QCOMPARE(vista->modelo()->index(0).data(canais::ModeloConversas::SubtituloRole).toString(),
             QString("Chegou?"));

    // The conversation leaves: its chat goes at once and no draft of it is left, not even on disk.
    comConversas(R"([{"id":"d2","name":"Caio","unread":1}])");
    b.tela->_atualizarEquipe();
    QTRY_VERIFY(!b.tela->conversaAberta());
    QVERIFY(!chat);
    QVERIFY(vista);
    QCOMPARE(b.tela->findChild<canais::Mensagens*>(), vista.data());
    QVERIFY(!vista->chat());
    // Objects released with deleteLater() are destroyed now, and the clock then moves past a
    // second, so that a late hand-over of text or a delayed write would have happened before the
    // drafts are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    b.relogio.avancar(std::chrono::milliseconds(1000));
    QCOMPARE(b.tela->rascunhos().conversas(), QStringList());
    QVERIFY(!QFile::exists(canais::Rascunhos::arquivo(b.dados.path(), "u1", "o1")));
  }

  // The team view's channel chat writes into the same store: a catalog keeps its drafts.
  void catalogoMantemRascunhoDoCanal() {
    Opcoes o;
    o.conversasReais = true;
    Base b(o);
    b.servidor.responder(
        "GET", "/api/channels/c1/messages",
        Resposta::json(200, QJsonObject{{"messages", QJsonArray{}}, {"has_more", false}}));
    // c1 is the one text channel of the default catalog, and the team view opens its chat without
    // a click.
    b.tela->_selecionar(InicioTela::kCanais);
    QTRY_VERIFY(b.tela->equipe()->chat());
    auto* chat = qobject_cast<canais::ChatCanal*>(b.tela->equipe()->chat());
    QVERIFY(chat);
    QTest::keyClicks(chat->compositor(), "pauta de sexta");
    b.tela->_selecionar(InicioTela::kMensagens);
    // Changing destination closes the team view's chat; from here on the text exists in the draft
    // store alone, which is what makes the next catalog a real test of it.
    QTRY_VERIFY(!b.tela->equipe()->chat());
    QCOMPARE(b.tela->rascunhos().texto("c1"), QString("pauta de sexta"));
    // The new catalog has c1 among its channels and d1 among its conversations. A clean-up that
    // looked at conversations alone would drop the draft of c1.
    b.servidor.responder(
        "GET", "/api/orgs/o1/channels",
        Resposta::json(
            200, catalogo(json(R"({"dms":[{"id":"d1","name":"Bia","unread":1}]})")).resposta()));
    b.tela->_atualizarEquipe();
    // The total of 1 is the sign that the new catalog has been applied; checking the draft earlier
    // would look at the state before it.
    QTRY_COMPARE(b.tela->total(), qint64(1));
    QCOMPARE(b.tela->rascunhos().texto("c1"), QString("pauta de sexta"));
    b.tela->_selecionar(InicioTela::kCanais);
    QTRY_VERIFY(b.tela->equipe()->chat());
    QCOMPARE(qobject_cast<canais::ChatCanal*>(b.tela->equipe()->chat())->compositor()->text(),
             QString("pauta de sexta"));
  }

  // A change of destination takes the keyboard into the page shown, not to a button of the bar
  // that Qt picks when the old page hides.
  void trocaDeDestinoLevaOFoco() {
    Opcoes o;
    o.conversasReais = true;
    Base b(o);
    b.servidor.responder(
        "GET", "/api/channels/c1/messages",
        Resposta::json(200, QJsonObject{{"messages", QJsonArray{}}, {"has_more", false}}));
    b.tela->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(b.tela.get()));
    b.tela->_selecionar(InicioTela::kCanais);
    QTRY_VERIFY(b.tela->equipe()->chat());
    auto* chat = qobject_cast<canais::ChatCanal*>(b.tela->equipe()->chat());
    chat->compositor()->setFocus();
    // Starts from a focused field inside the page about to be hidden, the situation in which Qt
    // has to pick another widget for the focus.
    QTRY_COMPARE(QApplication::focusWidget(), chat->compositor());
    b.tela->_selecionar(InicioTela::kMensagens);
    auto* vista = b.tela->findChild<canais::Mensagens*>();
    QVERIFY(vista);
    // The focus has to land inside the messages view, on a text field, though no conversation is
    // open.
    QTRY_VERIFY(QApplication::focusWidget() && vista->isAncestorOf(QApplication::focusWidget()));
    QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    b.tela->_selecionar(InicioTela::kInicio);
    // No focused widget at all is accepted here too: the cast of a null pointer is null. What is
    // ruled out is the focus resting on a button.
    QVERIFY(!qobject_cast<QAbstractButton*>(QApplication::focusWidget()));
  }

  // A channel that leaves the catalog, or a company whose channels are closed to the person,
  // takes the open channel chat's draft along: the chat goes before the drafts do.
  void canalQueSaiLevaORascunho_data() {
    // 200 answers with a catalog that has c2 in place of c1, 403 refuses the catalog as a whole.
    // Both must close the chat of c1 and remove its draft.
    QTest::addColumn<int>("status");
    QTest::newRow("outro canal") << 200;
    QTest::newRow("sem acesso") << 403;
  }
  void canalQueSaiLevaORascunho() {
    QFETCH(int, status);
    Opcoes o;
    o.conversasReais = true;
    Base b(o);
    const Resposta vazia =
        Resposta::json(200, QJsonObject{{"messages", QJsonArray{}}, {"has_more", false}});
    b.servidor.responder("GET", "/api/channels/c1/messages", vazia);
    b.servidor.responder("GET", "/api/channels/c2/messages", vazia);
    b.tela->_selecionar(InicioTela::kCanais);
    QTRY_VERIFY(b.tela->equipe()->chat());
    // The QPointer lets the test wait for the destruction of this very chat; asking the team view
    // for its chat would not do, since another one for c2 may have taken its place.
    QPointer<canais::ChatCanal> chat = qobject_cast<canais::ChatCanal*>(b.tela->equipe()->chat());
    QVERIFY(chat);
    QTest::keyClicks(chat->compositor(), "pauta de sexta");
    // The store has the text while the chat is still open. So the draft must be removed from
    // there, and the closing chat must not put it back.
    QCOMPARE(b.tela->rascunhos().texto("c1"), QString("pauta de sexta"));
    b.servidor.responder(
        "GET", "/api/orgs/o1/channels",
        status == 200
            ? Resposta::json(
                  200,
                  QJsonObject{{"id", "o1"},
                              {"channels_version", 2},
                              {"channels", QJsonArray{QJsonObject{{"id", "c2"},
                                                                  {"name", "avisos"},
                                                                  {"can", QJsonArray{"read"}}}}}})
            : Resposta::json(status, QJsonObject{{"error", "forbidden"}}));
    b.tela->_atualizarEquipe();
    QTRY_VERIFY(!chat);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    b.relogio.avancar(std::chrono::milliseconds(1000));
    QCOMPARE(b.tela->rascunhos().conversas(), QStringList());
    QVERIFY(!QFile::exists(canais::Rascunhos::arquivo(b.dados.path(), "u1", "o1")));
  }

  // Every way out of the session takes the person's drafts along, a refused token (401) on any
  // request as much as the profile menu: the chats hand their text over first, so nothing is
  // written back afterwards.
  void recusaApagaRascunhos_data() {
    // One row for each request that can meet the refused token: the catalog, the meetings, a page
    // of a conversation, the read mark and a page of a team channel.
    QTest::addColumn<QByteArray>("metodo");
    QTest::addColumn<QString>("caminho");
    QTest::newRow("catálogo") << QByteArray("GET") << QString("/api/orgs/o1/channels");
    QTest::newRow("reuniões") << QByteArray("GET") << QString("/api/orgs/o1/meetings");
    QTest::newRow("página da conversa")
        << QByteArray("GET") << QString("/api/channels/d1/messages");
    QTest::newRow("marca de leitura") << QByteArray("POST") << QString("/api/channels/d1/read");
    QTest::newRow("canal da equipe") << QByteArray("GET") << QString("/api/channels/c1/messages");
  }
  void recusaApagaRascunhos() {
    QFETCH(QByteArray, metodo);
    QFETCH(QString, caminho);
    Opcoes o;
    o.conversasReais = true;
    Base b(o);
    const Resposta vazia =
        Resposta::json(200, QJsonObject{{"messages", QJsonArray{}}, {"has_more", false}});
    b.servidor.responder("GET", "/api/channels/d1/messages", vazia);
    b.servidor.responder("GET", "/api/channels/c1/messages", vazia);
    b.servidor.responder("POST", "/api/channels/d1/read", Resposta::json(200, QJsonObject{}));
    b.servidor.responder(
        "GET", "/api/orgs/o1/channels",
        Resposta::json(200, catalogo(json(R"({"dms":[{"id":"d1","name":"Bia","unread":1},
            {"id":"d2","name":"Caio","unread":0}]})"))
                                .resposta()));
    b.tela->_atualizarEquipe();
    QTRY_COMPARE(b.tela->total(), qint64(1));
    // A draft of a conversation that is not open is put on disk, next to the one typed below, so
    // that there is a file for the sign-out to remove.
    b.tela->rascunhos().definir("d2", "guardado");
    b.tela->rascunhos().gravar();
    const QString arquivo = canais::Rascunhos::arquivo(b.dados.path(), "u1", "o1");
    QVERIFY(QFile::exists(arquivo));

    QPointer<canais::ChatCanal> chat;
    // The channel row needs the team view's chat; the other rows use the conversation d1. Either
    // way chat is the open one, and text is typed into it before the refusal.
    if (caminho.endsWith("/c1/messages")) {
      b.tela->_selecionar(InicioTela::kCanais);
      QTRY_VERIFY(b.tela->equipe()->chat());
      chat = qobject_cast<canais::ChatCanal*>(b.tela->equipe()->chat());
    } else {
      b.tela->_conversar(b.tela->catalogo()->dms().first());
      QTRY_VERIFY(b.tela->findChild<canais::ChatCanal*>());
      chat = b.tela->findChild<canais::ChatCanal*>();
    }
    QVERIFY(chat);
    QTRY_VERIFY(chat->carregou());
    QTest::keyClicks(chat->compositor(), "no meio");

    // The 401 is registered only now, after everything has loaded, so that the refusal meets a
    // session in full use and not one still starting.
    b.servidor.responder(metodo, caminho,
                         Resposta::json(401, QJsonObject{{"error", "unauthorized"},
                                                         {"message", "Sessão expirada."}}));
    // Starts the request the row is about. The two message paths both end in the last branch,
    // where chat->carregar() asks for the page of whichever chat was opened above: c1 or d1.
    if (caminho.endsWith("/channels"))
      b.tela->_atualizarEquipe();
    else if (caminho.endsWith("/meetings"))
      nucleo::disparar(b.tela->_carregar());
    else if (caminho.endsWith("/read"))
      nucleo::disparar(b.tela->findChild<canais::Mensagens*>()->ler("d1", "m1"));
    else
      nucleo::disparar(chat->carregar());
    QTRY_VERIFY(!b.sessao->entrou());
    QVERIFY(!QFile::exists(arquivo));
    // The folder that held the draft file must be gone as well, not just the file.
    QVERIFY(!QFileInfo::exists(QFileInfo(arquivo).absolutePath()));
    // Nothing comes back: not the chats going, not a write waiting, not the screen closing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    b.relogio.avancar(std::chrono::milliseconds(1000));
    QTest::qWait(20);
    QVERIFY(!QFile::exists(arquivo));
    b.tela.reset();
    QVERIFY(!QFile::exists(arquivo));
    QVERIFY(!QFileInfo::exists(QFileInfo(arquivo).absolutePath()));
  }

  // Entries come in a fixed order: waiting clients, conversations with unread messages, then
  // notifications. d2 has no unread count and is left out, and n2 has no title and gets the
  // general word "Notificação".
  void sino() {
    Base b;
    b.largura(1300);
    b.tela->_catalogado(
        catalogo(json(R"({"client_rooms":[{"id":"r1","name":"Recepção","waiting_id":"w1"}],
        "dms":[{"id":"d1","name":"Bia","unread":2},{"id":"d2","name":"Caio"}],
        "notifications":[{"id":"n1","title":"Ana mencionou você","channel_id":"c1","code":"x"},{"id":"n2"}]})")));
    QCOMPARE(b.menuDoSino(), (QStringList{"Recepção está aguardando", "Bia · 2",
                                          "Ana mencionou você", "Notificação"}));
    b.servidor.responder("POST", "/api/notifications/n1/read", Resposta::json(200, QJsonObject{}));
    // The channel wins over the call: opened directly, and the notification read.
    b.achar<QToolButton>("sino")->menu()->actions().at(2)->trigger();
    QTRY_COMPARE(b.servidor.requisicoes("POST", "/api/notifications/n1/read").size(), 1);
    QCOMPARE(b.tela->destino(), 1);
    QCOMPARE(b.tela->pedidoCanal()->canal, QString("c1"));
    QCOMPARE(b.tela->pedidoCanal()->serial, 1);
    QCOMPARE(b.tela->equipe()->canalAberto(), QString("c1"));
    b.achar<QToolButton>("sino");
    // The menu is filled again before entry 0, the waiting client, is used. It leads to
    // destination 2 with the room r1 chosen.
    Q_EMIT b.achar<QToolButton>("sino")->menu()->aboutToShow();
    b.achar<QToolButton>("sino")->menu()->actions().at(0)->trigger();
    QTRY_COMPARE(b.tela->destino(), 2);
    QCOMPARE(b.tela->salaEscolhida().value_or(""), QString("r1"));
  }

  // A notification with a call code and no channel makes the screen emit reuniaoPedida once with
  // that code. The read mark has reached the server by the time _abrirAviso ends, so its count is
  // compared without waiting.
  void chamadaLidaAoAbrir() {
    Base b;
    b.largura(1300);
    b.servidor.responder("POST", "/api/notifications/n9/read", Resposta::json(200, QJsonObject{}));
    QList<QString> pedidas;
    QObject::connect(b.tela.get(), &InicioTela::reuniaoPedida,
                     [&](const canais::Notificacao& n) { pedidas << n.codigo.value_or(""); });
    canais::Notificacao n;
    n.id = "n9";
    n.codigo = "abc";
    teste::aguardar(b.tela->_abrirAviso(n));
    QCOMPARE(pedidas, QList<QString>{"abc"});
    QCOMPARE(b.servidor.requisicoes("POST", "/api/notifications/n9/read").size(), 1);
  }

  // Two loads overlap, and the first one's answer arrives last. The answer to the newer request
  // must stand, whatever order the replies come in.
  void reunioesSoAMaisNova() {
    Base b;
    Resposta velha = Resposta::json(200, json(R"({"meetings":[{"code":"apagada"}]})"));
    velha.atrasoMs = 300;
    b.servidor.enfileirar("GET", "/api/orgs/o1/meetings", velha);
    b.servidor.enfileirar("GET", "/api/orgs/o1/meetings",
                          Resposta::json(200, json(R"({"meetings":[]})")));
    // The first load takes the queued answer delayed by 300 ms and the second, started 50 ms
    // later, the empty one. The wait of 400 ms after it lets the late answer arrive; had it been
    // used, the list would contain "apagada".
    nucleo::disparar(b.tela->_carregar());
    QTest::qWait(50);
    teste::aguardar(b.tela->_carregar());
    QTest::qWait(400);
    QVERIFY(b.tela->reunioes().isEmpty());

    // Choosing "Reuniões" from elsewhere reloads; choosing it again only rebuilds.
    b.servidor.limpar();
    b.tela->_selecionar(2);
    QTRY_COMPARE(b.servidor.requisicoes("GET", "/api/orgs/o1/meetings").size(), 1);
    b.tela->_selecionar(2);
    QTest::qWait(50);
    QCOMPARE(b.servidor.requisicoes("GET", "/api/orgs/o1/meetings").size(), 1);

    b.servidor.responder("GET", "/api/orgs/o1/meetings",
                         Resposta::json(500, QJsonObject{{"message", "Falhou aqui."}}));
    teste::aguardar(b.tela->_carregar());
    QCOMPARE(b.tela->erroReunioes(), QString("Falhou aqui."));
  }

  // _fecharVoz answers whether whoever asked may go on: yes when not in voice or after really
  // leaving, no when the person cancels or a voice operation is under way.
  void fecharVoz() {
    Base b;
    b.servidor.responder("POST", "/api/channels/v1/voice/join",
                         Resposta::json(200, QJsonObject{{"session_id", "s1"}}));
    b.servidor.responder("POST", "/api/channels/v1/voice/leave",
                         Resposta::json(200, QJsonObject{}));
    // Not in voice: go on.
    QCOMPARE(teste::aguardar(b.tela->_fecharVoz()), true);

    teste::aguardar(b.tela->voz().entrar(b.tela->catalogo()->voz().first()));
    QVERIFY(b.tela->voz().canal());
    b.tela->_selecionar(0);
    QVERIFY(b.visivel("barra-voz"));

    // Cancel: stays in voice.
    bool pronto = false, resposta = true;
    // The question waits for the dialog, so it runs as a coroutine beside the test, which goes on
    // to press the buttons. The lambda has no captures and takes pointers as parameters:
    // parameters are kept in the coroutine's frame, whereas captures would go with the temporary
    // lambda while the coroutine is still suspended.
    auto pedir = [&] {
      pronto = false;
      [](InicioTela* t, bool* r, bool* p) -> QCoro::Task<> {
        *r = co_await t->_fecharVoz();
        *p = true;
      }(b.tela.get(), &resposta, &pronto);
    };
    pedir();
    QTRY_VERIFY(b.dialogo());
    QCOMPARE(b.dialogo()->titulo()->text(), QString("Sair do canal de voz?"));
    b.botao(b.dialogo(), "Cancelar")->click();
    QTRY_VERIFY(pronto);
    QVERIFY(!resposta);
    QVERIFY(b.tela->voz().canal());

    // A voice operation starts while the dialog is open: the leave is dropped, so no.
    Resposta lenta = Resposta::json(200, QJsonObject{{"session_id", "s2"}});
    // The join of v2 takes 400 ms, long enough to press the button while the operation is still
    // running.
    lenta.atrasoMs = 400;
    b.servidor.responder("POST", "/api/channels/v2/voice/join", lenta);
    pedir();
    QTRY_VERIFY(b.dialogo());
    nucleo::disparar(b.tela->voz().entrar(b.tela->catalogo()->voz().at(1)));
    QVERIFY(b.tela->voz().ocupado());
    b.botao(b.dialogo(), "Sair da voz")->click();
    QTRY_VERIFY(pronto);
    QVERIFY(!resposta);
    QCOMPARE(b.aviso(), QString("Aguarde a operação de voz terminar."));
    // Busy from the start: the notice, no dialog.
    pedir();
    QTRY_VERIFY(pronto);
    QVERIFY(!resposta);
    QVERIFY(!b.dialogo());
    // Lets the delayed join finish. The person is then in v2, which is why the real leave below
    // needs an answer for v2.
    QTRY_VERIFY(!b.tela->voz().ocupado());

    // Leaving for real: yes, and the voice bar goes.
    b.servidor.responder("POST", "/api/channels/v2/voice/leave",
                         Resposta::json(200, QJsonObject{}));
    pedir();
    QTRY_VERIFY(b.dialogo());
    b.botao(b.dialogo(), "Sair da voz")->click();
    QTRY_VERIFY(pronto);
    QVERIFY(resposta);
    QVERIFY(!b.tela->voz().canal());
    QVERIFY(!b.visivel("barra-voz"));
  }

  // A failed request brings a notice with the server's own message and leaves the banner hidden; a
  // successful one shows the banner. mostrarBannerEmail() then replaces the text in the banner
  // already shown.
  void reenviar() {
    Opcoes o;
    o.emailVerificado = false;
    Base b(o);
    b.largura(800);
    QVERIFY(!b.tela->bannerEmailVisivel());
    b.servidor.responder("POST", "/api/auth/verify/resend",
                         Resposta::json(429, QJsonObject{{"message", "Espere um minuto."}}));
    teste::aguardar(b.tela->_reenviar());
    // The banner stays hidden, so the person is told another way.
    QVERIFY(!b.tela->bannerEmailVisivel());
    QCOMPARE(b.aviso(), QString("Espere um minuto."));
    b.servidor.responder("POST", "/api/auth/verify/resend", Resposta::json(200, QJsonObject{}));
    teste::aguardar(b.tela->_reenviar());
    QVERIFY(b.visivel("banner-email"));
    QCOMPARE(b.achar<QLabel>("texto-banner")->text(),
             QString("Enviamos outro e-mail de confirmação."));
    b.tela->mostrarBannerEmail();
    QCOMPARE(b.achar<QLabel>("texto-banner")->text(),
             QString("Confirme o e-mail antes de criar a reunião. A conta só entra depois dessa "
                     "confirmação."));
    QVERIFY(b.achar("banner-email")->grab().save(apoio::captura("inicio-banner-email")));
  }

  // A refusal by the server goes to a notice and not to the meetings' error, which stays empty.
  // With a list of accounts the dialog opens, and a failed deactivation ends the flow with the
  // server's message.
  void plataforma() {
    Opcoes o;
    o.admin = true;
    Base b(o);
    b.largura(1200);
    b.servidor.responder("GET", "/api/platform",
                         Resposta::json(403, QJsonObject{{"message", "Sem acesso."}}));
    teste::aguardar(b.tela->_plataforma());
    QCOMPARE(b.aviso(), QString("Sem acesso."));
    QCOMPARE(b.tela->erroReunioes(), QString());

    b.servidor.responder("GET", "/api/platform", Resposta::json(200, json(R"({"users":[
        {"id":"u1","email":"ana@exemplo.com","name":"Ana","platform_admin":true},
        {"id":"u2","email":"bia@exemplo.com","name":"Bia"},
        {"id":"u3","email":"caio@exemplo.com","name":"Caio","disabled":true}]})")));
    b.servidor.responder("POST", "/api/platform/users/u2/deactivate",
                         Resposta::json(500, QJsonObject{{"message", "Não deu."}}));
    bool pronto = false;
    // _plataforma does not finish while its dialog is open, so waiting for it here would block the
    // test. It runs on its own and reports through pronto.
    [](InicioTela* t, bool* p) -> QCoro::Task<> {
      co_await t->_plataforma();
      *p = true;
    }(b.tela.get(), &pronto);
    QTRY_VERIFY(b.dialogo());
    telas::Dialogo* d = b.dialogo();
    QVERIFY(d->findChild<QWidget*>("conta-u1"));
    // u1 is the signed-in person and a platform administrator; that row offers no deactivation.
    QVERIFY(!d->findChild<QWidget*>("conta-u1")->findChild<QPushButton*>("desativar"));
    QCOMPARE(d->findChild<QWidget*>("conta-u3")->findChildren<QLabel*>().at(1)->text(),
             QString("Desativada"));
    QVERIFY(d->grab().save(apoio::captura("inicio-plataforma")));
    d->findChild<QWidget*>("conta-u2")->findChild<QPushButton*>("desativar")->click();
    // Asked first, in the danger style.
    QTRY_VERIFY(b.dialogo() && b.dialogo() != d);
    QCOMPARE(b.dialogo()->titulo()->text(), QString("Desativar conta?"));
    QCOMPARE(b.servidor.requisicoes("POST", "/api/platform/users/u2/deactivate").size(), 0);
    b.botao(b.dialogo(), "Desativar")->click();
    QTRY_VERIFY(pronto);
    QCOMPARE(b.servidor.requisicoes("POST", "/api/platform/users/u2/deactivate").size(), 1);
    QCOMPARE(b.aviso(), QString("Não deu."));
  }

  // Actions are found by object name, "presenca:" followed by the value. The menu is built for
  // inspection and never opened.
  void perfil() {
    Opcoes o;
    o.presenca = "invisible";
    Base b(o);
    auto* botao = b.achar<PerfilBotao>("perfil");
    QVERIFY(botao);
    QCOMPARE(botao->toolTip(), QString("Ana Lima · Invisível"));
    QMenu* m = botao->montarMenu();
    QAction* offline = m->findChild<QAction*>("presenca:invisible");
    QVERIFY(offline && offline->isChecked());
    QCOMPARE(offline->text(), QString("Aparecer offline"));
    QVERIFY(!m->findChild<QAction*>("config")->isEnabled());
    // The header shows the name in the text colour, though it cannot be chosen.
    QLabel* nome = nullptr;
    for (auto* l : m->findChildren<QLabel*>())
      if (l->text() == "Ana Lima") nome = l;
    QVERIFY(nome);
    // The entry is disabled, and a disabled label would normally be painted with the disabled
    // colour; the two palette entries must be equal for the name to stay readable.
    QCOMPARE(nome->palette().color(QPalette::Disabled, QPalette::WindowText),
             nome->palette().color(QPalette::Active, QPalette::WindowText));
    b.servidor.responder("PATCH", "/api/me",
                         Resposta::json(200, QJsonObject{{"user", QJsonObject{{"id", "u1"}}}}));
    // Choosing the presence already in force still sends the change to the server.
    offline->trigger();
    QTRY_COMPARE(b.servidor.requisicoes("PATCH", "/api/me").size(), 1);
    QCOMPARE(b.servidor.requisicoes("PATCH", "/api/me").first().json()["presence"].toString(),
             QString("invisible"));
    b.servidor.responder("PATCH", "/api/me",
                         Resposta::json(400, QJsonObject{{"message", "Presença inválida."}}));
    // The bar is rebuilt as the session changes: the button of now.
    QTRY_VERIFY(b.achar<PerfilBotao>("perfil") && b.achar<PerfilBotao>("perfil")->isVisible());
    botao = b.achar<PerfilBotao>("perfil");
    // A refused change is reported with the server's message. The menu and button are fetched
    // again for the sign-out that follows, as the earlier ones may have been replaced.
    teste::aguardar(botao->escolher("presenca:busy"));
    QCOMPARE(b.aviso(), QString("Presença inválida."));
    // "Sair da conta" asks nothing (not in voice) and signs out.
    botao = b.achar<PerfilBotao>("perfil");
    m = botao->montarMenu();
    m->findChild<QAction*>("sair")->trigger();
    QTRY_VERIFY(!b.sessao->entrou());
  }

  // 510 is below the 520 from which larguras expects the button. It must stay there in full
  // screen, or the person would have no button to leave it.
  void telaCheia() {
    Base b;
    b.largura(900);
    QTest::mouseClick(b.achar<QToolButton>("tela-cheia"), Qt::LeftButton);
    QVERIFY(b.controlador->janela->telaCheia());
    QTRY_COMPARE(b.achar<QToolButton>("tela-cheia")->toolTip(), QString("Sair da tela cheia"));
    // In full screen the button stays even where the bar is narrow.
    b.largura(510);
    QVERIFY(b.visivel("tela-cheia"));
  }

  // A notification is due only when the window is behind another one and the person is not on
  // "busy"; either condition alone suppresses it.
  void notificacoes_data() {
    QTest::addColumn<bool>("ativa");
    QTest::addColumn<QString>("presenca");
    QTest::addColumn<int>("notas");
    QTest::newRow("janela atras") << false << "online" << 1;
    QTest::newRow("janela na frente") << true << "online" << 0;
    QTest::newRow("nao perturbe") << false << "busy" << 0;
  }
  void notificacoes() {
    QFETCH(bool, ativa);
    QFETCH(QString, presenca);
    QFETCH(int, notas);
    Opcoes o;
    o.presenca = presenca;
    Base b(o);
    // A second window takes the activation away from the screen. It is waited for, because the
    // window system changes the active window asynchronously.
    QWidget outra;
    if (!ativa) {
      outra.show();
      outra.activateWindow();
      QTRY_VERIFY(!b.tela->isActiveWindow());
    } else {
      b.tela->activateWindow();
      QTRY_VERIFY(b.tela->isActiveWindow());
    }
    const QJsonObject antes = json(R"({"dms":[{"id":"d1","name":"Bia","unread":0}]})");
    b.tela->_catalogado(catalogo(antes));
    // The unread count rises from 0 to 1, which is the news. The notification is expected as soon
    // as this call returns, hence the comparison without waiting.
    b.tela->_catalogado(
        catalogo(json(R"({"dms":[{"id":"d1","name":"Bia","unread":1,"preview":"Oi, Ana!"}]})")));
    QCOMPARE(b.notificador.mostradas.size(), notas);
    if (notas == 0) return;
    // The key joins the kind and the conversation's id. The click below uses the same key to find
    // its way back to d1.
    QCOMPARE(b.notificador.mostradas.first().chave, QString("dm:d1"));
    QCOMPARE(b.notificador.mostradas.first().titulo, QString("Bia"));
    // Clicking it opens that conversation.
    b.notificador.clicar("dm:d1");
    QCOMPARE(b.tela->destino(), 3);
    QCOMPARE(b.tela->conversaAberta()->id, QString("d1"));
  }

  void semConexao() {
    Base b;
    // The scripted server upgrades the stream but never says "ready": the stream stays down.
    QTRY_VERIFY(b.servidor.conexoes().size() >= 1);
    QVERIFY(!b.tela->semConexao());
    // 4000 ms without the stream is not yet shown as a lost connection; with 1100 more, 5100 in
    // all, it is. Short interruptions therefore pass without a banner.
    b.relogio.avancar(std::chrono::milliseconds(4000));
    QVERIFY(!b.tela->semConexao());
    b.relogio.avancar(std::chrono::milliseconds(1100));
    QVERIFY(b.tela->semConexao());
    QVERIFY(b.visivel("banner-conexao"));
    QVERIFY(b.achar("banner-conexao")->grab().save(apoio::captura("inicio-sem-conexao")));
    b.servidor.enviarATodos(R"({"t":"ready"})");
    QTRY_VERIFY(!b.tela->semConexao());
    // Down again, the service refusing for a while: "Tentar agora" reconnects at once, without
    // waiting out the back-off.
    b.servidor.recusarWs = true;
    b.servidor.fecharTodas();
    QTRY_VERIFY(!b.sessao->eventos()->ligado());
    // Six steps of one second go past the delay that brings the banner up. The real pause in each
    // step lets reconnection attempts reach the server and be refused.
    for (int i = 0; i < 6; ++i) {
      b.relogio.avancar(std::chrono::milliseconds(1000));
      QTest::qWait(30);
    }
    QVERIFY(b.tela->semConexao());
    b.servidor.recusarWs = false;
    QTest::qWait(100);
    // The spy is created after the pause and the manual clock is left alone from here on, so a
    // connection it counts follows from the click and not from a retry delay running out on that
    // clock.
    QSignalSpy abertas(&b.servidor, &ServidorTeste::conexaoAberta);
    QTest::mouseClick(b.achar<QPushButton>("tentar-agora"), Qt::LeftButton);
    QTRY_VERIFY(abertas.size() >= 1);
    QTest::qWait(50);
    b.servidor.enviarATodos(R"({"t":"ready"})");
    QTRY_VERIFY(!b.tela->semConexao());
  }

  // The empty search lists everything that can be opened, in the order channels, voice channels,
  // conversations, people. "Fechado" is missing because its permissions are empty, Ana because she
  // is the person searching, and Bia appears once although she is both a conversation and a
  // member.
  void buscaSemAcentos_data() {
    QTest::addColumn<QString>("busca");
    QTest::addColumn<QStringList>("achados");
    QTest::newRow("vazia: tudo") << ""
                                 << QStringList{"Projetos Ágeis", "Sala", "Outra", "Bia",
                                                "Caio Araújo"};
    QTest::newRow("sem acento acha com") << "ageis" << QStringList{"Projetos Ágeis"};
    QTest::newRow("com acento acha sem") << "ÁRAUJO" << QStringList{"Caio Araújo"};
    QTest::newRow("nada") << "zzz" << QStringList{};
  }
  // Works on the two functions directly, without a screen. Accents and case are ignored on both
  // sides: "ageis" finds "Projetos Ágeis", and "ÁRAUJO" finds "Caio Araújo" though its accent
  // stands on another letter.
  void buscaSemAcentos() {
    QFETCH(QString, busca);
    QFETCH(QStringList, achados);
    const auto c = Catalogo::ler(json(R"({"channels_version":2,
        "channels":[{"id":"c1","name":"Projetos Ágeis","can":["read"]},{"id":"c2","name":"Fechado","can":[]}],
        "voice_channels":[{"id":"v1","name":"Sala","can":["join"]},{"id":"v2","name":"Outra","can":["join"]}],
        "dms":[{"id":"d1","name":"Bia","user_id":"u2"}]})"));
    QList<canais::Membro> membros;
    for (const char* m :
         {R"({"user_id":"u1","name":"Ana Lima"})", R"({"user_id":"u2","name":"Bia"})",
          R"({"user_id":"u3","name":"Caio Araújo"})"})
      membros << *canais::Membro::de(json(m));
    QStringList nomes;
    for (const auto& d : telas::filtrar(telas::destinosDe(c, membros, "u1"), busca))
      nomes << d.nome;
    QCOMPARE(nomes, achados);
  }

  // Caio is a member without a conversation, so choosing him first creates one on the server: the
  // request carries his user_id u3, and the answer's id d7 is the conversation that opens. Return
  // takes the result without a click on the list.
  void buscaRapida() {
    Base b;
    b.servidor.responder(
        "GET", "/api/orgs/o1",
        Resposta::json(
            200, json(R"({"members":[{"user_id":"u3","name":"Caio Araújo","role":"member"}]})")));
    b.servidor.responder("POST", "/api/orgs/o1/dms",
                         Resposta::json(200, json(R"({"id":"d7","name":"Caio Araújo"})")));
    QTest::keyClick(b.tela.get(), Qt::Key_K, Qt::ControlModifier);
    QTRY_VERIFY(b.dialogo());
    auto* campo = b.dialogo()->findChild<QLineEdit*>("busca");
    QTRY_VERIFY(campo->hasFocus());
    QTest::keyClicks(campo, "araujo");
    QVERIFY(b.dialogo()->grab().save(apoio::captura("inicio-busca-rapida")));
    QTest::keyClick(campo, Qt::Key_Return);
    QTRY_COMPARE(b.tela->destino(), 3);
    QCOMPARE(b.tela->conversaAberta()->id, QString("d7"));
    QCOMPARE(
        b.servidor.requisicoes("POST", "/api/orgs/o1/dms").first().json()["user_id"].toString(),
        QString("u3"));
    // A channel: straight to it.
    QTest::keyClick(b.tela.get(), Qt::Key_K, Qt::ControlModifier);
    QTRY_VERIFY(b.dialogo());
    campo = b.dialogo()->findChild<QLineEdit*>("busca");
    QTest::keyClicks(campo, "GERAL");
    QTest::keyClick(campo, Qt::Key_Return);
    QTRY_COMPARE(b.tela->destino(), 1);
    QCOMPARE(b.tela->pedidoCanal()->canal, QString("c1"));
  }

  // Two appearances by five widths give ten rows, named like "papel-500". The widths cover the
  // different arrangements of the bar.
  void capturas_data() {
    QTest::addColumn<QString>("aparencia");
    QTest::addColumn<int>("w");
    for (const char* a : {"papel", "grafite"})
      for (int w : {500, 609, 800, 1110, 1400})
        QTest::newRow(qPrintable(QString("%1-%2").arg(a).arg(w))) << QString(a) << w;
  }
  // Saves pictures to be looked at; the test checks that each was written, not what it shows.
  // Administrator, unconfirmed e-mail, unread messages and the banner together put as much as
  // possible on the screen.
  void capturas() {
    QFETCH(QString, aparencia);
    QFETCH(int, w);
    Opcoes o;
    o.aparencia = aparencia;
    o.admin = true;
    o.emailVerificado = false;
    Base b(o);
    b.tela->_catalogado(catalogo(json(R"({"dms":[{"id":"d1","name":"Bia","unread":3}],
        "notifications":[{"id":"n1","title":"Oi"}]})")));
    b.tela->mostrarBannerEmail();
    b.largura(w);
    QTest::qWait(30);
    QVERIFY(
        b.tela->grab().save(apoio::captura(QString("galeria-inicio-%1-%2").arg(aparencia).arg(w))));
  }
};

// Supplies main() with a QApplication, which the widgets need. The .moc file is included after it
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TesteInicio)
#include "teste_inicio.moc"
