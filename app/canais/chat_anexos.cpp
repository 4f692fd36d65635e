/*
 * Checks files chosen for sending against the limits and shows them as a strip of removable chips
 * with round thumbnails. The strip is rebuilt from its list of paths whenever that list or its
 * lock changes. A picture without a cached thumbnail first gets an icon and is decoded on a pool
 * thread; the result returns to the UI thread, enters the cache and triggers another rebuild. The
 * sets and the cache are touched only on the UI thread, so they need no lock.
 */
#include "canais/chat_anexos.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>
#include <QToolButton>

#include "tema.h"
#include "visual/icones.h"
#include "visual/lume.h"

namespace canais {

namespace {

// Larger than the chip to allow for dense screens: at a pixel ratio of 2 the 28-pixel chip needs
// 56.
constexpr int kMiniatura = 64;            // decoded width
constexpr int kLadoChip = 28;             // the round thumbnail as drawn
constexpr qint64 kPixelsMax = 40'000'000; // a bigger picture is not decoded

// The pixmap is sized in device pixels but painted in logical ones. The picture is scaled until it
// covers the square, then its middle is cut out: 64x48 for a side of 28 at ratio 1 becomes 37x28,
// losing 4.5 pixels on the left and right. As it makes a QPixmap, it belongs on the UI thread.
QPixmap redonda(const QImage& img, int lado, qreal dpr) {
  QPixmap saida(QSize(lado, lado) * dpr);
  saida.setDevicePixelRatio(dpr);
  saida.fill(Qt::transparent);
  QPainter p(&saida);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath forma;
  forma.addEllipse(QRectF(0, 0, lado, lado));
  p.setClipPath(forma);
  const QImage q =
      img.scaled(QSize(lado, lado) * dpr, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  p.drawImage(
      QRectF(0, 0, lado, lado), q,
      QRectF((q.width() - lado * dpr) / 2, (q.height() - lado * dpr) / 2, lado * dpr, lado * dpr));
  return saida;
}

} // namespace

ResultadoAdicao conferirAdicao(const QStringList& pendentes, const QStringList& novos,
                               const LimitesAnexo& limites) {
  ResultadoAdicao r;
  if (novos.isEmpty()) return r;
  // The count is tested before the disk is touched. With a limit of 5, adding 3 files to 3 pending
  // ones is refused as a whole; reaching exactly 5 is accepted.
  if (qint64(novos.size() + pendentes.size()) > limites.arquivos) {
    r.tipo = ResultadoAdicao::arquivosDemais;
    return r;
  }
  qint64 total = 0;
  // Pending files are examined again too, since they may have been deleted or have grown after
  // they were added, and their sizes count towards the total.
  for (const QString& caminho : pendentes + novos) {
    const QFileInfo f(caminho);
    if (!f.exists() || !f.isFile() || !f.isReadable()) {
      r.tipo = ResultadoAdicao::ilegivel;
      return r;
    }
    const qint64 n = f.size();
    total += n;
    if (n > limites.bytes || total > limites.totalBytes) {
      r.tipo = ResultadoAdicao::grandeDemais;
      return r;
    }
  }
  return r;
}

QString nomeDoArquivo(const QString& caminho) {
  // Accepts both separators, whichever comes last. Without one, both searches give -1 and the
  // whole text is returned; "fotos/a.png" cuts at 5 and gives "a.png".
  const qsizetype corte = std::max(caminho.lastIndexOf(u'/'), caminho.lastIndexOf(u'\\'));
  return caminho.mid(corte + 1);
}

bool ehImagem(const QString& nome) {
  // Only the ending is judged, in either case. Whether the content really is a picture shows when
  // it is decoded.
  static const QRegularExpression padrao(QStringLiteral("\\.(jpg|jpeg|png|webp)$"),
                                         QRegularExpression::CaseInsensitiveOption);
  return padrao.match(nome).hasMatch();
}

FaixaPendentes::FaixaPendentes(QWidget* pai)
    : QScrollArea(pai), conteudo_(new QWidget), linha_(new QHBoxLayout(conteudo_)) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFixedHeight(56);
  setAccessibleName(QStringLiteral("Arquivos a enviar"));
  linha_->setContentsMargins(12, 6, 12, 6);
  linha_->setSpacing(8);
  linha_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  linha_->addStretch();
  setWidget(conteudo_);
}

void FaixaPendentes::definir(const QStringList& arquivos, bool travada) {
  // The chat calls this on every redraw, so an unchanged strip must return here; rebuilding would
  // destroy the chips and lose the focus on their buttons.
  if (arquivos == arquivos_ && travada == travada_) return;
  arquivos_ = arquivos;
  travada_ = travada;
  reconstruir();
}

void FaixaPendentes::reconstruir() {
  // takeAt hands over the item, so both it and its widget are deleted here. The stretch has no
  // widget, and deleting null does nothing.
  while (QLayoutItem* item = linha_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const tema::Lume lume = tema::Lume::de(this);
  const qreal dpr = devicePixelRatioF();
  for (int i = 0; i < arquivos_.size(); ++i) {
    const QString& caminho = arquivos_[i];
    const QString nome = nomeDoArquivo(caminho);
    auto* chip = new QWidget(conteudo_);
    chip->setAccessibleName(nome);
    chip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* l = new QHBoxLayout(chip);
    l->setContentsMargins(8, 4, 4, 4);
    l->setSpacing(6);
    auto* figura = new QLabel(chip);
    figura->setFixedSize(kLadoChip, kLadoChip);
    const QPixmap m = miniaturas_.value(caminho);
    if (!m.isNull()) {
      figura->setPixmap(m);
    } else {
      figura->setPixmap(
          visual::pixmapIcone(QStringLiteral("description"), lume.destaque, kLadoChip - 6, dpr));
      figura->setAlignment(Qt::AlignCenter);
      // The icon stands in until the decoded picture causes a rebuild, which then finds it in the
      // cache and does not ask again.
      if (ehImagem(nome)) decodificar(caminho);
    }
    auto* rotulo = new QLabel(chip);
    rotulo->setTextFormat(Qt::PlainText);
    rotulo->setText(rotulo->fontMetrics().elidedText(nome, Qt::ElideMiddle, 180));
    auto* apagar = new QToolButton(chip);
    apagar->setIcon(visual::icone(QStringLiteral("close"), lume.textoSuave));
    apagar->setToolTip(QStringLiteral("Remover"));
    apagar->setAccessibleName(QStringLiteral("Remover ") + nome);
    apagar->setEnabled(!travada_);
    // The captured index stays right because any change to the list rebuilds all the chips with
    // new positions.
    connect(apagar, &QToolButton::clicked, this, [this, i] { Q_EMIT remover(i); });
    l->addWidget(figura);
    l->addWidget(rotulo);
    l->addWidget(apagar);
    linha_->addWidget(chip);
    chip->show(); // now, not on the layout's next turn, so the strip never paints empty
  }
  linha_->addStretch();
}

void FaixaPendentes::decodificar(const QString& caminho) {
  // A path that failed is remembered; otherwise each rebuild would try to decode the same broken
  // picture again.
  if (emAndamento_.contains(caminho) || falharam_.contains(caminho)) return;
  emAndamento_.insert(caminho);
  QPointer<FaixaPendentes> vivo(this);
  const qreal dpr = devicePixelRatioF();
  // Off the UI thread, straight to the small size, refusing huge pictures before decoding.
  QThreadPool::globalInstance()->start([vivo, caminho, dpr] {
    QImageReader leitor(caminho);
    leitor.setAutoTransform(true);
    QImage img;
    const QSize s = leitor.size();
    // The size is asked for before the pixels are read. A 4000x3000 picture is read as 64x48; for
    // 10000x50 the height would round down to 0, so it is raised to 1.
    if (s.isValid() && qint64(s.width()) * s.height() <= kPixelsMax && s.width() > 0) {
      leitor.setScaledSize(QSize(kMiniatura, std::max(1, s.height() * kMiniatura / s.width())));
      img = leitor.read();
    }
    // Posted to the application object because the strip may be gone by now; the pointer is tested
    // only on the UI thread, where widgets are destroyed.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [vivo, caminho, img, dpr] {
          if (!vivo) return;
          vivo->emAndamento_.remove(caminho);
          if (img.isNull())
            vivo->falharam_.insert(caminho);
          else
            vivo->miniaturas_.insert(caminho, redonda(img, kLadoChip, dpr));
          // The file may have been removed while it was decoded. Its thumbnail stays cached, but
          // the strip is rebuilt only if it still shows that path.
          if (vivo->arquivos_.contains(caminho) && !img.isNull()) vivo->reconstruir();
          Q_EMIT vivo->miniaturaPronta(caminho);
        },
        Qt::QueuedConnection);
  });
}

} // namespace canais
