/*
 * Drives the scripted test server with Qt's own HTTP and WebSocket clients over loopback and
 * checks both directions: what the client receives and what the server recorded. Each test builds
 * its own ServidorTeste, so programmed answers and recorded requests do not carry over. The server
 * answers only while an event loop runs in the test. The helper below runs one for HTTP replies;
 * the server's waiting methods and QTRY_COMPARE do so for WebSocket.
 */
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>
#include <QWebSocket>

#include "apoio/servidor_teste.h"

using apoio::Resposta;
using apoio::ServidorTeste;

namespace {

// Returns the same reply whether it finished or the time ran out. A timeout neither aborts nor
// deletes it, so the caller must check isFinished() and still owns it.
QNetworkReply* esperar(QNetworkReply* r, int ms = 5000) {
  QEventLoop laco;
  QObject::connect(r, &QNetworkReply::finished, &laco, &QEventLoop::quit);
  QTimer::singleShot(ms, &laco, &QEventLoop::quit);
  // A reply that has already finished will not emit the signal again, so entering the loop would
  // just sit out the whole timeout.
  if (!r->isFinished()) laco.exec();
  return r;
}

} // namespace

class TesteServidor : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void respondeERegistra() {
    ServidorTeste s;
    QVERIFY(s.porta() > 0);
    s.responder("POST", QStringLiteral("/api/x"), Resposta::json(201, QJsonObject{{"ok", true}}));
    // Queued answers go first even when the lasting one was programmed earlier: the first POST
    // gets 500, the second falls through to 201.
    s.enfileirar("POST", QStringLiteral("/api/x"), Resposta::texto(500, "primeiro"));
    QNetworkAccessManager rede;
    QNetworkRequest pedido(s.url(QStringLiteral("/api/x?a=1&b=dois")));
    pedido.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    pedido.setRawHeader("Authorization", "Bearer abc");
    // The replies are declared after rede and so destroyed before it. The manager is their parent,
    // and destroying it first would delete them under the unique_ptr.
    std::unique_ptr<QNetworkReply> r1(esperar(rede.post(pedido, QByteArray("{\"n\":1}"))));
    QCOMPARE(r1->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 500);
    QCOMPARE(r1->readAll(), QByteArray("primeiro"));
    std::unique_ptr<QNetworkReply> r2(esperar(rede.post(pedido, QByteArray("{\"n\":2}"))));
    QCOMPARE(r2->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
    QCOMPARE(r2->readAll(), QByteArray("{\"ok\":true}"));

    QCOMPARE(s.requisicoes().size(), 2);
    // This refers into the server's own list, so it is read before the next request makes that
    // list grow.
    const auto& req = s.requisicoes().at(1);
    QCOMPARE(req.metodo, QByteArray("POST"));
    QCOMPARE(req.caminho, QStringLiteral("/api/x"));
    QCOMPARE(req.consulta.queryItemValue(QStringLiteral("b")), QStringLiteral("dois"));
    QCOMPARE(req.cabecalho("authorization"), QByteArray("Bearer abc"));
    QCOMPARE(req.json().toObject().value(QStringLiteral("n")).toInt(), 2);

    std::unique_ptr<QNetworkReply> r3(
        esperar(rede.get(QNetworkRequest(s.url(QStringLiteral("/nada"))))));
    QCOMPARE(r3->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
  }

  void multipartEAtrasos() {
    ServidorTeste s;
    Resposta lenta = Resposta::texto(200, "ok");
    lenta.atrasoMs = 200;
    s.responder("PUT", QStringLiteral("/up"), lenta);
    Resposta muda;
    muda.semResposta = true;
    s.responder("GET", QStringLiteral("/muda"), muda);
    Resposta cai;
    cai.fecharSemResposta = true;
    s.responder("GET", QStringLiteral("/cai"), cai);

    QNetworkAccessManager rede;
    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart arquivo;
    arquivo.setHeader(QNetworkRequest::ContentDispositionHeader,
                      QByteArray("form-data; name=\"file\"; filename=\"foto.png\""));
    arquivo.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("image/png"));
    // The bytes include line breaks and a run of dashes like those of a multipart delimiter; the
    // splitter must return them unchanged.
    arquivo.setBody(QByteArray("\x89PNG\r\n\x1a\n--dados--", 16));
    multi->append(arquivo);
    QElapsedTimer t;
    t.start();
    std::unique_ptr<QNetworkReply> r(
        esperar(rede.put(QNetworkRequest(s.url(QStringLiteral("/up"))), multi)));
    // put() does not take ownership of the multipart, which must outlive the upload. As a child of
    // the reply it is deleted with it.
    multi->setParent(r.get());
    // The 10 ms below the programmed 200 leave room for a timer that fires slightly early.
    QVERIFY(t.elapsed() >= 190);
    QCOMPARE(r->readAll(), QByteArray("ok"));
    const auto partes = s.requisicoes().at(0).partes;
    QCOMPARE(partes.size(), 1);
    QCOMPARE(partes.at(0).nome, QByteArray("file"));
    QCOMPARE(partes.at(0).arquivo, QByteArray("foto.png"));
    QCOMPARE(partes.at(0).tipo, QByteArray("image/png"));
    QCOMPARE(partes.at(0).dados, QByteArray("\x89PNG\r\n\x1a\n--dados--", 16));

    std::unique_ptr<QNetworkReply> m(
        esperar(rede.get(QNetworkRequest(s.url(QStringLiteral("/muda")))), 300));
    QVERIFY(!m->isFinished());
    std::unique_ptr<QNetworkReply> c(
        esperar(rede.get(QNetworkRequest(s.url(QStringLiteral("/cai"))))));
    QVERIFY(c->isFinished());
    QVERIFY(c->error() != QNetworkReply::NoError);
  }

  void websocket() {
    ServidorTeste s;
    QWebSocket cliente;
    QStringList recebidos;
    connect(&cliente, &QWebSocket::textMessageReceived, this,
            [&](const QString& t) { recebidos << t; });
    cliente.open(s.urlWs(QStringLiteral("/api/events")));
    QVERIFY(s.esperarConexoes(1));
    // The server can see the connection before the client has processed the end of the handshake,
    // so the client's state is awaited before it sends.
    QTRY_COMPARE(cliente.state(), QAbstractSocket::ConnectedState);
    cliente.sendTextMessage(QStringLiteral("{\"token\":\"t\"}"));
    QVERIFY(s.esperarFrames(1));
    QCOMPARE(s.framesRecebidos().at(0), QStringLiteral("{\"token\":\"t\"}"));
    s.enviarATodos(QStringLiteral("{\"t\":\"ready\"}"));
    QTRY_COMPARE(recebidos, QStringList({"{\"t\":\"ready\"}"}));
    s.fecharTodas();
    QTRY_COMPARE(cliente.state(), QAbstractSocket::UnconnectedState);
  }
};

QTEST_GUILESS_MAIN(TesteServidor)
#include "teste_servidor.moc"
