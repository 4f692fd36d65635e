// Memory of the avatar views with pictures from the service, as a list of people shows them:
// 500 distinct 512 x 512 account photos (the size the crop window produces) fetched from a local
// server and shown at radius 18; then eight 5700 x 5700 pictures, the worst case a service may
// send. Prints the growth of the peak resident memory over the state before the views were made.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QPainter>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

#include "apoio/servidor_teste.h"
#include "visual/avatar.h"
#include "visual/imagens.h"

namespace {

long kbDe(const char* campo) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& linha : f.readAll().split('\n'))
    if (linha.startsWith(campo))
      return linha.mid(int(qstrlen(campo))).trimmed().split(' ')[0].toLong();
  return -1;
}

// Starts a new peak from the current resident size (Linux: clear_refs 5).
bool zerarPico() {
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// A portrait on a gradient (a photo-like file), or on a flat colour (a large picture in a small
// file).
QByteArray foto(int i, int lado, bool liso = false) {
  QImage img(lado, lado, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, lado, lado);
  g.setColorAt(0, QColor::fromHsv((i * 37) % 360, 120, 240));
  g.setColorAt(1, QColor::fromHsv((i * 37 + 140) % 360, 160, 120));
  if (liso)
    p.fillRect(img.rect(), QColor::fromHsv((i * 37) % 360, 120, 200));
  else
    p.fillRect(img.rect(), g);
  p.setBrush(QColor(255, 235, 215));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(lado / 2.0, lado * 0.4), lado * 0.18, lado * 0.2);
  p.drawEllipse(QPointF(lado / 2.0, lado * 0.98), lado * 0.36, lado * 0.28);
  p.setPen(Qt::black);
  p.drawText(img.rect(), Qt::AlignCenter, QString::number(i));
  p.end();
  QByteArray dados;
  QBuffer b(&dados);
  b.open(QIODevice::WriteOnly);
  img.save(&b, "PNG");
  return dados;
}

struct Medida {
  double mb = -1;
  double segundos = 0;
  bool completa = false;
};

// Shows n avatars of the given pictures (none when comFoto is false: the cost of the views
// alone) and waits until each shows its picture.
Medida medir(apoio::ServidorTeste& servidor, const QString& prefixo, const QList<QByteArray>& fotos,
             int colunas, bool comFoto = true) {
  for (int i = 0; i < fotos.size(); ++i)
    servidor.responder("GET", prefixo + QString::number(i),
                       apoio::Resposta::texto(200, fotos[i], "image/png"));
  QApplication::processEvents();
  Medida m;
  if (!zerarPico()) return m;
  const long base = kbDe("VmRSS:");
  QElapsedTimer relogio;
  relogio.start();
  auto janela = std::make_unique<QWidget>();
  auto* grade = new QGridLayout(janela.get());
  std::vector<visual::Avatar*> avatares;
  for (int i = 0; i < fotos.size(); ++i) {
    auto* a = new visual::Avatar(
        QStringLiteral("Pessoa %1").arg(i),
        comFoto ? servidor.url(prefixo + QString::number(i)).toString() : QString(), 18);
    grade->addWidget(a, i / colunas, i % colunas);
    avatares.push_back(a);
  }
  janela->show();
  m.completa = QTest::qWaitFor(
      [&] {
        for (auto* a : avatares)
          if (comFoto && !a->mostraImagem()) return false;
        return true;
      },
      600000);
  janela->repaint();
  QApplication::processEvents();
  m.segundos = relogio.elapsed() / 1000.0;
  m.mb = (kbDe("VmHWM:") - base) / 1024.0;
  return m;
}

} // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  apoio::ServidorTeste servidor;

  QList<QByteArray> fotos;
  qint64 bytes = 0;
  for (int i = 0; i < 500; ++i) {
    fotos.append(foto(i, 512));
    bytes += fotos.last().size();
  }
  const Medida semFoto = medir(servidor, QStringLiteral("/nada/"), fotos, 25, false);
  std::printf("avatars 500 without pictures: peak RSS growth %.1f MB\n", semFoto.mb);
  const Medida quinhentas = medir(servidor, QStringLiteral("/avatar/"), fotos, 25);
  const auto& imagens = visual::Imagens::compartilhadas();
  std::printf(
      "avatars 500 distinct: peak RSS growth %.1f MB (512x512 PNG, %lld KB each on average; "
      "kept: %lld KB scaled, %lld KB bodies; %.1f s%s)\n",
      quinhentas.mb, static_cast<long long>(bytes / 500 / 1024),
      static_cast<long long>(imagens.bytesEscaladas() / 1024),
      static_cast<long long>(imagens.bytesCorpos() / 1024), quinhentas.segundos,
      quinhentas.completa ? "" : ", NOT all shown");

  QList<QByteArray> enormes;
  for (int i = 0; i < 8; ++i) enormes.append(foto(i, 5700, true));
  const Medida oito = medir(servidor, QStringLiteral("/enorme/"), enormes, 8);
  std::printf("avatars 8 of 5700x5700: peak RSS growth %.1f MB (%lld KB each; %.1f s%s)\n", oito.mb,
              static_cast<long long>(enormes.first().size() / 1024), oito.segundos,
              oito.completa ? "" : ", NOT all shown");
  return quinhentas.completa && oito.completa ? 0 : 1;
}
