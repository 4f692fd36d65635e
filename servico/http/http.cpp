/*
 * Turns request bodies into values the handlers can use and builds the answers that go back. A
 * handler reads a Pedido through json, partes, formulario or parametro, and input that json or
 * partes cannot accept leaves by way of recusar, which throws ErroHttp rather than returning. The
 * Resposta factories set status, headers and body as the kind of answer needs, and serializar
 * later turns that into bytes, adding the length and the closing notice. html takes its page as it
 * is, so plain text has to pass through escaparHtml before it is put in one.
 */
#include "http/http.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

namespace servico {

namespace {

// An unlisted status still gives a valid status line, with "Status" as its reason; clients go by
// the number.
QByteArray razao(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 408:
      return "Request Timeout";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// A parameter of a header value such as `multipart/form-data; boundary="x"`.
QByteArray parametroDoCabecalho(const QByteArray& valor, const QByteArray& nome) {
  for (QByteArray parte : valor.split(';')) {
    parte = parte.trimmed();
    // nome must be passed in lower case. The "=" is part of the match, so "filename" does not pick
    // up "filename*=", and startsWith keeps "name" from matching "filename=". The value itself is
    // cut from the untouched text, because a boundary is case-sensitive.
    if (parte.toLower().startsWith(QByteArray(nome + '='))) {
      QByteArray v = parte.mid(nome.size() + 1);
      if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"')) v = v.mid(1, v.size() - 2);
      return v;
    }
  }
  return {};
}

QString nomeDoCampo(const QString& nome) {
  return QStringLiteral("\"") + nome + QStringLiteral("\"");
}

} // namespace

void recusar(int status, const QString& erro, const QString& mensagem) {
  throw ErroHttp(status, erro, mensagem);
}

QJsonObject Pedido::json() const {
  if (corpo.trimmed().isEmpty()) return {};
  QJsonParseError falha{};
  const QJsonDocument doc = QJsonDocument::fromJson(corpo, &falha);
  if (falha.error != QJsonParseError::NoError)
    recusar(400, QStringLiteral("invalid_json"),
            QStringLiteral("O corpo da requisição não é um JSON válido."));
  if (!doc.isObject())
    recusar(400, QStringLiteral("invalid_json"),
            QStringLiteral("O corpo da requisição deve ser um objeto JSON."));
  return doc.object();
}

// Walks from boundary to boundary. With boundary X and the body "--X\r\nA: b\r\n\r\nhi\r\n--X--",
// pos goes to 3 and then 5, the part's headers end at 9, the next boundary is found at 15, and
// dados is the 2 bytes from 13, "hi". pos then moves to 17 and past the mark to 20, where "--"
// ends the body and sets completo.
Multipart separarMultipart(const QByteArray& tipo, const QByteArray& corpo) {
  Multipart saida;
  const QByteArray fronteira = parametroDoCabecalho(tipo, "boundary");
  if (fronteira.isEmpty()) return saida;
  const QByteArray marca = "--" + fronteira;
  // The CRLF before a boundary belongs to the boundary, not to the data, so a file keeps its own
  // final line break if it has one.
  const QByteArray separador = "\r\n" + marca;
  qsizetype pos = corpo.indexOf(marca);
  while (pos >= 0) {
    pos += marca.size();
    if (corpo.mid(pos, 2) == "--") {
      saida.completo = true;
      break;
    }
    if (corpo.mid(pos, 2) != "\r\n") break;
    pos += 2;
    const qsizetype fimCabecalhos = corpo.indexOf("\r\n\r\n", pos);
    if (fimCabecalhos < 0) break;
    const qsizetype proxima = corpo.indexOf(separador, fimCabecalhos + 4);
    // A part with no boundary after it is cut off and is dropped; completo stays false.
    if (proxima < 0) break;
    Parte p;
    for (const QByteArray& linha : corpo.mid(pos, fimCabecalhos - pos).split('\n')) {
      const QByteArray l = linha.trimmed();
      const qsizetype doisPontos = l.indexOf(':');
      if (doisPontos < 0) continue;
      const QByteArray nome = l.left(doisPontos).trimmed().toLower();
      const QByteArray valor = l.mid(doisPontos + 1).trimmed();
      if (nome == "content-disposition") {
        p.nome = parametroDoCabecalho(valor, "name");
        p.arquivo = parametroDoCabecalho(valor, "filename");
        p.disposicao = valor;
      } else if (nome == "content-type") {
        p.tipo = valor;
      }
    }
    p.dados = corpo.mid(fimCabecalhos + 4, proxima - fimCabecalhos - 4);
    saida.partes.append(p);
    pos = proxima + 2;
  }
  return saida;
}

QList<Parte> Pedido::partes() const {
  const QByteArray tipo = cabecalho("content-type");
  if (!tipo.toLower().startsWith("multipart/form-data") ||
      parametroDoCabecalho(tipo, "boundary").isEmpty())
    recusar(400, QStringLiteral("invalid_multipart"),
            QStringLiteral("Envie o arquivo como formulário multipart."));
  Multipart m = separarMultipart(tipo, corpo);
  // Parts read before the cut are not passed on: a truncated upload is refused as a whole.
  if (!m.completo)
    recusar(400, QStringLiteral("invalid_multipart"),
            QStringLiteral("O formulário enviado está incompleto."));
  return m.partes;
}

QUrlQuery Pedido::formulario() const {
  // Forms encode blanks as "+"; a literal "+" arrives as %2B.
  QByteArray texto = corpo;
  // "a+b%2Bc" becomes "a%20b%2Bc" and decodes to "a b+c"; QUrlQuery itself leaves "+" as it is.
  texto.replace('+', "%20");
  return QUrlQuery(QString::fromUtf8(texto));
}

QString Pedido::parametro(const QString& nome) const {
  // The query wins over the form, even with an empty value. The form is looked at for POST
  // requests of the urlencoded type.
  if (consulta.hasQueryItem(nome)) return consulta.queryItemValue(nome, QUrl::FullyDecoded);
  if (metodo == "POST" &&
      cabecalho("content-type").toLower().startsWith("application/x-www-form-urlencoded")) {
    const QUrlQuery f = formulario();
    if (f.hasQueryItem(nome)) return f.queryItemValue(nome, QUrl::FullyDecoded);
  }
  return {};
}

Resposta Resposta::json(const QJsonObject& corpo, int status) {
  Resposta r;
  r.status = status;
  r.tipo = "application/json; charset=utf-8";
  r.corpo = QJsonDocument(corpo).toJson(QJsonDocument::Compact);
  r.cabecalhos.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
  return r;
}

Resposta Resposta::erro(int status, const QString& erro, const QString& mensagem) {
  return json(QJsonObject{{QStringLiteral("message"), mensagem}, {QStringLiteral("error"), erro}},
              status);
}

Resposta Resposta::html(const QString& pagina, int status) {
  Resposta r;
  r.status = status;
  r.tipo = "text/html; charset=utf-8";
  r.corpo = pagina.toUtf8();
  r.cabecalhos.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
  // Pages carry codes in their links: no scripts, no framing, no referrer.
  r.cabecalhos.append(
      qMakePair(QByteArray("Content-Security-Policy"),
                QByteArray("default-src 'none'; style-src 'unsafe-inline'; "
                           "form-action 'self' http://127.0.0.1:*; frame-ancestors 'none'")));
  r.cabecalhos.append(qMakePair(QByteArray("X-Frame-Options"), QByteArray("DENY")));
  r.cabecalhos.append(qMakePair(QByteArray("Referrer-Policy"), QByteArray("no-referrer")));
  return r;
}

// tipo and corpo stay empty, so serializar writes no Content-Type and a length of 0.
Resposta Resposta::redirecionar(const QByteArray& destino) {
  Resposta r;
  r.status = 302;
  r.cabecalhos.append(qMakePair(QByteArray("Location"), QByteArray(destino)));
  r.cabecalhos.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
  r.cabecalhos.append(qMakePair(QByteArray("Referrer-Policy"), QByteArray("no-referrer")));
  return r;
}

// The answer may be kept for an hour, but by the client's own cache and not by a shared one.
Resposta Resposta::binario(const QByteArray& dados, const QByteArray& tipo) {
  Resposta r;
  r.tipo = tipo;
  r.corpo = dados;
  r.cabecalhos.append(qMakePair(QByteArray("Cache-Control"), QByteArray("private, max-age=3600")));
  return r;
}

Resposta Resposta::adiar(std::function<QVariant()> trabalho,
                         std::function<Resposta(const QVariant&)> depois) {
  Resposta r;
  // Copies of the answer share this one pair of functions. Conexao::responder does not look at
  // adiamento and would send an empty 200, so the host has to run the work and send what depois
  // returns.
  r.adiamento = std::make_shared<Adiamento>(Adiamento{std::move(trabalho), std::move(depois)});
  return r;
}

QByteArray Resposta::serializar(bool semCorpo, bool fechar) const {
  QByteArray saida = "HTTP/1.1 " + QByteArray::number(status) + ' ' + razao(status) + "\r\n";
  if (!tipo.isEmpty()) saida += "Content-Type: " + tipo + "\r\n";
  saida += "X-Content-Type-Options: nosniff\r\n";
  for (const auto& [nome, valor] : cabecalhos) saida += nome + ": " + valor + "\r\n";
  if (fechar) saida += "Connection: close\r\n";
  // The length is written even when the body is held back, and the client needs it on a kept-alive
  // connection to find where the next answer starts.
  saida += "Content-Length: " + QByteArray::number(corpo.size()) + "\r\n\r\n";
  if (!semCorpo) saida += corpo;
  return saida;
}

namespace campo {

QString texto(const QJsonObject& o, const QString& nome, const QString& faltando) {
  const std::optional<QString> v = textoOpcional(o, nome);
  // A wrong type has already been refused by textoOpcional; an empty text counts as present.
  if (!v) recusar(400, QStringLiteral("missing_field"), faltando);
  return *v;
}

std::optional<QString> textoOpcional(const QJsonObject& o, const QString& nome) {
  const QJsonValue v = o.value(nome);
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  if (!v.isString())
    recusar(400, QStringLiteral("invalid_field"),
            QStringLiteral("O campo ") + nomeDoCampo(nome) + QStringLiteral(" deve ser um texto."));
  return v.toString();
}

bool booleano(const QJsonObject& o, const QString& nome, bool padrao) {
  const QJsonValue v = o.value(nome);
  if (v.isUndefined() || v.isNull()) return padrao;
  // 1 and "true" are refused too; just absent or null give padrao.
  if (!v.isBool())
    recusar(400, QStringLiteral("invalid_field"),
            QStringLiteral("O campo ") + nomeDoCampo(nome) +
                QStringLiteral(" deve ser verdadeiro ou falso."));
  return v.toBool();
}

} // namespace campo

QString escaparHtml(const QString& texto) {
  QString saida;
  saida.reserve(texto.size() + 16);
  // One pass over the input, so the "&" of an entity just written is not escaped again: "a<b&c"
  // gives "a&lt;b&amp;c".
  for (const QChar c : texto) {
    switch (c.unicode()) {
      case '&':
        saida += QLatin1String("&amp;");
        break;
      case '<':
        saida += QLatin1String("&lt;");
        break;
      case '>':
        saida += QLatin1String("&gt;");
        break;
      case '"':
        saida += QLatin1String("&quot;");
        break;
      case '\'':
        saida += QLatin1String("&#39;");
        break;
      default:
        saida += c;
    }
  }
  return saida;
}

} // namespace servico
