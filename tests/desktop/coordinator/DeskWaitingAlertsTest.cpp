/*
 * Checks which computers count as read for questions and what DeskWaitingAlerts hands on to the
 * alerts. A test fills the fake inbox, then calls noteQuestionsRead or lets the inbox announce a
 * change, and settles the clock. The read set changes at once, while the alerts get their update
 * on a later turn, built from the inbox and that set.
 */
#include "desktop/coordinator/DeskWaitingAlerts.h"

#include "desktop/coordinator/DesktopCoordinatorKeys.h"
#include "tests/desktop/coordinator/RecordingStores.h"

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using DesktopCoordinatorKeys::computerKey;

class WaitingAlerts : public ::testing::Test {
protected:
    static Host computer(int n)
    {
        return Host{QUuid::createUuid(), QStringLiteral("Computer %1").arg(n),
                    QStringLiteral("https://computer-%1.test").arg(n)};
    }
    static DeskQuestion question(const Host& host, const QString& id)
    {
        DeskQuestion made;
        made.host = host;
        made.item.id = id;
        made.item.project = QStringLiteral("atlas");
        made.provider = QStringLiteral("Provider");
        return made;
    }

    VirtualClock clock;
    std::shared_ptr<Journal> journal = std::make_shared<Journal>(clock);
    FakeInbox inbox{journal};
    FakeAlerts alerts{[] { return true; }};
    // Declared last because it refers to the inbox and the alerts, which must be built before it
    // and outlive it.
    DeskWaitingAlerts waiting{inbox, &alerts};
};

TEST_F(WaitingAlerts, OnlyAWholeComputerFailureKeepsAComputerUnread)
{
    struct Case {
        const char* name;
        // Each issue is a source and a code. A computer stays unread only when an issue names no
        // source and its code is not "partial".
        std::vector<DeskQuestionIssue> issues;
        bool read;
    };
    const std::vector<Case> cases{
        {"no issue", {}, true},
        {"the whole computer", {{std::nullopt, std::nullopt}}, false},
        {"the whole computer, with a code", {{std::nullopt, QStringLiteral("unavailable")}}, false},
        {"one source", {{QStringLiteral("agent"), std::nullopt}}, true},
        {"a partial read", {{std::nullopt, QStringLiteral("partial")}}, true},
    };
    for (const Case& c : cases) {
        // A fresh inbox and object for each case, because a computer once read would stay read
        // through a later failure. The alerts may be null; reads are still noted.
        FakeInbox fresh{journal};
        DeskWaitingAlerts alertsOf{fresh, nullptr};
        const Host host = computer(1);
        fresh.covered = {{host, c.issues}};
        alertsOf.noteQuestionsRead({host});
        EXPECT_EQ(alertsOf.questionsRead().contains(computerKey(host)), c.read) << c.name;
    }
}

TEST_F(WaitingAlerts, AComputerReadOnceStaysReadUntilAReadLeavesItOut)
{
    const Host alpha = computer(1);
    const Host beta = computer(2);
    waiting.noteQuestionsRead({alpha, beta});
    // Alpha now fails as a whole but was read before, so it stays in the set. Only the call that
    // leaves it out of the list removes it.
    inbox.covered = {{alpha, {{std::nullopt, std::nullopt}}}};
    waiting.noteQuestionsRead({alpha, beta});
    EXPECT_EQ(waiting.questionsRead(), (std::set<QString>{computerKey(alpha), computerKey(beta)}));
    waiting.noteQuestionsRead({beta});
    EXPECT_EQ(waiting.questionsRead(), std::set<QString>{computerKey(beta)});
}

TEST_F(WaitingAlerts, TheAlertsHearOnceATurnAndNotWhileEveryComputerIsRead)
{
    const Host alpha = computer(1);
    inbox.confirmed = {question(alpha, QStringLiteral("q1"))};
    // Held questions become the known ids and confirmed ones the waiting entries, so q2 is known
    // without being waiting. An id is the computer's key, a bar and the question's id.
    inbox.held = {question(alpha, QStringLiteral("q1")), question(alpha, QStringLiteral("q2"))};
    inbox.refreshed = true;
    // Two announcements and a noted read fall in one turn and must give a single update.
    inbox.announce();
    inbox.announce();
    waiting.noteQuestionsRead({alpha});
    EXPECT_TRUE(alerts.updates.empty());  // on a later turn
    clock.settle();
    ASSERT_EQ(alerts.updates.size(), 1u);
    const FakeAlerts::Update& update = alerts.updates.front();
    const QString key = computerKey(alpha);
    const DeskQuestionAlerts::Waiting first{key, key + QStringLiteral("|q1"), QStringLiteral("Provider"),
                                            QStringLiteral("atlas")};
    EXPECT_EQ(update.waiting, std::vector<DeskQuestionAlerts::Waiting>{first});
    EXPECT_EQ(update.known, (QSet<QString>{key + QStringLiteral("|q1"), key + QStringLiteral("|q2")}));
    EXPECT_TRUE(update.settled);
    EXPECT_EQ(update.read, std::set<QString>{key});

    // With an issue nothing counts as known; while every computer is read, nothing is handed on.
    inbox.issues = true;
    inbox.announce();
    clock.settle();
    ASSERT_EQ(alerts.updates.size(), 2u);
    // No value at all, not an empty set, although the inbox still holds q1 and q2.
    EXPECT_EQ(alerts.updates.back().known, std::nullopt);
    inbox.readingAll = true;
    inbox.announce();
    clock.settle();
    EXPECT_EQ(alerts.updates.size(), 2u);
}

} // namespace
} // namespace pelorin::test
