/*
 * Parses date text into local time through lerData, on which both formatters build, so they accept
 * the same input and share the dash for failures.
 */
#include "nucleo/datas.h"

#include <QRegularExpression>

namespace nucleo {

std::optional<QDateTime> lerData(const std::optional<QString>& texto) {
  if (!texto) return std::nullopt;
  QString s = texto->trimmed();
  if (s.isEmpty()) return std::nullopt;
  // "2025-03-07 09:05:00" is read like the ISO "T" form; fractions beyond milliseconds are cut.
  static const QRegularExpression espaco(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}) (\\d)"));
  s.replace(espaco, QStringLiteral("\\1T\\2"));
  static const QRegularExpression fracao(QStringLiteral("(\\.\\d{3})\\d+"));
  // ".123456" becomes ".123"; an offset after the digits is kept.
  s.replace(fracao, QStringLiteral("\\1"));
  QDateTime d = QDateTime::fromString(s, Qt::ISODateWithMs);
  if (!d.isValid()) d = QDateTime::fromString(s, Qt::ISODate);
  if (!d.isValid()) return std::nullopt;
  // Text with "Z" or an offset is shifted to local time; text without one was parsed as local and
  // keeps its hour.
  return d.toLocalTime();
}

QString dataCurta(const std::optional<QString>& texto) {
  const auto d = lerData(texto);
  if (!d) return QStringLiteral("—");
  return d->toString(QStringLiteral("dd/MM/yyyy"));
}

QString dataHora(const std::optional<QString>& texto) {
  const auto d = lerData(texto);
  if (!d) return QStringLiteral("—");
  return d->toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" às ") +
         d->toString(QStringLiteral("HH:mm"));
}

} // namespace nucleo
