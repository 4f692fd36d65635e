/*
 * Follows start-up, sign-in, sign-out and theme changes through to the screen the root view shows,
 * using memory stores, a manual clock and a local HTTP server. Aplicacao wires the parts together
 * and supplies screens that are plain labels: their object names tell which screen is up, and a
 * counter tells how often one was built. Tests script the server's replies first, because building
 * an Aplicacao may already contact it, then run session or preference tasks and compare name,
 * count and notice text. A smaller class checks window visibility, and main runs both under one
 * QApplication.
 */
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QTcpServer>
#include <QTest>
#include <QVBoxLayout>

#include "apoio/aguardar.h"
#include "apoio/capturas.h"
#include "apoio/contexto_teste.h"
#include "apoio/dados.h"
#include "apoio/servidor_teste.h"
#include "marca.h"
#include "plataforma/armazem.h"
#include "plataforma/ciclo.h"
#include "plataforma/cofre.h"
#include "plataforma/tema_sistema.h"
#include "preferencias.h"
#include "raiz.h"
#include "sessao.h"
#include "telas/config_comum.h"

using namespace std::chrono_literals;
using apoio::me;
using apoio::portaFechada;
using apoio::Resposta;
using apoio::ServidorTeste;
using apoio::usuario;

namespace {

// The companies here are shared and named after their id.
QJsonObject empresa(const QString& id, const QString& acento = QString()) {
  // The accent field is added only when given, so a company without one lacks the key altogether.
  QJsonObject e = apoio::empresa(id, "Firma " + id, "member", true);
  if (!acento.isEmpty()) e.insert("accent", acento);
  return e;
}

// Start-up over test stores, with screens that say what they are.
struct Aplicacao {
  // Declaration order matters: later members refer to earlier ones, and destruction in reverse
  // order takes the root view down before the session, preferences and stores it uses.
  plataforma::ArmazemMemoria armazem;
  plataforma::CofreMemoria cofre;
  nucleo::RelogioManual relogio;
  std::unique_ptr<Preferencias> prefs;
  std::unique_ptr<Sessao> sessao;
  std::unique_ptr<apoio::ContextoTeste> ctx;
  std::unique_ptr<CorvaleEnterprise> raiz;
  int construidas = 0;

  // How far construction goes: objects only, stored session opened, or session also checked and
  // root view built. Stopping early lets a test change the stores or the clock before the next
  // step.
  enum class Ate { criar, abrir, mostrar };

  Aplicacao(const QString& base, const QHash<QString, QVariant>& valores, const QString& token,
            bool validar = true)
      : Aplicacao(base, valores, token, validar ? Ate::mostrar : Ate::abrir) {}
  Aplicacao(const QString& base, const QHash<QString, QVariant>& valores, const QString& token,
            Ate ate) {
    // Stores are filled before the session is opened, since opening reads them.
    armazem.valores = valores;
    if (!token.isEmpty()) cofre.segredos.insert("token", token);
    prefs = std::make_unique<Preferencias>(&armazem);
    sessao = std::make_unique<Sessao>(&armazem, &cofre, base, &relogio, nullptr);
    ctx = std::make_unique<apoio::ContextoTeste>(*sessao, *prefs, relogio);
    if (ate == Ate::criar) return;
    // Opening restores the stored session; checking then asks the server about it, so the order is
    // fixed.
    teste::aguardar(sessao->abrir());
    if (ate == Ate::abrir) return;
    teste::aguardar(sessao->validar());
    montar();
  }
  // The root view, once the start-up check is over.
  void montar() {
    // The view is sized but not shown; tests that need a visible window call show themselves.
    raiz = std::make_unique<CorvaleEnterprise>(ctx->contexto, telas());
    raiz->resize(900, 600);
  }
  // The factories capture this, so the Aplicacao must stay in place for as long as the root view
  // may build screens.
  Telas telas() {
    Telas telas;
    telas.entrada = [this](const Contexto&, bool temToken) {
      ++construidas;
      // Both cases use the same factory; the name "entrada:convite" marks a person who has a token
      // but no company.
      auto* l = new QLabel(temToken ? "entrada com token" : "entrada");
      l->setObjectName(temToken ? "entrada:convite" : "entrada");
      return l;
    };
    telas.inicio = [this](const Contexto& c) {
      ++construidas;
      auto* l = new QLabel("inicio " + c.sessao.org());
      // The name keeps the company from the time of building, so a screen that was wrongly kept
      // would still carry the old id.
      l->setObjectName("inicio:" + c.sessao.org());
      return l;
    };
    return telas;
  }
  QString tela() const { return raiz->tela() ? raiz->tela()->objectName() : QString(); }
};

} // namespace

class TesteRaiz : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void semTokenNadaPedeEMostraEntrada() {
    ServidorTeste s;
    Aplicacao a(s.url().toString(), {}, {});
    // Real time in which an unwanted request would have reached the server.
    QTest::qWait(50);
    QVERIFY(s.requisicoes().isEmpty());
    QCOMPARE(a.tela(), QStringLiteral("entrada"));
    QVERIFY(a.raiz->mostraEntrada());
  }

  void tokenRecusadoMostraEntrada() {
    ServidorTeste s;
    // Replies are set before Aplicacao is built, as its constructor already runs the check against
    // /api/me.
    s.responder("GET", "/api/me", Resposta::json(401, QJsonObject{}));
    s.responder("POST", "/api/auth/logout", Resposta::json(200, QJsonObject{}));
    Aplicacao a(s.url().toString(), {{"org", "o1"}}, "velho");
    QCOMPARE(a.tela(), QStringLiteral("entrada"));
    // The refused token is also deleted, so the next start does not try it again.
    QVERIFY(!a.cofre.segredos.contains("token"));
  }

  // A token the service refused says so on the sign-in screen, once; signing out oneself says
  // nothing. At start-up (the stored token refused) as later (any request answered 401).
  void recusaDizPorQueSaiu() {
    // Gives an empty string when no notice is up, so the tests need no null checks.
    const auto textoDoAviso = [](QWidget* raiz) {
      QWidget* aviso = telas::avisoAtual(raiz);
      QLabel* texto = aviso ? aviso->findChild<QLabel*>() : nullptr;
      return texto ? texto->text() : QString();
    };
    const QString esperado = QStringLiteral("Sua sessão terminou. Entre de novo para continuar.");
    ServidorTeste s;
    s.responder("GET", "/api/me", Resposta::json(401, QJsonObject{}));
    s.responder("POST", "/api/auth/logout", Resposta::json(200, QJsonObject{}));
    {
      Aplicacao a(s.url().toString(), {{"org", "o1"}}, "velho");
      QCOMPARE(a.tela(), QStringLiteral("entrada"));
      QCOMPARE(textoDoAviso(a.raiz.get()), esperado);
    }
    // Replaces the 401 for the next two blocks; each block destroys its own Aplicacao before the
    // next one starts.
    s.responder("GET", "/api/me", me(usuario("u1", "Ana"), {empresa("a")}));
    {
      Aplicacao a(s.url().toString(), {}, "abc");
      teste::aguardar(a.sessao->sairRecusada());
      QCOMPARE(a.tela(), QStringLiteral("entrada"));
      QCOMPARE(textoDoAviso(a.raiz.get()), esperado);
      // Reading the refusal clears it. The root view has already taken it to show the notice, so
      // nothing is left here.
      QVERIFY(!a.sessao->tomarRecusa()); // told once
    }
    {
      Aplicacao a(s.url().toString(), {}, "abc");
      teste::aguardar(a.sessao->sair());
      QCOMPARE(a.tela(), QStringLiteral("entrada"));
      QVERIFY(textoDoAviso(a.raiz.get()).isEmpty());
    }
  }

  void semConexaoMostraAEmpresaGuardada() {
    // Nothing listens on this port, so the check fails without an answer. Unlike a 401, that keeps
    // the token and the stored company.
    Aplicacao a(QStringLiteral("http://127.0.0.1:%1").arg(portaFechada()), {{"org", "o1"}}, "abc");
    QCOMPARE(a.tela(), QStringLiteral("inicio:o1"));
  }

  void semEmpresasMostraConvite() {
    ServidorTeste s;
    s.responder("GET", "/api/me", me(usuario("u1", "Ana"), {}));
    Aplicacao a(s.url().toString(), {}, "abc");
    QCOMPARE(a.tela(), QStringLiteral("entrada:convite"));
  }

  // Appearance and text scale re-theme the screen in place; another company replaces it.
  void identidadeTrocaATelaAparenciaNao() {
    ServidorTeste s;
    // No company is stored, so the first in the list, "a", is selected.
    s.responder("GET", "/api/me", me(usuario("u1", "Ana"), {empresa("a"), empresa("b")}));
    Aplicacao a(s.url().toString(), {}, "abc");
    QCOMPARE(a.tela(), QStringLiteral("inicio:a"));
    // QPointer turns null when the widget is deleted, so the later check never touches freed
    // memory.
    QPointer<QWidget> primeira = a.raiz->tela();
    QVERIFY(!a.raiz->temaAtual().escuro());

    teste::aguardar(a.prefs->definirAparencia("oceano"));
    QVERIFY(a.raiz->temaAtual().escuro());
    teste::aguardar(a.prefs->definirEscalaTexto(1.25));
    // Loading the same user and company again must not rebuild the screen either.
    teste::aguardar(a.sessao->carregar());
    QCOMPARE(a.raiz->tela(), primeira.data());
    QCOMPARE(a.construidas, 1);

    teste::aguardar(a.sessao->escolherOrg("b"));
    QCOMPARE(a.tela(), QStringLiteral("inicio:b"));
    QCOMPARE(a.construidas, 2);
    QTRY_VERIFY(primeira.isNull()); // the old screen and all it owns are gone

    // Another person signing in gets a fresh screen even for the same company.
    s.responder("GET", "/api/me", me(usuario("u2", "Ana"), {empresa("b")}));
    // Only the user id differs, since u2 is also called Ana and belongs to "b". The third build
    // shows that the id counts in deciding whether to replace the screen.
    teste::aguardar(a.sessao->entrar(Acesso{"outro", {}}));
    QCOMPARE(a.tela(), QStringLiteral("inicio:b"));
    QCOMPARE(a.construidas, 3);
  }

  // A stored session shown before /api/me answered keeps its screen once the user is known.
  void usuarioConhecidoDepoisMantemATela() {
    ServidorTeste s;
    Resposta mudo;
    mudo.semResposta = true;
    s.responder("GET", "/api/me", mudo);
    // Passing false stops after the stored session is opened, so the check can be started by hand
    // and left hanging.
    Aplicacao a(s.url().toString(), {{"org", "a"}}, "abc", false);
    auto validacao = a.sessao->validar();
    // The request must be under way before the clock jumps, so that it is the wait for an answer
    // that runs out.
    QVERIFY(s.esperarRequisicoes(1));
    a.relogio.avancar(5s); // the start-up check stops waiting
    teste::aguardar(std::move(validacao));
    a.montar();
    QCOMPARE(a.tela(), QStringLiteral("inicio:a"));
    s.responder("GET", "/api/me", me(usuario("u1", "Ana"), {empresa("a")}));
    teste::aguardar(a.sessao->carregar());
    // Going from an unknown user to u1 is no change of person, so the first screen stays, unlike a
    // change from u1 to u2.
    QCOMPARE(a.construidas, 1);
  }

  void entrarSemEmpresaRenovaAEntrada() {
    ServidorTeste s;
    s.responder("GET", "/api/me", me(usuario("u1", "Ana"), {}));
    Aplicacao a(s.url().toString(), {}, {});
    QCOMPARE(a.tela(), QStringLiteral("entrada"));
    // Signing in works but brings no company. The sign-in screen is built again because it now has
    // a token, which makes two builds.
    teste::aguardar(a.sessao->entrar(Acesso{"t", {}}));
    QCOMPARE(a.tela(), QStringLiteral("entrada:convite"));
    QCOMPARE(a.construidas, 2);
  }

  // A failed sign-in leaves the sign-in screen in place, also through later unrelated changes.
  void entrarFalhandoMantemAEntrada() {
    ServidorTeste s;
    s.responder("GET", "/api/me", Resposta::json(500, QJsonObject{}));
    s.responder("POST", "/api/auth/logout", Resposta::json(200, QJsonObject{}));
    Aplicacao a(s.url().toString(), {}, {});
    QPointer<QWidget> entrada = a.raiz->tela();
    // The 500 from /api/me reaches the caller as ErroApi.
    QVERIFY_THROWS_EXCEPTION(ErroApi, teste::aguardar(a.sessao->entrar(Acesso{"t", {}})));
    // An unrelated change makes the root view update, which would expose a half-finished sign-in
    // left in the session.
    teste::aguardar(a.prefs->definirEscalaTexto(1.25));
    QCOMPARE(a.raiz->tela(), entrada.data());
    QCOMPARE(a.tela(), QStringLiteral("entrada"));
    QCOMPARE(a.construidas, 1);
  }

  // The person hears when the credential store kept the token of a sign-out.
  void tokenRetidoAvisa() {
    ServidorTeste s;
    s.responder("GET", "/api/me", me(usuario("u1", "Ana"), {empresa("a")}));
    s.responder("POST", "/api/auth/logout", Resposta::json(200, QJsonObject{}));
    Aplicacao a(s.url().toString(), {}, "abc");
    a.raiz->show();
    QVERIFY(QTest::qWaitForWindowExposed(a.raiz.get()));
    // Set after start-up, so that it is the deletion made by the sign-out that fails.
    a.cofre.recusarApagar = true;
    teste::aguardar(a.sessao->sair());
    QCOMPARE(a.tela(), QStringLiteral("entrada"));
    QWidget* aviso = telas::avisoAtual(a.raiz.get());
    QVERIFY(aviso);
    QLabel* texto = aviso->findChild<QLabel*>();
    QVERIFY(texto);
    // On failure the message prints the text that was actually shown.
    QVERIFY2(texto->text().contains(QStringLiteral("não será usado")), qPrintable(texto->text()));
    QVERIFY(a.raiz->grab().save(apoio::captura("raiz_token_retido")));
  }

  // Never an empty frame: the brand mark fills the window while the stored session is read
  // (3 s at most) and checked (5 s at most), then the root view takes its place.
  void marcaDuranteAVerificacao_data() {
    QTest::addColumn<bool>("cofreMudo");
    // Milliseconds on the manual clock until the root view must appear.
    QTest::addColumn<int>("limite");
    QTest::addColumn<QString>("tela");
    // With a silent store no token is known after 3 s, so the sign-in screen appears. In the next
    // row the session is read at once, and the stored company is shown after 5 s without an
    // answer.
    QTest::newRow("cofre que nao responde") << true << 3000 << "entrada";
    QTest::newRow("servico que nao responde") << false << 5000 << "inicio:o1";
  }
  void marcaDuranteAVerificacao() {
    QFETCH(bool, cofreMudo);
    QFETCH(int, limite);
    QFETCH(QString, tela);
    ServidorTeste s;
    Resposta mudo;
    mudo.semResposta = true;
    s.responder("GET", "/api/me", mudo);
    // Creates the objects only, because mostrarRaiz opens and checks the session itself.
    Aplicacao a(s.url().toString(), {{"org", "o1"}}, "abc", Aplicacao::Ate::criar);
    // The hour runs on the manual clock, so the read stays pending until the test moves that far.
    if (cofreMudo) a.cofre.demorar(&a.relogio, 1h);
    QWidget janela;
    new QVBoxLayout(&janela);
    janela.resize(900, 600);
    janela.show();
    QVERIFY(QTest::qWaitForWindowExposed(&janela));
    auto inicio = mostrarRaiz(&janela, a.ctx->contexto, a.telas());
    // A silent store yields no token, so that row has no request to wait for; the other must have
    // sent one before time moves.
    if (!cofreMudo) QVERIFY(s.esperarRequisicoes(1));
    QPointer<QWidget> abertura = janela.findChild<QWidget*>("abertura");
    QVERIFY(abertura);
    QVERIFY(abertura->isVisible());
    QVERIFY(abertura->findChild<Marca*>());
    QVERIFY(abertura->findChild<Marca*>()->isVisible());
    QVERIFY(!janela.findChild<CorvaleEnterprise*>());
    // The picture is saved only when the environment variable names a folder.
    const QString pasta = qEnvironmentVariable("CORVALE_CAPTURAS");
    if (!pasta.isEmpty()) {
      QDir().mkpath(pasta);
      QVERIFY(janela.grab().save(pasta + "/raiz_abertura.png"));
    }
    // One millisecond short of the limit, 2999 or 4999 ms in, the task must still be pending and
    // the brand mark still up.
    a.relogio.avancar(std::chrono::milliseconds(limite - 1));
    QVERIFY(!inicio.isReady());
    QVERIFY(abertura);
    a.relogio.avancar(1ms);
    teste::aguardar(std::move(inicio));
    auto* raiz = janela.findChild<CorvaleEnterprise*>();
    QVERIFY(raiz);
    QVERIFY(raiz->isVisible());
    QCOMPARE(raiz->tela()->objectName(), tela);
    // The opening widget may be deleted through the event loop, hence the retrying check.
    QTRY_VERIFY(abertura.isNull());
    QCOMPARE(a.cofre.segredos.value("token"), QStringLiteral("abc")); // nothing deleted
    a.relogio.avancar(1h);                                            // the late read, dropped
    QCOMPARE(raiz->tela()->objectName(), tela);
  }

  // Also when it happens at start-up, before the root view exists: a stored token refused
  // with 401 whose deletion the store refused.
  void tokenRetidoNaPartidaAvisa() {
    ServidorTeste s;
    s.responder("GET", "/api/me", Resposta::json(401, QJsonObject{}));
    // The sign-out request is refused too, which must not keep the sign-in screen from appearing.
    s.responder("POST", "/api/auth/logout", Resposta::json(401, QJsonObject{}));
    Aplicacao a(s.url().toString(), {}, "velho", Aplicacao::Ate::criar);
    // Set before the session is checked, since the deletion happens during that check.
    a.cofre.recusarApagar = true;
    QWidget janela;
    new QVBoxLayout(&janela);
    janela.resize(900, 600);
    janela.show();
    QVERIFY(QTest::qWaitForWindowExposed(&janela));
    teste::aguardar(mostrarRaiz(&janela, a.ctx->contexto, a.telas()));
    auto* raiz = janela.findChild<CorvaleEnterprise*>();
    QVERIFY(raiz);
    QCOMPARE(raiz->tela()->objectName(), QStringLiteral("entrada"));
    // The notice arose before there was a view to show it, so it has to be kept until the root
    // view exists.
    QWidget* aviso = telas::avisoAtual(raiz);
    QVERIFY(aviso);
    QVERIFY(aviso->findChild<QLabel*>()->text().contains(QStringLiteral("não será usado")));
  }

  void acentoDaEmpresa_data() {
    QTest::addColumn<QString>("acento");
    QTest::addColumn<bool>("valido");
    // An accent needs "#" and six hexadecimal digits. Five digits, a missing "#" or no value leave
    // the preferences without an accent.
    QTest::newRow("valido") << "#1A7F5C" << true;
    QTest::newRow("curto") << "#1A7F5" << false;
    QTest::newRow("sem cerquilha") << "1A7F5C" << false;
    QTest::newRow("ausente") << "" << false;
  }
  void acentoDaEmpresa() {
    QFETCH(QString, acento);
    QFETCH(bool, valido);
    ServidorTeste s;
    s.responder("GET", "/api/me", me(usuario("u1", "Ana"), {empresa("a", acento)}));
    Aplicacao a(s.url().toString(), {}, "abc");
    QCOMPARE(a.prefs->acento().has_value(), valido);
    // QColor::name returns lower-case digits, so "#1A7F5C" is compared as "#1a7f5c".
    if (valido) QCOMPARE(a.prefs->acento()->name(), acento.toLower());
  }

  void modoSistemaSegueOSistema() {
    ServidorTeste s;
    s.responder("GET", "/api/me", me(usuario("u1", "Ana"), {empresa("a", "#1A7F5C")}));
    Aplicacao a(s.url().toString(), {}, "abc");
    QWidget* tela = a.raiz->tela();
    QVERIFY(!a.raiz->temaAtual().escuro());
    // No appearance is stored, so the theme follows the system; the change must reach the existing
    // screen without rebuilding it.
    a.ctx->sistema.definir(tema::Brilho::escuro);
    QVERIFY(a.raiz->temaAtual().escuro());
    QCOMPARE(a.raiz->tela(), tela);
    a.raiz->show();
    QVERIFY(QTest::qWaitForWindowExposed(a.raiz.get()));
    QVERIFY(a.raiz->grab().save(apoio::captura("raiz_escuro_acento")));
    // The widget palette has to follow the theme as well, not just the value returned by
    // temaAtual.
    QCOMPARE(a.raiz->palette().color(QPalette::Window), a.raiz->temaAtual().esquema.surface);
  }
};

// Minimised or hidden counts as out of sight, whatever the application state says.
class TesteCiclo : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void janelaMinimizadaOuEscondida() {
    QWidget janela;
    janela.resize(300, 200);
    plataforma::CicloQt ciclo(&janela);
    QCOMPARE(ciclo.estado(), plataforma::EstadoApp::oculto); // not shown yet
    // Both states count as in front, because whether a new window also gets the focus depends on
    // the desktop.
    auto naFrente = [&] {
      return ciclo.estado() == plataforma::EstadoApp::ativo ||
             ciclo.estado() == plataforma::EstadoApp::inativo;
    };
    janela.show();
    QTRY_VERIFY(naFrente());
    janela.showMinimized();
    // Window state changes arrive as events, so the state is polled instead of read once.
    QTRY_COMPARE(ciclo.estado(), plataforma::EstadoApp::oculto);
    janela.showNormal();
    QTRY_VERIFY(naFrente());
    janela.hide();
    QTRY_COMPARE(ciclo.estado(), plataforma::EstadoApp::oculto);
  }
};

// Written by hand because there are two test classes and widgets need a QApplication. The single |
// evaluates both sides, so the second class runs even if the first fails, and the exit code is
// non-zero if either did.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TesteRaiz raiz;
  TesteCiclo ciclo;
  return QTest::qExec(&raiz, argc, argv) | QTest::qExec(&ciclo, argc, argv);
}
#include "teste_raiz.moc"
