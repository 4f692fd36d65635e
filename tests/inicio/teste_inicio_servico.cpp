// The main screen against the real service: a colleague writes to Ana in their private
// conversation, and Ana's badge, bell and system notification follow with exactly one "dm" cue.
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "apoio/aguardar.h"
#include "apoio/contexto_teste.h"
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
};

QTEST_MAIN(TesteInicioServico)
#include "teste_inicio_servico.moc"
