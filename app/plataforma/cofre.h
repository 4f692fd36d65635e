#pragma once
// The secret store: the OS credential store (Windows Credential Manager, the Secret Service on
// Linux). Secrets never go to disk in clear: where the OS offers no credential store they are
// kept for this process only, and persistente() says so.
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

#include "nucleo/relogio.h"
#include "nucleo/tarefa.h"

namespace plataforma {

class Cofre {
public:
  virtual ~Cofre() = default;
  virtual nucleo::Tarefa<std::optional<QString>> ler(QString chave) = 0;
  virtual nucleo::Tarefa<> gravar(QString chave, QString segredo) = 0;
  // False when the OS store refused to delete the entry, which may then outlive the process.
  // Where secrets live in this process only, true: callers that must know about an entry of an
  // earlier run check persistente().
  virtual nucleo::Tarefa<bool> apagar(QString chave) = 0;
  // False once secrets live only in this process (no credential store on this system).
  virtual bool persistente() const = 0;
};

// QtKeychain-backed, under the given service name.
class CofreSistema final : public Cofre {
public:
  explicit CofreSistema(QString servico = QStringLiteral("Corvale Enterprise"));
  nucleo::Tarefa<std::optional<QString>> ler(QString chave) override;
  nucleo::Tarefa<> gravar(QString chave, QString segredo) override;
  nucleo::Tarefa<bool> apagar(QString chave) override;
  bool persistente() const override { return persistente_; }

private:
  QString servico_;
  bool persistente_ = true;
  // Used once the OS store proved unavailable.
  QHash<QString, QString> processo_;
};

// In memory, for tests.
class CofreMemoria final : public Cofre {
public:
  explicit CofreMemoria(bool persistente = true) : persistente_(persistente) {}
  nucleo::Tarefa<std::optional<QString>> ler(QString chave) override;
  nucleo::Tarefa<> gravar(QString chave, QString segredo) override;
  nucleo::Tarefa<bool> apagar(QString chave) override;
  bool persistente() const override { return persistente_; }

  // Every operation takes this long on the given clock, as a locked keyring asking for its
  // password would.
  void demorar(nucleo::Relogio* relogio, nucleo::Milis demora) {
    relogio_ = relogio;
    demora_ = demora;
  }

  QHash<QString, QString> segredos;
  // apagar keeps the entry and reports the refusal, as an OS store may.
  bool recusarApagar = false;

private:
  nucleo::Tarefa<> esperar();

  bool persistente_;
  nucleo::Relogio* relogio_ = nullptr;
  nucleo::Milis demora_{0};
};

} // namespace plataforma
