#include "JournalFixture.h"
#include "JournalSamples.h"
#include "JournalTree.h"

#include "base/UniqueFd.h"
#include "companion/agent/LocalGatewayLaunchJournalLayout.h"
#include "companion/agent/LocalGatewayLaunchJournalRecords.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {
namespace {

using Journal = LocalGatewayLaunchJournal;
using test::makeFile;
using test::makeFolder;
using test::outcomeName;

constexpr const char* layoutOperation = "6F1C2E9A-3B4D-4E5F-8A7B-1C2D3E4F5A6B";
constexpr const char* otherLayoutOperation = "0A1B2C3D-4E5F-4A6B-9C8D-7E6F5A4B3C2D";

UniqueFd openLayoutFolder(const std::string& path)
{
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The step and rotation record names as the journal writes them, spelled out here on purpose.
std::vector<std::string> finalRecordNames()
{
    std::vector<std::string> names{"intent.json",         "custody.json",       "spawn-attempt.json",
                                   "child-prepared.json", "execution-gate.json", "node-ready.json",
                                   "child-exit.json",     "retirement.json"};
    for (int n = 1; n <= 16; ++n) {
        names.push_back("credential-rotation." + std::to_string(n) + ".pending.json");
        names.push_back("credential-rotation." + std::to_string(n) + ".json");
    }
    return names;
}

std::string pendingFormOf(const std::string& name) { return "." + name + ".pending"; }

class JournalLayout : public ::testing::Test {
protected:
    // A fresh folder for one case.
    std::string folder()
    {
        const std::string path = fixture.home() + "/case-" + std::to_string(++cases);
        makeFolder(path);
        return path;
    }
    std::string operationWith(const std::vector<std::string>& names)
    {
        const std::string path = folder();
        for (const std::string& name : names)
            makeFile(path + "/" + name);
        return path;
    }
    std::string checkOperation(const std::string& path)
    {
        const UniqueFd fd = openLayoutFolder(path);
        return outcomeName(LocalGatewayLaunchJournalLayout::validateOperation(fd.get()));
    }

    test::JournalFixture fixture;
    int cases = 0;
};

TEST_F(JournalLayout, RootHoldsOnlyTheJournalsOwnNames)
{
    struct Case {
        const char* what;
        std::function<void(const std::string& root)> arrange;
        const char* expected;
    };
    const Case cases[] = {
        {"only operations", [](const std::string&) {}, "ok"},
        {"every name a live journal has",
         [](const std::string& root) {
             makeFile(root + "/admission.lock");
             makeFile(root + "/active.json");
             makeFolder(root + "/archive");
             makeFolder(root + "/archive/" + otherLayoutOperation);
             makeFolder(root + "/operations/" + layoutOperation);
         },
         "ok"},
        {"a pointer still pending", [](const std::string& root) { makeFile(root + "/.active.json.pending"); }, "ok"},
        {"a stray file", [](const std::string& root) { makeFile(root + "/notes.txt"); }, "held"},
        {"an operation folder at the root",
         [](const std::string& root) { makeFolder(root + "/" + layoutOperation); }, "held"},
        {"a lock file's pending form", [](const std::string& root) { makeFile(root + "/.admission.lock.pending"); },
         "held"},
        {"the pointer beside its pending form",
         [](const std::string& root) {
             makeFile(root + "/active.json");
             makeFile(root + "/.active.json.pending");
         },
         "held"},
        {"two operations",
         [](const std::string& root) {
             makeFolder(root + "/operations/" + layoutOperation);
             makeFolder(root + "/operations/" + otherLayoutOperation);
         },
         "held"},
        {"operations with mode 0755", [](const std::string& root) { ::chmod((root + "/operations").c_str(), 0755); },
         "unsafeStorage"},
        {"archive as a link to a folder",
         [](const std::string& root) {
             makeFolder(root + "/elsewhere-archive");
             ::rename((root + "/elsewhere-archive").c_str(), (root + "/../elsewhere-archive").c_str());
             ::symlink("../elsewhere-archive", (root + "/archive").c_str());
         },
         "unsafeStorage"},
        {"archive with mode 0755", [](const std::string& root) { makeFolder(root + "/archive", 0755); },
         "unsafeStorage"},
        {"archive as a file", [](const std::string& root) { makeFile(root + "/archive"); }, "unsafeStorage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = folder();
        makeFolder(root + "/operations");
        c.arrange(root);
        const UniqueFd rootFd = openLayoutFolder(root);
        const UniqueFd operations = openLayoutFolder(root + "/operations");
        EXPECT_EQ(outcomeName(LocalGatewayLaunchJournalLayout::validateLayout(rootFd.get(), operations.get())),
                  c.expected);
    }
}

TEST_F(JournalLayout, OperationsMustStillBeTheFolderHeld)
{
    const std::string root = folder();
    makeFolder(root + "/operations");
    const UniqueFd rootFd = openLayoutFolder(root);
    const UniqueFd operations = openLayoutFolder(root + "/operations");
    ASSERT_EQ(::rename((root + "/operations").c_str(), (fixture.home() + "/old-operations").c_str()), 0);
    makeFolder(root + "/operations");
    EXPECT_EQ(outcomeName(LocalGatewayLaunchJournalLayout::validateLayout(rootFd.get(), operations.get())),
                          "unsafeStorage");
}

TEST_F(JournalLayout, OperationFolderAcceptsEveryRecordInEitherForm)
{
    std::vector<std::string> finals = finalRecordNames();
    finals.push_back("lifetime.lock");
    std::vector<std::string> pendings;
    for (const std::string& name : finalRecordNames())
        pendings.push_back(pendingFormOf(name));

    // A started rotation and its confirmation are two final names, not a record and its pending form.
    EXPECT_EQ(checkOperation(operationWith(finals)), "ok");
    EXPECT_EQ(checkOperation(operationWith(pendings)), "ok");
    EXPECT_EQ(checkOperation(folder()), "ok");
}

TEST_F(JournalLayout, OperationFolderRefusesAnyOtherName)
{
    const char* refused[] = {
        "credential-rotation.17.json",
        "credential-rotation.0.json",
        "credential-rotation.01.json",
        "credential-rotation.1.pending.json.pending",  // a pending form without its dot
        ".credential-rotation.17.pending.json.pending",
        "intent.json.pending",
        ".intent.json",
        "..intent.json.pending",
        ".lifetime.lock.pending",
        "Intent.json",
        "spawn-attempt.json~",
        "active.json",
        ".active.json.pending",
        "admission.lock",
        "lifetime.lock2",
    };
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(checkOperation(operationWith({"intent.json", name})), "held");
    }
}

TEST_F(JournalLayout, OperationFolderRefusesARecordBesideItsPendingForm)
{
    for (const std::string& name : finalRecordNames()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(checkOperation(operationWith({name, pendingFormOf(name)})), "held");
    }
}

TEST_F(JournalLayout, LifetimeLockMustBeAnEmptyFileOfTheUser)
{
    struct Case {
        const char* what;
        std::function<void(const std::string& operation)> arrange;
        const char* expected;
        bool needsRoot = false;
    };
    const std::string elsewhere = fixture.home() + "/elsewhere";
    makeFile(elsewhere);
    const Case cases[] = {
        {"empty", [](const std::string& op) { makeFile(op + "/lifetime.lock"); }, "ok"},
        {"one byte", [](const std::string& op) { makeFile(op + "/lifetime.lock", 0600, "x"); }, "held"},
        {"empty with mode 0644", [](const std::string& op) { makeFile(op + "/lifetime.lock", 0644); },
         "unsafeStorage"},
        {"a link to an empty file",
         [&](const std::string& op) { ::symlink(elsewhere.c_str(), (op + "/lifetime.lock").c_str()); },
         "unsafeStorage"},
        {"a second hard link",
         [&](const std::string& op) {
             makeFile(op + "/lifetime.lock");
             ::link((op + "/lifetime.lock").c_str(), (op + "-lock-link").c_str());
         },
         "unsafeStorage"},
        // Opened without blocking, so a pipe in its place is refused rather than waited on.
        {"a named pipe", [](const std::string& op) { ::mkfifo((op + "/lifetime.lock").c_str(), 0600); },
         "unsafeStorage"},
        {"another user's",
         [&](const std::string& op) {
             makeFile(op + "/lifetime.lock");
             ::lchown((op + "/lifetime.lock").c_str(), test::JournalFixture::strangerUser, 0);
         },
         "unsafeStorage", true},
    };
    for (const Case& c : cases) {
        if (test::JournalFixture::passesOver(c.needsRoot, c.what))
            continue;
        SCOPED_TRACE(c.what);
        const std::string operation = operationWith({"intent.json"});
        c.arrange(operation);
        EXPECT_EQ(checkOperation(operation), c.expected);
    }
}

TEST_F(JournalLayout, ActivePointerMustCarryItsIntentUnderItsOwnDigest)
{
    // Intents are checked against the real user id, which must not be root: decode in the child.
    const auto outcome = fixture.run([] {
        const Journal::Intent intent = test::sampleIntent(::getuid());
        const Journal::Active active{1, intent.operationID, *Journal::digestOf(intent), intent};
        const std::string canonical = *Journal::encode(active);
        const auto with = [&](const std::function<void(Journal::Active&)>& change) {
            Journal::Active changed = active;
            change(changed);
            return *Journal::encode(changed);
        };
        const auto rehash = [](Journal::Active& a) { a.intentDigest = *Journal::digestOf(a.intent); };
        const std::pair<const char*, std::string> cases[] = {
            {"canonical", canonical},
            {"a trailing line break", canonical + "\n"},
            {"a digest of the intent's keys in declared order",
             with([&](Journal::Active& a) {
                 a.intentDigest = Journal::digest(wire::compactText(wire::encodeRecord(a.intent)));
             })},
            {"another operation", with([](Journal::Active& a) { a.operationID = *Uuid::parse(otherLayoutOperation); })},
            {"schema 2", with([](Journal::Active& a) { a.schema = 2; })},
            {"the digest of another intent",
             with([](Journal::Active& a) { a.intentDigest = Journal::digest("another intent"); })},
            {"an intent of another user", with([&](Journal::Active& a) {
                 a.intent.userID += 1;
                 rehash(a);
             })},
            {"an intent without a boot session", with([&](Journal::Active& a) {
                 a.intent.bootID = Uuid{};
                 rehash(a);
             })},
        };
        std::string out;
        for (const auto& [what, bytes] : cases) {
            const auto decoded = LocalGatewayLaunchJournalLayout::decodeActive(bytes);
            out += std::string(what) + ": " + outcomeName(decoded) + (decoded && *decoded == active ? " (same)" : "")
                + "\n";
        }
        return out;
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output,
              "canonical: ok (same)\n"
              "a trailing line break: held\n"
              "a digest of the intent's keys in declared order: held\n"
              "another operation: held\n"
              "schema 2: held\n"
              "the digest of another intent: held\n"
              "an intent of another user: invalidIntent\n"
              "an intent without a boot session: invalidIntent\n");
}

} // namespace
} // namespace pelorin
