/*
 * Works out the plain values behind following the newest message: distances to the end, a hash
 * fingerprint of the transcript and scroll targets. The fingerprint chains each field into the
 * hash of those before it, so reordered messages normally give another token. No state is kept
 * beyond one shared empty signature.
 */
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
    // The shifted copies of the running hash make the result depend on order as well as on the
    // values.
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
    // Content 1000, viewport 400 and offset 590 give 600 - 590 = 10. Content shorter than the
    // viewport has its end at offset 0.
    return std::max(contentHeight - viewportHeight, 0.0) - offset;
}

bool ConversationViewportMetrics::atLatest() const
{
    // Fitting content counts even when pulled out of place: content 300, viewport 400 and offset
    // -30 give a distance of 30, outside the band of 24.
    return fits() || distanceToLatest() <= ConversationGeometry::latestBand;
}

ConversationContentSignature::ConversationContentSignature(const std::vector<LeadHistoryMessage>& messages,
                                                           const std::optional<QString>& source)
    : count(qsizetype(messages.size())),
      contentToken(contentTokenOf(messages)),
      sourceToken(sourceTokenOf(source))
{
    // front() and back() need a message; an empty transcript leaves both ordinals unset. The
    // vector must run from oldest to newest.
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
    // Has the same tokens as a signature built from no messages and no source. A
    // default-constructed one holds zeros instead and compares unequal.
    static const ConversationContentSignature none({}, std::nullopt);
    return none;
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
