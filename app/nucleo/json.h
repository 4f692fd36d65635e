#pragma once
// Readers for values of outside JSON, which may carry any type where a field is expected.
#include <QJsonValue>
#include <QString>

#include <optional>

namespace nucleo::json {

// The value as text: a string as it is, a number without a needless ".0", true/false; null,
// absent, arrays and objects give the empty text.
QString texto(const QJsonValue& v);

// An integer from an integer, a real (truncated towards zero) or a text holding an integer
// (surrounding blanks allowed). Anything else, or a value out of range, gives nothing.
std::optional<qint64> inteiro(const QJsonValue& v);
qint64 inteiro(const QJsonValue& v, qint64 padrao);

// True only for the JSON boolean true: "true", 1 and the like count as false.
inline bool verdadeiro(const QJsonValue& v) {
  return v.isBool() && v.toBool();
}

} // namespace nucleo::json
