/*
 * Plays the media client in memory: operations change plain fields and then emit mudou, so
 * listeners read the state again. FalsoCliente answers the device lists and makes rooms; FalsaSala
 * holds participants, speakers and created tracks; FalsoLocal turns tracks into publications and
 * announces them through its room. Coroutines that wait on depois() take a guarda(this) before the
 * wait and test it afterwards, because the object may be destroyed in between. local() is null
 * until conectar succeeds once.
 */
#include "midia/falsa/falsa.h"

#include <algorithm>

#include "midia/cliente/ordem.h"
#include "nucleo/guarda.h"
#include "nucleo/relogio.h"

namespace midia::falsa {

namespace {

// Completes later, like every operation of the real client: callers must not rely on a
// synchronous answer.
nucleo::Tarefa<> depois() {
  return nucleo::Relogio::real().esperar(nucleo::Milis(0));
}

} // namespace

// ---------------------------------------------------------------------------------------------

nucleo::Tarefa<QList<RelatorioDeEnvio>> FalsoEnvio::estatisticas() {
  // Taken before the wait, because the track that owns this sender can be deleted meanwhile. After
  // the wait, vivo has to be tested before any member is read.
  auto vivo = nucleo::guarda(this);
  co_await depois();
  if (!vivo) throw ErroMidia(QStringLiteral("A faixa foi encerrada."));
  // Read after the wait, so a test can still change relatorios between the call and the answer.
  co_return relatorios;
}

nucleo::Tarefa<> FalsoEnvio::definirParametros(ParametrosDeEnvio parametros) {
  auto vivo = nucleo::guarda(this);
  co_await depois();
  if (!vivo) throw ErroMidia(QStringLiteral("A faixa foi encerrada."));
  // A forced failure comes before both writes: the old parameters stay and escritas does not move.
  if (falhaAoDefinir) throw ErroMidia(*falhaAoDefinir);
  parametros_ = std::move(parametros);
  ++escritas;
}

FalsaFaixaLocal::FalsaFaixaLocal(QString id, Tipo tipo, Fonte fonte, QVariantMap ajustes,
                                 QObject* pai)
    : FaixaLocal(pai),
      tipo_(tipo),
      fonte_(fonte),
      id_(std::move(id)),
      ajustes_(std::move(ajustes)) {}

void FalsaFaixaLocal::definirAjuste(const QString& nome, const QVariant& valor) {
  // Adds the name when it is missing and overwrites it otherwise. mudou follows even when the
  // value is the same.
  ajustes_[nome] = valor;
  Q_EMIT mudou();
}

nucleo::Tarefa<> FalsaFaixaLocal::parar() {
  // The flag is set before mudou, so a slot that reads parada() already sees true.
  parada_ = true;
  Q_EMIT mudou();
  co_return;
}

void FalsaFaixaLocal::entregarQuadro(const QImage& quadro) {
  // Stored before the signal, because a view that repaints on quadroNovo fetches the picture
  // through quadro().
  quadro_ = quadro;
  Q_EMIT quadroNovo();
}

void FalsaFaixaLocal::publicar() {
  // A track published twice keeps its first sender, along with the parameters and the escritas
  // count gathered there.
  if (!envio_) envio_ = new FalsoEnvio(this);
}

FalsaFaixaRemota::FalsaFaixaRemota(QString id, Tipo tipo, Fonte fonte, QObject* pai)
    : FaixaRemota(pai), tipo_(tipo), fonte_(fonte), id_(std::move(id)) {}

void FalsaFaixaRemota::definirVolume(double volume) {
  // Out-of-range values are pulled to the nearest end: 1.5 becomes 1.0 and -0.2 becomes 0.0.
  volume_ = std::clamp(volume, 0.0, 1.0);
  Q_EMIT mudou();
}

FalsaPublicacao::FalsaPublicacao(QString id, QString nome, Faixa* faixa, QObject* pai)
    : Publicacao(pai), id_(std::move(id)), nome_(std::move(nome)), faixa_(faixa) {}

FalsoRemoto::FalsoRemoto(QString identidade, QString nome, QObject* pai)
    : Participante(pai), identidade_(std::move(identidade)), nome_(std::move(nome)) {}

QList<Publicacao*> FalsoRemoto::publicacoes() const {
  // A QList of the derived pointer does not convert to a QList of the base one, so a new list is
  // built from the iterators. The caller gets a snapshot of the same pointers.
  return {publicacoes_.begin(), publicacoes_.end()};
}

// ---------------------------------------------------------------------------------------------

FalsoLocal::FalsoLocal(FalsaSala* sala, QString identidade)
    : ParticipanteLocal(sala), identidade_(std::move(identidade)), sala_(sala) {}

QList<Publicacao*> FalsoLocal::publicacoes() const {
  return {publicacoes_.begin(), publicacoes_.end()};
}

// Common step of microfone, publicarVideo and publicarAudio. It emits nothing: each caller fills
// in the options first and then calls anunciar, so listeners do not see a half-filled publication.
FalsaPublicacao* FalsoLocal::publicar(FaixaLocal* faixa, const QString& nome) {
  auto* p = new FalsaPublicacao(sala_->novoId(), nome, faixa, this);
  if (auto* f = qobject_cast<FalsaFaixaLocal*>(faixa)) f->publicar();
  if (faixa->tipo() == Tipo::video) {
    // The size comes from the capture settings: a camera created with 1280 by 720 gives a
    // dimensao() of 1280 by 720. A missing setting reads as 0, and audio keeps the default QSize.
    const auto a = faixa->ajustesDeCaptura();
    p->dimensao_ =
        QSize(a.value(QStringLiteral("width")).toInt(), a.value(QStringLiteral("height")).toInt());
  }
  publicacoes_ << p;
  return p;
}

nucleo::Tarefa<> FalsoLocal::microfone(bool ligado) {
  auto vivo = nucleo::guarda(this);
  co_await depois();
  if (!vivo) co_return;
  // Looked up again after the wait, since the publication may have been added or removed while
  // this call was suspended.
  auto* mic = qobject_cast<FalsaPublicacao*>(publicacao(Fonte::microfone));
  if (ligado) {
    // The input chosen through definirDispositivo wins over the one in the room options. If
    // neither is set, dispositivo stays nullopt.
    const auto dispositivo = sala_->dispositivo(TipoDispositivo::entradaDeAudio)
                                 ? sala_->dispositivo(TipoDispositivo::entradaDeAudio)
                                 : sala_->opcoes().capturaDeAudio.dispositivo;
    // The track and its publication are made on the first switch-on only; later calls find the
    // publication and just unmute it.
    if (!mic) {
      QVariantMap ajustes{{QStringLiteral("deviceId"), dispositivo.value_or(QString())}};
      auto* faixa =
          new FalsaFaixaLocal(sala_->novoId(), Tipo::audio, Fonte::microfone, ajustes, this);
      mic = publicar(faixa, QStringLiteral("microphone"));
      mic->opcoesDeAudio = sala_->opcoes().publicacaoDeAudio;
    }
    // Recorded on each switch-on, also when the microphone was already on, so the list length is
    // the number of microfone(true) calls that got this far.
    aberturasDoMicrofone << dispositivo;
    mic->muda_ = false;
  } else if (mic) {
    // Switching off mutes and keeps the publication, so its id and options survive until the next
    // switch-on. With no microphone published there is nothing to mute.
    mic->muda_ = true;
  }
  sala_->anunciar();
}

bool FalsoLocal::microfoneLigado() const {
  auto* mic = publicacao(Fonte::microfone);
  return mic && !mic->muda();
}

nucleo::Tarefa<> FalsoLocal::desligarCamera() {
  auto vivo = nucleo::guarda(this);
  co_await depois();
  if (!vivo) co_return;
  // The camera stays published but muted, and reativar can turn the same publication on again.
  // Without a camera nothing changes and nothing is announced.
  if (auto* cam = qobject_cast<FalsaPublicacao*>(publicacao(Fonte::camera))) {
    cam->muda_ = true;
    sala_->anunciar();
  }
}

bool FalsoLocal::cameraLigada() const {
  auto* cam = publicacao(Fonte::camera);
  return cam && !cam->muda();
}

nucleo::Tarefa<Publicacao*> FalsoLocal::publicarVideo(FaixaLocal* faixa,
                                                      OpcoesPublicacaoVideo opcoes) {
  // The caller may delete the track during the wait. QPointer then turns null, where the raw
  // parameter would dangle.
  QPointer<FaixaLocal> f(faixa);
  auto vivo = nucleo::guarda(this);
  co_await depois();
  if (!vivo) throw ErroMidia(QStringLiteral("A sala foi encerrada."));
  // The null test has to come first, as the other two call the track. A track that was stopped
  // while this call waited is refused as well.
  if (!f || f->parada() || f->tipo() != Tipo::video)
    throw ErroMidia(QStringLiteral("A faixa de vídeo não está disponível."));
  auto* p = publicar(f, opcoes.nome);
  p->opcoesDeVideo = opcoes;
  // Without a preference in the options, the track keeps the degradation setting it already had.
  if (opcoes.degradacao) f->definirDegradacao(*opcoes.degradacao);
  sala_->anunciar();
  co_return p;
}

nucleo::Tarefa<Publicacao*> FalsoLocal::publicarAudio(FaixaLocal* faixa,
                                                      OpcoesPublicacaoAudio opcoes) {
  // Guarded as in publicarVideo: both the track and this participant can vanish before the wait
  // ends.
  QPointer<FaixaLocal> f(faixa);
  auto vivo = nucleo::guarda(this);
  co_await depois();
  if (!vivo) throw ErroMidia(QStringLiteral("A sala foi encerrada."));
  if (!f || f->parada() || f->tipo() != Tipo::audio)
    throw ErroMidia(QStringLiteral("A faixa de áudio não está disponível."));
  auto* p = publicar(f, opcoes.nome);
  // Set before anunciar, so a slot that inspects the new publication finds its options complete.
  p->opcoesDeAudio = opcoes;
  sala_->anunciar();
  co_return p;
}

nucleo::Tarefa<> FalsoLocal::despublicar(QString idPublicacao) {
  auto vivo = nucleo::guarda(this);
  co_await depois();
  if (!vivo) co_return;
  for (auto* p : publicacoes_) {
    if (p->id() != idPublicacao) continue;
    // Removing an element invalidates the loop's iterators, so the coroutine must leave right
    // after this match and not go round again.
    publicacoes_.removeOne(p);
    // Deletion is deferred, so slots run by anunciar can still hold the pointer. The track itself
    // is not deleted here.
    p->deleteLater();
    sala_->anunciar();
    co_return;
  }
  // Reached only when no publication has this id, which includes a second call for one already
  // removed.
  throw ErroMidia(QStringLiteral("Publicação desconhecida."));
}

nucleo::Tarefa<> FalsoLocal::reativar(Publicacao* publicacao) {
  QPointer<Publicacao> p(publicacao);
  auto vivo = nucleo::guarda(this);
  co_await depois();
  if (!vivo || !p) co_return;
  // Only a publication of this participant is unmuted; one from a remote participant, or one
  // already removed, is ignored without an error.
  if (auto* f = qobject_cast<FalsaPublicacao*>(p.data()); f && publicacoes_.contains(f)) {
    f->muda_ = false;
    sala_->anunciar();
  }
}

// ---------------------------------------------------------------------------------------------

FalsaSala::FalsaSala(FalsoCliente* cliente, OpcoesDaSala opcoes)
    : cliente_(cliente), opcoes_(std::move(opcoes)), saida_(opcoes_.saidaDeAudio) {}

FalsaSala::~FalsaSala() = default;

nucleo::Tarefa<> FalsaSala::conectar(QUrl url, QString token) {
  auto vivo = nucleo::guarda(this);
  // Announced before the wait, so listeners see conectando first and then either conectada or
  // desconectada.
  estado_ = EstadoDaSala::conectando;
  Q_EMIT mudou();
  co_await depois();
  if (!vivo) co_return;
  // The state goes back to desconectada before the throw, so whoever catches the error already
  // reads the final state.
  if (falhaAoConectar) {
    estado_ = EstadoDaSala::desconectada;
    Q_EMIT mudou();
    throw ErroMidia(*falhaAoConectar);
  }
  // Filled only on success: after a failed attempt both fields keep what they held before.
  urlConectada = url;
  tokenConectado = token;
  // Created once and reused on later connections, so its publications outlast a disconnect. It
  // must exist before mudou announces conectada.
  if (!local_) local_ = new FalsoLocal(this, QStringLiteral("eu"));
  estado_ = EstadoDaSala::conectada;
  Q_EMIT mudou();
}

nucleo::Tarefa<> FalsaSala::desconectar() {
  auto vivo = nucleo::guarda(this);
  co_await depois();
  // A room that is already disconnected stays silent, so repeated calls emit mudou once at most.
  if (!vivo || estado_ == EstadoDaSala::desconectada) co_return;
  estado_ = EstadoDaSala::desconectada;
  // Remote participants are deleted at once, so both lists have to be cleared before mudou lets a
  // slot read them.
  qDeleteAll(remotos_);
  remotos_.clear();
  falantes_.clear();
  Q_EMIT mudou();
}

nucleo::Tarefa<> FalsaSala::liberar() {
  estado_ = EstadoDaSala::desconectada;
  // Tracks that were already stopped are skipped, which spares them a second mudou.
  for (auto* f : faixasCriadas)
    if (!f->parada()) co_await f->parar();
  // Set last: a true value means that each track in faixasCriadas has been stopped.
  liberada = true;
}

QList<Participante*> FalsaSala::remotos() const {
  return {remotos_.begin(), remotos_.end()};
}

QList<Participante*> FalsaSala::falantes() const {
  QList<Participante*> lista;
  // Turns identities back into participants in the stored order. An identity that no longer
  // matches anyone is left out.
  for (const auto& id : falantes_) {
    if (local_ && local_->identidade() == id)
      lista << local_;
    else if (auto* r = remoto(id))
      lista << r;
  }
  return lista;
}

std::optional<QString> FalsaSala::dispositivo(TipoDispositivo tipo) const {
  switch (tipo) {
    case TipoDispositivo::entradaDeAudio:
      return entrada_;
    case TipoDispositivo::saidaDeAudio:
      return saida_;
    case TipoDispositivo::entradaDeVideo:
      return camera_;
  }
  return std::nullopt;
}

nucleo::Tarefa<> FalsaSala::definirDispositivo(TipoDispositivo tipo, QString id) {
  auto vivo = nucleo::guarda(this);
  co_await depois();
  if (!vivo) co_return;
  // A second suspension, so vivo has to be tested again below. An error forced through
  // falhaAoListar comes out of this line and leaves the choice unchanged.
  const auto lista = co_await cliente_->dispositivos(tipo);
  if (!vivo) co_return;
  // The id must be in the client's current list for that type, otherwise the call throws before
  // any field is written.
  if (std::none_of(lista.begin(), lista.end(), [&](const Dispositivo& d) { return d.id == id; }))
    throw ErroMidia(QStringLiteral("O dispositivo não está mais conectado."));
  switch (tipo) {
    case TipoDispositivo::entradaDeAudio:
      entrada_ = id;
      break;
    case TipoDispositivo::saidaDeAudio:
      saida_ = id;
      break;
    case TipoDispositivo::entradaDeVideo:
      camera_ = id;
      break;
  }
  // A running camera follows the new device.
  if (tipo == TipoDispositivo::entradaDeVideo)
    for (auto* f : faixasCriadas)
      if (f->fonte() == Fonte::camera && !f->parada())
        f->definirAjuste(QStringLiteral("deviceId"), id);
  Q_EMIT mudou();
}

nucleo::Tarefa<FaixaLocal*> FalsaSala::criarCamera(OpcoesCapturaVideo opcoes) {
  auto vivo = nucleo::guarda(this);
  co_await depois();
  if (!vivo) throw ErroMidia(QStringLiteral("A sala foi encerrada."));
  // width and height are the keys that FalsoLocal::publicar reads for the publication size, so the
  // names must match there.
  QVariantMap ajustes{{QStringLiteral("width"), opcoes.largura},
                      {QStringLiteral("height"), opcoes.altura},
                      {QStringLiteral("frameRate"), opcoes.fps},
                      {QStringLiteral("deviceId"), opcoes.dispositivo.value_or(QString())}};
  auto* f = new FalsaFaixaLocal(novoId(), Tipo::video, Fonte::camera, ajustes, this);
  faixasCriadas << f;
  co_return f;
}

nucleo::Tarefa<QList<FaixaLocal*>> FalsaSala::criarTela(OpcoesCapturaTela opcoes) {
  auto vivo = nucleo::guarda(this);
  co_await depois();
  if (!vivo) throw ErroMidia(QStringLiteral("A sala foi encerrada."));
  QVariantMap ajustes{{QStringLiteral("width"), opcoes.largura},
                      {QStringLiteral("height"), opcoes.altura},
                      {QStringLiteral("frameRate"), opcoes.fps}};
  QList<FaixaLocal*> faixas;
  auto* video = new FalsaFaixaLocal(novoId(), Tipo::video, Fonte::tela, ajustes, this);
  faixasCriadas << video;
  faixas << video;
  // The system audio track needs both the caller's request and a test that has not switched it
  // off. When present, it comes second, after the video.
  if (opcoes.audioDoSistema && !semAudioDoSistema) {
    auto* audio = new FalsaFaixaLocal(novoId(), Tipo::audio, Fonte::audioDaTela, {}, this);
    faixasCriadas << audio;
    faixas << audio;
  }
  co_return faixas;
}

FalsoRemoto* FalsaSala::entrar(const QString& identidade, const QString& nome) {
  // An empty name falls back to the identity, so nome() has something to show whenever the
  // identity does.
  auto* r = new FalsoRemoto(identidade, nome.isEmpty() ? identidade : nome, this);
  remotos_ << r;
  Q_EMIT participanteEntrou(r);
  Q_EMIT mudou();
  return r;
}

void FalsaSala::sair(const QString& identidade) {
  for (auto* r : remotos_) {
    if (r->identidade() != identidade) continue;
    // The loop ends at this match because the removal invalidates its iterators. An unknown
    // identity runs through to the end and emits nothing.
    remotos_.removeOne(r);
    falantes_.removeAll(identidade);
    // The participant has left remotos() before the signals go out, but the object lives on until
    // control returns to the event loop.
    r->deleteLater();
    Q_EMIT participanteSaiu(identidade);
    Q_EMIT mudou();
    return;
  }
}

FalsaPublicacao* FalsaSala::publicarRemota(const QString& identidade, Tipo tipo, Fonte fonte) {
  auto* r = qobject_cast<FalsoRemoto*>(remoto(identidade));
  if (!r) return nullptr;
  // Track and publication are children of the participant and go away with it. On a fresh room the
  // track takes TR_1 and the publication TR_2.
  auto* faixa = new FalsaFaixaRemota(novoId(), tipo, fonte, r);
  auto* p = new FalsaPublicacao(novoId(), {}, faixa, r);
  r->publicacoes_ << p;
  Q_EMIT mudou();
  return p;
}

void FalsaSala::falar(const QString& identidade, double nivel) {
  // A generic lambda, because FalsoLocal and FalsoRemoto each declare these fields themselves. A
  // level of 0 or less counts as silence.
  auto aplicar = [&](auto* p) {
    p->nivel_ = nivel;
    p->falando_ = nivel > 0;
  };
  if (local_ && local_->identidade() == identidade)
    aplicar(local_);
  else if (auto* r = qobject_cast<FalsoRemoto*>(remoto(identidade)))
    aplicar(r);
  else
    return;
  // Removing before adding keeps an identity from appearing twice. It rejoins at the end, so among
  // equal levels the latest to report comes last: a and b at 0.5 become b, a when a reports 0.5
  // again.
  falantes_.removeAll(identidade);
  if (nivel > 0) falantes_ << identidade;
  // Levels are read from the participants, so aplicar has to run first. With a at 0.2 and b at 0.7
  // the result is b, a.
  ordenarPorNivel(falantes_, [this](const QString& id) {
    if (local_ && local_->identidade() == id) return local_->nivel();
    auto* r = remoto(id);
    return r ? r->nivel() : 0.0;
  });
  Q_EMIT mudou();
}

void FalsaSala::perderConexao() {
  // Only the state changes: participants and speakers stay in place, as recuperarConexao expects
  // to find them.
  estado_ = EstadoDaSala::reconectando;
  Q_EMIT reconectando();
  Q_EMIT mudou();
}

void FalsaSala::recuperarConexao() {
  estado_ = EstadoDaSala::conectada;
  Q_EMIT reconectada();
  Q_EMIT mudou();
}

void FalsaSala::cair(const QString& motivo) {
  // Written before both signals, so a slot on desconectada already reads the new state. Unlike
  // desconectar, this keeps the remote participants.
  estado_ = EstadoDaSala::desconectada;
  Q_EMIT desconectada(motivo);
  Q_EMIT mudou();
}

// ---------------------------------------------------------------------------------------------

nucleo::Tarefa<QList<Dispositivo>> FalsoCliente::dispositivos(TipoDispositivo tipo) {
  auto vivo = nucleo::guarda(this);
  co_await depois();
  if (!vivo) co_return {};
  if (falhaAoListar) throw ErroMidia(*falhaAoListar);
  // A type that was never set gives an empty list, not an error.
  co_return dispositivos_.value(static_cast<int>(tipo));
}

nucleo::Tarefa<QList<FonteDeCaptura>> FalsoCliente::fontesDeCaptura(TipoFonte tipo,
                                                                    QSize miniatura) {
  auto vivo = nucleo::guarda(this);
  co_await depois();
  if (!vivo) co_return {};
  if (falhaAoListar) throw ErroMidia(*falhaAoListar);
  QList<FonteDeCaptura> lista;
  // Copied by value on purpose: the thumbnail is scaled in the copy, and fontes keeps the
  // full-size one for the next call.
  for (auto f : fontes) {
    if (f.tipo != tipo) continue;
    // A source without a thumbnail is listed as it is. Otherwise the picture fits inside the
    // requested box: 1920 by 1080 asked at 320 by 200 gives 320 by 180.
    if (!f.miniatura.isNull())
      f.miniatura = f.miniatura.scaled(miniatura, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    lista << f;
  }
  co_return lista;
}

std::unique_ptr<Sala> FalsoCliente::criarSala(OpcoesDaSala opcoes) {
  auto sala = std::make_unique<FalsaSala>(this, std::move(opcoes));
  // The caller owns the room. The client keeps only a QPointer, which turns null when the room is
  // destroyed.
  salas_ << sala.get();
  return sala;
}

void FalsoCliente::definirDispositivos(TipoDispositivo tipo, QList<Dispositivo> lista) {
  // Stored before the signal, so a slot that asks for the list again gets the new one.
  dispositivos_[static_cast<int>(tipo)] = std::move(lista);
  Q_EMIT dispositivosMudaram();
}

} // namespace midia::falsa
