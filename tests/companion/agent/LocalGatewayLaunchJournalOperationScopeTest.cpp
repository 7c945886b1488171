/*
 * Enters and leaves an operation scope inside the journal lock and compares the outcomes as one
 * text. Each case prepares the journal, admits one intent, walks to the chain and takes the lock
 * on it. The scope is then entered with an intent that may differ from the admitted one, and the
 * folder may be swapped before leaving.
 */
#include "JournalFixture.h"
#include "JournalLaunchPaths.h"
#include "JournalSamples.h"
#include "JournalTree.h"

#include "companion/agent/LocalGatewayLaunchJournalAdmission.h"
#include "companion/agent/LocalGatewayLaunchJournalLock.h"
#include "companion/agent/LocalGatewayLaunchJournalOperationScope.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace pelorin {
namespace journal_operation_scope_test {

using Journal = LocalGatewayLaunchJournal;
using Scope = LocalGatewayLaunchJournalOperationScope;
using test::JournalFixture;
using test::outcomeName;

// The scope alone, under the journal lock as its callers hold it: entering proves the folder is the
// admitted intent's, leaving proves it still is, whatever happened in between.
TEST(LocalGatewayLaunchJournalOperationScope, EntersOnlyTheAdmittedIntentsFolderAndNoticesItsReplacement)
{
    struct Case {
        const char* what;
        std::function<void(Journal::Intent&)> edit;  // the intent asked for, from the admitted one
        bool replaceFolder;  // between entering and leaving
        const char* expected;
    };
    const auto same = [](Journal::Intent&) {};
    // An unknown operation ID gives unsafeStorage, while the admitted ID with a changed release
    // gives conflict, so the two mismatches can be told apart.
    const Case cases[] = {
        {"the admitted intent", same, false, "enter ok, leave ok"},
        {"an intent never admitted",
         [](Journal::Intent& i) { i.operationID = *Uuid::parse("0D1E2F30-4152-4637-8899-AABBCCDDEEFF"); }, false,
         "enter unsafeStorage"},
        {"the admitted operation with another release", [](Journal::Intent& i) { i.packageRelease = "another"; }, false,
         "enter conflict"},
        {"the folder put aside and another made in its place", same, true, "enter ok, leave unsafeStorage"},
    };
    for (const Case& c : cases) {
        JournalFixture fixture;
        const auto admitted = test::sampleIntent(fixture.user());
        // The edit works on a copy, so the intent that is admitted and the paths built from it
        // stay as they were.
        auto asked = admitted;
        c.edit(asked);
        const auto paths = test::launchPaths(fixture.home(), admitted);
        const auto out = fixture.run([&] {
            const Journal journal(fixture.state());
            // This early return and the next give texts that no case expects, so a failed set-up
            // cannot pass for a refusal by the scope.
            if (!journal.prepare() || !journal.admit(admitted))
                return std::string("no admission");
            const auto chain = Journal::Chain::required(journal.walkRoot(false, false));
            if (!chain)
                return std::string("no chain");
            std::string said;
            const auto locked = LocalGatewayLaunchJournalLock::withLock(
                journal, *chain, false, [&]() -> Journal::Result<Journal::Done> {
                    auto scope = Scope::enter(*chain, asked);
                    said = "enter " + outcomeName(scope);
                    // A refused entry still returns Done: its outcome is already in the text, and
                    // a failure returned here would be reported as one of the lock.
                    if (!scope)
                        return Journal::Done{};
                    if (c.replaceFolder) {
                        // Moving the folder aside instead of deleting it keeps its inode in use,
                        // so the new folder at the same path cannot be given the same inode
                        // number.
                        std::rename(paths.operation.c_str(), (paths.root + "/../aside").c_str());
                        test::makeFolder(paths.operation);
                    }
                    said += ", leave " + outcomeName(scope->leave(*chain, asked));
                    return Journal::Done{};
                });
            return locked ? said : said + " (lock " + outcomeName(locked) + ")";
        });
        ASSERT_TRUE(out.returned()) << c.what << ": " << out.output;
        EXPECT_EQ(out.output, c.expected) << c.what;
    }
}

} // namespace journal_operation_scope_test
} // namespace pelorin
