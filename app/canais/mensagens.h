#pragma once
// Private conversations with colleagues, and the picker of one colleague that starts them (also
// used to invite someone into a call or a client room).
#include <QAbstractListModel>
#include <QSet>
#include <QString>

#include <optional>

#include "canais/catalogo.h"
#include "nucleo/tarefa.h"

class QWidget;

namespace canais {

// The company's members a picker offers: everyone but the excluded, narrowed by a search over
// name and role label (case-insensitive).
class ModeloPessoas final : public QAbstractListModel {
  Q_OBJECT
public:
  enum Papel { NomeRole = Qt::DisplayRole, RotuloRole = Qt::UserRole + 1, AvatarRole };

  explicit ModeloPessoas(QObject* pai = nullptr);
  void definirMembros(QList<Membro> membros, const QSet<QString>& excluir);
  void definirBusca(const QString& texto);
  const Membro& membro(int linha) const { return todos_.at(visiveis_.at(linha)); }
  bool carregado() const { return carregado_; }

  int rowCount(const QModelIndex& pai = {}) const override;
  QVariant data(const QModelIndex& indice, int papel) const override;

private:
  void filtrar();
  QList<Membro> todos_;
  QList<QString> chaves_; // name + " " + role label, lower-cased
  QList<int> visiveis_;
  QString busca_;
  bool carregado_ = false;
};

// Opens the "Equipe" dialog over the view's window and answers the colleague chosen, or none
// when it was cancelled or dismissed. The members load once per opening, before the dialog shows;
// the signed-in person (eu) and everyone in excluir are never offered.
nucleo::Tarefa<std::optional<Membro>> escolherPessoa(QWidget* vista, CanaisApi canais, QString eu,
                                                     QSet<QString> excluir = {});

} // namespace canais
