// Re-tuning and stopping the running main conversation over real TLS: one "effort.set" or "stop"
// per owner decision, saved before it is posted, every outcome a sentence that is also spoken.

#include "tests/desktop/conversation/LeadStoreOverTls.h"

#include "desktop/conversation/ManagedRefusalWording.h"

namespace pelorin::test {

namespace {

const QString effortNotConfirmed = QStringLiteral("The effort change is not confirmed. Check the status before trying again.");
// Expected for a stop that is held at accepted, and also for one that an Ondrel conversation
// rejects.
const QString stopNotConfirmed = QStringLiteral("Stop is not confirmed. Check the status before trying again.");

// Shows what it was asked to word.
class EchoRefusalWording final : public ManagedRefusalWording {
public:
    // The sentence carries both arguments, so a test can tell what the store passed on. The code
    // "turn_in_progress" in the state "running" gives "refused turn_in_progress while running"; a
    // missing argument shows as "(none)".
    QString explanation(const std::optional<QString>& code, const std::optional<QString>& state) const override
    {
        return "refused " + code.value_or("(none)") + " while " + state.value_or("(none)");
    }
};

class MainControlTest : public MainControlsOverTls {
protected:
    // The notice, the spoken count and the announcement have to agree, and the announcement's
    // number is the count itself. The text alone would not show whether a repeated sentence was
    // spoken again. The caller keeps the running count, because the store's count goes on through
    // a test until the store is opened anew.
    void expectSpoken(int count, const QString& text)
    {
        EXPECT_EQ(store->startNotice(), text);
        EXPECT_EQ(store->announcementsSpoken(), count);
        EXPECT_EQ(store->decisionAnnouncement(), (DeskAnnouncement{count, text}));
    }

    // The target is taken afresh on each call, so it carries the current epoch. Tests that need an
    // outdated confirmation call stopSelectedMain with a target they kept. A failed ASSERT leaves
    // this helper only, and the caller then fails on what it expects next.
    void stop()
    {
        const auto target = store->stopConfirmationTarget();
        ASSERT_TRUE(target);
        settle(store->stopSelectedMain(*target));
    }
};

TEST_F(MainControlTest, TheRunningEffortOfAnOndrelConversation)
{
    const std::vector<QString> offered{"low", "medium", "high", "xhigh"};
    struct Case {
        const char* name;
        QJsonObject metadata;
        std::optional<LeadConversationStore::RunningMainEffort> effort;
    };
    // An expected effort has two layers. "turbo" is not among the offered levels, so the current
    // level is empty while the four choices stay. An account without an offer, or a session
    // without effort.set, gives no effort at all, and so nothing to choose from.
    const std::vector<Case> cases{
        {"a known level", {{"requestedEffort", "xhigh"}}, {{QString("xhigh"), offered}}},
        {"an unknown level", {{"requestedEffort", "turbo"}}, {{std::nullopt, offered}}},
        {"no level", {}, {{std::nullopt, offered}}},
        {"not offered for the account", {{"account", "other-account"}}, std::nullopt},
        {"no effort changes", {{"actions", QJsonArray{"turn.send", "stop"}}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runOndrel(c.metadata);
        EXPECT_EQ(store->runningEffort(), c.effort);
    }

    // Only an Ondrel conversation is re-tuned, even where another advertises the action.
    gateway->control("POST", "/lead/sessions",
                     {{"kinds", QJsonArray{"velka-main"}},
                      {"metadata", QJsonObject{{"velka-main", QJsonObject{{"actions", QJsonArray{"effort.set"}}}}}}});
    read();
    store->setMainChoice(MainChoice{"velka-main", {}, {}, {}, {}, {}});
    // Asserted first, because an unresolved conversation could also have no effort, and the next
    // line would then prove nothing about the kind.
    ASSERT_TRUE(store->resolution().resolved());
    EXPECT_FALSE(store->runningEffort());
}

TEST_F(MainControlTest, EachEffortReceiptBecomesASpokenSentence)
{
    runOndrel();
    struct Case {
        const char* name;
        const char* effort;
        QJsonObject receipt;
        QString notice;
    };
    // Three known reasons have a sentence of their own. The unknown reason "quota" falls back to
    // the same general sentence as a rejection without a reason, so the raw code is not shown to
    // the owner.
    const std::vector<Case> cases{
        {"applied", "xhigh", {{"state", "applied"}}, "Effort set to Extra high."},
        {"completed", "low", {{"state", "completed"}}, "Effort set to Low."},
        {"not offered", "high", {{"state", "rejected"}, {"reason", "effort_unavailable"}},
         "That effort is not offered for this conversation's account and model. The effort did not change."},
        {"not running", "high", {{"state", "rejected"}, {"reason", "session_not_running"}},
         "This conversation is not running, so its effort did not change."},
        {"another change", "high", {{"state", "rejected"}, {"reason", "effort_change_in_progress"}},
         "Another effort change is still being applied. The effort did not change."},
        {"another reason", "high", {{"state", "rejected"}, {"reason", "quota"}},
         "The computer did not change the effort. The effort did not change."},
        {"no reason", "high", {{"state", "rejected"}},
         "The computer did not change the effort. The effort did not change."},
        // Last: it stays open.
        {"not settled", "medium", {{"state", "accepted"}, {"hold", true}}, effortNotConfirmed},
    };
    // The two counters rise together through the eight cases and reach 8 and 8. The blocked change
    // after the loop is spoken but not posted, so they part there: 9 spoken, 8 sent.
    int spoken = 0;
    std::size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The double has to know its answer before the change is posted.
        answer("effort.set", c.receipt);
        settle(store->setRunningEffort(c.effort));
        expectSpoken(++spoken, c.notice);
        EXPECT_FALSE(store->changingEffort());
        ASSERT_EQ(posts().size(), ++sent);
        // The newest saved operation belongs to this case. Its payload holds the effort and
        // nothing else, and it is the level as the wire names it ("xhigh"), not as the sentence
        // does ("Extra high").
        EXPECT_EQ(saved("effort.set").back().request.payload, JSONValue::objectOf({{"effort", c.effort}}));
    }

    // The open change blocks the next one, which is refused before anything is sent.
    settle(store->setRunningEffort("high"));
    expectSpoken(++spoken, "Another action for this conversation is still being confirmed. Check its status first. "
                           "The effort did not change.");
    EXPECT_EQ(posts().size(), sent);

    // An effort that is not offered does nothing at all.
    settle(store->setRunningEffort("max"));
    // Still 9. Unlike the blocked change, a level outside the offer does not even earn a sentence.
    EXPECT_EQ(store->announcementsSpoken(), spoken);
}

TEST_F(MainControlTest, AnOpenActionOfAnotherKindBlocksTheChangeButAHistoryReadDoesNot)
{
    // The saved operation blocks only a conversation it was aimed at, so this identity has to be
    // that of the session runOndrel() brings up.
    const RuntimeIdentity ondrel{"gw-double", "ondrel-lead", "ondrel-lead-1", "1"};
    // Builds a saved state with one operation that has no receipt, as if the desk had closed
    // before the answer came. The action is the one thing the two halves of the test vary.
    const auto unsettled = [&](const char* action) {
        SavedRuntimeOperation operation;
        operation.hostID = local.id;
        operation.baseURL = local.baseURL;
        operation.request = RuntimeOperation{QUuid::createUuid().toString(QUuid::WithoutBraces), ondrel,
                                             QString::fromUtf8(action), QStringLiteral("turn-1"),
                                             double(QDateTime::currentMSecsSinceEpoch() + 60'000),
                                             JSONValue::objectOf({})};
        RuntimeSavedState state;
        state.operations.append(operation);
        return state;
    };

    // The store is opened on the saved state before the session appears, so the block comes from
    // what was saved and not from anything this run sent.
    open(unsettled("turn.send"));
    runOndrel();
    settle(store->setRunningEffort("high"));
    expectSpoken(1, "Another action for this conversation is still being confirmed. Check its status first. The "
                    "effort did not change.");
    // The refusal comes before the change is posted.
    EXPECT_TRUE(posts().empty());

    // Opening again starts the counts over, so the first sentence is number 1 once more. The
    // operation is as unsettled as before, but it is a read and changes nothing in the
    // conversation, so the effort is sent.
    open(unsettled("history.read"));
    runOndrel();
    answer("effort.set", {{"state", "applied"}});
    settle(store->setRunningEffort("high"));
    expectSpoken(1, "Effort set to High.");
    EXPECT_EQ(posts().size(), 1u);
}

TEST_F(MainControlTest, AChangeThatReturnsAfterARebindSaysNothing)
{
    runOndrel();
    // Not waited for, so that the choice below changes while the request is under way. The flag is
    // already set when the call returns to the test.
    const auto change = started(store->setRunningEffort("high"));
    EXPECT_TRUE(store->changingEffort());
    store->setMainChoice(std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return change->done; }));
    // The flag is cleared although the outcome is dropped; otherwise the store would go on showing
    // a change in progress.
    EXPECT_FALSE(store->changingEffort());
    EXPECT_FALSE(store->startNotice());
    EXPECT_EQ(store->announcementsSpoken(), 0);
    // The rebind silences the outcome but does not take the request back: it was posted once.
    EXPECT_EQ(posts().size(), 1u);
}

TEST_F(MainControlTest, OnlyARunningMainSessionThatOffersStopCanBeStopped)
{
    runOndrel();
    const auto target = store->stopConfirmationTarget();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->identity, store->resolution().resolved()->session.identity);
    // The scope is the host's id in upper case without braces, a bar, and the base URL. A change
    // in either half makes another scope.
    EXPECT_EQ(target->hostScope, local.id.toString(QUuid::WithoutBraces).toUpper() + "|" + local.baseURL);
    // The epoch ties the confirmation to this binding, and a later stop is judged by it.
    EXPECT_EQ(target->epoch, store->epoch());

    runOndrel({{"actions", QJsonArray{"turn.send", "effort.set"}}});
    // The session still runs and is still selected; losing the stop action is enough to withdraw
    // the target.
    EXPECT_FALSE(store->stopConfirmationTarget());

    gateway->control("POST", "/lead/sessions",
                     {{"kinds", QJsonArray{"ravlin-lead"}},
                      {"metadata", QJsonObject{{"ravlin-lead", QJsonObject{{"actions", QJsonArray{"lead.send", "stop"}}}}}}});
    read();
    store->setMainChoice(std::nullopt);
    // This session resolves and lists stop among its actions, so it is its kind that rules the
    // target out.
    ASSERT_TRUE(store->resolution().resolved());
    EXPECT_FALSE(store->stopConfirmationTarget());
}

TEST_F(MainControlTest, AConfirmationFromAnEarlierBindingSendsNothing)
{
    gateway->control("POST", "/lead/sessions", {{"kinds", QJsonArray{"velka-main"}}});
    read();
    store->setMainChoice(MainChoice{"velka-main", {}, {}, {}, {}, {}});
    // Kept from the first binding, as a dialog left open would keep it.
    const auto confirmed = store->stopConfirmationTarget();
    ASSERT_TRUE(confirmed);

    // The same session under a new provider generation is another binding.
    gateway->control("POST", "/lead/sessions",
                     {{"kinds", QJsonArray{"velka-main"}},
                      {"metadata", QJsonObject{{"velka-main", QJsonObject{{"providerGeneration", "pg-2"}}}}}});
    read();
    // The read brings in the new generation, and synchronize() makes the store bind to it, which
    // moves the epoch.
    store->synchronize();
    ASSERT_NE(store->epoch(), confirmed->epoch);
    // The identity is the same under both bindings. A guard comparing identities would let the old
    // confirmation through; the epoch is what sets them apart.
    ASSERT_EQ(store->stopConfirmationTarget()->identity, confirmed->identity);
    settle(store->stopSelectedMain(*confirmed));
    expectSpoken(1, "The selected conversation changed. Stop was not sent.");
    // The refusal is spoken as sentence 1 without a post. The fresh target taken by stop() below
    // then gives sentence 2 and the first post.
    EXPECT_TRUE(posts().empty());

    answer("stop", {{"state", "applied"}});
    stop();
    expectSpoken(2, "Stop requested.");
    EXPECT_EQ(posts().size(), 1u);
}

TEST_F(MainControlTest, ASecondStopOnlyReadsTheFirstAgain)
{
    runOndrel();
    // Held at accepted, so the first stop stays open and the second press has something to read
    // again.
    answer("stop", {{"state", "accepted"}, {"hold", true}});
    stop();
    expectSpoken(1, stopNotConfirmed);
    const auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    // The posts are keyed by request id. Comparing the whole map below catches both a second
    // request under a new id and a repeat under this one.
    const QString id = sent.begin()->first;
    const int reads = receiptReads(id);

    stop();
    expectSpoken(2, stopNotConfirmed);
    EXPECT_EQ(posts(), sent);
    // More reads than before, without an exact number, since how often a receipt is polled is not
    // what this test fixes.
    EXPECT_GT(receiptReads(id), reads);
    // The second press saves no operation of its own either.
    EXPECT_EQ(saved("stop").size(), 1u);
}

TEST_F(MainControlTest, AStopThatReturnsAfterARebindSaysNothing)
{
    runOndrel();
    answer("stop", {{"state", "applied"}});
    const auto target = store->stopConfirmationTarget();
    ASSERT_TRUE(target);
    // The target is still valid when the stop starts, so the rebind on the next line meets a stop
    // under way and not a refused one.
    const auto stopping = started(store->stopSelectedMain(*target));
    store->setMainChoice(std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return stopping->done; }));
    EXPECT_FALSE(store->startNotice());
    EXPECT_EQ(store->announcementsSpoken(), 0);
    // The stop itself went out. Only its sentence is dropped, because it would speak about a
    // conversation that is no longer selected.
    EXPECT_EQ(posts().size(), 1u);
}

TEST_F(MainControlTest, EachStopReceiptBecomesASpokenSentence)
{
    struct Case {
        const char* name;
        const char* kind;
        QJsonObject receipt;
        QString notice;
    };
    // The same rejection is worded in two ways. An Ondrel conversation gets the fixed "not
    // confirmed" sentence, while for a Velka one the store asks the refusal wording, which the
    // echo makes visible. Applied and completed both read as "Stop requested.", which claims no
    // more than the request.
    const std::vector<Case> cases{
        {"acknowledged", "ondrel-lead", {{"state", "applied"}}, "Stop requested."},
        {"completed", "velka-main", {{"state", "completed"}}, "Stop requested."},
        {"refused by Ondrel", "ondrel-lead", {{"state", "rejected"}, {"reason", "turn_in_progress"}}, stopNotConfirmed},
        {"refused by Velka", "velka-main", {{"state", "rejected"}, {"reason", "turn_in_progress"}},
         "refused turn_in_progress while running"},
        {"not yet applied", "ondrel-lead", {{"state", "accepted"}, {"hold", true}}, stopNotConfirmed},
    };
    // Set once for all cases; it shows up in the Velka refusal alone, so the other kinds do not
    // pass through it.
    store->setRefusalWording(std::make_shared<EchoRefusalWording>());
    int spoken = 0;
    // Counts 1 to 5 over the cases, which gives each its own session identity even where the kind
    // repeats.
    int generation = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A session of its own each time: an acknowledged stop is answered again, never repeated.
        gateway->control("POST", "/lead/sessions",
                         {{"kinds", QJsonArray{c.kind}},
                          {"generation", QJsonObject{{c.kind, QString::number(++generation)}}}});
        read();
        store->setMainChoice(MainChoice{c.kind, {}, {}, {}, {}, {}});
        answer("stop", c.receipt);
        stop();
        expectSpoken(++spoken, c.notice);
    }
    // Five cases and five posts: no stop was answered from an earlier one, and none was sent
    // twice.
    EXPECT_EQ(posts().size(), cases.size());
}

} // namespace

} // namespace pelorin::test
