/*
 * Turns calls on an immutable handle into HTTP requests, and their answers into a JSON object or
 * an exception. The JSON verbs go through uri, enviarJson and ler; file transfers build their own
 * requests on the same client and sort out some failures before or instead of ler. Coroutines hold
 * the shared Estado, so they do not depend on the Api that started them. They may resume inside a
 * signal of the reply or timer they wait on, so those objects are deleted through the event loop.
 * Signal handlers only record why a transfer stopped; the code after the wait turns that into an
 * exception.
 */
#include "api.h"

#include <QDir>
#include <QFile>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <QCoroNetworkReply>

#include "nucleo/json.h"

#ifdef Q_OS_WIN
#include <io.h>

#include "plataforma/windows/arquivos_windows.h"
#else
#include <unistd.h>

#include <cstdio>
#endif

using namespace std::chrono_literals;

namespace {

const QString kNaoConcluiu = QStringLiteral("Não foi possível concluir.");
const QString kInesperada = QStringLiteral("Resposta inesperada.");
constexpr nucleo::Milis kEsperaCabecalhos = 60s;

struct ApagarDepois {
  void operator()(QObject* o) const {
    if (o) o->deleteLater();
  }
};
using Dono = std::unique_ptr<QNetworkReply, ApagarDepois>;

// The encoding named by a content-type header, by the decoding rules of the service's answers.
QStringConverter::Encoding codificacao(const QByteArray& tipo) {
  // Piece 0 is the media type and the rest are parameters: for application/json; charset="utf-8"
  // the loop finds the name charset, strips the quotes and returns Utf8. A missing header gives an
  // empty type and ends at Latin-1.
  const QList<QByteArray> partes = tipo.split(';');
  const QByteArray mime = partes.value(0).trimmed().toLower();
  for (qsizetype i = 1; i < partes.size(); ++i) {
    const QByteArray p = partes[i].trimmed();
    const qsizetype igual = p.indexOf('=');
    if (igual < 0 || p.left(igual).trimmed().toLower() != "charset") continue;
    QByteArray nome = p.mid(igual + 1).trimmed();
    if (nome.size() >= 2 && nome.startsWith('"') && nome.endsWith('"'))
      nome = nome.mid(1, nome.size() - 2);
    // The first charset parameter decides. A name Qt does not know, or System, which depends on
    // the machine's locale, falls back to Latin-1, where every byte has a character.
    const auto e = QStringConverter::encodingForName(nome.constData());
    if (e && *e != QStringConverter::System) return *e;
    return QStringConverter::Latin1;
  }
  if (mime == "application/json") return QStringConverter::Utf8;
  return QStringConverter::Latin1;
}

// Any JSON value at the top level, so that a list or a bare number reads as such.
std::optional<QJsonValue> analisar(const QString& texto) {
  QJsonParseError erro{};
  const auto doc =
      QJsonDocument::fromJson(QByteArray("[") + texto.toUtf8() + QByteArray("]"), &erro);
  // The brackets turn 5 into [5], whose item 0 is the answer. Blank text becomes an empty list and
  // 1,2 a list of two, so the size check refuses both.
  if (erro.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
    return std::nullopt;
  return doc.array().at(0);
}

QByteArray comoJson(const QJsonObject& o) {
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

QString segmento(const QString& valor) {
  // Percent-encoding leaves dots and an empty string as they are, so these three values have to be
  // caught before it.
  if (valor.isEmpty() || valor == QLatin1String(".") || valor == QLatin1String(".."))
    throw ErroApi(kNaoConcluiu, 400);
  // The encoded form is pure ASCII, so Latin-1 loses nothing: a/b becomes a%2Fb.
  return QString::fromLatin1(QUrl::toPercentEncoding(valor));
}

// utf8_ is built from the member message, not from the parameter, which has been moved from by
// then. This relies on message being declared before utf8_ in the class. what() points into utf8_,
// so its text lives as long as the exception.
ErroApi::ErroApi(QString message_, int status_, QString error_)
    : message(std::move(message_)),
      status(status_),
      error(std::move(error_)),
      utf8_(message.toUtf8()) {}

FalhaDeComunicacao::FalhaDeComunicacao(QString detalhe_)
    : detalhe(std::move(detalhe_)), utf8_(detalhe.toUtf8()) {}

// What all copies of one Api share. A running request holds its own shared_ptr to it, which keeps
// the token and the HTTP client alive until the request ends.
struct Api::Estado {
  QString base;
  QString token;
  // Borrowed, not owned: the clock has to outlive every Api and every request still running.
  nucleo::Relogio* relogio;
  std::shared_ptr<QNetworkAccessManager> cliente;
};

namespace {

// Parameters are taken by value because a coroutine outlives the call expression; references to
// the caller's temporaries would dangle after the first wait.
nucleo::Tarefa<QJsonObject> enviarJson(std::shared_ptr<const Api::Estado> e, QByteArray metodo,
                                       QUrl url, std::optional<QByteArray> corpo) {
  QNetworkRequest req(url);
  // The bearer token goes with a followed redirect: only ever to the service's own origin.
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                   QNetworkRequest::SameOriginRedirectPolicy);
  req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
  // An empty token sends no header at all here, unlike autorizacao() and the uploads, which send
  // "Bearer " regardless.
  if (!e->token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + e->token.toUtf8());
  QNetworkReply* r = nullptr;
  // GET ignores corpo. PATCH and DELETE take the custom request path, the latter because Qt's own
  // delete call carries no body.
  if (metodo == "GET")
    r = e->cliente->get(req);
  else if (metodo == "POST")
    r = e->cliente->post(req, corpo.value_or(QByteArray()));
  else
    r = e->cliente->sendCustomRequest(req, metodo, corpo.value_or(QByteArray()));
  Dono dono(r);
  // Resumes when the reply finishes, whether it succeeded or not. Nothing is thrown for a network
  // error here; ler tells the cases apart.
  co_await r;
  co_return Api::ler(*r);
}

nucleo::Tarefa<QJsonObject> enviarMultipart(std::shared_ptr<const Api::Estado> e, QUrl url,
                                            QByteArray bytes, QString nomeArquivo) {
  auto* partes = new QHttpMultiPart(QHttpMultiPart::FormDataType);
  QHttpPart arquivo;
  QString nome = nomeArquivo;
  // The name sits inside a quoted string in the header, so a quote would end it early: a"b.png
  // travels as a_b.png.
  nome.replace(QLatin1Char('"'), QLatin1Char('_'));
  arquivo.setHeader(
      QNetworkRequest::ContentDispositionHeader,
      QByteArray(QByteArray("form-data; name=\"file\"; filename=\"") + nome.toUtf8() + '"'));
  arquivo.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
  arquivo.setBody(bytes);
  partes->append(arquivo);

  QNetworkRequest req(url);
  req.setRawHeader("Authorization", "Bearer " + e->token.toUtf8());
  // Set on the request because the client's default, same-origin, would otherwise apply.
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* r = e->cliente->put(req, partes);
  // Qt reads the parts while sending, so they have to live as long as the reply; as its child they
  // are deleted with it.
  partes->setParent(r);
  Dono dono(r);

  // Until the answer's headers arrive; the body may then take as long as it takes.
  bool esgotou = false;
  auto limite = e->relogio->temporizador();
  QObject::connect(r, &QNetworkReply::metaDataChanged, limite.get(), &nucleo::Temporizador::parar);
  // The flag is set directly, while the timer fires, and the abort is queued behind it. So the
  // coroutine finds the cause recorded when it resumes, and the abort does not run inside the
  // timer's signal.
  QObject::connect(limite.get(), &nucleo::Temporizador::disparou, r,
                   [&esgotou] { esgotou = true; });
  QObject::connect(limite.get(), &nucleo::Temporizador::disparou, r, &QNetworkReply::abort,
                   Qt::QueuedConnection);
  limite->iniciar(kEsperaCabecalhos);
  co_await r;
  // A reply can fail before any headers arrive, in which case the timer is still running at this
  // point.
  limite->parar();
  limite.release()->deleteLater();
  // Tested before ler, which would see an aborted reply without a status and report it as a
  // transport error.
  if (esgotou) throw TempoEsgotado(QStringLiteral("no answer headers within 60 s"));

  // A redirect is never followed for an upload: ler reports it as the failure it is.
  co_return Api::ler(*r);
}

} // namespace

Api::Api(QString base, QString token, nucleo::Relogio* relogio) {
  auto e = std::make_shared<Estado>();
  e->base = std::move(base);
  e->token = std::move(token);
  e->relogio = relogio;
  // Deleted through the event loop: the last request may end inside one of its replies' signals.
  e->cliente = std::shared_ptr<QNetworkAccessManager>(
      new QNetworkAccessManager(), [](QNetworkAccessManager* m) { m->deleteLater(); });
  // Also for the other requesters that borrow this client (attachments).
  e->cliente->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
  // From here on the state is reached only through a pointer to const, so another base or token
  // means another Api.
  estado_ = std::move(e);
}

const QString& Api::base() const {
  return estado_->base;
}

const QString& Api::token() const {
  return estado_->token;
}

std::shared_ptr<QNetworkAccessManager> Api::cliente() const {
  return estado_->cliente;
}

nucleo::Relogio& Api::relogio() const {
  return *estado_->relogio;
}

QByteArray Api::autorizacao() const {
  return "Bearer " + estado_->token.toUtf8();
}

// Joins base and caminho as text, dropping one trailing slash: host/ and /api/x give host/api/x.
// caminho is expected to begin with a slash and to have its variable segments already encoded by
// segmento.
QUrl Api::uri(const QString& caminho, const Consulta& consulta) const {
  QString base = estado_->base;
  if (base.endsWith(QLatin1Char('/'))) base.chop(1);
  QUrl url(base + caminho);
  if (!consulta.isEmpty()) {
    // Encoded by hand so that separators inside values survive: a = 1+1 and b = x&y give
    // a=1%2B1&b=x%26y. The map yields its keys in sorted order, so the same parameters give the
    // same URL.
    QByteArray q;
    for (auto it = consulta.cbegin(); it != consulta.cend(); ++it) {
      if (!q.isEmpty()) q += '&';
      q += QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value());
    }
    // The text is already encoded; strict mode keeps Qt from correcting it as if a person had
    // typed it.
    url.setQuery(QString::fromLatin1(q), QUrl::StrictMode);
  }
  return url;
}

// Like the other short verbs, this is no coroutine itself: the URL is built and estado_ copied
// during the call, so the Api may be a temporary.
nucleo::Tarefa<QJsonObject> Api::get(QString caminho, Consulta consulta) const {
  return enviarJson(estado_, "GET", uri(caminho, consulta), std::nullopt);
}

nucleo::Tarefa<QJsonObject> Api::post(QString caminho, QJsonObject corpo) const {
  return enviarJson(estado_, "POST", uri(caminho), comoJson(corpo));
}

nucleo::Tarefa<QJsonObject> Api::patch(QString caminho, QJsonObject corpo) const {
  return enviarJson(estado_, "PATCH", uri(caminho), comoJson(corpo));
}

nucleo::Tarefa<QJsonObject> Api::delete_(QString caminho, std::optional<QJsonObject> corpo) const {
  return enviarJson(estado_, "DELETE", uri(caminho), comoJson(corpo.value_or(QJsonObject())));
}

nucleo::Tarefa<QJsonObject> Api::enviarImagem(QString caminho, QByteArray bytes,
                                              QString nomeArquivo) const {
  return enviarMultipart(estado_, uri(caminho), std::move(bytes), std::move(nomeArquivo));
}

QJsonObject Api::ler(int status, const QByteArray& tipo, const QByteArray& corpo) {
  // A bare success such as 204 reads as an empty object, while an empty 404 throws with the
  // generic text.
  if (corpo.isEmpty()) {
    if (status < 400) return {};
    throw ErroApi(kNaoConcluiu, status);
  }
  const QString texto = QStringDecoder(codificacao(tipo)).decode(corpo);
  const auto valor = analisar(texto);
  // This comes before the status is judged, so a 502 carrying an HTML page throws RespostaIlegivel
  // and not ErroApi.
  if (!valor) throw RespostaIlegivel(QStringLiteral("answer is not JSON (status %1)").arg(status));
  // A list or a bare number is refused even on success, so an ErroApi can carry status 200.
  if (!valor->isObject()) throw ErroApi(kInesperada, status);
  const QJsonObject o = valor->toObject();
  if (status < 400) return o;
  // Absent, null, blank or not text: the person still gets words.
  const QString m = nucleo::json::texto(o.value(QLatin1String("message")));
  throw ErroApi(m.trimmed().isEmpty() ? kNaoConcluiu : m, status,
                nucleo::json::texto(o.value(QLatin1String("error"))));
}

QJsonObject Api::ler(QNetworkReply& r) {
  const QVariant status = r.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Without a status no HTTP answer arrived, so the reply's own error text is the only detail
  // there is.
  if (!status.isValid()) throw ErroTransporte(r.errorString());
  // A redirect that was not followed (to another origin): the request never reached its
  // answer, whatever the redirect's own body says.
  const int codigo = status.toInt();
  if (codigo >= 300 && codigo < 400) {
    r.readAll();
    throw ErroApi(kNaoConcluiu, codigo);
  }
  return ler(status.toInt(), r.rawHeader("Content-Type"), r.readAll());
}

QString nomeDeEnvio(const QString& caminho) {
  const qsizetype corte =
      std::max(caminho.lastIndexOf(QLatin1Char('/')), caminho.lastIndexOf(QLatin1Char('\\')));
  return caminho.mid(corte + 1);
}

QByteArray disposicaoDeArquivo(const QByteArray& parte, const QString& nome) {
  QString limpo;
  limpo.reserve(nome.size());
  bool ascii = true;
  for (const QChar c : nome) {
    const char16_t u = c.unicode();
    // Line breaks and controls (C0, DEL, C1, and the Unicode line and paragraph separators).
    if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029) continue;
    // Characters outside the basic plane arrive as two surrogate units. Both are above 0x80 and
    // pass the filter, so the pair stays together and marks the name as non-ASCII.
    if (u >= 0x80) ascii = false;
    limpo.append(c);
  }
  QByteArray aspas;
  const QByteArray utf8 = limpo.toUtf8();
  // Escaping byte by byte cannot split a character, because the bytes of a multi-byte UTF-8
  // sequence are all 0x80 or above and never equal a quote or a backslash.
  for (const char c : utf8) {
    if (c == '"' || c == '\\') aspas += '\\';
    aspas += c;
  }
  QByteArray d = "form-data; name=\"" + parte + "\"; filename=\"" + aspas + '"';
  // For ação.txt this adds filename*=UTF-8''a%C3%A7%C3%A3o.txt after the plain form.
  if (!ascii) d += "; filename*=UTF-8''" + QUrl::toPercentEncoding(limpo);
  return d;
}

namespace {

const QString kSelecionar = QStringLiteral("Não foi possível selecionar o arquivo.");
const QString kDestinoInvalido = QStringLiteral("Destino de envio inválido.");
const QString kIndisponivel = QStringLiteral("Arquivo indisponível.");
constexpr nucleo::Milis kOciosoEnvio = 180s;
// Holds until the status arrives; from then on kOciosoBaixa applies and starts again with each
// arrival of data.
constexpr nucleo::Milis kEsperaBaixa = 30s;
constexpr nucleo::Milis kOciosoBaixa = 45s;
// What the reply may hold unread while the disk catches up.
constexpr qint64 kBufferBaixa = 1024 * 1024;

// A reply ended early (an exception, a time limit) stops and goes; one that finished just goes.
// Its signals stop reaching the coroutine's frame first.
struct Transmissao {
  QNetworkReply* r;
  explicit Transmissao(QNetworkReply* resposta) : r(resposta) {}
  Transmissao(const Transmissao&) = delete;
  Transmissao& operator=(const Transmissao&) = delete;
  ~Transmissao() {
    // abort() emits signals at once, and the handlers capture locals of a coroutine that is
    // already being torn down.
    QObject::disconnect(r, nullptr, nullptr, nullptr);
    if (r->isRunning()) r->abort();
    r->deleteLater();
  }
};

// Declared after Transmissao in both transfers, so it is destroyed first and the timer is stopped
// before the reply it would abort goes away.
struct Limite {
  std::unique_ptr<nucleo::Temporizador> t;
  explicit Limite(nucleo::Relogio& relogio) : t(relogio.temporizador()) {}
  Limite(const Limite&) = delete;
  Limite& operator=(const Limite&) = delete;
  ~Limite() {
    // We may end inside the timer's own signal: let the event loop delete it.
    t->parar();
    t.release()->deleteLater();
  }
};

// An empty, "." or ".." conversation throws from segmento, before a request exists.
QString caminhoDaConversa(bool modoReuniao, const QString& conversa) {
  return (modoReuniao ? QStringLiteral("/api/meetings/") : QStringLiteral("/api/channels/")) +
         segmento(conversa);
}

// nome goes into the header unescaped, so it has to be a literal without quotes.
QHttpPart campoDeTexto(const QByteArray& nome, const QString& valor) {
  QHttpPart p;
  p.setHeader(QNetworkRequest::ContentDispositionHeader,
              QByteArray("form-data; name=\"" + nome + '"'));
  p.setBody(valor.toUtf8());
  return p;
}

// The part's own file, closed and removed unless the copy was completed and kept.
struct Parcial {
  QFile arquivo;
  bool manter = false;
  explicit Parcial(const QString& caminho) : arquivo(caminho) {}
  ~Parcial() {
    // Closed before the removal because Windows does not normally delete a file that is still
    // open.
    if (arquivo.isOpen()) arquivo.close();
    if (!manter) QFile::remove(arquivo.fileName());
  }
};

// Flushes to the disk, so a crash after the rename never leaves an empty file in its place.
bool gravarNoDisco(QFile& f) {
  // flush hands Qt's buffer to the system and the call below hands the system's buffers to the
  // device; one without the other leaves data in memory.
  if (!f.flush()) return false;
#ifdef Q_OS_WIN
  return _commit(f.handle()) == 0;
#else
  return ::fsync(f.handle()) == 0;
#endif
}

// destino takes parte's place in one step, replacing what was there.
bool substituirArquivo(const QString& parte, const QString& destino) {
#ifdef Q_OS_WIN
  // utf16() points into the string itself, so both converted paths are kept in named variables
  // until the call returns.
  const QString de = QDir::toNativeSeparators(parte);
  const QString para = QDir::toNativeSeparators(destino);
  return plataforma::windows::substituir(reinterpret_cast<const wchar_t*>(de.utf16()),
                                         reinterpret_cast<const wchar_t*>(para.utf16()));
#else
  // The system call is used because QFile::rename refuses an existing target. It replaces in one
  // step only within one file system, which holds because parte is destino plus a suffix.
  return ::rename(QFile::encodeName(parte).constData(), QFile::encodeName(destino).constData()) ==
         0;
#endif
}

} // namespace

nucleo::Tarefa<QJsonObject> Api::enviarArquivos(QString conversa, QString texto,
                                                QStringList arquivos, QString idCliente,
                                                bool modoReuniao, Progresso progresso) const {
  // The Api may be gone once the coroutine has waited, so after uri below only e is used, not
  // this.
  const std::shared_ptr<const Estado> e = estado_;
  const QUrl url = uri(caminhoDaConversa(modoReuniao, conversa) + QStringLiteral("/messages"));

  // Owned here until the request exists, so a throw in the loop frees the parts together with the
  // files already opened, which are their children.
  auto partes = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
  partes->append(campoDeTexto("body", texto.trimmed()));
  partes->append(campoDeTexto("client_id", idCliente));
  for (const QString& caminho : arquivos) {
    // Read from disk as the request goes; never whole in memory.
    auto* f = new QFile(caminho, partes.get());
    // A sequential device such as a pipe has no size to announce in the part's Content-Length.
    if (!f->open(QIODevice::ReadOnly) || f->isSequential()) throw ErroApi(kSelecionar, 400);
    QHttpPart p;
    p.setHeader(QNetworkRequest::ContentDispositionHeader,
                disposicaoDeArquivo("files", nomeDeEnvio(caminho)));
    p.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
    p.setHeader(QNetworkRequest::ContentLengthHeader, f->size());
    p.setBodyDevice(f);
    partes->append(p);
  }

  QNetworkRequest req(url);
  req.setRawHeader("Authorization", "Bearer " + e->token.toUtf8());
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* r = e->cliente->post(req, partes.get());
  // The pointer is released only after post has taken the parts; from then on they and their open
  // files are deleted with the reply.
  partes.release()->setParent(r);
  Transmissao dono(r);

  // A slow line that still moves is fine: only 180 s without a byte either way ends it.
  Limite limite(*e->relogio);
  bool esgotou = false;
  auto* t = limite.t.get();
  // The flag has to be set before abort(), which finishes the reply at once and may resume the
  // coroutine before it returns.
  QObject::connect(t, &nucleo::Temporizador::disparou, r, [&esgotou, r] {
    esgotou = true;
    r->abort();
  });
  // Progress in either direction restarts the whole 180 s, so the time waiting for the answer
  // after the last byte sent counts as idle too.
  QObject::connect(r, &QNetworkReply::uploadProgress, t,
                   [t, &progresso](qint64 enviados, qint64 total) {
                     t->iniciar(kOciosoEnvio);
                     if (progresso) progresso(enviados, total);
                   });
  QObject::connect(r, &QNetworkReply::downloadProgress, t, [t] { t->iniciar(kOciosoEnvio); });
  t->iniciar(kOciosoEnvio);
  co_await r;
  if (esgotou) throw TempoEsgotado(QStringLiteral("upload idle for 180 s"));

  const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Caught ahead of ler, which would throw the same status with the generic message.
  if (status.isValid() && status.toInt() >= 300 && status.toInt() < 400) {
    r->readAll();
    throw ErroApi(kDestinoInvalido, status.toInt());
  }
  co_return Api::ler(*r);
}

nucleo::Tarefa<> Api::baixarArquivo(QString conversa, QString idAnexo, QString destino,
                                    bool modoReuniao, std::optional<qint64> tamanho,
                                    Progresso progresso) const {
  const std::shared_ptr<const Estado> e = estado_;
  const QUrl url = uri(caminhoDaConversa(modoReuniao, conversa) + QStringLiteral("/attachments/") +
                       segmento(idAnexo));
  if (destino.isEmpty()) throw ErroApi(kNaoConcluiu, 400);

  QNetworkRequest req(url);
  req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
  if (!e->token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + e->token.toUtf8());
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // The file as sent: a compressed answer would change what the size limit counts.
  req.setRawHeader("Accept-Encoding", "identity");
  QNetworkReply* r = e->cliente->get(req);
  // With 1 MiB unread Qt stops taking data from the socket, so a large file is not gathered in
  // memory.
  r->setReadBufferSize(kBufferBaixa);
  Transmissao dono(r);

  // At 1700000000123 ms with 45 drawn, a.pdf is written to a.pdf.1700000000123045.part, in the
  // same folder as its final name.
  const QString nomeParte =
      destino + QLatin1Char('.') +
      // The clock counts milliseconds; the microseconds are drawn, so two saves of one name in
      // the same millisecond still get files of their own.
      QString::number(e->relogio->agora().toMSecsSinceEpoch() * 1000 +
                      QRandomGenerator::global()->bounded(1000)) +
      QStringLiteral(".part");
  // Only names the file; it is created once a 200 arrives. Every exit before manter is set removes
  // it.
  Parcial parte(nomeParte);

  // Exceptions must not pass through Qt's signal delivery, so the handlers leave their reason here
  // and the switch after the wait throws it.
  enum class Falha { nenhuma, tempo, disco, excesso };
  Falha falha = Falha::nenhuma;
  int codigo = 0;
  qint64 recebidos = 0;
  // The most bytes accepted: first the caller's size, then the answer's Content-Length when it is
  // no larger. Empty means no limit.
  std::optional<qint64> anunciado = tamanho;

  Limite limite(*e->relogio);
  auto* t = limite.t.get();
  // The first reason wins, since handlers can still run before the queued abort does. Queuing also
  // keeps the coroutine from resuming inside the handler that called this.
  const auto parar = [r, &falha](Falha f) {
    if (falha == Falha::nenhuma) falha = f;
    QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
  };
  QObject::connect(t, &nucleo::Temporizador::disparou, r, [&parar] { parar(Falha::tempo); });
  QObject::connect(r, &QNetworkReply::metaDataChanged, r, [&] {
    // The signal can come more than once for a reply; only the first valid status counts, and 0
    // means none yet.
    if (codigo != 0) return;
    const QVariant s = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!s.isValid()) return;
    codigo = s.toInt();
    t->iniciar(kOciosoBaixa);
    if (codigo != 200) return;
    const QVariant n = r->header(QNetworkRequest::ContentLengthHeader);
    if (n.isValid()) {
      const qint64 c = n.toLongLong();
      // With tamanho 1000, an announced 1200 stops here before a file is created, while 800 is
      // accepted and becomes the new limit.
      if (anunciado && c > *anunciado) return parar(Falha::excesso);
      anunciado = c;
    }
    if (!parte.arquivo.open(QIODevice::WriteOnly | QIODevice::NewOnly)) parar(Falha::disco);
  });
  QObject::connect(r, &QNetworkReply::readyRead, r, [&] {
    t->iniciar(kOciosoBaixa);
    if (falha != Falha::nenhuma) return;
    if (codigo != 200) {
      // Read and thrown away: a refusal's body is not the file.
      r->skip(r->bytesAvailable());
      return;
    }
    QByteArray bloco = r->read(r->bytesAvailable());
    // Counted before it is written: with a limit of 1000 and 900 received, a block of 200 makes
    // 1100 and none of it reaches the disk.
    recebidos += bloco.size();
    if (anunciado && recebidos > *anunciado) return parar(Falha::excesso);
    if (!parte.arquivo.isOpen() || parte.arquivo.write(bloco) != bloco.size())
      return parar(Falha::disco);
    if (progresso) progresso(recebidos, anunciado.value_or(-1));
  });
  t->iniciar(kEsperaBaixa);
  co_await r;

  // Looked at first, because an abort of our own also leaves an error on the reply that would hide
  // the reason. The 502 and 507 are assigned here, not received from the service.
  switch (falha) {
    case Falha::tempo:
      throw TempoEsgotado(QStringLiteral("download idle"));
    case Falha::excesso:
      throw ErroApi(kNaoConcluiu, 502);
    case Falha::disco:
      throw ErroApi(kNaoConcluiu, 507);
    case Falha::nenhuma:
      break;
  }
  if (codigo == 0) throw ErroTransporte(r->errorString());
  // Ahead of the error() test, since Qt also sets an error for statuses such as 404, which would
  // then pass for a transport failure.
  if (codigo != 200) throw ErroApi(kIndisponivel, codigo);
  // Cut before the end (a dropped connection, a body shorter than announced).
  if (r->error() != QNetworkReply::NoError) throw ErroTransporte(r->errorString());
  // Bytes that no readyRead handed over before the end; they count against the same limit.
  const QByteArray resto = r->readAll();
  recebidos += resto.size();
  if (anunciado && recebidos > *anunciado) throw ErroApi(kNaoConcluiu, 502);
  if (!parte.arquivo.isOpen() && !parte.arquivo.open(QIODevice::WriteOnly | QIODevice::NewOnly))
    throw ErroApi(kNaoConcluiu, 507);
  if (parte.arquivo.write(resto) != resto.size() || !gravarNoDisco(parte.arquivo))
    throw ErroApi(kNaoConcluiu, 507);
  parte.arquivo.close();
#ifdef Q_OS_WIN
  // Marked before it takes the final name, so the file never shows unmarked.
  const QString nativo = QDir::toNativeSeparators(nomeParte);
  // adjusted leaves scheme, host and port, so the mark names the origin without the conversation
  // or attachment ids.
  plataforma::windows::marcarDaInternet(reinterpret_cast<const wchar_t*>(nativo.utf16()),
                                        url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery |
                                                     QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                                            .toString()
                                            .toLatin1()
                                            .constData());
#endif
  if (!substituirArquivo(nomeParte, destino)) throw ErroApi(kNaoConcluiu, 507);
  // The temporary name no longer exists after the rename, so the destructor has nothing to remove.
  parte.manter = true;
  // A last report with both numbers equal, so a transfer whose length was never announced also
  // reaches its end.
  if (progresso) progresso(recebidos, recebidos);
}
