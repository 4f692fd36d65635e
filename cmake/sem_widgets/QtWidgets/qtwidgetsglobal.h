// Every Qt Widgets header includes <QtWidgets/qtwidgetsglobal.h> first. Areas declared without
// WIDGETS (cmake/corvale.cmake) find this file ahead of Qt's, so a Widgets header in their code
// stops the compile here instead of surfacing at link time, or never.
#error "Qt Widgets header in a core area: only WIDGETS areas may draw (ARCHITECTURE.md)"
