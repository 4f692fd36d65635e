// The stand-in media server's SDP edits, on offers shaped like the ones LiveKit's SDKs send.
#include <QtTest>

#include "sdp.h"

using namespace sala;

namespace {

// One audio section (mid 0) and one video section (mid 1), mixing lines the filter must keep with
// lines it must drop. The track name comes in both forms: a=msid for audio, and an msid attribute
// on SSRC 2001 for video. SSRC 2002 is paired with 2001 in the FID group, so it carries
// retransmissions.
const QString ofertaSdk = QStringLiteral(
    "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 63 9 0 8 13 110 126\r\n"
    "c=IN IP4 0.0.0.0\r\na=mid:0\r\n"
    "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"
    "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\r\na=sendonly\r\n"
    "a=msid:stream-a cid-audio\r\n"
    "a=rtpmap:111 opus/48000/2\r\na=rtcp-fb:111 transport-cc\r\n"
    "a=fmtp:111 minptime=10;useinbandfec=1\r\na=rtpmap:63 red/48000/2\r\na=fmtp:63 111/111\r\n"
    "a=rtpmap:9 G722/8000\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n"
    "a=rtpmap:13 CN/8000\r\na=rtpmap:110 telephone-event/48000\r\n"
    "a=rtpmap:126 telephone-event/8000\r\na=ssrc:1001 cname:x\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96 97 98 99\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\n"
    "a=extmap:3 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"
    "a=sendonly\r\na=rtpmap:96 VP8/90000\r\na=rtcp-fb:96 nack\r\na=rtcp-fb:96 nack pli\r\n"
    "a=rtcp-fb:96 transport-cc\r\na=rtpmap:97 rtx/90000\r\na=fmtp:97 apt=96\r\n"
    "a=rtpmap:98 H264/90000\r\na=fmtp:98 profile-level-id=42e01f\r\na=rtpmap:99 rtx/90000\r\n"
    "a=fmtp:99 apt=98\r\na=rid:f send\r\na=simulcast:send f\r\n"
    "a=ssrc-group:FID 2001 2002\r\na=ssrc:2001 cname:x\r\na=ssrc:2001 msid:stream-v cid-video\r\n"
    "a=ssrc:2002 cname:x\r\n");

} // namespace

class TesteSdpSala : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void ofertaFiltrada() {
    const auto f = sdp::filtrarOferta(ofertaSdk);
    QVERIFY(f.contains("m=audio 9 UDP/TLS/RTP/SAVPF 111 63\r\n"));
    QVERIFY(f.contains("m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"));
    QVERIFY(f.contains("a=fmtp:63 111/111\r\n"));
    QVERIFY(f.contains("a=rtcp-fb:96 nack pli\r\n"));
    // Removing a payload type from the m= line is not enough: its rtpmap, fmtp and feedback lines
    // must go too, and so must the FID group together with the SSRC it paired. The searched text
    // doubles as the failure message.
    for (const char* fora :
         {"a=extmap:4", "a=extmap:3", "G722", "PCMU", "telephone-event", "rtx/", "H264",
          "apt=", "transport-cc", "a=rid:", "a=simulcast:", "a=ssrc-group:", "a=ssrc:2002"})
      QVERIFY2(!f.contains(QLatin1StringView(fora)), fora);
    // The audio level stays, for active speakers.
    QVERIFY(f.contains("a=mid:0\r\na=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"));
    // What the client needs to keep sending is still there.
    QVERIFY(f.contains("a=ssrc:2001 msid:stream-v cid-video\r\n"));
    QVERIFY(f.contains("a=group:BUNDLE 0 1\r\n"));
    // Both sections survive in their order. An answer has to match the offer section by section,
    // so the filter may empty a section of codecs but must not drop or reorder it.
    QCOMPARE(sdp::mids(f), (QStringList{"0", "1"}));
    // Offered with RED first, as clients that send RED do: Opus still leads, for webrtcbin's
    // answer, and RED comes back in front of it in the answer sent.
    const auto redPrimeiro = sdp::filtrarOferta(QString(ofertaSdk).replace(
        "SAVPF 111 63 9 0 8 13 110 126", "SAVPF 63 111 9 0 8 13 110 126"));
    QVERIFY(redPrimeiro.contains("m=audio 9 UDP/TLS/RTP/SAVPF 111 63\r\n"));
    // The answer spells OPUS in capitals where the offer has it in lower case, so the edit has to
    // work across that difference.
    const QString resposta = QStringLiteral(
        "v=0\r\ns=-\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\n"
        "a=rtpmap:111 OPUS/48000/2\r\n");
    QVERIFY(sdp::comRed(resposta, redPrimeiro).contains("m=audio 9 UDP/TLS/RTP/SAVPF 63 111\r\n"));
  }

  void trilhaPorMid_data() {
    QTest::addColumn<QString>("mid");
    QTest::addColumn<QString>("trilha");
    QTest::newRow("a=msid") << "0"
                            << "cid-audio";
    QTest::newRow("a=ssrc msid") << "1"
                                 << "cid-video";
    // A mid that no section has yields an empty string and no error, so callers can test the
    // result with isEmpty().
    QTest::newRow("mid desconhecido") << "7"
                                      << "";
  }
  void trilhaPorMid() {
    QFETCH(QString, mid);
    QFETCH(QString, trilha);
    // Run on the unfiltered offer. The expected name is the second word of the msid: "stream-a
    // cid-audio" gives cid-audio, the client's own track id.
    QCOMPARE(sdp::trilhaDoMid(ofertaSdk, mid), trilha);
  }

  void nivelDeAudioNaResposta() {
    const QString resposta = QStringLiteral(
        "v=0\r\ns=-\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\n"
        "a=rtpmap:111 OPUS/48000/2\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:1\r\n");
    const auto oferta = sdp::filtrarOferta(ofertaSdk);
    QCOMPARE(sdp::idNivelDeAudio(oferta, "0"), 1);
    // Zero stands for "no audio level here": extension ids start at 1, so it cannot be mistaken
    // for one. The video section has only extension 3 in the original offer, and that one is
    // filtered out.
    QCOMPARE(sdp::idNivelDeAudio(oferta, "1"), 0);
    // The id is taken from the offer's section with the same mid, because both sides must use one
    // number for an extension. The line goes right after a=mid.
    const auto r = sdp::comNivelDeAudio(resposta, oferta);
    QVERIFY(r.contains(
        "a=mid:0\r\na=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\na=rtpmap:111"));
    QCOMPARE(sdp::idNivelDeAudio(r, "0"), 1);
    // A second pass over an answer that already has the line must return it unchanged, without a
    // duplicate.
    QCOMPARE(sdp::comNivelDeAudio(r, oferta), r);
    // With attributes after the URI (GStreamer writes "vad=on"), as the only extension kept.
    const auto comVad = sdp::filtrarOferta(
        QString(ofertaSdk).replace("ssrc-audio-level\r\n", "ssrc-audio-level vad=on\r\n"));
    QVERIFY(comVad.contains("a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level vad=on\r\n"));
    QCOMPARE(sdp::idNivelDeAudio(comVad, "0"), 1);
  }

  void redNaResposta() {
    const QString resposta = QStringLiteral(
        "v=0\r\ns=-\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\n"
        "a=rtpmap:111 OPUS/48000/2\r\na=fmtp:111 minptime=10\r\na=recvonly\r\n"
        "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:1\r\na=rtpmap:96 VP8/90000\r\n");
    const auto r = sdp::comRed(resposta, sdp::filtrarOferta(ofertaSdk));
    QVERIFY(
        r.contains("m=audio 9 UDP/TLS/RTP/SAVPF 63 111\r\na=mid:0\r\n"
                   "a=rtpmap:111 OPUS/48000/2\r\na=fmtp:111 minptime=10\r\n"
                   "a=rtpmap:63 red/48000/2\r\na=fmtp:63 111/111\r\na=recvonly\r\n"));
    QVERIFY(r.contains("m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"));
    // Applying it twice changes nothing; an offer without RED leaves the answer alone.
    QCOMPARE(sdp::comRed(r, ofertaSdk), r);
    // Only the rtpmap is taken out here, while 63 stays in the m= line and in fmtp. The result
    // must equal that for an empty offer, so RED is recognized by its rtpmap and not by the number
    // 63.
    QCOMPARE(sdp::comRed(resposta, QString(ofertaSdk).remove("a=rtpmap:63 red/48000/2\r\n")),
             sdp::comRed(resposta, QString()));
  }

  void ofertaDoAssinanteMarcada() {
    const QString oferta = QStringLiteral(
        "v=0\r\ns=-\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:audio0\r\n"
        "a=ssrc:55 msid:user1 webrtctransceiver0\r\na=ssrc:55 cname:y\r\n"
        "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:video1\r\na=msid:user1 webrtctransceiver1\r\n");
    // Entries are matched to sections by position: stream name, track name, SSRC. The first
    // replaces SSRC 55 with 1001; the second has 0, which means that no a=ssrc lines are written,
    // as the endsWith check below confirms.
    const auto m =
        sdp::marcarOferta(oferta, {{"PA_a|TR_AM1", "TR_AM1", 1001}, {"PA_b|TR_VC2", "TR_VC2", 0}});
    QVERIFY(
        m.contains("a=mid:audio0\r\na=msid:PA_a|TR_AM1 TR_AM1\r\n"
                   "a=ssrc:1001 cname:corvale-sala\r\na=ssrc:1001 msid:PA_a|TR_AM1 TR_AM1\r\n"
                   "m=video"));
    QVERIFY(m.endsWith("a=mid:video1\r\na=msid:PA_b|TR_VC2 TR_VC2\r\n"));
    QVERIFY(!m.contains("webrtctransceiver"));
    QVERIFY(!m.contains("a=ssrc:55"));
  }

  // A section whose track is gone stays in place, inactive and without a name.
  void secaoSemTrilha() {
    const QString oferta = QStringLiteral(
        "v=0\r\ns=-\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:audio0\r\n"
        "a=sendonly\r\na=ssrc:55 cname:y\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:audio1\r\n"
        "a=sendonly\r\n");
    // The empty entry holds the first section's place. Leaving it out would shift the list and
    // give TR_AM2 to audio0.
    const auto m = sdp::marcarOferta(oferta, {{}, {"PA_b|TR_AM2", "TR_AM2", 7}});
    // With a=inactive directly followed by the next m= line, both a=sendonly and the old a=ssrc:55
    // must be gone from the section.
    QVERIFY(m.contains("a=mid:audio0\r\na=inactive\r\nm=audio"));
    QVERIFY(m.contains("a=mid:audio1\r\na=sendonly\r\na=msid:PA_b|TR_AM2 TR_AM2\r\n"));
    // enviando() is false for an inactive section, for a mid that is not there, and for port 0,
    // which in SDP marks a rejected section.
    QVERIFY(!sdp::enviando(m, "audio0"));
    QVERIFY(sdp::enviando(m, "audio1"));
    QVERIFY(!sdp::enviando(m, "audio9"));
    QVERIFY(!sdp::enviando(QString(m).replace("m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:audio1",
                                              "m=audio 0 UDP/TLS/RTP/SAVPF 111\r\na=mid:audio1"),
                           "audio1"));
    // Port 0 with bundle-only still sends, over the bundle's transport.
    QVERIFY(sdp::enviando(QString(m).replace("m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:audio1",
                                             "m=audio 0 UDP/TLS/RTP/SAVPF 111\r\na=mid:audio1\r\n"
                                             "a=bundle-only"),
                          "audio1"));
  }
};

QTEST_GUILESS_MAIN(TesteSdpSala)
#include "teste_sdp_sala.moc"
