/*
 * Passes kind strings to RuntimeEventCopy::describe and compares the returned sentence exactly.
 * The first table holds kinds that are matched as whole strings, the second holds kinds worded by
 * a word found inside them or by the general sentence when no such word is found. Both loops print
 * the kind on a mismatch, which identifies the failing row.
 */
#include "client/models/RuntimeEventCopy.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

TEST(RuntimeEventCopyTest, KnownKindsHaveTheirOwnSentence)
{
    const std::pair<const char*, const char*> cases[] = {
        {"ondrel.turn.bound", "A turn was bound to the session"},
        {"managed.session.owner-ended", "A session ended"},
        {"velka.turn.completed", "A turn ended"},
        // the exact table wins over the word "approval"
        {"velka.approval.pending", "Approval is pending"},
        {"velka.effect.unresolved", "An action's outcome is unresolved"},
        {"zorevu.tool.succeeded", "A tool finished"},
        {"zorevu.notification.observed", "Zorevu reported something"},
        {"zorevu.subagent.stopped", "A helper agent stopped"},
    };
    for (const auto& [kind, sentence] : cases)
        EXPECT_EQ(RuntimeEventCopy::describe(QString::fromUtf8(kind)), QString::fromUtf8(sentence)) << kind;
}

TEST(RuntimeEventCopyTest, OtherKindsAreWordedByTheFirstTellingWord)
{
    // Rows here must not be spelled exactly like an entry of the whole-string table, or they would
    // test that table instead. The empty kind gets the same sentence as an unrelated one, so a
    // caller has text to show even then.
    const std::pair<const char*, const char*> cases[] = {
        // letter case misses the table, then the lower-cased kind meets "approval"
        {"Velka.Approval.Pending", "An approval was reported"},
        {"x.prompt.ready", "A turn was reported"},
        {"x.message", "A turn was reported"},
        {"x.progress", "Work is in progress"},
        {"x.idle", "Waiting for the next turn"},
        {"x.refused", "A problem was reported"},
        {"x.FAILED", "A problem was reported"},
        {"x.unrelated", "Activity was reported"},
        {"", "Activity was reported"},
    };
    for (const auto& [kind, sentence] : cases)
        EXPECT_EQ(RuntimeEventCopy::describe(QString::fromUtf8(kind)), QString::fromUtf8(sentence)) << kind;
}

} // namespace
} // namespace pelorin
