/*
 * Turns the service's JSON answers into catalog values and sends the channel requests whose
 * answers they come from. Parsing goes top down: Catalogo::ler picks the answer's format, then
 * hands each entry to the de function of its type, which either yields a value or reports that the
 * entry is unusable. CanaisApi builds a path and a body, awaits the answer under a time limit and
 * passes it to these parsers. The attachment limits are the one thing requests leave behind, in a
 * cell that copies of a CanaisApi share.
 */
#include "canais/catalogo.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>

#include <cmath>

#include "nucleo/json.h"

using namespace std::chrono_literals;

namespace canais {

namespace {

QLatin1String chave(const char* k) {
  return QLatin1String(k);
}

// A missing key and an explicit null both give none. A value that is present gives an engaged
// optional, so an empty text stays distinct from no text.
std::optional<QString> textoOpcional(const QJsonObject& o, const char* k) {
  const QJsonValue v = o.value(chave(k));
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  return nucleo::json::texto(v);
}

// A JSON number with no fraction, 0 or more, that fits.
std::optional<qint64> naturalEstrito(const QJsonValue& v) {
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  // The bound is 2^53, from where a double no longer holds every integer; below it the cast is
  // exact. So 9007199254740991 passes, while 9007199254740992, 2.5 and -1 give none. The finite
  // test comes first because NaN and infinity have no integer to cast to.
  if (!std::isfinite(d) || d < 0 || d != std::trunc(d) || d >= 9.007199254740992e15)
    return std::nullopt;
  return static_cast<qint64>(d);
}

} // namespace

// A value that is not a list reads as an empty array and gives no rights. An entry that is not
// text reads as "" and matches no name; a repeated name sets the same bit again.
Direitos direitosDe(const QJsonValue& lista) {
  Direitos d;
  const QJsonArray a = lista.toArray();
  for (const QJsonValue& v : a) {
    const QString s = v.toString();
    if (s == QLatin1String("read"))
      d |= Direito::ler;
    else if (s == QLatin1String("write"))
      d |= Direito::escrever;
    else if (s == QLatin1String("join"))
      d |= Direito::entrar;
    else if (s == QLatin1String("speak"))
      d |= Direito::falar;
    else if (s == QLatin1String("camera"))
      d |= Direito::camera;
    else if (s == QLatin1String("share"))
      d |= Direito::compartilhar;
  }
  return d;
}

Canal::Canal(QString id, QString nome, Direitos direitos, bool voz)
    : id_(std::move(id)), nome_(std::move(nome)), voz_(voz), direitos_(direitos) {}

// Only "id" and "name" can make the channel fail; the other keys are read leniently. voz comes
// from the caller, which knows the list the object was in, and not from the object.
std::optional<Canal> Canal::de(const QJsonValue& valor, bool plenos, bool voz) {
  if (!valor.isObject()) return std::nullopt;
  const QJsonObject o = valor.toObject();
  const QJsonValue id = o.value(chave("id"));
  const QJsonValue nome = o.value(chave("name"));
  if (!id.isString() || !nome.isString()) return std::nullopt;
  Canal c;
  c.id_ = id.toString();
  c.nome_ = nome.toString();
  c.voz_ = voz;
  c.restrito_ = nucleo::json::verdadeiro(o.value(chave("restricted")));
  c.direitos_ =
      plenos ? Direitos(Direito::ler | Direito::escrever) : direitosDe(o.value(chave("can")));
  c.previa_ = nucleo::json::texto(o.value(chave("preview")));
  c.quantidade_ = nucleo::json::inteiro(o.value(chave("participant_count")));
  // The rights must be set before this test. A room that cannot be joined keeps an empty list even
  // if the service sent participants.
  if (voz && c.pode(Direito::entrar)) {
    const QJsonArray ps = o.value(chave("participants")).toArray();
    c.participantes_.reserve(ps.size());
    for (const QJsonValue& p : ps) {
      // An entry that is not an object reads as an empty one, so it still counts as a participant,
      // without name or avatar.
      const QJsonObject po = p.toObject();
      c.participantes_.append(Participante{nucleo::json::texto(po.value(chave("name"))),
                                           textoOpcional(po, "avatar_url")});
    }
  }
  return c;
}

Notificacao Notificacao::de(const QJsonObject& o) {
  // The values are matched to the fields by position, and five of them have the same type:
  // reordering the struct without this list would swap them with no compile error.
  return Notificacao{nucleo::json::texto(o.value(chave("id"))),
                     textoOpcional(o, "title"),
                     textoOpcional(o, "channel_id"),
                     textoOpcional(o, "code"),
                     textoOpcional(o, "link"),
                     textoOpcional(o, "client_room_id")};
}

Conversa Conversa::de(const QJsonObject& o) {
  Conversa c;
  c.id = nucleo::json::texto(o.value(chave("id")));
  c.nome = nucleo::json::texto(o.value(chave("name")));
  c.usuario = nucleo::json::texto(o.value(chave("user_id")));
  c.avatar = textoOpcional(o, "avatar_url");
  // Without "presence" the field keeps its default "online", and presencaInformada tells that
  // assumed state from one the service sent.
  if (auto p = textoOpcional(o, "presence")) {
    c.presenca = *p;
    c.presencaInformada = true;
  }
  c.ultimaEm = textoOpcional(o, "last_at");
  c.previa = textoOpcional(o, "preview");
  c.naoLidas = nucleo::json::inteiro(o.value(chave("unread")), 0);
  return c;
}

std::optional<LimitesAnexo> LimitesAnexo::de(const QJsonValue& valor) {
  if (!valor.isObject()) return std::nullopt;
  const QJsonObject o = valor.toObject();
  const auto arquivos = naturalEstrito(o.value(chave("max_files")));
  const auto bytes = naturalEstrito(o.value(chave("max_bytes")));
  const auto total = naturalEstrito(o.value(chave("max_total_bytes")));
  // Half a set of limits would build messages from absent numbers: none then.
  if (!arquivos || !bytes || !total) return std::nullopt;
  return LimitesAnexo{*arquivos, *bytes, *total};
}

QString Membro::rotuloDoPapel() const {
  // A custom role wins over the built-in one, so an owner with a "role_name" is shown under that
  // name.
  if (cargo) return *cargo;
  if (papel == QLatin1String("owner")) return QStringLiteral("Dono");
  if (papel == QLatin1String("admin")) return QStringLiteral("Administrador");
  return QStringLiteral("Membro");
}

std::optional<Membro> Membro::de(const QJsonValue& valor) {
  const QJsonObject o = valor.toObject();
  const QJsonValue id = o.value(chave("user_id"));
  // A value that is not an object reads as an empty one, so it has no "user_id" and ends here too.
  if (!id.isString() || id.toString().isEmpty()) return std::nullopt;
  return Membro{id.toString(), nucleo::json::texto(o.value(chave("name"))),
                textoOpcional(o, "avatar_url"), textoOpcional(o, "role_name"),
                nucleo::json::texto(o.value(chave("role")))};
}

// Tells three cases apart. With neither "channels_version" nor "voice_channels" it is the first
// format, where open channels may get implied rights. With the number 2 as version, voice rooms,
// access options and creatable kinds are read as well. Anything else, such as version 3, yields
// text channels with just the rights they name. Notifications, conversations and attachment limits
// are read in every case.
std::optional<Catalogo> Catalogo::ler(const QJsonObject& r) {
  const QJsonValue canais = r.value(chave("channels"));
  if (!canais.isArray()) return std::nullopt;
  const QJsonValue versao = r.value(chave("channels_version"));
  const bool temVersao = !versao.isUndefined();
  const bool temVoz = r.contains(chave("voice_channels"));
  // The type test keeps a version that is not a JSON number from counting as 2, whatever the
  // integer reader makes of it.
  const bool v2 = nucleo::json::inteiro(versao) == 2 && versao.isDouble();
  const bool primeiro = !temVersao && !temVoz;

  Catalogo c;
  c.resposta_ = r;
  c.versao2_ = v2;
  const QJsonArray texto = canais.toArray();
  c.texto_.reserve(texto.size());
  for (const QJsonValue& v : texto) {
    const QJsonObject o = v.toObject();
    // The first format grants everything to an open channel that names no rights.
    const bool plenos = primeiro && !o.contains(chave("can")) &&
                        !nucleo::json::verdadeiro(o.value(chave("restricted")));
    auto canal = Canal::de(v, plenos, false);
    // One unreadable channel rejects the whole answer, unlike a bad notification or conversation,
    // which is only skipped.
    if (!canal) return std::nullopt;
    c.texto_.append(std::move(*canal));
  }
  if (v2) {
    const QJsonArray voz = r.value(chave("voice_channels")).toArray();
    c.voz_.reserve(voz.size());
    for (const QJsonValue& v : voz) {
      auto canal = Canal::de(v, false, true);
      if (!canal) return std::nullopt;
      c.voz_.append(std::move(*canal));
    }
    const QJsonArray opcoes = r.value(chave("access_options")).toArray();
    for (const QJsonValue& v : opcoes) {
      const QJsonObject o = v.toObject();
      const QString id = nucleo::json::texto(o.value(chave("id")));
      if (id.isEmpty()) continue;
      // A map from id to name: a repeated id keeps its first place and takes the later name.
      auto it = std::find_if(c.opcoes_.begin(), c.opcoes_.end(),
                             [&](const OpcaoAcesso& a) { return a.id == id; });
      const QString nome = nucleo::json::texto(o.value(chave("name")));
      if (it != c.opcoes_.end())
        it->nome = nome;
      else
        c.opcoes_.append(OpcaoAcesso{id, nome});
    }
    const QJsonArray criaveis = r.value(chave("can_create")).toArray();
    for (const QJsonValue& v : criaveis)
      if (v.isString()) c.criaveis_.append(v.toString());
  }
  const QJsonArray avisos = r.value(chave("notifications")).toArray();
  for (const QJsonValue& v : avisos)
    if (v.isObject()) c.avisos_.append(Notificacao::de(v.toObject()));
  const QJsonArray dms = r.value(chave("dms")).toArray();
  c.dms_.reserve(dms.size());
  for (const QJsonValue& v : dms)
    if (v.isObject()) c.dms_.append(Conversa::de(v.toObject()));
  c.anexos_ = LimitesAnexo::de(r.value(chave("attachments")));
  return c;
}

qint64 Catalogo::naoLidas() const {
  qint64 n = 0;
  for (const Conversa& d : dms_) n += d.naoLidas;
  return n;
}

// The kind must be listed in "can_create", and at least one access option must exist because criar
// has to send one.
bool Catalogo::podeCriar(const QString& tipo) const {
  return versao2_ && criaveis_.contains(tipo) && !opcoes_.isEmpty();
}

bool Catalogo::temOpcao(const QString& id) const {
  return std::any_of(opcoes_.begin(), opcoes_.end(),
                     [&](const OpcaoAcesso& a) { return a.id == id; });
}

// lugar maps each id to its index in saida. Nothing is ever removed from saida, so the indexes
// stay right. Entries with ids a, b, a give two results: the second a at index 0, then b.
QList<QJsonObject> mesclarPorId(const QJsonValue& mensagens) {
  QList<QJsonObject> saida;
  QHash<QString, qsizetype> lugar;
  const QJsonArray a = mensagens.toArray();
  saida.reserve(a.size());
  for (const QJsonValue& v : a) {
    const QJsonObject o = v.toObject();
    const QJsonValue id = o.value(chave("id"));
    if (id.isString()) {
      const auto it = lugar.constFind(id.toString());
      if (it != lugar.constEnd()) {
        saida[*it] = o;
        continue;
      }
      // Must run before the append: the current size is the index the new entry is about to take.
      lugar.insert(id.toString(), saida.size());
    }
    saida.append(o);
  }
  return saida;
}

CanaisApi::CanaisApi(Api api, QString empresa, bool modoReuniao)
    : api_(std::move(api)),
      empresa_(std::move(empresa)),
      modoReuniao_(modoReuniao),
      limites_(std::make_shared<std::optional<LimitesAnexo>>()) {}

QString CanaisApi::raiz() const {
  return QStringLiteral("/api/orgs/") + segmento(empresa_) + QStringLiteral("/channels");
}

QString CanaisApi::caminhoMensagens(const QString& conversa) const {
  return modoReuniao_ ? QString(QStringLiteral("/api/meetings/") + segmento(conversa) +
                                QStringLiteral("/messages"))
                      : QString(QStringLiteral("/api/channels/") + segmento(conversa) +
                                QStringLiteral("/messages"));
}

nucleo::Tarefa<Catalogo> CanaisApi::listar() const {
  const QString caminho = raiz();
  // Copying the pointer before the await keeps the cell alive, and the code after the await works
  // on locals alone, without going back to this object.
  auto limites = limites_;
  auto resposta = co_await comLimite(&api_.relogio(), 12s, api_.get(caminho));
  auto catalogo = Catalogo::ler(resposta);
  // Thrown before the limits are written, so an unreadable answer leaves the previous ones in
  // place. The write below in turn precedes the move that empties the catalog.
  if (!catalogo) throw RespostaIlegivel(QStringLiteral("channel catalog not readable"));
  *limites = catalogo->anexos();
  co_return std::move(*catalogo);
}

nucleo::Tarefa<QList<QJsonObject>> CanaisApi::mensagens(QString conversa, QString texto,
                                                        std::optional<QString> clienteId) const {
  const QString caminho = caminhoMensagens(conversa);
  auto limites = limites_;
  const bool reuniao = modoReuniao_;
  QJsonObject corpo;
  corpo.insert(QStringLiteral("body"), texto);
  if (clienteId) corpo.insert(QStringLiteral("client_id"), *clienteId);
  auto resposta = co_await comLimite(&api_.relogio(), 15s, api_.post(caminho, corpo));
  // In meeting mode the message answers carry the limits, and one without valid "attachments"
  // clears them. In channel mode this is skipped, since there listar sets them.
  if (reuniao) *limites = LimitesAnexo::de(resposta.value(chave("attachments")));
  co_return mesclarPorId(resposta.value(chave("messages")));
}

// Returns the answer as it came: unlike mensagens, it does not merge entries with the same id.
// Each bound is sent only when set, so the default Pagina asks with an empty query.
nucleo::Tarefa<QJsonObject> CanaisApi::pagina(QString conversa, Pagina limitesPagina) const {
  const QString caminho = caminhoMensagens(conversa);
  auto limites = limites_;
  const bool reuniao = modoReuniao_;
  Api::Consulta consulta;
  if (limitesPagina.depois) consulta.insert(QStringLiteral("after"), *limitesPagina.depois);
  if (limitesPagina.antes) consulta.insert(QStringLiteral("before"), *limitesPagina.antes);
  auto resposta = co_await comLimite(&api_.relogio(), 15s, api_.get(caminho, consulta));
  if (reuniao) *limites = LimitesAnexo::de(resposta.value(chave("attachments")));
  co_return resposta;
}

nucleo::Tarefa<> CanaisApi::criar(Catalogo catalogo, QString tipo, QString nome,
                                  QString acesso) const {
  // Checked against the caller's own copy of the catalog. A kind missing from "can_create" or an
  // unknown access id raises a local 403, in the same error type as ErroApi failures elsewhere, so
  // callers can handle both alike.
  if (!catalogo.podeCriar(tipo) || !catalogo.temOpcao(acesso))
    throw ErroApi(QStringLiteral("Atualize os canais para conferir seu acesso."), 403, QString());
  QJsonObject corpo;
  corpo.insert(QStringLiteral("name"), nome);
  corpo.insert(QStringLiteral("kind"), tipo);
  corpo.insert(QStringLiteral("access_id"), acesso);
  // The answer is dropped and the catalog passed in stays as it was; the new channel shows up only
  // in a catalog loaded afterwards.
  co_await comLimite(&api_.relogio(), 15s, api_.post(raiz(), corpo));
}

nucleo::Tarefa<QJsonObject> CanaisApi::entrar(QString canalDeVoz) const {
  const QString caminho =
      QStringLiteral("/api/channels/") + segmento(canalDeVoz) + QStringLiteral("/voice/join");
  co_return co_await comLimite(&api_.relogio(), 15s, api_.post(caminho, QJsonObject()));
}

// Reads the company's own path, not the channel one from raiz. Entries that Membro::de refuses are
// left out, and an answer without a "members" list gives an empty result, not an error.
nucleo::Tarefa<QList<Membro>> CanaisApi::membros() const {
  const QString caminho = QStringLiteral("/api/orgs/") + segmento(empresa_);
  const auto resposta = co_await comLimite(&api_.relogio(), 12s, api_.get(caminho));
  QList<Membro> lista;
  const QJsonArray membros = resposta.value(chave("members")).toArray();
  for (const QJsonValue& v : membros)
    if (auto m = Membro::de(v)) lista.append(std::move(*m));
  co_return lista;
}

// The body names the session to end. The limit is 5 s, against 15 s for entrar, and the answer's
// content is ignored.
nucleo::Tarefa<> CanaisApi::sair(QString canalDeVoz, QString sessao) const {
  const QString caminho =
      QStringLiteral("/api/channels/") + segmento(canalDeVoz) + QStringLiteral("/voice/leave");
  QJsonObject corpo;
  corpo.insert(QStringLiteral("session_id"), sessao);
  co_await comLimite(&api_.relogio(), 5s, api_.post(caminho, corpo));
}

} // namespace canais
