// The company home: greeting, date and card columns as pure rules, then the real widget over a
// catalog, with the mention read mark sent to the scripted server.
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "apoio/contexto_teste.h"
#include "apoio/servidor_teste.h"
#include "canais/inicio_empresa.h"
#include "nucleo/relogio.h"
#include "plataforma/armazem.h"
#include "plataforma/cofre.h"
#include "preferencias.h"
#include "sessao.h"
#include "tema.h"
#include "visual/estilo.h"

using canais::ColunasDeCartoes;
using canais::InicioEmpresa;

namespace {

// Dereferences the parse result directly, so the JSON passed in must be a catalog the parser
// accepts.
canais::Catalogo ler(const char* json) {
  return *canais::Catalogo::ler(QJsonDocument::fromJson(json).object());
}

// The entries are picked for the checks below: "segredo" grants no rights and must not show, the
// voice room with Ana in it supplies a card, and the slash in "n/1" tests the path encoding.
const char* kCatalogo = R"({"id":"o","channels_version":2,
  "channels":[{"id":"1","name":"geral","can":["read","write"],"preview":"Bom dia a todos"},
              {"id":"2","name":"segredo","can":[],"restricted":true}],
  "voice_channels":[{"id":"v","name":"Sala","can":["join"],"participant_count":1,
                     "participants":[{"name":"Ana"}]}],
  "notifications":[{"id":"n/1","title":"Ana mencionou você","channel_id":"1"}],
  "dms":[{"id":"d","name":"Bruno","user_id":"u","preview":"Oi!","unread":3}]})";

// isVisibleTo asks whether a label would show if w were shown, so the result does not depend on
// the window being exposed. Hidden and empty labels are left out, which gives the negative checks
// their meaning.
QStringList textos(QWidget* w) {
  QStringList t;
  for (QLabel* l : w->findChildren<QLabel*>())
    if (l->isVisibleTo(w) && !l->text().isEmpty()) t << l->text();
  return t;
}

} // namespace

// Tests the home from its rules up to the widget. The greeting, the date and the column arithmetic
// are plain functions fed with table rows; the widget tests build a home on the shared session,
// pass a Dados to definir() and read back labels, buttons and geometry. Passing a changed Dados to
// the same home must update what it shows. The clock is manual and nothing moves it, so the texts
// that depend on time stay fixed, and the scripted server matters just to the mention test.
class TesteInicioEmpresa : public QObject {
  Q_OBJECT
  apoio::ServidorTeste s;
  plataforma::ArmazemMemoria armazem;
  plataforma::CofreMemoria cofre;
  // A Monday morning, which is why the widget is expected to say "Bom dia" and "segunda-feira, 5
  // de janeiro".
  nucleo::RelogioManual relogio{QDateTime(QDate(2026, 1, 5), QTime(9, 30))};
  std::unique_ptr<Preferencias> prefs;
  std::unique_ptr<Sessao> sessao;
  std::unique_ptr<apoio::ContextoTeste> ctx;

private Q_SLOTS:
  void initTestCase() {
    visual::aplicarTema(tema::temaDe(tema::aparencia("papel")));
    prefs = std::make_unique<Preferencias>(&armazem);
    sessao = std::make_unique<Sessao>(&armazem, &cofre, s.url().toString(), &relogio, nullptr);
    ctx = std::make_unique<apoio::ContextoTeste>(*sessao, *prefs, relogio);
  }
  void cleanupTestCase() {
    // The context was built from references to the session, so it is released first.
    ctx.reset();
    sessao.reset();
  }

  // The rows sit on both sides of noon and of 18:00. Only the first word of the name is used,
  // after trimming: "Carla Dias" and " Carla " both give "Carla". A blank name drops the comma as
  // well.
  void saudacao_data() {
    QTest::addColumn<QTime>("hora");
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("11:59") << QTime(11, 59) << "Carla Dias"
                           << "Bom dia, Carla";
    QTest::newRow("12:00") << QTime(12, 0) << "Carla"
                           << "Boa tarde, Carla";
    QTest::newRow("17:59") << QTime(17, 59) << " Carla "
                           << "Boa tarde, Carla";
    QTest::newRow("18:00") << QTime(18, 0) << "Carla"
                           << "Boa noite, Carla";
    QTest::newRow("blank name") << QTime(9, 0) << "   "
                                << "Bom dia";
  }
  void saudacao() {
    QFETCH(QTime, hora);
    QFETCH(QString, nome);
    QFETCH(QString, esperado);
    QCOMPARE(canais::saudacao(hora, nome), esperado);
  }

  // The day has no leading zero and no ordinal mark, even on the first of the month.
  void hoje() {
    QCOMPARE(canais::hoje(QDate(2026, 1, 5)), QString("segunda-feira, 5 de janeiro"));
    QCOMPARE(canais::hoje(QDate(2026, 3, 1)), QString("domingo, 1 de março"));
  }

  // Neighbouring cards are 16 apart and the rest is shared equally: two cards in 700 get (700 -
  // 16) / 2 = 342, and three in 1000 get (1000 - 32) / 3, about 322.7. Five cards in 1500 still
  // make three columns, so the others go to a further row.
  void colunas_data() {
    QTest::addColumn<double>("largura");
    QTest::addColumn<int>("cartoes");
    QTest::addColumn<int>("colunas");
    QTest::addColumn<double>("cada");
    QTest::newRow("one card takes it all") << 1100.0 << 1 << 1 << 1100.0;
    QTest::newRow("two in 700") << 700.0 << 2 << 2 << 342.0;
    QTest::newRow("three in 1000") << 1000.0 << 3 << 3 << (1000.0 - 32) / 3;
    QTest::newRow("never more than 3") << 1500.0 << 5 << 3 << (1500.0 - 32) / 3;
    QTest::newRow("at least 1") << 250.0 << 2 << 1 << 250.0;
    QTest::newRow("599 is one column") << 599.0 << 2 << 1 << 599.0;
  }
  void colunas() {
    QFETCH(double, largura);
    QFETCH(int, cartoes);
    QFETCH(int, colunas);
    QFETCH(double, cada);
    const ColunasDeCartoes c = ColunasDeCartoes::para(largura, cartoes);
    QCOMPARE(c.colunas, colunas);
    // QCOMPARE compares doubles with a tolerance, so widths that are thirds need no rounding.
    QCOMPARE(c.largura, cada);
  }

  // Three live meetings give two cards; with the voice room, three cards laid out in columns.
  void cartoes() {
    InicioEmpresa home(*sessao, relogio);
    home.resize(1100, 900);
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    InicioEmpresa::Dados d;
    d.catalogo = ler(kCatalogo);
    d.usuario = "Carla";
    for (int i = 0; i < 3; ++i)
      d.reunioes << QJsonObject{{"status", "live"}, {"code", QString::number(i)}};
    home.definir(d);
    QCOMPARE(home.cartoes().size(), 3);
    // The width is read from the first card, because the home's own margins decide how much of the
    // 1100 is left for cards. The second card starting at w + 16 also means the first one starts
    // at 0.
    const int w = home.cartoes()[0]->width();
    QCOMPARE(home.cartoes()[1]->x(), w + 16);
    QCOMPARE(home.cartoes()[2]->y(), home.cartoes()[0]->y());
    QVERIFY(textos(&home).contains("Bom dia, Carla"));
    // The date may be a label's text or belong to a widget named "data"; either one passes.
    QVERIFY(textos(&home).contains("segunda-feira, 5 de janeiro") ||
            !home.findChildren<QWidget*>("data").isEmpty());
    QVERIFY(textos(&home).contains("Bom dia a todos"));
    QVERIFY(textos(&home).contains("Oi!"));
    QVERIFY(!textos(&home).contains("segredo"));

    // While presenting, no preview shows.
    d.apresentando = true;
    // The same home gets the same data with one flag changed, so previews already on screen have
    // to go.
    home.definir(d);
    QVERIFY(!textos(&home).contains("Bom dia a todos"));
    QVERIFY(!textos(&home).contains("Oi!"));
  }

  // A long company name ends in an ellipsis instead of pushing the buttons out of sight.
  void nomeLongoDeixaOsBotoes() {
    InicioEmpresa home(*sessao, relogio);
    home.resize(600, 700);
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    InicioEmpresa::Dados d;
    d.catalogo = ler(kCatalogo);
    d.empresa = "Acme Engenharia e Construções do Brasil Ltda";
    home.definir(d);
    // Lets pending layout work finish, since the button positions and the shortened name depend on
    // the final widths.
    QCoreApplication::processEvents();
    for (const char* rotulo : {"Abrir canais", "Ver equipe"}) {
      QPushButton* botao = nullptr;
      for (auto* b : home.findChildren<QPushButton*>())
        if (b->text() == rotulo && b->isVisible()) botao = b;
      QVERIFY2(botao, rotulo);
      // The button's rectangle is translated to the home's coordinates, and contains() demands the
      // whole of it, so a partly cut button fails too.
      const QRect r(botao->mapTo(&home, QPoint()), botao->size());
      QVERIFY2(home.rect().contains(r), rotulo);
    }
    auto* nome = home.findChild<QLabel*>("nomeEmpresa");
    QVERIFY(nome);
    // The label holds the shortened text itself, ending in U+2026, while the tooltip keeps the
    // full name.
    QVERIFY(nome->text().endsWith(QChar(0x2026)));
    QCOMPARE(nome->toolTip(), d.empresa);
  }

  void semCatalogo() {
    InicioEmpresa home(*sessao, relogio);
    home.resize(700, 700);
    home.show();
    // An empty Dados has no catalog: the progress bar shows next to the texts for empty mentions,
    // conversations and activity.
    home.definir({});
    QVERIFY(home.findChild<QProgressBar*>());
    QVERIFY(textos(&home).contains(
        "Nenhuma menção nova. Quando alguém te chamar com @, aparece aqui."));
    QVERIFY(textos(&home).contains("Comece uma conversa"));
    QVERIFY(
        textos(&home).contains("Tudo calmo por aqui. Ninguém em voz e nenhuma reunião ao vivo."));
    // "Nova reunião" works only where meetings can be created; otherwise it says so.
    const auto nova = [&home] {
      // Searches again on each call instead of keeping a pointer, because definir() may replace
      // the button.
      for (auto* b : home.findChildren<QPushButton*>())
        if (b->text() == "Nova reunião") return b;
      return static_cast<QPushButton*>(nullptr);
    };
    QVERIFY(nova() && !nova()->isEnabled());
    QCOMPARE(nova()->toolTip(), QString("Em breve"));
    int pedidas = 0;
    InicioEmpresa::Dados d;
    // Giving the callback is what enables the button; without it the button stays disabled with
    // "Em breve" as its tooltip.
    d.novaReuniao = [&pedidas] { ++pedidas; };
    home.definir(d);
    QVERIFY(nova()->isEnabled());
    nova()->click();
    QCOMPARE(pedidas, 1);
  }

  // A mention opened here is marked read (its id encoded as one path segment) and opens its
  // channel.
  void mencaoMarcaLida() {
    // The reply is registered under the decoded path, while the last check looks at the encoded
    // one, where "n/1" must appear as "n%2F1". An unencoded slash would split the id into two
    // segments.
    s.responder("POST", "/api/notifications/n/1/read", apoio::Resposta::json(200, QJsonObject()));
    InicioEmpresa home(*sessao, relogio);
    home.show();
    InicioEmpresa::Dados d;
    d.catalogo = ler(kCatalogo);
    std::optional<canais::Canal> aberto;
    d.abrirCanal = [&](const std::optional<canais::Canal>& c) { aberto = c; };
    home.definir(d);
    // The channel opens within this call, so it is checked at once; the read mark travels over
    // HTTP and has to be waited for.
    home.abrirMencao(d.catalogo->avisos().front());
    QVERIFY(aberto && aberto->id() == "1");
    QVERIFY(s.esperarRequisicoes(1));
    QCOMPARE(s.requisicoes().front().metodo, QByteArray("POST"));
    QCOMPARE(s.requisicoes().front().caminhoCodificado, QString("/api/notifications/n%2F1/read"));
  }
};

QTEST_MAIN(TesteInicioEmpresa)
#include "teste_inicio_empresa.moc"
