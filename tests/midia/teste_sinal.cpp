// The signal connection against a scripted WebSocket peer on 127.0.0.1: the /rtc address, the
// join and resume handshakes, keep-alive, leave, and what happens to bad or missing answers.
#include <QTest>

#include "apoio/aguardar.h"
#include "midia/cliente/cliente.h"
#include "midia/livekit/sinal.h"
#include "par_de_sinal.h"

using midia::ErroMidia;
using midia::livekit::Sinal;
using teste::aguardar;
using teste::ParDeSinal;

namespace {

// The word in the middle is what the connection failure test searches for in the error text, so it
// must stay a word that no error message would contain.
const QString kToken = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.segredo.assinatura");

// Runs the task to its end and returns the text of its `ErroMidia`, or an empty string when it
// succeeds. Other exception types are not caught here and would fail the test.
QString mensagemDe(auto&& tarefa) {
  try {
    aguardar(std::forward<decltype(tarefa)>(tarefa));
  } catch (const ErroMidia& e) {
    return e.mensagem();
  }
  return {};
}

// Scripted messages that say which they are: refresh_token, a participant update or active
// speakers, marked with their place in the script.
livekit::SignalResponse roteirizada(const QString& tipo, int i) {
  livekit::SignalResponse r;
  // The number is the message's place in the whole script, so a swapped, lost or repeated message
  // shows up as a different list: place 0 gives "M0".
  const std::string marca = "M" + std::to_string(i);
  if (tipo == u"renovacao") r.set_refresh_token(marca);
  if (tipo == u"atualizacao") r.mutable_update()->add_participants()->set_sid(marca);
  if (tipo == u"falantes") r.mutable_speakers_changed()->add_speakers()->set_sid(marca);
  return r;
}

QString marcaDe(const livekit::SignalResponse& r) {
  // Reads back what `roteirizada` wrote. The first participant or speaker is read without checking
  // the count, which holds because the scripted messages add exactly one.
  switch (r.message_case()) {
    case livekit::SignalResponse::kRefreshToken:
      return QStringLiteral("renovacao ") + QString::fromStdString(r.refresh_token());
    case livekit::SignalResponse::kUpdate:
      return QStringLiteral("atualizacao ") +
             QString::fromStdString(r.update().participants(0).sid());
    case livekit::SignalResponse::kSpeakersChanged:
      return QStringLiteral("falantes ") +
             QString::fromStdString(r.speakers_changed().speakers(0).sid());
    default:
      return QStringLiteral("outra %1").arg(int(r.message_case()));
  }
}

// Sets the flag as soon as the awaited call resumes, so a signal handler can tell whether a
// message came before or after the answer. If the call throws, the flag stays false. The pointers
// must outlive the task, so the caller waits for it.
QCoro::Task<> abrirEMarcar(Sinal* sinal, QUrl url, bool retomar, bool* respondeu) {
  if (retomar) {
    co_await sinal->retomar(url, kToken, QStringLiteral("PA_eu"));
  } else {
    co_await sinal->entrar(url, kToken);
  }
  *respondeu = true;
}

} // namespace

// Each test scripts a local peer through `aoConectar`, which runs when the client connects, then
// drives a `Sinal` against it. Failures before the answer come out of the awaited task as
// `ErroMidia`, while failures after it arrive through the `perdido` signal. Tests about time use a
// manual clock, so seconds of silence take no real waiting.
class TesteSinal : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void endereco_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("caminho");
    QTest::newRow("raiz") << "ws://sfu.exemplo:7880"
                          << "/rtc";
    QTest::newRow("barra") << "wss://sfu.exemplo/"
                           << "/rtc";
    QTest::newRow("prefixo") << "wss://sfu.exemplo/livekit/"
                             << "/livekit/rtc";
    QTest::newRow("maiusculas") << "WSS://sfu.exemplo/a"
                                << "/a/rtc";
  }
  void endereco() {
    QFETCH(QString, base);
    QFETCH(QString, caminho);
    // The added "+", "/" and "=" can be altered or misread in a query string, so the token has to
    // come back identical after full decoding.
    const QUrl url = Sinal::endereco(QUrl(base), kToken + QStringLiteral("+/="), {});
    QCOMPARE(url.path(), caminho);
    const QUrlQuery q(url);
    QCOMPARE(q.queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded),
             kToken + QStringLiteral("+/="));
    QCOMPARE(q.queryItemValue(QStringLiteral("protocol")), QStringLiteral("16"));
    QCOMPARE(q.queryItemValue(QStringLiteral("auto_subscribe")), QStringLiteral("1"));
    QCOMPARE(q.queryItemValue(QStringLiteral("sdk")), QStringLiteral("cpp"));
    QVERIFY(!q.hasQueryItem(QStringLiteral("reconnect")));
    // The fourth argument is the participant id of a session being resumed. It brings in both
    // `reconnect` and `sid`, while the plain address above must not contain `reconnect`.
    const QUrlQuery r(Sinal::endereco(QUrl(base), kToken, {}, QStringLiteral("PA_abc")));
    QCOMPARE(r.queryItemValue(QStringLiteral("reconnect")), QStringLiteral("1"));
    QCOMPARE(r.queryItemValue(QStringLiteral("sid")), QStringLiteral("PA_abc"));
  }

  void enderecoSoAceitaWebSocket_data() {
    QTest::addColumn<QString>("base");
    QTest::newRow("https") << "https://sfu.exemplo";
    QTest::newRow("http") << "http://sfu.exemplo";
    QTest::newRow("arquivo") << "file:///etc/passwd";
    QTest::newRow("sem host") << "ws://";
    QTest::newRow("vazio") << "";
    QTest::newRow("javascript") << "javascript:alert(1)";
  }
  void enderecoSoAceitaWebSocket() {
    QFETCH(QString, base);
    // The token travels in the address, so other schemes, a missing host and an empty base are
    // refused before any connection is tried.
    QVERIFY_THROWS_EXCEPTION(ErroMidia, Sinal::endereco(QUrl(base), kToken, {}));
  }

  void entrarMandaPingsEMedeORtt() {
    ParDeSinal par;
    // The peer's automatic replies are off so that the test can build the pong itself with a
    // chosen timestamp.
    par.responderPings = false;
    par.aoConectar = [&](QWebSocket* ws) {
      ws->sendBinaryMessage(ParDeSinal::bytes(ParDeSinal::entrada()));
    };
    nucleo::RelogioManual relogio;
    Sinal sinal(relogio);
    const auto join = aguardar(sinal.entrar(par.url(QStringLiteral("/base")), kToken));
    QCOMPARE(join.participant().sid(), "PA_eu");
    QVERIFY(sinal.aberto());
    QCOMPARE(par.enderecos.first().path(), QStringLiteral("/base/rtc"));

    // Moving the manual clock five seconds makes the first ping due; no real time has to pass.
    relogio.avancar(nucleo::Milis(5000));
    QVERIFY(par.esperarPedidos(1));
    const auto& ping = par.recebidos.front();
    QCOMPARE(ping.message_case(), livekit::SignalRequest::kPingReq);
    QVERIFY(ping.ping_req().timestamp() > 0);
    livekit::SignalResponse pong;
    // Echoing a send time 40 ms earlier than the real one makes the measured round trip at least
    // 40 ms, however fast the loopback is. An unchanged echo could measure close to 0.
    pong.mutable_pong_resp()->set_last_ping_timestamp(ping.ping_req().timestamp() - 40);
    pong.mutable_pong_resp()->set_timestamp(1);
    par.enviar(pong);
    QTRY_VERIFY(sinal.rttMs() >= 40);
  }

  void silencioAlemDoLimiteEhPerda() {
    ParDeSinal par;
    par.responderPings = false;
    par.aoConectar = [&](QWebSocket* ws) {
      ws->sendBinaryMessage(ParDeSinal::bytes(ParDeSinal::entrada()));
    };
    nucleo::RelogioManual relogio;
    Sinal sinal(relogio);
    aguardar(sinal.entrar(par.url(), kToken));
    QSignalSpy perdido(&sinal, &Sinal::perdido);
    // Every message restarts the wait: 10 s, a message, 10 s more is still alive.
    relogio.avancar(nucleo::Milis(10000));
    livekit::SignalResponse r;
    r.set_refresh_token("novo");
    par.enviar(r);
    QSignalSpy recebeu(&sinal, &Sinal::recebeu);
    // The message must have been received before the clock moves again, otherwise the second ten
    // seconds would add up to twenty seconds of silence.
    QVERIFY(recebeu.wait());
    relogio.avancar(nucleo::Milis(10000));
    QCOMPARE(perdido.count(), 0);
    // Silence since the message is now 10 + 5 = 15 seconds, which counts as a loss. The ten
    // seconds checked just before did not.
    relogio.avancar(nucleo::Milis(5000));
    QCOMPARE(perdido.count(), 1);
    QCOMPARE(perdido.first().first().toString(),
             QStringLiteral("O servidor de mídia parou de responder."));
    QVERIFY(!sinal.aberto());
  }

  void mensagemInvalidaFechaComErro_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("lixo") << QByteArray("\xff\xff\xff\xff\x0f", 5);
    QTest::newRow("campo truncado") << QByteArray("\x0a\x10\x0a", 3);
    QTest::newRow("varint sem fim") << QByteArray("\x08\x80\x80\x80", 4);
  }
  void mensagemInvalidaFechaComErro() {
    // Each row is a byte sequence that protobuf cannot parse. The same bytes are tried twice: on
    // an open connection, where they end it through `perdido`, and as the first answer, where the
    // task fails instead.
    QFETCH(QByteArray, bytes);
    ParDeSinal par;
    par.aoConectar = [&](QWebSocket* ws) {
      ws->sendBinaryMessage(ParDeSinal::bytes(ParDeSinal::entrada()));
    };
    Sinal sinal(nucleo::Relogio::real());
    aguardar(sinal.entrar(par.url(), kToken));
    QSignalSpy perdido(&sinal, &Sinal::perdido);
    QSignalSpy fechou(&par, &ParDeSinal::fechou);
    par.ultima()->sendBinaryMessage(bytes);
    QVERIFY(perdido.wait());
    QCOMPARE(perdido.first().first().toString(),
             QStringLiteral("O servidor de mídia enviou uma mensagem inválida."));
    // The close may already have arrived while the test waited for `perdido`. Waiting alone would
    // then look for a second close and time out, so the count is checked first.
    QVERIFY(fechou.count() > 0 || fechou.wait());

    // The same bytes as the first answer fail the join.
    ParDeSinal outro;
    outro.aoConectar = [&](QWebSocket* ws) { ws->sendBinaryMessage(bytes); };
    QCOMPARE(mensagemDe(sinal.entrar(outro.url(), kToken)),
             QStringLiteral("O servidor de mídia enviou uma mensagem inválida."));
  }

  void respostasQueNaoSaoEntradaFalham() {
    ParDeSinal par;
    livekit::SignalResponse saida;
    // A leave is a valid message but not an entry. Its action asks for a reconnect, yet as a first
    // answer it still counts as a refusal.
    saida.mutable_leave()->set_reason(livekit::STATE_MISMATCH);
    saida.mutable_leave()->set_action(livekit::LeaveRequest::RECONNECT);
    par.aoConectar = [&](QWebSocket* ws) { ws->sendBinaryMessage(ParDeSinal::bytes(saida)); };
    Sinal sinal(nucleo::Relogio::real());
    QCOMPARE(mensagemDe(sinal.entrar(par.url(), kToken)),
             QStringLiteral("O servidor de mídia recusou a entrada na sala."));
    QCOMPARE(mensagemDe(sinal.retomar(par.url(), kToken, QStringLiteral("PA_eu"))),
             QStringLiteral("O servidor de mídia recusou a entrada na sala."));
    // After a refused resume this flag tells the caller that the server turned the session down,
    // as opposed to a connection that merely failed.
    QVERIFY(sinal.recusouRetomada());
    QCOMPARE(QUrlQuery(par.enderecos.last()).queryItemValue(QStringLiteral("sid")),
             QStringLiteral("PA_eu"));
    // A join answer is no answer to a resume.
    ParDeSinal outro;
    outro.aoConectar = [&](QWebSocket* ws) {
      ws->sendBinaryMessage(ParDeSinal::bytes(ParDeSinal::entrada()));
    };
    QVERIFY(!mensagemDe(sinal.retomar(outro.url(), kToken, QStringLiteral("PA_eu"))).isEmpty());
    // The same `Sinal` had the flag set by the refusal above. The new attempt must clear it, since
    // a wrong kind of answer is an error but not a refusal.
    QVERIFY(!sinal.recusouRetomada());
  }

  // LiveKit sends a refresh_token and updates right behind its join; a server may also send
  // them first. Only the answer opens; the rest reaches the caller after it, in order.
  void mensagensEmTornoDaRespostaSeguemEmOrdem_data() {
    QTest::addColumn<bool>("retomar");
    QTest::addColumn<QStringList>("antes");
    QTest::addColumn<QStringList>("depois");
    const QString renovacao = QStringLiteral("renovacao");
    const QString atualizacao = QStringLiteral("atualizacao");
    const QString falantes = QStringLiteral("falantes");
    QTest::newRow("logo após o join")
        << false << QStringList{} << QStringList{renovacao, atualizacao};
    QTest::newRow("renovação antes do join")
        << false << QStringList{renovacao} << QStringList{atualizacao};
    QTest::newRow("várias antes do join")
        << false << QStringList{atualizacao, renovacao, falantes} << QStringList{};
    QTest::newRow("retomada") << true << QStringList{renovacao}
                              << QStringList{atualizacao, falantes};
  }
  void mensagensEmTornoDaRespostaSeguemEmOrdem() {
    QFETCH(bool, retomar);
    QFETCH(QStringList, antes);
    QFETCH(QStringList, depois);
    std::vector<livekit::SignalResponse> roteiro;
    QStringList esperadas;
    int i = 0;
    for (const auto& tipo : antes) {
      roteiro.push_back(roteirizada(tipo, i));
      // The same number goes into the message and the expected text, and is increased after both.
      // With one message before the join and one after it, the list is "renovacao M0", then
      // "atualizacao M1". The answer itself takes no number because it is not expected in
      // `recebeu`.
      esperadas << tipo + QStringLiteral(" M%1").arg(i++);
    }
    livekit::SignalResponse resposta = ParDeSinal::entrada();
    if (retomar) {
      // The join has to be cleared first, as a resume is answered with a reconnect message
      // instead.
      resposta.Clear();
      resposta.mutable_reconnect();
    }
    roteiro.push_back(resposta);
    for (const auto& tipo : depois) {
      roteiro.push_back(roteirizada(tipo, i));
      esperadas << tipo + QStringLiteral(" M%1").arg(i++);
    }
    ParDeSinal par;
    par.aoConectar = [&](QWebSocket* ws) {
      // The whole script goes out at once, so messages can already be waiting on the client when
      // the answer is handled.
      for (const auto& r : roteiro) ws->sendBinaryMessage(ParDeSinal::bytes(r));
    };
    Sinal sinal(nucleo::Relogio::real());
    bool respondeu = false;
    bool cedo = false;
    QStringList vistas;
    // Connected before the call starts, so a message delivered too early is recorded instead of
    // missed.
    connect(&sinal, &Sinal::recebeu, this, [&](const livekit::SignalResponse& r) {
      // Once true it stays true, so a single early delivery is enough to fail the test even if the
      // later ones come in time.
      cedo = cedo || !respondeu;
      vistas << marcaDe(r);
    });
    aguardar(abrirEMarcar(&sinal, par.url(), retomar, &respondeu));
    QVERIFY(sinal.aberto());
    // Held and later messages may be delivered after the task has finished, so the list is polled
    // until it matches.
    QTRY_COMPARE(vistas, esperadas);
    QVERIFY2(!cedo, "a message reached the caller before the answer did");
    // What comes later still follows.
    par.enviar(roteirizada(QStringLiteral("renovacao"), 99));
    QTRY_COMPARE(vistas.size(), esperadas.size() + 1);
    QCOMPARE(vistas.last(), QStringLiteral("renovacao M99"));
  }

  void fecharAntesDaRespostaFalhaSemEntregarORetido() {
    ParDeSinal par;
    par.aoConectar = [&](QWebSocket* ws) {
      // The peer sends a message that is not the answer and then closes, so the client is holding
      // something when the attempt fails.
      ws->sendBinaryMessage(ParDeSinal::bytes(roteirizada(QStringLiteral("renovacao"), 0)));
      ws->close();
    };
    Sinal sinal(nucleo::Relogio::real());
    QSignalSpy recebeu(&sinal, &Sinal::recebeu);
    QSignalSpy perdido(&sinal, &Sinal::perdido);
    QCOMPARE(mensagemDe(sinal.entrar(par.url(), kToken)),
             QStringLiteral("Não foi possível conectar ao servidor de mídia."));
    // Gives a delayed delivery time to show itself. Without this pause the zero counts could pass
    // merely because the event loop had not run yet.
    QTest::qWait(50);
    QCOMPARE(recebeu.count(), 0);
    // The failure was already reported by the task. A `perdido` on top of it would report the same
    // failure twice, for a connection that never opened.
    QCOMPARE(perdido.count(), 0);
    QVERIFY(!sinal.aberto());
  }

  void semRespostaNoPrazoFalha() {
    ParDeSinal par; // accepts and stays silent
    nucleo::RelogioManual relogio;
    Sinal sinal(relogio);
    QString erro;
    bool pronto = false;
    // The lambda captures nothing and takes pointers, which are copied into the coroutine and stay
    // usable across its suspension. The locals they point to live until the test has seen
    // `pronto`.
    auto tarefa = [](Sinal* s, QUrl u, QString* e, bool* p) -> QCoro::Task<> {
      try {
        co_await s->entrar(u, kToken);
      } catch (const ErroMidia& x) {
        *e = x.mensagem();
      }
      *p = true;
    };
    // Started without waiting for it, because the test itself must move the clock while the call
    // is pending. `aguardar` would block here until a timeout that the manual clock cannot reach
    // by itself.
    tarefa(&sinal, par.url(), &erro, &pronto);
    QSignalSpy conectou(&par, &ParDeSinal::conectou);
    // Time moves only after the peer has accepted the connection, so the error is about the
    // missing answer and not about a failed connection.
    QVERIFY(conectou.wait());
    relogio.avancar(nucleo::Milis(10000));
    QTRY_VERIFY(pronto);
    QCOMPARE(erro, QStringLiteral("O servidor de mídia não respondeu a tempo."));
  }

  void falhaDeConexaoNaoMostraOToken() {
    QWebSocketServer fechado(QStringLiteral("x"), QWebSocketServer::NonSecureMode);
    // Port 0 lets the system pick a free port. Closing the server afterwards leaves an address
    // that should refuse the connection.
    fechado.listen(QHostAddress::LocalHost, 0);
    const quint16 porta = fechado.serverPort();
    fechado.close(); // nothing listens there now
    Sinal sinal(nucleo::Relogio::real());
    const QString erro =
        mensagemDe(sinal.entrar(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(porta)), kToken));
    QCOMPARE(erro, QStringLiteral("Não foi possível conectar ao servidor de mídia."));
    // The address being opened contains the token, so an error text built from the address or from
    // the socket's own message could expose it to the user.
    QVERIFY(!erro.contains(QStringLiteral("segredo")));
  }

  void sairMandaLeaveEFechaNormalmente() {
    ParDeSinal par;
    par.aoConectar = [&](QWebSocket* ws) {
      ws->sendBinaryMessage(ParDeSinal::bytes(ParDeSinal::entrada()));
    };
    Sinal sinal(nucleo::Relogio::real());
    aguardar(sinal.entrar(par.url(), kToken));
    QSignalSpy perdido(&sinal, &Sinal::perdido);
    QSignalSpy fechou(&par, &ParDeSinal::fechou);
    // The leave message has to go out before the socket closes, so the server learns that the
    // client left by choice and did not drop.
    sinal.sair();
    QVERIFY(par.esperarPedidos(1));
    QCOMPARE(par.recebidos.back().message_case(), livekit::SignalRequest::kLeave);
    QCOMPARE(par.recebidos.back().leave().reason(), livekit::CLIENT_INITIATED);
    QVERIFY(fechou.count() > 0 || fechou.wait());
    QCOMPARE(par.codigosDeFechamento.last(), QWebSocketProtocol::CloseCodeNormal);
    // Leaving on request is not a loss, so the close that follows `sair` must not raise `perdido`,
    // which would look like a dropped connection to the caller.
    QCOMPARE(perdido.count(), 0);
  }

  void servidorQueFechaEhPerda() {
    ParDeSinal par;
    par.aoConectar = [&](QWebSocket* ws) {
      ws->sendBinaryMessage(ParDeSinal::bytes(ParDeSinal::entrada()));
    };
    Sinal sinal(nucleo::Relogio::real());
    aguardar(sinal.entrar(par.url(), kToken));
    QSignalSpy perdido(&sinal, &Sinal::perdido);
    // The server closes without sending a leave first. On an open connection this must be reported
    // as a loss, with a text different from those for silence and invalid messages.
    par.ultima()->close();
    QVERIFY(perdido.wait());
    QCOMPARE(perdido.first().first().toString(),
             QStringLiteral("A conexão com o servidor de mídia caiu."));
  }
};

QTEST_MAIN(TesteSinal)
#include "teste_sinal.moc"
