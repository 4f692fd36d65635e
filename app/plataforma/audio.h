#pragma once
// The player of the short WAV cues: one sound at a time, a volume, stop.
#include <QObject>
#include <QString>
#include <QStringList>

#include <stdexcept>

#include "nucleo/recente.h"
#include "nucleo/tarefa.h"

namespace plataforma {

// Why a cue could not be played, in words for the debug log.
struct ErroAudio : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Reprodutor : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;

  // Stops whatever is sounding; resumes once it is quiet.
  virtual nucleo::Tarefa<> parar() = 0;
  // Plays a WAV file (a path, ":/..." for a resource) at a volume from 0 to 1. Resumes once it
  // sounds; throws ErroAudio when it cannot. A later parar or tocar cancels a start in progress.
  virtual nucleo::Tarefa<> tocar(QString arquivo, double volume) = 0;
};

// QSoundEffect: keeps the last file loaded, so repeating a cue starts at once.
class ReprodutorSistema final : public Reprodutor {
  Q_OBJECT
public:
  explicit ReprodutorSistema(QObject* pai = nullptr);
  ~ReprodutorSistema() override;

  nucleo::Tarefa<> parar() override;
  nucleo::Tarefa<> tocar(QString arquivo, double volume) override;

private:
  // A QSoundEffect made by the audio plug-in, reached only through its meta-object.
  QObject* efeito_ = nullptr;
  nucleo::Recente serie_;
};

// In memory, for tests. With segurarParada, parar waits until liberarParada; falha makes tocar
// throw that text.
class ReprodutorMemoria final : public Reprodutor {
  Q_OBJECT
public:
  using Reprodutor::Reprodutor;

  nucleo::Tarefa<> parar() override;
  nucleo::Tarefa<> tocar(QString arquivo, double volume) override;
  // Lets every parar that is waiting finish.
  void liberarParada();

  QStringList tocados;   // every file played, in order
  QList<double> volumes; // the volume of each
  int paradas = 0;
  bool segurarParada = false;
  QString falha;

Q_SIGNALS:
  void parada();
};

} // namespace plataforma
