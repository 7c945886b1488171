#include "client/models/CharacterText.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QTextBoundaryFinder>

namespace pelorin {

qsizetype graphemeCount(QStringView text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool hasControlOrFormat(QStringView text)
{
    for (const char32_t c : text.toUcs4()) {
        const auto category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

} // namespace pelorin
