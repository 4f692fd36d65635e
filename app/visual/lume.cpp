// Names, presence, motion, the shared image cache, and the avatar and logo views.
#include "visual/lume.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "plataforma/movimento.h"

tema::Lume tema::Lume::de(const QWidget* contexto) {
  return visual::temaAtual(contexto).lume;
}

namespace visual {

namespace {

constexpr std::array<QRgb, 8> kCoresDeNome = {0xFF5142BF, 0xFF0B6E75, 0xFFA1452A, 0xFF2F6B3A,
                                              0xFF8A3A73, 0xFF345B9C, 0xFF7A5C14, 0xFF6B4BA8};

QString primeiroGrafema(const QString& s) {
  QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
  const qsizetype fim = f.toNextBoundary();
  return s.left(fim > 0 ? fim : 1);
}

// Avatars and logos are images for assistive technology, named by the person or company.
class AcessivelImagem : public QAccessibleWidget {
public:
  explicit AcessivelImagem(QWidget* w) : QAccessibleWidget(w, QAccessible::Graphic) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return widget()->accessibleName();
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface* fabricaAcessivel(const QString& classe, QObject* objeto) {
  if ((classe == QLatin1String("visual::Avatar") ||
       classe == QLatin1String("visual::LogoEmpresa")) &&
      objeto && objeto->isWidgetType())
    return new AcessivelImagem(static_cast<QWidget*>(objeto));
  return nullptr;
}

void instalarAcessibilidade() {
  static const bool instalada = [] {
    QAccessible::installFactory(&fabricaAcessivel);
    return true;
  }();
  Q_UNUSED(instalada);
}

// The image scaled to cover (cortar) or fit inside (caber) a size, at the device pixel ratio.
QImage ajustada(const QImage& img, QSizeF tamanho, qreal dpr, bool cortar) {
  const QSize alvo = (tamanho * dpr).toSize();
  if (img.isNull() || alvo.isEmpty()) return {};
  QImage r = img.scaled(alvo, cortar ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio,
                        Qt::SmoothTransformation);
  if (cortar)
    r = r.copy((r.width() - alvo.width()) / 2, (r.height() - alvo.height()) / 2, alvo.width(),
               alvo.height());
  r.setDevicePixelRatio(dpr);
  return r;
}

} // namespace

QString iniciais(const QString& nome) {
  static const QRegularExpression brancos(QStringLiteral("\\s+"));
  const QStringList partes = nome.trimmed().split(brancos, Qt::SkipEmptyParts);
  if (partes.isEmpty()) return QStringLiteral("?");
  if (partes.size() == 1) return primeiroGrafema(partes.first()).toUpper();
  return (primeiroGrafema(partes.first()) + primeiroGrafema(partes.last())).toUpper();
}

QColor corDoNome(const QString& nome) {
  const QString s = nome.trimmed().toLower();
  qint64 h = 0;
  for (const QChar c : s) h = (31 * h + c.unicode()) % (qint64(1) << 31);
  return QColor::fromRgba(kCoresDeNome[size_t(h % 8)]);
}

QColor corDaPresenca(const QString& presenca) {
  if (presenca == QLatin1String("away")) return QColor::fromRgba(0xFFE5A11A);
  if (presenca == QLatin1String("busy")) return QColor::fromRgba(0xFFE5484D);
  if (presenca == QLatin1String("invisible")) return QColor::fromRgba(0xFF80848E);
  return QColor::fromRgba(0xFF2FA35A);
}

std::chrono::milliseconds Movimento::de(const QWidget* contexto) {
  Q_UNUSED(contexto);
  return reduzido() ? std::chrono::milliseconds(0) : std::chrono::milliseconds(200);
}

bool Movimento::reduzido() {
  return plataforma::movimentoReduzido();
}

// --- Imagens ---------------------------------------------------------------------------------

Imagens::Imagens(QObject* pai) : QObject(pai) {}

Imagens& Imagens::compartilhadas() {
  // One cache for the whole process, so a picture shown in many places is fetched once.
  static Imagens* unica = new Imagens(QCoreApplication::instance());
  return *unica;
}

void Imagens::definirRede(QNetworkAccessManager* rede) {
  rede_ = rede;
}

Imagens::Estado Imagens::estado(const QUrl& url) const {
  const auto it = entradas_.constFind(url);
  return it == entradas_.constEnd() ? Estado::nenhum : it->estado;
}

QImage Imagens::imagem(const QUrl& url) const {
  const auto it = entradas_.constFind(url);
  return it == entradas_.constEnd() ? QImage() : it->imagem;
}

void Imagens::guardar(const QUrl& url, const QImage& img) {
  Entrada& e = entradas_[url];
  e.imagem = img;
  e.estado = img.isNull() ? Estado::falhou : Estado::pronta;
  Q_EMIT mudou(url);
}

Imagens::Estado Imagens::pedir(const QUrl& url) {
  if (!url.isValid() || url.isEmpty()) return Estado::falhou;
  const Estado atual = estado(url);
  const bool tentarDeNovo = atual == Estado::falhou && entradas_[url].falhou.isValid() &&
                            entradas_[url].falhou.hasExpired(60000);
  if (atual != Estado::nenhum && !tentarDeNovo) return atual;

  const QString esquema = url.scheme().toLower();
  if (esquema == QLatin1String("file") || esquema == QLatin1String("qrc")) {
    const QString caminho =
        esquema == QLatin1String("qrc") ? QLatin1Char(':') + url.path() : url.toLocalFile();
    Entrada& e = entradas_[url];
    e.imagem = QImage(caminho);
    e.estado = e.imagem.isNull() ? Estado::falhou : Estado::pronta;
    return e.estado;
  }
  if (esquema != QLatin1String("http") && esquema != QLatin1String("https")) {
    entradas_[url].estado = Estado::falhou;
    return Estado::falhou;
  }
  if (!rede_) rede_ = new QNetworkAccessManager(this);
  entradas_[url].estado = Estado::carregando;
  QNetworkRequest pedido(url);
  pedido.setTransferTimeout(30000);
  QNetworkReply* resposta = rede_->get(pedido);
  connect(resposta, &QNetworkReply::finished, this, [this, resposta, url] {
    resposta->deleteLater();
    Entrada& e = entradas_[url];
    const int status = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QImage img;
    if (resposta->error() == QNetworkReply::NoError && (status == 0 || status < 400))
      img.loadFromData(resposta->readAll());
    e.imagem = img;
    e.estado = img.isNull() ? Estado::falhou : Estado::pronta;
    if (img.isNull()) e.falhou.start();
    Q_EMIT mudou(url);
  });
  return Estado::carregando;
}

// --- Avatar ----------------------------------------------------------------------------------

Avatar::Avatar(const QString& nome, const QString& url, double raio,
               std::optional<QString> presenca, std::optional<QColor> anel, QWidget* pai)
    : QWidget(pai),
      nome_(nome),
      raio_(std::max(1.0, raio)),
      presenca_(std::move(presenca)),
      anel_(anel) {
  instalarAcessibilidade();
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(nome_);
  corAnterior_ = corDoNome(nome_);
  connect(&Imagens::compartilhadas(), &Imagens::mudou, this, [this](const QUrl& u) {
    if (u != url_) return;
    cache_ = QImage();
    update();
  });
  definirUrl(url);
}

QImage Avatar::desenhoDaImagem() {
  const QSize alvo = (QSizeF(2 * raio_, 2 * raio_) * devicePixelRatioF()).toSize();
  if (cache_.isNull() || cacheTamanho_ != alvo) {
    cache_ = ajustada(Imagens::compartilhadas().imagem(url_), QSizeF(2 * raio_, 2 * raio_),
                      devicePixelRatioF(), true);
    cacheTamanho_ = alvo;
  }
  return cache_;
}

void Avatar::definirNome(const QString& nome) {
  if (nome == nome_) return;
  corAnterior_ = corDoNome(nome_);
  nome_ = nome;
  setAccessibleName(nome_);
  animar();
}

void Avatar::animar() {
  const auto duracao = Movimento::de(this);
  if (duracao.count() == 0 || !isVisible()) {
    progresso_ = 1;
    update();
    return;
  }
  if (!animacao_) {
    animacao_ = new QVariantAnimation(this);
    animacao_->setEasingCurve(QEasingCurve::OutCubic);
    animacao_->setStartValue(0.0);
    animacao_->setEndValue(1.0);
    connect(animacao_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      progresso_ = v.toDouble();
      update();
    });
  }
  animacao_->stop();
  animacao_->setDuration(int(duracao.count()));
  progresso_ = 0;
  animacao_->start();
}

void Avatar::definirUrl(const QString& url) {
  const QUrl u(url.trimmed());
  if (u == url_) return;
  url_ = u;
  cache_ = QImage();
  if (!url_.isEmpty()) Imagens::compartilhadas().pedir(url_);
  update();
}

void Avatar::definirRaio(double raio) {
  raio_ = std::max(1.0, raio);
  updateGeometry();
  update();
}

void Avatar::definirPresenca(std::optional<QString> presenca) {
  presenca_ = std::move(presenca);
  updateGeometry();
  update();
}

void Avatar::definirAnel(std::optional<QColor> anel) {
  anel_ = anel;
  update();
}

bool Avatar::mostraImagem() const {
  return !url_.isEmpty() && Imagens::compartilhadas().estado(url_) == Imagens::Estado::pronta;
}

double Avatar::diametroDoPonto(double r) {
  return std::max(0.58 * r, 8.0);
}

double Avatar::larguraDoAnel(double r) {
  return std::max(0.12 * r, 2.0);
}

QSize Avatar::sizeHint() const {
  const int lado = int(std::ceil(2 * raio_ + (presenca_ ? 1 : 0)));
  return {lado, lado};
}

void Avatar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const tema::Tema t = temaAtual(this);
  const QRectF circulo(0, 0, 2 * raio_, 2 * raio_);

  const QColor alvo = corDoNome(nome_);
  QColor fundo = alvo;
  if (progresso_ < 1) {
    const auto m = [this](int a, int b) { return qRound(a + (b - a) * progresso_); };
    fundo = QColor(m(corAnterior_.red(), alvo.red()), m(corAnterior_.green(), alvo.green()),
                   m(corAnterior_.blue(), alvo.blue()));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(fundo);
  p.drawEllipse(circulo);

  if (mostraImagem()) {
    const QImage img =
        ajustada(Imagens::compartilhadas().imagem(url_), circulo.size(), devicePixelRatioF(), true);
    QPainterPath forma;
    forma.addEllipse(circulo);
    p.save();
    p.setClipPath(forma);
    p.drawImage(circulo.topLeft(), img);
    p.restore();
  } else {
    p.setFont(fonteFixa(0.72 * raio_, 600));
    p.setPen(Qt::white);
    p.drawText(circulo, Qt::AlignCenter, iniciais(nome_));
  }

  if (presenca_) {
    const double d = diametroDoPonto(raio_);
    const double anel = larguraDoAnel(raio_);
    const QRectF caixa(2 * raio_ + 1 - d, 2 * raio_ + 1 - d, d, d);
    p.setPen(Qt::NoPen);
    p.setBrush(anel_.value_or(t.esquema.surface));
    p.drawEllipse(caixa);
    p.setBrush(corDaPresenca(*presenca_));
    p.drawEllipse(caixa.adjusted(anel, anel, -anel, -anel));
  }
}

// --- LogoEmpresa -----------------------------------------------------------------------------

LogoEmpresa::LogoEmpresa(const QString& nome, const QString& url, double tamanho, QWidget* pai)
    : QWidget(pai), nome_(nome), tamanho_(std::max(1.0, tamanho)) {
  instalarAcessibilidade();
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(nome_);
  connect(&Imagens::compartilhadas(), &Imagens::mudou, this, [this](const QUrl& u) {
    if (u == url_) update();
  });
  definirUrl(url);
}

void LogoEmpresa::definirNome(const QString& nome) {
  nome_ = nome;
  setAccessibleName(nome_);
  update();
}

void LogoEmpresa::definirUrl(const QString& url) {
  const QUrl u(url.trimmed());
  if (u == url_) return;
  url_ = u;
  if (!url_.isEmpty()) Imagens::compartilhadas().pedir(url_);
  update();
}

void LogoEmpresa::definirTamanho(double tamanho) {
  tamanho_ = std::max(1.0, tamanho);
  updateGeometry();
  update();
}

QSize LogoEmpresa::sizeHint() const {
  const int lado = int(std::ceil(tamanho_));
  return {lado, lado};
}

void LogoEmpresa::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const tema::Lume l = tema::Lume::de(this);
  const QRectF quadrado(0, 0, tamanho_, tamanho_);
  const double raio = 0.26 * tamanho_;
  QPainterPath forma;
  forma.addRoundedRect(quadrado, raio, raio);

  const bool comImagem =
      !url_.isEmpty() && Imagens::compartilhadas().estado(url_) == Imagens::Estado::pronta;
  if (comImagem) {
    const QImage img = ajustada(Imagens::compartilhadas().imagem(url_), quadrado.size(),
                                devicePixelRatioF(), false);
    const QSizeF tam = img.deviceIndependentSize();
    p.setClipPath(forma);
    p.drawImage(QPointF((tamanho_ - tam.width()) / 2, (tamanho_ - tam.height()) / 2), img);
    return;
  }
  p.fillPath(forma, l.destaque);
  p.setFont(fonteFixa(0.38 * tamanho_, 700));
  p.setPen(l.sobreDestaque);
  p.drawText(quadrado, Qt::AlignCenter, iniciais(nome_));
}

} // namespace visual
