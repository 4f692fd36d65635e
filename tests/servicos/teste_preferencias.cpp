/*
 * Checks how Preferencias reads stored values, falls back to defaults, writes changes and notifies
 * listeners, using a store kept in memory. Functions ending in _data supply rows to the test of
 * the same name, and some rows carry a setter as a callable so that one test body covers many
 * setters. Setters return asynchronous tasks, which teste::aguardar runs to their end, passing on
 * a store failure as an exception. Preferencias gets the store as a plain pointer, so each test
 * declares the store first and lets it outlive the preferences.
 */
#include <QSignalSpy>
#include <QTest>

#include <QCoroTask>
#include <functional>

#include "apoio/aguardar.h"

#include "plataforma/armazem.h"
#include "preferencias.h"

using plataforma::ArmazemMemoria;

namespace {

using Valores = QHash<QString, QVariant>;

// Fills the map directly instead of going through a setter, so the stored state exists before any
// Preferencias reads it.
std::unique_ptr<ArmazemMemoria> armazemCom(const Valores& v) {
  auto a = std::make_unique<ArmazemMemoria>();
  a->valores = v;
  return a;
}

// Themes count as equal when brightness, surface, primary and highlight colours agree; other
// fields are not compared.
bool mesmoTema(const tema::Tema& a, const tema::Tema& b) {
  return a.esquema.brilho == b.esquema.brilho && a.esquema.surface == b.esquema.surface &&
         a.esquema.primary == b.esquema.primary && a.lume.destaque == b.lume.destaque;
}

using Setter = std::function<nucleo::Tarefa<>(Preferencias&)>;

} // namespace

// Lets these types be used as test data columns. The macro has to stand at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(Valores)
Q_DECLARE_METATYPE(Setter)

class TestePreferencias : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void leitura_data() {
    QTest::addColumn<Valores>("guardado");
    QTest::addColumn<QString>("kit");
    QTest::addColumn<double>("volume");
    QTest::addColumn<QString>("aparencia");
    QTest::addColumn<int>("modo");
    QTest::addColumn<int>("fechar");

    // Enum values travel as int, so the columns need no metatype of their own and a failed
    // comparison prints a number.
    const int sistema = int(Modo::sistema), claro = int(Modo::claro), escuro = int(Modo::escuro);
    const int bandeja = int(AoFechar::bandeja);
    // An empty store shows the defaults that the other rows fall back to for keys they leave out.
    QTest::newRow("vazio") << Valores{} << "Nexo" << 0.75 << "sistema" << sistema << bandeja;
    // Volume is limited to the range 0 to 1 when read: 1.7 becomes 1.0 and, in the next row, -0.2
    // becomes 0.0.
    QTest::newRow("volume acima de 1")
        << Valores{{"volume_som", 1.7}} << "Nexo" << 1.0 << "sistema" << sistema << bandeja;
    QTest::newRow("volume negativo")
        << Valores{{"volume_som", -0.2}} << "Nexo" << 0.0 << "sistema" << sistema << bandeja;
    QTest::newRow("kit desconhecido")
        << Valores{{"kit_som", "Trombone"}} << "Nexo" << 0.75 << "sistema" << sistema << bandeja;
    QTest::newRow("kit conhecido")
        << Valores{{"kit_som", "Brisa"}} << "Brisa" << 0.75 << "sistema" << sistema << bandeja;
    // The boolean key "escuro" still counts when "aparencia" is absent: true selects "grafite" in
    // dark mode, false selects "papel" in light mode.
    QTest::newRow("escuro antigo verdadeiro")
        << Valores{{"escuro", true}} << "Nexo" << 0.75 << "grafite" << escuro << bandeja;
    QTest::newRow("escuro antigo falso")
        << Valores{{"escuro", false}} << "Nexo" << 0.75 << "papel" << claro << bandeja;
    // With both keys stored, "aparencia" decides: "areia" gives light mode although "escuro" is
    // true.
    QTest::newRow("aparencia vence escuro") << Valores{{"escuro", true}, {"aparencia", "areia"}}
                                            << "Nexo" << 0.75 << "areia" << claro << bandeja;
    QTest::newRow("aparencia escura")
        << Valores{{"aparencia", "oceano"}} << "Nexo" << 0.75 << "oceano" << escuro << bandeja;
    // An unknown name falls back to the tray option instead of failing.
    QTest::newRow("ao_fechar desconhecido")
        << Valores{{"ao_fechar", "sumir"}} << "Nexo" << 0.75 << "sistema" << sistema << bandeja;
    QTest::newRow("ao_fechar minimizar") << Valores{{"ao_fechar", "minimizar"}} << "Nexo" << 0.75
                                         << "sistema" << sistema << int(AoFechar::minimizar);
  }
  void leitura() {
    QFETCH(Valores, guardado);
    QFETCH(QString, kit);
    QFETCH(double, volume);
    QFETCH(QString, aparencia);
    QFETCH(int, modo);
    QFETCH(int, fechar);
    auto a = armazemCom(guardado);
    Preferencias p(a.get());
    QCOMPARE(p.kit(), kit);
    QCOMPARE(p.volume(), volume);
    QCOMPARE(p.aparencia(), aparencia);
    QCOMPARE(int(p.modo()), modo);
    QCOMPARE(int(p.fechar()), fechar);
    // The device counter marks changes made while running, so reading stored values leaves it at
    // 0.
    QCOMPARE(p.dispositivos(), 0);
  }

  void restantesLidos() {
    // The audio switches default to on and starting minimised to off, so the opposite values are
    // stored here; a key that was not read would show its default and fail.
    auto a = armazemCom({{"escala_texto", 1.25},
                         {"microfone", "mic-2"},
                         {"saida", "fone"},
                         {"camera", "cam-1"},
                         {"supressao_ruido", false},
                         {"cancelamento_eco", false},
                         {"ganho_automatico", false},
                         {"abrir_com_windows", true},
                         {"abrir_minimizado", true}});
    Preferencias p(a.get());
    QCOMPARE(p.escalaTexto(), 1.25);
    // The room options gather the chosen devices and the audio switches in one value.
    const auto sala = p.opcoesDaSala();
    QCOMPARE(sala.audio.dispositivo, std::optional<QString>(QStringLiteral("mic-2")));
    QCOMPARE(sala.saida, std::optional<QString>(QStringLiteral("fone")));
    QCOMPARE(sala.camera.dispositivo, std::optional<QString>(QStringLiteral("cam-1")));
    QVERIFY(!sala.audio.supressaoRuido && !sala.audio.cancelamentoEco &&
            !sala.audio.ganhoAutomatico);
    QVERIFY(p.comWindows());
    QVERIFY(p.minimizado());
  }

  void temas_data() {
    QTest::addColumn<QString>("escolhida");
    QTest::addColumn<QString>("clara");
    QTest::addColumn<QString>("escura");
    // A light and a dark theme exist side by side. The chosen appearance fills the side it belongs
    // to and the other side keeps its default, "papel" or "grafite"; "sistema" uses both defaults.
    QTest::newRow("sistema") << "sistema"
                             << "papel"
                             << "grafite";
    QTest::newRow("areia") << "areia"
                           << "areia"
                           << "grafite";
    QTest::newRow("meia-noite") << "meia-noite"
                                << "papel"
                                << "meia-noite";
  }
  void temas() {
    QFETCH(QString, escolhida);
    QFETCH(QString, clara);
    QFETCH(QString, escura);
    auto a = armazemCom({{"aparencia", escolhida}});
    Preferencias p(a.get());
    const QColor acento(0x12, 0x34, 0x56);
    // The accent goes into both themes, whichever appearance was chosen.
    p.definirAcento(acento);
    QVERIFY(mesmoTema(p.temaClaro(), tema::temaDe(tema::aparencia(clara), acento)));
    QVERIFY(mesmoTema(p.temaEscuro(), tema::temaDe(tema::aparencia(escura), acento)));
    // Clearing the accent must give the same theme as one built without any, not keep the last
    // colour.
    p.definirAcento(std::nullopt);
    QVERIFY(mesmoTema(p.temaClaro(), tema::temaDe(tema::aparencia(clara))));
  }

  // A listener that relies on mudou alone does not learn of a new accent.
  void definirAcentoNaoNotifica() {
    Preferencias p(nullptr);
    QSignalSpy mudou(&p, &Preferencias::mudou);
    p.definirAcento(QColor(Qt::red));
    QCOMPARE(mudou.count(), 0);
  }

  // Kit and volume tell their listeners before the write; every other setter after it.
  void ordemDaNotificacao_data() {
    // Each row names the setter, the store key it writes, the value expected there, whether mudou
    // comes before the write, and whether the device signal follows.
    QTest::addColumn<Setter>("setter");
    QTest::addColumn<QString>("chave");
    QTest::addColumn<QVariant>("gravado");
    QTest::addColumn<bool>("antesDeGravar");
    QTest::addColumn<bool>("dispositivos");
    QTest::newRow("kit") << Setter([](Preferencias& p) {
      return p.escolherKit(QStringLiteral("Pulso"));
    }) << "kit_som" << QVariant(QStringLiteral("Pulso"))
                         << true << false;
    // The limit is applied before saving, so -0.2 is stored as 0.0 and not merely corrected on
    // reading.
    QTest::newRow("volume abaixo de 0")
        << Setter([](Preferencias& p) { return p.volumeSons(-0.2); }) << "volume_som"
        << QVariant(0.0) << true << false;
    QTest::newRow("aparencia") << Setter([](Preferencias& p) {
      return p.definirAparencia(QStringLiteral("oceano"));
    }) << "aparencia" << QVariant(QStringLiteral("oceano"))
                               << false << false;
    QTest::newRow("escala") << Setter([](Preferencias& p) { return p.definirEscalaTexto(1.5); })
                            << "escala_texto" << QVariant(1.5) << false << false;
    QTest::newRow("microfone") << Setter([](Preferencias& p) {
      return p.definirMicrofone(QStringLiteral("usb"));
    }) << "microfone" << QVariant(QStringLiteral("usb"))
                               << false << true;
    QTest::newRow("camera") << Setter([](Preferencias& p) {
      return p.definirCamera(QStringLiteral("cam"));
    }) << "camera" << QVariant(QStringLiteral("cam"))
                            << false << true;
    // Only the echo field is given; the fields left out are neither changed nor written.
    QTest::newRow("processamento")
        << Setter([](Preferencias& p) { return p.definirProcessamento({.eco = false}); })
        << "cancelamento_eco" << QVariant(false) << false << false;
    // The enum is stored by its name, not its number.
    QTest::newRow("janela") << Setter([](Preferencias& p) {
      return p.definirJanela({.fechar = AoFechar::fechar});
    }) << "ao_fechar" << QVariant(QStringLiteral("fechar"))
                            << false << false;
  }
  void ordemDaNotificacao() {
    QFETCH(Setter, setter);
    QFETCH(QString, chave);
    QFETCH(QVariant, gravado);
    QFETCH(bool, antesDeGravar);
    QFETCH(bool, dispositivos);
    ArmazemMemoria a;
    Preferencias p(&a);
    QList<bool> gravadoAoNotificar;
    // Looks into the store at the moment of the signal. For the kit row the key is still absent,
    // which gives false; for the appearance row the value is already there, which gives true.
    connect(&p, &Preferencias::mudou, this,
            [&] { gravadoAoNotificar << (a.valores.value(chave) == gravado); });
    QStringList ordem;
    connect(&p, &Preferencias::mudou, this, [&] { ordem << "mudou"; });
    connect(&p, &Preferencias::dispositivosMudou, this, [&] { ordem << "dispositivos"; });
    teste::aguardar(setter(p));
    QCOMPARE(a.valores.value(chave), gravado);
    // The list has a single entry, so this also proves that mudou was emitted exactly once.
    QCOMPARE(gravadoAoNotificar, QList<bool>{!antesDeGravar});
    // Device changes emit both signals, the general one first, and raise the counter by one.
    QCOMPARE(ordem, dispositivos ? (QStringList{"mudou", "dispositivos"}) : (QStringList{"mudou"}));
    QCOMPARE(p.dispositivos(), dispositivos ? 1 : 0);
  }

  void kitDesconhecidoNaoMudaNada() {
    ArmazemMemoria a;
    Preferencias p(&a);
    QSignalSpy mudou(&p, &Preferencias::mudou);
    // Kit names are case-sensitive: "nexo" is not "Nexo", so the call is ignored, with no signal
    // and no write.
    teste::aguardar(p.escolherKit(QStringLiteral("nexo")));
    QCOMPARE(p.kit(), QStringLiteral("Nexo"));
    QCOMPARE(mudou.count(), 0);
    QCOMPARE(a.gravacoes, 0);
  }

  void processamentoSoOsDados() {
    ArmazemMemoria a;
    Preferencias p(&a);
    QSignalSpy mudou(&p, &Preferencias::mudou);
    // A call with no field set still notifies once, yet writes nothing.
    teste::aguardar(p.definirProcessamento({}));
    QCOMPARE(mudou.count(), 1);
    QVERIFY(a.valores.isEmpty());
    teste::aguardar(p.definirProcessamento({.ruido = false, .ganho = false}));
    // Echo was left out, so its key stays absent and it keeps its default of on.
    QCOMPARE(a.valores, (Valores{{"supressao_ruido", false}, {"ganho_automatico", false}}));
    QVERIFY(!p.ruido() && p.eco() && !p.ganho());
  }

  void microfoneNenhumRemoveAChave() {
    auto a = armazemCom({{"microfone", "usb"}});
    Preferencias p(a.get());
    // Choosing no microphone removes the key instead of storing an empty value, and still counts
    // as a device change.
    teste::aguardar(p.definirMicrofone(std::nullopt));
    QVERIFY(!a->contem(QStringLiteral("microfone")));
    QCOMPARE(p.capturaDeAudio().dispositivo, std::nullopt);
    QCOMPARE(p.opcoesDaSala().audio.dispositivo, std::nullopt);
    QCOMPARE(p.dispositivos(), 1);
  }

  void restaurarGuardaWindowsESessao() {
    // Fills the store with values away from the defaults, plus "base" and "org", which restoring
    // must leave alone.
    auto a = armazemCom({{"aparencia", "oceano"},
                         {"escuro", true},
                         {"kit_som", "Pulso"},
                         {"volume_som", 0.2},
                         {"escala_texto", 1.3},
                         {"microfone", "m"},
                         {"saida", "s"},
                         {"camera", "c"},
                         {"supressao_ruido", false},
                         {"cancelamento_eco", false},
                         {"ganho_automatico", false},
                         {"abrir_com_windows", true},
                         {"abrir_minimizado", true},
                         {"ao_fechar", "fechar"},
                         {"base", "https://x"},
                         {"org", "7"}});
    Preferencias p(a.get());
    QStringList ordem;
    connect(&p, &Preferencias::mudou, this, [&] { ordem << "mudou"; });
    connect(&p, &Preferencias::dispositivosMudou, this, [&] { ordem << "dispositivos"; });
    teste::aguardar(p.restaurar());
    // Removing "escuro" matters as much as removing "aparencia": left behind, its true value would
    // bring "grafite" back at the next reading. The start-with-Windows choice survives along with
    // "base" and "org".
    QCOMPARE(a->valores,
             (Valores{{"abrir_com_windows", true}, {"base", "https://x"}, {"org", "7"}}));
    // Many values change, but listeners hear of them once per signal.
    QCOMPARE(ordem, (QStringList{"mudou", "dispositivos"}));
    QCOMPARE(p.aparencia(), QStringLiteral("sistema"));
    QCOMPARE(p.kit(), QStringLiteral("Nexo"));
    QCOMPARE(p.volume(), 0.75);
    QCOMPARE(p.escalaTexto(), 1.0);
    QCOMPARE(p.microfone(), std::nullopt);
    QVERIFY(p.ruido() && p.eco() && p.ganho());
    QVERIFY(!p.minimizado());
    QVERIFY(p.comWindows());
    QCOMPARE(p.fechar(), AoFechar::bandeja);
    QCOMPARE(p.dispositivos(), 1);
  }

  // A store that cannot write: the field has changed when the failure reaches the caller.
  void falhaDeGravacao_data() {
    QTest::addColumn<Setter>("setter");
    // Expected number of mudou signals. The appearance setter signals after writing, so the failed
    // write stops it first and gives 0; the volume setter has already signalled and gives 1.
    QTest::addColumn<int>("notificacoes");
    QTest::newRow("aparencia notifica depois")
        << Setter([](Preferencias& p) { return p.definirAparencia(QStringLiteral("grafite")); })
        << 0;
    QTest::newRow("volume notifica antes")
        << Setter([](Preferencias& p) { return p.volumeSons(0.3); }) << 1;
  }
  void falhaDeGravacao() {
    QFETCH(Setter, setter);
    QFETCH(int, notificacoes);
    ArmazemMemoria a;
    a.falharGravacoes = true;
    Preferencias p(&a);
    QSignalSpy mudou(&p, &Preferencias::mudou);
    QVERIFY_THROWS_EXCEPTION(plataforma::ErroArmazem, teste::aguardar(setter(p)));
    // One check serves both rows. The defaults are "sistema" and 0.75, so either match proves that
    // the setter changed the field before the write failed.
    QVERIFY(p.aparencia() == QStringLiteral("grafite") || p.volume() == 0.3);
    QCOMPARE(mudou.count(), notificacoes);
  }

  // A null store is allowed: defaults are read, and changes last as long as the object.
  void semArmazemGuardaSoNaMemoria() {
    Preferencias p(nullptr);
    QCOMPARE(p.kit(), QStringLiteral("Nexo"));
    teste::aguardar(p.volumeSons(0.4));
    QCOMPARE(p.volume(), 0.4);
  }

  // The process-wide preferences are the published ones, or none: never a hidden stand-in.
  void publicadas() {
    // Holds only while no other test in this program leaves preferences published.
    QVERIFY(!preferencias());
    auto a = armazemCom({{"kit_som", "Feltro"}});
    {
      // The inner scope destroys the published object before the last check, with no explicit call
      // to withdraw it, while the store outlives it.
      Preferencias real(a.get());
      publicarPreferencias(&real);
      QCOMPARE(preferencias(), &real);
    }
    // Gone with its owner: no dangling object.
    QVERIFY(!preferencias());
  }

  void kitsEmOrdem() {
    QStringList nomes;
    for (const auto& k : kits()) nomes << k.nome;
    // The order is part of the contract; the next check relies on index 3 being "Brisa".
    QCOMPARE(nomes, (QStringList{"Nexo", "Feltro", "Prisma", "Brisa", "Pulso"}));
    QCOMPARE(kits()[3].descricao, QStringLiteral("Leve, com finais suaves"));
    // The two helpers convert in opposite directions, from stored name to enum and from enum to
    // stored name.
    QCOMPARE(aoFecharDe(QStringLiteral("minimizar")), AoFechar::minimizar);
    QCOMPARE(nomeDe(AoFechar::fechar), QStringLiteral("fechar"));
  }
};

// QColor values work without a GUI application, so the plain event loop is enough.
QTEST_GUILESS_MAIN(TestePreferencias)
#include "teste_preferencias.moc"
