// The main window at its smallest, with the sign-in screen inside as the program shows it: the
// narrow form stays whole, and a screenshot of it goes to the gallery.
#include <QCoroTask>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

#include "apoio/aguardar.h"
#include "apoio/capturas.h"
#include "apoio/contexto_teste.h"
#include "apoio/desenhos.h"
#include "apoio/servidor_teste.h"
#include "janela_windows.h"
#include "nucleo/relogio.h"
#include "plataforma/armazem.h"
#include "plataforma/bandeja.h"
#include "plataforma/cofre.h"
#include "plataforma/geometria.h"
#include "plataforma/inicio_sistema.h"
#include "plataforma/janela.h"
#include "plataforma/navegador.h"
#include "preferencias.h"
#include "sessao.h"
#include "telas/entrada.h"
#include "telas/topo.h"
#include "visual/estilo.h"

using ModoTela = EntradaTela::Modo;
// QTest stores each table cell by its metatype, so the enum is declared to Qt before addColumn and
// QFETCH use it. The macro specialises a Qt template and must stay outside any namespace.
Q_DECLARE_METATYPE(EntradaTela::Modo)

namespace {} // namespace

// Both tests build the same chain: a session on a test server, a Janela controller, and a
// ContextoTeste that ties them together for EntradaTela. The store, vault and clock are declared
// before the session that takes their addresses, so they are destroyed after it; keep that order.
class TesteJanelaMinima : public QObject {
  Q_OBJECT
private Q_SLOTS:
  // The nome column only goes into the screenshot's file name, so it must differ in each row or
  // one picture would overwrite another.
  void formularioEstreitoInteiro_data() {
    QTest::addColumn<QString>("aparencia");
    QTest::addColumn<ModoTela>("modo");
    QTest::addColumn<QString>("nome");
    QTest::newRow("papel, entrar") << "papel" << ModoTela::entrar << "claro-entrar";
    QTest::newRow("papel, criar") << "papel" << ModoTela::criar << "claro-criar";
    QTest::newRow("grafite, entrar") << "grafite" << ModoTela::entrar << "escuro-entrar";
    QTest::newRow("meia-noite, recuperar")
        << "meia-noite" << ModoTela::recuperar << "meia-noite-recuperar";
  }
  // The window as the host hands it over, with the real window manager, shrunk as far as it
  // goes: the form keeps its narrow layout, every control whole across, scrolling only down.
  void formularioEstreitoInteiro() {
    QFETCH(QString, aparencia);
    QFETCH(ModoTela, modo);
    QFETCH(QString, nome);
    visual::aplicarTema(tema::temaDe(tema::aparencia(aparencia)));
    apoio::ServidorTeste servidor;
    plataforma::ArmazemMemoria armazem;
    plataforma::CofreMemoria cofre;
    nucleo::RelogioManual relogio;
    Preferencias prefs(&armazem);
    Sessao sessao(&armazem, &cofre, servidor.url().toString(), &relogio, nullptr);
    teste::aguardar(sessao.abrir());
    std::unique_ptr<QWidget> janela(new QWidget);
    auto* coluna = new QVBoxLayout(janela.get());
    // With no margins the screen gets the window's full width, so the checks below measure the
    // narrowest space it can be given.
    coluna->setContentsMargins(0, 0, 0, 0);
    Janela::Plataforma p;
    // This manager works on the real widget, so the size compared below is one a window actually
    // took.
    p.janela = std::make_unique<plataforma::GerenciadorJanelaQt>(janela.get());
    p.bandeja = std::make_unique<plataforma::BandejaMemoria>();
    p.inicio = std::make_unique<plataforma::InicioSistemaMemoria>();
    auto* controlador = new Janela(prefs, std::move(p), relogio, janela.get());
    controlador->iniciar({});
    apoio::ContextoTeste ctx(sessao, prefs, relogio, nullptr, controlador);
    auto* tela = new EntradaTela(ctx.contexto);
    // The layout belongs to the window, so adding the screen makes it the window's child, and it
    // is deleted with the window.
    coluna->addWidget(tela);
    janela->show();
    QVERIFY(QTest::qWaitForWindowExposed(janela.get()));
    tela->trocar(modo);
    // The request is narrower than the 280 pixels a single field needs, so the comparison below
    // passes only if a minimum size stops the shrinking.
    janela->resize(120, 90);
    // Delivers pending resize and layout events, so the geometry read next is current.
    QCoreApplication::processEvents();
    QCOMPARE(janela->size(), plataforma::kTamanhoMinimo);
    QVERIFY(!tela->comPainel());

    auto* rolagem = tela->findChild<QScrollArea*>(QStringLiteral("rolagem"));
    QVERIFY(rolagem);
    // A hidden bar does not prove that the content fits, since a scroll area can have its bar
    // switched off. The loop below therefore measures the controls themselves.
    QVERIFY(!rolagem->horizontalScrollBar()->isVisible());
    const QRect vista = rolagem->viewport()->rect();
    int controles = 0;
    for (QWidget* w : rolagem->widget()->findChildren<QWidget*>()) {
      // Asks whether the control would show inside the form, so controls hidden in this mode are
      // skipped while those merely scrolled out of view still count.
      if (!w->isVisibleTo(rolagem->widget())) continue;
      if (!qobject_cast<QLineEdit*>(w) && !qobject_cast<QPushButton*>(w)) continue;
      ++controles;
      // QRect::right() is left plus width minus one on both sides of the comparison. In a viewport
      // 320 wide the limit is 319: a control at x 20 may be 300 wide, not 301. Vertical edges are
      // not compared, because scrolling down is allowed.
      const QRect r(w->mapTo(rolagem->viewport(), QPoint()), w->size());
      QVERIFY2(r.left() >= vista.left() && r.right() <= vista.right(), qPrintable(w->objectName()));
      // A field squeezed to fit would pass the edge check, so its width has a floor as well.
      if (qobject_cast<QLineEdit*>(w)) QVERIFY2(w->width() >= 280, qPrintable(w->objectName()));
    }
    // Without this count, a form where no control was found would pass with nothing measured.
    QVERIFY(controles >= 2);
    QVERIFY(apoio::esperarDesenhos(janela.get()));
    QVERIFY(janela->grab().save(apoio::pastaDeCapturas() + QStringLiteral("/janela-minima-") +
                                nome + QStringLiteral(".png")));
  }

  // The bar that names the program looks the same signed out and signed in.
  void tituloIgualNaEntradaENoInicio() {
    visual::aplicarTema(tema::temaDe(tema::aparencia(QStringLiteral("grafite"))));
    apoio::ServidorTeste servidor;
    plataforma::ArmazemMemoria armazem;
    plataforma::CofreMemoria cofre;
    nucleo::RelogioManual relogio;
    Preferencias prefs(&armazem);
    Sessao sessao(&armazem, &cofre, servidor.url().toString(), &relogio, nullptr);
    teste::aguardar(sessao.abrir());
    Janela::Plataforma p;
    p.janela = std::make_unique<plataforma::GerenciadorJanelaMemoria>();
    p.bandeja = std::make_unique<plataforma::BandejaMemoria>();
    p.inicio = std::make_unique<plataforma::InicioSistemaMemoria>();
    Janela controlador(prefs, std::move(p), relogio);
    controlador.iniciar({});
    apoio::ContextoTeste ctx(sessao, prefs, relogio, nullptr, &controlador);
    EntradaTela entrada(ctx.contexto);
    QWidget inicio;
    auto* coluna = new QVBoxLayout(&inicio);
    coluna->addWidget(topo(&inicio, &controlador, QStringLiteral("Corvale Enterprise")));
    // Showing a widget polishes it, and the style may change its font and palette then, so both
    // are shown before the labels are read.
    entrada.show();
    inicio.show();
    auto* a = entrada.findChild<QLabel*>(QStringLiteral("titulo"));
    auto* b = inicio.findChild<QLabel*>(QStringLiteral("titulo"));
    QVERIFY(a && b);
    // QFontInfo gives the font really in use after matching, and a pixel size even where the font
    // was set in points.
    const QFontInfo fa(a->font()), fb(b->font());
    QCOMPARE(fa.family(), fb.family());
    QCOMPARE(fa.pixelSize(), fb.pixelSize());
    QCOMPARE(fa.weight(), fb.weight());
    QCOMPARE(a->palette().color(QPalette::WindowText), b->palette().color(QPalette::WindowText));
  }
};

QTEST_MAIN(TesteJanelaMinima)
#include "teste_janela_minima.moc"
