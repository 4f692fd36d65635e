/*
 * Lays out a screen's top bar and keeps its drawn parts in step with the theme. Both topo
 * functions end in BarraTopo, which adds arrow, title, actions and window buttons from left to
 * right, so the order of the calls is the order on screen. The arrow and the window buttons are
 * made for one colour or brightness, which the bar remembers. Painting and style changes compare
 * those with the current theme, and acompanharTema rebuilds what differs.
 */
#include "telas/topo.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>

#include "janela_windows.h"
#include "tema.h"
#include "visual/estilo.h"
#include "visual/selos.h"

namespace {

// The brightness of the theme around a widget (the animated one while the theme changes).
tema::Brilho brilhoDe(const QWidget* w) {
  return visual::temaAtual(w).escuro() ? tema::Brilho::escuro : tema::Brilho::claro;
}

// A left arrow in the text colour.
QIcon setaVoltar(const QColor& cor) {
  QIcon icone;
  // Two sizes let the icon stay sharp on dense screens. The scale keeps the drawing on a 24 grid:
  // at 48 the factor is 2, and the tip at (5, 12) lands on (10, 24).
  for (int lado : {24, 48}) {
    QPixmap p(lado, lado);
    p.fill(Qt::transparent);
    QPainter pintor(&p);
    pintor.setRenderHint(QPainter::Antialiasing);
    pintor.scale(lado / 24.0, lado / 24.0);
    pintor.setPen(QPen(cor, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    pintor.drawLine(QPointF(5, 12), QPointF(19, 12));
    pintor.drawPolyline(QPolygonF({QPointF(11, 6), QPointF(5, 12), QPointF(11, 18)}));
    icone.addPixmap(p);
  }
  return icone;
}

class BarraTopo final : public QWidget {
public:
  BarraTopo(QWidget* tela, Janela* janela, QWidget* titulo, OpcoesTopo opcoes)
      : QWidget(tela), janela_(janela) {
    setObjectName(QStringLiteral("topo"));
    const bool comJanela = janela != nullptr;
    setFixedHeight(comJanela ? kAlturaTopo : kAlturaTopoPadrao);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    linha_ = new QHBoxLayout(this);
    linha_->setContentsMargins(0, 0, 0, 0);
    linha_->setSpacing(4);
    // Needs both the flag and a callback, so the arrow never appears without something to do.
    if (opcoes.automaticallyImplyLeading && opcoes.voltar) {
      linha_->addSpacing(4);
      voltar_ = new QToolButton(this);
      voltar_->setObjectName(QStringLiteral("voltar"));
      voltar_->setToolTip(QStringLiteral("Voltar"));
      voltar_->setAccessibleName(QStringLiteral("Voltar"));
      voltar_->setIconSize(QSize(24, 24));
      voltar_->setAutoRaise(true);
      corSeta_ = visual::temaAtual(this).esquema.onSurface;
      voltar_->setIcon(setaVoltar(corSeta_));
      connect(voltar_, &QToolButton::clicked, this, std::move(opcoes.voltar));
      linha_->addWidget(voltar_);
      linha_->addSpacing(4);
    } else {
      linha_->addSpacing(16);
    }
    // Title or empty stretch takes the free width, which pushes what follows to the right end.
    if (titulo) {
      titulo->setParent(this);
      linha_->addWidget(titulo, 1);
    } else {
      linha_->addStretch(1);
    }
    for (QWidget* acao : opcoes.actions) {
      acao->setParent(this);
      linha_->addWidget(acao, 0, Qt::AlignVCenter);
    }
    if (comJanela) {
      // brilho_ is recorded in the same step, as the brightness these buttons were drawn for.
      botoes_ = botoesJanela(janela, brilho_ = brilhoDe(this), this);
      linha_->addWidget(botoes_, 0, Qt::AlignTop);
      areaMovel(janela, this);
    } else {
      linha_->addSpacing(8);
    }
  }

protected:
  // Child widgets must not be replaced in the middle of painting, so the update is queued. Several
  // frames may queue it more than once; acompanharTema compares again, so the extra calls change
  // nothing.
  void paintEvent(QPaintEvent*) override {
    const tema::Tema t = visual::temaAtual(this);
    // The surface colour, flat: no tint, no shadow.
    QPainter(this).fillRect(rect(), t.esquema.surface);
    // Painted on every frame of a theme change: the moment the brightness flips, the window
    // buttons (drawn for one brightness) and the arrow follow.
    if ((botoes_ && brilhoDe(this) != brilho_) || (voltar_ && t.esquema.onSurface != corSeta_))
      QMetaObject::invokeMethod(
          this, [this] { acompanharTema(); }, Qt::QueuedConnection);
  }

  void changeEvent(QEvent* e) override {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) acompanharTema();
  }

private:
  void acompanharTema() {
    const tema::Tema t = visual::temaAtual(this);
    if (voltar_ && t.esquema.onSurface != corSeta_) {
      corSeta_ = t.esquema.onSurface;
      voltar_->setIcon(setaVoltar(corSeta_));
    }
    if (botoes_ && brilhoDe(this) != brilho_) {
      brilho_ = brilhoDe(this);
      QWidget* novos = botoesJanela(janela_, brilho_, this);
      // replaceWidget returns the old layout item, which the caller must delete. That does not
      // delete the old buttons, so they go separately on the next line.
      delete linha_->replaceWidget(botoes_, novos, Qt::FindDirectChildrenOnly);
      botoes_->deleteLater();
      botoes_ = novos;
      // A child added to a parent that is already visible stays hidden until shown.
      novos->show();
    }
  }

private:
  QPointer<Janela> janela_;
  QHBoxLayout* linha_;
  QToolButton* voltar_ = nullptr;
  QPointer<QWidget> botoes_;
  // This and corSeta_ must change together with the widgets they describe, or every paint would
  // queue another update.
  tema::Brilho brilho_ = tema::Brilho::claro;
  QColor corSeta_;
};

} // namespace

// The label starts without a parent and the bar adopts it. Its size is read before opcoes is moved
// away.
QWidget* topo(QWidget* tela, Janela* janela, const QString& titulo, OpcoesTopo opcoes) {
  auto* rotulo = new visual::TextoDeUmaLinha(titulo);
  rotulo->setFont(visual::fonte(opcoes.tamanhoTitulo, 600));
  rotulo->setObjectName(QStringLiteral("titulo"));
  return new BarraTopo(tela, janela, rotulo, std::move(opcoes));
}

QWidget* topo(QWidget* tela, Janela* janela, QWidget* titulo, OpcoesTopo opcoes) {
  return new BarraTopo(tela, janela, titulo, std::move(opcoes));
}
