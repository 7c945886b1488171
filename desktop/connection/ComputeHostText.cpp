/*
 * Turns a compute host's codes into display words. Platform and disposition codes are looked up
 * and get a fixed fallback when unknown, while an unknown machine class is shown as its own text,
 * recapitalised.
 */
#include "desktop/connection/ComputeHostText.h"

#include <QStringList>

namespace pelorin::ComputeHostText {

QString platform(const QString& code)
{
    if (code == u"macos")
        return QStringLiteral("Mac");
    if (code == u"linux")
        return QStringLiteral("Linux");
    if (code == u"windows")
        return QStringLiteral("Windows");
    return QStringLiteral("Platform unknown");
}

// The exact code "vps" is matched before any change of case, so "VPS" takes the general path and
// becomes "Vps". In the same way "bare METAL" becomes "Bare Metal".
QString machineClass(const QString& code)
{
    if (code == u"vps")
        return QStringLiteral("VPS");
    // Words are what white space separates; the spaces themselves are kept as they came.
    QString text = code.toLower();
    bool wordStart = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            // A character outside the basic plane takes two code units, which must be upper-cased
            // together.
            if (c.isHighSurrogate() && i + 1 < text.size()) {
                const QString upper = text.mid(i, 2).toUpper();
                text.replace(i, 2, upper);
                i += upper.size() - 1;
            } else {
                const QString upper = QString(c).toUpper();
                text.replace(i, 1, upper);
                // Upper-casing can lengthen the text, as "ß" becomes "SS", so i moves to the end
                // of the replacement.
                i += upper.size() - 1;
            }
            wordStart = false;
        }
    }
    return text;
}

QString platformLine(const QString& platformCode, const QString& machineClassCode)
{
    return platform(platformCode) + QStringLiteral(" · ") + machineClass(machineClassCode);
}

Disposition disposition(const QString& kind)
{
    if (kind == u"available")
        return {QStringLiteral("Available"), Tone::success};
    if (kind == u"reserved")
        return {QStringLiteral("Reserved"), Tone::neutral};
    if (kind == u"excluded")
        return {QStringLiteral("Excluded"), Tone::neutral};
    return {QStringLiteral("Status unknown"), Tone::neutral};
}

} // namespace pelorin::ComputeHostText
