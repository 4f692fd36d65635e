// The main screen's service side: the company's meetings (none until meetings exist), the bell's
// read mark, and the platform administration (the accounts list and deactivation).
#include <QJsonArray>
#include <QJsonObject>

#include "servidor.h"

namespace servico {

namespace {

// Unusable ids become 0 instead of raising an error, so the queries below simply look for row 0
// and the request ends in the ordinary "not found" reply.
qint64 idDe(const QString& texto) {
  bool ok = false;
  const qint64 id = texto.toLongLong(&ok);
  return ok && id > 0 ? id : 0;
}

} // namespace

void Servidor::rotasDaPlataforma() {
  rota("GET", QStringLiteral("api/orgs/*/meetings"), [this](const Pedido& p, const QStringList& a) {
    const Autenticado quem = autenticar(p);
    empresaDoMembro(a[0], quem.usuario);
    return Resposta::json(QJsonObject{{QStringLiteral("meetings"), QJsonArray()}});
  });
  rota("POST", QStringLiteral("api/notifications/*/read"),
       [this](const Pedido& p, const QStringList& a) { return lerNotificacao(a[0], p); });
  rota("GET", QStringLiteral("api/platform"),
       [this](const Pedido& p, const QStringList&) { return contasDaPlataforma(p); });
  rota("POST", QStringLiteral("api/platform/users/*/deactivate"),
       [this](const Pedido& p, const QStringList& a) { return desativarConta(a[0], p); });
}

// Marks a notification as read and can be repeated: a second call succeeds with the same empty
// object.
Resposta Servidor::lerNotificacao(const QString& id, const Pedido& p) {
  const Autenticado quem = autenticar(p);
  // Only one's own notifications; anyone else's (or none) is simply not found.
  QSqlQuery q = banco_.executar(
      QStringLiteral(
          "SELECT empresa_id, lida_em FROM notificacoes WHERE id = ? AND usuario_id = ?"),
      {idDe(id), quem.usuario});
  if (!q.next())
    recusar(404, QStringLiteral("notification_not_found"),
            QStringLiteral("Notificação não encontrada."));
  const qint64 empresa = q.value(0).toLongLong();
  // Only the first reading stores a time and sends the catalogue event; later ones keep the
  // original time and stay silent.
  if (q.value(1).isNull()) {
    banco_.executar(QStringLiteral("UPDATE notificacoes SET lida_em = ? WHERE id = ?"),
                    {agora(), idDe(id)});
    avisarCatalogo(empresa, {quem.usuario});
  }
  return Resposta::json(QJsonObject());
}

// Refuses anyone who is not a platform administrator, with 401 coming first for a missing session.
// The flag is read from the database on each call, so a change applies from the account's next
// request.
qint64 Servidor::adminDaPlataforma(const Pedido& p) {
  const Autenticado quem = autenticar(p);
  const bool admin =
      banco_
          .valor(QStringLiteral("SELECT admin_plataforma FROM usuarios WHERE id = ?"),
                 {quem.usuario})
          .toBool();
  if (!admin)
    recusar(403, QStringLiteral("forbidden"),
            QStringLiteral("Só a administração da plataforma vê isso."));
  return quem.usuario;
}

// The call to adminDaPlataforma is made for its refusal; its result is not needed. Deactivated
// accounts stay in the list, marked by "disabled".
Resposta Servidor::contasDaPlataforma(const Pedido& p) {
  adminDaPlataforma(p);
  QJsonArray lista;
  QSqlQuery q = banco_.executar(QStringLiteral(
      "SELECT id, email, nome, desativado, admin_plataforma FROM usuarios ORDER BY id"));
  while (q.next())
    lista.append(QJsonObject{{QStringLiteral("id"), QString::number(q.value(0).toLongLong())},
                             {QStringLiteral("email"), q.value(1).toString()},
                             {QStringLiteral("name"), q.value(2).toString()},
                             {QStringLiteral("disabled"), q.value(3).toBool()},
                             {QStringLiteral("platform_admin"), q.value(4).toBool()}});
  return Resposta::json(QJsonObject{{QStringLiteral("users"), lista}});
}

// Sets the flag, ends the sessions and then closes the open connections. Repeating it on a
// deactivated account does the same work again and succeeds.
Resposta Servidor::desativarConta(const QString& id, const Pedido& p) {
  adminDaPlataforma(p);
  const qint64 conta = idDe(id);
  QSqlQuery q = banco_.executar(
      QStringLiteral("SELECT admin_plataforma FROM usuarios WHERE id = ?"), {conta});
  if (!q.next())
    recusar(404, QStringLiteral("user_not_found"), QStringLiteral("Conta não encontrada."));
  // Administrators of the platform cannot be locked out by one another.
  if (q.value(0).toBool())
    recusar(403, QStringLiteral("forbidden"),
            QStringLiteral("Uma conta de administração da plataforma não pode ser desativada."));
  {
    // The flag and the removal of sessions take effect together. Deleting sessions alone would let
    // the person sign in again; setting the flag alone would leave old tokens working, because
    // autenticar looks only at sessoes.
    Transacao t(banco_);
    banco_.executar(QStringLiteral("UPDATE usuarios SET desativado = 1 WHERE id = ?"), {conta});
    banco_.executar(QStringLiteral("DELETE FROM sessoes WHERE usuario_id = ?"), {conta});
    t.confirmar();
  }
  // Follows the commit, so a client that reconnects at once no longer finds its session.
  encerrarConexoesDoUsuario(conta);
  return Resposta::json(QJsonObject());
}

// Called by abrirSessao before it creates a token. An account that does not exist yields an
// invalid value, which reads as false, so it passes here.
void Servidor::recusarSeDesativada(qint64 usuario) {
  if (banco_.valor(QStringLiteral("SELECT desativado FROM usuarios WHERE id = ?"), {usuario})
          .toBool())
    recusar(403, QStringLiteral("account_disabled"),
            QStringLiteral("Esta conta foi desativada. Fale com o suporte."));
}

void Servidor::semearPlataformaDemo() {
  // The demo condition keeps an ordinary account registered under the same address from being
  // promoted.
  banco_.executar(QStringLiteral("UPDATE usuarios SET admin_plataforma = 1 WHERE email = ? "
                                 "AND demo = 1"),
                  {QStringLiteral("ana@demo.corvale.local")});
  anunciar(QStringLiteral("  Administração da plataforma: ana@demo.corvale.local"));
}

} // namespace servico
