#pragma once
// The lifetime check that follows every co_await in a view or state object.
//
//   auto vivo = nucleo::guarda(this);
//   auto resposta = co_await api.obter(...);
//   if (!vivo) co_return;   // the view is gone: touch nothing of it
#include <QObject>
#include <QPointer>

namespace nucleo {

template <class T>
class Guarda {
public:
  explicit Guarda(T* alvo) : alvo_(alvo) {}
  explicit operator bool() const { return !alvo_.isNull(); }
  T* operator->() const { return alvo_.data(); }
  T* get() const { return alvo_.data(); }

private:
  QPointer<T> alvo_;
};

template <class T>
Guarda<T> guarda(T* alvo) {
  return Guarda<T>(alvo);
}

} // namespace nucleo
