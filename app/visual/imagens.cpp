// The image service: download under caps, header check, decoding to size on workers, caches.
#include "visual/imagens.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "nucleo/relogio.h"

namespace visual {

namespace {

// Counts from the request to the end of the body, redirects included, not just the wait for the
// first byte.
constexpr std::chrono::milliseconds kLimiteDownload{30000};
// Decoding a large picture needs its full size in memory for a moment: two at a time at most.
constexpr int kTrabalhadores = 2;

bool seguro(const QUrl& de, const QUrl& para) {
  // A redirect may not leave http(s), nor drop from https to plain http.
  if (!Imagens::aceita(para)) return false;
  return !(de.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           para.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0);
}

bool temporario(int status) {
  return status == 408 || status == 429 || status >= 500;
}

// The decoded size and the crop that give a picture of size orig at alvo.
std::pair<QSize, QRect> escalaPara(QSize orig, QSize alvo, Imagens::Ajuste ajuste) {
  const double kx = double(alvo.width()) / orig.width();
  const double ky = double(alvo.height()) / orig.height();
  if (ajuste == Imagens::Ajuste::cobrir) {
    // The larger ratio fills both sides. A 400 x 200 picture for 100 x 100 has kx 0.25 and ky 0.5,
    // so it decodes to 200 x 100 and the crop starts at x = 50.
    const double k = std::max(kx, ky);
    // The small subtraction keeps rounding noise such as 100.0000001 from becoming 101, and the
    // max with the target keeps the crop inside the picture.
    const QSize s(std::max(alvo.width(), int(std::ceil(orig.width() * k - 1e-6))),
                  std::max(alvo.height(), int(std::ceil(orig.height() * k - 1e-6))));
    return {s, QRect((s.width() - alvo.width()) / 2, (s.height() - alvo.height()) / 2, alvo.width(),
                     alvo.height())};
  }
  // The smaller ratio keeps the whole picture inside, so the crop stays null. Each side is at
  // least 1: a 1000 x 2 strip fitted into 100 x 100 would otherwise round to height 0.
  const double k = std::min(kx, ky);
  return {QSize(std::max(1, int(std::lround(orig.width() * k))),
                std::max(1, int(std::lround(orig.height() * k)))),
          QRect()};
}

} // namespace

Imagens::Imagens(nucleo::Relogio& relogio, QObject* pai) : QObject(pai), relogio_(relogio) {
  trabalhadores_.setMaxThreadCount(kTrabalhadores);
  definirLimites(limites_);
}

Imagens::~Imagens() {
  // No job may outlive the service: the ones waiting are dropped, the running ones finish.
  trabalhadores_.clear();
  trabalhadores_.waitForDone();
}

Imagens& Imagens::compartilhadas() {
  // The application object becomes the parent, so it has to exist before the first call.
  static Imagens* unica = new Imagens(nucleo::Relogio::real(), QCoreApplication::instance());
  return *unica;
}

bool Imagens::aceita(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString esquema = url.scheme().toLower();
  return esquema == QLatin1String("http") || esquema == QLatin1String("https");
}

std::chrono::milliseconds Imagens::esperaAntesDe(int tentativa) {
  // Attempts count from 1 and the clamp bounds the shift: attempt 4 waits 8 minutes, and from
  // attempt 6 on the wait stays at 32.
  const int n = std::clamp(tentativa, 1, 6);
  return std::chrono::minutes(1 << (n - 1));
}

void Imagens::definirRede(QNetworkAccessManager* rede) {
  rede_ = rede;
}

void Imagens::definirLimites(const Limites& limites) {
  limites_ = limites;
  escaladas_.setMaxCost(limites_.cacheEscaladas);
  // A body that passed the byte cap always fits, so what a view waits for is never dropped.
  corpos_.setMaxCost(std::max(limites_.cacheCorpos, limites_.bytes));
}

Imagens::Estado Imagens::estado(const QUrl& url) const {
  const auto it = fontes_.constFind(url);
  return it == fontes_.constEnd() ? Estado::nenhum : it->estado;
}

Imagens::Estado Imagens::pedir(const QUrl& url) {
  auto it = fontes_.find(url);
  // A known URL just reports its state, so views may call this on every paint. A failed one is not
  // fetched again from here; that is left to the retry timer.
  if (it != fontes_.end() && it->estado != Estado::nenhum) return it->estado;
  if (!aceita(url)) {
    fontes_[url].estado = Estado::falhou;
    return Estado::falhou;
  }
  baixar(url);
  return fontes_[url].estado;
}

void Imagens::baixar(const QUrl& url) {
  Fonte& f = fontes_[url];
  // A reply under way serves later requests too. A second one would take its place in the entry,
  // and receber would then ignore the first answer.
  if (f.resposta) return;
  if (!rede_) rede_ = new QNetworkAccessManager(this);
  f.estado = Estado::carregando;
  f.novaTentativa.reset();

  QNetworkRequest pedido(url);
  // Under this policy a redirect waits for redirectAllowed, so the handler below judges each hop
  // before it is followed.
  pedido.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                      QNetworkRequest::UserVerifiedRedirectPolicy);
  pedido.setMaximumRedirectsAllowed(5);
  QNetworkReply* r = rede_->get(pedido);
  f.resposta = r;

  // The handlers run after this function has returned, so they share the body and the refusal flag
  // through these pointers.
  auto corpo = std::make_shared<QByteArray>();
  auto recusado = std::make_shared<bool>(false);
  const qint64 teto = limites_.bytes;
  // The flag goes up before abort, because abort can emit finished at once and that handler must
  // already see the refusal.
  const auto recusar = [r, corpo, recusado] {
    *recusado = true;
    corpo->clear();
    r->abort();
  };
  connect(r, &QNetworkReply::redirected, this, [r, url, recusar](const QUrl& destino) {
    if (seguro(url, destino))
      Q_EMIT r->redirectAllowed();
    else
      recusar();
  });
  // The cap holds before anything is decoded: by the announced length, then by what arrives.
  connect(r, &QNetworkReply::metaDataChanged, this, [r, teto, recusar] {
    // A missing length reads as 0 and passes here; the count kept in readyRead still enforces the
    // cap.
    if (r->header(QNetworkRequest::ContentLengthHeader).toLongLong() > teto) recusar();
  });
  connect(r, &QNetworkReply::readyRead, this, [r, corpo, recusado, teto, recusar] {
    if (*recusado) return;
    *corpo += r->readAll();
    if (corpo->size() > teto) recusar();
  });
  auto* limite = relogio_.temporizador(r).release(); // goes with the reply
  connect(limite, &nucleo::Temporizador::disparou, r, &QNetworkReply::abort, Qt::QueuedConnection);
  limite->iniciar(kLimiteDownload);
  connect(r, &QNetworkReply::finished, this, [this, url, r, corpo, recusado, teto, limite] {
    limite->parar();
    // Bytes may have arrived since the last readyRead, so the rest is drained and the cap checked
    // once more.
    if (!*recusado) {
      *corpo += r->readAll();
      if (corpo->size() > teto) *recusado = true;
    }
    receber(url, r, *corpo, *recusado);
  });
}

void Imagens::receber(const QUrl& url, QNetworkReply* r, const QByteArray& corpo, bool recusado) {
  r->deleteLater();
  Fonte& f = fontes_[url];
  // Only the reply that the entry still points to may change its state; one that has been replaced
  // is just released.
  if (f.resposta != r) return;
  f.resposta = nullptr;
  if (recusado) return falhar(url, false);
  const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status == 0) return falhar(url, true); // no answer: network, time limit
  // A 503 is retried later, while a 404 fails with no retry.
  if (status < 200 || status >= 300) return falhar(url, temporario(status));
  if (!aceitarCorpo(url, corpo)) return falhar(url, false);
  Q_EMIT mudou(url);
}

// Serves both downloads and guardar. The entry is not touched until every check has passed, so on
// false the caller has to record the failure through falhar.
bool Imagens::aceitarCorpo(const QUrl& url, const QByteArray& corpo) {
  if (corpo.isEmpty() || corpo.size() > limites_.bytes) return false;
  QByteArray dados = corpo;
  QBuffer buffer(&dados);
  buffer.open(QIODevice::ReadOnly);
  QImageReader leitor(&buffer);
  const QSize tamanho = leitor.size();
  if (!leitor.canRead() || tamanho.isEmpty()) return false;
  // Widened to 64 bits before multiplying: 100000 x 100000 does not fit in an int and could
  // otherwise slip under the limit.
  if (qint64(tamanho.width()) * tamanho.height() > limites_.pixels) return false;

  Fonte& f = fontes_[url];
  f.estado = Estado::pronta;
  f.tamanho = tamanho;
  f.temporaria = false;
  f.tentativas = 0;
  f.novaTentativa.reset();
  ++f.serie;
  corpos_.insert(url, new QByteArray(corpo), corpo.size());
  // Pictures of an earlier body under the same URL are stale.
  for (const Chave& k : escaladas_.keys())
    if (k.url == url) escaladas_.remove(k);
  // The last picture delivered is held outside the cache, so it needs its own reset; imagem would
  // otherwise go on returning it.
  if (ultimaChave_.url == url) ultimaImagem_ = QPixmap();
  // Sizes asked for while the body was on its way decode now, from the body in hand.
  const QList<Chave> esperando = std::exchange(f.esperando, {});
  for (const Chave& k : esperando) decodificar(k, f, corpo);
  return true;
}

void Imagens::falhar(const QUrl& url, bool temporaria) {
  Fonte& f = fontes_[url];
  f.estado = Estado::falhou;
  f.temporaria = temporaria;
  // These sizes have no body to decode from now. Views ask again when mudou arrives.
  f.esperando.clear();
  corpos_.remove(url);
  if (temporaria) {
    ++f.tentativas;
    // Released later: this may run inside the previous timer's own signal.
    f.novaTentativa = std::shared_ptr<nucleo::Temporizador>(relogio_.temporizador().release(),
                                                            [](nucleo::Temporizador* t) {
                                                              t->parar();
                                                              t->deleteLater();
                                                            });
    connect(f.novaTentativa.get(), &nucleo::Temporizador::disparou, this, [this, url] {
      const auto it = fontes_.constFind(url);
      // The state is looked up again when the timer fires, so a URL that has loaded or started
      // loading since is left alone.
      if (it != fontes_.constEnd() && it->estado == Estado::falhou && it->temporaria) baixar(url);
    });
    // The count was raised above, so the first failure waits 1 minute and the second in a row 2;
    // an accepted body sets it back to 0.
    f.novaTentativa->iniciar(esperaAntesDe(f.tentativas));
  } else {
    f.novaTentativa.reset();
  }
  Q_EMIT mudou(url);
}

QPixmap Imagens::imagem(const QUrl& url, QSizeF tamanho, qreal dpr, Ajuste ajuste) {
  // The key is in device pixels: 40 x 40 at ratio 1.5 becomes 60 x 60 with dpr100 = 150.
  const Chave k{url, (tamanho * dpr).toSize(), int(std::lround(dpr * 100)), ajuste};
  if (k.pixels.isEmpty() || url.isEmpty()) return {};
  if (const QPixmap* p = escaladas_.object(k)) return *p;
  // Catches a picture too big for the cache to keep. Without this, the repaint after mudou would
  // find nothing, decode again and emit mudou again, without end.
  if (ultimaChave_ == k && !ultimaImagem_.isNull()) return ultimaImagem_;
  if (pedir(url) == Estado::falhou) return {};
  Fonte& f = fontes_[url];
  // However often a view repaints meanwhile, a size is queued or decoded once.
  if (emAndamento_.contains(k) || f.esperando.contains(k)) return {};
  const QByteArray* corpo = corpos_.object(url);
  if (f.estado != Estado::pronta || !corpo) {
    // Still on its way, or its body was dropped to make room: it decodes when it arrives.
    f.esperando.append(k);
    // Returns at once when a reply is already running; after an eviction it downloads the body
    // again and the state goes back to carregando.
    baixar(url);
    return {};
  }
  decodificar(k, f, *corpo);
  return {};
}

void Imagens::decodificar(const Chave& chave, const Fonte& fonte, const QByteArray& corpo) {
  if (emAndamento_.contains(chave)) return;
  emAndamento_.insert(chave);
  ++decodificacoes_;
  const auto [escala, recorte] = escalaPara(fonte.tamanho, chave.pixels, chave.ajuste);
  const quint64 serie = fonte.serie;
  // The job works on values captured by copy and leaves fontes_ and the caches alone, as they have
  // no lock and belong to the service's own thread. Its result goes back through the queued call
  // to entregar.
  trabalhadores_.start([this, chave, serie, corpo, escala, recorte] {
    QByteArray dados = corpo;
    QBuffer buffer(&dados);
    buffer.open(QIODevice::ReadOnly);
    QImageReader leitor(&buffer);
    leitor.setScaledSize(escala);
    // The crop is in the coordinates of the scaled picture, so it only makes sense together with
    // the scaled size set above.
    if (recorte.isValid()) leitor.setScaledClipRect(recorte);
    QImage img = leitor.read();
    if (!img.isNull() && img.format() != QImage::Format_ARGB32_Premultiplied &&
        img.format() != QImage::Format_RGB32)
      img = std::move(img).convertToFormat(
          img.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    // The service waits for its workers before it goes, so this is alive here; the queued call
    // is dropped if it goes before the call runs.
    QMetaObject::invokeMethod(
        this, [this, chave, serie, img] { entregar(chave, serie, img); }, Qt::QueuedConnection);
  });
}

void Imagens::entregar(const Chave& chave, quint64 serie, const QImage& img) {
  // Comes before any early return; a key left in the set would make imagem return null for that
  // size from then on.
  emAndamento_.remove(chave);
  const auto it = fontes_.find(chave.url);
  if (it == fontes_.end() || it->serie != serie || it->estado != Estado::pronta) return;
  // The header was readable but the pixels were not, so the URL fails with no retry.
  if (img.isNull()) return falhar(chave.url, false);
  QPixmap px = QPixmap::fromImage(img);
  px.setDevicePixelRatio(chave.dpr100 / 100.0);
  const qint64 custo = qint64(px.width()) * px.height() * std::max(1, px.depth() / 8);
  // Stored before the insert and the signal: QCache deletes at once an object that costs more than
  // its maximum, and a view that asks again on mudou must still find the picture.
  ultimaChave_ = chave;
  ultimaImagem_ = px;
  escaladas_.insert(chave, new QPixmap(px), custo);
  Q_EMIT mudou(chave.url);
}

void Imagens::guardar(const QUrl& url, const QByteArray& corpo) {
  Fonte& f = fontes_[url];
  // The supplied picture wins over a running download. The entry lets go of the reply and the
  // signals are disconnected before abort, so its finished signal cannot reach receber and mark
  // the URL as failed.
  if (QNetworkReply* r = f.resposta.data()) {
    f.resposta = nullptr;
    r->disconnect(this);
    r->abort();
    r->deleteLater();
  }
  if (!aceitarCorpo(url, corpo)) return falhar(url, false);
  Q_EMIT mudou(url);
}

void Imagens::guardar(const QUrl& url, const QImage& imagem) {
  QByteArray corpo;
  // A null image leaves corpo empty, which aceitarCorpo refuses. Any other is encoded as PNG,
  // without loss, so that it passes the same checks as a download and can decode to other sizes
  // later.
  if (!imagem.isNull()) {
    QBuffer buffer(&corpo);
    buffer.open(QIODevice::WriteOnly);
    imagem.save(&buffer, "PNG");
  }
  guardar(url, corpo);
}

// --- Figura ----------------------------------------------------------------------------------

Figura::Figura(QWidget* vista, Imagens::Ajuste ajuste, Imagens& imagens)
    : vista_(vista), ajuste_(ajuste), imagens_(imagens) {
  // The view is the context, so the connection ends with it. The lambda holds this object's
  // address, however: a Figura has to stay in place, neither moved nor destroyed, while its view
  // can still receive mudou.
  QObject::connect(&imagens_, &Imagens::mudou, vista_, [this](const QUrl& u) {
    if (u != url_) return;
    desatualizada_ = true;
    vista_->update();
  });
}

void Figura::definirUrl(const QString& url) {
  const QUrl u(url.trimmed());
  if (u == url_) return;
  url_ = u;
  // A new size may show the previous picture while it decodes, but a new URL may not, since that
  // picture belongs to something else.
  ultima_ = QPixmap();
  if (!url_.isEmpty()) imagens_.pedir(url_);
}

QPixmap Figura::para(QSizeF tamanho) const {
  if (url_.isEmpty()) return {};
  const Imagens::Estado e = imagens_.pedir(url_);
  if (e == Imagens::Estado::falhou || e == Imagens::Estado::nenhum) {
    ultima_ = QPixmap();
    return {};
  }
  const qreal dpr = vista_->devicePixelRatioF();
  // The kept picture serves only for the same size and ratio, and only if no mudou came since it
  // was fetched.
  if (!ultima_.isNull() && !desatualizada_ && ultimaTamanho_ == tamanho && ultimaDpr_ == dpr)
    return ultima_;
  const QPixmap nova = imagens_.imagem(url_, tamanho, dpr, ajuste_);
  // Null means that the new size is still on its way. The kept picture and the stale flag stay as
  // they are, so the next paint asks again.
  if (!nova.isNull()) {
    ultima_ = nova;
    ultimaTamanho_ = tamanho;
    ultimaDpr_ = dpr;
    desatualizada_ = false;
  }
  return ultima_;
}

} // namespace visual
