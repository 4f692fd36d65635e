/*
 * Runs a Google sign-in flow against a stub API server, a simulated browser and a hand-driven
 * clock. The flow listens on a local port and hands the browser a page whose query carries a
 * challenge, a state and that port. It then suspends until a request with the same state arrives,
 * and posts the code and verifier to the API. Tests that step in midway hold the unfinished task,
 * read port and state while the flow still waits, play browser or stranger over raw sockets, and
 * await the task last. The port must be read early because it reads as zero once the flow ends.
 */
#include <QCoroTask>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

#include "apoio/aguardar.h"
#include "apoio/servidor_teste.h"
#include "auth/google_login.h"
#include "plataforma/navegador.h"

using apoio::Resposta;
using apoio::ServidorTeste;

namespace {

// Expected when the return carries the right state but no code.
const QString kNaoVoltou = QStringLiteral("O login com Google não voltou ao aplicativo.");

// The client gets the real clock even where the flow runs on a manual one, so stepping the flow's
// time forward does not move the client's.
Api apiPara(const ServidorTeste& s) {
  return Api(s.url().toString(), QString(), &nucleo::Relogio::real());
}

// Used both as the stub's reply and as the expected result, so comparing the two shows that the
// flow hands the body through unchanged.
QJsonObject respostaDeLogin() {
  return QJsonObject{{"token", "tok-1"},
                     {"user", QJsonObject{{"id", "u1"}, {"name", "Ana"}}},
                     {"organization", QJsonObject{{"id", "o1"}}}};
}

// True when nothing listens on the port any more.
bool portaLivre(quint16 porta) {
  // The blocking connect needs no event loop: the system completes the handshake for a listening
  // port even if its owner, in this same thread, has not run yet.
  QTcpSocket s;
  s.connectToHost(QHostAddress::LocalHost, porta);
  if (s.waitForConnected(2000)) return false;
  // Only a refusal counts as free. A timeout sets another error and yields false, so a slow
  // connect is not mistaken for a closed port.
  return s.error() == QAbstractSocket::ConnectionRefusedError;
}

// Reads until the peer closes or stays silent for 2 s, so a server that forgets to close delays
// the test instead of hanging it.
QByteArray lerTudo(QTcpSocket& s) {
  QByteArray tudo;
  while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(2000)) {
    tudo += s.readAll();
  }
  // Bytes may already be buffered when the socket leaves the connected state, and the loop would
  // skip them.
  tudo += s.readAll();
  return tudo;
}

} // namespace

// Qt Test runs each private slot as a test and takes its rows from the slot of the same name
// ending in _data. The class has no fields, so tests share no state.
class TesteGoogleLogin : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void pkce() {
    // The worked example of RFC 7636, appendix B.
    QCOMPARE(google_login::desafioDe(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
             QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));

    const auto a = google_login::gerar();
    const auto b = google_login::gerar();
    // 32 bytes in unpadded base64url take 43 characters (256 bits / 6, rounded up), which is the
    // length of a SHA-256 digest and also the shortest verifier the RFC allows. The 22 characters
    // of the state correspond to 16 bytes (128 / 6, rounded up).
    QCOMPARE(a.verificador.size(), 43);
    QCOMPARE(a.desafio.size(), 43);
    QCOMPARE(a.estado.size(), 22);
    QCOMPARE(a.desafio, google_login::desafioDe(a.verificador));
    // This alphabet has no plus, slash or equals sign, so the values can go into a query string
    // without escaping.
    static const QRegularExpression base64url(QStringLiteral("^[A-Za-z0-9_-]+$"));
    for (const QString& v : {a.verificador, a.desafio, a.estado}) {
      QVERIFY2(base64url.match(v).hasMatch(), qPrintable(v));
    }
    // Both values must be fresh for each flow; a repeated state would let a return meant for one
    // flow settle another.
    QVERIFY(a.verificador != b.verificador);
    QVERIFY(a.estado != b.estado);
  }

  // Requests that carry the flow's state decide, whatever their path.
  void retornoDoNavegador_data() {
    QTest::addColumn<QString>("caminho");
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<bool>("volta");

    // The slash and the accented letter make the code pass through URL encoding, decoding and
    // JSON, which must give back the same text.
    QTest::newRow("estado e código certos") << "/"
                                            << "4/0Ab-código" << true;
    QTest::newRow("qualquer caminho decide") << "/favicon.ico"
                                             << "c0d1g0" << true;
    // The state is right, so this request does end the wait, but with an error and without an
    // exchange.
    QTest::newRow("sem código") << "/"
                                << "" << false;
  }

  void retornoDoNavegador() {
    QFETCH(QString, caminho);
    QFETCH(QString, codigo);
    QFETCH(bool, volta);

    ServidorTeste servidor;
    servidor.responder("POST", "/api/auth/google", Resposta::json(200, respostaDeLogin()));
    // Browser and clock are declared before the flow because it works on these very objects;
    // locals are destroyed in reverse order, so the flow goes first.
    plataforma::NavegadorSimulado navegador;
    navegador.caminho = caminho;
    navegador.codigo = codigo;
    nucleo::RelogioManual relogio;
    LoginGoogle fluxo(navegador, relogio);
    const auto api = apiPara(servidor);

    QJsonObject resposta;
    // The outcome is kept instead of checked in the catch, so that the assertions common to all
    // rows can run before the success and failure branches.
    std::optional<ErroApi> erro;
    try {
      resposta = teste::aguardar(fluxo.iniciar(api, QString()));
    } catch (const ErroApi& e) {
      erro = e;
    }

    // The page the browser was given.
    QCOMPARE(navegador.paginas.size(), 1);
    const QUrl pagina = navegador.paginas.first();
    QCOMPARE(pagina.toString(QUrl::RemoveQuery), api.base() + "/auth/google/abrir");
    const QUrlQuery consulta(pagina);
    const QString desafio = consulta.queryItemValue("code_challenge");
    const QString estadoDoFluxo = consulta.queryItemValue("state");
    // toUShort gives 0 for missing, malformed or out-of-range text, so the check for a positive
    // port covers those cases too.
    const auto porta = consulta.queryItemValue("port").toUShort();
    QCOMPARE(desafio.size(), 43);
    QCOMPARE(estadoDoFluxo.size(), 22);
    QVERIFY(porta > 0);

    // Where the browser was sent.
    QTRY_COMPARE(navegador.status, 302);
    const QString retorno = volta ? "/auth/google/voltar" : "/auth/google/cancelado";
    QCOMPARE(QString::fromLatin1(navegador.destino), api.base() + retorno);
    QVERIFY(navegador.corpo.isEmpty());

    const auto trocas = servidor.requisicoes("POST", "/api/auth/google");
    if (volta) {
      QVERIFY(!erro);
      QCOMPARE(resposta, respostaDeLogin());
      // An authorization code is good for a single exchange, so a second post would be an error
      // even if the first one succeeded.
      QCOMPARE(trocas.size(), 1);
      const QJsonObject corpo = trocas.first().json().toObject();
      QCOMPARE(corpo.value("code").toString(), codigo);
      QCOMPARE(corpo.value("state").toString(), estadoDoFluxo);
      // Compared as a JSON value, so a missing key or the text "true" fails where a lenient
      // conversion might pass.
      QCOMPARE(corpo.value("account_only"), QJsonValue(true));
      // With an empty invite the key is left out altogether, not sent as an empty string.
      QVERIFY(!corpo.contains("invite"));
      // The verifier sent is the one behind the challenge the browser carried.
      QCOMPARE(google_login::desafioDe(corpo.value("code_verifier").toString()), desafio);
    } else {
      QVERIFY(erro);
      QCOMPARE(erro->message, kNaoVoltou);
      QCOMPARE(erro->status, 400);
      QVERIFY(trocas.isEmpty());
    }
    // The flow reports no port once it is over, hence the connection test uses the number taken
    // from the page.
    QCOMPARE(fluxo.porta(), quint16(0));
    QVERIFY(portaLivre(porta));
  }

  // Any local program can reach the port. Whatever it sends without the flow's state gets the
  // fixed 400 page and changes nothing: the real browser still decides afterwards.
  void pedidoAlheioNaoDecide_data() {
    QTest::addColumn<QByteArray>("pedido"); // {estado} stands for the flow's state

    // The literal form keeps the zero byte and what follows it. Built from a plain char pointer,
    // the array would stop there and lose the blank line that ends the head.
    QTest::newRow("lixo") << QByteArrayLiteral("\x16\x03\x01\x02\x00 lixo\r\n\r\n");
    // The head is complete but has no request line at all.
    QTest::newRow("só a linha vazia") << QByteArray("\r\n\r\n");
    QTest::newRow("sem parâmetros")
        << QByteArray("GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QTest::newRow("código de outro, estado errado")
        << QByteArray("GET /?code=codigo-do-atacante&state=outro HTTP/1.1\r\n\r\n");
    QTest::newRow("código de outro, sem estado")
        << QByteArray("GET /?code=codigo-do-atacante HTTP/1.1\r\n\r\n");
    QTest::newRow("estado vazio") << QByteArray("GET /?code=c&state= HTTP/1.1\r\n\r\n");
    // This row and the next show that the state must match exactly: having it as a prefix or a
    // suffix is not enough.
    QTest::newRow("estado com sobra")
        << QByteArray("GET /?code=c&state={estado}x HTTP/1.1\r\n\r\n");
    QTest::newRow("estado com prefixo")
        << QByteArray("GET /?code=c&state=x{estado} HTTP/1.1\r\n\r\n");
    // The right text in the wrong place: only the query parameter counts.
    QTest::newRow("estado no caminho") << QByteArray("GET /{estado}?code=c HTTP/1.1\r\n\r\n");
  }

  void pedidoAlheioNaoDecide() {
    QFETCH(QByteArray, pedido);
    ServidorTeste servidor;
    servidor.responder("POST", "/api/auth/google", Resposta::json(200, respostaDeLogin()));
    plataforma::NavegadorSimulado navegador;
    navegador.volta = false; // the browser comes back below, by hand
    nucleo::RelogioManual relogio;
    LoginGoogle fluxo(navegador, relogio);
    // The coroutine runs up to its first suspension and the task is kept, so the test can act
    // while the flow waits.
    auto tarefa = fluxo.iniciar(apiPara(servidor), QString());
    QTRY_COMPARE(navegador.paginas.size(), 1);
    const QUrlQuery pagina(navegador.paginas.first());
    const QByteArray estado = pagina.queryItemValue("state").toLatin1();
    const quint16 porta = fluxo.porta();
    QVERIFY(porta > 0);

    QTcpSocket intruso;
    intruso.connectToHost(QHostAddress::LocalHost, porta);
    QVERIFY(intruso.waitForConnected());
    // The placeholder is replaced in a copy; rows without it are sent as they are.
    intruso.write(QByteArray(pedido).replace("{estado}", estado));
    // Waiting for the close means the whole answer has been received; it stays readable after the
    // disconnect.
    QTRY_COMPARE(intruso.state(), QAbstractSocket::UnconnectedState);
    // Compared byte for byte, which also shows that nothing of the request is echoed. The length
    // is 17 for 16 characters because the accented letter takes two bytes in UTF-8.
    QCOMPARE(intruso.readAll(), QByteArray("HTTP/1.1 400 Bad Request\r\n"
                                           "Content-Type: text/plain; charset=utf-8\r\n"
                                           "Content-Length: 17\r\n"
                                           "Cache-Control: no-store\r\n"
                                           "Connection: close\r\n"
                                           "\r\n"
                                           "Pedido inválido."));
    // Gives a flow that was wrongly woken the chance to resume before the task is checked.
    QCoreApplication::processEvents();
    QVERIFY(!tarefa.isReady());
    QCOMPARE(fluxo.porta(), porta);

    // The real browser, with the flow's state and Google's code.
    QTcpSocket navegadorReal;
    navegadorReal.connectToHost(QHostAddress::LocalHost, porta);
    QVERIFY(navegadorReal.waitForConnected());
    // State comes before code here and after it in other tests, so the order of the parameters
    // must not matter.
    navegadorReal.write("GET /?state=" + estado + "&code=codigo-certo HTTP/1.1\r\n\r\n");
    QCOMPARE(teste::aguardar(std::move(tarefa)), respostaDeLogin());
    QTRY_COMPARE(navegadorReal.state(), QAbstractSocket::UnconnectedState);
    // The line breaks on both sides pin the complete header line, not just a part of the address.
    QVERIFY(navegadorReal.readAll().contains(
        "\r\nLocation: " + apiPara(servidor).base().toLatin1() + "/auth/google/voltar\r\n"));
    const auto trocas = servidor.requisicoes("POST", "/api/auth/google");
    // One exchange, with the browser's code, proves that the code in the stray request was never
    // posted.
    QCOMPARE(trocas.size(), 1);
    QCOMPARE(trocas.first().json().toObject().value("code").toString(), QString("codigo-certo"));
  }

  // Connections that never finish their request head are dropped after 10 s (on the flow's
  // clock), so a program holding every slot cannot keep the browser out for the whole wait.
  void conexoesCaladasSaemEm10Segundos() {
    ServidorTeste servidor;
    servidor.responder("POST", "/api/auth/google", Resposta::json(200, respostaDeLogin()));
    plataforma::NavegadorSimulado navegador;
    navegador.volta = false;
    nucleo::RelogioManual relogio;
    LoginGoogle fluxo(navegador, relogio);
    auto tarefa = fluxo.iniciar(apiPara(servidor), QString());
    QTRY_COMPARE(navegador.paginas.size(), 1);
    const QByteArray estado =
        QUrlQuery(navegador.paginas.first()).queryItemValue("state").toLatin1();
    const quint16 porta = fluxo.porta();

    // Sockets cannot be copied or moved, so they are held by pointer, and all must stay open to
    // keep their slots.
    std::vector<std::unique_ptr<QTcpSocket>> caladas;
    for (int i = 0; i < 8; ++i) {
      auto s = std::make_unique<QTcpSocket>();
      s->connectToHost(QHostAddress::LocalHost, porta);
      QVERIFY(s->waitForConnected());
      // Odd-numbered connections send something, which must not buy them more time than the silent
      // ones get.
      if (i % 2) s->write("GET /?state="); // half a head, then nothing
      caladas.push_back(std::move(s));
    }
    // Every slot is held now: one more is turned away.
    QTcpSocket nona;
    nona.connectToHost(QHostAddress::LocalHost, porta);
    // This wait also runs the event loop, so the eight earlier connections have been taken in
    // before the clock moves.
    QTRY_COMPARE(nona.state(), QAbstractSocket::UnconnectedState);

    // One millisecond short of the limit, followed by 50 ms of real time in which a premature
    // close would show up. The next step makes it exactly 10,000 ms.
    relogio.avancar(std::chrono::milliseconds(9'999));
    QTest::qWait(50);
    for (const auto& s : caladas) QCOMPARE(s->state(), QAbstractSocket::ConnectedState);
    relogio.avancar(std::chrono::milliseconds(1));
    for (const auto& s : caladas) QTRY_COMPARE(s->state(), QAbstractSocket::UnconnectedState);
    // Dropping idle connections must not end the sign-in: 80 of its 90 s are still left for the
    // browser.
    QVERIFY(!tarefa.isReady());

    QTcpSocket navegadorReal;
    navegadorReal.connectToHost(QHostAddress::LocalHost, porta);
    QVERIFY(navegadorReal.waitForConnected());
    navegadorReal.write("GET /?code=c&state=" + estado + " HTTP/1.1\r\n\r\n");
    QCOMPARE(teste::aguardar(std::move(tarefa)), respostaDeLogin());
  }

  // Counterpart of the check in retornoDoNavegador that the key is absent when there is no invite.
  void conviteVaiNaTroca() {
    ServidorTeste servidor;
    servidor.responder("POST", "/api/auth/google", Resposta::json(200, respostaDeLogin()));
    plataforma::NavegadorSimulado navegador;
    nucleo::RelogioManual relogio;
    LoginGoogle fluxo(navegador, relogio);
    teste::aguardar(fluxo.iniciar(apiPara(servidor), QStringLiteral("CONV-42")));
    const auto trocas = servidor.requisicoes("POST", "/api/auth/google");
    QCOMPARE(trocas.size(), 1);
    QCOMPARE(trocas.first().json().toObject().value("invite").toString(), QString("CONV-42"));
  }

  void falhaDaTrocaPassaAdiante() {
    ServidorTeste servidor;
    servidor.responder(
        "POST", "/api/auth/google",
        Resposta::json(403, QJsonObject{{"message", "Conta suspensa."}, {"error", "suspensa"}}));
    plataforma::NavegadorSimulado navegador;
    nucleo::RelogioManual relogio;
    LoginGoogle fluxo(navegador, relogio);
    try {
      teste::aguardar(fluxo.iniciar(apiPara(servidor), QString()));
      // Without this line, a flow that returned normally would skip the catch and pass.
      QFAIL("the exchange's failure was swallowed");
    } catch (const ErroApi& e) {
      QCOMPARE(e.message, QString("Conta suspensa."));
      QCOMPARE(e.status, 403);
      QCOMPARE(e.error, QString("suspensa"));
    }
    // The browser still went to the success page: the return itself was right.
    QTRY_COMPARE(QString::fromLatin1(navegador.destino).section('/', -1), QString("voltar"));
  }

  void expiraDepoisDe90Segundos() {
    ServidorTeste servidor;
    plataforma::NavegadorSimulado navegador;
    navegador.volta = false; // the tab was closed
    nucleo::RelogioManual relogio;
    LoginGoogle fluxo(navegador, relogio);
    auto tarefa = fluxo.iniciar(apiPara(servidor), QString());
    // The clock may move only once the flow has armed its timer; otherwise the 90 s would start
    // counting after the step.
    QTRY_COMPARE(relogio.pendentes(), 1);
    const quint16 porta = fluxo.porta();
    QVERIFY(porta > 0);

    // 89,999 ms must leave the flow waiting, and the single millisecond added below completes
    // 90,000.
    relogio.avancar(std::chrono::milliseconds(89'999));
    QCoreApplication::processEvents();
    QVERIFY(!tarefa.isReady());
    relogio.avancar(std::chrono::milliseconds(1));
    try {
      teste::aguardar(std::move(tarefa));
      QFAIL("no expiry");
    } catch (const ErroApi& e) {
      QCOMPARE(e.message, QString("O login com Google expirou. Tente de novo."));
      QCOMPARE(e.status, 408);
    }
    QVERIFY(portaLivre(porta));
    // No reply was registered because an expired wait must not contact the API at all.
    QVERIFY(servidor.requisicoes().isEmpty());
  }

  void cancelarLiberaAPorta() {
    ServidorTeste servidor;
    plataforma::NavegadorSimulado navegador;
    navegador.volta = false;
    nucleo::RelogioManual relogio;
    LoginGoogle fluxo(navegador, relogio);
    auto tarefa = fluxo.iniciar(apiPara(servidor), QString());
    QTRY_COMPARE(relogio.pendentes(), 1);
    const quint16 porta = fluxo.porta();
    QVERIFY(porta > 0);

    fluxo.cancelar();
    QVERIFY(fluxo.cancelado());
    QVERIFY(portaLivre(porta)); // at once, before the flow has even resumed
    // Cancelling raises its own type, not ErroApi, so a caller can tell it from a failure. The
    // flag catches the case where nothing is thrown.
    bool cancelado = false;
    try {
      teste::aguardar(std::move(tarefa));
    } catch (const LoginCancelado&) {
      cancelado = true;
    }
    QVERIFY(cancelado);
    // A timer left behind would keep a finished flow's deadline on the clock.
    QCOMPARE(relogio.pendentes(), 0);
  }

  // With no browser to start, the flow keeps the page for the person to open by hand and waits
  // for the return as usual, with the same 90 s.
  void semNavegadorOLinkContinuaValendo() {
    ServidorTeste servidor;
    servidor.responder("POST", "/api/auth/google", Resposta::json(200, respostaDeLogin()));
    plataforma::NavegadorSimulado navegador;
    // The simulated browser reports that it could not start, yet still records the page it was
    // given.
    navegador.inicia = false;
    nucleo::RelogioManual relogio;
    LoginGoogle fluxo(navegador, relogio);
    // Attached before the start so that no early signal is missed.
    QSignalSpy voltou(&fluxo, &LoginGoogle::voltou);
    auto tarefa = fluxo.iniciar(apiPara(servidor), QString());
    QTRY_VERIFY(fluxo.semNavegador());
    QVERIFY(fluxo.aguardando());
    QCOMPARE(fluxo.pagina(), navegador.paginas.value(0));
    QVERIFY(fluxo.porta() > 0);
    // Still the one timer: the failed start neither cancels the wait nor adds a second deadline.
    QCOMPARE(relogio.pendentes(), 1);
    // 60 of the 90 s pass, so the link must still work well after the failed start.
    relogio.avancar(std::chrono::milliseconds(60'000));
    QCoreApplication::processEvents();
    QVERIFY(!tarefa.isReady());
    QCOMPARE(voltou.size(), 0);

    // The person pastes the link into a browser of their own.
    plataforma::NavegadorSimulado outro;
    QVERIFY(teste::aguardar(outro.abrir(fluxo.pagina())));
    QCOMPARE(teste::aguardar(std::move(tarefa)), respostaDeLogin());
    QCOMPARE(voltou.size(), 1);
    QTRY_VERIFY(QString::fromLatin1(outro.destino).endsWith("/auth/google/voltar"));
  }

  void semNavegadorTambemExpira() {
    ServidorTeste servidor;
    plataforma::NavegadorSimulado navegador;
    navegador.inicia = false;
    nucleo::RelogioManual relogio;
    LoginGoogle fluxo(navegador, relogio);
    auto tarefa = fluxo.iniciar(apiPara(servidor), QString());
    QTRY_COMPARE(relogio.pendentes(), 1);
    // Uses the constant, so this test follows a change of the limit, while
    // expiraDepoisDe90Segundos pins its value.
    relogio.avancar(google_login::kEspera);
    try {
      teste::aguardar(std::move(tarefa));
      QFAIL("no expiry");
    } catch (const ErroApi& e) {
      QCOMPARE(e.message, QString("O login com Google expirou. Tente de novo."));
    }
    QCOMPARE(fluxo.porta(), quint16(0));
    QVERIFY(!fluxo.aguardando());
  }

  // The one-shot server on its own, with raw sockets as a browser and a stray local program.
  void servidorDeUmaVez() {
    nucleo::RelogioManual relogio;
    // The angle brackets are deliberate: they arrive percent-encoded, so the state matches only
    // after decoding, and they would stand out if echoed.
    google_login::RetornoLocal retorno(QStringLiteral("<x>"), relogio);
    QVERIFY(retorno.ouvir());
    const quint16 porta = retorno.porta();
    QSignalSpy chegou(&retorno, &google_login::RetornoLocal::chegou);

    // A speculative connection that never speaks, then one that sends a request.
    QTcpSocket calada;
    calada.connectToHost(QHostAddress::LocalHost, porta);
    QVERIFY(calada.waitForConnected());
    QTcpSocket navegador;
    navegador.connectToHost(QHostAddress::LocalHost, porta);
    QVERIFY(navegador.waitForConnected());
    navegador.write(
        "GET /qualquer/<script>?code=c&state=%3Cx%3E HTTP/1.1\r\n"
        "Host: 127.0.0.1\r\nX-Eco: <refletido>\r\n\r\n");
    QTRY_COMPARE(chegou.size(), 1);
    // The target is kept raw, with its escapes still in place.
    QCOMPARE(*retorno.alvo(), QByteArray("/qualquer/<script>?code=c&state=%3Cx%3E"));
    QVERIFY(!retorno.ouvindo());
    // Once a request has decided, connections still open are closed too, even those that never
    // sent a byte.
    QTRY_COMPARE(calada.state(), QAbstractSocket::UnconnectedState);

    // The browser's connection stays open without an answer until the caller says where to send
    // it.
    retorno.redirecionar(QUrl("https://servico.exemplo/auth/google/cancelado"));
    const QByteArray resposta = lerTudo(navegador);
    QVERIFY2(resposta.startsWith("HTTP/1.1 302 "), resposta.constData());
    QVERIFY(resposta.contains("\r\nLocation: https://servico.exemplo/auth/google/cancelado\r\n"));
    // Covers path, header and state, the last both encoded and decoded, so no part of the request
    // may come back in the answer.
    for (const char* eco : {"script", "refletido", "qualquer", "%3Cx%3E", "<x>"}) {
      QVERIFY2(!resposta.contains(eco), eco);
    }
    QTRY_COMPARE(navegador.state(), QAbstractSocket::UnconnectedState);

    // Nobody else gets in afterwards.
    QVERIFY(portaLivre(porta));
    QCOMPARE(chegou.size(), 1);
  }

  void cabecaGrandeDemaisEDescartada() {
    nucleo::RelogioManual relogio;
    google_login::RetornoLocal retorno(QStringLiteral("estado"), relogio);
    QVERIFY(retorno.ouvir());
    QTcpSocket abuso;
    abuso.connectToHost(QHostAddress::LocalHost, retorno.porta());
    QVERIFY(abuso.waitForConnected());
    // The head never ends and the clock never moves, so neither a complete request nor the 10 s
    // limit can explain the close; only a size limit can.
    abuso.write("GET /" + QByteArray(20000, 'a'));
    QTRY_COMPARE(abuso.state(), QAbstractSocket::UnconnectedState);
    QVERIFY(!retorno.alvo());
    QVERIFY(retorno.ouvindo()); // still waiting for the real browser
  }
};

// Runs on a QCoreApplication, whose event loop the sockets and coroutines need, without a display.
// The moc output is included below because the Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(TesteGoogleLogin)
#include "teste_google_login.moc"
