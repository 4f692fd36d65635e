/*
 * Runs the program's main window: its saved place, the tray icon with its balloons, what closing
 * does, the start with the system and the unread badge. iniciar restores the place, then connects
 * the platform objects' signals to the methods that react to them. Most tray decisions turn on
 * bandejaAtiva_, which mostrarBandeja sets only after success, so callers ask for the tray and
 * then look at the flag. The widgets at the end draw and drive the title bar through the
 * controller; the caption buttons act on the plain window when there is none.
 */
#include "janela_windows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QWidget>

#include <cmath>
#include <stdexcept>

#include "marca.h"
#include "nucleo/relogio.h"
#include "plataforma/armazem.h"
#include "plataforma/bandeja.h"
#include "plataforma/geometria.h"
#include "plataforma/inicio_sistema.h"
#include "plataforma/janela.h"
#include "plataforma/selo_tarefas.h"
#include "preferencias.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kAtrasoInicio = 300ms;
const QString kTitulo = QStringLiteral("Corvale Enterprise");
// Set once the tray notice has been shown on this computer.
const QString kChaveAvisoBandeja = QStringLiteral("aviso_bandeja_mostrado");
constexpr auto kEsperaGravacao = 500ms;

// The window's place, per computer.
namespace chave {
// Storage keys: with one of the four place keys renamed, a saved window no longer counts as saved,
// because restaurarGeometria needs all four.
const QString x = QStringLiteral("janela_x");
const QString y = QStringLiteral("janela_y");
const QString largura = QStringLiteral("janela_largura");
const QString altura = QStringLiteral("janela_altura");
const QString maximizada = QStringLiteral("janela_maximizada");
} // namespace chave

QPointer<Janela>& publicada() {
  // A QPointer, so atual() gives null rather than a dangling pointer once the controller is
  // destroyed.
  static QPointer<Janela> j;
  return j;
}

// The program the system should start: inside an AppImage, the image rather than its mount.
QString programaAtual() {
  // An unset, empty or relative APPIMAGE falls through to the path of the running executable.
  const QString imagem = qEnvironmentVariable("APPIMAGE");
  if (!imagem.isEmpty() && QFileInfo(imagem).isAbsolute()) return imagem;
  return QCoreApplication::applicationFilePath();
}

// A plain mark for the tray while no brand icon is available: the window must stay reachable.
QIcon iconeReserva() {
  QPixmap p(64, 64);
  p.fill(Qt::transparent);
  QPainter pintor(&p);
  pintor.setRenderHint(QPainter::Antialiasing);
  pintor.setPen(Qt::NoPen);
  pintor.setBrush(tema::cor::acentoDaMarca(false));
  pintor.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
  pintor.setPen(QPen(QColor::fromRgba(tema::cor::sobreImagem), 7, Qt::SolidLine, Qt::RoundCap));
  pintor.setBrush(Qt::NoBrush);
  // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock: the arc
  // starts at 45 and sweeps 270 degrees to 315, leaving a gap of 90 degrees on the right.
  pintor.drawArc(QRectF(17, 17, 30, 30), 45 * 16, 270 * 16);
  return QIcon(p);
}

} // namespace

// Takes over the platform objects and connects just the two state signals; placing the window, the
// tray and the close handling wait for iniciar.
Janela::Janela(Preferencias& prefs, Plataforma p, nucleo::Relogio& relogio, QObject* pai)
    : QObject(pai),
      prefs_(prefs),
      janela_(std::move(p.janela)),
      bandeja_(std::move(p.bandeja)),
      inicio_(std::move(p.inicio)),
      programa_(std::move(p.programa)),
      iconeBandeja_(std::move(p.iconeBandeja)),
      relogio_(relogio),
      presenca_(std::move(p.presenca)),
      selo_(std::move(p.selo)) {
  connect(janela_.get(), &plataforma::GerenciadorJanela::estadoMudou, this, &Janela::estadoMudou);
  connect(janela_.get(), &plataforma::GerenciadorJanela::ativacaoMudou, this,
          &Janela::ativacaoMudou);
}

Janela::~Janela() {
  // Compared first, because another controller may have published itself since; its entry must
  // stay.
  if (publicada() == this) publicada() = nullptr;
}

Janela& Janela::iniciar(QWidget* janela, Preferencias& prefs, const QStringList& argumentos) {
  Plataforma p;
  p.janela = std::make_unique<plataforma::GerenciadorJanelaQt>(janela);
  p.bandeja = std::make_unique<plataforma::BandejaSistema>();
  auto inicio = std::make_unique<plataforma::InicioSistemaPadrao>(kTitulo);
  inicio->definirIcone([] { return marca::iconePrograma().pixmap(256).toImage(); });
  p.inicio = std::move(inicio);
  p.programa = programaAtual();
  p.iconeBandeja = marca::iconeBandeja();
  p.presenca = std::make_unique<plataforma::PresencaArquivos>();
#ifdef Q_OS_WIN
  p.selo = std::make_unique<plataforma::SeloTarefasWindows>(janela);
#endif
  // The brand in the taskbar and the window switcher everywhere (Windows has it from the
  // program's resources already).
  if (janela->windowIcon().isNull()) {
    janela->setWindowIcon(marca::iconePrograma());
    QApplication::setWindowIcon(janela->windowIcon());
  }
  // Owned by the window: when the window goes, the program ends, and the controller with it.
  auto* controlador = new Janela(prefs, std::move(p), nucleo::Relogio::real(), janela);
  controlador->iniciar(argumentos);
  return *controlador;
}

Janela* Janela::atual() {
  return publicada();
}

// Publishes itself before anything else, so atual() answers during the remaining steps.
// Qt::UniqueConnection keeps a repeated call from connecting the same slot twice, which would run
// it twice per signal.
void Janela::iniciar(const QStringList& argumentos) {
  publicada() = this;
  restaurarGeometria();
  janela_->semMoldura();
  // With this on, a close request is answered by onWindowClose, which may hide or minimise
  // instead; encerrar lifts it before destroying the window.
  janela_->impedirFechar(true);
  connect(janela_.get(), &plataforma::GerenciadorJanela::pedidoDeFechar, this,
          &Janela::onWindowClose, Qt::UniqueConnection);
  connect(janela_.get(), &plataforma::GerenciadorJanela::pedidoDeSair, this, &Janela::encerrar,
          Qt::UniqueConnection);
  connect(bandeja_.get(), &plataforma::Bandeja::clicada, this, &Janela::mostrar,
          Qt::UniqueConnection);
  connect(bandeja_.get(), &plataforma::Bandeja::escolhido, this, &Janela::itemEscolhido,
          Qt::UniqueConnection);
  connect(bandeja_.get(), &plataforma::Bandeja::mensagemClicada, this, &Janela::balaoClicado,
          Qt::UniqueConnection);
  // Must come before aplicarInicio, which queries and changes this registration. The argument
  // registered here is the one looked for below to tell an automatic start from one by hand.
  inicio_->configurar(programa_, {argumentoInicioAutomatico()});
  aplicarInicio();
  if (prefs_.fechar() == AoFechar::bandeja) mostrarBandeja();
  if (argumentos.contains(argumentoInicioAutomatico()) && prefs_.minimizado()) {
    // Start-up goes on; the window shows first and steps aside a moment later.
    atraso_ = relogio_.temporizador();
    connect(atraso_.get(), &nucleo::Temporizador::disparou, this, &Janela::esconder);
    atraso_->iniciar(kAtrasoInicio);
  }
}

// Tries the given tray icon, then the window's own, then the painted reserve, so the tray gets an
// icon even when no brand image loads.
QIcon Janela::iconeDaBandeja() const {
  QIcon icone = iconeBandeja_;
  if (icone.isNull()) icone = janela_->icone();
  if (icone.isNull()) icone = iconeReserva();
  if (!comPonto_) return icone;
  // The same icon with a dot in the corner, drawn at each size the tray may ask for.
  QIcon marcado;
  for (const int lado : {16, 22, 24, 32, 48, 64}) {
    QPixmap px = icone.pixmap(lado, lado);
    if (px.isNull()) continue;
    QPainter p(&px);
    p.setRenderHint(QPainter::Antialiasing);
    // The dot scales with the icon and sits half a unit inside the top right corner. At 16 it is
    // 6.72 wide, starts at x = 8.78 and has an outline of 1; at 64 it is 26.88 wide with an
    // outline of 4.
    const qreal d = lado * 0.42;
    const QRectF ponto(lado - d - 0.5, 0.5, d, d);
    p.setPen(QPen(Qt::white, std::max(1.0, lado / 16.0)));
    p.setBrush(QColor::fromRgba(tema::cor::pontoNaoLidas));
    p.drawEllipse(ponto);
    marcado.addPixmap(px);
  }
  // When no size gave a pixmap, the icon without the dot is better than an empty one.
  return marcado.isNull() ? icone : marcado;
}

// The badge follows the number, the tray icon only whether there is any. Going from 3 to 5 updates
// the badge alone; going from 5 to 0 also redraws the icon without its dot. A negative total
// counts as 0.
void Janela::definirNaoLidas(qint64 total) {
  total = std::max<qint64>(total, 0);
  if (total != naoLidas_) {
    naoLidas_ = total;
    // A refused badge is the badge's to set again once the taskbar is there.
    if (selo_) selo_->definir(total);
  }
  const bool ponto = total > 0;
  if (ponto == comPonto_) return;
  // Kept even while no tray icon is up, so the next mostrarBandeja draws the right one.
  comPonto_ = ponto;
  if (!bandejaAtiva_) return;
  // Clearing the flag gets past the early return of mostrarBandeja. removerBandeja would not do
  // here: it also forgets the current balloon and that the icon is up for notices only.
  bandejaAtiva_ = false;
  mostrarBandeja();
}

// Does nothing when the icon is already up, and a std::exception from the tray does not leave it.
// Success is read from bandejaAtiva_ afterwards, as avisar, esconder and onWindowClose do.
void Janela::mostrarBandeja() {
  if (bandejaAtiva_) return;
  try {
    const QIcon icone = iconeDaBandeja();
    // The keys "abrir" and "sair" are what itemEscolhido compares; change them in both places.
    bandeja_->mostrar(icone, kTitulo,
                      {{QStringLiteral("abrir"), QStringLiteral("Abrir Corvale Enterprise")},
                       {},
                       {QStringLiteral("sair"), QStringLiteral("Sair")}});
    bandejaAtiva_ = true;
  } catch (const std::exception&) {
    // No tray this time; the next request tries again.
    bandejaAtiva_ = false;
  }
}

void Janela::removerBandeja() {
  // Its notices go with it.
  if (bandejaAtiva_) bandeja_->remover();
  bandejaAtiva_ = false;
  soParaAvisos_ = false;
  // 0 stands for no balloon, so a click that arrives late is ignored. baloes_ is not reset, which
  // keeps later numbers different from those already given out.
  balao_ = 0;
}

quint64 Janela::balao(const QString& titulo, const QString& texto) {
  bandeja_->mensagem(titulo, texto);
  // The newest balloon takes over: a click is credited to the last number given, whatever was
  // shown before it.
  balao_ = ++baloes_;
  return balao_;
}

void Janela::balaoClicado() {
  if (balao_ != 0) Q_EMIT avisoEscolhido(balao_);
}

// Gives the balloon's number, or 0 when no tray icon could be put up. An icon raised just for this
// notice, while closing is not set to use the tray, is marked in soParaAvisos_ so that
// ativacaoMudou can take it away again.
quint64 Janela::avisar(const QString& titulo, const QString& texto) {
  if (!bandejaAtiva_) {
    mostrarBandeja();
    if (!bandejaAtiva_) return 0;
    soParaAvisos_ = prefs_.fechar() != AoFechar::bandeja;
  }
  return balao(titulo, texto);
}

void Janela::ativacaoMudou() {
  // The person is back: an icon that was up only for notices has done its part.
  if (soParaAvisos_ && janela_->ativa() && prefs_.fechar() != AoFechar::bandeja) removerBandeja();
}

std::unique_ptr<plataforma::Notificador> Janela::notificador() {
#ifdef Q_OS_WIN
  // On Windows notices are balloons of this controller's tray icon, so the notifier needs the
  // controller; elsewhere the system's own notifier is used.
  return std::make_unique<NotificadorBandeja>(*this);
#else
  return plataforma::notificadorDoSistema();
#endif
}

void Janela::esconder() {
  // After an automatic start: out of the way, never quit; without a tray, minimised.
  if (prefs_.fechar() == AoFechar::bandeja) mostrarBandeja();
  if (prefs_.fechar() == AoFechar::bandeja && bandejaAtiva_)
    janela_->esconder();
  else
    janela_->minimizar();
}

// The balloon gets a fresh number that no NotificadorBandeja has recorded, so clicking it does not
// pass for a click on an earlier notice.
void Janela::avisarNaBandeja() {
  plataforma::Armazem* armazem = prefs_.armazem();
  // avisou_ covers this run and the stored flag covers later ones; with no store the notice
  // appears once per run.
  if (avisou_ || (armazem && armazem->booleano(kChaveAvisoBandeja).value_or(false))) return;
  avisou_ = true;
  // Short: some trays draw the balloon one line wide.
  balao(kTitulo, QStringLiteral("Continua aberto aqui. Para encerrar, use “Sair” neste ícone."));
  try {
    if (armazem) armazem->gravarBooleano(kChaveAvisoBandeja, true);
  } catch (const std::exception&) {
    // Not stored: shown again at a later start, never twice in this one.
  }
}

// Reached from the window's own close request and from the painted close button, so both obey the
// same preference. It is read at each close, so a change takes effect without a restart.
void Janela::onWindowClose() {
  switch (prefs_.fechar()) {
    case AoFechar::fechar:
      encerrar();
      break;
    case AoFechar::minimizar:
      janela_->minimizar();
      break;
    case AoFechar::bandeja:
      // Hidden only where a tray brings it back; without one, closing quits.
      mostrarBandeja();
      if (!bandejaAtiva_) {
        encerrar();
        break;
      }
      janela_->esconder();
      avisarNaBandeja();
      break;
  }
}

// restaurar is called only for a minimised window, because on a maximised one it would undo the
// maximising. Focus comes last, when the window is on screen to take it.
void Janela::mostrar() {
  janela_->mostrar();
  if (janela_->minimizada()) janela_->restaurar();
  janela_->focar();
}

// The order matters: the delayed hiding is stopped so it cannot fire during the exit, the place is
// written while the window still exists, and closing is allowed again before the window is
// destroyed.
void Janela::encerrar() {
  if (atraso_) atraso_->parar();
  gravarGeometria();
  removerBandeja();
  janela_->impedirFechar(false);
  janela_->destruir();
}

void Janela::aplicarFechar() {
  if (prefs_.fechar() == AoFechar::bandeja) {
    mostrarBandeja();
    // An icon that was up only for notices is now wanted for good; without this, the next
    // activation could reach removerBandeja if the preference changed again without coming through
    // here.
    soParaAvisos_ = false;
  } else {
    removerBandeja();
  }
}

void Janela::aplicarInicio() {
  try {
    const auto estado = inicio_->consultar();
    using Estado = plataforma::InicioSistema::Estado;
    // Writes only on a difference. A registration that exists but is not atual is renewed when the
    // preference is on and removed when it is off.
    if (prefs_.comWindows() && estado != Estado::atual)
      inicio_->ativar();
    else if (!prefs_.comWindows() && estado != Estado::ausente)
      inicio_->desativar();
  } catch (const std::exception&) {
    // The registration is a convenience; the program works without it.
  }
}

void Janela::restaurarGeometria() {
  plataforma::Armazem* armazem = prefs_.armazem();
  std::optional<QRect> salva;
  bool maximizada = false;
  if (armazem) {
    const auto x = armazem->real(chave::x), y = armazem->real(chave::y);
    const auto l = armazem->real(chave::largura), a = armazem->real(chave::altura);
    // Keeps qRound within the range of int. NaN fails the comparison too, so a damaged value
    // counts as not saved.
    const auto dentro = [](double v) { return std::abs(v) < 1e6; };
    // All four values or none: a place with one number missing is dropped whole, while the
    // maximised flag is still read on its own.
    if (x && y && l && a && dentro(*x) && dentro(*y) && dentro(*l) && dentro(*a))
      salva = QRect(qRound(*x), qRound(*y), qRound(*l), qRound(*a));
    maximizada = armazem->booleano(chave::maximizada).value_or(false);
  }
  // salva may be none; the screens and the places published by others go in as well, so the result
  // can differ from what was stored.
  const QRect r = plataforma::geometriaInicial(salva, janela_->telas(),
                                               presenca_ ? presenca_->outras() : QList<QRect>{});
  janela_->definirTamanhoMinimo(plataforma::kTamanhoMinimo);
  janela_->definirGeometria(r);
  // Maximised after the normal rectangle is set, so that restoring the window has r to go back to.
  if (maximizada) janela_->maximizar();
  // Starting with both equal marks this place as already written: closing without having moved the
  // window stores nothing.
  lugar_ = gravado_ = Lugar{r, maximizada};
  if (presenca_) presenca_->publicar(r);
  gravacao_ = relogio_.temporizador();
  connect(gravacao_.get(), &nucleo::Temporizador::disparou, this, &Janela::gravarGeometria);
  // Connected after the placing above, so those calls do not come back through this slot as moves
  // by the person.
  connect(janela_.get(), &plataforma::GerenciadorJanela::geometriaMudou, this,
          &Janela::geometriaMudou, Qt::UniqueConnection);
  connect(janela_.get(), &plataforma::GerenciadorJanela::estadoMudou, this, &Janela::geometriaMudou,
          Qt::UniqueConnection);
}

void Janela::geometriaMudou() {
  // Only a window in plain sight has a place worth keeping; minimised, hidden or in full screen
  // it keeps the place it had.
  if (!janela_->visivel() || janela_->minimizada() || janela_->telaCheia()) return;
  const Lugar agora{janela_->geometria(), janela_->maximizada()};
  // The same place reported again, as when a state signal follows a geometry signal, does not
  // start the wait over.
  if (lugar_ == agora) return;
  lugar_ = agora;
  // Written once the moving or resizing has settled.
  if (gravacao_) gravacao_->iniciar(kEsperaGravacao);
}

// Runs from the timer and from encerrar; stopping the timer first means a change still waiting is
// written now and not a second time later.
void Janela::gravarGeometria() {
  if (gravacao_) gravacao_->parar();
  // Compares with what was last written, so a window moved away and back before the wait ends
  // costs no write.
  if (!lugar_ || lugar_ == gravado_) return;
  // Comes before the store is looked at, so the place is published even when there is nowhere to
  // save it.
  if (presenca_) presenca_->publicar(lugar_->normal);
  plataforma::Armazem* armazem = prefs_.armazem();
  if (!armazem) return;
  try {
    armazem->gravarReal(chave::x, lugar_->normal.x());
    armazem->gravarReal(chave::y, lugar_->normal.y());
    armazem->gravarReal(chave::largura, lugar_->normal.width());
    armazem->gravarReal(chave::altura, lugar_->normal.height());
    armazem->gravarBooleano(chave::maximizada, lugar_->maximizada);
    // Reached only when all five writes went through. After a failure gravado_ keeps the old
    // place, so the next call tries again.
    gravado_ = lugar_;
  } catch (const std::exception&) {
    // The next start opens at the first-start place; the program goes on as it is.
  }
}

void Janela::itemEscolhido(const QString& chave) {
  if (chave == QLatin1String("abrir"))
    mostrar();
  else if (chave == QLatin1String("sair"))
    encerrar();
}

NotificadorBandeja::NotificadorBandeja(Janela& janela, QObject* pai)
    : plataforma::Notificador(pai), janela_(&janela) {
  // Other notifiers and the controller itself also show balloons, so the number decides whether
  // the click belongs to this one.
  connect(&janela, &Janela::avisoEscolhido, this, [this](quint64 numero) {
    if (numero == numero_) Q_EMIT escolhida(chave_);
  });
}

void NotificadorBandeja::mostrar(const QString& chave, const QString& titulo,
                                 const QString& texto) {
  // The notifier can outlive the controller; the QPointer is then null and the notice is dropped.
  if (!janela_) return;
  // A notice that could not show leaves the one showing (if any) as it is.
  if (const quint64 numero = janela_->avisar(titulo, texto)) {
    // Only the latest notice can be chosen: after notice 7 and then 8, a click sends the key of 8.
    numero_ = numero;
    chave_ = chave;
  }
}

// ---- Helpers for the screens' title bars ----

namespace {

// Three buttons of 46 take 138 of these 164; the stretch at the start of the row puts the
// remaining 26 on the left, so the buttons end flush with the right edge.
constexpr int kLarguraCaixa = 164;
constexpr int kAlturaCaixa = 48;
constexpr int kLarguraBotao = 46;

// One caption button, painted: a glyph of 10 x 10 in the brightness's colours.
class BotaoJanela final : public QAbstractButton {
public:
  enum class Tipo { minimizar, maximizar, fechar };

  BotaoJanela(Janela* janela, Tipo tipo, tema::Brilho brilho, QWidget* pai)
      : QAbstractButton(pai), janela_(janela), tipo_(tipo), brilho_(brilho) {
    setFixedSize(kLarguraBotao, kAlturaCaixa);
    // A click on a caption button leaves the keyboard focus where it was in the content.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    atualizarTextos();
  }

  // Run again whenever the window's state changes: the maximise button changes its name with it,
  // and update() makes paintEvent choose the matching glyph.
  void atualizarTextos() {
    QString texto;
    switch (tipo_) {
      case Tipo::minimizar:
        texto = QStringLiteral("Minimizar");
        break;
      case Tipo::maximizar:
        texto = maximizada() ? QStringLiteral("Restaurar") : QStringLiteral("Maximizar");
        break;
      case Tipo::fechar:
        texto = QStringLiteral("Fechar");
        break;
    }
    setToolTip(texto);
    setAccessibleName(texto);
    update();
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const bool escuro = brilho_ == tema::Brilho::escuro;
    // A button held down keeps its highlight even when the pointer has slid off it.
    const bool sobre = underMouse() || isDown();
    QColor fundo = Qt::transparent;
    QColor traco = tema::cor::tracoDaJanela(escuro);
    if (tipo_ == Tipo::fechar && sobre) {
      fundo = tema::cor::fecharJanela(isDown());
      traco = QColor::fromRgba(tema::cor::tracoSobreFechar);
    } else if (sobre) {
      fundo = tema::cor::camadaDaJanela(escuro, isDown());
    }
    // An inactive window's buttons step back.
    if (!window()->isActiveWindow() && !sobre) traco.setAlphaF(traco.alphaF() * 0.5f);
    p.fillRect(rect(), fundo);

    const qreal dpr = devicePixelRatioF();
    // Moves a coordinate to the centre of a device pixel, so a line one pixel wide does not blur
    // over two. At scale 1, (46 - 10) / 2 = 18 becomes 18.5; at 1.5 it becomes 18.33, which is
    // 27.5 device pixels.
    const auto alinhar = [dpr](qreal v) { return std::round(v * dpr) / dpr + 0.5 / dpr; };
    const qreal x = alinhar((width() - 10) / 2.0), y = alinhar((height() - 10) / 2.0);
    // Only the cross has slanted lines to smooth; the other glyphs are straight and already
    // aligned.
    p.setRenderHint(QPainter::Antialiasing, tipo_ == Tipo::fechar);
    p.setPen(QPen(traco, 1.0));
    p.setBrush(Qt::NoBrush);
    switch (tipo_) {
      case Tipo::minimizar:
        p.drawLine(QPointF(x, y + 5), QPointF(x + 10, y + 5));
        break;
      case Tipo::maximizar:
        if (maximizada()) {
          // The front square is moved down by 2, and the polyline adds just the edges of the back
          // one that show behind it, so both fit in the same 10 x 10.
          p.drawRect(QRectF(x, y + 2, 8, 8));
          p.drawPolyline(QPolygonF({QPointF(x + 2, y + 2), QPointF(x + 2, y), QPointF(x + 10, y),
                                    QPointF(x + 10, y + 8), QPointF(x + 8, y + 8)}));
        } else {
          p.drawRect(QRectF(x, y, 10, 10));
        }
        break;
      case Tipo::fechar:
        p.drawLine(QPointF(x, y), QPointF(x + 10, y + 10));
        p.drawLine(QPointF(x + 10, y), QPointF(x, y + 10));
        break;
    }
  }

  // Children hear of their window's activation as WindowActivate/WindowDeactivate (only the
  // window itself gets ActivationChange); without a repaint the dim look of an inactive window
  // stayed until each button was hovered.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::WindowDeactivate) update();
    return QAbstractButton::event(e);
  }

  // paintEvent reads underMouse(), so entering and leaving must each ask for a repaint or the
  // highlight would lag behind.
  void enterEvent(QEnterEvent* e) override {
    update();
    QAbstractButton::enterEvent(e);
  }
  void leaveEvent(QEvent* e) override {
    update();
    QAbstractButton::leaveEvent(e);
  }

private:
  bool maximizada() const {
    // The controller's answer comes first; the Qt window's state is used when there is no
    // controller or it is gone.
    if (janela_) return janela_->gerenciador().maximizada();
    return window()->isMaximized();
  }

  QPointer<Janela> janela_;
  Tipo tipo_;
  tema::Brilho brilho_;
};

class BotoesJanela final : public QWidget {
public:
  BotoesJanela(Janela* janela, tema::Brilho brilho, QWidget* pai) : QWidget(pai), janela_(janela) {
    setFixedSize(kLarguraCaixa, kAlturaCaixa);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* linha = new QHBoxLayout(this);
    linha->setContentsMargins(0, 0, 0, 0);
    linha->setSpacing(0);
    linha->addStretch(1);
    using Tipo = BotaoJanela::Tipo;
    auto* minimizar = new BotaoJanela(janela, Tipo::minimizar, brilho, this);
    maximizar_ = new BotaoJanela(janela, Tipo::maximizar, brilho, this);
    auto* fechar = new BotaoJanela(janela, Tipo::fechar, brilho, this);
    minimizar->setObjectName(QStringLiteral("minimizar"));
    maximizar_->setObjectName(QStringLiteral("maximizar"));
    fechar->setObjectName(QStringLiteral("fechar"));
    linha->addWidget(minimizar);
    linha->addWidget(maximizar_);
    linha->addWidget(fechar);

    // janela_ is looked up at the click, not when connecting, so a controller destroyed meanwhile
    // leads to the plain window call. The other two buttons do the same.
    connect(minimizar, &QAbstractButton::clicked, this, [this] {
      if (Janela* j = janela_)
        j->gerenciador().minimizar();
      else
        window()->showMinimized();
    });
    connect(maximizar_, &QAbstractButton::clicked, this, [this] {
      if (Janela* j = janela_) {
        auto& g = j->gerenciador();
        if (g.maximizada())
          g.restaurar();
        else
          g.maximizar();
      } else {
        window()->isMaximized() ? window()->showNormal() : window()->showMaximized();
      }
    });
    // Goes through onWindowClose, so the button may hide or minimise according to the preference;
    // the plain close is for a window without a controller.
    connect(fechar, &QAbstractButton::clicked, this, [this] {
      if (Janela* j = janela_)
        j->onWindowClose();
      else
        window()->close();
    });
    if (janela) connect(janela, &Janela::estadoMudou, maximizar_, &BotaoJanela::atualizarTextos);
  }

protected:
  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::WindowStateChange) maximizar_->atualizarTextos();
    QWidget::changeEvent(e);
  }

private:
  QPointer<Janela> janela_;
  BotaoJanela* maximizar_;
};

// The drag behaviour of areaMovel, installed on the content as an event filter.
class AreaMovel final : public QObject {
public:
  // The content is the parent, so the filter lives exactly as long as the widget it watches,
  // unless deleted sooner.
  AreaMovel(Janela* janela, QWidget* conteudo) : QObject(conteudo), janela_(janela) {
    conteudo->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject*, QEvent* e) override {
    Janela* j = janela_;
    // Without a controller nothing is consumed and the content behaves as if no filter were there.
    if (!j) return false;
    auto& g = j->gerenciador();
    switch (e->type()) {
      case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::LeftButton) {
          inicio_ = m->globalPosition().toPoint();
          // The press is only noted and still passed on, because it may turn out to be a plain
          // click.
          pressionado_ = true;
        } else if (m->button() == Qt::RightButton) {
          g.menuDoSistema(m->globalPosition().toPoint());
          return true;
        }
        return false;
      }
      // The distance is the sum of both axes: with a drag distance of 10, moving 6 across and 4
      // down is enough.
      case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        // Moving waits for a real drag, so that a click or a double click stays one.
        if (pressionado_ && (m->buttons() & Qt::LeftButton) &&
            (m->globalPosition().toPoint() - inicio_).manhattanLength() >=
                QApplication::startDragDistance()) {
          // Cleared before the move starts, so further mouse moves of the same press cannot start
          // a second one.
          pressionado_ = false;
          if (!g.telaCheia()) g.arrastar();
          return true;
        }
        return false;
      }
      case QEvent::MouseButtonRelease:
        pressionado_ = false;
        return false;
      case QEvent::MouseButtonDblClick: {
        auto* m = static_cast<QMouseEvent*>(e);
        // In full screen a double click goes on to the content, since maximising has no meaning
        // there.
        if (m->button() != Qt::LeftButton || g.telaCheia()) return false;
        pressionado_ = false;
        if (g.maximizada())
          g.restaurar();
        else
          g.maximizar();
        return true;
      }
      default:
        return false;
    }
  }

private:
  QPointer<Janela> janela_;
  QPoint inicio_;
  bool pressionado_ = false;
};

} // namespace

QWidget* botoesJanela(Janela* janela, tema::Brilho brilho, QWidget* pai) {
  return new BotoesJanela(janela, brilho, pai);
}

QWidget* areaMovel(Janela* janela, QWidget* conteudo) {
  // The property marks a widget already treated; a second filter would handle its mouse events
  // again. The controller of the first call therefore stays in force, even if that was null. A
  // null conteudo is simply handed back.
  if (conteudo && !conteudo->property("corvaleAreaMovel").toBool()) {
    conteudo->setProperty("corvaleAreaMovel", true);
    new AreaMovel(janela, conteudo);
  }
  return conteudo;
}

// Throws when no controller is published, so callers need one running. The value returned is read
// back from the window after the request, not assumed from it.
bool alternarTelaCheia() {
  Janela* j = Janela::atual();
  if (!j) throw std::runtime_error("sem controlador de janela");
  auto& g = j->gerenciador();
  g.definirTelaCheia(!g.telaCheia());
  return g.telaCheia();
}
