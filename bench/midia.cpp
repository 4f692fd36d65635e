// Media figures:
// - publishing a 720p30 camera (test picture, VP8 real-time encoders for its three simulcast
//   layers, the local preview branch, payloaders) as CPU time of this process per wall second, in %
//   of one core;
// - joining: from connect to the first decoded remote audio, against a scripted signal peer on
//   loopback whose media side is a webrtcbin offering a tone.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <gst/rtp/rtp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

#include "midia/livekit/cliente_livekit.h"
#include "midia/livekit/faixas.h"
#include "midia/livekit/sala_livekit.h"
#include "midia/par_de_midia.h"
#include "midia/par_de_sinal.h"

using namespace midia;
using namespace midia::livekit;

namespace {

double cpuSegundos() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

void esperar(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Publicacao {
  double cpu = 0;     // % of one core
  double quadros = 0; // encoded pictures sent per second: the encoder kept up, nothing dropped
};

struct Contagem {
  std::atomic<int> quadros{0};
  quint32 ssrc = 0; // the full layer's
};

// Counts the last RTP packet of each full-size picture (marker bit) as it leaves the track.
GstPadProbeReturn contarQuadro(GstPad*, GstPadProbeInfo* info, gpointer dados) {
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  auto* c = static_cast<Contagem*>(dados);
  if (GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
      b && gst_rtp_buffer_map(b, GST_MAP_READ, &rtp)) {
    if (gst_rtp_buffer_get_marker(&rtp) && gst_rtp_buffer_get_ssrc(&rtp) == c->ssrc) ++c->quadros;
    gst_rtp_buffer_unmap(&rtp);
  }
  return GST_PAD_PROBE_OK;
}

Publicacao publicarCamera() {
  gst::Elemento pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
  DescricaoDaCaptura d;
  d.tipo = Tipo::video;
  d.fonte = Fonte::camera;
  d.origem = gst::fazer("videotestsrc");
  g_object_set(d.origem.get(), "is-live", TRUE, nullptr);
  gst_util_set_object_arg(G_OBJECT(d.origem.get()), "pattern", "ball");
  d.largura = 1280;
  d.altura = 720;
  d.fps = 30;
  d.bitrate = 1700000;
  auto saida = gst::fazer("fakesink");
  g_object_set(saida.get(), "sync", FALSE, nullptr);
  gst_bin_add(GST_BIN(pipeline.get()), GST_ELEMENT(gst_object_ref(saida.get())));
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  FaixaLocalLiveKit faixa(pipeline.get(), QStringLiteral("bench"), std::move(d), nullptr);
  faixa.usarCamadas(true); // as a camera is published: simulcast, three layers
  gst::Pad src(gst_element_get_static_pad(faixa.bin(), "src"));
  gst::Pad sink(gst_element_get_static_pad(saida.get(), "sink"));
  gst_pad_link(src.get(), sink.get());
  Contagem quadros;
  quadros.ssrc = faixa.ssrc();
  gst_pad_add_probe(sink.get(), GST_PAD_PROBE_TYPE_BUFFER, contarQuadro, &quadros, nullptr);
  esperar(2000); // past start-up and the first key frame
  const int q0 = quadros.quadros.load();
  const double c0 = cpuSegundos();
  const auto t0 = std::chrono::steady_clock::now();
  esperar(10000);
  const double cpu = cpuSegundos() - c0;
  const double parede =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const int q = quadros.quadros.load() - q0;
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  return {100.0 * cpu / parede, q / parede};
}

double entrar() {
  teste::ParDeSinal par;
  teste::MidiaDoPar midia(par);
  auto entrada = teste::ParDeSinal::entrada(QStringLiteral("PA_eu"));
  auto* outra = entrada.mutable_join()->add_other_participants();
  outra->set_sid("PA_outra");
  outra->set_identity("outra");
  auto* t = outra->add_tracks();
  t->set_sid("TR_AMoutra");
  t->set_type(::livekit::AUDIO);
  t->set_source(::livekit::MICROPHONE);
  par.aoConectar = [&](QWebSocket* ws) {
    ws->sendBinaryMessage(teste::ParDeSinal::bytes(entrada));
    nucleo::disparar(
        midia.oferecerTom(440, QStringLiteral("PA_outra"), QStringLiteral("TR_AMoutra")));
  };
  ConfiguracaoLiveKit c;
  c.semSaidaDeAudio = true;
  ClienteLiveKit cliente(c);
  auto sala = cliente.criarSala({});
  auto* lk = static_cast<SalaLiveKit*>(sala.get());
  QEventLoop loop;
  double ms = -1;
  const auto t0 = std::chrono::steady_clock::now();
  QObject::connect(
      lk, &SalaLiveKit::faixaRecebida, &loop, [&](FaixaRemotaLiveKit* f, const QString&) {
        QObject::connect(f, &FaixaRemotaLiveKit::amostras, &loop, [&] {
          if (ms < 0)
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                     .count();
          loop.quit();
        });
      });
  nucleo::disparar(sala->conectar(par.url(), QStringLiteral("token")));
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  loop.exec();
  nucleo::disparar(sala->liberar());
  esperar(100);
  return ms;
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (!ClienteLiveKit::iniciarBiblioteca()) {
    std::fprintf(stderr, "GStreamer WebRTC elements missing\n");
    return 1;
  }
  const auto camera = publicarCamera();
  std::printf(
      "media publish 720p30 camera: %.1f %% of one core (test picture, VP8 real-time, simulcast "
      "320x180 + 640x360 + 1280x720, 10 s, %.1f full-size pictures/s sent)\n",
      camera.cpu, camera.quadros);
  std::vector<double> vezes;
  for (int i = 0; i < 5; ++i) {
    const double ms = entrar();
    if (ms < 0) {
      std::fprintf(stderr, "media join: no remote audio within 20 s\n");
      return 1;
    }
    vezes.push_back(ms);
  }
  std::printf(
      "media join: %.0f ms from connect to first remote audio (median of %zu, loopback, scripted "
      "peer)\n",
      mediana(vezes), vezes.size());
  return 0;
}
