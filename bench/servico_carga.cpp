// The local reference service under load and hostile input, on loopback only: starts the real
// corvale_servico (release build) with the demo data and reports
//  1. 200 parallel sign-ins while one client polls GET /api/me (latency of every poll);
//  2. 500 signed-in idle WebSocket connections plus 2,000 slow partial requests, with a normal
//     request in the middle of them;
//  3. a 1 GB body, a 1 GB WebSocket frame before the token and an oversized head;
//  4. a client that pipelines 300 requests for a 1 MB photo and does not read the answers;
// and the service's peak memory (VmHWM) after each probe.
// Connections are spread over several 127.0.0.x source addresses, since the service caps the
// connections of each address.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// n is the last octet. The probes use separate values so that they do not share one address's
// connection cap: 1 for the token, the poller and the normal request, 2 to 5 for sign-ins, 20 to
// 24 for idle WebSockets, 30 to 49 for slow requests, 60 and up for the rest.
QHostAddress endereco(int n) {
  return QHostAddress(QStringLiteral("127.0.0.%1").arg(n));
}

// One keep-alive HTTP connection with a minimal answer reader.
class Http {
public:
  using Fim = std::function<void(int status, const QByteArray& corpo)>;
  // Binding before connecting is what fixes the source address. The lambdas capture this, so an
  // Http must stay where it was built; the sign-in probe keeps its connections behind unique_ptr
  // for that reason.
  Http(quint16 porta, const QHostAddress& de) {
    QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { ler(); });
    QObject::connect(&socket_, &QTcpSocket::disconnected, [this] { fechou = true; });
    socket_.bind(de);
    socket_.connectToHost(QHostAddress::LocalHost, porta);
  }
  // Holds one callback at a time: a second call before the answer replaces the first one's
  // callback. It may be called right after construction, since QTcpSocket queues the bytes until
  // the connection is up.
  void pedir(const QByteArray& bruto, Fim fim) {
    fim_ = std::move(fim);
    socket_.write(bruto);
  }
  bool fechou = false;
  QTcpSocket& socket() { return socket_; }

private:
  // An answer may arrive over several readyRead signals, so this returns until the blank line and
  // then Content-Length bytes are in buffer_. Without that header the length stays 0 and the
  // answer ends at the head. Bytes beyond the answer are kept for the next call.
  void ler() {
    buffer_ += socket_.readAll();
    const qsizetype fimCabeca = buffer_.indexOf("\r\n\r\n");
    if (fimCabeca < 0) return;
    const QByteArray cabeca = buffer_.left(fimCabeca);
    qint64 tamanho = 0;
    for (const QByteArray& l : cabeca.split('\n'))
      if (l.toLower().startsWith("content-length:")) tamanho = l.mid(15).trimmed().toLongLong();
    if (buffer_.size() < fimCabeca + 4 + tamanho) return;
    // In "HTTP/1.1 200 OK" the status starts at offset 9, so mid(9, 3) gives 200.
    const int status = buffer_.mid(9, 3).toInt();
    const QByteArray corpo = buffer_.mid(fimCabeca + 4, tamanho);
    buffer_.remove(0, fimCabeca + 4 + tamanho);
    // The callback is moved out and the member cleared before the call, so a callback may itself
    // call pedir without its new callback being wiped afterwards.
    if (fim_) {
      Fim f = std::move(fim_);
      fim_ = nullptr;
      f(status, corpo);
    }
  }
  QTcpSocket socket_;
  QByteArray buffer_;
  Fim fim_;
};

QByteArray get(const QByteArray& caminho, const QByteArray& token) {
  return "GET " + caminho + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
         "\r\n\r\n";
}

QByteArray post(const QByteArray& caminho, const QByteArray& corpo) {
  return "POST " + caminho +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
         QByteArray::number(corpo.size()) + "\r\n\r\n" + corpo;
}

QByteArray login(const char* email) {
  return post("/api/auth/login",
              QJsonDocument(QJsonObject{{QStringLiteral("email"), QString::fromLatin1(email)},
                                        {QStringLiteral("password"), QStringLiteral("senha-demo")}})
                  .toJson(QJsonDocument::Compact));
}

// A WebSocket client on a bare socket, so it can choose its source address.
QByteArray quadroDeTexto(const QByteArray& texto) {
  QByteArray q;
  // 0x81 marks a final text frame. The 0x80 bit in the length byte below says the payload is
  // masked, which the WebSocket protocol requires of clients.
  q += char(0x81);
  const char mascara[4] = {0x11, 0x22, 0x33, 0x44};
  // Lengths up to 125 fit in the second byte. Longer ones put 126 there and the length in two
  // big-endian bytes: 200 gives FE 00 C8. There is no 64-bit form here, so texto must stay below
  // 65,536 bytes.
  if (texto.size() < 126) {
    q += char(0x80 | texto.size());
  } else {
    q += char(0x80 | 126);
    q += char((texto.size() >> 8) & 0xff);
    q += char(texto.size() & 0xff);
  }
  q.append(mascara, 4);
  for (qsizetype i = 0; i < texto.size(); ++i) q += char(texto[i] ^ mascara[i % 4]);
  return q;
}

const QByteArray kAperto =
    "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

// Reads one field of the Linux process status, where a line looks like "VmHWM: 20480 kB": the text
// after the name is trimmed and its first word taken, giving 20480. Returns -1 when the file
// cannot be opened or lacks the field.
long memoriaKb(qint64 pid, const QByteArray& campo) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& l : f.readAll().split('\n'))
    if (l.startsWith(campo)) return l.mid(campo.size()).trimmed().split(' ').first().toLong();
  return -1;
}

// VmHWM is a high-water mark, so a figure printed after one probe also covers the probes before
// it.
long picoKb(qint64 pid) {
  return memoriaKb(pid, "VmHWM:");
}

// p runs from 0 to 1 and the index is rounded to the nearest element, without interpolation: 200
// values at 0.99 give 0.99 * 199 + 0.5 = 197.51, so v[197] after sorting.
double percentil(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// Runs the event loop while waiting; the socket callbacks and timers depend on that. Callers
// ignore the result, so a timeout shows up only in the values they check or print afterwards. A
// predicate that returns false makes this a plain pause.
bool esperar(const std::function<bool()>& pronto, int ms) {
  return QTest::qWaitFor(pronto, ms);
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir pasta;
  // Declared after pasta so that it is destroyed first: the QProcess destructor kills a child that
  // is still running, also on the early returns, before the folder is removed.
  QProcess servico;
  // Only stderr is passed through; stdout has to stay readable here because the port is parsed
  // from it.
  servico.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  servico.start(QStringLiteral(CORVALE_SERVICO),
                {QStringLiteral("--porta"), QStringLiteral("0"), QStringLiteral("--banco"),
                 pasta.filePath(QStringLiteral("carga.db")), QStringLiteral("--demo")});
  QByteArray saida;
  quint16 porta = 0;
  esperar(
      [&] {
        // Output can come in pieces, so it accumulates and the port is parsed only once the
        // newline is in; otherwise "40123" cut after "40" would be taken as port 40. The 16
        // skipped characters are the searched phrase.
        saida += servico.readAllStandardOutput();
        const qsizetype i = saida.indexOf("pronto na porta ");
        if (i >= 0 && saida.indexOf('\n', i) > 0)
          porta = static_cast<quint16>(saida.mid(i + 16, saida.indexOf('\n', i) - i - 16).toUInt());
        return porta != 0;
      },
      30000);
  if (!porta) {
    std::fprintf(stderr, "o serviço não ficou pronto\n");
    return 1;
  }
  const qint64 pid = servico.processId();
  // Later output is read and dropped so that it does not pile up in the QProcess buffer.
  QObject::connect(&servico, &QProcess::readyReadStandardOutput,
                   [&] { servico.readAllStandardOutput(); });
  std::printf("servico_carga: corvale_servico pid %lld on 127.0.0.1:%u, start peak %.1f MB\n",
              static_cast<long long>(pid), porta, picoKb(pid) / 1024.0);

  // A token for the poller and the later probes.
  QByteArray token;
  {
    Http h(porta, endereco(1));
    h.pedir(login("ana@demo.corvale.local"), [&](int, const QByteArray& corpo) {
      token = QJsonDocument::fromJson(corpo)
                  .object()
                  .value(QStringLiteral("token"))
                  .toString()
                  .toLatin1();
    });
    esperar([&] { return !token.isEmpty(); }, 10000);
  }
  if (token.isEmpty()) {
    std::fprintf(stderr, "a entrada de demonstração falhou\n");
    return 1;
  }

  // 1. 200 parallel sign-ins while GET /api/me is polled.
  {
    const char* contas[] = {"ana@demo.corvale.local", "bruno@demo.corvale.local",
                            "carla@demo.corvale.local", "diego@demo.corvale.local"};
    std::vector<double> latencias;
    int pollsRuins = 0;
    bool parar = false;
    Http poller(porta, endereco(1));
    QElapsedTimer relogio;
    // Each poll is scheduled 10 ms after the previous answer, so one request is in flight at a
    // time and a single relogio is enough. Slower answers therefore also mean fewer polls. Answers
    // other than 200 still count in the latencies.
    std::function<void()> sondar = [&] {
      if (parar) return;
      relogio.start();
      poller.pedir(get("/api/me", token), [&](int status, const QByteArray&) {
        latencias.push_back(static_cast<double>(relogio.nsecsElapsed()) / 1e6);
        if (status != 200) ++pollsRuins;
        QTimer::singleShot(10, sondar);
      });
    };
    // Waits for the connection so that the first latency does not include the TCP connect.
    esperar([&] { return poller.socket().state() == QAbstractSocket::ConnectedState; }, 5000);
    sondar();
    std::vector<std::unique_ptr<Http>> entradas;
    int prontas = 0, certas = 0;
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < 200; ++i) {
      entradas.push_back(std::make_unique<Http>(porta, endereco(2 + i % 4)));
      entradas.back()->pedir(login(contas[i % 4]), [&](int status, const QByteArray&) {
        ++prontas;
        if (status == 200) ++certas;
      });
    }
    esperar([&] { return prontas == 200; }, 120000);
    const double segundos = static_cast<double>(total.elapsed()) / 1000.0;
    parar = true;
    // Keeps the loop running past the 10 ms timer, so a pending sondar fires, sees parar and
    // returns while the locals it refers to still exist.
    esperar([&] { return false; }, 50);
    std::printf("1. 200 parallel sign-ins: %d answered, %d signed in, %.2f s\n", prontas, certas,
                segundos);
    std::printf(
        "   GET /api/me polled meanwhile: %zu polls, %d not 200, p50 %.1f ms, p99 %.1f ms, "
        "max %.1f ms\n",
        latencias.size(), pollsRuins, percentil(latencias, 0.5), percentil(latencias, 0.99),
        percentil(latencias, 1.0));
    std::printf("   service peak memory so far: %.1f MB\n", picoKb(pid) / 1024.0);
  }

  // 2. 500 idle signed-in WebSockets and 2,000 slow partial requests; a normal request.
  {
    std::vector<std::unique_ptr<QTcpSocket>> ws;
    int prontos = 0;
    for (int i = 0; i < 500; ++i) {
      auto s = std::make_unique<QTcpSocket>();
      QTcpSocket* p = s.get();
      auto buffer = std::make_shared<QByteArray>();
      auto estado = std::make_shared<int>(0);
      // estado goes from 0 (waiting for the handshake answer) to 1 (token sent) to 2 (counted in
      // prontos), so a socket is counted once however often it receives data.
      QObject::connect(p, &QTcpSocket::readyRead, [p, buffer, estado, &prontos, &token] {
        *buffer += p->readAll();
        if (*estado == 0 && buffer->contains("\r\n\r\n")) {
          *estado = 1;
          // Only the head is removed: a frame that came in the same read stays in the buffer for
          // the "ready" search.
          buffer->remove(0, buffer->indexOf("\r\n\r\n") + 4);
          p->write(quadroDeTexto("{\"token\":\"" + token + "\"}"));
        }
        if (*estado == 1 && buffer->contains("ready")) {
          *estado = 2;
          ++prontos;
        }
      });
      p->bind(endereco(20 + i / 100));
      p->connectToHost(QHostAddress::LocalHost, porta);
      p->write(kAperto);
      ws.push_back(std::move(s));
    }
    esperar([&] { return prontos == 500; }, 30000);
    std::vector<std::unique_ptr<QTcpSocket>> lentos;
    int fechados = 0;
    for (int i = 0; i < 2000; ++i) {
      auto s = std::make_unique<QTcpSocket>();
      QObject::connect(s.get(), &QTcpSocket::disconnected, [&fechados] { ++fechados; });
      s->bind(endereco(30 + i / 100));
      s->connectToHost(QHostAddress::LocalHost, porta);
      // The blank line that ends a head is never sent, so the request stays incomplete and the
      // bytes from gota only lengthen the X-Lento value.
      s->write("GET /api/me HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Lento: ");
      lentos.push_back(std::move(s));
    }
    // One more byte every 5 s, as a slow client would.
    QTimer gota;
    QObject::connect(&gota, &QTimer::timeout, [&] {
      for (auto& s : lentos)
        if (s->state() == QAbstractSocket::ConnectedState) s->write("a");
    });
    gota.start(5000);
    // Needs all 2,000 connected at the same moment. If some fail or are closed early it runs to
    // its limit, and conectados reports how many are open.
    esperar(
        [&] {
          return std::all_of(lentos.begin(), lentos.end(), [](const auto& s) {
            return s->state() == QAbstractSocket::ConnectedState;
          });
        },
        10000);
    const auto conectados = std::count_if(lentos.begin(), lentos.end(), [](const auto& s) {
      return s->state() == QAbstractSocket::ConnectedState;
    });
    Http normal(porta, endereco(1));
    int status = 0;
    QElapsedTimer t;
    // Started while the connection is still being made, so this time includes the TCP connect,
    // unlike the polls of probe 1.
    t.start();
    normal.pedir(get("/api/me", token), [&](int s, const QByteArray&) { status = s; });
    esperar([&] { return status != 0; }, 10000);
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    std::printf("2. %d WebSockets signed in and idle, %lld slow partial requests open\n", prontos,
                static_cast<long long>(conectados));
    std::printf("   a normal GET /api/me meanwhile: status %d in %.1f ms\n", status, ms);
    std::printf("   service peak memory so far: %.1f MB\n", picoKb(pid) / 1024.0);
    // gota keeps sending during this wait, so a connection is counted as closed despite still
    // receiving bytes from its client.
    esperar([&] { return fechados == 2000; }, 20000);
    const auto wsAbertos = std::count_if(ws.begin(), ws.end(), [](const auto& s) {
      return s->state() == QAbstractSocket::ConnectedState;
    });
    std::printf(
        "   slow requests closed by the head time limit: %d of 2000; WebSockets still "
        "open: %lld\n",
        fechados, static_cast<long long>(wsAbertos));
  }

  // 3. Hostile sizes.
  {
    Http grande(porta, endereco(60));
    int status = 0;
    grande.pedir(
        "POST /api/auth/forgot HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
        "1073741824\r\n\r\n",
        [&](int s, const QByteArray&) { status = s; });
    // Keep sending the body: 64 MB at most, as fast as loopback takes it.
    const QByteArray bloco(1 << 20, 'a');
    qint64 enviados = 0;
    QTimer bomba;
    QObject::connect(&bomba, &QTimer::timeout, [&] {
      if (grande.socket().state() != QAbstractSocket::ConnectedState || enviados >= (64 << 20))
        return;
      // Tops up only while less than 4 MB is unsent, which bounds this process's own memory if the
      // service stops reading.
      if (grande.socket().bytesToWrite() < (4 << 20)) {
        grande.socket().write(bloco);
        enviados += bloco.size();
      }
    });
    bomba.start(0);
    // Both are required: an answer without a disconnection, or the reverse, runs to the limit.
    esperar([&] { return status != 0 && grande.fechou; }, 10000);
    bomba.stop();
    std::printf("3. 1 GB body declared: status %d, connection closed %s\n", status,
                grande.fechou ? "yes" : "no");

    QTcpSocket ws;
    bool fechou = false;
    QObject::connect(&ws, &QTcpSocket::disconnected, [&] { fechou = true; });
    ws.bind(endereco(61));
    ws.connectToHost(QHostAddress::LocalHost, porta);
    ws.write(kAperto);
    // The handshake answer must be in before the frame is sent, so that the bytes below are read
    // as WebSocket data. No token is sent on this socket.
    esperar([&] { return ws.bytesAvailable() > 0; }, 5000);
    ws.readAll();
    // A 1 GB text frame header, then data.
    QByteArray cabeca;
    cabeca += char(0x81);
    // 127 announces a 64-bit big-endian length. For 1 << 30 the loop writes 00 00 00 00 40 00 00
    // 00; only 1 MB of payload follows the header.
    cabeca += char(0x80 | 127);
    for (int i = 7; i >= 0; --i) cabeca += char(((1LL << 30) >> (8 * i)) & 0xff);
    cabeca += QByteArray(4, '\0');
    ws.write(cabeca + QByteArray(1 << 20, 'a'));
    esperar([&] { return fechou; }, 10000);
    std::printf("   1 GB WebSocket frame before the token: connection closed %s\n",
                fechou ? "yes" : "no");

    Http muitos(porta, endereco(62));
    QByteArray cabecalhos;
    // The lines add up to only 900 bytes, so this exercises the number of headers rather than
    // their size.
    for (int i = 0; i < 101; ++i) cabecalhos += "X-" + QByteArray::number(i) + ": 1\r\n";
    int s431 = 0;
    muitos.pedir("GET /api/me HTTP/1.1\r\nHost: 127.0.0.1\r\n" + cabecalhos + "\r\n",
                 [&](int s, const QByteArray&) { s431 = s; });
    esperar([&] { return s431 != 0; }, 5000);
    std::printf("   101 headers: status %d\n", s431);
  }

  // 4. Answers nobody reads.
  {
    // A PNG signature followed by filler: 8 + 1,048,576 = 1,048,584 bytes, with no real picture in
    // it.
    const QByteArray png = "\x89PNG\r\n\x1a\n" + QByteArray(1 << 20, 'p');
    const QByteArray corpo =
        "--fronteira\r\nContent-Disposition: form-data; name=\"file\"; "
        "filename=\"a.png\"\r\nContent-Type: image/png\r\n\r\n" +
        png + "\r\n--fronteira--\r\n";
    Http envio(porta, endereco(70));
    QByteArray caminho;
    envio.pedir("PUT /api/me/avatar HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                    "\r\nContent-Type: multipart/form-data; boundary=fronteira\r\n"
                    "Content-Length: " +
                    QByteArray::number(corpo.size()) + "\r\n\r\n" + corpo,
                [&](int, const QByteArray& r) {
                  const QString url = QJsonDocument::fromJson(r)
                                          .object()
                                          .value(QStringLiteral("user"))
                                          .toObject()
                                          .value(QStringLiteral("avatar_url"))
                                          .toString();
                  // Only the path is kept, so the requests below go to the loopback port whatever
                  // host the URL names.
                  caminho = QUrl(url).path().toLatin1();
                });
    esperar([&] { return !caminho.isEmpty(); }, 10000);
    QTcpSocket mudo;
    mudo.bind(endereco(71));
    // With its one-byte buffer full, QTcpSocket stops taking data from the kernel, so the answers
    // back up towards the service.
    mudo.setReadBufferSize(1); // reads (almost) nothing until told
    mudo.connectToHost(QHostAddress::LocalHost, porta);
    mudo.waitForConnected(5000);
    QByteArray pedidos;
    for (int i = 0; i < 300; ++i) pedidos += get(caminho, token);
    mudo.write(pedidos);
    esperar([&] { return false; }, 3000);
    // VmRSS is the current size; the peak would still show the earlier probes.
    const long enquanto = memoriaKb(pid, "VmRSS:");
    mudo.setReadBufferSize(0);
    qint64 lidos = 0;
    QObject::connect(&mudo, &QTcpSocket::readyRead, [&] { lidos += mudo.readAll().size(); });
    // Takes what was already buffered before the handler was connected, which might not be
    // signalled again.
    lidos += mudo.readAll().size();
    // lidos counts response heads too, while the target is the bodies alone: 300 * 1,048,584 =
    // 314,575,200 bytes.
    esperar([&] { return lidos >= 300LL * png.size(); }, 60000);
    std::printf(
        "4. 300 pipelined 1 MB answers left unread for 3 s: service memory meanwhile "
        "%.1f MB; then %.0f MB read\n",
        enquanto / 1024.0, static_cast<double>(lidos) / (1 << 20));
  }

  // Read before terminate, since the process status is gone once the service exits.
  const long pico = picoKb(pid);
  std::printf("peak memory of the service through all probes: %.1f MB\n", pico / 1024.0);
  servico.terminate();
  servico.waitForFinished(10000);
  return 0;
}
