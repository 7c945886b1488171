// The decision inbox and the advice store against the gateway double over real TLS on 127.0.0.1.

#include "client/store/DecisionAdviceStore.h"
#include "client/store/DecisionInboxStore.h"

#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/store/InboxStoresOverTls.h"
#include "tests/gateway-double/AttentionDocuments.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace pelorin::inbox_gateway_test {

using test::GatewayDouble;

// One number serves as both update time and proof time. The alias is built from the row's own id,
// "q1" giving "q1-old", so no row of a feed names another row as its duplicate.
QJsonObject questionRow(const QString& id, double verifiedAt)
{
    return test::attention::waitingQuestion(
        {.id = id, .updatedAt = verifiedAt, .verifiedAt = verifiedAt, .aliases = QJsonArray{id + "-old"}});
}

class DecisionInboxGatewayTest : public test::InboxStoresOverTls {
protected:
    // A null pointer is sent as JSON null instead of a string. The post carries no port, unlike
    // the one in the first case, which confines its fault to one listener.
    static void setFault(const char* fault)
    {
        gateway->control("POST", "/attention/fault", QJsonObject{{"fault", fault ? QJsonValue(fault) : QJsonValue()}});
    }
    // Counts posts by recommendation id. The cases compare the whole map, so an unexpected second
    // id fails them just as a wrong count would.
    static std::map<QString, int> advicePosts() { return postsAt("/attention/advice"); }
};

TEST_F(DecisionInboxGatewayTest, EachFeedFaultKeepsThatComputersLastRowsStaleWithOneIssue)
{
    // A second computer on another listener of the double, which the faults below leave alone.
    const Host studio = trustStudio();
    // A failure recorded inside a helper does not end the case that called it, so the case stops
    // here before it uses a computer that was not set up.
    ASSERT_FALSE(HasFailure());
    const int localPort = gateway->port(GatewayDouble::Listener::gateway);

    const double now = double(QDateTime::currentMSecsSinceEpoch());
    const struct {
        const char* fault;
        const char* message;
    } cases[] = {
        {"missing", "Pelorin Desk on this computer needs an update to show all your questions together. Older question "
                    "lists are in the More menu."},
        {"repeatCursor", "Could not check this computer. Last-known requests remain visible; choose Check connection in "
                         "Settings to try again."},
        {"foreignRow", "Could not check this computer. Last-known requests remain visible; choose Check connection in "
                       "Settings to try again."},
        {"pages33", "Could not check this computer. Last-known requests remain visible; choose Check connection in "
                    "Settings to try again."},
        {"items6401", "Could not check this computer. Last-known requests remain visible; choose Check connection in "
                      "Settings to try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // The rounds share one double, and each round's first refresh has to be free of issues, so
        // what the previous round set up must be gone before the feed is filled again.
        gateway->reset();
        QJsonArray items;
        for (int i = 0; i < 250; ++i)  // two pages
            items.append(questionRow(QStringLiteral("q%1").arg(i), now));
        setFeed(items);
        run(inbox->refresh({local, studio}));
        // Both computers serve the same 250 ids. They add up to 500 because equal ids on different
        // computers are not duplicates.
        ASSERT_EQ(inbox->rows().size(), 500u);
        ASSERT_TRUE(inbox->issues().empty()) << inbox->issues()[0].message.toStdString();
        ASSERT_EQ(inbox->confirmedDecisions().size(), 500u);

        // Naming the local listener's port leaves the second computer readable. The same refresh
        // can then show one computer going stale while the other stays fresh.
        gateway->control("POST", "/attention/fault", QJsonObject{{"fault", c.fault}, {"port", localPort}});
        run(inbox->refresh({local, studio}));
        EXPECT_EQ(inbox->rows().size(), 500u);
        for (const HostedAttention& row : inbox->rows())
            EXPECT_EQ(row.stale, row.host == local);
        ASSERT_EQ(inbox->issues().size(), 1u);
        EXPECT_EQ(inbox->issues()[0].host, local);
        EXPECT_EQ(inbox->issues()[0].message, QString::fromUtf8(c.message));
        // The rows remain on show, but stale ones no longer count as confirmed: 500 less the 250
        // of the faulted computer.
        EXPECT_EQ(inbox->confirmedDecisions().size(), 250u);
    }
}

TEST_F(DecisionInboxGatewayTest, AStalledPageLeftByACancelledReadChangesNothing)
{
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    QJsonArray items;
    for (int i = 0; i < 250; ++i)
        items.append(questionRow(QStringLiteral("q%1").arg(i), now));
    setFeed(items);
    // A complete read comes first, so there are rows that a badly handled cancellation could drop,
    // mark stale or report as an issue.
    run(inbox->refresh({local}));
    ASSERT_EQ(inbox->confirmedDecisions().size(), 250u);

    setFault("stall");
    CancellationSource cancel;
    // The task is only started, not run to its end, because the stalled page would keep it from
    // finishing.
    const auto outcome = test::started(inbox->refresh({local}, cancel.token()));
    // Waiting for the fourth request puts the cancellation in the middle of the second read's
    // paging. Cancelling at once could end the read before it had asked for anything.
    ASSERT_TRUE(test::spinUntil([] { return gateway->requests().size() >= 4; }));  // two reads, two pages each
    cancel.cancel();
    ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
    // Cancelling differs from failing: the 250 rows stay fresh and no issue is added, while the
    // loading flag is still lowered.
    EXPECT_EQ(inbox->rows().size(), 250u);
    EXPECT_FALSE(inbox->rows()[0].stale);
    EXPECT_TRUE(inbox->issues().empty());
    EXPECT_FALSE(inbox->isLoading());
}

TEST_F(DecisionInboxGatewayTest, ADetailOfAHigherRevisionIsRefused)
{
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    // The same object goes into the feed and into the detail, so their revisions agree until the
    // fault changes one.
    const QJsonObject row = questionRow("q1", now);
    setFeed({row});
    run(inbox->refresh({local}));
    ASSERT_EQ(inbox->rows().size(), 1u);
    const QJsonObject detail{{"item", row},
                             {"questions", QJsonArray{}},
                             {"originalDetails", QJsonObject{}},
                             {"truncated", false},
                             {"containsSecret", false},
                             {"transient", true},
                             {"reply", QJsonObject{{"kind", "attention"}}}};
    gateway->control("POST", "/attention/details", QJsonObject{{"details", QJsonObject{{"q1", detail}}}});

    // The unfaulted read has to succeed first. It shows that the document itself is acceptable, so
    // the later refusal comes from the revision alone.
    const auto same = test::finish(inbox->detail(inbox->rows()[0]));
    ASSERT_TRUE(same) << same.error().description().toStdString();
    EXPECT_EQ(same->item.revision, "r1");

    setFault("higherRevision");
    const auto newer = test::finish(inbox->detail(inbox->rows()[0]));
    ASSERT_FALSE(newer);
    EXPECT_EQ(newer.error(), RuntimeOperationError(RuntimeClientError::wrongIdentity()));
}

TEST_F(DecisionInboxGatewayTest, RecommendationsArePostedOncePerIdAndReadBack)
{
    // These ids must match the choices in the detail below, since the recommendation received
    // later names one of them.
    const DecisionAdviceMode mode = DecisionAdviceMode::existingChoices({"choice-0", "choice-1"});
    // No feed is read in this case. The advice store is asked directly by item id, revision and
    // question id, and the double answers from this detail.
    const QJsonObject detail{{"item", questionRow("q1", 0)},
                             {"questions", QJsonArray{QJsonObject{{"id", "question-1"},
                                                                  {"rawKey", "k"},
                                                                  {"prompt", "Which one?"},
                                                                  {"multiSelect", false},
                                                                  {"allowFreeText", false},
                                                                  {"isSecret", false},
                                                                  {"choices", QJsonArray{
                                                                      QJsonObject{{"id", "choice-0"}, {"rawValue", "a"}, {"label", "A"}},
                                                                      QJsonObject{{"id", "choice-1"}, {"rawValue", "b"}, {"label", "B"}}}}}}},
                             {"originalDetails", QJsonObject{}},
                             {"truncated", false},
                             {"containsSecret", false},
                             {"transient", true},
                             {"reply", QJsonObject{{"kind", "attention"}}}};
    gateway->control("POST", "/attention/details", QJsonObject{{"details", QJsonObject{{"q1", detail}}}});

    // Refused with 409 first: the same id is sent again once, when the owner asks again.
    setFault("adviceBusy");
    run(advice->request(local, "q1", "r1", "question-1", mode));
    ASSERT_EQ(advice->requests().size(), 1u);
    // The id is kept to prove that the later posts reuse it. A new id on retry would appear as a
    // second key in the map of posts.
    const QString id = advice->requests()[0].id();
    EXPECT_EQ(advice->requests()[0].retryAllowed, true);
    EXPECT_EQ(advice->requests()[0].message, "Another recommendation is in progress. Try again shortly.");
    run(advice->request(local, "q1", "r1", "question-1", mode));
    // Two posts under one id: the refused one and the retry. From here on the count must stay at
    // 2, whatever the read-backs say.
    EXPECT_EQ(advicePosts(), (std::map<QString, int>{{id, 2}}));
    ASSERT_TRUE(advice->requests()[0].receipt);
    EXPECT_EQ(advice->requests()[0].receipt->recommendation->choiceId, "choice-0");
    EXPECT_TRUE(advice->verified().count(id));

    // Asked again: only read back.
    run(advice->request(local, "q1", "r1", "question-1", mode));
    EXPECT_EQ(advicePosts(), (std::map<QString, int>{{id, 2}}));

    // A read-back that names another revision is not taken; one answered 404 permits a retry.
    setFault("otherRevision");
    run(advice->request(local, "q1", "r1", "question-1", mode));
    EXPECT_EQ(advice->requests()[0].message,
              "Could not confirm this recommendation. The original request is preserved.");
    // A mismatched read-back changes the message but leaves the receipt that was already held,
    // still at revision r1.
    EXPECT_EQ(advice->requests()[0].receipt->revision, "r1");
    setFault("readBack404");
    run(advice->request(local, "q1", "r1", "question-1", mode));
    EXPECT_EQ(advice->requests()[0].retryAllowed, true);
    // Permission to retry does not send anything by itself. The count stays at 2 until the owner
    // asks once more.
    EXPECT_EQ(advicePosts(), (std::map<QString, int>{{id, 2}}));
}

} // namespace pelorin::inbox_gateway_test
