/*
 * Turns the service's JSON answers into users, companies, accounts and access tokens, and sends
 * the account requests that produce them. Each request builds its body, awaits the HTTP call and
 * passes the answer to a de() parser, except password recovery and logout, whose answers are
 * ignored. The parsers report unusable input as nullopt, and ouFalha turns that into an ErroApi,
 * so a caller gets either a complete value or an exception.
 */
#include "contas.h"

#include <QJsonArray>

#include "nucleo/json.h"
#include "tema.h"

using nucleo::json::texto;

namespace {

// QJsonObject::value gives undefined for a missing key, so a missing field and an explicit null
// both leave the optional unset.
bool ausente(const QJsonValue& v) {
  return v.isUndefined() || v.isNull();
}

// The fields of a company that o carries; the others keep their value.
void escrever(Empresa& e, const QJsonObject& o) {
  // Presence of the key decides, not its value: {"name": "Nova"} changes only nome, while a null
  // name still goes through texto and overwrites the old one.
  if (o.contains(QLatin1String("name"))) e.nome = texto(o.value(QLatin1String("name")));
  if (o.contains(QLatin1String("role"))) e.papel = texto(o.value(QLatin1String("role")));
  if (o.contains(QLatin1String("shared")))
    e.compartilhada = nucleo::json::verdadeiro(o.value(QLatin1String("shared")));
  if (o.contains(QLatin1String("accent")))
    e.acento = tema::corHex(o.value(QLatin1String("accent")));
}

} // namespace

std::optional<Usuario> Usuario::de(const QJsonValue& v) {
  if (!v.isObject()) return std::nullopt;
  const QJsonObject o = v.toObject();
  Usuario u;
  u.id = texto(o.value(QLatin1String("id")));
  u.nome = texto(o.value(QLatin1String("name")));
  u.email = texto(o.value(QLatin1String("email")));
  const QJsonValue avatar = o.value(QLatin1String("avatar_url"));
  if (!ausente(avatar)) u.avatar = texto(avatar);
  const QJsonValue presenca = o.value(QLatin1String("presence"));
  if (!ausente(presenca)) u.presenca = texto(presenca);
  // A value that is not a real boolean leaves emailVerificado at its default, whereas
  // platform_admin falls back to false, so the string "true" or the number 1 grants nothing.
  const QJsonValue verificado = o.value(QLatin1String("email_verified"));
  if (verificado.isBool()) u.emailVerificado = verificado.toBool();
  u.adminPlataforma = o.value(QLatin1String("platform_admin")).toBool(false);
  return u;
}

std::optional<Empresa> Empresa::de(const QJsonValue& v) {
  if (!v.isObject()) return std::nullopt;
  const QJsonObject o = v.toObject();
  Empresa e;
  // A company without an id could be neither chosen nor addressed.
  e.id = texto(o.value(QLatin1String("id")));
  if (e.id.isEmpty()) return std::nullopt;
  escrever(e, o);
  return e;
}

// Works on a copy and leaves this company untouched. The id survives even when mudancas carries
// one, because escrever never writes it.
Empresa Empresa::mesclada(const QJsonObject& mudancas) const {
  Empresa e = *this;
  escrever(e, mudancas);
  return e;
}

std::optional<Conta> Conta::de(const QJsonValue& v) {
  if (!v.isObject()) return std::nullopt;
  const QJsonObject o = v.toObject();
  // The user is required, but the companies are not: a missing or non-array "organizations" gives
  // an empty list. Entries that fail to parse are skipped, so three entries of which one has no id
  // yield two companies, in the order received.
  auto usuario = Usuario::de(o.value(QLatin1String("user")));
  if (!usuario) return std::nullopt;
  Conta c;
  c.usuario = std::move(*usuario);
  for (const QJsonValue& e : o.value(QLatin1String("organizations")).toArray())
    if (auto empresa = Empresa::de(e)) c.empresas.append(std::move(*empresa));
  return c;
}

std::optional<Acesso> Acesso::de(const QJsonValue& v) {
  if (!v.isObject()) return std::nullopt;
  const QJsonObject o = v.toObject();
  Acesso a;
  a.token = texto(o.value(QLatin1String("token")));
  if (a.token.isEmpty()) return std::nullopt;
  // toObject() on a missing or null "organization" gives an empty object, so the id comes out
  // undefined and org stays unset. Only the token is required.
  const QJsonValue id =
      o.value(QLatin1String("organization")).toObject().value(QLatin1String("id"));
  if (!ausente(id)) a.org = texto(id);
  return a;
}

namespace {

const QString kInesperada = QStringLiteral("Resposta inesperada.");

// Unwraps a parsed value, or throws when the request succeeded but its body lacked a required
// part. The status 200 tells this case apart from an HTTP error status.
template <class T>
T ouFalha(std::optional<T> valor) {
  if (!valor) throw ErroApi(kInesperada, 200);
  return std::move(*valor);
}

} // namespace

Acesso ContasApi::acessoDe(const QJsonObject& resposta) {
  return ouFalha(Acesso::de(resposta));
}

// Bodies are built apart: GCC 12 cannot keep a braced list alive across a co_await.
nucleo::Tarefa<Acesso> ContasApi::entrar(QString email, QString senha, QString convite) const {
  QJsonObject corpo;
  corpo.insert(QStringLiteral("email"), email);
  corpo.insert(QStringLiteral("password"), senha);
  // An empty invite is left out of the body instead of being sent as an empty string.
  if (!convite.isEmpty()) corpo.insert(QStringLiteral("invite"), convite);
  co_return acessoDe(co_await api_.post(QStringLiteral("/api/auth/login"), corpo));
}

nucleo::Tarefa<Acesso> ContasApi::registrar(QString nome, QString email, QString senha,
                                            QString convite) const {
  QJsonObject corpo;
  corpo.insert(QStringLiteral("email"), email);
  corpo.insert(QStringLiteral("password"), senha);
  corpo.insert(QStringLiteral("name"), nome);
  corpo.insert(QStringLiteral("account_only"), true);
  if (!convite.isEmpty()) corpo.insert(QStringLiteral("invite"), convite);
  co_return acessoDe(co_await api_.post(QStringLiteral("/api/auth/register"), corpo));
}

nucleo::Tarefa<> ContasApi::recuperarSenha(QString email) const {
  QJsonObject corpo;
  corpo.insert(QStringLiteral("email"), email);
  co_await api_.post(QStringLiteral("/api/auth/forgot"), corpo);
}

nucleo::Tarefa<> ContasApi::sair() const {
  co_await api_.post(QStringLiteral("/api/auth/logout"), QJsonObject());
}

nucleo::Tarefa<Conta> ContasApi::eu() const {
  co_return ouFalha(Conta::de(co_await api_.get(QStringLiteral("/api/me"))));
}

nucleo::Tarefa<Usuario> ContasApi::atualizarPerfil(std::optional<QString> nome,
                                                   std::optional<QString> presenca) const {
  // A nullopt argument leaves its key out of the patch. Passing only presenca sends a body with
  // just "presence", while an engaged but empty string is still sent.
  QJsonObject corpo;
  if (nome) corpo.insert(QStringLiteral("name"), *nome);
  if (presenca) corpo.insert(QStringLiteral("presence"), *presenca);
  const QJsonObject resposta = co_await api_.patch(QStringLiteral("/api/me"), corpo);
  co_return ouFalha(Usuario::de(resposta.value(QLatin1String("user"))));
}

nucleo::Tarefa<Usuario> ContasApi::trocarFoto(std::optional<QByteArray> bytes) const {
  const QString caminho = QStringLiteral("/api/me/avatar");
  // Two awaits in the branches of one ?: destroy a temporary twice with MinGW's GCC 12.
  QJsonObject resposta;
  // With bytes the picture is uploaded, and with nullopt it is deleted. Both answers are read the
  // same way below, from their "user" member.
  if (bytes)
    resposta = co_await api_.enviarImagem(caminho, *bytes, QStringLiteral("foto.png"));
  else
    resposta = co_await api_.delete_(caminho);
  co_return ouFalha(Usuario::de(resposta.value(QLatin1String("user"))));
}

nucleo::Tarefa<Empresa> ContasApi::aceitarConvite(QString convite) const {
  QJsonObject corpo;
  corpo.insert(QStringLiteral("token"), convite);
  // The company is read from the top level of the answer, not from a nested member, and one
  // without an id throws.
  co_return ouFalha(Empresa::de(co_await api_.post(QStringLiteral("/api/invites/accept"), corpo)));
}

nucleo::Tarefa<Empresa> ContasApi::criarEmpresa(QString nome) const {
  QJsonObject corpo;
  corpo.insert(QStringLiteral("name"), nome);
  co_return ouFalha(Empresa::de(co_await api_.post(QStringLiteral("/api/orgs"), corpo)));
}
