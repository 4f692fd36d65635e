#pragma once
// The quick switcher (Ctrl+K): a small palette over the window that finds channels,
// conversations and people by name as one types, ignoring case and accents.
#include <QList>
#include <QString>

#include <optional>

#include "canais/catalogo.h"
#include "nucleo/tarefa.h"

class QWidget;

namespace telas {

// The text as the search compares it: lower case, accents removed ("Reunião" -> "reuniao").
QString semAcentos(const QString& texto);

struct Destino {
  enum class Tipo { canal, voz, conversa, pessoa };
  Tipo tipo;
  QString id; // channel id, conversation id or the person's user id
  QString nome;
  QString detalhe; // what kind it is, as shown
};

// Everything the catalog and the members offer, in that order; people who already have a
// conversation are offered as the conversation only.
QList<Destino> destinosDe(const std::optional<canais::Catalogo>& catalogo,
                          const QList<canais::Membro>& membros, const QString& eu);
// Those whose name contains the search, ignoring case and accents; all for an empty search.
QList<Destino> filtrar(const QList<Destino>& todos, const QString& busca);

// Opens the palette; answers the destination chosen, none when dismissed.
nucleo::Tarefa<std::optional<Destino>> escolherDestino(QWidget* tela, QList<Destino> destinos);

} // namespace telas
