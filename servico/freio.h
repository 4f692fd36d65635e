#pragma once
// Counts events (failed sign-ins, form submissions) per key in a fixed window: past the
// limit, the key is held back until its window ends. Kept in memory only; a restart forgets.
#include <QHash>
#include <QString>

namespace servico {

class Freio {
public:
  Freio(int limite, qint64 janelaMs) : limite_(limite), janelaMs_(janelaMs) {}
  // Milliseconds until the key may try again; 0 when it may now.
  qint64 espera(const QString& chave, qint64 agora) const;
  void contar(const QString& chave, qint64 agora);
  void esquecer(const QString& chave) { contas_.remove(chave); }

private:
  struct Conta {
    int vezes = 0;
    qint64 inicio = 0;
  };
  int limite_;
  qint64 janelaMs_;
  QHash<QString, Conta> contas_;
};

} // namespace servico
