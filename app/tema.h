#pragma once
// The five appearances, the colour scheme built from them and the company accent, and the
// application's palette Lume that every screen reads.
#include <QColor>
#include <QJsonValue>
#include <QString>

#include <array>
#include <optional>

class QWidget;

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
  // Every role interpolated towards outra by t (0..1); the brightness is outra's from t >= 0.5.
  Esquema lerp(const Esquema& outra, double t) const;
};

// The application's palette.
struct Lume {
  QColor painel, campo, borda, textoSuave, destaque, sobreDestaque;
  QColor ciano, vermelho, verde, ambar, erro;

  static Lume para(const Esquema& esquema, std::optional<QColor> destaque = std::nullopt);
  // Every colour interpolated towards outra by t (0..1); without outra, this palette.
  Lume lerp(const Lume* outra, double t) const;
  // The palette in effect for a widget's custom drawing (follows the animated theme change).
  // Defined with the views (visual/lume.cpp): only code that links them may call it.
  static Lume de(const QWidget* contexto);
};

struct Tema {
  Esquema esquema;
  Lume lume;
  bool escuro() const { return esquema.escuro(); }
  Tema lerp(const Tema& outra, double t) const;
};

// Shapes and spacing of the components, in logical pixels.
namespace medida {
inline constexpr double raioCampo = 12;   // text fields, buttons, list rows, notices
inline constexpr double insetCampo = 14;  // content inset of text fields
inline constexpr double focoCampo = 1.5;  // focused field border
inline constexpr double alturaBotao = 44; // filled and outlined buttons, at least
inline constexpr double raioCartao = 16;  // cards
inline constexpr double raioMenu = 14;    // menus
inline constexpr double raioDialogo = 20; // dialogs
inline constexpr double raioAviso = 12;   // floating notices
inline constexpr int atrasoDica = 600;    // ms before a tooltip appears
inline constexpr int trocaDeTema = 200;   // ms of the animated theme change
} // namespace medida

// A complete theme for the appearance, with the company accent made legible when given.
Tema temaDe(const Aparencia& a, std::optional<QColor> acento = std::nullopt);

// The appearance id that follows the system's light or dark choice.
inline constexpr char kSeguirSistema[] = "sistema";

// The one place the light or dark choice is made. The chosen appearance id (as stored in the
// preferences), or for "sistema" the light "papel" or the dark "grafite" as the system's
// brightness says; an unknown id gives "papel".
Brilho brilhoEscolhido(const QString& aparencia, Brilho sistema);
// The theme in effect for those choices and the active company's accent.
Tema temaEscolhido(const QString& aparencia, std::optional<QColor> acento, Brilho sistema);

// The design's fixed colours, by what they are for. Screens and drawings take their colours from
// here, from the theme or from Lume, never from literals of their own.
namespace cor {
// The brand's own accent, which the sign-in screen keeps whatever the appearance (lavender on
// dark, violet on light), and the text drawn on it.
QColor acentoDaMarca(bool escuro);
QColor sobreAcentoDaMarca(bool escuro);
// The brand mark's one colour on dark and on light surfaces.
QColor tintaDaMarca(bool escuro);
// The brand's night sky: the sign-in panel's gradient and the "onda" cover preset.
inline constexpr QRgb ceuDaMarca[3] = {0xFF463A9B, 0xFF201B57, 0xFF12112E};
// The wave lines of the brand drawings run from lavender to cyan.
inline constexpr QRgb ondaDe = 0xFF9880FF;
inline constexpr QRgb ondaAte = 0xFF6DE5EE;
// Text and marks drawn over pictures and brand surfaces (initials on a name colour, the panel).
inline constexpr QRgb sobreImagem = 0xFFFFFFFF;
// The shade at the bottom of a cover and the dimming around the crop circle.
inline constexpr QRgb sombraDaCapa = 0x99000000;
inline constexpr QRgb mascaraDoRecorte = 0x80000000;
// The window's own caption buttons: strokes and hover/pressed layers on light and dark title
// bars, and the close button's red (as the system draws it).
QColor tracoDaJanela(bool escuro);
QColor camadaDaJanela(bool escuro, bool pressionado);
QColor fecharJanela(bool pressionado);
inline constexpr QRgb tracoSobreFechar = 0xFFFFFFFF;
// The dot on the tray icon while messages wait unread (the presence red, which reads on any tray).
inline constexpr QRgb pontoNaoLidas = 0xFFED4245;
} // namespace cor

// "#RRGGBB" (any case) as an opaque colour; anything else gives none.
std::optional<QColor> corHex(const QJsonValue& valor);

// The colour with its lightness moved until it reaches a 4.5 contrast on fundo (25 steps at most).
QColor legivel(const QColor& cor, const QColor& fundo);

// WCAG 2 relative luminance of an sRGB colour.
double luminancia(const QColor& cor);
// WCAG 2 contrast ratio of two opaque colours (1 to 21).
double contraste(const QColor& a, const QColor& b);
// The colour moved toward black or white, whichever stands out more on fundo, in small steps
// until it reaches the contrast alvo there; unchanged when it already does. For borders and focus
// indicators, which need 3:1 against what they are drawn on.
QColor comContraste(const QColor& cor, const QColor& fundo, double alvo = 3.0);

} // namespace tema
