// Two people in one channel of the real service, each with the real chat and event stream: a
// message from one reaches the other through the "messages" event (the poll is a minute away),
// and paging back through a long history keeps the viewport still.
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "apoio/capturas.h"
#include "apoio/contexto_teste.h"
#include "canais/chat.h"
#include "canais/chat_rascunhos.h"
#include "canais/chat_vista.h"
#include "eventos.h"
#include "plataforma/armazem.h"
#include "plataforma/cofre.h"
#include "preferencias.h"
#include "referencia/apoio_servico.h"
#include "sessao.h"
#include "visual/estilo.h"

using canais::ChatCanal;

namespace {

// One person's side: their session pieces, event stream and chat window.
struct Cliente {
  // Logs one person in and builds their side of the conversation. The members are built first, in
  // declaration order; the body then needs its own order, because the event stream and the API
  // both take the token that the login returns.
  Cliente(apoio::Servico& s, const QString& email, const QString& canal, const QString& nome)
      : prefs(&armazem),
        sessao(&armazem, &cofre, s.origem(), &nucleo::Relogio::real(), nullptr),
        ctx(sessao, prefs, nucleo::Relogio::real()),
        rascunhos(pasta.path(), email, "demo", nucleo::Relogio::real()) {
    token = s.tokenDe(
        s.json("POST", "/api/auth/login", {{"email", email}, {"password", "senha-demo"}}).json);
    eventos = std::make_unique<Eventos>(s.origem(), QString::fromLatin1(token),
                                        &nucleo::Relogio::real(), nullptr);
    janela.resize(720, 600);
    new QVBoxLayout(&janela);
    canais::CanaisApi api(Api(s.origem(), QString::fromLatin1(token), &nucleo::Relogio::real()),
                          "demo");
    // The chat shares this person's event stream, draft store and context, so messages, sounds and
    // drafts of two Cliente objects stay apart even though both talk to one service.
    chat = new ChatCanal(
        ctx.contexto, api,
        canais::Canal(canal, nome,
                      canais::Direitos(canais::Direito::ler | canais::Direito::escrever)),
        ChatCanal::Tipo::canal, eventos.get(), rascunhos, &janela);
    janela.layout()->addWidget(chat);
    janela.show();
  }
  // Counts how often a sound was played by matching the end of the recorded file names, so "sent"
  // matches a path ending in "/sent.wav" whatever its folder.
  int tocou(const QString& som) const {
    int n = 0;
    for (const QString& f : ctx.reprodutor->tocados) n += f.endsWith(u'/' + som + ".wav");
    return n;
  }
  // Declaration order matters from here on: prefs and sessao take the stores above them, ctx takes
  // both, and rascunhos reads the folder's path. Destruction runs backwards, so janela and the
  // chat inside it go before the event stream, drafts and context they use.
  QTemporaryDir pasta;
  plataforma::ArmazemMemoria armazem;
  plataforma::CofreMemoria cofre;
  Preferencias prefs;
  Sessao sessao;
  apoio::ContextoTeste ctx;
  canais::Rascunhos rascunhos;
  QByteArray token;
  std::unique_ptr<Eventos> eventos;
  QWidget janela;
  // Owned by janela as its child widget; never delete it here.
  ChatCanal* chat = nullptr;
};

} // namespace

class TesteChatServico : public QObject {
  Q_OBJECT
  apoio::Servico s;
  QString empresa;

  // Looks a channel up by name within the demo company, so initTestCase must have filled empresa
  // first.
  QString canal(const QString& nome) {
    return apoio::sql(s.banco(), "SELECT id FROM canais WHERE empresa_id = ? AND nome = ?",
                      {empresa, nome})
        .value(0);
  }

private Q_SLOTS:
  // The service is started once for the whole class. The paging test needs a "historico" channel
  // with at least 100 messages, since it loads 50 and then 50 more.
  void initTestCase() {
    visual::aplicarTema(tema::temaDe(tema::aparencia("sistema")));
    QVERIFY(s.iniciar({"--demo", "--demo-historico", "300"}));
    empresa = apoio::sql(s.banco(), "SELECT id FROM empresas WHERE demo = 1").value(0);
  }

  void mensagemChegaPeloEvento() {
    const QString geral = canal("geral");
    Cliente ana(s, "ana@demo.corvale.local", geral, "geral");
    Cliente carla(s, "carla@demo.corvale.local", geral, "geral");
    // Both streams must be up before anything is sent; otherwise the message could miss Carla's
    // stream and wait for the poll.
    QTRY_VERIFY(ana.eventos->ligado() && carla.eventos->ligado());
    QTRY_VERIFY(ana.chat->carregou() && carla.chat->carregou());
    // The count doubles as the index of the next message: with 50 loaded, the new one is at index
    // 50.
    const qsizetype antes = carla.chat->mensagens().tamanho();
    QTest::keyClicks(ana.chat->compositor(), "Oi Carla, tudo certo?");
    QTest::keyClick(ana.chat->compositor(), Qt::Key_Return);
    // QTRY_COMPARE gives up after five seconds by default, far short of the poll's minute, so a
    // pass means the event brought the message.
    QTRY_COMPARE(carla.chat->mensagens().tamanho(), antes + 1);
    const canais::Mensagem& ultima = carla.chat->mensagens()[antes];
    QCOMPARE(ultima.corpo, QString("Oi Carla, tudo certo?"));
    // Comparing with an optional holding false also rejects a message whose owner is unset.
    QCOMPARE(ultima.minha, std::optional<bool>(false));
    QTRY_COMPARE(carla.tocou("message"), 1);
    QTRY_COMPARE(ana.tocou("sent"), 1);
    // Ana's own stream also announces the message; her chat plays nothing for it.
    QTest::qWait(300);
    QCOMPARE(ana.tocou("message"), 0);
    QCOMPARE(carla.tocou("message"), 1);
    // Ana's list grows by one, not two: the message she sent and the one announced by her stream
    // end up as a single entry.
    QCOMPARE(ana.chat->mensagens().tamanho(), antes + 1);
    carla.janela.grab().save(apoio::captura("chat_servico_recebida"));
  }

  void anterioresMantemAVista() {
    Cliente ana(s, "ana@demo.corvale.local", canal("historico"), "historico");
    QTRY_VERIFY(ana.chat->carregou());
    QCOMPARE(ana.chat->mensagens().tamanho(), 50);
    QVERIFY(ana.chat->temMais());
    canais::VistaMensagens* v = ana.chat->vista();
    QTRY_VERIFY(v->verticalScrollBar()->maximum() > 0);
    // Up to the top, where the older-pages entry is, and press it.
    v->verticalScrollBar()->setValue(0);
    v->viewport()->repaint();
    // Scrolling and painting are repeated so that the positions read below belong to the top of
    // the list even if the first paint moved the bar.
    v->verticalScrollBar()->setValue(0);
    v->viewport()->repaint();
    const auto [a, b] = v->visiveis();
    Q_UNUSED(b);
    // The row is remembered by id because its index changes: 50 older messages go in front, so
    // index 1 becomes 51.
    const QString id = ana.chat->mensagens()[a + 1].id;
    const int y = v->retangulo(a + 1).top();
    ana.janela.grab().save(apoio::captura("chat_servico_antes_anteriores"));
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->retanguloAnteriores().center());
    QTRY_COMPARE(ana.chat->mensagens().tamanho(), 100);
    v->viewport()->repaint();
    // The same message must sit at the same height in the viewport as before the click, although
    // its index has moved.
    QCOMPARE(v->retangulo(ana.chat->mensagens().posicao(id)).top(), y);
    ana.janela.grab().save(apoio::captura("chat_servico_depois_anteriores"));
  }
};

QTEST_MAIN(TesteChatServico)
#include "teste_chat_servico.moc"
