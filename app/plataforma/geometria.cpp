#include "plataforma/geometria.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QStandardPaths>

#include <algorithm>

namespace plataforma {

namespace {

// The part of the title bar that must be on a screen for the window to be reachable: enough of
// its height to grab and a stretch of its width.
constexpr int kAlturaBarra = 48;
constexpr int kVisivelLargura = 120;
constexpr int kVisivelAltura = 24;
// Two windows whose corners are this close cover each other.
constexpr int kPerto = 24;
constexpr int kVagas = 16;

bool alcancavel(const QRect& r, const QList<QRect>& telas) {
  const QRect barra(r.x(), r.y(), r.width(), std::min(kAlturaBarra, r.height()));
  return std::any_of(telas.begin(), telas.end(), [&](const QRect& t) {
    const QRect parte = barra.intersected(t);
    return parte.width() >= kVisivelLargura && parte.height() >= kVisivelAltura;
  });
}

// The screen with most of r on it.
QRect telaDe(const QRect& r, const QList<QRect>& telas) {
  QRect melhor;
  qint64 area = -1;
  for (const QRect& t : telas) {
    const QRect parte = r.intersected(t);
    const qint64 a = parte.isEmpty() ? 0 : qint64(parte.width()) * parte.height();
    if (a > area) {
      area = a;
      melhor = t;
    }
  }
  return melhor;
}

// Within the screen: no larger than it (never below the minimum), and moved inside it.
QRect dentro(QRect r, const QRect& tela, QSize minimo) {
  if (tela.isEmpty()) return r;
  r.setWidth(std::max(minimo.width(), std::min(r.width(), tela.width())));
  r.setHeight(std::max(minimo.height(), std::min(r.height(), tela.height())));
  if (r.right() > tela.right()) r.moveRight(tela.right());
  if (r.bottom() > tela.bottom()) r.moveBottom(tela.bottom());
  if (r.left() < tela.left()) r.moveLeft(tela.left());
  if (r.top() < tela.top()) r.moveTop(tela.top());
  return r;
}

bool cobre(const QRect& r, const QList<QRect>& outras) {
  return std::any_of(outras.begin(), outras.end(), [&](const QRect& o) {
    return std::abs(o.x() - r.x()) < kPerto && std::abs(o.y() - r.y()) < kPerto;
  });
}

} // namespace

QRect geometriaInicial(const std::optional<QRect>& salva, const QList<QRect>& telas,
                       const QList<QRect>& outras, QSize minimo) {
  QRect r = kGeometriaInicial;
  if (salva && salva->isValid() && alcancavel(*salva, telas))
    r = dentro(*salva, telaDe(*salva, telas), minimo);
  else
    r.setSize(r.size().expandedTo(minimo));
  if (!cobre(r, outras)) return r;

  // Step down and right, as cascading windows do; back to the screen's corner at its edge.
  const QRect tela = telaDe(r, telas);
  QRect candidato = r;
  for (int i = 0; i < kVagas * 2; ++i) {
    candidato.translate(kDegrau, kDegrau);
    if (!tela.isEmpty() && !tela.contains(candidato.bottomRight()))
      candidato.moveTopLeft(tela.topLeft() + QPoint(kDegrau / 2, kDegrau / 2) * (i % 4 + 1));
    if (!cobre(candidato, outras)) return candidato;
  }
  return r;
}

PresencaArquivos::PresencaArquivos(QString pasta) : pasta_(std::move(pasta)) {
  if (pasta_.isEmpty()) {
#ifdef Q_OS_WIN
    const auto local = QStandardPaths::TempLocation;
#else
    const auto local = QStandardPaths::RuntimeLocation;
#endif
    pasta_ = QStandardPaths::writableLocation(local) + QStringLiteral("/corvale-enterprise");
  }
  if (!QDir().mkpath(pasta_)) return;
  for (int i = 0; i < kVagas; ++i) {
    auto trava = std::make_unique<QLockFile>(caminho(i, "lock"));
    // Only a lock of a process that ended is stale, however old.
    trava->setStaleLockTime(0);
    if (trava->tryLock(0)) {
      trava_ = std::move(trava);
      vaga_ = i;
      return;
    }
  }
}

PresencaArquivos::~PresencaArquivos() {
  if (vaga_ < 0) return;
  QFile::remove(caminho(vaga_, "rect"));
  trava_->unlock();
}

QString PresencaArquivos::caminho(int vaga, const char* extensao) const {
  return pasta_ + QStringLiteral("/janela-%1.%2").arg(vaga).arg(QLatin1String(extensao));
}

QList<QRect> PresencaArquivos::outras() const {
  QList<QRect> r;
  for (int i = 0; i < kVagas; ++i) {
    if (i == vaga_) continue;
    // Only a window that published its place can be in the way; probing a lock writes it and
    // flushes it to disk, which sixteen times over was a visible part of start-up.
    if (!QFile::exists(caminho(i, "rect"))) continue;
    QLockFile sonda(caminho(i, "lock"));
    sonda.setStaleLockTime(0);
    // Free (or left by a process that ended): no window there.
    if (sonda.tryLock(0)) {
      sonda.unlock();
      continue;
    }
    QFile arquivo(caminho(i, "rect"));
    if (!arquivo.open(QIODevice::ReadOnly)) continue;
    const QList<QByteArray> partes = arquivo.read(64).trimmed().split(' ');
    if (partes.size() != 4) continue;
    int v[4];
    bool ok = true;
    for (int k = 0; k < 4 && ok; ++k) v[k] = partes[k].toInt(&ok);
    if (ok && v[2] > 0 && v[3] > 0) r.append(QRect(v[0], v[1], v[2], v[3]));
  }
  return r;
}

void PresencaArquivos::publicar(QRect r) {
  if (vaga_ < 0) return;
  // A plain write: a hint read by a program starting beside this one, not worth a flush to disk
  // (a torn read is a line the reader skips).
  QFile arquivo(caminho(vaga_, "rect"));
  if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  arquivo.write(QStringLiteral("%1 %2 %3 %4")
                    .arg(r.x())
                    .arg(r.y())
                    .arg(r.width())
                    .arg(r.height())
                    .toLatin1());
}

} // namespace plataforma
