#include "freio.h"

namespace servico {

namespace {
// Past this many keys the ended windows are dropped, so the table cannot grow without end.
constexpr qsizetype kChavesAntesDeLimpar = 10000;
} // namespace

qint64 Freio::espera(const QString& chave, qint64 agora) const {
  const auto it = contas_.constFind(chave);
  if (it == contas_.cend() || it->vezes < limite_) return 0;
  return qMax<qint64>(0, it->inicio + janelaMs_ - agora);
}

void Freio::contar(const QString& chave, qint64 agora) {
  if (contas_.size() > kChavesAntesDeLimpar)
    contas_.removeIf([&](const auto& par) { return par.value().inicio + janelaMs_ <= agora; });
  Conta& c = contas_[chave];
  if (c.inicio + janelaMs_ <= agora) c = Conta{0, agora};
  ++c.vezes;
}

} // namespace servico
