#pragma once
// The interface's icons (Material Symbols, compiled in as SVG), drawn in any colour at any size.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace visual {

// The icon named as its file under assets/icones ("search", "notifications"...), in one colour,
// for device pixel ratio dpr. Drawings are cached per name, colour, size and ratio. An unknown
// name gives a null pixmap.
QPixmap pixmapIcone(const QString& nome, const QColor& cor, int lado, qreal dpr = 1.0);
// The same as an icon for buttons and fields (drawn at the size a control asks for).
QIcon icone(const QString& nome, const QColor& cor);

} // namespace visual
