#pragma once
// The account domain: the signed-in person, their companies, the answer of /api/me and of a
// sign-in as values, and ContasApi, which owns the requests of sign-in and of the account.
// Each value is read once from the service's JSON by one total function: any JSON in, a value
// or none out (never a crash); ContasApi turns none into "Resposta inesperada.".
#include <QColor>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

#include "api.h"
#include "nucleo/tarefa.h"

// The signed-in person.
struct Usuario {
  QString id;                                  // "id", as text
  QString nome;                                // "name"; "" when missing
  QString email;                               // "email"
  std::optional<QString> avatar;               // "avatar_url"; none when missing or null
  QString presenca = QStringLiteral("online"); // "presence"; "online" when missing or null
  std::optional<bool> emailVerificado; // "email_verified", when the service says it as a boolean
  bool adminPlataforma = false;        // "platform_admin", only when it is the JSON true

  // None for anything but a JSON object.
  static std::optional<Usuario> de(const QJsonValue& v);
  bool operator==(const Usuario&) const = default;
};

// One of the person's companies.
struct Empresa {
  QString id;                   // "id", as text; never empty
  QString nome;                 // "name"
  QString papel;                // "role": "owner", "admin", anything else is a member
  bool compartilhada = false;   // "shared", only when it is the JSON true
  std::optional<QColor> acento; // "accent", when it is "#" and six hexadecimal digits

  // None for anything but an object with an "id" that reads as non-empty text.
  static std::optional<Empresa> de(const QJsonValue& v);
  // This company with the fields that mudancas carries written over it; an "id" in mudancas is
  // ignored (it names the company, it does not change it).
  Empresa mesclada(const QJsonObject& mudancas) const;
  bool operator==(const Empresa&) const = default;
};

// The answer of /api/me: the person and their companies.
struct Conta {
  Usuario usuario;
  // Entries of "organizations" that are not companies (see Empresa::de) are left out.
  QList<Empresa> empresas;

  // None unless v is an object whose "user" is an object.
  static std::optional<Conta> de(const QJsonValue& v);
  bool operator==(const Conta&) const = default;
};

// The answer of a sign-in or a registration.
struct Acesso {
  QString token;              // "token"; never empty
  std::optional<QString> org; // "organization"."id", when present and not null

  // None unless v is an object with a "token" that reads as non-empty text.
  static std::optional<Acesso> de(const QJsonValue& v);
  bool operator==(const Acesso&) const = default;
};

// The requests of sign-in and of the account: their paths, bodies and answers. Every failure
// reaches the caller as Api raises it; an answer that is not what the request promises raises
// ErroApi "Resposta inesperada.".
class ContasApi {
public:
  explicit ContasApi(Api api) : api_(std::move(api)) {}

  // The invite is sent only when not empty.
  nucleo::Tarefa<Acesso> entrar(QString email, QString senha, QString convite) const;
  // An account only (no personal company); the invite is sent only when not empty.
  nucleo::Tarefa<Acesso> registrar(QString nome, QString email, QString senha,
                                   QString convite) const;
  nucleo::Tarefa<> recuperarSenha(QString email) const;
  // Ends the token of this Api at the service.
  nucleo::Tarefa<> sair() const;
  // The person and their companies.
  nucleo::Tarefa<Conta> eu() const;
  // Only what is given is changed.
  nucleo::Tarefa<Usuario> atualizarPerfil(std::optional<QString> nome,
                                          std::optional<QString> presenca) const;
  // A new photo (PNG bytes), or none to remove it.
  nucleo::Tarefa<Usuario> trocarFoto(std::optional<QByteArray> bytes) const;
  // The company joined (by invite code or link) or created.
  nucleo::Tarefa<Empresa> aceitarConvite(QString convite) const;
  nucleo::Tarefa<Empresa> criarEmpresa(QString nome) const;

  // A sign-in answer obtained another way (Google's exchange).
  static Acesso acessoDe(const QJsonObject& resposta);

private:
  Api api_;
};
