#include "InstallationWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>

namespace pelorin {
namespace installation_adoption {

using test::always;
using test::childOutput;
using test::Init;
using test::initOutcome;
using test::InstallationPaths;
using test::JournalFixture;
using test::makeFile;
using test::makeFolder;
using test::tokenOf;
using Key = CompanionTransferOwnerKey;

const Uuid transferID = *Uuid::parse("9B2F4C6E-1D3A-4E5B-8C7D-0A1B2C3D4E5F");

// The earlier service wrote its token with a line feed.
const std::string serviceToken = tokenOf('c') + "\n";

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

std::string keyName(const std::optional<Key>& key) { return key ? std::string(wireName(*key)) : "none"; }

std::string adoptingPath(const InstallationPaths& p) { return p.tessary() + "/.vantra-initialization.adopting"; }

// A state directory as the earlier gateway service left it, with files adoption never looks at,
// and the digests the transfer recorded for it.
Init::TransferredFiles handOver(const InstallationPaths& p, const std::string& token = serviceToken,
                                const std::string& host = test::sampleHost)
{
    makeFolder(p.tessary(), 0755);
    makeFolder(p.root());
    makeFolder(p.root() + "/session-runtime");
    makeFolder(p.root() + "/local-tls");
    makeFolder(p.root() + "/logs");
    makeFile(p.token(), 0600, token);
    makeFile(p.host(), 0600, host);
    makeFile(p.root() + "/local-tls/certificate.pem", 0600, "certificate");
    makeFile(p.root() + "/logs/gateway.log", 0644, "earlier service");
    return {Init::digest(token), Init::digest(host)};
}

// Every entry of the state directory with inode and times, and the two credentials' bytes.
std::string stateDirectory(const InstallationPaths& p)
{
    return joined(test::listTree(p.root())) + test::fileText(p.token()) + "|" + test::fileText(p.host());
}

std::vector<std::string> wholeHome(const InstallationPaths& p) { return test::listTree(p.home); }

// "pinned" when the reservation holds exactly what a complete adoption of the current state
// directory leaves; otherwise the first thing that differs.
std::string pinnedReport(const InstallationPaths& p, const std::string& credential)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(p.reservation()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    if (names != std::vector<std::string>{"admission.lock", "intent.json", "layout.json", "receipt.json"})
        return "names " + joined(names);
    const std::string lock = p.reservation() + "/admission.lock";
    if (test::identityAt(lock).mode != (S_IFREG | 0600) || std::filesystem::file_size(lock) != 0)
        return "lock not an empty 0600 file";
    if (test::identityAt(p.reservation()).mode != (S_IFDIR | 0700))
        return "reservation not 0700";
    if (std::filesystem::exists(adoptingPath(p)))
        return "staging left";

    const std::string intentBytes = test::fileText(p.reservation() + "/intent.json");
    const auto intent = Init::decode<Init::Intent>(intentBytes, Init::recordLimit);
    const auto layout = Init::decode<Init::Layout>(test::fileText(p.reservation() + "/layout.json"), Init::recordLimit);
    const auto receipt = Init::decode<Init::Receipt>(test::fileText(p.reservation() + "/receipt.json"), Init::recordLimit);
    if (!intent || !layout || !receipt)
        return "a record does not decode";

    std::vector<Init::Identity> parents{test::identityAt("/")};
    std::string level;
    for (const auto& part : std::filesystem::path(p.home).relative_path()) {
        level += "/" + part.string();
        parents.push_back(test::identityAt(level));
    }
    parents.push_back(test::identityAt(p.tessary()));
    if (intent->operationID != transferID || intent->home != p.home || intent->parents != parents
        || intent->reservation != test::identityAt(p.reservation()) || intent->lock != test::identityAt(lock))
        return "intent wrong";
    if (layout->intentDigest != Init::digest(intentBytes) || layout->root != test::identityAt(p.root())
        || layout->runtime != test::identityAt(p.root() + "/session-runtime")
        || layout->tls != test::identityAt(p.root() + "/local-tls"))
        return "layout wrong";
    if (receipt->operationID != transferID || receipt->intentDigest != layout->intentDigest
        || receipt->layout != *layout || receipt->token != test::savedAt(p.root(), "token")
        || receipt->host != test::savedAt(p.root() + "/session-runtime", "host-id"))
        return "receipt wrong";
    if (receipt->adoptedCredentialSHA256 != Init::digest(credential))
        return "adopted credential " + receipt->adoptedCredentialSHA256.value_or("absent");
    return "pinned";
}

TEST(InstallationAdoption, AHandedOverDirectoryIsPinnedAsFoundAndNothingInItIsWritten)
{
    JournalFixture fixture;
    const InstallationPaths paths{fixture.home()};
    const auto outcome = fixture.run([&] {
        const auto transferred = handOver(paths);
        const std::string before = stateDirectory(paths);
        const Init init(LocalGatewayState{paths.home});
        std::string out = initOutcome(init.adoptTransferredInstallation(transferID, transferred, always));
        out += ", " + pinnedReport(paths, tokenOf('c'));
        out += stateDirectory(paths) == before ? ", state untouched" : ", state changed";
        out += ", key " + keyName(init.transferredOwnerKey(transferred, {}, always));
        out += ", rotation " + initOutcome(init.requireRotationSupport(always));
        const auto receipt = Init::decode<Init::Receipt>(test::fileText(paths.reservation() + "/receipt.json"),
                                                         Init::recordLimit);
        // The pinned record is of the file as it is, line feed and all.
        out += receipt->token.sha256 == transferred.token ? ", token record of all bytes" : ", token record differs";
        return out;
    });
    EXPECT_EQ(childOutput(outcome),
              "ok, pinned, state untouched, key adopted, rotation ok, token record of all bytes");
}

TEST(InstallationAdoption, OneTrailingLineFeedIsNotPartOfTheCredential)
{
    const struct {
        const char* what;
        std::string token;
        std::string expected;
    } cases[] = {
        {"the digits alone", tokenOf('d'), "ok, pinned"},
        {"one line feed", tokenOf('d') + "\n", "ok, pinned"},
        {"two line feeds", tokenOf('d') + "\n\n", "unsafeLocalState, nothing made"},
        {"a carriage return too", tokenOf('d') + "\r\n", "unsafeLocalState, nothing made"},
        {"upper-case digits", std::string(64, 'D'), "unsafeLocalState, nothing made"},
        {"63 digits", std::string(63, 'd') + "\n", "unsafeLocalState, nothing made"},
    };
    for (const auto& c : cases) {
        JournalFixture fixture;
        const InstallationPaths paths{fixture.home()};
        const auto outcome = fixture.run([&] {
            const auto transferred = handOver(paths, c.token);
            const auto before = wholeHome(paths);
            const Init init(LocalGatewayState{paths.home});
            const auto adopted = init.adoptTransferredInstallation(transferID, transferred, always);
            if (!adopted)
                return initOutcome(adopted) + (wholeHome(paths) == before ? ", nothing made" : ", tree changed");
            return "ok, " + pinnedReport(paths, tokenOf('d'));
        });
        EXPECT_EQ(childOutput(outcome), c.expected) << c.what;
    }
}

// A refused adoption leaves the whole home exactly as it was.
TEST(InstallationAdoption, ARefusalLeavesEverythingAsItWas)
{
    using Arrange = std::function<void(const InstallationPaths&, Init::TransferredFiles&)>;
    const auto remove = [](std::string (InstallationPaths::*path)() const) {
        return Arrange([path](const InstallationPaths& p, Init::TransferredFiles&) { ::unlink((p.*path)().c_str()); });
    };
    const auto removeFolder = [](const char* name) {
        return Arrange([name](const InstallationPaths& p, Init::TransferredFiles&) {
            std::filesystem::rename(p.root() + "/" + name, p.home + "/" + name);
        });
    };
    const auto chmodAt = [](std::string (InstallationPaths::*path)() const, mode_t mode) {
        return Arrange(
            [path, mode](const InstallationPaths& p, Init::TransferredFiles&) { ::chmod((p.*path)().c_str(), mode); });
    };
    const struct {
        const char* what;
        Arrange arrange;
        const char* expected;
        Uuid transfer = transferID;
        bool authorized = true;
    } cases[] = {
        {"an all-zero transfer id", [](auto&, auto&) {}, "unsafeLocalState", Uuid{}},
        {"the connection no longer authorized", [](auto&, auto&) {}, "unavailable", transferID, false},
        {"no .tessary", [](const InstallationPaths& p, auto&) { std::filesystem::remove_all(p.tessary()); },
         "setupMissing"},
        {"no state directory", [](const InstallationPaths& p, auto&) { std::filesystem::rename(p.root(), p.home + "/v"); },
         "setupMissing"},
        {"no session-runtime", removeFolder("session-runtime"), "setupMissing"},
        {"no local-tls", removeFolder("local-tls"), "setupMissing"},
        {"no token", remove(&InstallationPaths::token), "setupMissing"},
        {"no host id", remove(&InstallationPaths::host), "setupMissing"},
        {"the token changed after the transfer",
         [](const InstallationPaths& p, auto&) { test::replaceToken(p, tokenOf('e')); }, "localStateChanged"},
        {"the host id changed after the transfer",
         [](const InstallationPaths& p, auto&) {
             ::unlink(p.host().c_str());
             makeFile(p.host(), 0600, "4a1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
         },
         "localStateChanged"},
        {"a host id in upper case, as transferred",
         [](const InstallationPaths& p, Init::TransferredFiles& t) {
             const std::string upper = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
             ::unlink(p.host().c_str());
             makeFile(p.host(), 0600, upper);
             t.host = Init::digest(upper);
         },
         "unsafeLocalState"},
        {"a state directory of mode 0750", chmodAt(&InstallationPaths::root, 0750), "unsafeLocalState"},
        {".tessary writable by its group", chmodAt(&InstallationPaths::tessary, 0775), "unsafeLocalState"},
        {"a token readable by others", chmodAt(&InstallationPaths::token, 0644), "unsafeLocalState"},
        {"a token that is a link",
         [](const InstallationPaths& p, auto&) {
             std::filesystem::rename(p.token(), p.home + "/token");
             std::filesystem::create_symlink(p.home + "/token", p.token());
         },
         "unsafeLocalState"},
        {"a staging directory that is a link",
         [](const InstallationPaths& p, auto&) {
             makeFolder(p.home + "/elsewhere");
             std::filesystem::create_symlink(p.home + "/elsewhere", adoptingPath(p));
         },
         "unsafeLocalState"},
        {"a staging directory holding another name",
         [](const InstallationPaths& p, auto&) {
             makeFolder(adoptingPath(p));
             makeFile(adoptingPath(p) + "/intent.json", 0600, "{");
             makeFile(adoptingPath(p) + "/notes.txt");
         },
         "localStateChanged"},
        // Nothing is adopted over a reservation; only its rotation check runs, and this one has no lock.
        {"a reservation something else made",
         [](const InstallationPaths& p, auto&) { makeFolder(p.reservation()); }, "responseUnconfirmed"},
    };
    for (const auto& c : cases) {
        JournalFixture fixture;
        const InstallationPaths paths{fixture.home()};
        const auto outcome = fixture.run([&] {
            auto transferred = handOver(paths);
            c.arrange(paths, transferred);
            const auto before = wholeHome(paths);
            const bool authorized = c.authorized;
            const Init init(LocalGatewayState{paths.home});
            std::string out = initOutcome(
                init.adoptTransferredInstallation(c.transfer, transferred, [authorized] { return authorized; }));
            if (wholeHome(paths) != before)
                out += ", tree changed:\n" + joined(before) + "--\n" + joined(wholeHome(paths));
            return out;
        });
        EXPECT_EQ(childOutput(outcome), c.expected) << c.what;
    }
}

TEST(InstallationAdoption, AFoundReservationOnlyHasItsRotationSupportChecked)
{
    JournalFixture fixture;
    const InstallationPaths paths{fixture.home()};
    const auto outcome = fixture.run([&] {
        const auto transferred = handOver(paths);
        const Init init(LocalGatewayState{paths.home});
        std::string out = initOutcome(init.adoptTransferredInstallation(transferID, transferred, always));
        const auto adopted = test::listTree(paths.reservation());
        out += "; again " + initOutcome(init.adoptTransferredInstallation(transferID, transferred, always));
        // The gateway rotated the token and nobody recorded it: rotation is not supported.
        test::replaceToken(paths, tokenOf('7'));
        out += "; unrecorded " + initOutcome(init.adoptTransferredInstallation(transferID, transferred, always));
        out += "; recorded " + initOutcome(init.recordCredentialRotation(
                                   *Uuid::parse("A8098C1A-F86E-41DA-9F1C-2B1A7E4C5D6E"), std::string(64, '1'),
                                   std::string(64, '2'), Init::digest(tokenOf('c')), Init::digest(tokenOf('7')), always));
        out += "; again " + initOutcome(init.adoptTransferredInstallation(transferID, transferred, always));
        const auto now = test::listTree(paths.reservation());
        // Only the chain file came in, through the rotation.
        std::vector<std::string> withoutChain;
        for (const std::string& line : now)
            if (line.rfind("credential-rotations.json ", 0) != 0)
                withoutChain.push_back(line);
        out += withoutChain == adopted ? "; reservation unchanged" : "; reservation rewritten";
        return out;
    });
    EXPECT_EQ(childOutput(outcome),
              "ok; again ok; unrecorded rotationUnsupported; recorded ok; again ok; reservation unchanged");

    // A first-time installation is never adopted over, whatever the transfer says.
    JournalFixture other;
    const InstallationPaths otherPaths{other.home()};
    const auto first = other.run([&] {
        test::publishInstallation(otherPaths, tokenOf('a'));
        const auto before = wholeHome(otherPaths);
        const Init init(LocalGatewayState{otherPaths.home});
        std::string out = initOutcome(init.adoptTransferredInstallation(
            transferID, {Init::digest(serviceToken), Init::digest(test::sampleHost)}, always));
        out += wholeHome(otherPaths) == before ? ", nothing written" : ", tree changed";
        return out;
    });
    EXPECT_EQ(childOutput(first), "ok, nothing written");
}

// Sets the token's modification time one second back; its status-change time moves with it.
void backdateToken(const InstallationPaths& p)
{
    struct stat status {};
    ::lstat(p.token().c_str(), &status);
    const timespec times[2] = {status.st_atim, {status.st_mtim.tv_sec - 1, status.st_mtim.tv_nsec}};
    if (::utimensat(AT_FDCWD, p.token().c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("cannot set the token's times");
}

// Changes only the token's status-change time, waiting out the clock's tick if need be.
void touchTokenStatus(const InstallationPaths& p)
{
    struct stat before {};
    ::lstat(p.token().c_str(), &before);
    for (int i = 0; i < 200; ++i) {
        ::chmod(p.token().c_str(), 0600);
        struct stat after {};
        ::lstat(p.token().c_str(), &after);
        if (after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
            return;
        const timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
    throw std::runtime_error("the token's status-change time did not move");
}

TEST(InstallationAdoption, ATokenWhoseTimesChangedIsNotTheOneFound)
{
    enum class When { beforeThePreCheck, onceStaged };
    const struct {
        const char* what;
        When when;
        void (*change)(const InstallationPaths&);
        const char* expected;
    } cases[] = {
        {"modified before the pre-check", When::beforeThePreCheck, backdateToken,
         "localStateChanged, no staging; then ok, pinned"},
        {"status changed before the pre-check", When::beforeThePreCheck, touchTokenStatus,
         "localStateChanged, no staging; then ok, pinned"},
        {"modified once the staging directory exists", When::onceStaged, backdateToken,
         "localStateChanged, staging left; then ok, pinned"},
        {"status changed once the staging directory exists", When::onceStaged, touchTokenStatus,
         "localStateChanged, staging left; then ok, pinned"},
    };
    for (const auto& c : cases) {
        JournalFixture fixture;
        const InstallationPaths paths{fixture.home()};
        const auto outcome = fixture.run([&] {
            const auto transferred = handOver(paths);
            const std::string content = test::fileText(paths.token());
            auto asked = std::make_shared<int>(0);
            // The second question is the pre-check's, after the files were first read.
            const Init::StillAuthorized touchingAuthorization = [&, asked] {
                if (++*asked == 2 && c.when == When::beforeThePreCheck)
                    c.change(paths);
                return true;
            };
            const Init::CheckpointHook touchingCheckpoint = [&](const Init::Checkpoint& reached) -> Init::Result<Init::Done> {
                if (reached.kind == Init::Checkpoint::Kind::directoryCreated && c.when == When::onceStaged)
                    c.change(paths);
                return Init::Done{};
            };
            const Init touching(LocalGatewayState{paths.home}, touchingCheckpoint);
            std::string out =
                initOutcome(touching.adoptTransferredInstallation(transferID, transferred, touchingAuthorization));
            out += std::filesystem::exists(adoptingPath(paths)) ? ", staging left" : ", no staging";
            if (test::fileText(paths.token()) != content)
                out += ", content changed";
            // The same content still is the transferred one; the next adoption pins the file as it is now.
            const Init init(LocalGatewayState{paths.home});
            out += "; then " + initOutcome(init.adoptTransferredInstallation(transferID, transferred, always));
            return out + ", " + pinnedReport(paths, tokenOf('c'));
        });
        EXPECT_EQ(childOutput(outcome), c.expected) << c.what;
    }
}

// A process of the same user that holds a file's flock until it is released.
class LockHolder {
public:
    explicit LockHolder(const std::string& path)
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release_, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            const char held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &held, 1);
            char ignored;
            (void)!::read(release_[0], &ignored, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char held = 'n';
        const bool answered = ::read(ready[0], &held, 1) == 1;
        ::close(ready[0]);
        if (pid_ < 0 || !answered || held != 'y')
            throw std::runtime_error("cannot hold the lock");
    }
    ~LockHolder() { release(); }

    void release()
    {
        if (pid_ <= 0)
            return;
        ::close(release_[1]);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
};

TEST(InstallationAdoption, AnAbandonedStagingDirectoryIsRemovedUnlessItIsNotOnlyAnAdoptionsOrStillInUse)
{
    const auto stagingWith = [](std::vector<std::string> names) {
        return [names](const InstallationPaths& p) {
            makeFolder(adoptingPath(p));
            for (const std::string& name : names)
                makeFile(adoptingPath(p) + "/" + name, 0600, name == "admission.lock" ? "" : "{\"part");
        };
    };
    const struct {
        const char* what;
        std::function<void(const InstallationPaths&)> arrange;
        bool holdLock;
        const char* expected;
    } cases[] = {
        {"empty", stagingWith({}), false, "ok, pinned"},
        {"only a partial intent", stagingWith({"intent.json"}), false, "ok, pinned"},
        {"all four names, the lock free", stagingWith({"admission.lock", "intent.json", "layout.json", "receipt.json"}),
         false, "ok, pinned"},
        {"another name beside the intent", stagingWith({"intent.json", "stage"}), false,
         "localStateChanged, nothing removed"},
        {"its lock held by another process", stagingWith({"admission.lock", "intent.json"}), true,
         "unavailable, nothing removed; released: ok, pinned"},
    };
    for (const auto& c : cases) {
        JournalFixture fixture;
        const InstallationPaths paths{fixture.home()};
        const auto outcome = fixture.run([&] {
            const auto transferred = handOver(paths);
            c.arrange(paths);
            const std::string state = stateDirectory(paths);
            std::unique_ptr<LockHolder> holder;
            if (c.holdLock)
                holder = std::make_unique<LockHolder>(adoptingPath(paths) + "/admission.lock");
            const auto before = wholeHome(paths);
            const Init init(LocalGatewayState{paths.home});
            const auto adopted = init.adoptTransferredInstallation(transferID, transferred, always);
            std::string out;
            if (adopted) {
                out = "ok, " + pinnedReport(paths, tokenOf('c'));
            } else {
                out = initOutcome(adopted) + (wholeHome(paths) == before ? ", nothing removed" : ", tree changed");
                if (holder) {
                    holder->release();
                    out += "; released: " + initOutcome(init.adoptTransferredInstallation(transferID, transferred, always));
                    out += ", " + pinnedReport(paths, tokenOf('c'));
                }
            }
            if (stateDirectory(paths) != state)
                out += ", state changed";
            return out;
        });
        EXPECT_EQ(childOutput(outcome), c.expected) << c.what;
    }
}

TEST(InstallationAdoption, AReservationPublishedMeanwhileWinsTheRace)
{
    JournalFixture fixture;
    const InstallationPaths paths{fixture.home()};
    const auto outcome = fixture.run([&] {
        const auto transferred = handOver(paths);
        // Another publisher gets there while this adoption's records are staged.
        const Init racing(LocalGatewayState{paths.home}, [&](const Init::Checkpoint& reached) -> Init::Result<Init::Done> {
            if (reached.kind == Init::Checkpoint::Kind::adoptionStaged) {
                makeFolder(paths.reservation());
                makeFile(paths.reservation() + "/admission.lock");
            }
            return Init::Done{};
        });
        std::string out = initOutcome(racing.adoptTransferredInstallation(transferID, transferred, always));
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(paths.reservation()))
            names.push_back(entry.path().filename().string());
        out += names == std::vector<std::string>{"admission.lock"} ? ", theirs untouched" : ", theirs changed";
        out += std::filesystem::exists(adoptingPath(paths)) ? ", staging left" : ", no staging";
        return out;
    });
    EXPECT_EQ(childOutput(outcome), "localStateChanged, theirs untouched, staging left");
}

// Where each cut leaves the tree, seen from ".tessary".
std::string whatWasLeft(const InstallationPaths& p, const std::string& untouched)
{
    const bool staging = std::filesystem::exists(adoptingPath(p));
    const bool published = std::filesystem::exists(p.reservation());
    if (staging && published)
        return "both";
    if (published)
        return "published";
    if (staging)
        return "abandoned";
    return joined(test::listTree(p.tessary())) == untouched ? "unchanged" : "changed";
}

TEST(InstallationAdoption, KilledAtEveryStepTheNextAdoptionCompletes)
{
    int steps = 0;
    {
        JournalFixture fixture;
        const InstallationPaths paths{fixture.home()};
        const auto clean = fixture.run([&] {
            const auto transferred = handOver(paths);
            int counted = 0;
            const Init counting = test::crashingInit(paths, 0, &counted);
            const auto adopted = counting.adoptTransferredInstallation(transferID, transferred, always);
            return std::to_string(counted) + " " + initOutcome(adopted);
        });
        ASSERT_TRUE(clean.returned()) << clean.output;
        steps = std::stoi(clean.output);
        ASSERT_EQ(clean.output, std::to_string(steps) + " ok");
    }

    std::string sequence;
    for (int n = 1; n <= steps; ++n) {
        JournalFixture fixture;
        const InstallationPaths paths{fixture.home()};
        const auto prepared = fixture.run([&] {
            handOver(paths);
            return joined(test::listTree(paths.tessary())) + "\x1f" + stateDirectory(paths);
        });
        ASSERT_TRUE(prepared.returned()) << prepared.output;
        const std::string state = prepared.output.substr(prepared.output.find('\x1f') + 1);
        const auto transferred = Init::TransferredFiles{Init::digest(serviceToken), Init::digest(test::sampleHost)};

        const auto crashed = fixture.run([&] {
            return initOutcome(test::crashingInit(paths, n).adoptTransferredInstallation(transferID, transferred, always));
        });
        ASSERT_EQ(crashed.exitCode(), JournalFixture::crashExit) << n << ": " << crashed.output;

        const auto next = fixture.run([&] {
            const Init init(LocalGatewayState{paths.home});
            const std::string left = whatWasLeft(paths, prepared.output.substr(0, prepared.output.find('\x1f')));
            std::string out = left + " " + keyName(init.transferredOwnerKey(transferred, {}, always));
            out += "; " + initOutcome(init.adoptTransferredInstallation(transferID, transferred, always));
            out += ", " + pinnedReport(paths, tokenOf('c'));
            out += stateDirectory(paths) == state ? ", state untouched" : ", state changed";
            out += ", key " + keyName(init.transferredOwnerKey(transferred, {}, always));
            return out;
        });
        ASSERT_TRUE(next.returned()) << n << ": " << next.output;
        const std::string left = next.output.substr(0, next.output.find(' '));
        const std::string key = left == "published" ? "adopted" : "notAdopted";
        EXPECT_EQ(next.output, left + " " + key + "; ok, pinned, state untouched, key adopted") << n;
        sequence += left == "unchanged" ? 'u' : left == "abandoned" ? 'a' : left == "published" ? 'p' : '?';
    }
    // Cuts move forward through the states only; the first step already made the staging directory.
    EXPECT_TRUE(std::regex_match(sequence, std::regex("u*a+p+"))) << sequence;
}

TEST(InstallationAdoption, AuthorizationLostAtAnyQuestionEndsTheAdoptionThatTheNextCompletes)
{
    int questions = 0;
    {
        JournalFixture fixture;
        const InstallationPaths paths{fixture.home()};
        const auto clean = fixture.run([&] {
            const auto transferred = handOver(paths);
            int asked = 0;
            const auto adopted = Init(LocalGatewayState{paths.home})
                                     .adoptTransferredInstallation(transferID, transferred, [&] { return ++asked > 0; });
            return std::to_string(asked) + " " + initOutcome(adopted);
        });
        ASSERT_TRUE(clean.returned()) << clean.output;
        questions = std::stoi(clean.output);
        ASSERT_EQ(clean.output, std::to_string(questions) + " ok");
    }
    for (int n = 1; n <= questions; ++n) {
        JournalFixture fixture;
        const InstallationPaths paths{fixture.home()};
        const auto outcome = fixture.run([&] {
            const auto transferred = handOver(paths);
            const std::string state = stateDirectory(paths);
            const Init init(LocalGatewayState{paths.home});
            int asked = 0;
            std::string out = initOutcome(
                init.adoptTransferredInstallation(transferID, transferred, [&] { return ++asked < n; }));
            out += "; " + initOutcome(init.adoptTransferredInstallation(transferID, transferred, always));
            out += ", " + pinnedReport(paths, tokenOf('c'));
            out += stateDirectory(paths) == state ? ", state untouched" : ", state changed";
            return out;
        });
        EXPECT_EQ(childOutput(outcome), "unavailable; ok, pinned, state untouched") << n;
    }
}

TEST(InstallationAdoption, TheOwnerKeyOfATransferredInstallation)
{
    using Change = std::function<void(const InstallationPaths&, const Init&)>;
    const Change nothing = [](const InstallationPaths&, const Init&) {};
    const auto replaceHost = [](const InstallationPaths& p, const Init&) {
        ::unlink(p.host().c_str());
        makeFile(p.host(), 0600, test::sampleHost);
    };
    const struct {
        const char* what;
        bool adoptFirst;
        Change change;
        std::set<std::string> rotations;
        const char* expected;
    } cases[] = {
        {"handed over, not yet adopted", false, nothing, {}, "notAdopted"},
        {"beside an abandoned staging directory", false,
         [](const InstallationPaths& p, const Init&) { makeFolder(adoptingPath(p)); }, {}, "notAdopted"},
        {"the token changed before adoption", false,
         [](const InstallationPaths& p, const Init&) { test::replaceToken(p, tokenOf('e')); }, {}, "changed"},
        {"no host id before adoption", false, [](const InstallationPaths& p, const Init&) { ::unlink(p.host().c_str()); },
         {}, "unpinnable"},
        {"a state directory of mode 0755", false,
         [](const InstallationPaths& p, const Init&) { ::chmod(p.root().c_str(), 0755); }, {}, "unpinnable"},
        {"adopted", true, nothing, {}, "adopted"},
        {"adopted, the lock held elsewhere", true,
         [](const InstallationPaths& p, const Init&) {
             const int fd = ::open((p.reservation() + "/admission.lock").c_str(), O_RDONLY | O_CLOEXEC);
             ::flock(fd, LOCK_EX);  // kept open until the child ends
         },
         {}, "adopted"},
        {"rotated and recorded", true,
         [](const InstallationPaths& p, const Init& init) {
             test::replaceToken(p, tokenOf('7'));
             (void)init.recordCredentialRotation(*Uuid::parse("A8098C1A-F86E-41DA-9F1C-2B1A7E4C5D6E"),
                                                 std::string(64, '1'), std::string(64, '2'), Init::digest(tokenOf('c')),
                                                 Init::digest(tokenOf('7')), always);
         },
         {}, "rotated"},
        {"rotated, only started in the launch", true,
         [](const InstallationPaths& p, const Init&) { test::replaceToken(p, tokenOf('7')); },
         {Init::digest(tokenOf('5')), Init::digest(tokenOf('7'))}, "rotated"},
        {"the token changed by someone else", true,
         [](const InstallationPaths& p, const Init&) { test::replaceToken(p, tokenOf('7')); },
         {Init::digest(tokenOf('5'))}, "changed"},
        {"the host id rewritten after adoption", true, replaceHost, {}, "changed"},
        {"no host id after adoption", true, [](const InstallationPaths& p, const Init&) { ::unlink(p.host().c_str()); },
         {}, "unpinnable"},
        {"a reservation without its receipt", true,
         [](const InstallationPaths& p, const Init&) { ::unlink((p.reservation() + "/receipt.json").c_str()); }, {},
         "none"},
        {"a broken rotation chain", true,
         [](const InstallationPaths& p, const Init&) { makeFile(p.chain(), 0600, "{\"links\":[],\"schema\":1}"); }, {},
         "none"},
    };
    for (const auto& c : cases) {
        JournalFixture fixture;
        const InstallationPaths paths{fixture.home()};
        const auto outcome = fixture.run([&] {
            const auto transferred = handOver(paths);
            const Init init(LocalGatewayState{paths.home});
            if (c.adoptFirst)
                if (auto adopted = init.adoptTransferredInstallation(transferID, transferred, always); !adopted)
                    return "adoption " + initOutcome(adopted);
            c.change(paths, init);
            const auto before = wholeHome(paths);
            std::string out = keyName(init.transferredOwnerKey(transferred, c.rotations, always));
            if (wholeHome(paths) != before)
                out += ", tree changed";
            return out;
        });
        EXPECT_EQ(childOutput(outcome), c.expected) << c.what;
    }

    JournalFixture fixture;
    const InstallationPaths paths{fixture.home()};
    const auto lost = fixture.run([&] {
        const auto transferred = handOver(paths);
        return keyName(Init(LocalGatewayState{paths.home}).transferredOwnerKey(transferred, {}, [] { return false; }));
    });
    EXPECT_EQ(childOutput(lost), "none") << "authorization lost";
}

TEST(InstallationAdoption, TheSuperuserOrBorrowedRightsPinNothing)
{
    if (!JournalFixture::privileged())
        GTEST_SKIP() << "only root can run as the superuser or lend an effective user";
    JournalFixture fixture;
    const InstallationPaths paths{fixture.home()};
    ASSERT_TRUE(fixture.run([&] { handOver(paths); return std::string(); }).returned());
    const Init::TransferredFiles transferred{Init::digest(serviceToken), Init::digest(test::sampleHost)};
    const auto before = wholeHome(paths);

    // This test process itself runs with real user id 0.
    const Init init(LocalGatewayState{paths.home});
    std::string asRoot = initOutcome(init.adoptTransferredInstallation(transferID, transferred, always));
    asRoot += " " + keyName(init.transferredOwnerKey(transferred, {}, always));
    EXPECT_EQ(asRoot, "unsafeLocalState unpinnable");

    const auto borrowed = fixture.run(
        [&] {
            const Init user(LocalGatewayState{paths.home});
            return initOutcome(user.adoptTransferredInstallation(transferID, transferred, always)) + " "
                + keyName(user.transferredOwnerKey(transferred, {}, always));
        },
        JournalFixture::strangerUser);
    EXPECT_EQ(childOutput(borrowed), "unsafeLocalState unpinnable");
    EXPECT_EQ(wholeHome(paths), before);
}

} // namespace installation_adoption
} // namespace pelorin
