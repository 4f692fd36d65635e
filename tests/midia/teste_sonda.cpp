// The probe as the interop tests run it: a separate process against a scripted peer whose
// webrtcbin offers a tone; its JSON lines say it joined, published, and heard the tone of the
// right participant.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include "par_de_midia.h"
#include "par_de_sinal.h"

using teste::MidiaDoPar;
using teste::ParDeSinal;
namespace pb = ::livekit;

class TesteSonda : public QObject {
  Q_OBJECT

private Q_SLOTS:
  // gst_init has to run before the component lookup. Without webrtcbin the scripted peer has no
  // way to offer its tone, so the whole class is skipped rather than failed.
  void initTestCase() {
    gst_init(nullptr, nullptr);
    if (!midia::gst::existe("webrtcbin"))
      QSKIP("Os componentes WebRTC do GStreamer não estão instalados.");
  }

  void ouveOTomDoParticipanteEPublicaOSeu() {
    ParDeSinal par;
    MidiaDoPar midia(par);
    auto entrada = ParDeSinal::entrada(QStringLiteral("PA_sonda"));
    auto* outra = entrada.mutable_join()->add_other_participants();
    outra->set_sid("PA_outra");
    outra->set_identity("outra");
    auto* t = outra->add_tracks();
    t->set_sid("TR_AMoutra");
    t->set_type(pb::AUDIO);
    t->set_source(pb::MICROPHONE);
    // The join answer goes out before the offer on the same socket, so the probe already knows
    // PA_outra and TR_AMoutra when the media is announced.
    par.aoConectar = [&](QWebSocket* ws) {
      ws->sendBinaryMessage(ParDeSinal::bytes(entrada));
      nucleo::disparar(
          midia.oferecerTom(660, QStringLiteral("PA_outra"), QStringLiteral("TR_AMoutra")));
    };
    QProcess sonda;
    sonda.start(QStringLiteral(CORVALE_SONDA),
                {QStringLiteral("--url"), par.url().toString(), QStringLiteral("--token"),
                 QStringLiteral("segredo"), QStringLiteral("--tom"), QStringLiteral("440"),
                 QStringLiteral("--segundos"), QStringLiteral("3")});
    QVERIFY(sonda.waitForStarted());
    // The peer lives in this process and needs its event loop. QTRY keeps that loop turning, where
    // a blocking waitForFinished would leave the probe without answers.
    QTRY_VERIFY_WITH_TIMEOUT(sonda.state() == QProcess::NotRunning, 30000);
    QCOMPARE(sonda.exitCode(), 0);
    QList<QJsonObject> linhas;
    // The newline that ends the output leaves an empty last piece, hence the skip. A line that is
    // not JSON becomes an empty object and matches no event.
    for (const auto& l : sonda.readAllStandardOutput().split('\n'))
      if (!l.trimmed().isEmpty()) linhas << QJsonDocument::fromJson(l).object();
    auto evento = [&](const char* nome) {
      for (const auto& o : linhas)
        if (o.value(QStringLiteral("evento")).toString() == QLatin1String(nome)) return true;
      return false;
    };
    QVERIFY(evento("conectado"));
    QVERIFY(evento("publicado"));
    bool ouviu = false;
    for (const auto& o : linhas) {
      if (o.value(QStringLiteral("tipo")).toString() != QStringLiteral("audio")) continue;
      QCOMPARE(o.value(QStringLiteral("participante")).toString(), QStringLiteral("outra"));
      // The peer plays 660 and the probe 440, so the accepted band of 657 to 663 also rules out
      // the probe hearing itself.
      QVERIFY2(std::abs(o.value(QStringLiteral("frequencia")).toDouble() - 660) <= 3,
               QJsonDocument(o).toJson().constData());
      // Without this flag, a run that printed no audio line would pass the loop unchecked.
      ouviu = true;
    }
    QVERIFY(ouviu);
    // And its own tone reached the peer.
    QVERIFY(!midia.pedidos.empty());
    QCOMPARE(midia.pedidos.front().source(), pb::MICROPHONE);
    // The token never shows in what the probe prints.
    QVERIFY(!linhas.isEmpty());
    for (const auto& o : linhas) QVERIFY(!QJsonDocument(o).toJson().contains("segredo"));
  }
};

QTEST_MAIN(TesteSonda)
#include "teste_sonda.moc"
