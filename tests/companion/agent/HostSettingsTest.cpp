#include "JournalFixture.h"
#include "JournalTree.h"

#include "companion/agent/LocalGatewayHostSettings.h"
#include "companion/agent/LocalGatewayLaunchConfiguration.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelorin {
namespace host_settings_test {

using Configuration = LocalGatewayLaunchConfiguration;
using test::JournalFixture;
using test::makeFile;
using test::makeFolder;

constexpr uid_t anotherUser = JournalFixture::strangerUser;

std::string tessaryOf(const std::string& home) { return home + "/.tessary"; }
std::string stateOf(const std::string& home) { return home + "/.tessary/vantra"; }
std::string settingsOf(const std::string& home) { return stateOf(home) + "/host-settings.json"; }

// ".tessary" and "vantra", each 0700.
void layOutState(const std::string& home)
{
    makeFolder(tessaryOf(home));
    makeFolder(stateOf(home));
}

int openDescriptors()
{
    int count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (::readdir(folder))
            ++count;
        ::closedir(folder);
    }
    return count;
}

// current() as the fixture's user: "ok", the canonical text and the digest on three lines, or the
// failure's name. Either way nothing it opened may stay open.
std::string currentAs(const JournalFixture& f, const std::string& home, const Configuration::Pauses& pauses = {})
{
    const auto outcome = f.run([&] {
        const int before = openDescriptors();
        const auto current = Configuration::current(LocalGatewayState{home}, pauses);
        std::string text = current ? "ok\n" + current->snapshot.canonicalData().value() + "\n" + current->digest
                                   : std::string(failureName(current.error()));
        if (openDescriptors() != before)
            text += " (descriptors left open)";
        return text;
    });
    return outcome.returned() ? outcome.output : "child failed: " + outcome.output;
}

std::string nameOf(const std::string& outcome) { return outcome.substr(0, outcome.find('\n')); }

struct Observed {
    nlohmann::json snapshot;
    std::string text;
    std::string digest;
};

Observed observed(const std::string& outcome)
{
    const auto first = outcome.find('\n');
    const auto second = outcome.find('\n', first + 1);
    Observed o;
    o.text = outcome.substr(first + 1, second - first - 1);
    o.digest = outcome.substr(second + 1);
    o.snapshot = nlohmann::json::parse(o.text);
    return o;
}

// The chain an observation of `home` must record: "/", every level of the home path, ".tessary"
// and "vantra", each as the file system shows it.
void expectParents(const nlohmann::json& parents, const std::string& home)
{
    std::vector<std::string> paths = {"/"};
    for (std::size_t slash = home.find('/', 1); slash != std::string::npos; slash = home.find('/', slash + 1))
        paths.push_back(home.substr(0, slash));
    paths.push_back(home);
    paths.push_back(tessaryOf(home));
    paths.push_back(stateOf(home));
    ASSERT_EQ(parents.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        struct stat status {};
        ASSERT_EQ(::lstat(paths[i].c_str(), &status), 0);
        EXPECT_EQ(parents[i]["path"], paths[i]);
        EXPECT_EQ(parents[i]["device"], std::to_string(status.st_dev));
        EXPECT_EQ(parents[i]["inode"], std::to_string(status.st_ino));
        EXPECT_EQ(parents[i]["owner"], status.st_uid);
        EXPECT_EQ(parents[i]["mode"], status.st_mode);
    }
    EXPECT_EQ(parents.back()["mode"], 040700);
}

nlohmann::json defaultPaths(const std::string& home)
{
    return {
        {"projectsRoot", home + "/Development"},
        {"registry", home + "/.tessary/ravlin/registry.json"},
        {"brackwellLedgerDir", home + "/.tessary/brackwell/ledger"},
        {"brackwellSnapshot", home + "/.tessary/brackwell/ledger/snapshot.json"},
        {"tallyrollBin", home + "/.local/bin/tallyroll"},
        {"commandsConfig", home + "/.tessary/vantra/commands.json"},
    };
}

TEST(HostSettings, WithoutAFileEveryPathIsItsDefault)
{
    JournalFixture f;
    layOutState(f.home());
    f.giveBack();

    const std::string outcome = currentAs(f, f.home());
    ASSERT_EQ(nameOf(outcome), "ok") << outcome;
    const auto o = observed(outcome);
    EXPECT_EQ(o.snapshot["schema"], 1);
    EXPECT_EQ(o.snapshot["policy"], Configuration::policyName);
    EXPECT_EQ(o.snapshot["home"], f.home());
    EXPECT_EQ(o.snapshot["paths"], defaultPaths(f.home()));
    const auto& settings = o.snapshot["settings"];
    EXPECT_EQ(settings.size(), 2u) << settings.dump();
    EXPECT_EQ(settings["presence"], "absent");
    expectParents(settings["parents"], f.home());
    EXPECT_EQ(o.digest, LocalGatewayLaunchJournal::digest(o.text));
}

TEST(HostSettings, AFileIsReadWithItsIdentityAndDigestAndOverridesOnlyWhatItNames)
{
    using Expect = std::function<void(nlohmann::json& paths, const std::string& home)>;
    const std::string longest = "/" + std::string(LocalGatewayHostSettings::pathLimit - 1, 'p');
    const std::string base = R"({"schema":1,"paths":{}})";
    const struct {
        const char* what;
        std::string content;
        Expect expect;
    } cases[] = {
        {"empty paths", base, [](auto&, auto&) {}},
        {"schema as 1.0", R"({"schema":1.0,"paths":{}})", [](auto&, auto&) {}},
        {"the ledger folder alone leaves the snapshot file at its default",
         R"({"schema":1,"paths":{"brackwellLedgerDir":"/srv/ledger"}})",
         [](auto& p, auto&) { p["brackwellLedgerDir"] = "/srv/ledger"; }},
        {"all six, taken verbatim",
         R"({"paths":{"projectsRoot":"/p/","registry":"/r/../r.json","brackwellLedgerDir":"/l",)"
         R"("brackwellSnapshot":"/l/s.json","tallyrollBin":"/bin/t\u00e9","commandsConfig":"/c.json"},"schema":1})",
         [](auto& p, auto&) {
             p = {{"projectsRoot", "/p/"},          {"registry", "/r/../r.json"},
                  {"brackwellLedgerDir", "/l"},     {"brackwellSnapshot", "/l/s.json"},
                  {"tallyrollBin", "/bin/t\xC3\xA9"}, {"commandsConfig", "/c.json"}};
         }},
        {"a path of exactly 4,096 bytes", R"({"schema":1,"paths":{"registry":")" + longest + R"("}})",
         [longest](auto& p, auto&) { p["registry"] = longest; }},
        {"a file of exactly 32,768 bytes", base + std::string(LocalGatewayHostSettings::sizeLimit - base.size(), ' '),
         [](auto&, auto&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JournalFixture f;
        layOutState(f.home());
        makeFile(settingsOf(f.home()), 0600, c.content);
        f.giveBack();

        const std::string outcome = currentAs(f, f.home());
        ASSERT_EQ(nameOf(outcome), "ok") << outcome.substr(0, 200);
        const auto o = observed(outcome);
        auto paths = defaultPaths(f.home());
        c.expect(paths, f.home());
        EXPECT_EQ(o.snapshot["paths"], paths);

        const auto& settings = o.snapshot["settings"];
        EXPECT_EQ(settings["presence"], "present");
        EXPECT_EQ(settings["sha256"], LocalGatewayLaunchJournal::digest(c.content));
        struct stat status {};
        ASSERT_EQ(::lstat(settingsOf(f.home()).c_str(), &status), 0);
        const auto& identity = settings["identity"];
        EXPECT_EQ(identity["mode"], 0100600);
        EXPECT_EQ(identity["inode"], std::to_string(status.st_ino));
        EXPECT_EQ(identity["device"], std::to_string(status.st_dev));
        EXPECT_EQ(identity["owner"], status.st_uid);
        EXPECT_EQ(identity["links"], "1");
        EXPECT_EQ(identity["size"], std::to_string(c.content.size()));
        EXPECT_EQ(identity["modifiedSeconds"], std::to_string(status.st_mtim.tv_sec));
        EXPECT_EQ(identity["modifiedNanos"], status.st_mtim.tv_nsec);
        EXPECT_EQ(identity["changedSeconds"], std::to_string(status.st_ctim.tv_sec));
        EXPECT_EQ(identity["changedNanos"], status.st_ctim.tv_nsec);
        expectParents(settings["parents"], f.home());
        EXPECT_EQ(o.digest, LocalGatewayLaunchJournal::digest(o.text));
    }
}

TEST(HostSettings, ContentOutsideTheFormatIsRefused)
{
    const std::string all = R"("projectsRoot":"/a","registry":"/b","brackwellLedgerDir":"/c",)"
                            R"("brackwellSnapshot":"/d","tallyrollBin":"/e","commandsConfig":"/f")";
    const std::string base = R"({"schema":1,"paths":{}})";
    const struct {
        const char* what;
        std::string content;
        const char* expected;
    } cases[] = {
        {"schema true", R"({"schema":true,"paths":{}})", "invalidSettings"},
        {"schema as text", R"({"schema":"1","paths":{}})", "invalidSettings"},
        {"schema 2", R"({"schema":2,"paths":{}})", "invalidSettings"},
        {"schema 1.5", R"({"schema":1.5,"paths":{}})", "invalidSettings"},
        {"no paths", R"({"schema":1})", "invalidSettings"},
        {"no schema", R"({"paths":{}})", "invalidSettings"},
        {"a third key", R"({"schema":1,"paths":{},"extra":true})", "invalidSettings"},
        {"paths as a list", R"({"schema":1,"paths":[]})", "invalidSettings"},
        {"an unknown setting", R"({"schema":1,"paths":{"home":"/a"}})", "invalidSettings"},
        {"a setting in another case", R"({"schema":1,"paths":{"ProjectsRoot":"/a"}})", "invalidSettings"},
        {"seven overrides", R"({"schema":1,"paths":{)" + all + R"(,"logsDir":"/g"}})", "invalidSettings"},
        {"a relative path", R"({"schema":1,"paths":{"registry":"registry.json"}})", "invalidSettings"},
        {"an empty path", R"({"schema":1,"paths":{"registry":""}})", "invalidSettings"},
        {"a path that is a number", R"({"schema":1,"paths":{"registry":7}})", "invalidSettings"},
        {"a path of 4,097 bytes", R"({"schema":1,"paths":{"registry":"/)" + std::string(4096, 'p') + R"("}})",
         "invalidSettings"},
        {"a tab in a path", R"({"schema":1,"paths":{"registry":"/a\tb"}})", "invalidSettings"},
        {"an escaped NUL in a path", R"({"schema":1,"paths":{"registry":"/a\u0000b"}})", "invalidSettings"},
        {"DEL in a path", R"({"schema":1,"paths":{"registry":"/a)" "\x7F" R"(b"}})", "invalidSettings"},
        {"bytes that are not UTF-8", R"({"schema":1,"paths":{"registry":"/a)" "\xFF" R"(b"}})", "invalidSettings"},
        {"a list at the top", "[1]", "invalidSettings"},
        {"not JSON", "schema = 1", "invalidSettings"},
        {"empty", "", "invalidSettings"},
        {"all six are fine", R"({"schema":1,"paths":{)" + all + "}}", "ok"},
        {"32,769 bytes", base + std::string(LocalGatewayHostSettings::sizeLimit + 1 - base.size(), ' '),
         "unsafeStorage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JournalFixture f;
        layOutState(f.home());
        makeFile(settingsOf(f.home()), 0600, c.content);
        f.giveBack();
        EXPECT_EQ(nameOf(currentAs(f, f.home())), c.expected);
    }
}

using Arrange = std::function<void(const JournalFixture&, const std::string& home)>;

struct LayoutCase {
    const char* what;
    // Runs as the test's own user once the state folders (and any settings file) are the
    // fixture user's.
    Arrange arrange;
    const char* expected;
    bool needsRoot = false;
};

const std::string goodSettings = R"({"schema":1,"paths":{}})";

void runLayoutCases(const std::vector<LayoutCase>& cases, bool withFile)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (JournalFixture::passesOver(c.needsRoot, c.what))
            continue;
        JournalFixture f;
        layOutState(f.home());
        if (withFile)
            makeFile(settingsOf(f.home()), 0600, goodSettings);
        f.giveBack();
        c.arrange(f, f.home());
        EXPECT_EQ(nameOf(currentAs(f, f.home())), c.expected);
    }
}

Arrange chmodOf(std::function<std::string(const std::string&)> path, mode_t mode)
{
    return [=](const JournalFixture&, const std::string& home) { ::chmod(path(home).c_str(), mode); };
}

TEST(HostSettings, TheFileMustBeAPrivateRegularFileOfTheUser)
{
    runLayoutCases(
        {
            {"0600, as written", [](auto&, auto&) {}, "ok"},
            {"0644", chmodOf(settingsOf, 0644), "unsafeStorage"},
            {"0400", chmodOf(settingsOf, 0400), "unsafeStorage"},
            {"0700", chmodOf(settingsOf, 0700), "unsafeStorage"},
            {"a second hard link", [](auto&, const std::string& home) {
                 ::link(settingsOf(home).c_str(), (home + "/settings-copy").c_str());
             }, "unsafeStorage"},
            {"a link to a good file", [](const JournalFixture& f, const std::string& home) {
                 ::rename(settingsOf(home).c_str(), (stateOf(home) + "/real.json").c_str());
                 ::symlink("real.json", settingsOf(home).c_str());
                 f.giveBack();
             }, "unsafeStorage"},
            {"a dangling link", [](const JournalFixture& f, const std::string& home) {
                 ::unlink(settingsOf(home).c_str());
                 ::symlink("missing.json", settingsOf(home).c_str());
                 f.giveBack();
             }, "unsafeStorage"},
            {"a folder", [](const JournalFixture& f, const std::string& home) {
                 ::unlink(settingsOf(home).c_str());
                 makeFolder(settingsOf(home), 0700);
                 f.giveBack();
             }, "unsafeStorage"},
            // Opened without blocking, so a pipe is refused rather than waited on.
            {"a named pipe", [](const JournalFixture& f, const std::string& home) {
                 ::unlink(settingsOf(home).c_str());
                 ::mkfifo(settingsOf(home).c_str(), 0600);
                 f.giveBack();
             }, "unsafeStorage"},
            {"owned by another user", [](const JournalFixture& f, const std::string& home) {
                 f.chown(settingsOf(home), anotherUser);
             }, "unsafeStorage", true},
        },
        true);
}

TEST(HostSettings, EachFolderOfTheChainHasItsOwnRules)
{
    // The same tree one folder deeper: the home becomes <fixture home>/me, and the fixture's
    // home stands strictly above it.
    const auto belowUp = [](std::function<void(const JournalFixture&, const std::string& up)> change) {
        return [change](const JournalFixture& f, const std::string& up) {
            makeFolder(up + "/me", 0700);
            std::filesystem::rename(tessaryOf(up), up + "/me/.tessary");
            f.giveBack();
            ::chmod(up.c_str(), 0755);
            change(f, up);
        };
    };
    runLayoutCases(
        {
            {".tessary 0755", chmodOf(tessaryOf, 0755), "ok"},
            {".tessary 0775", chmodOf(tessaryOf, 0775), "unsafeStorage"},
            {".tessary 0707", chmodOf(tessaryOf, 0707), "unsafeStorage"},
            {".tessary 01700", chmodOf(tessaryOf, 01700), "unsafeStorage"},
            {".tessary 0500", chmodOf(tessaryOf, 0500), "unsafeStorage"},
            {".tessary granting another user by ACL", [](auto&, const std::string& home) {
                 test::grantByAcl(tessaryOf(home), anotherUser, false);
             }, "unsafeStorage"},
            {".tessary of another user", [](const JournalFixture& f, const std::string& home) {
                 f.chown(tessaryOf(home), anotherUser);
             }, "unsafeStorage", true},
            {"vantra 0750", chmodOf(stateOf, 0750), "unsafeStorage"},
            {"vantra 0711", chmodOf(stateOf, 0711), "unsafeStorage"},
            {"vantra 02700", chmodOf(stateOf, 02700), "unsafeStorage"},
            {"vantra missing: not the same as no settings", [](auto&, const std::string& home) {
                 std::filesystem::remove_all(stateOf(home));
             }, "unsafeStorage"},
            {"vantra a link to a folder", [](const JournalFixture& f, const std::string& home) {
                 std::filesystem::rename(stateOf(home), tessaryOf(home) + "/elsewhere");
                 ::symlink("elsewhere", stateOf(home).c_str());
                 f.giveBack();
             }, "unsafeStorage"},
            {"vantra a file", [](const JournalFixture& f, const std::string& home) {
                 std::filesystem::remove_all(stateOf(home));
                 makeFile(stateOf(home), 0700);
                 f.giveBack();
             }, "unsafeStorage"},
            {"home 0755", chmodOf([](const std::string& h) { return h; }, 0755), "ok"},
            {"home 0775", chmodOf([](const std::string& h) { return h; }, 0775), "unsafeStorage"},
            {"home 0757", chmodOf([](const std::string& h) { return h; }, 0757), "unsafeStorage"},
            {"home owned by root", [](const JournalFixture& f, const std::string& home) {
                 f.chown(home, 0);
                 ::chmod(home.c_str(), 0755);
             }, "unsafeStorage", true},
        },
        false);

    // Folders strictly above the home may be root's; none may be open to others' writes.
    const struct {
        const char* what;
        std::function<void(const JournalFixture&, const std::string& up)> change;
        const char* expected;
        bool needsRoot;
    } above[] = {
        {"the user's, 0755", [](auto&, auto&) {}, "ok", false},
        {"root's, 0755", [](const JournalFixture& f, const std::string& up) { f.chown(up, 0); }, "ok", true},
        {"another user's", [](const JournalFixture& f, const std::string& up) { f.chown(up, anotherUser); },
         "unsafeStorage", true},
        {"root's, sticky and open to all", [](const JournalFixture& f, const std::string& up) {
             f.chown(up, 0);
             ::chmod(up.c_str(), 01777);
         }, "unsafeStorage", true},
        {"group-writable", [](auto&, const std::string& up) { ::chmod(up.c_str(), 0775); }, "unsafeStorage", false},
    };
    for (const auto& c : above) {
        SCOPED_TRACE(std::string("above the home: ") + c.what);
        if (JournalFixture::passesOver(c.needsRoot, std::string("above the home: ") + c.what))
            continue;
        JournalFixture f;
        layOutState(f.home());
        belowUp(c.change)(f, f.home());
        const std::string home = f.home() + "/me";
        const std::string outcome = currentAs(f, home);
        EXPECT_EQ(nameOf(outcome), c.expected);
        if (nameOf(outcome) == "ok")
            expectParents(observed(outcome).snapshot["settings"]["parents"], home);
    }
}

TEST(HostSettings, TheHomePathAndTheProcessAreCheckedBeforeAnythingIsOpened)
{
    JournalFixture f;
    layOutState(f.home());
    f.giveBack();
    const std::string home = f.home();
    const struct {
        const char* what;
        std::string path;
        const char* expected;
    } cases[] = {
        {"the fixture's home", home, "ok"},
        {"relative", home.substr(1), "unsafeStorage"},
        {"the root itself", "/", "unsafeStorage"},
        {"empty", "", "unsafeStorage"},
        {"a trailing slash", home + "/", "unsafeStorage"},
        {"a doubled slash", "/" + home, "unsafeStorage"},
        {"a dot component", home + "/.", "unsafeStorage"},
        {"a dot-dot component", home + "/../" + std::filesystem::path(home).filename().string(), "unsafeStorage"},
        {"a line break", home + "\nx", "unsafeStorage"},
        {"DEL", home + "\x7F", "unsafeStorage"},
        {"bytes that are not UTF-8", home + "\xC3", "unsafeStorage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto outcome = f.run([&] {
            const auto checked = Configuration::checkedHome(LocalGatewayState{c.path});
            if (!checked)
                return std::string(failureName(checked.error()));
            return *checked == c.path ? std::string("ok") : "changed to " + *checked;
        });
        EXPECT_EQ(outcome.output, c.expected);
    }

    if (!JournalFixture::privileged())
        return;
    // As root, or with an effective user apart from the real one, nothing is observed at all.
    const auto asRoot = Configuration::current(f.state());
    ASSERT_FALSE(asRoot);
    EXPECT_EQ(failureName(asRoot.error()), "unsafeStorage");
    const auto borrowed = f.run([&] {
        const auto current = Configuration::current(LocalGatewayState{home});
        return current ? std::string("ok") : std::string(failureName(current.error()));
    }, anotherUser);
    EXPECT_EQ(borrowed.output, "unsafeStorage");
}

// Runs `change` the first time only: the pause points are passed by both observations.
std::function<void()> once(std::function<void()> change)
{
    auto done = std::make_shared<bool>(false);
    return [done, change] {
        if (!std::exchange(*done, true))
            change();
    };
}

// For the child: truncates and writes, keeping the file itself.
void rewrite(const std::string& path, const std::string& content)
{
    if (FILE* file = std::fopen(path.c_str(), "w")) {
        std::fputs(content.c_str(), file);
        std::fclose(file);
    }
}

TEST(HostSettings, AChangeDuringOrBetweenTheTwoLooksIsRefused)
{
    const struct {
        const char* what;
        bool withFile;
        std::function<void(const std::string& home)> betweenLooks;
        std::function<void(const std::string& home)> afterRead;
        const char* expected = "changed";
    } cases[] = {
        {"the same bytes written again in place", true,
         [](const std::string& home) { rewrite(settingsOf(home), goodSettings); }, nullptr},
        {"the same bytes renamed over it", true,
         [](const std::string& home) {
             const std::string fresh = stateOf(home) + "/fresh";
             makeFile(fresh, 0600, goodSettings);
             ::rename(fresh.c_str(), settingsOf(home).c_str());
         },
         nullptr},
        {"a file made where there was none", false,
         [](const std::string& home) { makeFile(settingsOf(home), 0600, goodSettings); }, nullptr},
        {"the file removed", true, [](const std::string& home) { ::unlink(settingsOf(home).c_str()); }, nullptr},
        {".tessary opened to reading by others", false,
         [](const std::string& home) { ::chmod(tessaryOf(home).c_str(), 0755); }, nullptr},
        {"the file touched while read", true, nullptr,
         [](const std::string& home) { ::utimensat(AT_FDCWD, settingsOf(home).c_str(), nullptr, 0); }},
        // The file that was read has lost its only link, which the file rules refuse first.
        {"the file renamed over while read", true, nullptr,
         [](const std::string& home) {
             const std::string fresh = stateOf(home) + "/fresh";
             makeFile(fresh, 0600, goodSettings);
             ::rename(fresh.c_str(), settingsOf(home).c_str());
         },
         "unsafeStorage"},
        {"the file hard-linked while read", true, nullptr,
         [](const std::string& home) { ::link(settingsOf(home).c_str(), (stateOf(home) + "/second").c_str()); },
         "unsafeStorage"},
        {"the file grown while read", true, nullptr,
         [](const std::string& home) {
             if (FILE* file = std::fopen(settingsOf(home).c_str(), "a")) {
                 std::fputs(" ", file);
                 std::fclose(file);
             }
         }},
        {"vantra swapped for another folder while the file was read", true, nullptr,
         [](const std::string& home) {
             std::filesystem::rename(stateOf(home), tessaryOf(home) + "/old");
             makeFolder(stateOf(home));
             std::filesystem::copy_file(tessaryOf(home) + "/old/host-settings.json", settingsOf(home));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JournalFixture f;
        layOutState(f.home());
        if (c.withFile) {
            makeFile(settingsOf(f.home()), 0600, goodSettings);
            // An old modification time, so that writing the same bytes again is seen even
            // within the file system's clock tick.
            const struct timespec old[2] = {{1, 0}, {1, 0}};
            ::utimensat(AT_FDCWD, settingsOf(f.home()).c_str(), old, AT_SYMLINK_NOFOLLOW);
        }
        f.giveBack();
        const std::string home = f.home();
        Configuration::Pauses pauses;
        if (c.betweenLooks)
            pauses.betweenObservations = once([&] { c.betweenLooks(home); });
        if (c.afterRead)
            pauses.afterSettingsRead = once([&] { c.afterRead(home); });
        EXPECT_EQ(nameOf(currentAs(f, home, pauses)), c.expected);
    }
}

} // namespace host_settings_test
} // namespace pelorin
