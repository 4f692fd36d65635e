#pragma once
// The animation clock: every animation of the look (the theme change, entrances, page
// transitions, pulses, voice waves, avatar colour changes) steps on the frames of one clock built
// on a nucleo::Relogio, so a test that installs a clock on a RelogioManual advances animations
// instead of waiting for them.
#include <QDateTime>
#include <QEasingCurve>
#include <QObject>

#include <chrono>
#include <memory>
#include <vector>

namespace nucleo {
class Relogio;
class Temporizador;
} // namespace nucleo

namespace visual {

class Animacao;

class RelogioDeAnimacao {
public:
  static constexpr std::chrono::milliseconds kQuadro{16}; // about 60 frames a second

  explicit RelogioDeAnimacao(nucleo::Relogio& relogio);
  // Its running animations stop where they are.
  ~RelogioDeAnimacao();
  RelogioDeAnimacao(const RelogioDeAnimacao&) = delete;
  RelogioDeAnimacao& operator=(const RelogioDeAnimacao&) = delete;

  nucleo::Relogio& relogio() const { return relogio_; }
  int rodando() const { return int(rodando_.size()); }

  // The clock the views animate on: the one installed, else the one on the process's real clock.
  static RelogioDeAnimacao& dasVistas();
  // Installs a clock for the views (a test's, on a manual clock) until it is uninstalled or
  // destroyed; nullptr goes back to the real one.
  static void instalar(RelogioDeAnimacao* relogio);

private:
  friend class Animacao;
  void entrar(Animacao* a);
  void sair(Animacao* a);
  void quadro();

  nucleo::Relogio& relogio_;
  std::unique_ptr<nucleo::Temporizador> quadros_;
  std::vector<Animacao*> rodando_;
};

// A value from 0 to 1 over a duration along an easing curve (from 1 to 0 when invertida),
// stepped by an animation clock. Repeating animations start over at the end until stopped.
class Animacao : public QObject {
  Q_OBJECT
public:
  explicit Animacao(QObject* dono,
                    std::chrono::milliseconds duracao = std::chrono::milliseconds(200),
                    QEasingCurve curva = QEasingCurve::Linear);
  ~Animacao() override;

  void definirDuracao(std::chrono::milliseconds duracao) { duracao_ = duracao; }
  std::chrono::milliseconds duracao() const { return duracao_; }
  void definirCurva(QEasingCurve curva) { curva_ = curva; }
  void definirRepetir(bool repetir) { repetir_ = repetir; }
  void definirInvertida(bool invertida) { invertida_ = invertida; }
  bool invertida() const { return invertida_; }

  // Starts from the beginning on the clock (the views' clock by default); mudou reports the
  // first value at once.
  void iniciar(RelogioDeAnimacao* relogio = nullptr);
  // Stops where it is; terminou is not emitted.
  void parar();
  bool rodando() const { return relogio_ != nullptr; }
  double valor() const { return valor_; }

Q_SIGNALS:
  void mudou(double valor);
  void terminou();

private:
  friend class RelogioDeAnimacao;
  void passo(const QDateTime& agora);
  void soltar() { relogio_ = nullptr; }

  std::chrono::milliseconds duracao_;
  QEasingCurve curva_;
  bool repetir_ = false;
  bool invertida_ = false;
  RelogioDeAnimacao* relogio_ = nullptr;
  QDateTime inicio_;
  double valor_ = 0;
};

} // namespace visual
