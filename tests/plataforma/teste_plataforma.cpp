/*
 * Checks the preference store and the secret vault, each in its in-memory form and its system
 * form. One shared routine puts both stores through the same reads, writes and removals, and what
 * it leaves behind is then used to prove that the system store reaches its file. The vault's
 * operations are coroutines, so each is driven to its end with QCoro::waitFor before the next
 * begins. Persistence is proved by reading through a second object, never through the one that
 * wrote.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

#include "plataforma/armazem.h"
#include "plataforma/cofre.h"

using plataforma::Armazem;

namespace {

// The same checks run against the real store and its double, so the double cannot drift.
void verificarArmazem(Armazem& a) {
  // Expects a store without these keys. It leaves volume_som, abrir_minimizado and vazio set and
  // kit_som removed, and armazemSistemaPersiste counts on that.
  QVERIFY(!a.texto(QStringLiteral("kit_som")).has_value());
  a.gravarTexto(QStringLiteral("kit_som"), QStringLiteral("Prisma"));
  a.gravarReal(QStringLiteral("volume_som"), 0.25);
  a.gravarBooleano(QStringLiteral("abrir_minimizado"), true);
  a.gravarTexto(QStringLiteral("vazio"), QString());
  QCOMPARE(a.texto(QStringLiteral("kit_som")), std::optional<QString>(QStringLiteral("Prisma")));
  QCOMPARE(a.real(QStringLiteral("volume_som")), std::optional<double>(0.25));
  QCOMPARE(a.booleano(QStringLiteral("abrir_minimizado")), std::optional<bool>(true));
  // An empty text is still a stored value, so the key has to exist.
  QVERIFY(a.contem(QStringLiteral("vazio")));
  // A value of another type reads as absent.
  QVERIFY(!a.real(QStringLiteral("kit_som")).has_value());
  QVERIFY(!a.booleano(QStringLiteral("kit_som")).has_value());
  a.remover(QStringLiteral("kit_som"));
  QVERIFY(!a.contem(QStringLiteral("kit_som")));
  // Removing a key that was never there must pass quietly; an exception here would fail the test.
  a.remover(QStringLiteral("nunca_existiu"));
}

} // namespace

class TestePlataforma : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void armazemMemoria() {
    plataforma::ArmazemMemoria a;
    verificarArmazem(a);
    a.falharGravacoes = true;
    QVERIFY_THROWS_EXCEPTION(plataforma::ErroArmazem,
                             a.gravarTexto(QStringLiteral("x"), QStringLiteral("y")));
    // A refused write must leave no trace of the key.
    QVERIFY(!a.contem(QStringLiteral("x")));
  }

  void armazemSistemaPersiste() {
    QTemporaryDir pasta;
    const QString ini = pasta.filePath(QStringLiteral("prefs.ini"));
    {
      // The inner scope destroys this store before b opens the same file, so b can only know what
      // reached the disk.
      plataforma::ArmazemSistema a(ini);
      verificarArmazem(a);
    }
    plataforma::ArmazemSistema b(ini);
    QCOMPARE(b.real(QStringLiteral("volume_som")), std::optional<double>(0.25));
    QCOMPARE(b.booleano(QStringLiteral("abrir_minimizado")), std::optional<bool>(true));
    QVERIFY(!b.contem(QStringLiteral("kit_som")));
  }

  void armazemSistemaFalhaAoGravarEmArquivoSomenteLeitura() {
    QTemporaryDir pasta;
    const QString ini = pasta.filePath(QStringLiteral("prefs.ini"));
    {
      // The file has to exist before its write permission can be taken away.
      QFile f(ini);
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QFile::setPermissions(ini, QFile::ReadOwner);
    // A user such as root can write despite the file mode. The write below would then succeed and
    // the expected exception would not come, so the test is skipped.
    if (QFile(ini).open(QIODevice::WriteOnly)) QSKIP("running with rights that ignore file modes");
    plataforma::ArmazemSistema a(ini);
    QVERIFY_THROWS_EXCEPTION(plataforma::ErroArmazem,
                             a.gravarReal(QStringLiteral("volume_som"), 1));
  }

  void cofreMemoria() {
    plataforma::CofreMemoria c;
    QVERIFY(!QCoro::waitFor(c.ler(QStringLiteral("token"))).has_value());
    QCoro::waitFor(c.gravar(QStringLiteral("token"), QStringLiteral("s3cr3t")));
    QCOMPARE(QCoro::waitFor(c.ler(QStringLiteral("token"))),
             std::optional<QString>(QStringLiteral("s3cr3t")));
    QCoro::waitFor(c.apagar(QStringLiteral("token")));
    QVERIFY(!QCoro::waitFor(c.ler(QStringLiteral("token"))).has_value());
  }

  // Against the OS store: where this machine has one the secret persists; where it has none the
  // secret still works for this process and persistente() says it will not survive.
  void cofreSistema() {
    // The system store may outlive this process, and the process id keeps runs at the same time
    // from sharing a key.
    const QString chave = QStringLiteral("teste-%1").arg(QCoreApplication::applicationPid());
    {
      plataforma::CofreSistema c(QStringLiteral("Corvale Enterprise (testes)"));
      QCoro::waitFor(c.gravar(chave, QStringLiteral("valor secreto")));
      QCOMPARE(QCoro::waitFor(c.ler(chave)),
               std::optional<QString>(QStringLiteral("valor secreto")));
      // Without a system store the secret lives in c alone: a second object with the same service
      // name must not find it. The test ends here, as there is nothing for d to read.
      if (!c.persistente()) {
        plataforma::CofreSistema outro(QStringLiteral("Corvale Enterprise (testes)"));
        QVERIFY(!QCoro::waitFor(outro.ler(chave)).has_value());
        QCoro::waitFor(c.apagar(chave));
        QVERIFY(!QCoro::waitFor(c.ler(chave)).has_value());
        return;
      }
    }
    plataforma::CofreSistema d(QStringLiteral("Corvale Enterprise (testes)"));
    QCOMPARE(QCoro::waitFor(d.ler(chave)), std::optional<QString>(QStringLiteral("valor secreto")));
    // Leaves no test secret behind in the machine's own store.
    QCoro::waitFor(d.apagar(chave));
    QVERIFY(!QCoro::waitFor(d.ler(chave)).has_value());
  }
};

QTEST_GUILESS_MAIN(TestePlataforma)
#include "teste_plataforma.moc"
