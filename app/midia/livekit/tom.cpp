/*
 * Finds the strongest tone in a block of samples by measuring the power at one candidate frequency
 * at a time.
 */
#include "midia/livekit/tom.h"

#include <cmath>
#include <numbers>

namespace midia::livekit {

namespace {

// Goertzel recurrence: s1 and s2 keep the last two states, and the result is the squared
// magnitude, so no phase is computed.
double potencia(std::span<const float> x, int taxa, double f) {
  const double w = 2 * std::numbers::pi * f / taxa;
  const double c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (float v : x) {
    const double s = v + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

} // namespace

double frequenciaDominante(std::span<const float> amostras, int taxa, double de, double ate) {
  // Requires 50 ms of audio: 2400 samples at 48000 Hz.
  if (taxa <= 0 || amostras.size() < static_cast<size_t>(taxa / 20)) return 0;
  double energia = 0;
  for (float v : amostras) energia += static_cast<double>(v) * v;
  // A mean square of 1e-8 is an RMS of 0.0001 of full scale.
  if (energia / amostras.size() < 1e-8) return 0;
  double melhor = 0, fMelhor = 0;
  for (double f = de; f <= ate; f += 10) {
    const double p = potencia(amostras, taxa, f);
    if (p > melhor) {
      melhor = p;
      fMelhor = f;
    }
  }
  // Refine to 1 Hz around the best grid point.
  for (double f = fMelhor - 10; f <= fMelhor + 10; f += 1) {
    const double p = potencia(amostras, taxa, f);
    if (p > melhor) {
      melhor = p;
      fMelhor = f;
    }
  }
  return fMelhor;
}

} // namespace midia::livekit
