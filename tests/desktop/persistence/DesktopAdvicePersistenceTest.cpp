/*
 * Puts lists of decision advice through a store on disk, a store in memory and the pruning that
 * keeps the list bounded. The disk tests work on advice.json in a scratch folder and load before
 * they save, since a load that fails must also make the following save refuse. Saves return an
 * optional error, so nullopt means success, while a load gives either the list or an error.
 * Pruning changes a plain vector in place and needs no store.
 */
#include "desktop/persistence/DesktopAdvicePersistence.h"

#include "PersistenceTestSupport.h"
#include "tests/base/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace pelorin::advice_persistence_test {

// Without a state there is no receipt and the request counts as open. With one, the receipt
// repeats the request's own ids, so the two belong together. Entries differ by requestId, which is
// also what id() gives in the pruning tests.
SavedDecisionAdvice advice(const char* requestId, std::optional<const char*> state = std::nullopt)
{
    SavedDecisionAdvice a;
    a.hostID = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    a.baseURL = QStringLiteral("https://office.example:7443");
    a.itemID = QStringLiteral("item-1");
    a.request = {QStringLiteral("r1"), QStringLiteral("q1"), QString::fromUtf8(requestId)};
    a.message = QStringLiteral("Preparing a recommendation…");
    a.mode = DecisionAdviceMode::existingChoices({QStringLiteral("c1"), QStringLiteral("c2")});
    if (state) {
        DecisionAdviceReceipt r;
        r.requestId = a.request.requestId;
        r.itemId = a.itemID;
        r.revision = a.request.revision;
        r.questionId = a.request.questionId;
        r.state = QString::fromUtf8(*state);
        a.receipt = r;
    }
    return a;
}

class DesktopAdvicePersistenceTest : public ::testing::Test {
protected:
    QString folder() const { return QString::fromStdString(scratch / "state"); }
    std::string journal() const { return scratch / "state/advice.json"; }

    test::ScratchFolder scratch;
};

TEST_F(DesktopAdvicePersistenceTest, AJournalSavedLoadsEqualAndPrivate)
{
    auto persistence = DesktopAdvicePersistence::inFolder(folder());
    EXPECT_EQ(persistence->load().value(), std::vector<SavedDecisionAdvice>{});
    // Loading where no journal exists gives an empty list and must not create the file.
    EXPECT_FALSE(std::filesystem::exists(journal()));

    // The two entries complement each other: one has a mode and no receipt, the other a receipt
    // and no mode, so both present and absent optionals make the round trip.
    SavedDecisionAdvice refused = advice("B", "failed");
    refused.retryAllowed = false;  // a stored false reads back false
    refused.mode.reset();
    const std::vector<SavedDecisionAdvice> requests{advice("A"), refused};
    ASSERT_EQ(persistence->save(requests), std::nullopt);
    // The mask leaves only the permission bits, and 0600 lets the owner alone read and write.
    EXPECT_EQ(test::modeOf(journal()) & 0777, 0600u);
    // A second store is opened on the folder, so the list can only have come from the file.
    EXPECT_EQ(DesktopAdvicePersistence::inFolder(folder())->load().value(), requests);
}

TEST_F(DesktopAdvicePersistenceTest, AnUnreadableJournalIsNeverOverwritten)
{
    // One bad entry refuses the whole list instead of being skipped. An empty file is refused as
    // well, unlike a missing one, which loads as an empty list.
    const char* cases[] = {
        R"([{"hostID":"6F9619FF-8B86-D011-B42D-00C04FC964FF","baseURL":"https://a","itemID":"i"}])",  // no request
        R"([{"hostID":"not-a-uuid","baseURL":"https://a","itemID":"i","request":{"revision":"r","questionId":"q","requestId":"R"}}])",
        R"([{"hostID":"6F9619FF-8B86-D011-B42D-00C04FC964FF","baseURL":"https://a","itemID":"i",
            "request":{"revision":"r","questionId":"q","requestId":"R"},"mode":{}}])",
        "",
        "{not json",
    };
    for (const char* content : cases) {
        SCOPED_TRACE(content);
        std::filesystem::create_directories(scratch / "state");
        test::writeFile(journal(), content);
        auto persistence = DesktopAdvicePersistence::inFolder(folder());
        EXPECT_FALSE(persistence->load());
        // The save itself is valid. It is refused because of what the load found, and the old
        // bytes stay as they were.
        EXPECT_TRUE(persistence->save({advice("A")}).has_value());
        EXPECT_EQ(test::readFile(journal()), content);
    }
}

TEST(DesktopMemoryAdviceTest, KeepsTheListInMemory)
{
    DesktopMemoryAdvice memory;
    EXPECT_TRUE(memory.load().value().empty());
    ASSERT_EQ(memory.save({advice("A")}), std::nullopt);
    EXPECT_EQ(memory.load().value(), std::vector<SavedDecisionAdvice>{advice("A")});
}

TEST(AdviceJournalPruningTest, DropsOnlyTheOldestSettledRequestsBeyondTheBound)
{
    // Four of the six are settled: completed, failed and stale count as such. A request without a
    // receipt and one still preparing are open.
    std::vector<SavedDecisionAdvice> requests{advice("open-1"),         advice("done-1", "completed"),
                                              advice("done-2", "failed"), advice("preparing", "preparing"),
                                              advice("done-3", "stale"),  advice("done-4", "completed")};
    // With a bound of 2, four settled requests are two too many. done-1 and done-2 stand earliest
    // in the list and go, while the rest keep their order.
    pruneSettledAdvice(requests, 2);
    std::vector<QString> ids;
    for (const auto& a : requests)
        ids.push_back(a.id());
    EXPECT_EQ(ids, (std::vector<QString>{"open-1", "preparing", "done-3", "done-4"}));

    pruneSettledAdvice(requests, 0);
    ids.clear();
    for (const auto& a : requests)
        ids.push_back(a.id());
    EXPECT_EQ(ids, (std::vector<QString>{"open-1", "preparing"}));  // open ones are never dropped
}

TEST(AdviceJournalPruningTest, TheBoundKeepsAJournalOfTheLargestReceiptsUnderTheFileCap)
{
    // Three suggested answers of full length in every settled request, plus a full summary.
    SavedDecisionAdvice largest = advice("X", "completed");
    // The recommended id matches the first of the answers made below.
    largest.receipt->recommendation = DecisionRecommendation{"suggestion-0", QString(1000, QChar(u'r')), "velka"};
    largest.receipt->summary = QString(1000, QChar(u's'));
    std::vector<DecisionSuggestedAnswer> answers;
    for (int i = 0; i < 3; ++i)
        answers.push_back({QStringLiteral("suggestion-%1").arg(i), QString(160, QChar(u'l')),
                           QString(4000, QChar(u't')), QString(1000, QChar(u'd'))});
    largest.receipt->suggestedAnswers = answers;
    largest.receipt->reason = QString(200, QChar(u'x'));
    // Twenty more than the bound, so that pruning has something to drop.
    std::vector<SavedDecisionAdvice> requests(adviceJournalSettledBound + 20, largest);
    pruneSettledAdvice(requests);
    EXPECT_EQ(requests.size(), adviceJournalSettledBound);
    // The long texts of one entry come to 3 × (160 + 4000 + 1000) + 1000 + 1000 + 200 = 17,680
    // bytes, so a bound above 711 could not meet this limit.
    EXPECT_LT(encodeJson(requests).value().size(), 12 * 1024 * 1024);
}

} // namespace pelorin::advice_persistence_test
