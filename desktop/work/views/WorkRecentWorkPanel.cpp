/*
 * Shows one project's recent work from a shared dashboard store and keeps that reading fresh while
 * the panel is on screen. Showing the panel registers it as a reader and starts a keyed task,
 * which asks the store whether a read is due, reads, sleeps and asks again. Store, host and desk
 * changes lead to redraw(), which derives the state afresh and swaps the single widget in the
 * column. Leaving undoes the registration, and the last reader out empties the store. Coroutines
 * here can outlive the panel, so they check their guarded pointers after a suspension before
 * touching members.
 */
#include "desktop/work/views/WorkRecentWorkPanel.h"

#include "client/store/HostStore.h"
#include "design/PelorinCard.h"
#include "design/PelorinColors.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/today/views/TodayViewBinder.h"
#include "desktop/today/views/TodayViewState.h"
#include "desktop/work/WorkDetailCopy.h"
#include "desktop/work/views/WorkNote.h"

#include <QHideEvent>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// The panel looks at the store at least this often while it is on screen.
constexpr std::chrono::seconds recentWorkCheckInterval{60};

// Turns the clock's time into a UTC date with whole milliseconds; the cast drops the rest, so
// 1500.9 ms after the epoch becomes 1500 ms.
QDateTime recentWorkDate(WallClock::time_point now)
{
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count(), Qt::UTC);
}

} // namespace

RecentWorkSectionFactory recentWorkPlaceholderSection()
{
    return [](const DashboardStore::Snapshot&, const QDateTime&, const QString&, QWidget* parent) -> QWidget* {
        auto* title = new PelorinText(u"Recent work"_s, PelorinTypography::font(14, QFont::DemiBold),
                                      PelorinColorRole::textPrimary, parent);
        title->setObjectName(u"workplace.recentWork.section"_s);
        return title;
    };
}

// The order of the tests sets the priority. A project on another computer wins even when a reading
// exists, since that reading belongs to the selected computer. A matching reading wins over a
// message, so a message shows only when there is no reading for this host record and binding. For
// example, after the connection revision changes, the old snapshot no longer matches and the panel
// falls through to message, nothing or waiting.
WorkRecentWorkState WorkRecentWorkState::make(const std::optional<Host>& selected, const Host& projectHost,
                                              const QString& binding,
                                              const std::optional<DashboardStore::Snapshot>& snapshot,
                                              const std::optional<QString>& message, bool fixture)
{
    if (!selected || selected->id != projectHost.id) {
        std::optional<QString> selectedName;
        if (selected)
            selectedName = selected->displayName();
        return {Kind::elsewhere, WorkDetailCopy::recentWorkElsewhere(projectHost.displayName(), selectedName)};
    }
    // The whole computer record: a reading taken before a rename or a new address is not shown.
    if (snapshot && snapshot->host == *selected && snapshot->binding == binding)
        return {Kind::reading, QString()};
    if (message)
        return {Kind::message, *message};
    // In fixture mode refresh() returns before reading, so a waiting note would promise a reading
    // this panel never fetches.
    if (fixture)
        return {Kind::nothing, QString()};
    return {Kind::waiting, u"Reading recent work from "_s + selected->displayName() + u"\u2026"_s};
}

WorkRecentWorkPanel::WorkRecentWorkPanel(DeskRecentWorkPanelSite& coordinator, DashboardStore& store,
                                         DeskPortfolioProject project, QDateTime now, RecentWorkSectionFactory section,
                                         QWidget* parent, MakeDashboardAPI makeAPI)
    : QWidget(parent), coordinator_(coordinator), store_(store), project_(std::move(project)), now_(std::move(now)),
      section_(section ? std::move(section) : recentWorkPlaceholderSection()),
      readers_(todayReaderDesk(coordinator), std::move(makeAPI)),
      task_([this](DeskPlaceKey<QString> key, CancellationToken token) { return run(std::move(key), std::move(token)); })
{
    setObjectName(u"workplace.recentWork"_s);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    connect(&store_, &DashboardStore::changed, this, &WorkRecentWorkPanel::redraw);
    coordinator_.followChanges(this, [this] { deskChanged(); });
    connect(&coordinator_.hosts(), &HostStore::changed, this, &WorkRecentWorkPanel::deskChanged);
    // Draws the first state at once, from whatever the store already holds. Reading starts only
    // with the first show event.
    redraw();
}

WorkRecentWorkPanel::~WorkRecentWorkPanel()
{
    leave();
}

void WorkRecentWorkPanel::setProject(DeskPortfolioProject project)
{
    if (project == project_)
        return;
    project_ = std::move(project);
    // Forgetting the shown state forces a rebuild even when both projects lead to an equal state,
    // such as the same waiting note.
    shownState_.reset();
    redraw();
}

void WorkRecentWorkPanel::setNow(QDateTime now)
{
    if (now == now_)
        return;
    now_ = std::move(now);
    // Only the section reads the time.
    if (shownState_ && shownState_->kind == WorkRecentWorkState::Kind::reading)
        shownState_.reset();
    redraw();
}

QString WorkRecentWorkPanel::binding() const
{
    const HostStore& hosts = coordinator_.hosts();
    return TodayScreen::bindingID(hosts.selectedHostId(), hosts.connectionRevision());
}

std::optional<Host> WorkRecentWorkPanel::selectedHost() const
{
    const HostStore& hosts = coordinator_.hosts();
    if (!hosts.selectedHostId())
        return std::nullopt;
    for (const Host& host : hosts.hosts()) {
        if (host.id == *hosts.selectedHostId())
            return host;
    }
    return std::nullopt;
}

WorkRecentWorkState WorkRecentWorkPanel::state() const
{
    return WorkRecentWorkState::make(selectedHost(), project_.host, binding(), store_.snapshot(), store_.message(),
                                     coordinator_.fixture());
}

void WorkRecentWorkPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous hide leaves the panel registered, so the show event that follows must not add
    // it a second time. The id is made at the first show and reused for later ones.
    if (!registered_) {
        if (readerID_.isNull())
            readerID_ = QUuid::createUuid();
        registered_ = true;
        store_.addReader(readerID_);
    }
    task_.show({binding(), coordinator_.placeLoopsRun()});
}

void WorkRecentWorkPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window keeps its readers; the desk's visibility pauses the reads instead.
    if (event->spontaneous())
        return;
    leave();
}

void WorkRecentWorkPanel::leave()
{
    // The task is stopped before the registration is looked at, so it ends even when the panel was
    // never registered or has already left.
    task_.hide();
    if (!registered_)
        return;
    // Cleared before the reader is removed, so a hide followed by the destructor removes it only
    // once.
    registered_ = false;
    // The last reader to leave drops the reading, so the next screen starts afresh.
    if (storeAlive_ && store_.removeReader(readerID_)) {
        leaving_ = true;
        store_.invalidate();
        leaving_ = false;
        // The redraw held back by leaving_ is made up for from the event loop. Qt drops the queued
        // call if the panel is destroyed before it runs.
        QMetaObject::invokeMethod(this, &WorkRecentWorkPanel::redraw, Qt::QueuedConnection);
    }
}

void WorkRecentWorkPanel::deskChanged()
{
    // Only a shown panel passes on the new key; otherwise a desk change would set a hidden panel
    // reading.
    if (task_.isShown())
        task_.show({binding(), coordinator_.placeLoopsRun()});
    redraw();
}

// Checks, reads if due, then sleeps for the check interval until cancelled. A key that is not
// visible ends the run at once, and reading resumes only through a later key. A reading that
// becomes due just after a check is noticed about 60 seconds later, at the next one.
QCoro::Task<> WorkRecentWorkPanel::run(DeskPlaceKey<QString> key, CancellationToken token)
{
    const QPointer self(this);
    if (!key.visible)
        co_return;
    ContinuousClock& clock = coordinator_.continuous();
    while (!token.isCancelled()) {
        const QDateTime now = recentWorkDate(coordinator_.wall().now());
        if (store_.shouldRead(key.id, now, TodayScreen::readWindow)) {
            co_await refresh(token);
            if (!self || !storeAlive_)
                co_return;
        }
        if (token.isCancelled())
            co_return;
        const Slept slept = co_await clock.sleepFor(recentWorkCheckInterval, token);
        // The panel may have been deleted during the sleep, so self is tested before the loop
        // touches a member again.
        if (!self || slept == Slept::cancelled)
            co_return;
    }
}

QCoro::Task<> WorkRecentWorkPanel::refresh(CancellationToken cancel)
{
    const QPointer self(this);
    if (coordinator_.fixture())
        co_return;
    const std::optional<Host> selected = selectedHost();
    // Nothing is read without a selected saved computer, for the demo address, or when the project
    // lives on another computer, whose data this panel would not show.
    if (!selected || selected->baseURL == Host::demo().baseURL || selected->id != project_.host.id)
        co_return;
    const QString forBinding = binding();
    // A local copy is handed over, so making the reader does not depend on a member of a panel
    // that may disappear meanwhile.
    const TodayReaders readers = readers_;
    const std::optional<TodayReader> reader = co_await TodayReaders::make(readers);
    if (!self || !storeAlive_ || cancel.isCancelled() || !reader)
        co_return;
    // The selection moved while the keyring answered: the next check reads the new one.
    if (reader->host != *selected || binding() != forBinding)
        co_return;
    // What load() needs is held in this coroutine's own frame, not in the panel, and so stays
    // valid if the panel goes away while the read is under way.
    const QPointer<DashboardStore> store = storeAlive_;
    const Host host = reader->host;
    const std::shared_ptr<const DashboardServing> api = reader->api;
    const DashboardStore::IsCurrent isCurrent = reader->isCurrent;
    const std::chrono::milliseconds deadline = TodayScreen::readDeadline;
    co_await store->load(host, forBinding, api, deadline, isCurrent, cancel);
}

void WorkRecentWorkPanel::redraw()
{
    if (leaving_)
        return;
    const WorkRecentWorkState next = state();
    // A reading is redrawn even when the states compare equal, because the state holds only the
    // kind and an empty text; a newer snapshot would otherwise go unnoticed.
    if (shownState_ && *shownState_ == next && next.kind != WorkRecentWorkState::Kind::reading)
        return;
    if (shownWidget_) {
        // Hiding the control that holds the keyboard would hand it to whatever follows in the window.
        keyboard_.take(*this, shownWidget_);
        shownWidget_->hide();
        // Deletion waits for the event loop, so a redraw set off from inside the old widget does
        // not destroy it in mid-call. Hiding it first takes it off screen at once.
        shownWidget_->deleteLater();
        shownWidget_ = nullptr;
    }
    shownState_ = next;
    switch (next.kind) {
    case WorkRecentWorkState::Kind::elsewhere:
    case WorkRecentWorkState::Kind::message:
    case WorkRecentWorkState::Kind::waiting: {
        auto* note = new WorkNote(next.text, this);
        if (next.kind == WorkRecentWorkState::Kind::elsewhere)
            note->setObjectName(u"workplace.recentWork.elsewhere"_s);
        else if (next.kind == WorkRecentWorkState::Kind::message)
            note->setObjectName(u"workplace.recentWork.message"_s);
        shownWidget_ = note;
        break;
    }
    case WorkRecentWorkState::Kind::reading: {
        // The snapshot can be dereferenced because the reading state, worked out earlier in this
        // same call, is chosen only when one is present.
        QWidget* section = section_(*store_.snapshot(), now_, project_.projectId, nullptr);
        PelorinCard* card = pelorinCard(section, PelorinCardLevel::surface, 16);
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        shownWidget_ = card;
        break;
    }
    case WorkRecentWorkState::Kind::nothing:
        break;
    }
    if (shownWidget_)
        column_->addWidget(shownWidget_);
    // Comes after the new widget has joined the layout, since the control that is to get the
    // keyboard back is looked for in the fresh content.
    keyboard_.giveBack(*this);
}

} // namespace pelorin
