/*
 * Runs Eventos against a local test server and a manually advanced clock, so back-off waits of up
 * to a minute are checked without sitting through them. Apart from the address check, the tests
 * start the stream by constructing it, play the server's side with frames and closed connections,
 * then read its state, its signals and the timers pending on the clock. Socket traffic still needs
 * the real event loop, so a test waits for a connection or frame before it sends or moves the
 * clock. The clock and life cycle are passed as plain pointers and are declared first, so they
 * outlive the stream.
 */
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include "apoio/servidor_teste.h"
#include "eventos.h"

using namespace std::chrono_literals;
using apoio::ServidorTeste;
using plataforma::CicloMemoria;
using plataforma::EstadoApp;

namespace {

QString base(const ServidorTeste& s) {
  return s.url().toString();
}

// Waits until the stream is between attempts (its back-off timer running).
bool esperando(const nucleo::RelogioManual& r, const Eventos& e) {
  // The 5000 ms are real time spent running the event loop; the manual clock does not move
  // meanwhile.
  return QTest::qWaitFor([&] { return r.pendentes() == 1 && !e.ligado(); }, 5000);
}

// Reads the "t" field of each recorded notice. A notice without one gives an empty string, so it
// still shows up in a comparison.
QStringList tipos(const QSignalSpy& spy) {
  QStringList t;
  for (const auto& args : spy) t << args.at(0).toJsonObject().value("t").toString();
  return t;
}

} // namespace

class TesteEventos : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void endereco_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("url");
    QTest::newRow("https") << "https://app.corvale.com.br/"
                           << "wss://app.corvale.com.br/api/events";
    // The port is kept while the path and query are replaced: "/x?y=1" becomes "/api/events".
    QTest::newRow("http com porta") << "http://127.0.0.1:8080/x?y=1"
                                    << "ws://127.0.0.1:8080/api/events";
  }
  void endereco() {
    QFETCH(QString, base);
    QFETCH(QString, url);
    QCOMPARE(Eventos::endereco(base).toString(), url);
  }

  void conectaEnviaTokenEPublica() {
    ServidorTeste s;
    nucleo::RelogioManual relogio;
    Eventos e(base(s), "segredo", &relogio, nullptr);
    QSignalSpy avisos(&e, &Eventos::avisos);
    QSignalSpy mudou(&e, &Eventos::mudou);
    QVERIFY(s.esperarFrames(1));
    // The token travels as the first frame, so the server must see this frame before it can answer
    // "ready".
    QCOMPARE(QJsonDocument::fromJson(s.framesRecebidos().at(0).toUtf8()).object(),
             (QJsonObject{{"token", "segredo"}}));
    QCOMPARE(s.conexoes().at(0)->requestUrl().path(), QStringLiteral("/api/events"));

    s.enviarATodos(R"({"t":"ready"})");
    QTRY_VERIFY(e.ligado());
    QCOMPARE(mudou.count(), 1);
    // Three frames that are not JSON objects come before the two valid ones. Frames arrive in
    // order, so once two notices are counted the bad ones have been handled and dropped, and
    // "ready" was not published either.
    s.enviarATodos("pong");
    s.enviarATodos("[1,2]");
    s.enviarATodos("nada disso");
    s.enviarATodos(R"({"t":"messages","channel":"42"})");
    s.enviarATodos(R"({"t":"org"})");
    QTRY_COMPARE(avisos.count(), 2);
    QCOMPARE(avisos.at(0).at(0).toJsonObject(),
             (QJsonObject{{"t", "messages"}, {"channel", "42"}}));
    QCOMPARE(tipos(avisos), (QStringList{"messages", "org"}));
    QCOMPARE(s.framesRecebidos().size(), 1); // no keep-alive of its own
  }

  // A service that drops every connection before "ready".
  void recuoCompleto() {
    ServidorTeste s;
    // Set before the stream exists, so that even its first attempt is refused.
    s.recusarWs = true;
    nucleo::RelogioManual relogio;
    Eventos e(base(s), "t", &relogio, nullptr);
    QSignalSpy mudou(&e, &Eventos::mudou);
    // The wait doubles from 2 s and is capped at 60 s, where doubling 32 would give 64. The second
    // 60 shows that the cap holds.
    for (int segundos : {2, 4, 8, 16, 32, 60, 60}) {
      QVERIFY(esperando(relogio, e));
      const int antes = e.tentativas();
      relogio.avancar(std::chrono::seconds(segundos) - 1ms);
      QCOMPARE(relogio.pendentes(), 1); // still waiting
      relogio.avancar(1ms);
      QCOMPARE(relogio.pendentes(), 0); // attempting now
      QTRY_COMPARE(e.tentativas(), antes + 1);
    }
    // No attempt reached "ready", so the connected state never changed and nothing was signalled.
    QCOMPARE(mudou.count(), 0);
  }

  void readyZeraORecuo() {
    ServidorTeste s;
    s.recusarWs = true;
    nucleo::RelogioManual relogio;
    Eventos e(base(s), "t", &relogio, nullptr);
    for (int segundos : {2, 4, 8}) {
      QVERIFY(esperando(relogio, e));
      relogio.avancar(std::chrono::seconds(segundos));
    }
    QVERIFY(esperando(relogio, e));
    // The first attempt and those after 2, 4 and 8 s make four, so the next wait is 16 s.
    QCOMPARE(e.tentativas(), 4);
    // Must come before the clock moves, or the attempt it triggers would be refused too.
    s.recusarWs = false;
    relogio.avancar(16s);
    QVERIFY(s.esperarConexoes(1));
    s.enviarATodos(R"({"t":"ready"})");
    QTRY_VERIFY(e.ligado());
    QCOMPARE(e.tentativas(), 0);

    s.fecharTodas();
    QVERIFY(esperando(relogio, e));
    // Back to the first step of 2 s; without the reset the wait would have gone on growing past 16
    // s.
    relogio.avancar(2s);
    QVERIFY(s.esperarConexoes(2));
  }

  void deniedEncerra() {
    ServidorTeste s;
    nucleo::RelogioManual relogio;
    CicloMemoria ciclo;
    Eventos e(base(s), "t", &relogio, &ciclo);
    QVERIFY(s.esperarConexoes(1));
    s.enviarATodos(R"({"t":"denied"})");
    QTRY_VERIFY(e.encerrado());
    // A dropped connection normally starts the back-off. After "denied" it must not, and neither
    // 300 s nor a return to the foreground may reconnect.
    s.fecharTodas();
    QTest::qWait(100);
    QCOMPARE(relogio.pendentes(), 0);
    relogio.avancar(300s);
    ciclo.definir(EstadoApp::oculto);
    ciclo.definir(EstadoApp::ativo);
    QTest::qWait(100);
    QCOMPARE(s.conexoes().size(), 0);
    QVERIFY(!e.ligado());
  }

  void voltaAoPrimeiroPlanoLigado() {
    ServidorTeste s;
    nucleo::RelogioManual relogio;
    CicloMemoria ciclo;
    Eventos e(base(s), "t", &relogio, &ciclo);
    QSignalSpy avisos(&e, &Eventos::avisos);
    QVERIFY(s.esperarConexoes(1));
    s.enviarATodos(R"({"t":"ready"})");
    QTRY_VERIFY(e.ligado());
    ciclo.definir(EstadoApp::inativo); // merely inactive is still in the foreground
    QVERIFY(e.ativo());
    QCOMPARE(avisos.count(), 0);
    ciclo.definir(EstadoApp::oculto);
    QVERIFY(!e.ativo());
    ciclo.definir(EstadoApp::ativo);
    QVERIFY(e.ativo());
    QCOMPARE(tipos(avisos), QStringList{"resume"});
    // Gives a wrongly opened second connection real time to appear.
    QTest::qWait(100);
    QCOMPARE(s.conexoes().size(), 1);
    QVERIFY(e.ligado());
  }

  void voltaAoPrimeiroPlanoEsperando() {
    ServidorTeste s;
    s.recusarWs = true;
    nucleo::RelogioManual relogio;
    CicloMemoria ciclo;
    Eventos e(base(s), "t", &relogio, &ciclo);
    QSignalSpy avisos(&e, &Eventos::avisos);
    for (int segundos : {2, 4, 8}) {
      QVERIFY(esperando(relogio, e));
      relogio.avancar(std::chrono::seconds(segundos));
    }
    QVERIFY(esperando(relogio, e));
    // Accept connections before returning to the foreground, because the return itself starts the
    // attempt.
    s.recusarWs = false;
    ciclo.definir(EstadoApp::pausado);
    ciclo.definir(EstadoApp::ativo);
    QCOMPARE(tipos(avisos), QStringList{"resume"});
    QCOMPARE(relogio.pendentes(), 0); // the back-off wait is cancelled
    QVERIFY(s.esperarConexoes(1));    // and the clock never moved
    s.enviarATodos(R"({"t":"ready"})");
    QTRY_VERIFY(e.ligado());
  }

  void tokenVazioNuncaConecta() {
    ServidorTeste s;
    nucleo::RelogioManual relogio;
    CicloMemoria ciclo;
    Eventos e(base(s), QString(), &relogio, &ciclo);
    ciclo.definir(EstadoApp::oculto);
    ciclo.definir(EstadoApp::ativo);
    // Twice the longest back-off, so a hidden retry timer would have fired by now.
    relogio.avancar(120s);
    QTest::qWait(100);
    QCOMPARE(s.conexoes().size(), 0);
    QCOMPARE(relogio.pendentes(), 0);
  }

  void disposeSilencia() {
    ServidorTeste s;
    nucleo::RelogioManual relogio;
    CicloMemoria ciclo;
    auto e = std::make_unique<Eventos>(base(s), "t", &relogio, &ciclo);
    QSignalSpy avisos(e.get(), &Eventos::avisos);
    QSignalSpy mudou(e.get(), &Eventos::mudou);
    QVERIFY(s.esperarConexoes(1));
    s.enviarATodos(R"({"t":"ready"})");
    QTRY_VERIFY(e->ligado());
    e->dispose();
    // Sent after dispose, so this frame must not become a notice even if the socket has not closed
    // yet.
    s.enviarATodos(R"({"t":"org"})");
    ciclo.definir(EstadoApp::oculto);
    ciclo.definir(EstadoApp::ativo);
    QTest::qWait(100);
    relogio.avancar(120s);
    QCOMPARE(avisos.count(), 0);
    QCOMPARE(mudou.count(), 1); // only the "ready" before
    // The server learns of the closed connection through the event loop, hence the retrying check.
    QTRY_COMPARE(s.conexoes().size(), 0);
    QCOMPARE(relogio.pendentes(), 0);
    e.reset(); // destroying a disposed stream is fine
  }
};

// Needs an event loop but no GUI. The moc include follows because the Q_OBJECT class lives in this
// source file.
QTEST_GUILESS_MAIN(TesteEventos)
#include "teste_eventos.moc"
