// The colleague picker with the real widgets, against the scripted server.
#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "apoio/capturas.h"
#include "apoio/servidor_teste.h"
#include "canais/mensagens.h"
#include "telas/config_comum.h"
#include "tema.h"
#include "visual/estilo.h"

using apoio::Resposta;
using apoio::ServidorTeste;
using canais::Membro;

namespace {

// Each member covers one case: Ana has the id escolher() passes as the current user, Carla is an
// admin with her own role name, and Elisa's name holds an ampersand and a tag that must stay plain
// text.
const char* kMembros = R"({"members":[
  {"user_id":"1","name":"Ana Souza","role":"owner"},
  {"user_id":"2","name":"Bruno Lima","role":"admin"},
  {"user_id":"3","name":"Carla Mendes","role":"admin","role_name":"Financeiro"},
  {"user_id":"4","name":"Diego Rocha","role":"member"},
  {"user_id":"5","name":"Elisa &Nunes <img src=x>","role":"member"}]})";

// The picker's task, run beside the test's own driving of the dialog.
struct Escolha {
  // Set only after the picker returns, so a true value with an empty membro means closed without a
  // choice, not still open.
  bool pronto = false;
  std::optional<Membro> membro;
};
// Parameters are taken by value because the coroutine outlives the call. It runs at once up to its
// first suspension and goes on after the caller drops the task.
QCoro::Task<> escolher(QWidget* janela, canais::CanaisApi api, QSet<QString> excluir,
                       std::shared_ptr<Escolha> e) {
  e->membro = co_await canais::escolherPessoa(janela, api, QStringLiteral("1"), excluir);
  e->pronto = true;
}

QStringList nomes(QListView* lista) {
  QStringList s;
  for (int i = 0; i < lista->model()->rowCount(); ++i)
    s.append(lista->model()->index(i, 0).data().toString());
  return s;
}

} // namespace

class TestePessoas : public QObject {
  Q_OBJECT
  std::unique_ptr<QWidget> janela;
  ServidorTeste s;

  // Looked up afresh on each call, since the dialog exists only while a picker is open; lista()
  // and busca() dereference the result, so call them only then.
  telas::Dialogo* dialogo() { return janela->findChild<telas::Dialogo*>(); }
  QListView* lista() { return dialogo()->findChild<QListView*>(); }
  QLineEdit* busca() { return dialogo()->findChild<QLineEdit*>(); }
  // Needs an exact match on a label that is really on screen, which is why init() shows the parent
  // window first.
  bool mostra(const QString& texto) {
    for (QLabel* l : dialogo()->findChildren<QLabel*>())
      if (l->isVisible() && l->text() == texto) return true;
    return false;
  }
  std::shared_ptr<Escolha> abrir(QSet<QString> excluir = {}) {
    auto e = std::make_shared<Escolha>();
    escolher(janela.get(),
             canais::CanaisApi(Api(s.url().toString(), "t", &nucleo::Relogio::real()), "o"),
             excluir, e);
    return e;
  }

private Q_SLOTS:
  void initTestCase() { visual::aplicarTema(tema::temaDe(tema::aparencia("sistema"))); }
  void init() {
    janela = std::make_unique<QWidget>();
    janela->resize(900, 640);
    janela->show();
    QVERIFY(QTest::qWaitForWindowExposed(janela.get()));
    // The default answer; a test that needs another one replaces it before calling abrir().
    s.responder("GET", "/api/orgs/o",
                Resposta::json(200, QJsonDocument::fromJson(kMembros).object()));
  }
  void cleanup() { janela.reset(); }

  void listaSemEuNemExcluidosEEscolheComClique() {
    // Id 4 is excluded and id 1 is the user, so ids 2, 3 and 5 remain.
    auto e = abrir({"4"});
    QVERIFY(dialogo());
    QCOMPARE(dialogo()->titulo()->text(), QStringLiteral("Equipe"));
    QCOMPARE(busca()->placeholderText(), QStringLiteral("Buscar por nome ou cargo"));
    QTRY_VERIFY(lista()->isVisible());
    QAbstractItemModelTester tester(lista()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(nomes(lista()),
             (QStringList{"Bruno Lima", "Carla Mendes", "Elisa &Nunes <img src=x>"}));
    // The server is shared by all tests; this one is the first to open the picker, so a single
    // load is expected.
    QCOMPARE(s.requisicoes("GET", "/api/orgs/o").size(), 1);
    janela->grab().save(apoio::captura("pessoas-lista"));

    // visualRect() is in viewport coordinates, so the click goes to the viewport. Row 1 of the
    // filtered list is Carla, id 3.
    const QRect linha = lista()->visualRect(lista()->model()->index(1, 0));
    QTest::mouseClick(lista()->viewport(), Qt::LeftButton, {}, linha.center());
    QTRY_VERIFY(e->pronto);
    QCOMPARE(e->membro->usuario, QStringLiteral("3"));
  }

  // The role label takes part in the search: "adm" finds administrators without a custom role.
  void buscaPorNomeECargo_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QStringList>("esperados");
    // Leading spaces and case are ignored. Carla is an admin too, but her label is "Financeiro",
    // so only Bruno matches.
    QTest::newRow("papel") << "  ADM" << QStringList{"Bruno Lima"};
    QTest::newRow("cargo proprio") << "finan" << QStringList{"Carla Mendes"};
    QTest::newRow("nome") << "rocha" << QStringList{"Diego Rocha"};
    QTest::newRow("membro") << "membro" << QStringList{"Diego Rocha", "Elisa &Nunes <img src=x>"};
  }
  void buscaPorNomeECargo() {
    QFETCH(QString, texto);
    QFETCH(QStringList, esperados);
    abrir();
    QTRY_VERIFY(lista()->isVisible());
    QTest::keyClicks(busca(), texto);
    // Compared without waiting: the filter must have followed the keystrokes synchronously.
    QCOMPARE(nomes(lista()), esperados);
  }

  void nenhumEncontradoETeclado() {
    auto e = abrir();
    QTRY_VERIFY(lista()->isVisible());
    QTest::keyClicks(busca(), "zzz");
    QVERIFY(mostra(QStringLiteral("Nenhum colega encontrado.")));
    busca()->clear();
    // Keys go to the search field, yet move the list: the first Down reaches Bruno, the second
    // Carla, and Return picks her.
    QTest::keyClick(busca(), Qt::Key_Down);
    QTest::keyClick(busca(), Qt::Key_Down);
    QTest::keyClick(busca(), Qt::Key_Return);
    QTRY_VERIFY(e->pronto);
    QCOMPARE(e->membro->nome, QStringLiteral("Carla Mendes"));
  }

  void falhaECancelar() {
    s.responder("GET", "/api/orgs/o", Resposta::json(500, QJsonObject{}));
    auto e = abrir();
    QTRY_VERIFY(mostra(QStringLiteral("Equipe indisponível. Tente novamente.")));
    janela->grab().save(apoio::captura("pessoas-falha"));
    for (QPushButton* b : dialogo()->findChildren<QPushButton*>())
      if (b->text() == QStringLiteral("Cancelar")) b->click();
    QTRY_VERIFY(e->pronto);
    // Cancelling ends the task normally, with no member.
    QVERIFY(!e->membro);
  }

  // Closing the window while the members load leaves nothing behind that fires later.
  void janelaFechadaDuranteACarga() {
    Resposta lenta = Resposta::json(200, QJsonDocument::fromJson(kMembros).object());
    // Keeps the load pending long enough to see the progress bar and destroy the window under it.
    lenta.atrasoMs = 200;
    s.responder("GET", "/api/orgs/o", lenta);
    auto e = abrir();
    QVERIFY(dialogo()->findChild<QProgressBar*>()->isVisible());
    janela.reset();
    QTRY_VERIFY(e->pronto);
    QVERIFY(!e->membro);
    // Outlasts the 200 ms delay, so a late answer would arrive while the test still runs.
    QTest::qWait(300);
  }
};

QTEST_MAIN(TestePessoas)
#include "teste_pessoas.moc"
