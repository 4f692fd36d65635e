// Companies and their invites.
#include <QSqlQuery>
#include <QUrl>

#include "cripto.h"
#include "paginas.h"
#include "servidor.h"
#include "validacao.h"

namespace servico {

namespace {

// Milliseconds, like the timestamps it is added to: 604,800,000. Both the stored expiry and the
// one in the response are computed from it.
constexpr qint64 kValidadeConvite = 7LL * 24 * 60 * 60 * 1000;
// Used both to make codes and to check them, so they have ten symbols. With another value, codes
// already handed out would be refused for their length; semearDemo writes the same 2 as a literal.
constexpr int kGruposDoConvite = 2;

// The permission identifiers and their labels; owners and administrators hold them all.
struct Permissao {
  const char* id;
  const char* rotulo;
  const char* grupo;
  bool membro; // plain members hold it too
};
// One table serves both the checks in pode and the catalogue sent by verEmpresa, so a new row
// takes effect in both. The catalogue keeps this order.
constexpr Permissao kPermissoes[] = {
    {"members.invite", "Convidar pessoas", "Pessoas", false},
    {"members.manage", "Mudar cargos e remover pessoas", "Pessoas", false},
    {"roles.manage", "Criar e editar cargos", "Pessoas", false},
    {"meetings.create", "Criar reuniões", "Reuniões", true},
};

bool gestor(const QString& papel) {
  return papel == QLatin1String("owner") || papel == QLatin1String("admin");
}

// An identifier missing from the table is denied to everybody, the owner included, so a misspelt
// one locks the action. An empty role still gets what plain members hold, so membership has to be
// established before asking.
bool pode(const QString& papel, const char* permissao) {
  for (const Permissao& p : kPermissoes)
    if (qstrcmp(p.id, permissao) == 0) return gestor(papel) || p.membro;
  return false;
}

// Turns text from the address into an id, with 0 for anything unusable: "abc", "-5", "0" and
// numbers too large for 64 bits all give 0.
qint64 idDe(const QString& texto) {
  bool ok = false;
  const qint64 id = texto.toLongLong(&ok);
  return ok && id > 0 ? id : 0;
}

// Shared by a malformed id and a company the user does not belong to, so the two answers are
// identical. The attribute relies on recusar not returning.
[[noreturn]] void empresaNaoEncontrada() {
  recusar(404, QStringLiteral("org_not_found"), QStringLiteral("Empresa não encontrada."));
}

// The code inside what a person pasted: the code itself or a whole invite link.
QByteArray codigoDoConvite(const QString& colado) {
  // Only text containing "://" is treated as a link; anything else goes straight to normalisation.
  QString codigo = colado.trimmed();
  if (codigo.contains(QLatin1String("://"))) {
    // A link that does not parse gives an empty code, which then fails the length check in
    // aceitarConvite.
    const QUrl url(codigo, QUrl::StrictMode);
    if (!url.isValid()) return {};
    const QUrlQuery consulta(url);
    // A "codigo" query item wins over the path. Otherwise the last non-empty segment is taken, so
    // "/convite/ABCDE-FGH23/" gives "ABCDE-FGH23" despite the final slash.
    if (consulta.hasQueryItem(QStringLiteral("codigo")))
      codigo = consulta.queryItemValue(QStringLiteral("codigo"), QUrl::FullyDecoded);
    else
      codigo = url.path().section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
  }
  return cripto::normalizarCodigo(codigo);
}

} // namespace

// Each "*" in a pattern arrives in the list in order, so a[0] is the company and a[1] the invite.
// The last route passes no request on, because the invite page is shown without signing in.
void Servidor::rotasDeEmpresas() {
  rota("POST", QStringLiteral("api/orgs"),
       [this](const Pedido& p, const QStringList&) { return novaEmpresa(p); });
  rota("GET", QStringLiteral("api/orgs/*"),
       [this](const Pedido& p, const QStringList& a) { return verEmpresa(a[0], p); });
  rota("POST", QStringLiteral("api/orgs/*/invites"),
       [this](const Pedido& p, const QStringList& a) { return novoConvite(a[0], p); });
  rota("GET", QStringLiteral("api/orgs/*/invites"),
       [this](const Pedido& p, const QStringList& a) { return listarConvites(a[0], p); });
  rota("DELETE", QStringLiteral("api/orgs/*/invites/*"),
       [this](const Pedido& p, const QStringList& a) { return cancelarConvite(a[0], a[1], p); });
  rota("POST", QStringLiteral("api/invites/accept"),
       [this](const Pedido& p, const QStringList&) { return aceitar(p); });
  rota("GET", QStringLiteral("convite/*"),
       [this](const Pedido&, const QStringList& a) { return paginaConvite(a[0]); });
}

// Turns the id from the path into a company the user belongs to, or ends the request with a 404.
// Handlers can take a returned value as proof of membership, but not of any permission.
qint64 Servidor::empresaDoMembro(const QString& id, qint64 usuario) {
  const qint64 empresa = idDe(id);
  // A company the user is not in answers as if it did not exist.
  if (!empresa || !papelEm(empresa, usuario)) empresaNaoEncontrada();
  return empresa;
}

Resposta Servidor::novaEmpresa(const Pedido& p) {
  const Autenticado a = autenticar(p);
  const QJsonObject o = p.json();
  // A missing name is passed on as empty text, so it meets the same validation as a blank one.
  const QString nome =
      validacao::nome(campo::textoOpcional(o, QStringLiteral("name")).value_or(QString()),
                      QStringLiteral("Informe o nome da empresa."));
  Transacao t(banco_);
  const qint64 empresa = criarEmpresa(nome, a.usuario, false);
  t.confirmar();
  // Sent after the commit, when the new company can already be read by whoever reacts to the
  // notice.
  avisarUsuario(a.usuario, empresa);
  return Resposta::json(empresaJson(empresa, a.usuario), 201);
}

Resposta Servidor::verEmpresa(const QString& id, const Pedido& p) {
  const Autenticado a = autenticar(p);
  const qint64 empresa = empresaDoMembro(id, a.usuario);
  QJsonObject o = empresaJson(empresa, a.usuario);
  // The role is read back from the JSON that empresaJson built, so the permissions below depend on
  // its "role" key.
  const QString papel = o.value(QStringLiteral("role")).toString();

  QJsonArray permissoes, catalogo;
  // The catalogue lists the whole table while permissions holds only what this role has: a plain
  // member gets just "meetings.create", an owner all four.
  for (const Permissao& x : kPermissoes) {
    if (pode(papel, x.id)) permissoes.append(QString::fromUtf8(x.id));
    catalogo.append(QJsonObject{{QStringLiteral("id"), QString::fromUtf8(x.id)},
                                {QStringLiteral("label"), QString::fromUtf8(x.rotulo)},
                                {QStringLiteral("group"), QString::fromUtf8(x.grupo)}});
  }
  QJsonArray membros;
  // Owners come first, then administrators, then the rest, by name without regard to ASCII case;
  // the id settles equal names so the order is stable. The left join keeps people who have no
  // avatar.
  QSqlQuery q = banco_.executar(
      QStringLiteral(
          "SELECT u.id, u.nome, u.email, m.papel, a.chave FROM membros m "
          "JOIN usuarios u ON u.id = m.usuario_id LEFT JOIN avatares a ON a.usuario_id = u.id "
          "WHERE m.empresa_id = ? "
          "ORDER BY CASE m.papel WHEN 'owner' THEN 0 WHEN 'admin' THEN 1 ELSE 2 END, "
          "u.nome COLLATE NOCASE, u.id"),
      {empresa});
  while (q.next()) {
    QJsonObject m{{QStringLiteral("user_id"), QString::number(q.value(0).toLongLong())},
                  {QStringLiteral("name"), q.value(1).toString()},
                  {QStringLiteral("email"), q.value(2).toString()},
                  {QStringLiteral("role"), q.value(3).toString()},
                  {QStringLiteral("role_id"), QJsonValue(QJsonValue::Null)}};
    // Without an avatar the key is left out altogether, unlike role_id, which is sent as null.
    if (!q.value(4).isNull())
      m.insert(QStringLiteral("avatar_url"),
               QString(origem() + QStringLiteral("/api/avatars/") + q.value(4).toString()));
    membros.append(m);
  }
  o.insert(QStringLiteral("permissions"), permissoes);
  o.insert(QStringLiteral("catalog"), catalogo);
  // Sent empty, in line with the null role_id of each member and with novoConvite refusing any
  // role_id.
  o.insert(QStringLiteral("roles"), QJsonArray());
  o.insert(QStringLiteral("members"), membros);
  o.insert(QStringLiteral("cover_preset"), QStringLiteral("onda"));
  return Resposta::json(o);
}

// The checks go from identity to membership, permission and finally the body, so someone outside
// the company gets a 404 before learning anything about the fields. The code itself is created
// only after every refusal has been passed.
Resposta Servidor::novoConvite(const QString& id, const Pedido& p) {
  const Autenticado a = autenticar(p);
  const qint64 empresa = empresaDoMembro(id, a.usuario);
  const QString papel = papelEm(empresa, a.usuario).value_or(QString());
  if (!pode(papel, "members.invite"))
    recusar(403, QStringLiteral("forbidden"),
            QStringLiteral("Você não tem permissão para convidar pessoas."));
  const QJsonObject o = p.json();
  const QString digitado = campo::textoOpcional(o, QStringLiteral("email")).value_or(QString());
  // A missing or blank address is answered as a missing field here, before validacao::email judges
  // its form.
  if (digitado.trimmed().isEmpty())
    recusar(400, QStringLiteral("missing_field"), QStringLiteral("Informe o e-mail da pessoa."));
  const QString email = validacao::email(digitado);
  const QString cargo =
      campo::textoOpcional(o, QStringLiteral("role")).value_or(QStringLiteral("member"));
  // Ownership cannot be handed out by invite: "owner" is refused here as an unknown role.
  if (cargo != QLatin1String("member") && cargo != QLatin1String("admin"))
    recusar(400, QStringLiteral("invalid_role"), QStringLiteral("Cargo desconhecido."));
  // Having "members.invite" is not enough for this role: an administrator can invite members, but
  // only the owner can invite another administrator.
  if (cargo == QLatin1String("admin") && papel != QLatin1String("owner"))
    recusar(403, QStringLiteral("forbidden"),
            QStringLiteral("Só o dono da empresa convida administradores."));
  // An absent role_id and an explicit null both mean no custom role; any other value is refused.
  const QJsonValue cargoPersonalizado = o.value(QStringLiteral("role_id"));
  if (!cargoPersonalizado.isUndefined() && !cargoPersonalizado.isNull())
    recusar(404, QStringLiteral("role_not_found"), QStringLiteral("Cargo não encontrado."));

  // The membership check, the removal of the pending invite and the insertion share one
  // transaction, so a failed insertion does not cost the person the earlier invite.
  Transacao t(banco_);
  if (banco_
          .valor(QStringLiteral("SELECT 1 FROM membros m JOIN usuarios u ON u.id = m.usuario_id "
                                "WHERE m.empresa_id = ? AND u.email = ?"),
                 {empresa, email})
          .isValid())
    recusar(409, QStringLiteral("already_member"),
            QStringLiteral("Essa pessoa já está na empresa."));
  // A new invite for the same address replaces the pending one.
  banco_.executar(QStringLiteral("DELETE FROM convites WHERE empresa_id = ? AND email = ? AND "
                                 "aceito_em IS NULL"),
                  {empresa, email});
  const QByteArray codigo = cripto::codigoLegivel(kGruposDoConvite);
  const qint64 criado = agora();
  // Only the hash of the normalised code is stored, so the readable one exists just in the link
  // and the response below and cannot be shown again later.
  const qint64 convite =
      banco_
          .executar(
              QStringLiteral("INSERT INTO convites (empresa_id, email, papel, codigo_hash, "
                             "convidado_por, criado_em, expira_em) VALUES (?, ?, ?, ?, ?, ?, ?)"),
              {empresa, email, cargo,
               cripto::sha256(cripto::normalizarCodigo(QString::fromLatin1(codigo))), a.usuario,
               criado, criado + kValidadeConvite})
          .lastInsertId()
          .toLongLong();
  const QString quem =
      banco_.valor(QStringLiteral("SELECT nome FROM usuarios WHERE id = ?"), {a.usuario})
          .toString();
  const QString nomeEmpresa =
      banco_.valor(QStringLiteral("SELECT nome FROM empresas WHERE id = ?"), {empresa}).toString();
  t.confirmar();

  // The code keeps its dash in the link. codigoDoConvite takes it back from the last path segment
  // and normalises it.
  const QString link = origem() + QStringLiteral("/convite/") + QString::fromLatin1(codigo);
  anunciar(QStringLiteral("Convite para ") + email + QStringLiteral(" em ") + nomeEmpresa +
           QStringLiteral(": ") + link);
  return Resposta::json({{QStringLiteral("id"), QString::number(convite)},
                         {QStringLiteral("email"), email},
                         {QStringLiteral("role"), cargo},
                         {QStringLiteral("code"), QString::fromLatin1(codigo)},
                         {QStringLiteral("link"), link},
                         {QStringLiteral("invited_by"), quem},
                         {QStringLiteral("expires_at"), iso(criado + kValidadeConvite)}},
                        201);
}

Resposta Servidor::listarConvites(const QString& id, const Pedido& p) {
  const Autenticado a = autenticar(p);
  const qint64 empresa = empresaDoMembro(id, a.usuario);
  if (!pode(papelEm(empresa, a.usuario).value_or(QString()), "members.invite"))
    recusar(403, QStringLiteral("forbidden"),
            QStringLiteral("Você não tem permissão para ver os convites."));
  // Shows invites that can still be accepted: the strict comparison mirrors aceitarConvite, which
  // refuses one whose expiry equals the current time. The left join keeps an invite whose sender
  // has no matching user row, with an empty invited_by.
  QSqlQuery q = banco_.executar(
      QStringLiteral("SELECT c.id, c.email, c.papel, c.expira_em, u.nome FROM convites c "
                     "LEFT JOIN usuarios u ON u.id = c.convidado_por "
                     "WHERE c.empresa_id = ? AND c.aceito_em IS NULL AND c.expira_em > ? "
                     "ORDER BY c.criado_em DESC, c.id DESC"),
      {empresa, agora()});
  QJsonArray lista;
  while (q.next())
    lista.append(QJsonObject{{QStringLiteral("id"), QString::number(q.value(0).toLongLong())},
                             {QStringLiteral("email"), q.value(1).toString()},
                             {QStringLiteral("role"), q.value(2).toString()},
                             {QStringLiteral("expires_at"), iso(q.value(3).toLongLong())},
                             {QStringLiteral("invited_by"), q.value(4).toString()}});
  return Resposta::json({{QStringLiteral("invites"), lista}});
}

Resposta Servidor::cancelarConvite(const QString& id, const QString& convite, const Pedido& p) {
  const Autenticado a = autenticar(p);
  const qint64 empresa = empresaDoMembro(id, a.usuario);
  if (!pode(papelEm(empresa, a.usuario).value_or(QString()), "members.invite"))
    recusar(403, QStringLiteral("forbidden"),
            QStringLiteral("Você não tem permissão para cancelar convites."));
  // Matching the company as well as the id keeps a manager of one company from cancelling an
  // invite of another. An expired invite can still be removed, an accepted one cannot.
  QSqlQuery q = banco_.executar(
      QStringLiteral("DELETE FROM convites WHERE id = ? AND empresa_id = ? AND aceito_em IS NULL"),
      {idDe(convite), empresa});
  // An unknown id, an invite of another company and one already accepted all get this same answer.
  if (q.numRowsAffected() < 1)
    recusar(404, QStringLiteral("invite_not_found"), QStringLiteral("Convite não encontrado."));
  return Resposta::json({});
}

// Returns the company joined, or 0 when the invite was only set aside because the address is
// unconfirmed. It opens no transaction, so the caller provides one and must commit in both cases;
// otherwise the reservation made before returning 0 is lost.
qint64 Servidor::aceitarConvite(const QString& token, qint64 usuario) {
  const QByteArray codigo = codigoDoConvite(token);
  // Malformed codes are refused before any query. This also catches the empty result of an
  // unreadable link.
  if (!cripto::codigoLegivelValido(codigo, kGruposDoConvite))
    recusar(400, QStringLiteral("invalid_invite"),
            QStringLiteral("Convite inválido. Confira o código ou o link."));
  QSqlQuery q = banco_.executar(
      QStringLiteral("SELECT id, empresa_id, email, expira_em, aceito_em, aceito_por "
                     "FROM convites WHERE codigo_hash = ?"),
      {cripto::sha256(codigo)});
  if (!q.next())
    recusar(404, QStringLiteral("invite_not_found"),
            QStringLiteral("Convite não encontrado. Confira o código ou peça um novo."));
  const qint64 convite = q.value(0).toLongLong();
  const qint64 empresa = q.value(1).toLongLong();
  // Comes before the expiry test on purpose of order: the person who accepted can repeat the
  // request even after the deadline and still gets the company back, with nothing written.
  if (!q.value(4).isNull()) {
    if (q.value(5).toLongLong() == usuario) return empresa; // a repeated accept
    recusar(409, QStringLiteral("invite_used"), QStringLiteral("Este convite já foi usado."));
  }
  if (q.value(3).toLongLong() <= agora())
    recusar(410, QStringLiteral("invite_expired"),
            QStringLiteral("Este convite venceu. Peça um novo à empresa."));
  // The addresses are compared exactly, so usuarios and convites have to hold them in the same
  // form.
  const QString email =
      banco_.valor(QStringLiteral("SELECT email FROM usuarios WHERE id = ?"), {usuario}).toString();
  if (email != q.value(2).toString())
    recusar(403, QStringLiteral("invite_email_mismatch"),
            QStringLiteral("Este convite é para outro e-mail. Entre com a conta que recebeu o "
                           "convite."));
  // Anyone can register any address: only a confirmed one proves it received the invite.
  if (!banco_.valor(QStringLiteral("SELECT email_confirmado FROM usuarios WHERE id = ?"), {usuario})
           .toBool()) {
    // aceito_em stays null here, which is what lets concluirConvitesGuardados find the invite
    // later.
    banco_.executar(QStringLiteral("UPDATE convites SET guardado_para = ? WHERE id = ?"),
                    {usuario, convite});
    return 0;
  }
  // Someone who is already a member keeps the current role. Otherwise the role is copied from the
  // invite row, not from anything the request sent.
  if (!papelEm(empresa, usuario))
    banco_.executar(QStringLiteral("INSERT INTO membros (empresa_id, usuario_id, papel, entrou_em) "
                                   "SELECT empresa_id, ?, papel, ? FROM convites WHERE id = ?"),
                    {usuario, agora(), convite});
  // The invite is marked as used even if no membership was added, so the code cannot then serve
  // another account.
  banco_.executar(QStringLiteral("UPDATE convites SET aceito_em = ?, aceito_por = ? WHERE id = ?"),
                  {agora(), usuario, convite});
  return empresa;
}

// Completes the invites aceitarConvite set aside. It does not look at email_confirmado itself, so
// it must be called only once the address is confirmed. The address is compared again, which
// leaves out an invite reserved under a former one, and those that expired meanwhile are skipped.
QList<qint64> Servidor::concluirConvitesGuardados(qint64 usuario) {
  QSqlQuery q = banco_.executar(
      QStringLiteral("SELECT c.id, c.empresa_id FROM convites c JOIN usuarios u ON u.id = ? "
                     "WHERE c.guardado_para = u.id AND c.email = u.email AND c.aceito_em IS NULL "
                     "AND c.expira_em > ?"),
      {usuario, agora()});
  // The rows are copied out first because the loop below updates the very columns this query
  // filters on.
  QList<QPair<qint64, qint64>> guardados;
  while (q.next()) guardados.append({q.value(0).toLongLong(), q.value(1).toLongLong()});
  QList<qint64> empresas;
  for (const auto& [convite, empresa] : guardados) {
    if (!papelEm(empresa, usuario))
      banco_.executar(
          QStringLiteral("INSERT INTO membros (empresa_id, usuario_id, papel, entrou_em) "
                         "SELECT empresa_id, ?, papel, ? FROM convites WHERE id = ?"),
          {usuario, agora(), convite});
    banco_.executar(
        QStringLiteral("UPDATE convites SET aceito_em = ?, aceito_por = ? WHERE id = ?"),
        {agora(), usuario, convite});
    empresas.append(empresa);
  }
  return empresas;
}

Resposta Servidor::aceitar(const Pedido& p) {
  const Autenticado a = autenticar(p);
  const QJsonObject o = p.json();
  const QString token =
      campo::texto(o, QStringLiteral("token"), QStringLiteral("Cole o código ou link do convite."));
  if (token.trimmed().isEmpty())
    recusar(400, QStringLiteral("missing_field"),
            QStringLiteral("Cole o código ou link do convite."));
  Transacao t(banco_);
  const qint64 empresa = aceitarConvite(token, a.usuario);
  // Commits before looking at the result: a 0 means the invite was just reserved, and refusing
  // first would discard that.
  t.confirmar();
  if (!empresa)
    recusar(403, QStringLiteral("email_not_verified"),
            QStringLiteral("Confirme seu e-mail pelo link que enviamos. O convite fica guardado e "
                           "você entra na empresa assim que confirmar."));
  // Only reached when the person is in the company and the change is committed.
  avisarEmpresa(empresa);
  return Resposta::json(empresaJson(empresa, a.usuario));
}

Resposta Servidor::paginaConvite(const QString& codigo) {
  const QByteArray normalizado = cripto::normalizarCodigo(codigo);
  QSqlQuery q = banco_.executar(
      QStringLiteral(
          "SELECT e.nome, c.email FROM convites c JOIN empresas e ON e.id = c.empresa_id "
          "WHERE c.codigo_hash = ? AND c.aceito_em IS NULL AND c.expira_em > ?"),
      {cripto::sha256(normalizado), agora()});
  // The format is checked before q.next(), which also moves to the row read below. Unknown, used
  // and expired codes share one 404 page, so the visitor cannot tell which it was.
  if (!cripto::codigoLegivelValido(normalizado, kGruposDoConvite) || !q.next())
    return Resposta::html(
        paginas::aviso(QStringLiteral("Convite não encontrado"),
                       QStringLiteral("Este convite não existe, já foi usado ou venceu. Peça um "
                                      "novo à empresa.")),
        404);
  return Resposta::html(paginas::pagina(
      QStringLiteral("Convite para ") + q.value(0).toString(),
      QStringLiteral("<p>Abra o Corvale Enterprise, escolha <b>Entrar com convite</b> e cole este "
                     "link ou o código <b>") +
          escaparHtml(codigo) + QStringLiteral("</b>.</p><p>O convite vale para ") +
          escaparHtml(q.value(1).toString()) + QStringLiteral(".</p>")));
}

} // namespace servico
