/*
 * Stores secrets through asynchronous keychain jobs and falls back to a hash in this process when
 * the store fails. Reads look in the hash first, writes fill it only when the store did not take
 * the value, and deletes clear it before touching the store. An error that semCofre recognises
 * turns persistente_ off for the rest of the object's life, after which no new job is started.
 */
#include "plataforma/cofre.h"

#include <qt6keychain/keychain.h>
#include <QCoroSignal>

namespace plataforma {

namespace {

// Errors meaning "this system has no usable credential store" rather than "this entry failed".
bool semCofre(QKeychain::Error e) {
  return e == QKeychain::NoBackendAvailable || e == QKeychain::NotImplemented ||
         e == QKeychain::AccessDenied || e == QKeychain::OtherError;
}

nucleo::Tarefa<QKeychain::Error> executar(QKeychain::Job* job) {
  // The caller's unique_ptr owns the job: auto-delete would free it a second time, and its error
  // and text are read after finished.
  job->setAutoDelete(false);
  job->setInsecureFallback(false); // never a clear-text file
  job->start();
  co_await qCoro(job, &QKeychain::Job::finished);
  co_return job->error();
}

} // namespace

CofreSistema::CofreSistema(QString servico) : servico_(std::move(servico)) {}

nucleo::Tarefa<std::optional<QString>> CofreSistema::ler(QString chave) {
  // A secret the OS store refused to keep lives here for this process.
  if (auto it = processo_.constFind(chave); it != processo_.constEnd()) co_return *it;
  if (!persistente_) co_return std::nullopt;
  auto job = std::make_unique<QKeychain::ReadPasswordJob>(servico_);
  job->setKey(chave);
  const auto erro = co_await executar(job.get());
  if (erro == QKeychain::NoError) co_return job->textData();
  if (semCofre(erro)) persistente_ = false;
  co_return std::nullopt;
}

nucleo::Tarefa<> CofreSistema::gravar(QString chave, QString segredo) {
  if (persistente_) {
    auto job = std::make_unique<QKeychain::WritePasswordJob>(servico_);
    job->setKey(chave);
    job->setTextData(segredo);
    const auto erro = co_await executar(job.get());
    if (erro == QKeychain::NoError) {
      // Drops an older fallback copy, which ler would otherwise return instead of the value just
      // stored.
      processo_.remove(chave);
      co_return;
    }
    if (semCofre(erro)) persistente_ = false;
  }
  // Also reached by a failed write that leaves persistente_ true; the new value then hides an
  // older one in the store.
  processo_.insert(chave, segredo);
}

nucleo::Tarefa<bool> CofreSistema::apagar(QString chave) {
  processo_.remove(chave);
  if (!persistente_) co_return true;
  auto job = std::make_unique<QKeychain::DeletePasswordJob>(servico_);
  job->setKey(chave);
  const auto erro = co_await executar(job.get());
  // An entry that was not there counts as deleted.
  if (erro == QKeychain::NoError || erro == QKeychain::EntryNotFound) co_return true;
  if (semCofre(erro)) persistente_ = false;
  co_return false;
}

nucleo::Tarefa<> CofreMemoria::esperar() {
  // Without a clock, or with a zero delay, this finishes without waiting.
  if (relogio_ && demora_.count() > 0) co_await relogio_->esperar(demora_);
}

nucleo::Tarefa<std::optional<QString>> CofreMemoria::ler(QString chave) {
  co_await esperar();
  if (auto it = segredos.constFind(chave); it != segredos.constEnd()) co_return *it;
  co_return std::nullopt;
}

nucleo::Tarefa<> CofreMemoria::gravar(QString chave, QString segredo) {
  co_await esperar();
  segredos.insert(chave, segredo);
}

nucleo::Tarefa<bool> CofreMemoria::apagar(QString chave) {
  co_await esperar();
  if (recusarApagar) co_return false;
  segredos.remove(chave);
  co_return true;
}

} // namespace plataforma
