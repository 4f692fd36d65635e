/*
 * Builds, for an Opus RTP packet, a new packet of type RED that carries the previous payload as
 * well as the current one. The object keeps the last payload and timestamp between calls, so the
 * packets of one stream must pass through it in sending order. Anything that is not RTP of the
 * expected type yields null and leaves that memory as it was.
 */
#include "midia/livekit/red.h"

#include <gst/rtp/rtp.h>

#include <cstring>

namespace midia::livekit {

namespace {
// A redundant block's header: 14 bits of timestamp offset, 10 bits of length.
constexpr std::uint32_t kMaiorDistancia = (1u << 14) - 1;
constexpr std::size_t kMaiorBloco = (1u << 10) - 1;
} // namespace

GstBuffer* EmbrulhoRed::embrulhar(GstBuffer* pacote) {
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (!pacote || !gst_rtp_buffer_map(pacote, GST_MAP_READ, &rtp)) return nullptr;
  if (gst_rtp_buffer_get_payload_type(&rtp) != ptOpus_) {
    gst_rtp_buffer_unmap(&rtp);
    return nullptr;
  }
  const std::uint32_t ts = gst_rtp_buffer_get_timestamp(&rtp);
  const auto* carga = static_cast<const std::uint8_t*>(gst_rtp_buffer_get_payload(&rtp));
  const std::size_t tamanho = gst_rtp_buffer_get_payload_len(&rtp);
  const std::size_t cabecalho = gst_rtp_buffer_get_header_len(&rtp);
  // Unsigned subtraction survives the wrap of the timestamp: 500 after 4294966836 gives 960. A
  // repeated timestamp gives 0 and goes out without the block.
  const std::uint32_t distancia = ts - tsAnterior_;
  const bool comBloco = temAnterior_ && distancia > 0 && distancia <= kMaiorDistancia &&
                        anterior_.size() <= kMaiorBloco;

  const std::size_t novaCarga = (comBloco ? 4 + anterior_.size() : 0) + 1 + tamanho;
  GstBuffer* novo = gst_buffer_new_allocate(nullptr, cabecalho + novaCarga, nullptr);
  GstMapInfo mapa;
  gst_buffer_map(novo, &mapa, GST_MAP_WRITE);
  std::uint8_t* p = mapa.data;
  // The header as it was (CSRCs and extensions included), without padding, with RED's type.
  gst_buffer_extract(pacote, 0, p, cabecalho);
  p[0] = static_cast<std::uint8_t>(p[0] & ~0x20);
  p[1] = static_cast<std::uint8_t>((p[1] & 0x80) | (ptRed_ & 0x7f));
  p += cabecalho;
  if (comBloco) {
    // A distance of 960 and 80 bytes pack into 15, 0 and 80; the high bit of the first byte says
    // that another block follows.
    const auto n = static_cast<std::uint32_t>(anterior_.size());
    *p++ = static_cast<std::uint8_t>(0x80 | ptOpus_);
    *p++ = static_cast<std::uint8_t>(distancia >> 6);
    *p++ = static_cast<std::uint8_t>(((distancia & 0x3f) << 2) | (n >> 8));
    *p++ = static_cast<std::uint8_t>(n & 0xff);
  }
  *p++ = static_cast<std::uint8_t>(ptOpus_);
  if (comBloco) {
    std::memcpy(p, anterior_.data(), anterior_.size());
    p += anterior_.size();
  }
  if (tamanho) std::memcpy(p, carga, tamanho);
  gst_buffer_unmap(novo, &mapa);
  gst_buffer_copy_into(novo, pacote, GST_BUFFER_COPY_METADATA, 0, static_cast<gsize>(-1));

  anterior_.assign(carga, carga + tamanho);
  tsAnterior_ = ts;
  temAnterior_ = true;
  gst_rtp_buffer_unmap(&rtp);
  return novo;
}

} // namespace midia::livekit
