#pragma once

#include "tests/desktop/conversation/LeadConversationStoreFixture.h"

#include <functional>

namespace pelorin {

// What the viewport's tests set that other parts of the store write.
struct LeadConversationViewportSeam {
    static std::vector<LeadActivityEvent>& activity(LeadConversationStore& store) { return store.activity_.events_; }
    static LeadTranscript& transcript(LeadConversationStore& store) { return store.history_.transcript(); }
};

namespace test {

using ViewportSeam = LeadConversationViewportSeam;

// A row as the view reports it: its top against the content's top.
struct Row {
    QString id;
    double top = 0;
    double height = 0;
};

// A bound lead conversation whose transcript view is played by the test: it reports scripted
// measurements and performs the store's scroll commands. Time is the virtual clock's.
class ViewportFixture : public LeadConversationFixture {
public:
    static constexpr double viewportHeight = 600;
    using LeadConversationFixture::store;

    void SetUp() override
    {
        LeadConversationFixture::SetUp();
        store->setMonotonicClock(clock.monotonic());
    }

    void bindAndRead()
    {
        setRows({hosted(studio, runtimeSession("ravlin-lead", "lead", leadMetadata))});
        store->synchronize();
        refresh();
    }

    // Messages m1 … m5, undated.
    void showFiveMessages()
    {
        history->answers.push_back(historyPage("acct", "t1", 5, 5));
        bindAndRead();
    }

    // Messages m1 … mN, each at its time text.
    void showTimedMessages(const std::vector<const char*>& times)
    {
        auto page = historyPage("acct", "t1", qint64(times.size()), qint64(times.size()));
        for (size_t i = 0; i < times.size(); ++i)
            page.messages[i].at = QString::fromUtf8(times[i]);
        history->answers.push_back(page);
        bindAndRead();
    }

    void addTool(const char* id, std::optional<const char*> at)
    {
        LeadActivityEvent event;
        event.kind = QStringLiteral("tool");
        event.id = QString::fromUtf8(id);
        if (at)
            event.at = QString::fromUtf8(*at);
        event.tool = QStringLiteral("shell");
        event.phase = QStringLiteral("completed");
        ViewportSeam::activity(*store).push_back(event);
    }

    ConversationMeasuredLayout layoutOf(double contentHeight, double offset, const std::vector<Row>& rows,
                                        std::optional<qint64> generation = std::nullopt)
    {
        const qint64 g = generation.value_or(store->layoutGeneration());
        ConversationMeasuredLayout layout;
        layout.content = ConversationContentGeometry{g, contentHeight, -offset};
        if (!rows.empty()) {
            ConversationRowLayout measured{g, {}};
            for (const Row& row : rows)
                measured.frames.push_back({row.id, row.top, row.height});
            layout.rows = measured;
        }
        return layout;
    }

    // One delivered measurement of the current generation under the current epoch.
    void measure(double contentHeight, double offset, const std::vector<Row>& rows,
                 double viewport = viewportHeight)
    {
        store->observeLayout(layoutOf(contentHeight, offset, rows), viewport, store->epoch());
    }

    // The view carries out the current command.
    void performCommand()
    {
        ASSERT_TRUE(store->scrollRequest());
        const ConversationScrollRequest request = *store->scrollRequest();
        ASSERT_TRUE(store->beginScrollCommandDelivery(request));
        store->endScrollCommandDelivery(request, true);
    }

    // The reader went to the end, then, after the settling window, scrolled back up to `offset`.
    void readBack(const std::vector<Row>& rows = {{"m1", 0, 200}, {"m2", 200, 200}, {"m3", 400, 200}},
                  double contentHeight = 1000, double offset = 100)
    {
        measure(contentHeight, contentHeight - viewportHeight, {});
        if (store->hasUndeliveredScrollCommand())
            performCommand();
        clock.advance(std::chrono::seconds(2));
        measure(contentHeight, offset, rows);
        ASSERT_FALSE(store->isFollowingLatest());
    }
};

} // namespace test
} // namespace pelorin
