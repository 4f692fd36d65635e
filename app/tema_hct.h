#pragma once
// The Material colour rules the theme is generated with: the HCT colour space (hue and chroma
// of CAM16 under the standard viewing conditions, tone = CIE L*), tonal palettes and the scheme
// roles of the tonal-spot and monochrome variants at standard contrast.
#include <QRgb>

#include "tema.h"

namespace tema::hct {

struct Hct {
  double matiz = 0; // degrees, 0..360
  double croma = 0;
  double tom = 0; // L*, 0..100
};

// HCT of an sRGB colour (alpha ignored).
Hct deArgb(QRgb cor);
// The sRGB colour with that hue and tone and the chroma closest to the asked one that sRGB can
// show (the chroma is reduced, never the tone or the hue).
QRgb paraArgb(double matiz, double croma, double tom);

// CIE L* and relative luminance Y (0..100) conversions.
double lstarDeArgb(QRgb cor);
double yDeLstar(double lstar);
QRgb argbDeLstar(double lstar);

// All tones of one hue and chroma.
struct PaletaTonal {
  double matiz = 0;
  double croma = 0;
  QRgb tom(double t) const { return paraArgb(matiz, croma, t); }
};

enum class Variante { tonalSpot, monocromatica };

// The five palettes of a variant for a seed colour.
struct Paletas {
  PaletaTonal primaria, secundaria, terciaria, neutra, neutraVariante, erro;
};
Paletas paletas(QRgb semente, Variante variante);

// Every role of the scheme of a seed colour, with the standard tone of each role.
Esquema esquema(QRgb semente, Brilho brilho, Variante variante);

} // namespace tema::hct
