#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/core/async/TaskScope.h"
#include "client/models/ActiveWorkBoard.h"
#include "client/store/DashboardStore.h"
#include "desktop/coordinator/DeskBackgroundRead.h"
#include "desktop/coordinator/DeskKeyedTask.h"
#include "desktop/coordinator/DeskPlaceKey.h"
#include "desktop/today/TodayReaders.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace pelorin {

// What the read loop asks of the screen. UI thread.
class TodayScreenReads {
public:
    virtual ~TodayScreenReads() = default;

    virtual QString bindingID() const = 0;
    virtual bool placeLoopsRun() const = 0;
    // The store would read this binding now (within its window).
    virtual bool shouldRead(const QString& binding) const = 0;
    // The store's reading is of this binding.
    virtual bool shows(const QString& binding) const = 0;
    virtual QCoro::Task<> refresh(CancellationToken cancel) = 0;
    virtual QCoro::Task<> refreshBoard(CancellationToken cancel) = 0;
};

// The screen's read loop: while it is shown and the desk's places may read, a pass every 15 s on
// the continuous clock reads the board, and every fourth pass (from the first) reads the
// dashboard when the store wants it, in the background when the store already shows that
// binding. A new binding or a change of the places' permission starts again at pass 0.
class TodayReadLoop : public QObject {
    Q_OBJECT
public:
    // `reads` and the clock must outlive the loop.
    TodayReadLoop(TodayScreenReads& reads, ContinuousClock& clock, QObject* parent = nullptr);

    DeskPlaceKey<QString> key() const;
    void show();
    void hide();
    // The binding or the permission may have changed: a shown loop starts again for a new key.
    void keyMayHaveChanged();

    bool isShown() const { return task_.isShown(); }
    bool backgroundReadRunning() const { return dashboardRead_.isRunning(); }

private:
    QCoro::Task<> run(DeskPlaceKey<QString> key, CancellationToken token);
    QCoro::Task<> refreshInBackground(CancellationToken token);

    TodayScreenReads& reads_;
    ContinuousClock& clock_;
    DeskBackgroundRead dashboardRead_;
    DeskKeyedTask<DeskPlaceKey<QString>> task_;
};

// What the screen reads of the desk to read and act.
struct TodayScreenDesk {
    std::function<QString()> bindingID;
    std::function<bool()> placeLoopsRun;
    std::function<QDateTime()> now;
    TodayReaders readers;
};

// The Today screen's reading logic over the one dashboard store: its registration as a reader,
// its read loop, the reads after the coordinator's refresh and the owner's retries, and the
// owner's task changes. UI thread.
class TodayScreenModel : public QObject, public TodayScreenReads {
    Q_OBJECT
public:
    // The store and the clock must outlive the model.
    TodayScreenModel(DashboardStore& store, TodayScreenDesk desk, ContinuousClock& clock, QObject* parent = nullptr);
    ~TodayScreenModel() override;

    const QUuid& readerID() const { return readerID_; }
    TodayReadLoop& loop() { return loop_; }

    // The screen appeared or left the window: it registers, starts or stops its loop, and the last
    // reader to leave forgets the reading.
    void shown();
    void hidden();
    // A desk change: the loop follows a new key; a new binding forgets the phone count.
    void deskChanged();
    // The coordinator's refresh started or ended; its end reads again unless the reading is young.
    void coordinatorRefreshing(bool refreshing);
    // "Try again", the loading placeholder's retry, the phone sheet's close.
    void startRefresh();
    void startRefreshBoard();
    // The board read again for the unfinished-work sheet's "Try again"; it outlives the sheet.
    QCoro::Task<> refreshBoardForSheet();

    QString bindingID() const override;
    bool placeLoopsRun() const override;
    bool shouldRead(const QString& binding) const override;
    bool shows(const QString& binding) const override;
    QCoro::Task<> refresh(CancellationToken cancel) override;
    QCoro::Task<> refreshBoard(CancellationToken cancel) override;

    // The owner's task changes: the owner-only sentence without a board reader, else the store's
    // answer (none when the change went through).
    QCoro::Task<std::optional<QString>> markDone(ActiveWorkRow row, QString evidence);
    QCoro::Task<std::optional<QString>> drop(ActiveWorkRow row, QString reason);
    QCoro::Task<std::optional<QString>> resume(ActiveWorkRow row);

    // After each dashboard read, with its reader: the get-started card's phone count.
    std::function<void(const TodayReader&)> afterRefresh;
    // The binding changed: what was read of the previous computer no longer holds.
    std::function<void()> bindingChanged;

private:
    using BoardChange = std::function<QCoro::Task<std::optional<QString>>(std::shared_ptr<const ActiveWorkServing>,
                                                                         DashboardStore::IsCurrent)>;
    // A change of the shown computer's board, through a reader made for it.
    QCoro::Task<std::optional<QString>> changeBoard(BoardChange change);
    QCoro::Task<> refreshThenBoard();
    QCoro::Task<> refreshOnly();
    QCoro::Task<> boardOnly();

    DashboardStore& store_;
    // The screen may outlive the desk at quit: then it has nothing to leave.
    QPointer<DashboardStore> storeAlive_{&store_};
    TodayScreenDesk desk_;
    QUuid readerID_ = QUuid::createUuid();
    bool registered_ = false;
    bool refreshing_ = false;
    QString lastBinding_;
    TodayReadLoop loop_;
    TaskScope<TodayScreenModel> scope_{this};
};

} // namespace pelorin
