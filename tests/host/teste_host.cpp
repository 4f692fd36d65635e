#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "argumentos.h"

class TesteHost : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void conversao_data() {
    QTest::addColumn<QString>("entrada");
    QTest::addColumn<QByteArray>("utf8");
    QTest::newRow("ascii") << QStringLiteral("--inicio-automatico")
                           << QByteArray("--inicio-automatico");
    QTest::newRow("acentos") << QStringLiteral("Conceição")
                             << QByteArray("Concei\xc3\xa7\xc3\xa3o");
    QTest::newRow("emoji") << QString::fromUtf8("\xf0\x9f\x8e\xa7")
                           << QByteArray("\xf0\x9f\x8e\xa7");
    QTest::newRow("vazio") << QString() << QByteArray();
  }
  void conversao() {
    QFETCH(QString, entrada);
    QFETCH(QByteArray, utf8);
    const std::u16string u(reinterpret_cast<const char16_t*>(entrada.utf16()), entrada.size());
    QCOMPARE(QByteArray::fromStdString(host::utf8DeUtf16(u)), utf8);
  }

  void argumentoInconvertivelFicaVazio() {
    const std::vector<std::u16string> linha = {u"C:\\corvale_enterprise.exe",
                                               u"ok",
                                               std::u16string(1, char16_t(0xD83C)),
                                               std::u16string{char16_t(0xDC00), u'a'},
                                               std::u16string(host::kMaxUnidades + 1, u'x'),
                                               std::u16string(host::kMaxUnidades, u'y')};
    const auto args = host::argumentosUtf8(linha);
    QCOMPARE(args.size(), std::size_t(5)); // the program path is dropped
    QCOMPARE(args[0], std::string("ok"));
    QVERIFY(args[1].empty());
    QVERIFY(args[2].empty());
    QVERIFY(args[3].empty());
    QCOMPARE(args[4].size(), host::kMaxUnidades);
  }

  void programaAbreEMostraOPrimeiroQuadro() {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CORVALE_MEDIR_PARTIDA"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(CORVALE_PROGRAMA), {QStringLiteral("--inicio-automatico")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
  }

  void semModuloFalhaComAMensagem() {
    QTemporaryDir pasta;
    const QString copia = pasta.filePath(QStringLiteral("corvale_enterprise"));
    QVERIFY(QFile::copy(QStringLiteral(CORVALE_PROGRAMA), copia));
    QFile::setPermissions(copia, QFile::ReadOwner | QFile::ExeOwner);
    QProcess p;
    p.start(copia, {});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(p.readAllStandardError().contains("Failed to create view controller.\n"));
  }
};

QTEST_GUILESS_MAIN(TesteHost)
#include "teste_host.moc"
