#pragma once
// The team view: the company's channels (and, in home mode, the company home). It is the one
// loader of the channel catalog: it loads at start, on the catalog's events and on a timer, and
// hands every catalog to the main screen and the voice rooms to the voice session. Its own
// drawing is still a plain list; the channel chat and the company home come in later.
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "canais/catalogo.h"
#include "nucleo/recente.h"
#include "nucleo/relogio.h"
#include "nucleo/tarefa.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class Sessao;

namespace canais {

class Voz;

// Asks the team view to open one text channel; a new serial repeats the request.
struct PedidoCanal {
  QString canal;
  int serial = 0;
  friend bool operator==(const PedidoCanal&, const PedidoCanal&) = default;
};

class Equipe final : public QWidget {
  Q_OBJECT
public:
  // What the main screen hands down, again at each of its rebuilds.
  struct Entradas {
    QString empresa = QStringLiteral("Empresa");
    bool inicio = true;   // home mode
    bool mostrado = true; // false: alive (still loading) but drawing nothing
    std::optional<PedidoCanal> abrirCanal;
    QList<QJsonObject> reunioes;
    // Each catalog loaded, or none when the company's channels are no longer available.
    std::function<void(const std::optional<Catalogo>&)> catalogado;
    std::function<void()> novaConversa;
    std::function<void(const std::optional<Conversa>&)> conversar;
    std::function<void()> irParaReunioes;
    std::function<void()> irParaCanais;
  };

  // Starts loading at once; the session gives the event stream and signs out on a refused token.
  Equipe(CanaisApi canais, Voz& voz, Sessao& sessao, nucleo::Relogio& relogio,
         QWidget* pai = nullptr);
  ~Equipe() override;

  void definir(Entradas entradas);
  const Entradas& entradas() const { return entradas_; }
  // Loads the catalog now (forcar: even when a load runs; the newest answer wins).
  nucleo::Tarefa<> atualizar(bool forcar = false);
  // A message just sent in a private conversation: its preview shows before the next load.
  void atualizarPrevia(const Conversa& conversa, const QJsonObject& mensagem);
  const std::optional<Catalogo>& catalogo() const { return catalogo_; }
  // The text channel shown now ("" for none).
  const QString& canalAberto() const { return canalAberto_; }

private:
  void evento(const QJsonObject& e);
  void programar();
  void desenhar();
  void escolhido(QListWidgetItem* item);

  CanaisApi canais_;
  QPointer<Voz> voz_;
  Sessao& sessao_;
  nucleo::Relogio& relogio_;
  Entradas entradas_;
  std::optional<Catalogo> catalogo_;
  QString canalAberto_;
  int ultimoSerial_ = 0;
  nucleo::Recente recente_;
  bool carregando_ = false;
  std::unique_ptr<nucleo::Temporizador> refresco_;
  QLabel* titulo_;
  QLabel* subtitulo_;
  QListWidget* lista_;
};

} // namespace canais
