#include "JournalFixture.h"
#include "JournalLaunchPaths.h"
#include "JournalTree.h"
#include "TransferJournalSamples.h"

#include "base/FdIo.h"
#include "companion/agent/LocalGatewayLaunchOwnerLive.h"
#include "companion/agent/LocalOwnerRotation.h"
#include "base/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pelorin {
namespace transfer_inspection_test {

using test::activeBytesOf;
using test::JournalFixture;
using test::makeFile;
using test::makeFolder;
using test::outcomeName;
using test::placeFile;
using test::TransferJournal;
using test::TransferPaths;
using Step = TransferJournal::Step;
using Intent = TransferJournal::Intent;

// A state in a few words: the case and, for a live operation, what its inspection holds.
std::string summary(const TransferJournal::Result<TransferJournal::State>& state)
{
    if (!state)
        return std::string(failureName(state.error()));
    std::string out(rawValue(state->which));
    if (!state->inspection)
        return out;
    const auto& inspection = *state->inspection;
    out += " " + std::string(rawValue(inspection.intent.kind))
        + (inspection.intentPublished ? " published" : " unpublished");
    out += " receipts[";
    for (const auto& [step, receipt] : inspection.receipts)
        out += (out.ends_with("[") ? "" : ",") + std::string(rawValue(step));
    out += "] pending[";
    for (const Step step : inspection.pending)
        out += (out.ends_with("[") ? "" : ",") + std::string(rawValue(step));
    return out + "]";
}

// ".tessary" as the user's other programs would have made it; the journal never makes it.
void makeSharedAncestor(const JournalFixture& fixture) { makeFolder(fixture.home() + "/.tessary"); }

// A journal taken through the real writers up to `steps` of `intent`, for trees to start from.
std::string journalUpTo(const JournalFixture& fixture, const Intent& intent, const std::vector<Step>& steps)
{
    if (const std::string made = test::prepareTransferJournal(fixture.home()); made != "ok")
        return "prepare " + made;
    return test::admitAndRecord(TransferJournal(fixture.state()), intent, steps);
}

std::string receiptBytes(const Intent& intent, Step step)
{
    return TransferJournal::encode(test::receiptFor(intent, step)).value();
}

// One tree laid out in a fresh home, and how the journal reads it.
struct TreeCase {
    const char* what;
    std::function<std::string(const JournalFixture&, const TransferPaths&)> arrange;  // "" when laid out
    const char* expected;
};

TEST(TransferJournalInspection, FixtureTreesAreClassifiedWithoutAnythingChanged)
{
    const auto intent = test::transferIntent(JournalFixture().user());
    const auto restore = test::restoreIntent(JournalFixture().user());
    const std::string id = intent.operationID.upperText();
    const auto upTo = [&](std::vector<Step> steps, std::function<void(const TransferPaths&)> then = {}) {
        return [=](const JournalFixture& f, const TransferPaths& p) {
            const std::string made = journalUpTo(f, intent, steps);
            if (made.empty() && then)
                then(p);
            return made;
        };
    };
    const auto admittedOnly = [&](std::function<void(const TransferPaths&)> then) {
        return [=](const JournalFixture& f, const TransferPaths& p) {
            makeSharedAncestor(f);
            if (auto made = TransferJournal(f.state()).prepare(); !made)
                return "prepare " + outcomeName(made);
            then(p);
            return std::string();
        };
    };
    const std::vector<TreeCase> cases{
        {"no .tessary", [](const JournalFixture&, const TransferPaths&) { return std::string(); }, "missing"},
        {"no transfer level", [](const JournalFixture& f, const TransferPaths&) {
             makeFolder(f.home() + "/.tessary");
             makeFolder(f.home() + "/.tessary/vantra");
             makeFolder(f.home() + "/.tessary/vantra/companion");
             return std::string();
         }, "missing"},
        {"prepared", admittedOnly([](const TransferPaths&) {}), "pristine"},
        {"admitted", upTo({}), "active transfer published receipts[] pending[]"},
        {"prepared to restart", upTo({Step::disabled, Step::prepared}),
         "active transfer published receipts[disabled,prepared] pending[]"},
        {"a restore admitted", [&](const JournalFixture& f, const TransferPaths&) {
             return journalUpTo(f, restore, {Step::prepared});
         }, "active restore published receipts[prepared] pending[]"},
        {"an empty pending receipt", upTo({}, [](const TransferPaths& p) {
             placeFile(p.operation + "/.disabled.json.pending", "");
         }), "active transfer published receipts[] pending[disabled]"},
        {"a complete pending receipt", upTo({Step::disabled}, [&](const TransferPaths& p) {
             placeFile(p.operation + "/.prepared.json.pending", receiptBytes(intent, Step::prepared));
         }), "active transfer published receipts[disabled,prepared] pending[prepared]"},
        {"a torn pending receipt", upTo({Step::disabled}, [&](const TransferPaths& p) {
             placeFile(p.operation + "/.prepared.json.pending", receiptBytes(intent, Step::prepared).substr(0, 40));
         }), "held"},
        {"only a complete pending active record", admittedOnly([&](const TransferPaths& p) {
             placeFile(p.root + "/.active.json.pending", activeBytesOf(intent));
         }), "active transfer unpublished receipts[] pending[]"},
        {"only a torn pending active record", admittedOnly([&](const TransferPaths& p) {
             placeFile(p.root + "/.active.json.pending", activeBytesOf(intent).substr(0, 30));
         }), "pristine"},
        {"the active record and its pending copy", upTo({}, [&](const TransferPaths& p) {
             placeFile(p.root + "/.active.json.pending", activeBytesOf(intent));
         }), "held"},
        {"the directory without its intent", admittedOnly([&](const TransferPaths& p) {
             placeFile(p.root + "/active.json", activeBytesOf(intent));
             makeFolder(p.operation);
         }), "active transfer unpublished receipts[] pending[]"},
        {"a torn pending intent", admittedOnly([&](const TransferPaths& p) {
             placeFile(p.root + "/active.json", activeBytesOf(intent));
             makeFolder(p.operation);
             placeFile(p.operation + "/.intent.json.pending", TransferJournal::encode(intent)->substr(0, 100));
         }), "active transfer unpublished receipts[] pending[]"},
        {"a pending intent of other bytes", admittedOnly([&](const TransferPaths& p) {
             placeFile(p.root + "/active.json", activeBytesOf(intent));
             makeFolder(p.operation);
             placeFile(p.operation + "/.intent.json.pending", "{\"schema\":2}");
         }), "held"},
        {"a receipt without its intent", admittedOnly([&](const TransferPaths& p) {
             placeFile(p.root + "/active.json", activeBytesOf(intent));
             makeFolder(p.operation);
             placeFile(p.operation + "/disabled.json", receiptBytes(intent, Step::disabled));
         }), "held"},
        {"a pending intent beside the intent", upTo({}, [&](const TransferPaths& p) {
             placeFile(p.operation + "/.intent.json.pending", *TransferJournal::encode(intent));
         }), "held"},
        {"being archived", upTo({Step::disabled, Step::cancelled}, [&](const TransferPaths& p) {
             makeFolder(p.root + "/archive");
             ::rename(p.operation.c_str(), p.archived.c_str());
         }), "archiving transfer published receipts[disabled,cancelled] pending[]"},
        {"archived under another intent", upTo({Step::disabled, Step::cancelled}, [&](const TransferPaths& p) {
             makeFolder(p.root + "/archive");
             ::rename(p.operation.c_str(), p.archived.c_str());
             auto other = intent;
             other.plist.size += 1;
             ::unlink((p.archived + "/intent.json").c_str());
             placeFile(p.archived + "/intent.json", *TransferJournal::encode(other));
         }), "held"},
        {"live and archived at once", upTo({}, [&](const TransferPaths& p) {
             makeFolder(p.root + "/archive");
             makeFolder(p.archived);
             placeFile(p.archived + "/intent.json", *TransferJournal::encode(intent));
         }), "held"},
        {"another operation's directory beside it", upTo({}, [&](const TransferPaths& p) {
             makeFolder(p.operations + "/00112233-4455-4677-8899-AABBCCDDEEFF");
         }), "held"},
        {"a directory in operations without an active record", admittedOnly([&](const TransferPaths& p) {
             makeFolder(p.operation);
         }), "held"},
        {"a receipt of another step under its name", upTo({Step::disabled, Step::prepared}, [&](const TransferPaths& p) {
             placeFile(p.operation + "/finished.json", receiptBytes(intent, Step::prepared));
         }), "held"},
        {"a receipt with an extra space", upTo({}, [&](const TransferPaths& p) {
             placeFile(p.operation + "/disabled.json", receiptBytes(intent, Step::disabled).insert(1, " "));
         }), "held"},
        {"a receipt of another intent", upTo({}, [&](const TransferPaths& p) {
             auto other = intent;
             other.auditSessionID += 1;
             placeFile(p.operation + "/disabled.json", receiptBytes(other, Step::disabled));
         }), "held"},
        {"a receipt of the wrong shape", upTo({}, [&](const TransferPaths& p) {
             auto receipt = test::receiptFor(intent, Step::disabled);
             receipt.serviceLoaded = true;
             placeFile(p.operation + "/disabled.json", *TransferJournal::encode(receipt));
         }), "held"},
        {"a receipt and its pending copy", upTo({Step::disabled}, [&](const TransferPaths& p) {
             placeFile(p.operation + "/.disabled.json.pending", receiptBytes(intent, Step::disabled));
         }), "held"},
        {"an unknown name", upTo({}, [&](const TransferPaths& p) { placeFile(p.operation + "/notes.txt", ""); }),
         "held"},
        {"25 entries", upTo({}, [&](const TransferPaths& p) {
             for (int n = 0; n < 24; ++n)
                 makeFolder(p.operation + "/extra-" + std::to_string(n));
         }), "held"},
        {"a receipt readable by others", upTo({Step::disabled}, [&](const TransferPaths& p) {
             ::chmod((p.operation + "/disabled.json").c_str(), 0644);
         }), "unsafeStorage"},
        {"an operation directory open to others", upTo({}, [&](const TransferPaths& p) {
             ::chmod(p.operation.c_str(), 0755);
         }), "unsafeStorage"},
        {"operations as a link", admittedOnly([&](const TransferPaths& p) {
             ::rename(p.operations.c_str(), (p.root + "/elsewhere").c_str());
             ::symlink("elsewhere", p.operations.c_str());
         }), "unsafeStorage"},
        {"no operations", admittedOnly([&](const TransferPaths& p) { ::rmdir(p.operations.c_str()); }),
         "unsafeStorage"},
        {"no lock file", admittedOnly([&](const TransferPaths& p) { ::unlink((p.root + "/admission.lock").c_str()); }),
         "held"},
        {"a lock file with content", admittedOnly([&](const TransferPaths& p) {
             ::unlink((p.root + "/admission.lock").c_str());
             placeFile(p.root + "/admission.lock", "x");
         }), "held"},
        {"companion open to others", admittedOnly([&](const TransferPaths& p) {
             ::chmod(std::filesystem::path(p.root).parent_path().parent_path().c_str(), 0755);
         }), "unsafeStorage"},
    };
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const JournalFixture fixture;
        const auto paths = test::transferPaths(fixture.home(), intent);
        const auto out = fixture.run([&] {
            if (const std::string failed = c.arrange(fixture, paths); !failed.empty())
                return "arrange: " + failed;
            const auto before = test::listTree(fixture.home());
            const std::string found = summary(TransferJournal(fixture.state()).inspect());
            return found + (test::listTree(fixture.home()) == before ? "" : " (changed)");
        });
        ASSERT_TRUE(out.returned()) << out.output;
        EXPECT_EQ(out.output, c.expected);
    }
}

// What the journal's answers are after an operation ended one way or another.
TEST(TransferJournalInspection, NativeLaunchesWaitForLiveOperationsAndAFinishedRestore)
{
    const std::uint32_t user = JournalFixture().user();
    const auto transfer = test::transferIntent(user);
    const auto restore = test::restoreIntent(user);
    using Run = std::function<std::string(const TransferJournal&)>;
    const auto ended = [](const Intent& intent, bool cancelled) {
        return [=](const TransferJournal& journal) {
            for (const Step step : test::stepsOf(intent, cancelled))
                if (auto recorded = journal.record(test::receiptFor(intent, step), intent); !recorded)
                    return "record " + outcomeName(recorded);
            return outcomeName(journal.archive(intent, !cancelled));
        };
    };
    const auto admitted = [](const Intent& intent) {
        return [=](const TransferJournal& journal) { return outcomeName(journal.admit(intent)); };
    };
    const auto inOrder = [](std::vector<Run> runs) {
        return [=](const TransferJournal& journal) {
            std::string out;
            for (const Run& run : runs)
                out += (out.empty() ? "" : ",") + run(journal);
            return out;
        };
    };
    const auto archiving = [&](const TransferJournal& journal) {
        auto stopping = journal;
        stopping.checkpoint = [](const TransferJournal::Checkpoint& c) -> TransferJournal::Result<TransferJournal::Done> {
            if (c.kind == TransferJournal::Checkpoint::Kind::archiveRenamed)
                return Unexpected{LocalGatewayJournalFailure::unavailable};
            return TransferJournal::Done{};
        };
        for (const Step step : test::stepsOf(transfer, true))
            (void)journal.record(test::receiptFor(transfer, step), transfer);
        return outcomeName(stopping.archive(transfer, false));
    };

    const std::pair<const char*, std::pair<Run, const char*>> cases[] = {
        {"an empty journal", {[](const TransferJournal&) { return std::string("-"); }, "pristine blocks=false latest=-"}},
        {"a live transfer", {admitted(transfer), "active blocks=true latest=-"}},
        {"a live restore", {admitted(restore), "active blocks=true latest=-"}},
        {"a transfer being archived", {inOrder({admitted(transfer), archiving}), "archiving blocks=true latest=-"}},
        {"a cancelled transfer",
         {inOrder({admitted(transfer), ended(transfer, true)}), "pristine blocks=false latest=transfer:false"}},
        {"a finished transfer",
         {inOrder({admitted(transfer), ended(transfer, false)}), "pristine blocks=false latest=transfer:true"}},
        {"a finished restore",
         {inOrder({admitted(transfer), ended(transfer, false), admitted(restore), ended(restore, false)}),
          "pristine blocks=true latest=restore:true"}},
    };
    for (const auto& [what, c] : cases) {
        SCOPED_TRACE(what);
        const auto& [run, expected] = c;
        const JournalFixture fixture;
        const auto out = fixture.run([&] {
            makeSharedAncestor(fixture);
            const TransferJournal journal(fixture.state());
            if (auto made = journal.prepare(); !made)
                return "prepare " + outcomeName(made);
            const std::string ran = run(journal);
            const auto state = journal.inspect();
            const auto blocks = journal.blocksNativeLaunch();
            const auto latest = journal.latest();
            std::string found = std::string(state ? rawValue(state->which) : failureName(state.error()));
            found += " blocks=" + (blocks ? std::string(*blocks ? "true" : "false") : outcomeName(blocks));
            found += " latest=";
            if (!latest)
                found += outcomeName(latest);
            else if (!*latest)
                found += "-";
            else
                found += std::string(rawValue((*latest)->kind)) + ":" + ((*latest)->finished ? "true" : "false");
            return found + " (" + ran + ")";
        });
        ASSERT_TRUE(out.returned()) << out.output;
        EXPECT_EQ(out.output.substr(0, out.output.find(" (")), expected) << out.output;
    }

    // No journal at all, and a journal it cannot read.
    const JournalFixture fixture;
    const auto out = fixture.run([&] {
        const TransferJournal journal(fixture.state());
        const auto missing = journal.blocksNativeLaunch();
        std::string report = "missing " + outcomeName(missing) + "=" + (missing && !*missing ? "false" : "true");
        makeSharedAncestor(fixture);
        (void)journal.prepare();
        (void)journal.admit(transfer);
        placeFile(test::transferPaths(fixture.home(), transfer).root + "/.active.json.pending", activeBytesOf(transfer));
        report += ", held " + outcomeName(journal.blocksNativeLaunch());
        return report;
    });
    EXPECT_EQ(out.output, "missing ok=false, held held");
}

// The launch owner's gate and the rotation's check as the shipped agent builds them.
TEST(TransferJournalInspection, TheShippedGatesFollowTheJournal)
{
    const std::uint32_t user = JournalFixture().user();
    const auto transfer = test::transferIntent(user);
    const auto restore = test::restoreIntent(user);
    const auto finish = [](const TransferJournal& journal, const Intent& intent) {
        for (const Step step : test::stepsOf(intent))
            (void)journal.record(test::receiptFor(intent, step), intent);
        (void)journal.archive(intent, true);
    };
    using Arrange = std::function<void(const TransferJournal&, const TransferPaths&)>;
    const std::pair<const char*, Arrange> cases[] = {
        {"no journal", {}},
        {"an empty journal", [](const TransferJournal& j, const TransferPaths&) { (void)j.prepare(); }},
        {"a live transfer", [&](const TransferJournal& j, const TransferPaths&) {
             (void)j.prepare();
             (void)j.admit(transfer);
         }},
        {"a finished transfer", [&](const TransferJournal& j, const TransferPaths&) {
             (void)j.prepare();
             (void)j.admit(transfer);
             finish(j, transfer);
         }},
        {"a finished restore", [&](const TransferJournal& j, const TransferPaths&) {
             (void)j.prepare();
             (void)j.admit(transfer);
             finish(j, transfer);
             (void)j.admit(restore);
             finish(j, restore);
         }},
        {"a journal it cannot read", [&](const TransferJournal& j, const TransferPaths& p) {
             (void)j.prepare();
             ::unlink((p.root + "/admission.lock").c_str());
         }},
    };
    std::string report;
    for (const auto& [what, arrange] : cases) {
        const JournalFixture fixture;
        const auto out = fixture.run([&] {
            if (arrange) {
                makeSharedAncestor(fixture);
                arrange(TransferJournal(fixture.state()), test::transferPaths(fixture.home(), transfer));
            }
            const auto gate = LocalGatewayLaunchOwnerLive::dependencies(fixture.state(), {}).nativeLaunch;
            const auto blocked = gate.blocksNativeLaunch();
            std::string line = "launch ";
            if (blocked)
                line += *blocked ? "held back" : "free";
            else if (const auto* failure = std::get_if<LocalGatewayJournalFailure>(&blocked.error()))
                line += failureName(*failure);
            const auto rotation = LocalOwnerRotation::Dependencies::live(fixture.state(), [] { return true; });
            const auto free = rotation.requireNoPendingTransfer();
            line += ", rotation ";
            if (free)
                line += "free";
            else if (const auto* refusal = std::get_if<CompanionFailure>(&free.error()))
                line += std::string(wireName(*refusal));
            else if (const auto* failure = std::get_if<LocalGatewayJournalFailure>(&free.error()))
                line += failureName(*failure);
            return line;
        });
        report += std::string(what) + ": " + out.output + "\n";
    }
    EXPECT_EQ(report,
              "no journal: launch free, rotation free\n"
              "an empty journal: launch free, rotation free\n"
              "a live transfer: launch held back, rotation responseUnconfirmed\n"
              "a finished transfer: launch free, rotation free\n"
              "a finished restore: launch held back, rotation responseUnconfirmed\n"
              "a journal it cannot read: launch held, rotation held\n");
}

TEST(TransferJournalInspection, TheWalkNeverMakesTheSharedAncestorAndChecksEachLevel)
{
    const JournalFixture fixture;
    const auto out = fixture.run([&] {
        const auto home = [&](const std::string& path) {
            return TransferJournal(LocalGatewayState{path});
        };
        std::string report;
        // Without ".tessary" every reader answers as for an empty journal, and nothing is made.
        const TransferJournal journal(fixture.state());
        report += "readers " + summary(journal.inspect());
        report += " " + outcomeName(journal.latest());
        report += " " + outcomeName(journal.generations());
        report += " " + outcomeName(journal.archived(Uuid{}));
        report += ", prepare " + outcomeName(journal.prepare());
        report += std::filesystem::exists(fixture.home() + "/.tessary") ? " made .tessary\n" : "\n";

        for (const char* spelling : {"/", "//", "/tessary-home//x", "relative"})
            report += std::string(spelling) + " " + outcomeName(home(spelling).inspect()) + "\n";
        report += "trailing slash " + outcomeName(home(fixture.home() + "/").inspect()) + "\n";

        makeFolder(fixture.home() + "/.tessary");
        report += "first use " + outcomeName(journal.prepare());
        report += " " + summary(journal.inspect()) + "\n";
        const std::string companion = fixture.home() + "/.tessary/vantra/companion";
        const std::pair<std::string, mode_t> modes[] = {
            {fixture.home() + "/.tessary", 0755},
            {fixture.home() + "/.tessary", 0775},
            {companion, 0755},
            {companion + "/transfer", 0700},
        };
        for (const auto& [path, mode] : modes) {
            ::chmod(path.c_str(), mode);
            report += path.substr(fixture.home().size()) + " " + test::octal(mode) + " " + summary(journal.inspect())
                + "\n";
            ::chmod(path.c_str(), 0700);
        }
        return report;
    });
    ASSERT_TRUE(out.returned()) << out.output;
    EXPECT_EQ(out.output,
              "readers missing ok ok ok, prepare unsafeStorage\n"
              "/ unsafeStorage\n"
              "// unsafeStorage\n"
              "/tessary-home//x unsafeStorage\n"
              "relative unsafeStorage\n"
              "trailing slash unsafeStorage\n"
              "first use ok pristine\n"
              "/.tessary 0755 pristine\n"
              "/.tessary 0775 unsafeStorage\n"
              "/.tessary/vantra/companion 0755 unsafeStorage\n"
              "/.tessary/vantra/companion/transfer 0700 pristine\n");
}

TEST(TransferJournalInspection, ASecondProcessIsBusyAtOnceForEveryCall)
{
    const JournalFixture fixture;
    const auto intent = test::transferIntent(fixture.user());
    const auto paths = test::transferPaths(fixture.home(), intent);
    const auto out = fixture.run([&] {
        const std::string made = journalUpTo(fixture, intent, {Step::disabled});
        if (!made.empty())
            return made;
        const TransferJournal journal(fixture.state());
        const auto walked = journal.walkRoot(false, false);
        if (!walked || !*walked)
            return std::string("walk failed");
        const auto before = test::listTree(fixture.home());
        std::string meanwhile;
        const auto held = journal.withLock(**walked, false, [&]() -> TransferJournal::Result<TransferJournal::Done> {
            meanwhile = JournalFixture::inSecondProcess([&] {
                const std::pair<const char*, std::function<std::string()>> calls[] = {
                    {"inspect", [&] { return outcomeName(journal.inspect()); }},
                    {"latest", [&] { return outcomeName(journal.latest()); }},
                    {"archived", [&] { return outcomeName(journal.archived(intent.operationID)); }},
                    {"generations", [&] { return outcomeName(journal.generations()); }},
                    {"blocksNativeLaunch", [&] { return outcomeName(journal.blocksNativeLaunch()); }},
                    {"prepare", [&] { return outcomeName(journal.prepare()); }},
                    {"admit", [&] { return outcomeName(journal.admit(intent)); }},
                    {"record", [&] {
                         return outcomeName(journal.record(test::receiptFor(intent, Step::prepared), intent));
                     }},
                    {"settle", [&] { return outcomeName(journal.settle(intent)); }},
                    {"archive", [&] { return outcomeName(journal.archive(intent, false)); }},
                    {"openGeneration", [&] { return outcomeName(journal.openGeneration(intent.operationID)); }},
                };
                std::string report;
                for (const auto& [name, call] : calls)
                    report += std::string(name) + "=" + call() + " ";
                return report;
            });
            return TransferJournal::Done{};
        });
        const std::string after = JournalFixture::inSecondProcess([&] { return summary(journal.inspect()); });
        return outcomeName(held) + "\n" + meanwhile + "\n" + after
            + (test::listTree(fixture.home()) == before ? "" : " (changed)");
    });
    ASSERT_TRUE(out.returned()) << out.output;
    EXPECT_EQ(out.output,
              "ok\n"
              "inspect=busy latest=busy archived=busy generations=busy blocksNativeLaunch=busy prepare=busy "
              "admit=busy record=busy settle=busy archive=busy openGeneration=busy \n"
              "active transfer published receipts[disabled] pending[]");
}

TEST(TransferJournalInspection, GenerationsLatestAndTheArchive)
{
    const JournalFixture fixture;
    const auto intent = test::transferIntent(fixture.user());
    const auto paths = test::transferPaths(fixture.home(), intent);
    const auto out = fixture.run([&] {
        std::string report;
        const std::string made = journalUpTo(fixture, intent, test::stepsOf(intent, true));
        if (!made.empty())
            return made;
        const TransferJournal journal(fixture.state());
        const auto before = journal.archived(intent.operationID);
        report += "archived before " + outcomeName(before) + (before && *before ? " found" : " none");
        report += ", archive " + outcomeName(journal.archive(intent, false));
        const auto archived = journal.archived(intent.operationID);
        report += ", archived after " + std::string(archived && *archived ? "found" : "none");
        report += (archived && *archived && (*archived)->receipts.size() == 3 && (*archived)->intent == intent)
            ? " whole\n"
            : " partial\n";

        const std::string generations = paths.root + "/generations";
        makeFolder(generations);
        const std::string kept[] = {"0A000000-0000-4000-8000-000000000000", "FF000000-0000-4000-8000-000000000000",
                                    "1B000000-0000-4000-8000-000000000000"};
        for (const std::string& name : kept) {
            makeFolder(generations + "/" + name);
            placeFile(generations + "/" + name + "/manifest.json", "{}");
        }
        makeFolder(generations + "/2c000000-0000-4000-8000-000000000000");  // lower case
        placeFile(generations + "/2c000000-0000-4000-8000-000000000000/manifest.json", "{}");
        makeFolder(generations + "/3D000000-0000-4000-8000-000000000000");  // staged, not complete
        makeFolder(generations + "/.4E000000-0000-4000-8000-000000000000.staging");
        placeFile(generations + "/notes", "");
        const auto listed = journal.generations();
        report += "generations " + outcomeName(listed);
        if (listed)
            for (const Uuid& generation : *listed)
                report += " " + generation.upperText().substr(0, 2);
        for (int n = 0; n < 250; ++n)
            makeFolder(generations + "/extra-" + std::to_string(n));
        report += ", at 257 entries " + outcomeName(journal.generations()) + "\n";

        const std::string latest = paths.root + "/latest.json";
        const std::string bytes = test::bytesAt(latest);
        const auto latestNow = journal.latest();
        report += "latest " + outcomeName(latestNow)
            + ((latestNow && *latestNow && (*latestNow)->operationID == intent.operationID) ? " this" : " other");
        ::unlink(latest.c_str());
        placeFile(latest, bytes.substr(0, bytes.size() - 1) + " }");
        report += ", spaced " + outcomeName(journal.latest());
        ::unlink(latest.c_str());
        placeFile(latest, TransferJournal::encode(TransferJournal::Latest{2, intent.operationID, {}, false}).value());
        report += ", schema 2 " + outcomeName(journal.latest());
        return report;
    });
    ASSERT_TRUE(out.returned()) << out.output;
    EXPECT_EQ(out.output,
              "archived before ok none, archive ok, archived after found whole\n"
              "generations ok 0A 1B FF, at 257 entries held\n"
              "latest ok this, spaced held, schema 2 held");
}

// A preparation killed after it made the root but before its lock leaves an empty root: nothing
// was admitted, so it reads as no journal, and the next preparation completes the tree. Anything
// else in a root without its lock is still refused.
TEST(TransferJournalInspection, ARootCutOffBeforeItsLockReadsAsNoJournal)
{
    const JournalFixture fixture;
    const auto transfer = test::transferIntent(fixture.user());
    const auto out = fixture.run([&] {
        makeSharedAncestor(fixture);
        std::string path = fixture.home() + "/.tessary";
        for (const char* level : {"vantra", "companion", "transfer", "v1"})
            makeFolder(path += std::string("/") + level);
        const TransferJournal journal(fixture.state());
        const auto readers = [&] {
            const auto state = journal.inspect();
            const auto latest = journal.latest();
            const auto archived = journal.archived(transfer.operationID);
            const auto generations = journal.generations();
            const auto blocks = journal.blocksNativeLaunch();
            return (state ? std::string(rawValue(state->which)) : outcomeName(state)) + " "
                + (latest ? (*latest ? "latest" : "none") : outcomeName(latest)) + " "
                + (archived ? (*archived ? "archived" : "none") : outcomeName(archived)) + " "
                + (generations ? std::to_string(generations->size()) : outcomeName(generations)) + " "
                + (blocks ? (*blocks ? "blocks" : "free") : outcomeName(blocks));
        };
        std::string report = readers();
        makeFile(path + "/stray");
        report += " | " + readers();
        ::unlink((path + "/stray").c_str());
        report += " | prepare " + outcomeName(journal.prepare());
        return report + " | " + readers();
    });
    EXPECT_EQ(out.output, "missing none none 0 free | held held held held held | prepare ok | pristine none none 0 free");
}

} // namespace transfer_inspection_test
} // namespace pelorin
