#include "sessao.h"

#include <QJsonArray>

#include "nucleo/guarda.h"
#include "nucleo/json.h"
#include "plataforma/armazem.h"
#include "plataforma/cofre.h"

using namespace std::chrono_literals;
using nucleo::json::texto;

namespace {

const QString kToken = QStringLiteral("token");
const QString kBase = QStringLiteral("base");
const QString kOrg = QStringLiteral("org");
// The id of the person signed in here, kept for what is kept on their behalf (drafts).
const QString kPessoa = QStringLiteral("pessoa");
// Set while a signed-out token may still be in the credential store: no start uses it.
const QString kSaida = QStringLiteral("sessao_encerrada");

// A silent service must not hold the sign-out, nor the first frame at start-up, forever.
constexpr nucleo::Milis kLimiteSaida = 5s;
constexpr nucleo::Milis kLimiteValidacao = 5s;
// Nor a credential store that does not answer.
constexpr nucleo::Milis kLimiteCofre = 3s;

} // namespace

QString empresaAtiva(const QList<Empresa>& empresas, const QString& atual,
                     const QString& nomeDoUsuario) {
  if (empresas.isEmpty()) return QString();
  QList<Empresa> candidatas;
  for (const auto& e : empresas)
    if (e.compartilhada) candidatas.append(e);
  if (candidatas.isEmpty()) {
    for (const auto& e : empresas) {
      const bool pessoal = e.papel == QLatin1String("owner") && e.nome == nomeDoUsuario;
      if (!pessoal) candidatas.append(e);
    }
  }
  if (candidatas.isEmpty()) candidatas = empresas;
  for (const auto& c : candidatas)
    if (c.id == atual) return atual;
  return candidatas.first().id;
}

Sessao::Sessao(plataforma::Armazem* armazem, plataforma::Cofre* cofre, QString base,
               nucleo::Relogio* relogio, plataforma::Ciclo* ciclo, QObject* pai)
    : QObject(pai),
      armazem_(armazem),
      cofre_(cofre),
      relogio_(relogio),
      ciclo_(ciclo),
      base_(std::move(base)),
      org_(armazem->texto(kOrg).value_or(QString())),
      api_(base_, QString(), relogio) {}

Sessao::~Sessao() {
  if (eventos_) eventos_->dispose();
}

nucleo::Tarefa<> Sessao::abrir() {
  auto vivo = nucleo::guarda(this);
  if (armazem_->booleano(kSaida).value_or(false)) {
    // The person signed out of the token still stored: it is deleted again and never used.
    try {
      armazem_->remover(kToken);
    } catch (const plataforma::ErroArmazem&) {
      // Ignored all the same while the mark stands.
    }
    try {
      co_await comLimite(relogio_, kLimiteCofre, apagarToken());
    } catch (const TempoEsgotado&) {
      // The deletion goes on by itself; the mark holds meanwhile.
    }
    co_return;
  }
  std::optional<QString> guardado;
  if (auto claro = armazem_->texto(kToken)) {
    // An older version kept the token in clear: move it to the credential store.
    bool movido = false;
    try {
      co_await comLimite(relogio_, kLimiteCofre, cofre_->gravar(kToken, *claro));
      movido = true;
    } catch (const TempoEsgotado&) {
      // Kept where it is until a start whose store answers in time.
    }
    if (!vivo) co_return;
    if (movido) {
      try {
        armazem_->remover(kToken);
      } catch (const plataforma::ErroArmazem&) {
        // Nothing more can be done about it now; the next start tries again.
      }
    }
    guardado = claro;
  } else {
    try {
      guardado = co_await comLimite(relogio_, kLimiteCofre, cofre_->ler(kToken));
    } catch (const TempoEsgotado&) {
      // A store that does not answer (a locked keyring asking for its password) counts as
      // signed out for this run; the stored token stays for the next.
    }
    if (!vivo) co_return;
  }
  // A token issued by another service is not used (nor deleted): that user signs in again.
  const auto baseGuardada = armazem_->texto(kBase);
  if (!baseGuardada || *baseGuardada == base_) token_ = guardado.value_or(QString());
  api_ = Api(base_, token_, relogio_);
  ligarEventos();
  if (entrou()) Q_EMIT mudou();
}

QString Sessao::nome() const {
  return user_ ? user_->nome : QString();
}

std::optional<QString> Sessao::avatar() const {
  return user_ ? user_->avatar : std::nullopt;
}

QString Sessao::presenca() const {
  return user_ ? user_->presenca : QStringLiteral("online");
}

std::optional<Empresa> Sessao::orgAtual() const {
  for (const auto& e : organizations_)
    if (e.id == org_) return e;
  if (organizations_.isEmpty()) return std::nullopt;
  return organizations_.first();
}

void Sessao::ligarEventos() {
  if (eventos_) {
    eventos_->dispose();
    eventos_->deleteLater();
    eventos_ = nullptr;
  }
  if (!token_.isEmpty()) eventos_ = new Eventos(base_, token_, relogio_, ciclo_, this);
}

namespace {

// The start-up check itself: a 401 signs out, whatever else goes wrong is ignored. It may go
// on after validar stopped waiting, so it handles every failure itself.
nucleo::Tarefa<> verificar(Sessao* sessao) {
  auto vivo = nucleo::guarda(sessao);
  bool recusada = false;
  try {
    co_await sessao->carregar();
  } catch (const ErroApi& e) {
    recusada = e.status == 401;
  } catch (...) {
  }
  if (recusada && vivo) co_await sessao->sairRecusada();
}

} // namespace

nucleo::Tarefa<> Sessao::validar() {
  if (!entrou()) co_return;
  try {
    co_await comLimite(relogio_, kLimiteValidacao, verificar(this));
  } catch (const TempoEsgotado&) {
    // The stored session stays in use; the check finishes on its own later.
  }
}

namespace {

// The discarded token of a sign-in that was undone goes back to the service; nobody waits.
nucleo::Tarefa<> devolver(Api api) {
  try {
    co_await comLimite(&api.relogio(), kLimiteSaida, ContasApi(api).sair());
  } catch (...) {
    // The service forgets it on its own in time.
  }
}

} // namespace

Sessao::Perfil Sessao::perfilDe(Conta conta, const QString& orgAtual) {
  Perfil p{std::move(conta), QString()};
  p.org = empresaAtiva(p.conta.empresas, orgAtual, p.conta.usuario.nome);
  return p;
}

void Sessao::adotar(Perfil perfil) {
  user_ = std::move(perfil.conta.usuario);
  organizations_ = std::move(perfil.conta.empresas);
  org_ = std::move(perfil.org);
  try {
    if (armazem_->texto(kPessoa) != user_->id) armazem_->gravarTexto(kPessoa, user_->id);
  } catch (const plataforma::ErroArmazem&) {
    // Only a start that finds its token refused needs it; the session goes on without.
  }
}

QString Sessao::pessoa() const {
  if (user_) return user_->id;
  return entrou() ? armazem_->texto(kPessoa).value_or(QString()) : QString();
}

nucleo::Tarefa<> Sessao::carregar() {
  auto vivo = nucleo::guarda(this);
  const auto vez = recente_.novo();
  Conta conta = co_await ContasApi(api_).eu();
  // A newer load of the person, or a sign-out or sign-in meanwhile: this answer is stale.
  if (!vivo || !recente_.atual(vez)) co_return;
  Perfil perfil = perfilDe(std::move(conta), org_);
  // Stored first: a store that refuses leaves the state as it was.
  if (perfil.org != org_) armazem_->gravarTexto(kOrg, perfil.org);
  adotar(std::move(perfil));
  Q_EMIT mudou();
}

nucleo::Tarefa<> Sessao::entrar(Acesso acesso) {
  auto vivo = nucleo::guarda(this);
  const QString token = acesso.token;
  const QString orgPedida = acesso.org.value_or(org_);
  // Nothing of the new session is adopted until /api/me has answered for it: a sign-in that
  // fails leaves the previous state whole, stored and in memory.
  const Api nova(base_, token, relogio_);
  std::optional<Perfil> lido;
  try {
    lido = perfilDe(co_await ContasApi(nova).eu(), orgPedida);
  } catch (...) {
    nucleo::disparar(devolver(nova));
    throw;
  }
  if (!vivo) co_return;
  Perfil perfil = std::move(*lido);

  const QString tokenAnterior = token_;
  co_await cofre_->gravar(kToken, token);
  if (!vivo) co_return;
  std::exception_ptr recusado;
  try {
    armazem_->gravarTexto(kBase, base_);
    armazem_->gravarTexto(kOrg, perfil.org);
    if (armazem_->contem(kSaida)) armazem_->remover(kSaida);
  } catch (const plataforma::ErroArmazem&) {
    recusado = std::current_exception();
  }
  if (recusado) {
    // The stored session goes back to the one still in use.
    if (tokenAnterior.isEmpty())
      co_await cofre_->apagar(kToken);
    else
      co_await cofre_->gravar(kToken, tokenAnterior);
    nucleo::disparar(devolver(nova));
    std::rethrow_exception(recusado);
  }

  token_ = token;
  api_ = nova;
  saidaIncompleta_ = false;
  recusada_ = false;
  recente_.descartar();
  adotar(std::move(perfil));
  ligarEventos();
  Q_EMIT mudou();
}

nucleo::Tarefa<> Sessao::escolherOrg(QString id) {
  armazem_->gravarTexto(kOrg, id);
  org_ = id;
  Q_EMIT mudou();
  co_return;
}

nucleo::Tarefa<> Sessao::sair() {
  auto vivo = nucleo::guarda(this);
  try {
    co_await comLimite(relogio_, kLimiteSaida, ContasApi(api_).sair());
  } catch (...) {
    // Signing out here never depends on the service.
  }
  if (!vivo) co_return;
  // A second sign-out racing the first finds the session already ended.
  if (!token_.isEmpty()) Q_EMIT encerrando();
  if (!vivo) co_return;
  try {
    if (armazem_->contem(kPessoa)) armazem_->remover(kPessoa);
  } catch (const plataforma::ErroArmazem&) {
    // An id without a token leads nowhere.
  }
  token_.clear();
  recente_.descartar();
  ligarEventos();
  user_.reset();
  organizations_.clear();
  api_ = Api(base_, QString(), relogio_);
  // Announced at once: the credential store may take its time.
  Q_EMIT mudou();
  const bool apagado = co_await apagarToken();
  if (!vivo) co_return;
  if (apagado) co_return;
  saidaIncompleta_ = true;
  Q_EMIT tokenRetido();
}

nucleo::Tarefa<> Sessao::sairRecusada() {
  // Only a session still open ends refused: a second 401 racing the first changes nothing.
  if (!token_.isEmpty()) recusada_ = true;
  co_await sair();
}

nucleo::Tarefa<bool> Sessao::apagarToken() {
  auto vivo = nucleo::guarda(this);
  // The mark comes first, so that neither a refusal nor the end of the process in between
  // lets a start use the token; it is lifted once the OS store has confirmed the deletion.
  bool marcado = true;
  try {
    armazem_->gravarBooleano(kSaida, true);
  } catch (const plataforma::ErroArmazem&) {
    marcado = false;
  }
  const bool apagado = co_await cofre_->apagar(kToken);
  if (!vivo) co_return apagado;
  if (apagado && marcado && cofre_->persistente()) {
    try {
      armazem_->remover(kSaida);
    } catch (const plataforma::ErroArmazem&) {
      // The mark stays; the next start deletes again and lifts it.
    }
  }
  co_return apagado;
}

nucleo::Tarefa<> Sessao::atualizarPerfil(std::optional<QString> nome,
                                         std::optional<QString> presenca) {
  auto vivo = nucleo::guarda(this);
  const auto vez = recente_.novo();
  Usuario usuario = co_await ContasApi(api_).atualizarPerfil(nome, presenca);
  if (!vivo || !recente_.atual(vez)) co_return;
  user_ = std::move(usuario);
  Q_EMIT mudou();
}

nucleo::Tarefa<> Sessao::trocarFoto(std::optional<QByteArray> bytes) {
  auto vivo = nucleo::guarda(this);
  const auto vez = recente_.novo();
  Usuario usuario = co_await ContasApi(api_).trocarFoto(std::move(bytes));
  if (!vivo || !recente_.atual(vez)) co_return;
  user_ = std::move(usuario);
  Q_EMIT mudou();
}

void Sessao::atualizarEmpresa(const QJsonObject& empresa) {
  const QString id = texto(empresa.value(QLatin1String("id")));
  for (auto& e : organizations_) {
    if (e.id != id) continue;
    e = e.mesclada(empresa);
    break;
  }
  Q_EMIT mudou();
}
