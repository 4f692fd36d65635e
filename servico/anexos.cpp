// Files attached to messages, their downloads, and read marks with the unread counts they drive.
// A stored file lives under a random key in the folder beside the database; the name it came
// with is only ever shown, never used as a path.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlQuery>

#include "nome_anexo.h"
#include "servidor.h"

namespace servico {

namespace {

qint64 idDe(const QString& texto) {
  bool ok = false;
  const qint64 id = texto.toLongLong(&ok);
  return ok && id > 0 ? id : 0;
}

[[noreturn]] void anexoNaoEncontrado() {
  recusar(404, QStringLiteral("not_found"), QStringLiteral("Arquivo indisponível."));
}

[[noreturn]] void canalNaoEncontrado() {
  recusar(404, QStringLiteral("channel_not_found"), QStringLiteral("Conversa indisponível."));
}

QString chaveNova() {
  quint32 bytes[4];
  QRandomGenerator::system()->fillRange(bytes);
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(bytes), sizeof(bytes)).toHex());
}

// What a multipart body may carry beyond its files: boundaries, part heads, the text fields.
constexpr qint64 kFolgaMultipart = 1024 * 1024;

// Removes the stored files of an upload that did not complete.
struct Gravados {
  QStringList caminhos;
  bool confirmados = false;
  ~Gravados() {
    if (!confirmados)
      for (const QString& c : caminhos) QFile::remove(c);
  }
};

} // namespace

void Servidor::rotasDeAnexos() {
  rota("GET", QStringLiteral("api/channels/*/attachments/*"),
       [this](const Pedido& p, const QStringList& a) { return baixarAnexo(a[0], a[1], p); });
  rota(
      "POST", QStringLiteral("api/channels/*/messages"),
      [this](const Pedido& p, const QStringList& a) { return enviarMensagem(a[0], p); },
      kLimiteMensagem);
  rota("POST", QStringLiteral("api/channels/*/read"),
       [this](const Pedido& p, const QStringList& a) { return marcarLido(a[0], p); });
}

std::optional<Servidor::CanalLegivel> Servidor::canalLegivel(const QString& id, qint64 usuario) {
  const qint64 canal = idDe(id);
  if (!canal) return std::nullopt;
  QSqlQuery q =
      banco_.executar(QStringLiteral("SELECT c.empresa_id, c.tipo, c.acesso, m.papel, "
                                     " EXISTS (SELECT 1 FROM canal_membros x "
                                     "         WHERE x.canal_id = c.id AND x.usuario_id = ?) "
                                     "FROM canais c JOIN membros m ON m.empresa_id = c.empresa_id "
                                     "AND m.usuario_id = ? WHERE c.id = ?"),
                      {usuario, usuario, canal});
  if (!q.next()) return std::nullopt;
  const QString tipo = q.value(1).toString();
  const QString papel = q.value(3).toString();
  const bool gestor = papel == QLatin1String("owner") || papel == QLatin1String("admin");
  CanalLegivel c{canal, q.value(0).toLongLong(), tipo, false};
  if (tipo == QLatin1String("dm")) {
    if (!q.value(4).toBool()) return std::nullopt;
    c.escreve = true;
  } else if (tipo == QLatin1String("text")) {
    const QString acesso = q.value(2).toString();
    if (acesso == QLatin1String("gestores") && !gestor) return std::nullopt;
    c.escreve = acesso == QLatin1String("todos") || gestor;
  } else {
    return std::nullopt;
  }
  return c;
}

std::optional<qint64> Servidor::limiteDeMensagem(const QStringList& segmentos) const {
  // POST api/channels/{id}/messages: a multipart body may be as large as the company allows.
  if (segmentos.size() != 4 || segmentos[0] != QLatin1String("api") ||
      segmentos[1] != QLatin1String("channels") || segmentos[3] != QLatin1String("messages"))
    return std::nullopt;
  const qint64 canal = idDe(segmentos[2]);
  if (!canal) return std::nullopt;
  const QVariant total = banco_.valor(
      QStringLiteral("SELECT e.anexos_total FROM canais c JOIN empresas e ON e.id = c.empresa_id "
                     "WHERE c.id = ? AND e.anexos_arquivos IS NOT NULL "
                     "AND e.anexos_bytes IS NOT NULL"),
      {canal});
  if (!total.isValid() || total.isNull()) return std::nullopt;
  return std::max(kLimiteJson, total.toLongLong() + kFolgaMultipart);
}

QString Servidor::pastaDeAnexos() {
  QSqlQuery q = banco_.executar(QStringLiteral("PRAGMA database_list"));
  QString arquivo;
  while (q.next())
    if (q.value(1).toString() == QLatin1String("main")) arquivo = q.value(2).toString();
  const QString pasta = arquivo + QStringLiteral(".anexos");
  if (!QFileInfo::exists(pasta)) {
    QDir().mkpath(pasta);
    QFile::setPermissions(pasta,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  return pasta;
}

qint64 Servidor::gravarComArquivos(const CanalLegivel& canal, qint64 autor, const Pedido& p) {
  const QList<Parte> partes = p.partes();
  QString corpo;
  QString cliente;
  QList<const Parte*> arquivos;
  for (const Parte& parte : partes) {
    if (parte.nome == "body" && parte.disposicao.indexOf("filename") < 0)
      corpo = QString::fromUtf8(parte.dados).trimmed();
    else if (parte.nome == "client_id")
      cliente = QString::fromUtf8(parte.dados).trimmed();
    else if (parte.nome == "files")
      arquivos.append(&parte);
  }
  if (corpo.size() > 4000)
    recusar(400, QStringLiteral("body_too_long"), QStringLiteral("Use no máximo 4000 caracteres."));
  if (cliente.isEmpty() || cliente.size() > 64 ||
      std::any_of(cliente.begin(), cliente.end(),
                  [](QChar c) { return c.unicode() <= 0x20 || c.unicode() >= 0x7F; }))
    recusar(400, QStringLiteral("bad_client_id"), QStringLiteral("Envio sem identificação."));

  // The same message sent again (a retry after a cut connection): the one already stored.
  const QVariant existente =
      banco_.valor(QStringLiteral("SELECT id FROM mensagens WHERE canal_id = ? AND autor_id = ? "
                                  "AND cliente_id = ?"),
                   {canal.id, autor, cliente});
  if (existente.isValid()) return existente.toLongLong();

  QSqlQuery e = banco_.executar(
      QStringLiteral("SELECT anexos_arquivos, anexos_bytes, anexos_total FROM empresas "
                     "WHERE id = ?"),
      {canal.empresa});
  e.next();
  if (e.value(0).isNull() || e.value(1).isNull() || e.value(2).isNull())
    recusar(400, QStringLiteral("attachments_disabled"),
            QStringLiteral("Esta empresa não aceita anexos."));
  const qint64 maxArquivos = e.value(0).toLongLong();
  const qint64 maxBytes = e.value(1).toLongLong();
  const qint64 maxTotal = e.value(2).toLongLong();
  if (arquivos.isEmpty() && corpo.isEmpty())
    recusar(400, QStringLiteral("empty_message"), QStringLiteral("Escreva uma mensagem."));
  if (arquivos.size() > maxArquivos)
    recusar(400, QStringLiteral("too_many_files"),
            QStringLiteral("Limite de %1 arquivos.").arg(maxArquivos));
  qint64 total = 0;
  for (const Parte* a : arquivos) {
    total += a->dados.size();
    if (a->dados.size() > maxBytes || total > maxTotal)
      recusar(413, QStringLiteral("too_large"),
              QStringLiteral("O tamanho excede o limite da empresa."));
  }

  // The files first, under keys of our own; the rows only once every file is on disk.
  const QString pasta = pastaDeAnexos();
  Gravados gravados;
  QStringList chaves;
  for (const Parte* a : arquivos) {
    const QString chave = chaveNova();
    const QString caminho = pasta + QLatin1Char('/') + chave;
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        f.write(a->dados) != a->dados.size() || !f.flush())
      throw std::runtime_error("attachment not stored");
    gravados.caminhos.append(caminho);
    chaves.append(chave);
  }

  Transacao t(banco_);
  const qint64 mensagem = gravarMensagem(canal.id, autor, corpo);
  banco_.executar(QStringLiteral("UPDATE mensagens SET cliente_id = ? WHERE id = ?"),
                  {cliente, mensagem});
  for (qsizetype i = 0; i < arquivos.size(); ++i) {
    const Parte* a = arquivos[i];
    const QString nome = nomeAnexo::seguro(nomeAnexo::daDisposicao(a->disposicao));
    banco_.executar(QStringLiteral("INSERT INTO anexos (mensagem_id, nome, tipo, tamanho, chave) "
                                   "VALUES (?, ?, ?, ?, ?)"),
                    {mensagem, nome, nomeAnexo::tipo(QString::fromUtf8(a->tipo), nome),
                     qint64(a->dados.size()), chaves[i]});
  }
  t.confirmar();
  gravados.confirmados = true;
  return mensagem;
}

Resposta Servidor::enviarMensagem(const QString& canalId, const Pedido& p) {
  const Autenticado a = autenticar(p);
  const auto canal = canalLegivel(canalId, a.usuario);
  if (!canal) canalNaoEncontrado();
  if (!canal->escreve)
    recusar(403, QStringLiteral("forbidden"),
            QStringLiteral("Você não pode escrever nesta conversa."));
  if (!p.cabecalho("content-type").toLower().startsWith("multipart/"))
    recusar(415, QStringLiteral("unsupported"), QStringLiteral("Envie a mensagem com arquivos."));
  const qint64 antes =
      banco_.valor(QStringLiteral("SELECT COUNT(*) FROM mensagens WHERE canal_id = ?"), {canal->id})
          .toLongLong();
  const qint64 mensagem = gravarComArquivos(*canal, a.usuario, p);
  const qint64 depois =
      banco_.valor(QStringLiteral("SELECT COUNT(*) FROM mensagens WHERE canal_id = ?"), {canal->id})
          .toLongLong();
  if (depois != antes) {
    QList<qint64> membros;
    QSqlQuery q = banco_.executar(
        QStringLiteral("SELECT usuario_id FROM canal_membros WHERE canal_id = ?"), {canal->id});
    while (q.next()) membros.append(q.value(0).toLongLong());
    avisarCatalogo(canal->empresa, membros);
  }
  return Resposta::json(
      QJsonObject{{QStringLiteral("messages"), QJsonArray{mensagemJson(mensagem, a.usuario)}},
                  {QStringLiteral("has_more"), false}});
}

QJsonObject Servidor::mensagemJson(qint64 mensagem, qint64 usuario) {
  QSqlQuery q = banco_.executar(
      QStringLiteral("SELECT m.id, m.corpo, m.autor_id, u.nome, m.criado_em FROM mensagens m "
                     "LEFT JOIN usuarios u ON u.id = m.autor_id WHERE m.id = ?"),
      {mensagem});
  if (!q.next()) return {};
  return QJsonObject{{QStringLiteral("id"), QString::number(q.value(0).toLongLong())},
                     {QStringLiteral("body"), q.value(1).toString()},
                     {QStringLiteral("author_id"), QString::number(q.value(2).toLongLong())},
                     {QStringLiteral("author"), q.value(3).toString()},
                     {QStringLiteral("created_at"), iso(q.value(4).toLongLong())},
                     {QStringLiteral("mine"), q.value(2).toLongLong() == usuario},
                     {QStringLiteral("attachments"), anexosJson(mensagem)}};
}

QJsonArray Servidor::anexosJson(qint64 mensagem) {
  QJsonArray lista;
  QSqlQuery q = banco_.executar(
      QStringLiteral("SELECT id, nome, tipo, tamanho FROM anexos WHERE mensagem_id = ? "
                     "ORDER BY id"),
      {mensagem});
  while (q.next())
    lista.append(QJsonObject{{QStringLiteral("id"), QString::number(q.value(0).toLongLong())},
                             {QStringLiteral("name"), q.value(1).toString()},
                             {QStringLiteral("type"), q.value(2).toString()},
                             {QStringLiteral("size"), q.value(3).toLongLong()}});
  return lista;
}

Resposta Servidor::baixarAnexo(const QString& canalId, const QString& anexoId, const Pedido& p) {
  const Autenticado a = autenticar(p);
  const auto canal = canalLegivel(canalId, a.usuario);
  // Someone else's conversation, another company's file: as if it did not exist.
  if (!canal) anexoNaoEncontrado();
  const qint64 anexo = idDe(anexoId);
  if (!anexo) anexoNaoEncontrado();
  QSqlQuery q = banco_.executar(
      QStringLiteral("SELECT x.chave, x.tamanho FROM anexos x JOIN mensagens m ON m.id = "
                     "x.mensagem_id WHERE x.id = ? AND m.canal_id = ?"),
      {anexo, canal->id});
  if (!q.next()) anexoNaoEncontrado();
  QFile f(pastaDeAnexos() + QLatin1Char('/') + q.value(0).toString());
  if (!f.open(QIODevice::ReadOnly)) anexoNaoEncontrado();
  // Never shown inline nor sniffed: the file is only ever saved.
  Resposta r = Resposta::binario(f.readAll(), "application/octet-stream");
  r.cabecalhos.clear();
  r.cabecalhos.append(qMakePair(QByteArray("Cache-Control"), QByteArray("private, no-store")));
  r.cabecalhos.append(qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment")));
  return r;
}

Resposta Servidor::marcarLido(const QString& canalId, const Pedido& p) {
  const Autenticado a = autenticar(p);
  const auto canal = canalLegivel(canalId, a.usuario);
  if (!canal) canalNaoEncontrado();
  const QString texto = campo::texto(p.json(), QStringLiteral("message_id"),
                                     QStringLiteral("Informe a última mensagem lida."));
  const qint64 mensagem = idDe(texto);
  // Only a message of this conversation counts; a mark never moves back.
  if (!mensagem ||
      !banco_
           .valor(QStringLiteral("SELECT 1 FROM mensagens WHERE id = ? AND canal_id = ?"),
                  {mensagem, canal->id})
           .isValid())
    recusar(400, QStringLiteral("bad_message"), QStringLiteral("Mensagem não encontrada."));
  banco_.executar(QStringLiteral("INSERT INTO leituras (canal_id, usuario_id, mensagem_id) "
                                 "VALUES (?, ?, ?) ON CONFLICT (canal_id, usuario_id) DO UPDATE "
                                 "SET mensagem_id = MAX(mensagem_id, excluded.mensagem_id)"),
                  {canal->id, a.usuario, mensagem});
  // The person's other windows update their counts.
  avisarCatalogo(canal->empresa, {a.usuario});
  return Resposta::json(QJsonObject{});
}

} // namespace servico
