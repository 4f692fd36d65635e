// Messages of text channels and private conversations: pages of 50 after or before a message,
// sends with an optional client id that makes a retry store nothing twice, mentions that notify,
// and the "messages" event to everyone who can read the conversation.
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>

#include "servidor.h"
#include "validacao.h"

namespace servico {

namespace {

// The page size also decides whether an "after" request can be answered incrementally, so changing
// it moves both limits in paginaJson.
constexpr int kPagina = 50;
// Compared with QString::size after trimming, which counts UTF-16 units, so an emoji usually costs
// two or more. The refusal text in novaMensagem spells the number out and has to change with it.
constexpr int kCorpoMax = 4000;

// Reads an id from a path or query, using 0 for "not an id": "42" gives 42, while "abc", "-3", "0"
// and a number beyond 64 bits give 0.
qint64 idDe(const QString& texto) {
  bool ok = false;
  const qint64 id = texto.toLongLong(&ok);
  return ok && id > 0 ? id : 0;
}

bool gestor(const QString& papel) {
  return papel == QLatin1String("owner") || papel == QLatin1String("admin");
}

} // namespace

void Servidor::rotasDeMensagens() {
  rota("GET", QStringLiteral("api/channels/*/messages"),
       [this](const Pedido& p, const QStringList& a) { return mensagens(a[0], p); });
  // The body was held to the company's attachment limits by the connection (limiteDeMensagem).
  rota(
      "POST", QStringLiteral("api/channels/*/messages"),
      [this](const Pedido& p, const QStringList& a) { return enviarMensagem(a[0], p); },
      kLimiteMensagem);
}

// Decides access for both reading and sending: the join yields a row only when the user belongs to
// the channel's company, and the rules below then settle whether the conversation is visible and
// whether `escreve` is set. leitoresDe states the same reading rules in SQL, so the two have to
// change together.
Servidor::Conversa Servidor::conversaDe(const QString& id, qint64 usuario) {
  const qint64 canal = idDe(id);
  QSqlQuery q = banco_.executar(
      QStringLiteral("SELECT c.empresa_id, c.tipo, c.acesso, c.nome, m.papel FROM canais c "
                     "JOIN membros m ON m.empresa_id = c.empresa_id AND m.usuario_id = ? "
                     "WHERE c.id = ? AND c.tipo IN ('text', 'dm')"),
      {usuario, canal});
  // The same answer for a channel that does not exist and one the person may not see.
  const auto negado = [] {
    recusar(404, QStringLiteral("channel_not_found"), QStringLiteral("Conversa não encontrada."));
  };
  // negado leaves by exception, so the values below are read only from a row that exists. An id of
  // 0 is refused without advancing the query.
  if (!canal || !q.next()) negado();
  Conversa c;
  c.canal = canal;
  c.empresa = q.value(0).toLongLong();
  c.dm = q.value(1).toString() == QLatin1String("dm");
  c.nome = q.value(3).toString();
  const QString acesso = q.value(2).toString();
  const QString papel = q.value(4).toString();
  // Belonging to the company is not enough for a private conversation: the user needs a row in
  // canal_membros. The role is not consulted, so an owner outside the conversation gets the same
  // 404 as a stranger.
  if (c.dm) {
    if (!banco_
             .valor(QStringLiteral(
                        "SELECT 1 FROM canal_membros WHERE canal_id = ? AND usuario_id = ?"),
                    {canal, usuario})
             .isValid())
      negado();
    c.escreve = true;
  } else if (acesso == QLatin1String("todos") || gestor(papel)) {
    c.escreve = true;
  } else if (acesso == QLatin1String("gestores_falam")) {
    c.escreve = false;
  } else {
    // An access value not handled above is refused for ordinary members, so a new kind of channel
    // stays closed to them until a branch is added.
    negado();
  }
  return c;
}

// Gives the user ids that conversaDe would let in, the author of a message included. Mentions and
// the live event both rely on this list, so a reader missing here gets neither.
QList<qint64> Servidor::leitoresDe(const Conversa& c) {
  QList<qint64> quem;
  QSqlQuery q =
      c.dm ? banco_.executar(
                 QStringLiteral("SELECT usuario_id FROM canal_membros WHERE canal_id = ?"),
                 {c.canal})
           : banco_.executar(QStringLiteral("SELECT m.usuario_id FROM membros m JOIN canais c ON "
                                            "c.empresa_id = m.empresa_id WHERE c.id = ? AND "
                                            "(c.acesso != 'gestores' OR m.papel IN "
                                            "('owner', 'admin'))"),
                             {c.canal});
  while (q.next()) quem.append(q.value(0).toLongLong());
  return quem;
}

// Consumes the query in its own order and builds the client's form of each message, then adds
// attachments in a second pass. Ids travel as strings because a JavaScript number loses precision
// above 2^53.
QJsonArray Servidor::mensagensJson(QSqlQuery& q, qint64 usuario) {
  // Columns: id, corpo, criado_em, autor_id, autor's name, avatar key.
  QJsonArray lista;
  // Runs parallel to `lista`: ids[i] is the id of lista[i]. The attachment pass depends on that,
  // so both are appended once per row.
  QList<qint64> ids;
  while (q.next()) {
    QJsonObject m{{QStringLiteral("id"), QString::number(q.value(0).toLongLong())},
                  {QStringLiteral("body"), q.value(1).toString()},
                  {QStringLiteral("created_at"), iso(q.value(2).toLongLong())}};
    // A null author takes the other branch, which leaves out "author_id" and "mine" instead of
    // sending false values for them.
    if (!q.value(3).isNull()) {
      m.insert(QStringLiteral("author_id"), QString::number(q.value(3).toLongLong()));
      m.insert(QStringLiteral("author"), q.value(4).toString());
      m.insert(QStringLiteral("mine"), q.value(3).toLongLong() == usuario);
      if (!q.value(5).isNull())
        m.insert(QStringLiteral("avatar_url"),
                 QString(origem() + QStringLiteral("/api/avatars/") + q.value(5).toString()));
    } else {
      m.insert(QStringLiteral("author"), QStringLiteral("Conta removida"));
    }
    ids.append(q.value(0).toLongLong());
    lista.append(m);
  }
  // Attachments of the page, in one query.
  if (!ids.isEmpty()) {
    // One placeholder is built per message id, so three messages give "?,?,?" and the values stay
    // bound. An empty page skips this block, since it would produce an empty IN list.
    QStringList marcas;
    QVariantList valores;
    for (const qint64 id : ids) {
      marcas << QStringLiteral("?");
      valores << id;
    }
    QSqlQuery a = banco_.executar(
        QStringLiteral("SELECT mensagem_id, id, nome, tipo, tamanho FROM anexos WHERE "
                       "mensagem_id IN (") +
            marcas.join(u',') + QStringLiteral(") ORDER BY id"),
        valores);
    QHash<qint64, QJsonArray> porMensagem;
    while (a.next())
      porMensagem[a.value(0).toLongLong()].append(
          QJsonObject{{QStringLiteral("id"), QString::number(a.value(1).toLongLong())},
                      {QStringLiteral("name"), a.value(2).toString()},
                      {QStringLiteral("type"), a.value(3).toString()},
                      {QStringLiteral("size"), a.value(4).toLongLong()}});
    for (qsizetype i = 0; i < lista.size(); ++i)
      if (const auto it = porMensagem.constFind(ids[i]); it != porMensagem.constEnd()) {
        // QJsonArray hands out values, so the object is copied, changed and written back; changing
        // the copy alone would lose the attachments.
        QJsonObject m = lista[i].toObject();
        m.insert(QStringLiteral("attachments"), *it);
        lista[i] = m;
      }
  }
  return lista;
}

// Picks one of three answers: messages after `depois`, the page before `antes`, or the latest
// page. A usable `depois` wins over `antes`; one that is unknown here or too far behind is dropped
// and the other two cases apply.
QJsonObject Servidor::paginaJson(qint64 canal, qint64 usuario, std::optional<qint64> depois,
                                 std::optional<qint64> antes) {
  static const QString colunas = QStringLiteral(
      "SELECT m.id, m.corpo, m.criado_em, m.autor_id, u.nome, a.chave FROM mensagens m "
      "LEFT JOIN usuarios u ON u.id = m.autor_id LEFT JOIN avatares a ON a.usuario_id = "
      "m.autor_id ");
  // Incremental only when "after" names a message of this conversation and fewer than a page
  // came since; otherwise the latest page, which the client merges.
  if (depois && banco_
                    .valor(QStringLiteral("SELECT 1 FROM mensagens WHERE id = ? AND canal_id = ?"),
                           {*depois, canal})
                    .isValid()) {
    // Counting first avoids a gap. With 50 newer messages all of them are returned as incremental;
    // with 51, a page cut at 50 would miss one, so the client gets a full page marked as not
    // incremental.
    const qint64 novas =
        banco_
            .valor(QStringLiteral("SELECT COUNT(*) FROM mensagens WHERE canal_id = ? AND id > ?"),
                   {canal, *depois})
            .toLongLong();
    if (novas <= kPagina) {
      QSqlQuery q = banco_.executar(
          colunas + QStringLiteral("WHERE m.canal_id = ? AND m.id > ? ORDER BY m.id"),
          {canal, *depois});
      return QJsonObject{{QStringLiteral("messages"), mensagensJson(q, usuario)},
                         {QStringLiteral("has_more"), false},
                         {QStringLiteral("incremental"), true}};
    }
  }
  // The inner query takes the 50 highest ids in descending order, and the outer ORDER BY 1 turns
  // them back to oldest first. Ascending order with the limit alone would return the start of the
  // conversation instead.
  QSqlQuery q =
      antes ? banco_.executar(
                  QStringLiteral("SELECT * FROM (") + colunas +
                      QStringLiteral("WHERE m.canal_id = ? AND m.id < ? ORDER BY m.id DESC LIMIT "
                                     "?) ORDER BY 1"),
                  {canal, *antes, kPagina})
            : banco_.executar(QStringLiteral("SELECT * FROM (") + colunas +
                                  QStringLiteral("WHERE m.canal_id = ? ORDER BY m.id DESC LIMIT "
                                                 "?) ORDER BY 1"),
                              {canal, kPagina});
  const QJsonArray lista = mensagensJson(q, usuario);
  bool mais = false;
  // The list is oldest first, so its first id is the boundary: has_more is true when the channel
  // holds a smaller id. An empty page reports false.
  if (!lista.isEmpty()) {
    const qint64 primeira =
        lista.first().toObject().value(QStringLiteral("id")).toString().toLongLong();
    mais = banco_
               .valor(QStringLiteral("SELECT 1 FROM mensagens WHERE canal_id = ? AND id < ?"),
                      {canal, primeira})
               .isValid();
  }
  return QJsonObject{{QStringLiteral("messages"), lista},
                     {QStringLiteral("has_more"), mais},
                     {QStringLiteral("incremental"), false}};
}

// Access is settled before the cursors are parsed, so a person without access gets the 404 even
// with a malformed cursor.
Resposta Servidor::mensagens(const QString& id, const Pedido& p) {
  const Autenticado a = autenticar(p);
  const Conversa c = conversaDe(id, a.usuario);
  // An absent or empty parameter means no cursor, while one that is present but not a positive
  // number is refused with 400 instead of being taken as the latest page.
  const auto numero = [&p](const char* chave) -> std::optional<qint64> {
    const QString v = p.consulta.queryItemValue(QString::fromLatin1(chave));
    if (v.isEmpty()) return std::nullopt;
    const qint64 n = idDe(v);
    if (!n)
      recusar(400, QStringLiteral("bad_cursor"), QStringLiteral("Página de mensagens inválida."));
    return n;
  };
  const auto depois = numero("after");
  const auto antes = numero("before");
  return Resposta::json(paginaJson(c.canal, a.usuario, depois, antes));
}

// Checks the session, access and right to write before looking at the body, then sends multipart
// requests down their own path and handles JSON here.
Resposta Servidor::enviarMensagem(const QString& id, const Pedido& p) {
  const Autenticado a = autenticar(p);
  const Conversa c = conversaDe(id, a.usuario);
  if (!c.escreve)
    recusar(403, QStringLiteral("read_only"), QStringLiteral("Somente leitura neste canal."));
  if (p.cabecalho("content-type").startsWith("multipart/"))
    return mensagemComArquivos(c, a.usuario, p);
  const QJsonObject o = p.json();
  // A missing body becomes an empty string, which novaMensagem refuses, since this path stores no
  // files.
  const QString corpo = campo::textoOpcional(o, QStringLiteral("body")).value_or(QString());
  std::optional<QString> cliente;
  // An explicit null counts as no client id, so such a send has no protection against being
  // repeated.
  if (o.contains(QStringLiteral("client_id")) && !o.value(QStringLiteral("client_id")).isNull())
    cliente = campo::texto(o, QStringLiteral("client_id"), QStringLiteral("Envio inválido."));
  return novaMensagem(c, a.usuario, corpo, cliente, {});
}

// Validates, stores and announces one message. `anexar` runs with the new id inside the
// transaction, and `temArquivos` permits an empty text. The reply is the latest page, not just the
// new message, with 201 for a stored message and 200 for a recognised retry.
Resposta Servidor::novaMensagem(const Conversa& c, qint64 autor, const QString& texto,
                                const std::optional<QString>& cliente,
                                const std::function<void(qint64 mensagem)>& anexar,
                                bool temArquivos) {
  // Trimming comes before both checks, so a body of spaces counts as empty and surrounding blanks
  // do not use up the length.
  const QString corpo = texto.trimmed();
  if (corpo.isEmpty() && !temArquivos)
    recusar(400, QStringLiteral("empty_body"), QStringLiteral("Escreva uma mensagem."));
  if (corpo.size() > kCorpoMax)
    recusar(400, QStringLiteral("body_too_long"), QStringLiteral("Use no máximo 4000 caracteres."));
  static const QRegularExpression formaDoCliente(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
  if (cliente && !formaDoCliente.match(*cliente).hasMatch())
    recusar(400, QStringLiteral("bad_client_id"), QStringLiteral("Envio inválido."));

  // A retry of a message already stored answers as the first send did, storing nothing.
  if (cliente && banco_
                     .valor(QStringLiteral("SELECT id FROM mensagens WHERE canal_id = ? AND "
                                           "autor_id = ? AND cliente_id = ?"),
                            {c.canal, autor, *cliente})
                     .isValid())
    return Resposta::json(paginaJson(c.canal, autor, std::nullopt, std::nullopt), 200);

  // The message, its client id, its attachments and its notifications are confirmed together. An
  // exception from any of these steps skips confirmar and the announcements below.
  Transacao t(banco_);
  const qint64 mensagem = gravarMensagem(c.canal, autor, corpo);
  if (cliente)
    banco_.executar(QStringLiteral("UPDATE mensagens SET cliente_id = ? WHERE id = ?"),
                    {*cliente, mensagem});
  if (anexar) anexar(mensagem);
  // Mentions notify only in channels; in a private conversation the text is not searched for them.
  const QList<qint64> mencionados = c.dm ? QList<qint64>() : notificarMencoes(c, autor, corpo);
  t.confirmar();

  // Announced after the commit, so a client that reacts by fetching the page finds the message
  // there.
  avisarMensagens(c);
  if (!mencionados.isEmpty()) avisarCatalogo(c.empresa, mencionados);
  return Resposta::json(paginaJson(c.canal, autor, std::nullopt, std::nullopt), 201);
}

// Finds the mentions in the text, matches them against the readers and inserts one notification
// per person. It runs inside novaMensagem's transaction and returns the people notified, so the
// caller can refresh their catalogue after the commit.
QList<qint64> Servidor::notificarMencoes(const Conversa& c, qint64 autor, const QString& corpo) {
  // Captures one or two capitalised words after "@". "@Ana vou" gives "Ana", but "@Ana Oi" gives
  // "Ana Oi", which is why the first word is tried again below. The explicit À-ÿ range is there
  // because \w covers only ASCII by default.
  static const QRegularExpression mencao(
      QStringLiteral("@[A-ZÀ-Ý][\\wÀ-ÿ]*(?:\\s[A-ZÀ-Ý][\\wÀ-ÿ]*)?"));
  QStringList nomes;
  for (auto it = mencao.globalMatch(corpo); it.hasNext();) nomes << it.next().captured().mid(1);
  if (nomes.isEmpty()) return {};
  const QList<qint64> leitores = leitoresDe(c);
  const QString nomeAutor =
      banco_.valor(QStringLiteral("SELECT nome FROM usuarios WHERE id = ?"), {autor}).toString();
  // A mention names a reader by full name, or by first name when only one reader has it.
  QHash<QString, QList<qint64>> porPrimeiro;
  // Kept apart from the first names so that an exact name wins: with readers "Ana" and "Ana
  // Souza", "@Ana" finds the first although two people share that first name.
  QHash<QString, qint64> porNome;
  for (const qint64 u : leitores) {
    const QString nome = banco_.valor(QStringLiteral("SELECT nome FROM usuarios WHERE id = ?"), {u})
                             .toString()
                             .trimmed();
    porNome.insert(nome, u);
    porPrimeiro[nome.section(u' ', 0, 0)].append(u);
  }
  QList<qint64> avisados;
  for (const QString& n : std::as_const(nomes)) {
    // A name not in the hash gives 0, which serves as "nobody found" from here on.
    qint64 u = porNome.value(n);
    if (!u) {
      const QString primeiro = n.section(u' ', 0, 0);
      const auto lista = porPrimeiro.value(primeiro);
      // With two readers of the same first name the mention stays unresolved and nobody is
      // notified, rather than one of them being picked.
      if (lista.size() == 1) u = lista.first();
    }
    // Skips unresolved names, authors who mention themselves and people already notified, so "@Ana
    // @Ana" creates one notification.
    if (!u || u == autor || avisados.contains(u)) continue;
    banco_.executar(
        QStringLiteral("INSERT INTO notificacoes (usuario_id, empresa_id, titulo, "
                       "canal_id, criado_em) VALUES (?, ?, ?, ?, ?)"),
        {u, c.empresa, QString(nomeAutor + QStringLiteral(" mencionou você em #") + c.nome),
         c.canal, agora()});
    avisados.append(u);
  }
  return avisados;
}

// The event carries only the channel id and no text; the readers are worked out afresh at the
// moment of sending.
void Servidor::avisarMensagens(const Conversa& c) {
  const QList<qint64> leitores = leitoresDe(c);
  const QString texto = QString::fromUtf8(
      QJsonDocument(QJsonObject{{QStringLiteral("t"), QStringLiteral("messages")},
                                {QStringLiteral("channel"), QString::number(c.canal)}})
          .toJson(QJsonDocument::Compact));
  // One person can have several listeners, and each gets the event, the author's own included. A
  // listener whose `usuario` is 0 is skipped.
  for (auto& o : ouvintes_)
    if (o.usuario && leitores.contains(o.usuario)) o.ws->sendTextMessage(texto);
}

} // namespace servico
