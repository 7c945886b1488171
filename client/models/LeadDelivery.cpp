#include "client/models/LeadDelivery.h"

#include "client/models/LeadText.h"

#include <QDateTime>
#include <QLocale>
#include <QTextBoundaryFinder>

namespace pelorin {

namespace {

constexpr qsizetype shortNameCharacters = 72;

LeadDeliveryState stateOf(const std::optional<RuntimeReceipt>& receipt)
{
    using S = LeadDeliveryState;
    if (!receipt)
        return {S::Unconfirmed{}};
    switch (receipt->state) {
    case RuntimeOperationState::accepted:
        return {S::Accepted{}};
    case RuntimeOperationState::applied:
        return {S::Queued{}};
    case RuntimeOperationState::completed:
        return {S::Acknowledged{}};
    case RuntimeOperationState::rejected:
        return {S::Rejected{receipt->reason}};
    case RuntimeOperationState::uncertain:
        break;
    }
    return {S::Uncertain{receipt->reason}};
}

QString payloadText(const JSONValue& payload)
{
    if (const JSONValue* text = payload.member(QStringLiteral("text")); text && text->string())
        return *text->string();
    return {};
}

// The first `count` user-perceived characters, or the whole text when it is not longer.
std::optional<QString> cutAfterCharacters(const QString& text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() != -1) {
        ++seen;
        if (seen == count)
            return finder.position() < text.size() ? std::optional(text.left(finder.position())) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

LeadDelivery::LeadDelivery(SavedRuntimeOperation savedOperation)
    : operation(std::move(savedOperation)), state(stateOf(operation.receipt)), text(payloadText(operation.request.payload))
{
}

QString LeadDelivery::shortName() const
{
    QString shown = LeadText::display(text);
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    shown = shown.trimmed();
    if (const auto cut = cutAfterCharacters(shown, shortNameCharacters))
        shown = *cut + QStringLiteral("…");
    if (!shown.isEmpty())
        return QStringLiteral("that starts “") + shown + QStringLiteral("”");
    if (operation.receipt && operation.receipt->updatedAt > 0) {
        const QDateTime sent = QDateTime::fromMSecsSinceEpoch(qint64(operation.receipt->updatedAt));
        return QStringLiteral("sent at ") + QLocale().toString(sent.time(), QLocale::ShortFormat);
    }
    return QStringLiteral("that carried no text");
}

} // namespace pelorin
