// Our RED wrapping of Opus packets (RFC 2198): the layout a receiver reads, the header and its
// extensions kept (the audio level the server needs), and when the previous packet cannot go.
#include <gst/rtp/rtp.h>

#include <QTest>

#include <vector>

#include "midia/livekit/red.h"

using midia::livekit::EmbrulhoRed;

namespace {

constexpr int kRed = 63;
// The tests pass both payload types to `EmbrulhoRed`, so 63 must appear in the RTP header of a
// wrapped packet and 111 inside the RED block headers.
constexpr int kOpus = 111;

// An Opus RTP packet as the payloader makes it: audio level in a one-byte extension.
GstBuffer* pacote(guint16 seq, guint32 ts, std::vector<guint8> carga, int pt = kOpus,
                  bool nivel = true) {
  GstBuffer* b = gst_rtp_buffer_new_allocate(static_cast<guint>(carga.size()), 0, 0);
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  gst_rtp_buffer_map(b, GST_MAP_WRITE, &rtp);
  gst_rtp_buffer_set_payload_type(&rtp, static_cast<guint8>(pt));
  gst_rtp_buffer_set_seq(&rtp, seq);
  gst_rtp_buffer_set_timestamp(&rtp, ts);
  gst_rtp_buffer_set_ssrc(&rtp, 0xCAFE);
  std::copy(carga.begin(), carga.end(), static_cast<guint8*>(gst_rtp_buffer_get_payload(&rtp)));
  if (nivel) {
    // The low seven bits hold the level and the top bit is the voice flag, so `ler` masks with
    // 0x7f and gets 30 back from 0x9e.
    const guint8 n = 0x80 | 30;
    gst_rtp_buffer_add_extension_onebyte_header(&rtp, 1, &n, 1);
  }
  gst_rtp_buffer_unmap(&rtp);
  return b;
}

// The -1 defaults mark "not read": a buffer that cannot be mapped keeps `pt` at -1, and a missing
// level stays distinct from a real level of 0.
struct Lido {
  int pt = -1;
  guint16 seq = 0;
  guint32 ts = 0;
  guint32 ssrc = 0;
  int nivel = -1;
  std::vector<guint8> carga;
};

// Copies the fields and payload out before unmapping, so the result stays valid after the buffer
// is released. The caller keeps its reference to `b`.
Lido ler(GstBuffer* b) {
  Lido l;
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (!gst_rtp_buffer_map(b, GST_MAP_READ, &rtp)) return l;
  l.pt = gst_rtp_buffer_get_payload_type(&rtp);
  l.seq = gst_rtp_buffer_get_seq(&rtp);
  l.ts = gst_rtp_buffer_get_timestamp(&rtp);
  l.ssrc = gst_rtp_buffer_get_ssrc(&rtp);
  gpointer dados = nullptr;
  guint tamanho = 0;
  if (gst_rtp_buffer_get_extension_onebyte_header(&rtp, 1, 0, &dados, &tamanho) && tamanho == 1)
    l.nivel = *static_cast<guint8*>(dados) & 0x7f;
  const auto* p = static_cast<const guint8*>(gst_rtp_buffer_get_payload(&rtp));
  l.carga.assign(p, p + gst_rtp_buffer_get_payload_len(&rtp));
  gst_rtp_buffer_unmap(&rtp);
  return l;
}

} // namespace

// Each test uses a fresh `EmbrulhoRed`, because the wrapper remembers the previous packet and the
// second call's result depends on the first.
class TesteRed : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void initTestCase() { gst_init(nullptr, nullptr); }

  void primeiroSoOPrincipalDepoisComOAnterior() {
    EmbrulhoRed red(kRed, kOpus);
    GstBuffer* a = pacote(10, 1000, {1, 2, 3});
    GstBuffer* ra = red.embrulhar(a);
    QVERIFY(ra);
    const Lido la = ler(ra);
    QCOMPARE(la.pt, kRed);
    QCOMPARE(la.seq, guint16(10));
    QCOMPARE(la.ts, 1000u);
    QCOMPARE(la.ssrc, 0xCAFEu);
    QCOMPARE(la.nivel, 30);
    // Only the primary block: F=0, Opus.
    QCOMPARE(la.carga, (std::vector<guint8>{kOpus, 1, 2, 3}));

    GstBuffer* b = pacote(11, 1960, {4, 5});
    GstBuffer* rb = red.embrulhar(b);
    const Lido lb = ler(rb);
    QCOMPARE(lb.pt, kRed);
    QCOMPARE(lb.nivel, 30);
    // Redundant header (F=1, Opus, offset 960, length 3), primary header, then the blocks.
    const guint8 f1 = 0x80 | kOpus;
    // The 14-bit offset is 1960 - 1000 = 960. Its upper eight bits are 960 >> 6 = 15, and its
    // lower six are 0.
    const guint8 d1 = 960 >> 6;
    // This byte shares the offset's low six bits with the top two bits of the 10-bit length. A
    // length of 3 fits in the next byte, so both parts are 0 here.
    const guint8 d2 = ((960 & 0x3f) << 2) | 0;
    QCOMPARE(lb.carga, (std::vector<guint8>{f1, d1, d2, 3, kOpus, 1, 2, 3, 4, 5}));
    // The input is left alone.
    QCOMPARE(ler(b).pt, kOpus);
    QCOMPARE(ler(b).carga, (std::vector<guint8>{4, 5}));
    for (GstBuffer* x : {a, ra, b, rb}) gst_buffer_unref(x);
  }

  void anteriorQueNaoCabeNoCabecalhoVaiSemEle_data() {
    QTest::addColumn<guint32>("distancia");
    QTest::addColumn<int>("tamanhoAnterior");
    QTest::addColumn<bool>("comBloco");
    QTest::newRow("seguinte") << 960u << 80 << true;
    // 16383 is the largest value 14 bits can hold, and 1023 below is the largest for the 10-bit
    // length. One more of either drops the redundant block.
    QTest::newRow("maior distância") << 16383u << 80 << true;
    QTest::newRow("depois de um silêncio longo") << 16384u << 80 << false;
    QTest::newRow("maior bloco") << 960u << 1023 << true;
    QTest::newRow("bloco grande demais") << 960u << 1024 << false;
    QTest::newRow("mesmo instante") << 0u << 80 << false;
  }
  void anteriorQueNaoCabeNoCabecalhoVaiSemEle() {
    QFETCH(guint32, distancia);
    QFETCH(int, tamanhoAnterior);
    QFETCH(bool, comBloco);
    EmbrulhoRed red(kRed, kOpus);
    GstBuffer* a = pacote(1, 0xFFFFFF00u, std::vector<guint8>(tamanhoAnterior, 7), kOpus, false);
    GstBuffer* ra = red.embrulhar(a);
    // With a distance of 960 the timestamp becomes 0x2C0, numerically below the first one, so the
    // offset must come from unsigned 32-bit subtraction.
    GstBuffer* b = pacote(2, 0xFFFFFF00u + distancia, {9}, kOpus, false); // wraps around 2^32
    GstBuffer* rb = red.embrulhar(b);
    const Lido l = ler(rb);
    if (comBloco) {
      // Four bytes of redundant header, one of primary header, the old payload and one new byte:
      // 80 gives 86.
      QCOMPARE(l.carga.size(), size_t(4 + 1 + tamanhoAnterior + 1));
      QCOMPARE(int(l.carga[0]), 0x80 | kOpus);
      QCOMPARE(guint32(l.carga[1]) << 6 | guint32(l.carga[2]) >> 2, distancia);
      QCOMPARE(int((l.carga[2] & 0x3) << 8 | l.carga[3]), tamanhoAnterior);
    } else {
      QCOMPARE(l.carga, (std::vector<guint8>{kOpus, 9}));
    }
    for (GstBuffer* x : {a, ra, b, rb}) gst_buffer_unref(x);
  }

  void soOpusEhEmbrulhado() {
    EmbrulhoRed red(kRed, kOpus);
    GstBuffer* outro = pacote(1, 0, {1}, 96);
    QVERIFY(!red.embrulhar(outro));
    // Five zero bytes are shorter than the 12-byte fixed RTP header, so this buffer cannot be read
    // as RTP. After either refusal the test still owns its input and unrefs it.
    GstBuffer* lixo = gst_buffer_new_allocate(nullptr, 5, nullptr);
    gst_buffer_memset(lixo, 0, 0, 5);
    QVERIFY(!red.embrulhar(lixo));
    gst_buffer_unref(outro);
    gst_buffer_unref(lixo);
  }
};

QTEST_MAIN(TesteRed)
#include "teste_red.moc"
