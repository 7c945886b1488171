/*
 * Checks how LocalGatewayFixedService reads and changes a systemd user unit, moving from canned
 * text to real files to a stateful fake. The parsing tests feed scripted results through
 * CannedRunner and compare both the parsed outcome and the exact arguments asked. The unit file
 * tests lay out a home through UnitHome and compare digest and size, or the failure's kind. The
 * manager tests run sequences of calls against FakeSystemctl, whose state carries over between
 * steps and simulated reboots. In the latter two the service works inside fixture.run, which hands
 * back text, so outcomes are flattened to short strings.
 */
#include "FakeSystemctl.h"
#include "JournalFixture.h"
#include "JournalTree.h"

#include "base/Sha256.h"
#include "companion/agent/LocalGatewayFixedService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelorin {

// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads must stay in the
// service's own namespace and not in the test namespace below. Without them a failed comparison
// falls back to the generic printing of the value.
void PrintTo(const LocalGatewayFixedService::Failure& failure, std::ostream* out)
{
    *out << "Failure(" << static_cast<int>(failure.kind) << ", " << failure.status << ")";
}

// A missing pid prints as "none", which keeps it apart from a pid of 0 in a failure message.
void PrintTo(const LocalGatewayFixedService::Observation& observation, std::ostream* out)
{
    *out << "Observation(" << static_cast<int>(observation.kind) << ", "
         << (observation.pid ? std::to_string(*observation.pid) : "none") << ")";
}

namespace fixed_service_test {

using Service = LocalGatewayFixedService;
using Result = Service::CommandResult;
using Kind = Service::Failure::Kind;
using State = Service::OverrideState;
using Observation = Service::Observation;
using test::FakeSystemctl;
using test::JournalFixture;
using test::makeFile;
using test::makeFolder;

// The service is given a home and a runner but no unit name, so this must equal the name it uses
// by itself. The expected arguments, the unit file's path and the fake's unit table all build on
// it.
const std::string unit = "com.tessary.vantrad.service";
// Compared as one whole argument, so the order of the three names counts here, although the order
// of the lines in the answer does not.
const std::string properties = "--property=LoadState,ActiveState,MainPID";

// Answers each command with the next canned result and keeps what it was asked.
struct CannedRunner final : FixedServiceRunner {
    // Used up from the front, one for each command. An entry may also be an error number, which
    // stands for a command that could not be run at all.
    std::vector<FixedServiceRunner::Result> answers;
    // Filled before the answer is looked up, so a command that gets an error is recorded too.
    std::vector<std::vector<std::string>> asked;

    FixedServiceRunner::Result runLaunchctl(const std::vector<std::string>& arguments) override
    {
        asked.push_back(arguments);
        // A command beyond the script gets EIO instead of reading an empty vector. The surplus
        // then shows twice in a test: as a runner error and as an extra entry in asked.
        if (answers.empty())
            return Unexpected{std::int32_t{EIO}};
        // This has to be a copy: erase moves the later answers down over the first one, so a
        // reference to front() would no longer name this answer.
        auto next = answers.front();
        answers.erase(answers.begin());
        return next;
    }
};

// The caller keeps its own pointer to the runner, so asked can still be read after this temporary
// Service is gone.
Service canned(const std::shared_ptr<CannedRunner>& runner) { return Service(LocalGatewayState{"/home/ada"}, runner); }

// The time-out is a flag of its own beside the status. The timed-out cases set both, and some give
// complete output as well, to show that such output is not believed.
Result said(std::int32_t status, std::string output, bool timedOut = false) { return {status, std::move(output), timedOut}; }

const std::string busDown = "Failed to connect to bus: No such file or directory\n";

// is-enabled is read by its words alone; it exits 1 for "disabled" and for much else.
TEST(FixedServiceParsing, TheOverrideStateIsTheWordIsEnabledPrintsWhateverItsExitCode)
{
    // The expected value is a plain State, because each answer in this table is one the command
    // really gave. Even an unusable answer becomes the value unknown and not a failure.
    struct Case {
        const char* name;
        Result answer;
        State expected;
    };
    // The whole output must be one known word, with or without its line feed. So "enabled-runtime"
    // and "enabled\nalias\n" both give unknown although they begin with "enabled", and so does a
    // word containing a byte that is not valid UTF-8.
    const std::vector<Case> cases = {
        {"enabled", said(0, "enabled\n"), State::enabled},
        {"disabled", said(1, "disabled\n"), State::disabled},
        {"disabled without a line feed", said(1, "disabled"), State::disabled},
        {"masked", said(1, "masked\n"), State::unknown},
        {"static", said(0, "static\n"), State::unknown},
        {"runtime only", said(0, "enabled-runtime\n"), State::unknown},
        {"linked", said(1, "linked\n"), State::unknown},
        {"not found, older", said(1, "Failed to get unit file state for " + unit + ": No such file or directory\n"),
         State::unknown},
        {"not found, newer", said(4, "not-found\n"), State::unknown},
        {"no user manager", said(1, busDown), State::unknown},
        {"enabled, then something else", said(0, "enabled\nalias\n"), State::unknown},
        {"enabled but out of time", said(137, "enabled\n", true), State::unknown},
        {"not text", said(0, "enab\xffled\n"), State::unknown},
        {"nothing", said(0, ""), State::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto runner = std::make_shared<CannedRunner>();
        runner->answers = {c.answer};
        const auto state = canned(runner).overrideState();
        // Asserted, not merely expected, since the next line dereferences the result.
        ASSERT_TRUE(state);
        EXPECT_EQ(*state, c.expected);
        // One question and no more: an answer of unknown does not lead to a retry or a second kind
        // of query.
        EXPECT_EQ(runner->asked, (std::vector<std::vector<std::string>>{{"is-enabled", unit}}));
    }
}

TEST(FixedServiceParsing, TheLiveStateComesFromTheLoadAndActiveStatesAndTheMainPid)
{
    struct Case {
        const char* name;
        Result answer;
        Observation expected;
    };
    // Puts MainPID first, so that a parser relying on the order in which the properties were
    // requested would fail on these cases.
    const auto shown = [](const std::string& load, const std::string& active, const std::string& pid) {
        return said(0, "MainPID=" + pid + "\nLoadState=" + load + "\nActiveState=" + active + "\n");
    };
    // The active state decides first and the pid only adds detail. "deactivating" with pid 17 is
    // still loaded with 17, while "active" with 0, "12x" or 4294967296 (2 to the power of 32, one
    // past the largest 32-bit value) is loaded without a pid. "inactive" and "failed" mean not
    // loaded. A missing load or active state, an active state outside the known ones, a failing
    // exit or a time-out gives unknown.
    const std::vector<Case> cases = {
        {"running", shown("loaded", "active", "4242"), Observation::loaded(4242)},
        {"starting", shown("loaded", "activating", "0"), Observation::loaded(std::nullopt)},
        {"stopping", shown("loaded", "deactivating", "17"), Observation::loaded(17)},
        {"reloading", shown("loaded", "reloading", "17"), Observation::loaded(17)},
        {"running without a main process", shown("loaded", "active", "0"), Observation::loaded(std::nullopt)},
        {"a main pid that is no number", shown("loaded", "active", "12x"), Observation::loaded(std::nullopt)},
        {"a main pid past 32 bits", shown("loaded", "active", "4294967296"), Observation::loaded(std::nullopt)},
        {"in any order", said(0, "ActiveState=active\nLoadState=loaded\nMainPID=9\n"), Observation::loaded(9)},
        {"stopped", shown("loaded", "inactive", "0"), Observation::notLoaded()},
        {"failed", shown("loaded", "failed", "0"), Observation::notLoaded()},
        {"no such unit", shown("not-found", "inactive", "0"), Observation::notLoaded()},
        {"masked and stopped", shown("masked", "inactive", "0"), Observation::notLoaded()},
        {"in maintenance", shown("loaded", "maintenance", "0"), Observation::unknown()},
        {"no active state", said(0, "MainPID=0\nLoadState=loaded\n"), Observation::unknown()},
        {"no load state", said(0, "MainPID=0\nActiveState=active\n"), Observation::unknown()},
        {"no user manager", said(1, busDown), Observation::unknown()},
        {"a refusal", said(1, "Access denied\n"), Observation::unknown()},
        {"out of time", said(137, "MainPID=5\nLoadState=loaded\nActiveState=active\n", true), Observation::unknown()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto runner = std::make_shared<CannedRunner>();
        runner->answers = {c.answer};
        const auto observed = canned(runner).observeService();
        ASSERT_TRUE(observed);
        EXPECT_EQ(*observed, c.expected);
        // The three properties come from a single command, so load state, active state and pid
        // belong to the same answer.
        EXPECT_EQ(runner->asked, (std::vector<std::vector<std::string>>{{"show", properties, unit}}));
    }
}

// A change that ran is read back afresh; one that failed, timed out or could not run says so.
TEST(FixedServiceParsing, ChangesAreCheckedByTheirExitAndReadBackAfresh)
{
    // One row holds the whole script of an operation: what the commands answer, what the caller
    // gets, and which commands may have been sent.
    struct Case {
        const char* name;
        // The three operations return different types, so each is wrapped to give its success as
        // text while its Failure passes through unchanged. That lets them share one table.
        std::function<Expected<std::string, Service::Failure>(const Service&)> operation;
        std::vector<FixedServiceRunner::Result> answers;
        Expected<std::string, Service::Failure> expected;
        std::vector<std::vector<std::string>> asked;
    };
    const auto disable = [](const Service& s) -> Expected<std::string, Service::Failure> {
        const auto done = s.disable();
        if (!done)
            return Unexpected{done.error()};
        return std::string(wireName(*done));
    };
    const auto enable = [](const Service& s) -> Expected<std::string, Service::Failure> {
        const auto done = s.enable();
        if (!done)
            return Unexpected{done.error()};
        return std::string(wireName(*done));
    };
    // A loaded service without a pid would read "loaded 0" here, since value_or fills the gap. The
    // start case expects "loaded 4000", so a lost pid does not go unnoticed.
    const auto bootstrap = [](const Service& s) -> Expected<std::string, Service::Failure> {
        const auto done = s.bootstrap();
        if (!done)
            return Unexpected{done.error()};
        return done->kind == Observation::Kind::loaded ? "loaded " + std::to_string(done->pid.value_or(0))
            : done->kind == Observation::Kind::notLoaded ? std::string("notLoaded")
                                                         : std::string("unknown");
    };
    // The second command after enable or disable. A start is read back with show instead, because
    // its result is an observation and not an override state.
    const std::vector<std::string> isEnabled{"is-enabled", unit};
    const std::vector<std::string> show{"show", properties, unit};
    // For failures that carry no exit status of a command. A command that ran and exited badly is
    // expected as commandFailed with its status, such as 1 or 5.
    const auto fails = [](Kind kind) { return Expected<std::string, Service::Failure>(Unexpected{Service::Failure::of(kind)}); };
    // The exit code counts for the change but not for the reading back: disable answers 0,
    // is-enabled then answers 1 with "disabled", and the result is still "disabled". Where the
    // change itself fails, the expected commands stop after the first, so nothing is read back. A
    // reading back that times out gives unknown, while one that cannot be started makes the whole
    // operation unavailable.
    const std::vector<Case> cases = {
        {"disable", disable, {said(0, "Removed \"...\".\n"), said(1, "disabled\n")}, std::string("disabled"),
         {{"disable", unit}, isEnabled}},
        {"enable", enable, {said(0, "Created symlink ...\n"), said(0, "enabled\n")}, std::string("enabled"),
         {{"enable", unit}, isEnabled}},
        {"disable refused", disable, {said(1, "Failed to disable unit: Access denied\n")},
         Unexpected{Service::Failure::commandFailed(1)}, {{"disable", unit}}},
        {"enable without a manager", enable, {said(1, busDown)}, Unexpected{Service::Failure::commandFailed(1)},
         {{"enable", unit}}},
        {"disable out of time", disable, {said(137, "", true)}, fails(Kind::timedOut), {{"disable", unit}}},
        {"disable that could not run", disable, {Unexpected{std::int32_t{ENOENT}}}, fails(Kind::unavailable),
         {{"disable", unit}}},
        // The change is made; only its reading back failed, which says unknown.
        {"disable read back out of time", disable, {said(0, ""), said(137, "", true)}, std::string("unknown"),
         {{"disable", unit}, isEnabled}},
        {"disable read back that could not run", disable, {said(0, ""), Unexpected{std::int32_t{EAGAIN}}},
         fails(Kind::unavailable), {{"disable", unit}, isEnabled}},
        {"start", bootstrap, {said(0, ""), said(0, "MainPID=4000\nLoadState=loaded\nActiveState=active\n")},
         std::string("loaded 4000"), {{"start", unit}, show}},
        {"start of no such unit", bootstrap, {said(5, "Failed to start " + unit + ": Unit " + unit + " not found.\n")},
         Unexpected{Service::Failure::commandFailed(5)}, {{"start", unit}}},
        {"start out of time", bootstrap, {said(137, "", true)}, fails(Kind::timedOut), {{"start", unit}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto runner = std::make_shared<CannedRunner>();
        runner->answers = c.answers;
        const auto got = c.operation(canned(runner));
        // Must hold before the branch below, which reads the value or the error from both sides
        // according to got alone.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.expected);
        } else {
            EXPECT_EQ(got.error(), c.expected.error());
        }
        // Catches a reading back after a failed change, which the returned failure alone would not
        // reveal.
        EXPECT_EQ(runner->asked, c.asked);
    }
}

// A home with the unit file's folders, and the unit file as the fixture's user sees it.
struct UnitHome {
    // Each level is made separately with mode 0700, so no folder starts out writable by group or
    // others and a case has to loosen one on purpose. giveBack comes once all of them exist.
    UnitHome()
    {
        makeFolder(config(), 0700);
        makeFolder(config() + "/systemd", 0700);
        makeFolder(folder(), 0700);
        fixture.giveBack();
    }

    std::string home() const { return fixture.home(); }
    std::string config() const { return home() + "/.config"; }
    std::string folder() const { return config() + "/systemd/user"; }
    std::string file() const { return folder() + "/" + unit; }

    // Ends with giveBack, so a case that wants unusual ownership or links has to arrange them
    // after calling this.
    void write(const std::string& content, mode_t mode = 0644) const
    {
        // Clears whatever an earlier write left, so the content and mode belong to a newly made
        // file. Removing a path that does not exist is no error here.
        std::filesystem::remove(file());
        makeFile(file(), mode, content);
        fixture.giveBack();
    }

    // "none", the failure's kind, or the fingerprint's digest and size.
    std::string observe(std::optional<std::string> over = std::nullopt) const
    {
        // Another spelling of the home can be passed in while the files stay where the constructor
        // put them.
        const std::string path = over.value_or(home());
        return fixture
            .run([&] {
                // The runner has no answers, because looking at the unit file should not need a
                // command.
                const auto seen = Service(LocalGatewayState{path}, std::make_shared<CannedRunner>()).observePlist();
                // The result has two layers: the outer one tells failure from success, the inner
                // one tells no unit file from a fingerprint. Both must be checked before the
                // double dereference below.
                if (!seen)
                    return failure(seen.error().kind);
                if (!*seen)
                    return std::string("none");
                return fingerprint(std::nullopt, **seen);
            })
            .output;
    }

    // Serves both sides of a comparison in one format. With content it computes the expected text
    // from the bytes, so "abc" gives its SHA-256 in hex, a space and 3. Without content it prints
    // what the service observed.
    static std::string fingerprint(std::optional<std::string> content,
                                   const Service::PlistObservation& seen = Service::PlistObservation{})
    {
        if (content)
            return Sha256::hexOf(*content) + " " + std::to_string(content->size());
        return seen.digest + " " + std::to_string(seen.size);
    }
    // Has the same form as the text observe returns for a failure, so expected and actual can be
    // compared directly.
    static std::string failure(Kind kind) { return "failure " + std::to_string(static_cast<int>(kind)); }

    // Fully constructed before the constructor's body runs, which already needs its home path.
    JournalFixture fixture;
};

const std::string goodUnit = "[Unit]\nDescription=Gateway\n\n[Service]\nExecStart=/usr/bin/node /opt/gateway/index.js\n"
                             "Restart=on-failure\n\n[Install]\nWantedBy=default.target\n";

// The fingerprint is taken only of a file the user alone controls, through folders only the user
// may change, and only of a unit that names an absolute program to start.
TEST(FixedServiceUnitFile, OnlyAPrivateSingleLinkUnitFileNamingAnAbsoluteProgramIsFingerprinted)
{
    // A case lays out the disk in arrange and then compares the observed text with what expected
    // returns. privileged marks the case that must change a file's owner, which an ordinary user
    // may not do.
    struct Case {
        const char* name;
        std::function<void(const UnitHome&)> arrange;
        std::function<std::string()> expected;
        bool privileged = false;
    };
    // content and valid take the same text and add the same "[Service]" line, so a case passes
    // only if the digest covers exactly the bytes written. Both capture by value, since the
    // lambdas run long after the argument is gone.
    const auto content = [](const std::string& service) {
        return [service](const UnitHome& t) { t.write("[Service]\n" + service); };
    };
    const auto valid = [](const std::string& service) {
        return [service] { return UnitHome::fingerprint("[Service]\n" + service); };
    };
    const auto is = [](std::string text) { return [text] { return text; }; };
    // Expected where the file itself is acceptable but its text is not: no absolute program in
    // [Service], a broken line, or bytes that are not plain text. The case with a NUL passes the
    // length 26 explicitly (24 characters of the ExecStart line, the NUL and a line feed), as the
    // literal would otherwise end at the NUL.
    const std::string invalid = UnitHome::failure(Kind::invalidPlist);
    // Expected where the file or a folder on its way is refused whatever the text says. An empty
    // file and one over 64 KiB belong here too, not under the invalid ones.
    const std::string unsafe = UnitHome::failure(Kind::unsafeStorage);
    // Filler for a comment line that brings the file to exactly 65536 bytes. The text before it
    // takes 28 bytes and the line feed after it 1, so 65507 are left. One more x makes 65537,
    // which is refused.
    const std::string large(65536 - 1 - std::string("[Service]\nExecStart=/bin/x\n#").size(), 'x');
    // A missing file or folder is the ordinary answer "none", unlike a path that exists but is a
    // link or is open to others. In the ExecStart cases an empty assignment clears the earlier
    // ones, so a relative program before the reset does no harm and a reset at the end leaves
    // nothing to start.
    const std::vector<Case> cases = {
        {"a plain unit", [](const UnitHome& t) { t.write(goodUnit); }, [] { return UnitHome::fingerprint(goodUnit); }},
        {"no unit file", [](const UnitHome&) {}, is("none")},
        {"no user folder", [](const UnitHome& t) { std::filesystem::remove(t.folder()); }, is("none")},
        {"no .config", [](const UnitHome& t) { std::filesystem::remove_all(t.config()); }, is("none")},
        {"a link",
         [](const UnitHome& t) {
             // The link points to a good file in the same private folder, so the link itself is
             // the one thing left to refuse.
             t.write(goodUnit);
             std::filesystem::rename(t.file(), t.folder() + "/real.service");
             ::symlink("real.service", t.file().c_str());
         },
         is(unsafe)},
        {"a second link",
         [](const UnitHome& t) {
             // A hard link raises the file's link count to 2. The same file could then be changed
             // through a name the service does not look at.
             t.write(goodUnit);
             ::link(t.file().c_str(), (t.folder() + "/again.service").c_str());
         },
         is(unsafe)},
        {"its group may write", [](const UnitHome& t) { t.write(goodUnit, 0664); }, is(unsafe)},
        {"others may write", [](const UnitHome& t) { t.write(goodUnit, 0646); }, is(unsafe)},
        {"another user's",
         [](const UnitHome& t) {
             // The owner changes only after write, which ends with giveBack. A group of -1 leaves
             // the group as it is.
             t.write(goodUnit);
             ::lchown(t.file().c_str(), JournalFixture::strangerUser, static_cast<gid_t>(-1));
         },
         is(unsafe), true},
        {"a folder",
         [](const UnitHome& t) {
             // A directory takes the unit file's place, so the path exists but is not a regular
             // file.
             makeFolder(t.file());
             t.fixture.giveBack();
         },
         is(unsafe)},
        {"empty", [](const UnitHome& t) { t.write(""); }, is(unsafe)},
        {"exactly 64 KiB", content("ExecStart=/bin/x\n#" + large + "\n"),
         valid("ExecStart=/bin/x\n#" + large + "\n")},
        {"one byte more", content("ExecStart=/bin/x\n#" + large + "x\n"), is(unsafe)},
        {"the user folder its group may write", [](const UnitHome& t) {
             // The file keeps its mode 0644. The folder alone is at fault, since whoever may write
             // to it can replace the file under the same name.
             t.write(goodUnit);
             ::chmod(t.folder().c_str(), 0770);
         },
         is(unsafe)},
        {"systemd a link",
         [](const UnitHome& t) {
             t.write(goodUnit);
             // The file can still be reached through the new link. This shows that links are
             // refused on the folders along the way and not just at the last step.
             std::filesystem::rename(t.config() + "/systemd", t.config() + "/elsewhere");
             ::symlink("elsewhere", (t.config() + "/systemd").c_str());
         },
         is(unsafe)},
        {"the home others may write", [](const UnitHome& t) {
             // Mode 0703 lets others write to and enter the home itself, the topmost folder the
             // service is given.
             t.write(goodUnit);
             ::chmod(t.fixture.home().c_str(), 0703);
         },
         is(unsafe)},
        // What ExecStart= may look like.
        {"prefixes that only change how it runs", content("ExecStart=-@/usr/bin/node node /srv/index.js\n"),
         valid("ExecStart=-@/usr/bin/node node /srv/index.js\n")},
        {"a quoted path", content("ExecStart=\"/opt/my gateway/node\" index.js\n"),
         valid("ExecStart=\"/opt/my gateway/node\" index.js\n")},
        {"spaces around the sign", content("ExecStart = /usr/bin/node\n"), valid("ExecStart = /usr/bin/node\n")},
        {"continued over two lines", content("ExecStart=/usr/bin/node \\\n  /srv/index.js\n"),
         valid("ExecStart=/usr/bin/node \\\n  /srv/index.js\n")},
        {"reset, then set", content("ExecStart=node\nExecStart=\nExecStart=/usr/bin/node\n"),
         valid("ExecStart=node\nExecStart=\nExecStart=/usr/bin/node\n")},
        {"comments and blank lines", content("# ExecStart=node\n; note\n\nExecStart=/usr/bin/node\n"),
         valid("# ExecStart=node\n; note\n\nExecStart=/usr/bin/node\n")},
        {"a relative program", content("ExecStart=node /srv/index.js\n"), is(invalid)},
        {"a program by specifier", content("ExecStart=%h/bin/node\n"), is(invalid)},
        {"no ExecStart", content("Type=simple\n"), is(invalid)},
        {"ExecStart reset last", content("ExecStart=/usr/bin/node\nExecStart=\n"), is(invalid)},
        {"ExecStart outside [Service]",
         [](const UnitHome& t) { t.write("[Unit]\nExecStart=/usr/bin/node\n"); }, is(invalid)},
        {"an unclosed quote", content("ExecStart=\"/usr/bin/node\n"), is(invalid)},
        {"a line that is no assignment", content("ExecStart=/usr/bin/node\nwhat is this\n"), is(invalid)},
        {"an assignment before any section",
         [](const UnitHome& t) { t.write("ExecStart=/usr/bin/node\n[Service]\n"); }, is(invalid)},
        {"not text", content("ExecStart=/usr/bin/n\xffode\n"), is(invalid)},
        {"a NUL byte", content(std::string("ExecStart=/usr/bin/node\n\0\n", 26)), is(invalid)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case that is passed over is left before its home is built; the remaining cases still
        // run.
        if (JournalFixture::passesOver(c.privileged, c.name))
            continue;
        // Each case gets a new home, so renamed folders, links and loosened modes do not reach the
        // next one.
        const UnitHome t;
        c.arrange(t);
        // The mode is put back after the observation and not before, because one case loosens the
        // home itself.
        EXPECT_EQ(t.observe(), c.expected());
        ::chmod(t.home().c_str(), 0700);
    }
}

TEST(FixedServiceUnitFile, AHomeThatIsNoPlainAbsolutePathIsUnsafe)
{
    const UnitHome t;
    t.write(goodUnit);
    // Shows first that this tree is accepted under its plain path, so the refusals below can only
    // come from how the path is written.
    EXPECT_EQ(t.observe(), UnitHome::fingerprint(goodUnit));
    // The first two spellings lead to the very same folder: a trailing slash, and a step into
    // .config and back out. They are refused for their form, not for where they end.
    for (const std::string& home : {t.home() + "/", t.home() + "/.config/..", std::string("relative/home")}) {
        SCOPED_TRACE(home);
        EXPECT_EQ(t.observe(home), UnitHome::failure(Kind::unsafeStorage));
    }
}

// Untouched, the fingerprint stays; the same bytes written anew keep the digest but not the
// file's identity.
TEST(FixedServiceUnitFile, TheFingerprintNamesTheFileAndItsBytes)
{
    const UnitHome t;
    t.write(goodUnit, 0644);
    // Returns the complete record as JSON text, because the observation is made inside fixture.run
    // and only text comes back. observe would keep just digest and size.
    const auto full = [&] {
        return t.fixture
            .run([&] {
                const auto seen = Service(t.fixture.state(), std::make_shared<CannedRunner>()).observePlist();
                if (!seen || !*seen)
                    return std::string("none");
                return wire::encodeRecord(**seen).dump();
            })
            .output;
    };
    const std::string first = full();
    // Equal text on a second reading means that nothing which changes by itself, such as the time
    // of the reading, is part of the record.
    EXPECT_EQ(full(), first);
    struct stat status {};
    // Taken by the test itself, so device and inode are checked against the file system and not
    // against the service's own word.
    ASSERT_EQ(::stat(t.file().c_str(), &status), 0);
    const auto decoded = wire::decodeRecord<Service::PlistObservation>(wire::Json::parse(first));
    EXPECT_EQ(decoded.digest, Sha256::hexOf(goodUnit));
    EXPECT_EQ(decoded.size, static_cast<std::int64_t>(goodUnit.size()));
    // Device and inode are held as decimal text, hence the conversion before comparing.
    EXPECT_EQ(decoded.device, std::to_string(status.st_dev));
    EXPECT_EQ(decoded.inode, std::to_string(status.st_ino));
    EXPECT_EQ(decoded.owner, t.fixture.user());
    // The whole mode is recorded: 0100000 marks a regular file and 0644 is its permissions.
    EXPECT_EQ(decoded.mode, 0100644u);
    // The six are digest, size, device, inode, owner and mode. A field added to the record fails
    // here until it gets a check of its own.
    EXPECT_EQ(wire::Json::parse(first).size(), 6u);

    // The same bytes with another mode, in a file that write has removed and made again.
    t.write(goodUnit, 0600);
    const auto again = wire::decodeRecord<Service::PlistObservation>(wire::Json::parse(full()));
    EXPECT_EQ(again.digest, decoded.digest);
    EXPECT_EQ(again.mode, 0100600u);
    // The mode differs in any event, 0644 before and 0600 now, so this does not depend on the new
    // file getting another inode number.
    EXPECT_NE(again, decoded);
}

// Against the fake user manager, as the fixture's user: what was switched off stays off across
// a restart, what was switched on comes up with it.
class FixedServiceManager : public ::testing::Test {
protected:
    // Runs after the members are built, so the fake has already been set up under the home when
    // giveBack is called.
    void SetUp() override { fixture.giveBack(); }

    // A failure reads as its kind and exit status, so "failure 0 5" is kind 0 with status 5.
    // Callers have to name T, since it cannot be deduced from a lambda passed as a std::function.
    template <class T>
    static std::string text(const Service::Result<T>& result, const std::function<std::string(const T&)>& show)
    {
        if (!result)
            return "failure " + std::to_string(static_cast<int>(result.error().kind)) + " "
                + std::to_string(result.error().status);
        return show(*result);
    }
    static std::string state(const Service::Result<State>& result)
    {
        return text<State>(result, [](const State& s) { return std::string(wireName(s)); });
    }
    static std::string observation(const Service::Result<Observation>& result)
    {
        // A loaded service without a pid shows "-", so it cannot be mistaken for one with a
        // number.
        return text<Observation>(result, [](const Observation& o) {
            return o.kind == Observation::Kind::loaded ? "loaded " + (o.pid ? std::to_string(*o.pid) : "-")
                : o.kind == Observation::Kind::notLoaded ? std::string("notLoaded")
                                                         : std::string("unknown");
        });
    }

    // Runs the steps in order as the fixture's user; what each said, joined.
    std::string as(std::initializer_list<std::function<std::string(const Service&)>> steps,
                   std::optional<std::chrono::milliseconds> limit = std::nullopt) const
    {
        return fixture
            .run([&] {
                // All steps share one service and one runner. What a step changes is kept by the
                // fake, so the next step sees it.
                const Service s(fixture.state(), limit ? fake.runner(*limit) : fake.runner());
                std::string said;
                for (const auto& step : steps)
                    said += (said.empty() ? "" : ", ") + step(s);
                return said;
            })
            .output;
    }
    // These wrappers give the service's methods one common signature, so a test can list them by
    // name in the order they should run.
    static std::string overrideState(const Service& s) { return state(s.overrideState()); }
    static std::string observed(const Service& s) { return observation(s.observeService()); }
    static std::string disable(const Service& s) { return state(s.disable()); }
    static std::string enable(const Service& s) { return state(s.enable()); }
    static std::string bootstrap(const Service& s) { return observation(s.bootstrap()); }

    // Must stay declared before fake, whose initializer asks it for the home path; members are
    // built in the order of their declaration.
    JournalFixture fixture;
    FakeSystemctl fake{fixture.home() + "/systemctl.json",
                       {{"units",
                         {{unit, {{"unitFileState", "enabled"}, {"activeState", "active"}, {"mainPID", 321}}}}}}};
};

TEST_F(FixedServiceManager, DisableStaysOffAcrossARestartAndEnableComesBackWithIt)
{
    // Disabling changes what happens at the next start and leaves the running process alone, hence
    // pid 321 both before and after.
    EXPECT_EQ(as({overrideState, observed, disable, observed}), "enabled, loaded 321, disabled, loaded 321");
    fake.simulateReboot();
    // The reboot ended the process and the disabled unit did not come back. Enabling it here does
    // not start it; that takes the second reboot.
    EXPECT_EQ(as({overrideState, observed, enable}), "disabled, notLoaded, enabled");
    fake.simulateReboot();
    EXPECT_EQ(as({observed}), "loaded 4000");

    // Every command went to the user's manager without a pager; a change never took --now.
    for (const auto& call : fake.calls()) {
        // The fake lists its own reboot calls among the others, and those do not carry the
        // service's flags.
        if (call == std::vector<std::string>{"--simulate-reboot"})
            continue;
        // Two flags and at least a verb. Asserted because the lines below index into the call.
        ASSERT_GE(call.size(), 3u);
        EXPECT_EQ(call[0], "--user");
        EXPECT_EQ(call[1], "--no-pager");
        EXPECT_EQ(std::count(call.begin(), call.end(), "--now"), 0);
    }
}

TEST_F(FixedServiceManager, BootstrapStartsTheUnitAndReadsItAgain)
{
    // The fake's state is read, edited and written back whole, so the parts not mentioned here
    // stay as they were.
    auto stopped = fake.read();
    stopped["units"][unit] = {{"unitFileState", "disabled"}, {"activeState", "inactive"}, {"mainPID", 0}};
    stopped["nextPID"] = 777;
    fake.write(stopped);
    // The second start finds the unit already running and keeps 777 instead of taking a new pid.
    EXPECT_EQ(as({observed, bootstrap, bootstrap}), "notLoaded, loaded 777, loaded 777");
    // Started by hand, a disabled unit runs all the same, until the next restart.
    EXPECT_EQ(fake.unit(unit)["unitFileState"], "disabled");
    fake.simulateReboot();
    EXPECT_EQ(as({observed}), "notLoaded");
}

TEST_F(FixedServiceManager, AManagerThatFailsOrIsOutOfReachIsReportedAsSuch)
{
    // With the bus down, the two queries answer unknown, while the two changes report failure with
    // exit status 1.
    auto down = fake.read();
    down["bus"] = false;
    fake.write(down);
    EXPECT_EQ(as({overrideState, observed, disable, bootstrap}), "unknown, unknown, failure 0 1, failure 0 1");

    // Each block starts from the state the previous one left, so the bus has to be switched on
    // again here. The refusal is good for one time, which lets the second disable succeed.
    auto refusing = fake.read();
    refusing["bus"] = true;
    refusing["failures"] = {{"disable", {{"status", 1}, {"output", "Failed to disable unit: Access denied\n"}, {"times", 1}}}};
    fake.write(refusing);
    EXPECT_EQ(as({disable, disable}), "failure 0 1, disabled");

    // Without the unit, observing gives a definite notLoaded while the override state is unknown.
    // The failures keep the command's own status, 1 for enable and 5 for start.
    auto gone = fake.read();
    gone["units"] = wire::Json::object();
    fake.write(gone);
    EXPECT_EQ(as({overrideState, observed, enable, bootstrap}), "unknown, notLoaded, failure 0 1, failure 0 5");

    auto hanging = fake.read();
    hanging["hangs"] = {"is-enabled"};
    fake.write(hanging);
    // The short limit is handed to the fake's runner, so the test does not wait long for a command
    // that hangs.
    EXPECT_EQ(as({overrideState}, std::chrono::milliseconds(300)), "unknown");
}

} // namespace fixed_service_test
} // namespace pelorin
