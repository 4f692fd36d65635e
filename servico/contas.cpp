// Accounts: registration, sign-in and out, password recovery, e-mail confirmation, the
// signed-in user's profile and photo.
#include <QSqlQuery>

#include "cripto.h"
#include "paginas.h"
#include "servidor.h"
#include "validacao.h"

namespace servico {

namespace {

// Times are in milliseconds, the unit agora() is compared in. The confirmation period comes to
// 604,800,000 and the reset period to 3,600,000.
constexpr qint64 kHora = 60LL * 60 * 1000;
constexpr qint64 kValidadeConfirmacao = 7 * 24 * kHora;
constexpr qint64 kValidadeRedefinicao = kHora;

// Stored in links_email.finalidade and matched by linkValido, so a confirmation link cannot be
// used to change a password, nor the reverse. Changing a text here invalidates the links already
// issued under it.
const QString kConfirmar = QStringLiteral("confirmar");
const QString kRedefinir = QStringLiteral("redefinir");

// The invite code of a request: trimmed, nothing when absent or blank.
std::optional<QString> conviteDe(const QJsonObject& o) {
  const std::optional<QString> c = campo::textoOpcional(o, QStringLiteral("invite"));
  if (!c || c->trimmed().isEmpty()) return std::nullopt;
  return c->trimmed();
}

// Decides the type from the first bytes of the data, not from what the client declares. The result
// is stored with the picture and later served as its content type, so accepting another format
// starts here. Empty means neither PNG nor JPEG.
QByteArray tipoDaImagem(const QByteArray& dados) {
  if (dados.startsWith("\x89PNG\r\n\x1a\n")) return "image/png";
  if (dados.startsWith("\xFF\xD8\xFF")) return "image/jpeg";
  return {};
}

// What linkValido found: the account and the hash of the token. The hash is kept so the caller can
// mark that same row as used, since the table is searched by hash and not by the token itself.
struct LinkDeEmail {
  qint64 usuario = 0;
  QByteArray hash;
};

} // namespace

void Servidor::rotasDeContas() {
  // Adapts handlers that take only the request to the signature rota expects, dropping the list of
  // path pieces. It suits paths without "*"; servirAvatar needs its piece and has its own lambda.
  const auto sem = [this](Resposta (Servidor::*f)(const Pedido&)) {
    return [this, f](const Pedido& p, const QStringList&) { return (this->*f)(p); };
  };
  rota("POST", QStringLiteral("api/auth/register"), sem(&Servidor::registrar));
  rota("POST", QStringLiteral("api/auth/login"), sem(&Servidor::entrar));
  rota("POST", QStringLiteral("api/auth/logout"), sem(&Servidor::sair));
  rota("POST", QStringLiteral("api/auth/forgot"), sem(&Servidor::esqueci));
  rota("POST", QStringLiteral("api/auth/verify/resend"), sem(&Servidor::reenviarConfirmacao));
  rota("GET", QStringLiteral("api/me"), sem(&Servidor::eu));
  rota("PATCH", QStringLiteral("api/me"), sem(&Servidor::mudarEu));
  // Room for the multipart framing around a picture at the limit.
  rota("PUT", QStringLiteral("api/me/avatar"), sem(&Servidor::trocarAvatar),
       kLimiteImagem + 64 * 1024);
  rota("DELETE", QStringLiteral("api/me/avatar"), sem(&Servidor::removerAvatar));
  rota("GET", QStringLiteral("api/avatars/*"),
       [this](const Pedido&, const QStringList& a) { return servirAvatar(a[0]); });
  rota("GET", QStringLiteral("auth/verificar"), sem(&Servidor::paginaConfirmar));
  rota("GET", QStringLiteral("auth/redefinir"), sem(&Servidor::paginaRedefinir));
  // Same path as the form page, told apart by the method: GET shows the form and POST receives it.
  rota("POST", QStringLiteral("auth/redefinir"), sem(&Servidor::redefinir));
}

// Creates the account in two steps: checks and hashing first, then all writes in one transaction.
// Only values copied into the lambdas reach the second step, as registrar has returned by then.
Resposta Servidor::registrar(const Pedido& p) {
  const QJsonObject o = p.json();
  const QString nome =
      validacao::nome(campo::textoOpcional(o, QStringLiteral("name")).value_or(QString()),
                      QStringLiteral("Informe seu nome."));
  const QString email = validacao::email(
      campo::texto(o, QStringLiteral("email"), QStringLiteral("Informe seu e-mail.")));
  const QString senha =
      campo::texto(o, QStringLiteral("password"), QStringLiteral("Informe a senha."));
  // Refuses a weak password by throwing ErroHttp, before any hashing is spent on it.
  validacao::senha(senha);
  const bool soConta = campo::booleano(o, QStringLiteral("account_only"), false);
  const std::optional<QString> convite = conviteDe(o);

  // Captures the address by value because the lambda is copied into the second step and outlives
  // this call.
  const auto emUso = [this, email] {
    if (banco_.valor(QStringLiteral("SELECT id FROM usuarios WHERE email = ?"), {email}).isValid())
      recusar(409, QStringLiteral("email_taken"),
              QStringLiteral("Já existe uma conta com este e-mail. Entre com ela ou use "
                             "\"Esqueci a senha\"."));
  };
  // This first check spares the cost of a hash when the address is plainly taken. It does not
  // replace the one inside the transaction.
  emUso();
  // The first lambda is the slow part and uses only its copy of the password, no database or
  // server state. Its result is handed to the second, which does all the writing. Keep that split:
  // other requests may be served in between.
  return Resposta::adiar(
      [senha] { return QVariant(cripto::hashDeSenha(senha)); },
      [this, nome, email, soConta, convite, emUso](const QVariant& hash) {
        Transacao t(banco_);
        emUso(); // again: someone may have taken it while the hash ran
        const qint64 id =
            banco_
                .executar(QStringLiteral("INSERT INTO usuarios (email, nome, senha_hash, "
                                         "criado_em) VALUES (?, ?, ?, ?)"),
                          {email, nome, hash.toString(), agora()})
                .lastInsertId()
                .toLongLong();
        // Unless only an account was asked for, the person gets a personal company carrying their
        // name, which mudarEu later relies on to rename it. With "account_only" the id stays 0,
        // meaning no company in the answer.
        const qint64 empresa = soConta ? 0 : criarEmpresa(nome, id, true);
        // A new address is not confirmed yet: the invite waits for it.
        if (convite) aceitarConvite(*convite, id);
        const QByteArray token = abrirSessao(id);
        const QByteArray link = novoLinkDeEmail(id, kConfirmar, kValidadeConfirmacao);
        // Built before the commit, so an error while assembling it leaves the account unsaved, and
        // the person can register again with the same address.
        const QJsonObject resposta = respostaDeEntrada(token, id, empresa);
        t.confirmar();

        // After the commit, so no link is announced for an account that was not stored. This is
        // where the token itself is used; linkValido will look for its SHA-256.
        anunciar(QStringLiteral("Confirmação de e-mail para ") + email + QStringLiteral(": ") +
                 origem() + QStringLiteral("/auth/verificar?token=") + QString::fromLatin1(link));
        return Resposta::json(resposta, 201);
      });
}

// Checks the password off to the side and then opens a session. Attempts are limited by e-mail and
// by network address, and both limits are tested before any hash is computed.
Resposta Servidor::entrar(const Pedido& p) {
  const QJsonObject o = p.json();
  const QString email = validacao::email(
      campo::texto(o, QStringLiteral("email"), QStringLiteral("Informe seu e-mail.")));
  const QString senha =
      campo::texto(o, QStringLiteral("password"), QStringLiteral("Informe a senha."));
  // An empty password is refused here, so it costs no hash and does not count as a wrong attempt.
  if (senha.isEmpty())
    recusar(400, QStringLiteral("missing_field"), QStringLiteral("Informe a senha."));
  const std::optional<QString> convite = conviteDe(o);

  const qint64 agoraMs = agora();
  // The longer of the two waits applies, so changing only the e-mail or only the address does not
  // lift the other limit.
  const qint64 espera =
      qMax(falhasPorEmail_.espera(email, agoraMs), falhasPorEndereco_.espera(p.endereco, agoraMs));
  if (espera > 0)
    recusar(429, QStringLiteral("too_many_attempts"),
            QStringLiteral("Muitas tentativas erradas. Aguarde %1 min e tente de novo.")
                .arg((espera + 59999) / 60000));

  QSqlQuery q = banco_.executar(
      QStringLiteral("SELECT id, senha_hash FROM usuarios WHERE email = ?"), {email});
  qint64 id = 0;
  // An unknown address costs the same hash as a known one, so the time tells nothing.
  QString hash = cripto::hashFicticio();
  if (q.next()) {
    if (q.value(1).isNull())
      recusar(400, QStringLiteral("password_not_set"),
              QStringLiteral("Esta conta entra pelo Google. Use \"Entrar com Google\" ou defina "
                             "uma senha em \"Esqueci a senha\"."));
    id = q.value(0).toLongLong();
    hash = q.value(1).toString();
  }
  // Copied because the second step runs after this call, when p may be gone.
  const QString endereco = p.endereco;
  return Resposta::adiar([senha, hash] { return QVariant(cripto::senhaConfere(senha, hash)); },
                         [this, id, email, endereco, convite](const QVariant& confere) {
                           if (!id || !confere.toBool()) {
                             // Both counters grow on a failure, including for an address with no
                             // account. The time is read again, since the hash took a while.
                             falhasPorEmail_.contar(email, agora());
                             falhasPorEndereco_.contar(endereco, agora());
                             recusar(400, QStringLiteral("invalid_credentials"),
                                     QStringLiteral("E-mail ou senha incorretos."));
                           }
                           // A correct password clears the count for the e-mail only. The count
                           // for the network address stays, so signing in to one account does not
                           // reset attempts made from there on others.
                           falhasPorEmail_.esquecer(email);
                           // Joining the company by invite and opening the session are saved
                           // together: if the invite is refused by an exception, the sign-in is
                           // not completed either.
                           Transacao t(banco_);
                           const qint64 empresa = convite ? aceitarConvite(*convite, id) : 0;
                           const QByteArray token = abrirSessao(id);
                           const QJsonObject resposta = respostaDeEntrada(token, id, empresa);
                           t.confirmar();
                           // Only when an invite led to a company, and after the commit, so
                           // colleagues who reload already see the new member.
                           if (empresa) avisarEmpresa(empresa);
                           return Resposta::json(resposta);
                         });
}

Resposta Servidor::sair(const Pedido& p) {
  const Autenticado a = autenticar(p);
  // The session is deleted before its live connections are closed, so a client that reconnects at
  // once with the old token no longer finds it. Other sessions of the same person are untouched.
  banco_.executar(QStringLiteral("DELETE FROM sessoes WHERE id = ?"), {a.sessao});
  encerrarConexoesDaSessao(a.sessao);
  return Resposta::json({});
}

Resposta Servidor::esqueci(const Pedido& p) {
  const QJsonObject o = p.json();
  const QString email = validacao::email(
      campo::texto(o, QStringLiteral("email"), QStringLiteral("Informe seu e-mail.")));
  const QVariant id =
      banco_.valor(QStringLiteral("SELECT id FROM usuarios WHERE email = ?"), {email});
  // The same answer whether or not the address has an account.
  if (id.isValid()) {
    Transacao t(banco_);
    const QByteArray link = novoLinkDeEmail(id.toLongLong(), kRedefinir, kValidadeRedefinicao);
    t.confirmar();
    // The "1 hora" in the text is written by hand and has to follow kValidadeRedefinicao if that
    // changes.
    anunciar(QStringLiteral("Redefinição de senha para ") + email +
             QStringLiteral(" (vale 1 hora): ") + origem() +
             QStringLiteral("/auth/redefinir?token=") + QString::fromLatin1(link));
  }
  return Resposta::json({});
}

// Sends the signed-in person another confirmation link. The address comes from the account and not
// from the request, so the link cannot be directed elsewhere. A confirmed account is refused and
// gets no link.
Resposta Servidor::reenviarConfirmacao(const Pedido& p) {
  const Autenticado a = autenticar(p);
  QSqlQuery q = banco_.executar(
      QStringLiteral("SELECT email, email_confirmado FROM usuarios WHERE id = ?"), {a.usuario});
  if (!q.next())
    recusar(404, QStringLiteral("user_not_found"), QStringLiteral("Conta não encontrada."));
  if (q.value(1).toBool())
    recusar(400, QStringLiteral("already_verified"),
            QStringLiteral("Seu e-mail já está confirmado."));
  const QString email = q.value(0).toString();
  Transacao t(banco_);
  const QByteArray link = novoLinkDeEmail(a.usuario, kConfirmar, kValidadeConfirmacao);
  t.confirmar();
  anunciar(QStringLiteral("Confirmação de e-mail para ") + email + QStringLiteral(": ") + origem() +
           QStringLiteral("/auth/verificar?token=") + QString::fromLatin1(link));
  return Resposta::json({});
}

Resposta Servidor::eu(const Pedido& p) {
  const Autenticado a = autenticar(p);
  return Resposta::json({{QStringLiteral("user"), usuarioJson(a.usuario)},
                         {QStringLiteral("organizations"), organizacoesJson(a.usuario)}});
}

// Changes only the fields that were sent. With neither name nor presence, nothing is written,
// nobody is notified and the answer is the current user. Both values are checked before the
// transaction, so a bad presence also stops a valid rename sent with it.
Resposta Servidor::mudarEu(const Pedido& p) {
  const Autenticado a = autenticar(p);
  const QJsonObject o = p.json();
  std::optional<QString> nome = campo::textoOpcional(o, QStringLiteral("name"));
  if (nome) nome = validacao::nome(*nome, QStringLiteral("Informe seu nome."));
  const std::optional<QString> presenca = campo::textoOpcional(o, QStringLiteral("presence"));
  if (presenca && !validacao::presenca(*presenca))
    recusar(400, QStringLiteral("invalid_presence"),
            QStringLiteral("Presença desconhecida. Use online, away, busy ou invisible."));
  if (nome || presenca) {
    Transacao t(banco_);
    if (nome) {
      // Must be read before the update below, since the old name is what identifies the personal
      // company. When "Ana" becomes "Ana Lima", her personal company named "Ana" follows, while
      // one already renamed "Ateliê" keeps its name.
      const QString antigo =
          banco_.valor(QStringLiteral("SELECT nome FROM usuarios WHERE id = ?"), {a.usuario})
              .toString();
      banco_.executar(QStringLiteral("UPDATE usuarios SET nome = ? WHERE id = ?"),
                      {*nome, a.usuario});
      // The personal company carries its owner's name; it follows a rename so that it is
      // still recognised as personal.
      banco_.executar(
          QStringLiteral(
              "UPDATE empresas SET nome = ? WHERE pessoal = 1 AND nome = ? AND id IN "
              "(SELECT empresa_id FROM membros WHERE usuario_id = ? AND papel = 'owner')"),
          {*nome, antigo, a.usuario});
    }
    if (presenca)
      banco_.executar(QStringLiteral("UPDATE usuarios SET presenca = ? WHERE id = ?"),
                      {*presenca, a.usuario});
    t.confirmar();
    // After the commit, so those who reload on the notice read the new name or presence.
    avisarEmpresasDe(a.usuario);
  }
  return Resposta::json({{QStringLiteral("user"), usuarioJson(a.usuario)}});
}

// Replaces the person's photo. Presence, size and type are all checked before the database is
// touched, so a refused upload leaves the current photo in place.
Resposta Servidor::trocarAvatar(const Pedido& p) {
  const Autenticado a = autenticar(p);
  const QList<Parte> partes = p.partes();
  // The first part named "file" is used; other parts, and further ones with the same name, are
  // ignored.
  const auto arquivo =
      std::find_if(partes.begin(), partes.end(), [](const Parte& x) { return x.nome == "file"; });
  if (arquivo == partes.end())
    recusar(400, QStringLiteral("missing_field"),
            QStringLiteral("Envie a imagem no campo \"file\"."));
  if (arquivo->dados.isEmpty())
    recusar(400, QStringLiteral("invalid_image"), QStringLiteral("A imagem enviada está vazia."));
  // The exact limit for the picture itself. The route's larger allowance covers the whole body, so
  // an image slightly over the limit gets this message in place of a refusal of the request.
  if (arquivo->dados.size() > kLimiteImagem)
    recusar(413, QStringLiteral("payload_too_large"),
            QStringLiteral("A imagem passa do limite de 5 MB."));
  const QByteArray tipo = tipoDaImagem(arquivo->dados);
  if (tipo.isEmpty())
    recusar(400, QStringLiteral("invalid_image"), QStringLiteral("Envie uma imagem PNG ou JPEG."));
  // A new address for every picture, so no one keeps seeing an old one from a cache.
  const QByteArray chave = cripto::aleatorio(18);
  // Deleting the old picture and inserting the new one go together, so a failed insert does not
  // leave the person without a photo. Once committed, the old key has no row and servirAvatar
  // answers 404 for it.
  Transacao t(banco_);
  banco_.executar(QStringLiteral("DELETE FROM avatares WHERE usuario_id = ?"), {a.usuario});
  banco_.executar(
      QStringLiteral("INSERT INTO avatares (chave, usuario_id, tipo, dados) VALUES (?, ?, ?, ?)"),
      {QString::fromLatin1(chave), a.usuario, QString::fromLatin1(tipo), arquivo->dados});
  t.confirmar();
  avisarEmpresasDe(a.usuario);
  return Resposta::json({{QStringLiteral("user"), usuarioJson(a.usuario)}});
}

Resposta Servidor::removerAvatar(const Pedido& p) {
  const Autenticado a = autenticar(p);
  // A single statement, so it needs no Transacao. Without a photo it deletes nothing and still
  // succeeds, which makes repeating the request harmless.
  banco_.executar(QStringLiteral("DELETE FROM avatares WHERE usuario_id = ?"), {a.usuario});
  avisarEmpresasDe(a.usuario);
  return Resposta::json({{QStringLiteral("user"), usuarioJson(a.usuario)}});
}

// Finds the picture by its key alone, without asking for a session, so the avatar_url in the
// conversation list can be loaded as an ordinary image address. The content type is the one
// tipoDaImagem determined at upload.
Resposta Servidor::servirAvatar(const QString& chave) {
  QSqlQuery q =
      banco_.executar(QStringLiteral("SELECT tipo, dados FROM avatares WHERE chave = ?"), {chave});
  if (!q.next())
    recusar(404, QStringLiteral("not_found"), QStringLiteral("Imagem não encontrada."));
  return Resposta::binario(q.value(1).toByteArray(), q.value(0).toString().toLatin1());
}

namespace {

// The user of a valid, unused e-mail link, or nothing.
std::optional<LinkDeEmail> linkValido(Banco& banco, const QString& token,
                                      const QString& finalidade) {
  // An absent or oversized token is turned away before hashing and querying.
  if (token.isEmpty() || token.size() > 200) return std::nullopt;
  // Tokens are stored only as hashes, so the received one is hashed the same way before the
  // search.
  const QByteArray hash = cripto::sha256(token.toLatin1());
  // All conditions sit in one query, so a wrong purpose, a used link and an expired one look the
  // same to the caller. A link is already dead at the exact millisecond of expira_em. Finding a
  // link does not spend it: the caller sets usado_em.
  QSqlQuery q = banco.executar(
      QStringLiteral("SELECT usuario_id FROM links_email WHERE token_hash = ? AND finalidade = ? "
                     "AND usado_em IS NULL AND expira_em > ?"),
      {hash, finalidade, agora()});
  if (!q.next()) return std::nullopt;
  return LinkDeEmail{q.value(0).toLongLong(), hash};
}

// The token travels in a hidden field so the POST can present it again. It comes from the address,
// so it is escaped before going inside the attribute, as is the error text. The minlength in the
// inputs is only a help in the browser; redefinir checks the password again. An empty erro shows
// no message.
QString formularioDeSenha(const QString& token, const QString& erro) {
  QString html;
  if (!erro.isEmpty())
    html +=
        QStringLiteral("<p style=\"color:#ff8a8a\">") + escaparHtml(erro) + QStringLiteral("</p>");
  html += QStringLiteral(
              "<p>Escolha uma senha nova com pelo menos 8 caracteres.</p>"
              "<form method=\"post\" action=\"/auth/redefinir\">"
              "<input type=\"hidden\" name=\"token\" value=\"") +
          escaparHtml(token) +
          QStringLiteral(
              "\"><label>Nova senha<input type=\"password\" name=\"senha\" "
              "autocomplete=\"new-password\" required minlength=\"8\"></label>"
              "<label>Repita a nova senha<input type=\"password\" name=\"confirmacao\" "
              "autocomplete=\"new-password\" required minlength=\"8\"></label>"
              "<button class=\"principal\" type=\"submit\">Salvar nova senha</button></form>");
  return paginas::pagina(QStringLiteral("Nova senha"), html);
}

// One answer for every reason a link fails, so the page does not tell an expired link from one
// that never existed.
Resposta linkVencido() {
  return Resposta::html(
      paginas::aviso(QStringLiteral("Link inválido ou vencido"),
                     QStringLiteral("Este link não vale mais. Peça outro no Corvale Enterprise.")),
      400);
}

} // namespace

// Confirms the address and spends the link as soon as the page is opened, so opening the same link
// a second time shows the expired notice.
Resposta Servidor::paginaConfirmar(const Pedido& p) {
  const std::optional<LinkDeEmail> link =
      linkValido(banco_, p.parametro(QStringLiteral("token")), kConfirmar);
  if (!link) return linkVencido();
  // Confirming the address, spending the link and completing the saved invites are committed
  // together. If an invite step throws, the link remains unused and can be opened again.
  Transacao t(banco_);
  banco_.executar(QStringLiteral("UPDATE usuarios SET email_confirmado = 1 WHERE id = ?"),
                  {link->usuario});
  banco_.executar(QStringLiteral("UPDATE links_email SET usado_em = ? WHERE token_hash = ?"),
                  {agora(), link->hash});
  const QList<qint64> empresas = concluirConvitesGuardados(link->usuario);
  t.confirmar();
  // Notices wait for the commit, first to the person and then to each company they joined through
  // a saved invite.
  avisarUsuario(link->usuario, 0);
  for (const qint64 e : empresas) avisarEmpresa(e);
  return Resposta::html(
      paginas::aviso(QStringLiteral("E-mail confirmado"),
                     QStringLiteral("Tudo certo. Você já pode voltar ao Corvale Enterprise.")));
}

// Opening this page only checks the link and does not spend it, so the person can reload it or
// come back within the hour. The link is used up when redefinir saves the password.
Resposta Servidor::paginaRedefinir(const Pedido& p) {
  const QString token = p.parametro(QStringLiteral("token"));
  if (!linkValido(banco_, token, kRedefinir)) return linkVencido();
  return Resposta::html(formularioDeSenha(token, {}));
}

Resposta Servidor::redefinir(const Pedido& p) {
  const QUrlQuery f = p.formulario();
  // Full decoding matters for passwords: by default QUrlQuery keeps some sequences encoded, so a
  // "%" typed by the person would come back as "%25" and the wrong text would be hashed.
  const QString token = f.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
  const QString senha = f.queryItemValue(QStringLiteral("senha"), QUrl::FullyDecoded);
  const QString confirmacao = f.queryItemValue(QStringLiteral("confirmacao"), QUrl::FullyDecoded);
  // Checked before the passwords, so a dead link gets its own page at once and not a form that
  // could not succeed.
  const std::optional<LinkDeEmail> link = linkValido(banco_, token, kRedefinir);
  if (!link) return linkVencido();
  // The error is caught here because this route is used from a browser page: the person gets the
  // form back with the message, and the link still works for another try.
  try {
    validacao::senha(senha);
  } catch (const ErroHttp& e) {
    return Resposta::html(formularioDeSenha(token, e.mensagem), 400);
  }
  // Compared after the strength check, so with both problems the message about the password itself
  // comes first.
  if (senha != confirmacao)
    return Resposta::html(
        formularioDeSenha(token, QStringLiteral("As duas senhas não são iguais.")), 400);
  // Carries the token instead of the link already found, since the second step has to look it up
  // again. Of two submissions sent at nearly the same time, the one that finishes later finds the
  // link spent and changes nothing.
  return Resposta::adiar(
      [senha] { return QVariant(cripto::hashDeSenha(senha)); },
      [this, token](const QVariant& hash) {
        // The link again: it may have been spent while the hash ran.
        const std::optional<LinkDeEmail> valido = linkValido(banco_, token, kRedefinir);
        if (!valido) return linkVencido();
        Transacao t(banco_);
        // Following the link proves the address, and every open session ends with the old
        // password.
        banco_.executar(
            QStringLiteral("UPDATE usuarios SET senha_hash = ?, email_confirmado = 1 WHERE id = ?"),
            {hash.toString(), valido->usuario});
        // Spending the link in the same transaction as the new hash keeps it single use: there is
        // never a saved password with a link that still works.
        banco_.executar(QStringLiteral("UPDATE links_email SET usado_em = ? WHERE token_hash = ?"),
                        {agora(), valido->hash});
        banco_.executar(QStringLiteral("DELETE FROM sessoes WHERE usuario_id = ?"),
                        {valido->usuario});
        const QList<qint64> empresas = concluirConvitesGuardados(valido->usuario);
        t.confirmar();
        // Deleting the session rows does not close connections already open, so that is done here.
        // It follows the commit, so nobody is disconnected if the change fails.
        encerrarConexoesDoUsuario(valido->usuario);
        for (const qint64 e : empresas) avisarEmpresa(e);
        return Resposta::html(paginas::aviso(
            QStringLiteral("Senha alterada"),
            QStringLiteral("Sua nova senha já vale. Volte ao Corvale Enterprise e entre com ela; "
                           "as sessões que estavam abertas foram encerradas.")));
      });
}

} // namespace servico
