// Re-checking the owner's open decisions by their ids, and allowing recovery after restarts,
// against the gateway double over TLS.

#include "tests/desktop/conversation/MainOwnerRequestsOverTls.h"

namespace pelorin::test {

namespace {

using namespace Qt::StringLiterals;

// Both sentences promise that nothing was sent again. The post counts at the end of the first test
// hold that promise to one post per decision.
const auto confirmed = u"This computer confirmed what happened. Nothing was sent again."_s;
const auto notYet = u"This computer has not confirmed the outcome yet. Nothing was sent again; check again shortly."_s;

class DecisionChecks : public MainOwnerRequestsOverTls {
protected:
    // An ASSERT that fails in the base set-up only leaves the base function, so HasFatalFailure is
    // asked before going on with a half-built fixture. The metadata is written before open(), so
    // that the conversation is opened already offering all three actions the tests submit.
    void SetUp() override
    {
        MainOwnerRequestsOverTls::SetUp();
        if (HasFatalFailure())
            return;
        main.metadata = jsonOf(R"({"state":"running","account":"oa","conversationId":"oc",
                                   "actions":["turn.send","effort.set","stop"]})");
        open();
    }

    // An owner decision sent earlier; `held` keeps it accepted on every later read.
    QString decision(const QString& action, bool held)
    {
        // The hold is asked for before the submission goes out, so that the answer to it already
        // counts as held. It is keyed by the action, not by a request id, because the id is not
        // known yet.
        if (held)
            gateway->control("POST", "/lead/receipts", {{"action", action}, {"state", "accepted"}, {"hold", true}});
        RuntimeStore::Submission submission;
        submission.host = local;
        submission.target = main.identity;
        submission.action = action;
        submission.expectedTurnID = main.turnId;
        submission.payload = JSONValue::objectOf({{u"value"_s, JSONValue(u"high"_s)}});
        const auto sent = started(runtime->submit(std::move(submission)));
        EXPECT_TRUE(spinUntil([&] { return sent->done; }));
        // The value is an optional around an Expected: the first test asks whether the task gave a
        // value, the second whether that value is a success. The message repeats both, since
        // error() may only be read from a failed result. A failure here does not stop the test;
        // the id returned below is then null.
        EXPECT_TRUE(sent->value && *sent->value) << (sent->value && !*sent->value
                                                         ? sent->value->error().description().toStdString()
                                                         : std::string());
        return sent->value && *sent->value ? (*sent->value)->id() : QString();
    }

    void check() { settled(store->checkDecisionStatus()); }
};

TEST_F(DecisionChecks, EachCheckReadsTheOpenDecisionsAgainAndAnnouncesWithANewToken)
{
    const QString answered = decision("effort.set", false);
    // Even without a hold the decision is still open after it was submitted. It leaves the list
    // when the check reads its outcome: one entry before, none after.
    ASSERT_EQ(store->unconfirmedDecisions().size(), 1);
    check();
    EXPECT_TRUE(store->unconfirmedDecisions().isEmpty());
    EXPECT_EQ(store->startNotice(), confirmed);
    EXPECT_EQ(store->decisionAnnouncement(), (DeskAnnouncement{1, confirmed}));
    EXPECT_FALSE(store->checkingDecisions());

    const QString open = decision("stop", true);
    check();
    // The number tells two announcements of the same sentence apart. The two checks of the held
    // stop give {2, notYet} and {3, notYet}, so a check with an unchanged outcome still counts as
    // news.
    EXPECT_EQ(store->decisionAnnouncement(), (DeskAnnouncement{2, notYet}));
    check();
    EXPECT_EQ(store->decisionAnnouncement(), (DeskAnnouncement{3, notYet}));
    EXPECT_EQ(store->startNotice(), notYet);

    // Read back, never sent again.
    EXPECT_EQ(runtimePosts(answered), 1);
    // The stop went through two checks and was posted once, when it was submitted.
    EXPECT_EQ(runtimePosts(open), 1);
}

TEST_F(DecisionChecks, OnlyOpenDecisionsAreListedAndNothingElseIsChecked)
{
    // This turn is held at accepted just like the stop in the test above, so it is its action that
    // keeps it off the list. With nothing listed, the check leaves both the notice and the
    // announcement unset.
    decision("turn.send", true);
    EXPECT_TRUE(store->unconfirmedDecisions().isEmpty());
    check();
    EXPECT_FALSE(store->decisionAnnouncement());
    EXPECT_FALSE(store->startNotice());
}

TEST_F(DecisionChecks, ARebindDuringTheCheckEndsItWithoutAnAnnouncement)
{
    decision("stop", true);
    // Started but not waited for: the lines below need the check to be in flight.
    const auto running = started(store->checkDecisionStatus());
    EXPECT_TRUE(store->checkingDecisions());
    // A second press while the first runs does nothing.
    const auto second = started(store->checkDecisionStatus());
    // No event loop is turned here, so the second press has to end at once instead of queueing
    // behind the first.
    EXPECT_TRUE(second->done);
    // A fresh id matches no host of the fixture, so the selection moves off the conversation while
    // its check is still waiting.
    store->setHostSelection(QUuid::createUuid());
    ASSERT_TRUE(spinUntil([&] { return running->done; }));
    // The flag has to be cleared on this path too. If it stayed set, the store would go on
    // reporting a check that has ended.
    EXPECT_FALSE(store->checkingDecisions());
    EXPECT_FALSE(store->decisionAnnouncement());
    EXPECT_FALSE(store->startNotice());
}

class RecoveryAfterRestartsChange : public MainOwnerRequestsOverTls {
protected:
    void allow() { settled(store->allowRecoveryAfterRestarts()); }
};

TEST_F(RecoveryAfterRestartsChange, OnChecksTheHeldRequestsAtOnce)
{
    const auto held = savedRequest("Held after the restart.", true);
    refresh();
    // The refresh makes the first pass over the held request. This count of 1 is the base for the
    // 2 expected below.
    ASSERT_EQ(decisions(held.id), 1);
    ASSERT_TRUE(store->canAllowRecovery());

    allow();  // no time has passed on the passes' clock
    // There was no second refresh(), so the extra decision comes from the change itself.
    EXPECT_EQ(decisions(held.id), 2);
    EXPECT_EQ(store->sender().status(),
              "Recovery after restarts is on. Desk tries held requests again when it next checks them.");
    EXPECT_FALSE(store->allowingRecovery());
    const QJsonArray puts = seen().value("configPuts").toArray();
    ASSERT_EQ(puts.size(), 1);
    // The whole body is compared, so a further key, or a switch under another name than "default",
    // fails the test.
    EXPECT_EQ(puts[0].toObject(),
              (QJsonObject{{"settleCrossGenerationRecovery", QJsonObject{{"default", true}}}}));
}

TEST_F(RecoveryAfterRestartsChange, AChangeNotConfirmedIsSaidAndChecksNothing)
{
    struct Case {
        const char* name;
        const char* answer;  // the switch in the computer's reply; none: it refuses
        int status;
        QString sentence;
    };
    const std::vector<Case> cases{
        {"turned off", "off", 200, u"The computer did not confirm that recovery after restarts is on."_s},
        {"no default entry", "missing", 200, u"The computer did not confirm that recovery after restarts is on."_s},
        {"not the owner", nullptr, 403, u"Only this computer's owner can change recovery after restarts."_s},
    };
    const auto held = savedRequest("Held after the restart.", true);
    refresh();
    // The three cases share one store and one held request. A pass started by one of them would
    // raise the count for those after it as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null answer picks the refusal: the config route is scripted to return 403. The other
        // two cases succeed as HTTP, so a status of 200 alone is not taken as confirmation; the
        // switch in the reply has to be on.
        if (c.answer)
            gateway->control("POST", "/driver/recovery", {{"answer", c.answer}});
        else
            script("/v1/driver/config",
                   QJsonObject{{"status", c.status}, {"json", QJsonObject{{"error", "forbidden"}}}});
        allow();
        EXPECT_EQ(store->sender().status(), c.sentence);
        EXPECT_FALSE(store->allowingRecovery());
        // Still the 1 from the refresh() before the loop.
        EXPECT_EQ(decisions(held.id), 1);
    }
}

TEST_F(RecoveryAfterRestartsChange, IsOfferedOnlyWithAClientAndAResolvedConversation)
{
    EXPECT_TRUE(store->canAllowRecovery());
    store->setHostSelection(QUuid::createUuid());
    EXPECT_FALSE(store->canAllowRecovery());
    // The host is put back first, so that the missing setting is the one thing left to withdraw
    // the offer.
    store->setHostSelection(local.id);
    store->setRecoverySetting({});
    EXPECT_FALSE(store->canAllowRecovery());
    // Called although it is not offered: the store itself has to hold back, not just whoever shows
    // the button. No config put may reach the gateway.
    allow();
    EXPECT_TRUE(seen().value("configPuts").toArray().isEmpty());
}

} // namespace

} // namespace pelorin::test
