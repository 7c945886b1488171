/*
 * Checks when a run may be started and what becomes of its draft, from the gate that blocks a
 * start, through the drafts the form saves, to the post and a restart after a crash. The form
 * keeps its chosen pair and the draft of each pair in runtime, under keys that begin with the
 * DraftSlot scope, so a second form or one built after a restart finds the same text. The gate and
 * the checks for cancelling, saving and account refresh read the store, which allows none of them
 * before a refresh. Store, runtime, clock and scripted remote come from the fixture, and moving
 * the clock completes pending work.
 */
#include "desktop/automation/DriverStartForm.h"

#include "base/FaultPoints.h"
#include "base/InMemoryFileSystem.h"
#include "desktop/automation/DriverControlActions.h"
#include "desktop/automation/DriverControlPresentation.h"
#include "tests/client/store/FileRuntimePersistence.h"
#include "tests/desktop/automation/DriverStoreFixture.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
namespace P = DriverControlPresentation;
using B = P::StartBlock;

class DriverStartFormTest : public test::DriverStoreFixture {
protected:
    std::unique_ptr<DriverStartForm> makeForm()
    {
        // The counter belongs to the fixture, so two forms of one test don't draw the same tag.
        // The first is "0001", which ends the first generated task id. The lambda captures this,
        // so a form must not outlive the fixture.
        return std::make_unique<DriverStartForm>(*store, clock.wall(),
                                                 [this] { return QStringLiteral("%1").arg(++tags, 4, 10, QLatin1Char('0')); });
    }

    // A form with the store's project and profile chosen and a brief written.
    std::unique_ptr<DriverStartForm> readyForm(const QString& prompt = QStringLiteral("Fix the login page"))
    {
        auto form = makeForm();
        // The pair comes before the prompt, because select() loads the draft kept for that pair; a
        // prompt set earlier would stay with the pair left behind.
        form->select(QStringLiteral("site"), QStringLiteral("impl"));
        form->setPrompt(prompt);
        return form;
    }

    QString savedDraft(const QString& suffix) const
    {
        // The suffix "|selection" holds the last chosen pair as project, newline, profile.
        // "|start|site|impl" holds the draft of that one pair, and reads as an empty string once
        // the draft is cleared.
        return runtime->draft(P::DraftSlot::of(computer).scope + suffix);
    }

    std::optional<B> block() const { return P::startBlock(*store, now()); }

    int tags = 0;
};

// ---- the start gate ------------------------------------------------------------------------------

TEST_F(DriverStartFormTest, ScopeWritesTheComputerInUpperCaseWithItsAddress)
{
    // The scope is the front part of the draft keys, so a change in its letter case or address
    // would leave drafts already saved out of reach.
    EXPECT_EQ(P::DraftSlot::of(computer).scope,
              QStringLiteral("driver|6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B|https://studio.example:7443"));
}

TEST_F(DriverStartFormTest, TheGateChecksInItsOrder)
{
    EXPECT_EQ(block(), B::notCurrent);  // nothing read yet
    refresh();
    EXPECT_EQ(block(), std::nullopt);

    // Cases that break two things at once pin the order: with the mode paused and no projects, the
    // answer must be paused and not noProject. The last case shows that a failed read takes back
    // the currency an earlier good read gave.
    struct Case {
        const char* name;
        std::function<void(test::ScriptedDriverRuntime::State&)> script;
        std::optional<B> expected;
    } cases[] = {
        {"paused before projects",
         [](auto& s) {
             s.status.value.config.mode = DriverMode::paused;
             s.options.value.projects.clear();
         },
         B::paused},
        {"unknown mode before projects",
         [](auto& s) {
             s.status.value.config.mode = DriverMode::unknown;
             s.options.value.projects.clear();
         },
         B::modeUnknown},
        {"no project", [](auto& s) { s.options.value.projects.clear(); }, B::noProject},
        {"only an API profile",
         [](auto& s) {
             s.options.value.profiles.front().profile.provider = QStringLiteral("openai-api");
             s.options.value.profiles.front().profile.role = QStringLiteral("briefer");
         },
         B::noStartableProfile},
        {"profile unavailable", [](auto& s) { s.options.value.profiles.front().available = false; },
         B::noStartableProfile},
        {"auto mode", [](auto& s) { s.status.value.config.mode = DriverMode::automatic; }, std::nullopt},
        {"a failed read", [](auto& s) { s.runs.failure = test::ScriptedDriverRuntime::failure(QStringLiteral("No.")); },
         B::notCurrent},
    };
    for (const auto& c : cases) {
        // The script is copied before the case and put back after it, with a refresh each time, so
        // that one case's changes don't leak into the next.
        const test::ScriptedDriverRuntime::State standing = *driver->state;
        c.script(*driver->state);
        refresh();
        EXPECT_EQ(block(), c.expected) << c.name;
        *driver->state = standing;
        refresh();
    }
}

TEST_F(DriverStartFormTest, BrokenStorageBlocksFirstEvenWhenNothingWasRead)
{
    // The failed load has to be scripted before makeStores(), which builds the stores that meet
    // it. Storage is reported ahead of notCurrent, and a later refresh does not lift it.
    std::static_pointer_cast<test::RecordingPersistence>(persistence)->loaded = Unexpected{test::diskFull};
    makeStores();
    EXPECT_EQ(block(), B::storageUnavailable);
    refresh();
    EXPECT_EQ(block(), B::storageUnavailable);
}

TEST_F(DriverStartFormTest, AnOpenRequestBlocksBeforeBusyAndBusyBlocksAlone)
{
    refresh();
    // The delay holds the settings write in flight so that block() can be read in the middle of
    // it. No operation is open yet, so busy is the only reason; advancing by the same 1 s ends it.
    driver->state->config.delay = 1s;
    driver->state->config.value.settleCrossGenerationRecovery = std::map<QString, bool>{{QStringLiteral("default"), true}};
    const auto write = test::started(store->setRecoveryAfterRestarts(true));
    EXPECT_EQ(block(), B::busy);
    clock.advance(1s);
    EXPECT_TRUE(write->done);
    EXPECT_EQ(block(), std::nullopt);

    remote().postState = RuntimeOperationState::accepted;  // taken, not yet applied
    auto form = readyForm();
    // An accepted start yields no run id and leaves its operation open. The gate stays shut for
    // that operation even though nothing is being sent any more.
    EXPECT_EQ(run(form->submit()), std::nullopt);
    EXPECT_EQ(block(), B::unresolvedOperation);
    EXPECT_FALSE(form->canSubmit());
}

// ---- cancelling and saving profiles ------------------------------------------------------------

TEST_F(DriverStartFormTest, ARunCanBeCancelledOnceUnlessTheComputerRefused)
{
    // Of the runs tried below, only "a" can be cancelled: one is completed, one is marked as not
    // cancellable, and "gone" is missing from the store's list although the record passed in looks
    // the same.
    auto finished = driverRun(QStringLiteral("done"), QStringLiteral("completed"));
    auto fixed = driverRun(QStringLiteral("fixed"));
    fixed.cancellable = false;
    driver->state->runs.value.runs = {driverRun(QStringLiteral("a")), finished, fixed};
    refresh();
    EXPECT_TRUE(P::canCancel(driverRun(QStringLiteral("a")), *store));
    EXPECT_FALSE(P::canCancel(finished, *store));
    EXPECT_FALSE(P::canCancel(fixed, *store));
    EXPECT_FALSE(P::canCancel(driverRun(QStringLiteral("gone")), *store));
    EXPECT_EQ(P::cancellationRequest(driverRun(QStringLiteral("a")), *store), std::nullopt);

    // A refusal settles the operation, so the run can be cancelled again and the retry gets a new
    // id. An accepted request stays open and blocks a further one. cancellationRequest() returns
    // the later of the two.
    remote().postState = RuntimeOperationState::rejected;
    run(store->cancel(driverRun(QStringLiteral("a"))));
    const auto refused = P::cancellationRequest(driverRun(QStringLiteral("a")), *store);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->request.action, QStringLiteral("run.cancel"));
    EXPECT_TRUE(P::canCancel(driverRun(QStringLiteral("a")), *store));

    remote().postState = RuntimeOperationState::accepted;
    run(store->cancel(driverRun(QStringLiteral("a"))));
    const auto taken = P::cancellationRequest(driverRun(QStringLiteral("a")), *store);
    ASSERT_TRUE(taken);
    EXPECT_NE(taken->id(), refused->id());
    EXPECT_FALSE(P::canCancel(driverRun(QStringLiteral("a")), *store));
    EXPECT_EQ(remote().totalPosts(), 2);
}

TEST_F(DriverStartFormTest, AProfileCanBeSavedOnlyWhenTheComputerCouldRunIt)
{
    const auto good = zorevuProfile();
    EXPECT_FALSE(P::canSave(good, *store, now()));  // nothing read yet
    refresh();
    EXPECT_TRUE(P::canSave(good, *store, now()));

    // Each copy changes one field of a profile that could be saved, so a failure points at its
    // cause. The label counts as missing when it holds nothing but white space.
    auto api = good;
    api.provider = QStringLiteral("openai-api");
    auto boss = good;
    boss.role = QStringLiteral("boss");
    auto blank = good;
    blank.label = QStringLiteral(" \n");
    auto noID = good;
    noID.id.clear();
    auto otherModel = good;
    otherModel.model = QStringLiteral("haiku");
    for (const auto& profile : {api, boss, blank, noID, otherModel})
        EXPECT_FALSE(P::canSave(profile, *store, now())) << profile.label.toStdString();

    // The profile itself is still good here; a run listed as blocking by the watchdog is enough to
    // stop saving.
    driver->state->watchdog.value.blockingRuns = {QStringLiteral("a")};
    refresh();
    EXPECT_FALSE(P::canSave(good, *store, now()));
}

// ---- the form ----------------------------------------------------------------------------------

TEST_F(DriverStartFormTest, WithoutASelectionTheFormOpensEmptyAndWritesNothing)
{
    // Taken before the form exists, to show that opening it saves nothing: the generated task id
    // stays in memory.
    const auto before = runtime->saved().drafts;
    const auto form = makeForm();
    EXPECT_EQ(form->draft().project, QString());
    EXPECT_EQ(form->draft().profileID, QString());
    EXPECT_TRUE(form->draft().taskID.startsWith(QStringLiteral("desk-")));
    EXPECT_TRUE(form->draft().taskID.endsWith(QStringLiteral("-0001")));
    // taskName() reports a generated id as empty, so the owner sees no name although
    // draft().taskID is set.
    EXPECT_EQ(form->taskName(), QString());
    EXPECT_EQ(runtime->saved().drafts, before);
    EXPECT_FALSE(form->canSubmit());
}

TEST_F(DriverStartFormTest, ASelectionOfOtherThanTwoLinesIsIgnored)
{
    const QString saved =
        QStringLiteral(R"({"project":"site","profileID":"impl","taskID":"fix-1","prompt":"Fix it"})");
    runtime->setDraft(saved, P::DraftSlot::of(computer).scope + QStringLiteral("|start|site|impl"));
    // Exactly two parts are required. "site" has one, and the trailing newline of "site\nimpl\n"
    // adds a third, empty one. A looser reading would still find the pair and show the draft saved
    // above.
    for (const QString& selection : {QStringLiteral("site"), QStringLiteral("site\nimpl\n"), QString()}) {
        runtime->setDraft(selection, P::DraftSlot::of(computer).scope + QStringLiteral("|selection"));
        EXPECT_EQ(makeForm()->draft().project, QString()) << selection.toStdString();
    }
    runtime->setDraft(QStringLiteral("site\nimpl"), P::DraftSlot::of(computer).scope + QStringLiteral("|selection"));
    const auto form = makeForm();
    EXPECT_EQ(form->draft().prompt, QStringLiteral("Fix it"));
    EXPECT_EQ(form->taskName(), QStringLiteral("fix-1"));
}

TEST_F(DriverStartFormTest, SwitchingPairsKeepsEachPairsDraft)
{
    refresh();
    auto form = readyForm(QStringLiteral("Brief for the site"));
    form->setTaskName(QStringLiteral("site-task"));
    form->setSourceRunID(QStringLiteral("r1"));
    EXPECT_EQ(savedDraft(QStringLiteral("|selection")), QStringLiteral("site\nimpl"));

    // A pair without a draft opens with an empty brief. The site draft lies under its own key, so
    // the switch neither carries it over nor overwrites it.
    form->select(QStringLiteral("docs"), QStringLiteral("impl"));
    EXPECT_EQ(form->draft().prompt, QString());
    EXPECT_EQ(savedDraft(QStringLiteral("|selection")), QStringLiteral("docs\nimpl"));
    form->setPrompt(QStringLiteral("Brief for the docs"));

    form->select(QStringLiteral("site"), QStringLiteral("impl"));
    EXPECT_EQ(form->draft(), (DriverRunDraft{QStringLiteral("site"), QStringLiteral("impl"), QStringLiteral("site-task"),
                                             QStringLiteral("Brief for the site"), QStringLiteral("r1")}));
    // Relaunching the app finds the same.
    form.reset();
    EXPECT_EQ(makeForm()->draft().prompt, QStringLiteral("Brief for the site"));
}

TEST_F(DriverStartFormTest, SelectingTheSamePairKeepsTheOutcome)
{
    refresh();
    auto form = readyForm();
    ASSERT_TRUE(run(form->submit()));
    const auto outcome = form->outcome();
    ASSERT_TRUE(outcome);
    // Choosing the current pair again changes nothing, so the message about the last start stays.
    // Changing only the profile makes another pair and clears it.
    form->select(QStringLiteral("site"), QStringLiteral("impl"));
    EXPECT_EQ(form->outcome(), outcome);
    form->select(QStringLiteral("site"), QStringLiteral("other"));
    EXPECT_EQ(form->outcome(), std::nullopt);
}

TEST_F(DriverStartFormTest, TaskNames)
{
    refresh();
    auto form = readyForm();
    const QString generated = form->draft().taskID;

    // A blank name stands for no name: the form generates a new id instead of going back to the
    // former one, and the draft can be sent.
    form->setTaskName(QStringLiteral("  \n "));
    EXPECT_NE(form->draft().taskID, generated);
    EXPECT_TRUE(form->draft().taskID.startsWith(QStringLiteral("desk-")));
    EXPECT_EQ(form->taskName(), QString());
    EXPECT_TRUE(form->canSubmit());

    // The inner space makes the name invalid, but it is still kept in the draft so that the owner
    // can correct it. Validation holds back the start, not the edit.
    form->setTaskName(QStringLiteral("fix login"));
    EXPECT_EQ(form->draft().taskID, QStringLiteral("fix login"));
    EXPECT_EQ(form->taskName(), QStringLiteral("fix login"));
    EXPECT_EQ(form->validationMessage(),
              QStringLiteral("Choose an available profile, registered project and task brief."));
    EXPECT_FALSE(form->canSubmit());

    form->setTaskName(QStringLiteral(" fix-login"));  // kept as typed, not trimmed
    EXPECT_EQ(form->draft().taskID, QStringLiteral(" fix-login"));
    form->setTaskName(QStringLiteral("fix-login"));
    EXPECT_EQ(form->validationMessage(), std::nullopt);
    EXPECT_TRUE(form->canSubmit());
}

TEST_F(DriverStartFormTest, AnAcceptedStartLeavesAFreshDraftOfThePair)
{
    refresh();
    auto form = readyForm();
    form->setTaskName(QStringLiteral("fix-login"));
    const auto runID = run(form->submit());

    EXPECT_EQ(runID, QStringLiteral("run-7"));
    EXPECT_EQ(form->startedRunID(), QStringLiteral("run-7"));
    EXPECT_EQ(form->outcome(),
              QStringLiteral("The computer accepted run run-7. It appears under Runs once the computer reports it."));
    // The saved draft is cleared, while the form keeps the pair and takes a new task id. With the
    // old id the next brief would count as a task the computer already confirmed.
    EXPECT_EQ(savedDraft(QStringLiteral("|start|site|impl")), QString());
    EXPECT_EQ(form->draft().project, QStringLiteral("site"));
    EXPECT_EQ(form->draft().profileID, QStringLiteral("impl"));
    EXPECT_EQ(form->draft().prompt, QString());
    EXPECT_NE(form->draft().taskID, QStringLiteral("fix-login"));
    EXPECT_FALSE(form->submitting());

    ASSERT_EQ(remote().totalPosts(), 1);
    const auto sent = runtime->operations(computer, launcher());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.front().request.action, QStringLiteral("run.start"));
    // The payload carries the task id as it was at the submit, although the form has moved on to
    // another. No source run was chosen, and the payload has no field for one.
    EXPECT_EQ(sent.front().request.payload,
              JSONValue::objectOf({{QStringLiteral("projectSlug"), QStringLiteral("site")},
                                   {QStringLiteral("profileId"), QStringLiteral("impl")},
                                   {QStringLiteral("taskId"), QStringLiteral("fix-login")},
                                   {QStringLiteral("prompt"), QStringLiteral("Fix the login page")}}));
}

TEST_F(DriverStartFormTest, ATaskTheComputerConfirmedIsNeverSentAgain)
{
    refresh();
    auto sender = readyForm();
    // A second view of the same computer holds the same draft.
    auto other = makeForm();
    // Equal drafts mean an equal task id, and that is how the second form can recognise a start it
    // did not send itself.
    ASSERT_EQ(other->draft(), sender->draft());
    ASSERT_TRUE(run(sender->submit()));

    EXPECT_TRUE(other->acknowledgedStart());
    EXPECT_FALSE(other->canSubmit());
    EXPECT_EQ(other->outcome(), QStringLiteral("The computer already confirmed this task as run run-7. Start another "
                                               "task to send a new run."));
    EXPECT_EQ(run(other->submit()), std::nullopt);
    EXPECT_EQ(remote().totalPosts(), 1);

    other->startAnotherTask();
    EXPECT_EQ(other->acknowledgedStart(), std::nullopt);
    EXPECT_EQ(other->draft().prompt, QString());
    other->setPrompt(QStringLiteral("Another brief"));
    EXPECT_TRUE(other->canSubmit());
    // The scripted computer answers run-7 again, so the run id can't tell the two starts apart;
    // the count of posts does.
    EXPECT_EQ(run(other->submit()), QStringLiteral("run-7"));
    EXPECT_EQ(remote().totalPosts(), 2);
}

TEST_F(DriverStartFormTest, AnUnconfirmedStartKeepsTheDraftAndAsksForACheck)
{
    refresh();
    remote().postState = RuntimeOperationState::accepted;
    auto form = readyForm();
    const auto draft = form->draft();
    EXPECT_EQ(run(form->submit()), std::nullopt);
    EXPECT_EQ(form->outcome(), QStringLiteral("The computer has not confirmed this start. The brief and task reference "
                                              "are kept; check the original operation before trying again."));
    // The whole draft is kept, including the task id that the open operation was sent with. Under
    // a new id the same brief could start a second run.
    EXPECT_EQ(form->draft(), draft);
    EXPECT_FALSE(form->canSubmit());
    EXPECT_EQ(remote().totalPosts(), 1);
}

TEST_F(DriverStartFormTest, ARefusedStartShowsTheStoresSentence)
{
    refresh();
    remote().postState = RuntimeOperationState::rejected;
    auto form = readyForm();
    const auto draft = form->draft();
    EXPECT_EQ(run(form->submit()), std::nullopt);
    // Checked first because two empty optionals would compare equal on the next line and hide a
    // missing message.
    ASSERT_TRUE(store->error());
    EXPECT_EQ(form->outcome(), store->error());
    EXPECT_EQ(form->draft(), draft);
    // Refused is settled: the same draft may go again, as a new operation.
    EXPECT_TRUE(form->canSubmit());
}

TEST_F(DriverStartFormTest, EditsWaitWhileAStartIsSent)
{
    refresh();
    auto form = readyForm();
    const auto draft = form->draft();
    // started() begins the submit and the clock stays still, so the edits below fall in the middle
    // of the send.
    const auto sending = test::started(form->submit());
    ASSERT_TRUE(form->submitting());
    EXPECT_FALSE(form->canSubmit());
    form->setPrompt(QStringLiteral("changed"));
    form->setTaskName(QStringLiteral("changed"));
    form->select(QStringLiteral("docs"), QStringLiteral("impl"));
    form->startAnotherTask();
    // The edits are dropped, not put off: the draft is the same as before the send. Otherwise the
    // form could show a text other than the one on its way.
    EXPECT_EQ(form->draft(), draft);
    // A second submit during the send finishes with no run id and adds no post, so a double click
    // starts one run.
    const auto second = test::started(form->submit());
    clock.settle();
    ASSERT_TRUE(sending->done && second->done);
    EXPECT_EQ(*sending->value, QStringLiteral("run-7"));
    EXPECT_EQ(*second->value, std::nullopt);
    EXPECT_EQ(remote().totalPosts(), 1);
}

// ---- checking an account -------------------------------------------------------------------------

TEST_F(DriverStartFormTest, AnAccountIsCheckedOnlyWhenTheStoreAllowsIt)
{
    using DriverControlActions::AccountCheck;
    auto api = zorevuAccount();
    api.provider = QStringLiteral("openai-api");
    // A default AccountCheck means nothing was sent. The store refuses before its first read, and
    // after it still refuses the API account.
    EXPECT_EQ(run(DriverControlActions::checkAccount(zorevuAccount(), *store, now())), AccountCheck{});  // not read
    refresh();
    EXPECT_EQ(run(DriverControlActions::checkAccount(api, *store, now())), AccountCheck{});
    EXPECT_EQ(remote().totalPosts(), 0);

    remote().postState = RuntimeOperationState::accepted;
    const auto checked = run(DriverControlActions::checkAccount(zorevuAccount(), *store, now()));
    EXPECT_TRUE(checked.sent);
    ASSERT_TRUE(checked.operation);
    EXPECT_EQ(checked.operation->request.action, QStringLiteral("account.refresh"));
    EXPECT_EQ(remote().totalPosts(), 1);
    // Open until it expires.
    EXPECT_EQ(run(DriverControlActions::checkAccount(zorevuAccount(), *store, now())), AccountCheck{});
    EXPECT_EQ(remote().totalPosts(), 1);
}

// ---- a crash around a start ------------------------------------------------------------------------

struct StartCrash {
    const char* name;
    const char* point;
    // Which passage through the point crashes, counted from 1. atomic.renamed needs 2 because the
    // first rename belongs to the forced write before the post and the second to the receipt.
    int occurrence;
    // In the rows below this is true only together with onDisk, because the operation is saved
    // before it is posted. A restarted process can then look up whatever the computer may have
    // taken.
    bool posted;   // the computer took the start before the process died
    bool onDisk;   // the operation survived on disk
};

class DriverStartCrashTest : public DriverStartFormTest, public ::testing::WithParamInterface<StartCrash> {};

TEST_P(DriverStartCrashTest, AfterRestartTheDraftIsThereAndAConfirmedTaskIsNotSentAgain)
{
    if (!FaultPoints::compiledIn)
        GTEST_SKIP() << "fault points are not compiled in";
    const StartCrash& crash = GetParam();
    InMemoryFileSystem fs;
    // Set before makeStores(), so that the stores before the crash and those after it work on the
    // same file system.
    persistence = std::make_shared<test::FileRuntimePersistence>(fs);
    makeStores();
    refresh();
    auto form = readyForm();
    form->setTaskName(QStringLiteral("fix-login"));
    const DriverRunDraft draft = form->draft();
    // Without the flush the draft might not be on disk when fs.crash() comes. It also runs before
    // the point is armed, so this write can't set off the crash meant for the submit.
    run(runtime->flushPersistence());  // what the deferred write does within a second

    {
        // The scope ends with this block, before the stores are built again, so the restart runs
        // without the armed point.
        const FaultPoints::Scope scope;
        FaultPoints::arm(crash.point, crash.occurrence);
        const auto sending = test::started(form->submit());
        clock.settle();
        // Proves that the crash happened where it was meant to; otherwise an ordinary finished
        // start would be tested as if it were a restart.
        ASSERT_EQ(FaultPoints::crashedAt(), crash.point);
        // Torn down from the user to the used: the form works on the store, and the store on the
        // runtime. fs.crash() comes last, when none of the three can write any more.
        form.reset();
        store.reset();
        runtime.reset();
        fs.crash();
    }
    // The scripted computer is not reset with the stores, so its count runs on across the restart
    // and the totals below include the first life.
    EXPECT_EQ(remote().totalPosts(), crash.posted ? 1 : 0);

    makeStores();
    refresh();
    auto after = makeForm();
    // Holds even for after_the_receipt: the process died before the form could clear the draft it
    // had sent.
    EXPECT_EQ(after->draft(), draft);
    EXPECT_EQ(runtime->operations(computer, launcher()).size(), crash.onDisk ? 1 : 0);

    if (crash.posted) {
        // Read back by its id: confirmed, and the same task is never offered again.
        EXPECT_TRUE(after->acknowledgedStart());
        EXPECT_FALSE(after->canSubmit());
        EXPECT_EQ(after->outcome(), QStringLiteral("The computer already confirmed this task as run run-7. Start "
                                                   "another task to send a new run."));
        EXPECT_EQ(run(after->submit()), std::nullopt);
        EXPECT_EQ(remote().totalPosts(), 1);
    } else if (crash.onDisk) {
        // Saved but never sent: open, so Start stays off until it settles.
        EXPECT_EQ(block(), B::unresolvedOperation);
        EXPECT_FALSE(after->canSubmit());
        EXPECT_EQ(run(after->submit()), std::nullopt);
        EXPECT_EQ(remote().totalPosts(), 0);
    } else {
        // Nothing survived but the draft: it goes now, once.
        EXPECT_TRUE(after->canSubmit());
        EXPECT_EQ(run(after->submit()), QStringLiteral("run-7"));
        EXPECT_EQ(remote().totalPosts(), 1);
    }
}

// The rows follow a start from its first record to the settled receipt. A crash before the
// operation is saved leaves only the draft, so the start may go once more. Once saved but not
// posted it stays open and blocks, and after the post it is found to be confirmed. At
// atomic.synced the write does not count yet, while at atomic.renamed it does.
INSTANTIATE_TEST_SUITE_P(
    Points, DriverStartCrashTest,
    ::testing::Values(StartCrash{"after_the_record", "runtime-operation.recorded", 1, false, false},
                      StartCrash{"inside_the_forced_write", "atomic.synced", 1, false, false},
                      StartCrash{"after_the_forced_write", "runtime-operation.saved", 1, false, true},
                      StartCrash{"before_the_post", "runtime-operation.posting", 1, false, true},
                      StartCrash{"after_the_post", "runtime-operation.posted", 1, true, true},
                      StartCrash{"inside_the_receipt_write", "atomic.renamed", 2, true, true},
                      StartCrash{"after_the_receipt", "runtime-operation.settled", 1, true, true}),
    [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace pelorin
