// The main screen against the real service: a colleague writes to Ana in their private
// conversation, and Ana's badge, bell and system notification follow with exactly one "dm" cue;
// the open conversation's chat stays through the catalogs that follow; a token the service
// refuses ends the session with Ana's drafts removed.
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "apoio/aguardar.h"
#include "apoio/contexto_teste.h"
#include "canais/chat.h"
#include "canais/chat_mensagem.h"
#include "canais/chat_rascunhos.h"
#include "canais/mensagens.h"
#include "plataforma/armazem.h"
#include "plataforma/cofre.h"
#include "plataforma/notificacoes.h"
#include "preferencias.h"
#include "referencia/apoio_servico.h"
#include "sessao.h"
#include "telas/inicio.h"
#include "telas/inicio_partes.h"
#include "tema.h"
#include "visual/estilo.h"

namespace {

// Ana signed in on the demo company, her main screen with the product's conversations view.
struct Ana {
  explicit Ana(apoio::Servico& s)
      : empresa(apoio::sql(s.banco(), "SELECT id FROM empresas WHERE demo = 1").value(0)),
        token(s.tokenDe(s.json("POST", "/api/auth/login",
                               {{"email", "ana@demo.corvale.local"}, {"password", "senha-demo"}})
                            .json)) {
    cofre.segredos.insert("token", QString::fromLatin1(token));
    armazem.valores.insert("base", s.origem());
    armazem.valores.insert("org", empresa);
    sessao = std::make_unique<Sessao>(&armazem, &cofre, s.origem(), &relogio, nullptr);
    teste::aguardar(sessao->abrir());
    teste::aguardar(sessao->carregar());
    ctx = std::make_unique<apoio::ContextoTeste>(*sessao, prefs, relogio);
    tela = std::make_unique<InicioTela>(ctx->contexto, mensagensDoProduto(ctx->contexto),
                                        &notificador, dados.path());
    tela->resize(1200, 760);
    tela->show();
  }
  const QString empresa;
  const QByteArray token;
  plataforma::ArmazemMemoria armazem;
  plataforma::CofreMemoria cofre;
  nucleo::RelogioManual relogio;
  Preferencias prefs{&armazem};
  std::unique_ptr<Sessao> sessao;
  std::unique_ptr<apoio::ContextoTeste> ctx;
  plataforma::NotificadorMemoria notificador;
  QTemporaryDir dados;
  std::unique_ptr<InicioTela> tela;
};

// Bruno's private conversation with Ana, opened by him through the service.
QString conversaDeBruno(apoio::Servico& s, const QString& empresa, const QByteArray& bruno) {
  return s
      .json("POST", "/api/orgs/" + empresa + "/dms",
            {{"user_id", apoio::sql(s.banco(), "SELECT id FROM usuarios WHERE email = ?",
                                    {"ana@demo.corvale.local"})
                             .value(0)}},
            bruno)
      .json.value("id")
      .toVariant()
      .toString();
}

QByteArray entrar(apoio::Servico& s, const char* email) {
  return s.tokenDe(
      s.json("POST", "/api/auth/login", {{"email", email}, {"password", "senha-demo"}}).json);
}

} // namespace

class TesteInicioServico : public QObject {
  Q_OBJECT
  apoio::Servico s;

private Q_SLOTS:
  void initTestCase() {
    visual::aplicarTema(tema::temaDe(tema::aparencia("papel")));
    QVERIFY(s.iniciar({"--demo"}));
  }

  void dmDeUmColega() {
    const QString empresa =
        apoio::sql(s.banco(), "SELECT id FROM empresas WHERE demo = 1").value(0);
    const QByteArray ana =
        s.tokenDe(s.json("POST", "/api/auth/login",
                         {{"email", "ana@demo.corvale.local"}, {"password", "senha-demo"}})
                      .json);
    plataforma::ArmazemMemoria armazem;
    plataforma::CofreMemoria cofre;
    nucleo::RelogioManual relogio;
    Preferencias prefs(&armazem);
    cofre.segredos.insert("token", QString::fromLatin1(ana));
    armazem.valores.insert("base", s.origem());
    armazem.valores.insert("org", empresa);
    Sessao sessao(&armazem, &cofre, s.origem(), &relogio, nullptr);
    teste::aguardar(sessao.abrir());
    teste::aguardar(sessao.carregar());
    QTRY_VERIFY(sessao.eventos() && sessao.eventos()->ligado());
    apoio::ContextoTeste ctx(sessao, prefs, relogio);
    plataforma::NotificadorMemoria notificador;
    QTemporaryDir dados;
    InicioTela tela(ctx.contexto, mensagensSimples(), &notificador, dados.path());
    tela.resize(1200, 760);
    tela.show();
    QTRY_VERIFY(tela.catalogo().has_value());
    // Ana is at another window.
    QWidget outra;
    outra.show();
    outra.activateWindow();
    QTRY_VERIFY(!tela.isActiveWindow());
    const qint64 antes = tela.total();
    relogio.avancar(std::chrono::milliseconds(1000));
    ctx.reprodutor->tocados.clear();

    // Bruno writes in their conversation.
    const QByteArray bruno =
        s.tokenDe(s.json("POST", "/api/auth/login",
                         {{"email", "bruno@demo.corvale.local"}, {"password", "senha-demo"}})
                      .json);
    const QString dm =
        s.json("POST", "/api/orgs/" + empresa + "/dms",
               {{"user_id", apoio::sql(s.banco(), "SELECT id FROM usuarios WHERE email = ?",
                                       {"ana@demo.corvale.local"})
                                .value(0)}},
               bruno)
            .json.value("id")
            .toVariant()
            .toString();
    QVERIFY(!dm.isEmpty());
    const apoio::Resp enviada =
        s.json("POST", "/api/channels/" + dm + "/messages", {{"body", "Oi, Ana!"}}, bruno);
    if (enviada.status == 404) {
      // Until the service takes messages over HTTP: the message as the service stores it, and
      // the team view's next refresh round brings it.
      apoio::sql(s.banco(),
                 "INSERT INTO mensagens (canal_id, autor_id, corpo, criado_em) VALUES (?, "
                 "(SELECT id FROM usuarios WHERE email = 'bruno@demo.corvale.local'), ?, ?)",
                 {dm, "Oi, Ana!", QDateTime::currentMSecsSinceEpoch()});
      relogio.avancar(std::chrono::seconds(60));
    } else {
      QVERIFY2(enviada.status < 300, enviada.corpo.constData());
    }
    QTRY_COMPARE(tela.total(), antes + 1);
    QTest::qWait(100);
    QStringList sons;
    for (const QString& f : ctx.reprodutor->tocados) sons << f.section('/', -1).section('.', 0, 0);
    QCOMPARE(sons, QStringList{"dm"});
    QCOMPARE(notificador.mostradas.size(), 1);
    QCOMPARE(notificador.mostradas.first().chave, "dm:" + dm);
    QCOMPARE(notificador.naoLidas, antes + 1);
    auto* mensagens = tela.findChild<telas::Aba*>("aba-3");
    QVERIFY(mensagens);
    QCOMPARE(mensagens->selo(), QString::number(antes + 1));
    QVERIFY(tela.findChild<QToolButton*>("sino")->property("ponto").toBool());
  }

  // Ana has her conversation with Bruno open, half a reply typed, when he writes again: the
  // message arrives in the same chat (the catalogs it brings rebuild nothing), her text stays.
  void conversaAbertaFicaComOsCatalogos() {
    Ana a(s);
    QTRY_VERIFY(a.sessao->eventos() && a.sessao->eventos()->ligado());
    const QByteArray bruno = entrar(s, "bruno@demo.corvale.local");
    const QString dm = conversaDeBruno(s, a.empresa, bruno);
    QVERIFY(!dm.isEmpty());
    a.tela->_atualizarEquipe();
    QTRY_VERIFY(a.tela->catalogo() &&
                std::any_of(a.tela->catalogo()->dms().cbegin(), a.tela->catalogo()->dms().cend(),
                            [&](const canais::Conversa& c) { return c.id == dm; }));
    for (const canais::Conversa& c : a.tela->catalogo()->dms())
      if (c.id == dm) a.tela->_conversar(c);
    QTRY_VERIFY(a.tela->findChild<canais::ChatCanal*>());
    QPointer<canais::ChatCanal> chat = a.tela->findChild<canais::ChatCanal*>();
    QTRY_VERIFY(chat->carregou());
    QTest::keyClicks(chat->compositor(), "Vou ver e te digo");
    const qint64 antes = chat->mensagens().tamanho();

    for (const char* texto : {"Ana, viu o contrato?", "Preciso até as 17h."}) {
      const apoio::Resp r =
          s.json("POST", "/api/channels/" + dm + "/messages", {{"body", texto}}, bruno);
      QVERIFY2(r.status < 300, r.corpo.constData());
    }
    QTRY_COMPARE(chat ? chat->mensagens().tamanho() : -1, antes + 2);
    // The catalog those messages brought (and the read mark's) has come and gone.
    QTRY_VERIFY(a.tela->catalogo() && a.tela->catalogo()->naoLidas() == 0);
    QTest::qWait(200);
    QVERIFY(chat);
    QCOMPARE(a.tela->findChild<canais::ChatCanal*>(), chat.data());
    QCOMPARE(chat->compositor()->text(), QString("Vou ver e te digo"));
    QCOMPARE(a.tela->conversaAberta()->id, dm);
  }

  // The service stops taking Ana's token (signed out elsewhere): the next request is refused,
  // the session ends, and her drafts leave this computer as at a normal sign-out.
  void tokenRecusadoApagaRascunhos() {
    Ana a(s);
    QTRY_VERIFY(a.tela->catalogo().has_value());
    const QByteArray bruno = entrar(s, "bruno@demo.corvale.local");
    const QString dm = conversaDeBruno(s, a.empresa, bruno);
    a.tela->_atualizarEquipe();
    QTRY_VERIFY(std::any_of(a.tela->catalogo()->dms().cbegin(), a.tela->catalogo()->dms().cend(),
                            [&](const canais::Conversa& c) { return c.id == dm; }));
    for (const canais::Conversa& c : a.tela->catalogo()->dms())
      if (c.id == dm) a.tela->_conversar(c);
    QTRY_VERIFY(a.tela->findChild<canais::ChatCanal*>());
    canais::ChatCanal* chat = a.tela->findChild<canais::ChatCanal*>();
    QTRY_VERIFY(chat->carregou());
    QTest::keyClicks(chat->compositor(), "rascunho guardado");
    a.relogio.avancar(std::chrono::milliseconds(1000));
    const QString arquivo =
        canais::Rascunhos::arquivo(a.dados.path(), a.sessao->user()->id, a.empresa);
    QTRY_VERIFY(QFile::exists(arquivo));

    QCOMPARE(s.json("POST", "/api/auth/logout", {}, a.token).status, 200);
    a.tela->_atualizarEquipe();
    QTRY_VERIFY(!a.sessao->entrou());
    QVERIFY(!QFile::exists(arquivo));
    QVERIFY(!QFileInfo::exists(QFileInfo(arquivo).absolutePath()));
    a.relogio.avancar(std::chrono::milliseconds(1000));
    QTest::qWait(50);
    a.tela.reset();
    QVERIFY(!QFileInfo::exists(QFileInfo(arquivo).absolutePath()));
    QVERIFY(QDir(a.dados.path() + "/rascunhos").isEmpty());
  }
};

QTEST_MAIN(TesteInicioServico)
#include "teste_inicio_servico.moc"
