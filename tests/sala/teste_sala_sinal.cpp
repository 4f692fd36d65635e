// The stand-in media server's signal protocol, spoken over a real WebSocket to the real program on
// loopback: the join it sends, keep-alive, tracks and mute, identity eviction, refused resumes
// and malformed messages. Media needs no namespace here: no peer connection is made.
#include <QtTest>

#include <QProcess>
#include <QWebSocket>

#include <deque>
#include <memory>

#include "midia/livekit/livekit_sinal.pb.h"
#include "token_midia.h"

using namespace sala;

namespace {

// The same pair signs the tokens here and reaches the server through its environment in
// initTestCase, so a token made by token() verifies there. Changing only one side would turn away
// each connection.
const ChavesMidia chaves{QStringLiteral("APIsinal"),
                         QByteArrayLiteral("segredo-do-teste-de-sinal")};

// One signal connection: every binary message received, in order.
struct Cliente {
  QWebSocket ws;
  // proxima() takes from the front of this queue and throws away what it skips, so a test must ask
  // for messages in the order in which the server sends them.
  std::deque<livekit::SignalResponse> recebidas;
  QList<livekit::SignalResponse> todas;
  bool fechou = false;
  QWebSocketProtocol::CloseCode codigo{};

  // Both handlers capture this, so a Cliente must stay at one address while its socket lives;
  // conectar() therefore hands it out by unique_ptr. Using ws as the context object ends the
  // connections with the socket.
  Cliente() {
    QObject::connect(&ws, &QWebSocket::binaryMessageReceived, &ws, [this](const QByteArray& b) {
      livekit::SignalResponse r;
      // A failed QVERIFY returns from this lambda only: the test is marked as failed, nothing is
      // queued, and the test method itself runs on until its own check or time limit.
      QVERIFY(r.ParseFromArray(b.constData(), int(b.size())));
      recebidas.push_back(r);
      todas.append(r);
    });
    QObject::connect(&ws, &QWebSocket::disconnected, &ws, [this] {
      fechou = true;
      // Stored at the moment of disconnection, so codigo means something only once fechou is true.
      // Tests wait for fechou first and then compare the code.
      codigo = ws.closeCode();
    });
  }

  void enviar(const livekit::SignalRequest& r) {
    const auto b = r.SerializeAsString();
    ws.sendBinaryMessage(QByteArray(b.data(), qsizetype(b.size())));
  }

  // The next message of this kind, skipping others (speaker and participant news interleave).
  std::optional<livekit::SignalResponse> proxima(livekit::SignalResponse::MessageCase tipo,
                                                 int ms = 5000) {
    // The limit covers the whole search, not each message, so a stream of other kinds cannot
    // extend it. With ms at 0 the loop body does not run and the result is empty even if a match
    // is queued.
    QDeadlineTimer prazo(ms);
    while (!prazo.hasExpired()) {
      while (!recebidas.empty()) {
        auto r = recebidas.front();
        recebidas.pop_front();
        if (r.message_case() == tipo) return r;
      }
      // Waiting here runs the event loop, which is what lets the socket deliver frames to the
      // handlers above. A plain sleep would leave the queue empty until the limit passed.
      QTest::qWait(10);
    }
    return std::nullopt;
  }
};

} // namespace

class TesteSalaSinal : public QObject {
  Q_OBJECT

  QProcess _sala;
  quint16 _porta = 0;

  // Only the room and the publish right are set; the other grants keep the defaults of Concessao.
  // The token lasts 600 s from now, and the display name is derived from the identity: "ana"
  // becomes "Nome ana".
  QByteArray token(const QString& identidade, const QString& sala, bool publicar = true) {
    Concessao c;
    c.sala = sala;
    c.publicar = publicar;
    return emitirToken(chaves, identidade, "Nome " + identidade, c,
                       QDateTime::currentSecsSinceEpoch(), 600);
  }

  // Returns before the handshake is done, so callers learn the outcome from proxima() or fechou.
  // The extra text lands straight after protocol=16 and must bring its own leading "&", as in
  // "&reconnect=1".
  std::unique_ptr<Cliente> conectar(const QByteArray& tok, const QString& extra = {}) {
    auto c = std::make_unique<Cliente>();
    c->ws.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/rtc?access_token=%2&protocol=16%3")
                        .arg(_porta)
                        .arg(QString::fromLatin1(tok), extra)));
    return c;
  }

  // Joins and sends a first message, after which the server sends the rest.
  std::unique_ptr<Cliente> entrar(const QString& identidade, const QString& sala) {
    auto c = conectar(token(identidade, sala));
    // A null result means that no join came within 5 s. Callers check the pointer before using it.
    // The join is consumed here, so tests that inspect it use conectar() instead.
    if (!c->proxima(livekit::SignalResponse::kJoin)) return nullptr;
    livekit::SignalRequest ping;
    ping.mutable_ping_req()->set_timestamp(1);
    c->enviar(ping);
    return c;
  }

private Q_SLOTS:
  void initTestCase() {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVALE_MIDIA_CHAVE", chaves.chave);
    env.insert("CORVALE_MIDIA_SEGREDO", QString::fromLatin1(chaves.segredo));
    _sala.setProcessEnvironment(env);
    // Only the error channel is forwarded to the test's output. Standard output stays readable
    // through _sala, and the port is taken from there.
    _sala.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 leaves the choice of a free port to the system, so parallel runs do not collide. The
    // number in use is then known only from the line the program prints.
    _sala.start(CORVALE_SALA, {"--porta", "0"});
    QVERIFY(_sala.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(_sala.canReadLine(), 10000);
    const auto linha = QString::fromUtf8(_sala.readLine()).trimmed();
    QVERIFY2(linha.startsWith("pronto na porta "), qPrintable(linha));
    // The last space-separated word is the port: "pronto na porta 40123" gives 40123. The check on
    // the prefix comes first, so another message is reported as text instead of being turned into
    // port 0.
    _porta = quint16(linha.section(' ', -1).toUInt());
  }

  void cleanupTestCase() {
    _sala.terminate();
    QVERIFY(_sala.waitForFinished(10000));
    // terminate() only asks the process to stop (SIGTERM on Unix), so this requires the server to
    // handle the request and leave normally, with all the tests' rooms behind it.
    QCOMPARE(_sala.exitCode(), 0);
  }

  void aEntradaTemOQueOsSdksExigem() {
    // ana must be in the room before beto connects: his join then lists exactly one other
    // participant, and she is there to receive the update about him.
    auto ana = entrar("ana", "s-entrada");
    QVERIFY(ana);
    // beto connects without the first ping that entrar() sends, which lets the test see both the
    // join and the refreshed token arrive unprompted. His token lacks the publish right, checked
    // in the join and again in the renewed token.
    auto beto = conectar(token("beto", "s-entrada", false));
    const auto r = beto->proxima(livekit::SignalResponse::kJoin);
    QVERIFY(r);
    const auto& j = r->join();
    QVERIFY(QString::fromStdString(j.room().sid()).startsWith("RM_"));
    QCOMPARE(j.room().name(), "s-entrada");
    QVERIFY(QString::fromStdString(j.participant().sid()).startsWith("PA_"));
    QCOMPARE(j.participant().identity(), "beto");
    QCOMPARE(j.participant().name(), "Nome beto");
    QCOMPARE(j.participant().state(), livekit::ParticipantInfo::JOINING);
    QVERIFY(!j.participant().permission().can_publish());
    QVERIFY(j.participant().permission().can_subscribe());
    QCOMPARE(j.other_participants_size(), 1);
    QCOMPARE(j.other_participants(0).identity(), "ana");
    QVERIFY(!j.server_info().version().empty());
    QCOMPARE(j.server_version(), j.server_info().version());
    QCOMPARE(j.server_info().protocol(), 16);
    QCOMPARE(j.ping_interval(), 5);
    QCOMPARE(j.ping_timeout(), 15);
    QVERIFY(!j.subscriber_primary());
    // ana learns of beto.
    const auto u = ana->proxima(livekit::SignalResponse::kUpdate);
    QVERIFY(u);
    QCOMPARE(u->update().participants(0).identity(), "beto");
    // Right behind the join, as LiveKit sends it, before the client has said anything.
    const auto renovado = beto->proxima(livekit::SignalResponse::kRefreshToken);
    QVERIFY(renovado);
    // The renewed token is checked with the same verifier and secret as an access token, so it has
    // to be usable for a later connection and must not widen the grant: publishing stays off.
    const auto v = verificarToken(
        QByteArray::fromStdString(renovado->refresh_token()),
        [](const QString& k) -> std::optional<QByteArray> {
          if (k == chaves.chave) return chaves.segredo;
          return std::nullopt;
        },
        QDateTime::currentSecsSinceEpoch());
    QVERIFY(v.reivindicacoes);
    QCOMPARE(v.reivindicacoes->identidade, "beto");
    QVERIFY(!v.reivindicacoes->video.publicar);
    livekit::SignalRequest ping;
    ping.mutable_ping_req()->set_timestamp(1234);
    beto->enviar(ping);
    const auto pong = beto->proxima(livekit::SignalResponse::kPongResp);
    QVERIFY(pong);
    QCOMPARE(pong->pong_resp().last_ping_timestamp(), 1234);
    QVERIFY(pong->pong_resp().timestamp() > 0);
    livekit::SignalRequest antigo;
    // The older ping is a bare number in its own field and is answered by kPong, a different
    // message case from the kPongResp above. Only its arrival is checked, not its value.
    antigo.set_ping(99);
    beto->enviar(antigo);
    QVERIFY(beto->proxima(livekit::SignalResponse::kPong));
  }

  void trilhasEMudo() {
    auto ana = entrar("ana", "s-trilhas");
    auto beto = entrar("beto", "s-trilhas");
    QVERIFY(ana && beto);
    // Each mutable_add_track() call returns the same submessage, so these lines fill one request.
    // It is sent again later by caio, where the token and not the content decides the outcome.
    livekit::SignalRequest a;
    a.mutable_add_track()->set_cid("cid-1");
    a.mutable_add_track()->set_type(livekit::AUDIO);
    a.mutable_add_track()->set_source(livekit::MICROPHONE);
    a.mutable_add_track()->set_name("mic");
    ana->enviar(a);
    const auto p = ana->proxima(livekit::SignalResponse::kTrackPublished);
    QVERIFY(p);
    QCOMPARE(p->track_published().cid(), "cid-1");
    const auto sid = QString::fromStdString(p->track_published().track().sid());
    // The prefix TR_AM takes 5 characters, which leaves 12 for the rest of the identifier: 17 in
    // all.
    QVERIFY2(sid.startsWith("TR_AM") && sid.size() == 17, qPrintable(sid));
    QCOMPARE(p->track_published().track().name(), "mic");

    // Someone without the right to publish is refused.
    auto caio = conectar(token("caio", "s-trilhas", false));
    QVERIFY(caio->proxima(livekit::SignalResponse::kJoin));
    caio->enviar(a);
    const auto recusa = caio->proxima(livekit::SignalResponse::kRequestResponse);
    QVERIFY(recusa);
    QCOMPARE(recusa->request_response().reason(), livekit::RequestResponse::NOT_ALLOWED);

    // Mute of an announced track reaches the others with a higher version.
    livekit::SignalRequest m;
    m.mutable_mute()->set_sid(sid.toStdString());
    m.mutable_mute()->set_muted(true);
    // Drops what beto has already received, such as news of earlier arrivals, so that the next
    // update can be read as the effect of the mute.
    beto->recebidas.clear();
    ana->enviar(m);
    const auto u = beto->proxima(livekit::SignalResponse::kUpdate);
    QVERIFY(u);
    QCOMPARE(u->update().participants(0).identity(), "ana");
  }

  void mesmaIdentidadeTiraAAnterior() {
    auto primeira = entrar("dora", "s-dup");
    auto outro = entrar("eva", "s-dup");
    QVERIFY(primeira && outro);
    // Cleared before the second dora connects, so the first update eva reads below comes from the
    // takeover and not from an earlier entry.
    outro->recebidas.clear();
    auto segunda = conectar(token("dora", "s-dup"));
    const auto j = segunda->proxima(livekit::SignalResponse::kJoin);
    QVERIFY(j);
    // The count of 1 shows that the old dora is already out of the room when the new one's join is
    // built: with the old session still listed it would be 2.
    QCOMPARE(j->join().other_participants_size(), 1);
    QCOMPARE(j->join().other_participants(0).identity(), "eva");
    const auto l = primeira->proxima(livekit::SignalResponse::kLeave);
    QVERIFY(l);
    QCOMPARE(l->leave().reason(), livekit::DUPLICATE_IDENTITY);
    QCOMPARE(l->leave().action(), livekit::LeaveRequest::DISCONNECT);
    QTRY_VERIFY(primeira->fechou);
    // eva sees the old session leave.
    const auto u = outro->proxima(livekit::SignalResponse::kUpdate);
    QVERIFY(u);
    QCOMPARE(u->update().participants(0).state(), livekit::ParticipantInfo::DISCONNECTED);
    QCOMPARE(u->update().participants(0).identity(), "dora");
  }

  void retomadaRecusadaPedeReconexao() {
    // The sid matches no session this test has opened. The refusal comes as a leave message whose
    // action asks for a full reconnect, where the evicted session above was told to disconnect.
    auto c = conectar(token("fabio", "s-volta"), "&reconnect=1&sid=PA_qualquer");
    const auto l = c->proxima(livekit::SignalResponse::kLeave);
    QVERIFY(l);
    QCOMPARE(l->leave().reason(), livekit::STATE_MISMATCH);
    QCOMPARE(l->leave().action(), livekit::LeaveRequest::RECONNECT);
    QTRY_VERIFY(c->fechou);
  }

  void saidaAvisaOsOutros() {
    auto ana = entrar("ana", "s-saida");
    auto beto = entrar("beto", "s-saida");
    QVERIFY(ana && beto);
    livekit::SignalRequest s;
    s.mutable_leave()->set_reason(livekit::CLIENT_INITIATED);
    beto->enviar(s);
    bool saiu = false;
    // Updates about beto's entry may still be queued for ana, so the loop reads past them until
    // one says DISCONNECTED. It also ends when 5 s pass without an update, which leaves saiu
    // false.
    while (auto u = ana->proxima(livekit::SignalResponse::kUpdate)) {
      const auto& i = u->update().participants(0);
      QCOMPARE(i.identity(), "beto");
      if (i.state() == livekit::ParticipantInfo::DISCONNECTED) {
        saiu = true;
        break;
      }
    }
    QVERIFY(saiu);
    QTRY_VERIFY(beto->fechou);
  }

  void mensagemMalformadaFechaAConexao_data() {
    QTest::addColumn<bool>("texto");
    QTest::newRow("binário que não é protobuf") << false;
    QTest::newRow("quadro de texto") << true;
  }
  void mensagemMalformadaFechaAConexao() {
    QFETCH(bool, texto);
    // Each row has a room of its own, so the session closed by one row cannot affect the other.
    auto c = entrar("gil", texto ? "s-texto" : "s-lixo");
    QVERIFY(c);
    if (texto)
      c->ws.sendTextMessage("{\"ping\": 1}");
    else
      c->ws.sendBinaryMessage(QByteArray("\xff\xff\xff\xff\x0f", 5));
    QTRY_VERIFY(c->fechou);
    // The two causes are told apart by close code: a text frame is a data type the server does not
    // take (1003), while undecodable binary data is a protocol error (1002).
    QCOMPARE(c->codigo, texto ? QWebSocketProtocol::CloseCodeDatatypeNotSupported
                              : QWebSocketProtocol::CloseCodeProtocolError);
    // The server goes on serving others.
    QVERIFY(entrar("hugo", "s-depois"));
  }
};

QTEST_GUILESS_MAIN(TesteSalaSinal)
#include "teste_sala_sinal.moc"
