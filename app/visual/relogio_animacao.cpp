#include "visual/relogio_animacao.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

#include "nucleo/relogio.h"

namespace visual {

namespace {

RelogioDeAnimacao*& instalado() {
  // The views have no context to carry a clock yet: the process's one animation clock.
  static RelogioDeAnimacao* r = nullptr;
  return r;
}

} // namespace

RelogioDeAnimacao::RelogioDeAnimacao(nucleo::Relogio& relogio)
    : relogio_(relogio), quadros_(relogio.temporizador()) {
  QObject::connect(quadros_.get(), &nucleo::Temporizador::disparou, [this] { quadro(); });
}

RelogioDeAnimacao::~RelogioDeAnimacao() {
  for (Animacao* a : rodando_) a->soltar();
  rodando_.clear();
  if (instalado() == this) instalado() = nullptr;
}

RelogioDeAnimacao& RelogioDeAnimacao::dasVistas() {
  if (RelogioDeAnimacao* r = instalado()) return *r;
  // Never destroyed: its timer must not outlive the application object's thread data.
  static RelogioDeAnimacao* real = new RelogioDeAnimacao(nucleo::Relogio::real());
  return *real;
}

void RelogioDeAnimacao::instalar(RelogioDeAnimacao* relogio) {
  instalado() = relogio;
}

void RelogioDeAnimacao::entrar(Animacao* a) {
  if (std::find(rodando_.begin(), rodando_.end(), a) == rodando_.end()) rodando_.push_back(a);
  if (!quadros_->ativo()) quadros_->iniciar(kQuadro, true);
}

void RelogioDeAnimacao::sair(Animacao* a) {
  rodando_.erase(std::remove(rodando_.begin(), rodando_.end(), a), rodando_.end());
  // Stopped, not destroyed: this may run inside the timer's own signal.
  if (rodando_.empty()) quadros_->parar();
}

void RelogioDeAnimacao::quadro() {
  const QDateTime agora = relogio_.agora();
  // A step may stop, start or destroy animations: walk a copy, skipping those that left.
  const std::vector<Animacao*> lista = rodando_;
  for (Animacao* a : lista)
    if (std::find(rodando_.begin(), rodando_.end(), a) != rodando_.end()) a->passo(agora);
}

Animacao::Animacao(QObject* dono, std::chrono::milliseconds duracao, QEasingCurve curva)
    : QObject(dono), duracao_(duracao), curva_(std::move(curva)) {}

Animacao::~Animacao() {
  parar();
}

void Animacao::iniciar(RelogioDeAnimacao* relogio) {
  parar();
  relogio_ = relogio ? relogio : &RelogioDeAnimacao::dasVistas();
  inicio_ = relogio_->relogio().agora();
  relogio_->entrar(this);
  valor_ = curva_.valueForProgress(invertida_ ? 1.0 : 0.0);
  Q_EMIT mudou(valor_);
}

void Animacao::parar() {
  if (!relogio_) return;
  RelogioDeAnimacao* r = relogio_;
  relogio_ = nullptr;
  r->sair(this);
}

void Animacao::passo(const QDateTime& agora) {
  const double total = double(duracao_.count());
  const double passou = double(std::max<qint64>(0, inicio_.msecsTo(agora)));
  double p = 1;
  if (total > 0) p = repetir_ ? std::fmod(passou, total) / total : std::min(1.0, passou / total);
  valor_ = curva_.valueForProgress(invertida_ ? 1 - p : p);
  const bool fim = !repetir_ && p >= 1;
  if (fim) parar();
  const QPointer<Animacao> vivo(this);
  Q_EMIT mudou(valor_);
  if (fim && vivo) Q_EMIT terminou();
}

} // namespace visual
