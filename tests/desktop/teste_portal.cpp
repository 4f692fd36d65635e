// The desktop's appearance settings on Linux, read from a stand-in desktop portal on a private
// session bus of the test's own: the light or dark choice and reduced motion, at start and as
// they change, with the platform palette and no reduction as the fallbacks.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include "plataforma/movimento.h"
#include "plataforma/portal.h"
#include "plataforma/tema_sistema.h"

using plataforma::AjustesLidos;
using tema::Brilho;

// These types travel through QTest columns and QFETCH, which need them known as metatypes. The
// optionals let a row expect "no answer" as something distinct from light or false.
Q_DECLARE_METATYPE(AjustesLidos)
Q_DECLARE_METATYPE(std::optional<Brilho>)
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

using Chave = QPair<QString, QString>;
const Chave kEsquema{QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")};
const Chave kMovimento{QStringLiteral("org.freedesktop.appearance"),
                       QStringLiteral("reduced-motion")};
const Chave kAnimacoes{QStringLiteral("org.gnome.desktop.interface"),
                       QStringLiteral("enable-animations")};

// The portal's Settings interface as xdg-desktop-portal serves it. antigo: a portal before
// version 2, with only Read, which wraps each value in one more variant.
class PortalFalso : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
  // Keyed by namespace and key. Filling it directly sets a starting value without a signal;
  // mudar() is for changes a running reader should hear about.
  QHash<Chave, QVariant> valores;
  bool antigo = false;
  // Counts lookups in valor(), including those that find nothing. A ReadOne refused by an old
  // portal is not counted.
  int leituras = 0;

  // Stores before it signals, so a reader that asks again on the signal gets the new value.
  void mudar(const Chave& c, const QVariant& v) {
    valores[c] = v;
    Q_EMIT SettingChanged(c.first, c.second, QDBusVariant(v));
  }

public Q_SLOTS:
  QDBusVariant ReadOne(const QString& espaco, const QString& chave) {
    if (antigo) {
      // Once an error reply is sent, QtDBus does not send the slot's return value, so the empty
      // variant never reaches the caller. valor() relies on the same rule.
      sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("no ReadOne here"));
      return {};
    }
    return valor(espaco, chave);
  }
  QDBusVariant Read(const QString& espaco, const QString& chave) {
    const QDBusVariant v = valor(espaco, chave);
    // The value 1 leaves here as a variant holding a variant holding 1, so a reader has to unwrap
    // it once more than for ReadOne.
    return QDBusVariant(QVariant::fromValue(v));
  }

Q_SIGNALS:
  void SettingChanged(const QString& espaco, const QString& chave, const QDBusVariant& valor);

private:
  QDBusVariant valor(const QString& espaco, const QString& chave) {
    ++leituras;
    const auto it = valores.constFind({espaco, chave});
    if (it == valores.constEnd()) {
      sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                     QStringLiteral("Requested setting not found"));
      return {};
    }
    return QDBusVariant(*it);
  }
};

// The portal on a connection of its own, as another process would hold it.
struct Portal {
  // Opens a connection apart from sessionBus(), so calls and signals really cross the bus to the
  // reader under test.
  explicit Portal(bool antigo = false)
      : conexao(QDBusConnection::connectToBus(QDBusConnection::SessionBus, nome())) {
    falso.antigo = antigo;
    QVERIFY(conexao.isConnected());
    QVERIFY(conexao.registerObject(
        QStringLiteral("/org/freedesktop/portal/desktop"), &falso,
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    // The name is claimed last, so a client that sees the service on the bus finds its object
    // already registered.
    QVERIFY(conexao.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
  }
  // Gives the service name back, so the next Portal can claim it and the test without a portal
  // really finds none.
  ~Portal() {
    conexao.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    const QString n = conexao.name();
    QDBusConnection::disconnectFromBus(n);
  }
  static QString nome() {
    static int n = 0;
    // connectToBus() returns the existing connection when a name is reused, so every Portal gets a
    // new one: portal-1, portal-2 and so on.
    return QStringLiteral("portal-%1").arg(++n);
  }
  PortalFalso falso;
  QDBusConnection conexao;
};

} // namespace

// initTestCase() starts a private bus that every test shares. Most tests then put up a Portal,
// fill its values, create a reader and let the event loop carry the answers. Replies arrive
// asynchronously, so expected changes are polled with QTRY, while expected silence needs a fixed
// wait.
class TestePortal : public QObject {
  Q_OBJECT
  QProcess barramento_;

private Q_SLOTS:
  // A session bus of the test's own, before anything opens the session bus.
  void initTestCase() {
    // Without forking, the daemon stays this QProcess's child and can be killed at the end. It
    // prints its address on standard output, where it is read below.
    barramento_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    QVERIFY(barramento_.waitForStarted(10000));
    // Waits for a whole line, so the address cannot be read half written.
    QTRY_VERIFY_WITH_TIMEOUT(barramento_.canReadLine(), 10000);
    const QByteArray endereco = barramento_.readLine().trimmed();
    QVERIFY(!endereco.isEmpty());
    // Must come before the first sessionBus() call: Qt opens that connection once and keeps it, so
    // a later change of address would have no effect on it.
    qputenv("DBUS_SESSION_BUS_ADDRESS", endereco);
    qunsetenv("CORVALE_SEM_ANIMACAO");
    QVERIFY(QDBusConnection::sessionBus().isConnected());
  }
  void cleanupTestCase() {
    // The daemon would otherwise run on. Waiting for its end keeps the QProcess from being
    // destroyed while its child is still alive.
    barramento_.kill();
    barramento_.waitForFinished();
  }
  // The forced answer outlives the test that set it. Clearing it here covers a test that fails
  // between forcing and releasing it.
  void cleanup() { plataforma::forcarMovimentoReduzido(std::nullopt); }

  // Scheme 1 means dark and 2 light; 0 and unknown numbers give no answer, which leaves the choice
  // to the palette. For motion, an empty result means nothing is known, while false means the
  // desktop said not to reduce.
  void decisoes_data() {
    QTest::addColumn<AjustesLidos>("lidos");
    QTest::addColumn<std::optional<Brilho>>("brilho");
    QTest::addColumn<std::optional<bool>>("reduzido");
    const std::optional<Brilho> nada;
    QTest::newRow("nothing known") << AjustesLidos{} << nada << std::optional<bool>();
    QTest::newRow("dark") << AjustesLidos{1u, {}, {}} << std::optional(Brilho::escuro)
                          << std::optional<bool>();
    QTest::newRow("light") << AjustesLidos{2u, {}, {}} << std::optional(Brilho::claro)
                           << std::optional<bool>();
    QTest::newRow("no preference") << AjustesLidos{0u, {}, {}} << nada << std::optional<bool>();
    QTest::newRow("unknown scheme") << AjustesLidos{7u, {}, {}} << nada << std::optional<bool>();
    QTest::newRow("reduce") << AjustesLidos{{}, 1u, {}} << nada << std::optional(true);
    QTest::newRow("do not reduce") << AjustesLidos{{}, 0u, {}} << nada << std::optional(false);
    QTest::newRow("GNOME animations off")
        << AjustesLidos{{}, {}, false} << nada << std::optional(true);
    QTest::newRow("GNOME animations on")
        << AjustesLidos{{}, {}, true} << nada << std::optional(false);
    // Either source is enough to ask for less motion: GNOME's switch wins over a 0 here, and a 1
    // wins over GNOME's switch in the next row.
    QTest::newRow("no preference, GNOME off")
        << AjustesLidos{{}, 0u, false} << nada << std::optional(true);
    QTest::newRow("reduce, GNOME on") << AjustesLidos{{}, 1u, true} << nada << std::optional(true);
  }
  void decisoes() {
    QFETCH(AjustesLidos, lidos);
    QFETCH(std::optional<Brilho>, brilho);
    QFETCH(std::optional<bool>, reduzido);
    // Each row checks both functions, so the scheme rows also show that a scheme says nothing
    // about motion, and the motion rows the reverse.
    QCOMPARE(plataforma::brilhoDe(lidos), brilho);
    QCOMPARE(plataforma::movimentoReduzidoDe(lidos), reduzido);
  }

  void sistemaSegueOEsquemaDoDesktop_data() {
    QTest::addColumn<bool>("antigo");
    QTest::newRow("portal with ReadOne") << false;
    QTest::newRow("portal with only Read") << true;
  }
  void sistemaSegueOEsquemaDoDesktop() {
    QFETCH(bool, antigo);
    Portal portal(antigo);
    // Set before the reader exists, so dark can only come from its first read and not from a
    // change signal.
    portal.falso.valores[kEsquema] = QVariant::fromValue(uint(1));
    plataforma::TemaSistemaQt sistema;
    QSignalSpy mudou(&sistema, &plataforma::TemaSistema::mudou);
    // The palette of the offscreen platform is light until the portal answers.
    QTRY_COMPARE(sistema.brilho(), Brilho::escuro);
    // The spy was attached after construction and still saw the change, so the first answer
    // arrives later, through the event loop.
    QCOMPARE(mudou.size(), 1);

    portal.falso.mudar(kEsquema, QVariant::fromValue(uint(2)));
    QTRY_COMPARE(sistema.brilho(), Brilho::claro);
    QCOMPARE(mudou.size(), 2);
    portal.falso.mudar(kEsquema, QVariant::fromValue(uint(1)));
    QTRY_COMPARE(sistema.brilho(), Brilho::escuro);
    // "No preference": back to the platform's palette.
    portal.falso.mudar(kEsquema, QVariant::fromValue(uint(0)));
    QTRY_COMPARE(sistema.brilho(), Brilho::claro);
    // One signal for each real change: dark at the start, light, dark, then light again from the
    // palette.
    QCOMPARE(mudou.size(), 4);
    // Other settings do not disturb it.
    portal.falso.mudar({QStringLiteral("org.freedesktop.appearance"), QStringLiteral("contrast")},
                       QVariant::fromValue(uint(1)));
    // There is no event to wait for when nothing should happen, so a stray signal gets a fixed
    // time to arrive.
    QTest::qWait(100);
    QCOMPARE(mudou.size(), 4);
  }

  void semPortalFicaAPaleta() {
    // A reader of its own, so the raw settings can be inspected as well as the theme and motion
    // drawn from them.
    plataforma::AjustesDesktop ajustes(QDBusConnection::sessionBus());
    plataforma::TemaSistemaQt sistema;
    QSignalSpy mudou(&sistema, &plataforma::TemaSistema::mudou);
    QTest::qWait(300);
    QCOMPARE(sistema.brilho(), Brilho::claro);
    QVERIFY(mudou.isEmpty());
    // The fields must be empty, not zero: a 0 for motion would count as an answer.
    QVERIFY(!ajustes.lidos().esquema && !ajustes.lidos().movimento && !ajustes.lidos().animacoes);
    QVERIFY(!plataforma::movimentoReduzido());
  }

  void movimentoSegueODesktop() {
    Portal portal;
    portal.falso.valores[kMovimento] = QVariant::fromValue(uint(1));
    {
      // While this object lives, the free function movimentoReduzido() follows the portal. The
      // inner block ends its life early so the check after it can see the answer fall back.
      plataforma::TemaSistemaQt sistema;
      QTRY_VERIFY(plataforma::movimentoReduzido());
      portal.falso.mudar(kMovimento, QVariant::fromValue(uint(0)));
      QTRY_VERIFY(!plataforma::movimentoReduzido());
      // GNOME's own switch, where its portal exposes it.
      portal.falso.mudar(kAnimacoes, false);
      // kMovimento is still 0, so the reduction comes from GNOME's switch alone.
      QTRY_VERIFY(plataforma::movimentoReduzido());
      portal.falso.mudar(kAnimacoes, true);
      QTRY_VERIFY(!plataforma::movimentoReduzido());
      portal.falso.mudar(kMovimento, QVariant::fromValue(uint(1)));
      QTRY_VERIFY(plataforma::movimentoReduzido());
      // A forced answer still wins.
      plataforma::forcarMovimentoReduzido(false);
      QVERIFY(!plataforma::movimentoReduzido());
      // Released before the block ends; otherwise the last check would read the forced false and
      // prove nothing about the missing reader.
      plataforma::forcarMovimentoReduzido(std::nullopt);
    }
    // Without the reader nothing is known any more.
    QVERIFY(!plataforma::movimentoReduzido());
  }

  void valorDeTipoErradoEhIgnorado() {
    Portal portal;
    portal.falso.valores[kEsquema] = QStringLiteral("dark");
    // A number where a bool belongs. Loosely converted, 0 would read as animations off and wrongly
    // ask for reduced motion.
    portal.falso.valores[kAnimacoes] = QVariant::fromValue(uint(0));
    plataforma::AjustesDesktop ajustes(QDBusConnection::sessionBus());
    // One read each for scheme, motion and animations; the unset motion key counts too. The count
    // shows that the requests arrived, not that the replies were handled, hence the wait that
    // follows.
    QTRY_COMPARE(portal.falso.leituras, 3);
    QTest::qWait(100);
    QVERIFY(!ajustes.lidos().esquema);
    QVERIFY(!ajustes.lidos().animacoes);
  }
};

QTEST_MAIN(TestePortal)
#include "teste_portal.moc"
