#include "desktop/accounts/MacAccountSetupPendingOperation.h"

#include "client/models/CharacterText.h"

#include <cmath>

namespace pelorin {

namespace {

// 2001-01-01T00:00:00Z in seconds since 1970: where `startedAt` counts from.
constexpr double pendingReferenceEpoch = 978307200.0;

constexpr qsizetype pendingOperationIdLength = 36;
constexpr qsizetype pendingHostIdLimit = 128;
constexpr qsizetype pendingFieldLimit = 64;

bool pendingTextFits(const QString& text, qsizetype limit)
{
    return !text.isEmpty() && graphemeCount(text) <= limit;
}

bool pendingOptionalFits(const std::optional<QString>& text, qsizetype limit)
{
    return !text || pendingTextFits(*text, limit);
}

bool pendingOperationIdIsWellFormed(const QString& id)
{
    if (id.size() != pendingOperationIdLength)
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || u == u'-'))
            return false;
    }
    return true;
}

} // namespace

QString macAccountSetupPendingSentence(MacAccountSetupPendingFault fault)
{
    using F = MacAccountSetupPendingFault;
    switch (fault) {
    case F::unreadable:
        return QStringLiteral("This app cannot read what it noted down about changes on this computer, so it will not "
                              "make another one. Set that record aside to continue — an unfinished change may no "
                              "longer be recoverable.");
    case F::tooMany:
    case F::tooLarge:
        return QStringLiteral("This app is holding more notes about unfinished changes than it can read back, so it "
                              "will not make another one. Set that record aside to continue.");
    case F::notPersisted:
        return QStringLiteral("This app could not note down what it was about to do, so nothing was sent. Close and "
                              "reopen this window, then try again.");
    case F::full:
        return QStringLiteral("This app is already carrying as many unfinished changes as it can. Check one of them, "
                              "or stop carrying it, before starting another.");
    case F::unreachable:
        return QStringLiteral("This app has nowhere on this computer to note down what it is about to do, so it will "
                              "not make a change. Close and reopen it; if that does not help, this app's data folder "
                              "cannot be written to.");
    case F::conflict:
        return QStringLiteral("This app is holding a note from an earlier version that disagrees with the one "
                              "recorded now, so it will not make another change. Set that record aside to continue — "
                              "the earlier note is kept, not deleted.");
    case F::nameInUse:
        return QStringLiteral("This app is already holding a note about a different change under that same name, so "
                              "nothing was sent and neither note was altered. Check the change it is already "
                              "carrying, or stop carrying it, and then try again.");
    }
    return {};
}

bool MacAccountSetupPendingOperation::isWellFormed() const
{
    const bool knownIntent = intent == u"add" || intent == u"reconnect" || intent == u"disconnect";
    return pendingOperationIdIsWellFormed(operationId) && pendingTextFits(hostId, pendingHostIdLimit)
           && pendingOptionalFits(accountId, pendingFieldLimit) && knownIntent
           && pendingOptionalFits(method, pendingFieldLimit) && std::isfinite(startedAt);
}

double MacAccountSetupPendingOperation::referenceSeconds(std::chrono::system_clock::time_point time)
{
    const auto since1970 = std::chrono::duration_cast<std::chrono::duration<double>>(time.time_since_epoch());
    return since1970.count() - pendingReferenceEpoch;
}

std::optional<MacAccountSetupPendingOperation> MacAccountSetupPendingOperation::canonical() const
{
    const auto bytes = encodeJson(*this);
    if (!bytes)
        return std::nullopt;
    auto decoded = decodeJson<MacAccountSetupPendingOperation>(*bytes);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded).value();
}

std::optional<QByteArray>
MacAccountSetupPendingOperation::encodeDocument(const std::vector<MacAccountSetupPendingOperation>& operations)
{
    // Qt keeps an object's keys sorted and writes the shortest text that reads back to the same
    // double, so a timestamp returns exactly as it was written.
    auto bytes = encodeJson(operations);
    if (!bytes)
        return std::nullopt;
    return std::move(bytes).value();
}

std::optional<std::vector<MacAccountSetupPendingOperation>>
MacAccountSetupPendingOperation::decodeDocument(QByteArrayView bytes)
{
    auto decoded = decodeJson<std::vector<MacAccountSetupPendingOperation>>(bytes);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded).value();
}

} // namespace pelorin
