#pragma once
// The main screen's own requests: the company's meetings, the bell's read mark, the e-mail
// confirmation resend and the platform administration. Screens call these and never see a path.
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

#include "api.h"
#include "nucleo/tarefa.h"

// One account in the platform administration list.
struct ContaPlataforma {
  QString id;
  QString email; // "" when absent
  QString nome;  // "" when absent
  bool desativada = false;
  bool admin = false;
  // None for anything but an object with a text (or numeric) "id".
  static std::optional<ContaPlataforma> de(const QJsonValue& v);
  friend bool operator==(const ContaPlataforma&, const ContaPlataforma&) = default;
};

class InicioApi {
public:
  explicit InicioApi(Api api) : api_(std::move(api)) {}

  // The company's meetings, each element copied as it came (entries that are not objects are
  // left out); a "meetings" that is not a list raises "Resposta inesperada.".
  nucleo::Tarefa<QList<QJsonObject>> reunioes(QString empresa) const;
  // Opens (or finds) the private conversation with a colleague: the conversation object.
  nucleo::Tarefa<QJsonObject> abrirConversa(QString empresa, QString usuario) const;
  nucleo::Tarefa<> lerNotificacao(QString id) const;
  nucleo::Tarefa<> reenviarConfirmacao() const;
  // Entries that are not accounts are left out.
  nucleo::Tarefa<QList<ContaPlataforma>> contas() const;
  nucleo::Tarefa<> desativar(QString conta) const;

  // The "users" of a platform answer (total over any JSON).
  static QList<ContaPlataforma> contasDe(const QJsonObject& resposta);

private:
  Api api_;
};
