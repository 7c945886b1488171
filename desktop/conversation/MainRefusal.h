#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

namespace pelorin {

// Why an account or API billing cannot run the main assistant, in the owner's words. Codes are
// compared exactly; an absent and an unknown code each have a sentence.
namespace MainRefusal {

// `resetsAt` counts seconds since 1970. A reset later today is told as a time, a later one as a
// date and time, in the locale's short styles.
QString usageLimit(std::optional<double> resetsAt, const QDateTime& now, const QLocale& locale = QLocale::system());
QString seat(const std::optional<QString>& code, std::optional<double> cooldownUntil, const QDateTime& now,
             const QLocale& locale = QLocale::system());
QString api(const std::optional<QString>& code);

} // namespace MainRefusal
} // namespace pelorin
