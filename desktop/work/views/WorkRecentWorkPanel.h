#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/TaskScope.h"
#include "client/models/Host.h"
#include "client/store/DashboardStore.h"
#include "design/KeyboardHold.h"
#include "desktop/coordinator/DeskKeyedTask.h"
#include "desktop/coordinator/DeskPlaceKey.h"
#include "desktop/portfolio/DeskPortfolioRows.h"
#include "desktop/today/TodayReaders.h"
#include "desktop/coordinator/DeskRecentWorkPanelSite.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace pelorin {

// Draws the selected computer's recent work of one project from a reading of the dashboard.
using RecentWorkSectionFactory = std::function<QWidget*(const DashboardStore::Snapshot&, const QDateTime& now,
                                                        const QString& projectId, QWidget* parent)>;

// Until the machine sections draw recent work: a "Recent work" card.
RecentWorkSectionFactory recentWorkPlaceholderSection();

// What the recent-work panel shows, first rule that applies.
struct WorkRecentWorkState {
    enum class Kind {
        elsewhere,  // the project is not on the selected computer
        reading,    // the store's reading of the selected computer under this binding
        message,    // the store's message
        nothing,    // fixture mode
        waiting,    // "Reading recent work from <name>…"
    };
    Kind kind = Kind::nothing;
    // The note's sentence; empty for a reading and for nothing.
    QString text;

    bool operator==(const WorkRecentWorkState&) const = default;

    // `selected`: the selected saved computer, none when no saved computer is selected.
    static WorkRecentWorkState make(const std::optional<Host>& selected, const Host& projectHost,
                                    const QString& binding, const std::optional<DashboardStore::Snapshot>& snapshot,
                                    const std::optional<QString>& message, bool fixture);
};

// Closes a project's history with what the project did lately on its computer: the shared
// dashboard store's reading of the selected computer, kept fresh while the panel is on screen as
// one more reader of the store. Reads only the selected computer, and only when the project is on it.
class WorkRecentWorkPanel : public QWidget {
    Q_OBJECT

public:
    // The coordinator and the store must outlive the panel. `makeAPI` replaces the gateway client
    // (tests); the section factory defaults to the placeholder card.
    WorkRecentWorkPanel(DeskRecentWorkPanelSite& coordinator, DashboardStore& store, DeskPortfolioProject project,
                        QDateTime now, RecentWorkSectionFactory section = {}, QWidget* parent = nullptr,
                        MakeDashboardAPI makeAPI = {});
    ~WorkRecentWorkPanel() override;

    void setProject(DeskPortfolioProject project);
    void setNow(QDateTime now);

    const DeskPortfolioProject& project() const { return project_; }
    const QUuid& readerID() const { return readerID_; }
    // The selected computer's id as upper-case UUID text (or "none"), ":", the connection revision.
    QString binding() const;
    // The saved computer that is selected; none when no saved computer is.
    std::optional<Host> selectedHost() const;
    WorkRecentWorkState state() const;
    // Its freshness task runs: shown, and the desk's places may read.
    bool keepsFresh() const { return task_.isRunning(); }

    // One read of the selected computer into the store, when the project lives there and it can be read.
    QCoro::Task<> refresh(CancellationToken cancel = {});

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QCoro::Task<> run(DeskPlaceKey<QString> key, CancellationToken token);
    void deskChanged();
    void redraw();
    void leave();

    DeskRecentWorkPanelSite& coordinator_;
    DashboardStore& store_;
    QPointer<DashboardStore> storeAlive_{&store_};
    DeskPortfolioProject project_;
    QDateTime now_;
    RecentWorkSectionFactory section_;
    TodayReaders readers_;
    QUuid readerID_;
    bool registered_ = false;
    // Set while leaving empties the store: the panel may be mid-teardown, so it redraws on the next turn.
    bool leaving_ = false;
    QVBoxLayout* column_ = nullptr;
    QWidget* shownWidget_ = nullptr;
    std::optional<WorkRecentWorkState> shownState_;
    // A control of the section that held the keyboard holds it again in the section drawn afresh.
    KeyboardHold keyboard_;
    DeskKeyedTask<DeskPlaceKey<QString>> task_;
    TaskScope<WorkRecentWorkPanel> scope_{this};
};

} // namespace pelorin
