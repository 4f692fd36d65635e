#pragma once
// The unsent texts of the conversations of one person in one company, kept in the program's data
// folder so they survive a restart, and removed when the person signs out.
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace nucleo {
class Relogio;
class Temporizador;
} // namespace nucleo

namespace canais {

class Rascunhos : public QObject {
  Q_OBJECT
public:
  // pasta is the program's data folder (QStandardPaths::AppDataLocation in the program).
  Rascunhos(QString pasta, QString usuario, QString empresa, nucleo::Relogio& relogio,
            QObject* pai = nullptr);
  ~Rascunhos() override; // writes what is still waiting

  QString texto(const QString& conversa) const { return textos_.value(conversa); }
  // An empty or blank text removes the draft.
  void definir(const QString& conversa, const QString& texto);
  void remover(const QString& conversa) { definir(conversa, QString()); }
  // Keeps only the drafts of these conversations (the others left the catalog).
  void manter(const QSet<QString>& conversas);
  QStringList conversas() const { return textos_.keys(); }
  // Writes now (otherwise a moment after the last change).
  void gravar();

  // Removes every draft of that person (sign-out), in every company.
  static void apagar(const QString& pasta, const QString& usuario);
  // The file of one person and company inside pasta.
  static QString arquivo(const QString& pasta, const QString& usuario, const QString& empresa);

private:
  QString arquivo_;
  QHash<QString, QString> textos_;
  std::unique_ptr<nucleo::Temporizador> espera_;
  bool sujo_ = false;
};

} // namespace canais
