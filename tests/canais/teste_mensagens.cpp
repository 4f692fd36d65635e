// The private conversations view with its real widgets, offscreen, against the scripted server:
// the list and its model, search, time labels, the narrow layout, the open conversation's chat
// and read marks.
#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "apoio/capturas.h"
#include "apoio/contexto_teste.h"
#include "apoio/servidor_teste.h"
#include "canais/chat.h"
#include "canais/chat_rascunhos.h"
#include "canais/mensagens.h"
#include "plataforma/armazem.h"
#include "plataforma/cofre.h"
#include "preferencias.h"
#include "sessao.h"
#include "telas/config_comum.h"
#include "visual/avatar.h"
#include "visual/estilo.h"

using namespace std::chrono_literals;
using apoio::Resposta;
using apoio::ServidorTeste;
using canais::Conversa;
using canais::Mensagens;

namespace {

// Goes through Conversa::de so the tests use the same parsing as server data. The other person's
// id is "u" plus the conversation id, so "d1" belongs to "ud1". A null presence leaves the key out
// of the JSON, which is not the same as sending an empty one.
Conversa conversa(const QString& id, const QString& nome, qint64 naoLidas = 0,
                  std::optional<QString> presenca = QStringLiteral("online")) {
  QJsonObject o{{"id", id},
                {"name", nome},
                {"user_id", "u" + id},
                {"unread", naoLidas},
                {"preview", "Oi, " + nome},
                {"last_at", "2026-01-05T08:30:00Z"}};
  if (presenca) o.insert("presence", *presenca);
  return Conversa::de(o);
}

// Lists the names in row order as the model exposes them, so comparisons check the filter and the
// order together.
QStringList nomesVisiveis(const canais::ModeloConversas& m) {
  QStringList s;
  for (int i = 0; i < m.rowCount(); ++i) s << m.index(i).data().toString();
  return s;
}

} // namespace

// Runs the conversations view against scripted replies and records what it asks of its owner.
// init() rebuilds the stores, clock, session, drafts and window before each test or data row, and
// abrir() puts a Mensagens in that window with callbacks that write to conversou, novas,
// atualizacoes and erros. Tests then act on the view and compare those records, the widgets and
// the requests the server received. Many pass semChat(), which swaps the real chat for a label so
// that message loading adds no requests. cleanup() takes the window down before the objects its
// view uses.
class TesteMensagens : public QObject {
  Q_OBJECT
  ServidorTeste s;
  std::unique_ptr<QTemporaryDir> pasta;
  std::unique_ptr<plataforma::ArmazemMemoria> armazem;
  std::unique_ptr<plataforma::CofreMemoria> cofre;
  std::unique_ptr<nucleo::RelogioManual> relogio;
  std::unique_ptr<Preferencias> prefs;
  std::unique_ptr<Sessao> sessao;
  std::unique_ptr<apoio::ContextoTeste> ctx;
  std::unique_ptr<canais::Rascunhos> rascunhos;
  std::unique_ptr<QWidget> janela;
  // What the view asked to open, in order; a null entry means it asked to close the open
  // conversation.
  QList<std::optional<QString>> conversou;
  int novas = 0;
  // Counts requests for a fresh catalog, which the read-mark tests expect once per successful
  // mark.
  int atualizacoes = 0;
  QList<int> erros;

  // Without a factory the view builds the real chat, which loads messages when a conversation is
  // open. The returned view belongs to janela, so tests need not delete it.
  Mensagens* abrir(QList<Conversa> conversas, std::optional<Conversa> aberta = std::nullopt,
                   int largura = 1000, Mensagens::FabricaDeChat fabrica = {}) {
    Mensagens::Entradas e;
    e.canais.emplace(Api(s.url().toString(), "t", relogio.get()), "o");
    e.conversas = std::move(conversas);
    e.aberta = std::move(aberta);
    e.conversar = [this](std::optional<Conversa> c) {
      conversou << (c ? std::optional<QString>(c->id) : std::nullopt);
    };
    e.novaConversa = [this] { ++novas; };
    e.atualizarEquipe = [this] { ++atualizacoes; };
    e.erro = [this](const ErroApi& erro) { erros << erro.status; };
    e.rascunhos = rascunhos.get();
    auto* m = new Mensagens(ctx->contexto, std::move(e), janela.get(), std::move(fabrica));
    janela->layout()->addWidget(m);
    janela->resize(largura, 600);
    janela->show();
    // Gives the event loop a moment to show and lay out the window before a test reads sizes or
    // visibility.
    QTest::qWait(30);
    return m;
  }
  // Waits until the task ends, whether or not it sent a mark, so request counts can be compared
  // right after it. A timeout here returns from this helper alone, and the calling test goes on.
  static void lerAgora(Mensagens* m, const QString& id) {
    auto t = m->ler(id, "m1");
    QTRY_VERIFY(t.isReady());
  }
  // The label stands in for the chat, so the requests seen in these tests come from the view
  // itself.
  static Mensagens::FabricaDeChat semChat() {
    return [](Contexto&, canais::CanaisApi, canais::Canal c, Eventos*, canais::Rascunhos&) {
      auto* w = new QLabel("chat " + c.id());
      w->setObjectName("chat-falso");
      return w;
    };
  }

private Q_SLOTS:
  void initTestCase() { visual::aplicarTema(tema::temaDe(tema::aparencia("sistema"))); }
  void init() {
    // Replies and requests from the previous test are dropped; otherwise the request counts would
    // add up across tests.
    s.limpar();
    armazem = std::make_unique<plataforma::ArmazemMemoria>();
    cofre = std::make_unique<plataforma::CofreMemoria>();
    relogio = std::make_unique<nucleo::RelogioManual>(
        QDateTime(QDate(2026, 1, 8), QTime(12, 0), Qt::LocalTime));
    prefs = std::make_unique<Preferencias>(armazem.get());
    sessao = std::make_unique<Sessao>(armazem.get(), cofre.get(), s.url().toString(), relogio.get(),
                                      nullptr);
    ctx = std::make_unique<apoio::ContextoTeste>(*sessao, *prefs, *relogio);
    pasta = std::make_unique<QTemporaryDir>();
    rascunhos = std::make_unique<canais::Rascunhos>(pasta->path(), "u1", "o", *relogio);
    janela = std::make_unique<QWidget>();
    auto* l = new QVBoxLayout(janela.get());
    // With no margins the view is exactly as wide as the window, which the 729 and 730 rows and
    // the full-width list check rely on.
    l->setContentsMargins(0, 0, 0, 0);
    conversou.clear();
    novas = atualizacoes = 0;
    erros.clear();
  }
  void cleanup() {
    // The view in this window holds pointers to the drafts and uses the context, so it has to be
    // destroyed first.
    janela.reset();
    rascunhos.reset();
    ctx.reset();
    sessao.reset();
  }

  // The label depends on calendar days. The same day gives the time, one to six days back give the
  // weekday, and anything older or on a later day gives day and month. From Thursday 8 January,
  // six days back is "sex" and ten days back is "29/12".
  void quando_data() {
    QTest::addColumn<QDateTime>("momento");
    QTest::addColumn<QString>("texto");
    const QDateTime agora(QDate(2026, 1, 8), QTime(12, 0), Qt::LocalTime); // a Thursday
    QTest::newRow("hoje") << QDateTime(QDate(2026, 1, 8), QTime(9, 5), Qt::LocalTime) << "09:05";
    QTest::newRow("hoje, mais tarde (relógio adiantado)")
        << QDateTime(QDate(2026, 1, 8), QTime(23, 50), Qt::LocalTime) << "23:50";
    QTest::newRow("ontem") << agora.addDays(-1) << "qua";
    QTest::newRow("três dias") << agora.addDays(-3) << "seg";
    QTest::newRow("seis dias") << agora.addDays(-6) << "sex";
    QTest::newRow("sábado") << agora.addDays(-5) << QString::fromUtf8("sáb");
    QTest::newRow("dez dias") << agora.addDays(-10) << "29/12";
    // A future day must not be named by weekday, since "sex" already stands for last Friday in
    // this list.
    QTest::newRow("amanhã (relógio adiantado)") << agora.addDays(1) << "09/01";
    QTest::newRow("semana que vem") << agora.addDays(5) << "13/01";
  }
  void quando() {
    QFETCH(QDateTime, momento);
    QFETCH(QString, texto);
    const QDateTime agora(QDate(2026, 1, 8), QTime(12, 0), Qt::LocalTime);
    // The moment is sent as UTC text and expected back in local time, so 09:05 local reads "09:05"
    // whatever time zone the machine uses.
    QCOMPARE(canais::quando(momento.toUTC().toString(Qt::ISODate), agora), texto);
  }
  // A missing time and a text that is not a date both give an empty label.
  void quandoIlegivel() {
    const QDateTime agora = QDateTime::currentDateTime();
    QCOMPARE(canais::quando(std::nullopt, agora), QString());
    QCOMPARE(canais::quando(QString("ontem"), agora), QString());
  }

  void presencas_data() {
    QTest::addColumn<QString>("presenca");
    QTest::addColumn<QString>("rotulo");
    QTest::newRow("online") << "online"
                            << "Online";
    QTest::newRow("away") << "away"
                          << "Ausente";
    QTest::newRow("busy") << "busy" << QString::fromUtf8("Não perturbe");
    QTest::newRow("invisible") << "invisible" << QString::fromUtf8("Invisível");
    // A presence the view does not know falls back to the neutral text instead of showing the raw
    // value.
    QTest::newRow("desconhecida") << "ocupadíssimo"
                                  << "Conversa privada";
  }
  void presencas() {
    QFETCH(QString, presenca);
    QFETCH(QString, rotulo);
    const Conversa c = conversa("d1", "Bruno Lima", 0, presenca);
    Mensagens* m = abrir({c}, c, 1000, semChat());
    QStringList textos;
    // Looks in the conversation panel alone, so a text found here comes from that side and not
    // from the list.
    for (QLabel* x : m->painelConversa()->findChildren<QLabel*>()) textos << x->text();
    QVERIFY2(textos.contains(rotulo), qPrintable(textos.join(" | ")));
  }

  // No "presence" at all: "Conversa privada" under the name and an online dot.
  void semPresenca() {
    const Conversa c = conversa("d1", "Bruno Lima", 0, std::nullopt);
    // The parsed value is "online" even though the key was absent, yet the label stays neutral, so
    // the view has to tell an absent presence from a real "online".
    QCOMPARE(c.presenca, QString("online"));
    Mensagens* m = abrir({c}, c, 1000, semChat());
    QStringList textos;
    for (QLabel* x : m->painelConversa()->findChildren<QLabel*>()) textos << x->text();
    QVERIFY(textos.contains("Conversa privada"));
  }

  void modeloPassaNoTestador() {
    Mensagens* m = abrir({conversa("d1", "Ana Souza", 2), conversa("d2", "Bruno Lima")});
    // The tester listens to the model's signals and checks its consistency through each change
    // below: a filter that removes a row, its removal, a whole new list and the presenting flag.
    // It is on the stack and goes before the view does.
    QAbstractItemModelTester testador(m->modelo(),
                                      QAbstractItemModelTester::FailureReportingMode::QtTest);
    m->findChild<QLineEdit*>()->setText("ana");
    m->findChild<QLineEdit*>()->setText("");
    m->definirConversas({conversa("d3", "Carla")}, std::nullopt);
    m->definirApresentando(true);
  }

  // Letter case, surrounding blanks and position do not matter.
  void busca() {
    Mensagens* m = abrir({conversa("d1", "Ana Souza"), conversa("d2", "Bruno Lima"),
                          conversa("d3", "Mariana Lopes")});
    auto* campo = m->findChild<QLineEdit*>();
    QCOMPARE(campo->placeholderText(), QString("Buscar conversa"));
    // The trailing blank is trimmed and case ignored, so "ANA " finds "Ana Souza" and also the
    // middle of "Mariana Lopes".
    campo->setText("ANA ");
    QCOMPARE(nomesVisiveis(*m->modelo()), (QStringList{"Ana Souza", "Mariana Lopes"}));
    campo->setText("  lim");
    QCOMPARE(nomesVisiveis(*m->modelo()), QStringList{"Bruno Lima"});
    campo->setText("zzz");
    QCOMPARE(m->modelo()->rowCount(), 0);
    // Nothing found: the button that starts a new conversation.
    auto* escolher = [&]() -> QPushButton* {
      // isVisibleTo skips a button with this text that exists but is hidden, as it may be while
      // the list has rows.
      for (auto* b : m->findChildren<QPushButton*>())
        if (b->text() == "Escolher colega" && b->isVisibleTo(m)) return b;
      return nullptr;
    }();
    QVERIFY(escolher);
    escolher->click();
    QCOMPARE(novas, 1);
  }

  // While a screen is shared, no line shows its preview.
  void apresentandoEscondePrevias() {
    Mensagens* m = abrir({conversa("d1", "Ana"), conversa("d2", "Bruno")});
    // Checked before the switch too, so the later comparison proves that the flag changed the
    // subtitle.
    for (int i = 0; i < 2; ++i)
      QVERIFY(m->modelo()->index(i).data(canais::ModeloConversas::SubtituloRole).toString() !=
              "Mensagem privada");
    m->definirApresentando(true);
    for (int i = 0; i < 2; ++i)
      QCOMPARE(m->modelo()->index(i).data(canais::ModeloConversas::SubtituloRole).toString(),
               QString("Mensagem privada"));
    QVERIFY(janela->grab().save(apoio::captura("mensagens-apresentando")));
  }

  // Below 730 with a conversation open only the conversation shows, with a back button; at 730
  // the list and the conversation sit side by side and the header starts with the avatar.
  void larguraEstreita_data() {
    QTest::addColumn<int>("largura");
    QTest::addColumn<bool>("estreita");
    QTest::newRow("729") << 729 << true;
    QTest::newRow("730") << 730 << false;
  }
  void larguraEstreita() {
    QFETCH(int, largura);
    QFETCH(bool, estreita);
    const Conversa c = conversa("d1", "Bruno Lima", 0, QString("busy"));
    Mensagens* m = abrir({c, conversa("d2", "Carla")}, c, largura, semChat());
    // Guards the rows themselves: if some minimum size had widened the view, the layout under test
    // would not be the one for this width.
    QCOMPARE(m->width(), largura);
    QCOMPARE(m->estreita(), estreita);
    QCOMPARE(m->painelLista()->isVisible(), !estreita);
    QVERIFY(m->painelConversa()->isVisible());
    auto* voltar = [&]() -> QToolButton* {
      // The back button is found by its accessible name. It exists in both layouts and only its
      // visibility changes, the opposite way to the avatar's.
      for (auto* b : m->painelConversa()->findChildren<QToolButton*>())
        if (b->accessibleName() == "Voltar") return b;
      return nullptr;
    }();
    QVERIFY(voltar);
    QCOMPARE(voltar->isVisible(), estreita);
    QCOMPARE(m->painelConversa()->findChild<visual::Avatar*>()->isVisible(), !estreita);
    if (!estreita) {
      // At 730 the 30 percent share is 219, below the minimum, so the list gets 290.
      QCOMPARE(m->painelLista()->width(), std::clamp(int(0.3 * largura), 290, 400));
    } else {
      voltar->click();
      // Going back is reported to the owner as a null conversation.
      QCOMPARE(conversou, (QList<std::optional<QString>>{std::nullopt}));
    }
    QVERIFY(
        janela->grab().save(apoio::captura(estreita ? "mensagens-estreita" : "mensagens-larga")));
  }

  // Narrow without an open conversation: the list takes the whole width.
  void estreitaSemConversa() {
    // The same narrow range as above, but with nothing open there is no conversation to give the
    // space to.
    Mensagens* m = abrir({conversa("d1", "Bruno")}, std::nullopt, 600);
    QVERIFY(m->painelLista()->isVisible());
    QCOMPARE(m->painelLista()->width(), 600);
    QVERIFY(!m->painelConversa()->isVisible());
  }

  void semConversaAberta() {
    Mensagens* m = abrir({conversa("d1", "Ana", 3), conversa("d2", "Bruno")});
    QStringList textos;
    for (QLabel* x : m->findChildren<QLabel*>())
      if (x->isVisible()) textos << x->text();
    QVERIFY(textos.contains("Suas conversas privadas"));
    QVERIFY(textos.contains("Escolha uma conversa ao lado ou comece uma nova."));
    // Clicks any button with this text, so novas being 1 also shows that a single one responded.
    for (auto* b : m->findChildren<QPushButton*>())
      if (b->text() == "Iniciar conversa") b->click();
    QCOMPARE(novas, 1);
    // Tapping a line opens it through the main screen.
    QListView* lista = m->listaDeConversas();
    // List items are drawn on the viewport and visualRect uses its coordinates, so the click goes
    // there and not to the list widget. Row 1 is "d2".
    QTest::mouseClick(lista->viewport(), Qt::LeftButton, {},
                      lista->visualRect(m->modelo()->index(1)).center());
    QCOMPARE(conversou, (QList<std::optional<QString>>{QString("d2")}));
    QVERIFY(janela->grab().save(apoio::captura("mensagens-lista")));
  }

  // The open conversation is a real chat in the private-conversation style, kept across a new
  // catalog and replaced when another conversation opens.
  void abreOChat() {
    // This test uses the real chat, so both conversations need a scripted history, even an empty
    // one.
    s.responder("GET", "/api/channels/d1/messages",
                Resposta::json(200, QJsonObject{{"messages", QJsonArray{}}, {"has_more", false}}));
    s.responder("GET", "/api/channels/d2/messages",
                Resposta::json(200, QJsonObject{{"messages", QJsonArray{}}, {"has_more", false}}));
    const Conversa c = conversa("d1", "Bruno Lima");
    Mensagens* m = abrir({c, conversa("d2", "Carla")}, c);
    auto* chat = qobject_cast<canais::ChatCanal*>(m->chat());
    QVERIFY(chat);
    QCOMPARE(chat->tipo(), canais::ChatCanal::Tipo::conversa);
    QCOMPARE(chat->conversa().id(), QString("d1"));
    QVERIFY(chat->conversa().pode(canais::Direito::escrever));
    QTRY_VERIFY(chat->carregou());
    m->definirConversas({c, conversa("d2", "Carla")}, c);
    // The same pointer means the chat was kept; rebuilding it on each catalog would load the
    // history again.
    QCOMPARE(m->chat(), chat);
    m->definirConversas({c, conversa("d2", "Carla")}, conversa("d2", "Carla"));
    QVERIFY(m->chat() != chat);
    auto* outro = qobject_cast<canais::ChatCanal*>(m->chat());
    QCOMPARE(outro->conversa().id(), QString("d2"));
    // Opening a conversation puts the cursor in its composer; a catalog after that leaves the
    // focus where the person put it.
    QCOMPARE(janela->focusWidget(), outro->compositor());
    QTRY_VERIFY(outro->carregou());
    QVERIFY(janela->grab().save(apoio::captura("mensagens-conversa")));
    m->listaDeConversas()->setFocus();
    // The unread count changes but the id does not, so the chat stays and the focus is not taken
    // from the list.
    m->definirConversas({c, conversa("d2", "Carla", 3)}, conversa("d2", "Carla", 3));
    QCOMPARE(m->chat(), outro);
    QCOMPARE(janela->focusWidget(), m->listaDeConversas());
  }

  // The read mark goes once per conversation with unread messages, only when open and on top.
  void marcaDeLeitura() {
    s.responder("POST", "/api/channels/d1/read", Resposta::json(200, QJsonObject{}));
    const Conversa c = conversa("d1", "Bruno", 3);
    Mensagens* m = abrir({c, conversa("d2", "Carla", 1)}, c, 1000, semChat());
    QVERIFY(m->noTopo());
    auto primeira = m->ler("d1", "m9");
    // Asked before the first reply can be handled, so the view itself must notice the mark in
    // flight. Both tasks finish, and the server sees one request.
    auto repetida = m->ler("d1", "m9"); // one in flight already
    QTRY_VERIFY(primeira.isReady() && repetida.isReady());
    QCOMPARE(s.requisicoes("POST", "/api/channels/d1/read").size(), 1);
    QCOMPARE(s.requisicoes("POST", "/api/channels/d1/read").first().json().toObject(),
             (QJsonObject{{"message_id", "m9"}}));
    // A successful mark asks for a new catalog once, so that the unread count can drop.
    QCOMPARE(atualizacoes, 1);
    // Not the open conversation.
    lerAgora(m, "d2");
    QCOMPARE(s.requisicoes("POST", "/api/channels/d2/read").size(), 0);
  }
  void semNaoLidasNaoMarca() {
    const Conversa c = conversa("d1", "Bruno", 0);
    Mensagens* m = abrir({c}, c, 1000, semChat());
    // Open and on top, but with an unread count of 0, so there is nothing to mark.
    lerAgora(m, "d1");
    // Leaves time for a late request to arrive before the count is compared with 0.
    QTest::qWait(30);
    QCOMPARE(s.requisicoes().size(), 0);
  }

  // A dialog over the screen: the mark waits for the next load after it closes.
  void dialogoPorCimaNaoMarca() {
    s.responder("POST", "/api/channels/d1/read", Resposta::json(200, QJsonObject{}));
    const Conversa c = conversa("d1", "Bruno", 2);
    Mensagens* m = abrir({c}, c, 1000, semChat());
    // Its parent is the view, so it covers this screen and noTopo() turns false while it is open.
    auto* d = new telas::Dialogo(m, "Equipe");
    d->abrir();
    QTest::qWait(20);
    QVERIFY(!m->noTopo());
    lerAgora(m, "d1");
    QCOMPARE(s.requisicoes().size(), 0);
    d->concluir(0);
    QTRY_VERIFY(m->noTopo());
    // The skipped call must not count as a mark already made: the same "m1" is sent now that the
    // view is on top.
    lerAgora(m, "d1");
    QTRY_COMPARE(s.requisicoes("POST", "/api/channels/d1/read").size(), 1);
  }

  // An expired login and a missing conversation must both reach the error callback with their own
  // status.
  void marcaQueFalha_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("401") << 401;
    QTest::newRow("404") << 404;
  }
  void marcaQueFalha() {
    QFETCH(int, status);
    s.responder("POST", "/api/channels/d1/read",
                Resposta::json(status, QJsonObject{{"message", "x"}}));
    const Conversa c = conversa("d1", "Bruno", 2);
    Mensagens* m = abrir({c}, c, 1000, semChat());
    lerAgora(m, "d1");
    QCOMPARE(erros, QList<int>{status});
    // A failed mark changes nothing on the server, so no new catalog is asked for.
    QCOMPARE(atualizacoes, 0);
    // Nothing stays in flight: the next load tries again.
    lerAgora(m, "d1");
    // Both calls name "m1". The second request shows that a failure neither records the message as
    // marked nor leaves the mark pending.
    QCOMPARE(s.requisicoes("POST", "/api/channels/d1/read").size(), 2);
  }

  // A newer message shown while a mark is on its way gets one more mark once that one is back;
  // the same one again gets none.
  void marcaSegueAMaisNova() {
    Resposta lenta = Resposta::json(200, QJsonObject{});
    // The delay keeps the first mark in flight while the next two calls are made.
    lenta.atrasoMs = 100;
    s.responder("POST", "/api/channels/d1/read", lenta);
    const Conversa c = conversa("d1", "Bruno", 3);
    Mensagens* m = abrir({c}, c, 1000, semChat());
    auto primeira = m->ler("d1", "m9");
    // Makes sure the "m9" request has reached the server before "m10" is asked for, so the calls
    // cannot merge into one.
    QVERIFY(s.esperarRequisicoes(1));
    // "m10" waits for the "m9" reply and then goes out by itself; the repeated "m10" adds nothing,
    // which makes two requests for three calls.
    auto outra = m->ler("d1", "m10");
    auto repetida = m->ler("d1", "m10");
    QTRY_COMPARE(s.requisicoes("POST", "/api/channels/d1/read").size(), 2);
    // Longer than the 100 ms of the second reply, so a wrong third mark would have shown up by
    // now.
    QTest::qWait(250);
    const auto marcas = s.requisicoes("POST", "/api/channels/d1/read");
    QCOMPARE(marcas.size(), 2);
    QCOMPARE(marcas.at(1).json().toObject(), (QJsonObject{{"message_id", "m10"}}));
    // One new catalog per successful mark, and there were two.
    QCOMPARE(atualizacoes, 2);
  }

  // The chat stays across catalogs, so it does not load again when one arrives: a catalog that
  // still counts unread what the chat already shows has it marked, once.
  void catalogoMarcaOQueOChatMostra() {
    s.responder("POST", "/api/channels/d1/read", Resposta::json(200, QJsonObject{}));
    // The single message comes from "ud1", the other person in the conversation, and "m7" is the
    // id the mark must carry later.
    s.responder(
        "GET", "/api/channels/d1/messages",
        Resposta::json(200, QJsonObject{{"messages", QJsonArray{QJsonObject{
                                                         {"id", "m7"},
                                                         {"author", "Bruno"},
                                                         {"author_id", "ud1"},
                                                         {"body", "Oi"},
                                                         {"created_at", "2026-01-08T11:00:00Z"}}}},
                                        {"has_more", false}}));
    const Conversa lida = conversa("d1", "Bruno", 0);
    Mensagens* m = abrir({lida}, lida);
    auto* chat = qobject_cast<canais::ChatCanal*>(m->chat());
    QVERIFY(chat);
    QTRY_VERIFY(chat->carregou());
    // The chat has loaded, but the count is 0, so no mark may follow; the pause gives a wrong one
    // time to arrive.
    QTest::qWait(30);
    QCOMPARE(s.requisicoes("POST", "/api/channels/d1/read").size(), 0);
    const Conversa naoLida = conversa("d1", "Bruno", 1);
    // No message is loaded at this point: the raised count alone must trigger a mark for what the
    // chat already shows.
    m->definirConversas({naoLida}, naoLida);
    QCOMPARE(m->chat(), chat);
    QTRY_COMPARE(s.requisicoes("POST", "/api/channels/d1/read").size(), 1);
    QCOMPARE(s.requisicoes("POST", "/api/channels/d1/read").first().json().toObject(),
             (QJsonObject{{"message_id", "m7"}}));
    // The server may still report the old count in the next catalog; "m7" was marked already, so
    // it is not sent again.
    m->definirConversas({naoLida}, naoLida);
    QTest::qWait(50);
    QCOMPARE(s.requisicoes("POST", "/api/channels/d1/read").size(), 1);
    // One history request in the whole test confirms that the mark did not come from a reload.
    QCOMPARE(s.requisicoes("GET", "/api/channels/d1/messages").size(), 1);
  }

  // The view goes while the mark is on its way: nothing of it is touched afterwards.
  void vistaSomeDuranteAMarca() {
    Resposta lenta = Resposta::json(200, QJsonObject{});
    lenta.atrasoMs = 100;
    s.responder("POST", "/api/channels/d1/read", lenta);
    const Conversa c = conversa("d1", "Bruno", 2);
    Mensagens* m = abrir({c}, c, 1000, semChat());
    auto t = m->ler("d1", "m1");
    QVERIFY(s.esperarRequisicoes(1));
    // The request has been received but its reply is still held back. Deleting the view also takes
    // it out of janela, so cleanup() does not delete it a second time.
    delete m;
    // The task must still finish without its view, or code waiting on it would hang.
    QTRY_VERIFY(t.isReady());
    // The success path of the mark was cut short: the owner's callback is not called on behalf of
    // a view that is gone.
    QCOMPARE(atualizacoes, 0);
  }
};

// Builds the QApplication the widgets need and runs the private slots as tests. The class is
// declared in this .cpp, so the .moc include has to come after it.
QTEST_MAIN(TesteMensagens)
#include "teste_mensagens.moc"
