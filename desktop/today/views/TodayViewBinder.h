#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/TaskScope.h"
#include "client/core/async/OncePerTurn.h"
#include "desktop/today/views/ActiveWorkBoardView.h"
#include "desktop/today/views/ActiveWorkUnfinishedSheet.h"
#include "desktop/today/DashboardGetStarted.h"
#include "desktop/today/TodayDashboard.h"
#include "desktop/today/views/DashboardGetStartedCard.h"
#include "desktop/today/views/TodayGetStartedControls.h"
#include "desktop/today/views/TodayScreenModel.h"
#include "desktop/today/views/TodaySheets.h"
#include "desktop/projects/FolderChooser.h"
#include "design/Announcer.h"
#include "desktop/today/views/DashboardView.h"
#include "desktop/coordinator/DeskTodayReadersSite.h"
#include "desktop/coordinator/DeskTodaySite.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>

namespace pelorin {

class DeskUnfinishedSummary;

// The selected computer, its connection and its token as every dashboard reader of the desk reads them.
TodayReaderDesk todayReaderDesk(DeskTodayReadersSite& coordinator);

// Keeps a DashboardView on the coordinator and its dashboard store: one redraw per turn after any
// change, one every 30 s on the wall clock so ages move on, and the screen's reads and the owner's
// requests through its TodayScreenModel. A child of the view.
class TodayViewBinder : public QObject {
    Q_OBJECT
public:
    // The coordinator must outlive the view. `localHostID` answers this computer's own service
    // computer (the shell's cached one).
    // `summary` must outlive the view; none takes the desk's shared one.
    TodayViewBinder(DashboardView& view, DeskTodaySite& coordinator,
                    std::function<std::optional<QUuid>()> localHostID = {}, MakeDashboardAPI makeAPI = {},
                    DeskUnfinishedSummary* summary = nullptr, QTimeZone zone = QTimeZone::systemTimeZone());

    TodayScreenModel& model() { return *model_; }
    TodayViewFacts facts() const;
    // Computes and shows the state now.
    void update();

    // The end-of-day notice's count: shown while present.
    const std::optional<std::int64_t>& endOfDayCount() const { return endOfDayCount_; }
    void setEndOfDayCount(std::optional<std::int64_t> count);

    // The get-started checklist, from what the desk has read.
    DashboardGetStarted::Progress getStartedProgress() const;
    bool getStartedHidden() const { return getStartedHidden_; }
    const std::optional<int>& pairedDevices() const { return pairedDevices_; }
    DashboardGetStartedCard* getStartedCard() const { return card_; }
    // The two sheets the card opens; `sheets` replaces their contents (tests, pictures).
    void setSheets(std::unique_ptr<TodaySheets> sheets) { sheets_ = std::move(sheets); }
    void setStartingSession(bool starting);
    void setConnectingPhone(bool connecting);
    bool startingSession() const { return startDialog_ != nullptr; }
    bool connectingPhone() const { return phoneDialog_ != nullptr; }

    // The unfinished-work sheet, open while the owner asked for it.
    bool showingUnfinished() const { return sheetDialog_ != nullptr; }
    void setShowingUnfinished(bool showing);
    ActiveWorkUnfinishedSheet* unfinishedSheet() const { return sheet_; }

    // Opens a project of the portfolio in the Work place; opens the portfolio.
    void openProject(const QString& project);
    void openProjects();

public slots:
    void scheduleUpdate();

private:
    void coordinatorChanged();
    void storeChanged();
    void shownChanged(bool shown);
    void openRequestedChanged(bool requested);
    void noteUnfinished(const std::optional<WorkUnfinished>& unfinished);
    void updateSheet();
    // The facts and the get-started progress they were gathered with.
    TodayViewFacts gather(DashboardGetStarted::Progress& progress) const;
    DashboardGetStarted::Progress getStartedProgress(const std::vector<Host>& paired) const;
    void updateCard(bool shows, const DashboardGetStarted::Progress& progress);
    TodayGetStartedControls::Facts controlFacts() const;
    TodayGetStartedControls::Actions controlActions();
    void countPhones(const TodayReader& reader);
    QCoro::Task<> readPhones(TodayReader reader);
    QCoro::Task<> refreshAfterFolder();
    QDialog* present(const QString& name, const QString& title, const std::function<QWidget*(QDialog*)>& content);
    ActiveWorkBoardCallbacks boardCallbacks();
    QCoro::Task<> tick(CancellationToken token);

    DashboardView& view_;
    DeskTodaySite& coordinator_;
    std::function<std::optional<QUuid>()> localHostID_;
    QTimeZone zone_;
    TodayScreenModel* model_;
    DeskUnfinishedSummary& summary_;
    bool shown_ = false;
    std::optional<std::int64_t> endOfDayCount_;
    std::optional<WorkUnfinished> lastUnfinished_;
    QPointer<QDialog> sheetDialog_;
    bool getStartedHidden_ = false;
    std::optional<int> pairedDevices_;
    QPointer<DashboardGetStartedCard> card_;
    // Whether each paired computer runs a Zorevu session, with the revision of its sessions it was
    // found at, among the paired computers they were found for.
    struct ZorevuFound {
        quint64 sessionsRevision = 0;
        bool found = false;
    };
    mutable std::map<QUuid, ZorevuFound> zorevuFound_;
    mutable std::vector<Host> zorevuPaired_;
    // The shown computer's sessions, kept while the sessions, that computer and the paired ones hold.
    struct SessionsShown {
        quint64 sessionsRevision = 0;
        QUuid host;
        std::vector<Host> paired;
        std::vector<UnifiedSession> sessions;
        // The running ones no row shows, with the board and the sessions' tones they were found at.
        std::optional<ActiveWorkBoard> board;
        std::vector<SessionTone> tones;
        std::vector<RunningSessionEntry> running;
    };
    mutable std::optional<SessionsShown> sessionsShown_;
    mutable TodayDashboard::QuestionItems questionItems_;
    std::unique_ptr<TodaySheets> sheets_ = std::make_unique<TodaySheets>();
    FileDialogFolderChooser chooser_;
    std::unique_ptr<Announcer> announcer_;
    QPointer<QDialog> startDialog_;
    QPointer<QDialog> phoneDialog_;
    QPointer<ActiveWorkUnfinishedSheet> sheet_;
    // Every computer's read asks for it; the reads' own steps go first, then one redraw for many.
    OncePerTurn updates_{this, [this] { update(); }, OncePerTurn::Lane::behindOthers};
    TaskScope<TodayViewBinder> scope_{this};
};

// The Today content over the coordinator; `sheets` replaces the placeholder sheets when given.
DashboardView* makeDashboardView(DeskTodaySite& coordinator, QWidget* parent,
                                 std::function<std::optional<QUuid>()> localHostID = {},
                                 std::unique_ptr<TodaySheets> sheets = nullptr);

} // namespace pelorin
