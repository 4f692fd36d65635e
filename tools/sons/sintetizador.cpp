// Synthesises the five sound kits: one short WAV per cue and kit, 48 kHz, 16-bit, mono.
//
//   corvale_sintetizador OUTPUT_DIR      writes OUTPUT_DIR/<kit>/<cue>.wav
//
// Everything is computed from the tables below (noise comes from a fixed-seed generator), so the
// same build always produces the same files. Each cue is a short melodic figure whose contour
// carries its meaning (rising for "on", falling for "off", a minor descent for trouble); each kit
// renders the figures with its own timbre, register and pacing.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kTaxa = 48000;
constexpr double kPico = 0.5; // -6 dBFS
constexpr double kMinimoMs = 80;
constexpr double kMaximoMs = 900;
constexpr double kPi = std::numbers::pi;

// One note of a figure. Times in milliseconds at the kit's natural pace; pitch in semitones
// above the kit's root; glide bends the pitch by that many semitones over the note.
struct Nota {
  double semitom;
  double inicio;
  double duracao;
  double forca = 1.0;
  double glide = 0.0;
};

struct Figura {
  const char* nome;
  std::vector<Nota> notas;
};

// The contour of each cue. Two notes at the same start sound together.
const std::vector<Figura>& figuras() {
  static const std::vector<Figura> f = {
      // Calls: up when something starts, down when it ends.
      {"join", {{0, 0, 220, 0.85}, {4, 90, 220, 0.9}, {7, 180, 320, 1.0}}},
      {"leave", {{7, 0, 220, 1.0}, {4, 90, 220, 0.9}, {0, 180, 320, 0.85}}},
      {"peer_join", {{7, 0, 170, 0.7}, {12, 95, 260, 0.8}}},
      {"peer_leave", {{12, 0, 170, 0.8}, {7, 95, 260, 0.7}}},
      // A ringing call: a rising fourth, twice.
      {"incoming",
       {{7, 0, 200, 0.9}, {12, 130, 260, 1.0}, {7, 420, 200, 0.9}, {12, 550, 300, 1.0}}},
      {"missed", {{12, 0, 220, 0.9}, {8, 140, 220, 0.85}, {3, 280, 380, 0.8}}},
      // Microphone and hearing: a quick pair, up for on, down for off; hearing sits lower.
      {"mute", {{7, 0, 130, 1.0}, {0, 70, 200, 0.9}}},
      {"unmute", {{0, 0, 130, 0.9}, {7, 70, 200, 1.0}}},
      {"deafen", {{5, 0, 140, 1.0}, {-2, 80, 150, 0.9}, {-7, 160, 240, 0.85}}},
      {"undeafen", {{-7, 0, 140, 0.85}, {-2, 80, 150, 0.9}, {5, 160, 240, 1.0}}},
      {"cameraOn", {{5, 0, 120, 0.9}, {12, 60, 240, 1.0, 0.0}}},
      {"cameraOff", {{12, 0, 120, 1.0}, {5, 60, 240, 0.9}}},
      // Sharing: a wide sweep of fifths.
      {"share", {{2, 0, 160, 0.8}, {9, 70, 160, 0.9}, {14, 140, 300, 1.0}}},
      {"unshare", {{14, 0, 160, 1.0}, {9, 70, 160, 0.9}, {2, 140, 300, 0.8}}},
      // Messages.
      {"dm", {{9, 0, 170, 0.9}, {14, 110, 300, 1.0}}},
      {"message", {{12, 0, 130, 0.9}, {12, 120, 220, 0.7}}},
      {"mention", {{9, 0, 110, 0.85}, {9, 90, 110, 0.85}, {16, 180, 300, 1.0}}},
      {"sent", {{12, 0, 150, 1.0, 2.0}}},
      {"upload", {{5, 0, 120, 0.8}, {9, 70, 120, 0.9}, {12, 140, 260, 1.0}}},
      // Someone at the door: two soft knocks and a lift.
      {"waiting", {{4, 0, 130, 0.85}, {4, 140, 130, 0.8}, {9, 280, 300, 1.0}}},
      {"admitted",
       {{4, 0, 160, 0.85}, {7, 80, 160, 0.9}, {12, 160, 240, 0.95}, {16, 240, 360, 1.0}}},
      // A bell chord struck twice.
      {"reminder", {{7, 0, 360, 0.8}, {12, 0, 360, 0.9}, {7, 260, 400, 0.8}, {12, 260, 420, 1.0}}},
      {"hand", {{7, 0, 180, 1.0, 5.0}}},
      {"ended", {{12, 0, 190, 1.0}, {7, 110, 190, 0.9}, {4, 220, 190, 0.85}, {0, 330, 420, 0.85}}},
      // Trouble: descending minor figures.
      {"lost", {{7, 0, 230, 1.0}, {3, 150, 230, 0.9}, {0, 300, 420, 0.85}}},
      {"restored", {{0, 0, 150, 0.85}, {7, 80, 150, 0.9}, {12, 160, 320, 1.0}}},
      {"error", {{-9, 0, 150, 1.0}, {-12, 110, 260, 0.95}}},
  };
  return f;
}

enum class Timbre { sino, pluck, cristal, ar, pulso };

struct Kit {
  const char* nome;
  Timbre timbre;
  int raiz;       // MIDI note of the root
  double ritmo;   // spacing of the notes
  double duracao; // length of each note
};

const std::array<Kit, 5> kKits = {{
    {"Nexo", Timbre::sino, 72, 1.0, 1.0},      // C5, soft bell, natural pace
    {"Feltro", Timbre::pluck, 64, 0.9, 0.6},   // E4, short muted plucks
    {"Prisma", Timbre::cristal, 81, 1.0, 1.2}, // A5, glassy, rings a little longer
    {"Brisa", Timbre::ar, 76, 1.2, 1.45},      // E5, unhurried, long soft tails
    {"Pulso", Timbre::pulso, 69, 0.75, 0.5},   // A4, tight short beats
}};

double frequencia(double midi) {
  return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

// Raised-cosine ramp from 0 to 1 over [0, largura].
double rampa(double t, double largura) {
  if (largura <= 0 || t >= largura) return 1.0;
  if (t <= 0) return 0.0;
  return 0.5 - 0.5 * std::cos(kPi * t / largura);
}

// A small deterministic noise source (xorshift), uniform in [-1, 1].
class Ruido {
public:
  explicit Ruido(std::uint32_t semente) : estado_(semente ? semente : 1u) {}
  double proximo() {
    estado_ ^= estado_ << 13;
    estado_ ^= estado_ >> 17;
    estado_ ^= estado_ << 5;
    return static_cast<double>(estado_) / 2147483647.5 - 1.0;
  }

private:
  std::uint32_t estado_;
};

// Two-pole band-pass (state variable), for the breath of Brisa and the tick of Pulso.
class PassaBanda {
public:
  PassaBanda(double centro, double q) : f_(2.0 * std::sin(kPi * centro / kTaxa)), q_(1.0 / q) {}
  double filtrar(double x) {
    baixo_ += f_ * banda_;
    const double alto = x - baixo_ - q_ * banda_;
    banda_ += f_ * alto;
    return banda_;
  }

private:
  double f_, q_;
  double baixo_ = 0, banda_ = 0;
};

// Renders one note into buf, starting at sample inicio.
void tocarNota(std::vector<double>& buf, const Kit& kit, const Nota& n, std::size_t inicio,
               double dur, std::uint32_t semente) {
  const auto amostras = static_cast<std::size_t>(dur * kTaxa);
  const double f0 = frequencia(kit.raiz + n.semitom);
  // Every note ends with a short cosine release, so it never stops on a non-zero sample.
  const double soltura = std::min(0.035, dur * 0.3);
  Ruido ruido(semente);
  PassaBanda ar(std::min(6000.0, f0 * 5.0), 1.2);
  PassaBanda tique(3500.0, 0.9);
  double fase = 0;

  for (std::size_t i = 0; i < amostras && inicio + i < buf.size(); ++i) {
    const double t = static_cast<double>(i) / kTaxa;
    const double progresso = t / dur;
    double f = f0 * std::pow(2.0, n.glide * progresso / 12.0);
    double s = 0;
    double env = 0;

    switch (kit.timbre) {
      case Timbre::sino: {
        // Sine body with a touch of triangle-like odd harmonics and one bell partial.
        env = rampa(t, 0.006) * std::exp(-t / 0.22);
        s = std::sin(fase) + 0.11 * std::sin(3 * fase) * std::exp(-t / 0.09) +
            0.22 * std::sin(2 * fase) * std::exp(-t / 0.12) +
            0.05 * std::sin(2.76 * fase) * std::exp(-t / 0.07);
        break;
      }
      case Timbre::pluck: {
        // A damped string: upper harmonics die first, the whole note dies fast.
        env = rampa(t, 0.002) * std::exp(-t / 0.075);
        for (int k = 1; k <= 7; ++k) {
          const double tau = 0.07 / (1.0 + 0.9 * (k - 1));
          s += std::sin(k * fase) * std::exp(-t / tau) / std::pow(k, 1.5);
        }
        break;
      }
      case Timbre::cristal: {
        // FM glass: an inharmonic shimmer at the strike that settles into a pure tone.
        const double indice = 1.6 * std::exp(-t / 0.05) + 0.05;
        env = rampa(t, 0.003) * std::exp(-t / 0.32);
        s = std::sin(fase + indice * std::sin(3.5 * fase)) +
            0.28 * std::sin(2 * fase) * std::exp(-t / 0.16) +
            0.08 * std::sin(4.07 * fase) * std::exp(-t / 0.06);
        break;
      }
      case Timbre::ar: {
        // Two slightly detuned sines and a breath of filtered noise, fading in gently.
        env = rampa(t, 0.035) * std::exp(-t / 0.42);
        s = 0.5 * std::sin(fase) + 0.5 * std::sin(1.0035 * fase) + 0.1 * std::sin(3 * fase);
        // The breath leads and fades before the tone does.
        s += 0.25 * ar.filtrar(ruido.proximo()) * rampa(t, 0.05) * std::exp(-t / 0.18);
        break;
      }
      case Timbre::pulso: {
        // A blip: the pitch drops into place within a few milliseconds, with a soft tick on top.
        f *= 1.0 + 0.6 * std::exp(-t / 0.006);
        env = rampa(t, 0.001) * std::exp(-t / 0.04);
        s = std::sin(fase) + 0.2 * std::sin(3 * fase) * std::exp(-t / 0.015);
        s += 1.2 * tique.filtrar(ruido.proximo()) * rampa(t, 0.0005) * std::exp(-t / 0.003);
        break;
      }
    }

    env *= rampa(dur - t, soltura);
    buf[inicio + i] += n.forca * env * s;
    // No wrapping: the inharmonic partials need the phase to run on continuously.
    fase += 2 * kPi * f / kTaxa;
  }
}

// One-pole low-pass, run forwards: takes the edge off Feltro's plucks.
void passaBaixa(std::vector<double>& buf, double corte) {
  const double a = 1.0 - std::exp(-2 * kPi * corte / kTaxa);
  double y = 0;
  for (double& x : buf) {
    y += a * (x - y);
    x = y;
  }
}

// Length of a note in this kit, in milliseconds; never so short that the note loses its pitch.
double duracaoMs(const Kit& kit, const Nota& n) {
  return std::max(90.0, n.duracao * kit.duracao);
}

std::vector<double> sintetizar(const Kit& kit, const Figura& fig, std::uint32_t semente) {
  double fimMs = 0;
  for (const Nota& n : fig.notas) fimMs = std::max(fimMs, n.inicio * kit.ritmo + duracaoMs(kit, n));
  // A slow kit may stretch a long figure past the limit: tighten the whole figure evenly.
  const double aperto = std::min(1.0, (kMaximoMs - 20) / fimMs);
  fimMs *= aperto;
  std::vector<double> buf(static_cast<std::size_t>(fimMs * kTaxa / 1000.0) + 1, 0.0);
  for (const Nota& n : fig.notas) {
    const auto inicio = static_cast<std::size_t>(n.inicio * kit.ritmo * aperto * kTaxa / 1000.0);
    tocarNota(buf, kit, n, inicio, duracaoMs(kit, n) * aperto / 1000.0, semente++);
  }
  if (kit.timbre == Timbre::pluck) passaBaixa(buf, 1600);

  // Fade the whole cue in and out so no player ever hears an edge.
  const double total = static_cast<double>(buf.size()) / kTaxa;
  for (std::size_t i = 0; i < buf.size(); ++i) {
    const double t = static_cast<double>(i) / kTaxa;
    buf[i] *= rampa(t, 0.005) * rampa(total - t, 0.02);
  }

  double maior = 0;
  for (double x : buf) maior = std::max(maior, std::abs(x));
  if (maior > 0)
    for (double& x : buf) x *= kPico / maior;
  return buf;
}

void escreverU32(std::ofstream& o, std::uint32_t v) {
  const char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff),
                     char((v >> 24) & 0xff)};
  o.write(b, 4);
}

void escreverU16(std::ofstream& o, std::uint16_t v) {
  const char b[2] = {char(v & 0xff), char((v >> 8) & 0xff)};
  o.write(b, 2);
}

bool gravarWav(const std::filesystem::path& caminho, const std::vector<double>& buf) {
  std::ofstream o(caminho, std::ios::binary | std::ios::trunc);
  if (!o) return false;
  const auto bytes = static_cast<std::uint32_t>(buf.size() * 2);
  o.write("RIFF", 4);
  escreverU32(o, 36 + bytes);
  o.write("WAVEfmt ", 8);
  escreverU32(o, 16);
  escreverU16(o, 1); // PCM
  escreverU16(o, 1); // mono
  escreverU32(o, kTaxa);
  escreverU32(o, kTaxa * 2);
  escreverU16(o, 2);
  escreverU16(o, 16);
  o.write("data", 4);
  escreverU32(o, bytes);
  for (double x : buf) {
    const long v = std::lround(std::clamp(x, -1.0, 1.0) * 32767.0);
    escreverU16(o, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
  }
  return static_cast<bool>(o);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path saida = argv[1];
  std::uint32_t semente = 0x5eed;
  for (const Kit& kit : kKits) {
    std::error_code erro;
    std::filesystem::create_directories(saida / kit.nome, erro);
    if (erro) {
      std::fprintf(stderr, "cannot create %s: %s\n", (saida / kit.nome).string().c_str(),
                   erro.message().c_str());
      return 1;
    }
    for (const Figura& fig : figuras()) {
      const auto buf = sintetizar(kit, fig, semente);
      semente += 97;
      const double ms = 1000.0 * static_cast<double>(buf.size()) / kTaxa;
      if (ms < kMinimoMs || ms > kMaximoMs) {
        std::fprintf(stderr, "%s/%s lasts %.0f ms, outside %.0f-%.0f ms\n", kit.nome, fig.nome, ms,
                     kMinimoMs, kMaximoMs);
        return 1;
      }
      const auto arquivo = saida / kit.nome / (std::string(fig.nome) + ".wav");
      if (!gravarWav(arquivo, buf)) {
        std::fprintf(stderr, "cannot write %s\n", arquivo.string().c_str());
        return 1;
      }
    }
  }
  return 0;
}
