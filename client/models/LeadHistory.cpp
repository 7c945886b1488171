#include "client/models/LeadHistory.h"

#include <QLocale>

#include <cmath>

namespace pelorin {

QString LeadHistoryGap::id() const
{
    QString offset;
    // Whole offsets keep a trailing ".0", so 12 and 12.5 read alike as numbers with a point.
    if (std::isfinite(atOffset) && std::trunc(atOffset) == atOffset && std::abs(atOffset) < 1e16)
        offset = QString::number(qint64(atOffset)) + QStringLiteral(".0");
    else
        offset = QString::number(atOffset, 'g', QLocale::FloatingPointShortest);
    return QString(rawString(kind)) + QLatin1Char('|') + offset;
}

} // namespace pelorin
