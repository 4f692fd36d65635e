/*
 * Checks the chat logic that needs neither widgets nor a server: reading messages from JSON,
 * merging pages into an ordered list, grouping rows, formatting, finding links and mentions, and
 * keeping drafts on disk. Most tests are tables, where a "_data" slot supplies the rows and the
 * slot of the same name runs once per row. Short text descriptions become message lists through
 * the real JSON reader and are turned back into ids for comparison. The draft tests use a
 * temporary folder and a manual clock, and reopen the store to prove what reached the disk.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "canais/chat_mensagem.h"
#include "canais/chat_rascunhos.h"
#include "nucleo/relogio.h"

using namespace std::chrono_literals;
using canais::ListaMensagens;
using canais::Mensagem;
using canais::PaginaMensagens;

namespace {

// "id@time" or "id@time@author" or "id" (no time); author "ana" by default.
QList<Mensagem> msgs(const QString& descricao) {
  QJsonArray a;
  for (const QString& parte : descricao.split(u' ', Qt::SkipEmptyParts)) {
    // Missing parts are fine: value(2, ...) falls back to "ana", and an empty time is left out of
    // the JSON. So "b@@bia" is a message by bia without a time.
    const QStringList c = parte.split(u'@');
    QJsonObject o{{QStringLiteral("id"), c[0]},
                  {QStringLiteral("author"), c.value(2, QStringLiteral("ana"))}};
    if (c.size() > 1 && !c[1].isEmpty()) o.insert(QStringLiteral("created_at"), c[1]);
    a.append(o);
  }
  // Goes through the real reader, so its rules on ids and duplicates apply here too. An empty
  // description gives an empty list.
  return PaginaMensagens::lerLista(a);
}

// The reverse of msgs(): the ids in list order, separated by spaces.
QString ids(const ListaMensagens& l) {
  QStringList s;
  for (const Mensagem& m : l.itens()) s << m.id;
  return s.join(u' ');
}

// A fixed UTC time counted from 09:00, so ts(1) is "2026-01-05T09:01:00Z". It contains neither a
// space nor "@", the separators msgs() splits on.
QString ts(int minutos) {
  return QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC)
      .addSecs(qint64(minutos) * 60)
      .toString(Qt::ISODate);
}

} // namespace

class TesteChatMensagem : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void leitura_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("chave");
    QTest::addColumn<bool>("temInstante");
    QTest::newRow("numero vira texto") << QByteArray(R"({"id":42,"author":"Ana"})") << "42"
                                       << "Ana" << false;
    // The author key prefers author_id to the name, and a true "mine" adds ":eu". A false one adds
    // nothing, as the next row shows.
    QTest::newRow("autor id primeiro")
        << QByteArray(R"({"id":"a","author":"Ana","author_id":"u1","mine":true})") << "a"
        << "u1:eu" << false;
    QTest::newRow("mine falso nao marca")
        << QByteArray(R"({"id":"a","author_id":"u1","mine":false})") << "a"
        << "u1" << false;
    QTest::newRow("sem autor") << QByteArray(R"({"id":"a","created_at":"2026-01-05T09:00:00Z"})")
                               << "a"
                               << "" << true;
    // An unreadable time does not reject the message; it just counts as having no time.
    QTest::newRow("hora ilegivel") << QByteArray(R"({"id":"a","created_at":"ontem"})") << "a"
                                   << "" << false;
    QTest::newRow("hora com espaco e micro")
        << QByteArray(R"({"id":"a","created_at":"2026-01-05 09:00:00.123456+00:00"})") << "a"
        << "" << true;
  }
  void leitura() {
    QFETCH(QByteArray, json);
    const auto m = Mensagem::de(QJsonDocument::fromJson(json).object());
    // de() can return nothing, so this is checked before the result is dereferenced.
    QVERIFY(m);
    QTEST(m->id, "id");
    QTEST(m->chaveAutor(), "chave");
    QTEST(m->temInstante, "temInstante");
  }

  void paginaTotal_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("ids");
    QTest::addColumn<bool>("temMais");
    // A "messages" value that isn't a list gives no messages, but has_more is still read.
    QTest::newRow("nao e lista") << QByteArray(R"({"messages":{"id":"a"},"has_more":true})") << ""
                                 << true;
    // Numbers, strings, null and objects with a missing or empty id are skipped, and the good
    // entries around them survive.
    QTest::newRow("entradas estranhas puladas")
        << QByteArray(
               R"({"messages":[1,"x",null,{"body":"sem id"},{"id":"a"},{"id":""},{"id":"b"}]})")
        << "a b" << false;
    // The second "a" takes the first one's place, so the result is "a b" and not "b a". The text
    // "true" is not a JSON boolean and reads as false.
    QTest::newRow("repetido substitui no lugar")
        << QByteArray(
               R"({"messages":[{"id":"a","body":"1"},{"id":"b"},{"id":"a","body":"2"}],"has_more":"true"})")
        << "a b" << false;
  }
  void paginaTotal() {
    QFETCH(QByteArray, json);
    QFETCH(QString, ids);
    const auto p = PaginaMensagens::ler(QJsonDocument::fromJson(json).object());
    QStringList s;
    for (const Mensagem& m : p.mensagens) s << m.id;
    QCOMPARE(s.join(u' '), ids);
    QTEST(p.temMais, "temMais");
  }

  // Each pair writes one instant in two ways: 06:00 at -03:00 is 09:00 UTC, and digits beyond
  // milliseconds are cut, not rounded, so .123999 equals .123.
  void instantes_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::newRow("Z e deslocamento") << "2026-01-05T09:00:00Z"
                                      << "2026-01-05T06:00:00-03:00";
    QTest::newRow("precisoes") << "2026-01-05T09:00:00.000Z"
                               << "2026-01-05T09:00:00Z";
    QTest::newRow("micro") << "2026-01-05T09:00:00.123Z"
                           << "2026-01-05T09:00:00.123999Z";
  }
  void instantes() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    const auto ma = Mensagem::de(QJsonObject{{"id", "1"}, {"created_at", a}});
    const auto mb = Mensagem::de(QJsonObject{{"id", "1"}, {"created_at", b}});
    QVERIFY(ma->temInstante && mb->temInstante);
    QCOMPARE(ma->instante, mb->instante);
    // Equality alone would also hold if both were wrong, so the value is checked against Qt's own
    // parsing, in milliseconds since the epoch.
    QCOMPARE(ma->instante, QDateTime::fromString(a, Qt::ISODateWithMs).toMSecsSinceEpoch());
  }

  // Current list, new page, result.
  void mesclar_data() {
    QTest::addColumn<QString>("atual");
    QTest::addColumn<QString>("nova");
    QTest::addColumn<QString>("resultado");
    const QString t0 = ts(0), t1 = ts(1), t2 = ts(2), t3 = ts(3);
    QTest::newRow("sem lista") << ""
                               << "a b"
                               << "a b";
    // An empty page means the conversation has nothing left. A caller that wants to keep its list
    // must not merge such a page.
    QTest::newRow("pagina vazia esvazia") << "a b"
                                          << ""
                                          << "";
    // The page begins at b (t1). The shown b and c give way to the page's copies, and a (t0) stays
    // because it is older than that start.
    QTest::newRow("sobreposta substitui o trecho")
        << QString("a@%1 b@%2 c@%3").arg(t0, t1, t2) << QString("b@%1 c@%2 d@%3").arg(t1, t2, t3)
        << "a b c d";
    // a has the same instant as the page's first message but is not in the page. Being shown
    // before b, it stays.
    QTest::newRow("mesmo instante fica")
        << QString("a@%1 b@%1 c@%2").arg(t1, t2) << QString("b@%1 c@%2").arg(t1, t2) << "a b c";
    // No id in common means messages may be missing between t1 and t2. Joining the two would hide
    // that gap, so the old list is dropped.
    QTest::newRow("sem sobrepor substitui (lacuna)")
        << QString("a@%1 b@%2").arg(t0, t1) << QString("x@%1 y@%2").arg(t2, t3) << "x y";
    // Compared as text, 06:01-03:00 would come before 08:59. As instants, b is 09:01 UTC and a is
    // 08:59, so a is older and stays.
    QTest::newRow("fusos diferentes ordenam pelo instante")
        << QString("a@2026-01-05T08:59:00-00:00 b@2026-01-05T06:01:00-03:00")
        << QString("b@2026-01-05T09:01:00Z c@%1").arg(t3) << "a b c";
    // z is shown before b, yet its time t3 is later than the page's start at t1. The page would
    // have to contain it and does not, so it goes.
    QTest::newRow("mostrada mais nova que a pagina sai")
        << QString("a@%1 z@%2 b@%3").arg(t0, t3, t1) << QString("b@%1 c@%2").arg(t1, t2) << "a b c";
    // Without times the shared ids decide: a comes before b, the page's first message, and is
    // kept.
    QTest::newRow("sem horas, pela posicao") << "a b c"
                                             << "b c d"
                                             << "a b c d";
  }
  void mesclar() {
    QFETCH(QString, atual);
    QFETCH(QString, nova);
    ListaMensagens l;
    l.substituir(msgs(atual));
    l.mesclar(msgs(nova));
    QTEST(ids(l), "resultado");
    // The id index must match the list after each change; a stale entry would make lookups point
    // at the wrong row.
    for (qsizetype i = 0; i < l.tamanho(); ++i) QCOMPARE(l.posicao(l[i].id), i);
  }

  void antecederMantemIndice() {
    ListaMensagens l;
    l.substituir(msgs("c d"));
    // c is already in the list, so just a and b are put in front. The return value counts the
    // messages really added.
    QCOMPARE(l.anteceder(msgs("a b c")), 2);
    QCOMPARE(ids(l), QStringLiteral("a b c d"));
    QCOMPARE(l.anteceder(msgs("y z")), 2);
    // The list has seven entries after this merge, at positions 0 to 6.
    l.mesclar(msgs("d e"));
    QCOMPARE(ids(l), QStringLiteral("y z a b c d e"));
    for (qsizetype i = 0; i < l.tamanho(); ++i) QCOMPARE(l.posicao(l[i].id), i);
    // e is already there, so one message is added and f lands at position 7.
    QCOMPARE(l.acrescentar(msgs("e f")), 1);
    QCOMPARE(l.posicao(QStringLiteral("f")), 7);
    QCOMPARE(l.posicao(QStringLiteral("nada")), -1);
  }

  // Messages "author@minutes@mine" (minutes "-" = no time); the expected row marks:
  // "S" separator, "C" continuation, "N" new group.
  void linhas_data() {
    QTest::addColumn<QStringList>("msgs");
    QTest::addColumn<QString>("marcas");
    // Seconds are cut when the times are written: 4.983 minutes becomes 09:04:58 and 9.983 becomes
    // 09:09:58. The first gap is 298 seconds and groups; the second is exactly 300 and does not.
    QTest::newRow("4:59 agrupa, 5:00 nao")
        << QStringList{"ana@0", "ana@4.983", "ana@9.983"} << "S C N";
    QTest::newRow("outro autor") << QStringList{"ana@0", "bia@1"} << "S N";
    // The message without a time starts a group and gets no separator, while the one after it can
    // still continue.
    QTest::newRow("sem hora nunca continua e sem separador")
        << QStringList{"ana@0", "ana@-", "ana@1"} << "S N C";
    // "mine" is part of the author key, so ana and ana with "mine" are different authors and each
    // change starts a group.
    QTest::newRow("mine nao agrupa com o mesmo autor sem mine")
        << QStringList{"ana@0@1", "ana@1", "ana@2@1"} << "S N N";
    // 1440 minutes is a full day. The separator is reported even though the author is the same.
    QTest::newRow("outro dia separa") << QStringList{"ana@0", "ana@1440"} << "S S";
  }
  void linhas() {
    QFETCH(QStringList, msgs);
    QJsonArray a;
    int i = 0;
    for (const QString& d : msgs) {
      const QStringList c = d.split(u'@');
      QJsonObject o{{"id", QString::number(i++)}, {"author", c[0]}};
      // Built from 09:00 local time, unlike ts(), so that day boundaries fall in the same place in
      // any time zone.
      if (c[1] != u'-')
        o.insert("created_at", QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::LocalTime)
                                   .addMSecs(qint64(c[1].toDouble() * 60000))
                                   .toUTC()
                                   .toString(Qt::ISODate));
      // The presence of a third part is enough; its value is not read.
      if (c.size() > 2) o.insert("mine", true);
      a.append(o);
    }
    ListaMensagens l;
    l.substituir(PaginaMensagens::lerLista(a));
    std::vector<canais::Linha> linhas;
    canais::calcularLinhas(l, linhas);
    QStringList marcas;
    // The separator is tested first, so a row that opens a day is marked "S" whatever its other
    // flag says.
    for (const auto& r : linhas) marcas << (r.separador ? "S" : r.continuacao ? "C" : "N");
    QTEST(marcas.join(u' '), "marcas");
    // Rows computed from the middle agree with a full pass.
    std::vector<canais::Linha> parcial(linhas.begin(), linhas.begin() + 1);
    // Just row 0 is handed over, and the call has to append the rest. This is the case of new
    // messages arriving below rows that are already computed.
    canais::calcularLinhas(l, parcial, 1);
    for (size_t k = 0; k < linhas.size(); ++k) {
      QCOMPARE(parcial[k].continuacao, linhas[k].continuacao);
      QCOMPARE(parcial[k].separador, linhas[k].separador);
    }
  }

  void dia_data() {
    QTest::addColumn<QDate>("data");
    QTest::addColumn<QDate>("hoje");
    QTest::addColumn<QString>("rotulo");
    QTest::newRow("hoje") << QDate(2026, 3, 8) << QDate(2026, 3, 8) << "Hoje";
    QTest::newRow("ontem") << QDate(2026, 3, 7) << QDate(2026, 3, 8) << "Ontem";
    // From two days back on, the label is the date with the day first: 5 March gives "05/03/2025".
    QTest::newRow("tres dias") << QDate(2025, 3, 5) << QDate(2025, 3, 8) << "05/03/2025";
    // Calendar dates: the night the clocks change is still yesterday.
    QTest::newRow("virada de horario") << QDate(2026, 3, 28) << QDate(2026, 3, 29) << "Ontem";
  }
  void dia() {
    QFETCH(QDate, data);
    QFETCH(QDate, hoje);
    QTEST(canais::dia(data, hoje), "rotulo");
  }

  // KB values have no decimals, so 1536 bytes (1.5 KB) shows as "2 KB", while MB values have one.
  // The unit is chosen before rounding, which is why 1048575 gives "1024 KB" and not "1.0 MB".
  // Fractions and negative sizes count as 0.
  void tamanho_data() {
    QTest::addColumn<QJsonValue>("valor");
    QTest::addColumn<QString>("texto");
    QTest::newRow("0") << QJsonValue(0) << "0 B";
    QTest::newRow("1023") << QJsonValue(1023) << "1023 B";
    QTest::newRow("1024") << QJsonValue(1024) << "1 KB";
    QTest::newRow("1536") << QJsonValue(1536) << "2 KB";
    QTest::newRow("1048575") << QJsonValue(1048575) << "1024 KB";
    QTest::newRow("1048576") << QJsonValue(1048576) << "1.0 MB";
    QTest::newRow("1572864") << QJsonValue(1572864) << "1.5 MB";
    QTest::newRow("texto 2048") << QJsonValue("2048") << "2 KB";
    QTest::newRow("12.5") << QJsonValue(12.5) << "0 B";
    QTest::newRow("negativo") << QJsonValue(-5) << "0 B";
  }
  void tamanho() {
    QFETCH(QJsonValue, valor);
    // The value passes through Anexo::de first, so the table covers reading the size as well as
    // formatting it.
    const auto a = canais::Anexo::de(QJsonObject{{"id", "x"}, {"name", "n"}, {"size", valor}});
    QTEST(canais::tamanho(a->tamanho), "texto");
  }

  // Names a hostile or careless sender may give a file.
  void nomeParaSalvar_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("salvo");
    QTest::newRow("exemplo") << "report:2024/Q1?.pdf"
                             << "report_2024_Q1_.pdf";
    // Dots inside the name may stay: with the slashes replaced it is a single name and can't lead
    // to another folder.
    QTest::newRow("caminho relativo") << "../../etc/passwd"
                                      << ".._.._etc_passwd";
    // Names that would be empty or mean a folder fall back to "arquivo".
    QTest::newRow("ponto") << "."
                           << "arquivo";
    QTest::newRow("dois pontos") << ".."
                                 << "arquivo";
    QTest::newRow("vazio") << ""
                           << "arquivo";
    QTest::newRow("so espacos") << "   "
                                << "arquivo";
    // Windows drops trailing dots and spaces, so they are removed here and the name keeps its real
    // ending.
    QTest::newRow("pontos e espacos no fim") << "nota.exe. . "
                                             << "nota.exe";
    QTest::newRow("controle") << QString("a\nb\tc") + QChar(0x7F) << "a_b_c_";
    // U+202E makes the text after it display right to left, so this name would look like
    // "faturaexe.pdf". Such marks are removed, not replaced by an underscore.
    QTest::newRow("bidi") << QString("fatura") + QChar(0x202E) + "fdp.exe"
                          << "faturafdp.exe";
    QTest::newRow("isolado bidi") << QString("a") + QChar(0x2067) + "b"
                                  << "ab";
    // Windows reserves device names in any letter case and even with an extension, so a leading
    // underscore is added. "CONSOLE" merely starts like one and is left alone.
    QTest::newRow("dispositivo") << "CON"
                                 << "_CON";
    QTest::newRow("dispositivo com extensao") << "nul.txt"
                                              << "_nul.txt";
    QTest::newRow("com9") << "Com9.log"
                          << "_Com9.log";
    QTest::newRow("parecido com dispositivo") << "CONSOLE.txt"
                                              << "CONSOLE.txt";
    // The name is cut to 200 characters with the extension counted in: 196 + 4. Cutting the end
    // instead would lose ".pdf".
    QTest::newRow("longo mantem extensao")
        << QString(300, u'a') + ".pdf" << QString(196, u'a') + ".pdf";
    QTest::newRow("acentos ficam") << "relatório ção.pdf"
                                   << "relatório ção.pdf";
  }
  void nomeParaSalvar() {
    QFETCH(QString, nome);
    QTEST(canais::nomeParaSalvar(nome), "salvo");
  }

  // The text, then the highlighted runs as "m:text" or "l:text".
  void trechos_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QStringList>("trechos");
    // A mention is "@" with at most two capitalised words, so "Lima" stays outside.
    QTest::newRow("duas palavras, nao a terceira")
        << "oi @Ana Souza Lima" << QStringList{"m:@Ana Souza"};
    QTest::newRow("minuscula nao") << "oi @ana" << QStringList{};
    QTest::newRow("capital acentuada") << "@Érica veja" << QStringList{"m:@Érica"};
    QTest::newRow("duas") << "@Ana e @Bia" << QStringList{"m:@Ana", "m:@Bia"};
    // The full stop that ends the sentence is not part of the address.
    QTest::newRow("link https") << "veja https://exemplo.com/a?b=1."
                                << QStringList{"l:https://exemplo.com/a?b=1"};
    QTest::newRow("mailto") << "mailto:ana@exemplo.com" << QStringList{"l:mailto:ana@exemplo.com"};
    // Other schemes stay plain text and so can't be clicked; the link rows use http, https and
    // mailto.
    QTest::newRow("javascript fica texto") << "javascript:alert(1)" << QStringList{};
    QTest::newRow("file fica texto") << "file:///etc/passwd" << QStringList{};
    // A link wins over a mention inside it, so runs never overlap.
    QTest::newRow("mencao dentro do link")
        << "http://x.com/@Ana" << QStringList{"l:http://x.com/@Ana"};
    QTest::newRow("ordem") << "@Ana http://a.io @Bia"
                           << QStringList{"m:@Ana", "l:http://a.io", "m:@Bia"};
  }
  void trechos() {
    QFETCH(QString, texto);
    QStringList s;
    for (const auto& t : canais::trechos(texto))
      s << QString(t.tipo == canais::Trecho::Tipo::mencao ? "m:" : "l:") +
               texto.mid(t.inicio, t.tamanho);
    QTEST(s, "trechos");
  }

  void clienteId() {
    const QString a = canais::novoClienteId(), b = canais::novoClienteId();
    QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(a).hasMatch());
    QVERIFY(a != b);
  }

  void rascunhosSobrevivem() {
    QTemporaryDir pasta;
    nucleo::RelogioManual relogio;
    {
      canais::Rascunhos r(pasta.path(), "u1", "e1", relogio);
      r.definir("c1", "meio escrito");
      r.definir("c2", "outro");
      // Blank text removes the draft instead of storing spaces.
      r.definir("c2", "  ");
    }
    {
      // The first store was destroyed without an explicit save or a clock advance, so what is read
      // here was written on its destruction.
      canais::Rascunhos r(pasta.path(), "u1", "e1", relogio);
      QCOMPARE(r.texto("c1"), QStringLiteral("meio escrito"));
      QCOMPARE(r.texto("c2"), QString());
      // Drafts are kept apart by user and company: the same conversation id under "e2" finds
      // nothing.
      canais::Rascunhos outraEmpresa(pasta.path(), "u1", "e2", relogio);
      QCOMPARE(outraEmpresa.texto("c1"), QString());
      r.definir("c3", "gravado pelo tempo");
      relogio.avancar(1s);
      QVERIFY(QFile::exists(canais::Rascunhos::arquivo(pasta.path(), "u1", "e1")));
    }
    // Done after the block closed the stores, so none of them can write the file again. A new
    // store then starts empty.
    canais::Rascunhos::apagar(pasta.path(), "u1");
    QVERIFY(!QFile::exists(canais::Rascunhos::arquivo(pasta.path(), "u1", "e1")));
    canais::Rascunhos r(pasta.path(), "u1", "e1", relogio);
    QCOMPARE(r.texto("c1"), QString());
  }

  // Only the drafts of the conversations kept remain, on disk too; keeping none removes the file.
  void rascunhosMantidos() {
    QTemporaryDir pasta;
    nucleo::RelogioManual relogio;
    const QString arquivo = canais::Rascunhos::arquivo(pasta.path(), "u1", "e1");
    {
      canais::Rascunhos r(pasta.path(), "u1", "e1", relogio);
      r.definir("c1", "fica");
      r.definir("c2", "sai");
      // Puts both drafts on disk, so the later reload shows whether c2 was also removed from the
      // file and not just from memory.
      r.gravar();
      // c9 has no draft; naming it is harmless and creates none.
      r.manter({"c1", "c9"});
      QCOMPARE(r.conversas(), QStringList{"c1"});
      relogio.avancar(1s);
    }
    {
      canais::Rascunhos r(pasta.path(), "u1", "e1", relogio);
      QCOMPARE(r.conversas(), QStringList{"c1"});
      QCOMPARE(r.texto("c1"), QStringLiteral("fica"));
      // The file is checked once the store is gone, so its final write must not bring an empty
      // file back.
      r.manter({});
    }
    QVERIFY(!QFile::exists(arquivo));
  }
};

// Nothing here opens a window, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TesteChatMensagem)
#include "teste_chat_mensagem.moc"
