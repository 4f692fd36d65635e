/*
 * Checks the small pieces that asynchronous code leans on: dropping outdated answers, reading
 * loosely typed JSON, timers, and coroutines that may outlive their owner. Most timing tests use a
 * RelogioManual, where time moves only through avancar, so they wait for nothing real and their
 * order is exact. The coroutines above the class suspend on that clock and leave their effect in a
 * variable the test owns. One last test runs against the real clock and needs the event loop.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <QCoroTask>

#include "nucleo/guarda.h"
#include "nucleo/json.h"
#include "nucleo/recente.h"
#include "nucleo/relogio.h"

using namespace std::chrono_literals;
using nucleo::RelogioManual;

namespace {

// A QJsonDocument holds an array or an object at its top, so the bare value is wrapped and taken
// out again: 12 is parsed as [12] and element 0 is returned.
QJsonValue valor(const char* json) {
  return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}

// The guard is made before the wait, while dono is still alive. After it, dono may be gone, so the
// guard is asked before marca is touched.
nucleo::Tarefa<> esperarEMarcar(nucleo::Relogio* relogio, QObject* dono, int* marca) {
  auto vivo = nucleo::guarda(dono);
  co_await relogio->esperar(1500ms);
  if (!vivo) co_return;
  *marca += 1;
}

// A load that answers after atraso and applies its value only while it is the newest.
nucleo::Tarefa<> carregar(nucleo::Relogio* relogio, nucleo::Recente* recente, int valor,
                          nucleo::Milis atraso, QList<int>* aplicados) {
  // The turn is taken before suspending, so the order of asking decides which load is newest, not
  // the order in which answers arrive.
  const auto vez = recente->novo();
  co_await relogio->esperar(atraso);
  if (!recente->atual(vez)) co_return;
  aplicados->append(valor);
}

} // namespace

class TesteNucleo : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void recenteSoONovo() {
    RelogioManual relogio;
    nucleo::Recente recente;
    QList<int> aplicados;
    auto lenta = carregar(&relogio, &recente, 1, 2s, &aplicados);
    auto rapida = carregar(&relogio, &recente, 2, 1s, &aplicados);
    // Load 2 resumes at 1 s and is the newest, so it applies. Load 1 resumes at 2 s, finds that a
    // later turn was taken, and leaves the list at {2}.
    relogio.avancar(3s);
    QCOMPARE(aplicados, QList<int>{2});
    // Discarded: nothing asked before applies any more, what is asked after does.
    auto antes = carregar(&relogio, &recente, 3, 1s, &aplicados);
    // Load 3 is still waiting here. It resumes on the next advance but no longer counts as
    // current, although no newer load was started.
    recente.descartar();
    relogio.avancar(1s);
    auto depois = carregar(&relogio, &recente, 4, 1s, &aplicados);
    relogio.avancar(1s);
    QCOMPARE(aplicados, (QList<int>{2, 4}));
  }

  void texto_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("texto") << QByteArray("\"ab\"") << QStringLiteral("ab");
    QTest::newRow("inteiro") << QByteArray("12") << QStringLiteral("12");
    QTest::newRow("real") << QByteArray("1.5") << QStringLiteral("1.5");
    // Too large for 32 bits, and expected back digit by digit, not in exponent form.
    QTest::newRow("grande") << QByteArray("1234567890123") << QStringLiteral("1234567890123");
    QTest::newRow("booleano") << QByteArray("true") << QStringLiteral("true");
    QTest::newRow("nulo") << QByteArray("null") << QString();
    QTest::newRow("objeto") << QByteArray("{}") << QString();
  }
  void texto() {
    QFETCH(QByteArray, json);
    QFETCH(QString, esperado);
    QCOMPARE(nucleo::json::texto(valor(json.constData())), esperado);
  }

  void inteiro_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("tem");
    QTest::addColumn<qint64>("esperado");
    QTest::newRow("inteiro") << QByteArray("7") << true << qint64(7);
    QTest::newRow("real trunca") << QByteArray("7.9") << true << qint64(7);
    // Rounding down would give -8; the expected cut is towards zero.
    QTest::newRow("negativo trunca para zero") << QByteArray("-7.9") << true << qint64(-7);
    QTest::newRow("texto") << QByteArray("\" 42 \"") << true << qint64(42);
    // Spaces around a number are accepted, as in the row before, but a text that is only partly a
    // number gives no value, not 4.
    QTest::newRow("texto nao numerico") << QByteArray("\"4x\"") << false << qint64(0);
    // Beyond what qint64 can hold: the answer is no value, not the nearest limit.
    QTest::newRow("fora do alcance") << QByteArray("1e300") << false << qint64(0);
    QTest::newRow("booleano") << QByteArray("true") << false << qint64(0);
    QTest::newRow("nulo") << QByteArray("null") << false << qint64(0);
  }
  void inteiro() {
    QFETCH(QByteArray, json);
    QFETCH(bool, tem);
    QFETCH(qint64, esperado);
    const auto n = nucleo::json::inteiro(valor(json.constData()));
    QCOMPARE(n.has_value(), tem);
    if (tem) QCOMPARE(*n, esperado);
  }

  void verdadeiroSoParaTrue() {
    QVERIFY(nucleo::json::verdadeiro(QJsonValue(true)));
    // Nothing is converted: the number 1 and the text "true" do not count as true.
    for (const char* j : {"false", "1", "\"true\"", "null"})
      QVERIFY2(!nucleo::json::verdadeiro(valor(j)), j);
    // A missing key yields an undefined value, which is a different case from null.
    QVERIFY(!nucleo::json::verdadeiro(QJsonObject().value(QStringLiteral("x"))));
  }

  void relogioManualDisparaEmOrdemEMoveOTempo() {
    RelogioManual relogio;
    const QDateTime inicio = relogio.agora();
    QStringList ordem;
    auto a = relogio.temporizador();
    auto b = relogio.temporizador();
    auto c = relogio.temporizador();
    connect(a.get(), &nucleo::Temporizador::disparou, this,
            [&] { ordem << QStringLiteral("a@%1").arg(inicio.msecsTo(relogio.agora())); });
    connect(b.get(), &nucleo::Temporizador::disparou, this,
            [&] { ordem << QStringLiteral("b@%1").arg(inicio.msecsTo(relogio.agora())); });
    connect(c.get(), &nucleo::Temporizador::disparou, this, [&] { ordem << QStringLiteral("c"); });
    a->iniciar(300ms);
    b->iniciar(100ms, true);
    c->iniciar(250ms);
    c->parar();
    // b repeats and fires at 100 and 200. Inside each slot the clock reads the moment the timer
    // was due, not the 299 it is heading for, and c was stopped before its 250.
    relogio.avancar(299ms);
    QCOMPARE(ordem, QStringList({"b@100", "b@200"}));
    // Both are due at 300, and a, created and started first, is expected before b.
    relogio.avancar(1ms);
    QCOMPARE(ordem, QStringList({"b@100", "b@200", "a@300", "b@300"}));
    QVERIFY(!a->ativo());
    QVERIFY(b->ativo());
    QCOMPARE(inicio.msecsTo(relogio.agora()), 300);
    b.reset(); // destroying a timer cancels it
    // Were b still alive it would fire ten more times, from 400 to 1300.
    relogio.avancar(1000ms);
    QCOMPARE(ordem.size(), 4);
    QCOMPARE(relogio.pendentes(), 0);
  }

  void relogioManualReiniciarAdiaODisparo() {
    RelogioManual relogio;
    int n = 0;
    auto t = relogio.temporizador();
    connect(t.get(), &nucleo::Temporizador::disparou, this, [&] { ++n; });
    t->iniciar(100ms);
    relogio.avancar(60ms);
    // Starting again at 60 moves the firing from 100 to 160: nothing at 120, once at 160.
    t->iniciar(100ms);
    relogio.avancar(60ms);
    QCOMPARE(n, 0);
    relogio.avancar(40ms);
    QCOMPARE(n, 1);
  }

  void esperarComGuarda() {
    RelogioManual relogio;
    int marca = 0;
    auto vivo = std::make_unique<QObject>();
    auto morto = std::make_unique<QObject>();
    // The returned task is dropped on purpose of the test: the coroutine has already run to its
    // wait, which is why two timers are pending, and it carries on without a holder.
    esperarEMarcar(&relogio, vivo.get(), &marca);
    esperarEMarcar(&relogio, morto.get(), &marca);
    QCOMPARE(relogio.pendentes(), 2);
    morto.reset();
    relogio.avancar(1499ms);
    QCOMPARE(marca, 0);
    relogio.avancar(1ms);
    QCOMPARE(marca, 1); // the coroutine whose owner died touched nothing
  }

  void esperarNoRelogioReal() {
    int marca = 0;
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine's frame,
    // while captures would die with this temporary lambda at the end of the statement.
    auto t = [](int* m) -> nucleo::Tarefa<> {
      co_await nucleo::Relogio::real().esperar(20ms);
      *m = 1;
    }(&marca);
    QTRY_COMPARE(marca, 1);
  }
};

QTEST_GUILESS_MAIN(TesteNucleo)
#include "teste_nucleo.moc"
