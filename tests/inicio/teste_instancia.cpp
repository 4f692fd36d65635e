// One running program per profile: the second start of a profile hands its arguments to the
// first; another profile runs on its own. Real local sockets.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "plataforma/instancia.h"

using plataforma::InstanciaUnica;

class TesteInstancia : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void segundaEntregaOsArgumentos() {
    QTemporaryDir pasta;
    auto primeira = InstanciaUnica::tentar(pasta.path(), {"corvale"});
    QVERIFY(primeira);
    QSignalSpy chamadas(primeira.get(), &InstanciaUnica::chamada);
    QVERIFY(!InstanciaUnica::tentar(pasta.path(), {"corvale", "corvale://convite/ABC-123"}));
    QTRY_COMPARE(chamadas.size(), 1);
    QCOMPARE(chamadas.first().first().toStringList(),
             (QStringList{"corvale", "corvale://convite/ABC-123"}));
  }

  void outroPerfilIndependente() {
    QTemporaryDir a, b;
    auto primeira = InstanciaUnica::tentar(a.path(), {});
    auto outra = InstanciaUnica::tentar(b.path(), {});
    QVERIFY(primeira);
    QVERIFY(outra);
    QVERIFY(primeira->nome() != outra->nome());
  }

  void sobraDeUmaQueda() {
    QTemporaryDir pasta;
    // The first instance is gone: the next start takes its place.
    InstanciaUnica::tentar(pasta.path(), {}).reset();
    auto nova = InstanciaUnica::tentar(pasta.path(), {});
    QVERIFY(nova);
    QSignalSpy chamadas(nova.get(), &InstanciaUnica::chamada);
    QVERIFY(!InstanciaUnica::tentar(pasta.path(), {"x"}));
    QTRY_COMPARE(chamadas.size(), 1);
  }
};

QTEST_GUILESS_MAIN(TesteInstancia)
#include "teste_instancia.moc"
