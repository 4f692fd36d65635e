// The create-channel dialog with the real widgets, against the scripted server.
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "apoio/capturas.h"
#include "apoio/servidor_teste.h"
#include "canais/criar.h"
#include "telas/config_comum.h"
#include "tema.h"
#include "visual/estilo.h"

using apoio::Resposta;
using apoio::ServidorTeste;
using canais::Catalogo;
using canais::CriarCanal;

namespace {

// Builds a version 2 catalog with one text channel, one voice room and two access options. The
// argument is pasted in as raw JSON, so it must be a complete array such as ["voice"].
Catalogo catalogo(const char* criaveis = R"(["text","voice"])") {
  const QByteArray json = QByteArray(R"({"channels_version":2,
      "channels":[{"id":"1","name":"Geral","can":["read","write"]}],
      "voice_channels":[{"id":"2","name":"Sala","can":["join"]}],
      "access_options":[{"id":"todos","name":"Todos da empresa"},
                        {"id":"gestores","name":"Somente donos e administradores da empresa toda"}],
      "can_create":)") + criaveis +
                          "}";
  // The result is dereferenced without a check, so an edit to the JSON above must keep it readable
  // by Catalogo::ler.
  return *Catalogo::ler(QJsonDocument::fromJson(json).object());
}

// What became of one dialog. It is shared between the test and the coroutine, so it stays valid
// whichever of them finishes first.
struct Fim {
  bool pronto = false;
  bool criado = false;
  QList<int> falhas;
};
// Waits for the dialog and records its result. The parameters are taken by value because the
// coroutine outlives the call that started it, and references to the caller's temporaries would
// dangle.
QCoro::Task<> abrir(QWidget* janela, canais::CanaisApi api, Catalogo c, QString tipo,
                    CriarCanal::Falha falha, std::shared_ptr<Fim> fim) {
  const bool criado = co_await CriarCanal::abrir(janela, api, c, tipo, std::move(falha));
  // Stored before pronto, so a test that sees pronto can rely on criado.
  fim->criado = criado;
  fim->pronto = true;
}

} // namespace

class TesteCriar : public QObject {
  Q_OBJECT
  std::unique_ptr<QWidget> janela;
  ServidorTeste s;

  // Looked up afresh on each call, and null when no dialog is in the window.
  CriarCanal* form() { return janela->findChild<CriarCanal*>(); }
  QLineEdit* nome() { return form()->findChild<QLineEdit*>(); }
  QComboBox* combo(const QString& nomeAcessivel) {
    for (QComboBox* c : form()->findChildren<QComboBox*>())
      if (c->accessibleName() == nomeAcessivel) return c;
    return nullptr;
  }
  // Searches the whole window by exact caption. The caption changes while saving, so the same
  // button answers to "Criar" before the click and to "Criando…" during the request.
  QPushButton* botao(const QString& texto) {
    for (QPushButton* b : janela->findChildren<QPushButton*>())
      if (b->text() == texto) return b;
    return nullptr;
  }
  // Opens the dialog and returns at once with its outcome record. A QCoro task starts running when
  // called, so the form already exists on return, and the coroutine goes on after the task object
  // is dropped.
  std::shared_ptr<Fim> abrirDialogo(Catalogo c = catalogo(), QString tipo = "text") {
    auto fim = std::make_shared<Fim>();
    abrir(
        janela.get(),
        canais::CanaisApi(Api(s.url().toString(), "t", &nucleo::Relogio::real()), "o"), c, tipo,
        [fim](const ErroApi& e) { fim->falhas.append(e.status); }, fim);
    return fim;
  }

private Q_SLOTS:
  void initTestCase() { visual::aplicarTema(tema::temaDe(tema::aparencia("sistema"))); }
  // Each test gets a fresh window and a server with no recorded requests. The exposure wait comes
  // before the tests that depend on focus and typing.
  void init() {
    janela = std::make_unique<QWidget>();
    janela->resize(900, 640);
    janela->show();
    QVERIFY(QTest::qWaitForWindowExposed(janela.get()));
    s.limpar();
    // The default answer is a successful creation; tests of refusal or silence register another
    // one for the same route.
    s.responder("POST", "/api/orgs/o/channels", Resposta::json(201, QJsonObject{{"id", "9"}}));
  }
  // Some tests end with the dialog still open; destroying the window takes it along.
  void cleanup() { janela.reset(); }

  // Covers trimming, case and group: three spaces count as no name, " gERAL " equals "Geral", and
  // "sala" clashes with "Sala" when the type is voice.
  void validacao_data() {
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<bool>("escolheAcesso");
    QTest::addColumn<QString>("erro");
    QTest::newRow("so espacos") << "Texto"
                                << "   " << true << "Informe o nome.";
    QTest::newRow("repetido sem caixa") << "Texto"
                                        << " gERAL " << true << "Este nome já existe neste grupo.";
    QTest::newRow("sem acesso") << "Texto"
                                << "novo" << false << "Escolha quem terá acesso.";
    QTest::newRow("repetido em voz") << "Voz"
                                     << "sala" << true << "Este nome já existe neste grupo.";
  }
  void validacao() {
    QFETCH(QString, tipo);
    QFETCH(QString, texto);
    QFETCH(bool, escolheAcesso);
    QFETCH(QString, erro);
    auto fim = abrirDialogo();
    QVERIFY(form());
    // Focus may arrive after the dialog opens, hence the retry; the name field must get it without
    // a click.
    QTRY_COMPARE(QApplication::focusWidget(), nome());
    combo("Tipo")->setCurrentText(tipo);
    QTest::keyClicks(nome(), texto);
    // Left alone, the access choice stays at no selection, which is what the "sem acesso" row
    // needs.
    if (escolheAcesso) combo("Quem pode acessar")->setCurrentIndex(0);
    botao("Criar")->click();
    QCOMPARE(form()->erro(), erro);
    // These errors are found in the form itself: nothing is sent and the dialog stays open.
    QVERIFY(s.requisicoes().isEmpty());
    QVERIFY(!fim->pronto);
  }

  // A name taken among text channels is free among voice rooms.
  void mesmoNomeEmOutroGrupo() {
    auto fim = abrirDialogo();
    combo("Tipo")->setCurrentText("Voz");
    QTest::keyClicks(nome(), "Geral");
    combo("Quem pode acessar")->setCurrentIndex(1);
    botao("Criar")->click();
    QTRY_VERIFY(fim->pronto);
    QVERIFY(fim->criado);
    // The request carries ids, not labels: "Voz" becomes "voice", and index 1 of the access list
    // becomes "gestores".
    QCOMPARE(s.requisicoes().at(0).json().toObject(),
             (QJsonObject{{"name", "Geral"}, {"kind", "voice"}, {"access_id", "gestores"}}));
  }

  void soOsTiposPermitidos() {
    // The dialog is asked for a text channel that the catalog does not allow, so the type list
    // must hold just the voice entry.
    abrirDialogo(catalogo(R"(["voice"])"), "text");
    QComboBox* tipos = combo("Tipo");
    QCOMPARE(tipos->count(), 1);
    QCOMPARE(tipos->itemText(0), QString("Voz"));
    // No access option is preselected, so the person has to choose who gets in.
    QCOMPARE(combo("Quem pode acessar")->currentIndex(), -1);
  }

  void quarentaCaracteres() {
    abrirDialogo();
    // The field stops at 40 characters, so the last five of the 45 typed are dropped.
    QTest::keyClicks(nome(), QString(45, 'x'));
    QCOMPARE(nome()->text().size(), 40);
  }

  // While it saves nothing closes the dialog; the service's refusal shows, and the form stays.
  void salvandoTravaEFalhaMostra() {
    Resposta lenta =
        Resposta::json(409, QJsonObject{{"message", "Este nome já existe neste grupo."}});
    // The delay keeps the request open long enough to check the saving state below.
    lenta.atrasoMs = 300;
    s.responder("POST", "/api/orgs/o/channels", lenta);
    auto fim = abrirDialogo();
    QTest::keyClicks(nome(), "financeiro");
    combo("Quem pode acessar")->setCurrentIndex(0);
    botao("Criar")->click();
    // Checked straight after the click with no wait, so the saving state must be set within the
    // click itself.
    QVERIFY(form()->salvando());
    QVERIFY(botao("Criando…"));
    QVERIFY(!botao("Criando…")->isEnabled());
    QVERIFY(!nome()->isEnabled());
    janela->grab().save(apoio::captura("criar-canal-criando"));
    auto* dialogo = janela->findChild<telas::Dialogo*>();
    // Both ways out, Escape and a click near the dialog's corner, are tried while the request is
    // still pending.
    QTest::keyClick(dialogo, Qt::Key_Escape);
    QTest::mouseClick(dialogo, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!fim->pronto);
    QTRY_VERIFY(!form()->salvando());
    QCOMPARE(form()->erro(), QString("Este nome já existe neste grupo."));
    // The failure callback ran exactly once, with the HTTP status, besides the text shown in the
    // form.
    QCOMPARE(fim->falhas, QList<int>{409});
    QVERIFY(nome()->isEnabled());
    janela->grab().save(apoio::captura("criar-canal-erro"));
    // A click outside never closes it; Escape does once nothing runs.
    QTest::mouseClick(dialogo, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!fim->pronto);
    QTest::keyClick(dialogo, Qt::Key_Escape);
    QTRY_VERIFY(fim->pronto);
    // Leaving by Escape ends the coroutine with false, so the caller can tell it from a creation.
    QVERIFY(!fim->criado);
  }

  void semRespostaPedeConferir() {
    Resposta cai;
    // The connection closes with no answer, so the client cannot know whether the channel was
    // created. The form therefore asks the person to look at the list first, since a blind retry
    // could meet its own channel.
    cai.fecharSemResposta = true;
    s.responder("POST", "/api/orgs/o/channels", cai);
    abrirDialogo();
    QTest::keyClicks(nome(), "novo");
    combo("Quem pode acessar")->setCurrentIndex(0);
    botao("Criar")->click();
    QTRY_COMPARE(form()->erro(), QString("Confira a lista antes de tentar novamente."));
  }
};

QTEST_MAIN(TesteCriar)
#include "teste_criar.moc"
