#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/core/async/TaskScope.h"
#include "client/core/async/OncePerTurn.h"
#include "desktop/today/TodayDashboard.h"
#include "desktop/today/views/NeedsYouList.h"
#include "desktop/today/views/TodayPlaceView.h"
#include "desktop/today/views/TodayStatusView.h"
#include "desktop/coordinator/DeskTodaySite.h"

#include <QPointer>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace pelorin {

class PelorinText;

// What Today shows while only the inbox is read: the status block (the work board still being
// read) and the "Needs you" section.
struct TodayInboxState {
    TodayStatusState status;
    // Under the heading while no card shows.
    std::optional<QString> emptyLine;
    NeedsYouListState list;

    bool operator==(const TodayInboxState&) const = default;

    static TodayInboxState make(const TodayQuestions& questions, std::vector<NeedsYouItem> items,
                                NeedsYouItem::time_point now, const QTimeZone& zone);
};

// The column of Today's content over the inbox alone: the status block, then "Needs you" with its
// empty line or its cards.
class TodayInboxPage : public QWidget {
    Q_OBJECT
public:
    explicit TodayInboxPage(QWidget* parent = nullptr);

    void setState(const TodayInboxState& state);
    const TodayInboxState& state() const { return state_; }

    TodayStatusView* status() const { return status_; }
    PelorinText* needsYouHeading() const { return heading_; }
    PelorinText* emptyLine() const { return empty_; }
    NeedsYouList* list() const { return list_; }

signals:
    void openRequested(const pelorin::NeedsYouItem& item);
    void showAllRequested();

private:
    TodayInboxState state_;
    TodayStatusView* status_;
    PelorinText* heading_;
    PelorinText* empty_;
    NeedsYouList* list_;
};

// Today's content over the inbox alone: the page, scrolled when the window is short.
class TodayInboxDashboard : public TodayDashboardContent {
    Q_OBJECT
public:
    explicit TodayInboxDashboard(QWidget* parent = nullptr);

    void setState(const TodayInboxState& state) { page_->setState(state); }
    const TodayInboxState& state() const { return page_->state(); }

    TodayInboxPage* page() const { return page_; }
    TodayStatusView* status() const { return page_->status(); }
    PelorinText* needsYouHeading() const { return page_->needsYouHeading(); }
    PelorinText* emptyLine() const { return page_->emptyLine(); }
    NeedsYouList* list() const { return page_->list(); }

signals:
    void openRequested(const pelorin::NeedsYouItem& item);
    void showAllRequested();

private:
    TodayInboxPage* page_;
};

// What the content reads of the desk and asks of it.
struct TodayInboxDesk {
    std::function<TodayQuestions()> questionsReading;
    // `nowMs` is epoch milliseconds.
    std::function<std::vector<NeedsYouItem>(double nowMs)> questionItems;
    std::function<void(const NeedsYouItem&)> openQuestion;
    std::function<void()> showAll;
};

// Keeps the content on the desk: one update per turn of the event loop after any change it is
// told of, and one every minute on the wall clock so the greeting and the times move on.
class TodayInboxBinder : public QObject {
    Q_OBJECT
public:
    // A child of the view; the clock must outlive it.
    TodayInboxBinder(TodayInboxDashboard& view, TodayInboxDesk desk, WallClock& wall,
                     QTimeZone zone = QTimeZone::systemTimeZone());

    // Computes and shows the state now.
    void update();

public slots:
    // Something the content reads changed.
    void scheduleUpdate();

private:
    QCoro::Task<> tick(CancellationToken token);

    TodayInboxDashboard& view_;
    TodayInboxDesk desk_;
    WallClock& wall_;
    QTimeZone zone_;
    OncePerTurn updates_{this, [this] { update(); }};
    TaskScope<TodayInboxBinder> scope_{this};
};

// The content over the coordinator's inbox and question workspace; it follows the coordinator's,
// the inbox's and the workspace's changes.
TodayDashboardContent* makeTodayInboxDashboard(DeskTodaySite& coordinator, QWidget* parent);

} // namespace pelorin
