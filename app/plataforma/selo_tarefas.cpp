#include "plataforma/selo_tarefas.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include "tema.h"

#ifdef Q_OS_WIN
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

#include <string>

#include "plataforma/windows/barra_tarefas.h"
#endif

namespace plataforma {

QString textoDoSelo(qint64 total) {
  if (total <= 0) return {};
  return total > 99 ? QStringLiteral("99+") : QString::number(total);
}

QString descricaoDoSelo(qint64 total) {
  if (total <= 0) return {};
  return total == 1 ? QStringLiteral("1 mensagem não lida")
                    : QStringLiteral("%1 mensagens não lidas").arg(total);
}

QImage imagemDoSelo(qint64 total, int lado) {
  QImage imagem(lado, lado, QImage::Format_ARGB32_Premultiplied);
  imagem.fill(Qt::transparent);
  const QString texto = textoDoSelo(total);
  if (texto.isEmpty() || lado <= 0) return imagem;
  QPainter p(&imagem);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // The light rim keeps the disc apart from a red or dark program icon under it.
  const qreal aro = std::max(1.0, lado / 16.0);
  p.setPen(QPen(Qt::white, aro));
  p.setBrush(QColor::fromRgba(tema::cor::pontoNaoLidas));
  p.drawEllipse(QRectF(aro / 2, aro / 2, lado - aro, lado - aro));
  // As large as fits inside the disc: one digit fills it, "99+" still reads at 16 px.
  QFont fonte;
  fonte.setWeight(QFont::Bold);
  const qreal largura = lado - 3 * aro;
  int tamanho = std::max(1, qRound(lado * 0.68));
  for (; tamanho > 1; --tamanho) {
    fonte.setPixelSize(tamanho);
    if (QFontMetricsF(fonte).horizontalAdvance(texto) <= largura) break;
  }
  fonte.setPixelSize(tamanho);
  p.setFont(fonte);
  p.setPen(Qt::white);
  p.drawText(QRectF(0, 0, lado, lado), Qt::AlignCenter, texto);
  return imagem;
}

#ifdef Q_OS_WIN

namespace {

// The native window's id, or null where there is none yet; never creates one (messages arrive
// while Qt creates the window, and QWidget::winId() would start creating it again).
void* idNativo(QWidget* janela) {
  const QWindow* w = janela ? janela->windowHandle() : nullptr;
  return w && w->handle() ? reinterpret_cast<void*>(w->winId()) : nullptr;
}

} // namespace

// Hears the taskbar say it (re)created the window's button, and puts the badge back on it.
class SeloTarefasWindows::Filtro final : public QAbstractNativeEventFilter {
public:
  explicit Filtro(SeloTarefasWindows& selo) : selo_(selo) {}
  bool nativeEventFilter(const QByteArray& tipo, void* mensagem, qintptr*) override {
    QWidget* janela = selo_.janela_;
    if (tipo != "windows_generic_MSG" || !janela) return false;
    void* hwnd = idNativo(janela);
    if (hwnd && selo_.barra_->botaoCriado(mensagem, hwnd)) selo_.aplicar();
    return false;
  }

private:
  SeloTarefasWindows& selo_;
};

SeloTarefasWindows::SeloTarefasWindows(QWidget* janela)
    : janela_(janela),
      barra_(std::make_unique<windows::BarraTarefas>()),
      filtro_(std::make_unique<Filtro>(*this)) {
  QCoreApplication::instance()->installNativeEventFilter(filtro_.get());
}

SeloTarefasWindows::~SeloTarefasWindows() {
  if (QCoreApplication* app = QCoreApplication::instance())
    app->removeNativeEventFilter(filtro_.get());
}

bool SeloTarefasWindows::definir(qint64 total) {
  total_ = std::max<qint64>(total, 0);
  return aplicar();
}

bool SeloTarefasWindows::aplicar() {
  // Nothing on the button and nothing to put there: no need for the taskbar at all.
  if (total_ == 0 && !mostrado_) return true;
  QWidget* janela = janela_;
  // Before its window exists the button does not either; the button's creation brings it.
  void* hwnd = idNativo(janela);
  if (!hwnd) return false;
  void* icone = nullptr;
  if (total_ > 0) {
    // The taskbar draws overlays at the small-icon size: 16 px at 100 %.
    const int lado = std::max(16, qRound(16 * janela->devicePixelRatioF()));
    icone = imagemDoSelo(total_, lado).toHICON();
  }
  const std::wstring descricao = descricaoDoSelo(total_).toStdWString();
  const bool ok = barra_->sobrepor(hwnd, icone, descricao.c_str());
  if (ok) mostrado_ = total_ > 0;
  return ok;
}

#endif

} // namespace plataforma
