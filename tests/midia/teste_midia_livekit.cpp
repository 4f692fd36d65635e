// The media client end to end, against a scripted signal peer whose media side is a real
// webrtcbin: a published test tone reaches the peer's decoder at its frequency; a tone the peer
// offers on the subscriber connection arrives as a remote track of the right participant;
// mute and leave reach the room's state.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>

#include <gst/rtp/rtp.h>

#include <atomic>
#include <deque>

#include "apoio/aguardar.h"
#include "midia/livekit/cliente_livekit.h"
#include "midia/livekit/faixas.h"
#include "midia/livekit/sala_livekit.h"
#include "midia/livekit/tom.h"
#include "par_de_midia.h"
#include "par_de_sinal.h"

using namespace midia;
using namespace midia::livekit;
using teste::aguardar;
using teste::MidiaDoPar;
using teste::ParDeSinal;
namespace pb = ::livekit;

namespace {

// The scripted peer does not check the token, so the text is arbitrary.
const QString kToken = QStringLiteral("token-de-teste");

// Dominant frequency of the samples in d, taken as 48 kHz mono. The copy is needed because a deque
// is not contiguous in memory.
double frequencia(const std::deque<float>& d) {
  std::vector<float> v(d.begin(), d.end());
  return frequenciaDominante(v, 48000);
}

// The flag tells the client which of its connections is the main one. Tests where the peer offers
// nothing pass false; the one that calls oferecerTom passes true.
pb::SignalResponse entradaCom(bool assinantePrimario) {
  auto r = ParDeSinal::entrada(QStringLiteral("PA_eu"));
  r.mutable_join()->set_subscriber_primary(assinantePrimario);
  return r;
}

// Makes cameras deliver a generated picture and opens no audio output, so the video tests need
// neither device.
ConfiguracaoLiveKit comVideoDeTeste() {
  ConfiguracaoLiveKit c;
  c.videoDeTeste = true;
  c.semSaidaDeAudio = true;
  return c;
}

// A room joined on the scripted peer, with a 640 x 360 test camera made and not yet published.
struct SalaComCamera {
  // The order of the members matters: midia keeps a reference to par, and sala comes from cliente.
  // Destruction runs backwards, so the room goes before its client and midia before par.
  ParDeSinal par;
  MidiaDoPar midia{par};
  ClienteLiveKit cliente{comVideoDeTeste()};
  std::unique_ptr<Sala> sala;
  // Borrowed from the room, which made it; not to be deleted here.
  FaixaLocal* cam = nullptr;

  SalaComCamera() {
    // Set before conectar, since the client waits for the join as soon as its socket opens.
    par.aoConectar = [](QWebSocket* ws) {
      ws->sendBinaryMessage(ParDeSinal::bytes(entradaCom(false)));
    };
    sala = cliente.criarSala({});
    aguardar(sala->conectar(par.url(), kToken), 20000);
    OpcoesCapturaVideo o;
    // The layer sizes that the video tests expect are derived from this size.
    o.largura = 640;
    o.altura = 360;
    o.fps = 30;
    cam = aguardar(sala->criarCamera(o));
  }
};

} // namespace

// Each slot makes its own client and room, and its own peer where it needs one, so nothing carries
// over between tests.
class TesteMidiaLiveKit : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void initTestCase() {
    // Skipping in initTestCase skips the whole class, so a machine without the WebRTC plugins
    // reports a skip and not a row of failures.
    if (!ClienteLiveKit::iniciarBiblioteca())
      QSKIP("Os componentes WebRTC do GStreamer não estão instalados.");
  }

  void tomPublicadoChegaAoParNaFrequenciaCerta_data() {
    QTest::addColumn<bool>("processar");
    QTest::newRow("direto") << false;
    // Noise suppression, echo cancellation (with the room's playback probe) and gain on.
    QTest::newRow("processado") << true;
  }
  void tomPublicadoChegaAoParNaFrequenciaCerta() {
    QFETCH(bool, processar);
    ParDeSinal par;
    // Created before conectar, so that it is listening for chegou when the first offer comes in.
    MidiaDoPar midia(par);
    par.aoConectar = [](QWebSocket* ws) {
      ws->sendBinaryMessage(ParDeSinal::bytes(entradaCom(false)));
    };
    ConfiguracaoLiveKit c;
    // A generated 440 Hz tone takes the place of the microphone, which gives the far end a known
    // frequency to look for.
    c.tomDeTeste = 440;
    c.semSaidaDeAudio = true;
    ClienteLiveKit cliente(c);
    OpcoesDaSala o;
    // One flag drives the three processing steps: the "direto" row has them all off, "processado"
    // all on.
    o.capturaDeAudio.supressaoDeRuido = o.capturaDeAudio.cancelamentoDeEco =
        o.capturaDeAudio.ganhoAutomatico = processar;
    auto sala = cliente.criarSala(o);
    aguardar(sala->conectar(par.url(), kToken), 20000);
    QCOMPARE(sala->estado(), EstadoDaSala::conectada);
    aguardar(sala->local()->microfone(true), 20000);
    QVERIFY(sala->local()->microfoneLigado());
    // microfone(true) finishes after the server's reply, so the request is already recorded and
    // can be checked without polling.
    QCOMPARE(midia.pedidos.size(), size_t(1));
    QCOMPARE(midia.pedidos[0].type(), pb::AUDIO);
    QCOMPARE(midia.pedidos[0].source(), pb::MICROPHONE);
    // The id comes from the peer's track_published reply, where the first request gets TR_AM1.
    QCOMPARE(sala->local()->publicacao(Fonte::microfone)->id(), QStringLiteral("TR_AM1"));
    // RED offered first and announced; this peer answers Opus alone, so plain Opus goes out
    // (and is what it decodes below).
    QVERIFY(!midia.pedidos[0].disable_red());
    // Payload types are listed by preference: 63, RED, stands before 111, Opus. The fmtp line "63
    // 111/111" says that both the primary and the redundant block inside RED are Opus.
    QVERIFY2(midia.ultimaOferta.contains(QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 63 111\r\n")),
             qPrintable(midia.ultimaOferta));
    QVERIFY(midia.ultimaOferta.contains(QStringLiteral("a=fmtp:63 111/111\r\n")));
    auto* enviada =
        qobject_cast<FaixaLocalLiveKit*>(sala->local()->publicacao(Fonte::microfone)->faixa());
    QVERIFY(enviada);
    QVERIFY(!enviada->usandoRed());
    // Polled, because the one-second window may begin with silence or a start-up transient.
    // Anything from 437 to 443 Hz passes.
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(frequencia(midia.recebidas) - 440) <= 3, 15000);
    // Each packet says how loud it is: a tone at 0.3 of full scale is about 13 dB below it.
    QVERIFY2(
        midia.ultimaOferta.contains(QStringLiteral("urn:ietf:params:rtp-hdrext:ssrc-audio-level")),
        qPrintable(midia.ultimaOferta));
    // The value stays at -1 until a packet with the level extension has come in.
    QTRY_VERIFY(midia.nivelNoPacote >= 0);
    // A sine with peak 0.3 has 20 log10(0.3) = -10.5 dB at its peak and 3 dB less in RMS, about
    // -13.5; the range of 8 to 20 leaves room around that. The processed row is left out because
    // gain control changes the loudness.
    if (!processar)
      QVERIFY2(midia.nivelNoPacote >= 8 && midia.nivelNoPacote <= 20,
               QByteArray::number(midia.nivelNoPacote.load()));

    // Muting tells the server, with the server's track id.
    aguardar(sala->local()->microfone(false));
    // The request crosses a real socket, so it may arrive after the await has returned.
    QTRY_VERIFY(!midia.mudos.empty());
    QCOMPARE(midia.mudos.back().sid(), "TR_AM1");
    QVERIFY(midia.mudos.back().muted());
    // Leaving ends the publication and closes the microphone.
    auto* mic = qobject_cast<FaixaLocal*>(sala->local()->publicacao(Fonte::microfone)->faixa());
    QVERIFY(mic);
    QPointer<FaixaLocal> capturando(mic);
    aguardar(sala->desconectar());
    QVERIFY(!sala->local()->publicacao(Fonte::microfone));
    // The guarded pointer turns null if the track was deleted. Deleted or stopped both mean that
    // the capture ended.
    QVERIFY(!capturando || capturando->parada());
    aguardar(sala->liberar());
  }

  void tomOferecidoChegaComoFaixaDoParticipante() {
    ParDeSinal par;
    MidiaDoPar midia(par);
    auto entrada = entradaCom(true);
    // Points into entrada, which must therefore outlive it; the same entry is copied further down
    // to build the mute update.
    auto* outra = entrada.mutable_join()->add_other_participants();
    outra->set_sid("PA_outra");
    outra->set_identity("outra");
    outra->set_name("Outra");
    auto* t = outra->add_tracks();
    t->set_sid("TR_AMoutra");
    t->set_type(pb::AUDIO);
    t->set_source(pb::MICROPHONE);
    par.aoConectar = [&](QWebSocket* ws) {
      ws->sendBinaryMessage(ParDeSinal::bytes(entrada));
      // Started after the join was sent, so the client has heard of PA_outra before a track of
      // hers is offered. The callback cannot await, hence disparar.
      nucleo::disparar(
          midia.oferecerTom(660, QStringLiteral("PA_outra"), QStringLiteral("TR_AMoutra")));
    };
    ConfiguracaoLiveKit c;
    c.semSaidaDeAudio = true;
    ClienteLiveKit cliente(c);
    auto sala = cliente.criarSala({});
    // faixaRecebida belongs to SalaLiveKit and not to the Sala interface.
    auto* lk = static_cast<SalaLiveKit*>(sala.get());
    std::deque<float> ouvidas;
    QString dono;
    // Connected before conectar, so a track that arrives early is not missed.
    connect(lk, &SalaLiveKit::faixaRecebida, this,
            [&](FaixaRemotaLiveKit* f, const QString& identidade) {
              dono = identidade;
              connect(f, &FaixaRemotaLiveKit::amostras, this, [&](const QVector<float>& pcm) {
                ouvidas.insert(ouvidas.end(), pcm.begin(), pcm.end());
                while (ouvidas.size() > 48000) ouvidas.pop_front();
              });
            });
    QSignalSpy entrou(sala.get(), &Sala::participanteEntrou);
    aguardar(sala->conectar(par.url(), kToken), 20000);
    // Someone listed by the join was there already: no arrival.
    QCOMPARE(entrou.count(), 0);
    QCOMPARE(sala->remotos().size(), 1);
    // The stream id "PA_outra|TR_AMoutra" leads to the sid PA_outra, which the join lists under
    // the identity "outra".
    QTRY_COMPARE_WITH_TIMEOUT(dono, QStringLiteral("outra"), 15000);
    auto* pub = sala->remoto(QStringLiteral("outra"))->publicacao(Fonte::microfone);
    QVERIFY(pub && pub->faixa());
    // The tone was offered at 660 Hz, so 657 to 663 passes. This covers the receiving path up to
    // the samples handed to the application.
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(frequencia(ouvidas) - 660) <= 3, 15000);
    static_cast<FaixaRemota*>(pub->faixa())->definirVolume(0.25);
    QCOMPARE(static_cast<FaixaRemota*>(pub->faixa())->volume(), 0.25);

    // Mute and leave arrive as updates of the participant.
    pb::SignalResponse chegou;
    // An update about a participant the room does not know counts as an arrival, unlike the one
    // listed in the join.
    auto* nova = chegou.mutable_update()->add_participants();
    nova->set_sid("PA_nova");
    nova->set_identity("nova");
    par.enviar(chegou);
    QTRY_COMPARE(entrou.count(), 1);
    QCOMPARE(entrou.first().first().value<Participante*>()->identidade(), QStringLiteral("nova"));
    QSignalSpy mudou(sala.get(), &Sala::mudou);
    pb::SignalResponse u;
    auto* p = u.mutable_update()->add_participants();
    *p = *outra;
    // The version field grows with each update about her: unset in the join, 2 here and 3 when she
    // leaves.
    p->set_version(2);
    p->mutable_tracks(0)->set_muted(true);
    par.enviar(u);
    QTRY_VERIFY(sala->remoto(QStringLiteral("outra"))->publicacao(Fonte::microfone)->muda());
    QSignalSpy saiu(sala.get(), &Sala::participanteSaiu);
    pb::SignalResponse s;
    auto* d = s.mutable_update()->add_participants();
    d->set_sid("PA_outra");
    d->set_identity("outra");
    // Leaving is an ordinary update whose state is DISCONNECTED; there is no separate message for
    // it.
    d->set_state(pb::ParticipantInfo::DISCONNECTED);
    d->set_version(3);
    par.enviar(s);
    QTRY_COMPARE(saiu.count(), 1);
    // The one left is "nova", who arrived through the update above.
    QCOMPARE(sala->remotos().size(), 1);
    QVERIFY(!sala->remoto(QStringLiteral("outra")));
    aguardar(sala->liberar());
  }

  void leaveDoServidorEncerraASala() {
    ParDeSinal par;
    par.aoConectar = [](QWebSocket* ws) {
      ws->sendBinaryMessage(ParDeSinal::bytes(entradaCom(false)));
    };
    MidiaDoPar midia(par);
    ConfiguracaoLiveKit c;
    c.semSaidaDeAudio = true;
    ClienteLiveKit cliente(c);
    auto sala = cliente.criarSala({});
    aguardar(sala->conectar(par.url(), kToken), 20000);
    // Created before the leave goes out, so the signal cannot slip by unnoticed.
    QSignalSpy caiu(sala.get(), &Sala::desconectada);
    pb::SignalResponse r;
    // The DISCONNECT action asks the client to stay out, in contrast to the RECONNECT used in
    // retomadaRecusadaEntraDeNovoEPublicaOutraVez.
    r.mutable_leave()->set_reason(pb::PARTICIPANT_REMOVED);
    r.mutable_leave()->set_action(pb::LeaveRequest::DISCONNECT);
    par.enviar(r);
    QVERIFY(caiu.wait());
    QCOMPARE(caiu.count(), 1);
    QCOMPARE(sala->estado(), EstadoDaSala::desconectada);
    // Our own disconnect afterwards is quiet.
    aguardar(sala->desconectar());
    QCOMPARE(caiu.count(), 1);
    aguardar(sala->liberar());
  }

  void cameraPublicadaChegaNaResolucaoPedida() {
    SalaComCamera f;
    MidiaDoPar& midia = f.midia;
    Sala* sala = f.sala.get();
    FaixaLocal* cam = f.cam;
    // The camera runs before it is published: frames for local views do not depend on a sender.
    QTRY_VERIFY_WITH_TIMEOUT(!cam->quadro().isNull(), 10000); // the local picture for views
    QVERIFY(cam->espelhada());
    OpcoesPublicacaoVideo pv;
    pv.simulcast = false;
    pv.bitrateMaximo = 600000;
    pv.degradacao = Degradacao::manterFps;
    aguardar(sala->local()->publicarVideo(cam, pv), 20000);
    QCOMPARE(midia.pedidos.back().type(), pb::VIDEO);
    // The announced size is that of the capture, 640 x 360, which the peer then finds again in the
    // decoded picture.
    QCOMPARE(midia.pedidos.back().width(), 640u);
    QCOMPARE(midia.pedidos.back().height(), 360u);
    QCOMPARE(midia.pedidos.back().layers_size(), 1); // no simulcast asked: the full layer alone
    QCOMPARE(midia.pedidos.back().layers(0).quality(), pb::HIGH);
    QVERIFY(!midia.ultimaOferta.contains(QStringLiteral("a=simulcast")));
    QCOMPARE(cam->degradacao(), Degradacao::manterFps);
    // video stays null until the first stream has been decoded. More than ten frames shows a
    // running stream, not just a first picture.
    QTRY_VERIFY_WITH_TIMEOUT(midia.video && midia.video->quadros() > 10, 15000);
    QCOMPARE(midia.video->quadro().size(), QSize(640, 360));

    // Halving the size through the sender's encoding reaches the other side.
    ParametrosDeEnvio p = cam->envio()->parametros();
    // The parameters are read, changed in one field and written back whole, so the other encoding
    // values stay as they were. A factor of 2.0 turns 640 x 360 into 320 x 180.
    p.codificacoes.first().reducaoDeEscala = 2.0;
    aguardar(cam->envio()->definirParametros(p));
    // Polled, since frames of the old size may still be on their way when definirParametros
    // returns.
    QTRY_COMPARE_WITH_TIMEOUT(midia.video->quadro().size(), QSize(320, 180), 10000);
    const auto relatorios = aguardar(cam->envio()->estatisticas());
    // The media source is measured before scaling, so its width must still be 640 although 320 is
    // being sent. If the report or the field is absent, this stays false.
    bool temFonte = false;
    for (const auto& r : relatorios)
      if (r.tipo == QStringLiteral("media-source"))
        temFonte = r.valores.value(QStringLiteral("width")).toInt() == 640;
    QVERIFY(temFonte);
    aguardar(sala->liberar());
  }

  void cameraComSimulcastEnviaTresCamadas() {
    SalaComCamera f;
    MidiaDoPar& midia = f.midia;
    Sala* sala = f.sala.get();
    FaixaLocal* cam = f.cam;
    aguardar(sala->local()->publicarVideo(cam, {}), 20000); // cameras simulcast by default
    const auto pedido = midia.pedidos.back();
    struct Esperada {
      const char* rid;
      pb::VideoQuality q;
      quint32 w, h;
    };
    // Smallest layer first: a quarter of 640 x 360 is 160 x 90, a half is 320 x 180, and the last
    // is full size.
    const Esperada esperadas[] = {
        {"q", pb::LOW, 160, 90}, {"h", pb::MEDIUM, 320, 180}, {"f", pb::HIGH, 640, 360}};
    QCOMPARE(pedido.layers_size(), 3);
    QCOMPARE(pedido.simulcast_codecs_size(), 1);
    QCOMPARE(pedido.simulcast_codecs(0).layers_size(), 3);
    QSet<quint32> anunciados;
    for (int i = 0; i < 3; ++i) {
      const auto& l = pedido.layers(i);
      QCOMPARE(l.rid(), esperadas[i].rid);
      QCOMPARE(l.quality(), esperadas[i].q);
      QCOMPARE(l.width(), esperadas[i].w);
      QCOMPARE(l.height(), esperadas[i].h);
      // The layers are listed twice, in the request and under its codec, and both lists must name
      // the same stream.
      QCOMPARE(pedido.simulcast_codecs(0).layers(i).ssrc(), l.ssrc());
      // Zero is what protobuf returns for a field that was not set.
      QVERIFY(l.ssrc() != 0);
      anunciados.insert(l.ssrc());
    }
    // A set drops duplicates, so three entries show that the three SSRCs differ.
    QCOMPARE(anunciados.size(), 3);
    // The rid order in the simulcast line matches the layers above. The two extension entries
    // start with a space because the id number in front of them is not checked.
    for (const char* linha :
         {"a=rid:q send\r\n", "a=rid:h send\r\n", "a=rid:f send\r\n", "a=simulcast:send q;h;f\r\n",
          " urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id\r\n",
          " urn:ietf:params:rtp-hdrext:sdes:mid\r\n"})
      QVERIFY2(midia.ultimaOferta.contains(QLatin1String(linha)), linha);
    // Each layer arrives as a stream of its own, with the SSRC that was announced.
    QTRY_COMPARE_WITH_TIMEOUT(midia.ssrcsDeVideo(), anunciados, 15000);
    aguardar(sala->liberar());
  }

  void sinalPerdidoRetomaASessao() {
    ParDeSinal par;
    MidiaDoPar midia(par);
    par.aoConectar = [](QWebSocket* ws) {
      // The upgrade address tells a resume from a fresh join: reconnect=1 gets a reconnect
      // response, anything else the join.
      if (QUrlQuery(ws->requestUrl()).queryItemValue(QStringLiteral("reconnect")) ==
          QStringLiteral("1")) {
        pb::SignalResponse r;
        r.mutable_reconnect()->mutable_server_info()->set_version("1.0");
        ws->sendBinaryMessage(ParDeSinal::bytes(r));
      } else {
        ws->sendBinaryMessage(ParDeSinal::bytes(entradaCom(false)));
      }
    };
    ConfiguracaoLiveKit c;
    c.tomDeTeste = 500;
    c.semSaidaDeAudio = true;
    ClienteLiveKit cliente(c);
    OpcoesDaSala o;
    // Processing is off, so the tone reaches the peer unaltered.
    o.capturaDeAudio.supressaoDeRuido = o.capturaDeAudio.cancelamentoDeEco =
        o.capturaDeAudio.ganhoAutomatico = false;
    auto sala = cliente.criarSala(o);
    aguardar(sala->conectar(par.url(), kToken), 20000);
    aguardar(sala->local()->microfone(true), 20000);
    // The spies are created after the first connection is complete, so they count just what the
    // lost socket causes.
    QSignalSpy reconectando(sala.get(), &Sala::reconectando);
    QSignalSpy reconectada(sala.get(), &Sala::reconectada);
    QSignalSpy caiu(sala.get(), &Sala::desconectada);
    const int ofertas = midia.quantasOfertas;
    // Closes the socket from the server's side while the peer connections stay up.
    par.ultima()->close();
    QTRY_COMPARE_WITH_TIMEOUT(reconectada.count(), 1, 20000);
    // One round of reconnecting, and no desconectada: the application should not see the room fall
    // during a resume.
    QCOMPARE(reconectando.count(), 1);
    QCOMPARE(caiu.count(), 0);
    const QUrlQuery q(par.enderecos.last());
    QCOMPARE(q.queryItemValue(QStringLiteral("reconnect")), QStringLiteral("1"));
    // The sid is the participant sid from the join, by which a server recognises the session.
    QCOMPARE(q.queryItemValue(QStringLiteral("sid")), QStringLiteral("PA_eu"));
    // The publisher restarted ICE with a new offer; the same track goes on.
    QVERIFY(midia.quantasOfertas > ofertas);
    // Still one request: a resumed session does not announce its track again.
    QCOMPARE(midia.pedidos.size(), size_t(1));
    QCOMPARE(sala->estado(), EstadoDaSala::conectada);
    // Drops what came in before the loss, so that the check below hears audio from after the
    // resume.
    midia.recebidas.clear();
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(frequencia(midia.recebidas) - 500) <= 3, 15000);
    aguardar(sala->liberar());
  }

  void retomadaRecusadaEntraDeNovoEPublicaOutraVez() {
    ParDeSinal par;
    MidiaDoPar midia(par);
    par.aoConectar = [&midia](QWebSocket* ws) {
      if (QUrlQuery(ws->requestUrl()).queryItemValue(QStringLiteral("reconnect")) ==
          QStringLiteral("1")) {
        // Refuses the resume: the RECONNECT action sends the client back for a full join, and
        // closing the socket ends this attempt.
        pb::SignalResponse r;
        r.mutable_leave()->set_reason(pb::STATE_MISMATCH);
        r.mutable_leave()->set_action(pb::LeaveRequest::RECONNECT);
        ws->sendBinaryMessage(ParDeSinal::bytes(r));
        ws->close();
      } else {
        // Runs before the join is sent, so the client's next offer meets a new peer connection and
        // not the old one. At the first join there is nothing to drop.
        midia.novaSessao();
        ws->sendBinaryMessage(ParDeSinal::bytes(entradaCom(false)));
      }
    };
    ConfiguracaoLiveKit c;
    c.tomDeTeste = 700;
    c.semSaidaDeAudio = true;
    ClienteLiveKit cliente(c);
    OpcoesDaSala o;
    o.capturaDeAudio.supressaoDeRuido = o.capturaDeAudio.cancelamentoDeEco =
        o.capturaDeAudio.ganhoAutomatico = false;
    auto sala = cliente.criarSala(o);
    aguardar(sala->conectar(par.url(), kToken), 20000);
    aguardar(sala->local()->microfone(true), 20000);
    QSignalSpy reconectada(sala.get(), &Sala::reconectada);
    par.ultima()->close();
    // The wait covers the refused resume and the full join that follows it.
    QTRY_COMPARE_WITH_TIMEOUT(reconectada.count(), 1, 30000);
    // A new join without reconnect, and the microphone published again.
    QVERIFY(!QUrlQuery(par.enderecos.last()).hasQueryItem(QStringLiteral("reconnect")));
    // novaSessao keeps pedidos, so this counts the first publication and the one after the new
    // join.
    QCOMPARE(midia.pedidos.size(), size_t(2));
    QCOMPARE(midia.pedidos.back().source(), pb::MICROPHONE);
    QVERIFY(sala->local()->microfoneLigado());
    // novaSessao emptied recebidas, so the tone found here came over the new connection.
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(frequencia(midia.recebidas) - 700) <= 3, 15000);
    aguardar(sala->liberar());
  }

  void servidorQueNaoVoltaDesconectaUmaVez() {
    // Declared before the client, which holds a pointer to it through the configuration and must
    // not outlive it.
    nucleo::RelogioManual relogio;
    // Held by pointer so that the test can destroy the server halfway through.
    auto par = std::make_unique<ParDeSinal>();
    auto midia = std::make_unique<MidiaDoPar>(*par);
    par->aoConectar = [](QWebSocket* ws) {
      ws->sendBinaryMessage(ParDeSinal::bytes(entradaCom(false)));
    };
    ConfiguracaoLiveKit c;
    c.semSaidaDeAudio = true;
    c.relogio = &relogio;
    ClienteLiveKit cliente(c);
    auto sala = cliente.criarSala({});
    aguardar(sala->conectar(par->url(), kToken), 20000);
    QSignalSpy caiu(sala.get(), &Sala::desconectada);
    QSignalSpy reconectando(sala.get(), &Sala::reconectando);
    // midia refers to par, so it has to go first.
    midia.reset();
    par.reset(); // the server is gone for good
    QTRY_COMPARE(reconectando.count(), 1);
    // Moves the client's clock in steps of 16 s, up to 12 x 16 = 192 s, in well under a second or
    // so of real waiting. The 50 ms pauses let socket errors and queued events be handled between
    // steps, and the loop ends as soon as the room gives up.
    for (int i = 0; i < 12 && caiu.isEmpty(); ++i) {
      relogio.avancar(nucleo::Milis(16000));
      QTest::qWait(50);
    }
    QCOMPARE(caiu.count(), 1);
    QCOMPARE(sala->estado(), EstadoDaSala::desconectada);
    aguardar(sala->liberar());
    // Releasing a room that has already fallen must not report the fall again.
    QCOMPARE(caiu.count(), 1);
  }

  void dispositivosAusentesNaoMudamASala() {
    ConfiguracaoLiveKit c;
    c.semSaidaDeAudio = true;
    ClienteLiveKit cliente(c);
    // Asked first because the last part of the test depends on whether this machine has a camera.
    const auto cameras = aguardar(cliente.dispositivos(TipoDispositivo::entradaDeVideo));
    auto sala = cliente.criarSala({});
    // The room is not connected here, so device choices are checked even before joining.
    QVERIFY_THROWS_EXCEPTION(ErroMidia,
                             aguardar(sala->definirDispositivo(TipoDispositivo::entradaDeAudio,
                                                               QStringLiteral("nao-existe"))));
    QVERIFY_THROWS_EXCEPTION(ErroMidia,
                             aguardar(sala->definirDispositivo(TipoDispositivo::saidaDeAudio,
                                                               QStringLiteral("nao-existe"))));
    // A refused choice leaves the setting empty, as it was, rather than holding the unknown id.
    QVERIFY(!sala->dispositivo(TipoDispositivo::entradaDeAudio));
    QVERIFY(!sala->dispositivo(TipoDispositivo::saidaDeAudio));
    // Comes after the audio checks, so those run on every machine; with a real camera present the
    // test picture would not be used.
    if (!cameras.isEmpty())
      QSKIP("Há uma câmera aqui: o quadro de teste só substitui a falta dela.");
    // Without a camera, a camera track still runs, on a test picture.
    auto* cam = aguardar(sala->criarCamera({}));
    QTRY_VERIFY_WITH_TIMEOUT(!cam->quadro().isNull(), 10000);
    // Stopped by hand, since the track was not published and no connection would end it.
    aguardar(cam->parar());
    QVERIFY(cam->parada());
    aguardar(sala->liberar());
  }
};

QTEST_MAIN(TesteMidiaLiveKit)
#include "teste_midia_livekit.moc"
