#include "plataforma/audio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QUrl>

#include <QCoroSignal>

#include "nucleo/guarda.h"

namespace plataforma {

namespace {

QUrl urlDe(const QString& arquivo) {
  if (arquivo.startsWith(QLatin1String(":/"))) return QUrl(QStringLiteral("qrc") + arquivo);
  return QUrl::fromLocalFile(arquivo);
}

// QSoundEffect::Status
enum Estado { nulo, carregando, pronto, erro };

int estado(const QObject* efeito) {
  return efeito->property("status").toInt();
}

using CriarEfeito = QObject* (*)(QObject*);

// The plug-in lives next to the program; loaded once, kept for the process.
CriarEfeito fabrica() {
  static CriarEfeito f = [] {
    QLibrary biblioteca(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("corvale_audio")));
    return reinterpret_cast<CriarEfeito>(biblioteca.resolve("corvale_criar_efeito"));
  }();
  return f;
}

// Turns the effect's statusChanged into a signal a coroutine can await.
class Aviso final : public QObject {
  Q_OBJECT
public:
  explicit Aviso(QObject* efeito) : QObject(efeito) {
    connect(efeito, SIGNAL(statusChanged()), this, SIGNAL(mudou()));
  }
Q_SIGNALS:
  void mudou();
};

} // namespace

// The audio backend starts with the first cue, not with the program.
ReprodutorSistema::ReprodutorSistema(QObject* pai) : Reprodutor(pai) {}

ReprodutorSistema::~ReprodutorSistema() = default;

nucleo::Tarefa<> ReprodutorSistema::parar() {
  serie_.descartar();
  if (efeito_) QMetaObject::invokeMethod(efeito_, "stop");
  co_return;
}

nucleo::Tarefa<> ReprodutorSistema::tocar(QString arquivo, double volume) {
  const auto serie = serie_.novo();
  // QSoundEffect reports a missing file only as a bare error status; say which file it was.
  if (!QFileInfo::exists(arquivo))
    throw ErroAudio("arquivo não encontrado: " + arquivo.toStdString());
  if (!efeito_) {
    CriarEfeito criar = fabrica();
    if (!criar) throw ErroAudio("o módulo de áudio corvale_audio não foi encontrado");
    efeito_ = criar(this);
    new Aviso(efeito_);
  }
  QMetaObject::invokeMethod(efeito_, "stop");
  efeito_->setProperty("volume", static_cast<float>(qBound(0.0, volume, 1.0)));
  const QUrl url = urlDe(arquivo);
  if (efeito_->property("source").toUrl() != url) efeito_->setProperty("source", url);

  auto vivo = nucleo::guarda(this);
  while (estado(efeito_) == carregando) {
    co_await qCoro(efeito_->findChild<Aviso*>(), &Aviso::mudou);
    if (!vivo) co_return;
    // A newer request took the player over while this file was loading.
    if (!serie_.atual(serie)) co_return;
  }
  if (estado(efeito_) != pronto) throw ErroAudio("não foi possível abrir " + arquivo.toStdString());
  QMetaObject::invokeMethod(efeito_, "play");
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

#include "audio.moc"
