// The header bound to a real conversation store and a decision inbox: picking a computer goes to
// the store, the questions link navigates, and changes reach the header once per turn.

#include "desktop/conversation/views/ConversationHeader.h"

#include "desktop/coordinator/DeskNavigation.h"
#include "desktop/coordinator/DeskQuestionFeed.h"
#include "tests/desktop/conversation/LeadConversationStoreFixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

// An inbox that holds as many confirmed questions as the test says.
class CountedQuestionFeed : public DeskQuestionFeed {
public:
    // Both refreshes finish at once and leave `count` alone, so the number of questions changes
    // only when a test changes it.
    QCoro::Task<> refresh(std::vector<Host>, CancellationToken) override { co_return; }
    QCoro::Task<> refreshHost(Host, CancellationToken) override { co_return; }
    // The questions are default-made, as only their number matters here. `count` must not be
    // negative: the cast to `size_t` would turn it into a huge length.
    std::vector<DeskQuestion> confirmedDecisions() const override { return std::vector<DeskQuestion>(size_t(count)); }

    // Stores the number before emitting, so a receiver that reads `confirmedDecisions()` straight
    // from the signal sees the new one.
    void setCount(int n)
    {
        count = n;
        emit changed();
    }

    int count = 0;
};

class HeaderOverStore : public LeadConversationFixture {
protected:
    CountedQuestionFeed questions;
    std::vector<DeskLocation> visited;
    std::unique_ptr<ConversationHeader> header;

    // Two computers each report a lead and none is chosen, so the tests begin with an unresolved
    // target and the computer choice showing. The rows are synchronized before the header is
    // bound, and navigation is recorded in `visited` instead of being carried out.
    void SetUp() override
    {
        LeadConversationFixture::SetUp();
        setRows({hosted(studio, runtimeSession("ravlin-lead", "lead-s", leadMetadata)),
                 hosted(tower, runtimeSession("ravlin-lead", "lead-t", leadMetadata))});
        store->synchronize();
        header = std::make_unique<ConversationHeader>();
        bindConversationHeader(*header, *store, questions,
                               [this](const DeskLocation& location) { visited.push_back(location); });
        header->show();
    }

    // The header goes first, because it is bound to the store that the base fixture takes down.
    void TearDown() override
    {
        header.reset();
        LeadConversationFixture::TearDown();
    }

    // Runs the header's one queued update of this turn.
    void nextTurn() { QCoreApplication::sendPostedEvents(); }
};

// The store takes a pick at once, while the header catches up in its queued update. That is why
// store checks stand before `nextTurn()` and header checks after it.
TEST_F(HeaderOverStore, PickingAComputerBindsTheStoreAndTheHeaderFollows)
{
    EXPECT_EQ(header->statusChip()->chip().text, u"Your assistant isn't running yet."_s);
    ASSERT_TRUE(header->hostChoice()->isVisible());
    QComboBox* picker = header->hostPicker();
    // The prompt is entry 0 and the two computers follow, so index 2 is Tower.
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(2), u"Tower"_s);

    // Emitting the signal does not move the combo box's own index. The "Tower" seen later
    // therefore comes from the store's state reaching the header.
    emit picker->activated(2);
    EXPECT_EQ(store->hostSelection(), std::optional(tower.id));
    ASSERT_TRUE(store->resolution().resolved());
    nextTurn();
    EXPECT_EQ(picker->currentText(), u"Tower"_s);
    EXPECT_NE(header->statusChip()->chip().text, u"Your assistant isn't running yet."_s);
    EXPECT_EQ(header->state().identityLine, store->presentation().identityLine);

    // "Choose a computer" clears the choice.
    emit picker->activated(0);
    EXPECT_EQ(store->hostSelection(), std::nullopt);
    nextTurn();
    EXPECT_EQ(header->statusChip()->chip().text, u"Your assistant isn't running yet."_s);
}

TEST_F(HeaderOverStore, TheQuestionsLinkFollowsTheInboxAndOpensTheQuestionsSheet)
{
    EXPECT_FALSE(header->questionsLink()->isVisible());
    // Two changes within one turn: after the single `nextTurn()` the link must show the last
    // number, 12, not 1.
    questions.setCount(1);
    questions.setCount(12);
    nextTurn();
    ASSERT_TRUE(header->questionsLink()->isVisible());
    EXPECT_EQ(header->questionsLink()->text(), u"12 questions waiting"_s);

    QTest::mouseClick(header->questionsLink(), Qt::LeftButton);
    ASSERT_EQ(visited.size(), 1u);
    EXPECT_EQ(visited[0], (DeskLocation{DeskPlace::today, std::nullopt, std::nullopt, DeskSheet::questions}));

    // Zero questions give no caption, so the link is hidden again instead of reading "0 questions
    // waiting".
    questions.setCount(0);
    nextTurn();
    EXPECT_FALSE(header->questionsLink()->isVisible());
}

} // namespace
} // namespace pelorin::test
