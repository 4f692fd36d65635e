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
  rota("POST", QStringLiteral("api/channels/*/read"),
       [this](const Pedido& p, const QStringList& a) { return marcarLido(a[0], p); });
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

Resposta Servidor::mensagemComArquivos(const Conversa& c, qint64 autor, const Pedido& p) {
  const QList<Parte> partes = p.partes();
  QString corpo;
  std::optional<QString> cliente;
  QList<const Parte*> arquivos;
  for (const Parte& parte : partes) {
    if (parte.nome == "body" && parte.disposicao.indexOf("filename") < 0)
      corpo = QString::fromUtf8(parte.dados);
    else if (parte.nome == "client_id")
      cliente = QString::fromUtf8(parte.dados).trimmed();
    else if (parte.nome == "files")
      arquivos.append(&parte);
  }
  // A retry of a message already stored: answered as the first send was, nothing read again.
  if (cliente && !cliente->isEmpty() &&
      banco_
          .valor(QStringLiteral("SELECT 1 FROM mensagens WHERE canal_id = ? AND autor_id = ? "
                                "AND cliente_id = ?"),
                 {c.canal, autor, *cliente})
          .isValid())
    return novaMensagem(c, autor, corpo, cliente, {}, true);

  QSqlQuery e = banco_.executar(
      QStringLiteral("SELECT anexos_arquivos, anexos_bytes, anexos_total FROM empresas "
                     "WHERE id = ?"),
      {c.empresa});
  e.next();
  if (e.value(0).isNull() || e.value(1).isNull() || e.value(2).isNull())
    recusar(400, QStringLiteral("attachments_disabled"),
            QStringLiteral("Esta empresa não aceita anexos."));
  const qint64 maxArquivos = e.value(0).toLongLong();
  const qint64 maxBytes = e.value(1).toLongLong();
  const qint64 maxTotal = e.value(2).toLongLong();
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

  // The files first, under keys of our own; their rows go in with the message.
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
  bool anexados = false;
  const auto anexar = [&](qint64 mensagem) {
    for (qsizetype i = 0; i < arquivos.size(); ++i) {
      const Parte* a = arquivos[i];
      const QString nome = nomeAnexo::seguro(nomeAnexo::daDisposicao(a->disposicao));
      banco_.executar(QStringLiteral("INSERT INTO anexos (mensagem_id, nome, tipo, tamanho, chave) "
                                     "VALUES (?, ?, ?, ?, ?)"),
                      {mensagem, nome, nomeAnexo::tipo(QString::fromUtf8(a->tipo), nome),
                       qint64(a->dados.size()), chaves[i]});
    }
    anexados = true;
  };
  Resposta r = novaMensagem(c, autor, corpo, cliente, anexar, !arquivos.isEmpty());
  gravados.confirmados = anexados;
  return r;
}

Resposta Servidor::baixarAnexo(const QString& canalId, const QString& anexoId, const Pedido& p) {
  const Autenticado a = autenticar(p);
  // Someone else's conversation, another company's file: as if it did not exist.
  const Conversa canal = conversaDe(canalId, a.usuario);
  const qint64 anexo = idDe(anexoId);
  if (!anexo) anexoNaoEncontrado();
  QSqlQuery q = banco_.executar(
      QStringLiteral("SELECT x.chave, x.tamanho FROM anexos x JOIN mensagens m ON m.id = "
                     "x.mensagem_id WHERE x.id = ? AND m.canal_id = ?"),
      {anexo, canal.canal});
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
  const Conversa canal = conversaDe(canalId, a.usuario);
  const QString texto = campo::texto(p.json(), QStringLiteral("message_id"),
                                     QStringLiteral("Informe a última mensagem lida."));
  const qint64 mensagem = idDe(texto);
  // Only a message of this conversation counts; a mark never moves back.
  if (!mensagem ||
      !banco_
           .valor(QStringLiteral("SELECT 1 FROM mensagens WHERE id = ? AND canal_id = ?"),
                  {mensagem, canal.canal})
           .isValid())
    recusar(400, QStringLiteral("bad_message"), QStringLiteral("Mensagem não encontrada."));
  banco_.executar(QStringLiteral("INSERT INTO leituras (canal_id, usuario_id, mensagem_id) "
                                 "VALUES (?, ?, ?) ON CONFLICT (canal_id, usuario_id) DO UPDATE "
                                 "SET mensagem_id = MAX(mensagem_id, excluded.mensagem_id)"),
                  {canal.canal, a.usuario, mensagem});
  // The person's other windows update their counts.
  avisarCatalogo(canal.empresa, {a.usuario});
  return Resposta::json(QJsonObject{});
}

} // namespace servico
