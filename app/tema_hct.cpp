/*
 * Turns an sRGB seed into a full colour scheme by way of hue, chroma and tone. esquema takes the
 * seed's hue through deArgb and paletas, then asks a palette for one tone per role, and each
 * request ends in paraArgb. That function first tries the exact colour with porJ and, when sRGB
 * can't show it, falls back to the edge of the gamut with noLimite. The solvers and deArgb share
 * the constants of condicoes(), built once. Inside the unnamed namespace linear components run
 * from 0 to 100 and hues are mostly in radians; the public functions take and return hues in
 * degrees.
 */
#include "tema_hct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tema::hct {

namespace {

using Vetor = std::array<double, 3>;
using Matriz = std::array<Vetor, 3>;

constexpr double kPi = std::numbers::pi;

Vetor vezes(const Matriz& m, const Vetor& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
          m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Matriz vezes(const Matriz& a, const Matriz& b) {
  Matriz r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

// Adjugate divided by the determinant, so the matrix must not be singular. Its one use inverts the
// product of two invertible matrices and a diagonal of positive factors.
Matriz inversa(const Matriz& m) {
  const double a = m[0][0], b = m[0][1], c = m[0][2];
  const double d = m[1][0], e = m[1][1], f = m[1][2];
  const double g = m[2][0], h = m[2][1], i = m[2][2];
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  return {{{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
           {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
           {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}}};
}

double sinal(double x) {
  return x < 0 ? -1.0 : (x > 0 ? 1.0 : 0.0);
}

// fmod keeps the sign of its argument, so a negative angle needs one more turn: -30 gives 330, and
// 380 gives 20.
double graus(double x) {
  x = std::fmod(x, 360.0);
  return x < 0 ? x + 360.0 : x;
}

double radianos(double x) {
  x = std::fmod(x, 2 * kPi);
  return x < 0 ? x + 2 * kPi : x;
}

// sRGB (D65) to XYZ, rows scaled so that white has Y = 100 from linear components in 0..100.
constexpr Matriz kXyzDeRgb = {{{0.41233895, 0.35762064, 0.18051042},
                               {0.2126, 0.7152, 0.0722},
                               {0.01932141, 0.11916382, 0.95034478}}};
// On the same scale as kXyzDeRgb applied to linear (100, 100, 100): the middle row adds up to 1,
// hence Y = 100.
constexpr Vetor kBranco = {95.047, 100.0, 108.883};
// CAT16 cone response.
constexpr Matriz kCat16 = {{{0.401288, 0.650173, -0.051461},
                            {-0.250268, 1.204414, 0.045854},
                            {-0.002079, 0.048952, 0.953127}}};

// sRGB component 0..255 to linear 0..100, and back (unrounded, 0..255).
double linear(double componente) {
  const double n = componente / 255.0;
  return (n <= 0.040449936 ? n / 12.92 : std::pow((n + 0.055) / 1.055, 2.4)) * 100.0;
}

// A slightly negative input takes the straight-line branch, so pow never sees a negative base. The
// result stays unrounded because noLimite has to know on which side of a half-integer it lies.
double deslinearExato(double linear100) {
  const double n = linear100 / 100.0;
  const double d = n <= 0.0031308 ? n * 12.92 : 1.055 * std::pow(n, 1.0 / 2.4) - 0.055;
  return d * 255.0;
}

int deslinear(double linear100) {
  return std::clamp(static_cast<int>(std::lround(deslinearExato(linear100))), 0, 255);
}

QRgb deLinear(const Vetor& rgb) {
  return qRgb(deslinear(rgb[0]), deslinear(rgb[1]), deslinear(rgb[2]));
}

Vetor linearDe(QRgb c) {
  return {linear(qRed(c)), linear(qGreen(c)), linear(qBlue(c))};
}

constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

// The two branches meet at kEpsilon: kKappa * kEpsilon is 8, so the line gives 24 / 116 = 6 / 29,
// which is also the cube root of 216 / 24389. Changing one constant alone would open a step there.
double labF(double t) {
  return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}

// Testing the cube picks the same branch as labF did, with the changeover at L* 8.
double labInvF(double ft) {
  const double ft3 = ft * ft * ft;
  return ft3 > kEpsilon ? ft3 : (116.0 * ft - 16.0) / kKappa;
}

double lstarDeY(double y) {
  return 116.0 * labF(y / 100.0) - 16.0;
}

// The standard viewing conditions: D65 white, adapting luminance of a mid-grey background
// (L* 50) at 200 lux / pi, average surround, illuminant not discounted.
struct Condicoes {
  double n, aw, nbb, ncb, c, nc, fl, z;
  Vetor rgbD;
  Matriz descontoDeLinear; // linear RGB (0..100) to the scaled, discounted cone responses
  Matriz linearDeDesconto;

  Condicoes() {
    // About 11.7: L* 50 is Y = 18.42, and 63.66 * 18.42 / 100 gives the adapting luminance.
    const double luminanciaAdaptacao = (200.0 / kPi) * yDeLstar(50.0) / 100.0;
    const double fundoLstar = 50.0;
    const double contorno = 2.0;
    const Vetor rgbW = vezes(kCat16, kBranco);
    // With contorno at 2.0, f is 1.0 and c comes out at 0.69.
    const double f = 0.8 + contorno / 10.0;
    c = f >= 0.9 ? 0.59 + (0.69 - 0.59) * ((f - 0.9) * 10.0)
                 : 0.525 + (0.59 - 0.525) * ((f - 0.8) * 10.0);
    double d = f * (1.0 - (1.0 / 3.6) * std::exp((-luminanciaAdaptacao - 42.0) / 92.0));
    d = std::clamp(d, 0.0, 1.0);
    nc = f;
    // Partial adaptation to the white: d = 1 would bring each cone response of white to exactly
    // 100, d = 0 would leave the responses as they are. Here d is about 0.85.
    for (int i = 0; i < 3; ++i) rgbD[i] = d * (100.0 / rgbW[i]) + 1.0 - d;
    const double k = 1.0 / (5.0 * luminanciaAdaptacao + 1.0);
    const double k4 = k * k * k * k;
    const double k4F = 1.0 - k4;
    fl = k4 * luminanciaAdaptacao + 0.1 * k4F * k4F * std::cbrt(5.0 * luminanciaAdaptacao);
    n = yDeLstar(fundoLstar) / kBranco[1];
    z = 1.48 + std::sqrt(n);
    nbb = 0.725 / std::pow(n, 0.2);
    ncb = nbb;
    Vetor rgbA;
    for (int i = 0; i < 3; ++i) {
      const double fator = std::pow(fl * rgbD[i] * rgbW[i] / 100.0, 0.42);
      rgbA[i] = 400.0 * fator / (fator + 27.13);
    }
    // The achromatic response of white. deArgb and porJ measure lightness against it, so white
    // gets J = 100; the weights 2, 1 and 0.05 must match the 40, 20 and 1 over 20 that deArgb uses
    // for p2.
    aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;

    Matriz escala{};
    // Folds the discount, fl and the division by 100 into one diagonal. matizDe then needs a
    // single product before adaptar, and porJ a single product after desadaptar. The factors apply
    // from right to left: linear to XYZ, to cone response, to scaled response.
    for (int i = 0; i < 3; ++i) escala[i][i] = rgbD[i] * fl / 100.0;
    descontoDeLinear = vezes(escala, vezes(kCat16, kXyzDeRgb));
    linearDeDesconto = inversa(descontoDeLinear);
  }
};

const Condicoes& condicoes() {
  static const Condicoes vc;
  return vc;
}

// Compresses a response that already carries the fl / 100 scale. The sign is kept apart because
// pow needs a non-negative base, and the magnitude stays below 400.
double adaptar(double componente) {
  const double af = std::pow(std::abs(componente), 0.42);
  return sinal(componente) * 400.0 * af / (af + 27.13);
}

// Inverse of adaptar, from af = 27.13 * x / (400 - x). A magnitude above 400 has no preimage and
// makes the quotient negative; max turns it into 0 instead of letting pow return NaN.
double desadaptar(double adaptado) {
  const double absoluto = std::abs(adaptado);
  const double base = std::max(0.0, 27.13 * absoluto / (400.0 - absoluto));
  return sinal(adaptado) * std::pow(base, 1.0 / 0.42);
}

// Hue (radians) of a linear RGB colour.
double matizDe(const Vetor& linrgb) {
  // The differences a and b are the two opponent axes, and the hue is their angle. atan2 answers
  // in -pi..pi, so hues are compared with emOrdemCiclica and not with a plain less-than.
  const Vetor escalado = vezes(condicoes().descontoDeLinear, linrgb);
  const double rA = adaptar(escalado[0]);
  const double gA = adaptar(escalado[1]);
  const double bA = adaptar(escalado[2]);
  const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
  const double b = (rA + gA - 2.0 * bA) / 9.0;
  return std::atan2(b, a);
}

// True when, turning upwards from a, b is met before c. With a = 6.0, b = 0.1 and c = 1.0 the
// distances are about 0.38 and 1.28, so it holds across the wrap at 2 pi. It is false whenever a
// equals c.
bool emOrdemCiclica(double a, double b, double c) {
  return radianos(b - a) < radianos(c - a);
}

// Luminance is linear in these components, so a point between two colours of equal luminance keeps
// that luminance. noLimite relies on this to hold the tone while it searches for the hue.
Vetor pontoEntre(const Vetor& origem, double t, const Vetor& alvo) {
  return {origem[0] + (alvo[0] - origem[0]) * t, origem[1] + (alvo[1] - origem[1]) * t,
          origem[2] + (alvo[2] - origem[2]) * t};
}

// The two points must differ on eixo, which divides here; noLimite skips an axis on which they are
// equal.
Vetor naCoordenada(const Vetor& origem, double coordenada, const Vetor& alvo, int eixo) {
  const double t = (coordenada - origem[eixo]) / (alvo[eixo] - origem[eixo]);
  return pontoEntre(origem, t, alvo);
}

constexpr Vetor kYDeLinear = {0.2126, 0.7152, 0.0722};

bool limitado(double x) {
  return 0.0 <= x && x <= 100.0;
}

// The n-th of the 12 edges of the RGB cube crossing the plane of luminance y; (-1,-1,-1) when
// that edge does not cross it.
Vetor vertice(double y, int n) {
  // Each group of four edges leaves one component free: red for 0..3, green for 4..7, blue for
  // 8..11. n picks 0 or 100 for the other two, and the luminance equation gives the free one. For
  // y = 50, edge 0 needs red 235 and is rejected, while edge 4 gives green 69.9 and the vertex (0,
  // 69.9, 0).
  const double kR = kYDeLinear[0], kG = kYDeLinear[1], kB = kYDeLinear[2];
  const double a = n % 4 <= 1 ? 0.0 : 100.0;
  const double b = n % 2 == 0 ? 0.0 : 100.0;
  if (n < 4) {
    const double r = (y - a * kG - b * kB) / kR;
    if (limitado(r)) return {r, a, b};
  } else if (n < 8) {
    const double g = (y - b * kR - a * kB) / kG;
    if (limitado(g)) return {b, g, a};
  } else {
    const double bl = (y - a * kR - b * kG) / kB;
    if (limitado(bl)) return {a, b, bl};
  }
  return {-1.0, -1.0, -1.0};
}

// The two vertices of the luminance plane's polygon between which the hue lies.
std::array<Vetor, 2> segmento(double y, double matizAlvo) {
  // Starts with the first vertex as both ends, an arc of the full circle, and lets each further
  // vertex inside the arc cut it, keeping the part that holds the target hue. What remains is the
  // pair of neighbouring vertices around that hue.
  Vetor esquerda{-1, -1, -1}, direita = esquerda;
  double matizEsquerda = 0, matizDireita = 0;
  bool iniciado = false, semCorte = true;
  for (int n = 0; n < 12; ++n) {
    const Vetor meio = vertice(y, n);
    if (meio[0] < 0) continue;
    const double matizMeio = matizDe(meio);
    if (!iniciado) {
      esquerda = direita = meio;
      matizEsquerda = matizDireita = matizMeio;
      iniciado = true;
      continue;
    }
    // While both ends are the same vertex emOrdemCiclica can't be true, so semCorte lets the
    // second vertex make the first cut.
    if (semCorte || emOrdemCiclica(matizEsquerda, matizMeio, matizDireita)) {
      semCorte = false;
      if (emOrdemCiclica(matizEsquerda, matizAlvo, matizMeio)) {
        direita = meio;
        matizDireita = matizMeio;
      } else {
        esquerda = meio;
        matizEsquerda = matizMeio;
      }
    }
  }
  return {esquerda, direita};
}

// The planes where a delinearised component crosses a half-integer, as linear values.
const std::array<double, 255>& planosCriticos() {
  static const std::array<double, 255> planos = [] {
    std::array<double, 255> p{};
    // Plane i separates the 8-bit values i and i + 1, so colours between two neighbouring planes
    // round to the same component.
    for (int i = 0; i < 255; ++i) p[i] = linear(i + 0.5);
    return p;
  }();
  return planos;
}

// Plane i stands at i + 0.5. For 10.7 the plane below is 10 (at 10.5) and planoAcima gives 11 (at
// 11.5).
int planoAbaixo(double x) {
  return static_cast<int>(std::floor(x - 0.5));
}
int planoAcima(double x) {
  return static_cast<int>(std::ceil(x - 0.5));
}

// The most chromatic in-gamut colour of luminance y and the hue, on the gamut's surface.
Vetor noLimite(double y, double matizAlvo) {
  // Bisects the segment around the hue, one axis at a time, until its ends lie between
  // neighbouring rounding planes, then returns the middle.
  auto [esquerda, direita] = segmento(y, matizAlvo);
  double matizEsquerda = matizDe(esquerda);
  for (int eixo = 0; eixo < 3; ++eixo) {
    if (esquerda[eixo] == direita[eixo]) continue;
    int planoE, planoD;
    // Rounds both ends outwards so that the planes enclose the segment, whichever way the
    // component runs. At 0 and 255 this gives -1 and 255, which is why the index is clamped before
    // the lookup.
    if (esquerda[eixo] < direita[eixo]) {
      planoE = planoAbaixo(deslinearExato(esquerda[eixo]));
      planoD = planoAcima(deslinearExato(direita[eixo]));
    } else {
      planoE = planoAcima(deslinearExato(esquerda[eixo]));
      planoD = planoAbaixo(deslinearExato(direita[eixo]));
    }
    // The widest range, -1 to 255, spans 256 planes, and eight halvings bring it down to 1.
    for (int i = 0; i < 8; ++i) {
      if (std::abs(planoD - planoE) <= 1) break;
      const int planoM = static_cast<int>(std::floor((planoE + planoD) / 2.0));
      const double coordenada = planosCriticos()[std::clamp(planoM, 0, 254)];
      const Vetor meio = naCoordenada(esquerda, coordenada, direita, eixo);
      const double matizMeio = matizDe(meio);
      // Order is measured from the left end, so only that end's hue has to be kept up to date.
      if (emOrdemCiclica(matizEsquerda, matizAlvo, matizMeio)) {
        direita = meio;
        planoD = planoM;
      } else {
        esquerda = meio;
        matizEsquerda = matizMeio;
        planoE = planoM;
      }
    }
  }
  return pontoEntre(esquerda, 0.5, direita);
}

// Newton's method on J for the exact colour; 0 when it falls outside sRGB.
QRgb porJ(double matizRad, double croma, double y) {
  const Condicoes& vc = condicoes();
  // A first guess that grows with the root of the luminance: y = 18.42 starts at J = 47.2. The
  // rounds below correct it until the colour's luminance matches y.
  double j = std::sqrt(y) * 11.0;
  const double coefT = 1.0 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
  const double eMatiz = 0.25 * (std::cos(matizRad + 2.0) + 3.8);
  const double p1 = eMatiz * (50000.0 / 13.0) * vc.nc * vc.ncb;
  const double hSen = std::sin(matizRad);
  const double hCos = std::cos(matizRad);
  for (int rodada = 0; rodada < 5; ++rodada) {
    const double jNorm = j / 100.0;
    // Undoes croma = alfa * sqrt(J / 100) from deArgb; the test keeps J = 0 from dividing.
    const double alfa = (croma == 0.0 || j == 0.0) ? 0.0 : croma / std::sqrt(jNorm);
    const double t = std::pow(alfa * coefT, 1.0 / 0.9);
    const double ac = vc.aw * std::pow(jNorm, 1.0 / vc.c / vc.z);
    const double p2 = ac / vc.nbb;
    // Recovers the length of the (a, b) vector from t at this hue; the three lines after a and b
    // then invert the opponent equations of deArgb.
    const double gama = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSen);
    const double a = gama * hCos;
    const double b = gama * hSen;
    const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
    const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
    const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
    const Vetor escalado = {desadaptar(rA), desadaptar(gA), desadaptar(bA)};
    const Vetor rgb = vezes(vc.linearDeDesconto, escalado);
    // The 0 returned on failure can't be mistaken for a colour, not even black, since qRgb sets
    // the alpha to 255.
    if (rgb[0] < 0 || rgb[1] < 0 || rgb[2] < 0) return 0;
    const double fnj = kYDeLinear[0] * rgb[0] + kYDeLinear[1] * rgb[1] + kYDeLinear[2] * rgb[2];
    if (fnj <= 0) return 0;
    // The last round is accepted at whatever precision it reached. The upper bound is tested only
    // here, so an earlier round may overshoot 100 and still be corrected.
    if (rodada == 4 || std::abs(fnj - y) < 0.002) {
      if (rgb[0] > 100.01 || rgb[1] > 100.01 || rgb[2] > 100.01) return 0;
      return deLinear(rgb);
    }
    // Treats luminance as proportional to J squared, so the slope is 2 * fnj / j. With j = 50, fnj
    // = 20 and y = 18 the next J is 47.5.
    j = j - (fnj - y) * j / (2.0 * fnj);
  }
  return 0;
}

} // namespace

double yDeLstar(double lstar) {
  return 100.0 * labInvF((lstar + 16.0) / 116.0);
}

double lstarDeArgb(QRgb cor) {
  const Vetor l = linearDe(cor);
  return lstarDeY(kYDeLinear[0] * l[0] + kYDeLinear[1] * l[1] + kYDeLinear[2] * l[2]);
}

// Equal components give a grey whose luminance is that component, as the three weights add up to
// 1. Tone 50 gives 119; tones outside 0..100 end in black or white.
QRgb argbDeLstar(double lstar) {
  const int c = deslinear(yDeLstar(lstar));
  return qRgb(c, c, c);
}

Hct deArgb(QRgb cor) {
  const Condicoes& vc = condicoes();
  const Vetor xyz = vezes(kXyzDeRgb, linearDe(cor));
  const Vetor cone = vezes(kCat16, xyz);
  Vetor adaptado;
  // The same discount and compression as descontoDeLinear followed by adaptar, done step by step.
  // A change to one path must reach the other, or paraArgb would no longer invert this function.
  for (int i = 0; i < 3; ++i) {
    const double d = vc.rgbD[i] * cone[i];
    const double af = std::pow(vc.fl * std::abs(d) / 100.0, 0.42);
    adaptado[i] = sinal(d) * 400.0 * af / (af + 27.13);
  }
  const double rA = adaptado[0], gA = adaptado[1], bA = adaptado[2];
  const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
  const double b = (rA + gA - 2.0 * bA) / 9.0;
  const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
  const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;
  const double matiz = graus(std::atan2(b, a) * 180.0 / kPi);
  const double ac = p2 * vc.nbb;
  const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
  const double matizLinha = matiz < 20.14 ? matiz + 360.0 : matiz;
  const double eMatiz = 0.25 * (std::cos(matizLinha * kPi / 180.0 + 2.0) + 3.8);
  const double p1 = 50000.0 / 13.0 * eMatiz * vc.nc * vc.ncb;
  // The 0.305 keeps the division defined for black, whose responses are all 0 and whose chroma is
  // therefore 0.
  const double t = p1 * std::hypot(a, b) / (u + 0.305);
  const double alfa = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
  Hct h;
  h.matiz = matiz;
  h.croma = alfa * std::sqrt(j / 100.0);
  // Tone is L*, from luminance alone, and not the J above, which serves only to get the chroma.
  h.tom = lstarDeArgb(cor);
  return h;
}

QRgb paraArgb(double matiz, double croma, double tom) {
  // Without chroma, or at either end of the tone range, the hue has no effect and the grey is
  // exact enough. This also keeps y = 0 and y = 100 away from the solvers.
  if (croma < 0.0001 || tom < 0.0001 || tom > 99.9999) return argbDeLstar(tom);
  const double matizRad = graus(matiz) / 180.0 * kPi;
  const double y = yDeLstar(tom);
  if (const QRgb exato = porJ(matizRad, croma, y)) return exato;
  return deLinear(noLimite(y, matizRad));
}

Paletas paletas(QRgb semente, Variante variante) {
  // Only the hue of the seed is used; its chroma and tone are dropped, so a pale and a dark seed
  // of one hue give the same palettes. A grey seed still gets chroma 36 unless the variant is
  // monocromatica.
  const Hct s = deArgb(semente);
  Paletas p;
  if (variante == Variante::monocromatica) {
    p.primaria = {s.matiz, 0};
    p.secundaria = {s.matiz, 0};
    p.terciaria = {s.matiz, 0};
    p.neutra = {s.matiz, 0};
    p.neutraVariante = {s.matiz, 0};
  } else {
    p.primaria = {s.matiz, 36};
    p.secundaria = {s.matiz, 16};
    // A seed hue of 320 gives 380, which graus brings back to 20.
    p.terciaria = {graus(s.matiz + 60), 24};
    p.neutra = {s.matiz, 6};
    p.neutraVariante = {s.matiz, 8};
  }
  // Fixed for both variants, so errors stay coloured in a monochrome scheme.
  p.erro = {25, 84};
  return p;
}

Esquema esquema(QRgb semente, Brilho brilho, Variante variante) {
  const Paletas p = paletas(semente, variante);
  const bool escuro = brilho == Brilho::escuro;
  // Picks the tone by brightness, the light one first: t(40, 80) is 40 in a light scheme and 80 in
  // a dark one.
  const auto t = [escuro](double claro, double noEscuro) { return escuro ? noEscuro : claro; };
  const auto c = [](const PaletaTonal& pal, double tom) { return QColor::fromRgb(pal.tom(tom)); };

  Esquema e;
  e.brilho = brilho;
  if (variante == Variante::monocromatica) {
    // With chroma 0 only tone tells the roles apart, so these pairs differ from the ones below.
    // Tones 49 and 100 for the tertiary container and its text still give about 4.6:1.
    e.primary = c(p.primaria, t(0, 100));
    e.onPrimary = c(p.primaria, t(90, 10));
    e.primaryContainer = c(p.primaria, t(25, 85));
    e.onPrimaryContainer = c(p.primaria, t(100, 0));
    e.secondary = c(p.secundaria, t(40, 80));
    e.onSecondary = c(p.secundaria, t(100, 10));
    e.secondaryContainer = c(p.secundaria, t(85, 30));
    e.onSecondaryContainer = c(p.secundaria, t(10, 90));
    e.tertiary = c(p.terciaria, t(25, 90));
    e.onTertiary = c(p.terciaria, t(90, 10));
    e.tertiaryContainer = c(p.terciaria, t(49, 60));
    e.onTertiaryContainer = c(p.terciaria, t(100, 0));
  } else {
    // Contrast comes from the distance between tones, whatever the hue: 40 under 100 is about
    // 6.5:1, and 80 under 20 about 7.7:1.
    e.primary = c(p.primaria, t(40, 80));
    e.onPrimary = c(p.primaria, t(100, 20));
    e.primaryContainer = c(p.primaria, t(90, 30));
    e.onPrimaryContainer = c(p.primaria, t(10, 90));
    e.secondary = c(p.secundaria, t(40, 80));
    e.onSecondary = c(p.secundaria, t(100, 20));
    e.secondaryContainer = c(p.secundaria, t(90, 30));
    e.onSecondaryContainer = c(p.secundaria, t(10, 90));
    e.tertiary = c(p.terciaria, t(40, 80));
    e.onTertiary = c(p.terciaria, t(100, 20));
    e.tertiaryContainer = c(p.terciaria, t(90, 30));
    e.onTertiaryContainer = c(p.terciaria, t(10, 90));
  }
  e.error = c(p.erro, t(40, 80));
  e.onError = c(p.erro, t(100, 20));
  e.errorContainer = c(p.erro, t(90, 30));
  e.onErrorContainer = c(p.erro, t(10, 90));

  e.surface = c(p.neutra, t(98, 6));
  e.onSurface = c(p.neutra, t(10, 90));
  e.onSurfaceVariant = c(p.neutraVariante, t(30, 80));
  e.surfaceDim = c(p.neutra, t(87, 6));
  e.surfaceBright = c(p.neutra, t(98, 24));
  // From lowest to highest the containers darken in a light scheme (100 to 90) and lighten in a
  // dark one (4 to 22).
  e.surfaceContainerLowest = c(p.neutra, t(100, 4));
  e.surfaceContainerLow = c(p.neutra, t(96, 10));
  e.surfaceContainer = c(p.neutra, t(94, 12));
  e.surfaceContainerHigh = c(p.neutra, t(92, 17));
  e.surfaceContainerHighest = c(p.neutra, t(90, 22));
  e.inverseSurface = c(p.neutra, t(20, 90));
  e.inverseOnSurface = c(p.neutra, t(95, 20));
  e.inversePrimary = c(p.primaria, t(80, 40));
  e.outline = c(p.neutraVariante, t(50, 60));
  e.outlineVariant = c(p.neutraVariante, t(80, 30));
  e.shadow = c(p.neutra, 0);
  e.scrim = c(p.neutra, 0);
  // A fixed tone of the primary palette, not the primary role: the monochrome primary is black
  // or white, which would tint nothing.
  e.surfaceTint = c(p.primaria, t(40, 80));
  return e;
}

} // namespace tema::hct
