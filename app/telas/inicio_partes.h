#pragma once
// The pieces of the main screen: its top bar with the tab row, the bell, the e-mail banner and
// the voice bar (inicio_topo.cpp), the meetings list as it stands until meetings are built, the
// plain private-conversations list and the platform administration dialog (inicio_vistas.cpp).
#include <QAbstractButton>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include "nucleo/relogio.h"
#include "nucleo/tarefa.h"
#include "telas/inicio_api.h"

class InicioTela;
class QLabel;
class QVBoxLayout;

namespace telas {

// One tab of the tab row.
class Aba final : public QAbstractButton {
  Q_OBJECT
public:
  enum class Forma { texto, completa, icone };
  Aba(int destino, const QString& rotulo, const QString& icone, Forma forma, qint64 total,
      bool selecionada, QWidget* pai = nullptr);
  int destino() const { return destino_; }
  Forma forma() const { return forma_; }
  // The badge text shown ("" for none).
  QString selo() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent*) override;

private:
  int destino_;
  QString rotulo_;
  QString icone_;
  Forma forma_;
  qint64 total_;
};

// The top bar's builders; they read and drive the screen's state.
class BarraInicio {
public:
  struct Partes {
    QWidget* barra = nullptr;
    QWidget* abasAbaixo = nullptr; // the tab row's own line under narrow bars
  };
  static Partes topo(InicioTela& tela, int largura);
  static QWidget* banner(InicioTela& tela);
  static QWidget* bannerConexao(InicioTela& tela);
  static void atualizarBanner(InicioTela& tela, QWidget* banner);
  static void barraVoz(InicioTela& tela, QWidget* barra);
  static QWidget* botaoNovaReuniao(InicioTela& tela, QWidget* pai);

private:
  static QWidget* abas(InicioTela& tela, int largura, int disponivel);
  static QWidget* sino(InicioTela& tela, QWidget* pai);
};

// The meetings destination until the meetings list is built: the loaded meetings by name, or
// the load's error.
class VistaReunioes final : public QWidget {
  Q_OBJECT
public:
  explicit VistaReunioes(QWidget* pai = nullptr);
  void definir(const QList<QJsonObject>& reunioes, const QString& erro);
  QString erro() const;

private:
  QLabel* erro_;
  QVBoxLayout* lista_;
};

// The platform's accounts, with "Desativar" for those who are not platform administrators.
nucleo::Tarefa<> dialogoPlataforma(QWidget* tela, InicioApi api, QList<ContaPlataforma> contas,
                                   nucleo::Relogio* relogio);

} // namespace telas
