// Attachment transfers of the REST client against the real corvale_servico on loopback: one
// 200 MB file sent with a message and saved back, with the throughput of each direction and how
// much the client's peak memory grew meanwhile (the file is streamed both ways, so the growth
// should stay small whatever the size).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include "api.h"
#include "apoio/aguardar.h"

namespace {

// Runs the service as a child process on a temporary database, reads its port from its output,
// raises the attachment limits in that database, signs in, and then times one upload and one
// download through Api. Each transfer first resets the kernel's peak counter and notes the current
// resident size, so its growth is counted from its own start. The download needs the id and size
// from the upload's answer, which fixes the order. Failed transfers are counted and the run goes
// on; a count above zero makes the exit code 1.
constexpr qint64 kTamanho = 200LL * 1024 * 1024;

// From /proc/self/status, in kB.
qint64 campoStatus(const char* nome) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  // A line such as "VmRSS:   1234 kB" loses its name, is trimmed to "1234 kB" and gives 1234. A
  // field that is not found gives -1, as does a file that does not open.
  for (const QByteArray& l : f.readAll().split('\n'))
    if (l.startsWith(nome)) return l.mid(qstrlen(nome)).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

// Starts counting the peak anew from the present size (Linux: "5" resets VmHWM).
void zerarPico() {
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

QString entrar(quint16 porta) {
  QNetworkAccessManager rede;
  QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1/api/auth/login").arg(porta)));
  req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
  QNetworkReply* r =
      rede.post(req, QByteArray(R"({"email":"ana@demo.corvale.local","password":"senha-demo"})"));
  // The reply only advances while events are processed, which qWaitFor does. If no valid JSON has
  // arrived by the end, the token comes out empty.
  QTest::qWaitFor([r] { return r->isFinished(); }, 30000);
  const QString token = QJsonDocument::fromJson(r->readAll()).object().value("token").toString();
  r->deleteLater();
  return token;
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir pasta;
  const QString banco = pasta.filePath(QStringLiteral("anexos.db"));

  QProcess servico;
  // The service's errors go straight to this program's stderr, while its standard output stays
  // readable for the port.
  servico.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  servico.start(QStringLiteral(CORVALE_SERVICO),
                {QStringLiteral("--porta"), QStringLiteral("0"), QStringLiteral("--banco"), banco,
                 QStringLiteral("--demo")});
  quint16 porta = 0;
  QByteArray saida;
  QTest::qWaitFor(
      [&] {
        // Output can arrive in pieces, so it is gathered across calls and searched as a whole.
        saida += servico.readAllStandardOutput();
        const qsizetype i = saida.indexOf("pronto na porta ");
        if (i < 0) return false;
        // The phrase searched for is 16 characters long, so "pronto na porta 40123" leaves
        // "40123". A result of 0 keeps the wait going.
        porta = quint16(saida.mid(i + 16).split('\n').value(0).trimmed().toUInt());
        return porta != 0;
      },
      30000);
  if (!porta) {
    std::fprintf(stderr, "anexos: the service did not start\n");
    return 1;
  }

  // Room for the file in the demo company's limits.
  {
    // The inner block destroys db and q before removeDatabase, which requires that no object still
    // uses the connection.
    auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
    db.setDatabaseName(banco);
    db.open();
    QSqlQuery q(db);
    // 536870912 bytes is 512 MiB, above the 209715200 of the file. This has to be in place before
    // the upload.
    q.exec(
        QStringLiteral("UPDATE empresas SET anexos_bytes = 536870912, "
                       "anexos_total = 536870912"));
    q.finish();
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("bench"));

  const QString token = entrar(porta);
  const QString origem = QStringLiteral("http://127.0.0.1:%1").arg(porta);
  Api api(origem, token, &nucleo::Relogio::real());
  const QString conversa = QStringLiteral("1"); // the demo's first channel

  const QString arquivo = pasta.filePath(QStringLiteral("grande.bin"));
  {
    QFile f(arquivo);
    f.open(QIODevice::WriteOnly);
    QByteArray bloco(1 << 20, '\0');
    for (int i = 0; i < bloco.size(); ++i) bloco[i] = char(i * 131);
    // The block is 1 MiB, so 200 writes give exactly kTamanho, the size checked after the
    // download.
    for (qint64 n = 0; n < kTamanho; n += bloco.size()) f.write(bloco);
  }

  int falhas = 0;
  QJsonObject anexo;
  {
    // The peak is reset before the resident size is read, so memory used while writing the file
    // does not count as growth.
    zerarPico();
    const qint64 antes = campoStatus("VmRSS:");
    QElapsedTimer t;
    t.start();
    try {
      const QJsonObject r = teste::aguardar(
          api.enviarArquivos(conversa, QStringLiteral("bench"), {arquivo},
                             QStringLiteral("00000000000000000000000000000bench"), false),
          600000);
      // Kept for the download. After a failed upload it stays empty, and the download is then
      // tried with an empty id and size 0.
      anexo = r.value("messages").toArray().last().toObject().value("attachments")[0].toObject();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "upload failed: %s\n", e.what());
      ++falhas;
    }
    const double s = double(t.nsecsElapsed()) / 1e9;
    const qint64 pico = campoStatus("VmHWM:");
    std::printf("upload 200 MB: %.1f MB/s, peak RSS growth %.1f MB\n", 200.0 / s,
                double(pico - antes) / 1024.0);
  }
  {
    const QString destino = pasta.filePath(QStringLiteral("salvo.bin"));
    zerarPico();
    const qint64 antes = campoStatus("VmRSS:");
    QElapsedTimer t;
    t.start();
    try {
      teste::aguardar(api.baixarArquivo(conversa, anexo.value("id").toString(), destino, false,
                                        anexo.value("size").toInteger()),
                      600000);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "download failed: %s\n", e.what());
      ++falhas;
    }
    const double s = double(t.nsecsElapsed()) / 1e9;
    const qint64 pico = campoStatus("VmHWM:");
    std::printf("download 200 MB: %.1f MB/s, peak RSS growth %.1f MB\n", 200.0 / s,
                double(pico - antes) / 1024.0);
    // Catches a short file even when the transfer reported no error; a missing one has size 0 and
    // counts too.
    if (QFileInfo(destino).size() != kTamanho) ++falhas;
  }
  std::fflush(stdout);
  servico.terminate();
  // Gives the service up to 10 seconds to let go of the database before pasta removes the
  // directory on return.
  servico.waitForFinished(10000);
  return falhas ? 1 : 0;
}
