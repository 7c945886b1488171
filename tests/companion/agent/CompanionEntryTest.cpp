/*
 * Checks how the agent's entry point reads its command line and decides whose home it works in.
 * One test forks and executes the built program under chosen user ids and compares exit statuses,
 * which takes root; the others call `parse`, `userState` and the live lookup in this process. The
 * user ids and the password entry can be replaced through `Entry::Users`, so refusals that depend
 * on the user are also covered without changing user. `HOME` is pointed at a wrong folder
 * throughout, so that reading it would show, and the in-process tests put it back at their end.
 */
#include "companion/agent/CompanionAgentEntry.h"

#include "JournalFixture.h"
#include "tests/support/AddressSanitizer.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {
namespace companion_entry_test {

using Entry = CompanionAgentEntry;

// The same identifier in both letter cases, so that a test can pass one and expect the other.
const std::string lower = "6f1b2c3d-4e5f-4061-8273-94a5b6c7d8e9";
const std::string upper = "6F1B2C3D-4E5F-4061-8273-94A5B6C7D8E9";

// `effective` counts only when `real` is set, and falls back to `real` when left out.
struct RunAs {
    std::optional<uid_t> real;  // nothing: the test's own user
    std::optional<uid_t> effective;
};

// The installed program's exit status, with a HOME that points nowhere useful.
int runAgent(const std::vector<std::string>& arguments, const RunAs& as)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (as.real) {
            const uid_t effective = as.effective.value_or(*as.real);
            // The groups go first, while the process still has root's right to change them; after
            // `setresuid` it could not. A failed step exits with 120, a status no row expects, so
            // a broken setup cannot pass for the agent's own answer.
            if (::setgroups(0, nullptr) != 0 || ::setgid(test::JournalFixture::droppedGroup) != 0
                || ::setresuid(*as.real, effective, effective) != 0)
                ::_exit(120);
        }
        ::setenv("HOME", "/nonexistent-home-elsewhere", 1);
        std::vector<char*> argv{const_cast<char*>(PELORIN_COMPANION_AGENT)};
        for (const auto& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(PELORIN_COMPANION_AGENT, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Death by a signal comes back negative, for example -9 for SIGKILL, and so never equals an
    // expected status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(CompanionEntry, TheCommandLineDecidesTheModeAndTheUserChecksItsStatus)
{
    // The unlisted rows rely on the dropped user having no password entry, so a computer that has
    // one cannot run them.
    if (!test::JournalFixture::privileged() || ::getpwuid(test::JournalFixture::droppedUser))
        GTEST_SKIP() << "needs root and a user without a password entry";
    const RunAs root{};
    const RunAs unlisted{test::JournalFixture::droppedUser, std::nullopt};
    const RunAs borrowed{test::JournalFixture::droppedUser, test::JournalFixture::strangerUser};
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        RunAs as;
        int status;
    };
    // A wrong command line gives 64 whoever runs it: "serve" from the unlisted user expects 64, so
    // the form is judged before the user. With a sound form, a user who is refused gives 70 for a
    // child and 1 for the service.
    const Case cases[] = {
        {"one argument, even the option", {"--gateway-child"}, root, 64},
        {"any one argument", {"serve"}, unlisted, 64},
        {"the option and two more", {"--gateway-child", lower, lower}, root, 64},
        {"the option in another letter case", {"--Gateway-Child", lower}, root, 64},
        {"32 digits without hyphens", {"--gateway-child", "6f1b2c3d4e5f4061827394a5b6c7d8e9"}, root, 64},
        {"an identifier in braces", {"--gateway-child", "{" + lower + "}"}, root, 64},
        {"a child as root", {"--gateway-child", lower}, root, 70},
        {"an upper-case child as root", {"--gateway-child", upper}, root, 70},
        {"a child of a user without a password entry", {"--gateway-child", lower}, unlisted, 70},
        {"a child whose effective user differs", {"--gateway-child", upper}, borrowed, 70},
        {"the service as root", {}, root, 1},
        {"the service of a user without a password entry", {}, unlisted, 1},
        {"the service whose effective user differs", {}, borrowed, 1},
    };
#ifdef PELORIN_ADDRESS_SANITIZER
    // A sanitized program's leak check fails fatally (status 1) at exit once its effective user
    // differs from the real one, whatever the program itself returned.
    constexpr bool exitStatusKept = false;
#else
    constexpr bool exitStatusKept = true;
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.as.effective && !exitStatusKept)
            continue;
        EXPECT_EQ(runAgent(c.arguments, c.as), c.status);
    }
}

TEST(CompanionEntry, OnlyTheTwoFormsParse)
{
    using Mode = Entry::Command::Mode;
    EXPECT_EQ(Entry::parse({}).mode, Mode::service);
    // The upper-case text must give the same identifier as the lower-case one, since it is
    // compared as a parsed `Uuid` and not as text.
    EXPECT_EQ(Entry::parse({"--gateway-child", upper}), (Entry::Command{Mode::gatewayChild, Uuid::parse(lower)}));
    // A leading space is not trimmed away, and below, 35 of the 36 characters are not enough.
    EXPECT_EQ(Entry::parse({"--gateway-child", " " + lower}).mode, Mode::usage);
    EXPECT_EQ(Entry::parse({"--gateway-child", lower.substr(0, 35)}).mode, Mode::usage);
}

TEST(CompanionEntry, TheHomeIsThePasswordEntrysMadeReal)
{
    test::JournalFixture fixture;
    const std::string real = fixture.home() + "/real-home";
    const std::string linked = fixture.home() + "/linked-home";
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(real.c_str(), linked.c_str()), 0);
    const std::string previousHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", fixture.home().c_str(), 1);

    struct Case {
        const char* name;
        uid_t real;
        uid_t effective;
        std::optional<std::string> entry;
        std::optional<std::string> expected;
    };
    // `HOME` names the fixture's folder here, which no row expects. The linked row must give the
    // link's target, not the path as the entry spells it.
    const Case cases[] = {
        {"an ordinary user; HOME is not read", 1000, 1000, real, real},
        {"a home behind a link", 1000, 1000, linked, real},
        {"root", 0, 0, real, std::nullopt},
        {"an effective user apart from the real one", 1000, 1001, real, std::nullopt},
        {"no password entry", 1000, 1000, std::nullopt, std::nullopt},
        {"a home that does not exist", 1000, 1000, fixture.home() + "/missing", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto users = Entry::Users::live();
        users.realUser = [&] { return c.real; };
        users.effectiveUser = [&] { return c.effective; };
        // Only the row's real user has an entry, so a lookup for another id finds nothing.
        users.home = [&](uid_t asked) { return asked == c.real ? c.entry : std::nullopt; };
        const auto state = Entry::userState(users);
        EXPECT_EQ(state ? std::optional<std::string>(state->home) : std::nullopt, c.expected);
    }
    ::setenv("HOME", previousHome.c_str(), 1);
}

TEST(CompanionEntry, TheLiveHomeComesFromThePasswordDatabase)
{
    // Root's entry is asked for although `userState` refuses root: the lookup itself does not
    // refuse, and reading the entry needs no privilege.
    const struct passwd* entry = ::getpwuid(0);
    ASSERT_NE(entry, nullptr);
    const std::string previousHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", "/nonexistent-home-elsewhere", 1);
    const auto home = Entry::Users::live().home(0);
    EXPECT_EQ(home, std::optional<std::string>(entry->pw_dir));
    ::setenv("HOME", previousHome.c_str(), 1);
}

} // namespace companion_entry_test
} // namespace pelorin
