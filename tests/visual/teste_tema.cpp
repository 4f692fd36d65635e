// The colour rules of the theme: HCT and the generated schemes against the reference values of
// the Material colour utilities, the appearances, the accent made legible, and corHex.
#include <QJsonValue>
#include <QTest>

#include <cmath>

#include "tema.h"
#include "tema_hct.h"

using namespace tema;

// Both enums travel through the data table of papeisDeReferencia, where addColumn records a
// column's type and QFETCH checks it. The macro specialises a Qt template, so it has to stay at
// global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(tema::Brilho)
Q_DECLARE_METATYPE(tema::hct::Variante)

namespace {

QRgb argb(const QColor& c) {
  return c.rgba();
}

// Gives lowercase digits with no '#' and with alpha in front, so an opaque colour reads as
// "ff707070". Expected literals must be written the same way, and a wrong alpha fails a comparison
// just as a wrong channel does.
QString hex(const QColor& c) {
  return QString::number(c.rgba(), 16);
}

} // namespace

// Each slot is one test. Where a slot named X_data exists, Qt Test runs it first to fill a table
// and then calls X once per row, so the two names must stay in step. The class has no fields: no
// test depends on another having run before it.
class TesteTema : public QObject {
  Q_OBJECT

private Q_SLOTS:
  // CAM16 hue and chroma, and L*, of the primaries (reference values of the Material colour
  // utilities' CAM16 tests).
  void hctDasPrimarias_data() {
    // The order and types of the columns must match the values streamed into each row below, and
    // the strings must match the variable names in QFETCH; a mismatch shows up only at run time.
    QTest::addColumn<uint>("cor");
    QTest::addColumn<double>("matiz");
    QTest::addColumn<double>("croma");
    QTest::newRow("vermelho") << 0xFFFF0000u << 27.408 << 113.357;
    QTest::newRow("verde") << 0xFF00FF00u << 142.139 << 108.410;
    QTest::newRow("azul") << 0xFF0000FFu << 282.788 << 87.230;
    // White has a small chroma in this model rather than zero, so its hue is defined and is held
    // to the same 0.001 as the others.
    QTest::newRow("branco") << 0xFFFFFFFFu << 209.492 << 2.869;
  }
  void hctDasPrimarias() {
    QFETCH(uint, cor);
    QFETCH(double, matiz);
    QFETCH(double, croma);
    const hct::Hct h = hct::deArgb(cor);
    // The plain difference is enough because no row lies near the 0/360 seam. A colour with a hue
    // close to 0 would need the circular distance used in solverMantemTomEMatiz.
    QVERIFY2(std::abs(h.matiz - matiz) < 0.001, qPrintable(QString::number(h.matiz)));
    QVERIFY2(std::abs(h.croma - croma) < 0.001, qPrintable(QString::number(h.croma)));
    // Back from HCT to the same colour.
    QCOMPARE(hct::paraArgb(h.matiz, h.croma, h.tom), QRgb(cor));
  }

  // The solver keeps tone and hue and only lowers the chroma, down to the gamut's edge.
  void solverMantemTomEMatiz() {
    // Covers 12 hues (15 to 345), 11 chromas and 7 tones, 924 requests in all. Many of them ask
    // for more chroma than sRGB can show at that tone, which is what exercises the clipping
    // checked at the end of the loop.
    for (int matiz = 15; matiz < 360; matiz += 30)
      for (int croma = 0; croma <= 100; croma += 10)
        for (int tom = 20; tom <= 80; tom += 10) {
          const QRgb c = hct::paraArgb(matiz, croma, tom);
          const hct::Hct h = hct::deArgb(c);
          // Names the failing request in the order hue, chroma, tone, such as "15 0 20"; without
          // it a failure would not tell which of the combinations broke.
          const QByteArray onde = QByteArray::number(matiz) + ' ' + QByteArray::number(croma) +
                                  ' ' + QByteArray::number(tom);
          // The tolerance is needed because the colour comes back in whole 8-bit channels, which
          // cannot hit each tone exactly.
          QVERIFY2(std::abs(h.tom - tom) < 0.5, onde.constData());
          // A request with chroma 0 yields a grey, whose hue says nothing about the hue asked for,
          // so only coloured requests are compared.
          if (croma > 0) {
            double d = std::abs(h.matiz - matiz);
            // Hue is an angle, so the shorter way round counts: 15 against 359 differs by 344,
            // which becomes 360 - 344 = 16.
            d = std::min(d, 360 - d);
            QVERIFY2(d < 4.0, onde.constData());
          }
          QVERIFY2(h.croma < croma + 2.5, onde.constData());
          // Losing chroma is accepted only at the edge of the gamut, where at least one channel is
          // 0 or 255. For a request of 100, a result of 60 is below 97.5 and must touch the edge;
          // 98 counts as rounding. With chroma 0 the limit is -2.5, so the branch is not entered.
          if (h.croma < croma - 2.5) {
            const auto borda = [](int v) { return v == 0 || v == 255; };
            QVERIFY2(borda(qRed(c)) || borda(qGreen(c)) || borda(qBlue(c)), onde.constData());
          }
        }
  }

  // Scheme roles at standard contrast (reference values of the Material colour utilities'
  // tonal-spot and monochrome scheme tests; the outline roles for the tonal spot are published
  // there for the seed 0xFFFA2BEC, those of the monochrome variant for 0xFF0000FF). The outline
  // roles are the ones borders are drawn with.
  void papeisDeReferencia_data() {
    QTest::addColumn<uint>("semente");
    QTest::addColumn<hct::Variante>("variante");
    QTest::addColumn<Brilho>("brilho");
    QTest::addColumn<QString>("papel");
    QTest::addColumn<uint>("esperado");
    const auto ts = hct::Variante::tonalSpot;
    const auto mo = hct::Variante::monocromatica;
    const auto cl = Brilho::claro;
    const auto es = Brilho::escuro;
    // Streams the values in the order of the columns declared above, so a new column needs a
    // change here as well as in the calls.
    const auto linha = [](const char* nome, uint semente, hct::Variante v, Brilho b,
                          const char* papel, uint valor) {
      QTest::newRow(nome) << semente << v << b << QString::fromLatin1(papel) << valor;
    };
    const uint azul = 0xFF0000FF;
    linha("tonal claro primary", azul, ts, cl, "primary", 0xff555992);
    linha("tonal claro primaryContainer", azul, ts, cl, "primaryContainer", 0xffe0e0ff);
    linha("tonal claro onPrimaryContainer", azul, ts, cl, "onPrimaryContainer", 0xff11144b);
    linha("tonal claro surface", azul, ts, cl, "surface", 0xfffbf8ff);
    linha("tonal claro onSurface", azul, ts, cl, "onSurface", 0xff1b1b21);
    linha("tonal claro onSecondary", azul, ts, cl, "onSecondary", 0xffffffff);
    linha("tonal claro onError", azul, ts, cl, "onError", 0xffffffff);
    linha("tonal escuro primary", azul, ts, es, "primary", 0xffbec2ff);
    linha("tonal escuro primaryContainer", azul, ts, es, "primaryContainer", 0xff3e4278);
    linha("tonal escuro onPrimaryContainer", azul, ts, es, "onPrimaryContainer", 0xffe0e0ff);
    linha("tonal escuro onTertiaryContainer", azul, ts, es, "onTertiaryContainer", 0xffffd8ee);
    linha("tonal escuro onSecondary", azul, ts, es, "onSecondary", 0xff2e2f42);
    linha("tonal escuro onTertiary", azul, ts, es, "onTertiary", 0xff46263b);
    linha("tonal escuro onError", azul, ts, es, "onError", 0xff690005);
    linha("tonal escuro surface", azul, ts, es, "surface", 0xff131318);
    linha("tonal escuro onSurface", azul, ts, es, "onSurface", 0xffe4e1e9);
    // Light onSurfaceVariant and dark outlineVariant share ff4e444b, and light outlineVariant and
    // dark onSurfaceVariant share ffd2c2cb: the two roles swap colours between the brightnesses.
    const uint magenta = 0xFFFA2BEC;
    linha("tonal magenta claro primary", magenta, ts, cl, "primary", 0xff814c77);
    linha("tonal magenta claro onSurfaceVariant", magenta, ts, cl, "onSurfaceVariant", 0xff4e444b);
    linha("tonal magenta claro outline", magenta, ts, cl, "outline", 0xff80747b);
    linha("tonal magenta claro outlineVariant", magenta, ts, cl, "outlineVariant", 0xffd2c2cb);
    linha("tonal magenta escuro primary", magenta, ts, es, "primary", 0xfff3b2e4);
    linha("tonal magenta escuro onSurfaceVariant", magenta, ts, es, "onSurfaceVariant", 0xffd2c2cb);
    linha("tonal magenta escuro outline", magenta, ts, es, "outline", 0xff9a8d95);
    linha("tonal magenta escuro outlineVariant", magenta, ts, es, "outlineVariant", 0xff4e444b);
    // The seed is blue, yet each value expected from this variant has equal red, green and blue.
    // surfaceTint is not the primary here: 5e5e5e against black in light, c6c6c6 against white in
    // dark.
    linha("mono claro primary", azul, mo, cl, "primary", 0xff000000);
    linha("mono claro primaryContainer", azul, mo, cl, "primaryContainer", 0xff3b3b3b);
    linha("mono claro onPrimaryContainer", azul, mo, cl, "onPrimaryContainer", 0xffffffff);
    linha("mono claro surface", azul, mo, cl, "surface", 0xfff9f9f9);
    linha("mono claro outline", azul, mo, cl, "outline", 0xff777777);
    linha("mono claro outlineVariant", azul, mo, cl, "outlineVariant", 0xffc6c6c6);
    linha("mono claro surfaceTint", azul, mo, cl, "surfaceTint", 0xff5e5e5e);
    linha("mono escuro primary", azul, mo, es, "primary", 0xffffffff);
    linha("mono escuro primaryContainer", azul, mo, es, "primaryContainer", 0xffd4d4d4);
    linha("mono escuro onPrimaryContainer", azul, mo, es, "onPrimaryContainer", 0xff000000);
    linha("mono escuro onTertiaryContainer", azul, mo, es, "onTertiaryContainer", 0xff000000);
    linha("mono escuro surface", azul, mo, es, "surface", 0xff131313);
    linha("mono escuro outline", azul, mo, es, "outline", 0xff919191);
    linha("mono escuro outlineVariant", azul, mo, es, "outlineVariant", 0xff474747);
    linha("mono escuro surfaceTint", azul, mo, es, "surfaceTint", 0xffc6c6c6);
  }
  void papeisDeReferencia() {
    QFETCH(uint, semente);
    QFETCH(hct::Variante, variante);
    QFETCH(Brilho, brilho);
    QFETCH(QString, papel);
    QFETCH(uint, esperado);
    // The brightness comes before the variant in this call, the reverse of the column order in the
    // table.
    const Esquema e = hct::esquema(semente, brilho, variante);
    // Ties the role name of a row to a field of the scheme. A row for a role not listed here needs
    // an entry first.
    const QHash<QString, QColor> papeis = {
        {QStringLiteral("primary"), e.primary},
        {QStringLiteral("primaryContainer"), e.primaryContainer},
        {QStringLiteral("onPrimaryContainer"), e.onPrimaryContainer},
        {QStringLiteral("onTertiaryContainer"), e.onTertiaryContainer},
        {QStringLiteral("onSecondary"), e.onSecondary},
        {QStringLiteral("onTertiary"), e.onTertiary},
        {QStringLiteral("onError"), e.onError},
        {QStringLiteral("surface"), e.surface},
        {QStringLiteral("onSurface"), e.onSurface},
        {QStringLiteral("onSurfaceVariant"), e.onSurfaceVariant},
        {QStringLiteral("outline"), e.outline},
        {QStringLiteral("outlineVariant"), e.outlineVariant},
        {QStringLiteral("surfaceTint"), e.surfaceTint},
    };
    // Must come before the lookup: for an unknown key the hash would hand back a default QColor,
    // whose rgba() is opaque black, and several rows expect exactly that value.
    QVERIFY(papeis.contains(papel));
    // Compared as base-16 text so that a failure prints readable colours instead of decimal
    // integers.
    QCOMPARE(QString::number(argb(papeis[papel]), 16), QString::number(esperado, 16));
  }

  // The tonal-spot scheme of the Material 3 baseline seed 0xFF6750A4, as published with the
  // Material 3 design kit (2023 baseline of the tonal-spot rules).
  void baselineMaterial3() {
    const Esquema c = hct::esquema(0xFF6750A4, Brilho::claro, hct::Variante::tonalSpot);
    // The primary is not the seed itself: 6750a4 goes in and 65558f comes out, because the seed
    // only steers the palettes the roles are taken from.
    QCOMPARE(QString::number(argb(c.primary), 16), QStringLiteral("ff65558f"));
    QCOMPARE(QString::number(argb(c.secondary), 16), QStringLiteral("ff625b71"));
    QCOMPARE(QString::number(argb(c.onSurface), 16), QStringLiteral("ff1d1b20"));
    QCOMPARE(QString::number(argb(c.surfaceContainerHighest), 16), QStringLiteral("ffe6e0e9"));
    QCOMPARE(QString::number(argb(c.onPrimary), 16), QStringLiteral("ffffffff"));
    QCOMPARE(QString::number(argb(c.scrim), 16), QStringLiteral("ff000000"));
  }

  void corHex_data() {
    QTest::addColumn<QJsonValue>("valor");
    // A signed 64-bit column holds both 0xFFA1B2C3, which is too large for int, and the -1 marker.
    // In a 32-bit unsigned column -1 would be the same as opaque white.
    QTest::addColumn<qint64>("esperado"); // -1: none
    QTest::newRow("maiusculas e minusculas")
        << QJsonValue(QStringLiteral("#a1B2c3")) << qint64(0xFFA1B2C3);
    QTest::newRow("preto") << QJsonValue(QStringLiteral("#000000")) << qint64(0xFF000000);
    QTest::newRow("sem cerquilha") << QJsonValue(QStringLiteral("A1B2C3")) << qint64(-1);
    // QColor's own parser would read this form as #AARRGGBB; corHex takes exactly six digits after
    // the '#', and the result is opaque.
    QTest::newRow("oito digitos") << QJsonValue(QStringLiteral("#A1B2C3D4")) << qint64(-1);
    QTest::newRow("digito invalido") << QJsonValue(QStringLiteral("#A1B2G3")) << qint64(-1);
    QTest::newRow("espaco") << QJsonValue(QStringLiteral(" #A1B2C3")) << qint64(-1);
    QTest::newRow("nulo") << QJsonValue(QJsonValue::Null) << qint64(-1);
    // Undefined is what QJsonObject::value returns for a key that is not there, so this row stands
    // for a missing setting, while the one above is an explicit null.
    QTest::newRow("ausente") << QJsonValue(QJsonValue::Undefined) << qint64(-1);
    QTest::newRow("numero") << QJsonValue(123456) << qint64(-1);
  }
  void corHex() {
    QFETCH(QJsonValue, valor);
    QFETCH(qint64, esperado);
    // The qualification is required: inside the class the plain name finds this test slot, which
    // hides the function in the namespace. The same holds for tema::aparencias and
    // tema::temaEscolhido further down.
    const auto cor = tema::corHex(valor);
    if (esperado < 0) {
      QVERIFY(!cor);
    } else {
      // QVERIFY returns from the test when it fails, so the dereference below is reached only with
      // a value present.
      QVERIFY(cor);
      QCOMPARE(hex(*cor), QString::number(esperado, 16));
    }
  }

  void legivelEscureceNoPapel() {
    const QColor fundo = aparencia(QStringLiteral("papel")).fundo;
    // 14 steps take the lightness from 1 to 1 - 14 x 0.04 = 0.44, and 0.44 x 255 = 112.2 gives
    // 112, or 0x70.
    const QColor r = legivel(Qt::white, fundo);
    // White goes down 0.04 of lightness per step: 14 steps to the first grey that reads.
    QCOMPARE(hex(r), QStringLiteral("ff707070"));
    QVERIFY(contraste(r, fundo) >= 4.5);
    // This is the grey one step earlier: 1 - 13 x 0.04 = 0.48, and 0.48 x 255 = 122.4 gives 122,
    // or 0x7A. That it still falls short of 4.5 shows the search stops at the first grey that
    // passes and does not overshoot.
    QVERIFY(contraste(QColor(0x7A, 0x7A, 0x7A), fundo) < 4.5);
    // A saturated accent keeps its hue and saturation while it darkens.
    const QColor amarelo = legivel(QColor(0xFF, 0xD4, 0x00), fundo);
    QVERIFY(contraste(amarelo, fundo) >= 4.5);
    QCOMPARE(amarelo.hslHue(), QColor(0xFF, 0xD4, 0x00).hslHue());
    QVERIFY(amarelo.lightness() < QColor(0xFF, 0xD4, 0x00).lightness());
  }

  void legivelClareiaNoEscuro() {
    const QColor fundo = aparencia(QStringLiteral("grafite")).fundo;
    // The same function moves the other way here: on a dark background the accent gains lightness,
    // so the direction depends on the background and not on the accent.
    const QColor r = legivel(QColor(0x3A, 0x2A, 0x8C), fundo);
    QVERIFY(contraste(r, fundo) >= 4.5);
    QVERIFY(r.lightness() > QColor(0x3A, 0x2A, 0x8C).lightness());
  }

  void legivelSemMudancaQuandoJaLe() {
    const QColor fundo = aparencia(QStringLiteral("papel")).fundo;
    // A colour that already reaches the contrast must come back bit for bit, with no drift from a
    // conversion to HSL and back. One light and one dark background are covered.
    QCOMPARE(hex(legivel(QColor(0x11, 0x11, 0x11), fundo)), QStringLiteral("ff111111"));
    QCOMPARE(hex(legivel(QColor(0x51, 0x42, 0xBF), fundo)), QStringLiteral("ff5142bf"));
    const QColor escuro = aparencia(QStringLiteral("meia-noite")).fundo;
    QCOMPARE(hex(legivel(QColor(0xA9, 0x9C, 0xF0), escuro)), QStringLiteral("ffa99cf0"));
  }

  void legivelParaDepoisDe25Passos() {
    // On a mid grey no colour reaches 4.5; after 25 lightening steps the last colour comes back.
    const QColor fundo(0x9A, 0x9A, 0x9A);
    // The HSL lightness of 802020 is (128 + 32) / 510, about 0.31. At 0.04 a step it passes 1 at
    // step 18 and stays white from there, and even white remains under 4.5 on this grey. The step
    // limit is what ends the search, so callers can get back a colour that does not reach the
    // contrast.
    const QColor r = legivel(QColor(0x80, 0x20, 0x20), fundo);
    QVERIFY(contraste(r, fundo) < 4.5);
    QCOMPARE(hex(r), QStringLiteral("ffffffff"));
    // From a dark red the 25 steps are all taken: lightness 0.31 + 25 x 0.04, clamped to 1.
    QCOMPARE(hex(legivel(QColor(0x80, 0x10, 0x10), QColor(0x70, 0x70, 0x70))),
             QStringLiteral("ffffffff"));
  }

  void aparencias_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("escuro");
    QTest::addColumn<uint>("destaque");
    QTest::addColumn<uint>("sobreDestaque");
    QTest::newRow("papel") << "papel" << false << 0xFF4B3CB8u << 0xFFFFFFFFu;
    QTest::newRow("grafite") << "grafite" << true << 0xFFBCB4FFu << 0xFF15112Bu;
    // A dark appearance with white text on its highlight: the text does not follow the brightness.
    // It agrees with the luminance limit of 0.45 checked in acentoDaEmpresa, as a99cf0 lies at
    // about 0.39 and the bcb4ff of "grafite" at about 0.51.
    QTest::newRow("meia-noite") << "meia-noite" << true << 0xFFA99CF0u << 0xFFFFFFFFu;
    QTest::newRow("oceano") << "oceano" << true << 0xFF4FD1C5u << 0xFF15112Bu;
    QTest::newRow("areia") << "areia" << false << 0xFFB4532Au << 0xFFFFFFFFu;
  }
  void aparencias() {
    QFETCH(QString, id);
    QFETCH(bool, escuro);
    QFETCH(uint, destaque);
    QFETCH(uint, sobreDestaque);
    const Aparencia& a = aparencia(id);
    // An unknown id falls back to "papel", so without this check a misspelt row would go on to
    // compare "papel" with itself.
    QCOMPARE(a.id, id);
    const Tema t = temaDe(a);
    const Esquema& s = t.esquema;
    QCOMPARE(t.escuro(), escuro);
    // These roles are taken unchanged from the appearance, replacing what the seed would generate.
    // The error pair further down is fixed for each brightness and shared by the appearances.
    QCOMPARE(hex(s.primary), hex(a.cor));
    QCOMPARE(hex(s.onPrimary), hex(a.sobreCor));
    QCOMPARE(hex(s.surface), hex(a.fundo));
    QCOMPARE(hex(s.onSurface), hex(a.corTexto));
    QCOMPARE(hex(s.outlineVariant), hex(a.linha));
    QCOMPARE(hex(s.error), escuro ? QStringLiteral("ffff8a93") : QStringLiteral("ffb3263e"));
    QCOMPARE(hex(s.onError), escuro ? QStringLiteral("ff3a0a10") : QStringLiteral("ffffffff"));
    if (a.monocromatica)
      QCOMPARE(hex(s.secondary), escuro ? QStringLiteral("ffd6d6d1") : QStringLiteral("ff2a2a2a"));

    // The roles not overridden come from the seed's palettes, with the standard tones.
    const hct::Hct semente = hct::deArgb(a.cor.rgb());
    const auto tom = [](const QColor& c) { return hct::lstarDeArgb(c.rgb()); };
    // Each pair gives the dark tone first and the light one second. The margin of 0.6 absorbs the
    // rounding to 8-bit channels.
    QVERIFY(std::abs(tom(s.surfaceContainerLowest) - (escuro ? 4 : 100)) < 0.6);
    QVERIFY(std::abs(tom(s.surfaceContainer) - (escuro ? 12 : 94)) < 0.6);
    QVERIFY(std::abs(tom(s.surfaceContainerHighest) - (escuro ? 22 : 90)) < 0.6);
    QVERIFY(std::abs(tom(s.inverseSurface) - (escuro ? 90 : 20)) < 0.6);
    QVERIFY(std::abs(tom(s.outline) - (escuro ? 60 : 50)) < 0.6);
    // The monochrome variant turns the container round: dark 85 and light 25, against 30 and 90
    // for the others. These are the tones of the d4d4d4 and 3b3b3b expected in papeisDeReferencia.
    QVERIFY(std::abs(tom(s.primaryContainer) -
                     (a.monocromatica ? (escuro ? 85 : 25) : (escuro ? 30 : 90))) < 0.6);
    QCOMPARE(hex(s.scrim), QStringLiteral("ff000000"));
    if (!a.monocromatica) {
      const hct::Hct pc = hct::deArgb(s.primaryContainer.rgb());
      // The container must keep the seed's hue, measured the short way round the circle. The
      // chroma check that follows makes sure there is enough colour for that hue to mean
      // something.
      double d = std::abs(pc.matiz - semente.matiz);
      QVERIFY(std::min(d, 360 - d) < 4);
      QVERIFY(pc.croma > 10);
    } else {
      const QColor g = s.surfaceContainerHigh;
      QVERIFY(g.red() == g.green() && g.green() == g.blue());
    }

    const Lume& l = t.lume;
    QCOMPARE(hex(l.destaque), QString::number(destaque, 16));
    QCOMPARE(hex(l.sobreDestaque), QString::number(sobreDestaque, 16));
    QCOMPARE(hex(l.borda), hex(a.linha));
    // Linear blend of each channel, where 0 keeps the first colour and 1 gives the second. The
    // comparisons are exact, so the rounding matters: 246 blended with black at 0.045 is 234.93,
    // which becomes 235.
    const auto mistura = [](QColor de, QColor para, double f) {
      return QColor(qRound(de.red() + (para.red() - de.red()) * f),
                    qRound(de.green() + (para.green() - de.green()) * f),
                    qRound(de.blue() + (para.blue() - de.blue()) * f));
    };
    // Dark appearances set panel and field apart by lifting the background towards white, the
    // field more than the panel. Light ones leave the panel equal to the background and darken
    // only the field.
    if (escuro) {
      QCOMPARE(hex(l.painel), hex(mistura(a.fundo, Qt::white, 0.05)));
      QCOMPARE(hex(l.campo), hex(mistura(a.fundo, Qt::white, 0.09)));
      QCOMPARE(hex(l.textoSuave), QStringLiteral("ffa3a39f"));
      QCOMPARE(hex(l.vermelho), QStringLiteral("fff2555a"));
      QCOMPARE(hex(l.erro), QStringLiteral("ffff8a93"));
    } else {
      QCOMPARE(hex(l.painel), hex(a.fundo));
      QCOMPARE(hex(l.campo), hex(mistura(a.fundo, Qt::black, 0.045)));
      QCOMPARE(hex(l.textoSuave), QStringLiteral("ff5c5c57"));
      QCOMPARE(hex(l.verde), QStringLiteral("ff1e7a45"));
      QCOMPARE(hex(l.ambar), QStringLiteral("ff8a5a00"));
    }
  }

  void aparenciaDesconhecidaEhPapel() {
    QCOMPARE(aparencia(QStringLiteral("neon")).id, QStringLiteral("papel"));
    QCOMPARE(aparencia(QString()).id, QStringLiteral("papel"));
    QStringList ordem;
    for (const auto& a : tema::aparencias()) ordem << a.id;
    // Pins the order of the list as well as its contents, so adding or moving an appearance has to
    // be reflected here.
    QCOMPARE(ordem, QStringList({"papel", "grafite", "meia-noite", "oceano", "areia"}));
  }

  void acentoDaEmpresa() {
    // A light yellow on the light "papel" is darkened until it reads, and becomes the highlight.
    const Tema claro = temaDe(aparencia(QStringLiteral("papel")), QColor(0xFF, 0xD4, 0x00));
    QCOMPARE(hex(claro.esquema.primary),
             hex(legivel(QColor(0xFF, 0xD4, 0x00), QColor(0xF6, 0xF6, 0xF3))));
    QVERIFY(contraste(claro.esquema.primary, claro.esquema.surface) >= 4.5);
    QCOMPARE(hex(claro.lume.destaque), hex(claro.esquema.primary));
    // The expected text colour is worked out from the adjusted primary, not from the yellow passed
    // in, since darkening can carry the accent across the 0.45 limit.
    QCOMPARE(hex(claro.esquema.onPrimary), luminancia(claro.esquema.primary) > 0.45
                                               ? QStringLiteral("ff15112b")
                                               : QStringLiteral("ffffffff"));
    // A deep violet on "grafite" is lightened; its text turns dark once it is light.
    const Tema escuro = temaDe(aparencia(QStringLiteral("grafite")), QColor(0x3A, 0x2A, 0x8C));
    QVERIFY(contraste(escuro.esquema.primary, escuro.esquema.surface) >= 4.5);
    QCOMPARE(hex(escuro.lume.destaque), hex(escuro.esquema.primary));
    QCOMPARE(hex(escuro.lume.sobreDestaque), luminancia(escuro.lume.destaque) > 0.45
                                                 ? QStringLiteral("ff15112b")
                                                 : QStringLiteral("ffffffff"));
    // An accent that is the monochrome white is kept as the highlight when given explicitly.
    const Tema branco = temaDe(aparencia(QStringLiteral("grafite")), QColor(Qt::white));
    // Without an accent the highlight of "grafite" is bcb4ff, as aparencias_data expects; passing
    // white explicitly must win over that. White has luminance 1, above 0.45, hence the dark text.
    QCOMPARE(hex(branco.lume.destaque), QStringLiteral("ffffffff"));
    QCOMPARE(hex(branco.lume.sobreDestaque), QStringLiteral("ff15112b"));
  }

  // The one light or dark choice: an appearance of its own whatever the system says; "sistema"
  // follows it; an unknown id is "papel". The accent reaches the theme in every case.
  void temaEscolhido_data() {
    QTest::addColumn<QString>("escolha");
    QTest::addColumn<bool>("sistemaEscuro");
    QTest::addColumn<QString>("esperada");
    QTest::newRow("sistema claro") << "sistema" << false << "papel";
    QTest::newRow("sistema escuro") << "sistema" << true << "grafite";
    QTest::newRow("escura com sistema claro") << "oceano" << false << "oceano";
    QTest::newRow("clara com sistema escuro") << "areia" << true << "areia";
    QTest::newRow("meia-noite") << "meia-noite" << true << "meia-noite";
    // The fallback ignores the system: even with a dark system an unknown or empty choice gives
    // the light "papel", not "grafite".
    QTest::newRow("desconhecida") << "neon" << true << "papel";
    QTest::newRow("vazia") << "" << true << "papel";
  }
  void temaEscolhido() {
    QFETCH(QString, escolha);
    QFETCH(bool, sistemaEscuro);
    QFETCH(QString, esperada);
    const Brilho sistema = sistemaEscuro ? Brilho::escuro : Brilho::claro;
    const Aparencia& a = aparencia(esperada);
    // The brightness can be asked for without building a theme, and the two answers must agree for
    // each choice, including the fallback.
    QCOMPARE(brilhoEscolhido(escolha, sistema), a.brilho);
    // Runs each row twice, without an accent and with one, so an accent lost on the way to temaDe
    // would show in the primary and the highlight.
    for (const std::optional<QColor>& acento :
         {std::optional<QColor>(), std::optional<QColor>(QColor(0xE0, 0x45, 0x7B))}) {
      const Tema t = tema::temaEscolhido(escolha, acento, sistema);
      const Tema esperado = temaDe(a, acento);
      QCOMPARE(t.escuro(), a.brilho == Brilho::escuro);
      QCOMPARE(hex(t.esquema.surface), hex(a.fundo));
      QCOMPARE(hex(t.esquema.primary), hex(esperado.esquema.primary));
      QCOMPARE(hex(t.lume.destaque), hex(esperado.lume.destaque));
      QCOMPARE(hex(t.lume.campo), hex(esperado.lume.campo));
    }
  }

  void lumeParaEsquemaSemDestaque() {
    Esquema s = temaDe(aparencia(QStringLiteral("papel"))).esquema;
    // Shows the order of precedence in three steps: the untouched "papel" scheme gives that
    // appearance's own highlight, a scheme with another primary gives the primary, and an explicit
    // highlight beats both.
    QCOMPARE(hex(Lume::para(s).destaque), QStringLiteral("ff4b3cb8"));
    s.primary = QColor(0x12, 0x34, 0x56);
    QCOMPARE(hex(Lume::para(s).destaque), QStringLiteral("ff123456"));
    QCOMPARE(hex(Lume::para(s, QColor(Qt::red)).destaque), QStringLiteral("ffff0000"));
  }

  void lumeLerp() {
    const Lume a = temaDe(aparencia(QStringLiteral("papel"))).lume;
    const Lume b = temaDe(aparencia(QStringLiteral("grafite"))).lume;
    // With no target the result is the starting value whatever the fraction, here 0.7.
    QCOMPARE(hex(a.lerp(nullptr, 0.7).painel), hex(a.painel));
    QCOMPARE(hex(a.lerp(&b, 0).campo), hex(a.campo));
    QCOMPARE(hex(a.lerp(&b, 1).campo), hex(b.campo));
    const Lume m = a.lerp(&b, 0.5);
    // At the halfway point each channel is the rounded mean: red 0x4B (75) and 0xBC (188) average
    // 131.5, which becomes 132.
    QCOMPARE(m.destaque.red(), qRound((a.destaque.red() + b.destaque.red()) / 2.0));
    QCOMPARE(m.erro.blue(), qRound((a.erro.blue() + b.erro.blue()) / 2.0));
    const Tema ta = temaDe(aparencia(QStringLiteral("papel")));
    const Tema tb = temaDe(aparencia(QStringLiteral("grafite")));
    // Brightness cannot be blended like a colour, so it switches from one theme to the other
    // somewhere between 0.4 and 0.6 while the colours change gradually.
    QVERIFY(!ta.lerp(tb, 0.4).escuro());
    QVERIFY(ta.lerp(tb, 0.6).escuro());
    QCOMPARE(hex(ta.lerp(tb, 1).esquema.surface), hex(tb.esquema.surface));
  }
};

// The guiless main creates a QCoreApplication, so the tests run without a display; QColor is a
// plain value and needs no more. The moc include after it is required because the Q_OBJECT class
// is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TesteTema)
#include "teste_tema.moc"
