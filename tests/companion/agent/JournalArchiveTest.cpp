/*
 * Checks how retired launches are judged and found again. The first test works in memory: it edits
 * a sample launch, encodes its retirement and decodes that against the launch's intent. The second
 * builds archive trees, sound and damaged, below a root of their own and looks launches up through
 * a descriptor of that root. The last goes through a journal object, from before its storage
 * exists to an archive that lacks a retirement, and takes the admission lock in between. In the
 * tables, expected is the text that the decoding or lookup must yield.
 */
#include "JournalFixture.h"
#include "JournalSamples.h"
#include "JournalLaunchFiles.h"

#include "companion/agent/LocalGatewayLaunchJournalRecordSet.h"
#include "companion/agent/LocalGatewayLaunchJournalArchive.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {
namespace journal_archive_test {

using Journal = LocalGatewayLaunchJournal;
using Disposition = Journal::Retirement::Disposition;
using test::canonical;
using test::digestText;
using test::JournalFixture;
using test::SampleLaunch;

// A fixed value will do because the table that uses it reads no files. The edits that write 7 as
// owner or user rely on its being different.
constexpr std::uint32_t tableUser = 501;

// Serves as a boot after the launch's own, so it must differ from the sample's bootID. The first
// table also uses it as an operation ID that is not the sample's.
Uuid laterBoot() { return *Uuid::parse("B00B1E55-0000-4000-8000-00000000000B"); }

// The sample launch retired after the machine restarted: no exit record is needed.
void retireAfterRestart(SampleLaunch& l)
{
    // These fields change together: with bootChange the record may carry no exit digest, and
    // currentBootID must be set and equal the retiring helper's boot. The restart rows of the
    // first table break these rules in turn.
    l.retirement.disposition = Disposition::bootChange;
    l.retirement.exitDigest.reset();
    l.retirement.currentBootID = laterBoot();
    l.retirement.retiringHelper.bootID = laterBoot();
}

// A second launch of the same user that can lie in the archive beside the first. The digests are
// recomputed after the IDs change, because other records cite the intent by its digest.
SampleLaunch otherLaunch(std::uint32_t user)
{
    SampleLaunch other = test::sampleLaunch(user);
    other.intent.operationID = *Uuid::parse("7A7A7A7A-0000-4000-8000-000000000001");
    other.retirement.retirementID = *Uuid::parse("7A7A7A7A-0000-4000-8000-0000000000AA");
    test::recompute(other);
    return other;
}

template <class T>
std::string outcome(const Journal::Result<T>& result)
{
    return result ? std::string("ok") : std::string(failureName(result.error()));
}

// Two kinds of refusal are told apart: bytes that are not a record's canonical form are held,
// while a record that decodes but breaks a rule or disagrees with the intent is a conflict.
TEST(JournalArchive, ARetirementRecordIsCheckedAgainstItsIntent)
{
    // edit changes the record before it is encoded, bytes the encoded text afterwards. The
    // replacements in the text count on exact lengths: "childExit" with its quotes is 11
    // characters, and the first group of the identifier is 8.
    struct Case {
        const char* name;
        std::function<void(SampleLaunch&)> edit;
        std::string_view expected;
        std::function<void(std::string&)> bytes = {};
    };
    const auto ex = [](SampleLaunch& l) -> Journal::Retirement& { return l.retirement; };
    const std::vector<Case> cases = {
        {"after the child's exit", [](SampleLaunch&) {}, "ok"},
        {"after a restart", retireAfterRestart, "ok"},
        {"schema 2", [&](SampleLaunch& l) { ex(l).schema = 2; }, "conflict"},
        {"the zero retirement", [&](SampleLaunch& l) { ex(l).retirementID = Uuid{}; }, "conflict"},
        {"another operation", [&](SampleLaunch& l) { ex(l).operationID = laterBoot(); }, "conflict"},
        {"another intent", [&](SampleLaunch& l) { ex(l).intentDigest = std::string(64, '0'); }, "conflict"},
        {"custody without a directory inode", [&](SampleLaunch& l) { ex(l).custody.directory.inode = 0; },
         "conflict"},
        {"custody without a file inode", [&](SampleLaunch& l) { ex(l).custody.file.inode = 0; }, "conflict"},
        {"custody directory of another user", [&](SampleLaunch& l) { ex(l).custody.directory.owner = 7; },
         "conflict"},
        {"custody file of another user", [&](SampleLaunch& l) { ex(l).custody.file.owner = 7; }, "conflict"},
        {"custody directory 0755", [&](SampleLaunch& l) { ex(l).custody.directory.mode = S_IFDIR | 0755; },
         "conflict"},
        {"custody file 0644", [&](SampleLaunch& l) { ex(l).custody.file.mode = S_IFREG | 0644; }, "conflict"},
        {"custody file not regular", [&](SampleLaunch& l) { ex(l).custody.file.mode = S_IFDIR | 0600; },
         "conflict"},
        {"custody on other devices",
         [&](SampleLaunch& l) {
             // 1ull << 40 does not fit in 32 bits, so the comparison after decoding also shows
             // that a device number comes through whole. The two devices need not be equal.
             ex(l).custody.directory.device = 1ull << 40;
             ex(l).custody.file.device = 7;
         },
         "ok"},
        {"socket schema 2", [&](SampleLaunch& l) { ex(l).socket->schema = 2; }, "conflict"},
        {"socket of another user", [&](SampleLaunch& l) { ex(l).socket->socketIdentity.owner = 7; }, "conflict"},
        {"socket without parents", [&](SampleLaunch& l) { ex(l).socket->parents.clear(); }, "conflict"},
        {"socket at a relative path", [&](SampleLaunch& l) { ex(l).socket->path = "local-gateway.sock"; },
         "conflict"},
        // A launch that never recorded a spawn attempt has no socket, and one that ended without
        // an exit record cites none: the files on disk are compared when the record is written.
        {"no socket beside a child exit", [&](SampleLaunch& l) { ex(l).socket.reset(); }, "ok"},
        {"helper pid 0", [&](SampleLaunch& l) { ex(l).retiringHelper.pid = 0; }, "conflict"},
        {"helper of another user", [&](SampleLaunch& l) { ex(l).retiringHelper.userID = 7; }, "conflict"},
        {"helper of another real user", [&](SampleLaunch& l) { ex(l).retiringHelper.realUserID = 7; }, "conflict"},
        {"helper at a relative path", [&](SampleLaunch& l) { ex(l).retiringHelper.executablePath = "agent"; },
         "conflict"},
        {"exit without its digest", [&](SampleLaunch& l) { ex(l).exitDigest.reset(); }, "ok"},
        {"exit digest in upper case", [&](SampleLaunch& l) { ex(l).exitDigest = std::string(64, 'A'); }, "conflict"},
        {"exit digest of 63 digits", [&](SampleLaunch& l) { ex(l).exitDigest = std::string(63, 'a'); }, "conflict"},
        {"exit digest of 65 digits", [&](SampleLaunch& l) { ex(l).exitDigest = std::string(65, 'a'); }, "conflict"},
        {"exit with a current boot", [&](SampleLaunch& l) { ex(l).currentBootID = l.intent.bootID; }, "conflict"},
        {"exit decided in another boot", [&](SampleLaunch& l) { ex(l).retiringHelper.bootID = laterBoot(); },
         "conflict"},
        {"restart with an exit digest",
         [&](SampleLaunch& l) {
             retireAfterRestart(l);
             // The digest is a correct one, so what is refused is having it at all after a
             // restart.
             ex(l).exitDigest = digestText(l.childExit);
         },
         "conflict"},
        {"restart without the current boot",
         [&](SampleLaunch& l) {
             retireAfterRestart(l);
             ex(l).currentBootID.reset();
         },
         "conflict"},
        {"restart to the zero boot",
         [&](SampleLaunch& l) {
             retireAfterRestart(l);
             // Both boots get the same value, so the rule that they match is kept and the zero ID
             // is what is left to refuse.
             ex(l).currentBootID = ex(l).retiringHelper.bootID = Uuid{};
         },
         "conflict"},
        {"restart into the launch's own boot",
         [&](SampleLaunch& l) {
             retireAfterRestart(l);
             // Both agree here too; a restart has to lead into a boot other than the one in the
             // intent.
             ex(l).currentBootID = ex(l).retiringHelper.bootID = l.intent.bootID;
         },
         "conflict"},
        {"restart seen by a helper of another boot",
         [&](SampleLaunch& l) {
             retireAfterRestart(l);
             // currentBootID stays at the later boot while the helper names the launch's own, so
             // the two disagree.
             ex(l).retiringHelper.bootID = l.intent.bootID;
         },
         "conflict"},
        {"a trailing line break", [](SampleLaunch&) {}, "held", [](std::string& b) { b += "\n"; }},
        {"a lower-case identifier", [](SampleLaunch&) {}, "held",
         [](std::string& b) { b.replace(b.find("9A8B7C6D"), 8, "9a8b7c6d"); }},
        {"an unknown disposition", [](SampleLaunch&) {}, "held",
         [](std::string& b) { b.replace(b.find("\"childExit\""), 11, "\"crashed\""); }},
        {"a null current boot", [](SampleLaunch&) {}, "held",
         [](std::string& b) { b.insert(1, "\"currentBootID\":null,"); }},
    };
    for (const auto& c : cases) {
        // A new sample for each case, so that one case's edits do not reach the next.
        SampleLaunch l = test::sampleLaunch(tableUser);
        c.edit(l);
        std::string bytes = canonical(l.retirement);
        if (c.bytes)
            c.bytes(bytes);
        const auto decoded = LocalGatewayLaunchJournalArchive::decodeRetirement(bytes, l.intent);
        EXPECT_EQ(outcome(decoded), c.expected) << c.name;
        // Success alone is not enough: the decoded record must also equal the one that was
        // encoded.
        if (decoded) {
            EXPECT_EQ(*decoded, l.retirement) << c.name;
        }
    }
}

// archive/<id>/ of a launch below a journal root, the archive made when it is not there yet.
void archiveLaunch(int root, const SampleLaunch& l, std::string_view published = "ILCAPGREX")
{
    // An archive that is already there is used again, so two launches can be put below one root.
    // O_NOFOLLOW keeps a link of that name from being opened in its place.
    UniqueFd archive(::openat(root, "archive", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!archive)
        archive = test::makeDirectory(root, "archive");
    const UniqueFd directory = test::makeDirectory(archive.get(), l.intent.operationID.upperText());
    test::writeLaunch(directory.get(), l, published);
}

// Tells a launch that is absent (none) from one that is there but is not the expected one (found
// another). A failure comes out under its own name.
std::string found(const Journal::Result<std::optional<Journal::Retirement>>& result,
                  const Journal::Retirement& expected)
{
    if (!result)
        return std::string(failureName(result.error()));
    if (!*result)
        return "none";
    return **result == expected ? "found" : "found another";
}

// build may edit the launch as well as write files, and the lookup gets the same edited launch, so
// the result is compared with what was put on disk.
struct LookupCase {
    const char* name;
    std::string_view expected;
    std::function<void(int root, SampleLaunch& l)> build;
    // By default the lookup by the sample's own intent.
    std::function<std::string(int root, const SampleLaunch& l)> lookup = {};
};

// Relative to the journal root, for calls that take a descriptor of that root.
std::string operationPath(const SampleLaunch& l) { return "archive/" + l.intent.operationID.upperText(); }

TEST(JournalArchive, FindsARetiredLaunchByItsOperation)
{
    using test::writeFile;
    // A missing archive or launch folder is none, but a launch that is there and incomplete is
    // held, so damage does not pass for absence.
    const std::vector<LookupCase> cases = {
        {"a retired launch", "found", [](int root, SampleLaunch& l) { archiveLaunch(root, l); }},
        {"a launch retired after a restart", "found",
         [](int root, SampleLaunch& l) {
             retireAfterRestart(l);
             // The launch ended without an exit record, hence the shorter list of files.
             archiveLaunch(root, l, "ILCAX");
         }},
        {"the intent and the retirement together", "found",
         [](int root, SampleLaunch& l) { archiveLaunch(root, l); },
         [](int root, const SampleLaunch& l) -> std::string {
             // Asked by operation ID alone, this lookup returns the intent and the retirement as a
             // pair, so a caller need not have the intent already.
             const auto original = LocalGatewayLaunchJournalArchive::archivedOriginal(root, l.intent.operationID);
             if (!original || !*original)
                 return outcome(original) + " none";
             return (*original)->first == l.intent && (*original)->second == l.retirement ? "found" : "found another";
         }},
        {"no archive", "none", [](int, SampleLaunch&) {}},
        {"an archive without the launch", "none",
         [](int root, SampleLaunch&) { test::makeDirectory(root, "archive"); }},
        {"two retired launches", "found found none",
         [](int root, SampleLaunch& l) {
             archiveLaunch(root, l);
             archiveLaunch(root, otherLaunch(l.intent.userID));
         },
         [](int root, const SampleLaunch& l) {
             const auto other = otherLaunch(l.intent.userID);
             auto third = l.intent;
             // An ID that was not archived, asked for beside two that were: the lookup must not
             // settle for a neighbour.
             third.operationID = *Uuid::parse("7A7A7A7A-0000-4000-8000-000000000003");
             return found(LocalGatewayLaunchJournalArchive::archivedRetirement(root, l.intent), l.retirement) + " "
                 + found(LocalGatewayLaunchJournalArchive::archivedRetirement(root, other.intent), other.retirement)
                 + " " + found(LocalGatewayLaunchJournalArchive::archivedRetirement(root, third), l.retirement);
         }},
        {"a launch directory named in lower case", "none",
         [](int root, SampleLaunch& l) {
             const UniqueFd archive = test::makeDirectory(root, "archive");
             // The lookup goes by the upper-case form of the ID, so a folder under the lower-case
             // form does not count as the launch's.
             const UniqueFd dir = test::makeDirectory(archive.get(), l.intent.operationID.lowerText());
             test::writeLaunch(dir.get(), l, "ILCAPGREX");
         }},
        {"no retirement record", "held", [](int root, SampleLaunch& l) { archiveLaunch(root, l, "ILCAPGRE"); }},
        {"only a pending retirement record", "held",
         [](int root, SampleLaunch& l) {
             archiveLaunch(root, l, "ILCAPGRE");
             const UniqueFd dir = test::openDirectory(root, operationPath(l));
             // The contents are complete and correct, but under the pending name they are not
             // taken for the record.
             writeFile(dir.get(), ".retirement.json.pending", canonical(l.retirement));
         }},
        {"no intent", "held", [](int root, SampleLaunch& l) { archiveLaunch(root, l, "LCAPGREX"); }},
        {"the intent of another operation", "held",
         [](int root, SampleLaunch& l) {
             const UniqueFd archive = test::makeDirectory(root, "archive");
             const UniqueFd dir = test::makeDirectory(archive.get(), l.intent.operationID.upperText());
             // The files agree with one another; what they contradict is the folder's name, which
             // is the first launch's ID.
             test::writeLaunch(dir.get(), otherLaunch(l.intent.userID), "ILCAPGREX");
         }},
        {"an archived intent that differs in one field", "conflict",
         [](int root, SampleLaunch& l) { archiveLaunch(root, l); },
         [](int root, const SampleLaunch& l) {
             auto asked = l.intent;
             // The archive is sound here and the question differs. The answer is conflict rather
             // than none, so the caller learns that the operation was retired with another intent.
             asked.tlsPort = 8444;
             return found(LocalGatewayLaunchJournalArchive::archivedRetirement(root, asked), l.retirement);
         }},
        {"an archived intent that breaks a rule", "invalidIntent",
         [](int root, SampleLaunch& l) {
             l.intent.auditSessionID = 0;
             // The digests are renewed after the edit, so the records still agree and the refusal
             // comes from the intent's own rule.
             test::recompute(l);
             archiveLaunch(root, l);
         }},
        {"a retirement that breaks a rule", "conflict",
         [](int root, SampleLaunch& l) {
             // The right length of 64 but in upper case, which the first table refuses as well.
             l.retirement.exitDigest = std::string(64, 'A');
             archiveLaunch(root, l);
         }},
        {"a retirement not in canonical form", "held",
         [](int root, SampleLaunch& l) {
             // X is left out so that the retirement can be written here with a line break after
             // it.
             archiveLaunch(root, l, "ILCAPGRE");
             const UniqueFd dir = test::openDirectory(root, operationPath(l));
             writeFile(dir.get(), "retirement.json", canonical(l.retirement) + "\n");
         }},
        {"an archived exit of another process", "conflict",
         [](int root, SampleLaunch& l) {
             l.childExit.pid = 4999;
             // The exit digest is made anew, so the retirement cites this exit correctly. What is
             // refused is the process ID, which no longer fits the rest of the launch.
             test::recompute(l);
             archiveLaunch(root, l);
         }},
        {"an archived launch without custody", "held",
         [](int root, SampleLaunch& l) { archiveLaunch(root, l, "ILAPGREX"); }},
        {"a stray file in the launch directory", "held",
         [](int root, SampleLaunch& l) {
             archiveLaunch(root, l);
             const UniqueFd dir = test::openDirectory(root, operationPath(l));
             writeFile(dir.get(), "notes.txt", "x");
         }},
        {"a lifetime lock with a byte in it", "held",
         [](int root, SampleLaunch& l) {
             archiveLaunch(root, l, "ICAPGREX");
             const UniqueFd dir = test::openDirectory(root, operationPath(l));
             // The lock was left out above so that it can be written here with a byte in it; an
             // archived launch needs an empty lock file too.
             writeFile(dir.get(), "lifetime.lock", "x");
         }},
        {"a retirement readable by others", "unsafeStorage",
         [](int root, SampleLaunch& l) {
             archiveLaunch(root, l, "ILCAPGRE");
             const UniqueFd dir = test::openDirectory(root, operationPath(l));
             // The contents are right, and mode 0644 alone makes the answer unsafeStorage.
             writeFile(dir.get(), "retirement.json", canonical(l.retirement), 0644);
         }},
        {"an archive that is a symbolic link", "unsafeStorage",
         [](int root, SampleLaunch& l) {
             const UniqueFd real = test::makeDirectory(root, "elsewhere");
             archiveLaunch(real.get(), l);
             // The tree behind the link is a sound archive, so it is the link itself that is
             // refused.
             if (::symlinkat("elsewhere/archive", root, "archive") != 0)
                 throw std::runtime_error("symlink");
         }},
        {"an archive open to others", "unsafeStorage",
         [](int root, SampleLaunch& l) {
             archiveLaunch(root, l);
             if (::fchmodat(root, "archive", 0755, 0) != 0)
                 throw std::runtime_error("chmod");
         }},
        {"an archive that is a file", "unsafeStorage",
         [](int root, SampleLaunch&) { writeFile(root, "archive", ""); }},
        {"a launch directory that is a symbolic link", "unsafeStorage",
         [](int root, SampleLaunch& l) {
             const UniqueFd archive = test::makeDirectory(root, "archive");
             const UniqueFd real = test::makeDirectory(archive.get(), "kept");
             test::writeLaunch(real.get(), l, "ILCAPGREX");
             // Here the archive is a real folder and the link is one level further down, again
             // with a sound launch behind it.
             if (::symlinkat("kept", archive.get(), l.intent.operationID.upperText().c_str()) != 0)
                 throw std::runtime_error("symlink");
         }},
        {"a launch directory open to the group", "unsafeStorage",
         [](int root, SampleLaunch& l) {
             archiveLaunch(root, l);
             if (::fchmodat(root, operationPath(l).c_str(), 0750, 0) != 0)
                 throw std::runtime_error("chmod");
         }},
        {"a launch directory that is a file", "unsafeStorage",
         [](int root, SampleLaunch& l) {
             const UniqueFd archive = test::makeDirectory(root, "archive");
             writeFile(archive.get(), l.intent.operationID.upperText(), canonical(l.retirement));
         }},
    };
    JournalFixture fixture;
    const auto out = fixture.run([&] {
        const UniqueFd home(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::string report;
        int index = 0;
        for (const auto& c : cases) {
            // Uses the fixture's user instead of tableUser, because these records lie in real
            // files with real owners.
            SampleLaunch l = test::sampleLaunch(fixture.user());
            // The roots are root0, root1 and so on, so a damaged archive does not touch the next
            // case.
            const UniqueFd root = test::makeDirectory(home.get(), "root" + std::to_string(index++));
            c.build(root.get(), l);
            const std::string result = c.lookup
                ? c.lookup(root.get(), l)
                : found(LocalGatewayLaunchJournalArchive::archivedRetirement(root.get(), l.intent), l.retirement);
            report += std::string(c.name) + ": " + result + "\n";
        }
        return report;
    });
    ASSERT_TRUE(out.returned()) << out.output;
    std::string expected;
    for (const auto& c : cases)
        expected += std::string(c.name) + ": " + std::string(c.expected) + "\n";
    EXPECT_EQ(out.output, expected);
}

// The steps build on one another in one home, so their order matters.
TEST(JournalArchive, LooksARetiredLaunchUpFromTheHomeDirectoryUnderTheInspectionLock)
{
    JournalFixture fixture;
    const auto out = fixture.run([&] {
        const Journal journal(fixture.state());
        const SampleLaunch l = test::sampleLaunch(fixture.user());
        const SampleLaunch other = otherLaunch(fixture.user());
        const Uuid id = l.intent.operationID;
        std::string report;
        const auto step = [&](const char* name, const std::string& result) {
            report += std::string(name) + ": " + result + "\n";
        };
        // Without storage the answer is a failure; none is kept for a journal that exists and has
        // no such launch.
        step("before the journal exists", found(journal.archivedRetirement(id), l.retirement));
        step("first use", outcome(journal.prepare()));
        step("no archive yet", found(journal.archivedRetirement(id), l.retirement));
        // Can be opened only once prepare has made the storage. The path is relative to the
        // working directory inside run.
        const UniqueFd root(::open(".tessary/vantra/companion/launch/v1", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        archiveLaunch(root.get(), l);
        step("archived", found(journal.archivedRetirement(id), l.retirement));
        step("another operation", found(journal.archivedRetirement(other.intent.operationID), l.retirement));
        {
            // Another open description of the lock file, as another process would hold it.
            const UniqueFd held(::openat(root.get(), "admission.lock", O_RDONLY | O_CLOEXEC));
            // flock sets separate open descriptions against each other even within one process, so
            // this is enough to keep the journal out. The descriptor closes at the end of the
            // block and lets the lock go.
            if (!held || ::flock(held.get(), LOCK_EX | LOCK_NB) != 0)
                throw std::runtime_error("cannot take the lock");
            // The launch was found one step earlier and is still there; busy keeps a lock held
            // elsewhere from looking like an absent launch.
            step("while the journal is locked", found(journal.archivedRetirement(id), l.retirement));
        }
        step("after the lock is let go", found(journal.archivedRetirement(id), l.retirement));
        // The ID that gave none before now has a folder without a retirement, so the answer
        // changes to held.
        archiveLaunch(root.get(), other, "ILCAPGRE");
        step("archived without its retirement", found(journal.archivedRetirement(other.intent.operationID),
                                                      other.retirement));
        return report;
    });
    ASSERT_TRUE(out.returned()) << out.output;
    EXPECT_EQ(out.output,
              "before the journal exists: unsafeStorage\n"
              "first use: ok\n"
              "no archive yet: none\n"
              "archived: found\n"
              "another operation: none\n"
              "while the journal is locked: busy\n"
              "after the lock is let go: found\n"
              "archived without its retirement: held\n");
}

} // namespace journal_archive_test
} // namespace pelorin
