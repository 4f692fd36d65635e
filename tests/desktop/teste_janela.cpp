// The window controller: close behaviours, the tray and its menu, the hide after an automatic
// start, and start with the system following the preference.
#include <QCoroTask>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "janela_windows.h"
#include "marca.h"
#include "nucleo/relogio.h"
#include "plataforma/armazem.h"
#include "plataforma/bandeja.h"
#include "plataforma/geometria.h"
#include "plataforma/inicio_sistema.h"
#include "plataforma/janela.h"
#include "preferencias.h"
#include "tema.h"

using namespace std::chrono_literals;
using plataforma::InicioSistema;

Q_DECLARE_METATYPE(AoFechar)
Q_DECLARE_METATYPE(std::optional<QRect>)

namespace {

struct Cenario {
  explicit Cenario(AoFechar fechar = AoFechar::bandeja, bool comWindows = false,
                   bool minimizado = false) {
    QCoro::waitFor(prefs.definirJanela({comWindows, fechar, minimizado}));
    Janela::Plataforma p;
    p.janela.reset(janela = new plataforma::GerenciadorJanelaMemoria);
    p.bandeja.reset(bandeja = new plataforma::BandejaMemoria);
    p.inicio.reset(inicio = new plataforma::InicioSistemaMemoria);
    p.programa = QStringLiteral("/opt/corvale/corvale_enterprise");
    controlador = std::make_unique<Janela>(prefs, std::move(p), relogio);
  }

  void definirFechar(AoFechar f) {
    QCoro::waitFor(prefs.definirJanela({std::nullopt, f, std::nullopt}));
  }

  plataforma::ArmazemMemoria armazem;
  Preferencias prefs{&armazem};
  nucleo::RelogioManual relogio;
  plataforma::GerenciadorJanelaMemoria* janela;
  plataforma::BandejaMemoria* bandeja;
  plataforma::InicioSistemaMemoria* inicio;
  std::unique_ptr<Janela> controlador;
};

} // namespace

class TesteJanela : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void iniciarTiraAMolduraEPublica() {
    QVERIFY(!Janela::atual());
    {
      Cenario c;
      c.controlador->iniciar({});
      QCOMPARE(Janela::atual(), c.controlador.get());
      QVERIFY(c.janela->semMoldura_);
      QVERIFY(c.janela->impedindo);
    }
    QVERIFY(!Janela::atual());
  }

  void fecharEncerraSemBandeja() {
    Cenario c(AoFechar::fechar);
    c.controlador->iniciar({});
    QVERIFY(!c.bandeja->visivel());
    c.janela->pedirFechar();
    QVERIFY(c.janela->destruida);
    QVERIFY(!c.janela->impedindo);
    QVERIFY(!c.bandeja->visivel());
    QCOMPARE(c.bandeja->mostradas, 0);
  }

  void minimizarSoMinimiza() {
    Cenario c(AoFechar::minimizar);
    c.controlador->iniciar({});
    c.janela->pedirFechar();
    QVERIFY(c.janela->minimizada_);
    QVERIFY(c.janela->visivel_);
    QVERIFY(!c.janela->destruida);
    QVERIFY(!c.bandeja->visivel());
  }

  void bandejaEscondeEMantemOIcone() {
    Cenario c(AoFechar::bandeja);
    c.controlador->iniciar({});
    // The tray is there from the start, with its tooltip and menu.
    QVERIFY(c.bandeja->visivel());
    QVERIFY(c.controlador->bandejaAtiva());
    QCOMPARE(c.bandeja->dica, QStringLiteral("Corvale Enterprise"));
    QVERIFY(!c.bandeja->icone.isNull());
    QCOMPARE(c.bandeja->menu.size(), 3);
    QCOMPARE(c.bandeja->menu[0].chave, QStringLiteral("abrir"));
    QCOMPARE(c.bandeja->menu[0].rotulo, QStringLiteral("Abrir Corvale Enterprise"));
    QVERIFY(c.bandeja->menu[1].chave.isEmpty());
    QCOMPARE(c.bandeja->menu[2].chave, QStringLiteral("sair"));
    QCOMPARE(c.bandeja->menu[2].rotulo, QStringLiteral("Sair"));

    c.janela->pedirFechar();
    QVERIFY(!c.janela->visivel_);
    QVERIFY(!c.janela->destruida);
    QVERIFY(c.bandeja->visivel());
    QCOMPARE(c.bandeja->mostradas, 1); // created once
  }

  // Unread messages put a red dot on the tray icon; reading them takes it away.
  void naoLidasMarcamOIconeDaBandeja() {
    Cenario c(AoFechar::bandeja);
    c.controlador->iniciar({});
    const auto corDoCanto = [&c] {
      const QImage img = c.bandeja->icone.pixmap(32, 32).toImage();
      return img.pixelColor(img.width() - 7, 6);
    };
    const QColor antes = corDoCanto();
    c.controlador->definirNaoLidas(3);
    QCOMPARE(c.bandeja->mostradas, 2);
    QCOMPARE(corDoCanto(), QColor::fromRgba(tema::cor::pontoNaoLidas));
    c.controlador->definirNaoLidas(5); // still unread: nothing to redraw
    QCOMPARE(c.bandeja->mostradas, 2);
    c.controlador->definirNaoLidas(0);
    QCOMPARE(c.bandeja->mostradas, 3);
    QCOMPARE(corDoCanto(), antes);
  }

  void cliqueNaBandejaMostraRestauraEFoca() {
    Cenario c(AoFechar::bandeja);
    c.controlador->iniciar({});
    c.janela->minimizar();
    c.janela->pedirFechar();
    QVERIFY(!c.janela->visivel_);
    c.bandeja->clicar();
    QVERIFY(c.janela->visivel_);
    QVERIFY(!c.janela->minimizada_);
    QVERIFY(c.janela->focada);
  }

  void abrirNoMenuMostra() {
    Cenario c(AoFechar::bandeja);
    c.controlador->iniciar({});
    c.janela->pedirFechar();
    c.bandeja->escolher(QStringLiteral("abrir"));
    QVERIFY(c.janela->visivel_);
    QVERIFY(c.janela->focada);
    QVERIFY(!c.janela->destruida);
  }

  void sairNoMenuEncerraMesmoEmBandeja() {
    Cenario c(AoFechar::bandeja);
    c.controlador->iniciar({});
    c.janela->pedirFechar();
    c.bandeja->escolher(QStringLiteral("sair"));
    QVERIFY(c.janela->destruida);
    QVERIFY(!c.janela->impedindo);
    QVERIFY(!c.bandeja->visivel());
    QVERIFY(!c.controlador->bandejaAtiva());
  }

  void trocarOComportamentoMudaABandejaNaHora() {
    Cenario c(AoFechar::bandeja);
    c.controlador->iniciar({});
    QVERIFY(c.bandeja->visivel());
    c.definirFechar(AoFechar::minimizar);
    c.controlador->aplicarFechar();
    QVERIFY(!c.bandeja->visivel());
    QVERIFY(!c.controlador->bandejaAtiva());
    c.definirFechar(AoFechar::bandeja);
    c.controlador->aplicarFechar();
    QVERIFY(c.bandeja->visivel());
    c.definirFechar(AoFechar::fechar);
    c.controlador->aplicarFechar();
    QVERIFY(!c.bandeja->visivel());
    c.janela->pedirFechar();
    QVERIFY(c.janela->destruida);
  }

  void restaurarPreferenciasNaoMexeNaBandeja() {
    // Restored to bandeja while the tray is absent: it appears at the next close, not before.
    Cenario c(AoFechar::minimizar);
    c.controlador->iniciar({});
    QCoro::waitFor(c.prefs.restaurar());
    QCOMPARE(c.prefs.fechar(), AoFechar::bandeja);
    QVERIFY(!c.bandeja->visivel());
    c.janela->pedirFechar();
    QVERIFY(c.bandeja->visivel());
    QVERIFY(!c.janela->visivel_);
  }

  void semBandejaFecharEncerra_data() {
    QTest::addColumn<bool>("disponivel");
    QTest::addColumn<bool>("falhar");
    QTest::newRow("desktop without a tray") << false << false;
    QTest::newRow("tray fails") << true << true;
  }
  void semBandejaFecharEncerra() {
    // Hiding would leave nothing to bring the window back, and minimising would leave nothing
    // that quits: closing quits as "fechar" does.
    QFETCH(bool, disponivel);
    QFETCH(bool, falhar);
    Cenario c(AoFechar::bandeja);
    c.bandeja->disponivel_ = disponivel;
    c.bandeja->falhar = falhar;
    c.controlador->iniciar({});
    QVERIFY(!c.controlador->bandejaAtiva());
    c.janela->pedirFechar();
    QVERIFY(c.janela->destruida);
    QVERIFY(!c.janela->impedindo);
    QVERIFY(c.bandeja->mensagens.isEmpty());
  }

  void falhaDaBandejaTentaDeNovo() {
    Cenario c(AoFechar::bandeja);
    c.bandeja->falhar = true;
    c.controlador->iniciar({});
    QVERIFY(!c.controlador->bandejaAtiva());
    c.bandeja->falhar = false;
    c.janela->pedirFechar();
    QVERIFY(c.controlador->bandejaAtiva());
    QVERIFY(!c.janela->visivel_);
    QVERIFY(!c.janela->destruida);
  }

  void primeiraIdaParaABandejaAvisaUmaVez() {
    Cenario c(AoFechar::bandeja);
    c.controlador->iniciar({});
    c.janela->pedirFechar();
    QCOMPARE(c.bandeja->mensagens.size(), 1);
    QVERIFY(c.bandeja->mensagens[0].startsWith(QStringLiteral("Corvale Enterprise\n")));
    QVERIFY(c.bandeja->mensagens[0].contains(QStringLiteral("“Sair”")));
    c.bandeja->clicar();
    c.janela->pedirFechar();
    QCOMPARE(c.bandeja->mensagens.size(), 1);

    // Once per install: a later start on the same store stays quiet.
    c.controlador.reset();
    Janela::Plataforma p;
    auto* janela = new plataforma::GerenciadorJanelaMemoria;
    auto* bandeja = new plataforma::BandejaMemoria;
    p.janela.reset(janela);
    p.bandeja.reset(bandeja);
    p.inicio = std::make_unique<plataforma::InicioSistemaMemoria>();
    Preferencias outra(&c.armazem);
    Janela depois(outra, std::move(p), c.relogio);
    depois.iniciar({});
    janela->pedirFechar();
    QVERIFY(!janela->visivel_);
    QVERIFY(bandeja->mensagens.isEmpty());
  }

  void avisoNaoGravadoNaoSeRepeteNaMesmaExecucao() {
    Cenario c(AoFechar::bandeja);
    c.armazem.falharGravacoes = true;
    c.controlador->iniciar({});
    c.janela->pedirFechar();
    c.bandeja->clicar();
    c.janela->pedirFechar();
    QCOMPARE(c.bandeja->mensagens.size(), 1);
  }

  void minimizarNaoAvisa() {
    Cenario c(AoFechar::minimizar);
    c.controlador->iniciar({});
    c.janela->pedirFechar();
    QVERIFY(c.bandeja->mensagens.isEmpty());
  }

  void ctrlQEncerra_data() {
    QTest::addColumn<AoFechar>("fechar");
    QTest::newRow("bandeja") << AoFechar::bandeja;
    QTest::newRow("minimizar") << AoFechar::minimizar;
    QTest::newRow("fechar") << AoFechar::fechar;
  }
  void ctrlQEncerra() {
    QFETCH(AoFechar, fechar);
    Cenario c(fechar);
    c.controlador->iniciar({});
    c.janela->pedirSair();
    QVERIFY(c.janela->destruida);
    QVERIFY(!c.bandeja->visivel());
  }

  void inicioAutomatico_data() {
    QTest::addColumn<QStringList>("argumentos");
    QTest::addColumn<bool>("minimizado");
    QTest::addColumn<AoFechar>("fechar");
    QTest::addColumn<bool>("comBandeja");
    QTest::addColumn<bool>("visivel");
    QTest::addColumn<bool>("minimizada");
    const QStringList automatico{QStringLiteral("--inicio-automatico")};
    QTest::newRow("automatic, hidden, tray")
        << automatico << true << AoFechar::bandeja << true << false << false;
    QTest::newRow("automatic, hidden, minimise")
        << automatico << true << AoFechar::minimizar << true << true << true;
    QTest::newRow("automatic, hidden, quit")
        << automatico << true << AoFechar::fechar << true << true << true;
    // Out of the way, never quit: minimised where no tray brings it back.
    QTest::newRow("automatic, hidden, tray, none there")
        << automatico << true << AoFechar::bandeja << false << true << true;
    QTest::newRow("automatic, shown")
        << automatico << false << AoFechar::bandeja << true << true << false;
    QTest::newRow("by hand, hidden")
        << QStringList{} << true << AoFechar::bandeja << true << true << false;
    QTest::newRow("other arguments") << QStringList{QStringLiteral("--inicio")} << true
                                     << AoFechar::bandeja << true << true << false;
  }
  void inicioAutomatico() {
    QFETCH(QStringList, argumentos);
    QFETCH(bool, minimizado);
    QFETCH(AoFechar, fechar);
    QFETCH(bool, comBandeja);
    QFETCH(bool, visivel);
    QFETCH(bool, minimizada);
    Cenario c(fechar, false, minimizado);
    c.bandeja->disponivel_ = comBandeja;
    c.controlador->iniciar(argumentos);
    // Start-up does not wait: the window is still as it was until 300 ms have passed.
    c.relogio.avancar(299ms);
    QVERIFY(c.janela->visivel_);
    QVERIFY(!c.janela->minimizada_);
    c.relogio.avancar(1ms);
    QCOMPARE(c.janela->visivel_, visivel);
    QCOMPARE(c.janela->minimizada_, minimizada);
    c.relogio.avancar(10s);
    QCOMPARE(c.janela->visivel_, visivel);
    QCOMPARE(c.relogio.pendentes(), 0);
  }

  void inicioComOSistemaSegueAPreferencia_data() {
    QTest::addColumn<bool>("comWindows");
    QTest::addColumn<InicioSistema::Estado>("antes");
    QTest::addColumn<InicioSistema::Estado>("depois");
    QTest::addColumn<int>("ativacoes");
    QTest::addColumn<int>("desativacoes");
    using E = InicioSistema::Estado;
    QTest::newRow("on, absent") << true << E::ausente << E::atual << 1 << 0;
    QTest::newRow("on, already") << true << E::atual << E::atual << 0 << 0;
    QTest::newRow("on, other copy") << true << E::outro << E::atual << 1 << 0;
    QTest::newRow("off, present") << false << E::atual << E::ausente << 0 << 1;
    QTest::newRow("off, other copy") << false << E::outro << E::ausente << 0 << 1;
    QTest::newRow("off, absent") << false << E::ausente << E::ausente << 0 << 0;
  }
  void inicioComOSistemaSegueAPreferencia() {
    QFETCH(bool, comWindows);
    QFETCH(InicioSistema::Estado, antes);
    QFETCH(InicioSistema::Estado, depois);
    QFETCH(int, ativacoes);
    QFETCH(int, desativacoes);
    Cenario c(AoFechar::bandeja, comWindows);
    c.inicio->estado = antes;
    c.controlador->iniciar({});
    QCOMPARE(c.inicio->programa, QStringLiteral("/opt/corvale/corvale_enterprise"));
    QCOMPARE(c.inicio->argumentos, QStringList{QStringLiteral("--inicio-automatico")});
    QCOMPARE(c.inicio->estado, depois);
    QCOMPARE(c.inicio->ativacoes, ativacoes);
    QCOMPARE(c.inicio->desativacoes, desativacoes);
  }

  void aplicarInicioDepoisDeMudarAPreferencia() {
    Cenario c;
    c.controlador->iniciar({});
    QCOMPARE(c.inicio->estado, InicioSistema::Estado::ausente);
    QCoro::waitFor(c.prefs.definirJanela({true, std::nullopt, std::nullopt}));
    c.controlador->aplicarInicio();
    QCOMPARE(c.inicio->estado, InicioSistema::Estado::atual);
    QCoro::waitFor(c.prefs.definirJanela({false, std::nullopt, std::nullopt}));
    c.controlador->aplicarInicio();
    QCOMPARE(c.inicio->estado, InicioSistema::Estado::ausente);
  }

  void falhaDoRegistroEhSilenciosa() {
    Cenario c(AoFechar::bandeja, true);
    c.inicio->falhar = true;
    c.controlador->iniciar({});
    c.controlador->aplicarInicio();
    // Start-up went on: the rest is set up.
    QVERIFY(c.bandeja->visivel());
    QVERIFY(c.janela->impedindo);
  }

  void alternarTelaCheiaResponde() {
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, alternarTelaCheia());
    Cenario c;
    c.controlador->iniciar({});
    QSignalSpy mudou(c.controlador.get(), &Janela::estadoMudou);
    QCOMPARE(alternarTelaCheia(), true);
    QVERIFY(c.janela->telaCheia_);
    QCOMPARE(alternarTelaCheia(), false);
    QVERIFY(!c.janela->telaCheia_);
    QCOMPARE(mudou.size(), 2);
  }

  // "Sair" chosen in the real tray menu, the way a click reaches it. The menu's click handler
  // goes on touching the menu after the item's handler returns, so the menu must outlive that
  // return. (Those writes happen inside the toolkit, which the sanitizer does not instrument:
  // the test checks the menu's lifetime itself.)
  void sairNoMenuRealEncerraSemDerrubar() {
    plataforma::ArmazemMemoria armazem;
    Preferencias prefs(&armazem);
    nucleo::RelogioManual relogio;
    Janela::Plataforma p;
    auto* janela = new plataforma::GerenciadorJanelaMemoria;
    auto* bandeja = new plataforma::BandejaSistema(false, nullptr);
    p.janela.reset(janela);
    p.bandeja.reset(bandeja);
    p.inicio = std::make_unique<plataforma::InicioSistemaMemoria>();
    Janela controlador(prefs, std::move(p), relogio);
    controlador.iniciar({});
    QVERIFY(controlador.bandejaAtiva());
    QPointer<QMenu> menu = bandeja->menu();
    QVERIFY(menu);
    QAction* sair = nullptr;
    for (QAction* a : menu->actions())
      if (a->text() == QStringLiteral("Sair")) sair = a;
    QVERIFY(sair);
    menu->popup(QPoint(200, 200));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(sair).center());
    QVERIFY(janela->destruida);
    QVERIFY(!controlador.bandejaAtiva());
    QVERIFY(menu);
    QVERIFY(!bandeja->visivel());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!menu);
    QVERIFY(!bandeja->menu());
  }

  void geometriaInicial_data() {
    QTest::addColumn<std::optional<QRect>>("salva");
    QTest::addColumn<QList<QRect>>("telas");
    QTest::addColumn<QList<QRect>>("outras");
    QTest::addColumn<QRect>("esperada");
    const QRect tela(0, 0, 1920, 1040);
    const QRect inicial(10, 10, 1280, 720);
    const QList<QRect> uma{tela};
    const QList<QRect> duas{tela, QRect(1920, 0, 2560, 1400)};
    QTest::newRow("first start") << std::optional<QRect>() << uma << QList<QRect>{} << inicial;
    QTest::newRow("saved, on screen") << std::optional(QRect(200, 150, 1000, 700)) << uma
                                      << QList<QRect>{} << QRect(200, 150, 1000, 700);
    QTest::newRow("saved on the second screen")
        << std::optional(QRect(2100, 100, 1600, 900)) << duas << QList<QRect>{}
        << QRect(2100, 100, 1600, 900);
    QTest::newRow("second screen gone")
        << std::optional(QRect(2100, 100, 1600, 900)) << uma << QList<QRect>{} << inicial;
    QTest::newRow("far off") << std::optional(QRect(-9000, -9000, 800, 600)) << uma
                             << QList<QRect>{} << inicial;
    QTest::newRow("title bar above the screen")
        << std::optional(QRect(100, -300, 1000, 700)) << uma << QList<QRect>{} << inicial;
    QTest::newRow("only a sliver at the right edge")
        << std::optional(QRect(1850, 100, 1000, 700)) << uma << QList<QRect>{} << inicial;
    QTest::newRow("half off: pulled in") << std::optional(QRect(1400, 300, 1000, 900)) << uma
                                         << QList<QRect>{} << QRect(920, 140, 1000, 900);
    QTest::newRow("larger than the screen: fitted")
        << std::optional(QRect(0, 0, 3000, 2000)) << uma << QList<QRect>{} << tela;
    QTest::newRow("below the minimum: grown")
        << std::optional(QRect(300, 200, 200, 100)) << uma << QList<QRect>{}
        << QRect(QPoint(300, 200), plataforma::kTamanhoMinimo);
    QTest::newRow("another window there: stepped aside")
        << std::optional<QRect>() << uma << QList<QRect>{inicial} << QRect(42, 42, 1280, 720);
    QTest::newRow("two there: past both")
        << std::optional<QRect>() << uma << QList<QRect>{inicial, QRect(42, 42, 1280, 720)}
        << QRect(74, 74, 1280, 720);
    QTest::newRow("another window elsewhere: kept")
        << std::optional(QRect(200, 150, 1000, 700)) << uma
        << QList<QRect>{QRect(600, 300, 1000, 700)} << QRect(200, 150, 1000, 700);
    QTest::newRow("at the screen's corner: back to the top")
        << std::optional(QRect(900, 320, 1000, 700)) << uma
        << QList<QRect>{QRect(900, 320, 1000, 700)} << QRect(16, 16, 1000, 700);
  }
  void geometriaInicial() {
    QFETCH(std::optional<QRect>, salva);
    QFETCH(QList<QRect>, telas);
    QFETCH(QList<QRect>, outras);
    QFETCH(QRect, esperada);
    QCOMPARE(plataforma::geometriaInicial(salva, telas, outras), esperada);
  }

  void restauraOLugarDaUltimaVez() {
    plataforma::ArmazemMemoria armazem;
    armazem.valores = {{"janela_x", 300.0},
                       {"janela_y", 200.0},
                       {"janela_largura", 900.0},
                       {"janela_altura", 650.0},
                       {"janela_maximizada", true}};
    Preferencias prefs(&armazem);
    nucleo::RelogioManual relogio;
    Janela::Plataforma p;
    auto* janela = new plataforma::GerenciadorJanelaMemoria;
    auto* presenca = new plataforma::PresencaMemoria;
    p.janela.reset(janela);
    p.bandeja = std::make_unique<plataforma::BandejaMemoria>();
    p.inicio = std::make_unique<plataforma::InicioSistemaMemoria>();
    p.presenca.reset(presenca);
    Janela controlador(prefs, std::move(p), relogio);
    controlador.iniciar({});
    QCOMPARE(janela->geometria_, QRect(300, 200, 900, 650));
    QVERIFY(janela->maximizada_);
    QCOMPARE(janela->minimo, plataforma::kTamanhoMinimo);
    QCOMPARE(presenca->publicado, std::optional(QRect(300, 200, 900, 650)));
    // Restoring wrote nothing back.
    QCOMPARE(armazem.gravacoes, 0);
  }

  void semLugarGuardadoAbreNoLugarInicial_data() {
    QTest::addColumn<QVariantHash>("valores");
    QTest::newRow("nothing") << QVariantHash{};
    QTest::newRow("part of it") << QVariantHash{{"janela_x", 300.0}, {"janela_y", 200.0}};
    QTest::newRow("text") << QVariantHash{{"janela_x", "a"},
                                          {"janela_y", 200.0},
                                          {"janela_largura", 900.0},
                                          {"janela_altura", 650.0}};
    QTest::newRow("absurd") << QVariantHash{{"janela_x", 1e300},
                                            {"janela_y", 200.0},
                                            {"janela_largura", 900.0},
                                            {"janela_altura", 650.0}};
    QTest::newRow("off every screen") << QVariantHash{{"janela_x", 5000.0},
                                                      {"janela_y", 200.0},
                                                      {"janela_largura", 900.0},
                                                      {"janela_altura", 650.0}};
  }
  void semLugarGuardadoAbreNoLugarInicial() {
    QFETCH(QVariantHash, valores);
    Cenario c;
    for (auto it = valores.begin(); it != valores.end(); ++it)
      c.armazem.valores.insert(it.key(), *it);
    c.janela->geometria_ = QRect(1, 2, 3, 4);
    c.controlador->iniciar({});
    QCOMPARE(c.janela->geometria_, QRect(10, 10, 1280, 720));
    QVERIFY(!c.janela->maximizada_);
  }

  void guardaOLugarQuandoAssenta() {
    Cenario c;
    c.controlador->iniciar({});
    c.janela->definirGeometria(QRect(100, 100, 800, 600));
    c.relogio.avancar(200ms);
    c.janela->definirGeometria(QRect(120, 110, 800, 600));
    c.relogio.avancar(499ms);
    QVERIFY(!c.armazem.valores.contains("janela_x"));
    c.relogio.avancar(1ms);
    QCOMPARE(c.armazem.valores.value("janela_x").toDouble(), 120.0);
    QCOMPARE(c.armazem.valores.value("janela_y").toDouble(), 110.0);
    QCOMPARE(c.armazem.valores.value("janela_largura").toDouble(), 800.0);
    QCOMPARE(c.armazem.valores.value("janela_altura").toDouble(), 600.0);
    QCOMPARE(c.armazem.valores.value("janela_maximizada").toBool(), false);

    // Maximised: the normal rectangle stays, with the state beside it.
    c.janela->maximizar();
    c.relogio.avancar(500ms);
    QCOMPARE(c.armazem.valores.value("janela_maximizada").toBool(), true);
    QCOMPARE(c.armazem.valores.value("janela_x").toDouble(), 120.0);

    // Minimised, hidden or in full screen, the place is left as it was.
    c.janela->restaurar();
    c.relogio.avancar(500ms);
    const int antes = c.armazem.gravacoes;
    c.janela->minimizar();
    Q_EMIT c.janela->geometriaMudou();
    c.relogio.avancar(1s);
    c.janela->restaurar();
    c.janela->definirTelaCheia(true);
    Q_EMIT c.janela->geometriaMudou();
    c.relogio.avancar(1s);
    c.janela->esconder();
    Q_EMIT c.janela->geometriaMudou();
    c.relogio.avancar(1s);
    QCOMPARE(c.armazem.gravacoes, antes);
  }

  void encerrarGuardaNaHora() {
    Cenario c(AoFechar::fechar);
    c.controlador->iniciar({});
    c.janela->definirGeometria(QRect(140, 90, 1000, 640));
    c.janela->pedirSair();
    QCOMPARE(c.armazem.valores.value("janela_x").toDouble(), 140.0);
    QCOMPARE(c.armazem.valores.value("janela_largura").toDouble(), 1000.0);
    QCOMPARE(c.relogio.pendentes(), 0);
  }

  void segundaJanelaNaoCobreAPrimeira() {
    // Two processes' worth of registries over one folder.
    QTemporaryDir pasta;
    auto primeira = std::make_unique<plataforma::PresencaArquivos>(pasta.path());
    QCOMPARE(primeira->vaga(), 0);
    QVERIFY(primeira->outras().isEmpty());
    primeira->publicar(QRect(10, 10, 1280, 720));
    plataforma::PresencaArquivos segunda(pasta.path());
    QCOMPARE(segunda.vaga(), 1);
    QCOMPARE(segunda.outras(), QList<QRect>{QRect(10, 10, 1280, 720)});
    const QRect r =
        plataforma::geometriaInicial(std::nullopt, {QRect(0, 0, 1920, 1040)}, segunda.outras());
    QCOMPARE(r.topLeft(), QPoint(42, 42));
    primeira.reset();
    QVERIFY(segunda.outras().isEmpty());
  }

  void janelaRealTemTamanhoMinimoEGeometria() {
    QWidget w;
    plataforma::GerenciadorJanelaQt g(&w);
    g.definirTamanhoMinimo(plataforma::kTamanhoMinimo);
    g.definirGeometria(QRect(40, 30, 900, 700));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(g.geometria().size(), QSize(900, 700));
    w.resize(100, 100);
    QCOMPARE(w.size(), plataforma::kTamanhoMinimo);
    QVERIFY(!g.telas().isEmpty());
    QSignalSpy mudou(&g, &plataforma::GerenciadorJanela::geometriaMudou);
    w.resize(800, 640);
    QTRY_VERIFY(!mudou.isEmpty());
  }

  // The real window manager on a real widget, as the host hands it over.
  void janelaRealInterceptaOFechamento() {
    QPointer<QWidget> w = new QWidget;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    plataforma::GerenciadorJanelaQt g(w);
    QSignalSpy pedidos(&g, &plataforma::GerenciadorJanela::pedidoDeFechar);
    g.semMoldura();
    QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(w->isVisible());
    g.impedirFechar(true);
    QVERIFY(!w->close());
    QCOMPARE(pedidos.size(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(w);

    g.esconder();
    QVERIFY(!g.visivel());
    g.mostrar();
    QVERIFY(g.visivel());
    g.definirTelaCheia(true);
    QVERIFY(g.telaCheia());
    g.definirTelaCheia(false);
    QVERIFY(!g.telaCheia());

    g.destruir();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!w);
  }

  // Ctrl+Q reaches the controller from a field deep inside the window, as from any screen.
  void ctrlQNaJanelaReal() {
    QWidget w;
    auto* campo = new QLineEdit(new QWidget(&w));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    campo->setFocus();
    QTRY_VERIFY(campo->hasFocus());
    plataforma::GerenciadorJanelaQt g(&w);
    QSignalSpy sair(&g, &plataforma::GerenciadorJanela::pedidoDeSair);
    QTest::keyClick(campo, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(sair.size(), 1);
    QTest::keyClick(campo, Qt::Key_Q);
    QCOMPARE(sair.size(), 1);
    QCOMPARE(campo->text(), QStringLiteral("q"));
  }

  void arranqueRealComFecharEncerra() {
    // The start-up path of the program: the system's window manager, tray and registration.
    QTemporaryDir pasta;
    qputenv("XDG_CONFIG_HOME", pasta.path().toUtf8());
    qputenv("XDG_DATA_HOME", pasta.filePath(QStringLiteral("dados")).toUtf8());
    plataforma::ArmazemMemoria armazem;
    Preferencias prefs(&armazem);
    QCoro::waitFor(prefs.definirJanela({true, AoFechar::fechar, std::nullopt}));
    QPointer<QWidget> w = new QWidget;
    w->setAttribute(Qt::WA_DeleteOnClose);
    Janela& j = Janela::iniciar(w, prefs, {});
    QCOMPARE(Janela::atual(), &j);
    // The brand in the taskbar, here too.
    QVERIFY(!w->windowIcon().isNull());
    QCOMPARE(w->windowIcon().pixmap(64).toImage(), marca::iconePrograma().pixmap(64).toImage());
    QVERIFY(QFile::exists(pasta.filePath(QStringLiteral("autostart/corvale-enterprise.desktop"))));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!w);
    QVERIFY(!Janela::atual());
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
  }
};

QTEST_MAIN(TesteJanela)
#include "teste_janela.moc"
