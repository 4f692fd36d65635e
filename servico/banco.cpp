#include "banco.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QThread>
#include <QUuid>

#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace servico {

namespace {

// Each migration runs once, in order, inside one transaction; the file's user_version says how
// many have run. Never edit a migration that has shipped: add the next one.
const std::vector<std::vector<const char*>>& migracoes() {
  // The position in this list is the version: entry i takes a file from version i to i + 1, so new
  // entries go at the end. Each string holds one statement, since comando runs one at a time.
  // SQLite accepts a NOT NULL column in ALTER TABLE only with a non-null default, which also fills
  // the rows already there; companies that existed before migration 3 thus got limits of 10 files,
  // 25 MiB each and 100 MiB in total.
  static const std::vector<std::vector<const char*>> lista = {
      // 1: accounts, sessions, companies, invites, e-mail links, simulated Google.
      {
          R"(CREATE TABLE usuarios (
               id INTEGER PRIMARY KEY AUTOINCREMENT,
               email TEXT NOT NULL UNIQUE,
               nome TEXT NOT NULL,
               senha_hash TEXT,
               email_confirmado INTEGER NOT NULL DEFAULT 0,
               google_sub TEXT UNIQUE,
               presenca TEXT NOT NULL DEFAULT 'online'
                 CHECK (presenca IN ('online', 'away', 'busy', 'invisible')),
               admin_plataforma INTEGER NOT NULL DEFAULT 0,
               demo INTEGER NOT NULL DEFAULT 0,
               criado_em INTEGER NOT NULL))",
          R"(CREATE TABLE avatares (
               chave TEXT PRIMARY KEY,
               usuario_id INTEGER NOT NULL UNIQUE REFERENCES usuarios(id) ON DELETE CASCADE,
               tipo TEXT NOT NULL,
               dados BLOB NOT NULL))",
          R"(CREATE TABLE sessoes (
               id INTEGER PRIMARY KEY AUTOINCREMENT,
               usuario_id INTEGER NOT NULL REFERENCES usuarios(id) ON DELETE CASCADE,
               token_hash BLOB NOT NULL UNIQUE,
               criado_em INTEGER NOT NULL,
               expira_em INTEGER NOT NULL))",
          "CREATE INDEX sessoes_usuario ON sessoes(usuario_id)",
          R"(CREATE TABLE empresas (
               id INTEGER PRIMARY KEY AUTOINCREMENT,
               nome TEXT NOT NULL,
               acento TEXT,
               pessoal INTEGER NOT NULL DEFAULT 0,
               demo INTEGER NOT NULL DEFAULT 0,
               criado_em INTEGER NOT NULL))",
          R"(CREATE TABLE membros (
               empresa_id INTEGER NOT NULL REFERENCES empresas(id) ON DELETE CASCADE,
               usuario_id INTEGER NOT NULL REFERENCES usuarios(id) ON DELETE CASCADE,
               papel TEXT NOT NULL CHECK (papel IN ('owner', 'admin', 'member')),
               entrou_em INTEGER NOT NULL,
               PRIMARY KEY (empresa_id, usuario_id)))",
          "CREATE INDEX membros_usuario ON membros(usuario_id)",
          R"(CREATE TABLE convites (
               id INTEGER PRIMARY KEY AUTOINCREMENT,
               empresa_id INTEGER NOT NULL REFERENCES empresas(id) ON DELETE CASCADE,
               email TEXT NOT NULL,
               papel TEXT NOT NULL CHECK (papel IN ('admin', 'member')),
               codigo_hash BLOB NOT NULL UNIQUE,
               convidado_por INTEGER REFERENCES usuarios(id) ON DELETE SET NULL,
               criado_em INTEGER NOT NULL,
               expira_em INTEGER NOT NULL,
               aceito_em INTEGER,
               aceito_por INTEGER REFERENCES usuarios(id) ON DELETE SET NULL))",
          "CREATE INDEX convites_empresa ON convites(empresa_id)",
          R"(CREATE TABLE links_email (
               token_hash BLOB PRIMARY KEY,
               usuario_id INTEGER NOT NULL REFERENCES usuarios(id) ON DELETE CASCADE,
               finalidade TEXT NOT NULL CHECK (finalidade IN ('confirmar', 'redefinir')),
               criado_em INTEGER NOT NULL,
               expira_em INTEGER NOT NULL,
               usado_em INTEGER))",
          "CREATE INDEX links_email_usuario ON links_email(usuario_id)",
          R"(CREATE TABLE contas_google (
               sub TEXT PRIMARY KEY,
               email TEXT NOT NULL,
               nome TEXT NOT NULL,
               demo INTEGER NOT NULL DEFAULT 0,
               criado_em INTEGER NOT NULL))",
          R"(CREATE TABLE codigos_google (
               codigo_hash BLOB PRIMARY KEY,
               sub TEXT NOT NULL REFERENCES contas_google(sub) ON DELETE CASCADE,
               desafio TEXT NOT NULL,
               estado TEXT NOT NULL,
               criado_em INTEGER NOT NULL,
               usado_em INTEGER))",
      },
      // 2: an invite claimed by an account whose address is not confirmed yet waits for it;
      // a typed simulated Google identity belongs to the browser that made it.
      {
          "ALTER TABLE convites ADD COLUMN guardado_para INTEGER "
          "REFERENCES usuarios(id) ON DELETE SET NULL",
          "ALTER TABLE contas_google ADD COLUMN navegador_hash BLOB",
      },
      // 3: channels (text, voice, private conversations), their members, messages, attachments,
      // read marks, notifications, and each company's attachment limits.
      {
          // NULL limits: the company takes no attachments.
          "ALTER TABLE empresas ADD COLUMN anexos_arquivos INTEGER DEFAULT 10",
          "ALTER TABLE empresas ADD COLUMN anexos_bytes INTEGER DEFAULT 26214400",
          "ALTER TABLE empresas ADD COLUMN anexos_total INTEGER DEFAULT 104857600",
          // The shape of the channel list: 2 today, 0 the first one, 1 any other (for tests of
          // clients that meet older services).
          ("ALTER TABLE empresas ADD COLUMN formato_catalogo INTEGER NOT NULL DEFAULT 2 "
           "CHECK (formato_catalogo IN (0, 1, 2))"),
          R"(CREATE TABLE canais (
               id INTEGER PRIMARY KEY AUTOINCREMENT,
               empresa_id INTEGER NOT NULL REFERENCES empresas(id) ON DELETE CASCADE,
               tipo TEXT NOT NULL CHECK (tipo IN ('text', 'voice', 'dm')),
               nome TEXT NOT NULL,
               acesso TEXT NOT NULL DEFAULT 'todos'
                 CHECK (acesso IN ('todos', 'gestores_falam', 'gestores')),
               criado_por INTEGER REFERENCES usuarios(id) ON DELETE SET NULL,
               criado_em INTEGER NOT NULL))",
          "CREATE INDEX canais_empresa ON canais(empresa_id, tipo)",
          R"(CREATE TABLE canal_membros (
               canal_id INTEGER NOT NULL REFERENCES canais(id) ON DELETE CASCADE,
               usuario_id INTEGER NOT NULL REFERENCES usuarios(id) ON DELETE CASCADE,
               PRIMARY KEY (canal_id, usuario_id)))",
          "CREATE INDEX canal_membros_usuario ON canal_membros(usuario_id)",
          R"(CREATE TABLE mensagens (
               id INTEGER PRIMARY KEY AUTOINCREMENT,
               canal_id INTEGER NOT NULL REFERENCES canais(id) ON DELETE CASCADE,
               autor_id INTEGER REFERENCES usuarios(id) ON DELETE SET NULL,
               corpo TEXT NOT NULL,
               criado_em INTEGER NOT NULL,
               cliente_id TEXT))",
          "CREATE INDEX mensagens_canal ON mensagens(canal_id, id)",
          ("CREATE UNIQUE INDEX mensagens_cliente ON mensagens(canal_id, autor_id, cliente_id) "
           "WHERE cliente_id IS NOT NULL"),
          R"(CREATE TABLE anexos (
               id INTEGER PRIMARY KEY AUTOINCREMENT,
               mensagem_id INTEGER NOT NULL REFERENCES mensagens(id) ON DELETE CASCADE,
               nome TEXT NOT NULL,
               tipo TEXT NOT NULL,
               tamanho INTEGER NOT NULL,
               chave TEXT NOT NULL UNIQUE))",
          "CREATE INDEX anexos_mensagem ON anexos(mensagem_id)",
          R"(CREATE TABLE leituras (
               canal_id INTEGER NOT NULL REFERENCES canais(id) ON DELETE CASCADE,
               usuario_id INTEGER NOT NULL REFERENCES usuarios(id) ON DELETE CASCADE,
               mensagem_id INTEGER NOT NULL,
               PRIMARY KEY (canal_id, usuario_id)))",
          R"(CREATE TABLE notificacoes (
               id INTEGER PRIMARY KEY AUTOINCREMENT,
               usuario_id INTEGER NOT NULL REFERENCES usuarios(id) ON DELETE CASCADE,
               empresa_id INTEGER NOT NULL REFERENCES empresas(id) ON DELETE CASCADE,
               titulo TEXT NOT NULL,
               canal_id INTEGER REFERENCES canais(id) ON DELETE CASCADE,
               codigo TEXT,
               link TEXT,
               sala_cliente TEXT,
               criado_em INTEGER NOT NULL,
               lida_em INTEGER))",
          "CREATE INDEX notificacoes_usuario ON notificacoes(usuario_id, empresa_id, lida_em)",
      },
      // 4: accounts the platform administration deactivated.
      {
          "ALTER TABLE usuarios ADD COLUMN desativado INTEGER NOT NULL DEFAULT 0",
      },
  };
  return lista;
}

constexpr QFileDevice::Permissions kSoDono = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The file holds password hashes and e-mail addresses: only its owner reads it, and a folder
// made for it is closed to others too. SQLite gives its -wal and -shm files the mode of the
// database file.
void protegerArquivos(const QFileInfo& info) {
  // Parent folders are made with ordinary modes, and just the last one is created closed, with its
  // restricted mode given at creation. A folder that already exists keeps the mode it has.
  const QString pasta = info.absolutePath();
  if (!QFileInfo::exists(pasta)) {
    QDir().mkpath(QFileInfo(pasta).absolutePath());
    if (!QDir().mkdir(pasta, kSoDono | QFileDevice::ExeOwner))
      throw ErroBanco("não foi possível criar a pasta do banco: " + pasta.toStdString());
  }
  const QByteArray caminho = QFile::encodeName(info.absoluteFilePath());
  // Creating the file here, before SQLite opens it, gives it mode 0600 from its first moment
  // instead of whatever the umask would leave. Without O_TRUNC an existing database keeps its
  // content, and SQLite takes an empty file as a new database.
  const int fd = ::open(caminho.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    throw ErroBanco("não foi possível criar o banco: " + info.absoluteFilePath().toStdString());
  ::close(fd);
  // The mode passed to open applies only to a file it creates, so files left by an earlier run are
  // narrowed here.
  for (const char* sufixo : {"", "-wal", "-shm"}) {
    const QString f = info.absoluteFilePath() + QLatin1String(sufixo);
    if (QFileInfo::exists(f)) QFile::setPermissions(f, kSoDono);
  }
}

} // namespace

// Qt keeps connections in a process-wide registry by name, and adding a name twice replaces the
// first. The random suffix lets several Banco objects live side by side. A Qt connection belongs
// to the thread that created it, so an object must be used from the thread that built it.
Banco::Banco(const QString& arquivo)
    : conexao_(QStringLiteral("servico-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
  const QFileInfo info(arquivo);
  protegerArquivos(info);
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conexao_);
  db.setDatabaseName(info.absoluteFilePath());
  // A statement that meets another connection's lock waits up to 5 seconds before failing.
  // Connection options take effect only when set before open.
  db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
  if (!db.open())
    throw ErroBanco("não foi possível abrir o banco: " + db.lastError().text().toStdString());
  const QString modo = valor(QStringLiteral("PRAGMA journal_mode=WAL")).toString();
  if (modo.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
    throw ErroBanco("o banco não aceitou o modo WAL");
  // In WAL mode, FULL syncs the log at each commit, so a confirmed transaction survives a power
  // cut; NORMAL could lose the latest ones.
  comando(QStringLiteral("PRAGMA synchronous=FULL"));
  comando(QStringLiteral("PRAGMA foreign_keys=ON"));
  migrar();
}

Banco::~Banco() {
  {
    // The inner block destroys this handle before removeDatabase runs; Qt warns that a connection
    // is still in use when a handle outlives it. For the same reason, queries returned by executar
    // or preparar must be gone before the Banco is. Passing false avoids reopening a closed
    // connection.
    QSqlDatabase db = QSqlDatabase::database(conexao_, false);
    if (db.isOpen()) db.close();
  }
  QSqlDatabase::removeDatabase(conexao_);
}

// Values bind by position, the first to the first question mark. The returned query stands before
// the first row, so a caller must call next() before reading a column.
QSqlQuery Banco::executar(const QString& sql, const QVariantList& valores) {
  QSqlQuery q(QSqlDatabase::database(conexao_, false));
  if (!q.prepare(sql)) throw ErroBanco("preparo: " + q.lastError().text().toStdString());
  for (const QVariant& v : valores) q.addBindValue(v);
  if (!q.exec()) throw ErroBanco("execução: " + q.lastError().text().toStdString());
  return q;
}

// Hands back a statement that has not run: the caller binds and executes it, possibly many times,
// and must check the result of each exec, since only a failed preparation throws here.
QSqlQuery Banco::preparar(const QString& sql) {
  QSqlQuery q(QSqlDatabase::database(conexao_, false));
  if (!q.prepare(sql)) throw ErroBanco("preparo: " + q.lastError().text().toStdString());
  return q;
}

// No row gives an invalid QVariant, while a row whose first column is NULL gives a valid one that
// is null. Callers that care test both, as limiteDeMensagem does.
QVariant Banco::valor(const QString& sql, const QVariantList& valores) {
  QSqlQuery q = executar(sql, valores);
  if (!q.next()) return {};
  return q.value(0);
}

void Banco::comando(const QString& sql) {
  QSqlQuery q(QSqlDatabase::database(conexao_, false));
  if (!q.exec(sql)) throw ErroBanco("comando: " + q.lastError().text().toStdString());
}

// A new file reports 0, so migrar starts with the first entry of the list.
int Banco::versao() {
  return valor(QStringLiteral("PRAGMA user_version")).toInt();
}

int Banco::versaoAtual() {
  return static_cast<int>(migracoes().size());
}

void Banco::migrar() {
  const int atual = versao();
  // A higher number means a schema this code does not know; stopping here keeps it from writing to
  // tables whose rules it cannot follow.
  if (atual > versaoAtual())
    throw ErroBanco("o banco foi criado por uma versão mais nova do serviço (esquema " +
                    std::to_string(atual) + ")");
  // A file at version 2 runs entries 2 and 3 of the list, the third and fourth migrations, and
  // ends at 4. A file already at 4 skips the loop.
  for (int i = atual; i < versaoAtual(); ++i) {
    // Schema changes and user_version are both transactional in SQLite. If a statement throws, t
    // rolls back on the way out, the number stays at i, and the next start tries this same
    // migration again, with earlier ones kept.
    Transacao t(*this);
    for (const char* sql : migracoes()[static_cast<size_t>(i)]) comando(QString::fromUtf8(sql));
    // PRAGMA takes no bound values; the number is ours.
    comando(QStringLiteral("PRAGMA user_version=%1").arg(i + 1));
    t.confirmar();
  }
}

Transacao::Transacao(Banco& banco) : banco_(banco) {
  // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
  // not midway, when a read would have to be upgraded. If this throws, the object was never built
  // and no ROLLBACK follows. SQLite refuses a BEGIN inside an open transaction, so these objects
  // cannot be nested on one Banco.
  banco_.comando(QStringLiteral("BEGIN IMMEDIATE"));
}

Transacao::~Transacao() {
  if (!aberta_) return;
  // The destructor may run while another exception is unwinding the stack, and letting a second
  // one out would end the process.
  try {
    banco_.comando(QStringLiteral("ROLLBACK"));
  } catch (const ErroBanco&) {
    // SQLite already rolled back on its own (for example after a failed COMMIT).
  }
}

void Transacao::confirmar() {
  // With a pause set, the line reaches stderr while the write lock is still held and nothing is
  // committed; a process stopped during the sleep leaves none of the transaction in the database.
  if (banco_.pausaMs_ > 0) {
    std::fputs("gravando\n", stderr);
    std::fflush(stderr);
    QThread::msleep(static_cast<unsigned long>(banco_.pausaMs_));
  }
  banco_.comando(QStringLiteral("COMMIT"));
  // Cleared only after COMMIT succeeds: if it throws, as on a busy or full disk, the flag still
  // stands and the destructor attempts the ROLLBACK.
  aberta_ = false;
}

} // namespace servico
