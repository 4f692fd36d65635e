#pragma once
// The sign-in screen's own rules of the stylesheet (visual::usarBloco).
#include <QString>

#include "tema.h"

namespace telas {

// The screen keeps the brand's accent whatever the appearance, and lighter fields.
QString estiloDaEntrada(const tema::Tema& t, double escalaTexto);

} // namespace telas
