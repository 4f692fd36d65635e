#pragma once
// The company home: a cover with the greeting, what is happening now (occupied voice rooms, live
// meetings, the next meeting), and short lists of text channels, mentions, recent conversations
// and voice rooms. It keeps nothing of its own: the team view hands it everything at each rebuild.
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "canais/catalogo.h"

class Sessao;
class QVBoxLayout;

namespace nucleo {
class Relogio;
}

namespace canais {

// How many card columns fit a width, and each card's width.
struct ColunasDeCartoes {
  int colunas = 1;
  double largura = 0;
  static ColunasDeCartoes para(double disponivel, int cartoes);
};

// "Bom dia", "Boa tarde" or "Boa noite" for the local hour, with the first name when there is one.
QString saudacao(const QTime& hora, const QString& nome);
// "segunda-feira, 5 de janeiro".
QString hoje(const QDate& data);

class InicioEmpresa final : public QWidget {
  Q_OBJECT
public:
  struct Dados {
    QString empresa = QStringLiteral("Empresa");
    QJsonObject empresaObjeto;
    QString usuario;
    std::optional<Catalogo> catalogo; // none while it loads
    std::optional<QString> erro;      // the failed load's message
    QList<QJsonObject> reunioes;
    bool apresentando = false;
    // Actions.
    std::function<void()> recarregar;
    std::function<void(const std::optional<Canal>&)> abrirCanal; // none: just the channels
    std::function<void()> novaConversa;
    std::function<void(const std::optional<Conversa>&)> conversar; // none: the list
    std::function<void()> irParaReunioes;
    std::function<void(const QJsonObject&)> entrarReuniao;
    std::function<void()> novaReuniao;
  };

  // The mention chosen here is marked read through the session; the clock gives the greeting.
  InicioEmpresa(Sessao& sessao, nucleo::Relogio& relogio, QWidget* pai = nullptr);
  ~InicioEmpresa() override;

  // Rebuilds from the data (and the clock's time, for the greeting and the date).
  void definir(Dados dados);
  const Dados& dados() const { return dados_; }
  // Opens a mention: marks it read and opens its channel.
  void abrirMencao(const Notificacao& aviso);

  // The cards of "Acontecendo agora" as laid out now, for tests.
  QList<QWidget*> cartoes() const { return cartoes_; }

protected:
  void resizeEvent(QResizeEvent* e) override;

private:
  void construir();
  void disporCartoes();
  int linhasPorLista() const;

  Sessao& sessao_;
  nucleo::Relogio& relogio_;
  Dados dados_;
  QWidget* raiz_ = nullptr;
  QWidget* faixaCartoes_ = nullptr;
  QList<QWidget*> cartoes_;
  int larguraConstruida_ = -1;
  int alturaConstruida_ = -1;
};

} // namespace canais
