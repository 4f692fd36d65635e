// The synthesised sound kits, checked with sox: format, length, level and quiet edges of every
// file, and that the files compiled in are the ones checked.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include "preferencias.h"
#include "sons.h"

namespace {

// Returns everything sox printed, or an empty string if it could not start, ran past 20 seconds,
// crashed or exited with an error. Callers take empty as failure.
QString sox(const QStringList& argumentos) {
  QProcess p;
  // The stat effect reports on standard error, so both channels are read as one.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("sox"), argumentos);
  if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return {};
  return QString::fromUtf8(p.readAll());
}

// Takes the first word after "nome :", so "Sample Rate    : 48000" gives 48000. A missing field
// gives NaN, which fails each range check and comparison below, so failed sox output cannot pass.
double campo(const QString& saida, const QString& nome) {
  const QRegularExpression re(QRegularExpression::escape(nome) + QStringLiteral(R"(\s*:\s*(\S+))"));
  const auto m = re.match(saida);
  return m.hasMatch() ? m.captured(1).toDouble() : qQNaN();
}

// The largest absolute sample, from `sox ... stat`.
double pico(const QString& saida) {
  // The minimum is normally negative: 0.48 and -0.50 give a peak of 0.50.
  return qMax(qAbs(campo(saida, QStringLiteral("Maximum amplitude"))),
              qAbs(campo(saida, QStringLiteral("Minimum amplitude"))));
}

} // namespace

class TesteKits : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void initTestCase() {
    // A failure here keeps QTest from running the file checks, so a missing sox is reported once
    // and not for each sound.
    if (sox({QStringLiteral("--version")}).isEmpty()) QFAIL("sox is needed to check the kits");
  }

  void arquivo_data() {
    QTest::addColumn<QString>("kit");
    QTest::addColumn<QString>("som");
    for (const Kit& k : kits())
      for (const Som& s : sons())
        QTest::newRow(qPrintable(k.nome + u'/' + s.nome)) << k.nome << s.nome;
  }

  void arquivo() {
    QFETCH(QString, kit);
    QFETCH(QString, som);
    const QString caminho =
        QStringLiteral(CORVALE_PASTA_SONS) + u'/' + kit + u'/' + som + QStringLiteral(".wav");
    QFile arquivo(caminho);
    QVERIFY2(arquivo.open(QIODevice::ReadOnly), qPrintable(caminho));
    QFile recurso(arquivoDoSom(kit, som));
    QVERIFY(recurso.open(QIODevice::ReadOnly));
    // sox runs as another process and can only read the file on disk. Equal bytes make its
    // findings hold for the compiled-in copy too.
    QVERIFY2(recurso.readAll() == arquivo.readAll(), "the compiled-in file differs");

    const QString info = sox({QStringLiteral("--i"), caminho});
    QVERIFY2(!info.isEmpty(), "sox could not read the file");
    QCOMPARE(campo(info, QStringLiteral("Channels")), 1.0);
    QCOMPARE(campo(info, QStringLiteral("Sample Rate")), 48000.0);
    QVERIFY(info.contains(QRegularExpression(QStringLiteral(R"(Precision\s*:\s*16-bit)"))));
    QVERIFY(info.contains(
        QRegularExpression(QStringLiteral(R"(Sample Encoding\s*:\s*16-bit Signed Integer PCM)"))));
    // If the sample count is not found, the empty capture converts to 0 and the length check below
    // fails.
    const auto amostras = QRegularExpression(QStringLiteral(R"(=\s*(\d+)\s+samples)"))
                              .match(info)
                              .captured(1)
                              .toLongLong();
    // The fixed rate is valid because it was checked above. 24000 samples make 500 ms, and the
    // limits allow 3840 to 43200 samples.
    const double ms = 1000.0 * double(amostras) / 48000.0;
    QVERIFY2(ms >= 80 && ms <= 900, qPrintable(QString::number(ms) + QStringLiteral(" ms")));

    // Normalised to about -6 dBFS, far from clipping.
    const double p = pico(sox({caminho, QStringLiteral("-n"), QStringLiteral("stat")}));
    // Full scale is 1.0 and -6 dBFS is about 0.501; the limits span roughly -6.9 to -5.2 dBFS.
    QVERIFY2(p >= 0.45 && p <= 0.55, qPrintable(QStringLiteral("peak ") + QString::number(p)));

    // Faded in and out: the first and last half millisecond are nearly silent, so no edge clicks.
    const double inicio =
        pico(sox({caminho, QStringLiteral("-n"), QStringLiteral("trim"), QStringLiteral("0"),
                  QStringLiteral("0.0005"), QStringLiteral("stat")}));
    // Reversing first puts the end at the front, so the same trim takes the last 24 samples.
    const double fim =
        pico(sox({caminho, QStringLiteral("-n"), QStringLiteral("reverse"), QStringLiteral("trim"),
                  QStringLiteral("0"), QStringLiteral("0.0005"), QStringLiteral("stat")}));
    QVERIFY2(inicio < 0.02, qPrintable(QStringLiteral("start ") + QString::number(inicio)));
    QVERIFY2(fim < 0.02, qPrintable(QStringLiteral("end ") + QString::number(fim)));
  }
};

// No widgets are used, so a plain core application is enough and no display is needed.
QTEST_GUILESS_MAIN(TesteKits)
#include "teste_kits.moc"
