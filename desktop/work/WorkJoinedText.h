#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <initializer_list>

namespace pelorin {

// Several parts in one allocation: each "+" of two texts would allocate and copy again, and the
// Work place writes such texts for each of tens of thousands of rows.
inline QString joinedText(std::initializer_list<QStringView> parts)
{
    qsizetype size = 0;
    for (QStringView part : parts)
        size += part.size();
    QString text(size, Qt::Uninitialized);
    QChar* out = text.data();
    for (QStringView part : parts)
        out = std::copy(part.begin(), part.end(), out);
    return text;
}

} // namespace pelorin
