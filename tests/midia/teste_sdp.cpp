// What the client reads from and writes into session descriptions: codec filtering of a
// server offer (we answer only what we decode), track and stream ids of an m-line, the audio
// level extension in our offers, and trickled candidates.
#include <QTest>

#include "midia/livekit/conexao.h"

using namespace midia::livekit;

namespace {

// Shaped like a LiveKit (pion) subscriber offer: RED before Opus, several video codecs with rtx.
const QString kOferta = QStringLiteral(
    "v=0\r\no=- 1 2 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1 2\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 63 111\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\n"
    "a=rtpmap:63 red/48000/2\r\na=fmtp:63 111/111\r\n"
    "a=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10;useinbandfec=1\r\n"
    "a=rtcp-fb:111 transport-cc\r\na=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"
    "a=ssrc:1111 cname:x\r\na=ssrc:1111 msid:PA_ana|TR_AMana TR_AMana\r\na=sendonly\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96 97 102 103\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\n"
    "a=rtpmap:96 VP8/90000\r\na=rtcp-fb:96 nack\r\na=rtcp-fb:96 nack pli\r\n"
    "a=rtpmap:97 rtx/90000\r\na=fmtp:97 apt=96\r\n"
    "a=rtpmap:102 H264/90000\r\na=fmtp:102 profile-level-id=42e01f\r\na=rtcp-fb:102 nack\r\n"
    "a=rtpmap:103 rtx/90000\r\na=fmtp:103 apt=102\r\n"
    "a=msid:PA_ana|TR_VCana TR_VCana\r\na=sendonly\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\na=mid:2\r\n"
    "a=sctp-port:5000\r\n");

} // namespace

// The SDP helpers are tested as text transformations: each takes a description and returns a
// changed copy or a looked-up value, with no connection involved. Several tests apply a function
// to its own output, because a description may pass through twice and must not collect duplicate
// lines. Comparisons include the CRLF endings where the exact line matters.
class TesteSdp : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void filtrarDeixaSoOpusEVp8() {
    const QString f = filtrarCodecs(kOferta);
    // The payload list in the m-line has to shrink together with the attributes. A number left
    // there without its rtpmap would still offer a codec the client does not decode.
    QVERIFY(f.contains(QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n")));
    QVERIFY(f.contains(QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96\r\n")));
    // Retransmission formats go as well: 97 repeats VP8 and 103 repeats H264, so `apt=102` would
    // point at a format that is no longer listed.
    for (const char* fora : {"a=rtpmap:63", "a=fmtp:63", "a=rtpmap:97", "a=fmtp:97", "H264",
                             "a=rtcp-fb:102", "apt=102"})
      QVERIFY2(!f.contains(QLatin1String(fora)), fora);
    // Lines that belong to the kept payload types, to the section as a whole or to the session
    // must survive, including the data channel section, which has no codecs to filter.
    for (const char* fica : {"a=fmtp:111 minptime=10;useinbandfec=1", "a=rtcp-fb:111 transport-cc",
                             "a=rtcp-fb:96 nack pli", "a=extmap:1", "a=msid:PA_ana|TR_VCana",
                             "m=application 9 UDP/DTLS/SCTP", "a=sctp-port:5000", "a=group:BUNDLE"})
      QVERIFY2(f.contains(QLatin1String(fica)), fica);
    // Nothing to filter: unchanged.
    QCOMPARE(filtrarCodecs(filtrarCodecs(kOferta)), f);
  }

  void idsDasLinhas_data() {
    QTest::addColumn<int>("linha");
    QTest::addColumn<QString>("mid");
    QTest::addColumn<QString>("faixa");
    QTest::addColumn<QString>("stream");
    // The audio section carries its msid only on an `a=ssrc` line. The track id is still found
    // there, but the stream id comes back empty, unlike the video section with its own `a=msid`
    // line.
    QTest::newRow("audio por ssrc") << 0 << "0"
                                    << "TR_AMana"
                                    << "";
    QTest::newRow("video por msid") << 1 << "1"
                                    << "TR_VCana"
                                    << "PA_ana|TR_VCana";
    QTest::newRow("dados") << 2 << "2"
                           << ""
                           << "";
    // The offer has three sections, so index 7 is past the end and all three lookups must return
    // an empty string instead of failing.
    QTest::newRow("fora") << 7 << ""
                          << ""
                          << "";
  }
  void idsDasLinhas() {
    QFETCH(int, linha);
    QFETCH(QString, mid);
    QFETCH(QString, faixa);
    QFETCH(QString, stream);
    QCOMPARE(midDaLinha(kOferta, linha), mid);
    QCOMPARE(faixaDaLinha(kOferta, linha), faixa);
    QCOMPARE(streamDaLinha(kOferta, linha), stream);
  }

  void nivelDeAudioNaOfertaSoNoAudioEUmaVez() {
    // Starting from an offer without the extension shows that `ajustarOferta` adds the line itself
    // instead of passing an existing one through.
    const QString semExtensao = QString(kOferta).remove(
        QStringLiteral("a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"));
    const QString com = ajustarOferta(semExtensao);
    QCOMPARE(com.count(QStringLiteral("ssrc-audio-level")), 1);
    const qsizetype audio = com.indexOf(QStringLiteral("m=audio")),
                    video = com.indexOf(QStringLiteral("m=video"));
    const qsizetype ext =
        com.indexOf(QStringLiteral("a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level"));
    // An attribute belongs to the m-line above it, so its position decides which section it
    // describes. Between the audio and video m-lines means it applies to audio.
    QVERIFY(ext > audio && ext < video);
    QCOMPARE(ajustarOferta(com), com);
  }

  void secoesAgrupadasSaemComoNosNavegadores() {
    // The audio section is written the bundle-only way, with port 0 and the matching attribute.
    // Port 0 without that attribute means a disabled section, so the adjusted offer must change
    // both: port 9 in, `bundle-only` out.
    const QString oferta = QStringLiteral(
        "v=0\r\na=group:BUNDLE application0 audio1\r\nm=application 9 UDP/DTLS/SCTP "
        "webrtc-datachannel\r\n"
        "a=mid:application0\r\nm=audio 0 UDP/TLS/RTP/SAVPF "
        "111\r\na=bundle-only\r\na=mid:audio1\r\n");
    const QString f = ajustarOferta(oferta);
    QVERIFY(f.contains(QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n")));
    QVERIFY(!f.contains(QStringLiteral("bundle-only")));
    QVERIFY(f.contains(QStringLiteral("m=application 9 UDP/DTLS/SCTP")));
  }

  // Our publisher offer: RED offered first only for the audio we asked it for, by SSRC; then
  // sent only where the answer kept it.
  void redNaOfertaEAceitoNaResposta() {
    const QString oferta = QStringLiteral(
        "v=0\r\na=group:BUNDLE application0 audio1 audio2 video3\r\n"
        "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:application0\r\n"
        "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=sendonly\r\na=rtpmap:111 OPUS/48000/2\r\n"
        "a=rtcp-fb:111 transport-cc\r\na=ssrc:1001 msid:PA_eu webrtctransceiver0\r\n"
        "a=mid:audio1\r\n"
        "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=sendonly\r\na=rtpmap:111 OPUS/48000/2\r\n"
        "a=ssrc:1002 msid:PA_eu webrtctransceiver1\r\na=mid:audio2\r\n"
        "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 VP8/90000\r\n"
        "a=ssrc:1003 msid:PA_eu webrtctransceiver2\r\na=mid:video3\r\n");
    // 1001 is the first audio section and 1003 is video. Asking for both shows that the section
    // type is checked as well as the SSRC, since only the first audio section gains RED.
    const QString com = comRedNaOferta(oferta, {1001, 1003});
    QVERIFY(com.contains(QStringLiteral(
        "m=audio 9 UDP/TLS/RTP/SAVPF 63 111\r\na=sendonly\r\na=rtpmap:63 red/48000/2\r\n"
        "a=fmtp:63 111/111\r\na=rtpmap:111 OPUS/48000/2\r\n")));
    QCOMPARE(com.count(QStringLiteral("red/48000")), 1); // not for 1002, never for video
    // Indexes count every m-line from 0, and the data channel section comes first, so the two
    // audio sections are 1 and 2.
    QVERIFY(redNaLinha(com, 1));
    QVERIFY(!redNaLinha(com, 2));
    // A section that already has RED is left as it is, and an empty SSRC list changes nothing, so
    // the call can be repeated on the same offer.
    QCOMPARE(comRedNaOferta(com, {1001}), com);
    QCOMPARE(comRedNaOferta(oferta, {}), oferta);

    const QString aceita = QStringLiteral(
        "v=0\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:application0\r\n"
        "m=audio 9 UDP/TLS/RTP/SAVPF 63 111\r\na=mid:audio1\r\na=rtpmap:111 OPUS/48000/2\r\n"
        "a=rtpmap:63 red/48000/2\r\na=fmtp:63 111/111\r\na=recvonly\r\n"
        "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:audio2\r\na=rtpmap:111 OPUS/48000/2\r\n"
        "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:video3\r\na=rtpmap:96 VP8/90000\r\n");
    // The answer has no SSRC lines, so the lookup needs our own offer to find which section 1001
    // belongs to, then checks that section in the answer. 1002 finds a section without RED, and
    // 4242 is in no section at all; both give false.
    QVERIFY(redAceito(com, aceita, 1001));
    QVERIFY(!redAceito(com, aceita, 1002));
    QVERIFY(!redAceito(com, aceita, 4242));
    // A server that lists RED's rtpmap but not its payload type in the m-line did not take it.
    const QString recusada =
        QString(aceita).replace(QStringLiteral("SAVPF 63 111"), QStringLiteral("SAVPF 111"));
    QVERIFY(!redAceito(com, recusada, 1001));
  }

  void cadaCamadaTemSuasLinhasDeSsrc() {
    // webrtcbin writes one SSRC per section; the other layers get the same lines, in place.
    const QString sdp = QStringLiteral(
        "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=ssrc:5 cname:c\r\n"
        "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=ssrc:7 msid:PA_eu cam\r\na=ssrc:7 cname:c\r\n"
        "a=mid:video1\r\n");
    // The map goes from the SSRC already written to the extra ones. Both lines of 7 are repeated
    // for 8, then for 9, directly after the originals and before `a=mid`. The audio SSRC 5 is not
    // in the map and keeps its single line.
    const QString r = comSsrcsDasCamadas(sdp, {{7u, {8u, 9u}}});
    QCOMPARE(r, QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=ssrc:5 cname:c\r\n"
                               "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=ssrc:7 msid:PA_eu cam\r\n"
                               "a=ssrc:7 cname:c\r\na=ssrc:8 msid:PA_eu cam\r\na=ssrc:8 cname:c\r\n"
                               "a=ssrc:9 msid:PA_eu cam\r\na=ssrc:9 cname:c\r\na=mid:video1\r\n"));
    QCOMPARE(comSsrcsDasCamadas(sdp, {}), sdp);
  }

  void camadasViramCamposDaOferta() {
    // A single layer is not simulcast, so no fields are produced and the caps stay plain.
    QVERIFY(camadasNaOferta({{QStringLiteral("f"), 640, 360, 7, 2}}).isEmpty());
    const QString c = camadasNaOferta({{QStringLiteral("q"), 160, 90, 8, 0},
                                       {QStringLiteral("h"), 320, 180, 9, 1},
                                       {QStringLiteral("f"), 640, 360, 7, 2}});
    // `QTEST_MAIN` does not initialise GStreamer, which has to happen before any caps are parsed.
    gst_init(nullptr, nullptr);
    midia::gst::Caps caps(gst_caps_from_string(
        ("application/x-rtp,media=video,encoding-name=VP8,payload=96" + c).toUtf8().constData()));
    QVERIFY2(caps, qPrintable(c));
    const GstStructure* s = gst_caps_get_structure(caps.get(), 0);
    // The rid list follows the order of the layers passed in, here from the smallest to the
    // largest.
    QCOMPARE(gst_structure_get_string(s, "a-simulcast"), "send q;h;f");
    for (const char* rid : {"rid-q", "rid-h", "rid-f"})
      QCOMPARE(gst_structure_get_string(s, rid), "send");
    QCOMPARE(gst_structure_get_string(s, "extmap-3"), kUriRid);
    QCOMPARE(gst_structure_get_string(s, "extmap-4"), kUriMid);
  }

  void candidatos_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("valido");
    QTest::addColumn<int>("linha");
    // `sdpMid` and `sdpMLineIndex` differ on purpose: the expected 1 shows that the line is taken
    // from the index, not from the mid.
    QTest::newRow("pion")
        << QByteArray(
               R"({"candidate":"candidate:1 1 udp 1 10.0.0.2 5000 typ host","sdpMid":"0","sdpMLineIndex":1,"usernameFragment":"u"})")
        << true << 1;
    QTest::newRow("sem linha") << QByteArray(R"({"candidate":"candidate:1"})") << false << -1;
    // The index must be a JSON number that is a whole, non-negative value. Text, -1 and 0.5 are
    // refused rather than converted, as a rounded or defaulted index would attach the candidate to
    // the wrong section.
    QTest::newRow("linha texto") << QByteArray(R"({"candidate":"c","sdpMLineIndex":"0"})") << false
                                 << -1;
    QTest::newRow("linha negativa")
        << QByteArray(R"({"candidate":"c","sdpMLineIndex":-1})") << false << -1;
    QTest::newRow("linha fracionada")
        << QByteArray(R"({"candidate":"c","sdpMLineIndex":0.5})") << false << -1;
    QTest::newRow("nao objeto") << QByteArray(R"(["candidate"])") << false << -1;
    QTest::newRow("lixo") << QByteArray("\xff{") << false << -1;
  }
  void candidatos() {
    QFETCH(QByteArray, json);
    QFETCH(bool, valido);
    QFETCH(int, linha);
    const auto c = lerCandidato(json.toStdString());
    QCOMPARE(c.has_value(), valido);
    // The line is compared only for accepted candidates, so the -1 in the refused rows is a filler
    // and is not checked.
    if (c) QCOMPARE(c->linha, linha);
  }
};

QTEST_MAIN(TesteSdp)
#include "teste_sdp.moc"
