// Demo data: one company with a few people, so that a fresh machine has someone to sign in as.
// The passwords are public on purpose; they only exist in databases started with --demo.
#include <QSqlError>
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
// Exactly one entry is the owner, because the invite below looks its sender up by that role.
// semearCanaisDemo finds these people again by the same addresses written out as literals, so
// change both together.
constexpr PessoaDemo kPessoas[] = {
    {"Ana Souza", "ana@demo.corvale.local", "owner", "online"},
    {"Bruno Lima", "bruno@demo.corvale.local", "admin", "away"},
    {"Carla Mendes", "carla@demo.corvale.local", "member", "busy"},
    {"Diego Rocha", "diego@demo.corvale.local", "member", "online"},
};
// Known to the simulated Google only; the first Google sign-in creates the account.
constexpr PessoaDemo kSoGoogle = {"Elisa Nunes", "elisa@demo.corvale.local", "member", "online"};

// Label for the start-up listing only; a role other than owner or admin reads as a plain member.
QString rotulo(const char* papel) {
  if (qstrcmp(papel, "owner") == 0) return QStringLiteral("dono");
  if (qstrcmp(papel, "admin") == 0) return QStringLiteral("administrador");
  return QStringLiteral("membro");
}

} // namespace

// Can run on each start: the company, its people and its channels are created only when absent,
// while the pending invite is renewed. The database work up to t.confirmar() shares one
// transaction, and the listing is printed after it.
void Servidor::semearDemo() {
  const QString nomeEmpresa = QStringLiteral("Corvale Demonstração");
  Transacao t(banco_);
  // With no demo company the empty result converts to 0, which the next test takes as "not created
  // yet".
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
      // The part before the @ gives the identifier: "ana@..." becomes "demo-ana". The same value
      // goes into usuarios and contas_google, which is what ties the account to its simulated
      // Google identity.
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
    // Only the Google side is written for this person, with no row in usuarios or membros. The
    // literal identifier follows the same "demo-" pattern as the ones built in the loop.
    banco_.executar(
        QStringLiteral("INSERT INTO contas_google (sub, email, nome, demo, criado_em) "
                       "VALUES ('demo-elisa', ?, ?, 1, ?)"),
        {QString::fromLatin1(kSoGoogle.email), QString::fromUtf8(kSoGoogle.nome), criado});
  }
  // A database made before channels existed gets them now.
  if (!banco_.valor(QStringLiteral("SELECT 1 FROM canais WHERE empresa_id = ? LIMIT 1"), {empresa})
           .isValid())
    semearCanaisDemo(empresa);
  // Invite codes are kept only as hashes, so each start hands out a fresh one for Elisa.
  QString convite;
  const QString elisa = QString::fromLatin1(kSoGoogle.email);
  // Membership is looked up by address, not by a stored id, since the account may not exist yet.
  // Once the person has joined, convite stays empty and no invite line is printed.
  const bool elisaJaEsta =
      banco_
          .valor(QStringLiteral("SELECT 1 FROM membros m JOIN usuarios u ON u.id = m.usuario_id "
                                "WHERE m.empresa_id = ? AND u.email = ?"),
                 {empresa, elisa})
          .isValid();
  if (!elisaJaEsta) {
    // The code from an earlier start cannot be recovered from its hash, so that pending row is
    // dropped before a new one is inserted. Accepted invites are left alone.
    banco_.executar(QStringLiteral("DELETE FROM convites WHERE empresa_id = ? AND email = ? AND "
                                   "aceito_em IS NULL"),
                    {empresa, elisa});
    const QByteArray codigo = cripto::codigoLegivel(2);
    const qint64 criado = agora();
    const QVariant dono = banco_.valor(
        QStringLiteral("SELECT usuario_id FROM membros WHERE empresa_id = ? AND papel = 'owner'"),
        {empresa});
    // The hash is taken over the normalised code, as aceitarConvite does when looking it up:
    // "ABCDE-FGH23" is hashed as "ABCDEFGH23". Hashing the dashed form would make the invite
    // impossible to find. The expiry is 604,800,000 ms, or seven days, after creation.
    banco_.executar(
        QStringLiteral("INSERT INTO convites (empresa_id, email, papel, codigo_hash, "
                       "convidado_por, criado_em, expira_em) "
                       "VALUES (?, ?, 'member', ?, ?, ?, ?)"),
        {empresa, elisa, cripto::sha256(cripto::normalizarCodigo(QString::fromLatin1(codigo))),
         dono, criado, criado + 7LL * 24 * 60 * 60 * 1000});
    // The readable code survives only in this variable, until it is printed at the end.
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
  semearPlataformaDemo();
  if (!convite.isEmpty())
    anunciar(QStringLiteral("  Convite para ") + elisa + QStringLiteral(": ") + convite +
             QStringLiteral("  (") + origem() + QStringLiteral("/convite/") + convite +
             QStringLiteral(")"));
}

// Opens no transaction of its own, as semearDemo calls it inside one. It expects the demo people
// to be in usuarios already and runs only while the company has no channel at all.
void Servidor::semearCanaisDemo(qint64 empresa) {
  auto pessoa = [&](const char* email) {
    return banco_
        .valor(QStringLiteral("SELECT id FROM usuarios WHERE email = ?"),
               {QString::fromLatin1(email)})
        .toLongLong();
  };
  const qint64 ana = pessoa("ana@demo.corvale.local");
  const qint64 bruno = pessoa("bruno@demo.corvale.local");
  const qint64 carla = pessoa("carla@demo.corvale.local");
  const qint64 diego = pessoa("diego@demo.corvale.local");
  // The conversation starts three hours ago and its last message comes 41 minutes later, so
  // nothing is dated in the future.
  const qint64 t = agora() - 3LL * 60 * 60 * 1000;
  const qint64 minuto = 60 * 1000;

  // Ids are kept only for the channels that receive messages below; the others are created just to
  // be listed.
  const qint64 geral = criarCanal(empresa, QStringLiteral("text"), QStringLiteral("geral"),
                                  QStringLiteral("todos"), ana);
  const qint64 avisos = criarCanal(empresa, QStringLiteral("text"), QStringLiteral("avisos"),
                                   QStringLiteral("gestores_falam"), ana);
  criarCanal(empresa, QStringLiteral("text"), QStringLiteral("diretoria"),
             QStringLiteral("gestores"), ana);
  const qint64 projetos = criarCanal(empresa, QStringLiteral("text"), QStringLiteral("projetos"),
                                     QStringLiteral("todos"), bruno);
  criarCanal(empresa, QStringLiteral("voice"), QStringLiteral("Sala de reunião"),
             QStringLiteral("todos"), ana);
  criarCanal(empresa, QStringLiteral("voice"), QStringLiteral("Auditório"),
             QStringLiteral("gestores_falam"), ana);

  // Messages are written in order of time, so the order of insertion and the timestamps agree.
  gravarMensagem(geral, ana, QStringLiteral("Bem-vindos ao Corvale! Este é o canal de todos."), t);
  gravarMensagem(geral, diego, QStringLiteral("Olá, pessoal 👋"), t + 2 * minuto);
  gravarMensagem(avisos, bruno, QStringLiteral("Reunião geral na sexta às 10h."), t + 5 * minuto);
  gravarMensagem(projetos, bruno, QStringLiteral("Cronograma novo está na pasta do projeto."),
                 t + 20 * minuto);
  gravarMensagem(projetos, carla, QStringLiteral("@Ana Souza pode revisar o cronograma?"),
                 t + 25 * minuto);
  // The notification row is inserted by hand and carries the same 25-minute offset as the message
  // with the mention, so the two line up.
  banco_.executar(QStringLiteral("INSERT INTO notificacoes (usuario_id, empresa_id, titulo, "
                                 "canal_id, criado_em) VALUES (?, ?, ?, ?, ?)"),
                  {ana, empresa, QStringLiteral("Carla Mendes mencionou você em #projetos"),
                   projetos, t + 25 * minuto});

  // A private conversation with messages Ana has not read yet.
  const qint64 dm =
      banco_
          .executar(QStringLiteral("INSERT INTO canais (empresa_id, tipo, nome, "
                                   "criado_por, criado_em) VALUES (?, 'dm', '', ?, ?)"),
                    {empresa, bruno, t})
          .lastInsertId()
          .toLongLong();
  // A dm channel has an empty name; its two participants are recorded here instead.
  for (const qint64 u : {ana, bruno})
    banco_.executar(
        QStringLiteral("INSERT INTO canal_membros (canal_id, usuario_id) VALUES (?, ?)"), {dm, u});
  const qint64 lida =
      gravarMensagem(dm, ana, QStringLiteral("Bruno, você viu o orçamento?"), t + 30 * minuto);
  // The read mark stops at the first message, which Ana wrote herself. The two replies below are
  // inserted after it and so stay beyond the mark.
  banco_.executar(
      QStringLiteral("INSERT INTO leituras (canal_id, usuario_id, mensagem_id) VALUES (?, ?, ?)"),
      {dm, ana, lida});
  gravarMensagem(dm, bruno, QStringLiteral("Vi sim! Está ótimo."), t + 40 * minuto);
  gravarMensagem(dm, bruno, QStringLiteral("Só ajustei a parte de viagens."), t + 41 * minuto);
}

// Fills one channel with n numbered messages. It needs the demo company, so semearDemo has to come
// first, and it does nothing for n of zero or less. Once the channel exists, a later call with
// another n changes nothing.
void Servidor::semearHistorico(int n) {
  const qint64 empresa =
      banco_.valor(QStringLiteral("SELECT id FROM empresas WHERE demo = 1 ORDER BY id LIMIT 1"))
          .toLongLong();
  if (!empresa || n <= 0) return;
  if (banco_
          .valor(QStringLiteral("SELECT 1 FROM canais WHERE empresa_id = ? AND nome = 'historico'"),
                 {empresa})
          .isValid())
    return;
  QList<qint64> autores;
  QSqlQuery q = banco_.executar(
      QStringLiteral("SELECT usuario_id FROM membros WHERE empresa_id = ? ORDER BY usuario_id"),
      {empresa});
  while (q.next()) autores.append(q.value(0).toLongLong());
  if (autores.isEmpty()) return;

  // Channel and messages are committed together. A channel committed alone by a run that failed
  // midway would make the check above skip every later attempt.
  Transacao t(banco_);
  const qint64 canal = criarCanal(empresa, QStringLiteral("text"), QStringLiteral("historico"),
                                  QStringLiteral("todos"), autores.first());
  // One statement prepared once: 100,000 rows take seconds this way.
  QSqlQuery insere = banco_.preparar(QStringLiteral(
      "INSERT INTO mensagens (canal_id, autor_id, corpo, criado_em) VALUES (?, ?, ?, ?)"));
  const qint64 fim = agora();
  const qint64 passo = 30 * 1000;
  for (int i = 0; i < n; ++i) {
    // The statement is reused, so all four positions are bound again on each pass.
    insere.bindValue(0, canal);
    // Runs of a few messages by the same person, so the history shows grouped rows.
    insere.bindValue(1, autores.at((i / 3) % autores.size()));
    insere.bindValue(2, QStringLiteral("Mensagem %1 do histórico de demonstração.").arg(i + 1));
    // Counts back from now, so the numbering follows time: with n = 100 the first message is 50
    // minutes old and the last 30 seconds. The product needs 64 bits, as 100,000 steps of 30,000
    // ms make 3,000,000,000.
    insere.bindValue(3, fim - static_cast<qint64>(n - i) * passo);
    // Throwing leaves the function before t.confirmar() is reached.
    if (!insere.exec()) throw ErroBanco("histórico: " + insere.lastError().text().toStdString());
  }
  t.confirmar();
  anunciar(QStringLiteral("  Canal \"historico\" com ") + QString::number(n) +
           QStringLiteral(" mensagens."));
}

} // namespace servico
