#pragma once
// Checks of what people type, shared by the handlers. Each answers the cleaned value or
// refuses the request with 400 and a message that says what to fix.
#include <QString>

namespace servico::validacao {

// Trimmed and lower-cased; refused when it does not look like an address.
QString email(const QString& texto);
// A name of a person or company: trimmed, not empty, at most 80 characters, no control
// characters. `faltando` is the message for an empty one.
QString nome(const QString& texto, const QString& faltando);
// At least 8 characters (counted as people count them, not in bytes), at most 256.
void senha(const QString& texto);
// One of the four presences.
bool presenca(const QString& texto);

} // namespace servico::validacao
