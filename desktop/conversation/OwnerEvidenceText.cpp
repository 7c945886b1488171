/*
 * Extracts identifiers from prompt, reply and message texts by strict matching, and gives none
 * when the form does not fit; the digest alone accepts any text.
 */
#include "desktop/conversation/OwnerEvidenceText.h"

#include "base/Sha256.h"
#include "client/core/JsonNumber.h"

#include <QTextBoundaryFinder>

namespace pelorin::OwnerEvidenceText {

QString ownerPromptDigest(const QString& prompt)
{
    const QByteArray bytes = prompt.toUtf8();
    return QString::fromStdString(Sha256::hexOf(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
}

std::optional<QString> classificationReceiptID(const QString& text)
{
    for (const char* version : {"2", "3", "4"}) {
        const QString prefix =
            QStringLiteral("Owner classification v") + QLatin1String(version) + QStringLiteral("\nReceipt: ");
        if (!text.startsWith(prefix))
            continue;
        // A combining mark right after the prefix joins its last character: no match, as the
        // owner would read it.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        graphemes.setPosition(prefix.size());
        if (!graphemes.isAtBoundary())
            continue;
        for (qsizetype i = prefix.size(); i < text.size(); ++i) {
            // A line feed right after a carriage return is passed over, so in "abc\r\nx\n" the
            // line runs on to the last line feed.
            if (text[i] != u'\n' || (i > 0 && text[i - 1] == u'\r'))
                continue;
            // An empty receipt line counts as no receipt.
            if (i == prefix.size())
                return std::nullopt;
            return text.mid(prefix.size(), i - prefix.size());
        }
        // The prefix matched but no line feed ended the line, so a text cut off within the receipt
        // gives none.
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> classificationReplyReceiptID(const QString& text)
{
    auto receipt = jsonStringMember(text.toUtf8(), QLatin1StringView("receiptId"));
    if (!receipt || receipt->isEmpty())
        return std::nullopt;
    return receipt;
}

std::optional<QString> velkaHistoryTurnID(const QString& messageID)
{
    if (!messageID.startsWith(QStringLiteral("velka|")))
        return std::nullopt;
    // Empty parts are kept so that the count stays exact: "velka||x" has three parts and returns
    // an empty string, not none.
    const QStringList parts = messageID.split(u'|', Qt::KeepEmptyParts);
    if (parts.size() != 3)
        return std::nullopt;
    return parts[1];
}

} // namespace pelorin::OwnerEvidenceText
