// Cold start to the first painted frame, and peak memory, of the real program against the floor.
// Each run is a fresh process; the median of the runs is reported, with the ratio to the floor.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Medida {
  double ms;
  double mib;
};

Medida medir(const char* programa) {
  const auto inicio = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("CORVALE_MEDIR_PARTIDA", "1", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!getenv("XDG_RUNTIME_DIR")) {
      char pasta[] = "/tmp/corvale-bench-XXXXXX";
      if (mkdtemp(pasta)) setenv("XDG_RUNTIME_DIR", pasta, 1);
    }
    execl(programa, programa, static_cast<char*>(nullptr));
    _exit(127);
  }
  int estado = 0;
  rusage uso{};
  wait4(pid, &estado, 0, &uso);
  const auto fim = std::chrono::steady_clock::now();
  if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", programa, estado);
    std::exit(1);
  }
  return {std::chrono::duration<double, std::milli>(fim - inicio).count(), uso.ru_maxrss / 1024.0};
}

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
  const int rodadas = argc > 1 ? std::atoi(argv[1]) : 15;
  std::vector<double> tp, mp, tf, mf;
  medir(CORVALE_PROGRAMA); // warm the file cache for both
  medir(CORVALE_PISO);
  for (int i = 0; i < rodadas; ++i) {
    const Medida p = medir(CORVALE_PROGRAMA);
    const Medida f = medir(CORVALE_PISO);
    tp.push_back(p.ms);
    mp.push_back(p.mib);
    tf.push_back(f.ms);
    mf.push_back(f.mib);
  }
  const double t1 = mediana(tp), t0 = mediana(tf), m1 = mediana(mp), m0 = mediana(mf);
  std::printf(
      "start-up to first frame (median of %d): program %.1f ms, floor %.1f ms, ratio %.2f\n",
      rodadas, t1, t0, t1 / t0);
  std::printf("peak memory (median of %d): program %.1f MiB, floor %.1f MiB, ratio %.2f\n", rodadas,
              m1, m0, m1 / m0);
  return 0;
}
