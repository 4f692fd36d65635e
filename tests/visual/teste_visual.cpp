// The shared views, the common dialogs and notices, the date formats and the theme change.
// Runs with TZ=UTC (set by the build), so local time is UTC.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

#include "apoio/servidor_teste.h"
#include "nucleo/datas.h"
#include "nucleo/relogio.h"
#include "plataforma/movimento.h"
#include "telas/config_comum.h"
#include "visual/animacao.h"
#include "visual/avatar.h"
#include "visual/capa.h"
#include "visual/estilo.h"
#include "visual/icones.h"
#include "visual/lume.h"
#include "visual/relogio_animacao.h"
#include "visual/selos.h"

using namespace visual;

namespace {

// Alpha comes first and there is no "#": an opaque colour reads like "ff8a3a73". Comparing these
// strings makes a failed QCOMPARE print both colours. The number is not padded, so a fully
// transparent black gives just "0".
QString hex(const QColor& c) {
  return QString::number(c.rgba(), 16);
}

// A shown window for the dialogs and notices to live in.
std::unique_ptr<QWidget> janela(QSize tamanho = QSize(1000, 700)) {
  // The caller owns the window, and destroying it destroys the dialogs and notices inside it. The
  // result is null when the window is not exposed in time, so each test checks it with QVERIFY
  // before going on.
  auto w = std::make_unique<QWidget>();
  w->resize(tamanho);
  w->show();
  if (!QTest::qWaitForWindowExposed(w.get())) return nullptr;
  return w;
}

// Searches the whole subtree and skips hidden buttons, so a button that is still in the tree but
// no longer shown is not clicked by mistake. Returns null when nothing matches.
QPushButton* botaoComTexto(QWidget* raiz, const QString& texto) {
  for (auto* b : raiz->findChildren<QPushButton*>())
    if (b->text() == texto && b->isVisible()) return b;
  return nullptr;
}

// PNG is lossless, so the exact colour can be compared again after the picture has gone through
// the server, the decoder and the painter.
QByteArray png(QColor cor) {
  QImage img(8, 8, QImage::Format_ARGB32);
  img.fill(cor);
  QByteArray dados;
  QBuffer b(&dados);
  b.open(QIODevice::WriteOnly);
  img.save(&b, "PNG");
  return dados;
}

// The views' animation clock on a manual clock, for as long as the test holds it.
struct AnimacoesManuais {
  // The order of these two fields matters: the animation clock holds a reference to the manual
  // one, so the manual clock has to be built first and destroyed last.
  nucleo::RelogioManual relogio;
  RelogioDeAnimacao animacoes{relogio};
  // Installing is process-wide, and the destructor takes the clock out before the fields die.
  // Declare this object first in a test, so that the views made after it are destroyed while their
  // clock still exists.
  AnimacoesManuais() { RelogioDeAnimacao::instalar(&animacoes); }
  ~AnimacoesManuais() { RelogioDeAnimacao::instalar(nullptr); }
  // Time moves only through this call, so a test can name the exact frame it looks at.
  void avancar(int ms) { relogio.avancar(std::chrono::milliseconds(ms)); }
};

// The point is in widget coordinates while the grabbed image is in device pixels, hence the
// scaling. Grabbing renders the widget on the spot, so it also works for one that was never shown.
QColor pixel(QWidget* w, QPoint p) {
  return w->grab().toImage().pixelColor(p * w->devicePixelRatioF());
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot named like another
// plus "_data" supplies the rows for it. The theme, the reduced-motion override, the style blocks
// and the image store are shared by the whole process, so a test that changes them affects the
// later ones unless it puts them back.
class TesteVisual : public QObject {
  Q_OBJECT

private Q_SLOTS:
  // Runs once before the tests. It clears the motion override and applies "papel", the theme the
  // colour checks below start from.
  void initTestCase() {
    plataforma::forcarMovimentoReduzido(std::nullopt);
    aplicarTema(tema::temaDe(tema::aparencia(QStringLiteral("papel"))));
  }

  void iniciais_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("esperado");
    // The initials come from the first and last words: "maria" in the middle adds nothing. Spaces
    // and tabs around and between words do not count as words.
    QTest::newRow("tres palavras com brancos") << "  ana   maria \t souza  "
                                               << "AS";
    QTest::newRow("uma palavra") << "bruno"
                                 << "B";
    QTest::newRow("acento") << "élio ramos"
                            << "ÉR";
    QTest::newRow("so brancos") << " \t  "
                                << "?";
    QTest::newRow("vazio") << ""
                           << "?";
    // An initial is a whole visible character, not one QChar: the fox alone takes two UTF-16
    // units, and cutting it in half would leave an unprintable piece.
    QTest::newRow("emoji") << "🦊 raposa"
                           << "🦊R";
    // Base emoji plus skin tone are two code points that have to stay together.
    QTest::newRow("emoji com tom de pele") << "👍🏽"
                                           << "👍🏽";
    // Two emoji glued by a zero-width joiner count as one character, so the first word gives the
    // whole sequence and "dev" gives the D.
    QTest::newRow("emoji composto") << "👩‍💻 dev"
                                    << "👩‍💻D";
    // The combining accent stays with its letter when it is put in upper case. The expected text
    // is still two code points, as QCOMPARE does not treat it as equal to the single "É".
    QTest::newRow("letra com marca combinada") << "e\u0301rica"
                                               << "E\u0301";
  }
  void iniciais() {
    QFETCH(QString, nome);
    QFETCH(QString, esperado);
    // The visual:: prefix is needed because the test slot has the same name and would hide the
    // function inside this class. The same goes for corDoNome below.
    QCOMPARE(visual::iniciais(nome), esperado);
  }

  void corDoNome() {
    // h("ana") = (31 x (31 x 97 + 110) + 97) = 96724; 96724 mod 8 = 4.
    QCOMPARE(hex(visual::corDoNome(QStringLiteral("ana"))), QStringLiteral("ff8a3a73"));
    // Outer spaces and letter case are dropped before hashing, so the same person keeps one colour
    // however the name is typed.
    QCOMPARE(hex(visual::corDoNome(QStringLiteral("  ANA  "))), QStringLiteral("ff8a3a73"));
    const QColor c = visual::corDoNome(QStringLiteral("Gabriela Nunes Teles"));
    QCOMPARE(visual::corDoNome(QStringLiteral(" gabriela nunes TELES ")), c);
    // A long name wraps the hash at 2^31 instead of overflowing.
    QString longo;
    for (int i = 0; i < 200; ++i) longo += QChar(u'z');
    // The reference hash uses 64 bits: h stays below 2^31, so 31 * h + 'z' stays below 2^36 and
    // cannot overflow. Modulo 8 each step is h = 2 - h, going 2, 0, 2, 0, so after 200 letters the
    // index is 0 and the first colour is expected.
    qint64 h = 0;
    for (int i = 0; i < 200; ++i) h = (31 * h + 'z') % (qint64(1) << 31);
    // The order is part of the contract, as the hash picks by position: index 4 is the 8A3A73
    // checked for "ana" above. Reordering the palette would change people's colours.
    const QRgb cores[] = {0xFF5142BF, 0xFF0B6E75, 0xFFA1452A, 0xFF2F6B3A,
                          0xFF8A3A73, 0xFF345B9C, 0xFF7A5C14, 0xFF6B4BA8};
    QCOMPARE(visual::corDoNome(longo).rgba(), cores[h % 8]);
  }

  void presenca_data() {
    QTest::addColumn<QString>("presenca");
    QTest::addColumn<uint>("cor");
    QTest::newRow("online") << "online" << 0xFF2FA35Au;
    QTest::newRow("away") << "away" << 0xFFE5A11Au;
    QTest::newRow("busy") << "busy" << 0xFFE5484Du;
    QTest::newRow("invisible") << "invisible" << 0xFF80848Eu;
    // A presence the client does not know, or an empty one, is drawn in the online colour rather
    // than the grey of "invisible".
    QTest::newRow("desconhecida") << "dnd" << 0xFF2FA35Au;
    QTest::newRow("vazia") << "" << 0xFF2FA35Au;
  }
  void presenca() {
    QFETCH(QString, presenca);
    QFETCH(uint, cor);
    // QCOMPARE needs both sides of one type, so the column is a uint, which is what QRgb is.
    QCOMPARE(corDaPresenca(presenca).rgba(), QRgb(cor));
  }

  // One badge family: the live badge is a Selo in its live form, with the pulsing dot.
  void selos() {
    SeloAoVivo vivo;
    // Reading the text through the base pointer shows that the live badge is a real Selo and that
    // its text is set in the base, not only drawn by the subclass.
    Selo* comoSelo = &vivo;
    QCOMPARE(comoSelo->texto(), QStringLiteral("AO VIVO"));
    QCOMPARE(vivo.accessibleName(), QStringLiteral("AO VIVO"));
    QVERIFY(vivo.pulso());
    QCOMPARE(vivo.pulso()->parentWidget(), &vivo);
    QCOMPARE(vivo.pulso()->x(), 8);
    Selo dono(QStringLiteral("Dono"), QColor(Qt::darkGreen));
    QVERIFY(!dono.pulso());
    // The size hint has to be taken before the text changes, as the same badge is measured twice:
    // a longer text widens it and leaves its height alone.
    const QSize antes = dono.sizeHint();
    dono.definirTexto(QStringLiteral("Administrador"));
    QVERIFY(dono.sizeHint().width() > antes.width());
    QCOMPARE(dono.sizeHint().height(), antes.height());
  }

  void pontoDoAvatar() {
    // The dot is 0.58 of the radius and the ring 0.12 of it, with minimums. For radius 10 that
    // would be 5.8 and 1.2, so the minimums 8 and 2 apply; for radius 30 the result is 17.4 and
    // 3.6.
    QCOMPARE(Avatar::diametroDoPonto(10), 8.0);
    QCOMPARE(Avatar::larguraDoAnel(10), 2.0);
    QCOMPARE(Avatar::diametroDoPonto(30), 0.58 * 30);
    QCOMPARE(Avatar::larguraDoAnel(30), 0.12 * 30);
    // Drawn: the dot's centre in the presence colour, its ring in the given colour.
    Avatar a(QStringLiteral("Ana"), {}, 30, QStringLiteral("busy"), QColor(Qt::blue));
    a.resize(a.sizeHint());
    QCOMPARE(a.sizeHint(), QSize(61, 61));
    const double d = Avatar::diametroDoPonto(30);
    // The dot sits in the bottom-right corner of the 61 x 61 widget: its centre is 61 - 8.7 =
    // 52.3, so pixel 52 on both axes.
    const QPoint centro(qRound(61 - d / 2), qRound(61 - d / 2));
    QCOMPARE(hex(pixel(&a, centro)), QStringLiteral("ffe5484d"));
    // This point is x = 45, about 7 left of the dot's centre. That is inside the outer radius of
    // 8.7 but less than 3.6 from its edge, so it falls on the ring.
    QCOMPARE(hex(pixel(&a, QPoint(qRound(61 - d + 1), qRound(61 - d / 2)))), hex(Qt::blue));
    QCOMPARE(a.accessibleName(), QStringLiteral("Ana"));
  }

  void avatarComImagemQuebradaMostraIniciais() {
    const QUrl quebrada(QStringLiteral("https://imagens.invalido/quebrada.png"));
    // Storing a null image under the address before the avatar exists gives the broken-picture
    // case without a server or any waiting.
    Imagens::compartilhadas().guardar(quebrada, QImage());
    Avatar a(QStringLiteral("Bruno Lima"), quebrada.toString(), 20);
    a.resize(a.sizeHint());
    QVERIFY(!a.mostraImagem());
    // The point is near the left edge at mid height: inside the circle, but clear of the letters
    // in the middle, so it shows the plain background colour.
    QCOMPARE(hex(pixel(&a, QPoint(5, 20))), hex(visual::corDoNome(QStringLiteral("Bruno Lima"))));
  }

  // Two avatars of one picture fetch it once; both show it when it arrives.
  // A name from the service that looks like markup shows as it is written.
  void rotuloNuncaLeMarcacao() {
    QLabel rotulo(QStringLiteral("<b>Ana</b> <img src=\"file:///etc/passwd\">"));
    rotulo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rotulo));
    // QLabel's own default is Qt::AutoText, which would take this string for rich text. Nothing in
    // the test sets the format, so the plain one has to come from the application-wide setup by
    // the time the label is shown.
    QCOMPARE(rotulo.textFormat(), Qt::PlainText);
  }

  // Qt asks icons for 0 x 0 pictures at times: an empty one, not a painter on nothing.
  void iconeDeTamanhoNulo() {
    // Set before the pixmap calls, so that a matching warning during them fails the test even if
    // the returned picture looks right.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QPainter")));
    QVERIFY(visual::icone(QStringLiteral("add"), Qt::red).pixmap(QSize(0, 0)).isNull());
    QVERIFY(!visual::icone(QStringLiteral("add"), Qt::red).pixmap(QSize(16, 16)).isNull());
  }

  // Covers two ways of sharing: the avatars are created before the answer arrives and share one
  // pending request, while the logo is created afterwards and finds the picture already loaded.
  void imagemBuscadaUmaVez() {
    apoio::ServidorTeste servidor;
    servidor.responder("GET", QStringLiteral("/foto.png"),
                       apoio::Resposta::texto(200, png(Qt::green), "image/png"));
    const QString url = servidor.url(QStringLiteral("/foto.png")).toString();
    Avatar a(QStringLiteral("Ana"), url, 16);
    Avatar b(QStringLiteral("Ana"), url, 24);
    // The answer comes through the event loop, which the QTRY macros keep running while they wait.
    QTRY_VERIFY(a.mostraImagem());
    QTRY_VERIFY(b.mostraImagem());
    a.resize(a.sizeHint());
    QCOMPARE(hex(pixel(&a, QPoint(16, 16))), hex(Qt::green));
    LogoEmpresa logo(QStringLiteral("Corvale"), url, 40);
    // Counted after the third user of the address was created, so one request stands for two
    // avatars and a logo.
    QCOMPARE(servidor.requisicoes("GET", QStringLiteral("/foto.png")).size(), 1);
    // An answer that is not an image leaves the initials.
    servidor.responder("GET", QStringLiteral("/erro.png"), apoio::Resposta::texto(500, "falhou"));
    Avatar c(QStringLiteral("Ana"), servidor.url(QStringLiteral("/erro.png")).toString(), 16);
    // Wait for the failed state first: mostraImagem() is also false while the request is still on
    // its way, so checking it alone would prove nothing.
    QTRY_COMPARE(Imagens::compartilhadas().estado(servidor.url(QStringLiteral("/erro.png"))),
                 Imagens::Estado::falhou);
    QVERIFY(!c.mostraImagem());
  }

  void quantidadeDeBarras_data() {
    QTest::addColumn<double>("largura");
    QTest::addColumn<bool>("compacto");
    QTest::addColumn<int>("barras");
    // One bar fits in each 6 of width, rounded down and kept between 13 and 55: 60 gives 10 and is
    // raised to 13, 400 gives 66 and is cut to 55, and 125 gives 20.8 and becomes 20.
    QTest::newRow("60 abaixo do minimo") << 60.0 << false << 13;
    QTest::newRow("400 acima do maximo") << 400.0 << false << 55;
    QTest::newRow("120") << 120.0 << false << 20;
    QTest::newRow("125 arredonda para baixo") << 125.0 << false << 20;
    // The compact form has 15 bars at a width where the normal one reaches its maximum of 55.
    QTest::newRow("compacto") << 400.0 << true << 15;
  }
  void quantidadeDeBarras() {
    QFETCH(double, largura);
    QFETCH(bool, compacto);
    QFETCH(int, barras);
    // The local variable does not hide the namespace of the same name: before "::" C++ looks only
    // for namespaces and types.
    QCOMPARE(barras::quantidade(largura, compacto), barras);
    // The list of bars has to agree with the announced count, whatever the phase and level passed
    // in.
    QCOMPARE(int(barras::calcular(QSizeF(largura, 40), 0.3, 0.5, compacto).size()), barras);
  }

  void barrasGeometria() {
    // Not active: every bar is 1.7 long on each side of the middle line.
    OndaVoz onda;
    // The level is set while the wave is inactive, so the effective level has to stay 0 and the
    // loop below sees the resting shape.
    onda.definirNivel(0.9);
    QCOMPARE(onda.nivelEfetivo(), 0.0);
    for (const auto& b : barras::calcular(QSizeF(120, 40), 0.25, onda.nivelEfetivo(), false)) {
      QCOMPARE(b.de.y(), 20 - 1.7);
      QCOMPARE(b.ate.y(), 20 + 1.7);
      // The bars lean to the right: the upper end is shifted by 0.31 for each unit of height, so
      // 0.31 x 3.4 = 1.054 for a resting bar.
      QVERIFY(std::abs((b.de.x() - b.ate.x()) - 2 * 0.31 * 1.7) < 1e-9);
    }
    onda.definirAtivo(true);
    // While active, the level is kept between 0.08 and 1: 0.01 is raised, so a near-silent voice
    // still shows some movement, and 3 is cut to 1.
    onda.definirNivel(0.01);
    QCOMPARE(onda.nivelEfetivo(), 0.08);
    onda.definirNivel(3);
    QCOMPARE(onda.nivelEfetivo(), 1.0);
    // Highlighted bars: multiples of 4 or 9. The ends of the row are shortest.
    const auto b = barras::calcular(QSizeF(120, 40), 0, 1, false);
    QVERIFY(b[0].destaque && b[4].destaque && b[9].destaque && !b[1].destaque);
    // Even at full level the first bar keeps the resting length, 3.4 in total, while bar 10 in the
    // middle of the 20 grows past 10.
    QCOMPARE(b.front().ate.y() - b.front().de.y(), 2 * 1.7);
    QVERIFY(b[10].ate.y() - b[10].de.y() > 10);
    // The thickness follows the space per bar: 0.56 x 0.9 x 120 / 20 = 3.024, well above the floor
    // of 1.3.
    QCOMPARE(barras::espessura(120, false), std::max(0.56 * 0.9 * 120 / 20, 1.3));
  }

  void ondaAnimaSoAtivaEComMovimento() {
    OndaVoz onda;
    onda.resize(100, 30);
    onda.show();
    // Being visible is not enough: the wave animates once it is also active.
    QVERIFY(!onda.animando());
    onda.definirAtivo(true);
    QVERIFY(onda.animando());
    onda.definirAtivo(false);
    QVERIFY(!onda.animando());
    // The override is set before the wave is activated again and before the pulse is shown, as
    // those are the moments when they would start to animate.
    plataforma::forcarMovimentoReduzido(true);
    onda.definirAtivo(true);
    QVERIFY(!onda.animando());
    Pulso pulso(Qt::red);
    pulso.show();
    QVERIFY(!pulso.animando());
    // A pulse that does not animate stays fully opaque, so the dot does not freeze at some faint
    // step.
    QCOMPARE(pulso.opacidade(), 1.0);
    plataforma::forcarMovimentoReduzido(std::nullopt);
  }

  // The sign-in waves arrive from a worker: the base colour first, then the same picture the
  // painter draws, faded in; a resize shows the old one stretched until the new size arrives.
  void fundoOndasChegaDepoisEIgualAoDesenho() {
    AnimacoesManuais animacoes;
    const QSize tamanho(320, 240);
    QImage esperado(tamanho, QImage::Format_ARGB32_Premultiplied);
    // The reference starts from the same base colour the view shows before its drawing arrives,
    // and the waves go on top.
    esperado.fill(QColor::fromRgba(tema::cor::ceuDaMarca[2]));
    {
      // The inner block ends the painter before the image is compared: the painter has to be
      // finished for the pixels to be final.
      QPainter p(&esperado);
      pintarOndas(p, QRectF(QPointF(0, 0), QSizeF(tamanho)));
    }
    const QColor base = QColor::fromRgba(tema::cor::ceuDaMarca[2]);
    FundoOndas fundo;
    fundo.resize(tamanho);
    fundo.show();
    QVERIFY(!fundo.pronto());
    QCOMPARE(pixel(&fundo, {224, 198}), base); // nothing drawn on the UI thread
    // The manual clock stands still: the fade moves only when the test moves it.
    QTRY_VERIFY((animacoes.avancar(20), fundo.pronto()));
    // Both images are brought to one format, as the comparison below is exact, pixel by pixel.
    const QImage visto = fundo.grab().toImage().convertToFormat(esperado.format());
    QCOMPARE(visto.size(), esperado.size());
    QVERIFY(visto == esperado);

    fundo.resize(400, 300);
    QVERIFY(!fundo.pronto());
    // This is the same spot of the drawing as before: the size grew by 400 / 320 = 1.25, and (224,
    // 198) times 1.25 is about (280, 247).
    QVERIFY(pixel(&fundo, {280, 247}) != base); // the old drawing, stretched
    // Unlike the first wait, the clock is not advanced here. Becoming ready with the clock
    // standing still is what proves that no fade runs after a resize.
    QTRY_VERIFY(fundo.pronto());                // and no second fade
  }

  // Destroyed while drawing: nothing arrives at a dead view and nobody waits for the rest.
  void fundoOndasDestruidoDuranteODesenho() {
    // A large picture and a single round of events per view make it likely that the view dies
    // while its worker still draws; twenty rounds cover different timings.
    for (int i = 0; i < 20; ++i) {
      auto fundo = std::make_unique<FundoOndas>();
      fundo->resize(1280, 720);
      fundo->show();
      QCoreApplication::processEvents();
    }
    // First the workers finish, then the events they posted are delivered. There is no comparison:
    // the test passes if a late result touches no destroyed view.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
  }

  void movimento() {
    plataforma::forcarMovimentoReduzido(false);
    // The default duration is 200 ms. Under reduced motion it becomes zero, so code that takes its
    // duration from here jumps straight to the end.
    QCOMPARE(Movimento::de().count(), 200);
    plataforma::forcarMovimentoReduzido(true);
    QCOMPARE(Movimento::de().count(), 0);
    plataforma::forcarMovimentoReduzido(std::nullopt);
  }

  void caberNaTela_data() {
    QTest::addColumn<QSize>("disponivel");
    QTest::addColumn<double>("largura");
    // A small area gets a layout wider than itself, to be scaled down afterwards: 900 is laid out
    // at 980, and a tall 400 at 460. At 1300 there is room enough and the width is used as it is.
    QTest::newRow("900x700") << QSize(900, 700) << 980.0;
    QTest::newRow("alta e estreita") << QSize(400, 800) << 460.0;
    QTest::newRow("larga") << QSize(1300, 800) << 1300.0;
    // An area without width or height gives 0 instead of a minimum, so there is no layout to scale
    // for a view that has no size yet.
    QTest::newRow("sem altura") << QSize(900, 0) << 0.0;
    QTest::newRow("sem largura") << QSize(0, 700) << 0.0;
  }
  void caberNaTela() {
    QFETCH(QSize, disponivel);
    QFETCH(double, largura);
    QCOMPARE(CaberNaTela::larguraDeLayout(disponivel), largura);
  }

  void caberNaTelaEscala() {
    auto* conteudo = new QWidget;
    auto* v = new QVBoxLayout(conteudo);
    auto* alto = new QWidget;
    alto->setMinimumSize(300, 500);
    v->addWidget(alto);
    CaberNaTela caber(conteudo);
    caber.resize(900, 700);
    caber.show();
    QVERIFY(QTest::qWaitForWindowExposed(&caber));
    QCOMPARE(caber.larguraAtual(), 980.0);
    QCOMPARE(conteudo->width(), 980);
    // The content is 980 wide in a space of 900, so the scale is at most 900 / 980, about 0.918.
    // The check is "at most" because the height may ask for less; the 1e-9 absorbs rounding.
    QVERIFY(caber.escala() <= 900.0 / 980.0 + 1e-9);
    // Too tall as well: it shrinks further, keeping the proportions.
    alto->setMinimumSize(300, 1400);
    // The content now needs at least 1400 of height in a space of 700, so the scale drops to 0.5
    // or less. Qt recalculates layouts through posted events, so the test has to wait.
    QTRY_VERIFY(caber.escala() <= 700.0 / 1400.0 + 1e-9);
    caber.resize(1400, 2000);
    // With room to spare the scale stops at 1: the content is given the full 1400 of width instead
    // of being enlarged.
    QTRY_COMPARE(caber.escala(), 1.0);
    QCOMPARE(conteudo->width(), 1400);
    // The smaller of the two ratios wins: 900 / 980 is 0.918 and 700 / 400 is 1.75, so the width
    // decides.
    QCOMPARE(CaberNaTela::escalaPara(QSizeF(900, 700), QSizeF(980, 400)), 900.0 / 980.0);
  }

  void bordaInclinada() {
    const BordaInclinada b(7, 7, 1.5, QColor(Qt::red));
    const QRectF r(0, 0, 120, 36);
    const QPainterPath c = b.caminho(r);
    // Leaning right: the top-left and bottom-right corners are cut by the slant.
    QVERIFY(c.contains(QPointF(60, 18)));
    // With a slant of 7 over a height of 36, the left side is about 6.6 in at y = 2 but only 1.2
    // in at y = 30. So (2, 2) is outside while (3, 30) is inside; the right side mirrors this at
    // the bottom.
    QVERIFY(!c.contains(QPointF(2, 2)));
    QVERIFY(!c.contains(QPointF(118, 34)));
    QVERIFY(c.contains(QPointF(3, 30)));
    // The outline may not leave its rectangle, or a widget would clip it; the 0.01 allows for
    // rounding in the curves.
    QVERIFY(r.adjusted(-0.01, -0.01, 0.01, 0.01).contains(c.boundingRect()));
    // The inner outline loses the line width on both sides, 2 x 1.5 = 3; the limit of 2.9 leaves a
    // little for rounding.
    QVERIFY(b.interno(r).boundingRect().width() < c.boundingRect().width() - 2.9);
    QCOMPARE(b.insets(), QMarginsF(1.5, 1.5, 1.5, 1.5));
    // Scaling has to change slant, radius and line width together, or the border would change
    // shape at another text or view scale.
    const BordaInclinada dobro = b.escalada(2);
    QCOMPARE(dobro.inclinacao(), 14.0);
    QCOMPARE(dobro.raio(), 14.0);
    QCOMPARE(dobro.largura(), 3.0);
    // Without a side nothing is painted.
    QImage img(120, 36, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    BordaInclinada(7, 7, 1, std::nullopt).pintar(p, r);
    // This border does have a colour, but its rectangle lies outside the 120 x 36 image, so the
    // pixel checked below has to stay transparent as well.
    b.pintar(p, QRectF(200, 200, 10, 10));
    // The painter is ended before the pixels are read, and a new one is opened for the next
    // drawing.
    p.end();
    QCOMPARE(img.pixelColor(60, 0).alpha(), 0);
    QPainter p2(&img);
    // The rectangle is moved in by 1, so the top line now covers row 1, the row read below.
    b.pintar(p2, r.adjusted(1, 1, -1, -1));
    p2.end();
    QVERIFY(img.pixelColor(60, 1).alpha() > 0);
  }

  void mascara() {
    const QPainterPath f = Mascara::forma(QRectF(0, 0, 200, 100));
    // The shape is the dimmed frame around an opening: the corner and (40, 50) are in it, while
    // the centre and (140, 50) fall in the hole.
    QVERIFY(f.contains(QPointF(5, 5)));
    QVERIFY(f.contains(QPointF(40, 50)));
    QVERIFY(!f.contains(QPointF(100, 50)));
    QVERIFY(!f.contains(QPointF(140, 50)));
    Mascara m(QColor(0, 0, 0, 128));
    m.resize(200, 100);
    QImage com(200, 100, QImage::Format_ARGB32);
    com.fill(Qt::white);
    // Rendering over a white image shows what the mask covers: the corner is darkened, and the
    // opening leaves the white untouched.
    m.render(&com);
    QVERIFY(com.pixelColor(5, 5) != QColor(Qt::white));
    QCOMPARE(com.pixelColor(100, 50), QColor(Qt::white));
    // An inactive mask paints nothing, not even at the corner that was darkened above.
    m.definirAtivo(false);
    QImage sem(200, 100, QImage::Format_ARGB32);
    sem.fill(Qt::white);
    m.render(&sem);
    QCOMPARE(sem.pixelColor(5, 5), QColor(Qt::white));
  }

  void rotuloEmMaiusculas() {
    Rotulo r(QStringLiteral("Hoje, às 9h"));
    // The text itself is converted, accents included, so text() returns the capitals rather than
    // what was passed in.
    QCOMPARE(r.text(), QStringLiteral("HOJE, ÀS 9H"));
    QCOMPARE(r.textFormat(), Qt::PlainText);
    // Qt stores letter spacing in steps of 1/64, so 1.2 does not come back exactly; the same
    // tolerance is used for the theme fonts further down.
    QVERIFY(std::abs(r.font().letterSpacing() - 1.2) < 0.02);
  }

  void avisoSubstituiOAnteriorEExpira() {
    auto w = janela();
    QVERIFY(w);
    nucleo::RelogioManual relogio;
    telas::avisar(w.get(), QStringLiteral("Primeiro"), relogio);
    QWidget* primeiro = telas::avisoAtual(w.get());
    QVERIFY(primeiro);
    // The notice is 460 wide when the window has room, centred and entirely above the bottom edge.
    QCOMPARE(primeiro->width(), 460);
    QVERIFY(primeiro->geometry().bottom() < w->height());
    QCOMPARE(primeiro->geometry().center().x(), w->rect().center().x());
    // Three seconds in, the first notice has one second left. If its timer survived the
    // replacement, it would close the second notice far too early, which the 3999 ms step below
    // would catch.
    relogio.avancar(std::chrono::seconds(3));
    telas::avisar(w.get(), QStringLiteral("Segundo <b>não</b> é HTML"), relogio);
    QWidget* segundo = telas::avisoAtual(w.get());
    QVERIFY(segundo && segundo != primeiro);
    QVERIFY(primeiro->isHidden());
    auto* texto = segundo->findChild<QLabel*>();
    QCOMPARE(texto->text(), QStringLiteral("Segundo <b>não</b> é HTML"));
    QCOMPARE(texto->textFormat(), Qt::PlainText);
    // The second keeps its own 4 seconds.
    relogio.avancar(std::chrono::milliseconds(3999));
    QCOMPARE(telas::avisoAtual(w.get()), segundo);
    relogio.avancar(std::chrono::milliseconds(1));
    QCOMPARE(telas::avisoAtual(w.get()), nullptr);
    // A narrow window gets a narrower notice.
    w->resize(380, 500);
    telas::avisar(w.get(), QStringLiteral("Estreito"), relogio);
    // Below the full width the notice leaves 16 free on each side: 380 - 32 = 348.
    QCOMPARE(telas::avisoAtual(w.get())->width(), 380 - 32);
  }

  void copiarPoeNaAreaEAvisa() {
    auto w = janela();
    QVERIFY(w);
    nucleo::RelogioManual relogio;
    telas::copiar(w.get(), QStringLiteral("https://corvale.invalido/c/abc"),
                  QStringLiteral("Link de convite copiado."), relogio);
    // Both effects are there as soon as the call returns, with no event loop in between: the text
    // on the clipboard and the notice in the window.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("https://corvale.invalido/c/abc"));
    QVERIFY(telas::avisoAtual(w.get()));
    QCOMPARE(telas::avisoAtual(w.get())->findChild<QLabel*>()->text(),
             QStringLiteral("Link de convite copiado."));
  }

  void confirmar_data() {
    QTest::addColumn<QString>("como");
    QTest::addColumn<bool>("esperado");
    // Five ways to end the dialog, and one of them means yes. The others, even the window going
    // away, have to answer false and not leave the caller waiting.
    QTest::newRow("confirma") << "confirma" << true;
    QTest::newRow("cancelar") << "cancelar" << false;
    QTest::newRow("escape") << "escape" << false;
    QTest::newRow("fora") << "fora" << false;
    QTest::newRow("janela fecha") << "fecha" << false;
  }
  void confirmar() {
    QFETCH(QString, como);
    QFETCH(bool, esperado);
    auto w = janela();
    QVERIFY(w);
    // The call returns with the dialog already on screen and the answer still open; QCoro::waitFor
    // at the end runs the event loop until the answer is there.
    auto tarefa =
        telas::confirmar(w.get(), QStringLiteral("Excluir"), QStringLiteral("Isto não se desfaz."),
                         QStringLiteral("Excluir reunião?"), true);
    auto* dialogo = w->findChild<telas::Dialogo*>();
    QVERIFY(dialogo && dialogo->isVisible());
    QVERIFY(w->findChild<QLabel*>() != nullptr);
    QPushButton* ok = botaoComTexto(w.get(), QStringLiteral("Excluir"));
    QPushButton* cancelar = botaoComTexto(w.get(), QStringLiteral("Cancelar"));
    QVERIFY(ok && cancelar);
    // Cancelar comes first, then the confirm button; danger style in the error colours.
    QVERIFY(cancelar->mapTo(w.get(), QPoint()).x() < ok->mapTo(w.get(), QPoint()).x());
    QCOMPARE(ok->property("botao").toString(), QStringLiteral("perigo"));
    QCOMPARE(cancelar->property("botao").toString(), QStringLiteral("texto"));
    const tema::Tema t = temaAtual(w.get());
    // Sampled 12 below the middle of the button, so that the point falls on the background and not
    // on the letters.
    QCOMPARE(hex(ok->grab().toImage().pixelColor(ok->grab().rect().center() + QPoint(0, 12))),
             hex(t.esquema.error));
    if (como == QLatin1String("confirma")) QTest::mouseClick(ok, Qt::LeftButton);
    if (como == QLatin1String("cancelar")) QTest::mouseClick(cancelar, Qt::LeftButton);
    // The key goes to whatever holds the focus, as a real key press would, instead of straight to
    // the dialog.
    if (como == QLatin1String("escape"))
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // The dialog widget covers more than its panel: a click on it at (5, 5) lands outside the
    // panel and cancels.
    if (como == QLatin1String("fora")) QTest::mouseClick(dialogo, Qt::LeftButton, {}, QPoint(5, 5));
    // From here on the dialog and its buttons are gone and their pointers must not be used; that
    // is why the last check asks for w first.
    if (como == QLatin1String("fecha")) w.reset();
    QCOMPARE(QCoro::waitFor(tarefa), esperado);
    // The dialog may be deleted a little after the answer is given, so its disappearance is waited
    // for.
    if (w) QTRY_VERIFY(!w->findChild<telas::Dialogo*>());
  }

  // One stray key must not delete: the danger dialog starts on "Cancelar", and Enter never
  // confirms it, even with the focus on the danger button.
  void confirmarPerigoNaoConfirmaPeloTeclado_data() {
    QTest::addColumn<QList<int>>("teclas");
    // Tells whether the dialog is still open after the keys. The answer is false in each row; what
    // differs is whether the keys alone already gave it.
    QTest::addColumn<bool>("aberto");
    QTest::newRow("enter") << QList<int>{Qt::Key_Return} << false;
    QTest::newRow("keypad enter") << QList<int>{Qt::Key_Enter} << false;
    QTest::newRow("space") << QList<int>{Qt::Key_Space} << false;
    // Tab moves from "Cancelar" to the danger button. Enter there does nothing, so the dialog
    // stays open, while in the other rows the key presses "Cancelar" and closes it.
    QTest::newRow("tab, enter") << QList<int>{Qt::Key_Tab, Qt::Key_Return} << true;
  }
  void confirmarPerigoNaoConfirmaPeloTeclado() {
    QFETCH(QList<int>, teclas);
    QFETCH(bool, aberto);
    auto w = janela();
    QVERIFY(w);
    auto tarefa =
        telas::confirmar(w.get(), QStringLiteral("Excluir"), QStringLiteral("Isto não se desfaz."),
                         QStringLiteral("Excluir canal?"), true);
    QPushButton* ok = botaoComTexto(w.get(), QStringLiteral("Excluir"));
    QPushButton* cancelar = botaoComTexto(w.get(), QStringLiteral("Cancelar"));
    QVERIFY(ok && cancelar);
    QCOMPARE(QApplication::focusWidget(), cancelar);
    for (int tecla : teclas) QTest::keyClick(QApplication::focusWidget(), Qt::Key(tecla));
    auto* dialogo = w->findChild<telas::Dialogo*>();
    // A dialog that is already deleted counts as closed, hence the null check before asking
    // whether it has finished.
    QCOMPARE(dialogo && !dialogo->concluido(), aberto);
    if (aberto) {
      QCOMPARE(QApplication::focusWidget(), ok);
      // Without this the open dialog would never answer and the wait below would not end.
      QTest::keyClick(ok, Qt::Key_Escape);
    }
    QCOMPARE(QCoro::waitFor(tarefa), false);
  }

  void confirmarSemPerigoEhCheio() {
    auto w = janela();
    QVERIFY(w);
    auto tarefa = telas::confirmar(w.get(), QStringLiteral("Sair"), QStringLiteral("Você volta."),
                                   QStringLiteral("Sair da conta?"));
    QPushButton* ok = botaoComTexto(w.get(), QStringLiteral("Sair"));
    QVERIFY(ok);
    // An ordinary confirmation leaves the "botao" property unset, which gives the default button
    // look, and starts on the confirm button, so a single Enter accepts it.
    QVERIFY(!ok->property("botao").isValid());
    QCOMPARE(QApplication::focusWidget(), ok);
    QTest::keyClick(ok, Qt::Key_Return);
    QCOMPARE(QCoro::waitFor(tarefa), true);
  }

  void pedirTexto_data() {
    QTest::addColumn<QString>("inicial");
    QTest::addColumn<QString>("digitar");
    QTest::addColumn<QString>("como");
    // An empty optional means cancelled, which differs from an empty text. The rows spell out the
    // optional type because Qt Test requires the exact type of the column.
    QTest::addColumn<std::optional<QString>>("esperado");
    // Typing goes after the initial text, which is not selected, and the spaces come back
    // untrimmed: "Corvale" plus "  Labs " gives "Corvale  Labs ".
    QTest::newRow("acao") << "Corvale"
                          << "  Labs "
                          << "acao" << std::optional<QString>("Corvale  Labs ");
    QTest::newRow("enter") << ""
                           << "Nova"
                           << "enter" << std::optional<QString>("Nova");
    // Accepting an empty field is a valid answer here; a caller that needs a name has to check for
    // it.
    QTest::newRow("vazio") << ""
                           << ""
                           << "acao" << std::optional<QString>("");
    QTest::newRow("escape") << "Corvale"
                            << "x"
                            << "escape" << std::optional<QString>();
    QTest::newRow("cancelar") << "Corvale"
                              << "x"
                              << "cancelar" << std::optional<QString>();
  }
  void pedirTexto() {
    QFETCH(QString, inicial);
    QFETCH(QString, digitar);
    QFETCH(QString, como);
    QFETCH(std::optional<QString>, esperado);
    auto w = janela();
    QVERIFY(w);
    telas::OpcoesTexto op;
    op.acao = QStringLiteral("Criar");
    op.ajuda = QStringLiteral("Você vira o dono.");
    op.inicial = inicial;
    auto tarefa = telas::pedirTexto(w.get(), QStringLiteral("Nome da empresa"),
                                    QStringLiteral("Criar empresa"), op);
    // The field has the focus when the call returns, so the user can type at once; the cast gives
    // null if something else has it.
    auto* campo = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(campo);
    QCOMPARE(campo->text(), inicial);
    QVERIFY(botaoComTexto(w.get(), QStringLiteral("Criar")));
    bool temAjuda = false;
    for (auto* l : w->findChildren<QLabel*>())
      temAjuda = temAjuda || l->text() == QStringLiteral("Você vira o dono.");
    QVERIFY(temAjuda);
    QTest::keyClicks(campo, digitar);
    if (como == QLatin1String("acao"))
      QTest::mouseClick(botaoComTexto(w.get(), QStringLiteral("Criar")), Qt::LeftButton);
    if (como == QLatin1String("enter")) QTest::keyClick(campo, Qt::Key_Return);
    if (como == QLatin1String("escape")) QTest::keyClick(campo, Qt::Key_Escape);
    if (como == QLatin1String("cancelar"))
      QTest::mouseClick(botaoComTexto(w.get(), QStringLiteral("Cancelar")), Qt::LeftButton);
    QCOMPARE(QCoro::waitFor(tarefa), esperado);
  }

  void dialogoMantemOFocoDentro() {
    auto w = janela();
    QVERIFY(w);
    // This field sits in the same window behind the dialog and would normally be free to take the
    // focus.
    auto* fora = new QLineEdit(w.get());
    fora->show();
    auto tarefa = telas::pedirTexto(w.get(), QStringLiteral("Nome"), QStringLiteral("Nome"));
    auto* campo = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(campo && campo != fora);
    // Asking for the focus from outside has to fail while the dialog is open, or keys would reach
    // the screen behind it.
    fora->setFocus();
    QVERIFY(QApplication::focusWidget() != fora);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(QCoro::waitFor(tarefa), std::nullopt);
  }

  void datas_data() {
    QTest::addColumn<std::optional<QString>>("texto");
    QTest::addColumn<QString>("curta");
    QTest::addColumn<QString>("comHora");
    const auto t = [](const char* s) { return std::optional<QString>(QString::fromUtf8(s)); };
    QTest::newRow("utc") << t("2025-03-07T09:05:00Z") << "07/03/2025"
                         << "07/03/2025 às 09:05";
    // 23:30 at -03:00 is 02:30 UTC on the next day: the date shown is the local one, not the one
    // written in the text.
    QTest::newRow("vira o dia para frente") << t("2025-03-07T23:30:00-03:00") << "08/03/2025"
                                            << "08/03/2025 às 02:30";
    // 01:15 at +02:00 is 23:15 UTC on the day before.
    QTest::newRow("vira o dia para tras") << t("2025-03-08T01:15:00+02:00") << "07/03/2025"
                                          << "07/03/2025 às 23:15";
    QTest::newRow("vira o ano") << t("2024-12-31T22:00:00-05:00") << "01/01/2025"
                                << "01/01/2025 às 03:00";
    QTest::newRow("microssegundos") << t("2025-03-07T09:05:07.123456Z") << "07/03/2025"
                                    << "07/03/2025 às 09:05";
    // A date without a time counts as midnight in local time.
    QTest::newRow("so a data") << t("2025-03-07") << "07/03/2025"
                               << "07/03/2025 às 00:00";
    // A space in place of the "T" is accepted too. There is no zone in this text, and with TZ=UTC
    // reading it as local or as UTC gives the same result.
    QTest::newRow("com espaco") << t("2025-03-07 09:05:00") << "07/03/2025"
                                << "07/03/2025 às 09:05";
    // Missing, empty and unreadable values all show a dash in both formats.
    QTest::newRow("nada") << std::optional<QString>() << "—"
                          << "—";
    QTest::newRow("vazio") << t("") << "—"
                           << "—";
    QTest::newRow("palavra") << t("ontem") << "—"
                             << "—";
    // An impossible month makes the whole value unreadable; it does not roll over into the next
    // year.
    QTest::newRow("mes invalido") << t("2025-13-07T09:05:00Z") << "—"
                                  << "—";
  }
  void datas() {
    QFETCH(std::optional<QString>, texto);
    QFETCH(QString, curta);
    QFETCH(QString, comHora);
    QCOMPARE(nucleo::dataCurta(texto), curta);
    QCOMPARE(nucleo::dataHora(texto), comHora);
  }

  void trocaDeTemaAnimada() {
    const tema::Tema papel = tema::temaDe(tema::aparencia(QStringLiteral("papel")));
    const tema::Tema grafite = tema::temaDe(tema::aparencia(QStringLiteral("grafite")));
    aplicarTema(papel);
    QWidget raiz;
    nucleo::RelogioManual relogio;
    plataforma::forcarMovimentoReduzido(false);
    trocarTema(&raiz, grafite, 1.25, relogio);
    // The controls get the new stylesheet at once; custom drawing moves over 200 ms.
    QVERIFY(qApp->styleSheet().contains(grafite.lume.campo.name()));
    QCOMPARE(escalaTexto(), 1.25);
    // No time has passed yet, so the custom drawing still uses the old colours although the
    // stylesheet is already new.
    QCOMPARE(hex(tema::Lume::de(&raiz).painel), hex(papel.lume.painel));
    // 96 ms is six frames of 16 ms, so the colour lies between the two themes, in red as well as
    // overall.
    relogio.avancar(std::chrono::milliseconds(96));
    const QColor meio = tema::Lume::de(&raiz).painel;
    QVERIFY(meio != papel.lume.painel && meio != grafite.lume.painel);
    QVERIFY(meio.red() < papel.lume.painel.red() && meio.red() > grafite.lume.painel.red());
    // 216 ms in total, past the end of the 200 ms change, so the colour has to match the new theme
    // exactly.
    relogio.avancar(std::chrono::milliseconds(120));
    QCOMPARE(hex(tema::Lume::de(&raiz).painel), hex(grafite.lume.painel));
    QVERIFY(temaAtual(&raiz).escuro());
    // Once finished, the animation's timer never fires again.
    relogio.avancar(std::chrono::milliseconds(500));
    QCOMPARE(relogio.pendentes(), 0);
    // Under reduced motion the change is immediate.
    plataforma::forcarMovimentoReduzido(true);
    // Also puts the text scale back to 1. There is no clock step before the check, as the new
    // colours have to be there already.
    trocarTema(&raiz, papel, 1, relogio);
    QCOMPARE(hex(tema::Lume::de(&raiz).campo), hex(papel.lume.campo));
    plataforma::forcarMovimentoReduzido(std::nullopt);
    // A pinned theme wins for its subtree.
    QWidget painel(&raiz);
    // The fixed theme holds for the panel and what is inside it, while its parent keeps the
    // applied one.
    fixarTema(&painel, grafite);
    QVERIFY(temaAtual(&painel).escuro());
    QVERIFY(!temaAtual(&raiz).escuro());
    QCOMPARE(hex(tema::Lume::de(&painel).destaque), QStringLiteral("ffbcb4ff"));
    // The applied theme belongs to the whole application, so it is put back for the tests that
    // follow.
    aplicarTema(papel);
  }

  // One clock steps every animation: a value along its curve at the time the clock says, on
  // frames 16 ms apart; one frame timer however many run, none once they stop.
  void relogioDeAnimacao() {
    AnimacoesManuais a;
    QObject dono;
    Animacao linear(&dono, std::chrono::milliseconds(200));
    Animacao suave(&dono, std::chrono::milliseconds(180), QEasingCurve::OutCubic);
    Animacao volta(&dono, std::chrono::milliseconds(1000));
    volta.definirRepetir(true);
    int fins = 0;
    // Counts the end signals: it has to come once, however many frames run after the end.
    connect(&linear, &Animacao::terminou, &dono, [&] { ++fins; });
    linear.iniciar();
    suave.iniciar();
    volta.iniciar();
    QCOMPARE(linear.valor(), 0.0);
    // Three animations are running, but the clock has a single timer pending, the shared frame
    // timer.
    QCOMPARE(a.relogio.pendentes(), 1);
    a.avancar(96);
    // 96 / 200 = 0.48 on the straight line; the curved one is at the same moment but 96 / 180 of
    // its own way.
    QCOMPARE(linear.valor(), 0.48);
    QCOMPARE(suave.valor(), QEasingCurve(QEasingCurve::OutCubic).valueForProgress(96 / 180.0));
    a.avancar(96); // the frame at 192 ms is not the end yet
    QCOMPARE(linear.valor(), 0.96);
    // Now at 216 ms; the frame at 208 ms is the first at or past 200, so the animation ends there
    // on exactly 1.
    a.avancar(24);
    QCOMPARE(linear.valor(), 1.0);
    QVERIFY(!linear.rodando());
    QCOMPARE(fins, 1);
    QVERIFY(!suave.rodando());
    // A repeating one starts over: the frame at 1248 ms is 248 ms into its second period.
    a.avancar(1040);
    QVERIFY(std::abs(volta.valor() - 0.248) < 1e-9);
    QCOMPARE(a.relogio.pendentes(), 1);
    volta.parar();
    QCOMPARE(a.relogio.pendentes(), 0);
    // Backwards: from 1 to 0.
    linear.definirInvertida(true);
    linear.iniciar();
    QCOMPARE(linear.valor(), 1.0);
    // Frames are counted from this start, not from the old ones: the third is at 48 ms, and 1 - 48
    // / 200 = 0.76.
    a.avancar(48);
    QCOMPARE(linear.valor(), 0.76);
    // An animation destroyed while it runs leaves the clock.
    {
      Animacao curta(&dono, std::chrono::milliseconds(100));
      curta.iniciar();
    }
    // Also long enough for the backwards animation to finish, so nothing may be left pending.
    a.avancar(400);
    QCOMPARE(a.relogio.pendentes(), 0);
  }

  // The views step on the views' clock: the pulse, the voice wave and the avatar colour.
  void vistasNoRelogio() {
    AnimacoesManuais a;
    plataforma::forcarMovimentoReduzido(false);
    Pulso pulso(Qt::red);
    pulso.show();
    QVERIFY(pulso.animando());
    // The pulse takes 1600 ms to fade down to 0.35 and as long to come back: halfway at 800,
    // lowest at 1600, full again at 3200.
    a.avancar(800);
    QVERIFY(pulso.opacidade() < 1 && pulso.opacidade() > 0.35);
    a.avancar(800);
    QCOMPARE(pulso.opacidade(), 0.35);
    a.avancar(1600);
    QCOMPARE(pulso.opacidade(), 1.0);
    QVERIFY(pulso.animando());
    // Hiding the pulse stops it, so an unseen view does not keep the frame timer going.
    pulso.hide();
    QVERIFY(!pulso.animando());

    OndaVoz onda;
    onda.resize(100, 30);
    onda.show();
    onda.definirAtivo(true);
    // 720 ms is exactly 45 frames, and the wave's period is 1450 ms.
    a.avancar(720);
    QCOMPARE(onda.fase(), 720 / 1450.0);
    a.avancar(1456); // 2176 ms: 726 into the second period
    QCOMPARE(onda.fase(), 726 / 1450.0);
    onda.definirAtivo(false);
    // An inactive wave keeps its phase, so it goes on from the same shape instead of jumping back
    // to the start.
    a.avancar(320);
    QCOMPARE(onda.fase(), 726 / 1450.0);

    Avatar avatar(QStringLiteral("Ana"), {}, 20);
    avatar.resize(avatar.sizeHint());
    avatar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&avatar));
    // The avatar is already visible, so the new name does not change its colour at once: the first
    // grab still shows another colour, and 208 ms later the new one is complete.
    avatar.definirNome(QStringLiteral("Bruno Lima"));
    const QColor antes = pixel(&avatar, QPoint(5, 20));
    a.avancar(208);
    const QColor depois = pixel(&avatar, QPoint(5, 20));
    QVERIFY(antes != depois);
    QCOMPARE(hex(depois), hex(visual::corDoNome(QStringLiteral("Bruno Lima"))));
    plataforma::forcarMovimentoReduzido(std::nullopt);
    // The views are still alive here, but none of them may hold the timer: the pulse is hidden,
    // the wave inactive and the avatar's fade over.
    QCOMPARE(a.relogio.pendentes(), 0);
  }

  void entradaETransicao() {
    AnimacoesManuais relogio;
    // Animated: invisible until the first frame, then it fades in from 6 below.
    plataforma::forcarMovimentoReduzido(false);
    auto* conteudo = new QLabel(QStringLiteral("Olá"));
    Entrada e(conteudo, true);
    e.resize(200, 40);
    QCOMPARE(e.progresso(), 0.0);
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    QCOMPARE(conteudo->y(), 6);
    // Advancing by 0 moves no time but runs what is already due, which is the start of the fade.
    relogio.avancar(0); // the first frame is out: the animation starts
    relogio.avancar(96);
    QVERIFY(e.progresso() > 0 && e.progresso() < 1);
    relogio.avancar(96);
    QCOMPARE(e.progresso(), 1.0);
    QCOMPARE(conteudo->y(), 0);
    // The effect used for the fade is removed at the end; left in place, it would make each later
    // repaint go through an extra offscreen picture.
    QVERIFY(!conteudo->graphicsEffect());
    // Not animated, or under reduced motion: shown in place at once.
    Entrada parada(new QLabel(QStringLiteral("Já")), false);
    QCOMPARE(parada.progresso(), 1.0);
    plataforma::forcarMovimentoReduzido(true);
    Entrada reduzida(new QLabel(QStringLiteral("Já")), true);
    QCOMPARE(reduzida.progresso(), 1.0);

    TransicaoSuave paginas;
    auto* a = new QLabel(QStringLiteral("A"));
    auto* b = new QLabel(QStringLiteral("B"));
    paginas.addWidget(a);
    paginas.addWidget(b);
    paginas.resize(300, 200);
    paginas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&paginas));
    // Reduced motion is still forced from above, so the page is in its final place as soon as it
    // is chosen.
    paginas.setCurrentWidget(b);
    QCOMPARE(paginas.progresso(), 1.0);
    QCOMPARE(b->geometry(), paginas.contentsRect());
    plataforma::forcarMovimentoReduzido(false);
    paginas.setCurrentWidget(a);
    QVERIFY(paginas.progresso() < 1.0);
    // With motion allowed, the new page starts below its place and moves up to it.
    QVERIFY(a->y() > 0);
    relogio.avancar(100);
    QVERIFY(paginas.progresso() > 0 && paginas.progresso() < 1);
    relogio.avancar(112);
    QCOMPARE(paginas.progresso(), 1.0);
    QCOMPARE(a->geometry(), paginas.contentsRect());
    plataforma::forcarMovimentoReduzido(std::nullopt);
  }

  // A screen's own block: not in the shared rules until the screen adds it; then generated for
  // every theme (in its colours) and in the application's stylesheet at once.
  void blocoDaTela() {
    const tema::Tema papel = tema::temaDe(tema::aparencia(QStringLiteral("papel")));
    const tema::Tema oceano = tema::temaDe(tema::aparencia(QStringLiteral("oceano")));
    aplicarTema(papel);
    const QString seletor = QStringLiteral("*[tela=\"teste\"]");
    QVERIFY(!folhaDeEstilo(papel).contains(seletor));
    // The "entrada" accent rules belong to a screen's block as well, so they must not be in the
    // shared rules either.
    QVERIFY(!folhaDeEstilo(papel).contains(QStringLiteral("acento=\"entrada\"")));
    // A block is a function of theme and scale rather than fixed text, so it can be generated
    // again for any theme, even one that is not applied.
    const BlocoDeEstilo bloco = [](const tema::Tema& t, double escala) {
      return QStringLiteral("*[tela=\"teste\"] QLabel{color:%1;font-size:%2;}\n")
          .arg(folha::cor(t.lume.destaque), folha::px(20 * escala));
    };
    usarBloco(QStringLiteral("teste"), bloco);
    QVERIFY(qApp->styleSheet().contains(seletor + QStringLiteral(" QLabel{color:") +
                                        papel.lume.destaque.name()));
    // Oceano is not the applied theme, yet its sheet has the block in its own colour and at the
    // asked scale: 20 x 1.5 = 30px.
    QVERIFY(folhaDeEstilo(oceano, 1.5)
                .contains(QStringLiteral("QLabel{color:%1;font-size:30px;}")
                              .arg(oceano.lume.destaque.name())));
    // The shared rules come first, so the block refines them.
    QVERIFY(folhaDeEstilo(papel).endsWith(bloco(papel, 1)));
    // Drawn: a label inside the screen takes the block's colour.
    QWidget tela;
    // The property is set before the label is polished, because the style rules are matched
    // against it at that moment.
    tela.setProperty("tela", QStringLiteral("teste"));
    auto* l = new QLabel(QStringLiteral("Olá"), &tela);
    // Applies the stylesheet without showing the window; the rule's colour then ends up in the
    // label's palette.
    l->ensurePolished();
    QCOMPARE(hex(l->palette().color(QPalette::WindowText)), hex(papel.lume.destaque));
  }

  void textoDoTema() {
    QLabel l(QStringLiteral("Título"));
    definirTexto(&l, Texto::mancheteMedia);
    l.ensurePolished();
    // These sizes are for a text scale of 1, so a scale left over from an earlier test would
    // change them.
    QCOMPARE(l.font().pixelSize(), 28);
    QCOMPARE(l.font().weight(), QFont::Bold);
    QVERIFY(std::abs(l.font().letterSpacing() + 0.6) < 0.02);
    definirTexto(&l, Texto::corpoPequeno);
    // Changing the role of an already polished label takes effect at once, without polishing it
    // again.
    QCOMPARE(l.font().pixelSize(), 12);
    QCOMPARE(fonte(Texto::tituloGrande).weight(), QFont::DemiBold);
    QCOMPARE(familia(), QStringLiteral("Inter"));
    QVERIFY(folhaDeEstilo(temaAplicado()).contains(QStringLiteral("border-radius:12px")));
  }
};

// Creates the QApplication that widgets need and runs the slots. The moc include below is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TesteVisual)
#include "teste_visual.moc"
