// The top bar: its height, the window buttons for the theme's brightness, the drag region, the
// back arrow and the title, with and without a window controller. Screenshots go to
// $CORVALE_CAPTURAS.
#include <QAbstractButton>
#include <QCoroTask>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include "apoio/capturas.h"
#include "janela_windows.h"
#include "nucleo/relogio.h"
#include "plataforma/armazem.h"
#include "plataforma/bandeja.h"
#include "plataforma/inicio_sistema.h"
#include "plataforma/janela.h"
#include "preferencias.h"
#include "telas/topo.h"
#include "visual/estilo.h"

namespace {

// The application's real look, light ("papel") or dark ("grafite").
void aplicar(bool escuro) {
  // The theme belongs to the whole application, so it outlasts the test that sets it. Tela applies
  // its own before building the bar, which keeps the tests independent of their order.
  visual::aplicarTema(
      tema::temaDe(tema::aparencia(escuro ? QStringLiteral("grafite") : QStringLiteral("papel"))));
}

// A window controller over in-memory parts. While it lives it is the one that Janela::atual()
// returns, so the test without a controller must not have one of these in scope.
struct Controlador {
  Controlador() {
    // Stored before the controller starts: with this choice the close button ends the window,
    // which comControlador checks through "destruida".
    QCoro::waitFor(prefs.definirJanela({std::nullopt, AoFechar::fechar, std::nullopt}));
    Janela::Plataforma p;
    // The assignment inside the call keeps a raw pointer to the window before its ownership moves
    // on. The controller owns it afterwards; the tests read from it the drags, menus and states it
    // recorded.
    p.janela.reset(janela = new plataforma::GerenciadorJanelaMemoria);
    p.bandeja = std::make_unique<plataforma::BandejaMemoria>();
    p.inicio = std::make_unique<plataforma::InicioSistemaMemoria>();
    controlador = std::make_unique<Janela>(prefs, std::move(p), relogio);
    controlador->iniciar({});
  }
  // The controller is declared last and so is destroyed first, before the clock and the
  // preferences it was built with.
  plataforma::ArmazemMemoria armazem;
  Preferencias prefs{&armazem};
  nucleo::RelogioManual relogio;
  plataforma::GerenciadorJanelaMemoria* janela;
  std::unique_ptr<Janela> controlador;
};

// A screen with the bar on top and some content under it.
struct Tela {
  // Applies the theme first, so that the bar is built in the right colours, and waits until the
  // window is exposed, as geometry and pictures mean little before that. With no margins the bar
  // spans the full width, which the checks of the right edge rely on.
  Tela(Janela* janela, const QString& titulo, OpcoesTopo opcoes, bool escuro, int largura = 900) {
    aplicar(escuro);
    tela.resize(largura, 140);
    auto* coluna = new QVBoxLayout(&tela);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);
    barra = topo(&tela, janela, titulo, std::move(opcoes));
    coluna->addWidget(barra);
    coluna->addStretch(1);
    tela.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tela));
  }
  // Held by value: the layout, the bar and its buttons are children of this widget and go with it,
  // so the pointers taken by a test are good only while the Tela lives.
  QWidget tela;
  QWidget* barra = nullptr;
};

// Draws the widget into an image and fails the test if the file cannot be written.
void salvar(QWidget* w, const QString& nome) {
  QVERIFY(w->grab().save(apoio::captura(nome)));
}

// Delivers one mouse event straight to the widget, before returning. "botao" is the button that
// changed, so none for a move, and "botoes" are those held down. The global position is worked out
// from the widget, which lets a test compare where a menu opened.
void enviar(QWidget* alvo, QEvent::Type tipo, QPoint pos, Qt::MouseButton botao,
            Qt::MouseButtons botoes) {
  QMouseEvent e(tipo, QPointF(pos), QPointF(alvo->mapToGlobal(pos)), botao, botoes, Qt::NoModifier);
  QApplication::sendEvent(alvo, &e);
}

// The button has no parent yet; it is handed to the bar through the options and is found among the
// bar's children afterwards.
QToolButton* acao(const QString& texto) {
  auto* b = new QToolButton;
  b->setText(texto);
  b->setAutoRaise(true);
  return b;
}

} // namespace

class TesteTopo : public QObject {
  Q_OBJECT

private Q_SLOTS:
  // Dimmed while another window is active; back to full strength as soon as this one is
  // active again, without waiting for the pointer to pass over each button.
  void botoesVoltamAoReativarAJanela() {
    Controlador c;
    Tela t(c.controlador.get(), QStringLiteral("Corvale Enterprise"), {}, false);
    QWidget outra;
    outra.resize(200, 100);
    outra.show();
    QVERIFY(QTest::qWaitForWindowExposed(&outra));
    const auto botoes = t.barra->findChildren<QAbstractButton*>();
    // With no actions and no back arrow, the three window buttons are the only ones in the bar.
    QCOMPARE(botoes.size(), 3);
    // Which buttons were painted since the last look.
    struct Pinturas : QObject {
      // A set, so several paints of one button count once and a size of 3 means that all three
      // were drawn.
      QSet<QObject*> pintados;
      bool eventFilter(QObject* alvo, QEvent* e) override {
        if (e->type() == QEvent::Paint) pintados.insert(alvo);
        return false;
      }
    } pinturas;
    for (auto* b : botoes) b->installEventFilter(&pinturas);

    // The window is made active first so that activating the other one is a real change, which is
    // what dims the buttons.
    t.tela.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&t.tela));
    outra.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&outra));
    QTRY_COMPARE_WITH_TIMEOUT(pinturas.pintados.size(), 3, 2000);
    // Lets late paints of the dimming arrive before the set is emptied. One left over would
    // otherwise count as the repaint that the second half waits for.
    QCoreApplication::processEvents();
    pinturas.pintados.clear();
    t.tela.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&t.tela));
    QTRY_COMPARE_WITH_TIMEOUT(pinturas.pintados.size(), 3, 2000);
  }

  void comControlador_data() {
    QTest::addColumn<bool>("escuro");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }
  void comControlador() {
    QFETCH(bool, escuro);
    Controlador c;
    bool voltou = false;
    OpcoesTopo opcoes;
    opcoes.actions = {acao(QStringLiteral("Tela cheia")), acao(QStringLiteral("Perfil"))};
    // The flag is declared before the Tela, so it outlives the bar that keeps this callback.
    opcoes.voltar = [&voltou] { voltou = true; };
    Tela t(c.controlador.get(), QStringLiteral("Configurações"), std::move(opcoes), escuro);

    // The bar has this height with a window controller; without one it is kAlturaTopoPadrao, as
    // semControlador checks.
    QCOMPARE(t.barra->height(), kAlturaTopo);
    auto* minimizar = t.barra->findChild<QAbstractButton*>(QStringLiteral("minimizar"));
    auto* maximizar = t.barra->findChild<QAbstractButton*>(QStringLiteral("maximizar"));
    auto* fechar = t.barra->findChild<QAbstractButton*>(QStringLiteral("fechar"));
    QVERIFY(minimizar && maximizar && fechar);
    // The box of the buttons: 164 x 48 at the right end of the bar, after the actions.
    QWidget* caixa = fechar->parentWidget();
    QCOMPARE(caixa->size(), QSize(164, 48));
    // QRect::right() is the last pixel inside, left + width - 1, hence the -1 in the checks of the
    // right edge.
    QCOMPARE(caixa->geometry().right(), t.barra->width() - 1);
    QCOMPARE(fechar->geometry().right(), caixa->width() - 1);
    auto* perfil = t.barra->findChildren<QToolButton*>().last();
    QVERIFY(perfil->geometry().right() < caixa->geometry().left());
    QCOMPARE(minimizar->toolTip(), QStringLiteral("Minimizar"));
    QCOMPARE(maximizar->toolTip(), QStringLiteral("Maximizar"));
    QCOMPARE(fechar->toolTip(), QStringLiteral("Fechar"));

    auto* titulo = t.barra->findChild<QLabel*>(QStringLiteral("titulo"));
    QCOMPARE(titulo->text(), QStringLiteral("Configurações"));
    auto* voltar = t.barra->findChild<QToolButton*>(QStringLiteral("voltar"));
    QVERIFY(voltar);
    QVERIFY(voltar->geometry().right() < titulo->geometry().left());

    // At rest (nothing focused), with the pointer over the close button.
    if (QWidget* foco = QApplication::focusWidget()) foco->clearFocus();
    // Gives the button its hovered look without moving a pointer, whose real position would make
    // the picture vary. It is taken back right after the picture.
    fechar->setAttribute(Qt::WA_UnderMouse, true);
    salvar(&t.tela, escuro ? QStringLiteral("topo_escuro") : QStringLiteral("topo_claro"));
    fechar->setAttribute(Qt::WA_UnderMouse, false);

    QTest::mouseClick(voltar, Qt::LeftButton);
    QVERIFY(voltou);
    // One button for both directions: the first click maximises and changes the tooltip to
    // "Restaurar", the second undoes it.
    QTest::mouseClick(maximizar, Qt::LeftButton);
    QVERIFY(c.janela->maximizada_);
    QCOMPARE(maximizar->toolTip(), QStringLiteral("Restaurar"));
    QTest::mouseClick(maximizar, Qt::LeftButton);
    QVERIFY(!c.janela->maximizada_);
    QTest::mouseClick(minimizar, Qt::LeftButton);
    QVERIFY(c.janela->minimizada_);
    // The close button is the window's close request: here the behaviour is to quit.
    QTest::mouseClick(fechar, Qt::LeftButton);
    QVERIFY(c.janela->destruida);
  }

  void aBarraMoveAJanela() {
    Controlador c;
    Tela t(c.controlador.get(), QStringLiteral("Corvale Enterprise"), {}, false);
    auto* titulo = t.barra->findChild<QLabel*>(QStringLiteral("titulo"));

    // A click is not a drag.
    enviar(titulo, QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton, Qt::LeftButton);
    // One pixel is less than the distance at which Qt takes a press and move for a drag. The 40
    // pixels used below are well past it.
    enviar(titulo, QEvent::MouseMove, {21, 20}, Qt::NoButton, Qt::LeftButton);
    enviar(titulo, QEvent::MouseButtonRelease, {21, 20}, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(c.janela->arrastos, 0);
    // A drag from the title (which takes no mouse of its own) or from the bar moves the window.
    enviar(titulo, QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton, Qt::LeftButton);
    enviar(titulo, QEvent::MouseMove, {60, 24}, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(c.janela->arrastos, 1);
    // Moving on within the same gesture must not start a second drag, so the count stays at 1
    // until there is a new press.
    enviar(titulo, QEvent::MouseMove, {80, 24}, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(c.janela->arrastos, 1);
    enviar(t.barra, QEvent::MouseButtonPress, {400, 10}, Qt::LeftButton, Qt::LeftButton);
    enviar(t.barra, QEvent::MouseMove, {440, 10}, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(c.janela->arrastos, 2);

    // A double click on the bar toggles between maximised and normal, like the maximise button.
    enviar(t.barra, QEvent::MouseButtonDblClick, {400, 10}, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(c.janela->maximizada_);
    enviar(t.barra, QEvent::MouseButtonDblClick, {400, 10}, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(!c.janela->maximizada_);

    // The window menu opens on the press of the right button, at the pointer's position on the
    // whole desktop and not in the bar.
    enviar(t.barra, QEvent::MouseButtonPress, {400, 10}, Qt::RightButton, Qt::RightButton);
    QCOMPARE(c.janela->menus.size(), 1);
    QCOMPARE(c.janela->menus[0], t.barra->mapToGlobal(QPoint(400, 10)));

    // Buttons in the bar keep their clicks.
    auto* fechar = t.barra->findChild<QAbstractButton*>(QStringLiteral("fechar"));
    enviar(fechar, QEvent::MouseButtonDblClick, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(!c.janela->maximizada_);
  }

  void trocarDeTemaRedesenhaOsBotoes() {
    Controlador c;
    Tela t(c.controlador.get(), QStringLiteral("Corvale Enterprise"), {}, false);
    auto* antes = t.barra->findChild<QAbstractButton*>(QStringLiteral("fechar"));
    aplicar(true);
    QApplication::processEvents();
    // The old buttons are deleted later, through the event queue, and processEvents() does not
    // deliver such deletions here. Without this line the bar could still hold the old "fechar"
    // beside the new one, and the count of 1 would fail.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* depois = t.barra->findChild<QAbstractButton*>(QStringLiteral("fechar"));
    QVERIFY(depois);
    // The old button may already be gone, so only the addresses are compared and "antes" is not
    // followed.
    QVERIFY(depois != antes);
    QCOMPARE(t.barra->findChildren<QAbstractButton*>(QStringLiteral("fechar")).size(), 1);
    QCOMPARE(depois->parentWidget()->geometry().right(), t.barra->width() - 1);
    salvar(&t.tela, QStringLiteral("topo_trocado_para_escuro"));
    aplicar(false);
  }

  void semControlador() {
    // The controllers of other tests have to be out of the way: a published one would be a window
    // to draw buttons for.
    QVERIFY(!Janela::atual());
    Tela t(nullptr, QStringLiteral("Corvale Enterprise"), {}, false);
    QCOMPARE(t.barra->height(), kAlturaTopoPadrao);
    QVERIFY(!t.barra->findChild<QAbstractButton*>(QStringLiteral("fechar")));
    QVERIFY(!t.barra->property("corvaleAreaMovel").toBool());
    salvar(&t.tela, QStringLiteral("topo_sem_janela"));
  }

  // The arrow needs both: leave to imply it and a way back. With either missing, no "voltar"
  // button is created at all.
  void setaDeVoltar_data() {
    QTest::addColumn<bool>("implicar");
    QTest::addColumn<bool>("podeVoltar");
    QTest::addColumn<bool>("seta");
    QTest::newRow("can go back") << true << true << true;
    QTest::newRow("not implied") << false << true << false;
    QTest::newRow("cannot go back") << true << false << false;
  }
  void setaDeVoltar() {
    QFETCH(bool, implicar);
    QFETCH(bool, podeVoltar);
    QFETCH(bool, seta);
    OpcoesTopo opcoes;
    opcoes.automaticallyImplyLeading = implicar;
    // Left empty, the callback itself says that there is nowhere to go back to.
    if (podeVoltar) opcoes.voltar = [] {};
    Tela t(nullptr, QStringLiteral("Configurações"), std::move(opcoes), false);
    QCOMPARE(t.barra->findChild<QToolButton*>(QStringLiteral("voltar")) != nullptr, seta);
  }

  void tituloLongoTerminaEmReticencias() {
    Controlador c;
    const QString longo =
        QStringLiteral("Reunião semanal de planejamento do time de produto · abc-defg-hij");
    OpcoesTopo opcoes;
    opcoes.actions = {acao(QStringLiteral("Copiar link de convite"))};
    // At 520 pixels the action and the window buttons leave too little room for the whole title.
    Tela t(c.controlador.get(), longo, std::move(opcoes), true, 520);
    auto* titulo = t.barra->findChild<QLabel*>(QStringLiteral("titulo"));
    // U+2026 is the single ellipsis character. The label holds the shortened text, so the full
    // title has to stay reachable through the tooltip and the accessible name.
    QVERIFY(titulo->text().endsWith(QChar(0x2026)));
    QCOMPARE(titulo->toolTip(), longo);
    QCOMPARE(titulo->accessibleName(), longo);
    salvar(&t.tela, QStringLiteral("topo_estreito"));
  }

  void tituloPodeSerUmWidget() {
    auto* lista = new QLabel(QStringLiteral("Seções"));
    QWidget tela;
    QWidget* barra = topo(&tela, nullptr, lista, {});
    // The bar takes over a title given as a widget, which therefore goes with the bar and needs no
    // delete here.
    QCOMPARE(lista->parentWidget(), barra);
  }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TesteTopo)
#include "teste_topo.moc"
