// The client's channel requests against the real reference service: the rights each role gets
// are the ones the service documents (servico/README.md, "Who may do what in channels").
#include <QTest>

#include "apoio/aguardar.h"
#include "canais/catalogo.h"
#include "referencia/apoio_servico.h"

using canais::CanaisApi;
using canais::Canal;
using canais::Catalogo;
using canais::Direito;

namespace {

// Flattens a list into one string, so that a single comparison covers the order of the channels,
// their names, the restricted mark and the rights. A restricted channel that can only be read
// gives "avisos*: read". The rights are tested in a fixed order, so the text does not depend on
// the order in which the service lists them.
QString resumo(const QList<Canal>& canais) {
  QStringList s;
  for (const Canal& c : canais) {
    QStringList d;
    for (const auto& [direito, nome] :
         {std::pair{Direito::ler, "read"}, std::pair{Direito::escrever, "write"},
          std::pair{Direito::entrar, "join"}, std::pair{Direito::falar, "speak"},
          std::pair{Direito::camera, "camera"}, std::pair{Direito::compartilhar, "share"}})
      if (c.pode(direito)) d << QString::fromLatin1(nome);
    s << c.nome() + (c.restrito() ? "*" : "") + ": " + d.join(' ');
  }
  return s.join(" | ");
}

} // namespace

// One service, started once, serves all the rows. They only log in and read, so no row changes
// what the next one sees.
class TesteCatalogoServico : public QObject {
  Q_OBJECT
  apoio::Servico s;
  QString empresa;

private Q_SLOTS:
  void initTestCase() {
    QVERIFY(s.iniciar({"--demo"}));
    // Has to follow iniciar(), since the id is read from the database of the running service.
    // Every row then asks for this company's channels.
    empresa = apoio::sql(s.banco(), "SELECT id FROM empresas WHERE demo = 1").value(0);
  }

  void direitosPorPapel_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("voz");
    QTest::addColumn<bool>("cria");
    const QString tudo =
        "geral: read write | avisos*: read write | diretoria*: read write | "
        "projetos: read write";
    const QString vozTudo =
        "Sala de reunião: join speak camera share | Auditório*: join speak camera share";
    QTest::newRow("dono") << "ana@demo.corvale.local" << tudo << vozTudo << true;
    QTest::newRow("administrador") << "bruno@demo.corvale.local" << tudo << vozTudo << true;
    // The two kinds of restriction look different to a member: "diretoria" is missing from the
    // list altogether, while "Auditório" stays listed with nothing but "join".
    QTest::newRow("membro") << "carla@demo.corvale.local"
                            << "geral: read write | avisos*: read | projetos: read write"
                            << "Sala de reunião: join speak camera share | Auditório*: join"
                            << false;
  }
  void direitosPorPapel() {
    QFETCH(QString, email);
    QFETCH(QString, texto);
    QFETCH(QString, voz);
    QFETCH(bool, cria);
    // Each row logs in as its own user, so the rights compared below are those the service works
    // out for that account.
    const QByteArray token = s.tokenDe(
        s.json("POST", "/api/auth/login", {{"email", email}, {"password", "senha-demo"}}).json);
    CanaisApi api(Api(s.origem(), QString::fromLatin1(token), &nucleo::Relogio::real()), empresa);
    const Catalogo c = teste::aguardar(api.listar());
    // Checked first because voice rooms and creation rights are read only from version 2; an older
    // format would make the comparisons below fail for a less obvious reason.
    QVERIFY(c.versao2());
    QCOMPARE(resumo(c.texto()), texto);
    QCOMPARE(resumo(c.voz()), voz);
    QCOMPARE(c.podeCriar("text"), cria);
    QCOMPARE(c.podeCriar("voice"), cria);
    QVERIFY(api.limitesAnexo());
    QCOMPARE(api.limitesAnexo()->arquivos, 10);
    // The demo conversation is Ana's and Bruno's (each has unread messages); the mention is Ana's.
    QCOMPARE(c.naoLidas(), email.startsWith("ana") ? 2 : email.startsWith("bruno") ? 1 : 0);
    QCOMPARE(c.avisos().size(), email.startsWith("ana") ? 1 : 0);
  }
};

QTEST_GUILESS_MAIN(TesteCatalogoServico)
#include "teste_catalogo_servico.moc"
