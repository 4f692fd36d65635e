// Channels of a company: the catalog each person sees, with their rights by role, and private
// conversations between two colleagues.
#include <QJsonDocument>
#include <QSqlQuery>

#include "servidor.h"
#include "validacao.h"

namespace servico {

namespace {

// The one test of who manages a company. An empty papel, which callers pass when papelEm finds no
// role, counts as a plain member, so a missing role grants nothing extra.
bool gestor(const QString& papel) {
  return papel == QLatin1String("owner") || papel == QLatin1String("admin");
}

// Turns an id from a request into a number. Text that is not a number, a value too large for
// qint64, zero and negatives all come back as 0, so callers need one test: "17" gives 17, while
// "abc" and "-3" give 0.
qint64 idDe(const QString& texto) {
  bool ok = false;
  const qint64 id = texto.toLongLong(&ok);
  return ok && id > 0 ? id : 0;
}

// Who may access a new channel. The same three choices serve text channels and voice rooms.
struct Acesso {
  // The stored and transmitted value: it is written to canais.acesso, offered to clients in
  // access_options and compared by name in direitos. Changing one here without changing direitos
  // and the existing rows would alter who sees those channels.
  const char* id;
  const char* nome;
};
// novoCanal accepts only the ids in this table, and catalogoJson offers the same entries, so a
// choice added here becomes selectable at once. It also needs a branch in direitos, because an id
// unknown there falls through to managers only. Ids are read as Latin-1 and must stay plain ASCII;
// names are read as UTF-8.
constexpr Acesso kAcessos[] = {
    {"todos", "Todos da empresa"},
    {"gestores_falam", "Todos acompanham, só gestores escrevem e falam"},
    {"gestores", "Somente donos e administradores"},
};

// The complete set of rights for each kind of channel. direitos hands out either the whole set or
// just its passive right, "read" for text and "join" for voice.
const QStringList kTudoTexto = {QStringLiteral("read"), QStringLiteral("write")};
const QStringList kTudoVoz = {QStringLiteral("join"), QStringLiteral("speak"),
                              QStringLiteral("camera"), QStringLiteral("share")};

// The person's rights on a channel; none (not listed at all) for a managers-only channel seen by
// a plain member.
std::optional<QStringList> direitos(const QString& tipo, const QString& acesso,
                                    const QString& papel) {
  // The order of the tests matters: managers and open channels leave with the full set first, so
  // the later lines only concern plain members. For example, a member gets just "read" on a
  // "gestores_falam" text channel, while an admin gets "read" and "write" on the same one.
  const bool voz = tipo == QLatin1String("voice");
  const QStringList& tudo = voz ? kTudoVoz : kTudoTexto;
  if (acesso == QLatin1String("todos") || gestor(papel)) return tudo;
  if (acesso == QLatin1String("gestores_falam"))
    return QStringList{voz ? QStringLiteral("join") : QStringLiteral("read")};
  // Reached by a plain member for "gestores" and for any id not handled above, so an unexpected
  // value in the database hides the channel instead of opening it.
  return std::nullopt;
}

QJsonArray lista(const QStringList& textos) {
  QJsonArray a;
  for (const QString& t : textos) a.append(t);
  return a;
}

} // namespace

// Each "*" in a path arrives as raw text in the handler's list, so a[0] is the company id exactly
// as the client wrote it and empresaDoMembro has to interpret it. The lambdas keep a pointer to
// this Servidor, which must outlive the routes.
void Servidor::rotasDeCanais() {
  rota("GET", QStringLiteral("api/orgs/*/channels"),
       [this](const Pedido& p, const QStringList& a) { return catalogo(a[0], p); });
  rota("POST", QStringLiteral("api/orgs/*/channels"),
       [this](const Pedido& p, const QStringList& a) { return novoCanal(a[0], p); });
  rota("POST", QStringLiteral("api/orgs/*/dms"),
       [this](const Pedido& p, const QStringList& a) { return novaConversa(a[0], p); });
}

// The person is identified first, and the company is then resolved for that person, so
// catalogoJson receives an empresa already tied to the caller. catalogoJson makes no membership
// check of its own.
Resposta Servidor::catalogo(const QString& id, const Pedido& p) {
  const Autenticado a = autenticar(p);
  const qint64 empresa = empresaDoMembro(id, a.usuario);
  return Resposta::json(catalogoJson(empresa, a.usuario));
}

// Builds the catalog for one person in one company. The company's formato_catalogo decides which
// keys appear, and direitos decides which channels do, so two people in the same company can get
// different lists. Callers must have checked membership already: without a role the person would
// still be given the open channels.
QJsonObject Servidor::catalogoJson(qint64 empresa, qint64 usuario) {
  const QString papel = papelEm(empresa, usuario).value_or(QString());
  QSqlQuery e = banco_.executar(QStringLiteral("SELECT formato_catalogo, anexos_arquivos, "
                                               "anexos_bytes, anexos_total FROM empresas "
                                               "WHERE id = ?"),
                                {empresa});
  e.next();
  // Format 0 sends text channels only, and leaves "can" out on open ones. Any other format adds
  // "channels_version", "voice_channels" and "can" on every channel. Format 2 also adds the access
  // choices and the creation rights.
  const int formato = e.value(0).toInt();
  const bool v2 = formato == 2;
  const bool primeiro = formato == 0;

  QJsonArray texto, voz;
  // The inner query picks the newest message of each channel by id. The LEFT JOIN keeps channels
  // that have no message yet, whose corpo is then NULL. Private conversations are left out by the
  // tipo filter and come from conversasJson instead. Within each kind, channels are listed by
  // ascending id.
  QSqlQuery q =
      banco_.executar(QStringLiteral("SELECT c.id, c.tipo, c.nome, c.acesso, u.corpo, "
                                     "EXISTS (SELECT 1 FROM anexos x WHERE x.mensagem_id = u.id) "
                                     "FROM canais c LEFT JOIN mensagens u ON u.id = "
                                     " (SELECT m.id FROM mensagens m WHERE m.canal_id = c.id "
                                     "  ORDER BY m.id DESC LIMIT 1) "
                                     "WHERE c.empresa_id = ? AND c.tipo IN ('text', 'voice') "
                                     "ORDER BY c.tipo, c.id"),
                      {empresa});
  while (q.next()) {
    const QString tipo = q.value(1).toString();
    const QString acesso = q.value(3).toString();
    const auto pode = direitos(tipo, acesso, papel);
    // A channel without rights is dropped entirely, so neither its name nor its existence reaches
    // the client.
    if (!pode) continue;
    QJsonObject c{{QStringLiteral("id"), QString::number(q.value(0).toLongLong())},
                  {QStringLiteral("name"), q.value(2).toString()},
                  {QStringLiteral("restricted"), acesso != QLatin1String("todos")}};
    // The first format grants everything to an open channel that names no rights.
    if (!primeiro || acesso != QLatin1String("todos"))
      c.insert(QStringLiteral("can"), lista(*pode));
    if (tipo == QLatin1String("voice")) {
      c.insert(QStringLiteral("participant_count"), 0);
      c.insert(QStringLiteral("participants"), QJsonArray());
      voz.append(c);
    } else {
      // The company home's one-line preview of the latest message, only for those who may
      // read the channel; a message of files alone reads "Anexo".
      if (!q.value(4).isNull() && pode->contains(QLatin1String("read"))) {
        // simplified() trims the text and turns each run of spaces or line breaks into one space,
        // so "Oi\n  tudo   bem" becomes "Oi tudo bem". A body of blanks ends up empty; it then
        // reads "Anexo" if the message has files, and otherwise the key is left out.
        QString previa = q.value(4).toString().simplified();
        if (previa.isEmpty() && q.value(5).toBool()) previa = QStringLiteral("Anexo");
        if (!previa.isEmpty()) c.insert(QStringLiteral("preview"), previa);
      }
      texto.append(c);
    }
  }

  QJsonObject o{{QStringLiteral("id"), QString::number(empresa)},
                {QStringLiteral("channels"), texto}};
  // The version number and the voice rooms go together: a company on format 0 gets neither, even
  // when it has voice channels in the table.
  if (!primeiro) {
    o.insert(QStringLiteral("channels_version"), formato);
    o.insert(QStringLiteral("voice_channels"), voz);
  }
  if (v2) {
    QJsonArray opcoes;
    for (const Acesso& x : kAcessos)
      opcoes.append(QJsonObject{{QStringLiteral("id"), QString::fromLatin1(x.id)},
                                {QStringLiteral("name"), QString::fromUtf8(x.nome)}});
    o.insert(QStringLiteral("access_options"), opcoes);
    // Present for everyone on format 2, as an empty list for plain members. It tells the client
    // what to offer; novoCanal checks the role again for itself.
    o.insert(
        QStringLiteral("can_create"),
        gestor(papel) ? lista({QStringLiteral("text"), QStringLiteral("voice")}) : QJsonArray());
  }
  o.insert(QStringLiteral("notifications"), notificacoesJson(empresa, usuario));
  o.insert(QStringLiteral("dms"), conversasJson(empresa, usuario));
  // NULL limits: this company takes no attachments.
  if (!e.value(1).isNull() && !e.value(2).isNull() && !e.value(3).isNull())
    o.insert(QStringLiteral("attachments"),
             QJsonObject{{QStringLiteral("max_files"), e.value(1).toLongLong()},
                         {QStringLiteral("max_bytes"), e.value(2).toLongLong()},
                         {QStringLiteral("max_total_bytes"), e.value(3).toLongLong()}});
  return o;
}

// Unread notices only, newest first and at most 50. An older unread notice shows up once enough
// newer ones have been read. Optional columns that are NULL leave their key out instead of sending
// an empty value, so clients must test for the key.
QJsonArray Servidor::notificacoesJson(qint64 empresa, qint64 usuario) {
  QJsonArray lista;
  QSqlQuery q = banco_.executar(
      QStringLiteral("SELECT id, titulo, canal_id, codigo, link, sala_cliente FROM notificacoes "
                     "WHERE usuario_id = ? AND empresa_id = ? AND lida_em IS NULL "
                     "ORDER BY id DESC LIMIT 50"),
      {usuario, empresa});
  while (q.next()) {
    QJsonObject n{{QStringLiteral("id"), QString::number(q.value(0).toLongLong())},
                  {QStringLiteral("title"), q.value(1).toString()}};
    if (!q.value(2).isNull())
      n.insert(QStringLiteral("channel_id"), QString::number(q.value(2).toLongLong()));
    if (!q.value(3).isNull()) n.insert(QStringLiteral("code"), q.value(3).toString());
    if (!q.value(4).isNull()) n.insert(QStringLiteral("link"), q.value(4).toString());
    if (!q.value(5).isNull()) n.insert(QStringLiteral("client_room_id"), q.value(5).toString());
    lista.append(n);
  }
  return lista;
}

// One row per private conversation: "eu" is the caller's membership and "ou" the other person's,
// which relies on a dm having exactly two members. A third member would make the same conversation
// appear twice.
QJsonArray Servidor::conversasJson(qint64 empresa, qint64 usuario) {
  QJsonArray lista;
  // Unread counts messages above the person's read mark, or above 0 when there is no mark, leaving
  // out their own. With messages 5, 6 and 7, a mark at 5 and 6 written by the reader, the count is
  // 1. Messages with a NULL author count as unread; they need the explicit IS NULL test, since
  // NULL <> ? is never true in SQL. Conversations without messages sort last, because "ultima IS
  // NULL" is 0 for the others.
  QSqlQuery q = banco_.executar(
      QStringLiteral(
          "SELECT c.id, u.id, u.nome, u.presenca, av.chave, "
          " (SELECT MAX(m.criado_em) FROM mensagens m WHERE m.canal_id = c.id) AS ultima, "
          " (SELECT m.corpo FROM mensagens m WHERE m.canal_id = c.id ORDER BY m.id DESC LIMIT 1), "
          " (SELECT COUNT(*) FROM mensagens m WHERE m.canal_id = c.id "
          "   AND m.id > COALESCE((SELECT l.mensagem_id FROM leituras l "
          "                        WHERE l.canal_id = c.id AND l.usuario_id = ?), 0) "
          "   AND (m.autor_id IS NULL OR m.autor_id <> ?)) "
          "FROM canais c "
          "JOIN canal_membros eu ON eu.canal_id = c.id AND eu.usuario_id = ? "
          "JOIN canal_membros ou ON ou.canal_id = c.id AND ou.usuario_id <> ? "
          "JOIN usuarios u ON u.id = ou.usuario_id "
          "LEFT JOIN avatares av ON av.usuario_id = u.id "
          "WHERE c.empresa_id = ? AND c.tipo = 'dm' "
          "ORDER BY ultima IS NULL, ultima DESC, c.id DESC"),
      {usuario, usuario, usuario, usuario, empresa});
  while (q.next()) lista.append(conversaJson(q));
  return lista;
}

// One row of the conversations query: channel, other person (id, name, presence, avatar key),
// latest time, latest text, unread count.
QJsonObject Servidor::conversaJson(const QSqlQuery& q) {
  // Columns are read by position, so a change to the SELECT in conversasJson must be matched here.
  // Avatar, last time and preview are left out when NULL, as for a person without a photo or a
  // conversation without messages.
  QJsonObject d{{QStringLiteral("id"), QString::number(q.value(0).toLongLong())},
                {QStringLiteral("user_id"), QString::number(q.value(1).toLongLong())},
                {QStringLiteral("name"), q.value(2).toString()},
                {QStringLiteral("presence"), q.value(3).toString()},
                {QStringLiteral("unread"), q.value(7).toLongLong()}};
  if (!q.value(4).isNull())
    d.insert(QStringLiteral("avatar_url"),
             QString(origem() + QStringLiteral("/api/avatars/") + q.value(4).toString()));
  if (!q.value(5).isNull()) d.insert(QStringLiteral("last_at"), iso(q.value(5).toLongLong()));
  if (!q.value(6).isNull()) d.insert(QStringLiteral("preview"), q.value(6).toString());
  return d;
}

// Opens the conversation between the caller and a colleague, or returns the one they already have,
// so repeating the request does not create a second one. The status tells which happened: 201 for
// a new conversation, 200 for an existing one.
Resposta Servidor::novaConversa(const QString& id, const Pedido& p) {
  const Autenticado a = autenticar(p);
  const qint64 empresa = empresaDoMembro(id, a.usuario);
  const qint64 outro = idDe(campo::texto(p.json(), QStringLiteral("user_id"),
                                         QStringLiteral("Escolha com quem conversar.")));
  // An unusable id (0) and a person outside the company get the same 404. The test for 0 comes
  // first, so papelEm is not asked about an id that cannot exist.
  if (!outro || !papelEm(empresa, outro))
    recusar(404, QStringLiteral("user_not_found"),
            QStringLiteral("Essa pessoa não faz parte da empresa."));
  // Must come before the search below: with equal ids, x and y could match the same membership
  // row, and any private conversation of the person would pass for the one sought.
  if (outro == a.usuario)
    recusar(400, QStringLiteral("self_dm"), QStringLiteral("Escolha outra pessoa para conversar."));

  // The search, the channel and its two members share one transaction, so a failure between the
  // inserts cannot leave a conversation with one member, which conversasJson would not list for
  // anyone.
  Transacao t(banco_);
  const QVariant existente =
      banco_.valor(QStringLiteral("SELECT c.id FROM canais c "
                                  "JOIN canal_membros x ON x.canal_id = c.id AND x.usuario_id = ? "
                                  "JOIN canal_membros y ON y.canal_id = c.id AND y.usuario_id = ? "
                                  "WHERE c.empresa_id = ? AND c.tipo = 'dm'"),
                   {a.usuario, outro, empresa});
  // With no row the QVariant is invalid and becomes 0, which is no real row id here and so means
  // "create it".
  qint64 canal = existente.toLongLong();
  if (!canal) {
    canal = banco_
                .executar(QStringLiteral("INSERT INTO canais (empresa_id, tipo, nome, criado_por, "
                                         "criado_em) VALUES (?, 'dm', '', ?, ?)"),
                          {empresa, a.usuario, agora()})
                .lastInsertId()
                .toLongLong();
    for (const qint64 u : {a.usuario, outro})
      banco_.executar(
          QStringLiteral("INSERT INTO canal_membros (canal_id, usuario_id) VALUES (?, ?)"),
          {canal, u});
  }
  t.confirmar();
  // Sent after the commit, so whoever reloads the catalog on this notice finds the conversation.
  // Reopening an existing one changes nothing in the lists and stays silent.
  if (!existente.isValid()) avisarCatalogo(empresa, {a.usuario, outro});

  QJsonObject resposta;
  // The answer is taken from the same list the catalog sends, so both have the same shape,
  // including unread count and avatar.
  const QJsonArray conversas = conversasJson(empresa, a.usuario);
  for (const QJsonValue& c : conversas)
    if (c.toObject().value(QStringLiteral("id")).toString() == QString::number(canal))
      resposta = c.toObject();
  return Resposta::json(resposta, existente.isValid() ? 200 : 201);
}

// Creates a text channel or voice room. The role is checked before the body is read, so a plain
// member gets 403 whatever was sent. All field checks run before the transaction opens.
Resposta Servidor::novoCanal(const QString& id, const Pedido& p) {
  const Autenticado a = autenticar(p);
  const qint64 empresa = empresaDoMembro(id, a.usuario);
  if (!gestor(papelEm(empresa, a.usuario).value_or(QString())))
    recusar(403, QStringLiteral("forbidden"),
            QStringLiteral("Só donos e administradores criam canais nesta empresa."));
  const QJsonObject o = p.json();
  const QString tipo = campo::texto(o, QStringLiteral("kind"), QStringLiteral("Escolha o tipo."));
  if (tipo != QLatin1String("text") && tipo != QLatin1String("voice"))
    recusar(400, QStringLiteral("bad_kind"), QStringLiteral("Escolha o tipo."));
  const QString nome =
      validacao::nome(campo::textoOpcional(o, QStringLiteral("name")).value_or(QString()),
                      QStringLiteral("Informe o nome."));
  // The length is taken on the name returned by validacao::nome and counts UTF-16 units, so an
  // emoji outside the basic plane uses two of the 40.
  if (nome.size() > 40)
    recusar(400, QStringLiteral("name_too_long"), QStringLiteral("Use no máximo 40 caracteres."));
  const QString acesso =
      campo::texto(o, QStringLiteral("access_id"), QStringLiteral("Escolha quem terá acesso."));
  if (std::none_of(std::begin(kAcessos), std::end(kAcessos),
                   [&](const Acesso& x) { return acesso == QLatin1String(x.id); }))
    recusar(400, QStringLiteral("bad_access"), QStringLiteral("Escolha quem terá acesso."));

  Transacao t(banco_);
  // Names are unique per kind, so a text channel and a voice room may share one. The comparison is
  // done by Qt because it folds accented letters too: "Ágora" and "ágora" collide, which SQLite's
  // own NOCASE would miss.
  QSqlQuery nomes = banco_.executar(
      QStringLiteral("SELECT nome FROM canais WHERE empresa_id = ? AND tipo = ?"), {empresa, tipo});
  while (nomes.next())
    if (nomes.value(0).toString().compare(nome, Qt::CaseInsensitive) == 0)
      recusar(409, QStringLiteral("name_taken"),
              QStringLiteral("Este nome já existe neste grupo."));
  const qint64 canal = criarCanal(empresa, tipo, nome, acesso, a.usuario);
  t.confirmar();

  // Everyone who will see the new channel in their list.
  QList<qint64> avisados;
  QSqlQuery membros = banco_.executar(
      QStringLiteral("SELECT usuario_id, papel FROM membros WHERE empresa_id = ?"), {empresa});
  // Uses the same rule as the catalog, by testing whether direitos returned a value, not how many
  // rights it holds. For a "gestores" channel only owners and admins are told; for
  // "gestores_falam" all members are.
  while (membros.next())
    if (direitos(tipo, acesso, membros.value(1).toString()))
      avisados.append(membros.value(0).toLongLong());
  avisarCatalogo(empresa, avisados);
  return Resposta::json(QJsonObject{{QStringLiteral("id"), QString::number(canal)},
                                    {QStringLiteral("name"), nome},
                                    {QStringLiteral("kind"), tipo},
                                    {QStringLiteral("access_id"), acesso}},
                        201);
}

// Inserts the channel without checking role, name or access: callers do that first, as novoCanal
// does. An autor of 0 is stored as NULL, meaning no person created it.
qint64 Servidor::criarCanal(qint64 empresa, const QString& tipo, const QString& nome,
                            const QString& acesso, qint64 autor) {
  return banco_
      .executar(QStringLiteral("INSERT INTO canais (empresa_id, tipo, nome, acesso, criado_por, "
                               "criado_em) VALUES (?, ?, ?, ?, ?, ?)"),
                {empresa, tipo, nome, acesso, autor ? QVariant(autor) : QVariant(), agora()})
      .lastInsertId()
      .toLongLong();
}

qint64 Servidor::gravarMensagem(qint64 canal, qint64 autor, const QString& corpo,
                                std::optional<qint64> quando) {
  // Strictly increasing times within a conversation, so paging by time never ties.
  const qint64 ultima =
      banco_
          .valor(QStringLiteral("SELECT MAX(criado_em) FROM mensagens WHERE canal_id = ?"), {canal})
          .toLongLong();
  // An empty channel has no maximum, which reads as 0, so the requested time stands. Otherwise the
  // time is pushed just past the last one: with the last message at 5000, a request for 4000 or
  // 5000 is stored as 5001, and 6000 stays 6000. A supplied time is therefore a lower bound, not a
  // promise.
  const qint64 em = std::max(quando.value_or(agora()), ultima + 1);
  return banco_
      .executar(QStringLiteral("INSERT INTO mensagens (canal_id, autor_id, corpo, criado_em) "
                               "VALUES (?, ?, ?, ?)"),
                {canal, autor, corpo, em})
      .lastInsertId()
      .toLongLong();
}

// Tells connected people that a company's catalog changed. The message carries only the company
// id, not the content, since each person's view depends on their role. The text is therefore the
// same for all and is built once.
void Servidor::avisarCatalogo(qint64 empresa, const QList<qint64>& usuarios) {
  const QString texto = QString::fromUtf8(
      QJsonDocument(QJsonObject{{QStringLiteral("t"), QStringLiteral("catalog")},
                                {QStringLiteral("org"), QString::number(empresa)}})
          .toJson(QJsonDocument::Compact));
  // Connections whose usuario is 0 are skipped. A person connected more than once gets the notice
  // on each connection.
  for (auto& o : ouvintes_)
    if (o.usuario && usuarios.contains(o.usuario)) o.ws->sendTextMessage(texto);
}

} // namespace servico
