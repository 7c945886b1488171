/*
 * Turns the conversation store into one comparable value for the pane to draw. inputsOf gathers
 * the facts from the store, and make derives the buttons, notices, rows and empty state from those
 * facts without going back to the store. The inputs borrow the transcript and timeline by pointer,
 * so make has to run while the store still holds them unchanged. A RowMemo handed in again on the
 * next call carries finished rows from one state to the next.
 */
#include "desktop/conversation/views/ConversationViewState.h"

#include "client/models/LeadTranscript.h"
#include "desktop/conversation/LeadConversationStore.h"
#include "desktop/conversation/views/ReadingRecovery.h"

#include <QLocale>

#include <vector>

namespace pelorin {

QString ConversationViewState::gapText(LeadHistoryGapKind kind)
{
    switch (kind) {
    case LeadHistoryGapKind::recordTooLarge:
        return QStringLiteral("One stored message was too large to read here.");
    case LeadHistoryGapKind::unparsableRecord:
        return QStringLiteral("One stored record could not be read.");
    case LeadHistoryGapKind::incompleteRecord:
        return QStringLiteral("One record was still being written when it was read.");
    case LeadHistoryGapKind::sourceReplaced:
        return QStringLiteral("The stored conversation was replaced while it was being read.");
    case LeadHistoryGapKind::localBoundReached:
        return QStringLiteral("That computer reported reaching a local reading limit.");
    // Both kinds leave the switch for the general sentence below, which also covers a value
    // outside the enum.
    case LeadHistoryGapKind::windowExhausted:
    case LeadHistoryGapKind::unknown:
        break;
    }
    return QStringLiteral("Part of the stored conversation could not be read.");
}

QString ConversationViewState::limitNotice()
{
    // The number is the same constant make compares the message count with before it picks the
    // limit notice, so the text and the switch stay in step.
    return QStringLiteral("The earliest %1 loaded messages are shown. Open the conversation on that computer to read "
                          "further back.")
        .arg(LeadTranscript::messageLimit);
}

ConversationViewState::Inputs ConversationViewState::inputsOf(const LeadConversationStore& store)
{
    Inputs in;
    in.transcript = &store.transcript();
    in.storeTimeline = &store.timeline();
    in.timelineGeneration = store.timelineGeneration();  // of the rows just read
    in.verifiedOwnerMessageIDs = store.verifiedOwnerMessageIDs();
    const MainConversationPresentation presentation = store.presentation();
    in.assistantName = presentation.assistantName;
    in.emptyTitle = presentation.emptyTitle;
    in.emptyMessage = presentation.emptyMessage;
    in.showsActivity = store.showsActivity();
    in.follows = store.isFollowingLatest();
    in.hasUnseenMessages = store.hasUnseenMessages();
    in.loadingOlder = store.loadingOlder();
    in.loadingLatest = store.loadingLatest();
    in.historyUnavailable = store.historyUnavailable();
    // Computers report, yet none can run the assistant: the empty state shows what is missing.
    const AssistantReadiness readiness = store.assistantReadiness();
    in.checklist = !store.resolution().resolved() && readiness.reported && !readiness.canRun;
    return in;
}

ConversationViewState ConversationViewState::make(const Inputs& in, const ConversationRowClock& clock, RowMemo* memo)
{
    // A null transcript reads as an empty one. It is static because the reference below has to
    // outlive this line.
    static const LeadTranscript none;
    const LeadTranscript& transcript = in.transcript ? *in.transcript : none;
    const qsizetype messages = qsizetype(transcript.messages.size());

    ConversationViewState s;
    s.showsActivity = in.showsActivity;
    s.showsResumeFollowing = !in.follows;
    if (in.hasUnseenMessages) {
        // With 3 messages pending the title reads "New messages · 3 held"; with none pending it
        // carries no number.
        const qsizetype held = qsizetype(transcript.pendingLatest.size());
        s.newMessagesTitle = held > 0 ? QStringLiteral("New messages · %1 held").arg(QLocale().toString(held))
                                      : QStringLiteral("New messages");
    }

    s.olderTitle = in.loadingOlder ? QStringLiteral("Loading earlier messages…") : QStringLiteral("Load earlier messages");
    s.olderEnabled = !in.loadingOlder;
    // A cursor means there is more to load, so it is tested first; at the message limit the notice
    // takes the button's place. The beginning is announced only when there is a message under it,
    // so an empty transcript shows neither.
    if (transcript.olderCursor)
        s.older = messages >= LeadTranscript::messageLimit ? Older::limitNotice : Older::button;
    else if (transcript.reachedStart && messages > 0)
        s.older = Older::beginning;

    const ConversationReadingRecovery recovery(transcript);
    for (const LeadHistoryGap& gap : recovery.gaps)
        s.notices.push_back({gapText(gap.kind), {}});
    if (transcript.unlistedGaps >= 1)
        s.notices.push_back({QStringLiteral("At least %1 further places in the stored conversation could not be read "
                                            "and are not listed here.")
                                 .arg(transcript.unlistedGaps),
                             {}});
    for (const LeadLocalOmission& omission : transcript.localOmissions)
        s.notices.push_back({omission.explanation(), QStringLiteral("conversation.localOmission")});
    if (const auto unlisted = transcript.unlistedLocalOmissionNotice())
        s.notices.push_back({*unlisted, QStringLiteral("conversation.unlistedLocalOmissions")});

    s.recoveryMessage = recovery.message;
    // One free place below the limit is enough for the button: with a limit of N it shows at N - 1
    // messages and is gone at N, the count at which the older section turns to its limit notice.
    s.recoveryOlder = recovery.message && transcript.olderCursor && messages <= LeadTranscript::messageLimit - 1;

    // Rows found in the memo unchanged are taken from it; rows made anew join it, and rows no
    // longer drawn leave it, so an unchanged transcript costs lookups alone.
    const std::vector<ConversationTimelineRow>& timeline = in.storeTimeline ? *in.storeTimeline : in.timeline;
    s.rows.reserve(timeline.size());
    // Each call with a memo takes a new number. Entries stamped with it were drawn in this pass,
    // and the others are left over from earlier ones.
    const quint64 generation = memo ? ++memo->generation : 0;
    bool made = false;
    for (const ConversationTimelineRow& row : timeline) {
        const LeadHistoryMessage* const message = row.asMessage();
        // Verification comes from the inputs, not from the timeline row, so it can change while
        // the row stays equal. That is why the memo keeps it beside the source.
        const bool verified = message && in.verifiedOwnerMessageIDs.count(message->id) > 0;
        QString id = row.id();
        if (memo) {
            if (const auto found = memo->entries.find(id); found != memo->entries.end()) {
                RowMemo::Entry& entry = found->second;
                // The assistant's name counts for message rows alone, since the other kinds are
                // made without it. A new name therefore remakes the messages and still reuses the
                // tool and activity rows.
                if (entry.source == row && entry.ownerVerified == verified &&
                    (!message || entry.assistantName == in.assistantName)) {
                    // Without the new stamp the sweep after the loop would throw out a row that is
                    // still drawn.
                    entry.generation = generation;
                    s.rows.push_back(entry.row);
                    continue;
                }
            }
        }
        if (message)
            s.rows.push_back({id, ConversationMessageRowState::make(*message, in.assistantName, verified, clock)});
        else if (const auto* tool = row.asLeadTool())
            s.rows.push_back({id, LeadToolActivityRowState::make(*tool, clock)});
        else if (const auto* item = row.asRuntime())
            s.rows.push_back({id, ConversationActivityRowState::make(*item, clock)});
        else
            continue;
        if (memo) {
            // Replaces a stale entry under the same id. The id can be moved from here because the
            // row pushed above holds its own copy.
            memo->entries.insert_or_assign(std::move(id),
                                           RowMemo::Entry{row, in.assistantName, verified, s.rows.back(), generation});
            made = true;
        }
    }
    // The sweep is skipped when nothing was made and the counts match. If the memo holds five
    // entries and four rows are drawn from it, 5 differs from 4, and the fifth entry, still on an
    // older number, is erased.
    if (memo && (made || memo->entries.size() != s.rows.size()))
        std::erase_if(memo->entries, [generation](const auto& kept) { return kept.second.generation != generation; });

    // This goes by messages, not drawn rows, so a timeline of tool or activity rows alone still
    // gets an empty state. The order of the tests is the priority: the checklist hides an
    // unavailable history, which in turn hides loading. Retry is disabled during a load whichever
    // of them shows.
    if (messages == 0) {
        s.emptyTitle = in.emptyTitle;
        s.emptyMessage = in.emptyMessage;
        s.retryEnabled = !in.loadingLatest;
        if (in.checklist)
            s.empty = Empty::checklist;
        else if (in.historyUnavailable)
            s.empty = Empty::unavailable;
        else if (in.loadingLatest)
            s.empty = Empty::loading;
        else
            s.empty = Empty::plain;
    }
    s.heldBack = transcript.pendingLatestNotice();
    return s;
}

} // namespace pelorin
