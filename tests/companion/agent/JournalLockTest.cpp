/*
 * Pins how the lock on the launch journal's root behaves in its exclusive and inspection forms. A
 * test walks to the root, hands the resulting chain to the lock and lets a body run under it; the
 * outcomes become a short text that is compared after fixture.run returns. One text may hold
 * several outcomes in the order they were taken, and that order matters where one step changes the
 * folder for the next. The cases cover contention between processes, the state of the lock file,
 * changes made during the body, and flushing.
 */
#include "JournalFixture.h"
#include "JournalTree.h"

#include "base/FdIo.h"
#include "companion/agent/LocalGatewayLaunchJournalLock.h"

#include <gtest/gtest.h>

#include <array>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelorin {
namespace {

using Journal = LocalGatewayLaunchJournal;
using test::JournalFixture;
using test::makeFile;
using test::makeFolder;
using test::outcomeName;

// Succeeds without doing anything, so the outcome of a lock around it is the lock's own verdict.
Journal::Result<Journal::Done> emptyBody() { return Journal::Done{}; }

enum class LockForm { exclusive, inspection };

// Walks and takes the lock in one form around `body`.
std::string underLock(const Journal& journal, LockForm form, const std::function<Journal::Result<Journal::Done>()>& body)
{
    auto walked = journal.walkRoot(false, false);
    // A walk can fail, or succeed with nothing in it. Both get the "walk: " prefix, so neither can
    // pass for an outcome of the lock.
    if (!walked || !*walked)
        return "walk: " + test::walkName(walked);
    // Refers into `walked`, which therefore has to outlive the lock call below.
    const Journal::Chain& chain = **walked;
    return outcomeName(form == LockForm::exclusive
                           ? LocalGatewayLaunchJournalLock::withLock(journal, chain, false, body)
                           : LocalGatewayLaunchJournalLock::withInspectionLock(chain, body));
}

// Two inspections exclude each other as well: the inspection form is not a shared lock.
TEST(JournalLock, ASecondProcessIsBusyAtOnceInEitherForm)
{
    const std::pair<LockForm, LockForm> pairs[] = {
        {LockForm::exclusive, LockForm::exclusive},
        {LockForm::exclusive, LockForm::inspection},
        {LockForm::inspection, LockForm::exclusive},
        {LockForm::inspection, LockForm::inspection},
    };
    const JournalFixture fixture;
    // Prepared once for all four pairs, since neither form in underLock may make a missing lock
    // file.
    ASSERT_EQ(fixture.run([&] { return outcomeName(Journal(fixture.state()).prepare()); }).output, "ok");
    for (const auto& [holder, contender] : pairs) {
        SCOPED_TRACE(testing::Message() << "holder " << int(holder) << ", contender " << int(contender));
        const auto outcome = fixture.run([&] {
            const Journal journal(fixture.state());
            std::string meanwhile;
            const std::string held = underLock(journal, holder, [&] {
                // Runs while the holder's lock is still in force. Had the holder never reached its
                // body, `meanwhile` would stay empty and the text could not match.
                meanwhile = JournalFixture::inSecondProcess([&] { return underLock(journal, contender, emptyBody); });
                return emptyBody();
            });
            // The same contender tries again after the release, which shows that "busy" came from
            // the holder and not from a lasting state of the folder.
            const std::string after = JournalFixture::inSecondProcess([&] { return underLock(journal, contender, emptyBody); });
            return held + " " + meanwhile + " " + after;
        });
        EXPECT_EQ(outcome.output, "ok busy ok");
    }
}

TEST(JournalLock, LockFileMustBeTheEmptyFileTheJournalMade)
{
    struct Case {
        const char* what;
        std::function<void(const JournalFixture&, const std::string& root)> arrange;
        // Three outcomes in one text. "held unsafeStorage ok" means that the inspection gave held,
        // the first exclusive lock unsafeStorage and the creating one ok.
        const char* expected;  // inspection, exclusive, exclusive allowed to create
        bool strangers = false;  // the lock file is handed to another user (needs root)
    };
    const std::string lock = "/admission.lock";
    const Case cases[] = {
        {"empty", [&](auto&, const std::string& root) { makeFile(root + lock); }, "ok ok ok"},
        {"one byte", [&](auto&, const std::string& root) { makeFile(root + lock, 0600, "x"); }, "held held held"},
        {"mode 0644", [&](auto&, const std::string& root) { makeFile(root + lock, 0644); },
         "unsafeStorage unsafeStorage unsafeStorage"},
        {"a second hard link",
         [&](const JournalFixture& f, const std::string& root) {
             // The same file as in the accepted first case; only its second name can make the
             // outcome differ.
             makeFile(root + lock);
             ::link((root + lock).c_str(), (f.home() + "/lock-link").c_str());
         },
         "unsafeStorage unsafeStorage unsafeStorage"},
        {"a link to an empty file",
         [&](const JournalFixture& f, const std::string& root) {
             // The two forms answer differently here: the inspection reports held, the exclusive
             // lock unsafeStorage.
             makeFile(f.home() + "/elsewhere");
             ::symlink((f.home() + "/elsewhere").c_str(), (root + lock).c_str());
         },
         "held unsafeStorage unsafeStorage"},
        {"a folder", [&](auto&, const std::string& root) { makeFolder(root + lock); },
         "unsafeStorage unsafeStorage unsafeStorage"},
        {"another user's",
         [&](const JournalFixture&, const std::string& root) {
             makeFile(root + lock);
         },
         // Unreadable to the user: an inspection cannot open it at all.
         "held unsafeStorage unsafeStorage", true},
        // Never made beside something else: that root was not left by the journal.
        {"missing from a root with a pointer", [&](auto&, const std::string& root) { makeFile(root + "/active.json"); },
         "held unsafeStorage held"},
        {"missing from an empty root", [](auto&, const std::string&) {}, "held unsafeStorage ok"},
    };
    for (const Case& c : cases) {
        if (JournalFixture::passesOver(c.strangers, c.what))
            continue;
        SCOPED_TRACE(c.what);
        // A new fixture for each case, because the last lock may create the file and so change the
        // root for whatever came next.
        const JournalFixture fixture;
        const std::string root = test::layOutLevels(fixture.home());
        c.arrange(fixture, root);
        fixture.giveBack();
        // Done after giveBack, so the lock file enters the run with the stranger as its owner
        // whatever the earlier calls did to it.
        if (c.strangers)
            fixture.chown(root + lock, JournalFixture::strangerUser);
        const auto outcome = fixture.run([&] {
            const Journal journal(fixture.state());
            // The walk has to succeed even in the cases with a bad lock file: judging that file is
            // left to the lock.
            auto walked = journal.walkRoot(false, false);
            if (!walked || !*walked)
                return std::string("walk failed");
            const Journal::Chain& chain = **walked;
            // In this order: only the last may make the file.
            std::string out = outcomeName(LocalGatewayLaunchJournalLock::withInspectionLock(chain, emptyBody));
            out += " " + outcomeName(LocalGatewayLaunchJournalLock::withLock(journal, chain, false, emptyBody));
            // In the empty root this is the call that succeeds. Had it run first, the lock file
            // would exist and the other two would find what the "empty" case gives them.
            out += " " + outcomeName(LocalGatewayLaunchJournalLock::withLock(journal, chain, true, emptyBody));
            return out;
        });
        EXPECT_EQ(outcome.output, c.expected);
    }

    // What the empty root got.
    const JournalFixture fixture;
    const std::string root = test::layOutLevels(fixture.home());
    fixture.giveBack();
    const auto made = fixture.run([&] {
        const Journal journal(fixture.state());
        auto walked = journal.walkRoot(false, false);
        return walked && *walked
            ? outcomeName(LocalGatewayLaunchJournalLock::withLock(journal, **walked, true, emptyBody))
            : "walk failed";
    });
    // Stops the test on failure, since the listing below means nothing unless the lock was taken.
    ASSERT_EQ(made.output, "ok");
    // The listing must hold this one entry, so making the lock file may leave nothing else beside
    // it, and the file must be empty, mode 0600 and owned by the user.
    EXPECT_EQ(test::listTree(root, false),
              std::vector<std::string>{"admission.lock f0600 uid" + std::to_string(fixture.user()) + " size0"});
}

TEST(JournalLock, BodyResultPassesThroughAndTheLockIsReleased)
{
    const JournalFixture fixture;
    const auto outcome = fixture.run([&] {
        const Journal journal(fixture.state());
        if (!journal.prepare())
            return std::string("prepare failed");
        auto walked = journal.walkRoot(false, false);
        if (!walked || !*walked)
            return std::string("walk failed");
        const Journal::Chain& chain = **walked;
        // The body returns an int here, not Done: the lock hands on whatever result type its body
        // has.
        const auto value
            = LocalGatewayLaunchJournalLock::withLock(journal, chain, false, [] { return Journal::Result<int>{7}; });
        const auto refused = LocalGatewayLaunchJournalLock::withLock(journal, chain, false, [] {
            return Journal::Result<int>{Unexpected{Journal::Failure::conflict}};
        });
        // The lock itself can answer held too. The inspection at the end of the text gives ok on
        // the same root, so this held must be the body's.
        const auto inspected = LocalGatewayLaunchJournalLock::withInspectionLock(chain, [] {
            return Journal::Result<int>{Unexpected{Journal::Failure::held}};
        });
        // Each lock above was a separate open of the file: a lock still held would make these busy.
        return (value ? std::to_string(*value) : outcomeName(value)) + " " + outcomeName(refused) + " "
            + outcomeName(inspected) + " "
            + outcomeName(LocalGatewayLaunchJournalLock::withLock(journal, chain, false, emptyBody)) + " "
            + outcomeName(LocalGatewayLaunchJournalLock::withInspectionLock(chain, emptyBody));
    });
    EXPECT_EQ(outcome.output, "7 conflict held ok ok");
}

// The body reports success in each case, so the expected failure can only come from a check made
// after it, and that failure replaces the body's result.
TEST(JournalLock, ChangesDuringTheBodyAreReportedAfterIt)
{
    struct Case {
        const char* what;
        std::function<void(const std::string& home)> change;
        const char* expected;
    };
    // Must spell out the same folders that the journal makes below home, as the edits below reach
    // the lock file through this path.
    const auto root = [](const std::string& home) { return home + "/.tessary/vantra/companion/launch/v1"; };
    // The last row leaves the lock file alone and changes a folder three levels above the root, so
    // the check after the body has to cover the chain as well as the file.
    const Case cases[] = {
        {"a byte written into the lock file",
         [&](const std::string& home) {
             // The file grows from 0 to 1 byte and gets the same outcome as the one-byte file that
             // was there before locking.
             const int fd = ::open((root(home) + "/admission.lock").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
             write_all(fd, "x", 1);
             ::close(fd);
         },
         "held"},
        {"the lock file replaced by another empty one",
         [&](const std::string& home) {
             ::rename((root(home) + "/admission.lock").c_str(), (home + "/old.lock").c_str());
             // The new file would be accepted on its own. It is refused because it is not the file
             // that was locked, which lives on as old.lock.
             makeFile(root(home) + "/admission.lock");
         },
         "unsafeStorage"},
        {"vantra loosened", [](const std::string& home) { ::chmod((home + "/.tessary/vantra").c_str(), 0750); },
         "unsafeStorage"},
    };
    for (const Case& c : cases) {
        for (const LockForm form : {LockForm::exclusive, LockForm::inspection}) {
            SCOPED_TRACE(testing::Message() << c.what << ", form " << int(form));
            // Each change spoils the folder for good, so each form starts from its own.
            const JournalFixture fixture;
            const auto outcome = fixture.run([&] {
                const Journal journal(fixture.state());
                if (!journal.prepare())
                    return std::string("prepare failed");
                return underLock(journal, form, [&] {
                    c.change(fixture.home());
                    return emptyBody();
                });
            });
            EXPECT_EQ(outcome.output, c.expected);
        }
    }
}

TEST(JournalLock, OnlyTheExclusiveFormFlushes)
{
    const JournalFixture fixture;
    const auto outcome = fixture.run([&] {
        // Prepared through a separate Journal without the counting hook, so the flushes of
        // preparation do not enter the count.
        if (!Journal(fixture.state()).prepare())
            return std::string("prepare failed");
        int flushes = 0;
        bool failing = false;
        const Journal journal(fixture.state(), [](const Journal::Checkpoint&) { return emptyBody(); }, [&](int fd) {
            ++flushes;
            // While `failing` is set the flush reports an error without touching the file;
            // otherwise it is a real fsync.
            return failing ? -1 : ::fsync(fd);
        });
        std::string exclusive = underLock(journal, LockForm::exclusive, emptyBody);
        exclusive += "/" + std::to_string(flushes);
        // Switched on before the inspection, which must still give ok with a count of 0: it
        // neither flushes nor depends on flushing.
        failing = true;
        flushes = 0;
        std::string inspection = underLock(journal, LockForm::inspection, emptyBody);
        inspection += "/" + std::to_string(flushes);
        // The hook still fails here, so the exclusive lock must report unavailable although its
        // body would succeed.
        const std::string failed = underLock(journal, LockForm::exclusive, emptyBody);
        return exclusive + " " + inspection + " " + failed;
    });
    // The lock file and the root, on every exclusive lock; never for an inspection.
    EXPECT_EQ(outcome.output, "ok/2 ok/0 unavailable");
}

} // namespace
} // namespace pelorin
