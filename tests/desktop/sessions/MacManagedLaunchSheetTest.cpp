/*
 * Drives the launch sheet on a virtual clock against scripted computers, from choosing a computer
 * through loading options, picking and typing to starting a session or checking a login. A test
 * sets what the scripted side will answer, runs a sheet call to its end or holds it half done,
 * then reads the sheet's store, the saved drafts, the announcements and the post counts. Drafts
 * live in the runtime store under keys built from the computer and the choice, so they outlast the
 * sheet, and a restart has to flush them first. Login checks also need the driver store, which
 * driverRead fills beforehand.
 */
#include "desktop/sessions/MacManagedLaunchSheet.h"

#include "desktop/coordinator/DeskDeadlineSchedule.h"
#include "tests/client/store/RuntimeStoreTestSeam.h"
#include "tests/desktop/sessions/launch/ManagedLaunchFixture.h"

#include <gtest/gtest.h>

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;

// Adds what the login check tests need on top of the shared launch fixture: a driver launcher, a
// connected login, and counters and lookups that read the runtime's own records rather than the
// sheet's view of them.
class MacManagedLaunchSheetTest : public ManagedLaunchFixture {
protected:
    // The target under which a login check is recorded. The expiry test looks the saved operation
    // up by this identity, so it has to be the same value that driverRead puts in the options.
    static RuntimeIdentity driverLauncher()
    {
        return {QStringLiteral("h"), QStringLiteral("driver-control"), QStringLiteral("launcher"),
                QStringLiteral("boot-1")};
    }
    // Serves both as the account the driver offers and as the argument to verify, so the login
    // being checked is one the computer really lists.
    static DriverAccountCapability defaultLogin()
    {
        DriverAccountCapability account;
        account.label = QStringLiteral("Zorevu");
        account.provider = QStringLiteral("zorevu");
        account.accountId = QStringLiteral("default");
        account.connected = true;
        account.authMode = QStringLiteral("subscription");
        return account;
    }

    // The computer's automation read, as the coordinator reads it when the sheet appears.
    void driverRead()
    {
        DriverRuntimeOptions options;
        options.launcher = driverLauncher();
        options.accounts = {defaultLogin()};
        options.release = QStringLiteral("1");
        // The answer is planted before the refresh, which reads it into the driver store. The
        // manual mode goes in with it, as part of the same read.
        driverAPI->state->options.value = options;
        driverAPI->state->status.value.config.mode = DriverMode::manual;
        run(driverStore->refresh(std::nullopt));
        // A fatal assertion inside a helper returns from the helper alone. The calling test still
        // goes on, but it is already marked as failed.
        ASSERT_TRUE(driverStore->options());
    }

    // Sums the posts of the receipts whose action is a login check. Sending one operation twice
    // raises the number just as two separate operations would, so a result of 1 rules out both.
    int accountChecks() const
    {
        int n = 0;
        for (const auto& [id, receipt] : runtimeAPI->state->receipts)
            n += receipt.action == u"account.refresh" ? runtimeAPI->state->posts.at(id) : 0;
        return n;
    }

    // Reads a remembered pick straight from the drafts, for example the one whose key ends in
    // "|account". A missing draft is compared with QString(), and Qt treats null and empty strings
    // as equal, so these checks don't tell a removed draft from an emptied one.
    QString remembered(const QString& what) const
    {
        return runtime->draft(MacManagedLaunchSheet::scope(studio) + u'|' + what);
    }
};

// Wraps a session as the runtime store lists it, with no timestamp. Rows count as current unless a
// test passes true for stale.
HostedRuntimeSession row(const Host& host, RuntimeSession session, bool stale = false)
{
    return {host, std::move(session), QDateTime(), stale};
}

// The launcher is derived from the runtime's rows, so replacing the rows is enough to change the
// answer and no load is needed between cases. With two equally good rows there is no launcher at
// all, rather than the first of them.
TEST_F(MacManagedLaunchSheetTest, TheLauncherIsTheComputersOnlyCurrentOneOfferingAStart)
{
    // Keeps the id and address and changes just the name. Its row is still not accepted for
    // studio, so matching the id alone would not be enough.
    Host renamed = studio;
    renamed.name = QStringLiteral("Studio 2");
    RuntimeSession otherProvider = launcherSession();
    otherProvider.identity.provider = QStringLiteral("driver-control");
    struct Case {
        const char* name;
        std::vector<HostedRuntimeSession> rows;
        std::optional<RuntimeSession> launcher;
    };
    const std::vector<Case> cases{
        {"one", {row(studio, launcherSession())}, launcherSession()},
        {"one beside another computer's",
         {row(attic, launcherSession(QStringLiteral("a"))), row(studio, launcherSession())},
         launcherSession()},
        {"two", {row(studio, launcherSession()), row(studio, launcherSession(QStringLiteral("second")))}, std::nullopt},
        {"only a stale one", {row(studio, launcherSession(), true)}, std::nullopt},
        {"no start offered", {row(studio, launcherSession(QStringLiteral("l"), QStringLiteral("turn.send")))},
         std::nullopt},
        {"another provider", {row(studio, otherProvider)}, std::nullopt},
        {"a renamed computer's", {row(renamed, launcherSession())}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        RuntimeStoreTestSeam::setRows(*runtime, c.rows);
        EXPECT_EQ(sheet->launcher(), c.launcher) << c.name;
    }
}

// The check is a callable taken before an action and asked again afterwards. It has to notice a
// change in the picked computer, its pairing, name or address, the connection revision or the
// token, since any of these means the answer may belong to something else.
TEST_F(MacManagedLaunchSheetTest, TheActionCheckFailsOnEveryChangeOfTheComputerOrItsCredential)
{
    struct Case {
        const char* name;
        std::function<void(MacManagedLaunchSheetTest&)> change;
    };
    const std::vector<Case> cases{
        {"nothing", [](MacManagedLaunchSheetTest&) {}},
        {"another computer picked", [](MacManagedLaunchSheetTest& t) { t.sheet->chooseHost(attic.id); }},
        {"unpaired", [](MacManagedLaunchSheetTest& t) { t.paired.clear(); }},
        {"renamed", [](MacManagedLaunchSheetTest& t) { t.paired.front().name = QStringLiteral("Studio 2"); }},
        {"moved", [](MacManagedLaunchSheetTest& t) { t.paired.front().baseURL = QStringLiteral("https://new.example"); }},
        {"connection revised", [](MacManagedLaunchSheetTest& t) { ++t.revision; }},
        {"token replaced", [](MacManagedLaunchSheetTest& t) { t.tokens[studio.id] = QStringLiteral("token-2"); }},
        {"token removed", [](MacManagedLaunchSheetTest& t) { t.tokens.clear(); }},
    };
    paired = {studio, attic};
    for (const Case& c : cases) {
        // Each change alters the fixture itself, so everything is put back before the next case.
        // Without this, the case after "unpaired" would begin with no computers and fail its check
        // for the wrong reason.
        paired = {studio, attic};
        revision = 1;
        tokens = {{studio.id, QStringLiteral("token-1")}};
        sheet->chooseHost(studio.id);
        clock.settle();
        // Taken after the clock settles, so the work begun by choosing the computer is over and
        // cannot be mistaken for the change under test.
        const auto check = sheet->currentCheck(studio);
        c.change(*this);
        // The "nothing" case is the control: it shows that the check can succeed, without which a
        // check that always refused would pass the other seven.
        EXPECT_EQ(check(), std::string(c.name) == "nothing") << c.name;
    }
}

// With no computer there is no scope to save under, so a typed prompt is dropped instead of
// landing under an empty key that every later computer might share.
TEST_F(MacManagedLaunchSheetTest, WithoutAComputerNothingIsReadOrKept)
{
    sheet->chooseHost(std::nullopt);
    clock.settle();
    EXPECT_EQ(sheet->host(), std::nullopt);
    EXPECT_EQ(sheet->launcher(), std::nullopt);
    EXPECT_EQ(sheet->draftScope(), QString());
    sheet->setPrompt(QStringLiteral("lost"));
    EXPECT_EQ(sheet->prompt(), QString());
    EXPECT_TRUE(runtime->saved().drafts.isEmpty());
    // Counted after the earlier settle, so the comparison covers just the load that follows.
    const int reads = script->reads;
    run(sheet->load());
    EXPECT_EQ(script->reads, reads);
}

// The screen is registered under the sheet's own id and removed by disappear. Closing also drops
// the options but leaves the chosen account, so the sheet can appear again without losing the
// owner's pick.
TEST_F(MacManagedLaunchSheetTest, AppearingRegistersAnAutomationScreenUntilTheSheetCloses)
{
    sheet->appear();
    clock.settle();
    EXPECT_EQ(screens, std::vector<QUuid>{sheet->screen()});
    EXPECT_EQ(store().account(), QStringLiteral("work"));
    sheet->disappear();
    EXPECT_TRUE(screens.empty());
    EXPECT_EQ(store().options(), std::nullopt);
    EXPECT_EQ(store().account(), QStringLiteral("work"));
}

// Picks are kept per computer, while the prompt is kept per computer, account and project. With
// "home" and "docs" picked, the prompt's scope is therefore the computer's scope followed by
// "|home|docs".
TEST_F(MacManagedLaunchSheetTest, AfterARestartTheChoiceAndThePromptComeBack)
{
    script->options = twoOfEach();
    run(sheet->load());
    sheet->pickAccount(QStringLiteral("home"));
    sheet->pickProject(QStringLiteral("docs"));
    sheet->pickModel(QStringLiteral("haiku"));
    sheet->setPrompt(QStringLiteral("write the notes"));
    EXPECT_EQ(remembered(QStringLiteral("account")), QStringLiteral("home"));
    EXPECT_EQ(remembered(QStringLiteral("project")), QStringLiteral("docs"));
    EXPECT_EQ(remembered(QStringLiteral("model")), QStringLiteral("haiku"));
    EXPECT_EQ(sheet->draftScope(), MacManagedLaunchSheet::scope(studio) + QStringLiteral("|home|docs"));
    // The full key is spelled out because saved drafts are found by it. A change in its parts or
    // their order would leave the drafts already on disk unreachable.
    EXPECT_EQ(MacManagedLaunchSheet::scope(studio),
              QStringLiteral("mac-managed-create|6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B|https://studio.example:7443"));
    // The drafts have to be on disk before the app is started again; otherwise the second run
    // might find nothing to restore.
    run(runtime->flushPersistence());

    startApp();
    run(sheet->load());
    EXPECT_EQ(store().account(), QStringLiteral("home"));
    EXPECT_EQ(store().project(), QStringLiteral("docs"));
    EXPECT_EQ(store().model(), QStringLiteral("haiku"));
    EXPECT_EQ(sheet->prompt(), QStringLiteral("write the notes"));
}

// Restoring happens at load and fills an empty model only. The drafts are written directly here,
// so the remembered model can be one that the account does not offer.
TEST_F(MacManagedLaunchSheetTest, ARememberedModelIsRestoredOnlyWhenOfferedAndNeverOverAChoice)
{
    script->options = twoOfEach();
    runtime->setDraft(QStringLiteral("work"), MacManagedLaunchSheet::scope(studio) + QStringLiteral("|account"));
    runtime->setDraft(QStringLiteral("site"), MacManagedLaunchSheet::scope(studio) + QStringLiteral("|project"));
    // "work" has no list of its own: the options' models apply, and "haiku" is not among them.
    runtime->setDraft(QStringLiteral("haiku"), MacManagedLaunchSheet::scope(studio) + QStringLiteral("|model"));
    run(sheet->load());
    EXPECT_EQ(store().account(), QStringLiteral("work"));
    EXPECT_EQ(store().model(), std::nullopt);

    runtime->setDraft(QStringLiteral("sonnet"), MacManagedLaunchSheet::scope(studio) + QStringLiteral("|model"));
    // Set on the store and not through pickModel, which would also overwrite the remembered
    // "sonnet". The load then keeps "opus", and once the model is cleared the next load brings
    // "sonnet" back.
    store().setModel(QStringLiteral("opus"));
    run(sheet->load());
    EXPECT_EQ(store().model(), QStringLiteral("opus"));
    store().setModel(std::nullopt);
    run(sheet->load());
    EXPECT_EQ(store().model(), QStringLiteral("sonnet"));
}

// Models belong to an account, so a switch clears the pick. Prompts are stored by choice, so a
// switch shows another text and switching back finds the first one again.
TEST_F(MacManagedLaunchSheetTest, AnotherAccountClearsTheModelAndShowsItsOwnPrompt)
{
    script->options = twoOfEach();
    run(sheet->load());
    sheet->pickAccount(QStringLiteral("work"));
    sheet->pickProject(QStringLiteral("site"));
    sheet->pickModel(QStringLiteral("opus"));
    sheet->setPrompt(QStringLiteral("work prompt"));
    sheet->pickAccount(QStringLiteral("home"));
    EXPECT_EQ(store().model(), std::nullopt);
    // The remembered model has to go along with the visible one, or a later load could restore a
    // pick made for the other account.
    EXPECT_EQ(remembered(QStringLiteral("model")), QString());
    EXPECT_EQ(sheet->prompt(), QString());
    sheet->setPrompt(QStringLiteral("home prompt"));
    sheet->pickAccount(QStringLiteral("work"));
    EXPECT_EQ(sheet->prompt(), QStringLiteral("work prompt"));
}

// While a load runs, the choice is still being settled, so a pick made in that time must not
// replace what was saved earlier.
TEST_F(MacManagedLaunchSheetTest, APickDuringALoadIsNotRemembered)
{
    script->options = twoOfEach();
    script->delay = 2s;
    // Starts the load without waiting for its end. The scripted two second delay keeps it open
    // until the clock is advanced by the same two seconds below.
    const auto loading = started(sheet->load());
    clock.settle();
    ASSERT_TRUE(store().loading());
    sheet->pickAccount(QStringLiteral("home"));
    EXPECT_EQ(remembered(QStringLiteral("account")), QString());
    clock.advance(2s);
    EXPECT_TRUE(loading->done);
}

// Both computers offer an account and a project with the same names, so only the computer's part
// of the key separates the two prompts.
TEST_F(MacManagedLaunchSheetTest, TwoComputersWithTheSameChoiceKeepTheirPromptsApart)
{
    paired = {studio, attic};
    loadedWith(QStringLiteral("studio prompt"));
    sheet->chooseHost(attic.id);
    clock.settle();
    // Confirms that the second computer reached the same account. If it had not, the empty prompt
    // below would merely show that the choice was different.
    ASSERT_EQ(store().account(), QStringLiteral("work"));
    EXPECT_EQ(sheet->prompt(), QString());
    sheet->setPrompt(QStringLiteral("attic prompt"));
    sheet->chooseHost(studio.id);
    clock.settle();
    EXPECT_EQ(sheet->prompt(), QStringLiteral("studio prompt"));
}

// ---- the start and its announcement -----------------------------------------------------------------

TEST_F(MacManagedLaunchSheetTest, AnOpenStartIsAnnouncedAsNotYetConfirmed)
{
    // The scripted computer takes the start without giving an outcome. The sheet then announces
    // the operation's own message, or its fixed wording when there is none, and hands nothing over
    // because no session is known yet.
    loadedWith(QStringLiteral("hello"));
    run(start());
    ASSERT_TRUE(store().pendingOperation());
    const QString expected =
        store().pendingOperation()->message.value_or(QString(MacManagedLaunchSheet::notConfirmed));
    EXPECT_EQ(announcer.announced(), QStringList{expected});
    EXPECT_FALSE(expected.isEmpty());
    EXPECT_TRUE(handedOver.empty());
}

// The reason travels as a code, and the announcement has to be the readable sentence for it.
// Comparing the whole list also shows that it is spoken once.
TEST_F(MacManagedLaunchSheetTest, ARefusedStartIsAnnouncedInOneSentence)
{
    loadedWith(QStringLiteral("hello"));
    remote().postState = RuntimeOperationState::rejected;
    remote().postReason = QStringLiteral("zorevu_code_running_in_project");
    run(start());
    EXPECT_EQ(announcer.announced(),
              QStringList{QStringLiteral("Zorevu Code is already running in this project folder on this computer. "
                                         "Close it, or wait for it to finish, then try again.")});
}

TEST_F(MacManagedLaunchSheetTest, AStartWhoseCredentialChangedIsNeitherAnnouncedNorBound)
{
    loadedWith(QStringLiteral("hello"));
    // The hook runs during the post, so the token changes after the start has left and before its
    // result is handled. The one post stands, but its outcome belongs to the old credential and
    // must not reach the sheet.
    remote().onPost = [this](const RuntimeOperation&) { tokens[studio.id] = QStringLiteral("token-2"); };
    run(start());
    EXPECT_EQ(startPosts(), 1);
    EXPECT_TRUE(announcer.announced().isEmpty());
    EXPECT_EQ(store().boundOperation(), std::nullopt);
}

// A finished start names its session but does not open it. The handover list stays empty until
// openCreated is called, and then holds the computer together with the new session's identity.
TEST_F(MacManagedLaunchSheetTest, ACreatedSessionIsAnnouncedAndHandedOverOnlyWhenAsked)
{
    loadedWith(QStringLiteral("hello"));
    remote().postState = RuntimeOperationState::completed;
    remote().postResult = createdResult();
    run(start());
    EXPECT_EQ(store().createdTarget(), createdIdentity());
    EXPECT_EQ(announcer.announced(), QStringList{QString(MacManagedLaunchSheet::created)});
    // The first message went with the start.
    EXPECT_EQ(runtime->draft(MacManagedLaunchSheet::scope(studio) + QStringLiteral("|work|site")), QString());
    EXPECT_TRUE(handedOver.empty());
    ASSERT_TRUE(sheet->openCreated());
    ASSERT_EQ(handedOver.size(), 1u);
    EXPECT_EQ(handedOver.front().first, studio);
    EXPECT_EQ(handedOver.front().second, createdIdentity());
}

// An applied start already names its session, so it is no longer pending, yet it is not finished
// and stays in the blocking list. The second press, made with a new prompt, therefore leaves the
// post count at 1.
TEST_F(MacManagedLaunchSheetTest, AnAppliedStartNamesItsSessionAndStillBlocksAnother)
{
    loadedWith(QStringLiteral("hello"));
    remote().postState = RuntimeOperationState::applied;
    remote().postResult = createdResult();
    run(start());
    EXPECT_EQ(store().createdTarget(), createdIdentity());
    EXPECT_EQ(store().pendingOperation(), std::nullopt);
    EXPECT_EQ(store().blockingOperations().size(), 1u);
    store().setAccount(QStringLiteral("work"));
    sheet->setPrompt(QStringLiteral("again"));
    run(start());
    EXPECT_EQ(startPosts(), 1);
}

TEST_F(MacManagedLaunchSheetTest, AStartThatCreatedItsSessionWhileTheAppWasAwayKeepsStartOff)
{
    loadedWith(QStringLiteral("hello"));
    run(start());
    const QString id = store().boundOperation()->id();
    ASSERT_EQ(store().createdTarget(), std::nullopt);
    run(runtime->flushPersistence());
    // The computer finishes the start while the desk is gone.
    remote().readState = RuntimeOperationState::completed;
    // Adds the session to the receipt that the scripted computer already holds. The new run learns
    // of it by reading the receipt back during its load, not from the answer to the original post.
    remote().receipts.at(id).result = createdResult();

    startApp();
    run(sheet->load());
    ASSERT_TRUE(store().boundOperation());
    EXPECT_EQ(store().boundOperation()->id(), id);
    EXPECT_EQ(store().createdTarget(), createdIdentity());
    // The message went with that start, as if the receipt had named the session at once.
    EXPECT_EQ(sheet->prompt(), QString());
    // The post count includes the start sent before the restart, so 1 here means that this press
    // sent nothing.
    run(start());
    EXPECT_EQ(startPosts(), 1);
    EXPECT_EQ(store().createdTarget(), createdIdentity());
}

// The finished start is bound to the message it was made for. Typing a different one releases the
// binding, and the new text must not be cleared the way the first message was.
TEST_F(MacManagedLaunchSheetTest, ABoundStartForAnotherMessageLeavesTheDraftAlone)
{
    loadedWith(QStringLiteral("hello"));
    remote().postState = RuntimeOperationState::completed;
    remote().postResult = createdResult();
    run(start());
    ASSERT_EQ(sheet->prompt(), QString());
    // A new message typed for the same choice is the owner's next session, not the one created.
    sheet->setPrompt(QStringLiteral("next"));
    EXPECT_EQ(sheet->prompt(), QStringLiteral("next"));
    EXPECT_EQ(store().boundOperation(), std::nullopt);
}

// ---- the login check --------------------------------------------------------------------------------

TEST_F(MacManagedLaunchSheetTest, VerifyNowPressedTwiceChecksOnce)
{
    // Verifying needs the driver store filled first, since the check goes through that store's
    // launcher and accounts.
    driverRead();
    run(sheet->load());
    sheet->startVerify(defaultLogin(), *driverStore);
    // The sheet is already marked as verifying before the clock runs any further. That is what
    // makes the second press, made before anything was answered, do nothing.
    EXPECT_TRUE(sheet->verifying());
    sheet->startVerify(defaultLogin(), *driverStore);
    clock.settle();
    EXPECT_EQ(accountChecks(), 1);
    EXPECT_FALSE(sheet->verifying());
    EXPECT_EQ(store().verification(),
              QStringLiteral("Desk didn't hear back from this computer about the check. You can choose Verify now "
                             "again in two minutes."));
    // The sentence shown and the sentence announced are the same, and two presses still give a
    // single announcement.
    EXPECT_EQ(announcer.announced(), QStringList{*store().verification()});
}

TEST_F(MacManagedLaunchSheetTest, ACompletedCheckWithAnOfferedAccountReadsAsVerified)
{
    driverRead();
    run(sheet->load());
    remote().postState = RuntimeOperationState::completed;
    int focus = 0;
    // Counts the requests to move the focus to the result, so that a missing request and a
    // repeated one both fail.
    QObject::connect(sheet.get(), &MacManagedLaunchSheet::verificationFocusRequested, [&focus] { ++focus; });
    run(sheet->verify(defaultLogin(), driverStore.get()));
    EXPECT_EQ(store().verification(),
              QStringLiteral("Your Zorevu login is verified. Choose it as the Zorevu account to start."));
    EXPECT_EQ(focus, 1);
}

TEST_F(MacManagedLaunchSheetTest, ACheckForAnotherComputersDriverDoesNothing)
{
    driverRead();
    run(sheet->load());
    // Same id, different port. A driver store for the computer's former or future address must be
    // turned away just like one for another computer.
    Host moved = studio;
    moved.baseURL = QStringLiteral("https://studio.example:9443");
    for (const Host& other : {attic, moved}) {
        // Lives for one pass of the loop. The check is run to its end before the store goes away,
        // so no task is left holding a pointer to it.
        DriverRuntimeStore foreign(other, runtime, driverAPI, clock.wall());
        run(sheet->verify(defaultLogin(), &foreign));
        EXPECT_FALSE(sheet->verifying());
    }
    EXPECT_EQ(accountChecks(), 0);
    EXPECT_EQ(store().verification(), std::nullopt);
}

// An unanswered check keeps the button off until it expires. Nothing but the sheet's regular ticks
// turns the button on again, so the delay after the expiry depends on how far apart the ticks are.
TEST_F(MacManagedLaunchSheetTest, VerifyNowEnablesItselfWithinFiveSecondsOfTheCheckExpiring)
{
    driverRead();
    run(sheet->load());
    run(sheet->verify(defaultLogin(), driverStore.get()));
    ASSERT_EQ(accountChecks(), 1);
    const SavedRuntimeOperation check = runtime->operations(studio, driverLauncher()).back();
    ASSERT_EQ(check.request.action, QStringLiteral("account.refresh"));
    ASSERT_TRUE(check.unresolved());
    // The expiry is stored as milliseconds since the epoch and is converted here so that it can be
    // compared with the ticks.
    const auto expiry = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(qint64(check.request.expiresAt)));

    DeskDeadlineTicks ticks =
        DeskDeadlineSchedule{{}, MacManagedLaunchSheet::verifyInterval}.entries(clock.wall().now());
    std::optional<std::chrono::system_clock::time_point> enabledAt;
    // The limit of 40 ticks ends the loop if the button never comes back, and the assertion after
    // it then reports that. The clock moves exactly to each tick, so the control is asked at the
    // moments when the sheet would refresh.
    for (int i = 0; i < 40 && !enabledAt; ++i) {
        const auto at = ticks.next();
        clock.advance(at - clock.wall().now());
        // A tick that still finds the button off may not lie after the expiry. For example, a tick
        // one second before it must find the button off, and the tick that turns it on may come at
        // most five seconds after it.
        if (sheet->verifyControl(*driverStore, now()).enabled)
            enabledAt = at;
        else
            EXPECT_LE(at, expiry);
    }
    ASSERT_TRUE(enabledAt);
    EXPECT_GE(*enabledAt, expiry);
    EXPECT_LE(*enabledAt - expiry, 5s);
}

TEST_F(MacManagedLaunchSheetTest, VerifyNowWaitsForTheSheetsOwnWork)
{
    driverRead();
    run(sheet->load());
    EXPECT_EQ(sheet->verifyControl(*driverStore, now()), (MacManagedLaunchSheet::VerifyControl{true, false}));
    // Raises the flag by hand, which gives the busy state without a real load that would have to
    // be timed.
    store().setLoading(true);
    EXPECT_FALSE(sheet->verifyControl(*driverStore, now()).enabled);
    store().setLoading(false);
    sheet->startVerify(defaultLogin(), *driverStore);
    EXPECT_EQ(sheet->verifyControl(*driverStore, now()), (MacManagedLaunchSheet::VerifyControl{false, true}));
    // Lets the check that was started above come to its end before the fixture is taken down.
    clock.settle();
}

} // namespace
} // namespace pelorin::test
