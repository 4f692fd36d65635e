#pragma once
// The client of the service's JSON interface under /api/. An Api is an immutable handle: copies
// share one HTTP client, and a request keeps that client alive until it ends, so dropping the
// session's Api while requests run lets them finish against it.
#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroSignal>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

#include "nucleo/relogio.h"
#include "nucleo/tarefa.h"

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// A failure answer of the service, or a local validation failure raised the same way so that
// one handler shows both. message is meant for the user.
struct ErroApi : std::exception {
  ErroApi(QString message, int status, QString error = QString());
  const char* what() const noexcept override { return utf8_.constData(); }

  QString message;
  int status;
  QString error;

private:
  QByteArray utf8_;
};

// No usable answer came from the service. detalhe is technical and never shown to people:
// callers show their own generic text.
struct FalhaDeComunicacao : std::exception {
  explicit FalhaDeComunicacao(QString detalhe);
  const char* what() const noexcept override { return utf8_.constData(); }

  QString detalhe;

private:
  QByteArray utf8_;
};

// No connection, name resolution, reset, dropped connection.
struct ErroTransporte : FalhaDeComunicacao {
  using FalhaDeComunicacao::FalhaDeComunicacao;
};

// A time limit ran out before the answer.
struct TempoEsgotado : FalhaDeComunicacao {
  using FalhaDeComunicacao::FalhaDeComunicacao;
};

// The answer's body is not JSON.
struct RespostaIlegivel : FalhaDeComunicacao {
  using FalhaDeComunicacao::FalhaDeComunicacao;
};

class Api {
public:
  // Query parameters, text to text; each key and value is URL-encoded.
  using Consulta = QMap<QString, QString>;

  Api(QString base, QString token, nucleo::Relogio* relogio);

  const QString& base() const;
  const QString& token() const;

  nucleo::Tarefa<QJsonObject> get(QString caminho, Consulta consulta = {}) const;
  nucleo::Tarefa<QJsonObject> post(QString caminho, QJsonObject corpo) const;
  nucleo::Tarefa<QJsonObject> patch(QString caminho, QJsonObject corpo) const;
  // DELETE; without a body the empty object "{}" is sent.
  nucleo::Tarefa<QJsonObject> delete_(QString caminho,
                                      std::optional<QJsonObject> corpo = std::nullopt) const;
  // PUT of one multipart file part "file". Redirects are not followed, and the answer's headers
  // must arrive within 60 s.
  nucleo::Tarefa<QJsonObject> enviarImagem(QString caminho, QByteArray bytes,
                                           QString nomeArquivo) const;

  // How far a transfer is: bytes sent or received, and the total (-1 while unknown).
  using Progresso = std::function<void(qint64 feitos, qint64 total)>;

  // A message with files, as one multipart POST to the conversation's messages (the meeting's
  // in meeting mode): "body" (the text, trimmed), "client_id", then one "files" part per path, in
  // order, each streamed from disk. Never follows a redirect (ErroApi with its status and
  // "Destino de envio inválido."); fails with TempoEsgotado after 180 s without a byte sent or
  // received. A file that cannot be read fails with ErroApi 400 "Não foi possível selecionar o
  // arquivo." before anything is sent. Answers the service's object (its "messages" page).
  nucleo::Tarefa<QJsonObject> enviarArquivos(QString conversa, QString texto, QStringList arquivos,
                                             QString idCliente, bool modoReuniao,
                                             Progresso progresso = {}) const;
  // Saves an attachment at destino, replacing a file already there (the person confirmed it):
  // the body is written as it arrives to destino + "." + microseconds + ".part", and only a
  // complete body takes destino's name, in one step. Another status than 200 fails with ErroApi
  // of that status and "Arquivo indisponível."; 30 s without the answer's head or 45 s without
  // data fail with TempoEsgotado; more bytes than announced (by the answer or by tamanho, the
  // attachment's "size") fail with ErroApi 502. Whatever fails, neither file is left behind. On
  // Windows the saved file is marked as coming from the service's origin.
  nucleo::Tarefa<> baixarArquivo(QString conversa, QString idAnexo, QString destino,
                                 bool modoReuniao, std::optional<qint64> tamanho = std::nullopt,
                                 Progresso progresso = {}) const;

  // For the other requesters of the service (attachments): the same URL, client and decoding.
  QUrl uri(const QString& caminho, const Consulta& consulta = {}) const;
  // "Bearer " + token, for requests that send it even when empty.
  QByteArray autorizacao() const;
  std::shared_ptr<QNetworkAccessManager> cliente() const;
  nucleo::Relogio& relogio() const;
  // The decoding every answer goes through: the status, its "content-type" header and body.
  // Throws ErroApi or RespostaIlegivel.
  static QJsonObject ler(int status, const QByteArray& tipo, const QByteArray& corpo);
  // The answer of a finished reply; a reply without an HTTP status throws ErroTransporte, and a
  // redirect left unfollowed (JSON requests follow them only within the service's origin,
  // uploads never) throws ErroApi with its 3xx status.
  static QJsonObject ler(QNetworkReply& resposta);

  struct Estado;

private:
  std::shared_ptr<const Estado> estado_;
};

// One path segment taken from data (an id, a code), percent-encoded whole so that it stays
// one segment: "/", "?", "#", "%" and every other reserved or non-ASCII character are encoded.
// An empty segment, "." or ".." would change the path's shape and is refused with ErroApi 400
// ("." cannot be sent encoded: the URL layer decodes %2E back to a dot).
QString segmento(const QString& valor);

// The name a file travels under: the last component of its path, cut at both "/" and "\".
QString nomeDeEnvio(const QString& caminho);
// The Content-Disposition of one file part named nome: the quoted filename with quotes and
// backslashes escaped and line breaks and other controls dropped (non-ASCII kept in UTF-8, as
// browsers send it), plus filename* (RFC 5987) when the name is not plain ASCII.
QByteArray disposicaoDeArquivo(const QByteArray& parte, const QString& nome);

namespace detalhe {
class Aviso : public QObject {
  Q_OBJECT
Q_SIGNALS:
  void pronto();
};

template <class T>
struct Corrida {
  std::conditional_t<std::is_void_v<T>, std::monostate, std::optional<T>> valor;
  std::exception_ptr erro;
  bool pronto = false;
  Aviso aviso;
};

template <class T>
nucleo::Tarefa<> correr(nucleo::Tarefa<T> tarefa, std::shared_ptr<Corrida<T>> c) {
  try {
    if constexpr (std::is_void_v<T>)
      co_await std::move(tarefa);
    else
      c->valor.emplace(co_await std::move(tarefa));
  } catch (...) {
    c->erro = std::current_exception();
  }
  c->pronto = true;
  Q_EMIT c->aviso.pronto();
}
} // namespace detalhe

// The task's result, or TempoEsgotado when it takes longer than limite (the limits that callers
// put around calls: 12 s, 15 s, 5 s). A late answer is dropped.
template <class T>
nucleo::Tarefa<T> comLimite(nucleo::Relogio* relogio, nucleo::Milis limite,
                            nucleo::Tarefa<T> tarefa) {
  auto c = std::make_shared<detalhe::Corrida<T>>();
  detalhe::correr(std::move(tarefa), c);
  if (!c->pronto) {
    auto t = relogio->temporizador();
    QObject::connect(t.get(), &nucleo::Temporizador::disparou, &c->aviso, &detalhe::Aviso::pronto);
    t->iniciar(limite);
    co_await qCoro(&c->aviso, &detalhe::Aviso::pronto);
    // We may resume inside the timer's own signal: let the event loop delete it.
    t->parar();
    t.release()->deleteLater();
  }
  if (!c->pronto) throw TempoEsgotado(QStringLiteral("time limit"));
  if (c->erro) std::rethrow_exception(c->erro);
  if constexpr (!std::is_void_v<T>) co_return std::move(*c->valor);
}
