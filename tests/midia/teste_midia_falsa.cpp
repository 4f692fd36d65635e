// The in-memory media client keeps the promises of the interface, so that logic tests built on
// it mean something: connection results, change notification and events, the microphone and
// camera with the room's defaults, device selection, screen tracks, senders. Also the video
// view, drawn offscreen with a picture from a fake track.
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include "apoio/aguardar.h"
#include "midia/cliente/vista_video.h"
#include "midia/falsa/falsa.h"

using namespace midia;
using teste::aguardar;

namespace {

// Room defaults that the microphone test later looks for in two places: the device in the capture,
// the dtx and red choices in the publication.
OpcoesDaSala opcoesComDispositivos() {
  OpcoesDaSala o;
  o.capturaDeAudio.dispositivo = QStringLiteral("mic-preferido");
  o.capturaDeAudio.supressaoDeRuido = false;
  o.publicacaoDeAudio.dtx = true;
  o.publicacaoDeAudio.red = true;
  return o;
}

// Folder for the pictures the view test saves: CORVALE_CAPTURAS if set and not empty, else
// "capturas" under the temporary folder. mkpath also creates missing parents and accepts a folder
// that exists.
QString pastaDeCapturas() {
  QString p = qEnvironmentVariable("CORVALE_CAPTURAS");
  if (p.isEmpty()) p = QDir::tempPath() + QStringLiteral("/capturas");
  QDir().mkpath(p);
  return p;
}

} // namespace

// The slots share no state: each builds its own FalsoCliente and room, so they can run alone or in
// any order.
class TesteMidiaFalsa : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void conectarFalhaSemDeixarParticipanteLocal() {
    falsa::FalsoCliente cliente;
    auto sala = cliente.criarSala({});
    auto* falsa = static_cast<falsa::FalsaSala*>(sala.get());
    // Must be set before conectar, which then fails with this text as the message of its
    // ErroMidia.
    falsa->falhaAoConectar = QStringLiteral("Servidor recusou.");
    QSignalSpy mudou(sala.get(), &Sala::mudou);
    try {
      aguardar(sala->conectar(QUrl(QStringLiteral("ws://127.0.0.1:1")), QStringLiteral("t")));
      // Reached only if no exception came; QFAIL records the failure and leaves the slot.
      QFAIL("conectar deveria falhar");
    } catch (const ErroMidia& e) {
      QCOMPARE(e.mensagem(), QStringLiteral("Servidor recusou."));
    }
    QCOMPARE(sala->estado(), EstadoDaSala::desconectada);
    QVERIFY(!sala->local());
    QVERIFY(mudou.count() >= 2); // conectando, then back to desconectada
    // Disconnecting and releasing after a failure are safe.
    aguardar(sala->desconectar());
    aguardar(sala->liberar());
  }

  void microfoneUsaAsOpcoesDaSalaEReabreNoNovoDispositivo() {
    falsa::FalsoCliente cliente;
    // The devices are registered before the room uses them, since choosing an id that is not
    // listed is refused, as dispositivoAusenteFalhaEMantemOAnterior checks.
    cliente.definirDispositivos(TipoDispositivo::entradaDeAudio,
                                {{QStringLiteral("mic-preferido"), QStringLiteral("A")},
                                 {QStringLiteral("mic-novo"), QStringLiteral("B")}});
    auto sala = cliente.criarSala(opcoesComDispositivos());
    aguardar(sala->conectar(QUrl(QStringLiteral("wss://sfu")), QStringLiteral("t")));
    auto* eu = static_cast<falsa::FalsoLocal*>(sala->local());
    QVERIFY(eu);
    QVERIFY(!eu->microfoneLigado());
    aguardar(eu->microfone(true));
    QVERIFY(eu->microfoneLigado());
    auto* mic = static_cast<falsa::FalsaPublicacao*>(eu->publicacao(Fonte::microfone));
    QVERIFY(mic);
    // microfone(true) took no options, so equality here shows that the room's defaults were
    // applied.
    QCOMPARE(mic->opcoesDeAudio, sala->opcoes().publicacaoDeAudio);
    // The list records the device asked for at each opening; the last entry belongs to the call
    // above.
    QCOMPARE(eu->aberturasDoMicrofone.last(),
             std::optional<QString>(QStringLiteral("mic-preferido")));

    // The device changes while the microphone is on; the off and on that follow show which one the
    // next opening uses.
    aguardar(sala->definirDispositivo(TipoDispositivo::entradaDeAudio, QStringLiteral("mic-novo")));
    aguardar(eu->microfone(false));
    QVERIFY(!eu->microfoneLigado());
    aguardar(eu->microfone(true));
    // The same publication, reopened on the room's new device.
    QCOMPARE(eu->publicacao(Fonte::microfone), mic);
    QCOMPARE(eu->aberturasDoMicrofone.last(), std::optional<QString>(QStringLiteral("mic-novo")));
  }

  void dispositivoAusenteFalhaEMantemOAnterior() {
    falsa::FalsoCliente cliente;
    cliente.definirDispositivos(TipoDispositivo::entradaDeVideo,
                                {{QStringLiteral("cam1"), QStringLiteral("Cam 1")},
                                 {QStringLiteral("cam2"), QStringLiteral("Cam 2")}});
    auto sala = cliente.criarSala({});
    aguardar(sala->conectar(QUrl(QStringLiteral("ws://x")), QStringLiteral("t")));
    aguardar(sala->definirDispositivo(TipoDispositivo::entradaDeVideo, QStringLiteral("cam1")));
    // The default capture options of the room carry the device chosen just before, so the camera
    // opens on cam1.
    auto* camera = aguardar(sala->criarCamera(sala->capturaDeCameraPadrao()));
    QCOMPARE(camera->ajustesDeCaptura().value(QStringLiteral("deviceId")).toString(),
             QStringLiteral("cam1"));
    // A camera switch while it runs.
    aguardar(sala->definirDispositivo(TipoDispositivo::entradaDeVideo, QStringLiteral("cam2")));
    // Read through the same pointer: the running track itself moved to cam2, with no new track
    // made.
    QCOMPARE(camera->ajustesDeCaptura().value(QStringLiteral("deviceId")).toString(),
             QStringLiteral("cam2"));
    // "x" is not in the list, so the choice throws, and the room must still report cam2
    // afterwards.
    QVERIFY_THROWS_EXCEPTION(ErroMidia, aguardar(sala->definirDispositivo(
                                            TipoDispositivo::entradaDeVideo, QStringLiteral("x"))));
    QCOMPARE(sala->dispositivo(TipoDispositivo::entradaDeVideo),
             std::optional<QString>(QStringLiteral("cam2")));
  }

  void eventosDeParticipantesEFalantesOrdenados() {
    falsa::FalsoCliente cliente;
    auto sala = cliente.criarSala({});
    aguardar(sala->conectar(QUrl(QStringLiteral("ws://x")), QStringLiteral("t")));
    auto* f = static_cast<falsa::FalsaSala*>(sala.get());
    QSignalSpy entrou(sala.get(), &Sala::participanteEntrou);
    QSignalSpy saiu(sala.get(), &Sala::participanteSaiu);
    f->entrar(QStringLiteral("ana"));
    f->entrar(QStringLiteral("bia"));
    QCOMPARE(entrou.count(), 2);
    f->falar(QStringLiteral("ana"), 0.2);
    f->falar(QStringLiteral("bia"), 0.7);
    QCOMPARE(sala->falantes().size(), 2);
    // Ordered by level, loudest first: bia at 0.7 comes before ana at 0.2, though ana spoke first.
    QCOMPARE(sala->falantes().first()->identidade(), QStringLiteral("bia"));
    QVERIFY(sala->remoto(QStringLiteral("ana"))->falando());
    // A level of 0 means that she stopped speaking, which takes her off the list.
    f->falar(QStringLiteral("bia"), 0);
    QCOMPARE(sala->falantes().size(), 1);
    // ana is still speaking when she leaves, so leaving must also clear her from falantes.
    f->sair(QStringLiteral("ana"));
    QCOMPARE(saiu.count(), 1);
    QCOMPARE(saiu.first().first().toString(), QStringLiteral("ana"));
    QVERIFY(sala->falantes().isEmpty());
    QVERIFY(!sala->remoto(QStringLiteral("ana")));
  }

  void telaComAudioDoSistemaPublicaEDespublica() {
    falsa::FalsoCliente cliente;
    auto sala = cliente.criarSala({});
    aguardar(sala->conectar(QUrl(QStringLiteral("ws://x")), QStringLiteral("t")));
    OpcoesCapturaTela o;
    o.fonte = QStringLiteral("tela:0");
    const auto faixas = aguardar(sala->criarTela(o));
    // Naming just the source gives two tracks, the picture first and the system audio second; the
    // indexes below rely on that order.
    QCOMPARE(faixas.size(), 2);
    QCOMPARE(faixas[0]->fonte(), Fonte::tela);
    QCOMPARE(faixas[1]->fonte(), Fonte::audioDaTela);
    OpcoesPublicacaoVideo pv;
    pv.simulcast = false;
    pv.degradacao = Degradacao::manterResolucao;
    auto* video = aguardar(sala->local()->publicarVideo(faixas[0], pv));
    // Publishing copies the degradation choice to the track and gives it a sender.
    QCOMPARE(faixas[0]->degradacao(), Degradacao::manterResolucao);
    QVERIFY(faixas[0]->envio());
    // Audio cannot go out as video.
    QVERIFY_THROWS_EXCEPTION(ErroMidia, aguardar(sala->local()->publicarVideo(faixas[1], pv)));
    aguardar(sala->local()->despublicar(video->id()));
    QVERIFY(!sala->local()->publicacao(Fonte::tela));
    // Unpublishing and stopping are separate steps; the track is still usable here to be stopped.
    aguardar(faixas[0]->parar());
    QVERIFY(faixas[0]->parada());
  }

  void parametrosDoEnvioVoltamComoForamEscritos() {
    falsa::FalsoCliente cliente;
    auto sala = cliente.criarSala({});
    aguardar(sala->conectar(QUrl(QStringLiteral("ws://x")), QStringLiteral("t")));
    auto* cam = aguardar(sala->criarCamera({}));
    aguardar(sala->local()->publicarVideo(cam, {}));
    Codificacao c;
    c.bitrateMaximo = 1700000;
    // The minimum is 55% of the maximum: 0.55 x 1700000 = 935000. Unlike round values, it would
    // reveal a sender that rounds or recomputes what it was given.
    c.bitrateMinimo = 935000;
    c.fpsMaximo = 30;
    c.reducaoDeEscala = 1.0;
    aguardar(cam->envio()->definirParametros({{c}}));
    QCOMPARE(cam->envio()->parametros().codificacoes.size(), 1);
    QCOMPARE(cam->envio()->parametros().codificacoes.first(), c);
    aguardar(sala->local()->desligarCamera());
    QVERIFY(!sala->local()->cameraLigada());
    // Switching the camera off keeps its publication, so it can be looked up by source and
    // switched on again.
    aguardar(sala->local()->reativar(sala->local()->publicacao(Fonte::camera)));
    QVERIFY(sala->local()->cameraLigada());
  }

  void vistaEncaixaEEspelhaACameraLocal() {
    falsa::FalsoCliente cliente;
    auto sala = cliente.criarSala({});
    auto* cam = static_cast<falsa::FalsaFaixaLocal*>(aguardar(sala->criarCamera({})));
    // Left half red, right half blue: a mirrored view shows blue on the left.
    QImage q(160, 90, QImage::Format_RGB32);
    q.fill(Qt::red);
    for (int y = 0; y < 90; ++y)
      for (int x = 80; x < 160; ++x) q.setPixel(x, y, qRgb(0, 0, 255));
    // Delivered before the view has the track, so the view must pick up the frame the track
    // already holds.
    cam->entregarQuadro(q);
    VistaDeVideo vista;
    vista.resize(400, 400);
    vista.definirFaixa(cam);
    // The width limits the scale: 400 / 160 = 2.5, so the height is 90 x 2.5 = 225 and the top is
    // (400 - 225) / 2 = 87.5, cut to 87.
    QCOMPARE(vista.areaDoQuadro(), QRect(0, 87, 400, 225)); // fitted, centred, 16:9 kept
    const QImage tela = vista.grab().toImage();
    tela.save(pastaDeCapturas() + QStringLiteral("/midia-vista-espelhada.png"));
    // x = 20 falls on source column 8, which mirrored is column 151, in the blue half; x = 380
    // falls on 152, mirrored to 7, in the red half. Row 200 lies inside the picture, which covers
    // rows 87 to 311.
    QCOMPARE(QColor(tela.pixel(20, 200)).blue(), 255);
    QCOMPARE(QColor(tela.pixel(380, 200)).red(), 255);
  }
};

QTEST_MAIN(TesteMidiaFalsa)
#include "teste_midia_falsa.moc"
