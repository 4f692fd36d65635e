/*
 * Turns the main screen's actions into HTTP calls and the JSON answers into plain values. A
 * request builds its path, passing any id through segmento, and awaits the call under comLimite
 * with 15 seconds. List answers are filtered entry by entry, so one malformed element is dropped
 * without losing the rest, while the simple actions discard what comes back.
 */
#include "telas/inicio_api.h"

#include <QJsonArray>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// An id may arrive as text or as a number, so "42" and 42 both give "42". Any other kind gives an
// empty text, which ContaPlataforma::de takes as having no id.
QString textoDe(const QJsonValue& v) {
  if (v.isString()) return v.toString();
  if (v.isDouble()) return QString::number(v.toInteger());
  return {};
}

} // namespace

std::optional<ContaPlataforma> ContaPlataforma::de(const QJsonValue& v) {
  if (!v.isObject()) return std::nullopt;
  const QJsonObject o = v.toObject();
  ContaPlataforma c;
  c.id = textoDe(o.value(QLatin1String("id")));
  // The id is the only required field; the others fall back to "" or false when missing or of
  // another type.
  if (c.id.isEmpty()) return std::nullopt;
  c.email = o.value(QLatin1String("email")).toString();
  c.nome = o.value(QLatin1String("name")).toString();
  c.desativada = o.value(QLatin1String("disabled")).toBool(false);
  c.admin = o.value(QLatin1String("platform_admin")).toBool(false);
  return c;
}

// toArray() yields an empty array when "users" is missing or not a list, so the result is then an
// empty list. From [{"id": 7}, {"name": "x"}] only the account "7" is kept.
QList<ContaPlataforma> InicioApi::contasDe(const QJsonObject& resposta) {
  QList<ContaPlataforma> lista;
  for (const QJsonValue& v : resposta.value(QLatin1String("users")).toArray())
    if (auto c = ContaPlataforma::de(v)) lista.append(std::move(*c));
  return lista;
}

nucleo::Tarefa<QList<QJsonObject>> InicioApi::reunioes(QString empresa) const {
  const QString caminho =
      QStringLiteral("/api/orgs/") + segmento(empresa) + QStringLiteral("/meetings");
  const QJsonObject resposta = co_await comLimite(&api_.relogio(), 15s, api_.get(caminho));
  const QJsonValue lista = resposta.value(QLatin1String("meetings"));
  // Stricter than contasDe: a missing list raises an error here, so it can't be mistaken for a
  // company without meetings.
  if (!lista.isArray()) throw ErroApi(QStringLiteral("Resposta inesperada."), 200);
  QList<QJsonObject> reunioes;
  for (const QJsonValue& v : lista.toArray())
    if (v.isObject()) reunioes.append(v.toObject());
  co_return reunioes;
}

nucleo::Tarefa<QJsonObject> InicioApi::abrirConversa(QString empresa, QString usuario) const {
  const QString caminho = QStringLiteral("/api/orgs/") + segmento(empresa) + QStringLiteral("/dms");
  QJsonObject corpo;
  corpo.insert(QStringLiteral("user_id"), usuario);
  co_return co_await comLimite(&api_.relogio(), 15s, api_.post(caminho, corpo));
}

nucleo::Tarefa<> InicioApi::lerNotificacao(QString id) const {
  const QString caminho =
      QStringLiteral("/api/notifications/") + segmento(id) + QStringLiteral("/read");
  co_await comLimite(&api_.relogio(), 15s, api_.post(caminho, QJsonObject()));
}

nucleo::Tarefa<> InicioApi::reenviarConfirmacao() const {
  co_await comLimite(&api_.relogio(), 15s,
                     api_.post(QStringLiteral("/api/auth/verify/resend"), QJsonObject()));
}

nucleo::Tarefa<QList<ContaPlataforma>> InicioApi::contas() const {
  const QJsonObject resposta =
      co_await comLimite(&api_.relogio(), 15s, api_.get(QStringLiteral("/api/platform")));
  co_return contasDe(resposta);
}

// The answer isn't read, so a list obtained earlier from contas() keeps its old desativada value.
nucleo::Tarefa<> InicioApi::desativar(QString conta) const {
  const QString caminho =
      QStringLiteral("/api/platform/users/") + segmento(conta) + QStringLiteral("/deactivate");
  co_await comLimite(&api_.relogio(), 15s, api_.post(caminho, QJsonObject()));
}
