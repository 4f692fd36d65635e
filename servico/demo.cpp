// Demo data: one company with a few people, so that a fresh machine has someone to sign in as.
// The passwords are public on purpose; they only exist in databases started with --demo.
#include <QSqlQuery>

#include "cripto.h"
#include "servidor.h"

namespace servico {

namespace {

const char* const kSenhaDemo = "senha-demo";

struct PessoaDemo {
  const char* nome;
  const char* email;
  const char* papel;
  const char* presenca;
};
constexpr PessoaDemo kPessoas[] = {
    {"Ana Souza", "ana@demo.corvale.local", "owner", "online"},
    {"Bruno Lima", "bruno@demo.corvale.local", "admin", "away"},
    {"Carla Mendes", "carla@demo.corvale.local", "member", "busy"},
    {"Diego Rocha", "diego@demo.corvale.local", "member", "online"},
};
// Known to the simulated Google only; the first Google sign-in creates the account.
constexpr PessoaDemo kSoGoogle = {"Elisa Nunes", "elisa@demo.corvale.local", "member", "online"};

QString rotulo(const char* papel) {
  if (qstrcmp(papel, "owner") == 0) return QStringLiteral("dono");
  if (qstrcmp(papel, "admin") == 0) return QStringLiteral("administrador");
  return QStringLiteral("membro");
}

} // namespace

void Servidor::semearDemo() {
  const QString nomeEmpresa = QStringLiteral("Corvale Demonstração");
  Transacao t(banco_);
  qint64 empresa =
      banco_.valor(QStringLiteral("SELECT id FROM empresas WHERE demo = 1 ORDER BY id LIMIT 1"))
          .toLongLong();
  if (!empresa) {
    const qint64 criado = agora();
    empresa = banco_
                  .executar(QStringLiteral("INSERT INTO empresas (nome, acento, demo, criado_em) "
                                           "VALUES (?, '#5142BF', 1, ?)"),
                            {nomeEmpresa, criado})
                  .lastInsertId()
                  .toLongLong();
    for (const PessoaDemo& p : kPessoas) {
      const QString email = QString::fromLatin1(p.email);
      const QString sub = QStringLiteral("demo-") + email.section(QLatin1Char('@'), 0, 0);
      // A salt of its own for each, like any account.
      const QString hash = cripto::hashDeSenha(QString::fromLatin1(kSenhaDemo));
      const qint64 id =
          banco_
              .executar(QStringLiteral("INSERT INTO usuarios (email, nome, senha_hash, "
                                       "email_confirmado, google_sub, presenca, demo, criado_em) "
                                       "VALUES (?, ?, ?, 1, ?, ?, 1, ?)"),
                        {email, QString::fromUtf8(p.nome), hash, sub,
                         QString::fromLatin1(p.presenca), criado})
              .lastInsertId()
              .toLongLong();
      banco_.executar(QStringLiteral("INSERT INTO membros (empresa_id, usuario_id, papel, "
                                     "entrou_em) VALUES (?, ?, ?, ?)"),
                      {empresa, id, QString::fromLatin1(p.papel), criado});
      banco_.executar(QStringLiteral("INSERT INTO contas_google (sub, email, nome, demo, "
                                     "criado_em) VALUES (?, ?, ?, 1, ?)"),
                      {sub, email, QString::fromUtf8(p.nome), criado});
    }
    banco_.executar(
        QStringLiteral("INSERT INTO contas_google (sub, email, nome, demo, criado_em) "
                       "VALUES ('demo-elisa', ?, ?, 1, ?)"),
        {QString::fromLatin1(kSoGoogle.email), QString::fromUtf8(kSoGoogle.nome), criado});
  }
  // Invite codes are kept only as hashes, so each start hands out a fresh one for Elisa.
  QString convite;
  const QString elisa = QString::fromLatin1(kSoGoogle.email);
  const bool elisaJaEsta =
      banco_
          .valor(QStringLiteral("SELECT 1 FROM membros m JOIN usuarios u ON u.id = m.usuario_id "
                                "WHERE m.empresa_id = ? AND u.email = ?"),
                 {empresa, elisa})
          .isValid();
  if (!elisaJaEsta) {
    banco_.executar(QStringLiteral("DELETE FROM convites WHERE empresa_id = ? AND email = ? AND "
                                   "aceito_em IS NULL"),
                    {empresa, elisa});
    const QByteArray codigo = cripto::codigoLegivel(2);
    const qint64 criado = agora();
    const QVariant dono = banco_.valor(
        QStringLiteral("SELECT usuario_id FROM membros WHERE empresa_id = ? AND papel = 'owner'"),
        {empresa});
    banco_.executar(
        QStringLiteral("INSERT INTO convites (empresa_id, email, papel, codigo_hash, "
                       "convidado_por, criado_em, expira_em) "
                       "VALUES (?, ?, 'member', ?, ?, ?, ?)"),
        {empresa, elisa, cripto::sha256(cripto::normalizarCodigo(QString::fromLatin1(codigo))),
         dono, criado, criado + 7LL * 24 * 60 * 60 * 1000});
    convite = QString::fromLatin1(codigo);
  }
  t.confirmar();

  anunciar(QStringLiteral("Dados de demonstração (só para desenvolvimento):"));
  anunciar(QStringLiteral("  Empresa: ") + nomeEmpresa);
  anunciar(QStringLiteral("  Contas, todas com a senha de demonstração \"") +
           QString::fromLatin1(kSenhaDemo) + QStringLiteral("\":"));
  for (const PessoaDemo& p : kPessoas)
    anunciar(QStringLiteral("    ") + QString::fromLatin1(p.email) + QStringLiteral("  (") +
             QString::fromUtf8(p.nome) + QStringLiteral(", ") + rotulo(p.papel) +
             QStringLiteral(")"));
  anunciar(QStringLiteral("  \"Entrar com Google\" abre uma página simulada com essas pessoas e ") +
           QString::fromUtf8(kSoGoogle.nome) + QStringLiteral(" (") + elisa +
           QStringLiteral("), que ainda não tem conta."));
  if (!convite.isEmpty())
    anunciar(QStringLiteral("  Convite para ") + elisa + QStringLiteral(": ") + convite +
             QStringLiteral("  (") + origem() + QStringLiteral("/convite/") + convite +
             QStringLiteral(")"));
}

} // namespace servico
