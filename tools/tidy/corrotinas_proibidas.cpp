// Both coroutine mistakes, on purpose: ./dev tidy expects clang-tidy to refuse each of them,
// so a configuration change that drops either check fails at once. Never built.
#include <coroutine>

struct Tarefa {
  struct promise_type {
    Tarefa get_return_object() { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() {}
  };
};

// The caller's value may be gone when the coroutine resumes.
Tarefa porReferencia(const int& valor) {
  co_await std::suspend_always{};
  (void)valor;
}

void capturando() {
  int n = 0;
  // The lambda object, and with it the capture, is gone after the first suspension.
  auto f = [&n]() -> Tarefa {
    co_await std::suspend_always{};
    ++n;
  };
  f();
}
