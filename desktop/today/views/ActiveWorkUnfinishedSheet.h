#pragma once

#include "client/core/async/Clock.h"
#include "client/core/async/TaskScope.h"
#include "client/models/UnfinishedWork.h"
#include "client/core/async/OncePerTurn.h"
#include "design/PelorinChip.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace pelorin {

class PelorinText;

// What the unfinished-work sheet shows of one reading, measured against `now`.
struct ActiveWorkUnfinishedSheetState {
    enum class Content { tasks, nothingLeft, unreadable };

    struct Row {
        QString taskId;
        QString title;
        QString chip;
        PelorinChip::Tone tone = PelorinChip::Tone::neutral;
        // "<project> · <age>"
        QString projectLine;
        QString nextStep;

        bool operator==(const Row&) const = default;
    };

    QString title;
    // The computer could not read its task board: only its obligations are listed.
    bool obligationsOnlyNotice = false;
    // The list comes from the last complete reading of the record of tasks.
    bool staleNotice = false;
    Content content = Content::unreadable;
    std::vector<Row> rows;
    // "Try again" is offered (only for an unreadable list).
    bool offersRetry = false;

    static ActiveWorkUnfinishedSheetState make(const std::optional<WorkUnfinished>& unfinished,
                                               WallClock::time_point now, bool retryGiven);
    // "Last moved …", or "No sign of when it last moved" without a usable age.
    static QString age(const WorkUnfinishedTask& task, WallClock::time_point now);
    static PelorinChip::Tone chipTone(WorkBoardState state);

    bool operator==(const ActiveWorkUnfinishedSheetState&) const = default;
};

// The sheet listing a computer's unfinished work, read-only. The presenter makes it with its
// close action and, when it offers one, its read of the list again (a store call, not a
// capturing coroutine lambda), and gives it a new state whenever it redraws; "Try again" stays
// disabled while that read runs. The read outlives the sheet if the sheet closes first.
class ActiveWorkUnfinishedSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize sheetSize{560, 520};
    using Retry = std::function<QCoro::Task<>()>;

    ActiveWorkUnfinishedSheet(std::function<void()> dismiss, Retry retry, QWidget* parent = nullptr);

    void setState(const ActiveWorkUnfinishedSheetState& state);
    const ActiveWorkUnfinishedSheetState& state() const { return state_; }
    bool retrying() const { return retrying_; }

    QSize sizeHint() const override { return sheetSize; }

    PelorinText* title() const { return title_; }
    QPushButton* done() const { return done_; }
    QPushButton* tryAgain() const { return tryAgain_; }
    // The card of the row at `index`, if shown.
    QWidget* card(std::size_t index) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void startRetry();
    QCoro::Task<> runRetry(Retry retry);
    void rebuild();

    ActiveWorkUnfinishedSheetState state_;
    std::function<void()> dismiss_;
    Retry retry_;
    bool retrying_ = false;
    bool built_ = false;
    PelorinText* title_;
    QPushButton* done_;
    QWidget* notices_;
    QVBoxLayout* noticesLayout_;
    QWidget* content_;
    QVBoxLayout* contentLayout_;
    QPushButton* tryAgain_ = nullptr;
    std::vector<QWidget*> cards_;
    TaskScope<ActiveWorkUnfinishedSheet> scope_{this};
};

// Keeps a sheet on its presenter's current list: one update per turn of the event loop after any
// change it is told of (the presenter connects its store's `changed` to `scheduleUpdate`). Ages are
// measured at each update; a reading's ages do not move between readings. A child of the sheet;
// the clock and whatever `unfinished` reads must outlive it.
class ActiveWorkUnfinishedSheetBinder : public QObject {
    Q_OBJECT
public:
    ActiveWorkUnfinishedSheetBinder(ActiveWorkUnfinishedSheet& sheet,
                                    std::function<std::optional<WorkUnfinished>()> unfinished, bool retryGiven,
                                    WallClock& wall);

    // Computes and shows the state now.
    void update();

public slots:
    void scheduleUpdate();

private:
    ActiveWorkUnfinishedSheet& sheet_;
    std::function<std::optional<WorkUnfinished>()> unfinished_;
    bool retryGiven_;
    WallClock& wall_;
    OncePerTurn updates_{this, [this] { update(); }};
};

} // namespace pelorin
