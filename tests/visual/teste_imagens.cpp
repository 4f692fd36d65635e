// The image service against real HTTP on 127.0.0.1: which URLs it fetches, the caps before
// decoding, decoding to size, the bounded caches and the retries on the clock.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "apoio/servidor_teste.h"
#include "nucleo/relogio.h"
#include "visual/avatar.h"
#include "visual/imagens.h"

using namespace visual;
using Estado = Imagens::Estado;

namespace {

QByteArray png(const QImage& img) {
  QByteArray dados;
  QBuffer b(&dados);
  b.open(QIODevice::WriteOnly);
  img.save(&b, "PNG");
  return dados;
}

// Left half black, right half white: shows whether a picture was cropped and scaled right.
QByteArray meioAMeio(int lado, QImage::Format formato = QImage::Format_RGB32) {
  QImage img(lado, lado, formato);
  img.fill(Qt::white);
  QPainter p(&img);
  p.fillRect(QRect(0, 0, lado / 2, lado), Qt::black);
  p.end();
  return png(img);
}

QByteArray liso(QColor cor, QSize tamanho = QSize(8, 8)) {
  QImage img(tamanho, QImage::Format_ARGB32);
  img.fill(cor);
  return png(img);
}

apoio::Resposta imagemPng(const QByteArray& corpo) {
  return apoio::Resposta::texto(200, corpo, "image/png");
}

// Asks for a picture until it is delivered (decoding runs on the workers).
QPixmap esperarImagem(Imagens& imagens, const QUrl& url, QSize tamanho,
                      Imagens::Ajuste ajuste = Imagens::Ajuste::cobrir) {
  QPixmap px;
  (void)QTest::qWaitFor(
      [&] {
        px = imagens.imagem(url, tamanho, 1, ajuste);
        return !px.isNull() || imagens.estado(url) == Estado::falhou;
      },
      10000);
  return px;
}

// Serves one chunked answer without a length, as a server streaming an unknown body would.
class ServidorEmPartes : public QTcpServer {
public:
  explicit ServidorEmPartes(QByteArray corpo) : corpo_(std::move(corpo)) {
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, this, [this] {
      QTcpSocket* s = nextPendingConnection();
      connect(s, &QTcpSocket::readyRead, s, [this, s] {
        if (!s->readAll().contains("\r\n\r\n")) return;
        ++pedidos;
        s->write(
            "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nTransfer-Encoding: chunked\r\n\r\n");
        for (qsizetype i = 0; i < corpo_.size(); i += 65536) {
          const QByteArray parte = corpo_.mid(i, 65536);
          s->write(QByteArray::number(parte.size(), 16) + "\r\n" + parte + "\r\n");
        }
        s->write("0\r\n\r\n");
      });
    });
  }
  QUrl url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/foto.png").arg(serverPort()));
  }
  int pedidos = 0;

private:
  QByteArray corpo_;
};

} // namespace

class TesteImagens : public QObject {
  Q_OBJECT

private Q_SLOTS:
  // Only http(s) with a host: local files, resources and UNC shares are never opened, even
  // when the file exists and is a valid picture.
  void soHttp_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("aceita");
    QTest::newRow("arquivo") << "file://%1/foto.png" << false;
    QTest::newRow("unc") << "file://servidor/compartilhado/foto.png" << false;
    QTest::newRow("qrc") << "qrc:/assets/brand/corvale-enterprise.svg" << false;
    QTest::newRow("recurso") << ":/assets/brand/corvale-enterprise.svg" << false;
    QTest::newRow("ftp") << "ftp://127.0.0.1/foto.png" << false;
    QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo=" << false;
    QTest::newRow("sem host") << "http:///foto.png" << false;
    QTest::newRow("caminho solto") << "/tmp/foto.png" << false;
    QTest::newRow("http") << "http://127.0.0.1:1/foto.png" << true;
    QTest::newRow("https maiusculo") << "HTTPS://imagens.invalido/foto.png" << true;
  }
  void soHttp() {
    QFETCH(QString, url);
    QFETCH(bool, aceita);
    QTemporaryDir pasta;
    QVERIFY(pasta.isValid());
    QFile arquivo(pasta.filePath(QStringLiteral("foto.png")));
    QVERIFY(arquivo.open(QIODevice::WriteOnly));
    arquivo.write(liso(Qt::green));
    arquivo.close();
    const QUrl u(url.contains(QLatin1String("%1")) ? url.arg(pasta.path()) : url);
    QCOMPARE(Imagens::aceita(u), aceita);
    if (aceita) return;

    nucleo::RelogioManual relogio;
    Imagens imagens(relogio);
    QCOMPARE(imagens.pedir(u), Estado::falhou);
    QVERIFY(imagens.imagem(u, QSize(16, 16), 1, Imagens::Ajuste::cobrir).isNull());
    QCOMPARE(imagens.decodificacoes(), 0);
    // The shared service behind the views refuses it too: the avatar keeps its initials.
    Avatar a(QStringLiteral("Ana"), u.toString(), 16);
    QTest::qWait(50);
    QVERIFY(!a.mostraImagem());
  }

  // A redirect may not leave http(s) or fall from https to http.
  void redirecionamento_data() {
    QTest::addColumn<QByteArray>("destino");
    QTest::addColumn<bool>("segue");
    QTest::newRow("mesmo servidor") << QByteArray("/foto.png") << true;
    QTest::newRow("arquivo") << QByteArray("file:///etc/hosts") << false;
    QTest::newRow("ftp") << QByteArray("ftp://127.0.0.1/foto.png") << false;
  }
  void redirecionamento() {
    QFETCH(QByteArray, destino);
    QFETCH(bool, segue);
    apoio::ServidorTeste servidor;
    apoio::Resposta desvio = apoio::Resposta::texto(302, "");
    desvio.cabecalhos.append({"Location", destino});
    servidor.responder("GET", QStringLiteral("/desvio"), desvio);
    servidor.responder("GET", QStringLiteral("/foto.png"), imagemPng(liso(Qt::green)));
    nucleo::RelogioManual relogio;
    Imagens imagens(relogio);
    const QUrl url = servidor.url(QStringLiteral("/desvio"));
    imagens.pedir(url);
    QTRY_VERIFY(imagens.estado(url) != Estado::carregando);
    QCOMPARE(imagens.estado(url), segue ? Estado::pronta : Estado::falhou);
  }

  // The byte cap holds before anything is decoded, whether the length is announced or not. The
  // body is a valid picture followed by padding that decoders ignore, so only the cap refuses it.
  void corpoGrandeRecusado_data() {
    QTest::addColumn<qint64>("tamanho");
    QTest::addColumn<bool>("emPartes");
    QTest::addColumn<bool>("aceito");
    const qint64 teto = Imagens::Limites().bytes;
    QTest::newRow("no teto") << teto << false << true;
    QTest::newRow("acima do teto") << teto + 1 << false << false;
    QTest::newRow("11 MB") << qint64(11 * 1024 * 1024) << false << false;
    QTest::newRow("em partes no teto") << teto << true << true;
    QTest::newRow("em partes acima do teto") << teto + 1 << true << false;
  }
  void corpoGrandeRecusado() {
    QFETCH(qint64, tamanho);
    QFETCH(bool, emPartes);
    QFETCH(bool, aceito);
    QByteArray corpo = liso(Qt::green);
    corpo.append(QByteArray(tamanho - corpo.size(), '\0'));
    apoio::ServidorTeste servidor;
    servidor.responder("GET", QStringLiteral("/foto.png"), imagemPng(corpo));
    ServidorEmPartes partes(corpo);
    const QUrl url = emPartes ? partes.url() : servidor.url(QStringLiteral("/foto.png"));

    nucleo::RelogioManual relogio;
    Imagens imagens(relogio);
    imagens.pedir(url);
    QTRY_VERIFY_WITH_TIMEOUT(imagens.estado(url) != Estado::carregando, 10000);
    QCOMPARE(imagens.estado(url), aceito ? Estado::pronta : Estado::falhou);
    QCOMPARE(imagens.decodificacoes(), 0);
    QVERIFY(imagens.bytesCorpos() <= Imagens::Limites().bytes);
    if (aceito) QVERIFY(!esperarImagem(imagens, url, QSize(8, 8)).isNull());
    // A refusal is final: no retry comes.
    relogio.avancar(std::chrono::hours(2));
    QTest::qWait(20);
    QCOMPARE(servidor.requisicoes().size() + partes.pedidos, 1);
  }

  // The pixel cap is read from the header, before decoding.
  void muitosPixelsRecusados() {
    apoio::ServidorTeste servidor;
    servidor.responder("GET", QStringLiteral("/grande.png"),
                       imagemPng(liso(Qt::green, QSize(200, 200))));
    servidor.responder("GET", QStringLiteral("/pequena.png"),
                       imagemPng(liso(Qt::green, QSize(100, 100))));
    nucleo::RelogioManual relogio;
    Imagens imagens(relogio);
    Imagens::Limites limites;
    limites.pixels = 100 * 100;
    imagens.definirLimites(limites);
    const QUrl grande = servidor.url(QStringLiteral("/grande.png"));
    const QUrl pequena = servidor.url(QStringLiteral("/pequena.png"));
    imagens.pedir(grande);
    imagens.pedir(pequena);
    QTRY_COMPARE(imagens.estado(grande), Estado::falhou);
    QTRY_COMPARE(imagens.estado(pequena), Estado::pronta);
    QCOMPARE(imagens.decodificacoes(), 0);
    // A body that is not a picture fails too.
    imagens.guardar(QUrl(QStringLiteral("https://imagens.invalido/texto.png")),
                    QByteArray("não é uma imagem"));
    QCOMPARE(imagens.estado(QUrl(QStringLiteral("https://imagens.invalido/texto.png"))),
             Estado::falhou);
  }

  // A 5700 x 5700 picture (a small file) decodes straight to the size asked, off the caller:
  // the answer comes later, and only the scaled picture and the compressed body are kept.
  void grandeDecodificadaEscalada_data() {
    QTest::addColumn<int>("ajuste");
    QTest::addColumn<QSize>("pedido");
    QTest::addColumn<QSize>("entregue");
    QTest::newRow("cobrir") << int(Imagens::Ajuste::cobrir) << QSize(40, 40) << QSize(40, 40);
    QTest::newRow("cobrir largo") << int(Imagens::Ajuste::cobrir) << QSize(120, 30)
                                  << QSize(120, 30);
    QTest::newRow("caber") << int(Imagens::Ajuste::caber) << QSize(60, 30) << QSize(30, 30);
  }
  void grandeDecodificadaEscalada() {
    QFETCH(int, ajuste);
    QFETCH(QSize, pedido);
    QFETCH(QSize, entregue);
    static const QByteArray corpo = meioAMeio(5700, QImage::Format_Grayscale8);
    apoio::ServidorTeste servidor;
    servidor.responder("GET", QStringLiteral("/enorme.png"), imagemPng(corpo));
    nucleo::RelogioManual relogio;
    Imagens imagens(relogio);
    const QUrl url = servidor.url(QStringLiteral("/enorme.png"));
    imagens.pedir(url);
    QTRY_COMPARE(imagens.estado(url), Estado::pronta);
    QVERIFY(imagens.imagem(url, pedido, 1, Imagens::Ajuste(ajuste)).isNull());
    const QPixmap px = esperarImagem(imagens, url, pedido, Imagens::Ajuste(ajuste));
    QCOMPARE(px.size(), entregue);
    const QImage img = px.toImage();
    QCOMPARE(img.pixelColor(2, entregue.height() / 2), QColor(Qt::black));
    QCOMPARE(img.pixelColor(entregue.width() - 3, entregue.height() / 2), QColor(Qt::white));
    QCOMPARE(imagens.decodificacoes(), 1);
    QVERIFY(imagens.bytesEscaladas() <= 120 * 30 * 4);
    QCOMPARE(imagens.bytesCorpos(), corpo.size());
    // Asked again at the same size: the kept picture, no new decoding.
    QVERIFY(!imagens.imagem(url, pedido, 1, Imagens::Ajuste(ajuste)).isNull());
    QCOMPARE(imagens.decodificacoes(), 1);
  }

  // The scaled pictures are bounded: the least recently used go first and decode again when
  // asked for; the bodies stay, so no new download is needed.
  void cacheLimitado() {
    apoio::ServidorTeste servidor;
    nucleo::RelogioManual relogio;
    Imagens imagens(relogio);
    Imagens::Limites limites;
    const qint64 uma = 32 * 32 * 4;
    limites.cacheEscaladas = 3 * uma;
    imagens.definirLimites(limites);
    QList<QUrl> urls;
    for (int i = 0; i < 6; ++i) {
      const QString caminho = QStringLiteral("/foto%1.png").arg(i);
      servidor.responder("GET", caminho, imagemPng(liso(QColor(40 * i, 0, 0), QSize(64, 64))));
      urls.append(servidor.url(caminho));
    }
    for (const QUrl& u : urls) {
      const QPixmap px = esperarImagem(imagens, u, QSize(32, 32));
      QCOMPARE(px.size(), QSize(32, 32));
      QVERIFY(imagens.bytesEscaladas() <= 3 * uma);
    }
    QCOMPARE(imagens.bytesEscaladas(), 3 * uma);
    QCOMPARE(imagens.decodificacoes(), 6);
    // The newest three are there; the first was dropped and decodes again from its body.
    QVERIFY(!imagens.imagem(urls[5], QSize(32, 32), 1, Imagens::Ajuste::cobrir).isNull());
    QVERIFY(imagens.imagem(urls[0], QSize(32, 32), 1, Imagens::Ajuste::cobrir).isNull());
    QVERIFY(!esperarImagem(imagens, urls[0], QSize(32, 32)).isNull());
    QCOMPARE(imagens.decodificacoes(), 7);
    QCOMPARE(servidor.requisicoes().size(), 6);
  }

  // An avatar keeps the picture at its size: painting again does not decode or scale again;
  // a new radius decodes once for the new size.
  void avatarGuardaOTamanho() {
    apoio::ServidorTeste servidor;
    servidor.responder("GET", QStringLiteral("/rosto.png"), imagemPng(meioAMeio(300)));
    Avatar a(QStringLiteral("Ana"), servidor.url(QStringLiteral("/rosto.png")).toString(), 20);
    a.resize(a.sizeHint());
    a.show();
    QVERIFY(QTest::qWaitForWindowExposed(&a));
    QTRY_VERIFY(a.mostraImagem());
    const int antes = Imagens::compartilhadas().decodificacoes();
    for (int i = 0; i < 5; ++i) a.repaint();
    QCOMPARE(Imagens::compartilhadas().decodificacoes(), antes);
    const QImage quadro = a.grab().toImage();
    QCOMPARE(quadro.pixelColor(8, 20), QColor(Qt::black));
    QCOMPARE(quadro.pixelColor(32, 20), QColor(Qt::white));
    a.definirRaio(30);
    a.resize(a.sizeHint());
    QTRY_COMPARE(Imagens::compartilhadas().decodificacoes(), antes + 1);
    for (int i = 0; i < 5; ++i) a.repaint();
    QTest::qWait(20);
    QCOMPARE(Imagens::compartilhadas().decodificacoes(), antes + 1);
  }

  // Temporary failures are retried on the clock (1, then 2 minutes); refusals by the service
  // are not.
  void novasTentativas_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("tenta");
    QTest::newRow("500") << 500 << true;
    QTest::newRow("503") << 503 << true;
    QTest::newRow("429") << 429 << true;
    QTest::newRow("408") << 408 << true;
    QTest::newRow("404") << 404 << false;
    QTest::newRow("403") << 403 << false;
  }
  void novasTentativas() {
    QFETCH(int, status);
    QFETCH(bool, tenta);
    apoio::ServidorTeste servidor;
    const apoio::Resposta falha = apoio::Resposta::texto(status, "falhou");
    const QString caminho = QStringLiteral("/foto.png");
    servidor.enfileirar("GET", caminho, falha);
    servidor.enfileirar("GET", caminho, falha);
    servidor.responder("GET", caminho, imagemPng(liso(Qt::green)));
    nucleo::RelogioManual relogio;
    Imagens imagens(relogio);
    const QUrl url = servidor.url(caminho);
    int avisos = 0;
    connect(&imagens, &Imagens::mudou, this, [&](const QUrl& u) { avisos += u == url; });

    imagens.pedir(url);
    QTRY_COMPARE(imagens.estado(url), Estado::falhou);
    QCOMPARE(avisos, 1);
    // Asking again does not hammer the service.
    imagens.pedir(url);
    relogio.avancar(std::chrono::seconds(59));
    QTest::qWait(20);
    QCOMPARE(servidor.requisicoes().size(), 1);
    relogio.avancar(std::chrono::seconds(1));
    if (!tenta) {
      relogio.avancar(std::chrono::hours(3));
      QTest::qWait(20);
      QCOMPARE(servidor.requisicoes().size(), 1);
      QCOMPARE(imagens.estado(url), Estado::falhou);
      return;
    }
    QTRY_COMPARE(servidor.requisicoes().size(), 2);
    QTRY_COMPARE(imagens.estado(url), Estado::falhou);
    // The next wait is twice as long.
    relogio.avancar(std::chrono::seconds(119));
    QTest::qWait(20);
    QCOMPARE(servidor.requisicoes().size(), 2);
    relogio.avancar(std::chrono::seconds(1));
    QTRY_COMPARE(imagens.estado(url), Estado::pronta);
    QCOMPARE(servidor.requisicoes().size(), 3);
    QCOMPARE(avisos, 3);
    QVERIFY(!esperarImagem(imagens, url, QSize(8, 8)).isNull());
    // Once it worked, nothing more is asked.
    relogio.avancar(std::chrono::hours(1));
    QTest::qWait(20);
    QCOMPARE(servidor.requisicoes().size(), 3);
  }

  // No server at all is a temporary failure: a retry waits on the clock.
  void semServidorTentaDeNovo() {
    QTcpServer fechado;
    QVERIFY(fechado.listen(QHostAddress::LocalHost));
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/foto.png").arg(fechado.serverPort()));
    fechado.close();
    nucleo::RelogioManual relogio;
    Imagens imagens(relogio);
    imagens.pedir(url);
    QTRY_COMPARE(imagens.estado(url), Estado::falhou);
    QCOMPARE(relogio.pendentes(), 1);
    relogio.avancar(std::chrono::minutes(1));
    QCOMPARE(imagens.estado(url), Estado::carregando);
    QTRY_COMPARE(imagens.estado(url), Estado::falhou);
  }

  // A download that never answers ends at the time limit and is retried like a failure.
  void semRespostaEsgota() {
    apoio::ServidorTeste servidor;
    apoio::Resposta muda;
    muda.semResposta = true;
    servidor.enfileirar("GET", QStringLiteral("/foto.png"), muda);
    servidor.responder("GET", QStringLiteral("/foto.png"), imagemPng(liso(Qt::green)));
    nucleo::RelogioManual relogio;
    Imagens imagens(relogio);
    const QUrl url = servidor.url(QStringLiteral("/foto.png"));
    imagens.pedir(url);
    QVERIFY(servidor.esperarRequisicoes(1));
    relogio.avancar(std::chrono::seconds(29));
    QTest::qWait(20);
    QCOMPARE(imagens.estado(url), Estado::carregando);
    relogio.avancar(std::chrono::seconds(1));
    QTRY_COMPARE(imagens.estado(url), Estado::falhou);
    relogio.avancar(std::chrono::minutes(1));
    QTRY_COMPARE(imagens.estado(url), Estado::pronta);
  }

  // A new body under the same URL (an upload that just finished) replaces the kept pictures,
  // and a decoding of the old body that lands late is dropped.
  void novoCorpoSubstitui() {
    nucleo::RelogioManual relogio;
    Imagens imagens(relogio);
    const QUrl url(QStringLiteral("https://imagens.invalido/eu.png"));
    imagens.guardar(url, liso(Qt::red));
    QCOMPARE(esperarImagem(imagens, url, QSize(8, 8)).toImage().pixelColor(4, 4), QColor(Qt::red));
    QVERIFY(imagens.imagem(url, QSize(4, 4), 1, Imagens::Ajuste::cobrir).isNull());
    imagens.guardar(url, liso(Qt::blue));
    QCOMPARE(esperarImagem(imagens, url, QSize(8, 8)).toImage().pixelColor(4, 4), QColor(Qt::blue));
    QCOMPARE(esperarImagem(imagens, url, QSize(4, 4)).toImage().pixelColor(2, 2), QColor(Qt::blue));
  }

  // The service can go while its workers decode: nothing lands on it afterwards.
  void servicoSaiDuranteDecodificacao() {
    nucleo::RelogioManual relogio;
    auto imagens = std::make_unique<Imagens>(relogio);
    const QUrl url(QStringLiteral("https://imagens.invalido/eu.png"));
    imagens->guardar(url, meioAMeio(2000));
    for (int i = 1; i <= 8; ++i)
      imagens->imagem(url, QSize(10 * i, 10 * i), 1, Imagens::Ajuste::cobrir);
    imagens.reset();
    QTest::qWait(50);
  }
};

QTEST_MAIN(TesteImagens)
#include "teste_imagens.moc"
