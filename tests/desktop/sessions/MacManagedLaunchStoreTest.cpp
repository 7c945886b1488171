/*
 * Tests the store behind the launch sheet: loading options, recording and sending a start, binding
 * it again later, wording refusals and surviving a crash. A start is saved under a key made from
 * the computer, account and project before it is posted, and that saved id is what later ties the
 * same choice to the same operation. Loads and launches carry an admission taken when they begin
 * and a callback that tells whether the computer is still the same, so a late result can be
 * dropped. Some tests call the store directly, others go through the sheet, and both see the same
 * runtime records.
 */
#include "desktop/sessions/MacManagedLaunchStore.h"

#include "base/FaultPoints.h"
#include "tests/client/store/RecordingPersistence.h"
#include "tests/desktop/sessions/launch/ManagedLaunchFixture.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;

class MacManagedLaunchStoreTest : public ManagedLaunchFixture {
protected:
    // The key for the choice that most tests make: account "work" and project "site" on the studio
    // computer.
    const QString scope = MacManagedLaunchStore::operationScope(studio, QStringLiteral("work"), QStringLiteral("site"));
    // Returns the operation id saved under that key. An absent entry gives nullopt rather than an
    // empty string, so a test can tell "nothing recorded" from a recorded value.
    std::optional<QString> remembered() const
    {
        const auto& items = runtime->saved().readItems;
        return items.contains(scope) ? std::optional(items.value(scope)) : std::nullopt;
    }
};

// ---- load -------------------------------------------------------------------------------------------

TEST_F(MacManagedLaunchStoreTest, ALoadChoosesTheOnlyAccountAndProjectOrTheRememberedOnes)
{
    // The restore fields are the names remembered from earlier, empty when there are none. The
    // last two are the choice expected after the load.
    struct Case {
        const char* name;
        ManagedLaunchOptions options;
        QString restoreAccount;
        QString restoreProject;
        std::optional<QString> account;
        std::optional<QString> project;
    };
    // A single offer is taken whatever was remembered, even if the remembered name is gone. With
    // two offers a remembered name has to be among them; a lost one leaves the choice open instead
    // of falling back to the first.
    const std::vector<Case> cases{
        {"only ones", oneOfEach(), QString(), QString(), QStringLiteral("work"), QStringLiteral("site")},
        {"only ones over a lost name", oneOfEach(), QStringLiteral("gone"), QStringLiteral("gone"),
         QStringLiteral("work"), QStringLiteral("site")},
        {"remembered", twoOfEach(), QStringLiteral("home"), QStringLiteral("docs"), QStringLiteral("home"),
         QStringLiteral("docs")},
        {"two, nothing remembered", twoOfEach(), QString(), QString(), std::nullopt, std::nullopt},
        {"two, a lost name", twoOfEach(), QStringLiteral("gone"), QStringLiteral("gone"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // A new store for each case, because a choice that is already made wins over a remembered
        // one and would carry over into the next case.
        MacManagedLaunchStore launch;
        script->options = c.options;
        run(launch.load(launch.admission(), std::make_shared<ScriptedLaunchOptions>(clock.wall(), script),
                        c.restoreAccount, c.restoreProject, [] { return true; }));
        EXPECT_EQ(launch.options(), c.options) << c.name;
        EXPECT_EQ(launch.account(), c.account) << c.name;
        EXPECT_EQ(launch.project(), c.project) << c.name;
        EXPECT_FALSE(launch.loading()) << c.name;
        EXPECT_EQ(launch.error(), std::nullopt) << c.name;
    }
}

// The restored name is "home", which the options do offer, so it is the earlier pick that keeps it
// out and not a missing entry.
TEST_F(MacManagedLaunchStoreTest, AChoiceAlreadyMadeWinsOverTheRememberedOne)
{
    MacManagedLaunchStore launch;
    script->options = twoOfEach();
    launch.setAccount(QStringLiteral("work"));
    run(launch.load(launch.admission(), std::make_shared<ScriptedLaunchOptions>(clock.wall(), script),
                    QStringLiteral("home"), QString(), [] { return true; }));
    EXPECT_EQ(launch.account(), QStringLiteral("work"));
}

TEST_F(MacManagedLaunchStoreTest, AFailedLoadSaysSoAndForgetsTheOptions)
{
    // The first load succeeds, so there are options to lose. After the failure they must be gone,
    // since a start could otherwise be made from an outdated list.
    run(sheet->load());
    ASSERT_TRUE(store().options());
    script->failure = GatewayFailure{502, QString(), QStringLiteral("Bad gateway")};
    run(sheet->load());
    EXPECT_EQ(store().options(), std::nullopt);
    // The owner sees the store's general sentence, not the gateway's own message.
    EXPECT_EQ(store().error(), QString(MacManagedLaunchStore::loadFailure));
    EXPECT_FALSE(store().loading());
}

TEST_F(MacManagedLaunchStoreTest, ALoadOvertakenByAnotherDropsItsOptionsAndLeavesTheFlagAlone)
{
    MacManagedLaunchStore launch;
    script->delay = 2s;
    const auto api = std::make_shared<ScriptedLaunchOptions>(clock.wall(), script);
    // The admission is taken here, before the selection is reset. When the answer arrives two
    // seconds later it no longer fits the store's generation, and the result is dropped.
    const auto first = started(launch.load(launch.admission(), api, QString(), QString(), [] { return true; }));
    clock.settle();
    ASSERT_TRUE(launch.loading());
    // Another computer is picked: a new generation, whose own load now owns the flag.
    launch.resetSelection();
    launch.setLoading(true);
    clock.advance(2s);
    EXPECT_TRUE(first->done);
    EXPECT_EQ(launch.options(), std::nullopt);
    EXPECT_EQ(launch.account(), std::nullopt);
    // The flag now belongs to the newer load. If the overtaken one cleared it on its way out, the
    // sheet would look ready while the newer load was still running.
    EXPECT_TRUE(launch.loading());
}

// The opposite of the overtaken load: the generation is unchanged, so no other load will clear the
// flag. This one has to do so itself even though it throws its options away.
TEST_F(MacManagedLaunchStoreTest, ALoadWhoseComputerChangedOnlyClearsItsFlag)
{
    MacManagedLaunchStore launch;
    script->delay = 2s;
    bool current = true;
    // The callback captures the variable by reference, so setting it to false during the delay is
    // seen when the load asks again after its answer.
    const auto first = started(launch.load(launch.admission(), std::make_shared<ScriptedLaunchOptions>(clock.wall(), script),
                                           QString(), QString(), [&current] { return current; }));
    clock.settle();
    current = false;
    clock.advance(2s);
    EXPECT_TRUE(first->done);
    EXPECT_EQ(launch.options(), std::nullopt);
    EXPECT_FALSE(launch.loading());
}

// ---- launch -----------------------------------------------------------------------------------------

TEST_F(MacManagedLaunchStoreTest, AStartIsRecordedUnderItsChoiceBeforeItIsSentOnce)
{
    loadedWith(QStringLiteral("  fix the header \n"));
    std::optional<QString> recordedWhenPosted;
    // Looks up the saved id at the moment of the post. Finding it there proves the order, which
    // matters because a crash after sending must leave a record of what was sent.
    remote().onPost = [&](const RuntimeOperation&) { recordedWhenPosted = remembered(); };
    run(start());

    ASSERT_EQ(remote().posts.size(), 1u);
    const QString id = remote().posts.begin()->first;
    EXPECT_EQ(remote().posts.begin()->second, 1);
    // The id is written in upper case and without braces, unlike the default text form of QUuid,
    // so the pattern fixes the form in which it is stored and sent.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    EXPECT_EQ(recordedWhenPosted, id);
    // The whole key is written out, since a start saved earlier can be found again only if the key
    // is built in exactly the same way.
    EXPECT_EQ(scope, QStringLiteral("mac-managed-launch-operation|6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B|"
                                    "https://studio.example:7443|work|site"));

    const auto& request = store().boundOperation()->request;
    EXPECT_EQ(request.id, id);
    EXPECT_EQ(request.action, QStringLiteral("session.start"));
    EXPECT_EQ(request.target, launcherIdentity());
    EXPECT_EQ(request.expectedTurnId, std::nullopt);
    // No model chosen: the payload names none; the prompt goes exactly as typed.
    EXPECT_EQ(request.payload, JSONValue::objectOf({{QStringLiteral("account"), QStringLiteral("work")},
                                                    {QStringLiteral("projectSlug"), QStringLiteral("site")},
                                                    {QStringLiteral("prompt"), QStringLiteral("  fix the header \n")}}));
    // Accepted is not yet an outcome: the start stays pending and blocks another.
    EXPECT_EQ(store().pendingOperation(), store().boundOperation());
    EXPECT_EQ(store().createdTarget(), std::nullopt);
    // The open start is in the blocking list although the store is no longer busy. Busy covers the
    // submit itself, while blocking lasts until the computer gives an outcome.
    ASSERT_EQ(store().blockingOperations().size(), 1u);
    EXPECT_EQ(store().blockingOperations().front().id(), id);
    EXPECT_FALSE(store().busy());
    EXPECT_EQ(store().error(), std::nullopt);
}

// Each case breaks one part of the choice and leaves the others valid. The prompt counts as blank
// when it holds nothing but whitespace, though whitespace around real text is sent untouched.
TEST_F(MacManagedLaunchStoreTest, AChoiceThatDoesNotFitIsRefusedBeforeAnythingIsRecorded)
{
    struct Case {
        const char* name;
        QString prompt;
        std::optional<QString> account;
        std::optional<QString> project;
        std::optional<QString> model;
    };
    const std::vector<Case> cases{
        {"blank prompt", QStringLiteral(" \n\t "), QStringLiteral("work"), QStringLiteral("site"), std::nullopt},
        {"gone account", QStringLiteral("go"), QStringLiteral("gone"), QStringLiteral("site"), std::nullopt},
        {"gone project", QStringLiteral("go"), QStringLiteral("work"), QStringLiteral("gone"), std::nullopt},
        {"model not offered", QStringLiteral("go"), QStringLiteral("work"), QStringLiteral("site"),
         QStringLiteral("haiku")},
    };
    run(sheet->load());
    for (const Case& c : cases) {
        store().setAccount(c.account);
        store().setProject(c.project);
        store().setModel(c.model);
        // Calls the store directly, so that the choice and prompt reach it exactly as the case
        // gives them.
        const auto made = run(store().launch(store().admission(), studio, launcherIdentity(), c.prompt, QString(),
                                             runtime, [] { return true; }));
        EXPECT_EQ(made, std::nullopt) << c.name;
        EXPECT_EQ(store().error(), QString(MacManagedLaunchStore::invalidChoice)) << c.name;
        EXPECT_FALSE(store().busy()) << c.name;
    }
    // A recorded id for a start that was never sent would later be bound as an open start and
    // block the owner, so a refusal has to come before the record.
    EXPECT_TRUE(runtime->saved().readItems.isEmpty());
    EXPECT_TRUE(remote().posts.empty());
}

// The second prompt differs from the first, so it is the open operation that stops the press and
// not a comparison of messages.
TEST_F(MacManagedLaunchStoreTest, NoSecondStartWhileOneIsOpen)
{
    loadedWith(QStringLiteral("first"));
    run(start());
    ASSERT_EQ(startPosts(), 1);
    sheet->setPrompt(QStringLiteral("second"));
    run(start());
    // Nothing sent, nothing said: the open start is what the sheet shows.
    EXPECT_EQ(startPosts(), 1);
    EXPECT_EQ(store().error(), std::nullopt);
}

TEST_F(MacManagedLaunchStoreTest, TwoQuickPressesSendOneStart)
{
    loadedWith(QStringLiteral("once"));
    const auto first = started(start());
    // Begins before the clock has run the first press to its end, so the two overlap. The store
    // has to turn this one away by its own state, as there may be no receipt to go by yet.
    const auto second = started(store().launch(store().admission(), studio, launcherIdentity(),
                                               QStringLiteral("once"), QString(), runtime, [] { return true; }));
    clock.settle();
    ASSERT_TRUE(first->done && second->done);
    // Two layers of optional: the outer one says that the call returned, the inner one that it
    // made no operation. The order of the checks keeps a call that never ended from passing as a
    // refusal.
    ASSERT_TRUE(second->value);
    EXPECT_EQ(*second->value, std::nullopt);
    EXPECT_EQ(startPosts(), 1);
}

// The start goes out for "work" while the choice moves to "home". It must not be shown as the
// start of "home", but its record under "work" stays and is found when that account is picked
// again.
TEST_F(MacManagedLaunchStoreTest, AChoiceChangedDuringTheSubmitIsNotBoundUntilChosenAgain)
{
    script->options = twoOfEach();
    tokens[studio.id] = QStringLiteral("token-1");
    run(sheet->load());
    sheet->pickAccount(QStringLiteral("work"));
    sheet->pickProject(QStringLiteral("site"));
    sheet->setPrompt(QStringLiteral("hello"));
    remote().onPost = [this](const RuntimeOperation&) { store().setAccount(QStringLiteral("home")); };
    run(start());
    EXPECT_EQ(startPosts(), 1);
    EXPECT_EQ(store().boundOperation(), std::nullopt);
    EXPECT_EQ(store().error(), std::nullopt);
    EXPECT_FALSE(store().busy());

    // Removes the hook, so that no later post in this test could move the choice again.
    remote().onPost = nullptr;
    sheet->pickAccount(QStringLiteral("work"));
    ASSERT_TRUE(store().boundOperation());
    EXPECT_EQ(store().boundOperation()->id(), remembered());
}

TEST_F(MacManagedLaunchStoreTest, ASubmitThatFailsIsWordedOnlyForTheChoiceItWasFor)
{
    // A store over a disk that refuses writes: nothing can be recorded, so nothing is sent.
    auto failing = std::make_shared<RecordingPersistence>();
    // Replaces the fixture's runtime with one whose disk can be made to fail. It keeps the same
    // scripted computer, so the post count below still tells whether anything left.
    runtime = std::make_shared<RuntimeStore>(
        failing, [api = runtimeAPI](const Host&) -> std::shared_ptr<RuntimeServing> { return api; },
        clock.monotonic());
    runtime->setWallClock(clock.wall());
    // Built again after the runtime has been replaced, so that the sheet works with the new one.
    sheet = std::make_unique<MacManagedLaunchSheet>(desk(), onCreated(), nullptr, studio.id, announcer);
    loadedWith(QStringLiteral("hello"));
    // Switched on only after the load and the typed prompt, so the first thing to meet the full
    // disk is the start itself.
    failing->fail(diskFull);
    run(start());
    EXPECT_EQ(startPosts(), 0);
    EXPECT_EQ(store().error(), QString(MacManagedLaunchStore::submitFailure));
    EXPECT_FALSE(store().busy());
}

// ---- binding again ----------------------------------------------------------------------------------

TEST_F(MacManagedLaunchStoreTest, AfterARestartTheSameChoiceBindsTheEarlierStart)
{
    loadedWith(QStringLiteral("hello"));
    run(start());
    const QString id = store().boundOperation()->id();
    // Puts the record and the prompt on disk, which the second run needs to find the start again.
    run(runtime->flushPersistence());
    startApp();
    run(sheet->load());
    EXPECT_EQ(sheet->prompt(), QStringLiteral("hello"));
    ASSERT_TRUE(store().boundOperation());
    EXPECT_EQ(store().boundOperation()->id(), id);
    EXPECT_EQ(store().pendingOperation(), store().boundOperation());

    struct Case {
        const char* name;
        std::optional<QString> model;
        QString prompt;
        bool binds;
    };
    // The start was made with "hello" and no model, so another text or a named model doesn't fit
    // it. An empty prompt says nothing about the message and therefore leaves the binding in
    // place.
    const std::vector<Case> cases{
        {"same", std::nullopt, QStringLiteral("hello"), true},
        {"empty prompt is not compared", std::nullopt, QString(), true},
        {"another prompt", std::nullopt, QStringLiteral("hello!"), false},
        {"another model", QStringLiteral("opus"), QStringLiteral("hello"), false},
    };
    // The cases share one store and the two that don't fit come last, so they also show that an
    // existing binding is released and not merely left unmade.
    for (const Case& c : cases) {
        store().recover(*runtime, studio, launcherIdentity(), QStringLiteral("work"), QStringLiteral("site"), c.prompt,
                        c.model);
        EXPECT_EQ(store().boundOperation().has_value(), c.binds) << c.name;
        // Bound or not, the open start keeps blocking.
        EXPECT_EQ(store().blockingOperations().size(), 1u) << c.name;
    }
}

// The key contains both the id and the address. Another computer with the same account and project
// names gets its own key, and so does the same computer after its port changes.
TEST_F(MacManagedLaunchStoreTest, TwoComputersWithTheSameNamesKeepTheirStartsApart)
{
    EXPECT_NE(MacManagedLaunchStore::operationScope(studio, QStringLiteral("work"), QStringLiteral("site")),
              MacManagedLaunchStore::operationScope(attic, QStringLiteral("work"), QStringLiteral("site")));
    Host moved = studio;
    moved.baseURL = QStringLiteral("https://studio.example:8443");
    EXPECT_NE(MacManagedLaunchStore::operationScope(studio, QStringLiteral("work"), QStringLiteral("site")),
              MacManagedLaunchStore::operationScope(moved, QStringLiteral("work"), QStringLiteral("site")));
}

TEST_F(MacManagedLaunchStoreTest, CheckStatusOnlyReadsTheOpenStartBack)
{
    loadedWith(QStringLiteral("hello"));
    run(start());
    const QString id = store().boundOperation()->id();
    // The count is taken before the check, because the load and the start may have read the
    // receipt already.
    const int readsBefore = remote().reads[id];
    // Changes what a later read returns and leaves the original post alone, so the rejection can
    // come to light only through Check Status.
    remote().readState = RuntimeOperationState::rejected;
    remote().receipts.at(id).reason = QStringLiteral("model_unavailable");
    run(sheet->check(*sheet->launcher()));
    EXPECT_EQ(remote().posts.at(id), 1);
    EXPECT_GT(remote().reads[id], readsBefore);
    // A rejected start stays as the pending operation so that its reason can be shown, but it
    // leaves the blocking list and the owner may start again.
    ASSERT_TRUE(store().pendingOperation() && store().pendingOperation()->receipt);
    EXPECT_EQ(store().pendingOperation()->receipt->state, RuntimeOperationState::rejected);
    EXPECT_TRUE(store().blockingOperations().empty());
    EXPECT_FALSE(store().busy());
    EXPECT_EQ(store().refusal(std::nullopt, now()),
              QStringLiteral("The selected model is no longer available for this account. Choose another model or "
                             "the account default."));
}

TEST_F(MacManagedLaunchStoreTest, ACoolingRefusalTrustsTheComputersResetMoment)
{
    loadedWith(QStringLiteral("hello"));
    remote().postState = RuntimeOperationState::rejected;
    remote().postReason = QStringLiteral("account_cooling");
    run(start());
    ASSERT_TRUE(store().pendingOperation());
    const QString fallback = QStringLiteral("Your Zorevu plan hit its usage limit. Try again after it resets.");
    // Without any reset moment the refusal falls back to the general sentence.
    EXPECT_EQ(store().refusal(std::nullopt, now()), fallback);

    DriverRuntimeOptions driver;
    DriverAccountCapability account;
    account.provider = QStringLiteral("zorevu");
    account.accountId = QStringLiteral("work");
    const QDateTime inAnHour = now().addSecs(3600);
    // The cooldown is given in milliseconds since the epoch, here one hour after the virtual now.
    account.cooldownUntil = double(inAnHour.toMSecsSinceEpoch());
    driver.accounts = {account};
    // Formats the moment in the system's time zone and locale, so the comparison holds on a
    // machine with other settings.
    const QString time = QLocale().toString(inAnHour.toTimeZone(QTimeZone::systemTimeZone()).time(), QLocale::ShortFormat);
    const auto fromDriver = store().refusal(driver, now());
    ASSERT_TRUE(fromDriver);
    EXPECT_TRUE(fromDriver->endsWith(time + u'.')) << fromDriver->toStdString();
    EXPECT_NE(*fromDriver, fallback);

    // The options' own moment replaces the driver's, even when it has passed.
    ManagedLaunchOptions options = oneOfEach();
    // One minute in the past, while the driver still says one hour ahead. If the driver's moment
    // were used the sentence would end in a time; the general wording shows that the options'
    // moment won and, having passed, is not quoted.
    options.zorevuResetsAt = double(now().addSecs(-60).toMSecsSinceEpoch());
    script->options = options;
    run(sheet->load());
    ASSERT_TRUE(store().pendingOperation());
    EXPECT_EQ(store().refusal(driver, now()), fallback);
}

TEST_F(MacManagedLaunchStoreTest, AnUnverifiedLoginNamesTheDriverAccountToRecheck)
{
    loadedWith(QStringLiteral("hello"));
    remote().postState = RuntimeOperationState::rejected;
    remote().postReason = QStringLiteral("zorevu_metadata_stale");
    run(start());
    DriverRuntimeOptions driver;
    DriverAccountCapability codex;
    codex.provider = QStringLiteral("codex");
    codex.accountId = QStringLiteral("work");
    // Same account id as the first entry but another provider. The first entry comes earlier in
    // the list, so matching by id alone would return the wrong login.
    DriverAccountCapability zorevu = codex;
    zorevu.provider = QStringLiteral("zorevu");
    driver.accounts = {codex, zorevu};
    EXPECT_EQ(store().refusedLoginAccount(driver), zorevu);
    EXPECT_EQ(store().refusedLoginAccount(std::nullopt), std::nullopt);
    EXPECT_EQ(store().refusal(driver, now()),
              QStringLiteral("Desk checks your Zorevu login before your first session and again once a week. Choose "
                             "Verify now, then start your session."));
}

// An operation without an outcome is not a refusal, so there is neither a sentence for it nor a
// login to recheck.
TEST_F(MacManagedLaunchStoreTest, APendingStartStillOpenHasNoRefusal)
{
    loadedWith(QStringLiteral("hello"));
    run(start());
    ASSERT_TRUE(store().pendingOperation());
    EXPECT_EQ(store().refusal(std::nullopt, now()), std::nullopt);
    EXPECT_EQ(store().refusedLoginAccount(std::nullopt), std::nullopt);
}

// Both calls drop what was read from the computer. Invalidate keeps the account and project, so
// the next load can carry on with them, while resetSelection clears those too.
TEST_F(MacManagedLaunchStoreTest, InvalidateKeepsTheChoiceAndResetForgetsIt)
{
    loadedWith(QStringLiteral("hello"));
    run(start());
    store().setVerification(QStringLiteral("checked"));
    // Changing the generation is what makes work admitted before the call count as outdated when
    // it returns.
    const QUuid before = store().generation();
    store().invalidate();
    EXPECT_NE(store().generation(), before);
    EXPECT_EQ(store().options(), std::nullopt);
    EXPECT_EQ(store().boundOperation(), std::nullopt);
    EXPECT_EQ(store().verification(), std::nullopt);
    EXPECT_TRUE(store().blockingOperations().empty());
    EXPECT_EQ(store().account(), QStringLiteral("work"));
    EXPECT_EQ(store().project(), QStringLiteral("site"));
    store().resetSelection();
    EXPECT_EQ(store().account(), std::nullopt);
    EXPECT_EQ(store().project(), std::nullopt);
}

// ---- a crash at each durable step of the start ------------------------------------------------------

struct LaunchKill {
    const char* name;
    const char* point;
    // Which passage through the named point crashes, counted from 1.
    int occurrence;
    bool postedBeforeCrash;
    // Whether the start's record survives the crash, which decides if the next run finds it and
    // blocks on it.
    bool onDiskAfterCrash;
};

// Joins the launch fixture with the crash points, so each point runs as a test of its own with a
// new fixture.
class MacManagedLaunchKillTest : public MacManagedLaunchStoreTest, public ::testing::WithParamInterface<LaunchKill> {};

// Crashes a start at one point, restarts, then presses Start and Check Status again. The record is
// the sole memory of the first attempt: if it survived, the new run must not send again, as it
// cannot know whether the first one left.
TEST_P(MacManagedLaunchKillTest, AfterTheRestartAtMostOneStartEverLeaves)
{
    // Without the compiled fault points nothing would crash and the expectations below would not
    // apply.
    if (!FaultPoints::compiledIn)
        GTEST_SKIP() << "fault points are not compiled in";
    const LaunchKill& kill = GetParam();
    loadedWith(QStringLiteral("hello"));
    // Saves the prompt before the fault is armed. It also gets earlier writes out of the way,
    // since one of them could otherwise be the first to reach "atomic.synced".
    run(runtime->flushPersistence());
    {
        const FaultPoints::Scope faults;
        FaultPoints::arm(kill.point, kill.occurrence);
        const auto outcome = started(start());
        clock.settle();
        // Shows that the start really stopped at the armed point. A misspelled point would
        // otherwise let it run through like an ordinary start.
        ASSERT_EQ(FaultPoints::crashedAt(), kill.point);
        ASSERT_TRUE(outcome->done);
        // The sheet and the runtime go first and the clock settles before the disk crashes, so
        // that nothing left over from the first run writes afterwards.
        sheet.reset();
        runtime.reset();
        clock.settle();
        fs.crash();
    }
    EXPECT_EQ(startPosts(), kill.postedBeforeCrash ? 1 : 0);

    startApp();
    run(sheet->load());
    // The prompt was typed before the crash and saved with the choice.
    EXPECT_EQ(sheet->prompt(), QStringLiteral("hello"));
    EXPECT_EQ(store().boundOperation().has_value(), kill.onDiskAfterCrash);
    EXPECT_EQ(store().blockingOperations().size(), kill.onDiskAfterCrash ? 1u : 0u);

    // The owner presses Start again, then Check Status.
    run(start());
    run(sheet->check(*sheet->launcher()));
    // Crashing after the record but before the forced write gives 1: nothing survived, so the
    // second press sends a new start. Crashing after that write but before the post gives 0: the
    // saved start blocks the press. Crashing after the post gives 1, which is the first one.
    const int expected = kill.postedBeforeCrash || !kill.onDiskAfterCrash ? 1 : 0;
    EXPECT_EQ(startPosts(), expected);
    // Checks each id by itself as well, since a resend must never post the same operation twice.
    for (const auto& [id, count] : remote().posts)
        EXPECT_EQ(count, 1) << id.toStdString();
    if (kill.onDiskAfterCrash) {
        ASSERT_TRUE(store().boundOperation());
        EXPECT_EQ(store().boundOperation()->id(), remembered());
    }
}

// The points follow the order of a start: record, forced write, post, receipt. The record survives
// from the third point on, and the post has left from the fifth on. The names become part of the
// test names, where googletest accepts just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Points, MacManagedLaunchKillTest,
    ::testing::Values(LaunchKill{"after_the_record", "runtime-operation.recorded", 1, false, false},
                      LaunchKill{"inside_the_forced_write", "atomic.synced", 1, false, false},
                      LaunchKill{"after_the_forced_write", "runtime-operation.saved", 1, false, true},
                      LaunchKill{"before_the_post", "runtime-operation.posting", 1, false, true},
                      LaunchKill{"after_the_post", "runtime-operation.posted", 1, true, true},
                      LaunchKill{"after_the_receipt", "runtime-operation.settled", 1, true, true}),
    [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace pelorin::test
