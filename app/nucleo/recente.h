#pragma once
// "Only the newest answer applies", for work whose requests can overlap: each request takes a
// mark before its first co_await and, after the lifetime check, applies its answer only while
// its mark is still current.
//
//   const auto vez = recente_.novo();
//   auto resposta = co_await api.obter(...);
//   if (!vivo || !recente_.atual(vez)) co_return;   // a newer request, or the state is gone
#include <QtGlobal>

namespace nucleo {

class Recente {
public:
  using Vez = quint64;

  // A new request: from now on only it is current.
  Vez novo() { return ++atual_; }
  // Nothing asked so far is current any more (the state it was for is gone).
  void descartar() { ++atual_; }
  bool atual(Vez vez) const { return vez == atual_; }

private:
  Vez atual_ = 0;
};

} // namespace nucleo
