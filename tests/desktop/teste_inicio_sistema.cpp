// Start with the system on Linux: the XDG autostart entry, written, recognised and removed in a
// temporary configuration folder.
#include <QCoroTask>
#include <QTemporaryDir>
#include <QtTest>

#include "janela_windows.h"
#include "nucleo/relogio.h"
#include "plataforma/armazem.h"
#include "plataforma/bandeja.h"
#include "plataforma/inicio_sistema.h"
#include "plataforma/janela.h"
#include "preferencias.h"

using plataforma::InicioSistema;
using plataforma::InicioSistemaPadrao;

class TesteInicioSistema : public QObject {
  Q_OBJECT

  QTemporaryDir pasta_;

  QString lido(const QString& caminho) {
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
  }

private Q_SLOTS:
  void init() {
    qputenv("HOME", pasta_.filePath(QStringLiteral("casa")).toUtf8());
    qputenv("XDG_CONFIG_HOME", pasta_.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", pasta_.filePath(QStringLiteral("dados")).toUtf8());
  }
  void cleanup() {
    for (const QString& nome :
         {QStringLiteral("casa"), QStringLiteral("config"), QStringLiteral("dados")}) {
      QDir(pasta_.filePath(nome)).removeRecursively();
      QFile::remove(pasta_.filePath(nome));
    }
  }

  void pastaDaEntrada_data() {
    QTest::addColumn<QString>("xdg");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("XDG_CONFIG_HOME") << "config"
                                     << "config/autostart/corvale-enterprise.desktop";
    QTest::newRow("unset") << ""
                           << "casa/.config/autostart/corvale-enterprise.desktop";
    QTest::newRow("relative is ignored") << "relativa"
                                         << "casa/.config/autostart/corvale-enterprise.desktop";
  }
  void pastaDaEntrada() {
    QFETCH(QString, xdg);
    QFETCH(QString, esperado);
    if (xdg.isEmpty())
      qunsetenv("XDG_CONFIG_HOME");
    else if (xdg == QLatin1String("relativa"))
      qputenv("XDG_CONFIG_HOME", "relativa/config");
    InicioSistemaPadrao inicio;
    QCOMPARE(inicio.arquivoAutostart(), pasta_.filePath(esperado));
  }

  void ativarConsultarDesativar() {
    InicioSistemaPadrao inicio;
    inicio.configurar(QStringLiteral("/opt/Corvale Enterprise/corvale_enterprise"),
                      {QStringLiteral("--inicio-automatico")});
    QCOMPARE(inicio.consultar(), InicioSistema::Estado::ausente);
    inicio.ativar();
    const QString arquivo = inicio.arquivoAutostart();
    const QString texto = lido(arquivo);
    QVERIFY(texto.startsWith(QStringLiteral("[Desktop Entry]\n")));
    QVERIFY(texto.contains(QStringLiteral("\nType=Application\n")));
    QVERIFY(texto.contains(QStringLiteral("\nName=Corvale Enterprise\n")));
    QVERIFY2(texto.contains(QStringLiteral(
                 "\nExec=\"/opt/Corvale Enterprise/corvale_enterprise\" --inicio-automatico\n")),
             qPrintable(texto));
    QCOMPARE(inicio.consultar(), InicioSistema::Estado::atual);

    // Another copy of the program registered under our name.
    InicioSistemaPadrao outro;
    outro.configurar(QStringLiteral("/usr/bin/corvale_enterprise"),
                     {QStringLiteral("--inicio-automatico")});
    QCOMPARE(outro.consultar(), InicioSistema::Estado::outro);

    inicio.desativar();
    QVERIFY(!QFile::exists(arquivo));
    QCOMPARE(inicio.consultar(), InicioSistema::Estado::ausente);
    inicio.desativar(); // nothing left to remove: not a failure
  }

  void entradaMostraOIconeDaMarca() {
    InicioSistemaPadrao inicio;
    inicio.configurar(QStringLiteral("/opt/corvale/corvale_enterprise"), {});
    QImage imagem(256, 256, QImage::Format_ARGB32);
    imagem.fill(QColor(0xFF5142BF));
    inicio.definirIcone(imagem);
    inicio.ativar();
    const QString png =
        pasta_.filePath(QStringLiteral("dados/icons/hicolor/256x256/apps/corvale-enterprise.png"));
    QCOMPARE(inicio.arquivoIcone(), png);
    QVERIFY2(lido(inicio.arquivoAutostart()).contains(QStringLiteral("\nIcon=") + png + u'\n'),
             qPrintable(lido(inicio.arquivoAutostart())));
    QCOMPARE(QImage(png).size(), QSize(256, 256));
    QCOMPARE(inicio.consultar(), InicioSistema::Estado::atual);
    inicio.desativar();
    QVERIFY(!QFile::exists(png));
  }

  void caracteresReservadosNoCaminho() {
    InicioSistemaPadrao inicio;
    inicio.configurar(QStringLiteral("/home/ana/100% \"$dinheiro\"\\bin/corvale"), {});
    QCOMPARE(inicio.comando(),
             QStringLiteral("\"/home/ana/100% \\\"\\$dinheiro\\\"\\\\bin/corvale\""));
    // Inside the file the string escapes come on top: \ doubles and % doubles.
    QVERIFY(inicio.entradaAutostart().contains(QStringLiteral(
        "\nExec=\"/home/ana/100%% \\\\\"\\\\$dinheiro\\\\\"\\\\\\\\bin/corvale\"\n")));
  }

  void pastaImpossivelFalha() {
    // A file where the folder should be.
    QFile bloqueio(pasta_.filePath(QStringLiteral("config")));
    QVERIFY(bloqueio.open(QIODevice::WriteOnly));
    bloqueio.close();
    InicioSistemaPadrao inicio;
    inicio.configurar(QStringLiteral("/opt/corvale"), {});
    QVERIFY_THROWS_EXCEPTION(plataforma::ErroInicio, inicio.ativar());
  }

  void janelaSegueAPreferencia() {
    plataforma::ArmazemMemoria armazem;
    Preferencias prefs(&armazem);
    QCoro::waitFor(prefs.definirJanela({true, std::nullopt, std::nullopt}));
    nucleo::RelogioManual relogio;
    Janela::Plataforma p;
    p.janela = std::make_unique<plataforma::GerenciadorJanelaMemoria>();
    p.bandeja = std::make_unique<plataforma::BandejaMemoria>();
    p.inicio = std::make_unique<InicioSistemaPadrao>();
    p.programa = QStringLiteral("/opt/corvale/corvale_enterprise");
    Janela janela(prefs, std::move(p), relogio);
    janela.iniciar({});

    const QString arquivo =
        pasta_.filePath(QStringLiteral("config/autostart/corvale-enterprise.desktop"));
    QVERIFY(lido(arquivo).contains(
        QStringLiteral("\nExec=/opt/corvale/corvale_enterprise --inicio-automatico\n")));

    QCoro::waitFor(prefs.definirJanela({false, std::nullopt, std::nullopt}));
    janela.aplicarInicio();
    QVERIFY(!QFile::exists(arquivo));

    // A registration that cannot be written is silent.
    QFile bloqueio(pasta_.filePath(QStringLiteral("config")));
    QDir(pasta_.filePath(QStringLiteral("config"))).removeRecursively();
    QVERIFY(bloqueio.open(QIODevice::WriteOnly));
    bloqueio.close();
    QCoro::waitFor(prefs.definirJanela({true, std::nullopt, std::nullopt}));
    janela.aplicarInicio();
  }
};

QTEST_MAIN(TesteInicioSistema)
#include "teste_inicio_sistema.moc"
