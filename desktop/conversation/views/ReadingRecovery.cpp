/*
 * Sorts a transcript's read gaps into those to list and those covered by a sentence, then builds
 * that sentence from a cause and a next step; with no cause the message stays empty.
 */
#include "desktop/conversation/views/ReadingRecovery.h"

#include "client/models/LeadTranscript.h"

namespace pelorin {

ConversationReadingRecovery::ConversationReadingRecovery(const LeadTranscript& transcript)
{
    for (const LeadHistoryGap& gap : transcript.gaps) {
        if (gap.kind != LeadHistoryGapKind::windowExhausted)
            gaps.push_back(gap);
    }

    QString first;
    // A shorter list means a budget gap was left out: three gaps with one windowExhausted leave
    // two. This cause wins over partial.
    if (gaps.size() < transcript.gaps.size())
        first = QStringLiteral("Reading stopped at its budget before earlier content.");
    else if (transcript.partial)
        first = QStringLiteral("This history page is incomplete.");
    else
        return;

    // A missing cursor wins over the limit. With a cursor, 2000 messages reach the limit and 1999
    // do not.
    if (!transcript.olderCursor)
        message = first + QStringLiteral(" No earlier page is available here.");
    else if (transcript.messages.size() > 1999)
        message = first + QStringLiteral(" This device's loaded-message limit prevents reading further back here.");
    else
        message = first + QStringLiteral(" Load earlier messages to continue.");
}

} // namespace pelorin
