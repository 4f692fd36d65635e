#include "plataforma/aleatorio.h"

#include <QRandomGenerator>

#include <cstring>
#include <vector>

namespace plataforma {

QByteArray bytesAleatorios(int quantos) {
  if (quantos <= 0) return {};
  // system() draws from the OS source (getrandom, RtlGenRandom), never from a seeded PRNG.
  std::vector<quint32> palavras((static_cast<size_t>(quantos) + 3) / 4);
  QRandomGenerator::system()->fillRange(palavras.data(), static_cast<qsizetype>(palavras.size()));
  QByteArray bytes(quantos, Qt::Uninitialized);
  std::memcpy(bytes.data(), palavras.data(), static_cast<size_t>(quantos));
  return bytes;
}

} // namespace plataforma
