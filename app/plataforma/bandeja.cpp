#include "plataforma/bandeja.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace plataforma {

BandejaSistema::BandejaSistema(QObject* pai) : Bandeja(pai) {}

BandejaSistema::BandejaSistema(bool exigirArea, QObject* pai)
    : Bandeja(pai), exigirArea_(exigirArea) {}

BandejaSistema::~BandejaSistema() {
  delete icone_;
  delete menu_;
}

bool BandejaSistema::disponivel() const {
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void BandejaSistema::mostrar(const QIcon& icone, const QString& dica,
                             const QList<ItemBandeja>& itens) {
  if (exigirArea_ && !disponivel()) throw ErroBandeja("a área de notificação não está disponível");
  if (icone.isNull()) throw ErroBandeja("sem imagem para o ícone da bandeja");
  if (!icone_) {
    icone_ = new QSystemTrayIcon(this);
    connect(icone_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
      // The context menu opens by itself on a right click.
      if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) Q_EMIT clicada();
    });
    connect(icone_, &QSystemTrayIcon::messageClicked, this, &Bandeja::mensagemClicada);
  }
  // A top-level menu without a parent widget: deleted with the icon, never with a window.
  auto* novo = new QMenu;
  for (const ItemBandeja& item : itens) {
    if (item.chave.isEmpty()) {
      novo->addSeparator();
      continue;
    }
    QAction* acao = novo->addAction(item.rotulo);
    const QString chave = item.chave;
    connect(acao, &QAction::triggered, this, [this, chave] { Q_EMIT escolhido(chave); });
  }
  icone_->setIcon(icone);
  icone_->setToolTip(dica);
  icone_->setContextMenu(novo);
  // The old menu may be the one whose item is being handled right now.
  if (menu_) menu_->deleteLater();
  menu_ = novo;
  icone_->show();
}

void BandejaSistema::remover() {
  // "Sair" removes the icon from inside the menu's own handler: the menu and the icon go once
  // that handler has returned, never under it.
  if (icone_) {
    icone_->hide();
    icone_->setContextMenu(nullptr);
    icone_->disconnect(this);
    icone_->deleteLater();
    icone_ = nullptr;
  }
  if (menu_) {
    menu_->hide();
    menu_->deleteLater();
    menu_ = nullptr;
  }
}

void BandejaSistema::mensagem(const QString& titulo, const QString& texto) {
  if (icone_ && icone_->isVisible()) icone_->showMessage(titulo, texto, icone_->icon());
}

QMenu* BandejaSistema::menu() const {
  return menu_;
}

bool BandejaSistema::visivel() const {
  return icone_ && icone_->isVisible();
}

void BandejaMemoria::mostrar(const QIcon& i, const QString& d, const QList<ItemBandeja>& m) {
  if (falhar || !disponivel_) throw ErroBandeja("falha simulada");
  icone = i;
  dica = d;
  menu = m;
  visivel_ = true;
  ++mostradas;
}

void BandejaMemoria::remover() {
  if (visivel_) ++remocoes;
  visivel_ = false;
}

} // namespace plataforma
