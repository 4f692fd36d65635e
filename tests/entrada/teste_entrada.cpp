/*
 * Drives the sign-in screen the way a person would, with keys and clicks, and checks the texts
 * shown, the requests sent and the state of the session. A Banco joins the screen to a real
 * session over a local scripted server, with the browser, the clock and the storage simulated.
 * Control runs from a click through the screen and the session to the server and back, so a test
 * has to script the answer before it submits and then wait until the screen is no longer busy. The
 * theme and the clipboard are shared by the whole process; the rest is built anew for each case.
 * Pictures of the states are written by the last test.
 */
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

#include "apoio/aguardar.h"
#include "apoio/capturas.h"
#include "apoio/contexto_teste.h"
#include "apoio/dados.h"
#include "apoio/desenhos.h"
#include "apoio/servidor_teste.h"
#include "auth/google_login.h"
#include "janela_windows.h"
#include "plataforma/armazem.h"
#include "plataforma/bandeja.h"
#include "plataforma/cofre.h"
#include "plataforma/inicio_sistema.h"
#include "plataforma/janela.h"
#include "plataforma/navegador.h"
#include "plataforma/tema_sistema.h"
#include "preferencias.h"
#include "raiz.h"
#include "sessao.h"
#include "telas/entrada.h"
#include "telas/entrada_partes.h"
#include "visual/estilo.h"

using apoio::Resposta;
using apoio::ServidorTeste;
using ModoTela = EntradaTela::Modo;
using Campo = EntradaTela::Campo;
using namespace std::chrono_literals;

// Lets modes, fields and scripted answers be stored in a QVariant, which the columns of the data
// tables require.
Q_DECLARE_METATYPE(EntradaTela::Modo)
Q_DECLARE_METATYPE(EntradaTela::Campo)
Q_DECLARE_METATYPE(apoio::Resposta)

namespace {

// Shown both when the connection drops and when an answer is not JSON: in either case the service
// was not really reached.
const QString kSemConexao =
    QStringLiteral("Não foi possível conectar. Confira a conexão e tente novamente.");
// Worded so that it does not reveal whether the address has an account.
const QString kNeutro = QStringLiteral(
    "Se esse e-mail estiver cadastrado, você receberá um link para redefinir a senha.");

// A successful sign-in answer. The "organization" key is left out entirely for a null or undefined
// value, so the default describes someone without a company; passing an object with id "o1" adds
// it.
QJsonObject respostaDeLogin(const QJsonValue& org = QJsonValue()) {
  QJsonObject r{{"token", "tok-novo"}, {"user", QJsonObject{{"id", "u1"}, {"name", "Ana"}}}};
  if (!org.isUndefined() && !org.isNull()) r.insert("organization", org);
  return r;
}

// The answer of /api/me for one fixed user. An empty company list is what sends a signed-in person
// to the invite mode.
Resposta me(bool emailConfirmado, const QJsonArray& empresas) {
  QJsonObject quem = apoio::usuario("u1", "Ana Lima");
  quem.insert("email", "ana@exemplo.com");
  quem.insert("email_verified", emailConfirmado);
  return apoio::me(quem, empresas);
}

// Applies to the whole application and stays until the next call, so a test that leaves the light
// look has to restore it.
void usarTema(const QString& aparencia) {
  visual::aplicarTema(tema::temaDe(tema::aparencia(aparencia)));
}

// A screen over a session against the scripted server, signed out or signed in without company.
struct Banco {
  // The order of the members is the order of dependence. The session is built over the store, the
  // vault, the clock and the server's address, the context over the session, and the screen over
  // the context. Destruction runs backwards, so the screen goes first and nothing it uses
  // disappears under it.
  ServidorTeste servidor;
  plataforma::ArmazemMemoria armazem;
  plataforma::CofreMemoria cofre;
  plataforma::NavegadorSimulado navegador;
  nucleo::RelogioManual relogio;
  Preferencias prefs{&armazem};
  std::unique_ptr<Sessao> sessao;
  std::unique_ptr<apoio::ContextoTeste> ctx;
  std::unique_ptr<EntradaTela> tela;

  // By default nobody is signed in. With comToken the person is signed in but has no company, and
  // emailConfirmado decides whether the note about confirming the address appears.
  explicit Banco(bool comToken = false, bool emailConfirmado = true) {
    // Scripted before the session exists, because loading it below already asks for /api/me.
    servidor.responder("GET", "/api/me", me(emailConfirmado, {}));
    servidor.responder("POST", "/api/auth/logout", Resposta::json(200, QJsonObject{}));
    // Someone coming back is simulated by filling the vault and the store before the session is
    // opened, as it looks for a saved sign-in there.
    if (comToken) {
      cofre.segredos.insert("token", "tok-guardado");
      armazem.valores.insert("base", servidor.url().toString());
    }
    sessao =
        std::make_unique<Sessao>(&armazem, &cofre, servidor.url().toString(), &relogio, nullptr);
    teste::aguardar(sessao->abrir());
    if (comToken) teste::aguardar(sessao->carregar());
    // Forgets the requests made while setting up, so the tests count from zero. The scripted
    // answers stay: later reloads of /api/me are still served.
    servidor.limpar();
    ctx = std::make_unique<apoio::ContextoTeste>(*sessao, prefs, relogio, &navegador);
    tela = std::make_unique<EntradaTela>(ctx->contexto);
    tela->resize(1200, 760);
    tela->show();
  }

  // Finds a child by its object name, a push button unless another type is given. The result is
  // null when there is no such child of that type.
  template <class T = QPushButton>
  T* achar(const QString& nome) const {
    return tela->findChild<T*>(nome);
  }
  // Shown to a person: exists and is visible on the screen.
  bool visivel(const QString& nome) const {
    // isVisible() also depends on the parents being shown, which is why the constructor shows the
    // screen.
    auto* w = tela->findChild<QWidget*>(nome);
    return w && w->isVisible();
  }
  // Replaces the text of a field with real key events, so the screen reacts as it does to typing.
  // The current mode must have the field: editor() gives null for one it does not show.
  void digitar(Campo c, const QString& texto) {
    QLineEdit* e = tela->editor(c);
    QVERIFY2(e, "field not in this mode");
    e->clear();
    QTest::keyClicks(e, texto);
  }
  // Requires the button to be visible and enabled first. A click on a disabled one would simply do
  // nothing, and the test would fail later with a less clear reason.
  void clicar(const QString& nome) {
    auto* b = achar(nome);
    QVERIFY2(b && b->isVisible() && b->isEnabled(), qPrintable(nome));
    QTest::mouseClick(b, Qt::LeftButton);
  }
  // Submits with the main button and waits until the screen is no longer busy.
  void enviar() {
    // Works for both outcomes: when a field is missing the screen is never busy and this ends at
    // once, otherwise the event loop runs until the answer has been handled.
    clicar("principal");
    QTRY_VERIFY(!tela->ocupado());
  }
  // Empty when the label is hidden, so comparing with an empty string means that no message is
  // shown, whatever text the label still holds.
  QString mensagem() const {
    auto* l = achar<QLabel>("mensagem");
    return l && l->isVisible() ? l->text() : QString();
  }
};

// A window controller over an in-memory window, published as the program's: screens built while
// it lives draw the custom title bar, as in the real window.
struct ComJanela {
  // The window is created here but belongs to the controller from the constructor on; the pointer
  // remains as a view of it. The controller is declared last and is destroyed before the
  // preferences and the clock.
  plataforma::ArmazemMemoria armazem;
  Preferencias prefs{&armazem};
  nucleo::RelogioManual relogio;
  plataforma::GerenciadorJanelaMemoria* gerenciador = new plataforma::GerenciadorJanelaMemoria;
  std::unique_ptr<Janela> janela;

  ComJanela() {
    Janela::Plataforma p;
    p.janela.reset(gerenciador);
    p.bandeja = std::make_unique<plataforma::BandejaMemoria>();
    p.inicio = std::make_unique<plataforma::InicioSistemaMemoria>();
    janela = std::make_unique<Janela>(prefs, std::move(p), relogio);
    janela->iniciar({});
  }
};

// Makes the current mode show its longest message: the connection failure, or the neutral
// answer of the password recovery.
void mostrarMensagemLonga(Banco& b) {
  // The server accepts the request and closes the connection without a word, which the screen
  // reports as a connection failure.
  Resposta cai;
  cai.fecharSemResposta = true;
  // Each case scripts the answer and fills in what the mode requires. With a field missing, the
  // check on the screen would stop the submission and show a short message instead of the long
  // one.
  switch (b.tela->modo()) {
    case ModoTela::entrar:
      b.servidor.responder("POST", "/api/auth/login", cai);
      b.digitar(Campo::email, "ana.souza@exemplo.com.br");
      b.digitar(Campo::senha, "segredo123");
      break;
    case ModoTela::criar:
      b.servidor.responder("POST", "/api/auth/register", cai);
      b.digitar(Campo::nome, "Ana Souza");
      b.digitar(Campo::email, "ana.souza@exemplo.com.br");
      b.digitar(Campo::senha, "segredo123");
      break;
    // The recovery is given a success, as its long message is the neutral answer and not a
    // failure.
    case ModoTela::recuperar:
      b.servidor.responder("POST", "/api/auth/forgot", Resposta::json(200, QJsonObject{}));
      b.digitar(Campo::email, "ana.souza@exemplo.com.br");
      break;
    case ModoTela::convite:
      b.servidor.responder("POST", "/api/invites/accept", cai);
      b.digitar(Campo::convite, "CONV-42");
      break;
    case ModoTela::empresa:
      b.servidor.responder("POST", "/api/orgs", cai);
      b.digitar(Campo::empresa, "Padaria Lima");
      break;
  }
  b.enviar();
}

// Used for the names of data rows and picture files. No default case, so a compiler that checks
// enum switches can point here when a mode is added; the final return only covers values outside
// the enum.
QString nomeDoModo(ModoTela m) {
  switch (m) {
    case ModoTela::entrar:
      return "entrar";
    case ModoTela::criar:
      return "criar";
    case ModoTela::recuperar:
      return "recuperar";
    case ModoTela::convite:
      return "convite";
    case ModoTela::empresa:
      return "empresa";
  }
  return {};
}

} // namespace

// The tests build their own server and session, so the order in which they run does not matter.
// Where the focus is checked, the window has to become active first, since no widget has the focus
// in an inactive one.
class TesteEntrada : public QObject {
  Q_OBJECT
private Q_SLOTS:
  // Runs once, before the first test, so the screens are built in the light look. The test that
  // takes pictures changes it and puts it back.
  void initTestCase() { usarTema("papel"); }

  // One row per mode. An empty "google" means that the button must not be there, and an empty
  // "rotuloConvite" that the label of the invite field is not checked.
  void tabelaDosModos_data() {
    QTest::addColumn<ModoTela>("modo");
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<QString>("subtitulo");
    QTest::addColumn<QString>("botao");
    QTest::addColumn<QStringList>("campos");
    QTest::addColumn<QString>("google");
    QTest::addColumn<QString>("rotuloConvite");

    QTest::newRow("entrar") << ModoTela::entrar << "Boas-vindas"
                            << "Entre para acessar sua equipe."
                            << "Entrar" << QStringList{"email", "senha", "convite"}
                            << "Entrar com Google"
                            << "Código de convite (opcional)";
    QTest::newRow("criar") << ModoTela::criar << "Crie sua conta"
                           << "Use o e-mail que recebeu o convite."
                           << "Criar conta" << QStringList{"nome", "email", "senha", "convite"}
                           << "Criar conta com Google"
                           << "Código de convite (opcional)";
    QTest::newRow("recuperar") << ModoTela::recuperar << "Recuperar senha"
                               << "Informe seu e-mail para receber o link de recuperação."
                               << "Enviar link" << QStringList{"email"} << ""
                               << "";
    QTest::newRow("convite") << ModoTela::convite << "Entre na sua equipe"
                             << "Cole o convite enviado pela sua empresa."
                             << "Entrar na empresa" << QStringList{"convite"} << ""
                             << "Código de convite";
    QTest::newRow("empresa") << ModoTela::empresa << "Crie sua empresa"
                             << "Depois você poderá convidar sua equipe."
                             << "Criar empresa" << QStringList{"empresa"} << ""
                             << "";
  }

  void tabelaDosModos() {
    QFETCH(ModoTela, modo);
    QFETCH(QString, titulo);
    QFETCH(QString, subtitulo);
    QFETCH(QString, botao);
    QFETCH(QStringList, campos);
    QFETCH(QString, google);
    QFETCH(QString, rotuloConvite);

    Banco b;
    // Signed out, a new screen starts in this mode. For the first row the change below therefore
    // goes to the mode already shown.
    QCOMPARE(b.tela->modo(), ModoTela::entrar);
    b.tela->trocar(modo);
    QCOMPARE(b.achar<QLabel>("titulo")->text(), titulo);
    QCOMPARE(b.achar<QLabel>("subtitulo")->text(), subtitulo);
    QCOMPARE(b.achar("principal")->text(), botao);
    QCOMPARE(b.achar("principal")->height(), 48);

    // Exactly the mode's fields, in that order down the form.
    QStringList mostrados;
    // Starts above the screen and has to grow with each visible field. For the account creation
    // this demands nome above email, email above senha and senha above convite; two fields side by
    // side would fail as well.
    int y = -1;
    for (const QString nome : {"nome", "email", "senha", "convite", "empresa"}) {
      // Fields of other modes are skipped and not treated as failures: the comparison of the whole
      // list afterwards finds both a missing and a surplus one.
      if (!b.visivel(nome)) continue;
      mostrados << nome;
      // Measured against the screen, because positions relative to different parents could not be
      // compared.
      const int aqui = b.achar<QLineEdit>(nome)->mapTo(b.tela.get(), QPoint()).y();
      QVERIFY2(aqui > y, qPrintable(nome));
      y = aqui;
    }
    QCOMPARE(mostrados, campos);
    if (!rotuloConvite.isEmpty()) {
      QCOMPARE(b.tela->editor(Campo::convite)->accessibleName(), rotuloConvite);
      QCOMPARE(b.tela->editor(Campo::convite)->placeholderText(),
               QString("Código ou link do convite"));
    }
    // Null in the modes without a password. The hint about 8 characters is given only where a
    // password is being chosen, not where an existing one is asked for.
    if (QLineEdit* senha = b.tela->editor(Campo::senha)) {
      QCOMPARE(senha->echoMode(), QLineEdit::Password);
      QCOMPARE(senha->placeholderText(),
               modo == ModoTela::criar ? QString("Pelo menos 8 caracteres") : QString());
    }

    QCOMPARE(b.visivel("google"), !google.isEmpty());
    if (!google.isEmpty()) QCOMPARE(b.achar("google")->text(), google);
    QVERIFY(!b.visivel("cancelar"));
    QCOMPARE(b.visivel("esqueci"), modo == ModoTela::entrar);
    QCOMPARE(b.visivel("criarConta"), modo == ModoTela::entrar);
    // Signed out, every mode but the first leads back to it.
    QCOMPARE(b.visivel("voltarLogin"), modo != ModoTela::entrar);
    // Signing out makes no sense for someone who is not signed in; that button belongs to the
    // modes reached with a token.
    QVERIFY(!b.visivel("sair"));
  }

  void linksTrocamDeModo() {
    Banco b;
    // "voltarLogin" is used from two modes and leads to the sign-in both times. The question
    // beside the links changes with the mode, so it is compared after the change.
    b.clicar("criarConta");
    QCOMPARE(b.tela->modo(), ModoTela::criar);
    QCOMPARE(b.achar<QLabel>("pergunta")->text(), QString("Já tem uma conta?"));
    b.clicar("voltarLogin");
    QCOMPARE(b.tela->modo(), ModoTela::entrar);
    QCOMPARE(b.achar<QLabel>("pergunta")->text(), QString("Ainda não tem conta?"));
    b.clicar("esqueci");
    QCOMPARE(b.tela->modo(), ModoTela::recuperar);
    b.clicar("voltarLogin");
    QCOMPARE(b.tela->modo(), ModoTela::entrar);
  }

  // Checked in the order of the fields on screen; the focus goes to the field in question.
  void faltandoDadosNadaEEnviado_data() {
    QTest::addColumn<ModoTela>("modo");
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("senha");
    QTest::addColumn<QString>("valor"); // the mode's own field, when it has one
    QTest::addColumn<Campo>("campo");
    QTest::addColumn<QString>("mensagem");
    // Blanks alone count as missing: the e-mail is trimmed before it is checked.
    QTest::newRow("entrar sem e-mail") << ModoTela::entrar << ""
                                       << "   "
                                       << "segredo"
                                       << "" << Campo::email << "Informe seu e-mail.";
    QTest::newRow("entrar sem senha") << ModoTela::entrar << ""
                                      << "ana@exemplo.com"
                                      << ""
                                      << "" << Campo::senha << "Informe a senha.";
    // Three fields are missing at once and a single message comes, about the first of them on the
    // screen.
    QTest::newRow("criar vazio: o nome primeiro") << ModoTela::criar << ""
                                                  << ""
                                                  << ""
                                                  << "" << Campo::nome << "Informe seu nome.";
    // A name of blanks is missing too, even when everything after it is filled in.
    QTest::newRow("criar sem nome, com o resto") << ModoTela::criar << "  "
                                                 << "ana@exemplo.com"
                                                 << "segredo123"
                                                 << "" << Campo::nome << "Informe seu nome.";
    QTest::newRow("criar sem e-mail") << ModoTela::criar << "Ana"
                                      << ""
                                      << ""
                                      << "" << Campo::email << "Informe seu e-mail.";
    QTest::newRow("criar sem senha") << ModoTela::criar << "Ana"
                                     << "ana@exemplo.com"
                                     << ""
                                     << "" << Campo::senha << "Informe a senha.";
    QTest::newRow("recuperar sem e-mail") << ModoTela::recuperar << ""
                                          << "  "
                                          << ""
                                          << "" << Campo::email << "Informe seu e-mail.";
    // The required field of this mode is the same one that is optional when signing in, so an
    // empty invite is an error only here.
    QTest::newRow("convite vazio")
        << ModoTela::convite << ""
        << ""
        << ""
        << "   " << Campo::convite << "Cole o código ou link do convite.";
    QTest::newRow("empresa sem nome") << ModoTela::empresa << ""
                                      << ""
                                      << ""
                                      << "  " << Campo::empresa << "Informe o nome da empresa.";
  }

  void faltandoDadosNadaEEnviado() {
    QFETCH(ModoTela, modo);
    QFETCH(QString, nome);
    QFETCH(QString, email);
    QFETCH(QString, senha);
    QFETCH(QString, valor);
    QFETCH(Campo, campo);
    QFETCH(QString, mensagem);
    Banco b;
    // Without an active window hasFocus() would be false for every field, and the check below
    // would fail for the wrong reason.
    QVERIFY(QTest::qWaitForWindowActive(b.tela.get()));
    b.tela->trocar(modo);
    // The rows carry a value for all three fields, but only those the mode really shows can be
    // typed into.
    if (b.tela->editor(Campo::nome)) b.digitar(Campo::nome, nome);
    if (b.tela->editor(Campo::email)) b.digitar(Campo::email, email);
    if (b.tela->editor(Campo::senha)) b.digitar(Campo::senha, senha);
    if (modo == ModoTela::convite) b.digitar(Campo::convite, valor);
    if (modo == ModoTela::empresa) b.digitar(Campo::empresa, valor);
    // Start from another field, so that the focus has somewhere to go.
    b.achar("principal")->setFocus();
    b.enviar();
    QCOMPARE(b.mensagem(), mensagem);
    QVERIFY(!b.tela->informativo());
    // The check happens before anything is sent, so a missing field costs no request.
    QVERIFY(b.servidor.requisicoes().isEmpty());
    QVERIFY(b.tela->editor(campo)->hasFocus());
    // The field itself carries the message as its description, so a screen reader that lands on it
    // reads out the reason.
    QCOMPARE(b.tela->editor(campo)->accessibleDescription(), mensagem);
    // Nothing typed is lost.
    if (b.tela->editor(Campo::email)) QCOMPARE(b.tela->editor(Campo::email)->text(), email);
  }

  // A message about a field goes away when that field is edited, and only then.
  void mensagemDoCampoSaiAoEditar() {
    Banco b;
    b.tela->trocar(ModoTela::criar);
    // Only the name is given, so the next missing field, the e-mail, is the one the message is
    // about.
    b.digitar(Campo::nome, "Ana");
    b.enviar();
    QCOMPARE(b.mensagem(), QString("Informe seu e-mail."));
    // Another field is edited: the message stays. The edit of the e-mail below removes it,
    // together with the description on the field, although a single letter is not yet an address.
    QTest::keyClicks(b.tela->editor(Campo::convite), "C");
    QCOMPARE(b.mensagem(), QString("Informe seu e-mail."));
    QTest::keyClicks(b.tela->editor(Campo::email), "a");
    QCOMPARE(b.mensagem(), QString());
    QCOMPARE(b.tela->editor(Campo::email)->accessibleDescription(), QString());

    // A message from the service is about no field: editing keeps it.
    b.servidor.responder("POST", "/api/auth/register",
                         Resposta::json(400, QJsonObject{{"message", "E-mail já cadastrado."}}));
    // The earlier "a" is replaced, and with the password the form is complete, so this time the
    // request is sent and the message comes from the server.
    b.digitar(Campo::email, "ana@exemplo.com");
    b.digitar(Campo::senha, "segredo123");
    b.enviar();
    QCOMPARE(b.mensagem(), QString("E-mail já cadastrado."));
    QTest::keyClicks(b.tela->editor(Campo::senha), "4");
    QCOMPARE(b.mensagem(), QString("E-mail já cadastrado."));
  }

  // The invite comes with blanks and a tab around it, as pasted text often does. An empty one
  // stands for a field left alone.
  void corpoDoLoginEDoCadastro_data() {
    QTest::addColumn<ModoTela>("modo");
    QTest::addColumn<QString>("convite");
    QTest::newRow("entrar") << ModoTela::entrar << "";
    QTest::newRow("entrar com convite") << ModoTela::entrar << "  CONV-7  ";
    QTest::newRow("criar") << ModoTela::criar << "";
    QTest::newRow("criar com convite") << ModoTela::criar << "\tCONV-7 ";
  }

  void corpoDoLoginEDoCadastro() {
    QFETCH(ModoTela, modo);
    QFETCH(QString, convite);
    Banco b;
    const QString caminho = modo == ModoTela::criar ? "/api/auth/register" : "/api/auth/login";
    b.servidor.responder("POST", caminho, Resposta::json(200, respostaDeLogin()));
    b.tela->trocar(modo);
    // The blanks at the ends go and the one between the two names stays.
    if (modo == ModoTela::criar) b.digitar(Campo::nome, "  Ana Lima ");
    b.digitar(Campo::email, "  ana@exemplo.com  ");
    // Unlike the other fields, the password is neither trimmed nor taken for missing when it holds
    // just blanks; the three spaces have to arrive as they are.
    b.digitar(Campo::senha, "   "); // blanks are a password like any other
    b.digitar(Campo::convite, convite);
    b.enviar();

    const auto pedidos = b.servidor.requisicoes("POST", caminho);
    QCOMPARE(pedidos.size(), 1);
    // Both modes send e-mail and password. The name and "account_only" belong to the creation
    // alone, so the sign-in is checked for their absence.
    const QJsonObject corpo = pedidos.first().json().toObject();
    QCOMPARE(corpo.value("email").toString(), QString("ana@exemplo.com"));
    QCOMPARE(corpo.value("password").toString(), QString("   "));
    if (modo == ModoTela::criar) {
      QCOMPARE(corpo.value("name").toString(), QString("Ana Lima"));
      QCOMPARE(corpo.value("account_only"), QJsonValue(true));
    } else {
      QVERIFY(!corpo.contains("name"));
      QVERIFY(!corpo.contains("account_only"));
    }
    // Without an invite the key is left out, not sent as an empty string.
    QCOMPARE(corpo.contains("invite"), !convite.isEmpty());
    if (!convite.isEmpty()) QCOMPARE(corpo.value("invite").toString(), QString("CONV-7"));
    // The answer went to the session, which now holds the new token and reloaded.
    QCOMPARE(b.sessao->token(), QString("tok-novo"));
    // Exactly one reload: none would leave the session without its user, and a second would be a
    // wasted request.
    QCOMPARE(b.servidor.requisicoes("GET", "/api/me").size(), 1);
    QCOMPARE(b.mensagem(), QString());
  }

  void trocarDeModoLimpaSoASenhaEAMensagem() {
    Banco b;
    b.digitar(Campo::email, "ana@exemplo.com");
    // The invite is typed in as well, to show that it survives the change of mode like the e-mail
    // does.
    b.digitar(Campo::convite, "CONV-1");
    b.enviar(); // no password: a message
    QCOMPARE(b.mensagem(), QString("Informe a senha."));
    b.digitar(Campo::senha, "segredo123");
    // The eye inside the password field is its only action, so the first one is the toggle. The
    // password is made visible here so that the change of mode has something to undo.
    b.tela->editor(Campo::senha)->actions().first()->trigger();
    QVERIFY(b.tela->mostrarSenha());
    QCOMPARE(b.tela->editor(Campo::senha)->echoMode(), QLineEdit::Normal);

    // Four things are reset together: the message, the visible state, the password's text and the
    // echo mode. A password left readable would otherwise show up in the next form.
    b.tela->trocar(ModoTela::criar);
    QCOMPARE(b.mensagem(), QString());
    QVERIFY(!b.tela->mostrarSenha());
    QCOMPARE(b.tela->editor(Campo::senha)->text(), QString());
    QCOMPARE(b.tela->editor(Campo::senha)->echoMode(), QLineEdit::Password);
    QCOMPARE(b.tela->editor(Campo::email)->text(), QString("ana@exemplo.com"));
    QCOMPARE(b.tela->editor(Campo::convite)->text(), QString("CONV-1"));
    // Going back again must not lose the e-mail either: it is kept across changes and not just
    // copied once.
    b.tela->trocar(ModoTela::entrar);
    QCOMPARE(b.tela->editor(Campo::email)->text(), QString("ana@exemplo.com"));
  }

  void alternarSenha() {
    Banco b;
    QLineEdit* senha = b.tela->editor(Campo::senha);
    // The same action serves both directions. Its tooltip names what the next click will do, so it
    // changes along with the echo mode.
    const auto acoes = senha->actions();
    QCOMPARE(acoes.size(), 1);
    QCOMPARE(acoes.first()->toolTip(), QString("Mostrar senha"));
    acoes.first()->trigger();
    QCOMPARE(senha->echoMode(), QLineEdit::Normal);
    QCOMPARE(acoes.first()->toolTip(), QString("Ocultar senha"));
    acoes.first()->trigger();
    QCOMPARE(senha->echoMode(), QLineEdit::Password);
    // Asks input methods, such as on-screen keyboards, not to remember what is typed. It is
    // checked after the toggling, so changing the echo mode must not lose it.
    QVERIFY(senha->inputMethodHints() & Qt::ImhSensitiveData);
  }

  // The service may answer differently for a known and an unknown address. The screen must look
  // the same for both, or it would tell who has an account.
  void recuperarMostraSempreOTextoNeutro_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<int>("status");
    QTest::newRow("cadastrado") << "ana@exemplo.com" << 200;
    QTest::newRow("desconhecido") << "ninguem@exemplo.com" << 204;
  }

  void recuperarMostraSempreOTextoNeutro() {
    QFETCH(QString, email);
    QFETCH(int, status);
    Banco b;
    b.servidor.responder("POST", "/api/auth/forgot", Resposta::json(status, QJsonObject{}));
    b.tela->trocar(ModoTela::recuperar);
    b.digitar(Campo::email, " " + email);
    b.enviar();
    QCOMPARE(b.mensagem(), kNeutro);
    QVERIFY(b.tela->informativo());
    // The style sheet picks the colours by this property: "destaque" for information, "erro" for
    // failures. A success in error colours would pass the check of the text but not this one.
    QCOMPARE(b.achar<QLabel>("mensagem")->property("tom").toString(), QString("destaque"));
    QCOMPARE(b.tela->modo(), ModoTela::recuperar);
    const auto pedidos = b.servidor.requisicoes("POST", "/api/auth/forgot");
    QCOMPARE(pedidos.size(), 1);
    // The whole body is compared, so an extra key would fail as well as an untrimmed address.
    QCOMPARE(pedidos.first().json().toObject(), QJsonObject({{"email", email}}));
  }

  // Four kinds of failure and three ways of wording them: the service's own message, a general one
  // when it gives none, and the connection message.
  void falhasViramMensagem_data() {
    QTest::addColumn<Resposta>("resposta");
    QTest::addColumn<QString>("mensagem");
    // The person sees "message"; the "error" key holds a code that is not shown.
    QTest::newRow("erro do serviço")
        << Resposta::json(401, QJsonObject{{"message", "E-mail ou senha incorretos."},
                                           {"error", "credenciais"}})
        << "E-mail ou senha incorretos.";
    // An error with an empty body has nothing to quote, so a general sentence takes its place.
    QTest::newRow("erro sem corpo") << Resposta::texto(500, "") << "Não foi possível concluir.";
    Resposta cai;
    cai.fecharSemResposta = true;
    QTest::newRow("conexão caiu") << cai << kSemConexao;
    // The status says success, but a page instead of JSON means that something else answered, a
    // network's login page for instance. It is treated like a lost connection.
    QTest::newRow("resposta que não é JSON")
        << Resposta::texto(200, "<html>", "text/html") << kSemConexao;
  }

  void falhasViramMensagem() {
    QFETCH(Resposta, resposta);
    QFETCH(QString, mensagem);
    Banco b;
    b.servidor.responder("POST", "/api/auth/login", resposta);
    b.digitar(Campo::email, "ana@exemplo.com");
    b.digitar(Campo::senha, "errada");
    b.enviar();
    QCOMPARE(b.mensagem(), mensagem);
    QVERIFY(!b.tela->informativo());
    QCOMPARE(b.achar<QLabel>("mensagem")->property("tom").toString(), QString("erro"));
    // No kind of failure may leave a session behind, not even the answer with status 200.
    QVERIFY(!b.sessao->entrou());
    // The form keeps what was typed and is usable again.
    QCOMPARE(b.tela->editor(Campo::senha)->text(), QString("errada"));
    QVERIFY(b.tela->editor(Campo::email)->isEnabled());
    // Screen readers get the message itself, marked as an error.
    QAccessibleInterface* acessivel =
        QAccessible::queryAccessibleInterface(b.achar<QLabel>("mensagem"));
    QVERIFY(acessivel);
    QCOMPARE(acessivel->text(QAccessible::Name), mensagem);
    QCOMPARE(acessivel->text(QAccessible::Description), QString("Erro"));
  }

  void ocupadoDesativaOFormulario() {
    Banco b;
    Resposta lenta = Resposta::json(401, QJsonObject{{"message", "Não."}});
    // The delay leaves time to inspect the busy state. An immediate answer could end it before the
    // first check.
    lenta.atrasoMs = 400;
    b.servidor.responder("POST", "/api/auth/login", lenta);
    b.digitar(Campo::email, "ana@exemplo.com");
    b.digitar(Campo::senha, "x");
    b.clicar("principal");
    QVERIFY(b.tela->ocupado());
    // These are the three fields of the sign-in mode; for the others editor() would give null.
    for (Campo c : {Campo::email, Campo::senha, Campo::convite})
      QVERIFY(!b.tela->editor(c)->isEnabled());
    QVERIFY(!b.achar("principal")->isEnabled());
    QCOMPARE(b.achar("principal")->text(), QString()); // the spinner instead of the label
    QVERIFY(b.visivel("giro"));
    QVERIFY(!b.achar("google")->isEnabled());
    QVERIFY(!b.achar("criarConta")->isEnabled());
    QVERIFY(!b.achar("esqueci")->isEnabled());
    // A second submission and a mode change are ignored meanwhile.
    b.tela->enviar();
    b.tela->trocar(ModoTela::criar);
    QCOMPARE(b.tela->modo(), ModoTela::entrar);
    QTRY_VERIFY(!b.tela->ocupado());
    // The second submission was dropped and not queued: after the wait there is still a single
    // request.
    QCOMPARE(b.servidor.requisicoes("POST", "/api/auth/login").size(), 1);
    QVERIFY(!b.visivel("giro"));
    QCOMPARE(b.achar("principal")->text(), QString("Entrar"));
    QVERIFY(b.achar("principal")->isEnabled());
    QCOMPARE(b.mensagem(), QString("Não."));
  }

  void enterAvancaOuEnvia() {
    Banco b;
    QVERIFY(QTest::qWaitForWindowExposed(b.tela.get()));
    // The test follows the focus from field to field, which works only in an active window.
    b.tela->activateWindow();
    b.tela->trocar(ModoTela::criar);
    QLineEdit* nome = b.tela->editor(Campo::nome);
    nome->setFocus();
    // In a field that is not the last needed one, Enter just moves on. It checks nothing: the name
    // is empty here and no message appears.
    QTest::keyClick(nome, Qt::Key_Return);
    QVERIFY(b.tela->editor(Campo::email)->hasFocus());
    QTest::keyClick(b.tela->editor(Campo::email), Qt::Key_Return);
    QVERIFY(b.tela->editor(Campo::senha)->hasFocus());
    QVERIFY(b.servidor.requisicoes().isEmpty());
    // Enter in the password submits, although the invite field follows.
    QTest::keyClick(b.tela->editor(Campo::senha), Qt::Key_Return);
    QTRY_VERIFY(!b.tela->ocupado());
    // Nothing was typed, so the submission stops at the first missing field and takes the focus
    // back to it. The message is the proof that Enter did submit.
    QCOMPARE(b.mensagem(), QString("Informe seu nome."));
    QVERIFY(nome->hasFocus());

    // The last field of a mode submits too.
    b.servidor.responder("POST", "/api/auth/forgot", Resposta::json(200, QJsonObject{}));
    b.tela->trocar(ModoTela::recuperar);
    b.digitar(Campo::email, "ana@exemplo.com");
    // Qt::Key_Enter is the key of the number pad, while Key_Return was used above. Both have to
    // work.
    QTest::keyClick(b.tela->editor(Campo::email), Qt::Key_Enter);
    QTRY_COMPARE(b.mensagem(), kNeutro);
  }

  // At the default 1280 x 720, under the title bar, every mode fits whole with its longest
  // message: no scrolling.
  void cabeEm1280x720_data() {
    // The last two rows use a signed-in person whose address is not confirmed, because the note
    // then takes up extra room: the tallest form of those modes.
    QTest::addColumn<ModoTela>("modo");
    QTest::addColumn<bool>("comToken");
    QTest::newRow("entrar") << ModoTela::entrar << false;
    QTest::newRow("criar") << ModoTela::criar << false;
    QTest::newRow("recuperar") << ModoTela::recuperar << false;
    QTest::newRow("convite, e-mail por confirmar") << ModoTela::convite << true;
    QTest::newRow("empresa, e-mail por confirmar") << ModoTela::empresa << true;
  }

  void cabeEm1280x720() {
    QFETCH(ModoTela, modo);
    QFETCH(bool, comToken);
    // Must come before the screen is built: the title bar is drawn only if a window controller is
    // already published, and it takes part of the 720 pixels.
    ComJanela j;
    Banco b(comToken, false);
    b.tela->resize(1280, 720);
    b.tela->trocar(modo);
    mostrarMensagemLonga(b);
    QVERIFY(!b.mensagem().isEmpty());
    QCOMPARE(b.visivel("nota"), comToken);
    // Lets the layout take in the new message before the sizes are read.
    QCoreApplication::processEvents();
    auto* rolagem = b.achar<QScrollArea>("rolagem");
    // A maximum of 0 means that the content is no taller than the visible area. On failure the
    // surplus in pixels is printed.
    QVERIFY2(rolagem->verticalScrollBar()->maximum() == 0,
             qPrintable(QString::number(rolagem->verticalScrollBar()->maximum())));
    auto* form = b.achar<QWidget>("formulario");
    // The form's rectangle in the coordinates of the visible area. It has to lie wholly inside,
    // which also catches a form that is cut off without any scroll bar.
    const QRect r(form->mapTo(rolagem->viewport(), QPoint()), form->size());
    QVERIFY(rolagem->viewport()->rect().contains(r));
  }

  // A message appearing or going moves nothing of the form: its room is kept.
  void mensagemNaoMoveOFormulario_data() {
    QTest::addColumn<ModoTela>("modo");
    for (ModoTela m : {ModoTela::entrar, ModoTela::criar, ModoTela::recuperar})
      QTest::newRow(qPrintable(nomeDoModo(m))) << m;
  }

  void mensagemNaoMoveOFormulario() {
    QFETCH(ModoTela, modo);
    Banco b;
    b.tela->resize(1280, 720);
    b.tela->trocar(modo);
    QCoreApplication::processEvents();
    // Notes the height of four landmarks. A hidden or absent one gives -1, so a widget that
    // appears or vanishes counts as a change just like one that moves.
    const auto posicoes = [&b] {
      QList<int> y;
      for (const QString nome : {"titulo", "principal", "voltarLogin", "criarConta"}) {
        auto* w = b.tela->findChild<QWidget*>(nome);
        y << (w && w->isVisible() ? w->mapTo(b.tela.get(), QPoint()).y() : -1);
      }
      return y;
    };
    const QList<int> antes = posicoes();
    mostrarMensagemLonga(b);
    QVERIFY(!b.mensagem().isEmpty());
    QCoreApplication::processEvents();
    // The reference was taken without a message. It is compared with a long message here and with
    // a short one below, as either could need different room.
    QCOMPARE(posicoes(), antes);
    // And a short one, about a field.
    b.digitar(Campo::email, QString());
    b.enviar();
    QCOMPARE(b.mensagem(), QString("Informe seu e-mail."));
    QCoreApplication::processEvents();
    QCOMPARE(posicoes(), antes);
  }

  // The panel needs 910 pixels of width and 520 of height, both inclusive. Rows one short of each
  // limit show that neither is enough alone: 909 x 600 fails on width and 910 x 519 on height.
  void larguraDoPainel_data() {
    QTest::addColumn<QSize>("tamanho");
    QTest::addColumn<bool>("painel");
    QTest::newRow("909 x 600") << QSize(909, 600) << false;
    QTest::newRow("910 x 600") << QSize(910, 600) << true;
    QTest::newRow("910 x 519") << QSize(910, 519) << false;
    QTest::newRow("910 x 520") << QSize(910, 520) << true;
    QTest::newRow("400 x 700") << QSize(400, 700) << false;
  }

  void larguraDoPainel() {
    QFETCH(QSize, tamanho);
    QFETCH(bool, painel);
    Banco b;
    b.tela->resize(tamanho);
    QCoreApplication::processEvents();
    QCOMPARE(b.tela->comPainel(), painel);
    QCOMPARE(b.visivel("painelVoz"), painel);
    auto* form = b.achar<QWidget>("formulario");
    // The form stops growing at 396 pixels, however wide the screen is.
    QVERIFY(form->width() <= 396);
    const QRect noConteudo(form->mapTo(b.tela.get(), QPoint()), form->size());
    if (painel) {
      // 10 shares of the width for the panel, 11 for the form.
      QCOMPARE(b.achar<QWidget>("painelVoz")->width(), qRound(tamanho.width() * 10.0 / 21));
      QVERIFY(noConteudo.left() >= b.achar<QWidget>("painelVoz")->width());
    } else {
      // Narrow screens get smaller side margins: at 400 pixels the form keeps 20 on each side,
      // while at 909 it keeps 36.
      const int lateral = tamanho.width() < 440 ? 20 : 36;
      QVERIFY(noConteudo.left() >= lateral);
      QVERIFY(noConteudo.right() <= tamanho.width() - lateral);
    }
    // The brand mark heads the form only without the panel.
    QCOMPARE(b.visivel("marcaForm"), !painel);
  }

  // The side panel's headline: 9 % of the height or 12.4 % of the width, and smaller only when
  // the two lines would not fit beside the insets or under the brand mark.
  void tamanhoDaManchete_data() {
    // The first three rows keep the basic size: 610 x 800 gives min(72, 75.64) = 72, 433 x 520
    // gives 46.8 and 300 x 1400 gives 37.2, where the width decides. For 700 x 70 it would be 6.3,
    // but the height left over is too small for two such lines.
    QTest::addColumn<QSizeF>("painel");
    QTest::addColumn<bool>("reduzida");
    QTest::newRow("alto") << QSizeF(610, 800) << false;
    QTest::newRow("mínimo") << QSizeF(433, 520) << false;
    QTest::newRow("estreito e alto") << QSizeF(300, 1400) << false;
    QTest::newRow("sem altura para as linhas") << QSizeF(700, 70) << true;
  }

  void tamanhoDaManchete() {
    QFETCH(QSizeF, painel);
    QFETCH(bool, reduzida);
    const double base = std::min(0.09 * painel.height(), 0.124 * painel.width());
    const double tamanho = entrada::tamanhoDaManchete(painel);
    // The half pixel demands a real reduction and not a difference from rounding.
    if (reduzida)
      QVERIFY(tamanho < base - 0.5);
    else
      QCOMPARE(tamanho, base);
    // The text is measured again here with the resulting size, so the limits are checked on what
    // would be drawn and not by repeating the function's own sum.
    const QFontMetricsF m(visual::fonteFixa(tamanho, 800, -2.6));
    const double largura =
        std::max(m.horizontalAdvance("Sua equipe,"), m.horizontalAdvance("em sintonia."));
    // The wider of the two lines may take at most 78 % of the panel's width, with half a pixel of
    // tolerance.
    QVERIFY(largura <= painel.width() * 0.78 + 0.5);
    // What remains for the lines after three shares of the height and 42 fixed pixels. At 70
    // pixels this is 70 x 0.70 - 42 = 7, and two lines of 1.03 times the size then allow about 3.6
    // instead of 6.3.
    const double livre = painel.height() * (1 - 0.09 - 0.09 - 0.12) - 42;
    // The floor of 2.1 keeps the limit meaningful when the space left is almost nothing or
    // negative: it is roughly two lines at size 1.
    QVERIFY(2 * 1.03 * tamanho <= std::max(livre, 2.1) + 0.5);
  }

  void googleEntraComOConvite() {
    Banco b;
    // The simulated browser comes back on its own by default, so scripting the exchange of the
    // code is all that a whole sign-in needs.
    b.servidor.responder("POST", "/api/auth/google", Resposta::json(200, respostaDeLogin()));
    b.digitar(Campo::convite, "  CONV-9 ");
    b.clicar("google"); // no e-mail needed
    QTRY_VERIFY(!b.tela->ocupado());
    QCOMPARE(b.mensagem(), QString());
    // The browser is opened once, and once is also the number of exchanges checked below.
    QCOMPARE(b.navegador.paginas.size(), 1);
    const auto trocas = b.servidor.requisicoes("POST", "/api/auth/google");
    QCOMPARE(trocas.size(), 1);
    // The invite is sent with the exchange, trimmed like in the other two ways of signing in.
    QCOMPARE(trocas.first().json().toObject().value("invite").toString(), QString("CONV-9"));
    QCOMPARE(b.sessao->token(), QString("tok-novo"));
    // The object of the attempt lives only while the attempt does. The tests that need its port
    // have to read it earlier.
    QVERIFY(b.tela->google() == nullptr);
  }

  void googleEmAndamentoECancelar() {
    Banco b;
    b.navegador.volta = false; // the person is still in the browser
    b.clicar("google");
    // The pending timer is the time limit of the attempt. Once it is set, the screen is waiting
    // for the browser, which makes it a dependable point to go on from.
    QTRY_COMPARE(b.relogio.pendentes(), 1);
    QVERIFY(b.tela->google());
    // Noted now, because after the cancelling there is no attempt left to ask.
    const quint16 porta = b.tela->google()->porta();
    QVERIFY(porta > 0);
    // While the browser is open only "Cancelar" can be used, and no spinner hides the label.
    QVERIFY(b.visivel("cancelar"));
    QVERIFY(b.achar("cancelar")->isEnabled());
    // One line says where the sign-in goes on.
    QVERIFY(b.visivel("esperaGoogle"));
    QCOMPARE(b.achar<QLabel>("esperaGoogle")->text(),
             QString("Continue no navegador para concluir o login."));
    QVERIFY(!b.visivel("copiarLink"));
    QVERIFY(!b.achar("principal")->isEnabled());
    // Different from a normal submission, where the spinner takes the label's place: the wait may
    // last as long as the person stays in the browser.
    QCOMPARE(b.achar("principal")->text(), QString("Entrar"));
    QVERIFY(!b.visivel("giro"));
    QVERIFY(!b.achar("google")->isEnabled());
    QVERIFY(!b.tela->editor(Campo::email)->isEnabled());

    b.clicar("cancelar");
    QTRY_VERIFY(!b.tela->ocupado());
    // Cancelling is the person's own choice, so it leaves no message behind.
    QCOMPARE(b.mensagem(), QString());
    QVERIFY(!b.visivel("cancelar"));
    QVERIFY(!b.visivel("esperaGoogle"));
    QVERIFY(b.tela->editor(Campo::email)->isEnabled());
    QVERIFY(b.achar("principal")->isEnabled());
    // The address that the browser would return to has to be closed as well. A connection that
    // still succeeded would mean that the listener outlived the attempt.
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, porta);
    QVERIFY(!s.waitForConnected(2000));
  }

  // No browser could be opened: the link is offered to copy and the sign-in keeps waiting for
  // the browser the person opens it in.
  void googleSemNavegador() {
    // In this case the attempt goes on after the browser fails to start: the screen stays busy and
    // can still be cancelled, and only the way to reach the page changes.
    Banco b;
    b.servidor.responder("POST", "/api/auth/google", Resposta::json(200, respostaDeLogin()));
    // The opening itself fails, unlike "volta", which concerns the coming back.
    b.navegador.inicia = false;
    b.clicar("google");
    QTRY_VERIFY(b.visivel("copiarLink"));
    QCOMPARE(
        b.achar<QLabel>("esperaGoogle")->text(),
        QString("Não foi possível abrir o navegador. Copie o link e abra-o no seu navegador."));
    QVERIFY(b.visivel("cancelar"));
    // The copy button takes the place of the Google button, which would be useless while the
    // attempt is running.
    QVERIFY(!b.visivel("google"));
    QVERIFY(b.tela->ocupado());
    QCOMPARE(b.mensagem(), QString());

    b.clicar("copiarLink");
    const QString link = QGuiApplication::clipboard()->text();
    // The copied link must be the very page that failed to open. It carries the challenge of this
    // attempt, so a newly made one would not match what the screen is waiting for.
    QCOMPARE(link, b.navegador.paginas.value(0).toString());
    QVERIFY(link.contains("/auth/google/abrir?code_challenge="));
    // Copying is not the end: the screen goes on listening.
    QVERIFY(b.tela->ocupado());

    // A second simulated browser plays the one in which the person pastes the link. Its return
    // reaches the first attempt and completes it, though the screen never opened that browser.
    plataforma::NavegadorSimulado outro;
    QVERIFY(teste::aguardar(outro.abrir(QUrl(link))));
    QTRY_VERIFY(!b.tela->ocupado());
    QCOMPARE(b.mensagem(), QString());
    QCOMPARE(b.sessao->token(), QString("tok-novo"));
  }

  // When the browser comes back, the window comes to the front again.
  void googleTrazAJanelaDeVolta() {
    // The window controller comes first, so that it is already published when the screen looks for
    // a window to bring back.
    plataforma::ArmazemMemoria armazem;
    Preferencias prefs(&armazem);
    nucleo::RelogioManual relogio;
    Janela::Plataforma p;
    auto* gerenciador = new plataforma::GerenciadorJanelaMemoria;
    p.janela.reset(gerenciador);
    p.bandeja = std::make_unique<plataforma::BandejaMemoria>();
    p.inicio = std::make_unique<plataforma::InicioSistemaMemoria>();
    Janela janela(prefs, std::move(p), relogio);
    janela.iniciar({});

    Banco b;
    b.servidor.responder("POST", "/api/auth/google", Resposta::json(200, respostaDeLogin()));
    b.navegador.volta = false;
    b.clicar("google");
    QTRY_COMPARE(b.relogio.pendentes(), 1); // waiting for the browser
    // The person went to the browser; the window went behind it, or down to the taskbar.
    gerenciador->minimizar();
    gerenciador->focada = false;
    QCoreApplication::processEvents();
    // Still in the background after a round of events, so what raises it below is the browser's
    // return and not the wait itself.
    QVERIFY(!gerenciador->focada);

    plataforma::NavegadorSimulado navegador;
    QVERIFY(teste::aguardar(navegador.abrir(b.navegador.paginas.value(0))));
    // Raising is checked before the end of the attempt is awaited. Afterwards the window has to be
    // restored from the taskbar as well, because a minimised one may have the focus without being
    // seen.
    QTRY_VERIFY(gerenciador->focada);
    QVERIFY(!gerenciador->minimizada());
    QVERIFY(gerenciador->visivel());
    QTRY_VERIFY(!b.tela->ocupado());
  }

  // Two endings without a usable code: nobody comes back in time, or the browser returns without
  // one. Each has its own message, unlike cancelling, which has none.
  void googleFalhas_data() {
    QTest::addColumn<bool>("expira");
    QTest::addColumn<QString>("mensagem");
    QTest::newRow("expirou") << true << "O login com Google expirou. Tente de novo.";
    QTest::newRow("sem código") << false << "O login com Google não voltou ao aplicativo.";
  }

  void googleFalhas() {
    QFETCH(bool, expira);
    QFETCH(QString, mensagem);
    Banco b;
    // The attempts above start from the sign-in mode; this one starts from the account creation,
    // which has the same button.
    b.tela->trocar(ModoTela::criar);
    if (expira) {
      b.navegador.volta = false;
      b.clicar("google");
      QTRY_COMPARE(b.relogio.pendentes(), 1);
      // Jumps to the time limit of the attempt. The timer has to be pending already, or there
      // would be nothing for the jump to set off.
      b.relogio.avancar(90s);
    } else {
      b.navegador.codigo.clear(); // Google said no: the state is right, the code missing
      b.clicar("google");
    }
    QTRY_VERIFY(!b.tela->ocupado());
    QCOMPARE(b.mensagem(), mensagem);
    // Without a code there is nothing to exchange, so the service is not asked.
    QVERIFY(b.servidor.requisicoes("POST", "/api/auth/google").isEmpty());
    if (!expira) {
      // The person's browser also needs an ending: it is sent to the page for a cancelled sign-in.
      // It gets there on its own time, hence the wait.
      QTRY_VERIFY(!b.navegador.destino.isEmpty());
      QVERIFY(b.navegador.destino.endsWith("/auth/google/cancelado"));
    }
  }

  void sairDaTelaDuranteOGoogle() {
    auto b = std::make_unique<Banco>();
    b->navegador.volta = false;
    b->clicar("google");
    QTRY_COMPARE(b->relogio.pendentes(), 1);
    const quint16 porta = b->tela->google()->porta();
    // Only the screen is destroyed; the session, the clock and the server live on, as they do in
    // the program. The attempt is still suspended at this point and must not touch the screen when
    // it ends.
    b->tela.reset(); // the root view replaced the screen
    // Gives the abandoned attempt the chance to wind down before its leftovers are looked for.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, porta);
    QVERIFY(!s.waitForConnected(2000));
    // The time limit was withdrawn too. A timer left behind would go off later for a screen that
    // no longer exists.
    QCOMPARE(b->relogio.pendentes(), 0);
  }

  void conviteParaQuemNaoTemEmpresa() {
    Banco b(true, false);
    QVERIFY(b.sessao->entrou());
    // Signed in without a company, the screen opens directly in the invite mode, with no change
    // asked for.
    QCOMPARE(b.tela->modo(), ModoTela::convite);
    QVERIFY(b.visivel("nota"));
    auto* nota = b.achar<QWidget>("nota");
    QCOMPARE(nota->findChild<QLabel*>()->text(),
             QString("Confira seu e-mail para confirmar a conta."));
    // A note of the form, not of a field: above the fields, in a block of its own (its tinted
    // background and accent bar), and not in the colours of the error message.
    const int yNota = nota->mapTo(b.tela.get(), QPoint()).y();
    QVERIFY(yNota + nota->height() <=
            b.tela->editor(Campo::convite)->mapTo(b.tela.get(), QPoint()).y());
    // Together with the check above this places the note between the subtitle and the first field.
    QVERIFY(yNota > b.achar<QLabel>("subtitulo")->mapTo(b.tela.get(), QPoint()).y());
    QVERIFY(nota->findChild<QLabel*>()->property("tom").toString().isEmpty());
    const QImage imagem = nota->grab().toImage();
    // Three samples at half the note's height: 1 pixel from its left edge for the bar, 3 from its
    // right edge for the tinted block, and 8 to the left of it for the page. The bar has to differ
    // from the block and the block from the page; the exact colours are left to the theme.
    const QColor barra = imagem.pixelColor(1, nota->height() / 2);
    const QColor bloco = imagem.pixelColor(nota->width() - 3, nota->height() / 2);
    const QColor pagina = b.tela->grab().toImage().pixelColor(
        nota->mapTo(b.tela.get(), QPoint(-8, nota->height() / 2)));
    QVERIFY2(barra != bloco && bloco != pagina,
             qPrintable(barra.name() + bloco.name() + pagina.name()));
    QVERIFY(b.visivel("criarEmpresa"));
    QVERIFY(b.visivel("sair"));
    QVERIFY(!b.visivel("criarConta"));
    // Going back to the sign-in is no way out for someone signed in; signing out takes its place.
    QVERIFY(!b.visivel("voltarLogin"));

    // The id is a number here and a string in the list below. The session has to end with the
    // string "77" in both cases, or it would not find its company in the list.
    b.servidor.responder("POST", "/api/invites/accept",
                         Resposta::json(200, QJsonObject{{"id", 77}, {"name", "Acme"}}));
    // Replaces the answer scripted by the constructor. It has to be ready before the submission,
    // because accepting an invite is followed by a reload.
    b.servidor.responder(
        "GET", "/api/me",
        me(false, QJsonArray{QJsonObject{{"id", "77"}, {"name", "Acme"}, {"shared", true}}}));
    // A whole link is accepted in place of a code. It is only trimmed and then sent as it is;
    // taking it apart is left to the service.
    b.digitar(Campo::convite, " https://app.corvale.com.br/convite/XYZ ");
    b.enviar();
    QCOMPARE(b.mensagem(), QString());
    const auto aceites = b.servidor.requisicoes("POST", "/api/invites/accept");
    QCOMPARE(aceites.size(), 1);
    QCOMPARE(aceites.first().json().toObject(),
             QJsonObject({{"token", "https://app.corvale.com.br/convite/XYZ"}}));
    QCOMPARE(b.servidor.requisicoes("GET", "/api/me").size(), 1);
    QCOMPARE(b.sessao->org(), QString("77"));
  }

  void criarEmpresaESair() {
    // The address is confirmed this time, so the note must be missing.
    Banco b(true, true);
    QVERIFY(!b.visivel("nota"));
    b.clicar("criarEmpresa");
    QCOMPARE(b.tela->modo(), ModoTela::empresa);
    // The two modes lead to each other: the invite offers to create a company, and this one offers
    // to use an invite.
    QVERIFY(b.visivel("entrarComConvite"));
    b.servidor.responder("POST", "/api/orgs", Resposta::json(201, QJsonObject{{"id", "o5"}}));
    b.digitar(Campo::empresa, "  Padaria Lima  ");
    b.enviar();
    const auto criadas = b.servidor.requisicoes("POST", "/api/orgs");
    QCOMPARE(criadas.size(), 1);
    QCOMPARE(criadas.first().json().toObject(), QJsonObject({{"name", "Padaria Lima"}}));
    // The id comes from the answer to the creation: the scripted /api/me still lists no company.
    QCOMPARE(b.sessao->org(), QString("o5"));

    b.clicar("sair");
    // The request to sign out is answered later, so the state is polled and not compared at once.
    QTRY_VERIFY(!b.sessao->entrou());
    QCOMPARE(b.servidor.requisicoes("POST", "/api/auth/logout").size(), 1);
  }

  // The root view with this screen as its sign-in screen: signing in moves on to the company's
  // main screen, or to a fresh sign-in screen in the invite mode for someone without a company.
  void naRaiz_data() {
    QTest::addColumn<bool>("comEmpresa");
    QTest::newRow("com empresa") << true;
    QTest::newRow("sem empresa") << false;
  }

  void naRaiz() {
    QFETCH(bool, comEmpresa);
    ServidorTeste servidor;
    plataforma::ArmazemMemoria armazem;
    plataforma::CofreMemoria cofre;
    nucleo::RelogioManual relogio;
    Preferencias prefs(&armazem);
    // Set up by hand and not through a Banco, because the root view has to create the sign-in
    // screen itself.
    Sessao sessao(&armazem, &cofre, servidor.url().toString(), &relogio, nullptr);
    apoio::ContextoTeste ctx(sessao, prefs, relogio);
    teste::aguardar(sessao.abrir());
    const QJsonArray empresas =
        comEmpresa ? QJsonArray{QJsonObject{{"id", "o1"}, {"name", "Acme"}, {"shared", true}}}
                   : QJsonArray{};
    // The answer names a company only in the first row, in step with the list that /api/me gives
    // afterwards.
    servidor.responder("POST", "/api/auth/login",
                       Resposta::json(200, respostaDeLogin(comEmpresa ? QJsonObject{{"id", "o1"}}
                                                                      : QJsonValue())));
    servidor.responder("GET", "/api/me", me(true, empresas));

    Telas telas = Telas::provisorias();
    telas.entrada = [](const Contexto& c, bool) -> QWidget* { return new EntradaTela(c); };
    telas.inicio = [](const Contexto& c) -> QWidget* {
      auto* l = new QLabel("inicio " + c.sessao.org());
      l->setObjectName("inicio");
      return l;
    };
    CorvaleEnterprise raiz(ctx.contexto, telas);
    raiz.resize(1100, 700);
    raiz.show();

    // A QPointer turns null when its object is deleted, so the replacement of the screen can be
    // awaited without touching a dead one.
    QPointer<EntradaTela> primeira = qobject_cast<EntradaTela*>(raiz.tela());
    QVERIFY(primeira);
    QCOMPARE(primeira->modo(), ModoTela::entrar);
    QTest::keyClicks(primeira->editor(Campo::email), "ana@exemplo.com");
    QTest::keyClicks(primeira->editor(Campo::senha), "segredo123");
    // The screen is deleted as a result of its own submission, while that coroutine is still
    // ending. Submitting with the key covers the path in which the event comes from a field of the
    // dying screen.
    QTest::keyClick(primeira->editor(Campo::senha), Qt::Key_Return);
    QTRY_VERIFY(!primeira); // replaced while its submission was still winding down

    if (comEmpresa) {
      QCOMPARE(raiz.tela()->objectName(), QString("inicio"));
      QCOMPARE(sessao.org(), QString("o1"));
    } else {
      // The root view builds a new screen instead of changing the mode of the old one, and the new
      // one finds the invite mode from the state of the session.
      auto* nova = qobject_cast<EntradaTela*>(raiz.tela());
      QVERIFY(nova);
      QCOMPARE(nova->modo(), ModoTela::convite);
      QVERIFY(nova->findChild<QPushButton*>("sair"));
    }
    QCOMPARE(sessao.token(), QString("tok-novo"));
  }

  // Every mode in light and dark, wide and narrow, plus the states worth seeing.
  void capturas_data() {
    QTest::addColumn<QString>("aparencia");
    QTest::newRow("claro") << "papel";
    QTest::newRow("escuro") << "grafite";
  }

  void capturas() {
    QFETCH(QString, aparencia);
    // Only a part of the file names; the look itself comes from the row.
    const QString tom = aparencia == "papel" ? "claro" : "escuro";
    usarTema(aparencia);
    const QString pasta = apoio::pastaDeCapturas();
    // Lets the layout settle and the drawings finish before the picture is taken, as otherwise a
    // half-loaded state could be saved. A file would be called, for example,
    // entrada-criar-claro-larga.png.
    const auto salvar = [&](QWidget* w, const QString& nome) {
      QCoreApplication::processEvents();
      QVERIFY(apoio::esperarDesenhos(w));
      QVERIFY(w->grab().save(pasta + "/entrada-" + nome + ".png"));
    };
    // At 1280 pixels the side panel is shown; 720 is below its limit of 910, so the brand mark
    // heads the form instead.
    for (const auto& [largura, altura, nomeLargura] :
         {std::tuple{1280, 800, QString("larga")}, std::tuple{720, 800, QString("estreita")}}) {
      Banco b;
      b.tela->resize(largura, altura);
      for (ModoTela m : {ModoTela::entrar, ModoTela::criar, ModoTela::recuperar, ModoTela::convite,
                         ModoTela::empresa}) {
        b.tela->trocar(m);
        salvar(b.tela.get(), nomeDoModo(m) + "-" + tom + "-" + nomeLargura);
      }
      // The error state is reached without the server: the e-mail is there and the password is
      // not.
      b.tela->trocar(ModoTela::entrar);
      b.digitar(Campo::email, "ana@exemplo.com");
      b.enviar();
      salvar(b.tela.get(), "erro-" + tom + "-" + nomeLargura);
    }
    {
      Banco b;
      b.tela->resize(1280, 800);
      b.navegador.volta = false;
      b.clicar("google");
      QTRY_VERIFY(b.visivel("cancelar"));
      salvar(b.tela.get(), "google-" + tom);
      // Has to end before the next state is set up, since a busy screen ignores a change of mode.
      b.clicar("cancelar");
      QTRY_VERIFY(!b.tela->ocupado());

      Resposta lenta = Resposta::json(200, QJsonObject{});
      // The request is never answered, which keeps the spinner on the screen for as long as the
      // picture takes.
      lenta.semResposta = true;
      b.servidor.responder("POST", "/api/auth/forgot", lenta);
      b.tela->trocar(ModoTela::recuperar);
      b.digitar(Campo::email, "ana@exemplo.com");
      b.clicar("principal");
      salvar(b.tela.get(), "ocupado-" + tom);
    }
    {
      // A new Banco, because the previous screen is still busy with its unanswered request.
      Banco b;
      b.servidor.responder("POST", "/api/auth/forgot", Resposta::json(200, QJsonObject{}));
      b.tela->resize(400, 760);
      b.tela->trocar(ModoTela::recuperar);
      b.digitar(Campo::email, "ana@exemplo.com");
      b.enviar();
      salvar(b.tela.get(), "recuperado-" + tom + "-400");
    }
    {
      // Signed in without a company and with the address unconfirmed: the invite mode with its
      // note.
      Banco b(true, false);
      b.tela->resize(1280, 800);
      salvar(b.tela.get(), "sem-empresa-" + tom);
    }
    // The window as it opens, 1280 x 720 under the title bar: every mode with its longest
    // message, and the Google wait with and without a browser.
    {
      // Confined to this block: the screens built above must not get a title bar, and those below
      // must.
      ComJanela j;
      for (ModoTela m : {ModoTela::entrar, ModoTela::criar, ModoTela::recuperar, ModoTela::convite,
                         ModoTela::empresa}) {
        // These two modes are meant for someone signed in. With the token they show the same
        // buttons and note as in use, and not the signed-out variant.
        const bool comToken = m == ModoTela::convite || m == ModoTela::empresa;
        Banco b(comToken, false);
        b.tela->resize(1280, 720);
        b.tela->trocar(m);
        mostrarMensagemLonga(b);
        salvar(b.tela.get(), "1280x720-" + nomeDoModo(m) + "-" + tom);
      }
      for (bool comNavegador : {true, false}) {
        Banco b;
        b.tela->resize(1280, 720);
        b.tela->trocar(ModoTela::criar);
        // The browser never returns by itself in either case, so the waiting state lasts until it
        // is cancelled below.
        b.navegador.volta = false;
        b.navegador.inicia = comNavegador;
        b.clicar("google");
        QTRY_VERIFY(b.visivel("esperaGoogle"));
        // The offer to copy the link appears only after the browser has failed to open, so it is
        // waited for. With a browser this holds at once.
        QTRY_COMPARE(b.visivel("copiarLink"), !comNavegador);
        salvar(b.tela.get(), QString("1280x720-google-") +
                                 (comNavegador ? "com-navegador-" : "sem-navegador-") + tom);
        b.clicar("cancelar");
        QTRY_VERIFY(!b.tela->ocupado());
      }
    }
    // The look belongs to the application, so the light one is restored for whatever runs next,
    // including the second row's start.
    usarTema("papel");
  }
};

// The screens, the focus and the clipboard need a full QApplication, which this macro provides.
QTEST_MAIN(TesteEntrada)
#include "teste_entrada.moc"
