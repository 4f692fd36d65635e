#pragma once
// GStreamer helpers: RAII owners for its reference-counted objects, and the one hop from a
// GStreamer thread to the UI thread.
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <memory>
#include <utility>

namespace midia::gst {

struct SoltarObjeto {
  void operator()(gpointer p) const {
    if (p) gst_object_unref(p);
  }
};
struct SoltarCaps {
  void operator()(GstCaps* c) const {
    if (c) gst_caps_unref(c);
  }
};
struct SoltarPromessa {
  void operator()(GstPromise* p) const {
    if (p) gst_promise_unref(p);
  }
};
struct SoltarDescricao {
  void operator()(GstWebRTCSessionDescription* d) const {
    if (d) gst_webrtc_session_description_free(d);
  }
};
struct SoltarSdp {
  void operator()(GstSDPMessage* m) const {
    if (m) gst_sdp_message_free(m);
  }
};
struct SoltarEstrutura {
  void operator()(GstStructure* s) const {
    if (s) gst_structure_free(s);
  }
};
struct SoltarAmostra {
  void operator()(GstSample* s) const {
    if (s) gst_sample_unref(s);
  }
};
struct SoltarGChar {
  void operator()(gchar* s) const { g_free(s); }
};

template <class T>
using Ref = std::unique_ptr<T, SoltarObjeto>;
using Elemento = Ref<GstElement>;
using Pad = Ref<GstPad>;
using Caps = std::unique_ptr<GstCaps, SoltarCaps>;
using Promessa = std::unique_ptr<GstPromise, SoltarPromessa>;
using Descricao = std::unique_ptr<GstWebRTCSessionDescription, SoltarDescricao>;
using Sdp = std::unique_ptr<GstSDPMessage, SoltarSdp>;
using Estrutura = std::unique_ptr<GstStructure, SoltarEstrutura>;
using Amostra = std::unique_ptr<GstSample, SoltarAmostra>;
using Texto = std::unique_ptr<gchar, SoltarGChar>;

// Takes an extra reference (for objects borrowed from GStreamer).
template <class T>
Ref<T> referenciar(T* p) {
  if (p) gst_object_ref(p);
  return Ref<T>(p);
}

// A floating element made by name, with the reference sunk so the owner holds it.
inline Elemento fazer(const char* fabrica, const char* nome = nullptr) {
  GstElement* e = gst_element_factory_make(fabrica, nome);
  if (e) gst_object_ref_sink(e);
  return Elemento(e);
}

inline bool existe(const char* fabrica) {
  GstElementFactory* f = gst_element_factory_find(fabrica);
  if (!f) return false;
  gst_object_unref(f);
  return true;
}

// Runs f on the UI thread if alvo still lives then. Callable from any thread: the QPointer was
// taken on the UI thread beforehand and is read only there.
template <class F>
void naInterface(QPointer<QObject> alvo, F&& f) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [alvo = std::move(alvo), f = std::forward<F>(f)]() mutable {
        if (alvo) f();
      },
      Qt::QueuedConnection);
}

} // namespace midia::gst
