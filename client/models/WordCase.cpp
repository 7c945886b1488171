#include "client/models/WordCase.h"

namespace pelorin {

QString capitalisedWords(QStringView text)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i].isSpace()) {
            out.append(text[i]);
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && !text[end].isSpace())
            ++end;
        // The first letter may be a surrogate pair; QString's case mappings ignore the locale.
        const qsizetype first = text[i].isHighSurrogate() && i + 1 < end ? 2 : 1;
        out.append(text.mid(i, first).toString().toUpper());
        out.append(text.mid(i + first, end - i - first).toString().toLower());
        i = end;
    }
    return out;
}

} // namespace pelorin
