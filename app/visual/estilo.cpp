/*
 * Turns a theme into what a Qt application needs to wear it: a palette, a generated stylesheet,
 * fonts and a Fusion-based style that paints indicators itself. aplicarTema puts a theme in place
 * at once; trocarTema calls it, then fades custom-drawn parts from the old colours to the new.
 * Both write the single Estado behind estado(), which temaAtual, fonte and folhaDeEstilo read
 * back. Widgets pick their look through dynamic properties such as texto and botao, matched by the
 * stylesheet's selectors. fixarTema pins a theme to one widget, and temaAtual finds it from that
 * widget or its descendants.
 */
#include "visual/estilo.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QResource>
#include <QScreen>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <cmath>
#include <memory>

#include "nucleo/relogio.h"
#include "plataforma/movimento.h"
#include "visual/relogio_animacao.h"

namespace visual {

namespace folha {

// Writes a colour as stylesheet text: #rrggbb when opaque, otherwise rgba() with alpha as an
// integer from 0 to 255. Black at 0.38 alpha becomes rgba(0,0,0,97).
QString cor(const QColor& c) {
  if (c.alpha() == 255) return c.name(QColor::HexRgb);
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue())
      .arg(c.alpha());
}

// Multiplies the alpha the colour already has instead of replacing it, so a colour at 0.5 asked
// for 0.6 ends at 0.3.
QColor comAlfa(QColor c, double alfa) {
  c.setAlphaF(alfa * c.alphaF());
  return c;
}

// An overlay of cima over base (as a state layer), opaque.
QColor sobrepor(const QColor& base, const QColor& cima, double opacidade) {
  // Moves each channel from a towards b by the opacity: 200 towards 0 at 0.08 gives 184. The alpha
  // of both colours is ignored.
  const auto m = [opacidade](int a, int b) { return qRound(a + (b - a) * opacidade); };
  return QColor(m(base.red(), cima.red()), m(base.green(), cima.green()),
                m(base.blue(), cima.blue()));
}

// Rounds to whole pixels, halves away from zero: a 14 px size at scale 1.25 is 17.5 and comes out
// as 18px.
QString px(double v) {
  return QString::number(std::lround(v)) + QStringLiteral("px");
}

} // namespace folha

namespace {

using folha::comAlfa;
using folha::cor;
using folha::px;
using folha::sobrepor;

// One row of the text scale. tamanho is in pixels before the user's text scale, and espacamento is
// in pixels and stays unscaled.
struct EstiloDeTexto {
  // The value written to the texto property and matched by the stylesheet's selector, so both
  // sides must take it from here.
  const char* chave;
  double tamanho;
  int peso;
  double espacamento;
  // When true, the stylesheet rule also sets the theme's textoSuave colour; fonts built from the
  // row do not carry it.
  bool suave;
};

// The switch has no default, so a compiler can warn when a new Texto value lacks a row. The return
// after it serves values outside the enumeration with the body-medium row.
EstiloDeTexto estiloDe(Texto t) {
  switch (t) {
    case Texto::mancheteGrande:
      return {"manchete-grande", 32, 700, -0.6, false};
    case Texto::mancheteMedia:
      return {"manchete-media", 28, 700, -0.6, false};
    case Texto::manchetePequena:
      return {"manchete-pequena", 24, 700, -0.4, false};
    case Texto::tituloGrande:
      return {"titulo-grande", 22, 600, -0.2, false};
    case Texto::tituloMedio:
      return {"titulo-medio", 16, 500, 0, false};
    case Texto::tituloPequeno:
      return {"titulo-pequeno", 14, 500, 0, false};
    case Texto::corpoGrande:
      return {"corpo-grande", 16, 400, 0, false};
    case Texto::corpoMedio:
      return {"corpo-medio", 14, 400, 0, false};
    case Texto::corpoPequeno:
      return {"corpo-pequeno", 12, 400, 0, true};
    case Texto::rotuloGrande:
      return {"rotulo-grande", 14, 500, 0, false};
    case Texto::rotuloMedio:
      return {"rotulo-medio", 12, 500, 0, false};
    case Texto::rotuloPequeno:
      return {"rotulo-pequeno", 11, 500, 0, false};
    case Texto::tituloBloco:
      return {"titulo-bloco", 12, 700, 0.6, true};
    case Texto::rotuloInfo:
      return {"rotulo-info", 11, 700, 0.5, true};
    case Texto::valorInfo:
      return {"valor-info", 15, 400, 0, false};
  }
  return {"corpo-medio", 14, 400, 0, false};
}

// folhaDeEstilo writes one rule per entry. A style added to estiloDe but not here would still set
// its property through definirTexto, yet no rule would give it a size or weight.
constexpr Texto kTodos[] = {
    Texto::mancheteGrande, Texto::mancheteMedia, Texto::manchetePequena, Texto::tituloGrande,
    Texto::tituloMedio,    Texto::tituloPequeno, Texto::corpoGrande,     Texto::corpoMedio,
    Texto::corpoPequeno,   Texto::rotuloGrande,  Texto::rotuloMedio,     Texto::rotuloPequeno,
    Texto::tituloBloco,    Texto::rotuloInfo,    Texto::valorInfo,
};

// Themes pinned on widgets, looked up by ancestor on every paint; entries leave with their widget.
QHash<const QObject*, tema::Tema>& fixos() {
  // Built on first use, so the map exists whenever a widget is pinned or painted, whatever the
  // order of static initialisation.
  static QHash<const QObject*, tema::Tema> mapa;
  return mapa;
}

// The application's style: Fusion for what the stylesheet leaves alone, tooltips after 600 ms,
// popups drawn translucent so their rounded corners show.
class EstiloCorvale : public QProxyStyle {
public:
  // QProxyStyle takes ownership of the Fusion style, and the overrides below fall back to it for
  // what they do not handle.
  EstiloCorvale() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  // Answers a few behaviour questions and leaves the rest to Fusion. Delays are in milliseconds: a
  // submenu opens after 150, and for 2000 after a tooltip goes, the next one appears without the
  // wake-up wait. Zero for SH_ComboBox_Popup makes the list drop down below the box instead of
  // covering it like a menu.
  int styleHint(StyleHint dica, const QStyleOption* opcao, const QWidget* w,
                QStyleHintReturn* retorno) const override {
    switch (dica) {
      case SH_ToolTip_WakeUpDelay:
        return tema::medida::atrasoDica;
      case SH_ToolTip_FallAsleepDelay:
        return 2000;
      case SH_UnderlineShortcut:
        return 0;
      case SH_DialogButtonBox_ButtonsHaveIcons:
        return 0;
      case SH_Menu_SubMenuPopupDelay:
        return 150;
      case SH_ComboBox_Popup:
        return 0;
      default:
        return QProxyStyle::styleHint(dica, opcao, w, retorno);
    }
  }

  // Sizes are fixed pixels and do not follow the text scale. The 18 px indicator is the square
  // that pintarCaixa and pintarRadio normally receive as their rectangle, so their insets are
  // chosen against it.
  int pixelMetric(PixelMetric m, const QStyleOption* opcao, const QWidget* w) const override {
    switch (m) {
      case PM_IndicatorWidth:
      case PM_IndicatorHeight:
      case PM_ExclusiveIndicatorWidth:
      case PM_ExclusiveIndicatorHeight:
        return 18;
      case PM_SmallIconSize:
        return 18;
      case PM_ButtonIconSize:
        return 18;
      case PM_ToolBarIconSize:
        return 20;
      case PM_FocusFrameHMargin:
      case PM_FocusFrameVMargin:
        return 0;
      default:
        return QProxyStyle::pixelMetric(m, opcao, w);
    }
  }

  // Check boxes, radio buttons and the drop-down chevron in the theme's colours; focus is
  // shown by the stylesheet's borders, so no dotted focus rectangle.
  void drawPrimitive(PrimitiveElement pe, const QStyleOption* o, QPainter* p,
                     const QWidget* w) const override {
    switch (pe) {
      case PE_FrameFocusRect:
        return;
      case PE_IndicatorCheckBox:
      case PE_IndicatorItemViewItemCheck:
        pintarCaixa(o, p, w);
        return;
      case PE_IndicatorRadioButton:
        pintarRadio(o, p, w);
        return;
      case PE_IndicatorArrowDown:
        pintarSeta(o, p, w);
        return;
      default:
        QProxyStyle::drawPrimitive(pe, o, p, w);
    }
  }

  // Runs when a widget is first prepared for display and again on each re-polish, so what it sets
  // must bear repeating. The base class goes first, and the changes here are laid over its result.
  void polish(QWidget* w) override {
    QProxyStyle::polish(w);
    // Labels show names, titles and previews from the service: never read as markup (a name
    // "<img src=...>" would load a picture). No label of the program is meant as rich text.
    if (auto* rotulo = qobject_cast<QLabel*>(w)) rotulo->setTextFormat(Qt::PlainText);
    // The tooltip and combo popup classes are private to Qt and have no public header, hence the
    // match by class name instead of a cast.
    if (qobject_cast<QMenu*>(w) || w->inherits("QTipLabel") ||
        w->inherits("QComboBoxPrivateContainer")) {
      // Without a translucent window the area outside the stylesheet's rounded corners would be
      // filled in. The window system's shadow is dropped as well, since it would follow the
      // rectangular window and not the curve.
      w->setAttribute(Qt::WA_TranslucentBackground);
      w->setWindowFlag(Qt::NoDropShadowWindowHint);
    }
  }
  using QProxyStyle::polish;

private:
  // Replaces the alpha, unlike comAlfa, which scales it. 0.38 is the share the stylesheet also
  // uses for disabled text, so indicators and their labels fade alike.
  static QColor apagada(QColor c) {
    c.setAlphaF(0.38);
    return c;
  }

  // Paints the three states of a check box: an outline when off, a filled box with a tick when on,
  // and a filled box with a dash when partly checked. Colours come from temaAtual(w), so a pinned
  // theme or a running fade reaches the box without a new stylesheet.
  static void pintarCaixa(const QStyleOption* o, QPainter* p, const QWidget* w) {
    const tema::Tema t = temaAtual(w);
    // The partial state counts as on for the fill; the branch further down then chooses the dash
    // over the tick.
    const bool ligado = o->state & (State_On | State_NoChange);
    const bool ativo = o->state & State_Enabled;
    const QRectF r = QRectF(o->rect).adjusted(1.5, 1.5, -1.5, -1.5);
    // The painter belongs to the caller, so pen, brush and antialiasing are put back by the
    // restore at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QColor marca = ativo ? t.lume.destaque : apagada(t.esquema.onSurface);
    if (ligado) {
      p->setPen(Qt::NoPen);
      p->setBrush(marca);
      // Grows the fill to the outer edge of the unchecked outline, so the box keeps its size when
      // toggled. In an 18 px indicator r is 15 px wide; its 2 px pen reaches 1 px outside on each
      // side, giving 17, the width filled here. The radius grows from 3 to 4 for the same reason.
      p->drawRoundedRect(r.adjusted(-1, -1, 1, 1), 4, 4);
      QPen caneta(ativo ? t.lume.sobreDestaque : t.esquema.surface, 2);
      caneta.setCapStyle(Qt::RoundCap);
      caneta.setJoinStyle(Qt::RoundJoin);
      p->setPen(caneta);
      // Maps fractions of the box to points, so the mark scales with the indicator: in a 15 px
      // box, (0.22, 0.52) lies 3.3 px from the left and 7.8 px from the top.
      const auto em = [&r](double x, double y) {
        return QPointF(r.left() + x * r.width(), r.top() + y * r.height());
      };
      if (o->state & State_NoChange) {
        p->drawLine(em(0.25, 0.5), em(0.75, 0.5));
      } else {
        const QPointF pontos[] = {em(0.22, 0.52), em(0.42, 0.72), em(0.78, 0.3)};
        p->drawPolyline(pontos, 3);
      }
    } else {
      p->setPen(QPen(ativo ? t.esquema.onSurfaceVariant : apagada(t.esquema.onSurface), 2));
      p->setBrush(Qt::NoBrush);
      p->drawRoundedRect(r, 3, 3);
    }
    p->restore();
  }

  // Paints a ring, plus a centre dot when selected. Being disabled is tested before being
  // selected, so a disabled selected button has ring and dot in the faded colour.
  static void pintarRadio(const QStyleOption* o, QPainter* p, const QWidget* w) {
    const tema::Tema t = temaAtual(w);
    const bool ligado = o->state & State_On;
    const bool ativo = o->state & State_Enabled;
    const QRectF r = QRectF(o->rect).adjusted(2, 2, -2, -2);
    QColor cor = !ativo   ? apagada(t.esquema.onSurface)
                 : ligado ? t.lume.destaque
                          : t.esquema.onSurfaceVariant;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(cor, 2));
    p->setBrush(Qt::NoBrush);
    p->drawEllipse(r);
    if (ligado) {
      p->setPen(Qt::NoPen);
      p->setBrush(cor);
      // Insetting by a quarter on each side leaves a dot half as wide as the ring: an 18 px
      // indicator gives r 14 px, d 3.5 and a dot of 7 px.
      const double d = r.width() * 0.25;
      p->drawEllipse(r.adjusted(d, d, -d, -d));
    }
    p->restore();
  }

  // Draws a chevron of fixed size, 9 px wide and 4.5 px high, around the centre of the rectangle.
  // A larger rectangle only moves it, and a smaller one does not shrink it.
  static void pintarSeta(const QStyleOption* o, QPainter* p, const QWidget* w) {
    const tema::Tema t = temaAtual(w);
    const QPointF c = QRectF(o->rect).center();
    QPen caneta((o->state & State_Enabled) ? t.lume.textoSuave : apagada(t.esquema.onSurface), 1.6);
    caneta.setCapStyle(Qt::RoundCap);
    caneta.setJoinStyle(Qt::RoundJoin);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(caneta);
    const QPointF pontos[] = {c + QPointF(-4.5, -2), c + QPointF(0, 2.5), c + QPointF(4.5, -2)};
    p->drawPolyline(pontos, 3);
    p->restore();
  }
};

// What the application currently wears. Outside a fade, de, mostrado and aplicado are equal;
// during one, mostrado travels from de to aplicado.
struct Estado {
  bool aplicou = false;
  bool estiloInstalado = false;
  // Kept above zero by aplicarTema, and multiplied into font sizes by fonte and folhaDeEstilo.
  double escala = 1;
  // The theme the palette and stylesheet were built from, and the goal of a running fade.
  tema::Tema aplicado;
  // Where the fade starts: a copy of what was on screen when the change was asked for.
  tema::Tema de;
  // What custom painting uses now, handed out by temaAtual.
  tema::Tema mostrado;
  QString folha;                                     // the stylesheet applied last
  std::unique_ptr<Animacao> troca;                   // the running theme change
  std::unique_ptr<RelogioDeAnimacao> relogioDaTroca; // when the change's clock is not the views'
  // Becomes null by itself if the widget is destroyed during a fade, which the animation step
  // checks before repainting.
  QPointer<QWidget> raiz;
  // A QMap walks its keys in order, so blocks enter the stylesheet sorted by name, not by
  // registration. Between blocks whose rules weigh the same, the later name wins.
  QMap<QString, BlocoDeEstilo> blocos; // the screens' own blocks, by name
};

Estado& estado() {
  // The theme in effect belongs to the application, like its palette and stylesheet.
  static Estado e;
  return e;
}

// Converts points to pixels for the primary screen, or for 96 dpi when there is none: 96 / 72
// gives 1.333 pixels per point.
double pixelsPorPonto() {
  const QScreen* tela = QGuiApplication::primaryScreen();
  const double dpi = tela ? tela->logicalDotsPerInchY() : 96.0;
  return dpi / 72.0;
}

// The common end of the font functions; the size arrives with any scale already applied. Letter
// spacing is absolute pixels and is used as given.
QFont montarFonte(double tamanhoPx, int peso, double espacamento) {
  QFont f(familia());
  // setPixelSize takes only integers, so a fractional size goes through points instead of being
  // rounded. At 96 dpi, 17.5 px becomes 13.125 pt. The 0.01 margin lets tiny floating-point errors
  // still count as whole, and the lower bound of 1 keeps the size valid.
  if (std::abs(tamanhoPx - std::round(tamanhoPx)) < 0.01)
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(tamanhoPx))));
  else
    f.setPointSizeF(tamanhoPx / pixelsPorPonto());
  f.setWeight(static_cast<QFont::Weight>(std::clamp(peso, 100, 900)));
  if (espacamento != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, espacamento);
  f.setHintingPreference(QFont::PreferVerticalHinting);
  return f;
}

} // namespace

// Registers the embedded font files once, on the first call, and returns the family name Qt
// reports for them. The answer is cached for the life of the process, so the first call must come
// after the application object exists, which the font database needs.
QString familia() {
  static const QString nome = [] {
    QString achada;
    for (const char* arquivo : {"Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf",
                                "Inter-Bold.otf", "Inter-ExtraBold.otf"}) {
      // Stored uncompressed: the database reads the module's own bytes, no copy.
      const QResource recurso(QStringLiteral(":/assets/fontes/") + QLatin1String(arquivo));
      // fromRawData does not copy, which holds because embedded resource bytes stay in place while
      // the module is loaded. Compressed data cannot be read that way, so that case goes through
      // the resource path and lets Qt unpack it.
      const int id =
          recurso.isValid() && recurso.compressionAlgorithm() == QResource::NoCompression
              ? QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                    reinterpret_cast<const char*>(recurso.data()), qsizetype(recurso.size())))
              : QFontDatabase::addApplicationFont(recurso.absoluteFilePath());
      // Registration returns -1 on failure. The first file that loads provides the name, but the
      // loop goes on so that the other weights are registered too.
      if (id >= 0 && achada.isEmpty()) {
        const QStringList familias = QFontDatabase::applicationFontFamilies(id);
        if (!familias.isEmpty()) achada = familias.first();
      }
    }
    // If nothing loaded, the plain name still lets Qt use an installed copy or substitute another
    // family.
    return achada.isEmpty() ? QStringLiteral("Inter") : achada;
  }();
  return nome;
}

double escalaTexto() {
  return estado().escala;
}

// The scale is read at the time of the call. A font kept by a widget does not follow a later scale
// change and has to be asked for again.
QFont fonte(double tamanho, int peso, double espacamento) {
  return montarFonte(tamanho * estado().escala, peso, espacamento);
}

// For text that must keep its size whatever text scale the user has chosen.
QFont fonteFixa(double tamanho, int peso, double espacamento) {
  return montarFonte(tamanho, peso, espacamento);
}

// Goes through the scaled overload, so painted text matches the stylesheet's size for the same
// style, up to its rounding to whole pixels.
QFont fonte(Texto estilo) {
  const EstiloDeTexto e = estiloDe(estilo);
  return fonte(e.tamanho, e.peso, e.espacamento);
}

// Splits a style in two: letter spacing goes on the widget's font, while size, weight and colour
// come from the stylesheet rule that the texto property selects. Those therefore follow a later
// theme or scale change without another call.
void definirTexto(QWidget* w, Texto estilo) {
  if (!w) return;
  const EstiloDeTexto e = estiloDe(estilo);
  QFont f = w->font();
  // Set even when it is zero, so a widget moved from a headline at -0.6 to body text loses the old
  // spacing.
  f.setLetterSpacing(QFont::AbsoluteSpacing, e.espacamento);
  w->setFont(f);
  variante(w, "texto", QString::fromLatin1(e.chave));
}

// Sets a property that stylesheet selectors test. Qt matches such selectors when a widget is
// polished, not when a property changes, so the new value needs a re-polish to show.
void variante(QWidget* w, const char* propriedade, const QString& valor) {
  if (!w) return;
  // Re-polishing is costly, so an unchanged value stops here. An unset property also converts to
  // an empty string; isValid() tells it apart from one that was really set to empty text.
  if (w->property(propriedade).toString() == valor && w->property(propriedade).isValid()) return;
  w->setProperty(propriedade, valor);
  // A widget not yet polished will read the property when it first is, so only one already
  // polished needs the round trip.
  if (w->testAttribute(Qt::WA_WState_Polished)) {
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
  }
}

// Colours for what is drawn from the palette and not from a stylesheet rule. Each role is first
// set for the three groups, then the disabled group is overridden, so the overrides must stay
// last.
QPalette paleta(const tema::Tema& t) {
  const tema::Esquema& s = t.esquema;
  const tema::Lume& l = t.lume;
  QPalette p;
  const auto todos = [&p](QPalette::ColorRole papel, const QColor& c) {
    p.setColor(QPalette::Active, papel, c);
    p.setColor(QPalette::Inactive, papel, c);
    p.setColor(QPalette::Disabled, papel, c);
  };
  todos(QPalette::Window, s.surface);
  todos(QPalette::WindowText, s.onSurface);
  todos(QPalette::Base, l.campo);
  todos(QPalette::AlternateBase, l.painel);
  todos(QPalette::Text, s.onSurface);
  todos(QPalette::Button, l.campo);
  todos(QPalette::ButtonText, s.onSurface);
  todos(QPalette::BrightText, s.error);
  todos(QPalette::Highlight, l.destaque);
  todos(QPalette::HighlightedText, l.sobreDestaque);
  todos(QPalette::ToolTipBase, s.inverseSurface);
  todos(QPalette::ToolTipText, s.inverseOnSurface);
  todos(QPalette::PlaceholderText, l.textoSuave);
  todos(QPalette::Link, l.destaque);
  todos(QPalette::LinkVisited, l.destaque);
  todos(QPalette::Light, s.surfaceContainerLowest);
  todos(QPalette::Midlight, s.surfaceContainerLow);
  todos(QPalette::Mid, s.outlineVariant);
  todos(QPalette::Dark, s.outline);
  todos(QPalette::Shadow, s.shadow);
  const QColor apagado = comAlfa(s.onSurface, 0.38);
  for (auto papel : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, papel, apagado);
  p.setColor(QPalette::Disabled, QPalette::Highlight, comAlfa(s.onSurface, 0.12));
  return p;
}

// Builds the complete stylesheet text from the theme, the scale e and the registered blocks. Order
// carries meaning: between selectors of equal weight the later rule wins, so moving a rule can
// change which state shows.
QString folhaDeEstilo(const tema::Tema& t, double e) {
  const tema::Esquema& s = t.esquema;
  const tema::Lume& l = t.lume;
  // Only font sizes pass through f and grow with the scale: 14 at 1.5 becomes 21px. Paddings,
  // radii and heights go through px or are literal, and stay fixed.
  const auto f = [e](double tamanho) { return px(tamanho * e); };
  const QString apagado = cor(comAlfa(s.onSurface, 0.38));
  const QString fundoApagado = cor(comAlfa(s.onSurface, 0.12));
  // Translucent layers for controls without a fill of their own, letting the surface behind show
  // through. Filled controls use sobrepor instead, because their fill is replaced and must stay
  // opaque.
  const QString realce = cor(comAlfa(s.onSurface, 0.08));
  const QString pressao = cor(comAlfa(s.onSurface, 0.12));
  const QString primariaRealce = cor(comAlfa(s.primary, 0.08));
  const QString primariaPressao = cor(comAlfa(s.primary, 0.12));
  // Focus indicators keep 3:1 against what they are drawn on (WCAG 2.2 non-text contrast).
  const QString foco = cor(tema::comContraste(l.destaque, s.surface));

  QString q;
  // Only spares repeated growth while appending; a longer sheet still fits.
  q.reserve(12000);

  // Text styles.
  for (Texto tx : kTodos) {
    const EstiloDeTexto x = estiloDe(tx);
    // The fourth slot is empty unless the style is muted. At scale 1, corpo-medio yields
    // font-size:14px and font-weight:400 with no colour, so such text keeps the colour it would
    // otherwise have.
    q += QStringLiteral("*[texto=\"%1\"]{font-size:%2;font-weight:%3;%4}\n")
             .arg(QLatin1String(x.chave), f(x.tamanho), QString::number(x.peso),
                  x.suave ? QStringLiteral("color:") + cor(l.textoSuave) + QLatin1Char(';')
                          : QString());
  }
  // A tom rule names both a type and an attribute, so it outweighs the attribute-only texto rule:
  // a muted style with tom set to erro shows the error colour.
  q += QStringLiteral("QLabel[tom=\"suave\"]{color:%1;}\n").arg(cor(l.textoSuave));
  q += QStringLiteral("QLabel[tom=\"erro\"]{color:%1;}\n").arg(cor(l.erro));
  q += QStringLiteral("QLabel[tom=\"destaque\"]{color:%1;}\n").arg(cor(l.destaque));
  q += QStringLiteral("QLabel[tom=\"verde\"]{color:%1;}\n").arg(cor(l.verde));
  q += QStringLiteral("QLabel[tom=\"ambar\"]{color:%1;}\n").arg(cor(l.ambar));
  q += QStringLiteral("QLabel{background:transparent;}\n");

  // Text fields: filled, no border at rest, the highlight border when focused.
  const QString campos = QStringLiteral(
      "QLineEdit,QPlainTextEdit,QTextEdit,QSpinBox,QDoubleSpinBox,QDateTimeEdit,QComboBox");
  // The resting border is transparent yet 2 px wide. It holds the room for the focus border, so
  // text does not shift when a field gains focus.
  q += campos + QStringLiteral(
                    "{background:%1;color:%2;border:2px solid transparent;border-radius:%3;"
                    "padding:%4 %5;selection-background-color:%6;selection-color:%7;"
                    "font-size:%8;}\n")
                    .arg(cor(l.campo), cor(s.onSurface), px(tema::medida::raioCampo),
                         px(tema::medida::insetCampo - 4), px(tema::medida::insetCampo - 2),
                         cor(comAlfa(l.destaque, 0.35)), cor(s.onSurface), f(14));
  q += QStringLiteral(
           "QLineEdit:hover,QPlainTextEdit:hover,QTextEdit:hover,QSpinBox:hover,"
           "QComboBox:hover{background:%1;}\n")
           .arg(cor(sobrepor(l.campo, s.onSurface, 0.03)));
  // Comes after the hover rule with the same weight, so a field both hovered and focused shows the
  // focus background.
  q += QStringLiteral(
           "QLineEdit:focus,QPlainTextEdit:focus,QTextEdit:focus,QSpinBox:focus,"
           "QDoubleSpinBox:focus,QDateTimeEdit:focus,QComboBox:focus{border:2px solid %1;"
           "background:%2;}\n")
           .arg(cor(tema::comContraste(l.destaque, l.campo)), cor(l.campo));
  // The thinner border is made up by padding: across, 1 + (inset - 1) equals the resting 2 +
  // (inset - 2), and down, 1 + (inset - 3) equals 2 + (inset - 4). Coming after the focus rule
  // with equal weight, the error border stays while the field has focus.
  q += QStringLiteral(
           "QLineEdit[erro=\"true\"],QPlainTextEdit[erro=\"true\"],QTextEdit[erro=\"true\"]"
           "{border:1px solid %1;padding:%2 %3;}\n")
           .arg(cor(s.error), px(tema::medida::insetCampo - 3), px(tema::medida::insetCampo - 1));
  q += QStringLiteral(
           "QLineEdit:disabled,QPlainTextEdit:disabled,QTextEdit:disabled,QSpinBox:disabled,"
           "QComboBox:disabled{color:%1;background:%2;}\n")
           .arg(apagado, cor(comAlfa(l.campo, 0.6)));
  // Must follow the shared field rule to override its side padding. The 36 px on the right keep
  // text clear of the 32 px drop-down area.
  q += QStringLiteral("QComboBox{padding-left:%1;padding-right:%2;}\n").arg(px(14), px(36));
  q += QStringLiteral(
      "QComboBox::drop-down{subcontrol-origin:padding;subcontrol-position:center right;"
      "width:32px;border:none;background:transparent;}\n");
  // The arrow here is a picture file chosen by light or dark theme alone, so changes to the other
  // theme colours do not reach it.
  q += QStringLiteral(
           "QComboBox::down-arrow{image:url(:/assets/brand/controles/seta-%1.svg);width:12px;"
           "height:12px;}\n")
           .arg(t.escuro() ? QStringLiteral("escura") : QStringLiteral("clara"));
  q += QStringLiteral(
           "QComboBox QAbstractItemView{background:%1;color:%2;border:1px solid %3;"
           "border-radius:%4;padding:6px;outline:0;selection-background-color:%5;"
           "selection-color:%2;}\n")
           .arg(cor(l.campo), cor(s.onSurface), cor(s.outlineVariant), px(tema::medida::raioMenu),
                realce);
  q += QStringLiteral(
      "QComboBox QAbstractItemView::item{min-height:36px;padding:0 10px;border-radius:8px;}"
      "\n");
  q += QStringLiteral(
      "QSpinBox::up-button,QSpinBox::down-button,QDoubleSpinBox::up-button,"
      "QDoubleSpinBox::down-button{width:22px;border:none;background:transparent;}\n");

  // Buttons: filled (default), outlined, text, danger, tonal, icon.
  q += QStringLiteral(
           "QPushButton{background:%1;color:%2;border:2px solid transparent;border-radius:%3;"
           "min-height:%4;padding:0 18px;font-size:%5;font-weight:600;}\n")
           .arg(cor(s.primary), cor(s.onPrimary), px(tema::medida::raioCampo),
                px(tema::medida::alturaBotao), f(14));
  q += QStringLiteral("QPushButton:hover{background:%1;}\n")
           .arg(cor(sobrepor(s.primary, s.onPrimary, 0.08)));
  q += QStringLiteral("QPushButton:pressed{background:%1;}\n")
           .arg(cor(sobrepor(s.primary, s.onPrimary, 0.14)));
  // This border lies against the button's own fill, so its contrast is worked out against primary
  // and not against the surface, as foco is.
  q += QStringLiteral("QPushButton:focus{border:2px solid %1;}\n")
           .arg(cor(tema::comContraste(sobrepor(s.primary, s.onPrimary, 0.45), s.primary)));
  q += QStringLiteral("QPushButton:disabled{background:%1;color:%2;}\n").arg(fundoApagado, apagado);

  // A variant's base rule weighs as much as QPushButton:hover and comes later, so it hides the
  // default button's state colours; a new variant has to bring the states it needs. The 1 px
  // border with 19 px padding keeps the 20 px side inset of the default's 2 + 18, and the focus
  // rule returns to 2 + 18.
  q += QStringLiteral(
           "QPushButton[botao=\"contorno\"]{background:transparent;color:%1;"
           "border:1px solid %2;padding:0 19px;}\n")
           .arg(cor(s.primary), cor(s.outlineVariant));
  q +=
      QStringLiteral("QPushButton[botao=\"contorno\"]:hover{background:%1;}\n").arg(primariaRealce);
  q += QStringLiteral("QPushButton[botao=\"contorno\"]:pressed{background:%1;}\n")
           .arg(primariaPressao);
  q +=
      QStringLiteral("QPushButton[botao=\"contorno\"]:focus{border:2px solid %1;padding:0 18px;}\n")
          .arg(foco);
  q += QStringLiteral(
           "QPushButton[botao=\"contorno\"]:disabled{background:transparent;color:%1;"
           "border:1px solid %2;padding:0 19px;}\n")
           .arg(apagado, fundoApagado);

  q += QStringLiteral(
           "QPushButton[botao=\"texto\"]{background:transparent;color:%1;"
           "border:2px solid transparent;padding:0 10px;min-height:40px;}\n")
           .arg(cor(s.primary));
  q += QStringLiteral("QPushButton[botao=\"texto\"]:hover{background:%1;}\n").arg(primariaRealce);
  q +=
      QStringLiteral("QPushButton[botao=\"texto\"]:pressed{background:%1;}\n").arg(primariaPressao);
  q += QStringLiteral("QPushButton[botao=\"texto\"]:focus{border:2px solid %1;}\n").arg(foco);
  q += QStringLiteral("QPushButton[botao=\"texto\"]:disabled{background:transparent;color:%1;}\n")
           .arg(apagado);

  // Changes colours only; height, padding, radius and font still come from the plain QPushButton
  // rule.
  q += QStringLiteral("QPushButton[botao=\"perigo\"]{background:%1;color:%2;}\n")
           .arg(cor(s.error), cor(s.onError));
  q += QStringLiteral("QPushButton[botao=\"perigo\"]:hover{background:%1;}\n")
           .arg(cor(sobrepor(s.error, s.onError, 0.08)));
  q += QStringLiteral("QPushButton[botao=\"perigo\"]:pressed{background:%1;}\n")
           .arg(cor(sobrepor(s.error, s.onError, 0.14)));
  q += QStringLiteral("QPushButton[botao=\"perigo\"]:focus{border:2px solid %1;}\n")
           .arg(cor(tema::comContraste(sobrepor(s.error, s.onError, 0.45), s.error)));
  q += QStringLiteral("QPushButton[botao=\"perigo\"]:disabled{background:%1;color:%2;}\n")
           .arg(fundoApagado, apagado);

  q += QStringLiteral("QPushButton[botao=\"tonal\"]{background:%1;color:%2;}\n")
           .arg(cor(s.secondaryContainer), cor(s.onSecondaryContainer));
  q += QStringLiteral("QPushButton[botao=\"tonal\"]:hover{background:%1;}\n")
           .arg(cor(sobrepor(s.secondaryContainer, s.onSecondaryContainer, 0.08)));
  q += QStringLiteral("QPushButton[botao=\"tonal\"]:focus{border:2px solid %1;}\n")
           .arg(cor(tema::comContraste(l.destaque, s.secondaryContainer)));

  q += QStringLiteral(
           "QToolButton{background:transparent;color:%1;border:2px solid transparent;"
           "border-radius:%2;padding:6px;font-size:%3;font-weight:500;}\n")
           .arg(cor(s.onSurfaceVariant), px(tema::medida::raioCampo), f(14));
  q += QStringLiteral("QToolButton:hover{background:%1;}\n").arg(realce);
  q += QStringLiteral("QToolButton:pressed,QToolButton:checked{background:%1;}\n").arg(pressao);
  q += QStringLiteral("QToolButton:focus{border:2px solid %1;}\n").arg(foco);
  q += QStringLiteral("QToolButton:disabled{color:%1;}\n").arg(apagado);
  q += QStringLiteral("QToolButton::menu-indicator{image:none;width:0;}\n");
  // The 36 px apply to the content, and the 2 px border adds 4, making 40 px in total. A radius of
  // 20 is half of that, so the button is a circle; change one number and the others must follow.
  q += QStringLiteral(
           "QPushButton[botao=\"icone\"],QToolButton[botao=\"icone\"]{background:transparent;"
           "color:%1;border:2px solid transparent;border-radius:20px;min-width:36px;"
           "max-width:36px;min-height:36px;max-height:36px;padding:0;}\n")
           .arg(cor(s.onSurfaceVariant));
  q += QStringLiteral(
           "QPushButton[botao=\"icone\"]:hover,QToolButton[botao=\"icone\"]:hover"
           "{background:%1;}\n")
           .arg(realce);
  q += QStringLiteral(
           "QPushButton[botao=\"icone\"]:pressed,QToolButton[botao=\"icone\"]:pressed"
           "{background:%1;}\n")
           .arg(pressao);
  q += QStringLiteral(
           "QPushButton[botao=\"icone\"]:focus,QToolButton[botao=\"icone\"]:focus"
           "{border:2px solid %1;}\n")
           .arg(foco);
  q += QStringLiteral(
           "QPushButton[botao=\"icone-cheio\"],QToolButton[botao=\"icone-cheio\"]{background:%1;"
           "color:%2;border:2px solid transparent;border-radius:20px;min-width:36px;"
           "max-width:36px;min-height:36px;max-height:36px;padding:0;}\n")
           .arg(cor(l.destaque), cor(l.sobreDestaque));
  q += QStringLiteral(
           "QPushButton[botao=\"icone-cheio\"]:hover,QToolButton[botao=\"icone-cheio\"]:hover"
           "{background:%1;}\n")
           .arg(cor(sobrepor(l.destaque, l.sobreDestaque, 0.1)));

  // Check boxes and radio buttons keep Fusion's drawing in the theme's colours.
  q += QStringLiteral("QCheckBox,QRadioButton{spacing:10px;font-size:%1;background:transparent;}\n")
           .arg(f(14));

  // Surfaces.
  q += QStringLiteral(
           "QFrame[superficie=\"cartao\"]{background:%1;border:1px solid %2;border-radius:%3;}\n")
           .arg(cor(l.painel), cor(s.outlineVariant), px(tema::medida::raioCartao));
  q += QStringLiteral("QFrame[superficie=\"campo\"]{background:%1;border:none;border-radius:%2;}\n")
           .arg(cor(l.campo), px(tema::medida::raioCampo));
  q +=
      QStringLiteral("QFrame[superficie=\"painel\"]{background:%1;border:none;border-radius:%2;}\n")
          .arg(cor(l.painel), px(tema::medida::raioDialogo));
  q += QStringLiteral(
           "QFrame[superficie=\"divisor\"]{background:%1;border:none;min-height:1px;"
           "max-height:1px;}\n")
           .arg(cor(s.outlineVariant));
  q += QStringLiteral(
           "QFrame[superficie=\"divisor-vertical\"]{background:%1;border:none;min-width:1px;"
           "max-width:1px;}\n")
           .arg(cor(s.outlineVariant));
  q += QStringLiteral("QDialog{background:%1;}\n").arg(cor(l.painel));

  // Menus, tooltips.
  q += QStringLiteral(
           "QMenu{background:%1;color:%2;border:1px solid %3;border-radius:%4;padding:6px;"
           "font-size:%5;}\n")
           .arg(cor(l.campo), cor(s.onSurface), cor(s.outlineVariant), px(tema::medida::raioMenu),
                f(14));
  q += QStringLiteral(
      "QMenu::item{padding:9px 18px 9px 14px;border-radius:8px;background:transparent;}\n");
  q += QStringLiteral("QMenu::item:selected{background:%1;}\n").arg(realce);
  q += QStringLiteral("QMenu::item:disabled{color:%1;}\n").arg(apagado);
  q += QStringLiteral("QMenu::separator{height:1px;background:%1;margin:6px 8px;}\n")
           .arg(cor(s.outlineVariant));
  q += QStringLiteral("QMenu::icon{padding-left:8px;}\n");
  // The rounded corners rely on EstiloCorvale::polish making the tooltip window translucent.
  q += QStringLiteral(
           "QToolTip{background:%1;color:%2;border:none;border-radius:8px;padding:6px 10px;"
           "font-size:%3;}\n")
           .arg(cor(s.inverseSurface), cor(s.inverseOnSurface), f(12));

  // Lists and scrolling.
  q += QStringLiteral(
           "QListView,QTreeView,QTableView{background:transparent;border:none;outline:0;"
           "font-size:%1;}\n")
           .arg(f(14));
  q += QStringLiteral("QListView::item,QTreeView::item{border-radius:%1;padding:6px 10px;}\n")
           .arg(px(tema::medida::raioCampo));
  q += QStringLiteral("QListView::item:hover,QTreeView::item:hover{background:%1;}\n").arg(realce);
  q +=
      QStringLiteral("QListView::item:selected,QTreeView::item:selected{background:%1;color:%2;}\n")
          .arg(cor(s.secondaryContainer), cor(s.onSecondaryContainer));
  q += QStringLiteral("QScrollArea{background:transparent;border:none;}\n");
  // The two steps down are the viewport and the content widget inside it. Clearing the content's
  // background lets the surface behind the scroll area show.
  q += QStringLiteral("QScrollArea>QWidget>QWidget{background:transparent;}\n");
  q += QStringLiteral(
      "QScrollBar:vertical{background:transparent;width:10px;margin:2px;}\n"
      "QScrollBar:horizontal{background:transparent;height:10px;margin:2px;}\n");
  q += QStringLiteral(
           "QScrollBar::handle{background:%1;border-radius:3px;min-height:32px;min-width:32px;"
           "margin:0 1px;}\n")
           .arg(cor(comAlfa(s.onSurface, 0.22)));
  q += QStringLiteral("QScrollBar::handle:hover{background:%1;}\n")
           .arg(cor(comAlfa(s.onSurface, 0.38)));
  // Zero-sized line buttons remove the arrows at the ends, and the empty page areas leave just the
  // handle visible.
  q += QStringLiteral(
      "QScrollBar::add-line,QScrollBar::sub-line{width:0;height:0;border:none;}\n"
      "QScrollBar::add-page,QScrollBar::sub-page{background:none;}\n");

  // Sliders, progress, tabs, splitters.
  q += QStringLiteral(
           "QSlider::groove:horizontal{height:4px;background:%1;border-radius:2px;}\n"
           "QSlider::sub-page:horizontal{background:%2;border-radius:2px;}\n"
           "QSlider::handle:horizontal{width:18px;height:18px;margin:-7px 0;border-radius:9px;"
           "background:%2;}\n"
           "QSlider::handle:horizontal:hover{background:%3;}\n")
           .arg(cor(s.surfaceContainerHighest), cor(l.destaque),
                cor(sobrepor(l.destaque, s.onSurface, 0.1)));
  // The transparent text colour hides the percentage that the bar would otherwise write over its 8
  // px height.
  q += QStringLiteral(
           "QProgressBar{background:%1;border:none;border-radius:4px;max-height:8px;"
           "text-align:center;color:transparent;}\n"
           "QProgressBar::chunk{background:%2;border-radius:4px;}\n")
           .arg(cor(s.surfaceContainerHighest), cor(l.destaque));
  // The unselected tab already has a transparent 2 px bottom border, so selecting it colours the
  // line without moving the label. %3 appears twice and both take the highlight colour.
  q += QStringLiteral(
           "QTabBar::tab{background:transparent;color:%1;padding:10px 16px;border:none;"
           "border-bottom:2px solid transparent;font-size:%2;font-weight:500;}\n"
           "QTabBar::tab:selected{color:%3;border-bottom:2px solid %3;}\n"
           "QTabBar::tab:hover{background:%4;}\n"
           "QTabWidget::pane{border:none;}\n")
           .arg(cor(l.textoSuave), f(14), cor(l.destaque), realce);
  q += QStringLiteral("QSplitter::handle{background:%1;}\n").arg(cor(s.outlineVariant));

  // The screens' own blocks come last, so they may refine the shared rules.
  for (const BlocoDeEstilo bloco : std::as_const(estado().blocos)) q += bloco(t, e);
  return q;
}

// Puts a theme in place without a fade and ends one that is running. The state is recorded before
// the application check, so temaAtual and fonte work from it even when there is no QApplication to
// dress.
void aplicarTema(const tema::Tema& t, double escala) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  Estado& e = estado();
  // Stopped before the fields change, so a running fade does not go on writing its own colours
  // over the new theme.
  if (e.troca) e.troca->parar();
  e.aplicado = t;
  e.de = t;
  e.mostrado = t;
  // Zero, a negative value or NaN falls back to 1, since fonts could not be built from them.
  e.escala = escala > 0 ? escala : 1.0;
  e.aplicou = true;
  if (!app) return;
  // The application takes ownership of the style, and it reads its theme at paint time, so one
  // instance serves later themes too.
  if (!e.estiloInstalado) {
    QApplication::setStyle(new EstiloCorvale);
    e.estiloInstalado = true;
  }
  e.folha = folhaDeEstilo(t, e.escala);
  // Font and palette go in ahead of the stylesheet, because setting the stylesheet re-polishes
  // widgets and they should find the new values by then.
  QApplication::setFont(montarFonte(14 * e.escala, 400, 0));
  QApplication::setPalette(paleta(t));
  app->setStyleSheet(e.folha);
}

// Registers a screen's own rules under a name. Repeating the same pair costs nothing, so a screen
// may call this each time it is built; another block under a known name replaces the first.
void usarBloco(const QString& nome, BlocoDeEstilo bloco) {
  Estado& e = estado();
  if (!bloco || e.blocos.value(nome) == bloco) return;
  e.blocos.insert(nome, bloco);
  // A theme in place already: its stylesheet gains the block now.
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // Before the first theme the block is only stored, and aplicarTema picks it up through
  // folhaDeEstilo.
  if (!e.aplicou || !app) return;
  // Built from aplicado, not mostrado, since the stylesheet does not take part in the fade.
  // Keeping folha current also keeps trocarTema's comparison true to what is applied.
  e.folha = folhaDeEstilo(e.aplicado, e.escala);
  app->setStyleSheet(e.folha);
}

// Changes theme in two speeds: palette and stylesheet jump to the new one at once, while code that
// paints through temaAtual is led there step by step. relogio is the clock that paces those steps.
void trocarTema(QWidget* raiz, const tema::Tema& novo, double escala, nucleo::Relogio& relogio) {
  Estado& e = estado();
  // The same look again (start-up applies it before the root view exists): re-parsing the
  // stylesheet would re-polish every widget for nothing.
  if (e.aplicou && folhaDeEstilo(novo, escala > 0 ? escala : 1.0) == e.folha) return;
  // Read before aplicarTema sets aplicou. The very first theme has nothing to fade from, and a
  // system preference for reduced motion skips the fade.
  const bool animar = e.aplicou && !plataforma::movimentoReduzido();
  // A copy, taken before aplicarTema overwrites mostrado. If a fade is halfway, the next one
  // starts from that mixed colour instead of jumping.
  const tema::Tema de = e.mostrado;
  aplicarTema(novo, escala);
  if (raiz) raiz->update();
  if (!animar) return;
  // The stylesheet is in place already; custom drawing follows in steps from what was shown.
  e.de = de;
  // aplicarTema has just set this to the new theme; putting the old one back makes the next paint
  // begin where the screen was.
  e.mostrado = de;
  e.raiz = raiz;
  // Created once and reused. The handler captures nothing and reads estado() at each step, so it
  // serves later changes with other themes and roots.
  if (!e.troca) {
    e.troca = std::make_unique<Animacao>(
        nullptr, std::chrono::milliseconds(tema::medida::trocaDeTema), QEasingCurve::Linear);
    QObject::connect(e.troca.get(), &Animacao::mudou, [](double t) {
      Estado& s = estado();
      // The last step takes the target theme itself instead of a blend, so the fade ends on its
      // exact colours.
      s.mostrado = t >= 1 ? s.aplicado : s.de.lerp(s.aplicado, t);
      if (s.raiz) s.raiz->update();
    });
  }
  // On the views' animation clock, unless the caller runs another one.
  RelogioDeAnimacao* quadros = &RelogioDeAnimacao::dasVistas();
  if (&quadros->relogio() != &relogio) {
    // Replacing relogioDaTroca destroys the clock of an earlier fade, so the animation is stopped
    // before its clock goes.
    e.troca->parar();
    e.relogioDaTroca = std::make_unique<RelogioDeAnimacao>(relogio);
    quadros = e.relogioDaTroca.get();
  }
  e.troca->iniciar(quadros);
}

// Finds the theme to paint with: the nearest pin on the widget or its ancestors, then the theme
// shown now, which may be midway through a fade. A null context skips straight to the latter.
// parentWidget() also leads out of a window, so a dialog inherits the pin of its parent.
tema::Tema temaAtual(const QWidget* contexto) {
  const auto& mapa = fixos();
  // With no pins, the usual case for a paint call, the walk up the parents is skipped.
  if (!mapa.isEmpty()) {
    for (const QWidget* w = contexto; w; w = w->parentWidget()) {
      const auto it = mapa.constFind(w);
      if (it != mapa.constEnd()) return *it;
    }
  }
  const Estado& e = estado();
  // Before the first aplicarTema, the papel theme stands in; it is built once and kept.
  if (!e.aplicou) {
    static const tema::Tema papel = tema::temaDe(tema::aparencia(QStringLiteral("papel")));
    return papel;
  }
  return e.mostrado;
}

// The theme last applied, ignoring pins and fades. The reference points into the shared state, so
// its contents change with the next aplicarTema; copy it to keep the old values.
const tema::Tema& temaAplicado() {
  const Estado& e = estado();
  if (!e.aplicou) {
    static const tema::Tema papel = tema::temaDe(tema::aparencia(QStringLiteral("papel")));
    return papel;
  }
  return e.aplicado;
}

// Pins a theme for custom painting and the style's indicators below w; the stylesheet does not
// look at pins. Pinning again replaces the theme.
void fixarTema(QWidget* w, const tema::Tema& t) {
  if (!w) return;
  auto& mapa = fixos();
  // Connects once per widget, hence the test before the insert. Removing the entry on destruction
  // matters because the key is an address: a later widget placed at the same address would
  // otherwise take over the old pin.
  if (!mapa.contains(w))
    QObject::connect(w, &QObject::destroyed, [](QObject* o) { fixos().remove(o); });
  mapa.insert(w, t);
  w->update();
}

} // namespace visual
