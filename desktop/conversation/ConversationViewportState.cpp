/*
 * Decides from each measurement what moved the transcript, whether it follows the newest message
 * and whether it must be scrolled there. The new values are compared with the last accepted ones
 * in a fixed order: signature, viewport height, offset, then content height. A requested scroll
 * opens a time window in which later offset changes can count as the program's own.
 */
#include "desktop/conversation/ConversationViewportState.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

ConversationViewportOutcome ConversationViewportState::observe(const ConversationViewportMetrics& measured,
                                                               const ConversationContentSignature& laidOut,
                                                               TimePoint now)
{
    using Cause = ConversationScrollCause;
    constexpr double tolerance = ConversationGeometry::tolerance;

    // Written so that a height that is not a number is unmeasured too.
    if (!(measured.contentHeight > 0) || !(measured.viewportHeight > 0))
        return {Cause::unmeasured, follows, false};

    // Copied before the members are overwritten, since every comparison below needs the old
    // values.
    const std::optional<ConversationViewportMetrics> previous = metrics;
    const ConversationContentSignature previousSignature = signature;
    const bool readerInput = readerInputSinceMeasurement;
    // One accepted measurement uses the flag up. An unmeasured one has returned above and leaves
    // it set for the next.
    readerInputSinceMeasurement = false;
    metrics = measured;
    signature = laidOut;

    // Runs before each answer that asks for a scroll, so the window restarts from now and a
    // restore gives way to the newest message.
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

    // A restore counts as settling however long it takes; the window itself ends exactly at
    // settlingUntil.
    const bool settling = restoring || (settlingUntil && now < *settlingUntil);
    const double moved = measured.offset - previous->offset;

    Cause cause;
    // The first match wins: oldest ordinal 40 to 20 is a prepend even if the newest also rose. An
    // edited text with unchanged ordinals is a replacement.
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
            // Reached outside settling, or when the offset fell while no restore ran: 800 to 700
            // inside the window is still the reader's scroll and closes the window.
            settlingUntil.reset();
            restoring = false;
            follows = measured.atLatest();
            return {Cause::userScroll, follows, false};
        }
        if (restoring)
            return {Cause::programmaticScroll, follows, false};
        // The move has arrived, so the window closes early and the next change of offset alone is
        // the reader's.
        if (measured.atLatest()) {
            settlingUntil.reset();
            return {Cause::programmaticScroll, follows, false};
        }
        // Stopped short of the end, such as 60 points away: the scroll is asked for again with a
        // fresh window.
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
        // From the very end, growth of 20 points stays within the band and needs no scroll; growth
        // of 40 does.
        if (measured.distanceToLatest() > ConversationGeometry::latestBand) {
            settle();
            return {cause, true, true};
        }
        return {cause, true, false};
    // Only an unchanged measurement gets here; the other causes have returned already.
    default:
        return {cause, follows, false};
    }
}

} // namespace pelorin
