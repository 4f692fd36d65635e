#pragma once
// Request paths whose segments come from data (ids, codes): each such segment is percent-encoded
// whole, so an id can never add, remove or climb segments of the path it is placed in.
#include <QString>
#include <QStringView>

#include <initializer_list>

namespace nucleo {

// One data segment, percent-encoded. Throws ErroApi (400) for an empty segment and for "." and
// "..", which URL handling would resolve even when encoded.
QString segmento(const QString& dado);

// "/" + the fixed words, the data segments and the trailing words, joined by "/".
QString caminho(std::initializer_list<QStringView> fixos, std::initializer_list<QString> dados,
                std::initializer_list<QStringView> depois = {});

} // namespace nucleo
