#include "api.h"

#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

#include <QCoroNetworkReply>

#include "nucleo/json.h"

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
  const QList<QByteArray> partes = tipo.split(';');
  const QByteArray mime = partes.value(0).trimmed().toLower();
  for (qsizetype i = 1; i < partes.size(); ++i) {
    const QByteArray p = partes[i].trimmed();
    const qsizetype igual = p.indexOf('=');
    if (igual < 0 || p.left(igual).trimmed().toLower() != "charset") continue;
    QByteArray nome = p.mid(igual + 1).trimmed();
    if (nome.size() >= 2 && nome.startsWith('"') && nome.endsWith('"'))
      nome = nome.mid(1, nome.size() - 2);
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
  if (erro.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
    return std::nullopt;
  return doc.array().at(0);
}

QByteArray comoJson(const QJsonObject& o) {
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

QString segmento(const QString& valor) {
  if (valor.isEmpty() || valor == QLatin1String(".") || valor == QLatin1String(".."))
    throw ErroApi(kNaoConcluiu, 400);
  return QString::fromLatin1(QUrl::toPercentEncoding(valor));
}

ErroApi::ErroApi(QString message_, int status_, QString error_)
    : message(std::move(message_)),
      status(status_),
      error(std::move(error_)),
      utf8_(message.toUtf8()) {}

FalhaDeComunicacao::FalhaDeComunicacao(QString detalhe_)
    : detalhe(std::move(detalhe_)), utf8_(detalhe.toUtf8()) {}

struct Api::Estado {
  QString base;
  QString token;
  nucleo::Relogio* relogio;
  std::shared_ptr<QNetworkAccessManager> cliente;
};

namespace {

nucleo::Tarefa<QJsonObject> enviarJson(std::shared_ptr<const Api::Estado> e, QByteArray metodo,
                                       QUrl url, std::optional<QByteArray> corpo) {
  QNetworkRequest req(url);
  // The bearer token goes with a followed redirect: only ever to the service's own origin.
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                   QNetworkRequest::SameOriginRedirectPolicy);
  req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
  if (!e->token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + e->token.toUtf8());
  QNetworkReply* r = nullptr;
  if (metodo == "GET")
    r = e->cliente->get(req);
  else if (metodo == "POST")
    r = e->cliente->post(req, corpo.value_or(QByteArray()));
  else
    r = e->cliente->sendCustomRequest(req, metodo, corpo.value_or(QByteArray()));
  Dono dono(r);
  co_await r;
  co_return Api::ler(*r);
}

nucleo::Tarefa<QJsonObject> enviarMultipart(std::shared_ptr<const Api::Estado> e, QUrl url,
                                            QByteArray bytes, QString nomeArquivo) {
  auto* partes = new QHttpMultiPart(QHttpMultiPart::FormDataType);
  QHttpPart arquivo;
  QString nome = nomeArquivo;
  nome.replace(QLatin1Char('"'), QLatin1Char('_'));
  arquivo.setHeader(
      QNetworkRequest::ContentDispositionHeader,
      QByteArray(QByteArray("form-data; name=\"file\"; filename=\"") + nome.toUtf8() + '"'));
  arquivo.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
  arquivo.setBody(bytes);
  partes->append(arquivo);

  QNetworkRequest req(url);
  req.setRawHeader("Authorization", "Bearer " + e->token.toUtf8());
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* r = e->cliente->put(req, partes);
  partes->setParent(r);
  Dono dono(r);

  // Until the answer's headers arrive; the body may then take as long as it takes.
  bool esgotou = false;
  auto limite = e->relogio->temporizador();
  QObject::connect(r, &QNetworkReply::metaDataChanged, limite.get(), &nucleo::Temporizador::parar);
  QObject::connect(limite.get(), &nucleo::Temporizador::disparou, r,
                   [&esgotou] { esgotou = true; });
  QObject::connect(limite.get(), &nucleo::Temporizador::disparou, r, &QNetworkReply::abort,
                   Qt::QueuedConnection);
  limite->iniciar(kEsperaCabecalhos);
  co_await r;
  limite->parar();
  limite.release()->deleteLater();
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

QUrl Api::uri(const QString& caminho, const Consulta& consulta) const {
  QString base = estado_->base;
  if (base.endsWith(QLatin1Char('/'))) base.chop(1);
  QUrl url(base + caminho);
  if (!consulta.isEmpty()) {
    QByteArray q;
    for (auto it = consulta.cbegin(); it != consulta.cend(); ++it) {
      if (!q.isEmpty()) q += '&';
      q += QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value());
    }
    url.setQuery(QString::fromLatin1(q), QUrl::StrictMode);
  }
  return url;
}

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
  if (corpo.isEmpty()) {
    if (status < 400) return {};
    throw ErroApi(kNaoConcluiu, status);
  }
  const QString texto = QStringDecoder(codificacao(tipo)).decode(corpo);
  const auto valor = analisar(texto);
  if (!valor) throw RespostaIlegivel(QStringLiteral("answer is not JSON (status %1)").arg(status));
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
    if (u >= 0x80) ascii = false;
    limpo.append(c);
  }
  QByteArray aspas;
  const QByteArray utf8 = limpo.toUtf8();
  for (const char c : utf8) {
    if (c == '"' || c == '\\') aspas += '\\';
    aspas += c;
  }
  QByteArray d = "form-data; name=\"" + parte + "\"; filename=\"" + aspas + '"';
  if (!ascii) d += "; filename*=UTF-8''" + QUrl::toPercentEncoding(limpo);
  return d;
}

nucleo::Tarefa<QJsonObject> Api::enviarArquivos(QString, QString, QStringList, QString, bool,
                                                Progresso) const {
  throw ErroApi(kNaoConcluiu, 501);
  co_return {};
}

nucleo::Tarefa<> Api::baixarArquivo(QString, QString, QString, bool, std::optional<qint64>,
                                    Progresso) const {
  throw ErroApi(kNaoConcluiu, 501);
  co_return;
}
