#pragma once
// The signed-in state of this computer: token, user, companies, active company, the current
// REST client and event stream. The token is a secret and lives in the OS credential store;
// "base" and "org" live in the plain key-value store.
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <utility>

#include "api.h"
#include "contas.h"
#include "eventos.h"
#include "nucleo/recente.h"
#include "nucleo/relogio.h"
#include "nucleo/tarefa.h"

namespace plataforma {
class Armazem;
class Cofre;
class Ciclo;
} // namespace plataforma

// Chooses the active company id among companies: shared ones first, then any but the user's
// personal company (owner, same name as the user), then all; the current id when it is a
// candidate, else the first candidate's; "" for no companies.
QString empresaAtiva(const QList<Empresa>& empresas, const QString& atual,
                     const QString& nomeDoUsuario);

class Sessao final : public QObject {
  Q_OBJECT
public:
  // Signed out until abrir() has read the stored session. ciclo may be null: the event stream
  // then never hears of the application going to the background.
  Sessao(plataforma::Armazem* armazem, plataforma::Cofre* cofre, QString base,
         nucleo::Relogio* relogio, plataforma::Ciclo* ciclo, QObject* pai = nullptr);
  ~Sessao() override;

  // Reads the stored session (token from the credential store, moving one left in the plain
  // store by an older version) and opens the event stream when a token is present. Once, at
  // start-up, before validar.
  nucleo::Tarefa<> abrir();

  bool entrou() const { return !token_.isEmpty(); }
  QString nome() const;
  std::optional<QString> avatar() const;
  QString presenca() const;
  std::optional<Empresa> orgAtual() const;

  const QString& base() const { return base_; }
  const QString& token() const { return token_; }
  const QString& org() const { return org_; }
  const std::optional<Usuario>& user() const { return user_; }
  // The signed-in person's id; before /api/me has answered, the one this computer last knew
  // signed in (a start whose stored token the service refuses still knows whose session ends).
  QString pessoa() const;
  // The last sign-out of this run could not remove the token from the OS credential store
  // (tokenRetido told it); cleared by the next sign-in.
  bool saidaIncompleta() const { return saidaIncompleta_; }
  const QList<Empresa>& organizations() const { return organizations_; }
  // A copy: a request started on it completes even after the session replaces it.
  Api api() const { return api_; }
  // None while nobody is signed in; replaced on every sign-in.
  Eventos* eventos() const { return eventos_; }

  // Loads /api/me at start-up; a 401 signs out, every other failure is ignored.
  nucleo::Tarefa<> validar();
  nucleo::Tarefa<> carregar();
  // Adopts the answer of a sign-in or registration once /api/me has answered for its token; on
  // any failure nothing changes (the token is handed back to the service) and it is raised.
  nucleo::Tarefa<> entrar(Acesso acesso);
  nucleo::Tarefa<> escolherOrg(QString id);
  // Never fails on the service's account. Every way out of a session comes here (the profile
  // menu, a token the service refused), and announces encerrando first.
  nucleo::Tarefa<> sair();
  // The service refused the token (a 401): signs out as sair does, and the sign-in screen then
  // tells the person why (tomarRecusa).
  nucleo::Tarefa<> sairRecusada();
  // Whether the last way out was a refused token, once: cleared by asking, and by a sign-in.
  bool tomarRecusa() { return std::exchange(recusada_, false); }
  nucleo::Tarefa<> atualizarPerfil(std::optional<QString> nome,
                                   std::optional<QString> presenca = std::nullopt);
  // New photo bytes (PNG), or none to remove it.
  nucleo::Tarefa<> trocarFoto(std::optional<QByteArray> bytes);
  // The changed fields of a company (its "id" and what changed, as the service answers them).
  void atualizarEmpresa(const QJsonObject& empresa);

Q_SIGNALS:
  void mudou();
  // The session is about to end: the person and company are still set, so what is kept for
  // them (drafts) can go. Sent from the event loop, once the service was told, never from inside
  // the caller of sair; once per session.
  void encerrando();
  // Signing out could not remove the token from the OS credential store. It will not be used
  // again; the person is told.
  void tokenRetido();

private:
  // The account /api/me described, with the active company chosen among its companies.
  struct Perfil {
    Conta conta;
    QString org;
  };
  static Perfil perfilDe(Conta conta, const QString& orgAtual);
  void adotar(Perfil perfil);
  // Deletes the stored token; false when the credential store refused.
  nucleo::Tarefa<bool> apagarToken();
  void ligarEventos();

  plataforma::Armazem* armazem_;
  plataforma::Cofre* cofre_;
  nucleo::Relogio* relogio_;
  QPointer<plataforma::Ciclo> ciclo_;
  QString base_;
  QString token_;
  QString org_;
  std::optional<Usuario> user_;
  QList<Empresa> organizations_;
  Api api_;
  QPointer<Eventos> eventos_;
  bool saidaIncompleta_ = false;
  bool recusada_ = false;
  // The loads of the person: a newer one, a sign-in or a sign-out makes older answers stale.
  nucleo::Recente recente_;
};
