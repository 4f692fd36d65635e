#include "plataforma/audio.h"

#include <QCoroSignal>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

#include "nucleo/guarda.h"

namespace plataforma {

namespace {

QUrl urlDe(const QString& arquivo) {
  if (arquivo.startsWith(QLatin1String(":/"))) return QUrl(QStringLiteral("qrc") + arquivo);
  return QUrl::fromLocalFile(arquivo);
}

} // namespace

ReprodutorSistema::ReprodutorSistema(QObject* pai)
    : Reprodutor(pai), efeito_(new QSoundEffect(this)) {}

ReprodutorSistema::~ReprodutorSistema() = default;

nucleo::Tarefa<> ReprodutorSistema::parar() {
  ++serie_;
  efeito_->stop();
  co_return;
}

nucleo::Tarefa<> ReprodutorSistema::tocar(QString arquivo, double volume) {
  const quint64 serie = ++serie_;
  // QSoundEffect reports a missing file only as a bare error status; say which file it was.
  if (!QFileInfo::exists(arquivo))
    throw ErroAudio("arquivo não encontrado: " + arquivo.toStdString());
  efeito_->stop();
  efeito_->setVolume(static_cast<float>(qBound(0.0, volume, 1.0)));
  const QUrl url = urlDe(arquivo);
  if (efeito_->source() != url) efeito_->setSource(url);

  auto vivo = nucleo::guarda(this);
  while (efeito_->status() == QSoundEffect::Loading) {
    co_await qCoro(efeito_, &QSoundEffect::statusChanged);
    if (!vivo) co_return;
    // A newer request took the player over while this file was loading.
    if (serie != serie_) co_return;
  }
  if (efeito_->status() != QSoundEffect::Ready)
    throw ErroAudio("não foi possível abrir " + arquivo.toStdString());
  efeito_->play();
}

nucleo::Tarefa<> ReprodutorMemoria::parar() {
  ++paradas;
  if (segurarParada) {
    auto vivo = nucleo::guarda(this);
    co_await qCoro(this, &ReprodutorMemoria::parada);
    if (!vivo) co_return;
  }
}

nucleo::Tarefa<> ReprodutorMemoria::tocar(QString arquivo, double volume) {
  if (!falha.isEmpty()) throw ErroAudio(falha.toStdString());
  tocados.append(arquivo);
  volumes.append(volume);
  co_return;
}

void ReprodutorMemoria::liberarParada() {
  Q_EMIT parada();
}

} // namespace plataforma
