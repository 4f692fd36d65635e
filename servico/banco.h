#pragma once
// The service's one SQLite file: WAL journal, foreign keys on, schema migrations numbered in
// code. Every statement is prepared with bound values; every write that takes more than one
// statement runs inside a `Transacao`, so a process killed mid-request leaves the file as it
// was before that request.
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <stdexcept>

namespace servico {

class ErroBanco : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class Banco {
public:
  // Opens (creating when needed) and migrates the file. Throws ErroBanco.
  explicit Banco(const QString& arquivo);
  ~Banco();
  Banco(const Banco&) = delete;
  Banco& operator=(const Banco&) = delete;

  // Runs one statement with its values bound in order. Throws ErroBanco.
  QSqlQuery executar(const QString& sql, const QVariantList& valores = {});
  // A statement prepared for repeated runs with values bound by position. Throws ErroBanco.
  QSqlQuery preparar(const QString& sql);
  // The first column of the first row, or an invalid QVariant when there is no row.
  QVariant valor(const QString& sql, const QVariantList& valores = {});

  int versao();
  static int versaoAtual();

  // Test aid: every commit waits this long first (and says so on stderr), so a test can kill
  // the process while a transaction is open.
  void pausarAntesDeConfirmar(int ms) { pausaMs_ = ms; }

private:
  friend class Transacao;
  void migrar();
  void comando(const QString& sql);

  QString conexao_;
  int pausaMs_ = 0;
};

class Transacao {
public:
  explicit Transacao(Banco& banco);
  ~Transacao();
  Transacao(const Transacao&) = delete;
  Transacao& operator=(const Transacao&) = delete;
  void confirmar();

private:
  Banco& banco_;
  bool aberta_ = true;
};

} // namespace servico
