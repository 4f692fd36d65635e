/*
 * Drives the service from outside, as a child process, and speaks to it over HTTP, WebSocket and
 * bare TCP. A test calls iniciar first, since the port in each address is known only from the line
 * the program prints when ready. The waits mostly go through QTest::qWaitFor, which keeps the
 * event loop running so that process output, replies and frames arrive through their signals
 * meanwhile. Output is gathered into members that the waiting methods search, so a line printed
 * before the wait began is still found.
 */
#include "referencia/apoio_servico.h"

#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include <csignal>

namespace apoio {

Servico::Servico(QString banco) : banco_(std::move(banco)) {
  // The temporary folder lives as long as this object, so stopping and starting again keeps the
  // same database.
  if (banco_.isEmpty()) {
    pasta_ = std::make_unique<QTemporaryDir>();
    banco_ = pasta_->filePath("servico.db");
  }
  QObject::connect(&processo_, &QProcess::readyReadStandardOutput, [this] { lerSaida(); });
  QObject::connect(&processo_, &QProcess::readyReadStandardError,
                   [this] { erros_ += processo_.readAllStandardError(); });
}

Servico::~Servico() {
  // The child must be gone before the members are destroyed, since pasta_ removes the folder that
  // holds its database.
  parar();
}

bool Servico::iniciar(const QStringList& extras, const QProcessEnvironment& ambiente) {
  // Lines of an earlier run must go, or the wait below would match the old ready line and take its
  // port.
  saida_.clear();
  erros_.clear();
  linhas_.clear();
  porta_ = 0;
  processo_.setProcessEnvironment(ambiente);
  processo_.start(CORVALE_SERVICO, QStringList{"--porta", "0", "--banco", banco_} + extras);
  if (!processo_.waitForStarted(10000)) return false;
  const QString pronto = esperarLinha("pronto na porta ", 30000);
  if (pronto.isEmpty()) {
    qWarning() << "o serviço não ficou pronto:" << erros_;
    return false;
  }
  // "pronto na porta 41873" gives "41873", the part after the last space. If that is not a number
  // the port becomes 0 and the start counts as failed.
  porta_ = static_cast<quint16>(pronto.section(' ', -1).toUInt());
  return porta_ > 0;
}

void Servico::parar() {
  if (processo_.state() == QProcess::NotRunning) return;
  processo_.terminate();
  if (!processo_.waitForFinished(10000)) matar();
}

void Servico::matar() {
  // processId() is 0 when nothing runs, and kill with 0 would signal the test's own process group.
  if (processo_.state() == QProcess::NotRunning) return;
  ::kill(static_cast<pid_t>(processo_.processId()), SIGKILL);
  processo_.waitForFinished(10000);
}

QString Servico::origem() const {
  return QStringLiteral("http://127.0.0.1:%1").arg(porta_);
}

void Servico::lerSaida() {
  saida_ += processo_.readAllStandardOutput();
  qsizetype fim;
  // Only finished lines are taken: "ab\ncd" yields "ab" and keeps "cd" for the next read. Decoding
  // whole lines also keeps a UTF-8 character split between two reads intact.
  while ((fim = saida_.indexOf('\n')) >= 0) {
    linhas_.append(QString::fromUtf8(saida_.left(fim)));
    saida_.remove(0, fim + 1);
  }
}

QStringList Servico::linhas() {
  lerSaida();
  return linhas_;
}

// Searches from the first line of this run, so the same text asked twice finds the same line. The
// lines are checked before the process state, so the last words of a program that has ended are
// still found; an end without a match returns empty at once, without using up ms.
QString Servico::esperarLinha(const QString& contem, int ms) {
  QString achada;
  (void)QTest::qWaitFor(
      [&] {
        for (const QString& l : linhas())
          if (l.contains(contem)) {
            achada = l;
            return true;
          }
        return processo_.state() == QProcess::NotRunning;
      },
      ms);
  return achada;
}

// Searches what stderr has gathered since the start. Unlike esperarLinha, it does not stop early
// when the process ends.
bool Servico::esperarErro(const QString& contem, int ms) {
  return QTest::qWaitFor(
      [&] {
        erros_ += processo_.readAllStandardError();
        return QString::fromUtf8(erros_).contains(contem);
      },
      ms);
}

namespace {

// Takes over the reply and schedules its deletion, so the caller must not use it afterwards. The
// status stays 0 when no HTTP answer came, and a body that is not a JSON object gives an empty
// json.
Resp lerResposta(QNetworkReply* r) {
  (void)QTest::qWaitFor([r] { return r->isFinished(); }, 60000);
  Resp resp;
  resp.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  resp.corpo = r->readAll();
  resp.json = QJsonDocument::fromJson(resp.corpo).object();
  for (const auto& [nome, valor] : r->rawHeaderPairs())
    resp.cabecalhos.insert(nome.toLower(), valor);
  r->deleteLater();
  return resp;
}

} // namespace

Resp Servico::pedir(const QByteArray& metodo, const QString& caminho, const QByteArray& corpo,
                    const QByteArray& token, const QByteArray& tipo) {
  // Whole addresses are accepted because confirmar passes on the link exactly as the service
  // printed it.
  QNetworkRequest req(caminho.startsWith("http") ? QUrl(caminho) : QUrl(origem() + caminho));
  // Redirects are not followed, so a test can check the 3xx status and its headers.
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  if (!tipo.isEmpty()) req.setHeader(QNetworkRequest::ContentTypeHeader, tipo);
  if (!token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + token);
  return lerResposta(rede_.sendCustomRequest(req, metodo, corpo));
}

Resp Servico::json(const QByteArray& metodo, const QString& caminho, const QJsonObject& corpo,
                   const QByteArray& token) {
  return pedir(metodo, caminho, QJsonDocument(corpo).toJson(QJsonDocument::Compact), token);
}

Resp Servico::enviarArquivo(const QString& caminho, const QByteArray& dados,
                            const QByteArray& token, const QByteArray& campo) {
  auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
  QHttpPart parte;
  parte.setHeader(QNetworkRequest::ContentDispositionHeader,
                  "form-data; name=\"" + campo + "\"; filename=\"foto.png\"");
  parte.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
  parte.setBody(dados);
  multi->append(parte);
  QNetworkRequest req(QUrl(origem() + caminho));
  req.setRawHeader("Authorization", "Bearer " + token);
  QNetworkReply* r = rede_.put(req, multi);
  // The body is read while the request is being sent, so it has to live until then; as a child of
  // the reply it is freed along with it.
  multi->setParent(r);
  return lerResposta(r);
}

Resp Servico::formulario(const QString& caminho, const QList<QPair<QString, QString>>& campos) {
  QByteArray corpo;
  for (const auto& [nome, valor] : campos) {
    if (!corpo.isEmpty()) corpo += '&';
    // Names and values are encoded before joining, so a '&' or '=' inside them cannot be taken for
    // a separator: "a&b" becomes "a%26b".
    corpo += QUrl::toPercentEncoding(nome) + '=' + QUrl::toPercentEncoding(valor);
  }
  return pedir("POST", caminho, corpo, {}, "application/x-www-form-urlencoded");
}

// Returns without waiting, so several requests can be under way at once. Hand each reply to
// terminar, which waits for it and releases it.
QNetworkReply* Servico::comecar(const QByteArray& metodo, const QString& caminho,
                                const QJsonObject& corpo, const QByteArray& token) {
  QNetworkRequest req(QUrl(origem() + caminho));
  req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  if (!token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + token);
  return rede_.sendCustomRequest(req, metodo, QJsonDocument(corpo).toJson(QJsonDocument::Compact));
}

Resp Servico::terminar(QNetworkReply* r) {
  return lerResposta(r);
}

QJsonObject Servico::registrar(const QString& nome, const QString& email, bool soConta,
                               const QString& convite) {
  QJsonObject corpo{
      {"name", nome}, {"email", email}, {"password", "senha-boa-123"}, {"account_only", soConta}};
  if (!convite.isEmpty()) corpo.insert("invite", convite);
  const Resp r = json("POST", "/api/auth/register", corpo);
  // A refusal only warns here; the caller receives the error body and finds no token in it.
  if (r.status != 201) qWarning() << "registro falhou:" << r.status << r.corpo;
  return r.json;
}

bool Servico::confirmar(const QString& email) {
  const QString linha = esperarLinha("Confirmação de e-mail para " + email + ": ");
  if (linha.isEmpty()) return false;
  return pedir("GET", linha.section(": ", 1), {}, {}, {}).status == 200;
}

QByteArray Servico::tokenDe(const QJsonObject& entrada) const {
  return entrada.value("token").toString().toLatin1();
}

QByteArray Servico::entrarDemo(const QString& email) {
  return tokenDe(
      json("POST", "/api/auth/login", {{"email", email}, {"password", "senha-demo"}}).json);
}

Ouvinte::Ouvinte(quint16 porta, const QString& caminho)
    : url_(QStringLiteral("ws://127.0.0.1:%1%2").arg(porta).arg(caminho)) {
  QObject::connect(&ws_, &QWebSocket::textMessageReceived,
                   [this](const QString& t) { recebidos_.append(t); });
  QObject::connect(&ws_, &QWebSocket::disconnected, [this] { fechou_ = true; });
}

bool Ouvinte::conectar() {
  // Cleared so that the same object can connect again after a close. The wait ends on either
  // outcome, and fechou_ tells a refusal from a connection.
  fechou_ = false;
  ws_.open(url_);
  return QTest::qWaitFor(
             [this] { return fechou_ || ws_.state() == QAbstractSocket::ConnectedState; }, 10000) &&
         !fechou_;
}

QString Ouvinte::proximo(int ms) {
  if (!QTest::qWaitFor([this] { return !recebidos_.isEmpty(); }, ms)) return {};
  // Frames queue up in order of arrival and each call removes the oldest, so one that came before
  // the call is not lost.
  return recebidos_.takeFirst();
}

bool Ouvinte::esperarFechar(int ms) {
  return QTest::qWaitFor([this] { return fechou_; }, ms);
}

Bruta::Bruta(quint16 porta, const QHostAddress& de) {
  QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { recebido_ += socket_.readAll(); });
  QObject::connect(&socket_, &QTcpSocket::disconnected, [this] { fechou_ = true; });
  socket_.bind(de);
  socket_.connectToHost(QHostAddress::LocalHost, porta);
  conectou_ = socket_.waitForConnected(10000);
}

void Bruta::enviar(const QByteArray& dados) {
  socket_.write(dados);
  // Pushes the bytes out now, without waiting for the event loop to come round.
  socket_.flush();
}

bool Bruta::esperarFechar(int ms) {
  return QTest::qWaitFor([this] { return fechou_; }, ms);
}

bool Bruta::esperar(const QByteArray& texto, int ms) {
  return QTest::qWaitFor([&] { return recebido_.contains(texto); }, ms);
}

QByteArray Bruta::recebido() {
  recebido_ += socket_.readAll();
  return recebido_;
}

// Does not wait, so call esperar or esperarFechar first. In "HTTP/1.1 404 Not Found" the prefix
// takes 9 characters and the next three are the status.
int Bruta::status() {
  const QByteArray r = recebido();
  if (!r.startsWith("HTTP/1.1 ")) return 0;
  return r.mid(9, 3).toInt();
}

QJsonObject objeto(const QString& texto) {
  return QJsonDocument::fromJson(texto.toUtf8()).object();
}

QStringList sql(const QString& arquivo, const QString& comando, const QVariantList& valores) {
  // Qt keeps connections in a global table by name, and a new name per call keeps them from
  // replacing one another. The inner block destroys the query and the connection object before
  // removeDatabase, which would otherwise warn that the connection is still in use.
  const QString nome = QUuid::createUuid().toString();
  QStringList saida;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", nome);
    db.setDatabaseName(arquivo);
    // The service may hold a lock on the same file, so the statement waits up to 5 seconds for it
    // instead of failing at once.
    db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=5000");
    if (!db.open()) qWarning() << "banco:" << db.lastError().text();
    QSqlQuery q(db);
    q.prepare(comando);
    for (const QVariant& v : valores) q.addBindValue(v);
    if (!q.exec()) qWarning() << "sql:" << q.lastError().text() << comando;
    while (q.next()) saida.append(q.value(0).toString());
    q.finish();
    db.close();
  }
  QSqlDatabase::removeDatabase(nome);
  return saida;
}

} // namespace apoio
