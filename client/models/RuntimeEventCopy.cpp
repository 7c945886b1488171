/*
 * Words an event kind in three steps: an exact match in the first table, then the first word of
 * the second table found inside the lowered kind, then one general sentence. Both tables are
 * constant, so the result depends on the kind alone.
 */
#include "client/models/RuntimeEventCopy.h"

#include <utility>

namespace pelorin::RuntimeEventCopy {

namespace {

using Wording = std::pair<const char*, const char*>;

// An entry here takes precedence over the word table: "zorevu.turn.stopped" reads "A turn
// stopped", where the word "turn" alone would give "A turn was reported". The keys are distinct,
// so their order has no effect. Keys are compared as Latin-1 and sentences are decoded as UTF-8,
// so a key should stay ASCII.
const Wording exactWordings[] = {
    {"ondrel.turn.bound", "A turn was bound to the session"},
    {"ondrel.turn.enqueued", "A turn was queued"},
    {"ondrel.session.started", "A session started"},
    {"velka.session.started", "A session started"},
    {"zorevu.session.started", "A session started"},
    {"managed.session.started", "A session started"},
    {"zorevu.session.ended", "A session ended"},
    {"managed.session.ended", "A session ended"},
    {"managed.session.owner-ended", "A session ended"},
    {"ondrel.turn.completed", "A turn ended"},
    {"velka.turn.completed", "A turn ended"},
    {"managed.turn.completed", "A turn ended"},
    {"ondrel.approval.requested", "Approval was requested"},
    {"ondrel.approval.resolved", "Approval was resolved"},
    {"velka.approval.resolved", "Approval was resolved"},
    {"velka.turn.started", "A turn started"},
    {"velka.turn.accepted", "A turn was accepted"},
    {"velka.approval.pending", "Approval is pending"},
    {"velka.approval.accepted", "An approval response was accepted"},
    {"velka.launch.failed", "A launch failed"},
    {"velka.effect.unresolved", "An action's outcome is unresolved"},
    {"velka.owner.stopped", "A stop was requested"},
    {"velka.provider.disconnected", "The provider disconnected"},
    {"zorevu.turn.submitted", "A turn was submitted"},
    {"zorevu.turn.stopped", "A turn stopped"},
    {"velka.tool.started", "A tool started"},
    {"ondrel.tool.started", "A tool started"},
    {"managed.tool.started", "A tool started"},
    {"zorevu.tool.started", "A tool started"},
    {"velka.tool.output", "A tool reported output"},
    {"velka.tool.completed", "A tool finished"},
    {"ondrel.tool.finished", "A tool finished"},
    {"zorevu.tool.succeeded", "A tool finished"},
    {"zorevu.tool.failed", "A tool failed"},
    {"zorevu.permission.requested", "Permission was requested"},
    {"zorevu.notification.observed", "Zorevu reported something"},
    {"zorevu.subagent.started", "A helper agent started"},
    {"zorevu.subagent.stopped", "A helper agent stopped"},
};

// In the order the words are tried: the first word found decides.
const Wording wordWordings[] = {
    {"approval", "An approval was reported"},
    {"turn", "A turn was reported"},
    {"prompt", "A turn was reported"},
    {"message", "A turn was reported"},
    {"working", "Work is in progress"},
    {"progress", "Work is in progress"},
    {"idle", "Waiting for the next turn"},
    {"ready", "Waiting for the next turn"},
    {"error", "A problem was reported"},
    {"fail", "A problem was reported"},
    {"refus", "A problem was reported"},
};

} // namespace

// For "velka.turn.failed" no exact entry matches; "approval" is not found, "turn" is, and the
// answer is "A turn was reported" although "fail" occurs too.
QString describe(QStringView kind)
{
    for (const auto& [known, sentence] : exactWordings)
        if (kind == QLatin1StringView(known))
            return QString::fromUtf8(sentence);
    // Lowered only after the exact pass, which needs the original case. The words in the table
    // must be lower case themselves, or they could not be found. They match anywhere, even inside
    // a longer word: "refus" covers both "refused" and "refusal".
    const QString lowered = kind.toString().toLower();
    for (const auto& [word, sentence] : wordWordings)
        if (lowered.contains(QLatin1StringView(word)))
            return QString::fromUtf8(sentence);
    // Also the answer for an empty kind, which contains none of the words.
    return QStringLiteral("Activity was reported");
}

} // namespace pelorin::RuntimeEventCopy
