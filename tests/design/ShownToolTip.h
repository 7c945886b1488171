#pragma once

#include <QString>
#include <QTextDocument>

namespace pelorin::test {

// What a tooltip shows the owner: Qt draws a text it guesses to be markup as rich text.
inline QString shownToolTip(const QString& tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

} // namespace pelorin::test
