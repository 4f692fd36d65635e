// The system's notifications through the tray (the Windows route) and the unread badge on the
// taskbar button, with the window, tray and taskbar as doubles; the badge's picture for real.
#include <QCoroTask>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include "apoio/capturas.h"
#include "janela_windows.h"
#include "nucleo/relogio.h"
#include "plataforma/armazem.h"
#include "plataforma/bandeja.h"
#include "plataforma/inicio_sistema.h"
#include "plataforma/janela.h"
#include "plataforma/selo_tarefas.h"
#include "preferencias.h"
#include "tema.h"

Q_DECLARE_METATYPE(AoFechar)

namespace {

struct Cenario {
  explicit Cenario(AoFechar fechar = AoFechar::bandeja) {
    QCoro::waitFor(prefs.definirJanela({false, fechar, false}));
    Janela::Plataforma p;
    p.janela.reset(janela = new plataforma::GerenciadorJanelaMemoria);
    p.bandeja.reset(bandeja = new plataforma::BandejaMemoria);
    p.inicio.reset(new plataforma::InicioSistemaMemoria);
    p.selo.reset(selo = new plataforma::SeloTarefasMemoria);
    p.programa = QStringLiteral("/opt/corvale/corvale_enterprise");
    controlador = std::make_unique<Janela>(prefs, std::move(p), relogio);
    controlador->iniciar({});
    notificador = std::make_unique<NotificadorBandeja>(*controlador);
  }

  plataforma::ArmazemMemoria armazem;
  Preferencias prefs{&armazem};
  nucleo::RelogioManual relogio;
  plataforma::GerenciadorJanelaMemoria* janela;
  plataforma::BandejaMemoria* bandeja;
  plataforma::SeloTarefasMemoria* selo;
  std::unique_ptr<Janela> controlador;
  std::unique_ptr<NotificadorBandeja> notificador;
};

// Whether a pixel is the badge's red (within antialiasing of it).
bool vermelho(QColor c) {
  const QColor alvo = QColor::fromRgba(tema::cor::pontoNaoLidas);
  return c.alpha() == 255 && std::abs(c.red() - alvo.red()) < 8 &&
         std::abs(c.green() - alvo.green()) < 8 && std::abs(c.blue() - alvo.blue()) < 8;
}

} // namespace

class TesteAvisos : public QObject {
  Q_OBJECT

private Q_SLOTS:
  // One balloon shows at a time: whatever came last is the one a click opens, whether it
  // replaced a notice of the same conversation or of another.
  void cliqueAbreOAvisoMostrado_data() {
    QTest::addColumn<QStringList>("chaves");
    QTest::addColumn<QString>("aberta");
    QTest::newRow("one") << QStringList{"dm:1"} << "dm:1";
    QTest::newRow("newer of another chave") << QStringList{"dm:1", "aviso:7"} << "aviso:7";
    QTest::newRow("back to the first") << QStringList{"dm:1", "aviso:7", "dm:1"} << "dm:1";
    QTest::newRow("same chave") << QStringList{"dm:1", "dm:1"} << "dm:1";
  }
  void cliqueAbreOAvisoMostrado() {
    QFETCH(QStringList, chaves);
    QFETCH(QString, aberta);
    Cenario c;
    QSignalSpy escolhida(c.notificador.get(), &plataforma::Notificador::escolhida);
    for (int i = 0; i < chaves.size(); ++i)
      c.notificador->mostrar(chaves[i], QStringLiteral("Ana"), QStringLiteral("texto %1").arg(i));
    QCOMPARE(c.bandeja->mensagens.size(), chaves.size());
    QCOMPARE(c.bandeja->mensagens.last(), QStringLiteral("Ana\ntexto %1").arg(chaves.size() - 1));
    QCOMPARE(escolhida.size(), 0);
    c.bandeja->clicarMensagem();
    QCOMPARE(escolhida.size(), 1);
    QCOMPARE(escolhida[0][0].toString(), aberta);
  }

  // The tray's own balloon ("Continua aberto aqui") replaces the notice: clicking it opens no
  // conversation of an earlier notice.
  void baloesDaBandejaNaoAbremConversa() {
    Cenario c(AoFechar::bandeja);
    QSignalSpy escolhida(c.notificador.get(), &plataforma::Notificador::escolhida);
    c.notificador->mostrar(QStringLiteral("dm:1"), QStringLiteral("Ana"), QStringLiteral("oi"));
    c.janela->pedirFechar(); // to the tray, for the first time: its notice shows
    QCOMPARE(c.bandeja->mensagens.size(), 2);
    c.bandeja->clicarMensagem();
    QCOMPARE(escolhida.size(), 0);
  }

  // Where the person keeps no tray icon, it comes up for a notice and goes when the window is
  // in front again; with the tray chosen it stays.
  void iconeDosAvisosSaiQuandoAJanelaVolta_data() {
    QTest::addColumn<AoFechar>("fechar");
    QTest::addColumn<bool>("fica");
    QTest::newRow("minimise") << AoFechar::minimizar << false;
    QTest::newRow("quit") << AoFechar::fechar << false;
    QTest::newRow("tray") << AoFechar::bandeja << true;
  }
  void iconeDosAvisosSaiQuandoAJanelaVolta() {
    QFETCH(AoFechar, fechar);
    QFETCH(bool, fica);
    Cenario c(fechar);
    QCOMPARE(c.bandeja->visivel(), fica);
    QSignalSpy escolhida(c.notificador.get(), &plataforma::Notificador::escolhida);
    c.notificador->mostrar(QStringLiteral("dm:1"), QStringLiteral("Ana"), QStringLiteral("oi"));
    QVERIFY(c.bandeja->visivel());
    QCOMPARE(c.bandeja->mensagens.size(), 1);
    c.janela->ativar(false);
    QVERIFY(c.bandeja->visivel());
    c.janela->ativar(true);
    QCOMPARE(c.bandeja->visivel(), fica);
    // A notice gone with its icon opens nothing any more.
    c.bandeja->clicarMensagem();
    QCOMPARE(escolhida.size(), fica ? 1 : 0);
    // The next notice brings the icon back.
    c.janela->ativar(false);
    c.notificador->mostrar(QStringLiteral("dm:2"), QStringLiteral("Bia"), QStringLiteral("olá"));
    QVERIFY(c.bandeja->visivel());
    c.bandeja->clicarMensagem();
    QCOMPARE(escolhida.last()[0].toString(), QStringLiteral("dm:2"));
  }

  // Choosing the tray while an icon is up for notices keeps it for good.
  void escolherABandejaMantemOIconeDosAvisos() {
    Cenario c(AoFechar::minimizar);
    c.notificador->mostrar(QStringLiteral("dm:1"), QStringLiteral("Ana"), QStringLiteral("oi"));
    QCoro::waitFor(c.prefs.definirJanela({std::nullopt, AoFechar::bandeja, std::nullopt}));
    c.controlador->aplicarFechar();
    c.janela->ativar(true);
    QVERIFY(c.bandeja->visivel());
  }

  // No tray at all: nothing shows and nothing is left to click.
  void semBandejaNadaMostra() {
    Cenario c(AoFechar::minimizar);
    c.bandeja->disponivel_ = false;
    QSignalSpy escolhida(c.notificador.get(), &plataforma::Notificador::escolhida);
    c.notificador->mostrar(QStringLiteral("dm:1"), QStringLiteral("Ana"), QStringLiteral("oi"));
    QVERIFY(c.bandeja->mensagens.isEmpty());
    c.bandeja->clicarMensagem();
    QCOMPARE(escolhida.size(), 0);
  }

  // The notifier belongs to the process and outlives the window's controller.
  void notificadorSobreviveAoControlador() {
    Cenario c;
    c.controlador.reset();
    c.notificador->mostrar(QStringLiteral("dm:1"), QStringLiteral("Ana"), QStringLiteral("oi"));
    c.notificador->definirNaoLidas(4);
  }

  // The taskbar button hears every change of the count and nothing else; 0 takes the badge off.
  void naoLidasNoBotaoDaBarra() {
    Cenario c;
    for (const qint64 n : {0, 3, 3, 120, 0, 0, -2, 1}) c.controlador->definirNaoLidas(n);
    QCOMPARE(c.selo->totais, (QList<qint64>{3, 120, 0, 1}));
  }

  void textoDoSelo_data() {
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("descricao");
    QTest::newRow("none") << qint64(0) << ""
                          << "";
    QTest::newRow("one") << qint64(1) << "1"
                         << "1 mensagem não lida";
    QTest::newRow("99") << qint64(99) << "99"
                        << "99 mensagens não lidas";
    QTest::newRow("100") << qint64(100) << "99+"
                         << "100 mensagens não lidas";
    QTest::newRow("huge") << qint64(12345) << "99+"
                          << "12345 mensagens não lidas";
  }
  void textoDoSelo() {
    QFETCH(qint64, total);
    QFETCH(QString, texto);
    QFETCH(QString, descricao);
    QCOMPARE(plataforma::textoDoSelo(total), texto);
    QCOMPARE(plataforma::descricaoDoSelo(total), descricao);
  }

  // The badge fills its square with the red disc and carries white text; 0 draws nothing.
  void imagemDoSelo_data() {
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("lado");
    for (const int lado : {16, 24, 32})
      for (const qint64 n : {1, 42, 100})
        QTest::addRow("%lld at %d", static_cast<long long>(n), lado) << n << lado;
  }
  void imagemDoSelo() {
    QFETCH(qint64, total);
    QFETCH(int, lado);
    const QImage img = plataforma::imagemDoSelo(total, lado);
    QCOMPARE(img.size(), QSize(lado, lado));
    QCOMPARE(img.pixelColor(0, 0).alpha(), 0); // round: the corners stay clear
    int vermelhos = 0, brancos = 0;
    for (int y = 0; y < lado; ++y)
      for (int x = 0; x < lado; ++x) {
        const QColor c = img.pixelColor(x, y);
        if (vermelho(c)) ++vermelhos;
        if (c.alpha() == 255 && c.red() > 240 && c.green() > 240 && c.blue() > 240) ++brancos;
      }
    QVERIFY2(vermelhos > lado * lado / 5, qPrintable(QString::number(vermelhos)));
    // The count reads: some white inside the disc, away from the rim.
    int dentro = 0;
    for (int y = lado / 4; y < lado * 3 / 4; ++y)
      for (int x = lado / 4; x < lado * 3 / 4; ++x)
        if (img.pixelColor(x, y).lightness() > 200) ++dentro;
    QVERIFY2(dentro > 0, "no text inside the badge");
    QVERIFY(brancos > 0);
  }

  void semNaoLidasSemImagem() {
    const QImage img = plataforma::imagemDoSelo(0, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) QCOMPARE(img.pixelColor(x, y).alpha(), 0);
  }

  // For the eye: the badge over a program icon on a light and a dark taskbar, at 100 %, 150 % and
  // 200 %.
  void capturaDosSelos() {
    const QList<int> lados{16, 24, 32};
    const QList<qint64> totais{1, 7, 42, 99, 100};
    const int celula = 76;
    QImage folha(celula * int(totais.size()), celula * int(lados.size()) * 2,
                 QImage::Format_ARGB32);
    QPainter p(&folha);
    for (int fundo = 0; fundo < 2; ++fundo)
      for (int l = 0; l < lados.size(); ++l) {
        const int lado = lados[l];
        const int linha = fundo * int(lados.size()) + l;
        p.fillRect(0, linha * celula, folha.width(), celula,
                   fundo == 0 ? QColor(0xf3, 0xf3, 0xf3) : QColor(0x20, 0x20, 0x20));
        for (int t = 0; t < totais.size(); ++t) {
          // The taskbar's icon is twice the overlay's size, the badge in its lower right corner.
          const QRect icone(t * celula + 4, linha * celula + 4, lado * 2, lado * 2);
          p.setPen(Qt::NoPen);
          p.setBrush(tema::cor::acentoDaMarca(false));
          p.drawRoundedRect(icone, lado / 3.0, lado / 3.0);
          p.drawImage(icone.bottomRight() - QPoint(lado - 1, lado - 1),
                      plataforma::imagemDoSelo(totais[t], lado));
        }
      }
    p.end();
    QVERIFY(folha.save(apoio::captura(QStringLiteral("selo-barra-tarefas"))));
  }
};

QTEST_MAIN(TesteAvisos)
#include "teste_avisos.moc"
