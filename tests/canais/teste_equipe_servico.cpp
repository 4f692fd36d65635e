// The team view against the real reference service: a channel one person creates reaches a
// colleague's chip bar through the "catalog" event, and a member reads a managers-only channel
// without a composer.
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "apoio/aguardar.h"
#include "apoio/contexto_teste.h"
#include "canais/chat.h"
#include "canais/chat_rascunhos.h"
#include "canais/equipe.h"
#include "canais/voz.h"
#include "eventos.h"
#include "plataforma/armazem.h"
#include "plataforma/cofre.h"
#include "preferencias.h"
#include "referencia/apoio_servico.h"
#include "sessao.h"
#include "tema.h"
#include "visual/estilo.h"

using canais::Equipe;

// Drives the team view with real logins, so roles and rights come from the service rather than
// from scripted replies. initTestCase starts the service with demo data, looks up the company id
// and builds the session and context that both tests share. A test then logs a person in with
// token(), turns the token into a channel client with api(), and hands that client to the view and
// to its voice object. Answers arrive over the network, so the checks poll with a timeout.
class TesteEquipeServico : public QObject {
  Q_OBJECT
  apoio::Servico s;
  QString empresa;
  plataforma::ArmazemMemoria armazem;
  plataforma::CofreMemoria cofre;
  std::unique_ptr<Preferencias> prefs;
  std::unique_ptr<Sessao> sessao;
  std::unique_ptr<apoio::ContextoTeste> ctx;

  QString token(const QString& email) {
    return QString::fromLatin1(s.tokenDe(
        s.json("POST", "/api/auth/login", {{"email", email}, {"password", "senha-demo"}}).json));
  }
  // Needs empresa, which is filled in initTestCase; a client built before that would carry an
  // empty company id.
  canais::CanaisApi api(const QString& t) {
    return canais::CanaisApi(Api(s.origem(), t, &nucleo::Relogio::real()), empresa);
  }

private Q_SLOTS:
  void initTestCase() {
    visual::aplicarTema(tema::temaDe(tema::aparencia("papel")));
    QVERIFY(s.iniciar({"--demo"}));
    empresa = apoio::sql(s.banco(), "SELECT id FROM empresas WHERE demo = 1").value(0);
    prefs = std::make_unique<Preferencias>(&armazem);
    sessao =
        std::make_unique<Sessao>(&armazem, &cofre, s.origem(), &nucleo::Relogio::real(), nullptr);
    ctx = std::make_unique<apoio::ContextoTeste>(*sessao, *prefs, nucleo::Relogio::real());
  }
  void cleanupTestCase() {
    // ctx was built from references to the session and the preferences, so it goes before the
    // session.
    ctx.reset();
    sessao.reset();
  }

  void canalNovoChegaPeloEvento() {
    const QString carla = token("carla@demo.corvale.local");
    Eventos eventos(s.origem(), carla, &nucleo::Relogio::real(), nullptr);
    // The stream must be up before the channel is created, or its event could go out with nobody
    // listening.
    QTRY_VERIFY_WITH_TIMEOUT(eventos.ligado(), 10000);
    canais::Voz voz(api(carla));
    QWidget janela;
    auto* l = new QVBoxLayout(&janela);
    auto* equipe = new Equipe(ctx->contexto, api(carla), voz);
    Equipe::Entradas e;
    e.inicio = false;
    e.eventos = &eventos;
    equipe->definir(e);
    l->addWidget(equipe);
    janela.resize(1200, 700);
    janela.show();
    QTRY_VERIFY_WITH_TIMEOUT(equipe->catalogo().has_value(), 10000);
    // Baseline taken after the first catalog, so the later check counts just the measuring caused
    // by the new one.
    const int cargas = equipe->barraTexto()->medicoes();

    // Ana, the owner, creates an open channel; Carla's view hears of it on the stream (its timer
    // is at 60 s while connected, so only the event can bring it in time).
    const canais::CanaisApi ana = api(token("ana@demo.corvale.local"));
    const canais::Catalogo dela = teste::aguardar(ana.listar());
    teste::aguardar(ana.criar(dela, "text", "lançamentos", "todos"));
    // Reads the chips anew on each call, which lets the polling check below see a catalog that
    // arrives meanwhile.
    auto nomes = [&] {
      QStringList n;
      for (const auto& c : equipe->barraTexto()->chips()) n << c.canal.nome();
      return n;
    };
    QTRY_VERIFY_WITH_TIMEOUT(nomes().contains("lançamentos"), 10000);
    QVERIFY(equipe->barraTexto()->medicoes() > cargas);
    // If a check fails earlier, janela deletes the view instead, still ahead of voz and eventos,
    // which are declared before it.
    delete equipe;
  }

  void membroLeAvisos_data() {
    QTest::addColumn<bool>("chatDoCanal");
    QTest::newRow("plain composer") << false;
    QTest::newRow("channel chat") << true;
  }
  void membroLeAvisos() {
    QFETCH(bool, chatDoCanal);
    const QString carla = token("carla@demo.corvale.local");
    canais::Voz voz(api(carla));
    QTemporaryDir pasta;
    canais::Rascunhos rascunhos(pasta.path(), "carla", empresa, nucleo::Relogio::real());
    QWidget janela;
    auto* l = new QVBoxLayout(&janela);
    auto* equipe = new Equipe(ctx->contexto, api(carla), voz);
    // Chosen before definir and before a channel opens, so the chat opened by the click below is
    // of the wanted kind.
    if (chatDoCanal) equipe->usarChatDoCanal(rascunhos);
    Equipe::Entradas e;
    e.inicio = false;
    equipe->definir(e);
    l->addWidget(equipe);
    janela.resize(1200, 700);
    janela.show();
    QTRY_VERIFY_WITH_TIMEOUT(equipe->catalogo().has_value(), 10000);
    std::optional<canais::Canal> avisos;
    for (const canais::Canal& c : equipe->catalogo()->texto())
      if (c.nome() == "avisos") avisos = c;
    QVERIFY(avisos);
    // Index 1 relies on the demo data placing "avisos" second in the bar; the id comparison after
    // the click confirms it.
    QCOMPARE(equipe->barraTexto()->dica(1), QString("Somente leitura · avisos"));
    QTest::mouseClick(equipe->barraTexto(), Qt::LeftButton, {},
                      equipe->barraTexto()->retangulo(1).center());
    QCOMPARE(equipe->canalAberto(), avisos->id());
    QLabel* aviso = nullptr;
    for (QLabel* r : equipe->chat()->findChildren<QLabel*>())
      if (r->text() == "Somente leitura neste canal.") aviso = r;
    QVERIFY(aviso);
    QTRY_VERIFY(aviso->isVisible());
    // In the plain view a composer would be a QLineEdit, so finding none means the member has
    // nowhere to type.
    if (chatDoCanal)
      QVERIFY(qobject_cast<canais::ChatCanal*>(equipe->chat()));
    else
      QVERIFY(!equipe->chat()->findChild<QLineEdit*>());
    delete equipe;
  }
};

QTEST_MAIN(TesteEquipeServico)
#include "teste_equipe_servico.moc"
