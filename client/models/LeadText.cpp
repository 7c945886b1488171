#include "client/models/LeadText.h"

#include <QChar>
#include <QList>
#include <QStringView>

namespace pelorin {

namespace {

bool isDirectionalOverride(char32_t scalar)
{
    return (scalar >= 0x202A && scalar <= 0x202E) || (scalar >= 0x2066 && scalar <= 0x2069);
}

} // namespace

bool LeadText::isSendable(const QString& text)
{
    if (text.trimmed().isEmpty())
        return false;
    return text.toUtf8().size() <= maximumBytes;
}

QString LeadText::display(const QString& text)
{
    QString out;
    qsizetype kept = 0;
    bool afterCarriageReturn = false;
    for (const char32_t scalar : QStringView(text).toUcs4()) {
        if (kept >= displayLimit)
            break;
        const bool wasCarriageReturn = afterCarriageReturn;
        afterCarriageReturn = scalar == U'\r';
        if (scalar == U'\r') {
            out.append(QLatin1Char('\n'));
            ++kept;
            continue;
        }
        if (scalar == U'\n' && wasCarriageReturn)
            continue;
        if (isDirectionalOverride(scalar))
            continue;
        if (scalar != U'\t' && scalar != U'\n' && QChar::category(scalar) == QChar::Other_Control)
            continue;
        if (QChar::requiresSurrogates(scalar)) {
            out.append(QChar(QChar::highSurrogate(scalar)));
            out.append(QChar(QChar::lowSurrogate(scalar)));
        } else {
            out.append(QChar(char16_t(scalar)));
        }
        ++kept;
    }
    return out;
}

} // namespace pelorin
