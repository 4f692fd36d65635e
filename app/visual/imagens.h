#pragma once
// The image service behind every picture that comes from service data (avatars, logos, covers).
// Those URLs are outside input: only http(s) is fetched, a body is capped before it is decoded,
// decoding runs on worker threads straight to the size a view draws, and what is kept is bounded.
#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QThreadPool>
#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QWidget;

namespace nucleo {
class Relogio;
class Temporizador;
} // namespace nucleo

namespace visual {

class Imagens : public QObject {
  Q_OBJECT
public:
  // The state of a URL's download: pronta means its body is held or was read and it decodes.
  enum class Estado { nenhum, carregando, pronta, falhou };
  // How a picture meets the size asked for: cover it (cropped to fill) or fit inside it.
  enum class Ajuste { cobrir, caber };

  struct Limites {
    qint64 bytes = 10 * 1024 * 1024; // a longer body is refused before decoding
    qint64 pixels = 40'000'000;      // a picture with more pixels is refused before decoding
    qint64 cacheEscaladas = 48 * 1024 * 1024; // decoded pixmaps, by their bytes
    qint64 cacheCorpos = 16 * 1024 * 1024;    // bodies kept to decode another size
  };

  explicit Imagens(nucleo::Relogio& relogio, QObject* pai = nullptr);
  ~Imagens() override;

  // The process's service (on the real clock), so the same picture is fetched once.
  static Imagens& compartilhadas();

  // Whether a URL from service data may be fetched: http or https with a host, nothing else
  // (file:, qrc: and UNC paths would reach the local machine or the local network).
  static bool aceita(const QUrl& url);

  // The state of url, starting its download on the first request.
  Estado pedir(const QUrl& url);
  Estado estado(const QUrl& url) const;
  // The picture at tamanho (device-independent) for a device pixel ratio, or a null pixmap
  // while it is fetched or decoded; mudou(url) tells when to ask again.
  QPixmap imagem(const QUrl& url, QSizeF tamanho, qreal dpr, Ajuste ajuste);

  // Puts a picture in the service (an upload that just finished, a test), under the same caps.
  // An empty body or a null image marks the URL as failed.
  void guardar(const QUrl& url, const QByteArray& corpo);
  void guardar(const QUrl& url, const QImage& imagem);

  // The network access used for downloads (the service creates its own when none is set).
  void definirRede(QNetworkAccessManager* rede);
  void definirLimites(const Limites& limites);
  const Limites& limites() const { return limites_; }

  // What the caches hold now, in bytes (for tests and the memory bench).
  qint64 bytesEscaladas() const { return escaladas_.totalCost(); }
  qint64 bytesCorpos() const { return corpos_.totalCost(); }
  // How many decodings ran so far, and whether one is running now.
  int decodificacoes() const { return decodificacoes_; }
  bool decodificando() const { return !emAndamento_.isEmpty(); }

  // The wait before the n-th retry of a temporary failure (1, 2, 4 ... minutes, at most 32).
  static std::chrono::milliseconds esperaAntesDe(int tentativa);

Q_SIGNALS:
  void mudou(const QUrl& url);

private:
  struct Chave {
    QUrl url;
    QSize pixels;
    int dpr100 = 100;
    Ajuste ajuste = Ajuste::cobrir;
    bool operator==(const Chave&) const = default;
  };
  friend size_t qHash(const Chave& c, size_t semente) noexcept {
    return qHashMulti(semente, c.url, c.pixels.width(), c.pixels.height(), c.dpr100, int(c.ajuste));
  }
  struct Fonte {
    Estado estado = Estado::nenhum;
    QSize tamanho;           // the picture's own size, read from its header
    quint64 serie = 0;       // bumped when the body changes, so late decodings are dropped
    bool temporaria = false; // a failure worth retrying (network, 5xx)
    int tentativas = 0;
    QPointer<QNetworkReply> resposta;
    QList<Chave> esperando; // sizes asked for before the body was in hand
    std::shared_ptr<nucleo::Temporizador> novaTentativa;
  };

  void baixar(const QUrl& url);
  void receber(const QUrl& url, QNetworkReply* resposta, const QByteArray& corpo, bool recusado);
  // Reads the header of a body and keeps it; false when it is refused or does not decode.
  bool aceitarCorpo(const QUrl& url, const QByteArray& corpo);
  void falhar(const QUrl& url, bool temporaria);
  void decodificar(const Chave& chave, const Fonte& fonte, const QByteArray& corpo);
  void entregar(const Chave& chave, quint64 serie, const QImage& img);

  nucleo::Relogio& relogio_;
  Limites limites_;
  QPointer<QNetworkAccessManager> rede_;
  QHash<QUrl, Fonte> fontes_;
  QCache<QUrl, QByteArray> corpos_;
  QCache<Chave, QPixmap> escaladas_;
  QSet<Chave> emAndamento_;
  // The last one delivered, even if too big for the cache.
  Chave ultimaChave_;
  QPixmap ultimaImagem_;
  int decodificacoes_ = 0;
  // Last member: destroyed first, after its jobs are done, while the rest still exists.
  QThreadPool trabalhadores_;
};

// The picture one view shows: asks the service for the size the view draws at and keeps it, so
// painting never rescales; while a new size decodes, the previous picture stands in.
class Figura {
public:
  Figura(QWidget* vista, Imagens::Ajuste ajuste, Imagens& imagens = Imagens::compartilhadas());
  void definirUrl(const QString& url);
  const QUrl& url() const { return url_; }
  // The picture for tamanho, or null while there is none to show (the view draws its fallback).
  QPixmap para(QSizeF tamanho) const;

private:
  QWidget* vista_;
  Imagens::Ajuste ajuste_;
  Imagens& imagens_;
  QUrl url_;
  mutable QPixmap ultima_;
  mutable QSizeF ultimaTamanho_;
  mutable qreal ultimaDpr_ = 0;
  mutable bool desatualizada_ = false;
};

} // namespace visual
