// The client's attachment transfers end to end against the real service: files sent in a
// private conversation arrive byte for byte, a retry after a cut connection stores nothing
// twice, a service killed mid-download leaves no file, and a read mark clears the count.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "api.h"
#include "apoio/aguardar.h"
#include "canais/catalogo.h"
#include "referencia/apoio_servico.h"

using apoio::Servico;

namespace {

// Drives the client's Api class against a running service and compares what arrives on disk and in
// the database with what was sent. padrao makes repeatable bytes from a seed, escrever puts them
// in a temporary folder, Api sends or fetches them while teste::aguardar waits, and ler reads the
// result back. In one test a Corte stands between client and service to lose the answer. The tests
// share one service and one conversation, and their order matters: Ana's uploads give Bruno unread
// messages before the read mark test looks for them, and the last test kills the service.
QByteArray padrao(qint64 n, int semente) {
  QByteArray b(n, '\0');
  // The state must not be 0, because the shifts and xors below would keep it there and the data
  // would be all zeros. The + 1 keeps a seed of 0 clear of that.
  quint32 x = quint32(semente) * 2654435761u + 1;
  for (qint64 i = 0; i < n; ++i) {
    // One step of a 32-bit xorshift generator. The bytes have no short cycle, so a block lost,
    // doubled or swapped on the way shows in the comparison.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b[i] = char(x & 0xFF);
  }
  return b;
}

// A failed check marks the test as failed but returns only from this function, so the caller goes
// on. The file is closed, and its data flushed, on return.
void escrever(const QString& caminho, const QByteArray& dados) {
  QFile f(caminho);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(f.write(dados), dados.size());
}

// A file that cannot be opened reads as empty, which differs from the non-empty data the tests
// expect.
QByteArray ler(const QString& caminho) {
  QFile f(caminho);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// Passes each connection on to the service and cuts it the moment the answer starts: the
// request was handled, its answer lost on the way.
class Corte final : public QTcpServer {
public:
  explicit Corte(quint16 destino) : destino_(destino) {
    // No port is given, so the system picks a free one, and base() reports it.
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* c = nextPendingConnection()) {
        // The outgoing socket is a child of the incoming one, which belongs to the server, so
        // destroying the Corte frees them all.
        auto* s = new QTcpSocket(c);
        s->connectToHost(QHostAddress::LocalHost, destino_);
        s->waitForConnected(5000);
        connect(c, &QTcpSocket::readyRead, s, [c, s] { s->write(c->readAll()); });
        // The first bytes of an answer show that the service dealt with the request. They are not
        // written to c, and both ends are aborted at once, so the client sees a broken connection
        // and no part of the answer.
        connect(s, &QTcpSocket::readyRead, c, [this, c, s] {
          ++cortes;
          s->abort();
          c->abort();
        });
        // Bytes that came in before readyRead was connected raise no new signal, so they are
        // passed on here; otherwise the request could stall.
        if (c->bytesAvailable()) s->write(c->readAll());
      }
    });
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
  int cortes = 0;

private:
  quint16 destino_;
};

QString ultimoId(const QJsonObject& resposta) {
  return resposta.value("messages").toArray().last().toObject().value("id").toString();
}

} // namespace

class TesteAnexosCliente : public QObject {
  Q_OBJECT
  Servico s;
  QString empresa, dm;
  QByteArray ana, bruno;

  QByteArray entrar(const QString& email) { return s.entrarDemo(email); }
  // Returns a new client by value. Within a teste::aguardar(...) call the temporary lives until
  // the whole expression ends, so it outlasts the wait.
  Api api(const QByteArray& token) {
    return Api(s.origem(), QString::fromLatin1(token), &nucleo::Relogio::real());
  }
  // The same number gives the same key, n in hex padded to 32 digits. The retry test relies on
  // that, and other messages must use a number of their own.
  QString chave(int n) { return QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0')); }

private Q_SLOTS:
  void initTestCase() {
    QVERIFY(s.iniciar({"--demo"}));
    empresa = apoio::sql(s.banco(), "SELECT id FROM empresas WHERE demo = 1").value(0);
    dm = apoio::sql(s.banco(), "SELECT id FROM canais WHERE tipo = 'dm' AND empresa_id = ?",
                    {empresa})
             .value(0);
    ana = entrar("ana@demo.corvale.local");
    bruno = entrar("bruno@demo.corvale.local");
    QVERIFY(!dm.isEmpty() && !ana.isEmpty() && !bruno.isEmpty());
  }

  void doisArquivosByteAByte() {
    QTemporaryDir pasta;
    const QByteArray um = padrao(1500000, 1);
    const QByteArray dois = padrao(12345, 2);
    escrever(pasta.filePath("planilha.xlsx"), um);
    escrever(pasta.filePath("relatório final.pdf"), dois);
    const QJsonObject r = teste::aguardar(api(ana).enviarArquivos(
        dm, " segue ", {pasta.filePath("planilha.xlsx"), pasta.filePath("relatório final.pdf")},
        chave(1), false));
    const QJsonObject m = r.value("messages").toArray().last().toObject();
    // The text was sent with a space on each side and comes back trimmed.
    QCOMPARE(m.value("body").toString(), QString("segue"));
    const QJsonArray anexos = m.value("attachments").toArray();
    QCOMPARE(anexos.size(), 2);
    QCOMPARE(anexos[1].toObject().value("name").toString(), QString("relatório final.pdf"));

    QTemporaryDir destino;
    const QList<QByteArray> esperados{um, dois};
    for (int i = 0; i < 2; ++i) {
      const QJsonObject a = anexos[i].toObject();
      const QString alvo = destino.filePath(a.value("name").toString());
      teste::aguardar(api(bruno).baixarArquivo(dm, a.value("id").toString(), alvo, false,
                                               a.value("size").toInteger()));
      QVERIFY(ler(alvo) == esperados[i]);
    }
    // A partial download left behind under another visible name would make this more than two.
    QCOMPARE(QDir(destino.path()).entryList(QDir::Files).size(), 2);
  }

  // The answer is lost after the service stored the message; sending again with the same id
  // stores nothing new.
  void repeticaoDepoisDeCorteNaoDuplica() {
    QTemporaryDir pasta;
    escrever(pasta.filePath("a.txt"), "conteúdo");
    Corte corte(s.porta());
    // Only the address differs from the direct client used below; the person, the text and the key
    // are the same.
    Api pelaRede(corte.base(), QString::fromLatin1(ana), &nucleo::Relogio::real());
    QVERIFY_THROWS_EXCEPTION(ErroTransporte,
                             teste::aguardar(pelaRede.enviarArquivos(
                                 dm, "de novo", {pasta.filePath("a.txt")}, chave(2), false)));
    // The network layer itself sends once more on a connection closed before any answer.
    QVERIFY(corte.cortes >= 1);
    // This time the answer gets through, and it must name the message stored by the attempt that
    // seemed to fail.
    const QJsonObject r = teste::aguardar(
        api(ana).enviarArquivos(dm, "de novo", {pasta.filePath("a.txt")}, chave(2), false));
    QCOMPARE(
        apoio::sql(s.banco(), "SELECT COUNT(*) FROM mensagens WHERE cliente_id = ?", {chave(2)})
            .value(0),
        QString("1"));
    QCOMPARE(
        apoio::sql(s.banco(), "SELECT COUNT(*) FROM anexos WHERE mensagem_id = ?", {ultimoId(r)})
            .value(0),
        QString("1"));
  }

  // The read mark takes the conversation's count to zero in the next catalog.
  void marcaDeLeituraLimpaOContador() {
    canais::CanaisApi canais(api(bruno), empresa);
    const auto antes = teste::aguardar(canais.listar());
    QVERIFY(antes.naoLidas() >= 1);
    const QString ultima =
        apoio::sql(s.banco(), "SELECT MAX(id) FROM mensagens WHERE canal_id = ?", {dm}).value(0);
    teste::aguardar(api(bruno).post("/api/channels/" + dm + "/read", {{"message_id", ultima}}));
    const auto depois = teste::aguardar(canais.listar());
    QCOMPARE(depois.naoLidas(), 0);
  }

  // Last: the service does not come back.
  void servicoMortoNoMeioNaoDeixaArquivo() {
    // Raises both limits to 128 MiB, as the file below has 48 MiB, or 50331648 bytes.
    apoio::sql(s.banco(), "UPDATE empresas SET anexos_bytes = ?, anexos_total = ? WHERE id = ?",
               {qint64(128) << 20, qint64(128) << 20, empresa});
    QTemporaryDir pasta;
    // Large enough that much of the download should still be outstanding when the first progress
    // call kills the service.
    const QByteArray grande = padrao(48 << 20, 3);
    escrever(pasta.filePath("grande.bin"), grande);
    const QJsonObject r = teste::aguardar(
        api(ana).enviarArquivos(dm, "", {pasta.filePath("grande.bin")}, chave(3), false), 60000);
    const QJsonObject a =
        r.value("messages").toArray().last().toObject().value("attachments")[0].toObject();

    QTemporaryDir destino;
    const QString alvo = destino.filePath("grande.bin");
    bool nomeFinal = false;
    try {
      teste::aguardar(api(bruno).baixarArquivo(dm, a.value("id").toString(), alvo, false,
                                               a.value("size").toInteger(),
                                               [&](qint64, qint64) {
                                                 // Looked up at each progress call, before the kill,
                                                 // so a file that has its final name while data is
                                                 // still coming is noticed even if it is removed
                                                 // afterwards.
                                                 nomeFinal = nomeFinal || QFile::exists(alvo);
                                                 s.matar();
                                               }),
                      60000);
      // Reached only when the download ends without an error, in which case the kill proved
      // nothing.
      QFAIL("the whole file came");
    } catch (const ErroTransporte&) {
    }
    QVERIFY(!nomeFinal);
    // Hidden files are listed too, so a temporary file with a leading dot also counts as a
    // leftover.
    QCOMPARE(QDir(destino.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
  }
};

QTEST_GUILESS_MAIN(TesteAnexosCliente)
#include "teste_anexos_cliente.moc"
