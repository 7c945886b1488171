#include "desktop/work/views/WorkPlaceContent.h"

#include "client/networking/RavlinAPI.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "client/store/HostStore.h"
#include "design/PelorinColors.h"
#include "desktop/coordinator/DeskInventoryFeed.h"
#include "desktop/coordinator/DeskQuestionFeed.h"
#include "desktop/portfolio/DeskPortfolioComposer.h"
#include "desktop/portfolio/DeskPortfolioStore.h"
#include "desktop/portfolio/DeskPortfolioWork.h"
#include "desktop/support/DesktopServices.h"
#include "desktop/terminal/TerminalWorkspaceStore.h"
#include "desktop/work/WorkList.h"
#include "desktop/work/WorkNotices.h"
#include "desktop/work/WorkPlaceModel.h"
#include "desktop/work/views/WorkDetailView.h"
#include "desktop/work/views/WorkListView.h"
#include "desktop/work/views/WorkNoticeBand.h"

#include <QPainter>
#include <QSplitter>
#include <QTimer>
#include <QStackedWidget>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace pelorin {

Q_LOGGING_CATEGORY(workLog, "com.lindqvale.vantra.desktop.work")

using namespace Qt::StringLiterals;

namespace {

QDateTime wallNow(const DeskWorkSite& coordinator)
{
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(coordinator.wall().now().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(since.count(), QTimeZone::utc());
}

QString upperID(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

SessionDestination destination(const UnifiedSession& session)
{
    return SessionDestination{session.host.id, session.aliases.toSet(), session.isDetectedProcess()};
}

// The list column: at least 240, ideally 300, at most 380 wide; the detail at least 360.
constexpr int listMinimum = 240;
constexpr int listIdeal = 300;
constexpr int listMaximum = 380;
constexpr int detailMinimum = 360;

} // namespace

WorkPlaceContent::WorkPlaceContent(DeskWorkSite& coordinator, DeskPortfolioWork* portfolio,
                                   LocalHostID localHostID, FindWait finder, QWidget* parent)
    : QWidget(parent), coordinator_(&coordinator), portfolio_(portfolio),
      terminal_(coordinator.terminalWorkspace()), localHostID_(std::move(localHostID)),
      findWait_(std::move(finder)),
      changes_(this, [this] { react(); }),
      letGo_(this, [this] { retired_.clear(); }, OncePerTurn::Lane::behindOthers),
      presenting_(this,
                  [this] {
                      if (presentPending_)
                          present();
                  }),
      ticking_([this](int key, CancellationToken token) { return tick(key, std::move(token)); }),
      projects_([this](QString key, CancellationToken token) { return loadLocalProjects(std::move(key), std::move(token)); })
{
    setObjectName(u"workplace.content"_s);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    notices_ = new WorkNoticeBand(portfolio ? &portfolio->store() : nullptr, this);
    column->addWidget(notices_);

    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setObjectName(u"workplace.split"_s);
    split_->setChildrenCollapsible(false);
    list_ = new WorkListView(split_);
    list_->setMinimumWidth(listMinimum);
    list_->setMaximumWidth(listMaximum);
    split_->addWidget(list_);

    detailArea_ = new QStackedWidget(split_);
    detailArea_->setObjectName(u"workplace.detailArea"_s);
    detailArea_->setMinimumWidth(detailMinimum);
    // Behind the terminals: nothing to see, nothing to click.
    blank_ = new QWidget(detailArea_);
    blank_->setObjectName(u"workplace.detail.blank"_s);
    blank_->setAttribute(Qt::WA_TransparentForMouseEvents);
    waiting_ = new QWidget(detailArea_);
    waiting_->setObjectName(u"workplace.detail.waiting"_s);
    auto* waitingColumn = new QVBoxLayout(waiting_);
    waitingColumn->setContentsMargins(0, 0, 0, 0);
    detail_ = new WorkDetailView(coordinator, portfolio, terminal_, std::make_shared<SystemDesktopServices>(),
                                 detailArea_);
    detailArea_->addWidget(detail_);
    detailArea_->addWidget(waiting_);
    detailArea_->addWidget(blank_);
    split_->addWidget(detailArea_);
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    split_->setSizes({listIdeal, 10 * listIdeal});
    column->addWidget(split_, 1);

    connect(list_, &WorkListView::queryEdited, this, [this](QString query) {
        query_ = std::move(query);
        redraw();
    });
    connect(list_, &WorkListView::filterChosen, this, [this](WorkFilter filter) {
        filter_ = filter;
        redraw();
    });
    connect(list_, &WorkListView::selectionChosen, this,
            [this](std::optional<WorkItemID> item) { choose(item); });
    connect(detail_, &WorkDetailView::openRequested, this,
            [this](std::optional<WorkItemID> item) { choose(item); });
    connect(detail_, &WorkDetailView::tabChosen, this, [this](WorkDetailTab tab) {
        WorkSelection chosen = selection();
        chosen.tab = tab;
        setSelection(chosen);
        redraw();
    });

    const auto changed = [this] {
        ++changesAnnounced_;
        changes_.request();
    };
    coordinator.followChanges(this, changed);
    connect(&coordinator.hosts(), &HostStore::changed, this, changed);
    connect(&coordinator.inventory(), &DeskStore::changed, this, changed);
    connect(&coordinator.inbox(), &DeskStore::changed, this, changed);
    connect(&coordinator.terminal(), &DeskStore::changed, this, changed);
    if (portfolio)
        connect(portfolio, &DeskStore::changed, this, changed);

    findWait();
    // At appearance: a selected session is followed and a named project opened.
    react();
}

WorkPlaceContent::~WorkPlaceContent()
{
    ticking_.hide();
    projects_.hide();
}

WorkSelection WorkPlaceContent::selection() const
{
    WorkSelection read;
    read.item = WorkItemID::fromKey(savedItem_);
    read.tab = workDetailTab(savedTab_).value_or(WorkDetailTab::progress);
    return read;
}

void WorkPlaceContent::setSelection(const WorkSelection& selection)
{
    savedItem_ = selection.item ? selection.item->key() : QString();
    savedTab_ = QString(rawValue(selection.tab));
}

void WorkPlaceContent::setWait(WorkCreatedSessionWait wait)
{
    wait_ = std::move(wait);
    // The window's waiting pane shows here, in the detail pane.
    if (QWidget* pane = wait_->pane ? wait_->pane() : nullptr; pane && pane->parentWidget() != waiting_)
        waiting_->layout()->addWidget(pane);
    if (wait_->owner)
        connect(wait_->owner, SIGNAL(changed()), this, SLOT(placeDetail()));
    placeDetail();
}

void WorkPlaceContent::findWait()
{
    if (wait_ || !findWait_)
        return;
    if (std::optional<WorkCreatedSessionWait> found = findWait_(this))
        setWait(std::move(*found));
}

std::optional<Host> WorkPlaceContent::localHost() const
{
    const std::optional<QUuid> local = localHostID_ ? localHostID_() : std::nullopt;
    if (!local || !coordinator_)
        return std::nullopt;
    for (const Host& host : coordinator_->pairedHosts()) {
        if (host.id == *local)
            return host;
    }
    return std::nullopt;
}

QString WorkPlaceContent::localProjectsKey() const
{
    if (!coordinator_)
        return QString();
    const std::optional<Host> host = localHost();
    double updated = 0;
    if (const auto& last = coordinator_->lastUpdated())
        updated = std::chrono::duration<double>(last->time_since_epoch()).count();
    QString updatedText = QString::number(updated, 'f', 3);
    return QStringList{host ? upperID(host->id) : u"none"_s,
                       QString::number(coordinator_->hosts().connectionRevision()), updatedText,
                       coordinator_->terminalInFront() ? u"paused"_s : u"reading"_s}
        .join(u'|');
}

WorkPlaceContent::Detail WorkPlaceContent::shownDetail() const
{
    if (detailArea_->currentWidget() == blank_)
        return Detail::blank;
    if (detailArea_->currentWidget() == waiting_)
        return Detail::waiting;
    return Detail::item;
}

void WorkPlaceContent::choose(const std::optional<WorkItemID>& item)
{
    if (wait_ && wait_->owner && wait_->stop)
        wait_->stop();
    followCoordinatorSession_ = false;
    WorkSelection chosen = selection();
    chosen.item = item;
    setSelection(chosen);
    if (coordinator_ && item) {
        const WorkItemID::Session* session = item->as<WorkItemID::Session>();
        const auto found = session && model_ ? model_->sessions.find(session->id) : WorkSessions::const_iterator{};
        if (session && model_ && found != model_->sessions.end())
            coordinator_->setSelectedSession(destination(found->second));
        else
            coordinator_->setSelectedSession(std::nullopt);
    }
    redraw();
}

void WorkPlaceContent::followSelectedSession()
{
    if (!followCoordinatorSession_ || !coordinator_ || !coordinator_->selectedSession())
        return;
    const std::optional<UnifiedSession> session = coordinator_->currentSession();
    if (!session)
        return;  // tried again when the sessions change
    followCoordinatorSession_ = false;
    WorkSelection chosen = selection();
    chosen.item = WorkItemID::session(session->id());
    setSelection(chosen);
}

void WorkPlaceContent::applyProjectRequest()
{
    if (!coordinator_ || !portfolio_)
        return;
    const std::optional<QString> request = coordinator_->portfolioProjectRequest();
    if (!request)
        return;
    const DeskInventoryFeed& inventory = coordinator_->inventory();
    const DeskPortfolioInputs inputs =
        portfolio_->store().snapshot().inputs(inventory.connectionStates(), inventory.inventoryUpdated());
    const std::vector<DeskPortfolioProject> rows = DeskPortfolioComposer::rows(inputs, wallNow(*coordinator_));
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const DeskPortfolioProject& project) { return project.projectId == *request; });
    if (row == rows.end())
        return;  // tried again when a board arrives
    query_.clear();
    filter_ = WorkFilter::all;
    followCoordinatorSession_ = false;
    WorkSelection chosen = selection();
    chosen.item = WorkItemID::project(WorkPlaceModel::projectKey(row->host.id, row->projectId));
    setSelection(chosen);
    // Both reactions below are this one's own changes: not seen as new.
    seenSelected_ = std::optional<SessionDestination>();
    seenRequest_ = std::optional<QString>();
    coordinator_->setSelectedSession(std::nullopt);
    coordinator_->setPortfolioProjectRequest(std::nullopt);
}

// Once per turn after any of the desk's stores changed: the reactions in their order, then a
// drawing.
void WorkPlaceContent::react()
{
    if (!coordinator_)
        return;
    findWait();
    if (shown_)
        projects_.show(localProjectsKey());
    const auto own = [this] { return std::tuple{savedItem_, savedTab_, query_, filter_}; };
    const auto ownBefore = own();

    const std::optional<SessionDestination> selected = coordinator_->selectedSession();
    if (!seenSelected_ || *seenSelected_ != selected) {
        seenSelected_ = selected;
        followCoordinatorSession_ = selected.has_value();
        followSelectedSession();
    }
    const std::optional<QString> request = coordinator_->portfolioProjectRequest();
    const std::size_t boards = portfolio_ ? portfolio_->store().snapshot().work.size() : 0;
    const bool firstBoards = !seenBoards_.has_value();
    if (!seenRequest_ || *seenRequest_ != request) {
        seenRequest_ = request;
        applyProjectRequest();
    } else if (!firstBoards && *seenBoards_ != boards) {
        applyProjectRequest();
    }
    seenBoards_ = portfolio_ ? portfolio_->store().snapshot().work.size() : 0;

    // Only a session still to be followed needs the list compared: with many computers the
    // comparison costs more than drawing.
    if (followCoordinatorSession_) {
        // The list itself is kept, not a copy of it: the same list again is the same sessions.
        std::shared_ptr<const std::vector<UnifiedSession>> sessions = coordinator_->inventory().sharedSessions();
        const bool same = seenSessions_ ? sessions == seenSessions_ || *sessions == *seenSessions_ : sessions->empty();
        if (!same) {
            seenSessions_ = std::move(sessions);
            followSelectedSession();
        }
    } else {
        seenSessions_.reset();
    }
    changesHeld_ = false;
    // Hidden, nothing is drawn: showing it draws it afresh.
    if (!shown_)
        return;
    // A drawing since the last change announced (the one that showed the place, or the owner's
    // choice) shows it already: with fifty computers a drawing takes a good part of a frame.
    if (drawnChanges_ == changesAnnounced_ && own() == ownBefore) {
        placeDetail();
        return;
    }
    if (own() == ownBefore && holdsChanges()) {
        // The notices are the store's own at once: only the model waits.
        presentAround();
        return;
    }
    draw(false, true);
}

bool WorkPlaceContent::holdsChanges()
{
    if (!builder_)
        return false;
    const auto now = std::chrono::steady_clock::now();
    const bool boardsComing = portfolio_ && portfolio_->store().loading();
    if (!boardsComing) {
        boardsAwaitedSince_.reset();
    } else if (!boardsAwaitedSince_) {
        boardsAwaitedSince_ = now;
        // The store's change at the end of the refresh draws what was held; a computer slow to
        // answer holds the others' boards no longer than this.
        QTimer::singleShot(boardsAwaited_, this, [this] { changes_.request(); });
    }
    const bool awaiting = boardsComing && now - *boardsAwaitedSince_ < boardsAwaited_;
    // Meanwhile the builder composes the rows of the boards in so far: at fifty computers they were
    // a third of the model made once the last came.
    if (awaiting && !builder_->busy() && aheadChanges_ != changesAnnounced_)
        orderAhead();
    // A model being made draws what was held when it comes back.
    if (!builder_->busy() && !awaiting)
        return false;
    changesHeld_ = true;
    return true;
}

void WorkPlaceContent::redraw()
{
    draw(false, false);
}

void WorkPlaceContent::draw(bool timesMoved, bool shownLater)
{
    if (!coordinator_)
        return;
    ++drawings_;
    const DeskWorkSite& desk = *coordinator_;
    const QDateTime now = wallNow(desk);
    const std::optional<QUuid> local = localHostID_ ? localHostID_() : std::nullopt;
    // With nothing changed since the model was made, and its times still those the ticking keeps,
    // the model stands: a switch back to Work or a search does not read every session again.
    const bool modelHolds = !timesMoved && model_ && modelChanges_ == changesAnnounced_ &&
                            model_->localHostID == local && model_->localProjects == localProjects_ &&
                            model_->now <= now &&
                            model_->now.msecsTo(now) < std::chrono::milliseconds(redrawInterval).count();
    if (!builder_ && desk.inventory().unifiedSessions().size() >= buildAsideFrom_)
        builder_ = std::make_unique<WorkPlaceBuilder>(this, [this](WorkPlaceBuilder::Made made) { built(std::move(made)); });
    if (builder_) {
        // The model in hand shows until the one ordered comes back; the owner's own step orders
        // the list alone. Once ordered for these changes, a model is not ordered again for them.
        drawnChanges_ = changesAnnounced_;
        list_->showSelection(selection().item);
        const bool ordered = !timesMoved && orderedChanges_ == changesAnnounced_ && builder_->busy();
        if (!modelHolds && !ordered)
            orderModel(now, local);
        else
            orderList();
        presentAround();
        return;
    }
    if (!modelHolds) {
        ++modelsMade_;
        modelChanges_ = changesAnnounced_;
        if (model_) {
            retired_.push_back(std::move(model_));
            letGo_.request();
        }
        WorkPlaceModel::Inputs inputs = WorkPlaceModel::inputs(
            desk, local, portfolio_ ? &portfolio_->store() : nullptr, terminal_.data(), localProjects_, now);
        inputs.taskMemo = portfolio_ ? &taskMemo_ : nullptr;
        inputs.taskInputs = &taskInputs_;
        inputs.sessionEntries = &sessionEntries_;
        model_ = std::make_shared<const WorkPlaceModel>(WorkPlaceModel::make(std::move(inputs)));
    }

    drawnChanges_ = changesAnnounced_;
    if (!modelHolds && shownLater) {
        // A model made anew for a change shows on the next turn: at fifty computers making it and
        // showing it were each a good part of a frame. A drawing before then shows the newest.
        presentPending_ = true;
        presenting_.request();
        return;
    }
    present();
}

std::vector<QString> WorkPlaceContent::unreadComputers() const
{
    if (!coordinator_)
        return {};
    std::map<QUuid, QString> workErrors;
    if (portfolio_)
        workErrors = portfolio_->store().snapshot().workError;
    return WorkNotices::unreadComputers(coordinator_->pairedHosts(), coordinator_->inventory().issues(), workErrors);
}

void WorkPlaceContent::orderModel(const QDateTime& now, const std::optional<QUuid>& local)
{
    const DeskWorkSite& desk = *coordinator_;
    WorkPlaceBuilder::Order order;
    order.inputs = WorkPlaceModel::inputs(desk, local, portfolio_ ? &portfolio_->store() : nullptr, terminal_.data(),
                                          localProjects_, now);
    // The builder's own copy, read there: its boards are shared, not copied.
    if (order.inputs.portfolio)
        order.portfolio = *order.inputs.portfolio;
    order.inputs.portfolio = nullptr;
    order.view = listView();
    order.changes = changesAnnounced_;
    orderedChanges_ = changesAnnounced_;
    builder_->order(std::move(order));
}

void WorkPlaceContent::orderAhead()
{
    if (!portfolio_)
        return;
    const DeskWorkSite& desk = *coordinator_;
    WorkPlaceBuilder::Order order;
    order.ahead = true;
    order.portfolio = portfolio_->store().snapshot();
    order.inputs.connections = desk.inventory().connectionStates();
    order.inputs.inventoryUpdated = desk.inventory().inventoryUpdated();
    order.inputs.now = wallNow(desk);
    order.changes = changesAnnounced_;
    aheadChanges_ = changesAnnounced_;
    builder_->order(std::move(order));
}

WorkPlaceBuilder::ListView WorkPlaceContent::listView() const
{
    return {query_, filter_, selection().item, unreadComputers()};
}

void WorkPlaceContent::orderList()
{
    WorkPlaceBuilder::ListView view = listView();
    if (!model_ || (listModel_.lock() == model_ && listShown_ == view))
        return;
    WorkPlaceBuilder::Order order;
    order.model = model_;
    order.view = std::move(view);
    order.changes = modelChanges_;
    builder_->order(std::move(order));
}

void WorkPlaceContent::built(WorkPlaceBuilder::Made made)
{
    if (!made.model) {
        // Rows composed ahead: the builder is free for the changes held meanwhile.
        if (changesHeld_)
            changes_.request();
        return;
    }
    if (made.madeAnew) {
        ++modelsMade_;
        std::shared_ptr<const WorkPlaceModel> replaced = std::exchange(model_, made.model);
        modelChanges_ = made.changes;
        presentAround();
        // Taken apart on the builder's thread once the detail pane let go of it too.
        if (replaced)
            builder_->letGo(std::move(replaced));
    }
    if (made.model != model_ || made.view != listView()) {
        // The owner moved on, or a newer model came back, since it was ordered.
        builder_->letGo(std::move(made));
        if (changesHeld_)
            changes_.request();
        else
            orderList();
        return;
    }
    listModel_ = made.model;
    listShown_ = std::move(made.view);
    builder_->letGo(list_->setState(std::move(made.list), query_));
    if (changesHeld_)
        changes_.request();
}

void WorkPlaceContent::present()
{
    presentPending_ = false;
    if (!coordinator_ || !model_)
        return;
    presentAround();

    const WorkSelection chosen = selection();
    WorkListView::Input input;
    // Every row shown as it is is read where the model holds it: at fifty computers copying ten
    // thousand rows on every drawing was a good part of it.
    if (WorkList::showsAll(filter_, query_))
        input.shownGroups = std::shared_ptr<const std::vector<WorkList::Group>>(model_, &model_->groups);
    else
        input.groups = WorkList::filter(model_->groups, filter_, query_);
    input.query = query_;
    input.filter = filter_;
    input.selection = chosen.item;
    input.unreadComputers = unreadComputers();
    list_->setInput(std::move(input));
}

void WorkPlaceContent::presentAround()
{
    if (!coordinator_ || !model_)
        return;
    const DeskWorkSite& desk = *coordinator_;
    const std::vector<Host> hosts = desk.pairedHosts();
    std::vector<DeskPortfolioNotice> portfolioNotices;
    if (portfolio_)
        portfolioNotices = portfolio_->store().snapshot().notices(hosts, wallNow(desk));
    notices_->setNotices(WorkNotices::make(desk.inventory().issues(), portfolioNotices, hosts), hosts);
    detail_->setModel(model_);
    detail_->setSelection(selection());
    placeDetail();
}

void WorkPlaceContent::placeDetail()
{
    QWidget* shown = detail_;
    if (coordinator_ && coordinator_->terminalInFront())
        shown = blank_;
    else if (wait_ && wait_->owner && wait_->waiting && wait_->waiting())
        shown = waiting_;
    detailArea_->setCurrentWidget(shown);
}

// The canvas under everything, in the scheme shown now.
void WorkPlaceContent::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), PelorinColors::of(this, PelorinColorRole::canvas));
}

void WorkPlaceContent::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!sized_ && split_->width() > 0) {
        // The ideal width, or wider where the filter chips need it, within the column's bounds.
        sized_ = true;
        const int list = std::clamp(std::max(listIdeal, list_->fittingWidth()), listMinimum, listMaximum);
        split_->setSizes({list, std::max(detailMinimum, split_->width() - list - split_->handleWidth())});
    }
    if (shown_)
        return;
    shown_ = true;
    findWait();
    ticking_.show(0);
    projects_.show(localProjectsKey());
    redraw();
}

void WorkPlaceContent::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A window minimised or closed hides its content too: the reads and the ticking end.
    shown_ = false;
    ticking_.hide();
    projects_.hide();
}

QCoro::Task<> WorkPlaceContent::tick(int key, CancellationToken token)
{
    static_cast<void>(key);
    const QPointer self(this);
    if (!coordinator_)
        co_return;
    WallClock& wall = coordinator_->wall();
    while (true) {
        const Slept slept = co_await wall.sleepFor(redrawInterval, token);
        if (slept == Slept::cancelled || !self)
            co_return;
        // The times the rows show moved on: the model is made anew even with nothing changed.
        draw(true, true);
    }
}

QCoro::Task<> WorkPlaceContent::loadLocalProjects(QString key, CancellationToken token)
{
    static_cast<void>(key);
    const QPointer self(this);
    if (!coordinator_)
        co_return;
    const std::optional<Host> host = localHost();
    if (!host || coordinator_->fixture()) {
        // Nothing to take away: the drawing that follows every change shows it already, and with
        // fifty computers each drawing is a good part of a frame.
        if (!localProjects_.empty()) {
            localProjects_.clear();
            redraw();
        }
        co_return;
    }
    if (coordinator_->terminalInFront())
        co_return;
    const std::shared_ptr<MacGatewayTransportHub> hub = coordinator_->transports();
    if (!hub)
        co_return;
    // A computer the hub refuses gets a client whose every request fails with the refusal.
    const RavlinAPI api(*host, coordinator_->sharedSecrets(), hub->dataTransport(*host));
    const QString path = u"projects"_s;
    const QString member = u"projects"_s;
    const QList<QueryItem> query;
    const Expected<std::vector<Project>, RavlinAPIError> read =
        co_await api.getWrapped<std::vector<Project>>(path, query, member, token);
    if (!read) {
        qCWarning(workLog, "Work could not read this computer's project folders: %s",
                  qUtf8Printable(read.error().errorDescription()));
        co_return;
    }
    if (!self || token.isCancelled())
        co_return;
    std::map<QString, Project> projects;
    for (const Project& project : *read)
        projects.try_emplace(project.slug, project);  // the first of a repeated slug wins
    localProjects_ = std::move(projects);
    redraw();
}

} // namespace pelorin
