// A launch at login against a scripted start-up and coordinator: it waits for the workspace,
// restores the local connection, resumes the service, and tells the owner only when a hidden
// launch was refused, by a notice or else by bringing the desk forward.

#include "desktop/lifecycle/DeskLoginLaunch.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/shell/ScriptedStartup.h"

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;
using Outcome = LoginServiceResume::Outcome;

// The doubles note the calls made on them and answer with whatever a test has set in their fields,
// so a case scripts a refusal, a withheld notice or a handoff and then reads the counters back.
// The launch under test gets pointers to these doubles, and the fixture owns them, so counts add
// up when one test makes several launches. Time is virtual: a launch moves on only as the test
// advances the clock, which is how the order of start-up, restore and resume can be checked.
struct Presence : DeskApplicationPresence {
    int hides = 0;
    int reveals = 0;
    void hide() override { ++hides; }
    void reveal() override { ++reveals; }
};

struct Notices : DeskNoticePosting {
    bool allowed = true;
    std::vector<QStringList> posted;
    // A post that is not allowed records nothing and answers false; that answer is what sends a
    // refused hidden launch on to reveal the desk instead.
    QCoro::Task<bool> post(QString identifier, QString title, QString body) override
    {
        if (allowed)
            posted.push_back({identifier, title, body});
        co_return allowed;
    }
};

struct Resuming : DeskServiceResuming {
    Outcome outcome = Outcome::refused;
    std::optional<AutomaticRunOutcome> last;
    bool handoff = false;
    std::vector<bool> runs;
    int restores = 0;
    // When set, a restore takes a second on it.
    ContinuousClock* clock = nullptr;
    // Keeps the order of the calls, since the counters alone could not show a resume that began
    // before the restore had ended.
    std::vector<std::string> steps;
    QCoro::Task<> restoreLocalConnection() override
    {
        ++restores;
        steps.push_back("restore begins");
        if (clock)
            co_await clock->sleepFor(1s, CancellationToken());
        steps.push_back("restore ends");
    }
    QCoro::Task<Outcome> resumeServiceAtLaunch(bool launchedAsLoginItem) override
    {
        runs.push_back(launchedAsLoginItem);
        steps.push_back("resume");
        co_return outcome;
    }
    std::optional<AutomaticRunOutcome> lastAutomaticRunOutcome() const override { return last; }
    bool handoffReceived() const override { return handoff; }
};

const DeskLocation connectionPane{DeskPlace::settings, std::nullopt, DeskSettingsPane::connection, std::nullopt};

class DeskLoginLaunchTest : public testing::Test {
protected:
    // Passing null for the notices gives a launch that has no way to post. The resume lookup
    // ignores the coordinator it is handed and returns the same double for every launch, so fields
    // changed between launches take effect on the next one.
    DeskLoginLaunch launch(Notices* notices)
    {
        return DeskLoginLaunch(DeskLoginLaunch::Parts{
            {QStringLiteral("VantraDesktop"), QStringLiteral("--login-launch")}, &presence, notices,
            [this](DeskShellCoordinator&) -> DeskServiceResuming* { return &resuming; }});
    }

    // Two virtual seconds cover the one second the start-up takes. The login is taken by reference
    // and must outlive the task. A failed assertion here leaves only this helper, so the caller's
    // own checks still run.
    void runToEnd(DeskLoginLaunch& login, bool hidden)
    {
        auto out = started(login.run(QPointer<DeskStartup>(&startup), hidden));
        clock.advance(2s);
        ASSERT_TRUE(out->done) << out->errorText();
    }

    VirtualClock clock;
    ScriptedStartup startup{clock};
    Presence presence;
    Notices notices;
    Resuming resuming;
};

TEST_F(DeskLoginLaunchTest, TellsALoginLaunchByItsArgument)
{
    EXPECT_TRUE(launch(nullptr).launchedAsLoginItem());
    // The link contains the text of the flag without being equal to it, so arguments have to be
    // compared whole and not searched.
    const DeskLoginLaunch byHand(DeskLoginLaunch::Parts{{QStringLiteral("VantraDesktop"),
                                                         QStringLiteral("vantra://open?x=--login-launch")},
                                                        nullptr, nullptr, {}});
    EXPECT_FALSE(byHand.launchedAsLoginItem());
    // Only an argument counts, never the program's own name.
    const DeskLoginLaunch named(DeskLoginLaunch::Parts{{QStringLiteral("--login-launch")}, nullptr, nullptr, {}});
    EXPECT_FALSE(named.launchedAsLoginItem());
}

TEST_F(DeskLoginLaunchTest, ARefusedHiddenLaunchPostsTheNotice)
{
    struct Case {
        std::optional<AutomaticRunOutcome> last;
        QString body;
    };
    // The body follows the flag of the last automatic run: true gives the could-not-connect text,
    // while false and no recorded run both give the could-not-start text.
    const std::vector<Case> cases{
        {AutomaticRunOutcome{QStringLiteral("r"), true}, DeskLoginLaunch::couldNotConnectBody()},
        {AutomaticRunOutcome{QStringLiteral("r"), false}, DeskLoginLaunch::couldNotStartBody()},
        {std::nullopt, DeskLoginLaunch::couldNotStartBody()},
    };
    for (const Case& c : cases) {
        // The double is shared by the three passes; without clearing, the second pass would find
        // two notices and not one.
        notices.posted.clear();
        resuming.last = c.last;
        DeskLoginLaunch login = launch(&notices);
        runToEnd(login, true);
        ASSERT_EQ(notices.posted.size(), 1u);
        EXPECT_EQ(notices.posted[0],
                  (QStringList{QStringLiteral("localService.startAtLogin.refused"),
                               QStringLiteral("Pelorin Desk’s service needs attention"), c.body}));
        EXPECT_EQ(presence.reveals, 0);
    }
    // Three separate launches over one start-up prepare the workspace once, yet each restores the
    // connection and resumes the service for itself.
    EXPECT_EQ(startup.runs, 1);
    EXPECT_EQ(resuming.restores, 3);
    EXPECT_EQ(resuming.runs, (std::vector<bool>{true, true, true}));
}

TEST_F(DeskLoginLaunchTest, WithoutANoticeTheDeskComesForwardAtItsConnectionSettings)
{
    notices.allowed = false;
    DeskLoginLaunch login = launch(&notices);
    runToEnd(login, true);
    EXPECT_EQ(startup.fake()->moves, std::vector<DeskLocation>{connectionPane});
    EXPECT_EQ(presence.reveals, 1);
}

TEST_F(DeskLoginLaunchTest, APhoneHandoffKeepsItsPlaceButTheDeskStillComesForward)
{
    resuming.handoff = true;
    DeskLoginLaunch login = launch(nullptr);
    runToEnd(login, true);
    // The same refusal without a handoff moves to the connection settings, so the handoff flag
    // alone is what drops the move.
    EXPECT_TRUE(startup.fake()->moves.empty());
    EXPECT_EQ(presence.reveals, 1);
}

TEST_F(DeskLoginLaunchTest, NothingMoreUnlessAHiddenLaunchWasRefused)
{
    struct Case {
        Outcome outcome;
        bool hidden;
    };
    // Refused appears here only with a visible launch, and the two hidden launches end as started
    // or skipped, so neither condition is enough by itself.
    for (const Case& c : {Case{Outcome::refused, false}, Case{Outcome::started, true}, Case{Outcome::skipped, true}}) {
        resuming.outcome = c.outcome;
        DeskLoginLaunch login = launch(&notices);
        runToEnd(login, c.hidden);
        EXPECT_TRUE(notices.posted.empty());
        EXPECT_EQ(presence.reveals, 0);
        EXPECT_TRUE(startup.fake()->moves.empty());
    }
}

TEST_F(DeskLoginLaunchTest, ABlockedStartUpOnlyRevealsTheDesk)
{
    startup.outcomes = {DesktopStartupIssue::anotherCopy};
    DeskLoginLaunch login = launch(&notices);
    runToEnd(login, true);
    EXPECT_EQ(presence.reveals, 1);
    EXPECT_TRUE(resuming.runs.empty());
}

TEST_F(DeskLoginLaunchTest, TheResumeWaitsForTheRestoreToEnd)
{
    resuming.clock = &clock.continuous();
    DeskLoginLaunch login = launch(&notices);
    auto out = started(login.run(QPointer<DeskStartup>(&startup), true));
    // The start-up takes its second; the restore its own after that.
    clock.advance(1500ms);
    // At 1.5 s the start-up has ended at 1 s and the restore, which runs from 1 s to 2 s, is
    // halfway; a resume that did not wait would already be in the list.
    EXPECT_EQ(resuming.steps, (std::vector<std::string>{"restore begins"}));
    clock.advance(2s);
    ASSERT_TRUE(out->done) << out->errorText();
    EXPECT_EQ(resuming.steps, (std::vector<std::string>{"restore begins", "restore ends", "resume"}));
}

TEST_F(DeskLoginLaunchTest, WithoutAResumeTheLocalConnectionIsStillRestored)
{
    DeskLoginLaunch login(DeskLoginLaunch::Parts{{}, &presence, &notices, {}});
    runToEnd(login, true);
    // With no resume lookup the count is read from the coordinator's fake, not from the Resuming
    // double, which this launch never sees.
    EXPECT_EQ(startup.fake()->restores, 1);
    EXPECT_EQ(presence.reveals, 0);
}

} // namespace
} // namespace pelorin::test
