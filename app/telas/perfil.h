#pragma once
// The signed-in person's button at the right end of the main screen's bar: the avatar with the
// presence dot; its menu changes the presence and signs out. The settings entries stay disabled
// until the settings screen exists.
#include <QAbstractButton>
#include <QMenu>
#include <QPointer>
#include <QString>

#include "nucleo/relogio.h"
#include "nucleo/tarefa.h"

class Sessao;

namespace visual {
class Avatar;
}

// The label of a presence ("" for an unknown one); absent counts as "online".
QString rotuloPresenca(const QString& presenca);

class PerfilBotao final : public QAbstractButton {
  Q_OBJECT
public:
  PerfilBotao(Sessao& sessao, nucleo::Relogio& relogio, QWidget* pai = nullptr);

  // The menu as it opens now (built at each opening); null while closed.
  QMenu* menu() const { return menu_; }
  // Builds the menu without showing it (the button shows it when pressed).
  QMenu* montarMenu();
  // What a chosen entry does: "presenca:" + a presence, "trocar", "sair" (the settings values
  // do nothing yet).
  nucleo::Tarefa<> escolher(QString valor);

  QSize sizeHint() const override;

Q_SIGNALS:
  // "Entrar com outra conta" or "Sair da conta": the main screen leaves voice, then signs out.
  void sairPedido();

protected:
  void paintEvent(QPaintEvent*) override;

private:
  void redesenhar();
  void abrir();
  Sessao& sessao_;
  nucleo::Relogio& relogio_;
  visual::Avatar* avatar_;
  QPointer<QMenu> menu_;
};
