/*
 * Turns an appearance and an optional accent into the complete set of colours the widgets use.
 * temaEscolhido resolves the person's choice, temaDe generates a scheme and overrides parts of it
 * with the appearance's own colours, and Lume::para derives the extra colours from the result.
 * Accents pass through legivel, which shifts their lightness until they read on the background,
 * measured by the luminance functions here. The lerp methods blend two finished themes for a
 * gradual change. Apart from constant tables the functions share no state.
 */
#include "tema.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include "tema_hct.h"

namespace tema {

namespace {

// The value is alpha, red, green, blue, so it needs the leading FF; without it the colour would be
// fully transparent.
QColor c(QRgb v) {
  return QColor::fromRgba(v);
}

// Halfway from 17 to 255 gives 136. The clamp keeps the channel valid when t leaves 0 to 1.
int canal(int a, int b, double t) {
  return std::clamp(static_cast<int>(std::lround(a + (b - a) * t)), 0, 255);
}

QColor misturar(const QColor& a, const QColor& b, double t) {
  return QColor(canal(a.red(), b.red(), t), canal(a.green(), b.green(), t),
                canal(a.blue(), b.blue(), t), canal(a.alpha(), b.alpha(), t));
}

// These are built at program start, so another source file's static initialisers cannot count on
// them being ready. aparencias() avoids this by building its table on first use.
const QColor kBranco = c(0xFFFFFFFF);
const QColor kPreto = c(0xFF000000);
// Text on an accent: this deep violet when the accent is light, else white.
const QColor kSobreClaro = c(0xFF15112B);

QColor sobre(const QColor& acento) {
  return luminancia(acento) > 0.45 ? kSobreClaro : kBranco;
}

// Hue, saturation and lightness in doubles, so the readability steps are exact.
struct Hsl {
  // matiz is in degrees from 0 up to 360; the other three run from 0 to 1.
  double alfa, matiz, saturacao, luz;
};

Hsl paraHsl(const QColor& cor) {
  const double r = cor.red() / 255.0, g = cor.green() / 255.0, b = cor.blue() / 255.0;
  const double maximo = std::max({r, g, b});
  const double minimo = std::min({r, g, b});
  const double delta = maximo - minimo;
  double matiz = 0;
  // The largest channel picks the sector of the colour wheel. Adding 6 keeps the red sector
  // positive: (255, 0, 128) gives about -0.5, then 5.5, then 330 degrees. Grey has no hue and
  // stays at 0, which also avoids dividing by zero.
  if (delta > 0) {
    if (maximo == r)
      matiz = 60.0 * std::fmod((g - b) / delta + 6.0, 6.0);
    else if (maximo == g)
      matiz = 60.0 * ((b - r) / delta + 2.0);
    else
      matiz = 60.0 * ((r - g) / delta + 4.0);
  }
  const double luz = (maximo + minimo) / 2.0;
  const double saturacao =
      luz == 1.0 ? 0.0 : std::clamp(delta / (1.0 - std::abs(2.0 * luz - 1.0)), 0.0, 1.0);
  return {cor.alpha() / 255.0, matiz, saturacao, luz};
}

// Rebuilds the channels as a spread (croma) shifted up to the wanted lightness (ajuste). Hue 240
// with saturation 1 and lightness 0.54 has a croma of 0.92 and an ajuste of 0.08, which gives (20,
// 20, 255).
QColor deHsl(const Hsl& h) {
  const double croma = (1.0 - std::abs(2.0 * h.luz - 1.0)) * h.saturacao;
  const double secundaria = croma * (1.0 - std::abs(std::fmod(h.matiz / 60.0, 2.0) - 1.0));
  const double ajuste = h.luz - croma / 2.0;
  double r, g, b;
  if (h.matiz < 60) {
    r = croma, g = secundaria, b = 0;
  } else if (h.matiz < 120) {
    r = secundaria, g = croma, b = 0;
  } else if (h.matiz < 180) {
    r = 0, g = croma, b = secundaria;
  } else if (h.matiz < 240) {
    r = 0, g = secundaria, b = croma;
  } else if (h.matiz < 300) {
    r = secundaria, g = 0, b = croma;
  } else {
    r = croma, g = 0, b = secundaria;
  }
  const auto q = [](double v) {
    return std::clamp(static_cast<int>(std::lround(v * 255.0)), 0, 255);
  };
  return QColor(q(r + ajuste), q(g + ajuste), q(b + ajuste), q(h.alfa));
}

// The scheme's primary, or a violet that reads on the surface when the primary is the plain
// black or white of the monochrome appearances.
QColor acentoVisivel(const Esquema& s) {
  // The match is exact, on the primaries that Grafite and Papel have when no accent is chosen.
  // Changing those in the table means changing them here.
  const QRgb p = s.primary.rgba();
  if (p == 0xFFFFFFFF || p == 0xFF111111) return s.escuro() ? c(0xFFBCB4FF) : c(0xFF4B3CB8);
  return s.primary;
}

} // namespace

// The first entry is also the fallback for unknown ids, so the order matters. The initialisers are
// positional and must follow the member order of Aparencia.
const std::array<Aparencia, 5>& aparencias() {
  static const std::array<Aparencia, 5> todas = {{
      {QStringLiteral("papel"), QStringLiteral("Papel"), QStringLiteral("Claro, preto no branco."),
       Brilho::claro, c(0xFFF6F6F3), c(0xFF111111), c(0xFF111111), c(0xFFFFFFFF), c(0xFFE4E4DF),
       true},
      {QStringLiteral("grafite"), QStringLiteral("Grafite"), QStringLiteral("Escuro e sóbrio."),
       Brilho::escuro, c(0xFF0C0C0C), c(0xFFF6F6F3), c(0xFFFFFFFF), c(0xFF111111), c(0xFF2A2A2A),
       true},
      {QStringLiteral("meia-noite"), QStringLiteral("Meia-noite"),
       QStringLiteral("Azul profundo com lavanda."), Brilho::escuro, c(0xFF0E1120), c(0xFFE8E9F3),
       c(0xFFA99CF0), c(0xFF15112B), c(0xFF242942), false},
      {QStringLiteral("oceano"), QStringLiteral("Oceano"),
       QStringLiteral("Petróleo escuro com turquesa."), Brilho::escuro, c(0xFF0A191C),
       c(0xFFE2F1EF), c(0xFF4FD1C5), c(0xFF062320), c(0xFF1C3236), false},
      {QStringLiteral("areia"), QStringLiteral("Areia"),
       QStringLiteral("Claro e quente, com terracota."), Brilho::claro, c(0xFFF4EEE4),
       c(0xFF2B2118), c(0xFFB4532A), c(0xFFFFFFFF), c(0xFFE3D8C7), false},
  }};
  return todas;
}

// An empty or unknown id gives Papel. The reference points into the static table and stays valid.
const Aparencia& aparencia(const QString& id) {
  for (const auto& a : aparencias())
    if (a.id == id) return a;
  return aparencias()[0];
}

Esquema Esquema::lerp(const Esquema& o, double t) const {
  Esquema r;
  // Brightness has no middle value, so it flips at the halfway point, with 0.5 itself already
  // taking the target's.
  r.brilho = t < 0.5 ? brilho : o.brilho;
  // Each colour is mixed by name. One added to Esquema needs its own line here, or the blended
  // scheme would keep that member's default.
  const auto m = [t](const QColor& a, const QColor& b) { return misturar(a, b, t); };
  r.primary = m(primary, o.primary);
  r.onPrimary = m(onPrimary, o.onPrimary);
  r.primaryContainer = m(primaryContainer, o.primaryContainer);
  r.onPrimaryContainer = m(onPrimaryContainer, o.onPrimaryContainer);
  r.secondary = m(secondary, o.secondary);
  r.onSecondary = m(onSecondary, o.onSecondary);
  r.secondaryContainer = m(secondaryContainer, o.secondaryContainer);
  r.onSecondaryContainer = m(onSecondaryContainer, o.onSecondaryContainer);
  r.tertiary = m(tertiary, o.tertiary);
  r.onTertiary = m(onTertiary, o.onTertiary);
  r.tertiaryContainer = m(tertiaryContainer, o.tertiaryContainer);
  r.onTertiaryContainer = m(onTertiaryContainer, o.onTertiaryContainer);
  r.error = m(error, o.error);
  r.onError = m(onError, o.onError);
  r.errorContainer = m(errorContainer, o.errorContainer);
  r.onErrorContainer = m(onErrorContainer, o.onErrorContainer);
  r.surface = m(surface, o.surface);
  r.onSurface = m(onSurface, o.onSurface);
  r.onSurfaceVariant = m(onSurfaceVariant, o.onSurfaceVariant);
  r.surfaceDim = m(surfaceDim, o.surfaceDim);
  r.surfaceBright = m(surfaceBright, o.surfaceBright);
  r.surfaceContainerLowest = m(surfaceContainerLowest, o.surfaceContainerLowest);
  r.surfaceContainerLow = m(surfaceContainerLow, o.surfaceContainerLow);
  r.surfaceContainer = m(surfaceContainer, o.surfaceContainer);
  r.surfaceContainerHigh = m(surfaceContainerHigh, o.surfaceContainerHigh);
  r.surfaceContainerHighest = m(surfaceContainerHighest, o.surfaceContainerHighest);
  r.inverseSurface = m(inverseSurface, o.inverseSurface);
  r.inverseOnSurface = m(inverseOnSurface, o.inverseOnSurface);
  r.inversePrimary = m(inversePrimary, o.inversePrimary);
  r.outline = m(outline, o.outline);
  r.outlineVariant = m(outlineVariant, o.outlineVariant);
  r.shadow = m(shadow, o.shadow);
  r.scrim = m(scrim, o.scrim);
  r.surfaceTint = m(surfaceTint, o.surfaceTint);
  return r;
}

Lume Lume::para(const Esquema& s, std::optional<QColor> destaque) {
  const bool escuro = s.escuro();
  Lume l;
  // On dark surfaces a little white lifts the panel and, a bit more, the field: #0C0C0C gives
  // #181818 and #222222. On light ones the panel is the surface itself and the field is darkened
  // with black.
  l.painel = escuro ? misturar(s.surface, kBranco, 0.05) : s.surface;
  l.campo = escuro ? misturar(s.surface, kBranco, 0.09) : misturar(s.surface, kPreto, 0.045);
  l.borda = s.outlineVariant;
  l.textoSuave = escuro ? c(0xFFA3A39F) : c(0xFF5C5C57);
  // Must be set before sobreDestaque, which picks its text colour from it.
  l.destaque = destaque.value_or(acentoVisivel(s));
  l.sobreDestaque = sobre(l.destaque);
  l.ciano = escuro ? c(0xFF6DE5EE) : c(0xFF0B6E75);
  l.vermelho = escuro ? c(0xFFF2555A) : c(0xFFB3263E);
  l.verde = escuro ? c(0xFF3BC66E) : c(0xFF1E7A45);
  l.ambar = escuro ? c(0xFFF0B33A) : c(0xFF8A5A00);
  l.erro = escuro ? c(0xFFFF8A93) : c(0xFFB3263E);
  return l;
}

Lume Lume::lerp(const Lume* outra, double t) const {
  // Without a target the colours stay as they are, whatever t is.
  if (!outra) return *this;
  const auto m = [t](const QColor& a, const QColor& b) { return misturar(a, b, t); };
  Lume r;
  r.painel = m(painel, outra->painel);
  r.campo = m(campo, outra->campo);
  r.borda = m(borda, outra->borda);
  r.textoSuave = m(textoSuave, outra->textoSuave);
  r.destaque = m(destaque, outra->destaque);
  r.sobreDestaque = m(sobreDestaque, outra->sobreDestaque);
  r.ciano = m(ciano, outra->ciano);
  r.vermelho = m(vermelho, outra->vermelho);
  r.verde = m(verde, outra->verde);
  r.ambar = m(ambar, outra->ambar);
  r.erro = m(erro, outra->erro);
  return r;
}

Tema Tema::lerp(const Tema& outra, double t) const {
  return {esquema.lerp(outra.esquema, t), lume.lerp(&outra.lume, t)};
}

// The order counts: primary is settled before onPrimary and surfaceTint copy or judge it, and
// Lume::para runs last because it reads the surface, outline and primary set here.
Tema temaDe(const Aparencia& a, std::optional<QColor> acento) {
  const bool escuro = a.brilho == Brilho::escuro;
  Esquema s =
      hct::esquema(a.cor.rgb(), a.brilho,
                   a.monocromatica ? hct::Variante::monocromatica : hct::Variante::tonalSpot);
  std::optional<QColor> destaque;
  // The adjusted accent is also handed on as destaque, so Lume uses it as it is. Without an accent
  // destaque stays empty and acentoVisivel decides.
  if (acento) {
    s.primary = legivel(*acento, a.fundo);
    s.onPrimary = sobre(s.primary);
    destaque = s.primary;
  } else {
    s.primary = a.cor;
    s.onPrimary = a.sobreCor;
  }
  s.surfaceTint = s.primary;
  s.surface = a.fundo;
  s.onSurface = a.corTexto;
  s.outlineVariant = a.linha;
  s.error = escuro ? c(0xFFFF8A93) : c(0xFFB3263E);
  s.onError = escuro ? c(0xFF3A0A10) : kBranco;
  // Other appearances keep the secondary colour generated from their main one.
  if (a.monocromatica) s.secondary = escuro ? c(0xFFD6D6D1) : c(0xFF2A2A2A);
  return {s, Lume::para(s, destaque)};
}

// Takes "#5142BF" in either letter case. "#FFF", eight digits or a value that is not a string give
// nullopt. The mask makes the result opaque.
std::optional<QColor> corHex(const QJsonValue& valor) {
  static const QRegularExpression re(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
  const QString s = valor.isString() ? valor.toString() : QString();
  if (!re.match(s).hasMatch()) return std::nullopt;
  return QColor::fromRgba(0xFF000000u | s.mid(1).toUInt(nullptr, 16));
}

// A colour that already has 4.5 to 1 contrast returns unchanged. Otherwise only its lightness
// moves, down on a light background and up on a dark one, in at most 25 steps of 0.04. Pure blue
// on #0C0C0C starts near 2.3, so it goes from lightness 0.50 to 0.54 and on until it passes.
QColor legivel(const QColor& cor, const QColor& fundo) {
  constexpr double kAlvo = 4.5;
  constexpr int kPassos = 25;
  constexpr double kPasso = 0.04;
  Hsl h = paraHsl(cor);
  const double lb = luminancia(fundo);
  const double direcao = lb >= 0.5 ? -kPasso : kPasso;
  QColor atual = cor;
  for (int i = 0; i < kPassos; ++i) {
    const double lc = luminancia(atual);
    const double contraste = (std::max(lc, lb) + 0.05) / (std::min(lc, lb) + 0.05);
    if (contraste >= kAlvo) break;
    // The steps add up in doubles on h and not on the rounded colour, so rounding to 8 bits does
    // not build up.
    h.luz = std::clamp(h.luz + direcao, 0.0, 1.0);
    atual = deHsl(h);
  }
  return atual;
}

// The result does not depend on the argument order. It runs from 1 for equal luminances to 21 for
// black and white, where 1.05 is divided by 0.05.
double contraste(const QColor& a, const QColor& b) {
  const double la = luminancia(a), lb = luminancia(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Mixes the colour towards black or white, whichever contrasts more with the background, in steps
// of 5 percent; a tie goes to white. Unlike legivel it takes the target as a parameter and fades
// the hue as it walks.
QColor comContraste(const QColor& cor, const QColor& fundo, double alvo) {
  const QColor base = cor.toRgb();
  const QColor extremo = contraste(Qt::white, fundo) >= contraste(Qt::black, fundo)
                             ? QColor(Qt::white)
                             : QColor(Qt::black);
  const auto m = [](int a, int b, double t) { return qRound(a + (b - a) * t); };
  QColor atual = base;
  // Black or white always reach 4.5 on any colour, so the walk ends by then.
  for (int passo = 1; contraste(atual, fundo) < alvo && passo <= 20; ++passo) {
    // Each step starts again from base, so rounding does not add up: a channel of 100 heading for
    // white becomes 108, then 116. At step 20 the colour is pure black or white, the result when
    // alvo cannot be reached.
    const double t = passo / 20.0;
    atual = QColor(m(base.red(), extremo.red(), t), m(base.green(), extremo.green(), t),
                   m(base.blue(), extremo.blue(), t));
  }
  atual.setAlpha(255);
  return atual;
}

// Undoes the sRGB curve before weighting the channels, so the result is not linear in the channel
// values: mid grey 128 gives about 0.22. The weights add up to 1, so the range is 0 to 1. Alpha is
// ignored.
double luminancia(const QColor& cor) {
  const auto lin = [](int v) {
    const double c8 = v / 255.0;
    return c8 <= 0.03928 ? c8 / 12.92 : std::pow((c8 + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(cor.red()) + 0.7152 * lin(cor.green()) + 0.0722 * lin(cor.blue());
}

Brilho brilhoEscolhido(const QString& aparencia, Brilho sistema) {
  // Checked before the table lookup, which answers with Papel for any id it does not hold.
  if (aparencia == QLatin1String(kSeguirSistema)) return sistema;
  return tema::aparencia(aparencia).brilho;
}

// Following the system means Grafite when dark and Papel when light. Their brightness matches what
// brilhoEscolhido returns for the same input, and the two must stay in agreement.
Tema temaEscolhido(const QString& aparencia, std::optional<QColor> acento, Brilho sistema) {
  if (aparencia == QLatin1String(kSeguirSistema))
    return temaDe(tema::aparencia(sistema == Brilho::escuro ? QStringLiteral("grafite")
                                                            : QStringLiteral("papel")),
                  acento);
  return temaDe(tema::aparencia(aparencia), acento);
}

namespace cor {

QColor acentoDaMarca(bool escuro) {
  return escuro ? c(0xFFBCB4FF) : c(0xFF5142BF);
}

QColor sobreAcentoDaMarca(bool escuro) {
  return escuro ? c(0xFF191431) : kBranco;
}

QColor tintaDaMarca(bool escuro) {
  return escuro ? c(0xFFF6F6F3) : c(0xFF111111);
}

QColor tracoDaJanela(bool escuro) {
  // An alpha of 230 out of 255 is about 90 percent, so a little of the surface shows through the
  // strokes.
  return escuro ? QColor(255, 255, 255, 230) : QColor(0, 0, 0, 230);
}

// A translucent layer to lay over the surface: about 10 percent white on dark or 8 percent black
// on light, rising to 18 and 14 percent while pressed.
QColor camadaDaJanela(bool escuro, bool pressionado) {
  return escuro ? QColor(255, 255, 255, pressionado ? 46 : 26)
                : QColor(0, 0, 0, pressionado ? 36 : 20);
}

// The same reds serve both brightnesses, so there is no escuro parameter; pressing gives the
// slightly darker one.
QColor fecharJanela(bool pressionado) {
  return pressionado ? c(0xFFB3261E) : c(0xFFC42B1C);
}

} // namespace cor

} // namespace tema
