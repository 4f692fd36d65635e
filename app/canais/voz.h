#pragma once
// The company's voice-channel session: which voice room the person is in and whether an
// operation runs. Operations run one at a time; one asked while another runs is dropped. The
// media itself (the room, tracks, devices) joins this object later; the state and its change
// signal are what the screens read.
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

#include "canais/catalogo.h"
#include "nucleo/tarefa.h"

namespace canais {

class Voz final : public QObject {
  Q_OBJECT
public:
  explicit Voz(CanaisApi canais, QObject* pai = nullptr);
  // Leaves the open voice room (the service is told without waiting for it).
  ~Voz() override;

  const CanaisApi& canais() const { return canais_; }
  // An operation (join, leave) runs.
  bool ocupado() const { return ocupado_; }
  // The voice room the person is in.
  const std::optional<Canal>& canal() const { return canal_; }
  // A screen is being shared in the room.
  bool apresentando() const { return apresentando_; }

  // Joins a voice room (leaving the current one first). Dropped while busy.
  nucleo::Tarefa<> entrar(Canal canal);
  // Leaves the voice room. Dropped while busy; locally the room is left even when the service
  // could not be told.
  nucleo::Tarefa<> sair();
  // The voice rooms of a new catalog: a room that is gone, or that the person may no longer
  // join, is left.
  void atualizar(const QList<Canal>& salas);

Q_SIGNALS:
  void mudou();

private:
  void definirOcupado(bool sim);
  CanaisApi canais_;
  std::optional<Canal> canal_;
  QString sessao_;
  bool ocupado_ = false;
  bool apresentando_ = false;
};

} // namespace canais
