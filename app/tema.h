#pragma once
// The five appearances, the colour scheme built from them and the company accent, and the
// application's palette Lume that every screen reads.
#include <QColor>
#include <QJsonValue>
#include <QString>

#include <array>
#include <optional>

namespace tema {

enum class Brilho { claro, escuro };

struct Aparencia {
  QString id;
  QString nome;
  QString descricao;
  Brilho brilho;
  QColor fundo;
  QColor corTexto;
  QColor cor;
  QColor sobreCor;
  QColor linha;
  bool monocromatica;
};

// In the order the appearance page lists them.
const std::array<Aparencia, 5>& aparencias();
// The appearance with that id; "papel" for an unknown id.
const Aparencia& aparencia(const QString& id);

// The colour roles of a generated scheme.
struct Esquema {
  Brilho brilho = Brilho::claro;
  QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
  QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
  QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
  QColor error, onError, errorContainer, onErrorContainer;
  QColor surface, onSurface, onSurfaceVariant, surfaceDim, surfaceBright;
  QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
      surfaceContainerHighest;
  QColor inverseSurface, inverseOnSurface, inversePrimary;
  QColor outline, outlineVariant, shadow, scrim, surfaceTint;

  bool escuro() const { return brilho == Brilho::escuro; }
};

// The application's palette.
struct Lume {
  QColor painel, campo, borda, textoSuave, destaque, sobreDestaque;
  QColor ciano, vermelho, verde, ambar, erro;

  static Lume para(const Esquema& esquema, std::optional<QColor> destaque = std::nullopt);
  // Every colour interpolated towards outra by t (0..1); without outra, this palette.
  Lume lerp(const Lume* outra, double t) const;
};

struct Tema {
  Esquema esquema;
  Lume lume;
  bool escuro() const { return esquema.escuro(); }
};

// A complete theme for the appearance, with the company accent made legible when given.
Tema temaDe(const Aparencia& a, std::optional<QColor> acento = std::nullopt);

// "#RRGGBB" (any case) as an opaque colour; anything else gives none.
std::optional<QColor> corHex(const QJsonValue& valor);

// The colour with its lightness moved until it reaches a 4.5 contrast on fundo (25 steps at most).
QColor legivel(const QColor& cor, const QColor& fundo);

// WCAG 2 relative luminance of an sRGB colour.
double luminancia(const QColor& cor);

} // namespace tema
