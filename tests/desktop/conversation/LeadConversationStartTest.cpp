// Starting and attaching the main conversation over real TLS: the double serves launchers and
// answers each start, and the runtime store saves a start before posting it, once.

#include "tests/desktop/conversation/LeadStoreOverTls.h"

#include "tests/desktop/conversation/LeadConversationStoreFixture.h"

#include "base/FaultPoints.h"
#include "client/models/LeadDelivery.h"

namespace pelorin::test {

namespace {

const QString ondrelConfirmation = QStringLiteral("Starting begins a new conversation with Ondrel Pro · ondrel-pro.");
const QString startUnconfirmed = QStringLiteral("The start was not confirmed. Nothing will be started again on its own.");

// A start takes two presses when it needs confirming: the first prepares it under an id and shows
// what will happen, the second posts that same id.
class MainStartTest : public MainControlsOverTls {
protected:
    // Waits for the request to finish, so presses made through this never overlap; the test of
    // overlapping presses calls started directly.
    void press() { settle(store->requestMainStart()); }

    // The Ondrel launcher alone, its account and model chosen and a first message written.
    void chooseOndrel(const char* prompt = "Plan the release.")
    {
        // The first list names running conversations and the second launchers, so here Ondrel can
        // be started but is not running yet.
        serve({}, {"ondrel"});
        store->chooseProvider(local.id, "ondrel-lead");
        store->chooseModel("ondrel-pro");
        // Written last, because a first message is stored under the start that is chosen at that
        // moment.
        store->setDraft(prompt);
    }

    // Gives an empty string when no start is prepared, so tests can compare ids without first
    // checking the optional.
    QString preparedID() const { return store->preparedStart() ? store->preparedStart()->operationID : QString(); }
};

// The first press prepares, the second posts, and the third finds that start unsettled and only
// reads its receipt. One id runs through all three.
TEST_F(MainStartTest, TwoPressesWhileTheStartIsOpenPostOneIdOnce)
{
    chooseOndrel();
    // The hold keeps the receipt at accepted, so the start does not settle and the third press
    // meets it still open.
    answer("ondrel.start", {{"state", "accepted"}, {"hold", true}});

    press();
    EXPECT_EQ(store->startNotice(), ondrelConfirmation);
    EXPECT_TRUE(posts().empty());
    const QString id = preparedID();
    ASSERT_FALSE(id.isEmpty());

    press();  // confirms
    EXPECT_EQ(posts(), (std::map<QString, int>{{id, 1}}));
    EXPECT_EQ(store->startNotice(), startUnconfirmed);
    ASSERT_EQ(saved("ondrel.start").size(), 1u);
    EXPECT_EQ(saved("ondrel.start")[0].request.payload,
              jsonOf(R"({"account":"ondrel-account","model":"ondrel-pro","prompt":"Plan the release."})"));
    // Taken before the third press, so that the later comparison counts only the reads which that
    // press causes.
    const int reads = receiptReads(id);

    // Still open: the same start is only read back by its id.
    press();
    EXPECT_EQ(posts(), (std::map<QString, int>{{id, 1}}));
    EXPECT_GT(receiptReads(id), reads);
    EXPECT_EQ(saved("ondrel.start").size(), 1u);
    EXPECT_EQ(preparedID(), id);
    EXPECT_EQ(store->startNotice(), startUnconfirmed);
    // The start is not settled, so the first message is kept in case it is needed again.
    EXPECT_EQ(store->draft(), "Plan the release.");
}

// Both presses confirm the same prepared start at once. The store must post and save it a single
// time, since two posts could begin two conversations.
TEST_F(MainStartTest, OverlappingPressesCarryOneIdentifier)
{
    chooseOndrel();
    press();
    const QString id = preparedID();
    const auto first = started(store->requestMainStart());
    const auto second = started(store->requestMainStart());
    ASSERT_TRUE(spinUntil([&] { return first->done && second->done; }));
    EXPECT_EQ(posts(), (std::map<QString, int>{{id, 1}}));
    EXPECT_EQ(saved("ondrel.start").size(), 1u);
}

// A confirmation covers exactly what was shown. Once the message differs, the press prepares a new
// start under a new id, and only that one is posted after a further press.
TEST_F(MainStartTest, AnEditedFirstMessageAsksAgainAndSendsNothing)
{
    chooseOndrel();
    press();
    const QString shown = preparedID();
    // Changes the prompt after the start was prepared, which makes the prepared payload out of
    // date.
    store->setDraft("Plan the release, then tag it.");

    press();  // confirms what was shown, which is no longer what would be sent
    EXPECT_TRUE(posts().empty());
    EXPECT_EQ(store->startNotice(), ondrelConfirmation);
    EXPECT_NE(preparedID(), shown);
    const QString edited = preparedID();

    press();
    EXPECT_EQ(posts(), (std::map<QString, int>{{edited, 1}}));
    ASSERT_EQ(saved("ondrel.start").size(), 1u);
    EXPECT_EQ(*saved("ondrel.start")[0].request.payload.member("prompt")->string(), "Plan the release, then tag it.");
}

// The notice relies on threadKept being a real boolean: true means kept, false means new, and a
// missing value or the string "yes" is reported as not said. A refusal adds its explanation only
// when the receipt gives a reason.
TEST_F(MainStartTest, TheComputerSaysWhetherTheConversationWasKept)
{
    serve({}, {"lead"});
    struct Case {
        const char* name;
        QJsonObject receipt;
        QString notice;
    };
    const std::vector<Case> cases{
        {"kept", {{"state", "applied"}, {"result", QJsonObject{{"threadKept", true}}}},
         "The computer kept the existing conversation."},
        {"new", {{"state", "completed"}, {"result", QJsonObject{{"threadKept", false}}}},
         "The computer started a new conversation."},
        {"not said", {{"state", "applied"}},
         "Start was accepted. The computer has not said whether the conversation was kept."},
        {"not a flag", {{"state", "completed"}, {"result", QJsonObject{{"threadKept", "yes"}}}},
         "Start was accepted. The computer has not said whether the conversation was kept."},
        {"refused", {{"state", "rejected"}, {"reason", "lead_not_running"}},
         "Start was not accepted. " + LeadDelivery::explain(QStringLiteral("lead_not_running"))},
        {"refused without a reason", {{"state", "rejected"}}, "Start was not accepted."},
        // Last: it stays open.
        {"not yet settled", {{"state", "accepted"}, {"hold", true}}, startUnconfirmed},
    };
    // Posts pile up over the loop and are keyed by id, so each case must add exactly one new id.
    // That is also why the open start has to come last: a press after it would read it back and
    // post nothing.
    std::size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer("lead.start", c.receipt);
        press();  // the usual account needs no confirmation
        EXPECT_EQ(store->startNotice(), c.notice);
        EXPECT_EQ(posts().size(), ++sent);  // a settled start is never reused
        // A lead start carries no account, model or prompt, so its payload stays an empty object.
        EXPECT_EQ(saved("lead.start").back().request.payload, jsonOf("{}"));
    }
}

// The start is saved before it is posted, so a stop between the two leaves a record that nobody
// can say was received. After reopening, the store must ask about that id and must not post a
// second start.
TEST_F(MainStartTest, ACrashBetweenRecordAndPostRefusesANewStartWhileTheFirstIsOpen)
{
    if (!FaultPoints::compiledIn)
        GTEST_SKIP() << "fault points are not compiled in";
    serve({}, {"lead"});
    // Declared outside the block so that the saved state outlives the store which wrote it.
    RuntimeSavedState kept;
    {
        FaultPoints::Scope points;
        // Halts the press just after the operation is saved and before it is posted.
        FaultPoints::arm("runtime-operation.saved");
        press();
        EXPECT_EQ(FaultPoints::crashedAt(), "runtime-operation.saved");
        ASSERT_TRUE(persistence->last());
        // Copied before the store is dropped; this is what the reopened store gets to see of the
        // first run.
        kept = *persistence->last();
        store.reset();
    }
    EXPECT_TRUE(posts().empty());
    // The record exists although the computer received nothing, which is the gap this test is
    // about.
    ASSERT_EQ(kept.operations.size(), 1);
    const QString first = kept.operations[0].request.id;

    open(kept);
    read();
    press();
    EXPECT_EQ(store->startNotice(), "Another action for this session is still being confirmed. Its original request "
                                    "was checked; review its delivery status before sending another action.");
    EXPECT_TRUE(posts().empty());
    // The first id was looked up before the new start was refused, as the notice tells the owner.
    EXPECT_GE(receiptReads(first), 1);
    EXPECT_EQ(saved("lead.start").size(), 1u);
}

// The same two presses with Velka, whose first press shows its own notice about the configured
// choice. The id posted has to be the one prepared at that first press.
TEST_F(MainStartTest, AConfirmedVelkaStartSendsThePreparedIdAndClearsTheUnchangedMessage)
{
    serve({}, {"velka"});
    store->chooseProvider(local.id, "velka-main");
    store->chooseModel("velka-large");
    store->chooseEffort("high");
    store->setDraft("Summarise the logs.");
    answer("velka.start", {{"state", "completed"}});

    press();
    EXPECT_EQ(store->startNotice(),
              "The computer checks this configured choice when starting; availability is not yet verified.");
    EXPECT_TRUE(posts().empty());
    const QString id = preparedID();
    // An id equal to its own upper-case form contains no lower-case letters; posts and receipts
    // are matched on this exact text.
    EXPECT_EQ(id, id.toUpper());

    press();
    EXPECT_EQ(posts(), (std::map<QString, int>{{id, 1}}));
    // Completed without a result, so the start counts as accepted while the question of a kept
    // conversation stays open.
    EXPECT_EQ(store->startNotice(), "Start was accepted. The computer has not said whether the conversation was kept.");
    EXPECT_EQ(saved("velka.start")[0].request.payload,
              jsonOf(R"({"account":"velka-account","model":"velka-large","effort":"high","prompt":"Summarise the logs."})"));
    // The message went out with the start and was not edited meanwhile, so it is cleared and
    // cannot be sent a second time by mistake.
    EXPECT_EQ(store->draft(), "");
}

// A start is prepared from a good offer and the launcher then changes. The confirming press must
// judge the offer as it is now, drop the prepared start and post nothing.
TEST_F(MainStartTest, AnOfferThatCannotStartStopsBeforePlanning)
{
    struct Case {
        const char* name;
        QJsonObject launcher;
        // With no start action the launcher's own detail is shown, here "Signing in"; with two the
        // app explains why it chose neither.
        QString notice;
    };
    const std::vector<Case> cases{
        {"two start actions", {{"actions", QJsonArray{"ondrel.start", "ondrel.resume.start"}}},
         "This computer offered more than one way to start, so nothing was chosen. Pick an assistant and model, then "
         "try again."},
        {"no start action", {{"actions", QJsonArray{}}, {"detail", "Signing in"}}, "Signing in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chooseOndrel();
        press();
        ASSERT_TRUE(store->preparedStart());
        // Serves the launcher again with these fields overridden, while the choice and the draft
        // made before stay in place.
        serve({}, {"ondrel"}, {}, {{"ondrel", c.launcher}});
        press();
        EXPECT_EQ(store->startNotice(), c.notice);
        EXPECT_FALSE(store->preparedStart());
    }
    EXPECT_TRUE(posts().empty());
}

// Goes from nothing selected, to a launcher without a conversation, to a reported conversation.
// Only the last attaches, and attaching never posts.
TEST_F(MainStartTest, AttachBindsToTheComputerReportingTheConversation)
{
    store->attachSelectedMain();
    EXPECT_EQ(store->startNotice(), "Nothing is selected to attach.");

    serve({}, {"ondrel"});
    store->attachSelectedMain();
    EXPECT_EQ(store->startNotice(), "This computer is not reporting that conversation. Nothing was attached.");
    // A failed attach leaves the computer unchosen, so it cannot narrow later choices unnoticed.
    EXPECT_FALSE(store->hostSelection());

    serve({"ondrel-lead"}, {"ondrel"});
    store->attachSelectedMain();
    // Success clears the notice left by the failed attempt before it.
    EXPECT_FALSE(store->startNotice());
    EXPECT_EQ(store->hostSelection(), local.id);
    ASSERT_TRUE(store->mainChoice());
    EXPECT_EQ(store->mainChoice()->sessionProvider, "ondrel-lead");
    ASSERT_TRUE(store->resolution().resolved());
    EXPECT_EQ(store->resolution().resolved()->session.identity.nativeId, "ondrel-lead-1");
    EXPECT_TRUE(posts().empty());
}


// Which computer a start or an attach goes to, from the runtime feed alone: nothing is sent.
class MainStartChoiceTest : public LeadConversationFixture {
protected:
    // Uses a provider of its own, "ondrel-lead-launcher": it offers a start but is not the
    // conversation, so reporting it alone gives nothing to attach to.
    static HostedRuntimeSession launcher(const Host& host, bool stale = false)
    {
        return hosted(host,
                      runtimeSession("ondrel-lead-launcher", "launcher",
                                     R"({"actions":["ondrel.start"],"accounts":["acct"],"models":["m1"]})"),
                      stale);
    }
    // Offers effort.set and stop, so when those controls are withheld from a stale report the lack
    // of an action is not the cause.
    static HostedRuntimeSession running(const Host& host, bool stale = false)
    {
        return hosted(host,
                      runtimeSession("ondrel-lead", "o1",
                                     R"({"state":"running","account":"acct","conversationId":"c1",
                                         "actions":["turn.send","effort.set","stop"]})"),
                      stale);
    }
    void press()
    {
        const auto done = started(store->requestMainStart());
        clock.settle();
        ASSERT_TRUE(done->done);
    }
};

// With the same assistant on offer from studio and tower the store selects neither; naming a
// computer together with the provider settles it.
TEST_F(MainStartChoiceTest, TwoComputersOfferingTheSameAssistantNeedAChoiceFirst)
{
    setRows({launcher(studio), launcher(tower)});
    EXPECT_FALSE(store->selectedOffer());
    press();
    EXPECT_EQ(store->startNotice(), "Nothing is selected to start.");

    store->chooseProvider(tower.id, "ondrel-lead");
    ASSERT_TRUE(store->selectedOffer());
    EXPECT_EQ(store->selectedOffer()->hostID, tower.id);
}

TEST_F(MainStartChoiceTest, AStaleOfferStopsBeforePlanningAndDropsThePreparedStart)
{
    setRows({launcher(studio)});
    store->chooseProvider(studio.id, "ondrel-lead");
    store->chooseModel("m1");
    store->setDraft("Go");
    press();
    ASSERT_TRUE(store->preparedStart());

    // The same offer, now from a stale report, between preparing and confirming.
    setRows({launcher(studio, true)});
    press();
    EXPECT_EQ(store->startNotice(), "This computer's last report is stale. Nothing was started.");
    EXPECT_FALSE(store->preparedStart());
    // A prepared start lives only in the store until it is confirmed, so neither press has saved
    // an operation.
    EXPECT_TRUE(runtime->saved().operations.isEmpty());
}

// A conversation reported by one computer moves the selection there, from studio to tower. Once
// both report it the store asks, and the earlier selection stays as it was.
TEST_F(MainStartChoiceTest, AttachFollowsTheOneComputerReportingTheConversation)
{
    setRows({launcher(studio), launcher(tower), running(tower)});
    // Studio offers only a launcher, so following this selection would find no conversation.
    store->setHostSelection(studio.id);
    store->setMainChoice(MainChoice{"ondrel-lead", {}, {}, {}, {}, {}});
    store->attachSelectedMain();
    EXPECT_FALSE(store->startNotice());
    EXPECT_EQ(store->hostSelection(), tower.id);
    EXPECT_TRUE(store->resolution().resolved());

    setRows({launcher(studio), launcher(tower), running(studio), running(tower)});
    store->attachSelectedMain();
    EXPECT_EQ(store->startNotice(), "More than one computer is reporting that conversation. Choose the computer first.");
    EXPECT_EQ(store->hostSelection(), tower.id);
}

TEST_F(MainStartChoiceTest, AStaleConversationCanNeitherBeStoppedNorReTuned)
{
    setRows({launcher(studio), running(studio)});
    store->setMainChoice(MainChoice{"ondrel-lead", {}, {}, {}, {}, {}});
    EXPECT_TRUE(store->stopConfirmationTarget());
    setRows({launcher(studio), running(studio, true)});
    // A stale session still resolves, so the two empty answers below come from its age and not
    // from a missing target.
    ASSERT_TRUE(store->resolution().resolved());
    EXPECT_FALSE(store->stopConfirmationTarget());
    EXPECT_FALSE(store->runningEffort());
}

} // namespace

} // namespace pelorin::test
