/*
 * Loads the settings from a key-value store into memory, answers from those fields, and writes
 * each change back under its own key. The constructor fills in defaults before reading, so a
 * missing or unrecognised value falls back to one. Setters update the fields, go through small
 * write helpers that do nothing without a store, and emit mudou; device changes also raise a
 * counter with its own signal. The themes and the room options are derived from the fields at each
 * call. One instance can be published for the whole process.
 */
#include "preferencias.h"

#include <algorithm>
#include <cmath>

#include "plataforma/armazem.h"

namespace {

constexpr double kVolumePadrao = 0.75;

const QString kKitPadrao = QStringLiteral("Nexo");
const QString kSistema = QStringLiteral("sistema");

namespace chave {
// These strings are the stored key names: renaming one makes values already saved under the old
// name unreachable.
const QString kit = QStringLiteral("kit_som");
const QString volume = QStringLiteral("volume_som");
const QString aparencia = QStringLiteral("aparencia");
const QString escuro = QStringLiteral("escuro");
const QString escala = QStringLiteral("escala_texto");
const QString microfone = QStringLiteral("microfone");
const QString saida = QStringLiteral("saida");
const QString camera = QStringLiteral("camera");
const QString ruido = QStringLiteral("supressao_ruido");
const QString eco = QStringLiteral("cancelamento_eco");
const QString ganho = QStringLiteral("ganho_automatico");
const QString comWindows = QStringLiteral("abrir_com_windows");
const QString minimizado = QStringLiteral("abrir_minimizado");
const QString aoFechar = QStringLiteral("ao_fechar");
} // namespace chave

bool kitConhecido(const QString& nome) {
  const auto& ks = kits();
  return std::any_of(ks.begin(), ks.end(), [&](const Kit& k) { return k.nome == nome; });
}

// A volume outside 0..1 (or not a number at all) never reaches the player.
double limitarVolume(double v) {
  // Tested first because every comparison with NaN is false, so clamp would hand it back
  // unchanged. Thus NaN gives 0.75, 1.4 gives 1.0 and -0.2 gives 0.0.
  if (std::isnan(v)) return kVolumePadrao;
  return std::clamp(v, 0.0, 1.0);
}

// The QPointer clears itself when the published object is destroyed, so later callers get null and
// not a dangling pointer.
QPointer<Preferencias>& publicada() {
  static QPointer<Preferencias> p;
  return p;
}

} // namespace

const std::array<Kit, 5>& kits() {
  static const std::array<Kit, 5> todos = {{
      {QStringLiteral("Nexo"), QStringLiteral("Equilibrado e familiar")},
      {QStringLiteral("Feltro"), QStringLiteral("Toques secos e discretos")},
      {QStringLiteral("Prisma"), QStringLiteral("Notas claras e cristalinas")},
      {QStringLiteral("Brisa"), QStringLiteral("Leve, com finais suaves")},
      {QStringLiteral("Pulso"), QStringLiteral("Batidas curtas e precisas")},
  }};
  return todos;
}

QString nomeDe(AoFechar a) {
  switch (a) {
    case AoFechar::bandeja:
      return QStringLiteral("bandeja");
    case AoFechar::minimizar:
      return QStringLiteral("minimizar");
    case AoFechar::fechar:
      return QStringLiteral("fechar");
  }
  return QStringLiteral("bandeja");
}

AoFechar aoFecharDe(const QString& nome) {
  // A new member must be added to this list as well as to nomeDe; otherwise its stored name would
  // be read back as bandeja.
  for (auto a : {AoFechar::bandeja, AoFechar::minimizar, AoFechar::fechar})
    if (nomeDe(a) == nome) return a;
  return AoFechar::bandeja;
}

Preferencias::Preferencias(plataforma::Armazem* armazem, QObject* pai)
    : QObject(pai), armazem_(armazem) {
  padroes();
  if (!armazem_) return;
  const auto& a = *armazem_;
  // A stored name that matches no kit is ignored, leaving the default set by padroes.
  if (auto k = a.texto(chave::kit); k && kitConhecido(*k)) kit_ = *k;
  volume_ = limitarVolume(a.real(chave::volume).value_or(kVolumePadrao));
  // The boolean key counts only when no appearance id is stored: true becomes "grafite", false
  // "papel". Once definirAparencia has written an id, that id wins.
  if (auto ap = a.texto(chave::aparencia)) {
    aparencia_ = *ap;
  } else if (auto escuro = a.booleano(chave::escuro)) {
    aparencia_ = *escuro ? QStringLiteral("grafite") : QStringLiteral("papel");
  }
  escalaTexto_ = a.real(chave::escala).value_or(1);
  microfone_ = a.texto(chave::microfone);
  saida_ = a.texto(chave::saida);
  camera_ = a.texto(chave::camera);
  ruido_ = a.booleano(chave::ruido).value_or(true);
  eco_ = a.booleano(chave::eco).value_or(true);
  ganho_ = a.booleano(chave::ganho).value_or(true);
  comWindows_ = a.booleano(chave::comWindows).value_or(false);
  minimizado_ = a.booleano(chave::minimizado).value_or(false);
  if (auto f = a.texto(chave::aoFechar)) fechar_ = aoFecharDe(*f);
}

Preferencias::~Preferencias() = default;

// Leaves comWindows_ alone, because restaurar calls this too and must keep that choice; at
// construction its member initializer supplies false.
void Preferencias::padroes() {
  kit_ = kKitPadrao;
  volume_ = kVolumePadrao;
  aparencia_ = kSistema;
  escalaTexto_ = 1;
  microfone_.reset();
  saida_.reset();
  camera_.reset();
  ruido_ = eco_ = ganho_ = true;
  minimizado_ = false;
  fechar_ = AoFechar::bandeja;
}

Modo Preferencias::modo() const {
  if (aparencia_ == kSistema) return Modo::sistema;
  return tema::aparencia(aparencia_).brilho == tema::Brilho::escuro ? Modo::escuro : Modo::claro;
}

tema::Tema Preferencias::temaClaro() const {
  const auto& a = tema::aparencia(aparencia_);
  // "sistema" is not an appearance of its own, so it is excluded whatever the lookup returned for
  // it. A dark choice also fails this test, and the light theme then falls back to "papel";
  // temaEscuro mirrors this with "grafite".
  const bool propria = aparencia_ != kSistema && a.brilho == tema::Brilho::claro;
  return tema::temaDe(propria ? a : tema::aparencia(QStringLiteral("papel")), acento_);
}

tema::Tema Preferencias::temaEscuro() const {
  const auto& a = tema::aparencia(aparencia_);
  const bool propria = aparencia_ != kSistema && a.brilho == tema::Brilho::escuro;
  return tema::temaDe(propria ? a : tema::aparencia(QStringLiteral("grafite")), acento_);
}

CapturaDeAudio Preferencias::capturaDeAudio() const {
  CapturaDeAudio c;
  c.dispositivo = microfone_;
  c.supressaoRuido = ruido_;
  c.cancelamentoEco = eco_;
  c.ganhoAutomatico = ganho_;
  return c;
}

OpcoesDaSala Preferencias::opcoesDaSala() const {
  // Only the device choices and voice processing come from the preferences; the rest, such as the
  // 1280 by 720 camera size, keeps the struct's defaults.
  OpcoesDaSala o;
  o.camera.dispositivo = camera_;
  o.audio = capturaDeAudio();
  o.saida = saida_;
  return o;
}

void Preferencias::texto(const QString& chave, const std::optional<QString>& valor) {
  if (!armazem_) return;
  // No value means the system default, stored as an absent key, so the next start reads it back as
  // no value.
  if (valor)
    armazem_->gravarTexto(chave, *valor);
  else
    armazem_->remover(chave);
}

void Preferencias::booleano(const QString& chave, bool valor) {
  if (armazem_) armazem_->gravarBooleano(chave, valor);
}

void Preferencias::real(const QString& chave, double valor) {
  if (armazem_) armazem_->gravarReal(chave, valor);
}

void Preferencias::aumentarDispositivos() {
  // Raised before the signal, so a listener calling dispositivos() sees the same number it was
  // sent.
  ++dispositivos_;
  Q_EMIT dispositivosMudou(dispositivos_);
}

nucleo::Tarefa<> Preferencias::definirAparencia(QString id) {
  aparencia_ = id;
  texto(chave::aparencia, id);
  Q_EMIT mudou();
  // Nothing here awaits, so this statement is what makes the function a coroutine; the other
  // setters end with it for the same reason.
  co_return;
}

nucleo::Tarefa<> Preferencias::definirEscalaTexto(double escala) {
  escalaTexto_ = escala;
  real(chave::escala, escala);
  Q_EMIT mudou();
  co_return;
}

nucleo::Tarefa<> Preferencias::escolherKit(QString nome) {
  // An unknown kit changes nothing: no signal, no write.
  if (!kitConhecido(nome)) co_return;
  kit_ = nome;
  Q_EMIT mudou();
  texto(chave::kit, nome);
}

nucleo::Tarefa<> Preferencias::volumeSons(double volume) {
  volume_ = limitarVolume(volume);
  Q_EMIT mudou();
  // Writes the field, not the argument, so the store receives the limited value.
  real(chave::volume, volume_);
  co_return;
}

nucleo::Tarefa<> Preferencias::definirMicrofone(std::optional<QString> id) {
  microfone_ = id;
  texto(chave::microfone, id);
  Q_EMIT mudou();
  aumentarDispositivos();
  co_return;
}

nucleo::Tarefa<> Preferencias::definirSaida(std::optional<QString> id) {
  saida_ = id;
  texto(chave::saida, id);
  Q_EMIT mudou();
  aumentarDispositivos();
  co_return;
}

nucleo::Tarefa<> Preferencias::definirCamera(std::optional<QString> id) {
  camera_ = id;
  texto(chave::camera, id);
  Q_EMIT mudou();
  aumentarDispositivos();
  co_return;
}

nucleo::Tarefa<> Preferencias::definirProcessamento(Processamento p) {
  // Tests whether a value was given, not whether it is true: passing only ruido = false turns that
  // one off and leaves eco_ and ganho_ as they were. All fields are set before the first write, so
  // a write that throws cannot leave memory half updated.
  if (p.ruido) ruido_ = *p.ruido;
  if (p.eco) eco_ = *p.eco;
  if (p.ganho) ganho_ = *p.ganho;
  if (p.ruido) booleano(chave::ruido, *p.ruido);
  if (p.eco) booleano(chave::eco, *p.eco);
  if (p.ganho) booleano(chave::ganho, *p.ganho);
  Q_EMIT mudou();
  co_return;
}

nucleo::Tarefa<> Preferencias::definirJanela(ComportamentoJanela j) {
  if (j.comWindows) comWindows_ = *j.comWindows;
  if (j.minimizado) minimizado_ = *j.minimizado;
  if (j.fechar) fechar_ = *j.fechar;
  if (j.comWindows) booleano(chave::comWindows, *j.comWindows);
  if (j.minimizado) booleano(chave::minimizado, *j.minimizado);
  // Stored by name, so reordering the enum does not change the meaning of saved settings.
  if (j.fechar) texto(chave::aoFechar, nomeDe(*j.fechar));
  Q_EMIT mudou();
  co_return;
}

nucleo::Tarefa<> Preferencias::restaurar() {
  if (armazem_) {
    // Keys are removed rather than overwritten, so the next start finds nothing and takes the
    // defaults. The escuro key must go along with aparencia, or it would decide the appearance
    // again at that start. The comWindows key is left out, matching padroes.
    for (const QString* k :
         {&chave::aparencia, &chave::escuro, &chave::kit, &chave::volume, &chave::escala,
          &chave::microfone, &chave::saida, &chave::camera, &chave::ruido, &chave::eco,
          &chave::ganho, &chave::minimizado, &chave::aoFechar})
      armazem_->remover(*k);
  }
  padroes();
  Q_EMIT mudou();
  aumentarDispositivos();
  co_return;
}

Preferencias* preferencias() {
  return publicada().data();
}

void publicarPreferencias(Preferencias* p) {
  publicada() = p;
}
