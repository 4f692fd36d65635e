#pragma once
// Short sound cues for calls, meetings and messages. One player serves every cue; a newer cue
// cuts an older one; the cues that arrive in bursts sound at most once per 800 ms each.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>
#include <optional>

#include "nucleo/recente.h"
#include "nucleo/tarefa.h"

class Preferencias;

namespace nucleo {
class Relogio;
}

namespace plataforma {
class Reprodutor;
}

// A cue: its name is the file name inside each kit, its label what the kit page shows.
struct Som {
  QString nome;
  QString rotulo;
};
// The cues, in the order the kit page lists them.
const std::array<Som, 27>& sons();
// Whether the name is one of the cues.
bool somConhecido(const QString& nome);
// The compiled-in file of a cue in a kit: ":/sons/" + kit + "/" + nome + ".wav".
QString arquivoDoSom(const QString& kit, const QString& nome);

class Sons final : public QObject {
  Q_OBJECT
public:
  // The volume and kit are read from prefs at every cue; once prefs is gone nothing plays.
  Sons(std::unique_ptr<plataforma::Reprodutor> reprodutor, nucleo::Relogio& relogio,
       Preferencias& prefs, QObject* pai = nullptr);
  ~Sons() override;

  // Plays a cue. kit is given only by the kit page's preview (which is never held back);
  // otherwise the preferred kit plays. Failures end in the debug log, never reach the caller.
  nucleo::Tarefa<> tocar(QString nome, std::optional<QString> kit = std::nullopt);

  plataforma::Reprodutor& reprodutor() const { return *reprodutor_; }

private:
  qint64 tempo();

  std::unique_ptr<plataforma::Reprodutor> reprodutor_;
  nucleo::Relogio& relogio_;
  QPointer<Preferencias> prefs_;
  nucleo::Recente pedidos_;
  QHash<QString, qint64> ultimo_;
  std::optional<qint64> inicio_;
};

// Creates the process-wide cue player (owned by the application object) over the preferences
// on the first call and yields it.
Sons& iniciarSons(Preferencias& prefs);
// Makes s the process-wide player (a test's, for example); null withdraws it. The caller keeps
// ownership.
void publicarSons(Sons* s);
// Plays a cue on the process-wide player; nothing before iniciarSons. Callers never wait for it.
void som(const QString& nome, std::optional<QString> kit = std::nullopt);
