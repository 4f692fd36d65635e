/*
 * Plays short cues by name through one player that the whole process shares. A call to som finds
 * that player and starts tocar without waiting; tocar filters out muted, unknown and too frequent
 * cues, stops what is sounding and then plays the cue's file from the chosen kit. The wait for the
 * stop is where requests overlap, so each accepted one takes a number from pedidos_ and gives way
 * if a newer one exists afterwards. The shared pointer is filled by iniciarSons or publicarSons,
 * and som does nothing while it is null.
 */
#include "sons.h"

#include <QCoreApplication>
#include <QDebug>

#include <exception>

#include "nucleo/guarda.h"
#include "nucleo/relogio.h"
#include "plataforma/audio.h"
#include "preferencias.h"

namespace {

// The cues that can arrive in bursts, and how close two of them may sound.
constexpr qint64 kIntervaloMs = 800;
bool limitado(const QString& nome) {
  return nome == QLatin1String("dm") || nome == QLatin1String("message") ||
         nome == QLatin1String("waiting");
}

// A QPointer, so the entry turns null by itself when the application object deletes the player. As
// a function-local static it is built at first use.
QPointer<Sons>& processo() {
  static QPointer<Sons> s;
  return s;
}

} // namespace

const std::array<Som, 27>& sons() {
  // The array size is part of the type: a missing row would leave an entry with an empty name,
  // which somConhecido would then accept for an empty string.
  static const std::array<Som, 27> tabela = {{
      {QStringLiteral("join"), QStringLiteral("Entrar na chamada")},
      {QStringLiteral("leave"), QStringLiteral("Sair da chamada")},
      {QStringLiteral("peer_join"), QStringLiteral("Alguém entrou")},
      {QStringLiteral("peer_leave"), QStringLiteral("Alguém saiu")},
      {QStringLiteral("incoming"), QStringLiteral("Chamada recebida")},
      {QStringLiteral("missed"), QStringLiteral("Chamada perdida")},
      {QStringLiteral("mute"), QStringLiteral("Mutar microfone")},
      {QStringLiteral("unmute"), QStringLiteral("Ativar microfone")},
      {QStringLiteral("deafen"), QStringLiteral("Ensurdecer")},
      {QStringLiteral("undeafen"), QStringLiteral("Voltar a ouvir")},
      {QStringLiteral("cameraOn"), QStringLiteral("Ligar câmera")},
      {QStringLiteral("cameraOff"), QStringLiteral("Desligar câmera")},
      {QStringLiteral("share"), QStringLiteral("Compartilhar tela")},
      {QStringLiteral("unshare"), QStringLiteral("Parar apresentação")},
      {QStringLiteral("dm"), QStringLiteral("Mensagem privada")},
      {QStringLiteral("message"), QStringLiteral("Mensagem no canal")},
      {QStringLiteral("mention"), QStringLiteral("Menção direta")},
      {QStringLiteral("sent"), QStringLiteral("Mensagem enviada")},
      {QStringLiteral("upload"), QStringLiteral("Arquivo enviado")},
      {QStringLiteral("waiting"), QStringLiteral("Cliente na espera")},
      {QStringLiteral("admitted"), QStringLiteral("Entrada autorizada")},
      {QStringLiteral("reminder"), QStringLiteral("Reunião em breve")},
      {QStringLiteral("hand"), QStringLiteral("Mão levantada")},
      {QStringLiteral("ended"), QStringLiteral("Reunião encerrada")},
      {QStringLiteral("lost"), QStringLiteral("Conexão perdida")},
      {QStringLiteral("restored"), QStringLiteral("Reconectado")},
      {QStringLiteral("error"), QStringLiteral("Ação indisponível")},
  }};
  return tabela;
}

bool somConhecido(const QString& nome) {
  for (const Som& s : sons())
    if (s.nome == nome) return true;
  return false;
}

QString arquivoDoSom(const QString& kit, const QString& nome) {
  return QStringLiteral(":/sons/") + kit + u'/' + nome + QStringLiteral(".wav");
}

Sons::Sons(std::unique_ptr<plataforma::Reprodutor> reprodutor, nucleo::Relogio& relogio,
           Preferencias& prefs, QObject* pai)
    : QObject(pai), reprodutor_(std::move(reprodutor)), relogio_(relogio), prefs_(&prefs) {}

Sons::~Sons() {
  // QPointer clears itself in QObject's destructor, after the members here are gone; clearing it
  // now keeps som from reaching a half-destroyed player. Another published player is left in
  // place.
  if (processo() == this) processo() = nullptr;
}

// Milliseconds since the first call, which itself yields 0; negative if the clock was set back
// past that moment.
qint64 Sons::tempo() {
  const qint64 agora = relogio_.agora().toMSecsSinceEpoch();
  if (!inicio_) inicio_ = agora;
  return agora - *inicio_;
}

// The arguments are taken by value because they must outlive the caller's strings across the waits
// below.
nucleo::Tarefa<> Sons::tocar(QString nome, std::optional<QString> kit) {
  // The preferences go only as the process ends.
  if (!prefs_ || prefs_->volume() == 0) co_return;
  if (!somConhecido(nome)) co_return;
  if (!kit && limitado(nome)) {
    const qint64 t = tempo();
    // The default of -1000 lets the very first cue through: at t = 0 the gap is 1000, above 800. A
    // repeat at 500 is dropped, one at 800 plays.
    const qint64 ultimo = ultimo_.value(nome, -1000);
    // A clock set back counts as time passed: otherwise the cue would stay silent until the
    // clock caught up again.
    if (t >= ultimo && t - ultimo < kIntervaloMs) co_return;
    // Recorded before playing, so a cue that later fails or is replaced still holds back its
    // repeats.
    ultimo_.insert(nome, t);
  }
  // Numbered after the filters, so a dropped cue does not cancel one that is still waiting.
  const auto pedido = pedidos_.novo();

  auto vivo = nucleo::guarda(this);
  try {
    co_await reprodutor_->parar();
    // Gone, or a newer cue was asked for while this one waited: that one plays.
    if (!vivo || !prefs_ || !pedidos_.atual(pedido)) co_return;
    // Kit and volume are read after the wait, so a change made meanwhile already applies.
    const QString arquivo = arquivoDoSom(kit.value_or(prefs_->kit()), nome);
    co_await reprodutor_->tocar(arquivo, prefs_->volume());
  } catch (const std::exception& e) {
    qDebug().noquote() << QStringLiteral("Falha ao tocar ") + nome + QStringLiteral(": ") +
                              QString::fromUtf8(e.what());
  } catch (...) {
    qDebug().noquote() << QStringLiteral("Falha ao tocar ") + nome +
                              QStringLiteral(": erro desconhecido");
  }
}

Sons& iniciarSons(Preferencias& prefs) {
  // A later call ignores its prefs and returns the existing player, including one set by
  // publicarSons.
  if (!processo()) {
    processo() = new Sons(std::make_unique<plataforma::ReprodutorSistema>(),
                          nucleo::Relogio::real(), prefs, QCoreApplication::instance());
  }
  return *processo();
}

void publicarSons(Sons* s) {
  processo() = s;
}

void som(const QString& nome, std::optional<QString> kit) {
  if (Sons* s = processo()) nucleo::disparar(s->tocar(nome, std::move(kit)));
}
