#pragma once

#include "client/models/LeadHistory.h"

#include <QString>
#include <QUuid>

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace pelorin {

// The transcript's follow-latest values, held by the conversation store and reported by the
// transcript view. Lengths are points; offsets grow towards the newest message.

namespace ConversationGeometry {
inline constexpr double tolerance = 0.5;  // two lengths this close are the same
inline constexpr double latestBand = 24;  // this close to the end counts as at the end
inline constexpr std::chrono::milliseconds settlingWindow{1500};
} // namespace ConversationGeometry

struct ConversationViewportMetrics {
    double contentHeight = 0;
    double viewportHeight = 0;
    double offset = 0;  // how far the content is scrolled down from its top

    // The whole content shows at once.
    bool fits() const;
    // Negative when scrolled past the end.
    double distanceToLatest() const;
    bool atLatest() const;

    bool operator==(const ConversationViewportMetrics&) const = default;
};

// A fingerprint of the transcript, compared only within one run of the desk.
struct ConversationContentSignature {
    qsizetype count = 0;
    std::optional<qint64> oldestOrdinal;
    std::optional<qint64> newestOrdinal;
    std::size_t contentToken = 0;
    std::size_t sourceToken = 0;

    ConversationContentSignature() = default;
    ConversationContentSignature(const std::vector<LeadHistoryMessage>& messages,
                                 const std::optional<QString>& source);

    // Every message's identity, ordinal, role, text and truncation, in order; never its time.
    static std::size_t contentTokenOf(const std::vector<LeadHistoryMessage>& messages);
    static std::size_t sourceTokenOf(const std::optional<QString>& source);
    // No content: what stands before anything was laid out.
    static const ConversationContentSignature& empty();

    bool operator==(const ConversationContentSignature&) const = default;
};

enum class ConversationScrollCause {
    initialLayout,
    userScroll,
    programmaticScroll,
    contentAppended,
    contentPrepended,
    contentReplaced,
    viewportResized,
    layoutSettled,
    unchanged,
    unmeasured,
};

struct ConversationViewportOutcome {
    ConversationScrollCause cause = ConversationScrollCause::unchanged;
    bool follows = false;
    bool scrollToLatest = false;

    bool operator==(const ConversationViewportOutcome&) const = default;
};

struct ConversationScrollTarget {
    enum class Kind { message, shift, latest };

    Kind kind = Kind::latest;
    QString rowID;  // message: the row whose top goes to the top of the viewport
    double shift = 0;  // shift: points, positive towards the newest message

    static ConversationScrollTarget message(QString rowID);
    static ConversationScrollTarget shiftBy(double points);
    static ConversationScrollTarget latest();

    bool operator==(const ConversationScrollTarget&) const = default;
};

// Performed by the view once per id.
struct ConversationScrollRequest {
    QUuid id;
    ConversationScrollTarget target;

    bool operator==(const ConversationScrollRequest&) const = default;
};

struct ConversationRowFrame {
    QString id;  // a timeline row's identifier
    double top = 0;
    double height = 0;

    bool operator==(const ConversationRowFrame&) const = default;
};

// Where the reader is: `intraOffset` points of row `id` lie above the top of the viewport.
struct ConversationReadingAnchor {
    QString id;
    double intraOffset = 0;

    bool operator==(const ConversationReadingAnchor&) const = default;
};

// What the transcript measured, tagged with the layout generation it was drawn for.
struct ConversationContentGeometry {
    qint64 generation = 0;
    double height = 0;
    double top = 0;  // the content's top against the visible area's: minus the offset

    bool operator==(const ConversationContentGeometry&) const = default;
};

struct ConversationRowLayout {
    qint64 generation = 0;
    std::vector<ConversationRowFrame> frames;  // tops against the content's top

    bool operator==(const ConversationRowLayout&) const = default;
};

struct ConversationMeasuredLayout {
    std::optional<ConversationContentGeometry> content;
    std::optional<ConversationRowLayout> rows;

    bool operator==(const ConversationMeasuredLayout&) const = default;
};

} // namespace pelorin
