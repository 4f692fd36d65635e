// The chat with its real widgets, offscreen, against the scripted server over real HTTP.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "apoio/capturas.h"
#include "apoio/contexto_teste.h"
#include "apoio/servidor_teste.h"
#include "canais/chat.h"
#include "canais/chat_anexos.h"
#include "canais/chat_rascunhos.h"
#include "canais/chat_vista.h"
#include "plataforma/armazem.h"
#include "plataforma/cofre.h"
#include "preferencias.h"
#include "sessao.h"
#include "visual/estilo.h"

using namespace std::chrono_literals;
using apoio::Resposta;
using apoio::ServidorTeste;
using canais::ChatCanal;

namespace {

// Path for channels and conversations. The meeting tests script "/api/meetings/c1/messages"
// instead, because abrir() passes CanaisApi a meeting flag.
const QString kCaminho = QStringLiteral("/api/channels/c1/messages");

// Builds one message as the server would send it. minutos counts from 08:00 local time today and
// is sent as UTC, so 3 means 08:03 local. The author id is the lower-cased name, so equal names
// share an author. Leaving minha out omits "mine" altogether, which is not the same input as
// false. An empty corpo becomes "Mensagem <id>", so a test that needs an empty body has to
// overwrite it afterwards.
QJsonObject msg(const QString& id, const QString& autor, int minutos,
                std::optional<bool> minha = {}, const QString& corpo = {}) {
  QJsonObject o{{"id", id},
                {"author", autor},
                {"author_id", autor.toLower()},
                {"body", corpo.isEmpty() ? QStringLiteral("Mensagem ") + id : corpo},
                {"created_at", QDateTime(QDate::currentDate(), QTime(8, 0), Qt::LocalTime)
                                   .addSecs(qint64(minutos) * 60)
                                   .toUTC()
                                   .toString(Qt::ISODate)}};
  if (minha) o.insert("mine", *minha);
  return o;
}

// A reply page. An incremental page holds just what came after the "after" id. The attachment
// limits are left out here, and tests that need them insert "attachments" themselves.
QJsonObject pagina(const QJsonArray& msgs, bool temMais = false, bool incremental = false) {
  return QJsonObject{{"messages", msgs}, {"has_more", temMais}, {"incremental", incremental}};
}

} // namespace

// Lets an Anexo travel in a QVariant, which QSignalSpy needs to record the salvarAnexo argument.
// The macro specialises a global template, so it has to stay outside the anonymous namespace.
Q_DECLARE_METATYPE(canais::Anexo)

class TesteChat : public QObject {
  Q_OBJECT
  ServidorTeste s;
  std::unique_ptr<QTemporaryDir> pasta;
  std::unique_ptr<plataforma::ArmazemMemoria> armazem;
  std::unique_ptr<plataforma::CofreMemoria> cofre;
  // Manual clock shared by the API, session, context and drafts. It moves when a test calls
  // mais(), so polling and notice timeouts need no real waiting.
  std::unique_ptr<nucleo::RelogioManual> relogio;
  std::unique_ptr<Preferencias> prefs;
  std::unique_ptr<Sessao> sessao;
  std::unique_ptr<apoio::ContextoTeste> ctx;
  std::unique_ptr<canais::Rascunhos> rascunhos;
  std::unique_ptr<QWidget> janela;
  // HTTP statuses reported through ChatCanal::falhou, in order of arrival; emptied by init().
  QList<int> falhas;

  // Opens a chat on channel c1 in the test window. The window is its parent and owns it, so the
  // returned pointer is valid until cleanup(). Script the GET reply before calling this: the first
  // load starts without any further action by the test.
  ChatCanal* abrir(canais::Direitos direitos = canais::Direitos(canais::Direito::ler |
                                                                canais::Direito::escrever),
                   ChatCanal::Tipo tipo = ChatCanal::Tipo::canal) {
    canais::CanaisApi api(Api(s.url().toString(), "t", relogio.get()), "o",
                          tipo == ChatCanal::Tipo::reuniao);
    auto* chat = new ChatCanal(ctx->contexto, api, canais::Canal("c1", "geral", direitos), tipo,
                               nullptr, *rascunhos, janela.get());
    // The chat is also the context object, so the connection goes away with it and the lambda
    // can't run after the chat is destroyed.
    QObject::connect(chat, &ChatCanal::falhou, chat,
                     [this](const ErroApi& e) { falhas << e.status; });
    // Relies on the layout that init() installs. The window is already visible by then, so the new
    // child is shown explicitly.
    janela->layout()->addWidget(chat);
    chat->show();
    return chat;
  }
  // Counts how often one sound was played. The leading slash makes the whole file name match:
  // "sent" counts ".../sent.wav" but not ".../unsent.wav".
  int tocou(const QString& som) const {
    int n = 0;
    for (const QString& f : ctx->reprodutor->tocados) n += f.endsWith(u'/' + som + ".wav");
    return n;
  }
  // Moves the manual clock. An advance of 3 seconds brings the next poll and 2 seconds clear a
  // notice.
  void mais(int segundos = 1) { relogio->avancar(std::chrono::seconds(segundos)); }

private Q_SLOTS:
  // Runs once, before the first test. The metatype is registered here so that it exists before any
  // spy is created.
  void initTestCase() {
    qRegisterMetaType<canais::Anexo>();
    visual::aplicarTema(tema::temaDe(tema::aparencia("sistema")));
  }
  // Runs before each test and again for each data row, so no row inherits state. The order follows
  // the dependencies: the preferences and session take the stores, the context takes both, and the
  // drafts need the folder and the clock. Clearing the server first lets tests count requests from
  // zero.
  void init() {
    s.limpar();
    armazem = std::make_unique<plataforma::ArmazemMemoria>();
    cofre = std::make_unique<plataforma::CofreMemoria>();
    // Starts at the real present because msg() dates messages today; a fixed date would break the
    // check for "Hoje".
    relogio = std::make_unique<nucleo::RelogioManual>(QDateTime::currentDateTimeUtc());
    prefs = std::make_unique<Preferencias>(armazem.get());
    sessao = std::make_unique<Sessao>(armazem.get(), cofre.get(), s.url().toString(), relogio.get(),
                                      nullptr);
    ctx = std::make_unique<apoio::ContextoTeste>(*sessao, *prefs, *relogio);
    pasta = std::make_unique<QTemporaryDir>();
    rascunhos = std::make_unique<canais::Rascunhos>(pasta->path(), "u1", "o", *relogio);
    janela = std::make_unique<QWidget>();
    // A layout built with a parent installs itself on it. abrir() depends on this one being there.
    new QVBoxLayout(janela.get());
    janela->resize(720, 560);
    janela->show();
    falhas.clear();
  }
  // Destroys users before what they use. The window goes first because it owns the chat, which
  // holds references to the drafts and the context. The remaining objects are replaced by the next
  // init().
  void cleanup() {
    janela.reset();
    rascunhos.reset();
    ctx.reset();
    sessao.reset();
  }

  void primeiraCargaEAgrupamento() {
    // Ana's messages are 3 minutes apart, so the second joins the first one's group. Bia and Eu
    // each start a group of their own.
    s.responder(
        "GET", kCaminho,
        Resposta::json(200,
                       pagina({msg("1", "Ana", 0), msg("2", "Ana", 3),
                               msg("3", "Bia", 4, false, "Oi @Ana Souza, veja https://exemplo.com"),
                               msg("4", "Eu", 6, true)},
                              true)));
    ChatCanal* chat = abrir();
    // Replies cross a real socket, so tests wait with the QTRY macros, which keep the event loop
    // running. A plain check here would run before the reply arrives.
    QTRY_VERIFY(chat->carregou());
    QCOMPARE(chat->mensagens().tamanho(), 4);
    QVERIFY(chat->temMais());
    QCOMPARE(tocou("message"), 0); // the first load is silent
    QVERIFY(chat->vista()->isVisible());
    QCOMPARE(chat->compositor()->placeholderText(), QString("Mensagem em #geral"));
    QVERIFY(QApplication::focusWidget() == chat->compositor());
    // The first request asks for the latest page, without "after".
    QVERIFY(!s.requisicoes("GET", kCaminho).first().consulta.hasQueryItem("after"));
    janela->grab().save(apoio::captura("chat_canal"));
    // Continuations are lower than the first row of a group.
    QVERIFY(chat->vista()->retangulo(1).height() < chat->vista()->retangulo(0).height());
    // A row's description starts with author and day. The check stops before the clock time and
    // thus does not depend on how that is written.
    QVERIFY(chat->vista()->descricao(2).startsWith("Bia, Hoje às "));
  }

  // The same arrival plays a different sound depending on the chat type. The enum goes through the
  // table as an int, which needs no metatype.
  void novaDeOutroTocaUmaVez_data() {
    QTest::addColumn<int>("tipo");
    QTest::addColumn<QString>("som");
    QTest::newRow("canal") << int(ChatCanal::Tipo::canal) << "message";
    QTest::newRow("conversa") << int(ChatCanal::Tipo::conversa) << "dm";
  }
  void novaDeOutroTocaUmaVez() {
    QFETCH(int, tipo);
    QFETCH(QString, som);
    // "mine" is sent as false here, so the messages explicitly belong to others.
    s.responder("GET", kCaminho, Resposta::json(200, pagina({msg("1", "Ana", 0, false)})));
    ChatCanal* chat = abrir(canais::Direitos(canais::Direito::ler | canais::Direito::escrever),
                            ChatCanal::Tipo(tipo));
    QTRY_VERIFY(chat->carregou());
    // Replaces the scripted reply for the next poll. The page is incremental and carries just
    // message 2, yet the list must end with two entries: it is added to what is shown instead of
    // replacing it.
    s.responder("GET", kCaminho,
                Resposta::json(200, pagina({msg("2", "Bia", 1, false)}, false, true)));
    mais(3);
    QTRY_COMPARE(chat->mensagens().tamanho(), 2);
    // The poll sends the last known id, which is what allows the server to answer with newer
    // messages alone.
    QCOMPARE(s.requisicoes("GET", kCaminho).last().consulta.queryItemValue("after"), QString("1"));
    QTRY_COMPARE(tocou(som), 1);
    // Nothing new: nothing plays, the list stays.
    s.responder("GET", kCaminho, Resposta::json(200, pagina({}, false, true)));
    mais(3);
    // Three requests by now: the first load, the poll that brought message 2 and the empty one.
    QTRY_COMPARE(s.requisicoes("GET", kCaminho).size(), 3);
    // The request is counted before its reply is handled, and an empty reply changes nothing that
    // could be waited for. The short pause gives a wrong sound or a lost row time to show up.
    QTest::qWait(50);
    QCOMPARE(tocou(som), 1);
    QCOMPARE(chat->mensagens().tamanho(), 2);
    if (ChatCanal::Tipo(tipo) == ChatCanal::Tipo::conversa)
      janela->grab().save(apoio::captura("chat_bolhas"));
  }

  void enviar() {
    s.responder("GET", kCaminho, Resposta::json(200, pagina({msg("1", "Ana", 0)})));
    ChatCanal* chat = abrir();
    QTRY_VERIFY(chat->carregou());
    QSignalSpy enviadas(chat, &ChatCanal::enviada);
    // The reply to a send is a page that repeats message 1. Entries are matched by id, so the list
    // grows to 2 and not to 3.
    s.responder("POST", kCaminho,
                Resposta::json(201, pagina({msg("1", "Ana", 0), msg("2", "Eu", 1, true, "olá")})));
    // Typed with spaces around it on purpose: the draft keeps the text exactly as typed, while the
    // request body is trimmed to "ola".
    QTest::keyClicks(chat->compositor(), "  ola ");
    QCOMPARE(rascunhos->texto("c1"), QString("  ola "));
    QTest::keyClick(chat->compositor(), Qt::Key_Return);
    QTRY_VERIFY(!chat->enviando());
    const auto corpo = s.requisicoes("POST", kCaminho).first().json().toObject();
    QCOMPARE(corpo.value("body").toString(), QString("ola"));
    QVERIFY(corpo.value("client_id").toString().size() == 32);
    QCOMPARE(tocou("sent"), 1);
    // A successful send clears both the composer and the stored draft; clearing just one would
    // bring the sent text back when the chat is next opened.
    QCOMPARE(chat->compositor()->text(), QString());
    QCOMPARE(rascunhos->texto("c1"), QString());
    QCOMPARE(chat->mensagens().tamanho(), 2);
    QCOMPARE(enviadas.size(), 1);
    // Sending leaves the view scrolled to the end, where the new message is.
    QVERIFY(chat->vista()->noFim());
  }

  // A send answered with no messages leaves the conversation as it was.
  void respostaVaziaMantemLista() {
    s.responder("GET", kCaminho,
                Resposta::json(200, pagina({msg("1", "Ana", 0), msg("2", "Bia", 1)})));
    ChatCanal* chat = abrir();
    QTRY_VERIFY(chat->carregou());
    // Merging an empty page into a ListaMensagens empties it, as the "pagina vazia esvazia" row of
    // the list tests shows. The chat therefore has to treat this reply as a special case.
    s.responder("POST", kCaminho, Resposta::json(201, pagina({})));
    QTest::keyClicks(chat->compositor(), "oi");
    QTest::keyClick(chat->compositor(), Qt::Key_Return);
    // The list is expected not to change, so the "sent" sound serves as the sign that the reply
    // was handled.
    QTRY_COMPARE(tocou("sent"), 1);
    QCOMPARE(chat->mensagens().tamanho(), 2);
  }

  void soEspacosNaoEnvia() {
    s.responder("GET", kCaminho, Resposta::json(200, pagina({})));
    ChatCanal* chat = abrir();
    QTRY_VERIFY(chat->carregou());
    QTest::keyClicks(chat->compositor(), "    ");
    QTest::keyClick(chat->compositor(), Qt::Key_Return);
    // Nothing should happen, so there is no condition to wait for; the pause gives an unwanted
    // request time to reach the server.
    QTest::qWait(50);
    QVERIFY(s.requisicoes("POST", kCaminho).isEmpty());
    QCOMPARE(chat->findChild<QLabel*>(QString(), Qt::FindChildrenRecursively) != nullptr, true);
  }

  // A retry of a failed send carries the same key; another text gets another.
  void tentarDeNovoMesmaChave() {
    s.responder("GET", kCaminho, Resposta::json(200, pagina({})));
    ChatCanal* chat = abrir();
    QTRY_VERIFY(chat->carregou());
    // The "message" field of an error reply becomes the text shown to the user, here followed by
    // the offer to retry.
    s.responder("POST", kCaminho, Resposta::json(500, QJsonObject{{"message", "Falhou aqui."}}));
    QTest::keyClicks(chat->compositor(), "oi");
    QTest::keyClick(chat->compositor(), Qt::Key_Return);
    QTRY_COMPARE(chat->erroDeEnvio(), std::optional<QString>("Falhou aqui."));
    QCOMPARE(tocou("error"), 1);
    // The failed text stays in the composer, which is what makes both the retry and the later edit
    // possible.
    QCOMPARE(chat->compositor()->text(), QString("oi"));
    // The retry button is found by its full caption, the server's message followed by "Tentar
    // novamente".
    QPushButton* tentar = nullptr;
    for (auto* b : chat->findChildren<QPushButton*>())
      if (b->text() == "Falhou aqui. Tentar novamente") tentar = b;
    QVERIFY(tentar && tentar->isVisible());
    janela->grab().save(apoio::captura("chat_erro_envio"));
    mais();
    tentar->click();
    // The server still answers 500, so the retry fails too and "oi" remains. Waiting for the send
    // to end matters because the next Return must start a new one.
    QTRY_COMPARE(s.requisicoes("POST", kCaminho).size(), 2);
    QTRY_VERIFY(!chat->enviando());
    const auto posts = s.requisicoes("POST", kCaminho);
    QCOMPARE(posts[1].json()["client_id"], posts[0].json()["client_id"]);
    // Extends the kept text to "oi!". Different content counts as a new message and must get a new
    // key, or it could pass for a repeat of the first.
    QTest::keyClicks(chat->compositor(), "!");
    QTest::keyClick(chat->compositor(), Qt::Key_Return);
    QTRY_COMPARE(s.requisicoes("POST", kCaminho).size(), 3);
    QVERIFY(s.requisicoes("POST", kCaminho)[2].json()["client_id"] != posts[0].json()["client_id"]);
  }

  // The text changed while a send runs stays in the composer.
  void textoMudadoDuranteEnvioFica() {
    s.responder("GET", kCaminho, Resposta::json(200, pagina({})));
    ChatCanal* chat = abrir();
    QTRY_VERIFY(chat->carregou());
    s.responder("POST", kCaminho, Resposta::json(201, pagina({msg("1", "Eu", 0, true, "um")})));
    QTest::keyClicks(chat->compositor(), "um");
    QTest::keyClick(chat->compositor(), Qt::Key_Return);
    // The send is already under way when the key press returns, so the setText() below lands
    // between request and reply.
    QVERIFY(chat->enviando());
    chat->compositor()->setText("dois");
    // Success clears the composer in enviar(), where the text is still the one sent. Here it
    // differs, so clearing it would lose what the user wrote meanwhile.
    QTRY_VERIFY(!chat->enviando());
    QCOMPARE(chat->compositor()->text(), QString("dois"));
  }

  // The hint to start writing needs two things at once: an empty conversation and the right to
  // write. The error row has the right but shows no hint, since nothing is known about the
  // conversation.
  void estados_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("escreve");
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<bool>("dica");
    QTest::newRow("vazio") << 200 << true << "Nenhuma mensagem ainda." << true;
    QTest::newRow("vazio sem escrever") << 200 << false << "Nenhuma mensagem ainda." << false;
    QTest::newRow("erro") << 500 << true << "Conversa indisponível." << false;
  }
  void estados() {
    QFETCH(int, status);
    QFETCH(bool, escreve);
    s.responder("GET", kCaminho,
                status == 200 ? Resposta::json(200, pagina({}))
                              : Resposta::json(status, QJsonObject{{"message", "Erro X."}}));
    ChatCanal* chat =
        abrir(escreve ? canais::Direitos(canais::Direito::ler | canais::Direito::escrever)
                      : canais::Direitos(canais::Direito::ler));
    // Accepts either outcome, since the rows cover both a loaded chat and a failed first load.
    QTRY_VERIFY(chat->carregou() || chat->erroDeCarga());
    QTRY_VERIFY(!chat->findChildren<QLabel*>().isEmpty());
    // Hidden labels are left out, so a text counts just when the user can see it.
    QStringList textos;
    for (auto* l : chat->findChildren<QLabel*>())
      if (l->isVisible()) textos << l->text();
    QFETCH(QString, titulo);
    QVERIFY2(textos.contains(titulo), qPrintable(textos.join('|')));
    QTEST(textos.contains("Escreva abaixo para começar a conversa."), "dica");
    // The read-only notice and the composer exclude each other. They follow the rights and not the
    // load, so the error row still shows the composer.
    QCOMPARE(textos.contains("Somente leitura neste canal."), !escreve);
    QCOMPARE(chat->compositor()->isVisible(), escreve);
    janela->grab().save(apoio::captura(QString("chat_estado_") + QTest::currentDataTag()));
  }

  // Losing access is not an ordinary failed poll: messages already on screen must go too. The 403
  // has to come after a good load, or there would be nothing to remove.
  void semAcessoEsvazia() {
    s.responder("GET", kCaminho, Resposta::json(200, pagina({msg("1", "Ana", 0)})));
    ChatCanal* chat = abrir();
    QTRY_VERIFY(chat->carregou());
    s.responder("GET", kCaminho, Resposta::json(403, QJsonObject{{"message", "Sem acesso."}}));
    mais(3);
    QTRY_COMPARE(chat->mensagens().tamanho(), 0);
    // The failure is reported exactly once.
    QCOMPARE(falhas, QList<int>{403});
    QCOMPARE(chat->erroDeCarga(), std::optional<QString>("Sem acesso."));
  }

  // Older pages come in front without moving what is on screen.
  void anterioresMantemAVista() {
    // Fifty messages 7 minutes apart, enough to overflow the 560-pixel window. The gap is over the
    // grouping limit of 5 minutes, so no row is a continuation.
    QJsonArray recentes;
    for (int i = 100; i < 150; ++i)
      recentes.append(msg(QString::number(i), i % 3 ? "Ana" : "Bia", i * 7));
    s.responder("GET", kCaminho, Resposta::json(200, pagina(recentes, true)));
    ChatCanal* chat = abrir();
    QTRY_VERIFY(chat->carregou());
    canais::VistaMensagens* v = chat->vista();
    // Scrolling is possible once the rows have been laid out, which can happen after the load
    // itself is done.
    QTRY_VERIFY(v->verticalScrollBar()->maximum() > 0);
    v->verticalScrollBar()->setValue(v->verticalScrollBar()->maximum() / 2);
    QTest::qWait(20);
    // Row a is the first on screen and may be cut off, so the row after it is the anchor. Its id
    // is kept along with its position, because its index will change.
    const auto [a, b] = v->visiveis();
    Q_UNUSED(b);
    const QString id = chat->mensagens()[a + 1].id;
    const int y = v->retangulo(a + 1).top();
    QJsonArray antigas;
    for (int i = 50; i < 100; ++i) antigas.append(msg(QString::number(i), "Ana", i * 7));
    s.responder("GET", kCaminho, Resposta::json(200, pagina(antigas, false)));
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                      v->retanguloAnteriores().center() + QPoint(0, 0));
    // The entry is off screen at mid-scroll: ask directly as its click does.
    if (s.requisicoes("GET", kCaminho).size() < 2) QMetaObject::invokeMethod(v, "pedirAnteriores");
    QTRY_COMPARE(chat->mensagens().tamanho(), 100);
    QVERIFY(!chat->temMais());
    // The older page is requested with the id of the oldest message shown.
    QCOMPARE(s.requisicoes("GET", kCaminho).last().consulta.queryItemValue("before"),
             QString("100"));
    // Forces a paint so that the positions read below reflect the new rows.
    v->viewport()->repaint();
    const qsizetype agora = chat->mensagens().posicao(id);
    // Fifty rows went in front, so the anchor's index grows by 50 while its top edge stays at the
    // same pixel.
    QCOMPARE(agora, a + 1 + 50);
    QCOMPARE(v->retangulo(agora).top(), y);
  }

  void timerSemEventos() {
    s.responder("GET", kCaminho, Resposta::json(200, pagina({})));
    ChatCanal* chat = abrir();
    QTRY_VERIFY(chat->carregou());
    // Counts from a baseline, then waits after each advance for its request. No user action or
    // server event happens in between: the clock alone drives the polling.
    const auto antes = s.requisicoes("GET", kCaminho).size();
    mais(3);
    QTRY_COMPARE(s.requisicoes("GET", kCaminho).size(), antes + 1);
    mais(3);
    QTRY_COMPARE(s.requisicoes("GET", kCaminho).size(), antes + 2);
  }

  void rascunhoVolta() {
    // Stored before the chat exists, and checked below without waiting: the draft is restored on
    // opening and does not depend on the load.
    rascunhos->definir("c1", "quase pronto");
    s.responder("GET", kCaminho, Resposta::json(200, pagina({})));
    ChatCanal* chat = abrir();
    QCOMPARE(chat->compositor()->text(), QString("quase pronto"));
    QCOMPARE(chat->compositor()->maxLength(), 4000);
  }

  void selecaoECopia() {
    s.responder("GET", kCaminho,
                Resposta::json(200, pagina({msg("1", "Ana", 0, {}, "primeira linha"),
                                            msg("2", "Ana", 1, {}, "segunda")})));
    ChatCanal* chat = abrir();
    QTRY_VERIFY(chat->carregou());
    canais::VistaMensagens* v = chat->vista();
    v->selecionarTudo();
    // Copied text consists of the bodies joined by line breaks, without author or time.
    QCOMPARE(v->selecionado(), QString("primeira linha\nsegunda"));
    // An opened chat gives focus to the composer, so the view has to take it before the keys are
    // sent.
    v->setFocus();
    QTest::keyClick(v, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("primeira linha\nsegunda"));
    // Keyboard: Up moves between messages.
    QTest::keyClick(v, Qt::Key_Up);
    QCOMPARE(v->atual(), 0);
    QTest::keyClick(v, Qt::Key_Down);
    QCOMPARE(v->atual(), 1);
    // Assistive technology sees the painted rows as list items, one per message, although they are
    // not widgets.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(v);
    QVERIFY(a && a->childCount() == 2);
    QVERIFY(a->child(1)->text(QAccessible::Name).contains("segunda"));
    QCOMPARE(a->child(1)->role(), QAccessible::ListItem);
  }

  void linkAbreNoNavegador() {
    s.responder(
        "GET", kCaminho,
        Resposta::json(200, pagina({msg("1", "Ana", 0, {}, "https://exemplo.com/pagina")})));
    ChatCanal* chat = abrir();
    QTRY_VERIFY(chat->carregou());
    canais::VistaMensagens* v = chat->vista();
    QSignalSpy links(v, &canais::VistaMensagens::abrirLink);
    // The body is the last line of the row, so the click is measured from the bottom edge: 8
    // pixels above it, at x = 16 + 34 + 12 + 20 = 82.
    const QRect r = v->retangulo(0);
    // The text starts past the avatar column, below the name line.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(16 + 34 + 12 + 20, r.bottom() - 8));
    QCOMPARE(links.size(), 1);
    QCOMPARE(links.first().first().toUrl(), QUrl("https://exemplo.com/pagina"));
  }

  // Sizes are bytes per file, against limits of 5 files, 1000 bytes each and 1500 in total. 3 + 3
  // = 6 files is one too many; 2000 exceeds the single limit; two files of 900 pass it but add up
  // to 1800; two of 10 fit.
  void limitesDeArquivos_data() {
    QTest::addColumn<int>("pendentes");
    QTest::addColumn<int>("novos");
    QTest::addColumn<int>("tamanho");
    QTest::addColumn<QString>("aviso");
    QTest::newRow("cinco arquivos") << 3 << 3 << 10 << "Limite de 5 arquivos.";
    QTest::newRow("um grande demais") << 0 << 1 << 2000 << "O tamanho excede o limite da empresa.";
    QTest::newRow("soma grande demais") << 0 << 2 << 900 << "O tamanho excede o limite da empresa.";
    QTest::newRow("cabem") << 1 << 1 << 10 << "";
  }
  void limitesDeArquivos() {
    QFETCH(int, pendentes);
    QFETCH(int, novos);
    QFETCH(int, tamanho);
    QTemporaryDir dir;
    // Creates a file of the row's size. New files are numbered from 10, so their paths never
    // coincide with the pending ones.
    auto arquivo = [&](int i) {
      const QString c = dir.filePath(QString("f%1.bin").arg(i));
      QFile f(c);
      f.open(QIODevice::WriteOnly);
      f.write(QByteArray(tamanho, 'x'));
      return c;
    };
    // The limits arrive with the message page, so files can be judged after the first load.
    QJsonObject p = pagina({});
    p.insert("attachments",
             QJsonObject{{"max_files", 5}, {"max_bytes", 1000}, {"max_total_bytes", 1500}});
    s.responder("GET", "/api/meetings/c1/messages", Resposta::json(200, p));
    ChatCanal* chat = abrir(canais::Direitos(canais::Direito::ler | canais::Direito::escrever),
                            ChatCanal::Tipo::reuniao);
    QTRY_VERIFY(chat->carregou());
    QStringList antes, depois;
    for (int i = 0; i < pendentes; ++i) antes << arquivo(i);
    for (int i = 0; i < novos; ++i) depois << arquivo(10 + i);
    if (!antes.isEmpty()) {
      // Adding files finishes later, so the first batch must be in place before the second is
      // judged against it.
      auto t = chat->adicionar(antes);
      QTRY_COMPARE(chat->pendentes().size(), pendentes);
    }
    chat->adicionar(depois);
    QFETCH(QString, aviso);
    QTRY_COMPARE(chat->avisoAtual(), aviso);
    // A batch that breaks a limit is refused whole: with 3 pending and 3 new, 3 remain and not 5.
    QCOMPARE(chat->pendentes().size(), aviso.isEmpty() ? pendentes + novos : pendentes);
    if (!aviso.isEmpty()) {
      // The notice disappears by the manual clock, without a user action.
      mais(2);
      QTRY_COMPARE(chat->avisoAtual(), QString());
    }
  }

  // Cards of received files: painted in the row, a click saves under a safe name.
  void cartoesDeAnexo() {
    QJsonObject m = msg("1", "Ana", 0, false, "Segue o relatório");
    // The sizes come once as a number and once as text, and both forms must be read. 1572864 is
    // 1.5 × 1024 × 1024, hence "1.5 MB" below.
    m.insert("attachments",
             QJsonArray{
                 QJsonObject{{"id", "a1"},
                             {"name", "rel:2024?.pdf"},
                             {"size", 1572864},
                             {"type", "application/pdf"}},
                 QJsonObject{
                     {"id", "a2"}, {"name", "foto.png"}, {"size", "2048"}, {"type", "image/png"}}});
    // msg() fills in a default body, so it is blanked afterwards to get a message made of a file
    // alone. Its attachment has no "type", which must not make it vanish.
    QJsonObject so = msg("2", "Bia", 1, false);
    so.insert("body", "");
    so.insert("attachments",
              QJsonArray{QJsonObject{{"id", "a3"}, {"name", "planilha.xlsx"}, {"size", 900}}});
    s.responder("GET", kCaminho, Resposta::json(200, pagina({m, so})));
    ChatCanal* chat = abrir();
    QTRY_VERIFY(chat->carregou());
    canais::VistaMensagens* v = chat->vista();
    v->viewport()->repaint();
    // The description shows the name as sent; characters unfit for a file name are replaced when
    // saving.
    QVERIFY(v->descricao(0).contains("Arquivo rel:2024?.pdf, 1.5 MB"));
    QVERIFY(v->descricao(1).contains("Arquivo planilha.xlsx, 900 B"));
    janela->grab().save(apoio::captura("chat_anexos"));
    QSignalSpy salvar(v, &canais::VistaMensagens::salvarAnexo);
    // The last card of the first row, just above its bottom.
    const QRect r = v->retangulo(0);
    // Cards follow the order of the attachments, so a click 32 pixels above the row's bottom hits
    // the second one, a2.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                      QPoint(16 + 34 + 12 + 60, r.bottom() - 6 - 26));
    QCOMPARE(salvar.size(), 1);
    QCOMPARE(salvar.first().first().value<canais::Anexo>().id, QString("a2"));
  }

  // A picture in the strip gets its thumbnail, decoded off the UI thread; removing a file
  // forgets the upload key.
  void faixaDePendentes() {
    QTemporaryDir dir;
    QImage img(400, 300, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    // The upper-case extension checks that a picture is recognised whatever the case. The format
    // is passed to save() explicitly.
    const QString foto = dir.filePath("Foto.PNG");
    QVERIFY(img.save(foto, "PNG"));
    const QString doc = dir.filePath("notas.txt");
    QFile f(doc);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    QJsonObject p = pagina({});
    p.insert("attachments",
             QJsonObject{{"max_files", 5}, {"max_bytes", 10000000}, {"max_total_bytes", 20000000}});
    s.responder("GET", "/api/meetings/c1/messages", Resposta::json(200, p));
    ChatCanal* chat = abrir(canais::Direitos(canais::Direito::ler | canais::Direito::escrever),
                            ChatCanal::Tipo::reuniao);
    QTRY_VERIFY(chat->carregou());
    QCOMPARE(chat->compositor()->placeholderText(), QString("Mensagem na reunião"));
    auto* anexar = chat->findChild<QToolButton*>(QString());
    Q_UNUSED(anexar);
    chat->adicionar(QStringList{foto, doc});
    QTRY_COMPARE(chat->pendentes().size(), 2);
    auto* faixa = chat->findChild<canais::FaixaPendentes*>();
    QVERIFY(faixa && faixa->isVisible());
    // Waiting for the picture first gives the check on the text file meaning: by then thumbnails
    // have had time to arrive, and it still has none.
    QTRY_VERIFY(!faixa->miniatura(foto).isNull());
    QVERIFY(faixa->miniatura(doc).isNull());
    janela->grab().save(apoio::captura("chat_pendentes"));
    // A failed send keeps the files and their key; a removed file drops the key.
    QTest::keyClicks(chat->compositor(), "com arquivos");
    // No reply to POST is scripted, so this send ends in an error, which is the state the next
    // checks need.
    QTest::keyClick(chat->compositor(), Qt::Key_Return);
    QTRY_VERIFY(chat->erroDeEnvio().has_value());
    QCOMPARE(chat->pendentes().size(), 2);
    QVERIFY(chat->clienteId().has_value());
    QCOMPARE(chat->clienteId()->size(), 32);
    QToolButton* remover = nullptr;
    // The strip has one remove button per file; the accessible name tells them apart.
    for (auto* b : faixa->findChildren<QToolButton*>())
      if (b->accessibleName() == "Remover notas.txt") remover = b;
    QVERIFY(remover);
    remover->click();
    // Without notas.txt the message is a different one, so the key is dropped just as it is for an
    // edited text.
    QCOMPARE(chat->pendentes(), QStringList{foto});
    QVERIFY(!chat->clienteId().has_value());
  }

  // Files pending when the limits went away: the send fails before any request.
  void anexosIndisponiveis() {
    QTemporaryDir dir;
    const QString doc = dir.filePath("a.txt");
    QFile f(doc);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    QJsonObject p = pagina({});
    p.insert("attachments",
             QJsonObject{{"max_files", 5}, {"max_bytes", 100}, {"max_total_bytes", 100}});
    s.responder("GET", "/api/meetings/c1/messages", Resposta::json(200, p));
    ChatCanal* chat = abrir(canais::Direitos(canais::Direito::ler | canais::Direito::escrever),
                            ChatCanal::Tipo::reuniao);
    QTRY_VERIFY(chat->carregou());
    chat->adicionar(QStringList{doc});
    QTRY_COMPARE(chat->pendentes().size(), 1);
    // The next page has no "attachments", which withdraws the limits while a file is already
    // pending.
    s.responder("GET", "/api/meetings/c1/messages", Resposta::json(200, pagina({})));
    mais(3);
    QTRY_COMPARE(s.requisicoes("GET", "/api/meetings/c1/messages").size(), 2);
    // The second request has been seen but its reply may still be on the way; sending before it is
    // handled would use the old limits.
    QTest::qWait(50);
    // The composer is empty here: a pending file is enough to make Return attempt a send, unlike
    // blank text with no files.
    QTest::keyClick(chat->compositor(), Qt::Key_Return);
    QTRY_COMPARE(chat->erroDeEnvio(), std::optional<QString>("Anexos indisponíveis."));
    QVERIFY(s.requisicoes("POST", "/api/meetings/c1/messages").isEmpty());
    // The refused send keeps the file, so the user does not have to pick it again.
    QCOMPARE(chat->pendentes().size(), 1);
  }

  // Pictures are asked for only for the rows on screen.
  void avataresSoVisiveis() {
    // Three hundred different authors, 10 minutes apart, so no row is a continuation and each one
    // has a picture of its own. The pictures are on the test server, where their requests can be
    // counted.
    QJsonArray muitas;
    for (int i = 0; i < 300; ++i) {
      QJsonObject m = msg(QString::number(i), QString("Pessoa %1").arg(i), i * 10);
      m.insert("avatar_url", s.url(QString("/av/%1.png").arg(i)).toString());
      muitas.append(m);
    }
    s.responder("GET", kCaminho, Resposta::json(200, pagina(muitas)));
    ChatCanal* chat = abrir();
    QTRY_VERIFY(chat->carregou());
    chat->vista()->viewport()->repaint();
    QTest::qWait(200);
    int pedidas = 0;
    for (const auto& r : s.requisicoes()) pedidas += r.caminho.startsWith("/av/");
    const auto [a, b] = chat->vista()->visiveis();
    QVERIFY(pedidas > 0);
    // visiveis() gives the first and last row on screen, both included, hence b - a + 1 rows.
    QVERIFY2(pedidas <= b - a + 1, qPrintable(QString::number(pedidas)));
    QVERIFY(chat->vista()->disposicoes() < 40);
  }

  void salvarFalhaAvisa() {
    s.responder("GET", kCaminho, Resposta::json(200, pagina({})));
    ChatCanal* chat = abrir();
    QTRY_VERIFY(chat->carregou());
    QTemporaryDir dir;
    // Destination handed out in place of a save dialog. No download reply is scripted for the
    // attachment, so saving fails after the place has been chosen.
    ctx->arquivos.destinos.append(dir.filePath("x.pdf"));
    canais::Anexo a{"a1", "report:2024/Q1?.pdf", 10, "application/pdf"};
    chat->salvar(a);
    QTRY_COMPARE(chat->avisoAtual(), QString("Não foi possível salvar o arquivo."));
    // The suggested name has ":", "/" and "?" each replaced by an underscore.
    QCOMPARE(ctx->arquivos.sugeridos, QStringList{"report_2024_Q1_.pdf"});
    // A failed download must leave no empty or partial file behind.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
  }
};

// Supplies main() with a QApplication, which widgets require. The moc output included next needs
// the complete class, so it stays after it.
QTEST_MAIN(TesteChat)
#include "teste_chat.moc"
