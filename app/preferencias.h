#pragma once
// The settings of this computer: appearance, text scale, sound kit and volume, devices, voice
// processing and window behaviour. Read once at start-up, written back on every change.
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <optional>

#include "nucleo/tarefa.h"
#include "tema.h"

namespace plataforma {
class Armazem;
}

// A sound kit: its name is also the folder of its sound files.
struct Kit {
  QString nome;
  QString descricao;
};
// The five kits, in the order the settings page lists them.
const std::array<Kit, 5>& kits();

// What closing the main window does.
enum class AoFechar { bandeja, minimizar, fechar };
// The member's name as stored ("bandeja", "minimizar", "fechar").
QString nomeDe(AoFechar a);
// The member with that name; bandeja for any other text.
AoFechar aoFecharDe(const QString& nome);

// How the light and dark themes are chosen.
enum class Modo { sistema, claro, escuro };

// Microphone capture options.
struct CapturaDeAudio {
  std::optional<QString> dispositivo; // none: the system's default input
  bool supressaoRuido = true;
  bool cancelamentoEco = true;
  bool ganhoAutomatico = true;
  bool filtroPassaAlta = false;
  bool deteccaoDeDigitacao = true;
  bool modosAutomaticos = true; // every processing mode left to the engine
};

struct CapturaDeCamera {
  std::optional<QString> dispositivo; // none: the system's default camera
  bool frontal = true;
  bool focoAutomatico = true;
  bool exposicaoAutomatica = true;
  int largura = 1280;
  int altura = 720;
  int quadrosPorSegundo = 30;
  int bitsPorSegundoMax = 1'700'000;
};

struct CapturaDeTela {
  int largura = 1920;
  int altura = 1080;
  int quadrosPorSegundo = 15;
  int bitsPorSegundoMax = 2'500'000;
};

// The options every new media room starts with.
struct OpcoesDaSala {
  CapturaDeCamera camera;
  CapturaDeTela tela;
  CapturaDeAudio audio;
  std::optional<QString> saida; // none: the system's default output
  QString codecVideo = QStringLiteral("vp8");
  bool simulcast = true;
  QString codecReserva = QStringLiteral("vp8");
  bool dtx = true;
  bool red = true;
  bool preConexao = false;
  bool adaptiveStream = false;
  bool dynacast = false;
};

// Named arguments of definirProcessamento: only the given ones change.
struct Processamento {
  std::optional<bool> ruido = {};
  std::optional<bool> eco = {};
  std::optional<bool> ganho = {};
};

// Named arguments of definirJanela: only the given ones change.
struct ComportamentoJanela {
  std::optional<bool> comWindows = {};
  std::optional<AoFechar> fechar = {};
  std::optional<bool> minimizado = {};
};

class Preferencias final : public QObject {
  Q_OBJECT
public:
  // Reads every key of armazem; without a store it holds the defaults and writes nothing.
  explicit Preferencias(plataforma::Armazem* armazem, QObject* pai = nullptr);
  ~Preferencias() override;

  const QString& kit() const { return kit_; }
  double volume() const { return volume_; }
  // An appearance id or "sistema".
  const QString& aparencia() const { return aparencia_; }
  double escalaTexto() const { return escalaTexto_; }
  const std::optional<QString>& microfone() const { return microfone_; }
  const std::optional<QString>& saida() const { return saida_; }
  const std::optional<QString>& camera() const { return camera_; }
  bool ruido() const { return ruido_; }
  bool eco() const { return eco_; }
  bool ganho() const { return ganho_; }
  bool comWindows() const { return comWindows_; }
  bool minimizado() const { return minimizado_; }
  AoFechar fechar() const { return fechar_; }
  // Raised by one whenever a device choice changes or the preferences are restored.
  int dispositivos() const { return dispositivos_; }
  // The store itself, for the window's own keys (geometry, notices shown); null without one.
  plataforma::Armazem* armazem() const { return armazem_; }

  // The active company's accent; set by the root view before it builds the themes, silently.
  const std::optional<QColor>& acento() const { return acento_; }
  void definirAcento(std::optional<QColor> cor) { acento_ = cor; }

  Modo modo() const;
  tema::Tema temaClaro() const;
  tema::Tema temaEscuro() const;
  CapturaDeAudio capturaDeAudio() const;
  OpcoesDaSala opcoesDaSala() const;

  // Each setter changes memory first; a failing store write reaches the caller afterwards.
  nucleo::Tarefa<> definirAparencia(QString id);
  nucleo::Tarefa<> definirEscalaTexto(double escala);
  // Listeners hear of the kit and the volume before the write, so a slider follows at once.
  nucleo::Tarefa<> escolherKit(QString nome);
  nucleo::Tarefa<> volumeSons(double volume);
  nucleo::Tarefa<> definirMicrofone(std::optional<QString> id);
  nucleo::Tarefa<> definirSaida(std::optional<QString> id);
  nucleo::Tarefa<> definirCamera(std::optional<QString> id);
  nucleo::Tarefa<> definirProcessamento(Processamento p);
  nucleo::Tarefa<> definirJanela(ComportamentoJanela j);
  // Back to the defaults; keeps start-with-Windows and the signed-in session.
  nucleo::Tarefa<> restaurar();

Q_SIGNALS:
  void mudou();
  void dispositivosMudou(int dispositivos);

private:
  void texto(const QString& chave, const std::optional<QString>& valor);
  void booleano(const QString& chave, bool valor);
  void real(const QString& chave, double valor);
  void aumentarDispositivos();
  void padroes();

  plataforma::Armazem* armazem_;
  QString kit_;
  double volume_ = 0.75;
  QString aparencia_;
  double escalaTexto_ = 1;
  std::optional<QString> microfone_, saida_, camera_;
  bool ruido_ = true, eco_ = true, ganho_ = true;
  bool comWindows_ = false, minimizado_ = false;
  AoFechar fechar_ = AoFechar::bandeja;
  int dispositivos_ = 0;
  std::optional<QColor> acento_;
};

// The process-wide preferences: the instance start-up published; null before it and after it
// is gone. Screens get theirs from their context.
Preferencias* preferencias();
// Start-up publishes the real instance; the caller keeps ownership. Null withdraws it.
void publicarPreferencias(Preferencias* p);
