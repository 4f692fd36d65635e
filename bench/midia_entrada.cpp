// Media join time: a participant enters a room where someone already speaks, through the
// stand-in media server; connect to first remote audio. Runs the interop harness's benchmark
// script in its own network namespace (loopback and one namespace-local address).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main() {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("CORVALE_ROTEIRO", "bancada.mjs", 1);
    execl(CORVALE_EXECUTAR, CORVALE_EXECUTAR, CORVALE_SALA, static_cast<char*>(nullptr));
    _exit(127);
  }
  int estado = 0;
  waitpid(pid, &estado, 0);
  if (WIFEXITED(estado) && WEXITSTATUS(estado) == 77) return 0; // no namespace here: said so
  if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
    std::fprintf(stderr, "media join benchmark failed (status %d)\n", estado);
    return 1;
  }
  return 0;
}
