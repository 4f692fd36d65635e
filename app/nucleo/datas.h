#pragma once
// The two date formats shown to people. Dates arrive as ISO-8601 text and are shown in local time;
// "—" stands for a missing or unreadable one.
#include <QDateTime>
#include <QString>

#include <optional>

namespace nucleo {

// The ISO-8601 text (also with a space for the "T" and with more than millisecond digits) as a
// local date-time; none when absent or unreadable.
std::optional<QDateTime> lerData(const std::optional<QString>& texto);
// "07/03/2025" in local time; "—" when absent or not an ISO-8601 date-time.
QString dataCurta(const std::optional<QString>& texto);
// "07/03/2025 às 09:05" in local time; "—" when absent or not an ISO-8601 date-time.
QString dataHora(const std::optional<QString>& texto);

} // namespace nucleo
