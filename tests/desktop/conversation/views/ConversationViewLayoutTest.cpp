#include "desktop/conversation/views/ConversationView.h"

#include "design/PelorinText.h"
#include "desktop/conversation/views/ConversationViewRowPlace.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/conversation/LeadConversationViewportFixture.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <map>

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;

// Long messages in a narrow pane: every row wraps onto many lines.
LeadHistoryResponse longMessages(qint64 newest, qint64 count)
{
    LeadHistoryResponse page = historyPage("acct", "t1", newest, count);
    for (LeadHistoryMessage& message : page.messages)
        message.text = QStringLiteral("The importer keeps the rows it understood and reports the others. ")
                           .repeated(int(message.ordinal % 3) * 4 + 1);
    return page;
}

class ConversationPaneLayout : public ViewportFixture {
protected:
    QWidget window;
    ConversationView* view = nullptr;

    void SetUp() override
    {
        ViewportFixture::SetUp();
        history->answers.push_back(longMessages(12, 12));
        bindAndRead();
        history->answers.push_back(longMessages(12, 12));  // the pane's own read on show
        ConversationView::Environment environment;
        environment.monotonic = &clock.monotonic();
        environment.continuous = &clock.continuous();
        environment.placeLoopsRun = [] { return false; };
        view = new ConversationView(*store, std::move(environment), &window);
        (new QVBoxLayout(&window))->addWidget(view);
        window.resize(360, 400);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        clock.advance(1s);
    }

    void TearDown() override
    {
        delete view;
        ViewportFixture::TearDown();
    }

    QWidget* content() const { return view->scrollArea()->widget(); }
    QWidget* viewport() const { return view->scrollArea()->viewport(); }

    // Every row as tall as its text needs at its width, top to bottom in the state's order, and
    // the content ending right below the newest one. Only rows near the viewport have widgets, so
    // the transcript is walked a viewport at a time; a row met twice stands where it stood.
    void expectLaidOut()
    {
        // Rows far from the viewport stand in until the slices of measuring between frames reach
        // them, and the content takes their real heights once the loop delivers what they posted.
        const auto* place = view->findChild<ConversationViewRowPlace*>();
        ASSERT_TRUE(place);
        ASSERT_TRUE(spinUntil([&] { return !place->hasStandIns(); })) << "rows still standing in";
        QCoreApplication::sendPostedEvents();
        QScrollBar* const bar = view->scrollArea()->verticalScrollBar();
        const int kept = bar->value();
        std::map<QString, std::pair<int, int>> seen;  // id: top, height
        for (int at = bar->minimum();; at = std::min(bar->maximum(), at + viewport()->height())) {
            bar->setValue(at);
            for (const ConversationViewRow& row : view->state().rows) {
                QWidget* const widget = view->row(row.id);
                if (!widget)
                    continue;
                EXPECT_LE(widget->width(), viewport()->width());
                EXPECT_GE(widget->height(), widget->heightForWidth(widget->width())) << row.id.toStdString();
                const std::pair<int, int> frame{widget->mapTo(content(), QPoint(0, 0)).y(), widget->height()};
                const auto [it, first] = seen.emplace(row.id, frame);
                EXPECT_TRUE(first || it->second == frame) << row.id.toStdString();
            }
            if (at >= bar->maximum())
                break;
        }
        bar->setValue(kept);
        int previousBottom = -1;
        for (const ConversationViewRow& row : view->state().rows) {
            const auto it = seen.find(row.id);
            ASSERT_NE(it, seen.end()) << "never drawn: " << row.id.toStdString();
            EXPECT_GT(it->second.first, previousBottom) << row.id.toStdString();
            previousBottom = it->second.first + it->second.second;
        }
        EXPECT_EQ(content()->width(), viewport()->width());
        EXPECT_LE(content()->height() - previousBottom, 60) << "empty space below the newest message";
    }
};

TEST_F(ConversationPaneLayout, RowsTakeTheirWholeHeightAndNothingIsLeftBelowTheNewest)
{
    expectLaidOut();
    QScrollBar* const bar = view->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    QWidget* const newest = view->row(QStringLiteral("m12"));
    ASSERT_TRUE(newest);
    EXPECT_LE(newest->mapTo(viewport(), QPoint(0, newest->height())).y(), viewport()->height());
}

TEST_F(ConversationPaneLayout, ANarrowerAndAWiderPaneLayTheRowsOutAgain)
{
    for (const int width : {300, 520, 340}) {
        window.resize(width, 400);
        clock.advance(1s);
        SCOPED_TRACE(width);
        expectLaidOut();
    }
}

TEST_F(ConversationPaneLayout, NewerAndOlderRowsKeepTheOthersInOrder)
{
    // The newest row stays near the viewport while following, so its widget is kept.
    QWidget* const kept = view->row(QStringLiteral("m12"));
    ASSERT_TRUE(kept);
    history->answers.push_back(longMessages(14, 14));
    refresh(true);
    clock.advance(1s);
    EXPECT_EQ(view->row(QStringLiteral("m12")), kept);
    ASSERT_TRUE(view->row(QStringLiteral("m14")));
    expectLaidOut();
}

// A message arriving while the owner follows the conversation is at the end as soon as its row is
// laid out, in the first frame that can show it: none shows the rows where they stood with the new
// message still below them, waiting for the store to hear of the layout and move the view.
TEST_F(ConversationPaneLayout, AMessageArrivingWhileFollowingIsAtTheEndBeforeAnyFrame)
{
    QScrollBar* const bar = view->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(store->isFollowingLatest());
    ASSERT_GT(bar->maximum(), 0);
    ASSERT_EQ(bar->value(), bar->maximum());
    const int before = bar->maximum();
    history->answers.push_back(longMessages(14, 14));
    const auto done = started(store->refreshLatest(true));
    // The store's change and the layout pass it sets off; no timer, so no measurement delivered.
    for (int turn = 0; turn < 5 && !view->row(QStringLiteral("m14")); ++turn)
        QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(view->row(QStringLiteral("m14"))) << "the new rows were not drawn";
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::sendPostedEvents();
    EXPECT_GT(bar->maximum(), before);
    EXPECT_EQ(bar->value(), bar->maximum());
    clock.settle();
    ASSERT_TRUE(done->done);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(store->isFollowingLatest());
}

struct MemoCase {
    const char* name;
    const char* text;  // the message's text on the second read
    const char* assistant;
    bool sameState;
};

class ConversationRowMemo : public testing::TestWithParam<MemoCase> {};

TEST_P(ConversationRowMemo, TakesARowAgainOnlyWhenWhatItIsMadeOfIsTheSame)
{
    const MemoCase& c = GetParam();
    LeadTranscript transcript;
    transcript.messages = {historyMessage(1, "first"), historyMessage(2, "second")};
    ConversationViewState::Inputs in;
    in.transcript = &transcript;
    in.assistantName = QStringLiteral("Lead");
    for (const LeadHistoryMessage& message : transcript.messages)
        in.timeline.push_back(ConversationTimelineRow::message(message));
    ConversationViewState::RowMemo memo;
    const ConversationViewState first = ConversationViewState::make(in, {}, &memo);
    ASSERT_EQ(memo.entries.size(), 2u);

    transcript.messages[1].text = QString::fromUtf8(c.text);
    in.timeline[1] = ConversationTimelineRow::message(transcript.messages[1]);
    in.assistantName = QString::fromUtf8(c.assistant);
    const ConversationViewState again = ConversationViewState::make(in, {}, &memo);
    EXPECT_EQ(again, ConversationViewState::make(in)) << "a memo never changes what is made";
    EXPECT_EQ(again.rows[1] == first.rows[1], c.sameState);

    // Rows no longer drawn leave the memo.
    in.timeline.pop_back();
    ConversationViewState::make(in, {}, &memo);
    EXPECT_EQ(memo.entries.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConversationRowMemo,
                         testing::Values(MemoCase{"unchanged", "second", "Lead", true},
                                         MemoCase{"newText", "second, edited", "Lead", false},
                                         MemoCase{"renamedAssistant", "second", "Planner", false}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(PelorinTextMeasure, MeasuresAgainAfterItsTextFontOrMaximumWidthChange)
{
    PelorinText text(QStringLiteral("short"), PelorinTextRole::body, PelorinColorRole::textPrimary);
    text.setWrapping();
    const int oneLine = text.heightForWidth(120);
    EXPECT_EQ(text.heightForWidth(120), oneLine);

    text.setText(QStringLiteral("a much longer text that cannot stand on one line of this width"));
    const int lines = text.heightForWidth(120);
    EXPECT_GT(lines, oneLine);
    EXPECT_LT(text.heightForWidth(600), lines);

    QFont larger = text.font();
    larger.setPixelSize(larger.pixelSize() * 2);
    text.setFont(larger);
    EXPECT_GT(text.heightForWidth(120), lines);

    const QSize wide = text.sizeHint();
    text.setMaximumWidth(80);
    EXPECT_LE(text.sizeHint().width(), 80);
    EXPECT_LT(text.sizeHint().width(), wide.width());
}

} // namespace
} // namespace pelorin::test
