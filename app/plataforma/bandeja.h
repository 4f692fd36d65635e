#pragma once
// The icon near the clock (system tray / notification area) with its small menu.
#include <QIcon>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <stdexcept>

class QSystemTrayIcon;

namespace plataforma {

struct ErroBandeja : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One menu line: an item with its key and label, or a separator (empty key).
struct ItemBandeja {
  QString chave;
  QString rotulo;
};

class Bandeja : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;

  // Whether the desktop shows tray icons at all.
  virtual bool disponivel() const = 0;
  // Shows (or updates) the icon with its tooltip and context menu. Throws ErroBandeja when the
  // icon cannot be shown.
  virtual void mostrar(const QIcon& icone, const QString& dica, const QList<ItemBandeja>& menu) = 0;
  virtual void remover() = 0;
  virtual bool visivel() const = 0;
  // A balloon next to the icon (where the desktop shows them; on Windows 10 and later a
  // notification that also stays in the notification centre). A newer one replaces it.
  virtual void mensagem(const QString& titulo, const QString& texto) = 0;

Q_SIGNALS:
  // A left click (or the platform's activation) on the icon.
  void clicada();
  // A menu item was chosen.
  void escolhido(const QString& chave);
  // The person clicked the balloon shown last.
  void mensagemClicada();
};

class BandejaSistema final : public Bandeja {
  Q_OBJECT
public:
  explicit BandejaSistema(QObject* pai = nullptr);
  // exigirArea false builds the icon even where no tray shows it (tests of the real menu).
  BandejaSistema(bool exigirArea, QObject* pai);
  ~BandejaSistema() override;

  bool disponivel() const override;
  void mostrar(const QIcon& icone, const QString& dica, const QList<ItemBandeja>& menu) override;
  void remover() override;
  bool visivel() const override;
  void mensagem(const QString& titulo, const QString& texto) override;

  // The live menu, for tests of the real icon.
  QMenu* menu() const;

private:
  bool exigirArea_ = true;
  QSystemTrayIcon* icone_ = nullptr;
  QPointer<QMenu> menu_;
};

// In memory, for tests. disponivel_ says whether a tray exists; falhar makes mostrar throw.
class BandejaMemoria final : public Bandeja {
  Q_OBJECT
public:
  using Bandeja::Bandeja;

  bool disponivel() const override { return disponivel_; }
  void mostrar(const QIcon& icone, const QString& dica, const QList<ItemBandeja>& menu) override;
  void remover() override;
  bool visivel() const override { return visivel_; }
  void mensagem(const QString& titulo, const QString& texto) override {
    mensagens.append(titulo + u'\n' + texto);
  }

  // What a person does with the icon.
  void clicar() { Q_EMIT clicada(); }
  void escolher(const QString& chave) { Q_EMIT escolhido(chave); }
  void clicarMensagem() { Q_EMIT mensagemClicada(); }

  bool disponivel_ = true;
  bool falhar = false;
  bool visivel_ = false;
  int mostradas = 0;
  int remocoes = 0;
  QIcon icone;
  QString dica;
  QList<ItemBandeja> menu;
  QStringList mensagens; // title and text of each balloon, a line apart
};

} // namespace plataforma
