#include "desktop/conversation/ConversationViewport.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {

// A fixed seed: the tokens only need to differ within one run, and the same everywhere helps tests.
constexpr std::size_t signatureSeed = 0x5eed'c0de;

std::size_t mixed(std::size_t hash, std::size_t value)
{
    return hash ^ (value + 0x9e37'79b9'7f4a'7c15ULL + (hash << 6) + (hash >> 2));
}

std::size_t mixedText(std::size_t hash, const QString& text)
{
    // The length first, so neighbouring texts cannot trade characters unnoticed.
    return mixed(mixed(hash, std::size_t(text.size())), qHash(text, signatureSeed));
}

QString roleText(LeadMessageRole role)
{
    switch (role) {
    case LeadMessageRole::user:
        return QStringLiteral("user");
    case LeadMessageRole::assistant:
        return QStringLiteral("assistant");
    case LeadMessageRole::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

} // namespace

bool ConversationViewportMetrics::fits() const
{
    return viewportHeight + ConversationGeometry::tolerance >= contentHeight;
}

double ConversationViewportMetrics::distanceToLatest() const
{
    return std::max(contentHeight - viewportHeight, 0.0) - offset;
}

bool ConversationViewportMetrics::atLatest() const
{
    return fits() || distanceToLatest() <= ConversationGeometry::latestBand;
}

ConversationContentSignature::ConversationContentSignature(const std::vector<LeadHistoryMessage>& messages,
                                                           const std::optional<QString>& source)
    : count(qsizetype(messages.size())),
      contentToken(contentTokenOf(messages)),
      sourceToken(sourceTokenOf(source))
{
    if (!messages.empty()) {
        oldestOrdinal = messages.front().ordinal;
        newestOrdinal = messages.back().ordinal;
    }
}

std::size_t ConversationContentSignature::contentTokenOf(const std::vector<LeadHistoryMessage>& messages)
{
    std::size_t hash = mixed(signatureSeed, messages.size());
    for (const LeadHistoryMessage& message : messages) {
        hash = mixedText(hash, message.id);
        hash = mixed(hash, qHash(message.ordinal, signatureSeed));
        hash = mixedText(hash, roleText(message.role));
        hash = mixedText(hash, message.text);
        hash = mixed(hash, message.truncated ? 1 : 0);
    }
    return hash;
}

std::size_t ConversationContentSignature::sourceTokenOf(const std::optional<QString>& source)
{
    // A marker byte tells no source from an empty one.
    const std::size_t marked = mixed(signatureSeed, source ? 1 : 0);
    return source ? mixedText(marked, *source) : marked;
}

const ConversationContentSignature& ConversationContentSignature::empty()
{
    static const ConversationContentSignature none({}, std::nullopt);
    return none;
}

ConversationViewportOutcome ConversationViewportState::observe(const ConversationViewportMetrics& measured,
                                                               const ConversationContentSignature& laidOut,
                                                               TimePoint now)
{
    using Cause = ConversationScrollCause;
    constexpr double tolerance = ConversationGeometry::tolerance;

    // Written so that a height that is not a number is unmeasured too.
    if (!(measured.contentHeight > 0) || !(measured.viewportHeight > 0))
        return {Cause::unmeasured, follows, false};

    const std::optional<ConversationViewportMetrics> previous = metrics;
    const ConversationContentSignature previousSignature = signature;
    const bool readerInput = readerInputSinceMeasurement;
    readerInputSinceMeasurement = false;
    metrics = measured;
    signature = laidOut;

    const auto settle = [&] {
        settlingUntil = now + ConversationGeometry::settlingWindow;
        restoring = false;
    };

    if (!previous) {
        follows = true;
        if (measured.fits())
            return {Cause::initialLayout, true, false};
        settle();
        return {Cause::initialLayout, true, true};
    }

    const bool settling = restoring || (settlingUntil && now < *settlingUntil);
    const double moved = measured.offset - previous->offset;

    Cause cause;
    if (laidOut != previousSignature) {
        if (laidOut.sourceToken != previousSignature.sourceToken)
            cause = Cause::contentReplaced;
        else if (laidOut.oldestOrdinal && previousSignature.oldestOrdinal &&
                 *laidOut.oldestOrdinal < *previousSignature.oldestOrdinal)
            cause = Cause::contentPrepended;
        else if (laidOut.newestOrdinal &&
                 (!previousSignature.newestOrdinal || *previousSignature.newestOrdinal < *laidOut.newestOrdinal))
            cause = Cause::contentAppended;
        else
            cause = Cause::contentReplaced;
    } else if (std::abs(measured.viewportHeight - previous->viewportHeight) > tolerance) {
        cause = Cause::viewportResized;
    } else if (std::abs(moved) <= tolerance) {
        cause = std::abs(measured.contentHeight - previous->contentHeight) > tolerance ? Cause::layoutSettled
                                                                                       : Cause::unchanged;
    } else {
        // The offset alone moved: the reader's scroll or the program's own.
        if (!settling || (!restoring && moved < -tolerance)) {
            settlingUntil.reset();
            restoring = false;
            follows = measured.atLatest();
            return {Cause::userScroll, follows, false};
        }
        if (restoring)
            return {Cause::programmaticScroll, follows, false};
        if (measured.atLatest()) {
            settlingUntil.reset();
            return {Cause::programmaticScroll, follows, false};
        }
        if (follows) {
            settle();
            return {Cause::programmaticScroll, true, true};
        }
        return {Cause::programmaticScroll, false, false};
    }

    // The reader moved the transcript together with the change: where it stands decides.
    if (readerInput && std::abs(moved) > tolerance)
        follows = measured.atLatest();

    switch (cause) {
    case Cause::contentAppended:
    case Cause::contentReplaced:
    case Cause::viewportResized:
        if (measured.fits())
            follows = true;
        if (follows) {
            settle();
            return {cause, true, true};
        }
        return {cause, false, false};
    case Cause::contentPrepended:
        // Keeping the reader's place is the store's restore.
        return {cause, follows, false};
    case Cause::layoutSettled:
        if (measured.fits()) {
            follows = true;
            return {cause, true, false};
        }
        if (!follows)
            return {cause, false, false};
        if (measured.distanceToLatest() > ConversationGeometry::latestBand) {
            settle();
            return {cause, true, true};
        }
        return {cause, true, false};
    default:
        return {cause, follows, false};
    }
}

ConversationScrollTarget ConversationScrollTarget::message(QString rowID)
{
    return {Kind::message, std::move(rowID), 0};
}

ConversationScrollTarget ConversationScrollTarget::shiftBy(double points)
{
    return {Kind::shift, {}, points};
}

ConversationScrollTarget ConversationScrollTarget::latest()
{
    return {Kind::latest, {}, 0};
}

} // namespace pelorin
