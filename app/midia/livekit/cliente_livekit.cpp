/*
 * Finds audio and video devices through a GStreamer device monitor and builds the capture and
 * playback elements that rooms use. The constructor starts GStreamer, then the monitor, whose
 * messages end in dispositivosMudaram. Listing and element creation share the same class filter
 * and idDe, so an id from dispositivos finds its device again in origem or saida. Screens follow a
 * similar route: fontesDeCaptura hands out text ids that origemDaTela parses.
 */
#include "midia/livekit/cliente_livekit.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include "midia/livekit/sala_livekit.h"

namespace midia::livekit {

namespace {

// One mapping serves the monitor filters, the listing and the choice of a source, so a device that
// is listed can also be opened.
const char* classeDe(TipoDispositivo t) {
  switch (t) {
    case TipoDispositivo::entradaDeAudio:
      return "Audio/Source";
    case TipoDispositivo::saidaDeAudio:
      return "Audio/Sink";
    case TipoDispositivo::entradaDeVideo:
      return "Video/Source";
  }
  return "";
}

// A stable id for a device: the first identifying property its provider gives.
QString idDe(GstDevice* d) {
  gst::Estrutura props(gst_device_get_properties(d));
  if (props) {
    // The order is a priority: the first property with text wins. Changing it would change the ids
    // of devices and break choices stored under the old ones.
    for (const char* chave : {"node.name", "device.path", "api.v4l2.path", "device.name",
                              "object.path", "device.id", "udev.id", "device.strid"}) {
      // The lookup gives null for a property that is absent or not a string; the second test also
      // passes over empty text.
      if (const char* v = gst_structure_get_string(props.get(), chave); v && *v)
        return QString::fromUtf8(v);
    }
  }
  // Last resort. Two devices that share a display name then share an id, and listar keeps the
  // first.
  gst::Texto nome(gst_device_get_display_name(d));
  return QString::fromUtf8(nome.get());
}

// Devices whose "monitor" is the playback of another (PulseAudio monitors) are no microphones.
bool ehMonitor(GstDevice* d) {
  gst::Estrutura props(gst_device_get_properties(d));
  // Without properties nothing marks the device as a monitor, so it counts as a real input.
  if (!props) return false;
  const char* classe = gst_structure_get_string(props.get(), "device.class");
  return classe && QByteArray(classe) == "monitor";
}

} // namespace

bool ClienteLiveKit::iniciarBiblioteca() {
  // Has to run before the element lookups below, which need the registry that gst_init loads. The
  // test lets repeated calls through harmlessly.
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  return gst::existe("webrtcbin") && gst::existe("nicesrc") && gst::existe("opusenc") &&
         gst::existe("vp8enc");
}

ClienteLiveKit::ClienteLiveKit(ConfiguracaoLiveKit configuracao, QObject* pai)
    : Cliente(pai), configuracao_(configuracao) {
  iniciarBiblioteca();
  monitor_.reset(gst_device_monitor_new());
  gst_object_ref_sink(monitor_.get());
  for (auto t : {TipoDispositivo::entradaDeAudio, TipoDispositivo::saidaDeAudio,
                 TipoDispositivo::entradaDeVideo})
    gst_device_monitor_add_filter(monitor_.get(), classeDe(t), nullptr);
  GstBus* bus = gst_device_monitor_get_bus(monitor_.get());
  // Data for the bus handler. alvo tells whether the client still exists when the queued work is
  // due.
  struct Ponte {
    QPointer<QObject> alvo;
    ClienteLiveKit* cliente;
  };
  // A sync handler runs in the thread that posts the message, so the signal is passed to
  // naInterface and not emitted here.
  gst_bus_set_sync_handler(
      bus,
      [](GstBus*, GstMessage* m, gpointer d) -> GstBusSyncReply {
        auto* p = static_cast<Ponte*>(d);
        switch (GST_MESSAGE_TYPE(m)) {
          case GST_MESSAGE_DEVICE_ADDED:
          case GST_MESSAGE_DEVICE_REMOVED:
          case GST_MESSAGE_DEVICE_CHANGED: {
            ClienteLiveKit* c = p->cliente;
            gst::naInterface(p->alvo, [c] { c->aoMudarDispositivos(); });
            break;
          }
          default:
            break;
        }
        return GST_BUS_DROP;
      },
      new Ponte{QPointer<QObject>(this), this}, [](gpointer d) { delete static_cast<Ponte*>(d); });
  gst_object_unref(bus);
  // Started only after the handler is in place, so no device message is posted without it.
  gst_device_monitor_start(monitor_.get());
}

ClienteLiveKit::~ClienteLiveKit() {
  // The monitor stops before the handler goes, so no new device message should need it. Clearing
  // the handler also runs its destroy function, which frees the Ponte.
  gst_device_monitor_stop(monitor_.get());
  GstBus* bus = gst_device_monitor_get_bus(monitor_.get());
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
}

nucleo::Relogio& ClienteLiveKit::relogio() const {
  return configuracao_.relogio ? *configuracao_.relogio : nucleo::Relogio::real();
}

void ClienteLiveKit::aoMudarDispositivos() {
  Q_EMIT dispositivosMudaram();
}

QList<Dispositivo> ClienteLiveKit::listar(TipoDispositivo tipo) const {
  QList<Dispositivo> lista;
  // Returns a new list with a reference on each device; g_list_free_full below releases both.
  // Names and ids are copied into QStrings before that.
  GList* todos = gst_device_monitor_get_devices(monitor_.get());
  for (GList* i = todos; i; i = i->next) {
    auto* d = GST_DEVICE(i->data);
    if (!gst_device_has_classes(d, classeDe(tipo))) continue;
    // On Linux the monitor of an output can show up among the sources, and listing it would offer
    // the speakers' sound as a microphone.
    if (tipo == TipoDispositivo::entradaDeAudio && ehMonitor(d)) continue;
    gst::Texto nome(gst_device_get_display_name(d));
    Dispositivo disp{idDe(d), QString::fromUtf8(nome.get())};
    // The same id reported twice is listed once, and the first entry wins.
    if (std::none_of(lista.begin(), lista.end(),
                     [&](const Dispositivo& x) { return x.id == disp.id; }))
      lista << disp;
  }
  g_list_free_full(todos, gst_object_unref);
  return lista;
}

nucleo::Tarefa<QList<Dispositivo>> ClienteLiveKit::dispositivos(TipoDispositivo tipo) {
  co_return listar(tipo);
}

// Tries in order: the configured test source, the device with this id, then a fallback. No id, or
// an empty one, takes the first usable device. An id that is gone does not switch to another
// device: video gets a test picture and audio throws.
gst::Elemento ClienteLiveKit::origem(TipoDispositivo tipo, const std::optional<QString>& id) const {
  if (tipo == TipoDispositivo::entradaDeAudio && configuracao_.tomDeTeste) {
    auto e = gst::fazer("audiotestsrc");
    g_object_set(e.get(), "is-live", TRUE, "freq", *configuracao_.tomDeTeste, "volume", 0.3,
                 nullptr);
    return e;
  }
  if (tipo == TipoDispositivo::entradaDeVideo && configuracao_.videoDeTeste) {
    auto e = gst::fazer("videotestsrc");
    g_object_set(e.get(), "is-live", TRUE, nullptr);
    gst_util_set_object_arg(G_OBJECT(e.get()), "pattern", "ball");
    return e;
  }
  GstDevice* escolhido = nullptr;
  GList* todos = gst_device_monitor_get_devices(monitor_.get());
  for (GList* i = todos; i; i = i->next) {
    auto* d = GST_DEVICE(i->data);
    if (!gst_device_has_classes(d, classeDe(tipo))) continue;
    if (tipo == TipoDispositivo::entradaDeAudio && ehMonitor(d)) continue;
    // Compares with the id built by idDe, the same one that listar gives out.
    if (!id || id->isEmpty() || idDe(d) == *id) {
      escolhido = d;
      break;
    }
  }
  gst::Elemento e;
  if (escolhido) {
    GstElement* criado = gst_device_create_element(escolhido, nullptr);
    // The new element comes with a floating reference; sinking it makes e the owner.
    if (criado) e.reset(GST_ELEMENT(gst_object_ref_sink(criado)));
  }
  // escolhido is borrowed from this list, so the list can be freed only after the element is
  // created.
  g_list_free_full(todos, gst_object_unref);
  if (e) return e;
  if (tipo == TipoDispositivo::entradaDeVideo) {
    // No camera here: a test picture keeps the rest of the path honest.
    auto t = gst::fazer("videotestsrc");
    g_object_set(t.get(), "is-live", TRUE, nullptr);
    return t;
  }
  throw ErroMidia(QStringLiteral("Nenhum microfone encontrado."));
}

gst::Elemento ClienteLiveKit::saida(const std::optional<QString>& id) const {
  if (!configuracao_.semSaidaDeAudio) {
    GList* todos = gst_device_monitor_get_devices(monitor_.get());
    GstDevice* escolhido = nullptr;
    for (GList* i = todos; i; i = i->next) {
      auto* d = GST_DEVICE(i->data);
      if (!gst_device_has_classes(d, "Audio/Sink")) continue;
      // Same choice as in origem, but an unknown id here ends in the silent sink below and not in
      // an error.
      if (!id || id->isEmpty() || idDe(d) == *id) {
        escolhido = d;
        break;
      }
    }
    gst::Elemento e;
    if (escolhido) {
      GstElement* criado = gst_device_create_element(escolhido, nullptr);
      if (criado) e.reset(GST_ELEMENT(gst_object_ref_sink(criado)));
    }
    g_list_free_full(todos, gst_object_unref);
    if (e) return e;
  }
  // No output device: decoded audio goes nowhere, at the pace it would be played.
  auto f = gst::fazer("fakesink");
  // sync makes the sink wait for each buffer's time. With async off it does not hold up the
  // pipeline's state change while waiting for a first buffer.
  g_object_set(f.get(), "sync", TRUE, "async", FALSE, nullptr);
  return f;
}

gst::Elemento ClienteLiveKit::origemDaTela(const QString& fonte) const {
  if (configuracao_.videoDeTeste) return origem(TipoDispositivo::entradaDeVideo, std::nullopt);
#ifdef Q_OS_WIN
  auto e = gst::fazer("d3d11screencapturesrc");
  // mid(5) drops the five characters of the prefix, so "tela:1" selects monitor 1.
  if (e && fonte.startsWith(QStringLiteral("tela:")))
    g_object_set(e.get(), "monitor-index", fonte.mid(5).toInt(), nullptr);
  return e;
#else
  auto e = gst::fazer("ximagesrc");
  if (!e) return e;
  g_object_set(e.get(), "use-damage", FALSE, "show-pointer", TRUE, nullptr);
  if (fonte.startsWith(QStringLiteral("tela:")) &&
      qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    const auto telas = QGuiApplication::screens();
    // Text that is not a number becomes 0, the first screen.
    const int i = fonte.mid(5).toInt();
    // An index outside the list sets no limits, and ximagesrc then captures its default area.
    if (i >= 0 && i < telas.size()) {
      const QRect g = telas[i]->geometry();
      // The end values are inclusive, like QRect::right(): a screen at 1920 that is 1280 wide
      // gives startx 1920 and endx 3199. g_object_set is variadic, so the casts must match the
      // property types.
      g_object_set(e.get(), "startx", static_cast<guint>(g.left()), "starty",
                   static_cast<guint>(g.top()), "endx", static_cast<guint>(g.right()), "endy",
                   static_cast<guint>(g.bottom()), nullptr);
    }
  } else if (fonte.startsWith(QStringLiteral("janela:"))) {
    // The seven characters of "janela:" are dropped and the rest is read as a decimal window
    // number.
    g_object_set(e.get(), "xid", static_cast<gulong>(fonte.mid(7).toULongLong()), nullptr);
  }
  return e;
#endif
}

gst::Elemento ClienteLiveKit::audioDoSistema() const {
  if (configuracao_.tomDeTeste) return origem(TipoDispositivo::entradaDeAudio, std::nullopt);
#ifdef Q_OS_WIN
  auto e = gst::fazer("wasapi2src");
  if (e) g_object_set(e.get(), "loopback", TRUE, nullptr);
  return e;
#else
  // What the default output plays, through its monitor.
  bool temSaida = false;
  for (const auto& d : listar(TipoDispositivo::saidaDeAudio))
    temSaida = temSaida || !d.id.isEmpty();
  // An empty element tells the caller that there is no system audio to capture.
  if (!temSaida) return {};
  auto e = gst::fazer("pulsesrc");
  if (e) g_object_set(e.get(), "device", "@DEFAULT_MONITOR@", nullptr);
  return e;
#endif
}

nucleo::Tarefa<QList<FonteDeCaptura>> ClienteLiveKit::fontesDeCaptura(TipoFonte tipo,
                                                                      QSize miniatura) {
  QList<FonteDeCaptura> lista;
  // Screens need a QGuiApplication. Under a plain QCoreApplication the list stays empty.
  if (tipo == TipoFonte::tela && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    const auto telas = QGuiApplication::screens();
    for (int i = 0; i < telas.size(); ++i) {
      FonteDeCaptura f;
      // The id is the position in screens(), which origemDaTela looks up again, so it holds only
      // while that order does. An unnamed first screen has id tela:0 but shows as Tela 1.
      f.id = QStringLiteral("tela:%1").arg(i);
      f.nome = telas[i]->name().isEmpty() ? QStringLiteral("Tela %1").arg(i + 1) : telas[i]->name();
      f.tipo = TipoFonte::tela;
      const QPixmap foto = telas[i]->grabWindow(0);
      // A failed grab still lists the screen, just without a thumbnail.
      if (!foto.isNull())
        f.miniatura =
            foto.toImage().scaled(miniatura, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      lista << f;
    }
  }
  // Windows are listed by the platform code where a window list exists (not on this Linux build).
  co_return lista;
}

std::unique_ptr<Sala> ClienteLiveKit::criarSala(OpcoesDaSala opcoes) {
  return std::make_unique<SalaLiveKit>(this, std::move(opcoes));
}

} // namespace midia::livekit
