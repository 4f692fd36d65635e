#include "main.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <optional>

#include "canais/chat_rascunhos.h"
#include "janela_windows.h"
#include "modulo.h"
#include "nucleo/configuracao.h"
#include "nucleo/relogio.h"
#include "nucleo/tarefa.h"
#include "plataforma/armazem.h"
#include "plataforma/arquivos.h"
#include "plataforma/ciclo.h"
#include "plataforma/cofre.h"
#include "plataforma/instancia.h"
#include "plataforma/navegador.h"
#include "plataforma/notificacoes.h"
#include "plataforma/tema_sistema.h"
#include "preferencias.h"
#include "sessao.h"
#include "sons.h"
#include "telas/entrada.h"
#include "telas/inicio.h"
#include "telas/topo.h"
#include "visual/estilo.h"
#include "visual/imagens.h"
#include "visual/lume.h"

namespace {

// The process-wide objects, owned by the application object: they outlive the window and
// everything the window shows.
class Processo final : public QObject {
public:
  using QObject::QObject;
  ~Processo() override { publicarPreferencias(nullptr); }

  QTranslator traducao;
  std::unique_ptr<plataforma::ArmazemSistema> armazem;
  std::unique_ptr<plataforma::CofreSistema> cofre;
  std::unique_ptr<Preferencias> prefs;
  std::unique_ptr<plataforma::TemaSistemaQt> sistema;
  std::unique_ptr<plataforma::CicloQt> ciclo;
  plataforma::NavegadorSistema navegador;
  plataforma::ArquivosSistema arquivos;
  std::unique_ptr<Sessao> sessao;
  std::unique_ptr<plataforma::Notificador> notificador;
  std::unique_ptr<plataforma::InstanciaUnica> instancia;
  // Handed down to the root view and every screen.
  std::optional<Contexto> contexto;
};

} // namespace

Telas telasDoProduto(plataforma::Notificador* notificador) {
  Telas t;
  t.entrada = [](const Contexto& contexto, bool) -> QWidget* { return new EntradaTela(contexto); };
  QPointer<plataforma::Notificador> avisos = notificador;
  t.inicio = [avisos](const Contexto& contexto) -> QWidget* {
    return new InicioTela(contexto, mensagensDoProduto(contexto), avisos.data(),
                          QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
  };
  return t;
}

// Entry point of the application module: the host hands over its arguments and the hidden main
// window; the module fills the window and from then on owns everything it shows.
extern "C" Q_DECL_EXPORT int corvale_app_main(int argc, const char* const* argv, QWidget* janela) {
  if (!janela) return 1;
  QStringList argumentos;
  for (int i = 0; i < argc; ++i) argumentos << QString::fromUtf8(argv[i]);

  // One running program per profile: a second start brings the first to the front and ends.
  auto instancia = plataforma::InstanciaUnica::tentar(
      QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), argumentos);
  if (!instancia) {
    janela->setAttribute(Qt::WA_DontShowOnScreen);
    // Destroying the window ends the host's loop once it runs.
    QTimer::singleShot(0, janela, &QObject::deleteLater);
    return 0;
  }

  auto* processo = new Processo(QCoreApplication::instance());
  processo->instancia = std::move(instancia);

  // One locale, with the toolkit's own Portuguese texts for its standard controls.
  QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
  if (processo->traducao.load(QLocale(QLocale::Portuguese, QLocale::Brazil),
                              QStringLiteral("qtbase"), QStringLiteral("_"),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(&processo->traducao);
  janela->setWindowTitle(QStringLiteral("Corvale Enterprise"));
  janela->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
  auto* layout = new QVBoxLayout(janela);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The media client library (GStreamer) starts with the first media client
  // (ClienteLiveKit's constructor): its plug-in scan costs about 100 ms, which start-up does not
  // pay for a person who never joins a call.

  // The system's light or dark choice, read before any theme of ours replaces the palette.
  processo->sistema = std::make_unique<plataforma::TemaSistemaQt>();

  processo->armazem = std::make_unique<plataforma::ArmazemSistema>();
  processo->prefs = std::make_unique<Preferencias>(processo->armazem.get());
  publicarPreferencias(processo->prefs.get());
  // The window shows the brand mark while the session is checked: in the chosen look from its
  // first frame.
  {
    const Preferencias& p = *processo->prefs;
    visual::aplicarTema(tema::temaEscolhido(p.aparencia(), p.acento(), processo->sistema->brilho()),
                        p.escalaTexto());
  }

  Sons& sons = iniciarSons(*processo->prefs);
  // Window, tray and start with the system; their failures never stop start-up.
  Janela& controlador = Janela::iniciar(janela, *processo->prefs, argumentos);
  QObject::connect(processo->instancia.get(), &plataforma::InstanciaUnica::chamada, &controlador,
                   [&controlador](const QStringList&) { controlador.mostrar(); });

  processo->cofre = std::make_unique<plataforma::CofreSistema>();
  processo->ciclo = std::make_unique<plataforma::CicloQt>(janela);
  processo->sessao = std::make_unique<Sessao>(processo->armazem.get(), processo->cofre.get(),
                                              QString::fromUtf8(nucleo::kBaseUrl),
                                              &nucleo::Relogio::real(), processo->ciclo.get());
  // Every way out of a session takes that person's drafts along. The main screen hands its
  // chats' text over and removes them itself; this also covers a start whose stored token the
  // service refuses, before any screen holds them.
  Sessao* sessao = processo->sessao.get();
  QObject::connect(sessao, &Sessao::encerrando, processo, [sessao] {
    const QString pessoa = sessao->pessoa();
    if (!pessoa.isEmpty())
      canais::Rascunhos::apagar(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                                pessoa);
  });

  processo->contexto.emplace(*processo->sessao, *processo->prefs, nucleo::Relogio::real(),
                             processo->navegador, *processo->sistema, sons,
                             visual::Imagens::compartilhadas(), processo->arquivos, &controlador);
  processo->notificador = controlador.notificador();
  nucleo::disparar(mostrarRaiz(QPointer<QWidget>(janela), *processo->contexto,
                               telasDoProduto(processo->notificador.get())));
  return 0;
}
