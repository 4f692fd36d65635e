#pragma once
// The dialog that creates a text channel or a voice room in the active company, with the kinds and
// access choices the catalog allows.
#include <QString>
#include <QWidget>

#include <functional>

#include "canais/catalogo.h"
#include "nucleo/tarefa.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace telas {
class Dialogo;
}

namespace canais {

class CriarCanal final : public QWidget {
  Q_OBJECT
public:
  // Service errors are handed to falha first (a 401 signs out, 403/404 reload the catalog).
  using Falha = std::function<void(const ErroApi&)>;

  // Opens the "Criar canal" dialog over the view's window; true when a channel was created.
  static nucleo::Tarefa<bool> abrir(QWidget* vista, CanaisApi canais, Catalogo catalogo,
                                    QString tipo, Falha falha);

  // Validates and sends; does nothing while a request runs.
  void salvar();
  QString erro() const;
  bool salvando() const { return salvando_; }

private:
  CriarCanal(telas::Dialogo* dialogo, CanaisApi canais, Catalogo catalogo, QString tipo,
             Falha falha);
  nucleo::Tarefa<> enviar(QString nome, QString acesso);
  void mostrarErro(const QString& texto);
  void travar(bool sim);

  telas::Dialogo* dialogo_;
  CanaisApi canais_;
  Catalogo catalogo_;
  Falha falha_;
  QString tipo_;
  QComboBox* tipos_;
  QLineEdit* nome_;
  QLabel* contador_;
  QComboBox* acessos_;
  QLabel* erro_;
  QPushButton* cancelar_;
  QPushButton* criar_;
  bool salvando_ = false;
};

} // namespace canais
