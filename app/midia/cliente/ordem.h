#pragma once
// The order of active speakers, shared by the real room and its in-memory double.
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

namespace midia {

// Loudest first; equal levels keep the order they had.
template <class Nivel>
void ordenarPorNivel(QStringList& identidades, Nivel nivel) {
  std::vector<std::pair<double, qsizetype>> chaves;
  chaves.reserve(static_cast<size_t>(identidades.size()));
  for (qsizetype i = 0; i < identidades.size(); ++i) chaves.emplace_back(-nivel(identidades[i]), i);
  std::sort(chaves.begin(), chaves.end());
  QStringList ordem;
  ordem.reserve(identidades.size());
  for (const auto& [menosNivel, i] : chaves) ordem << identidades[i];
  identidades = std::move(ordem);
}

} // namespace midia
