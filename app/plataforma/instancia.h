#pragma once
// One running program per profile (per configuration folder): a second start hands its
// arguments to the first, which comes to the front, and ends. Two profiles never meet. The
// channel is a local socket only this user can open (in the user's runtime folder on Unix).
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace plataforma {

class InstanciaUnica final : public QObject {
  Q_OBJECT
public:
  // The channel's name for a configuration folder.
  static QString nomePara(const QString& pastaDeConfiguracao);

  // Either becomes the profile's running instance (listening from now on) or, when another one
  // runs, hands it the arguments and answers null: the caller then ends.
  static std::unique_ptr<InstanciaUnica> tentar(const QString& pastaDeConfiguracao,
                                                const QStringList& argumentos);

  const QString& nome() const { return nome_; }

Q_SIGNALS:
  // Another start of this profile: its arguments.
  void chamada(const QStringList& argumentos);

private:
  explicit InstanciaUnica(QString nome);
  void conexao();
  QString nome_;
  QLocalServer servidor_;
};

} // namespace plataforma
