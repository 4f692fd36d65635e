// corvale_midia_sonda --url URL --token TOKEN [--tom HZ] [--video] [--segundos N] [--sem-red]
//
// Joins a room through the media client, publishes a test tone (and a test video), and after N
// seconds prints one JSON line per received track: participant identity, kind, the detected
// tone frequency for audio, resolution and frame count for video. Connection events are JSON
// lines too ("conectado", "reconectando", "reconectado", "desconectado", "erro").
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <deque>
#include <map>

#include "midia/livekit/cliente_livekit.h"
#include "midia/livekit/faixas.h"
#include "midia/livekit/sala_livekit.h"
#include "midia/livekit/tom.h"
#include "nucleo/guarda.h"

using namespace midia;
using namespace midia::livekit;

namespace {

// Runs one timed session in a media room and reports it on stdout as compact JSON lines, each
// flushed at once so that a reader on a pipe sees events as they happen. main prepares the client,
// the room and the signal handlers, then queues the coroutine rodar, which connects, publishes,
// waits, prints the summary of the tracks and disconnects. During the wait the handlers fill an
// Estado on main's stack with recent samples and an exit code, and rodar reads both at the end.
// The room and that state must therefore outlive the event loop.
void linha(const QJsonObject& o) {
  std::fputs(QJsonDocument(o).toJson(QJsonDocument::Compact).constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The last second of each received audio track.
struct Escuta {
  // Oldest first; the handler in main trims the front, so at most taxa values remain after each
  // block.
  std::deque<float> amostras;
  int taxa = 48000;
};

// Written by the signal handlers in main and read by rodar, without a lock. codigo starts at 0,
// becomes 1 when rodar catches an error and 3 when the room signals desconectada; the 3 is only
// noted and does not cut the wait short.
struct Estado {
  std::map<FaixaRemotaLiveKit*, Escuta> escutas;
  int codigo = 0;
};

// The address and token are taken by value because the coroutine goes on after its caller has
// returned, when references to temporaries would dangle. sala and estado are borrowed and stay
// owned by main.
nucleo::Tarefa<> rodar(SalaLiveKit* sala, QUrl url, QString token, bool tom, bool video,
                       int segundos, Estado* estado) {
  // Checked after the waits that precede another use of sala, since the room may be gone by the
  // time the coroutine resumes.
  auto vivo = nucleo::guarda(sala);
  try {
    co_await sala->conectar(url, token);
    if (!vivo) co_return;
    linha({{QStringLiteral("evento"), QStringLiteral("conectado")},
           {QStringLiteral("identidade"), sala->local()->identidade()}});
    if (tom) co_await sala->local()->microfone(true);
    if (!vivo) co_return;
    if (video) {
      OpcoesCapturaVideo o;
      o.largura = 640;
      o.altura = 360;
      o.fps = 30;
      o.bitrateMaximo = 800000;
      auto* cam = co_await sala->criarCamera(o);
      if (!vivo) co_return;
      OpcoesPublicacaoVideo pv;
      co_await sala->local()->publicarVideo(cam, pv);
      if (!vivo) co_return;
    }
    // Whether the tone goes out wrapped in RED (the server took it in its answer).
    QJsonObject publicado{{QStringLiteral("evento"), QStringLiteral("publicado")}};
    // Publications that are not local audio are skipped, so without a tone the line carries just
    // the event name.
    for (auto* pub : sala->local()->publicacoes())
      if (auto* f = qobject_cast<FaixaLocalLiveKit*>(pub->faixa()); f && f->tipo() == Tipo::audio) {
        publicado.insert(QStringLiteral("red"), f->usandoRed());
        // An SSRC is an unsigned 32-bit number, which a plain int could turn negative.
        publicado.insert(QStringLiteral("ssrc"), static_cast<qint64>(f->ssrc()));
      }
    linha(publicado);
  } catch (const ErroMidia& e) {
    linha({{QStringLiteral("evento"), QStringLiteral("erro")},
           {QStringLiteral("mensagem"), e.mensagem()}});
    estado->codigo = 1;
    // Ends the event loop with the failure code; the co_return then skips the wait and the
    // summary.
    QCoreApplication::exit(1);
    co_return;
  }
  // The seconds count from the end of publishing, not from the start of the program. The coroutine
  // is suspended here while the event loop keeps delivering samples and events.
  co_await nucleo::Relogio::real().esperar(nucleo::Milis(segundos * 1000));
  if (!vivo) co_return;
  for (auto* f : sala->faixasRecebidas()) {
    // The owner is found by searching the remote publications for this same track; if none holds
    // it, the line is still printed with an empty identity.
    QString identidade;
    for (auto* p : sala->remotos())
      for (auto* pub : p->publicacoes())
        if (pub->faixa() == f) identidade = p->identidade();
    QJsonObject o{{QStringLiteral("participante"), identidade},
                  {QStringLiteral("faixa"), f->id()},
                  {QStringLiteral("tipo"),
                   f->tipo() == Tipo::audio ? QStringLiteral("audio") : QStringLiteral("video")}};
    if (f->tipo() == Tipo::audio) {
      // Indexing creates an empty entry for a track that never delivered audio, which is then
      // reported with 0 samples.
      const auto& e = estado->escutas[f];
      std::vector<float> v(e.amostras.begin(), e.amostras.end());
      // To the nearest whole hertz: 439.6 is printed as 440.
      o.insert(QStringLiteral("frequencia"), std::round(frequenciaDominante(v, e.taxa)));
      o.insert(QStringLiteral("amostras"), static_cast<int>(v.size()));
    } else {
      o.insert(QStringLiteral("largura"), f->quadro().width());
      o.insert(QStringLiteral("altura"), f->quadro().height());
      o.insert(QStringLiteral("quadros"), f->quadros());
    }
    linha(o);
  }
  co_await sala->desconectar();
  // Read after disconnecting, so a code set by a handler up to this point still counts.
  QCoreApplication::exit(estado->codigo);
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser p;
  p.addHelpOption();
  QCommandLineOption url(QStringLiteral("url"),
                         QStringLiteral("Endereço ws/wss do servidor de mídia."),
                         QStringLiteral("URL"));
  QCommandLineOption token(QStringLiteral("token"), QStringLiteral("Token de acesso."),
                           QStringLiteral("TOKEN"));
  QCommandLineOption tom(QStringLiteral("tom"), QStringLiteral("Publica um tom de teste (Hz)."),
                         QStringLiteral("HZ"));
  QCommandLineOption video(QStringLiteral("video"), QStringLiteral("Publica um vídeo de teste."));
  QCommandLineOption segundos(QStringLiteral("segundos"), QStringLiteral("Tempo na sala."),
                              QStringLiteral("N"), QStringLiteral("10"));
  QCommandLineOption semRed(QStringLiteral("sem-red"),
                            QStringLiteral("Publica o tom sem RED (só Opus)."));
  p.addOptions({url, token, tom, video, segundos, semRed});
  // Ends the program by itself on --help or an unknown option.
  p.process(app);
  if (!p.isSet(url) || !p.isSet(token)) {
    std::fputs(
        "uso: corvale_midia_sonda --url URL --token TOKEN [--tom HZ] [--video] [--segundos N] "
        "[--sem-red]\n",
        stderr);
    return 2;
  }
  ConfiguracaoLiveKit c;
  // The frequency travels in the client's configuration; rodar is told only whether the option was
  // given, and then turns the microphone on.
  if (p.isSet(tom)) c.tomDeTeste = p.value(tom).toDouble();
  // Set even without --video, but it publishes nothing alone: rodar creates the camera only when
  // that option is present.
  c.videoDeTeste = true;
  c.semSaidaDeAudio = true;
  if (!ClienteLiveKit::iniciarBiblioteca()) {
    linha({{QStringLiteral("evento"), QStringLiteral("erro")},
           {QStringLiteral("mensagem"),
            QStringLiteral("Os componentes WebRTC do GStreamer não estão instalados.")}});
    return 1;
  }
  ClienteLiveKit cliente(c);
  OpcoesDaSala opcoes;
  // A test tone must reach the other side as it is: no noise suppression or gain.
  opcoes.capturaDeAudio.supressaoDeRuido = false;
  opcoes.capturaDeAudio.cancelamentoDeEco = false;
  opcoes.capturaDeAudio.ganhoAutomatico = false;
  opcoes.publicacaoDeAudio.red = !p.isSet(semRed);
  auto salaBase = cliente.criarSala(opcoes);
  // A borrowed pointer, as salaBase keeps the ownership. The cast is unchecked and relies on this
  // client creating rooms of this type.
  auto* sala = static_cast<SalaLiveKit*>(salaBase.get());
  Estado estado;
  // Connected before the session starts, so that no track or event of its first moments is missed.
  QObject::connect(sala, &SalaLiveKit::faixaRecebida, sala,
                   [&estado](FaixaRemotaLiveKit* f, const QString&) {
                     // With the track as context, the connection ends when the track is destroyed
                     // and the captured pointer is not used after that.
                     QObject::connect(f, &FaixaRemotaLiveKit::amostras, f,
                                      [&estado, f](const QVector<float>& pcm, int taxa) {
                                        auto& e = estado.escutas[f];
                                        e.taxa = taxa;
                                        e.amostras.insert(e.amostras.end(), pcm.begin(), pcm.end());
                                        // Keeps the last second: at 48000 with blocks of 480, the
                                        // 101st block makes 48480 and the oldest 480 are dropped.
                                        while (e.amostras.size() > static_cast<size_t>(taxa))
                                          e.amostras.pop_front();
                                      });
                   });
  QObject::connect(sala, &Sala::reconectando, sala, [] {
    linha({{QStringLiteral("evento"), QStringLiteral("reconectando")}});
  });
  QObject::connect(sala, &Sala::reconectada, sala, [] {
    linha({{QStringLiteral("evento"), QStringLiteral("reconectado")}});
  });
  QObject::connect(sala, &Sala::desconectada, sala, [&estado](const QString& motivo) {
    linha({{QStringLiteral("evento"), QStringLiteral("desconectado")},
           {QStringLiteral("motivo"), motivo}});
    estado.codigo = 3;
  });
  QObject::connect(sala, &Sala::participanteEntrou, sala, [](Participante* pt) {
    linha({{QStringLiteral("evento"), QStringLiteral("entrou")},
           {QStringLiteral("participante"), pt->identidade()}});
  });
  QObject::connect(sala, &Sala::participanteSaiu, sala, [](const QString& id) {
    linha(
        {{QStringLiteral("evento"), QStringLiteral("saiu")}, {QStringLiteral("participante"), id}});
  });
  // Started from the event loop, so that an early failure's exit() is not lost.
  const QUrl endereco(p.value(url));
  const QString chave = p.value(token);
  const bool comTom = p.isSet(tom), comVideo = p.isSet(video);
  // At least one second: 0, a negative number or text that is not a number, which toInt() turns
  // into 0, all become 1.
  const int duracao = std::max(1, p.value(segundos).toInt());
  QMetaObject::invokeMethod(
      &app,
      [&] { nucleo::disparar(rodar(sala, endereco, chave, comTom, comVideo, duracao, &estado)); },
      Qt::QueuedConnection);
  const int r = app.exec();
  // Destroyed here, while estado still exists: the handlers hold a reference to it, and estado,
  // declared later, would otherwise go first.
  salaBase.reset();
  return r;
}
