#pragma once
// Starting the program when the user signs in to the computer: the per-user Run key on Windows,
// an XDG autostart entry elsewhere.
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace plataforma {

struct ErroInicio : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class InicioSistema {
public:
  enum class Estado {
    ausente, // nothing starts the program
    atual,   // the entry starts this program with these arguments
    outro,   // an entry of ours exists but runs something else (an older copy, disabled)
  };

  virtual ~InicioSistema() = default;

  // The command the system runs at sign-in.
  virtual void configurar(QString programa, QStringList argumentos) = 0;
  // Failures of the three below throw ErroInicio.
  virtual Estado consultar() const = 0;
  virtual void ativar() = 0;
  virtual void desativar() = 0;
};

class InicioSistemaPadrao final : public InicioSistema {
public:
  // The entry's name: the Run value on Windows, the .desktop file's base name elsewhere.
  explicit InicioSistemaPadrao(QString nome = QStringLiteral("Corvale Enterprise"));

  void configurar(QString programa, QStringList argumentos) override;
  Estado consultar() const override;
  void ativar() override;
  void desativar() override;

  // The picture the autostart entry shows (desktops list it among the programs started at
  // sign-in), drawn only when the entry is written. Not used on Windows, whose Run key has none.
  void definirIcone(std::function<QImage()> desenhar) { icone_ = std::move(desenhar); }
  void definirIcone(QImage imagem) {
    icone_ = [imagem = std::move(imagem)] { return imagem; };
  }
  // Where that picture is written: "$XDG_DATA_HOME/icons/hicolor/256x256/apps/<name>.png".
  QString arquivoIcone() const;

  // The autostart entry's path ("$XDG_CONFIG_HOME/autostart/<name>.desktop", ~/.config when
  // that is unset or not absolute) and its full text. Not used on Windows.
  QString arquivoAutostart() const;
  QString entradaAutostart() const;
  // The command line: the program and each argument quoted for the system that runs it.
  QString comando() const;

private:
  QString nome_;
  QString programa_;
  QStringList argumentos_;
  std::function<QImage()> icone_;
};

// In memory, for tests. falhar makes every call throw.
class InicioSistemaMemoria final : public InicioSistema {
public:
  void configurar(QString programa, QStringList argumentos) override;
  Estado consultar() const override;
  void ativar() override;
  void desativar() override;

  QString programa;
  QStringList argumentos;
  Estado estado = Estado::ausente;
  bool falhar = false;
  int ativacoes = 0;
  int desativacoes = 0;
};

} // namespace plataforma
