/*
 * Converts loosely typed JSON values to text or integers, reporting what does not fit as empty
 * text, nullopt or the caller's default.
 */
#include "nucleo/json.h"

#include <cmath>
#include <limits>

namespace nucleo::json {

QString texto(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::String:
      return v.toString();
    case QJsonValue::Bool:
      return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
      const double d = v.toDouble();
      // Below 2^53 a double holds every integer exactly, so the cast loses nothing: 5.0 gives "5".
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.007199254740992e15)
        return QString::number(static_cast<qint64>(d));
      // Seventeen digits are enough to read back the same double.
      return QString::number(d, 'g', 17);
    }
    default:
      return {};
  }
}

std::optional<qint64> inteiro(const QJsonValue& v) {
  if (v.isDouble()) {
    const double d = std::trunc(v.toDouble());
    // 2^63 is exactly representable; anything at or past it does not fit.
    if (!std::isfinite(d) || d >= 9.223372036854775808e18 || d < -9.223372036854775808e18)
      return std::nullopt;
    return static_cast<qint64>(d);
  }
  if (v.isString()) {
    bool ok = false;
    // Text must be a whole integer: " 12 " gives 12, but "12.5" gives nothing, although the number
    // 12.5 gives 12.
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    if (ok) return n;
  }
  return std::nullopt;
}

qint64 inteiro(const QJsonValue& v, qint64 padrao) {
  return inteiro(v).value_or(padrao);
}

} // namespace nucleo::json
