// The media client end to end, against a scripted signal peer whose media side is a real
// webrtcbin: a published test tone reaches the peer's decoder at its frequency; a tone the peer
// offers on the subscriber connection arrives as a remote track of the right participant;
// mute and leave reach the room's state.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>

#include <deque>

#include "apoio/aguardar.h"
#include "midia/livekit/cliente_livekit.h"
#include "midia/livekit/sala_livekit.h"
#include "midia/livekit/tom.h"
#include "par_de_sinal.h"

using namespace midia;
using namespace midia::livekit;
using teste::aguardar;
using teste::ParDeSinal;
namespace pb = ::livekit;

namespace {

const QString kToken = QStringLiteral("token-de-teste");

// The peer's media: one pipeline, an answering webrtcbin for the client's publisher connection
// and an offering one for its subscriber connection.
class MidiaDoPar : public QObject {
  Q_OBJECT
public:
  explicit MidiaDoPar(ParDeSinal& par) : par_(par) {
    pipeline_.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
    gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
    connect(&par_, &ParDeSinal::chegou, this, &MidiaDoPar::tratar);
  }
  ~MidiaDoPar() override {
    recebe_.reset();
    envia_.reset();
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  }

  // Offers a tone on the subscriber connection as track sid of participant psid.
  nucleo::Tarefa<> oferecerTom(double hz, QString psid, QString tsid) {
    envia_ = std::make_unique<ConexaoPar>(pipeline_.get(), nullptr, QList<ServidorIce>{}, false,
                                          nullptr);
    connect(envia_.get(), &ConexaoPar::candidatoLocal, this,
            [this](int l, const QString& mid, const QString& c) {
              trickle(pb::SUBSCRIBER, l, mid, c);
            });
    GstElement* bin = gst_parse_bin_from_description(
        QStringLiteral(
            "audiotestsrc is-live=true freq=%1 volume=0.3 ! audioconvert ! audioresample ! "
            "opusenc ! rtpopuspay pt=111 ssrc=123456")
            .arg(hz)
            .toUtf8()
            .constData(),
        TRUE, nullptr);
    gst_bin_add(GST_BIN(pipeline_.get()), bin);
    GstPad* sink = gst_element_request_pad_simple(envia_->webrtc(), "sink_%u");
    g_object_set(sink, "msid", (psid + QLatin1Char('|') + tsid).toUtf8().constData(), nullptr);
    GstPad* src = gst_element_get_static_pad(bin, "src");
    gst_pad_link(src, sink);
    gst_object_unref(src);
    GstWebRTCRTPTransceiver* t = nullptr;
    g_object_get(sink, "transceiver", &t, nullptr);
    gst::Caps caps(
        gst_caps_from_string("application/"
                             "x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,"
                             "encoding-params=(string)2,ssrc=(uint)123456"));
    g_object_set(t, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "codec-preferences",
                 caps.get(), nullptr);
    gst_object_unref(t);
    gst_object_unref(sink);
    gst_element_sync_state_with_parent(bin);
    const QString sdp = co_await envia_->ofertar();
    pb::SignalResponse r;
    r.mutable_offer()->set_type("offer");
    r.mutable_offer()->set_sdp(sdp.toStdString());
    r.mutable_offer()->set_id(1);
    par_.enviar(r);
  }

  // A full reconnect brings new peer connections: the old ones are dropped.
  void novaSessao() {
    recebe_.reset();
    envia_.reset();
    recebidas.clear();
  }

  std::deque<float> recebidas;
  QPointer<FaixaRemotaLiveKit> video;
  int quantasOfertas = 0;
  std::vector<pb::AddTrackRequest> pedidos;
  std::vector<pb::MuteTrackRequest> mudos;

private:
  void trickle(pb::SignalTarget alvo, int linha, const QString& mid, const QString& c) {
    pb::SignalResponse r;
    r.mutable_trickle()->set_candidateinit(
        QStringLiteral(R"({"candidate":"%1","sdpMid":"%2","sdpMLineIndex":%3})")
            .arg(c, mid)
            .arg(linha)
            .toStdString());
    r.mutable_trickle()->set_target(alvo);
    par_.enviar(r);
  }

  static nucleo::Tarefa<> responder(MidiaDoPar* eu, QString sdp, quint32 id) {
    const QString resposta = co_await eu->recebe_->responder(sdp);
    pb::SignalResponse r;
    r.mutable_answer()->set_type("answer");
    r.mutable_answer()->set_sdp(resposta.toStdString());
    r.mutable_answer()->set_id(id);
    eu->par_.enviar(r);
  }

  void tratar() {
    while (lidos_ < par_.recebidos.size()) {
      const auto pedido = par_.recebidos[lidos_++];
      switch (pedido.message_case()) {
        case pb::SignalRequest::kOffer:
          ++quantasOfertas;
          if (!recebe_) {
            GstElement* pipeline = pipeline_.get();
            QPointer<QObject> alvo(this);
            recebe_ =
                std::make_unique<ConexaoPar>(pipeline, nullptr, QList<ServidorIce>{}, false,
                                             [pipeline, alvo, this](GstPad* pad) {
                                               auto r = montarRecepcao(pipeline, pad, nullptr);
                                               if (r)
                                                 gst::naInterface(alvo, [this, r] { ouvir(r); });
                                             });
            connect(recebe_.get(), &ConexaoPar::candidatoLocal, this,
                    [this](int l, const QString& mid, const QString& c) {
                      trickle(pb::PUBLISHER, l, mid, c);
                    });
          }
          nucleo::disparar(
              responder(this, QString::fromStdString(pedido.offer().sdp()), pedido.offer().id()));
          break;
        case pb::SignalRequest::kAnswer:
          if (envia_)
            nucleo::disparar(
                envia_->aplicarResposta(QString::fromStdString(pedido.answer().sdp())));
          break;
        case pb::SignalRequest::kTrickle: {
          const auto o =
              QJsonDocument::fromJson(QByteArray::fromStdString(pedido.trickle().candidateinit()))
                  .object();
          ConexaoPar* pc =
              pedido.trickle().target() == pb::PUBLISHER ? recebe_.get() : envia_.get();
          if (pc)
            pc->adicionarCandidatoRemoto(o.value(QStringLiteral("sdpMLineIndex")).toInt(),
                                         o.value(QStringLiteral("candidate")).toString());
          break;
        }
        case pb::SignalRequest::kAddTrack: {
          pedidos.push_back(pedido.add_track());
          pb::SignalResponse r;
          r.mutable_track_published()->set_cid(pedido.add_track().cid());
          auto* t = r.mutable_track_published()->mutable_track();
          t->set_sid("TR_AM" + std::to_string(pedidos.size()));
          t->set_type(pedido.add_track().type());
          t->set_source(pedido.add_track().source());
          t->set_name(pedido.add_track().name());
          par_.enviar(r);
          break;
        }
        case pb::SignalRequest::kMute:
          mudos.push_back(pedido.mute());
          break;
        default:
          break;
      }
    }
  }

  void ouvir(std::shared_ptr<Receptor> r) {
    auto* f = new FaixaRemotaLiveKit(QStringLiteral("no-par"), r->tipo, Fonte::microfone, r, this);
    if (r->tipo == Tipo::video) {
      video = f;
      return;
    }
    connect(f, &FaixaRemotaLiveKit::amostras, this, [this](const QVector<float>& pcm) {
      recebidas.insert(recebidas.end(), pcm.begin(), pcm.end());
      while (recebidas.size() > 48000) recebidas.pop_front();
    });
  }

  ParDeSinal& par_;
  gst::Elemento pipeline_;
  std::unique_ptr<ConexaoPar> recebe_, envia_;
  size_t lidos_ = 0;
};

double frequencia(const std::deque<float>& d) {
  std::vector<float> v(d.begin(), d.end());
  return frequenciaDominante(v, 48000);
}

pb::SignalResponse entradaCom(bool assinantePrimario) {
  auto r = ParDeSinal::entrada(QStringLiteral("PA_eu"));
  r.mutable_join()->set_subscriber_primary(assinantePrimario);
  return r;
}

} // namespace

class TesteMidiaLiveKit : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void initTestCase() {
    if (!ClienteLiveKit::iniciarBiblioteca())
      QSKIP("Os componentes WebRTC do GStreamer não estão instalados.");
  }

  void tomPublicadoChegaAoParNaFrequenciaCerta() {
    ParDeSinal par;
    MidiaDoPar midia(par);
    par.aoConectar = [](QWebSocket* ws) {
      ws->sendBinaryMessage(ParDeSinal::bytes(entradaCom(false)));
    };
    ConfiguracaoLiveKit c;
    c.tomDeTeste = 440;
    c.semSaidaDeAudio = true;
    ClienteLiveKit cliente(c);
    OpcoesDaSala o;
    o.capturaDeAudio.supressaoDeRuido = o.capturaDeAudio.cancelamentoDeEco =
        o.capturaDeAudio.ganhoAutomatico = false;
    auto sala = cliente.criarSala(o);
    aguardar(sala->conectar(par.url(), kToken), 20000);
    QCOMPARE(sala->estado(), EstadoDaSala::conectada);
    aguardar(sala->local()->microfone(true), 20000);
    QVERIFY(sala->local()->microfoneLigado());
    QCOMPARE(midia.pedidos.size(), size_t(1));
    QCOMPARE(midia.pedidos[0].type(), pb::AUDIO);
    QCOMPARE(midia.pedidos[0].source(), pb::MICROPHONE);
    QCOMPARE(sala->local()->publicacao(Fonte::microfone)->id(), QStringLiteral("TR_AM1"));
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(frequencia(midia.recebidas) - 440) <= 3, 15000);

    // Muting tells the server, with the server's track id.
    aguardar(sala->local()->microfone(false));
    QTRY_VERIFY(!midia.mudos.empty());
    QCOMPARE(midia.mudos.back().sid(), "TR_AM1");
    QVERIFY(midia.mudos.back().muted());
    aguardar(sala->desconectar());
    aguardar(sala->liberar());
  }

  void tomOferecidoChegaComoFaixaDoParticipante() {
    ParDeSinal par;
    MidiaDoPar midia(par);
    auto entrada = entradaCom(true);
    auto* outra = entrada.mutable_join()->add_other_participants();
    outra->set_sid("PA_outra");
    outra->set_identity("outra");
    outra->set_name("Outra");
    auto* t = outra->add_tracks();
    t->set_sid("TR_AMoutra");
    t->set_type(pb::AUDIO);
    t->set_source(pb::MICROPHONE);
    par.aoConectar = [&](QWebSocket* ws) {
      ws->sendBinaryMessage(ParDeSinal::bytes(entrada));
      nucleo::disparar(
          midia.oferecerTom(660, QStringLiteral("PA_outra"), QStringLiteral("TR_AMoutra")));
    };
    ConfiguracaoLiveKit c;
    c.semSaidaDeAudio = true;
    ClienteLiveKit cliente(c);
    auto sala = cliente.criarSala({});
    auto* lk = static_cast<SalaLiveKit*>(sala.get());
    std::deque<float> ouvidas;
    QString dono;
    connect(lk, &SalaLiveKit::faixaRecebida, this,
            [&](FaixaRemotaLiveKit* f, const QString& identidade) {
              dono = identidade;
              connect(f, &FaixaRemotaLiveKit::amostras, this, [&](const QVector<float>& pcm) {
                ouvidas.insert(ouvidas.end(), pcm.begin(), pcm.end());
                while (ouvidas.size() > 48000) ouvidas.pop_front();
              });
            });
    QSignalSpy entrou(sala.get(), &Sala::participanteEntrou);
    aguardar(sala->conectar(par.url(), kToken), 20000);
    // Someone listed by the join was there already: no arrival.
    QCOMPARE(entrou.count(), 0);
    QCOMPARE(sala->remotos().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(dono, QStringLiteral("outra"), 15000);
    auto* pub = sala->remoto(QStringLiteral("outra"))->publicacao(Fonte::microfone);
    QVERIFY(pub && pub->faixa());
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(frequencia(ouvidas) - 660) <= 3, 15000);
    static_cast<FaixaRemota*>(pub->faixa())->definirVolume(0.25);
    QCOMPARE(static_cast<FaixaRemota*>(pub->faixa())->volume(), 0.25);

    // Mute and leave arrive as updates of the participant.
    pb::SignalResponse chegou;
    auto* nova = chegou.mutable_update()->add_participants();
    nova->set_sid("PA_nova");
    nova->set_identity("nova");
    par.enviar(chegou);
    QTRY_COMPARE(entrou.count(), 1);
    QCOMPARE(entrou.first().first().value<Participante*>()->identidade(), QStringLiteral("nova"));
    QSignalSpy mudou(sala.get(), &Sala::mudou);
    pb::SignalResponse u;
    auto* p = u.mutable_update()->add_participants();
    *p = *outra;
    p->set_version(2);
    p->mutable_tracks(0)->set_muted(true);
    par.enviar(u);
    QTRY_VERIFY(sala->remoto(QStringLiteral("outra"))->publicacao(Fonte::microfone)->muda());
    QSignalSpy saiu(sala.get(), &Sala::participanteSaiu);
    pb::SignalResponse s;
    auto* d = s.mutable_update()->add_participants();
    d->set_sid("PA_outra");
    d->set_identity("outra");
    d->set_state(pb::ParticipantInfo::DISCONNECTED);
    d->set_version(3);
    par.enviar(s);
    QTRY_COMPARE(saiu.count(), 1);
    QCOMPARE(sala->remotos().size(), 1);
    QVERIFY(!sala->remoto(QStringLiteral("outra")));
    aguardar(sala->liberar());
  }

  void leaveDoServidorEncerraASala() {
    ParDeSinal par;
    par.aoConectar = [](QWebSocket* ws) {
      ws->sendBinaryMessage(ParDeSinal::bytes(entradaCom(false)));
    };
    MidiaDoPar midia(par);
    ConfiguracaoLiveKit c;
    c.semSaidaDeAudio = true;
    ClienteLiveKit cliente(c);
    auto sala = cliente.criarSala({});
    aguardar(sala->conectar(par.url(), kToken), 20000);
    QSignalSpy caiu(sala.get(), &Sala::desconectada);
    pb::SignalResponse r;
    r.mutable_leave()->set_reason(pb::PARTICIPANT_REMOVED);
    r.mutable_leave()->set_action(pb::LeaveRequest::DISCONNECT);
    par.enviar(r);
    QVERIFY(caiu.wait());
    QCOMPARE(caiu.count(), 1);
    QCOMPARE(sala->estado(), EstadoDaSala::desconectada);
    // Our own disconnect afterwards is quiet.
    aguardar(sala->desconectar());
    QCOMPARE(caiu.count(), 1);
    aguardar(sala->liberar());
  }

  void cameraPublicadaChegaNaResolucaoPedida() {
    ParDeSinal par;
    MidiaDoPar midia(par);
    par.aoConectar = [](QWebSocket* ws) {
      ws->sendBinaryMessage(ParDeSinal::bytes(entradaCom(false)));
    };
    ConfiguracaoLiveKit c;
    c.videoDeTeste = true;
    c.semSaidaDeAudio = true;
    ClienteLiveKit cliente(c);
    auto sala = cliente.criarSala({});
    aguardar(sala->conectar(par.url(), kToken), 20000);
    OpcoesCapturaVideo o;
    o.largura = 640;
    o.altura = 360;
    o.fps = 30;
    auto* cam = aguardar(sala->criarCamera(o));
    QTRY_VERIFY_WITH_TIMEOUT(!cam->quadro().isNull(), 10000); // the local picture for views
    QVERIFY(cam->espelhada());
    OpcoesPublicacaoVideo pv;
    pv.simulcast = false;
    pv.bitrateMaximo = 600000;
    pv.degradacao = Degradacao::manterFps;
    aguardar(sala->local()->publicarVideo(cam, pv), 20000);
    QCOMPARE(midia.pedidos.back().type(), pb::VIDEO);
    QCOMPARE(midia.pedidos.back().width(), 640u);
    QCOMPARE(midia.pedidos.back().height(), 360u);
    QCOMPARE(cam->degradacao(), Degradacao::manterFps);
    QTRY_VERIFY_WITH_TIMEOUT(midia.video && midia.video->quadros() > 10, 15000);
    QCOMPARE(midia.video->quadro().size(), QSize(640, 360));

    // Halving the size through the sender's encoding reaches the other side.
    ParametrosDeEnvio p = cam->envio()->parametros();
    p.codificacoes.first().reducaoDeEscala = 2.0;
    aguardar(cam->envio()->definirParametros(p));
    QTRY_COMPARE_WITH_TIMEOUT(midia.video->quadro().size(), QSize(320, 180), 10000);
    const auto relatorios = aguardar(cam->envio()->estatisticas());
    bool temFonte = false;
    for (const auto& r : relatorios)
      if (r.tipo == QStringLiteral("media-source"))
        temFonte = r.valores.value(QStringLiteral("width")).toInt() == 640;
    QVERIFY(temFonte);
    aguardar(sala->liberar());
  }

  void sinalPerdidoRetomaASessao() {
    ParDeSinal par;
    MidiaDoPar midia(par);
    par.aoConectar = [](QWebSocket* ws) {
      if (QUrlQuery(ws->requestUrl()).queryItemValue(QStringLiteral("reconnect")) ==
          QStringLiteral("1")) {
        pb::SignalResponse r;
        r.mutable_reconnect()->mutable_server_info()->set_version("1.0");
        ws->sendBinaryMessage(ParDeSinal::bytes(r));
      } else {
        ws->sendBinaryMessage(ParDeSinal::bytes(entradaCom(false)));
      }
    };
    ConfiguracaoLiveKit c;
    c.tomDeTeste = 500;
    c.semSaidaDeAudio = true;
    ClienteLiveKit cliente(c);
    OpcoesDaSala o;
    o.capturaDeAudio.supressaoDeRuido = o.capturaDeAudio.cancelamentoDeEco =
        o.capturaDeAudio.ganhoAutomatico = false;
    auto sala = cliente.criarSala(o);
    aguardar(sala->conectar(par.url(), kToken), 20000);
    aguardar(sala->local()->microfone(true), 20000);
    QSignalSpy reconectando(sala.get(), &Sala::reconectando);
    QSignalSpy reconectada(sala.get(), &Sala::reconectada);
    QSignalSpy caiu(sala.get(), &Sala::desconectada);
    const int ofertas = midia.quantasOfertas;
    par.ultima()->close();
    QTRY_COMPARE_WITH_TIMEOUT(reconectada.count(), 1, 20000);
    QCOMPARE(reconectando.count(), 1);
    QCOMPARE(caiu.count(), 0);
    const QUrlQuery q(par.enderecos.last());
    QCOMPARE(q.queryItemValue(QStringLiteral("reconnect")), QStringLiteral("1"));
    QCOMPARE(q.queryItemValue(QStringLiteral("sid")), QStringLiteral("PA_eu"));
    // The publisher restarted ICE with a new offer; the same track goes on.
    QVERIFY(midia.quantasOfertas > ofertas);
    QCOMPARE(midia.pedidos.size(), size_t(1));
    QCOMPARE(sala->estado(), EstadoDaSala::conectada);
    midia.recebidas.clear();
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(frequencia(midia.recebidas) - 500) <= 3, 15000);
    aguardar(sala->liberar());
  }

  void retomadaRecusadaEntraDeNovoEPublicaOutraVez() {
    ParDeSinal par;
    MidiaDoPar midia(par);
    par.aoConectar = [&midia](QWebSocket* ws) {
      if (QUrlQuery(ws->requestUrl()).queryItemValue(QStringLiteral("reconnect")) ==
          QStringLiteral("1")) {
        pb::SignalResponse r;
        r.mutable_leave()->set_reason(pb::STATE_MISMATCH);
        r.mutable_leave()->set_action(pb::LeaveRequest::RECONNECT);
        ws->sendBinaryMessage(ParDeSinal::bytes(r));
        ws->close();
      } else {
        midia.novaSessao();
        ws->sendBinaryMessage(ParDeSinal::bytes(entradaCom(false)));
      }
    };
    ConfiguracaoLiveKit c;
    c.tomDeTeste = 700;
    c.semSaidaDeAudio = true;
    ClienteLiveKit cliente(c);
    OpcoesDaSala o;
    o.capturaDeAudio.supressaoDeRuido = o.capturaDeAudio.cancelamentoDeEco =
        o.capturaDeAudio.ganhoAutomatico = false;
    auto sala = cliente.criarSala(o);
    aguardar(sala->conectar(par.url(), kToken), 20000);
    aguardar(sala->local()->microfone(true), 20000);
    QSignalSpy reconectada(sala.get(), &Sala::reconectada);
    par.ultima()->close();
    QTRY_COMPARE_WITH_TIMEOUT(reconectada.count(), 1, 30000);
    // A new join without reconnect, and the microphone published again.
    QVERIFY(!QUrlQuery(par.enderecos.last()).hasQueryItem(QStringLiteral("reconnect")));
    QCOMPARE(midia.pedidos.size(), size_t(2));
    QCOMPARE(midia.pedidos.back().source(), pb::MICROPHONE);
    QVERIFY(sala->local()->microfoneLigado());
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(frequencia(midia.recebidas) - 700) <= 3, 15000);
    aguardar(sala->liberar());
  }

  void servidorQueNaoVoltaDesconectaUmaVez() {
    nucleo::RelogioManual relogio;
    auto par = std::make_unique<ParDeSinal>();
    auto midia = std::make_unique<MidiaDoPar>(*par);
    par->aoConectar = [](QWebSocket* ws) {
      ws->sendBinaryMessage(ParDeSinal::bytes(entradaCom(false)));
    };
    ConfiguracaoLiveKit c;
    c.semSaidaDeAudio = true;
    c.relogio = &relogio;
    ClienteLiveKit cliente(c);
    auto sala = cliente.criarSala({});
    aguardar(sala->conectar(par->url(), kToken), 20000);
    QSignalSpy caiu(sala.get(), &Sala::desconectada);
    QSignalSpy reconectando(sala.get(), &Sala::reconectando);
    midia.reset();
    par.reset(); // the server is gone for good
    QTRY_COMPARE(reconectando.count(), 1);
    for (int i = 0; i < 12 && caiu.isEmpty(); ++i) {
      relogio.avancar(nucleo::Milis(16000));
      QTest::qWait(50);
    }
    QCOMPARE(caiu.count(), 1);
    QCOMPARE(sala->estado(), EstadoDaSala::desconectada);
    aguardar(sala->liberar());
    QCOMPARE(caiu.count(), 1);
  }
};

QTEST_MAIN(TesteMidiaLiveKit)
#include "teste_midia_livekit.moc"
