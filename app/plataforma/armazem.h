#pragma once
// The per-user key-value store of this computer: texts, reals and booleans.
#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;

namespace plataforma {

class Armazem {
public:
  virtual ~Armazem() = default;

  // A value stored under another type reads as absent, so callers fall back to their default.
  virtual std::optional<QString> texto(const QString& chave) const = 0;
  virtual std::optional<double> real(const QString& chave) const = 0;
  virtual std::optional<bool> booleano(const QString& chave) const = 0;
  virtual bool contem(const QString& chave) const = 0;

  // Writes report a failure to persist by throwing ErroArmazem.
  virtual void gravarTexto(const QString& chave, const QString& valor) = 0;
  virtual void gravarReal(const QString& chave, double valor) = 0;
  virtual void gravarBooleano(const QString& chave, bool valor) = 0;
  virtual void remover(const QString& chave) = 0;
};

struct ErroArmazem : std::exception {
  const char* what() const noexcept override { return "preferences store write failed"; }
};

// QSettings-backed: the registry on Windows, an ini file elsewhere.
class ArmazemSistema final : public Armazem {
public:
  // The user's store of this program.
  ArmazemSistema();
  // A store in the given ini file (tests and portable use).
  explicit ArmazemSistema(const QString& arquivoIni);
  ~ArmazemSistema() override;

  std::optional<QString> texto(const QString& chave) const override;
  std::optional<double> real(const QString& chave) const override;
  std::optional<bool> booleano(const QString& chave) const override;
  bool contem(const QString& chave) const override;
  void gravarTexto(const QString& chave, const QString& valor) override;
  void gravarReal(const QString& chave, double valor) override;
  void gravarBooleano(const QString& chave, bool valor) override;
  void remover(const QString& chave) override;

private:
  void gravar(const QString& chave, const QVariant& valor);
  std::unique_ptr<QSettings> settings_;
};

// In memory, for tests. falharGravacoes makes every write throw after changing nothing.
class ArmazemMemoria final : public Armazem {
public:
  std::optional<QString> texto(const QString& chave) const override;
  std::optional<double> real(const QString& chave) const override;
  std::optional<bool> booleano(const QString& chave) const override;
  bool contem(const QString& chave) const override { return valores.contains(chave); }
  void gravarTexto(const QString& chave, const QString& valor) override;
  void gravarReal(const QString& chave, double valor) override;
  void gravarBooleano(const QString& chave, bool valor) override;
  void remover(const QString& chave) override;

  QHash<QString, QVariant> valores;
  bool falharGravacoes = false;
  int gravacoes = 0;
};

} // namespace plataforma
