/*
 * Keeps the one voice room the person is in by asking the service to join or leave and recording
 * the outcome in canal_ and sessao_. ocupado_ goes up before the first await and comes down at the
 * end, so operations and catalog updates arriving meanwhile return without effect. After an await,
 * entrar and sair check the guard before touching members, since the object may have been
 * destroyed while they were suspended.
 */
#include "canais/voz.h"

#include "api.h"
#include "nucleo/guarda.h"

namespace canais {

namespace {

nucleo::Tarefa<> avisarSaida(CanaisApi canais, QString canal, QString sessao) {
  try {
    co_await canais.sair(canal, sessao);
  } catch (...) {
    // The service drops a stale voice session on its own.
  }
}

} // namespace

Voz::Voz(CanaisApi canais, QObject* pai) : QObject(pai), canais_(std::move(canais)) {}

Voz::~Voz() {
  if (canal_) nucleo::disparar(avisarSaida(canais_, canal_->id(), sessao_));
}

void Voz::definirOcupado(bool sim) {
  if (ocupado_ == sim) return;
  ocupado_ = sim;
  Q_EMIT mudou();
}

nucleo::Tarefa<> Voz::entrar(Canal canal) {
  if (ocupado_) co_return;
  auto vivo = nucleo::guarda(this);
  definirOcupado(true);
  if (canal_) {
    // Copies keep the request's values intact once canal_ and sessao_ are cleared below.
    const CanaisApi canais = canais_;
    const QString id = canal_->id();
    const QString sessao = sessao_;
    canal_.reset();
    sessao_.clear();
    try {
      co_await canais.sair(id, sessao);
    } catch (...) {
    }
    if (!vivo) co_return;
  }
  try {
    const CanaisApi canais = canais_;
    const QJsonObject resposta = co_await canais.entrar(canal.id());
    if (!vivo) co_return;
    // Set only once the service has answered, so a failed join leaves the person in no room.
    canal_ = std::move(canal);
    sessao_ = resposta.value(QStringLiteral("session_id")).toString();
  } catch (...) {
    if (!vivo) co_return;
  }
  ocupado_ = false;
  Q_EMIT mudou();
}

nucleo::Tarefa<> Voz::sair() {
  if (ocupado_ || !canal_) co_return;
  auto vivo = nucleo::guarda(this);
  definirOcupado(true);
  const CanaisApi canais = canais_;
  const QString id = canal_->id();
  const QString sessao = sessao_;
  try {
    co_await canais.sair(id, sessao);
  } catch (...) {
    // Leaving locally never depends on the service.
  }
  if (!vivo) co_return;
  canal_.reset();
  sessao_.clear();
  apresentando_ = false;
  ocupado_ = false;
  Q_EMIT mudou();
}

void Voz::atualizar(const QList<Canal>& salas) {
  if (!canal_ || ocupado_) return;
  for (const Canal& c : salas) {
    if (c.id() != canal_->id()) continue;
    if (c.acessivel()) {
      if (!(c == *canal_)) {
        canal_ = c;
        Q_EMIT mudou();
      }
      return;
    }
    // A listed but inaccessible room ends the search and is left like a missing one.
    break;
  }
  nucleo::disparar(sair());
}

} // namespace canais
