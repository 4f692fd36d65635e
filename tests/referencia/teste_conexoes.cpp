// The HTTP connection itself against the real service: heads, bodies, time limits and caps,
// sent byte by byte over bare TCP.
#include <QRandomGenerator>
#include <QTest>

#include "referencia/apoio_servico.h"

using apoio::Bruta;
using apoio::Servico;

namespace {

// Builds one request head: the request line, a Host line, the extra fields and the blank line that
// ends it. Each field in extras must carry its own "\r\n", or it would run into the next one. A
// body is appended by the caller.
QByteArray pedido(const QByteArray& linha, const QByteArray& extras = {}) {
  return linha + "\r\nHost: 127.0.0.1\r\n" + extras + "\r\n";
}

// How many answers arrived (status lines at the start of the bytes or after a body).
int respostas(const QByteArray& recebido) {
  // Counts plain text rather than parsed answers, so it holds as long as no body contains
  // "HTTP/1.1 " itself.
  return static_cast<int>(recebido.count("HTTP/1.1 "));
}

// Starts from the system environment so the child process keeps the variables it needs to run.
// insert() replaces a variable that is already set.
QProcessEnvironment ambiente(std::initializer_list<std::pair<const char*, const char*>> valores) {
  QProcessEnvironment a = QProcessEnvironment::systemEnvironment();
  for (const auto& [nome, valor] : valores) a.insert(nome, valor);
  return a;
}

} // namespace

// The tests share one service with its default limits. Those that need a short time limit or a low
// connection cap start their own Servico, so the lowered value cannot disturb the others. Bruta
// writes the bytes as given, which lets a test send heads that a real HTTP client would refuse to
// build.
class TesteServicoConexoes : public QObject {
  Q_OBJECT
  Servico s;

private Q_SLOTS:
  void initTestCase() { QVERIFY(s.iniciar()); }
  // QtTest runs this after each test function and each data row, so a service that died is
  // reported at the row that brought it down.
  void cleanup() { QCOMPARE(s.processo().state(), QProcess::Running); }

  void cabecalhoRecusadoEFechado_data() {
    QTest::addColumn<QByteArray>("envio");
    QTest::addColumn<int>("status");
    QByteArray muitos;
    // These lines add up to only about 1.5 KB, so the refusal comes from the number of fields and
    // not from their size. The Host line from pedido() comes on top of the 101.
    for (int i = 0; i < 101; ++i) muitos += "X-Campo-" + QByteArray::number(i) + ": 1\r\n";
    // What follows the refused head must never run as a request of its own.
    const QByteArray seguinte = pedido("GET /api/me HTTP/1.1");
    QTest::newRow("101 cabeçalhos") << pedido("GET /api/me HTTP/1.1", muitos) + seguinte << 431;
    // The opposite case: two fields only, but one of them holds 132096 bytes.
    QTest::newRow("cabeçalho de 129 KB")
        << pedido("GET /api/me HTTP/1.1", "X-Grande: " + QByteArray(129 * 1024, 'a') + "\r\n") +
               seguinte
        << 431;
    // No blank line ever arrives, so the service has to refuse on the bytes gathered so far
    // instead of waiting for a complete head.
    QTest::newRow("129 KB sem fim de cabeçalho")
        << "GET /api/me HTTP/1.1\r\nX-Grande: " + QByteArray(129 * 1024, 'a') << 431;
    QTest::newRow("linha de pedido torta") << pedido("GET  /api/me HTTP/1.1") + seguinte << 400;
    // The line is well formed and only the version is refused, hence 505 and not 400.
    QTest::newRow("versão desconhecida") << pedido("GET /api/me HTTP/2.0") + seguinte << 505;
    QTest::newRow("espaço antes dos dois-pontos")
        << pedido("GET /api/me HTTP/1.1", "Authorization : x\r\n") + seguinte << 400;
    QTest::newRow("linha dobrada")
        << pedido("GET /api/me HTTP/1.1", "X-A: 1\r\n continua\r\n") + seguinte << 400;
    // Only the request line ends in a bare LF. The rest uses CRLF, so the head still has a proper
    // end and the line ending is the one thing to refuse.
    QTest::newRow("LF sozinho") << QByteArray("GET /api/me HTTP/1.1\nHost: x\r\n\r\n") + seguinte
                                << 400;
    // The body fits the first length, 2. With 30 the service would go on waiting, so the two
    // values disagree on where the next request starts.
    QTest::newRow("dois tamanhos diferentes")
        << pedido("POST /api/auth/forgot HTTP/1.1", "Content-Length: 2\r\nContent-Length: 30\r\n") +
               "{}"
        << 400;
    // Many number parsers read "+2" as 2, which would even match the body. Only a check for plain
    // digits refuses it.
    QTest::newRow("tamanho com sinal")
        << pedido("POST /api/auth/forgot HTTP/1.1", "Content-Length: +2\r\n") + "{}" << 400;
    // The chunks are valid: two bytes, then the closing zero chunk. The coding itself is refused,
    // with 501, and the request behind it must not run either.
    QTest::newRow("corpo em pedaços")
        << pedido("POST /api/auth/forgot HTTP/1.1", "Transfer-Encoding: chunked\r\n") +
               "2\r\n{}\r\n0\r\n\r\n" + seguinte
        << 501;
  }
  void cabecalhoRecusadoEFechado() {
    QFETCH(QByteArray, envio);
    QFETCH(int, status);
    Bruta b(s.porta());
    QVERIFY(b.conectada());
    b.enviar(envio);
    // Waiting for the close first means everything has arrived when the answers are counted below.
    // A count of 2 would mean that the trailing request ran.
    QVERIFY(b.esperarFechar());
    QCOMPARE(b.status(), status);
    QCOMPARE(respostas(b.recebido()), 1);
    QVERIFY(b.recebido().contains("Connection: close\r\n"));
    QVERIFY(b.recebido().contains("\"message\""));
  }

  void lixoNaoDerrubaOServico() {
    // Random heads made of the characters that matter to a parser: each gets an answer or a
    // close, and a sound request still works afterwards.
    QRandomGenerator gerador(20261219);
    // The NUL piece is built by length because a "\0" literal would convert to an empty array.
    const QByteArray pecas[] = {"GET ",
                                "POST ",
                                " ",
                                "/",
                                "api/me",
                                "HTTP/1.1",
                                "HTTP/1.0",
                                "\r\n",
                                "\n",
                                "\r",
                                ":",
                                "Content-Length: ",
                                "99999999999",
                                "-1",
                                "Transfer-Encoding: chunked",
                                "Upgrade: websocket",
                                "Connection: Upgrade, close",
                                "\t",
                                "%00",
                                "%zz",
                                "?",
                                "#",
                                QByteArray(1, '\0'),
                                "\xff\xfe",
                                "\r\n\r\n"};
    for (int i = 0; i < 150; ++i) {
      QByteArray lixo;
      // The upper bound is exclusive, so each head has 1 to 23 pieces.
      const int n = static_cast<int>(gerador.bounded(1, 24));
      for (int j = 0; j < n; ++j) lixo += pecas[gerador.bounded(int(std::size(pecas)))];
      Bruta b(s.porta());
      // The added blank line gives the parser an end of head even when the pieces have none. The
      // answer is not read; what counts is the request after the loop.
      b.enviar(lixo + "\r\n\r\n");
      b.socket().disconnectFromHost();
    }
    Bruta b(s.porta());
    b.enviar(pedido("GET /api/nada HTTP/1.1"));
    QVERIFY(b.esperar("not_found"));
  }

  void corpoGrandeRecusadoLogoAposOCabecalho_data() {
    QTest::addColumn<QByteArray>("linha");
    QTest::addColumn<qint64>("tamanho");
    QTest::newRow("JSON de 1 GB") << QByteArray("POST /api/auth/login HTTP/1.1")
                                  << (qint64(1) << 30);
    // 65537 bytes, one more than 64 KB, so a comparison that is off by one shows up here.
    QTest::newRow("JSON um byte além")
        << QByteArray("POST /api/auth/forgot HTTP/1.1") << qint64(64 * 1024 + 1);
    QTest::newRow("foto de 6 MB") << QByteArray("PUT /api/me/avatar HTTP/1.1")
                                  << qint64(6 * 1024 * 1024);
    // The size goes beyond 32 bits, so the cast must come before the shift. The expected 413 also
    // shows that the size is judged before the unknown path could give a 404.
    QTest::newRow("rota desconhecida")
        << QByteArray("POST /api/nada HTTP/1.1") << (qint64(1) << 40);
  }
  void corpoGrandeRecusadoLogoAposOCabecalho() {
    QFETCH(QByteArray, linha);
    QFETCH(qint64, tamanho);
    // Only the head is sent: the refusal must not wait for a body that never comes.
    Bruta b(s.porta());
    b.enviar(pedido(linha, "Content-Length: " + QByteArray::number(tamanho) + "\r\n"));
    QVERIFY(b.esperarFechar());
    QCOMPARE(b.status(), 413);
    QVERIFY(b.recebido().contains("payload_too_large"));
  }

  void corpoGrandeEnviadoRecebeARecusaNaoUmReset() {
    // A client that sends its oversized body anyway still reads the 413.
    Bruta b(s.porta());
    // Closing a TCP socket that still has unread input can send a reset, which may throw away an
    // answer the client has not read yet. The service must avoid that for the 413 to arrive.
    b.enviar(pedido("POST /api/auth/forgot HTTP/1.1", "Content-Length: 200000\r\n") +
             QByteArray(200000, 'a'));
    QVERIFY(b.esperarFechar());
    QCOMPARE(b.status(), 413);
  }

  void pedidosEmSequenciaNaMesmaConexao() {
    Bruta b(s.porta());
    // The three requests go out in one write. The JSON body is exactly 19 bytes; any other
    // Content-Length would shift the start of the third request.
    const QByteArray tres = pedido("GET /api/nada HTTP/1.1") +
                            pedido("POST /api/auth/forgot HTTP/1.1",
                                   "Content-Type: application/json\r\nContent-Length: 19\r\n") +
                            R"({"email":"a@b.com"})" + pedido("GET /api/me HTTP/1.1");
    b.enviar(tres);
    // This text belongs to the last answer, so the first two have arrived by then. The order
    // checks below rely on it.
    QVERIFY(b.esperar("unauthorized"));
    const QByteArray r = b.recebido();
    QCOMPARE(respostas(r), 3);
    QVERIFY(r.indexOf("404 Not Found") < r.indexOf("200 OK"));
    QVERIFY(r.indexOf("200 OK") < r.indexOf("401 Unauthorized"));
    QVERIFY(!r.contains("Connection: close"));
    QVERIFY(b.socket().state() == QAbstractSocket::ConnectedState);
  }

  void fechaDepoisDaResposta_data() {
    QTest::addColumn<QByteArray>("envio");
    // A second request follows in the same write. The single answer counted in the test shows that
    // it was dropped.
    QTest::newRow("Connection: close")
        << pedido("GET /api/nada HTTP/1.1", "Connection: close\r\n") +
               pedido("GET /api/me HTTP/1.1");
    // Connection is a list of tokens compared without regard to case, so "Close" must be found
    // behind "foo".
    QTest::newRow("close entre outros")
        << pedido("GET /api/nada HTTP/1.1", "Connection: foo, Close\r\n");
    // HTTP/1.0 closes by default, without the client asking for it.
    QTest::newRow("HTTP/1.0") << pedido("GET /api/nada HTTP/1.0");
  }
  void fechaDepoisDaResposta() {
    QFETCH(QByteArray, envio);
    Bruta b(s.porta());
    b.enviar(envio);
    QVERIFY(b.esperarFechar());
    QCOMPARE(b.status(), 404);
    QCOMPARE(respostas(b.recebido()), 1);
    QVERIFY(b.recebido().contains("Connection: close\r\n"));
  }

  void headSemCorpo() {
    Bruta b(s.porta());
    b.enviar(pedido("HEAD /api/me HTTP/1.1") + pedido("GET /api/nada HTTP/1.1"));
    QVERIFY(b.esperar("not_found"));
    const QByteArray r = b.recebido();
    QCOMPARE(b.status(), 401);
    QVERIFY(r.contains("Content-Length: "));
    // Looks only as far as the first blank line, so the second answer's Content-Length cannot
    // satisfy the check.
    QVERIFY(r.mid(0, r.indexOf("\r\n\r\n")).contains("Content-Length: "));
    // The next answer starts right after the first head: no body came in between.
    QVERIFY(r.mid(r.indexOf("\r\n\r\n") + 4).startsWith("HTTP/1.1 404 "));
  }

  void cabecalhoLentoEsgota() {
    Servico lento;
    QVERIFY(lento.iniciar({}, ambiente({{"CORVALE_SERVICO_PRAZO_CABECALHO_MS", "300"}})));
    // Both connections open together, so their time limits run side by side. One sends half a head
    // and gets a 408, the other stays silent.
    Bruta meio(lento.porta()), mudo(lento.porta());
    meio.enviar("GET /api/me HTTP/1.1\r\nHo");
    QVERIFY(meio.esperarFechar());
    QCOMPARE(meio.status(), 408);
    // A connection that never says anything is closed without an answer.
    QVERIFY(mudo.esperarFechar());
    QCOMPARE(mudo.recebido(), QByteArray());
    // The same limit holds for the WebSocket upgrade's head.
    Bruta ws(lento.porta());
    // The head lacks its blank line, so the upgrade cannot begin. Only the close is checked here,
    // not a status.
    ws.enviar("GET /api/events HTTP/1.1\r\nUpgrade: websocket\r\n");
    QVERIFY(ws.esperarFechar());
  }

  void conexaoOciosaFecha() {
    Servico ocioso;
    QVERIFY(ocioso.iniciar({}, ambiente({{"CORVALE_SERVICO_OCIOSO_MS", "300"}})));
    Bruta b(ocioso.porta());
    b.enviar(pedido("GET /api/nada HTTP/1.1"));
    QVERIFY(b.esperarFechar());
    // The idle connection closes with no second answer: a 408 here would reach a client that had
    // asked for nothing.
    QCOMPARE(respostas(b.recebido()), 1);
    QCOMPARE(b.status(), 404);
    // A body that stops arriving is cut too.
    Bruta c(ocioso.porta());
    // One byte of the ten arrives. A request has begun, so this time the client is told with a
    // 408.
    c.enviar(pedido("POST /api/auth/forgot HTTP/1.1", "Content-Length: 10\r\n") + "{");
    QVERIFY(c.esperarFechar());
    QCOMPARE(c.status(), 408);
  }

  void limiteDeConexoesPorEndereco() {
    Servico pouco;
    QVERIFY(pouco.iniciar({}, ambiente({{"CORVALE_SERVICO_CONEXOES_POR_ENDERECO", "3"}})));
    std::vector<std::unique_ptr<Bruta>> abertas;
    for (int i = 0; i < 3; ++i) {
      abertas.push_back(std::make_unique<Bruta>(pouco.porta()));
      abertas.back()->enviar(pedido("GET /api/nada HTTP/1.1"));
      // Waiting for each answer makes sure the service has taken in all three connections before
      // the fourth one opens.
      QVERIFY(abertas.back()->esperar("not_found"));
    }
    Bruta quarta(pouco.porta());
    quarta.enviar(pedido("GET /api/nada HTTP/1.1"));
    QVERIFY(quarta.esperarFechar());
    QCOMPARE(quarta.status(), 503);
    // Another address is not held back by this one.
    Bruta outra(pouco.porta(), QHostAddress("127.0.0.2"));
    outra.enviar(pedido("GET /api/nada HTTP/1.1"));
    QVERIFY(outra.esperar("not_found"));
    // Closing one frees its place.
    abertas.front()->socket().disconnectFromHost();
    abertas.erase(abertas.begin());
    // The service learns of the close a little later, so the test keeps trying. Each try opens a
    // fresh connection that ends with the lambda, so failed tries do not pile up against the
    // limit.
    QVERIFY(QTest::qWaitFor(
        [&] {
          Bruta nova(pouco.porta());
          nova.enviar(pedido("GET /api/nada HTTP/1.1"));
          return nova.esperar("HTTP/1.1 ", 5000) && nova.status() == 404;
        },
        10000));
    // Upgrades that fail give their place back as well.
    abertas.clear();
    // Six tries are twice the limit of three. If failed upgrades kept their places, the plain
    // request below would get a 503. The handshake fails because it has no Sec-WebSocket-Key.
    for (int i = 0; i < 6; ++i) {
      Bruta ruim(pouco.porta());
      ruim.enviar(
          pedido("GET /api/events HTTP/1.1", "Upgrade: websocket\r\nConnection: Upgrade\r\n"));
      QVERIFY(ruim.esperarFechar());
    }
    QVERIFY(QTest::qWaitFor(
        [&] {
          Bruta nova(pouco.porta());
          nova.enviar(pedido("GET /api/nada HTTP/1.1"));
          return nova.esperar("HTTP/1.1 ", 5000) && nova.status() == 404;
        },
        10000));
  }
};

// Needs no display, since it creates a QCoreApplication. The .moc include below is required
// because the Q_OBJECT class lives in a .cpp file.
QTEST_GUILESS_MAIN(TesteServicoConexoes)
#include "teste_conexoes.moc"
