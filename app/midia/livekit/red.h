#pragma once
// Opus wrapped in RED (RFC 2198) as LiveKit's clients send it: each packet carries the one
// before it as a redundant block, so the receiver rebuilds any single lost packet. Our own
// wrapping rather than rtpredenc, which drops the header extensions (the audio level the
// server needs for active speakers).
#include <gst/gst.h>

#include <cstdint>
#include <vector>

namespace midia::livekit {

class EmbrulhoRed {
public:
  EmbrulhoRed(int ptRed, int ptOpus) : ptRed_(ptRed), ptOpus_(ptOpus) {}
  // A new packet for an Opus RTP packet: the same header and extensions, payload type RED, the
  // previous packet (when close enough to be described) and then this one. Null when the
  // buffer is not an Opus RTP packet; the input is never changed.
  GstBuffer* embrulhar(GstBuffer* pacote);
  // Forgets the previous packet (a new stream, or after a gap).
  void esquecer() { temAnterior_ = false; }

private:
  int ptRed_;
  int ptOpus_;
  bool temAnterior_ = false;
  std::uint32_t tsAnterior_ = 0;
  std::vector<std::uint8_t> anterior_;
};

} // namespace midia::livekit
