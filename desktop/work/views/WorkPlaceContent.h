#pragma once

#include "client/core/async/Cancellation.h"
#include "client/models/Host.h"
#include "client/models/Project.h"
#include "client/models/SessionDestination.h"
#include "client/models/UnifiedSession.h"
#include "client/core/async/OncePerTurn.h"
#include "desktop/coordinator/DeskKeyedTask.h"
#include "desktop/portfolio/DeskPortfolioComposer.h"
#include "desktop/portfolio/DeskPortfolioWork.h"
#include "desktop/terminal/TerminalWorkspaceStore.h"
#include "desktop/work/WorkItem.h"
#include "desktop/work/WorkSessionEntries.h"
#include "desktop/work/views/WorkPlaceBuilder.h"
#include "desktop/coordinator/DeskWorkSite.h"

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QSplitter;
class QStackedWidget;

namespace pelorin {

class DeskPortfolioWork;
class TerminalWorkspaceStore;
class WorkDetailView;
class WorkListView;
class WorkNoticeBand;
struct WorkPlaceModel;

Q_DECLARE_LOGGING_CATEGORY(workLog)

// The window's wait for a session the launch sheet created, as the Work place shows it: the
// window owns it, and its owner emits changed() whenever the wait starts, times out or ends.
struct WorkCreatedSessionWait {
    QPointer<QObject> owner;
    std::function<bool()> waiting;
    // Taken into the detail pane.
    std::function<QWidget*()> pane;
    // The owner chose something else.
    std::function<void()> stop;
};

// The body of the Work place: the notice band over a split of the Work list and the detail pane.
// It draws everything from one model made afresh at least every 5 seconds and after the desk's
// stores change, keeps the window's selection, follows a session or a project that another place
// asks for, shows the window's created-session wait in the detail pane, and reads this computer's
// project folders from its gateway so the list can place local folders.
class WorkPlaceContent : public QWidget {
    Q_OBJECT
public:
    using LocalHostID = std::function<std::optional<QUuid>()>;
    // The wait of the window that holds `content`, once it is in one.
    using FindWait = std::function<std::optional<WorkCreatedSessionWait>(QWidget* content)>;

    static constexpr const char* savedItemKey = "workplace.item";
    static constexpr const char* savedTabKey = "workplace.tab";
    static constexpr std::chrono::seconds redrawInterval{5};
    // From this many sessions on, models and the list's lines are made on a thread of their own.
    static constexpr std::size_t buildAsideFrom = 2000;

    // Without a portfolio the list has no projects or tasks. `localHostID` answers this
    // computer's id when known.
    WorkPlaceContent(DeskWorkSite& coordinator, DeskPortfolioWork* portfolio, LocalHostID localHostID,
                     FindWait findWait = {}, QWidget* parent = nullptr);
    ~WorkPlaceContent() override;

    // The window's two saved texts, kept for the life of the window.
    const QString& savedItem() const { return savedItem_; }
    const QString& savedTab() const { return savedTab_; }
    // Read from the saved texts: an unreadable item is none, an unknown tab is "progress".
    WorkSelection selection() const;
    void setSelection(const WorkSelection& selection);

    // The owner picked an item (none: the list cleared its selection): any wait for a created
    // session is dropped, and the coordinator's selected session follows.
    void choose(const std::optional<WorkItemID>& item);

    const QString& query() const { return query_; }
    WorkFilter filter() const { return filter_; }
    const std::map<QString, Project>& localProjects() const { return localProjects_; }
    bool followsCoordinatorSession() const { return followCoordinatorSession_; }

    // This computer's paired computer, if known and paired.
    std::optional<Host> localHost() const;
    // Changes exactly when this computer's folders should be read again.
    QString localProjectsKey() const;

    // The model of the last drawing; none before the first.
    std::shared_ptr<const WorkPlaceModel> model() const { return model_; }
    // Draws now.
    void redraw();
    // How many drawings it has made.
    quint64 drawings() const { return drawings_; }
    // How many of them made a model anew; the others drew the one before.
    quint64 modelsMade() const { return modelsMade_; }
    // The longest a refresh's boards that came wait for those still out (tests: another).
    static constexpr std::chrono::milliseconds boardsAwaited{200};
    void setBoardsAwaited(std::chrono::milliseconds longest) { boardsAwaited_ = longest; }
    // The session entries its models were made with.
    const WorkSessionEntries& sessionEntries() const { return sessionEntries_; }
    // Tests: the sessions from which models are made on the builder's thread.
    void setBuildAsideFrom(std::size_t sessions) { buildAsideFrom_ = sessions; }
    // Whether its models are made aside, and a model or list is being made or on its way.
    bool buildsAside() const { return builder_ != nullptr; }
    bool building() const { return builder_ && builder_->busy(); }

    enum class Detail { blank, waiting, item };
    Detail shownDetail() const;

    WorkListView* list() const { return list_; }
    WorkNoticeBand* noticeBand() const { return notices_; }
    WorkDetailView* detailView() const { return detail_; }
    QSplitter* splitter() const { return split_; }
    bool hasWait() const { return wait_.has_value(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private slots:
    void placeDetail();

private:
    void setWait(WorkCreatedSessionWait wait);
    void react();
    // A drawing; with the times moved on (the ticking), the model is made anew in any case.
    // `shownLater`: a model made anew is shown on the next turn, not this one.
    void draw(bool timesMoved, bool shownLater);
    // The model on screen: the notices, the list and the detail pane.
    void present();
    // The notices and the detail pane.
    void presentAround();
    // Models made aside: what comes back from the builder, and the orders to it.
    void built(WorkPlaceBuilder::Made made);
    void orderModel(const QDateTime& now, const std::optional<QUuid>& local);
    void orderList();
    std::vector<QString> unreadComputers() const;
    // What the list is to show of a model now, as the owner asked to see it.
    WorkPlaceBuilder::ListView listView() const;
    void followSelectedSession();
    void applyProjectRequest();
    void findWait();
    QCoro::Task<> tick(int key, CancellationToken token);
    QCoro::Task<> loadLocalProjects(QString key, CancellationToken token);

    DeskSitePointer<DeskWorkSite> coordinator_;
    QPointer<DeskPortfolioWork> portfolio_;
    QPointer<TerminalWorkspaceStore> terminal_;
    LocalHostID localHostID_;
    FindWait findWait_;
    std::optional<WorkCreatedSessionWait> wait_;

    QString savedItem_;
    QString savedTab_ = QStringLiteral("progress");
    QString query_;
    WorkFilter filter_ = WorkFilter::all;
    std::map<QString, Project> localProjects_;
    // Each project's task rows, kept between drawings while its board and their recency hold.
    DeskPortfolioTaskMemo taskMemo_;
    WorkTaskInputs taskInputs_;
    // Each computer's session entries, kept between drawings while its sessions hold.
    WorkSessionEntries sessionEntries_;
    bool followCoordinatorSession_ = false;

    // What the last reaction saw, to tell what changed since.
    std::optional<std::optional<SessionDestination>> seenSelected_;
    std::optional<std::optional<QString>> seenRequest_;
    std::optional<std::size_t> seenBoards_;
    std::shared_ptr<const std::vector<UnifiedSession>> seenSessions_;
    // Changes the desk's stores announced, and how many of them the last drawing had seen.
    quint64 changesAnnounced_ = 0;
    std::optional<quint64> drawnChanges_;

    std::shared_ptr<const WorkPlaceModel> model_;
    // The models a drawing replaced, let go on a turn of their own: at fifty computers taking one
    // apart was a twentieth of a drawing.
    std::vector<std::shared_ptr<const WorkPlaceModel>> retired_;
    // The changes announced when the model was made.
    quint64 modelChanges_ = 0;
    quint64 drawings_ = 0;
    quint64 modelsMade_ = 0;
    WorkNoticeBand* notices_;
    QSplitter* split_;
    WorkListView* list_;
    QStackedWidget* detailArea_;
    QWidget* blank_;
    QWidget* waiting_;
    WorkDetailView* detail_;
    bool shown_ = false;
    // The split was given its first widths once it had a width of its own.
    bool sized_ = false;

    std::size_t buildAsideFrom_ = buildAsideFrom;
    // The changes announced when the last model was ordered from the builder.
    std::optional<quint64> orderedChanges_;
    // The model the list shows, and how the owner asked to see it then.
    std::weak_ptr<const WorkPlaceModel> listModel_;
    WorkPlaceBuilder::ListView listShown_;

    // The stores' changes wait for a new model while one is being made, and while a refresh's
    // boards are still coming in, for at most `boardsAwaited`: at fifty computers the boards come a
    // turn each, and a model ordered for each made the last wait behind the others'.
    bool holdsChanges();
    // Meanwhile the rows of the boards in are composed ahead, once for each change.
    void orderAhead();
    std::optional<quint64> aheadChanges_;
    bool changesHeld_ = false;
    std::chrono::milliseconds boardsAwaited_ = boardsAwaited;
    std::optional<std::chrono::steady_clock::time_point> boardsAwaitedSince_;

    OncePerTurn changes_;
    OncePerTurn letGo_;
    // A model made but not yet presented.
    bool presentPending_ = false;
    OncePerTurn presenting_;
    DeskKeyedTask<int> ticking_;
    DeskKeyedTask<QString> projects_;
    // Last: gone first, so nothing it made arrives at a content half taken apart.
    std::unique_ptr<WorkPlaceBuilder> builder_;
};

} // namespace pelorin
