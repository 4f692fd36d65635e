// The attachment transfers of the REST client against the scripted server (and a raw socket for
// answers no well-behaved server sends): request shape, names in the multipart head, redirects,
// limits on the manual clock, and what is left on disk after each kind of failure.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "api.h"
#include "apoio/aguardar.h"
#include "apoio/servidor_teste.h"
#include "http/http.h"

using namespace std::chrono_literals;
using apoio::Resposta;
using apoio::ServidorTeste;

namespace {

QByteArray ler(const QString& caminho) {
  QFile f(caminho);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

void escrever(const QString& caminho, const QByteArray& dados) {
  QFile f(caminho);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(f.write(dados), dados.size());
}

// The folder's files other than the ones named: what a failed save left behind.
QStringList sobras(const QTemporaryDir& pasta, const QStringList& esperados = {}) {
  QStringList s = QDir(pasta.path()).entryList(QDir::Files | QDir::Hidden);
  for (const QString& e : esperados) s.removeAll(e);
  return s;
}

// Answers every connection with the same raw bytes, then closes (or keeps it open).
class Cru final : public QTcpServer {
public:
  explicit Cru(QByteArray resposta, bool fechar = true)
      : resposta_(std::move(resposta)), fechar_(fechar) {
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
          if (!s->readAll().contains("\r\n\r\n")) return;
          s->write(resposta_);
          if (fechar_) s->disconnectFromHost();
        });
      }
    });
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

private:
  QByteArray resposta_;
  bool fechar_;
};

// Takes an upload's body only when told to, then answers {} once all of it arrived.
class Lento final : public QTcpServer {
public:
  Lento() {
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, this, [this] {
      socket_ = nextPendingConnection();
      // Stops reading from the system once this much waits unread: the sender stalls.
      socket_->setReadBufferSize(64 * 1024);
    });
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
  bool conectado() const { return socket_; }
  // Reads about n bytes, as fast as they come.
  bool ler(qint64 n) {
    const qint64 alvo = lidos_ + n;
    return QTest::qWaitFor(
        [&] {
          receber();
          return lidos_ >= alvo || completo();
        },
        10000);
  }
  bool lerTudoEResponder() {
    socket_->setReadBufferSize(0);
    if (!QTest::qWaitFor(
            [&] {
              receber();
              return completo();
            },
            30000))
      return false;
    return socket_->write(
               "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}") >
           0;
  }

private:
  void receber() {
    if (!socket_) return;
    const QByteArray b = socket_->readAll();
    if (cabeca_ < 0) {
      inicio_ += b;
      const qsizetype fim = inicio_.indexOf("\r\n\r\n");
      if (fim >= 0) {
        cabeca_ = fim + 4;
        for (const QByteArray& l : inicio_.left(fim).split('\n'))
          if (l.toLower().startsWith("content-length:")) total_ = l.mid(15).trimmed().toLongLong();
      }
    }
    lidos_ += b.size();
  }
  bool completo() const { return cabeca_ >= 0 && lidos_ >= cabeca_ + total_; }
  QTcpSocket* socket_ = nullptr;
  QByteArray inicio_;
  qsizetype cabeca_ = -1;
  qint64 total_ = 0;
  qint64 lidos_ = 0;
};

} // namespace

class TesteTransferencias : public QObject {
  Q_OBJECT
private Q_SLOTS:
  // The message goes as one multipart POST: trimmed text, client id, one part per file in
  // order, each with its bare name and its bytes; the conversation id stays one path segment.
  void envioTemAFormaCerta() {
    ServidorTeste s;
    s.responder("POST", "/api/channels/a/b/messages",
                Resposta::json(200, QJsonObject{{"messages", QJsonArray{}}}));
    QTemporaryDir pasta;
    escrever(pasta.filePath("um.txt"), "primeiro");
    QByteArray binario(70000, '\0');
    for (int i = 0; i < binario.size(); ++i) binario[i] = char(i % 256);
    escrever(pasta.filePath("dois.bin"), binario);

    Api api(s.url().toString(), "tk", &nucleo::Relogio::real());
    teste::aguardar(api.enviarArquivos("a/b", "  olá  ",
                                       {pasta.filePath("um.txt"), pasta.filePath("dois.bin")},
                                       "0123456789abcdef0123456789abcdef", false));
    QCOMPARE(s.requisicoes().size(), 1);
    const apoio::Requisicao& r = s.requisicoes().first();
    QCOMPARE(r.caminhoCodificado, QString("/api/channels/a%2Fb/messages"));
    QCOMPARE(r.cabecalho("authorization"), QByteArray("Bearer tk"));
    QVERIFY(r.cabecalho("content-type").startsWith("multipart/form-data"));
    QCOMPARE(r.partes.size(), 4);
    QCOMPARE(r.partes[0].nome, QByteArray("body"));
    QCOMPARE(r.partes[0].dados, QString("olá").toUtf8());
    QCOMPARE(r.partes[1].nome, QByteArray("client_id"));
    QCOMPARE(r.partes[1].dados, QByteArray("0123456789abcdef0123456789abcdef"));
    QCOMPARE(r.partes[2].nome, QByteArray("files"));
    QCOMPARE(r.partes[2].arquivo, QByteArray("um.txt"));
    QCOMPARE(r.partes[2].tipo, QByteArray("application/octet-stream"));
    QCOMPARE(r.partes[2].dados, QByteArray("primeiro"));
    QCOMPARE(r.partes[3].arquivo, QByteArray("dois.bin"));
    QVERIFY(r.partes[3].dados == binario);
  }

  void envioDeReuniao() {
    ServidorTeste s;
    s.responder("POST", "/api/meetings/abc-def/messages", Resposta::json(200, QJsonObject{}));
    QTemporaryDir pasta;
    escrever(pasta.filePath("a.txt"), "x");
    Api api(s.url().toString(), "tk", &nucleo::Relogio::real());
    teste::aguardar(api.enviarArquivos("abc-def", "", {pasta.filePath("a.txt")}, "id", true));
    QCOMPARE(s.requisicoes("POST", "/api/meetings/abc-def/messages").size(), 1);
  }

  // What a hostile name turns into in the part's head: one header line, quotes and backslashes
  // escaped, the UTF-8 form beside it for names beyond ASCII.
  void nomeNoCabecalho_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QByteArray>("disposicao");
    QTest::newRow("simples") << "nota.txt"
                             << QByteArray("form-data; name=\"files\"; filename=\"nota.txt\"");
    QTest::newRow("aspas") << "a\"b.txt"
                           << QByteArray("form-data; name=\"files\"; filename=\"a\\\"b.txt\"");
    QTest::newRow("barra invertida")
        << "a\\b" << QByteArray("form-data; name=\"files\"; filename=\"a\\\\b\"");
    QTest::newRow("injeção de cabeçalho")
        << "x.txt\r\nContent-Type: text/html\r\n\r\n<b>"
        << QByteArray("form-data; name=\"files\"; filename=\"x.txtContent-Type: text/html<b>\"");
    QTest::newRow("controles") << QString(
                                      "a\tb\x01\x7f"
                                      "c.txt")
                               << QByteArray("form-data; name=\"files\"; filename=\"abc.txt\"");
    QTest::newRow("separadores unicode")
        << QString::fromUtf8("a\u2028b\u2029c")
        << QByteArray("form-data; name=\"files\"; filename=\"abc\"");
    QTest::newRow("acentos") << QString::fromUtf8("relatório.pdf")
                             << QByteArray(
                                    "form-data; name=\"files\"; filename=\"relat\xc3\xb3rio.pdf\"; "
                                    "filename*=UTF-8''relat%C3%B3rio.pdf");
    QTest::newRow("ponto e vírgula")
        << "a;b=c.txt" << QByteArray("form-data; name=\"files\"; filename=\"a;b=c.txt\"");
  }
  void nomeNoCabecalho() {
    QFETCH(QString, nome);
    QFETCH(QByteArray, disposicao);
    QCOMPARE(disposicaoDeArquivo("files", nome), disposicao);
    QVERIFY(!disposicao.contains('\r') && !disposicao.contains('\n'));
  }

  void nomeDeEnvio_data() {
    QTest::addColumn<QString>("caminho");
    QTest::addColumn<QString>("nome");
    QTest::newRow("unix") << "/home/x/nota.txt"
                          << "nota.txt";
    QTest::newRow("windows") << "C:\\Users\\x\\nota.txt"
                             << "nota.txt";
    QTest::newRow("misturado") << "C:/a\\b/c.pdf"
                               << "c.pdf";
    QTest::newRow("nome só") << "c.pdf"
                             << "c.pdf";
  }
  void nomeDeEnvio() {
    QFETCH(QString, caminho);
    QFETCH(QString, nome);
    QCOMPARE(::nomeDeEnvio(caminho), nome);
  }

  // A hostile name arrives as the single part it is: the server reads the same file name back.
  void nomeHostilChegaInteiro() {
    ServidorTeste s;
    s.responder("POST", "/api/channels/c/messages", Resposta::json(200, QJsonObject{}));
    QTemporaryDir pasta;
    const QString nome = "a\"b;c.txt";
    escrever(pasta.filePath(nome), "dados");
    Api api(s.url().toString(), "tk", &nucleo::Relogio::real());
    teste::aguardar(api.enviarArquivos("c", "", {pasta.filePath(nome)}, "id", false));
    const apoio::Requisicao& r = s.requisicoes().first();
    QCOMPARE(r.partes.size(), 3);
    QCOMPARE(r.partes[2].dados, QByteArray("dados"));
    QVERIFY(r.corpo.contains("filename=\"a\\\"b;c.txt\""));
  }

  void arquivoIlegivelNaoEnviaNada() {
    ServidorTeste s;
    Api api(s.url().toString(), "tk", &nucleo::Relogio::real());
    try {
      teste::aguardar(api.enviarArquivos("c", "oi", {"/não/existe.txt"}, "id", false));
      QFAIL("sent");
    } catch (const ErroApi& e) {
      QCOMPARE(e.status, 400);
      QCOMPARE(e.message, QString("Não foi possível selecionar o arquivo."));
    }
    QTest::qWait(50);
    QCOMPARE(s.requisicoes().size(), 0);
  }

  // A redirect is never followed: the upload fails with the answer's status.
  void envioRedirecionadoFalha() {
    ServidorTeste s;
    Resposta r;
    r.status = 307;
    r.cabecalhos.append({"Location", s.url("/api/outro").toEncoded()});
    s.responder("POST", "/api/channels/c/messages", r);
    s.responder("POST", "/api/outro", Resposta::json(200, QJsonObject{}));
    QTemporaryDir pasta;
    escrever(pasta.filePath("a.txt"), "x");
    Api api(s.url().toString(), "tk", &nucleo::Relogio::real());
    try {
      teste::aguardar(api.enviarArquivos("c", "", {pasta.filePath("a.txt")}, "id", false));
      QFAIL("followed");
    } catch (const ErroApi& e) {
      QCOMPARE(e.status, 307);
      QCOMPARE(e.message, QString("Destino de envio inválido."));
      QCOMPARE(e.error, QString());
    }
    QCOMPARE(s.requisicoes("POST", "/api/outro").size(), 0);
  }

  // 180 s of silence once the last byte went: a time-out, not a transport failure.
  void envioOciosoEsgota() {
    ServidorTeste s;
    Resposta mudo;
    mudo.semResposta = true;
    s.responder("POST", "/api/channels/c/messages", mudo);
    QTemporaryDir pasta;
    escrever(pasta.filePath("a.txt"), QByteArray(200000, 'x'));
    nucleo::RelogioManual relogio;
    Api api(s.url().toString(), "tk", &relogio);
    auto tarefa = api.enviarArquivos("c", "", {pasta.filePath("a.txt")}, "id", false);
    QVERIFY(s.esperarRequisicoes(1));
    QTest::qWait(20);
    relogio.avancar(179s);
    QTest::qWait(20);
    QVERIFY(!tarefa.isReady());
    relogio.avancar(1s);
    QVERIFY_THROWS_EXCEPTION(TempoEsgotado, teste::aguardar(std::move(tarefa)));
  }

  // A slow line that keeps moving is never cut: the limit counts from the last byte sent, not
  // from the start.
  void envioLentoQueAndaNaoEsgota() {
    Lento servidor;
    QTemporaryDir pasta;
    escrever(pasta.filePath("grande.bin"), QByteArray(40 << 20, 'x'));
    nucleo::RelogioManual relogio;
    Api api(servidor.base(), "tk", &relogio);
    auto tarefa = api.enviarArquivos("c", "", {pasta.filePath("grande.bin")}, "id", false);
    QTRY_VERIFY(servidor.conectado());
    for (int i = 0; i < 3; ++i) {
      QTest::qWait(100); // the sender fills what the system buffers, then stalls
      relogio.avancar(170s);
      QTest::qWait(20);
      QVERIFY(!tarefa.isReady());
      // More than the system can hold between the two ends, so the sender itself must write
      // again (and so make progress) before the next step.
      QVERIFY(servidor.ler(10 << 20));
    }
    // 510 s since the start, never 180 s without progress.
    QVERIFY(servidor.lerTudoEResponder());
    QCOMPARE(teste::aguardar(std::move(tarefa)), QJsonObject());
  }

  // The file lands under the chosen name only once complete; an existing file the person chose
  // to replace is replaced.
  void baixaSalvaESubstitui() {
    ServidorTeste s;
    QByteArray dados(300000, '\0');
    for (int i = 0; i < dados.size(); ++i) dados[i] = char((i * 31) % 256);
    s.responder("GET", "/api/channels/c/attachments/a/1",
                Resposta::texto(200, dados, "application/octet-stream"));
    QTemporaryDir pasta;
    const QString destino = pasta.filePath("salvo.bin");
    escrever(destino, "versão antiga");
    Api api(s.url().toString(), "tk", &nucleo::Relogio::real());
    QList<qint64> progresso;
    bool nomeFinalDuranteABaixa = false;
    teste::aguardar(
        api.baixarArquivo("c", "a/1", destino, false, dados.size(), [&](qint64 feitos, qint64) {
          progresso.append(feitos);
          if (feitos < dados.size() && ler(destino) != "versão antiga")
            nomeFinalDuranteABaixa = true;
        }));
    QVERIFY(ler(destino) == dados);
    QCOMPARE(sobras(pasta, {"salvo.bin"}), QStringList());
    QVERIFY(!progresso.isEmpty());
    QCOMPARE(progresso.last(), dados.size());
    QVERIFY(!nomeFinalDuranteABaixa);
    QCOMPARE(s.requisicoes().first().caminhoCodificado,
             QString("/api/channels/c/attachments/a%2F1"));
    QCOMPARE(s.requisicoes().first().cabecalho("authorization"), QByteArray("Bearer tk"));
  }

  void baixaDeReuniao() {
    ServidorTeste s;
    s.responder("GET", "/api/meetings/m1/attachments/9", Resposta::texto(200, "abc"));
    QTemporaryDir pasta;
    Api api(s.url().toString(), "tk", &nucleo::Relogio::real());
    teste::aguardar(api.baixarArquivo("m1", "9", pasta.filePath("x"), true));
    QCOMPARE(ler(pasta.filePath("x")), QByteArray("abc"));
  }

  // Every failure: an error the caller can tell apart, no file under either name, and a file
  // already at the target left as it was.
  void baixaQueFalha_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("corpo");
    QTest::addColumn<qint64>("tamanho");
    QTest::addColumn<int>("esperado"); // ErroApi status, or 0 for a transport failure
    QTest::addColumn<QString>("mensagem");
    QTest::newRow("404") << 404 << QByteArray(R"({"message":"x"})") << qint64(-1) << 404
                         << "Arquivo indisponível.";
    QTest::newRow("500") << 500 << QByteArray("falha") << qint64(-1) << 500
                         << "Arquivo indisponível.";
    QTest::newRow("mais que o anunciado")
        << 200 << QByteArray(5000, 'x') << qint64(4000) << 502 << "Não foi possível concluir.";
  }
  void baixaQueFalha() {
    QFETCH(int, status);
    QFETCH(QByteArray, corpo);
    QFETCH(qint64, tamanho);
    QFETCH(int, esperado);
    QFETCH(QString, mensagem);
    ServidorTeste s;
    s.responder("GET", "/api/channels/c/attachments/1", Resposta::texto(status, corpo));
    QTemporaryDir pasta;
    Api api(s.url().toString(), "tk", &nucleo::Relogio::real());
    const std::optional<qint64> t = tamanho < 0 ? std::nullopt : std::optional<qint64>(tamanho);
    try {
      teste::aguardar(api.baixarArquivo("c", "1", pasta.filePath("novo.bin"), false, t));
      QFAIL("saved");
    } catch (const ErroApi& e) {
      QCOMPARE(e.status, esperado);
      QCOMPARE(e.message, mensagem);
      QCOMPARE(e.error, QString());
    }
    QCOMPARE(sobras(pasta), QStringList());

    // The same over a file the person chose to replace: it stays as it was.
    escrever(pasta.filePath("velho.bin"), "guardado");
    QVERIFY_THROWS_EXCEPTION(ErroApi, teste::aguardar(api.baixarArquivo(
                                          "c", "1", pasta.filePath("velho.bin"), false, t)));
    QCOMPARE(ler(pasta.filePath("velho.bin")), QByteArray("guardado"));
    QCOMPARE(sobras(pasta, {"velho.bin"}), QStringList());
  }

  // Answers no well-behaved server gives: a body cut short, a chunked body longer than the
  // attachment's size, a redirect.
  void baixaDeServidorEstranho_data() {
    QTest::addColumn<QByteArray>("resposta");
    QTest::addColumn<qint64>("tamanho");
    QTest::addColumn<bool>("transporte");
    QTest::newRow("corpo cortado")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789") << qint64(100)
        << true;
    QTest::newRow("chunked além do tamanho")
        << QByteArray(
               "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
               "8\r\n01234567\r\n8\r\n89abcdef\r\n0\r\n\r\n")
        << qint64(10) << false;
    QTest::newRow("content-length além do tamanho")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n0123456789abcdef") << qint64(10)
        << false;
    QTest::newRow("redirecionamento")
        << QByteArray(
               "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/x\r\n"
               "Content-Length: 0\r\n\r\n")
        << qint64(10) << false;
  }
  void baixaDeServidorEstranho() {
    QFETCH(QByteArray, resposta);
    QFETCH(qint64, tamanho);
    QFETCH(bool, transporte);
    Cru servidor(resposta);
    QTemporaryDir pasta;
    Api api(servidor.base(), "tk", &nucleo::Relogio::real());
    bool deTransporte = false;
    bool deApi = false;
    try {
      teste::aguardar(api.baixarArquivo("c", "1", pasta.filePath("f.bin"), false, tamanho));
    } catch (const ErroTransporte&) {
      deTransporte = true;
    } catch (const ErroApi&) {
      deApi = true;
    }
    QCOMPARE(deTransporte, transporte);
    QCOMPARE(deApi, !transporte);
    QCOMPARE(sobras(pasta), QStringList());
  }

  // 30 s for the answer to start, then 45 s without data at most.
  void baixaEsperaCabecalhoEDados() {
    nucleo::RelogioManual relogio;
    QTemporaryDir pasta;
    {
      ServidorTeste s;
      Resposta mudo;
      mudo.semResposta = true;
      s.responder("GET", "/api/channels/c/attachments/1", mudo);
      Api api(s.url().toString(), "tk", &relogio);
      auto tarefa = api.baixarArquivo("c", "1", pasta.filePath("f"), false);
      QVERIFY(s.esperarRequisicoes(1));
      relogio.avancar(29s);
      QTest::qWait(20);
      QVERIFY(!tarefa.isReady());
      relogio.avancar(1s);
      QVERIFY_THROWS_EXCEPTION(TempoEsgotado, teste::aguardar(std::move(tarefa)));
    }
    {
      // The head and part of the body come, then nothing.
      Cru servidor("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", false);
      Api api(servidor.base(), "tk", &relogio);
      auto tarefa = api.baixarArquivo("c", "1", pasta.filePath("f"), false);
      QTRY_VERIFY(!QDir(pasta.path()).entryList({"*.part"}, QDir::Files).isEmpty());
      relogio.avancar(44s);
      QTest::qWait(20);
      QVERIFY(!tarefa.isReady());
      relogio.avancar(1s);
      QVERIFY_THROWS_EXCEPTION(TempoEsgotado, teste::aguardar(std::move(tarefa)));
    }
    QCOMPARE(sobras(pasta), QStringList());
    QCOMPARE(relogio.pendentes(), 0);
  }

  void destinoImpossivel() {
    ServidorTeste s;
    s.responder("GET", "/api/channels/c/attachments/1", Resposta::texto(200, "abc"));
    Api api(s.url().toString(), "tk", &nucleo::Relogio::real());
    QVERIFY_THROWS_EXCEPTION(
        ErroApi, teste::aguardar(api.baixarArquivo("c", "1", "/não/existe/pasta/f.txt", false)));
  }
};

QTEST_GUILESS_MAIN(TesteTransferencias)
#include "teste_transferencias.moc"
