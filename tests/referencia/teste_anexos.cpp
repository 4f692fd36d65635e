// Files attached to messages, their downloads and read marks, against the real service.
#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

#include "referencia/apoio_servico.h"

using apoio::Resp;
using apoio::Servico;

namespace {

// Posts hand-built multipart bodies to a running service, then checks the answers, the downloads
// and the rows and files left behind. A test calls enviar, which joins a text, a client id and the
// files into one request, and reads the result from the JSON answer or straight from the database.
// The service, its database and the tokens are shared by the whole class: initTestCase sets them
// up, init rewrites the company's limits before each test or data row, and cleanup requires the
// process to be still running. Messages pile up from one test to the next, so counts are compared
// with an earlier count or tied to one id.
struct Arquivo {
  QByteArray disposicao; // the Content-Disposition parameters after form-data
  QByteArray dados;
  // No test sets another value, so each file goes out under this type, the .pdf included.
  QByteArray tipo = "application/octet-stream";
};

// The text must not occur inside a file's data, or the part would end there. It begins with four
// dashes of its own, so a delimiter line in the body begins with six.
constexpr char kFronteira[] = "----corvale-teste-fronteira";

// Builds the body by joining bytes in a fixed order: the text, the client id, then the files. File
// data goes in raw, zeros and line breaks included; only the boundary ends a part.
QByteArray multipart(const QString& corpo, const QString& cliente, const QList<Arquivo>& arquivos) {
  QByteArray b;
  const QByteArray f = QByteArray("--") + kFronteira;
  b += f + "\r\nContent-Disposition: form-data; name=\"body\"\r\n\r\n" + corpo.toUtf8() + "\r\n";
  // A null id leaves the part out altogether; an empty one is still sent, as a part with no
  // content.
  if (!cliente.isNull())
    b += f + "\r\nContent-Disposition: form-data; name=\"client_id\"\r\n\r\n" + cliente.toUtf8() +
         "\r\n";
  // disposicao is copied as it stands, so a test can send escapes, a filename* parameter or a path
  // that a well-behaved client would not.
  for (const Arquivo& a : arquivos)
    b += f + "\r\nContent-Disposition: form-data; name=\"files\"; " + a.disposicao +
         "\r\nContent-Type: " + a.tipo + "\r\n\r\n" + a.dados + "\r\n";
  // The two dashes after the boundary mark the end of the whole body; without them the multipart
  // data is incomplete.
  b += f + "--\r\n";
  return b;
}

// The name is put between quotes without escaping. A name that holds a quote or a backslash has to
// be written by hand as an Arquivo, as the rows of nomesHostis_data do.
Arquivo arquivo(const QByteArray& nome, const QByteArray& dados) {
  return {"filename=\"" + nome + '"', dados};
}

// Must name the same boundary as the body, here without the two dashes that multipart puts in
// front of it.
QByteArray tipoMultipart() {
  return QByteArray("multipart/form-data; boundary=") + kFronteira;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data fills
// the table for the slot of the same name.
class TesteServicoAnexos : public QObject {
  Q_OBJECT
  Servico s;
  QString empresa;
  QString dm; // Ana and Bruno's conversation
  QString geral;
  QString diretoria; // managers only
  // ana, bruno and carla belong to the demo company; estranho holds the token of someone
  // registered outside it.
  QByteArray ana, bruno, carla, estranho;
  int serie = 0;

  QByteArray entrar(const QString& email) { return s.entrarDemo(email); }
  // Gives a new id on each call: the counter in decimal, padded with zeros to 32 digits, so the
  // first is 31 zeros and a 1. Ids must differ because a repeated one from the same author is
  // answered with the earlier message, not stored.
  QString cliente() { return QStringLiteral("%1").arg(++serie, 32, 10, QLatin1Char('0')); }
  Resp enviar(const QString& canal, const QByteArray& token, const QList<Arquivo>& arquivos,
              const QString& corpo = "segue", QString id = {}) {
    // Tests for null, not for empty: a caller that leaves the id out gets a fresh one, while an id
    // given as an empty string is sent as it is.
    if (id.isNull()) id = cliente();
    return s.pedir("POST", "/api/channels/" + canal + "/messages", multipart(corpo, id, arquivos),
                   token, tipoMultipart());
  }
  // Reads the last entry of the answer's list. When the answer has no such list, the Qt JSON
  // lookups fall through to an empty string instead of failing, so check the status first.
  static QString idDaMensagem(const Resp& r) {
    return r.json.value("messages").toArray().last().toObject().value("id").toString();
  }
  static const QJsonArray anexos(const Resp& r) {
    return r.json.value("messages").toArray().last().toObject().value("attachments").toArray();
  }
  // Writes behind the back of the running service, so the tests count on it to use the new limits
  // without a restart. The parameters are QVariant so that a row can pass an empty one where the
  // company has no limit.
  void limites(const QVariant& arquivos, const QVariant& bytes, const QVariant& total) {
    apoio::sql(s.banco(),
               "UPDATE empresas SET anexos_arquivos = ?, anexos_bytes = ?, anexos_total = ? "
               "WHERE id = ?",
               {arquivos, bytes, total, empresa});
  }
  qint64 naoLidas(const QByteArray& token, const QString& conversa) {
    const Resp r = s.pedir("GET", "/api/orgs/" + empresa + "/channels", {}, token);
    for (const QJsonValue& d : r.json.value("dms").toArray())
      if (d.toObject().value("id").toString() == conversa)
        return d.toObject().value("unread").toInteger();
    // Not 0, so that a conversation missing from the list cannot pass for one that is fully read.
    return -1;
  }

private Q_SLOTS:
  // When a check fails here, Qt Test runs none of the tests, so they do not start with half of the
  // ids or tokens.
  void initTestCase() {
    QVERIFY(s.iniciar({"--demo"}));
    empresa = apoio::sql(s.banco(), "SELECT id FROM empresas WHERE demo = 1").value(0);
    // Takes the first row found, so it counts on the demo company having a single private
    // conversation in its seed; with a second one, dm could belong to other people.
    dm = apoio::sql(s.banco(), "SELECT id FROM canais WHERE tipo = 'dm' AND empresa_id = ?",
                    {empresa})
             .value(0);
    geral = apoio::sql(s.banco(), "SELECT id FROM canais WHERE nome = 'geral'").value(0);
    diretoria = apoio::sql(s.banco(),
                           "SELECT id FROM canais WHERE acesso = 'gestores' AND "
                           "tipo = 'text'")
                    .value(0);
    // value(0) is an empty string when a query finds no row, so a missing seed row shows up here
    // and not later as a malformed path.
    QVERIFY(!dm.isEmpty() && !geral.isEmpty() && !diretoria.isEmpty());
    ana = entrar("ana@demo.corvale.local");
    bruno = entrar("bruno@demo.corvale.local");
    carla = entrar("carla@demo.corvale.local");
    // Someone of another company altogether.
    estranho = s.tokenDe(s.registrar("Zeca Fora", "zeca@fora.example", false));
    QVERIFY(!ana.isEmpty() && !bruno.isEmpty() && !carla.isEmpty() && !estranho.isEmpty());
  }
  // Runs before each test and each data row, so limits changed by one do not reach the next: 10
  // files, 1 MiB for each, 4 MiB for the set.
  void init() { limites(10, 1024 * 1024, 4 * 1024 * 1024); }
  // Ties a crash of the service to the test that caused it.
  void cleanup() { QCOMPARE(s.processo().state(), QProcess::Running); }

  // Two files in a private conversation: the other person gets them byte for byte; nobody else
  // can tell they exist.
  void doisArquivosNumaConversa() {
    QByteArray binario(300 * 1024, '\0');
    // The product needs 64 bits: for the last index, 307199 * 7919 is 2432708881, beyond a 32-bit
    // int. The bytes run 0, 138, 25 and so on through all values from 0 to 250, so zeros, carriage
    // returns and line feeds all pass through the multipart parser.
    for (int i = 0; i < binario.size(); ++i) binario[i] = char((qint64(i) * 7919) % 251);
    const Resp r = enviar(
        dm, ana, {arquivo("relatório.pdf", "%PDF-1.4 conteúdo"), arquivo("dados.bin", binario)});
    QVERIFY2(r.status == 201, r.corpo.constData());
    const QJsonArray a = anexos(r);
    const auto campo = [&a](int i, const char* k) { return a.at(i).toObject().value(k); };
    QCOMPARE(a.size(), 2);
    QCOMPARE(campo(0, "name").toString(), QString("relatório.pdf"));
    // The part was sent as application/octet-stream, so the listed type is not an echo of the
    // request. The file has both a .pdf name and a %PDF start; this check does not tell which of
    // them decided.
    QCOMPARE(campo(0, "type").toString(), QString("application/pdf"));
    QCOMPARE(campo(1, "size").toInteger(), binario.size());

    const QString caminho = "/api/channels/" + dm + "/attachments/";
    const Resp um = s.pedir("GET", caminho + campo(0, "id").toString(), {}, bruno);
    QCOMPARE(um.status, 200);
    QCOMPARE(um.corpo, QByteArray("%PDF-1.4 conteúdo"));
    // The download keeps to a neutral type and a bare "attachment", even for the file listed as
    // application/pdf, so a browser saves it instead of showing it.
    QCOMPARE(um.cabecalho("content-type"), QByteArray("application/octet-stream"));
    QCOMPARE(um.cabecalho("content-disposition"), QByteArray("attachment"));
    const Resp dois = s.pedir("GET", caminho + campo(1, "id").toString(), {}, bruno);
    QCOMPARE(dois.status, 200);
    QVERIFY(dois.corpo == binario);

    // Carla is in the company but not in the conversation; Zeca is in another company.
    QCOMPARE(s.pedir("GET", caminho + campo(0, "id").toString(), {}, carla).status, 404);
    QCOMPARE(s.pedir("GET", caminho + campo(0, "id").toString(), {}, estranho).status, 404);
    // No token is passed here. That is 401, distinct from the 404 that a known person without
    // access gets.
    QCOMPARE(s.pedir("GET", caminho + campo(0, "id").toString()).status, 401);
    // The file's id under a channel Carla can read is still not hers to fetch.
    QCOMPARE(s.pedir("GET", "/api/channels/" + geral + "/attachments/" + campo(0, "id").toString(),
                     {}, carla)
                 .status,
             404);
  }

  // Stored under random keys: a name never reaches the disk.
  void guardadoPorChave() {
    // The path in the name is no reason for refusal: the file is taken, and the checks below look
    // at where it went.
    QCOMPARE(enviar(geral, ana, {arquivo("../../../fora.txt", "x")}).status, 201);
    const QDir pasta(s.banco() + ".anexos");
    QVERIFY(pasta.exists());
    const QStringList nomes = pasta.entryList(QDir::Files);
    // Without this, the loop over the names would pass on an empty folder.
    QVERIFY(!nomes.isEmpty());
    const QRegularExpression chave("^[0-9a-f]{32}$");
    for (const QString& n : nomes) QVERIFY2(chave.match(n).hasMatch(), qPrintable(n));
    QVERIFY(!QFileInfo::exists(QFileInfo(s.banco()).absolutePath() + "/fora.txt"));
  }

  // The names people see are plain base names, whatever the header carried.
  void nomesHostis_data() {
    QTest::addColumn<QByteArray>("disposicao");
    QTest::addColumn<QString>("nome");
    QTest::newRow("caminho unix") << QByteArray("filename=\"../../etc/passwd\"") << "passwd";
    // After the C++ escapes the header holds doubled backslashes, which are the quoted form of
    // single ones. The name is C:\Users\x\nota.txt, and the part after the last backslash stays.
    QTest::newRow("caminho windows")
        << QByteArray("filename=\"C:\\\\Users\\\\x\\\\nota.txt\"") << "nota.txt";
    QTest::newRow("aspas escapadas") << QByteArray("filename=\"a\\\"b.txt\"") << "a\"b.txt";
    // Inside quotes a semicolon is part of the name, not the start of another parameter.
    QTest::newRow("ponto e vírgula") << QByteArray("filename=\"a;b.txt\"") << "a;b.txt";
    // The literal is split because the next letter, f, is a hex digit: joined, it would be read as
    // part of the \xae escape. The two rows below are split before a b for the same reason.
    QTest::newRow("bidi") << QByteArray(
                                 "filename=\"relat\xc3\xb3rio\xe2\x80\xae"
                                 "fdp.exe\"")
                          << QString::fromUtf8("relatóriofdp.exe");
    QTest::newRow("isolamento bidi") << QByteArray(
                                            "filename=\"a\xe2\x81\xa6"
                                            "b\xe2\x81\xa9.txt\"")
                                     << "ab.txt";
    QTest::newRow("controles") << QByteArray(
                                      "filename=\"a\x01\x7f"
                                      "b.txt\"")
                               << "ab.txt";
    // When nothing usable is left of a name, the service puts "arquivo" in its place, as it does
    // for the two rows that follow.
    QTest::newRow("vazio") << QByteArray("filename=\"\"") << "arquivo";
    QTest::newRow("ponto ponto") << QByteArray("filename=\"..\"") << "arquivo";
    QTest::newRow("só espaços e marcas")
        << QByteArray("filename=\"  \xe2\x80\x8f  \"") << "arquivo";
    QTest::newRow("filename* preferido")
        << QByteArray("filename=\"relat_rio.pdf\"; filename*=UTF-8''relat%C3%B3rio.pdf")
        << QString::fromUtf8("relatório.pdf");
    // %FF%FE does not decode as UTF-8, so the plain filename is used although filename* normally
    // wins.
    QTest::newRow("filename* ilegível")
        << QByteArray("filename=\"plano.pdf\"; filename*=UTF-8''%FF%FE.pdf") << "plano.pdf";
    // 400 letters and ".pdf" make 404 characters. The result has 251 + 4 = 255: the cut is taken
    // from the stem, and the extension stays.
    QTest::newRow("longo") << QByteArray("filename=\"" + QByteArray(400, 'a') + ".pdf\"")
                           << QString(QString(251, 'a') + ".pdf");
  }
  void nomesHostis() {
    QFETCH(QByteArray, disposicao);
    QFETCH(QString, nome);
    // The Arquivo is built without arquivo(), so the row's header text goes out untouched. Odd
    // names are cleaned rather than refused, hence 201 for each row.
    const Resp r = enviar(geral, ana, {{disposicao, "conteudo"}});
    QCOMPARE(r.status, 201);
    QCOMPARE(anexos(r).at(0).toObject().value("name").toString(), nome);
  }

  // The company's limits, checked on the whole set; a company without limits takes no files.
  void limitesDaEmpresa_data() {
    QTest::addColumn<QVariant>("maxArquivos");
    QTest::addColumn<QVariant>("maxBytes");
    QTest::addColumn<QVariant>("maxTotal");
    QTest::addColumn<QList<int>>("tamanhos");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("mensagem");
    // Both limits are met exactly, 10 bytes a file and 20 in all, and still pass. The multipart
    // headers alone are longer than 20 bytes, so the total counts file contents only.
    QTest::newRow("no limite") << QVariant(2) << QVariant(10) << QVariant(20) << QList<int>{10, 10}
                               << 201 << "";
    QTest::newRow("arquivos demais") << QVariant(2) << QVariant(10) << QVariant(100)
                                     << QList<int>{1, 1, 1} << 400 << "Limite de 2 arquivos.";
    QTest::newRow("um grande demais")
        << QVariant(5) << QVariant(10) << QVariant(100) << QList<int>{11} << 413
        << "O tamanho excede o limite da empresa.";
    // Each file fits in 10 bytes, but 8 + 8 = 16 is over the total of 15, so the sum is checked
    // apart from the single sizes.
    QTest::newRow("soma grande demais")
        << QVariant(5) << QVariant(10) << QVariant(15) << QList<int>{8, 8} << 413
        << "O tamanho excede o limite da empresa.";
    QTest::newRow("sem limites") << QVariant() << QVariant() << QVariant() << QList<int>{1} << 400
                                 << "Esta empresa não aceita anexos.";
  }
  void limitesDaEmpresa() {
    QFETCH(QVariant, maxArquivos);
    QFETCH(QVariant, maxBytes);
    QFETCH(QVariant, maxTotal);
    QFETCH(QList<int>, tamanhos);
    QFETCH(int, status);
    QFETCH(QString, mensagem);
    // Replaces the limits that init has just set for this row.
    limites(maxArquivos, maxBytes, maxTotal);
    QList<Arquivo> arquivos;
    for (int t : tamanhos) arquivos.append(arquivo("a.txt", QByteArray(t, 'x')));
    // Earlier tests have already written to this channel, so a refusal is checked against this
    // count, not against zero. The set is refused as a whole: not even a message without files may
    // remain.
    const QString antes =
        apoio::sql(s.banco(), "SELECT COUNT(*) FROM mensagens WHERE canal_id = ?", {geral})
            .value(0);
    const Resp r = enviar(geral, ana, arquivos);
    QCOMPARE(r.status, status);
    if (status != 201) {
      QCOMPARE(r.mensagem(), mensagem);
      QCOMPARE(apoio::sql(s.banco(), "SELECT COUNT(*) FROM mensagens WHERE canal_id = ?", {geral})
                   .value(0),
               antes);
    }
  }

  // A body larger than the company's total is cut at the connection, before it is all read.
  void corpoAcimaDoTotal() {
    // The file is 1024 times the total, 2 MiB against 2048 bytes, and the client must still get a
    // 413 rather than just a dropped connection.
    limites(10, 1024, 2048);
    const Resp r = enviar(geral, ana, {arquivo("a.bin", QByteArray(2 * 1024 * 1024, 'x'))});
    QCOMPARE(r.status, 413);
  }

  // The same message sent twice (a retry after a lost answer) is stored once.
  void mesmoIdUmaMensagem() {
    const QString id = cliente();
    const Resp primeira = enviar(dm, ana, {arquivo("a.txt", "1")}, "oi", id);
    const Resp segunda = enviar(dm, ana, {arquivo("a.txt", "1")}, "oi", id);
    QCOMPARE(primeira.status, 201);
    // 200 instead of 201 tells the sender that the message was already there.
    QCOMPARE(segunda.status, 200);
    const QString m1 = idDaMensagem(primeira);
    QCOMPARE(idDaMensagem(segunda), m1);
    // Must come before Bruno's message below: the query does not look at the author, so his use of
    // the same id would make the count 2.
    QCOMPARE(
        apoio::sql(s.banco(), "SELECT COUNT(*) FROM mensagens WHERE cliente_id = ?", {id}).value(0),
        QString("1"));
    QCOMPARE(
        apoio::sql(s.banco(), "SELECT COUNT(*) FROM anexos WHERE mensagem_id = ?", {m1}).value(0),
        QString("1"));
    // Another author may use the same id: it is theirs.
    QVERIFY(idDaMensagem(enviar(dm, bruno, {arquivo("b.txt", "2")}, "oi", id)) != m1);
  }

  // canal and quem are keys that recusas looks up in its own tables. Lack of access gives 404,
  // while an id of the wrong form gives 400 to someone who may write there.
  void recusas_data() {
    QTest::addColumn<QString>("canal");
    QTest::addColumn<QString>("quem");
    QTest::addColumn<QString>("cliente");
    QTest::addColumn<int>("status");
    QTest::newRow("conversa alheia") << "dm"
                                     << "carla"
                                     << "c1" << 404;
    QTest::newRow("outra empresa") << "geral"
                                   << "estranho"
                                   << "c2" << 404;
    QTest::newRow("canal só de gestores") << "diretoria"
                                          << "carla"
                                          << "c3" << 404;
    QTest::newRow("sem id de envio") << "geral"
                                     << "ana"
                                     << "" << 400;
    QTest::newRow("id com espaço") << "geral"
                                   << "ana"
                                   << "a b" << 400;
  }
  void recusas() {
    QFETCH(QString, canal);
    QFETCH(QString, quem);
    QFETCH(QString, cliente);
    QFETCH(int, status);
    // A const QHash gives an empty value for an unknown key, without an error. A new row must use
    // a name listed here; bruno, for one, is not.
    const QHash<QString, QString> canais{{"dm", dm}, {"geral", geral}, {"diretoria", diretoria}};
    const QHash<QString, QByteArray> tokens{{"ana", ana}, {"carla", carla}, {"estranho", estranho}};
    QCOMPARE(enviar(canais[canal], tokens[quem], {arquivo("a.txt", "x")}, "oi", cliente).status,
             status);
  }

  // Reading up to the last message clears the count; a mark never moves back.
  void marcaDeLeitura() {
    const Resp r = enviar(dm, ana, {arquivo("c.txt", "3")}, "para o Bruno");
    const QString ultima = idDaMensagem(r);
    // Makes sure that the 0 below is a change and not the state from the start.
    QVERIFY(naoLidas(bruno, dm) >= 1);
    const QString primeira =
        apoio::sql(s.banco(), "SELECT MIN(id) FROM mensagens WHERE canal_id = ?", {dm}).value(0);
    QCOMPARE(
        s.json("POST", "/api/channels/" + dm + "/read", {{"message_id", ultima}}, bruno).status,
        200);
    QCOMPARE(naoLidas(bruno, dm), 0);
    // Moving the mark back to the oldest message is answered with 200 but has no effect, as the
    // count stays at 0.
    QCOMPARE(
        s.json("POST", "/api/channels/" + dm + "/read", {{"message_id", primeira}}, bruno).status,
        200);
    QCOMPARE(naoLidas(bruno, dm), 0);
    // Someone else's conversation; a message of another channel.
    QCOMPARE(
        s.json("POST", "/api/channels/" + dm + "/read", {{"message_id", ultima}}, carla).status,
        404);
    const QString deOutro =
        apoio::sql(s.banco(), "SELECT MAX(id) FROM mensagens WHERE canal_id = ?", {geral}).value(0);
    // Bruno may read this conversation, so the fault is in the message id: 400, where Carla got
    // 404 for the conversation itself.
    QCOMPARE(
        s.json("POST", "/api/channels/" + dm + "/read", {{"message_id", deOutro}}, bruno).status,
        400);
  }
};

// Runs with a QCoreApplication, so no display is needed. The .moc include that follows is required
// because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TesteServicoAnexos)
#include "teste_anexos.moc"
