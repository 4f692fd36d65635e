#pragma once
// The dominant frequency of a stretch of mono audio (Goertzel over a grid, then refined), used
// by the probe and the media tests to tell which tone arrived.
#include <span>

namespace midia::livekit {

// 0 when the stretch is too short or silent.
double frequenciaDominante(std::span<const float> amostras, int taxa, double de = 50,
                           double ate = 4000);

} // namespace midia::livekit
