#pragma once
// What one HTTP request and its answer look like, for the service and for the scripted test
// server of the client's tests, and the error every service handler throws to refuse a
// request. Refusals always reach the client as a JSON object with a Portuguese "message" and a
// machine-readable "error".
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace servico {

class ErroHttp : public std::runtime_error {
public:
  ErroHttp(int status, QString erro, QString mensagem)
      : std::runtime_error("http"),
        status(status),
        erro(std::move(erro)),
        mensagem(std::move(mensagem)) {}
  int status;
  QString erro;
  QString mensagem;
};

struct Parte {
  QByteArray nome;
  QByteArray arquivo; // empty for plain fields
  QByteArray tipo;
  QByteArray dados;
  QByteArray disposicao; // the Content-Disposition value as sent (for filename*)
};

// A multipart/form-data body split into its parts; `completo` is false when the closing
// boundary never came or the type names no boundary (the parts read until then are kept).
struct Multipart {
  QList<Parte> partes;
  bool completo = false;
};
Multipart separarMultipart(const QByteArray& tipo, const QByteArray& corpo);

struct Pedido {
  QByteArray metodo;
  QString caminho;           // decoded
  QString caminhoCodificado; // as it was sent, percent-encoding kept
  QStringList segmentos;     // the path split at "/", decoded, without empty pieces
  QUrlQuery consulta;
  QHash<QByteArray, QByteArray> cabecalhos; // names in lower case
  QByteArray corpo;
  QString endereco; // the client's IP address

  QByteArray cabecalho(const QByteArray& nome) const { return cabecalhos.value(nome.toLower()); }
  // The body as a JSON object; an empty body counts as {}. Anything else is refused with 400.
  QJsonObject json() const;
  // A multipart/form-data body, split; refused with 400 when it is not one.
  QList<Parte> partes() const;
  // An application/x-www-form-urlencoded body (HTML forms).
  QUrlQuery formulario() const;
  // The query or form value, "" when absent.
  QString parametro(const QString& nome) const;
};

struct Resposta;

// Slow work an answer waits for (a password hash): `trabalho` runs on a worker thread and
// touches only what it captured by value; `depois` runs back on the event thread with its
// result and makes the answer (it may throw ErroHttp like any handler).
struct Adiamento {
  std::function<QVariant()> trabalho;
  std::function<Resposta(const QVariant&)> depois;
};

struct Resposta {
  int status = 200;
  QByteArray tipo;
  QByteArray corpo;
  QList<QPair<QByteArray, QByteArray>> cabecalhos;
  std::shared_ptr<Adiamento> adiamento; // set: the real answer comes later

  static Resposta adiar(std::function<QVariant()> trabalho,
                        std::function<Resposta(const QVariant&)> depois);

  static Resposta json(const QJsonObject& corpo, int status = 200);
  static Resposta erro(int status, const QString& erro, const QString& mensagem);
  static Resposta html(const QString& pagina, int status = 200);
  static Resposta redirecionar(const QByteArray& destino);
  static Resposta binario(const QByteArray& dados, const QByteArray& tipo);

  // The whole HTTP/1.1 answer as it goes on the wire; `semCorpo` for HEAD (the length stays
  // that of the body), `fechar` when the connection ends after it.
  QByteArray serializar(bool semCorpo = false, bool fechar = false) const;
};

// Strict readers for request bodies: a field of the wrong type is refused, never coerced.
namespace campo {
// The text of a field that must be present (absent or null: 400 with `faltando`).
QString texto(const QJsonObject& o, const QString& nome, const QString& faltando);
// The text of an optional field: absent or null give nothing.
std::optional<QString> textoOpcional(const QJsonObject& o, const QString& nome);
// A boolean that may be absent (then `padrao`).
bool booleano(const QJsonObject& o, const QString& nome, bool padrao);
} // namespace campo

// Escapes text for HTML element content and quoted attribute values.
QString escaparHtml(const QString& texto);

// The common refusals.
[[noreturn]] void recusar(int status, const QString& erro, const QString& mensagem);

} // namespace servico
