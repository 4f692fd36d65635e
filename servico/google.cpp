// Google sign-in, simulated for development: the browser page stands in for Google's consent
// screen and hands the app's loopback server a one-time code; the exchange checks the code,
// the state and the PKCE verifier exactly as a real authorisation server would.
#include <QSqlQuery>
#include <QUrl>

#include "cripto.h"
#include "paginas.h"
#include "servidor.h"
#include "validacao.h"

namespace servico {

namespace {

// In milliseconds, the unit of agora(): 5 * 60 * 1000 = 300000. The LL suffix makes the product
// 64-bit.
constexpr qint64 kValidadeCodigo = 5LL * 60 * 1000;
// The browser's key to the identities it typed in, kept in a cookie of the simulated pages.
constexpr char kCookie[] = "corvale_google";

// Returns the first cookie with the right name and length, or an empty array, which escolherGoogle
// takes as a browser without a key. Parts are trimmed because browsers separate cookies with a
// semicolon and a space.
QByteArray cookieDoNavegador(const Pedido& p) {
  for (const QByteArray& parte : p.cabecalho("cookie").split(';')) {
    const QByteArray par = parte.trimmed();
    if (par.startsWith(QByteArray(QByteArray(kCookie) + "="))) {
      // Skips the 14 characters of the name plus the equals sign. The prefix test includes that
      // sign too, so a cookie whose name merely starts the same way does not match.
      const QByteArray v = par.mid(static_cast<qsizetype>(qstrlen(kCookie)) + 1);
      if (v.size() == 43) return v; // what aleatorio(32) makes
    }
  }
  return {};
}

Resposta paginaRecusada(int status, const QString& titulo, const QString& texto) {
  return Resposta::html(paginas::aviso(titulo, texto), status);
}

// Accepts the characters a URL leaves unescaped. Plain ASCII ranges are used because isLetter()
// would also let accented letters through. An empty text passes, so callers check the length
// themselves.
bool soCaracteresDeUrl(const QString& texto) {
  for (const QChar c : texto) {
    const char16_t u = c.unicode();
    const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                    u == '-' || u == '_' || u == '.' || u == '~';
    if (!ok) return false;
  }
  return true;
}

// What the app put in the page's address, checked before anything is shown or redirected.
struct PedidoDoApp {
  QString desafio;
  QString estado;
  // Between 1 and 65535 once lerPedidoDoApp has filled it; 0 means it was not set.
  quint16 porta = 0;

  // The only place the browser is ever sent: the app's loopback server.
  QByteArray destino(const QByteArray& consulta) const {
    // The query is appended as it is, so the caller must pass it already encoded.
    return "http://127.0.0.1:" + QByteArray::number(porta) + "/?" + consulta;
  }
  // Carries the app's three values through the browser's form. The field names must stay those
  // lerPedidoDoApp reads, since escolherGoogle parses them again from the POST.
  QString camposOcultos() const {
    const auto campoOculto = [](const char* nome, const QString& valor) -> QString {
      return QStringLiteral("<input type=\"hidden\" name=\"") + QString::fromLatin1(nome) +
             QStringLiteral("\" value=\"") + escaparHtml(valor) + QStringLiteral("\">");
    };
    return campoOculto("code_challenge", desafio) + campoOculto("state", estado) +
           campoOculto("port", QString::number(porta));
  }
};

// Used for both the page and the form it posts, because the hidden fields come back from the
// browser and need the same checks again. One bad value makes the whole request nullopt.
std::optional<PedidoDoApp> lerPedidoDoApp(const Pedido& p) {
  PedidoDoApp a;
  a.desafio = p.parametro(QStringLiteral("code_challenge"));
  a.estado = p.parametro(QStringLiteral("state"));
  const QString porta = p.parametro(QStringLiteral("port"));
  // An S256 challenge is always 43 base64url characters.
  if (a.desafio.size() != 43 || !soCaracteresDeUrl(a.desafio)) return std::nullopt;
  if (a.estado.isEmpty() || a.estado.size() > 256 || !soCaracteresDeUrl(a.estado))
    return std::nullopt;
  // Five digits at most keeps the value at 99999 or less, so toUInt() cannot overflow.
  if (porta.isEmpty() || porta.size() > 5) return std::nullopt;
  for (const QChar c : porta)
    if (!c.isDigit() || c.unicode() > '9') return std::nullopt;
  const uint n = porta.toUInt();
  // "70000" passes the length and digit checks but stops here; the cast below would otherwise wrap
  // it to 4464.
  if (n < 1 || n > 65535) return std::nullopt;
  a.porta = static_cast<quint16>(n);
  return a;
}

// Answers with a page instead of a redirect: without a valid port and state there is no
// destination to send the browser to.
Resposta pedidoInvalido() {
  return Resposta::html(
      paginas::aviso(QStringLiteral("Pedido de login inválido"),
                     QStringLiteral("Esta página foi aberta com dados incompletos. Volte ao "
                                    "Corvale Enterprise e tente de novo.")),
      400);
}

// Being noreturn, it ends the exchange at the failed check, so the code after each call can rely
// on that check. The status is 400 each time; the error name tells the cases apart.
[[noreturn]] void recusarCodigo(const QString& erro, const QString& mensagem) {
  recusar(400, erro, mensagem);
}

} // namespace

// The login runs through the first three routes in order: the page shows the accounts, its form
// posts the choice and gets a redirect carrying the code, and the app then trades that code for a
// session. The last two are fixed pages that read nothing from the request.
void Servidor::rotasDoGoogle() {
  rota("GET", QStringLiteral("auth/google/abrir"),
       [this](const Pedido& p, const QStringList&) { return paginaGoogle(p); });
  rota("POST", QStringLiteral("auth/google/escolher"),
       [this](const Pedido& p, const QStringList&) { return escolherGoogle(p); });
  rota("POST", QStringLiteral("api/auth/google"),
       [this](const Pedido& p, const QStringList&) { return trocarCodigoGoogle(p); });
  rota("GET", QStringLiteral("auth/google/voltar"), [](const Pedido&, const QStringList&) {
    return Resposta::html(paginas::aviso(
        QStringLiteral("Login concluído"),
        QStringLiteral("Pronto. Você pode fechar esta aba e voltar ao Corvale Enterprise.")));
  });
  rota("GET", QStringLiteral("auth/google/cancelado"), [](const Pedido&, const QStringList&) {
    return Resposta::html(paginas::aviso(
        QStringLiteral("Login não concluído"),
        QStringLiteral("O login com Google não voltou ao aplicativo. Feche esta aba e tente de "
                       "novo no Corvale Enterprise.")));
  });
}

Resposta Servidor::paginaGoogle(const Pedido& p) {
  const std::optional<PedidoDoApp> app = lerPedidoDoApp(p);
  if (!app) return pedidoInvalido();
  // Every choice on the page is its own form beginning with this text, so whichever button is
  // pressed sends the app's values along.
  const QString abrir = QStringLiteral("<form method=\"post\" action=\"/auth/google/escolher\">") +
                        app->camposOcultos();
  QString html = QStringLiteral(
      "<p>Google simulado para desenvolvimento: escolha com que conta continuar no Corvale "
      "Enterprise.</p>");
  // Only the demo people: identities typed by someone are not shown to anyone else.
  QSqlQuery q = banco_.executar(QStringLiteral(
      "SELECT sub, nome, email FROM contas_google WHERE demo = 1 ORDER BY nome, sub"));
  while (q.next()) {
    html += abrir + QStringLiteral("<input type=\"hidden\" name=\"conta\" value=\"") +
            escaparHtml(q.value(0).toString()) +
            QStringLiteral("\"><button type=\"submit\">Continuar como ") +
            escaparHtml(q.value(1).toString()) + QStringLiteral("<small>") +
            escaparHtml(q.value(2).toString()) + QStringLiteral("</small></button></form>");
  }
  // This form has no "conta" field, and that absence is what sends escolherGoogle down the
  // typed-identity branch.
  html += QStringLiteral("<hr><p>Ou continue com outra conta:</p>") + abrir +
          QStringLiteral(
              "<label>Nome<input name=\"nome\" autocomplete=\"name\" maxlength=\"80\"></label>"
              "<label>E-mail<input name=\"email\" type=\"email\" autocomplete=\"email\"></label>"
              "<button class=\"principal\" type=\"submit\">Continuar</button></form><hr>") +
          abrir +
          QStringLiteral(
              "<input type=\"hidden\" name=\"cancelar\" value=\"1\">"
              "<button class=\"sair\" type=\"submit\">Cancelar</button></form>");
  return Resposta::html(paginas::pagina(QStringLiteral("Entrar com Google"), html));
}

Resposta Servidor::escolherGoogle(const Pedido& p) {
  const std::optional<PedidoDoApp> app = lerPedidoDoApp(p);
  if (!app) return pedidoInvalido();
  const QByteArray estado = QUrl::toPercentEncoding(app->estado);
  // Handled before the attempt counter and the transaction, so cancelling neither uses up an
  // attempt nor touches the database. The app still gets its state back to match the answer to its
  // request.
  if (p.parametro(QStringLiteral("cancelar")) == QLatin1String("1"))
    return Resposta::redirecionar(app->destino("error=access_denied&state=" + estado));

  // A request that is held back returns before contar(), so it does not add to the count. Those
  // let through count even if they are refused further down.
  if (const qint64 espera = googlePorEndereco_.espera(p.endereco, agora()); espera > 0)
    return paginaRecusada(429, QStringLiteral("Muitas tentativas"),
                          QStringLiteral("Espere um minuto e tente de novo no Corvale "
                                         "Enterprise."));
  googlePorEndereco_.contar(p.endereco, agora());

  QString sub = p.parametro(QStringLiteral("conta"));
  QByteArray novoCookie;
  Transacao t(banco_);
  if (!sub.isEmpty()) {
    // The demo condition is repeated here because "conta" comes from the form and need not be one
    // of the buttons shown. The sub of a typed identity is turned away.
    if (!banco_
             .valor(QStringLiteral("SELECT 1 FROM contas_google WHERE sub = ? AND demo = 1"), {sub})
             .isValid())
      return pedidoInvalido();
  } else {
    QString nome, email;
    // A validation error is caught here so the person sees its message as a page in the browser.
    try {
      email = validacao::email(p.parametro(QStringLiteral("email")));
      nome =
          validacao::nome(p.parametro(QStringLiteral("nome")), QStringLiteral("Informe seu nome."));
    } catch (const ErroHttp& e) {
      return Resposta::html(paginas::aviso(QStringLiteral("Confira os dados"), e.mensagem), 400);
    }
    // Nothing here proves the address, so an account with a password is not reachable by it.
    if (banco_
            .valor(QStringLiteral("SELECT 1 FROM usuarios WHERE email = ? AND senha_hash IS NOT "
                                  "NULL AND google_sub IS NULL"),
                   {email})
            .isValid())
      return paginaRecusada(
          409, QStringLiteral("Este e-mail já tem conta"),
          QStringLiteral("Já existe uma conta com senha para este e-mail. Volte ao Corvale "
                         "Enterprise e entre com e-mail e senha."));
    const QByteArray cookie = cookieDoNavegador(p);
    QSqlQuery existente = banco_.executar(
        QStringLiteral("SELECT sub, demo, navegador_hash FROM contas_google WHERE email = ?"),
        {email});
    if (existente.next()) {
      // A typed identity answers only to the browser that typed it.
      if (!existente.value(1).toBool() &&
          (cookie.isEmpty() ||
           !cripto::iguais(cripto::sha256(cookie), existente.value(2).toByteArray())))
        return paginaRecusada(
            403, QStringLiteral("Conta de outro navegador"),
            QStringLiteral("Esta conta do Google simulado foi criada em outro navegador. Use "
                           "outro e-mail ou o navegador em que ela foi criada."));
      // The stored identity is reused as it is: a different name typed this time is not saved.
      sub = existente.value(0).toString();
    } else {
      // A browser that already has a key keeps it, so one key can own several identities.
      // novoCookie is filled only for a fresh key, and that decides below whether a cookie is
      // sent.
      const QByteArray chave = cookie.isEmpty() ? cripto::aleatorio(32) : cookie;
      if (cookie.isEmpty()) novoCookie = chave;
      // Derived from the address alone, so the same address gives the same sub: "email-" plus 24
      // hex digits, 30 characters in total.
      sub = QStringLiteral("email-") +
            QString::fromLatin1(cripto::sha256(email.toUtf8()).toHex().left(24));
      banco_.executar(QStringLiteral("INSERT INTO contas_google (sub, email, nome, criado_em, "
                                     "navegador_hash) VALUES (?, ?, ?, ?, ?)"),
                      {sub, email, nome, agora(), cripto::sha256(chave)});
    }
  }
  // The plain code leaves only in the redirect, while the table keeps its hash. The row ties the
  // code to the identity, challenge and state that the exchange will compare.
  const QByteArray codigo = cripto::aleatorio(32);
  banco_.executar(QStringLiteral("INSERT INTO codigos_google (codigo_hash, sub, desafio, estado, "
                                 "criado_em) VALUES (?, ?, ?, ?, ?)"),
                  {cripto::sha256(codigo), sub, app->desafio, app->estado, agora()});
  // Confirmed before the redirect is built, so the row is already there when the app comes to
  // exchange the code.
  t.confirmar();
  Resposta r = Resposta::redirecionar(app->destino("code=" + codigo + "&state=" + estado));
  // The path covers the page and its form but not the exchange under /api. Max-Age is 365 days in
  // seconds.
  if (!novoCookie.isEmpty())
    r.cabecalhos.append(
        qMakePair(QByteArray("Set-Cookie"), QByteArray(kCookie) + '=' + novoCookie +
                                                "; Path=/auth/google; HttpOnly; SameSite=Lax; "
                                                "Max-Age=31536000"));
  return r;
}

// Works in two transactions: the first spends the code, the second finds or creates the user and
// opens the session. The checks on age, state and verifier sit between them.
Resposta Servidor::trocarCodigoGoogle(const Pedido& p) {
  const QJsonObject o = p.json();
  const QString faltou = QStringLiteral("O login com Google não voltou completo. Tente de novo.");
  const QString codigo = campo::texto(o, QStringLiteral("code"), faltou);
  const QString verificador = campo::texto(o, QStringLiteral("code_verifier"), faltou);
  const QString estado = campo::texto(o, QStringLiteral("state"), faltou);
  const bool soConta = campo::booleano(o, QStringLiteral("account_only"), false);
  const std::optional<QString> convite = campo::textoOpcional(o, QStringLiteral("invite"));
  const QString deNovo =
      QStringLiteral("O login com Google não pôde ser confirmado. Tente de novo.");
  if (codigo.isEmpty() || codigo.size() > 200)
    recusarCodigo(QStringLiteral("invalid_code"), deNovo);

  // The code is spent by the first exchange that names it, whatever comes of it.
  QString sub, desafio, estadoGuardado;
  qint64 criado = 0;
  {
    // This transaction has its own block so that the used mark is confirmed by itself; a refusal
    // further down does not make the code usable again.
    Transacao t(banco_);
    QSqlQuery q = banco_.executar(
        QStringLiteral("SELECT sub, desafio, estado, criado_em, usado_em FROM codigos_google "
                       "WHERE codigo_hash = ?"),
        {cripto::sha256(codigo.toLatin1())});
    if (!q.next()) recusarCodigo(QStringLiteral("invalid_code"), deNovo);
    if (!q.value(4).isNull())
      recusarCodigo(QStringLiteral("code_used"),
                    QStringLiteral("Este login com Google já foi usado. Tente de novo."));
    sub = q.value(0).toString();
    desafio = q.value(1).toString();
    estadoGuardado = q.value(2).toString();
    criado = q.value(3).toLongLong();
    banco_.executar(QStringLiteral("UPDATE codigos_google SET usado_em = ? WHERE codigo_hash = ?"),
                    {agora(), cripto::sha256(codigo.toLatin1())});
    t.confirmar();
  }
  // A code created at 1000 is still accepted at 301000 and refused from 301001 on.
  if (agora() - criado > kValidadeCodigo)
    recusarCodigo(QStringLiteral("code_expired"),
                  QStringLiteral("O login com Google demorou demais. Tente de novo."));
  if (!cripto::iguais(estado.toUtf8(), estadoGuardado.toUtf8()))
    recusarCodigo(QStringLiteral("state_mismatch"), deNovo);
  // With S256 the challenge is the base64url SHA-256 of the verifier, so only whoever holds the
  // verifier behind the stored challenge can finish the login.
  if (!cripto::verificadorValido(verificador) ||
      !cripto::verificadorConfere(verificador.toLatin1(), desafio.toLatin1()))
    recusarCodigo(QStringLiteral("invalid_verifier"), deNovo);

  Transacao t(banco_);
  QSqlQuery identidade =
      banco_.executar(QStringLiteral("SELECT email, nome FROM contas_google WHERE sub = ?"), {sub});
  if (!identidade.next()) recusarCodigo(QStringLiteral("invalid_code"), deNovo);
  const QString email = identidade.value(0).toString();
  const QString nome = identidade.value(1).toString();

  // Looked up by sub first, so a linked user is found whatever address the account has now. With
  // no row the conversion gives 0, which stands for "no user" below.
  qint64 usuario =
      banco_.valor(QStringLiteral("SELECT id FROM usuarios WHERE google_sub = ?"), {sub})
          .toLongLong();
  qint64 empresa = 0;
  if (!usuario) {
    usuario = banco_.valor(QStringLiteral("SELECT id FROM usuarios WHERE email = ?"), {email})
                  .toLongLong();
    if (usuario) {
      // The password account came after this identity was typed in: the simulated Google
      // proves nothing about the address, so it does not take the account over.
      recusar(409, QStringLiteral("email_has_password"),
              QStringLiteral("Já existe uma conta com senha para este e-mail. Entre com e-mail "
                             "e senha."));
    } else {
      usuario = banco_
                    .executar(QStringLiteral("INSERT INTO usuarios (email, nome, email_confirmado, "
                                             "google_sub, criado_em) VALUES (?, ?, 1, ?, ?)"),
                              {email, nome, sub, agora()})
                    .lastInsertId()
                    .toLongLong();
      // Only a new user gets a company here, and account_only leaves empresa at 0.
      if (!soConta) empresa = criarEmpresa(nome, usuario, true);
    }
  }
  qint64 convidada = 0;
  // An accepted invite replaces the company just created as the one passed to the response. A
  // blank invite counts as none.
  if (convite && !convite->trimmed().isEmpty())
    empresa = convidada = aceitarConvite(*convite, usuario);
  // The session and the response are made before confirmar(), so a failure in either comes before
  // the new user, company or membership is confirmed.
  const QByteArray token = abrirSessao(usuario);
  const QJsonObject resposta = respostaDeEntrada(token, usuario, empresa);
  t.confirmar();
  // Sent after the commit, so listeners that react by fetching the company find the new member
  // already saved.
  if (convidada) avisarEmpresa(convidada);
  return Resposta::json(resposta);
}

} // namespace servico
