/*
 * Takes a new-session request from opening the launch sheet to selecting the session it makes. The
 * sheet's callback reaches created(), which stores the awaited session, starts a timed wait and
 * shows the waiting pane. Changes of the coordinator, its hosts and the inventory then retry the
 * match until a row appears, the host is no longer paired or the connection revision moves on.
 * waitingFor_ holds the awaited session and decides what the pane shows, while waiting_ cancels
 * the timer.
 */
#include "desktop/shell/DeskManagedLaunch.h"

#include "design/AccessibleEventAnnouncer.h"
#include "design/Announcer.h"
#include "design/DesktopEmpty.h"
#include "design/PelorinActionStyle.h"
#include "client/store/HostStore.h"
#include "design/PelorinSheetKeys.h"
#include "desktop/coordinator/DeskInventoryFeed.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/projects/RavlinProjectFolderServing.h"
#include "desktop/today/views/TodaySheets.h"
#include "desktop/today/views/TodayViewState.h"
#include "desktop/projects/FolderChooser.h"
#include "desktop/sessions/MacManagedLaunchStore.h"
#include "desktop/sessions/views/MacManagedLaunchBinder.h"
#include "desktop/sessions/views/MacManagedLaunchView.h"

#include <QDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// What the sheet's folder control and announcements use, kept until the sheet's parent goes:
// made after the sheet, so it is deleted after it.
class LaunchSheetServices : public QObject {
public:
    explicit LaunchSheetServices(QWidget* parent) : QObject(parent), announcer(parent) {}
    FileDialogFolderChooser chooser;
    AccessibleEventAnnouncer announcer;
};

} // namespace

// Returns null without a runtime store, before any widget is made; present() then falls back to
// the sheet of TodaySheets.
MacManagedLaunchView* DeskManagedLaunch::makeSheet(DesktopCoordinator& coordinator, const LocalHostID& localHostID,
                                                   std::optional<QUuid> hostID, OnCreated onCreated,
                                                   std::function<void()> dismiss, QWidget* parent)
{
    std::shared_ptr<RuntimeStore> runtime = coordinator.runtime().runtimeStore();
    if (!runtime)
        return nullptr;
    MacManagedLaunchBinder::Inputs inputs;
    inputs.desk = MacManagedLaunchSheet::Desk::of(coordinator, std::move(runtime));
    inputs.localHostID = localHostID;
    inputs.onCreated = std::move(onCreated);
    inputs.projectFolderAPI =
        RavlinProjectFolderServing::factory(coordinator.sharedSecrets(), coordinator.transports());
    inputs.hostID = hostID;
    inputs.dismiss = std::move(dismiss);
    auto* view = new MacManagedLaunchView(parent);
    auto* services = new LaunchSheetServices(parent ? parent : view);
    auto* binder = new MacManagedLaunchBinder(*view, std::move(inputs), services->chooser, services->announcer);
    // The paired computers, their connection and the automation stores are the coordinator's.
    QObject::connect(&coordinator, &DesktopCoordinator::changed, binder, &MacManagedLaunchBinder::scheduleUpdate);
    QObject::connect(&coordinator.hosts(), &HostStore::changed, binder, &MacManagedLaunchBinder::scheduleUpdate);
    return view;
}

DeskManagedLaunch* DeskManagedLaunch::of(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    // Sheets are dialogs of their window: walk out of them to the desk window.
    for (const QWidget* top = widget->window(); top;
         top = top->parentWidget() ? top->parentWidget()->window() : nullptr) {
        // Called from a button in a sheet, the first pass searches the sheet itself and the second
        // the window the sheet belongs to. The walk ends with null at a window that has no parent.
        if (auto* found = top->findChild<DeskManagedLaunch*>())
            return found;
    }
    return nullptr;
}

QString DeskManagedLaunch::waitingTitle() { return u"Waiting for the created session"_s; }
QString DeskManagedLaunch::timedOutTitle() { return u"The session didn\u2019t appear"_s; }
QString DeskManagedLaunch::timedOutAnnouncement()
{
    return u"The session didn\u2019t appear. This computer hasn\u2019t reported it yet. It may still appear, or choose Try again to start another."_s;
}

DeskManagedLaunch::DeskManagedLaunch(DesktopCoordinator& coordinator, LocalHostID localHostID, Announcer& announcer,
                                     QWidget& window)
    : QObject(&window), coordinator_(coordinator), localHostID_(std::move(localHostID)),
      announcer_(announcer), window_(window), revision_(coordinator.hosts().connectionRevision())
{
    setObjectName(u"desk.managedLaunch"_s);
    pane_ = new QWidget(&window_);
    pane_->setObjectName(u"sessions.waiting"_s);
    auto* column = new QVBoxLayout(pane_);
    column->setContentsMargins(12, 12, 12, 12);
    pane_->hide();

    // The order matters: a new connection revision first drops the wait begun under the old one,
    // then a request may open a sheet, and last a wait that is still valid is matched.
    const auto follow = [this] {
        if (coordinator_.hosts().connectionRevision() != revision_) {
            revision_ = coordinator_.hosts().connectionRevision();
            stopWaiting();
        }
        consumeRequest();
        selectWaitingIfNeeded();
    };
    connect(&coordinator_, &DesktopCoordinator::changed, this, follow);
    connect(&coordinator_.hosts(), &HostStore::changed, this, follow);
    connect(&coordinator_.inventory(), &DeskStore::changed, this, &DeskManagedLaunch::selectWaitingIfNeeded);
    // A request raised before these connections existed would bring no signal here, so it is
    // looked for once now.
    consumeRequest();
}

DeskManagedLaunch::~DeskManagedLaunch()
{
    if (waiting_)
        waiting_->cancel();
}

void DeskManagedLaunch::consumeRequest()
{
    // A one-shot request: the first visible desk window takes it.
    if (!coordinator_.newSessionRequested() || !window_.isVisible())
        return;
    // Cleared before the sheet opens, so a change signalled meanwhile, here or in another desk
    // window, finds no request left to answer.
    coordinator_.setNewSessionRequested(false);
    present();
}

void DeskManagedLaunch::present()
{
    // One sheet at a time. consumeRequest() has already cleared the flag, so a request that comes
    // while a sheet is open is dropped, not queued.
    if (sheet_)
        return;
    const std::optional<QUuid> local = localHostID_ ? localHostID_() : std::nullopt;
    const std::optional<QUuid> preset = TodayScreen::launchHost(coordinator_.pairedHosts(), local);
    auto* dialog = new QDialog(&window_);
    dialog->setObjectName(u"desk.newSessionSheet"_s);
    pelorinSheetKeys(dialog);
    dialog->setWindowTitle(TodaySheets::startSessionTitle());
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    const QPointer<DeskManagedLaunch> self(this);
    auto onCreated = [self](const Host& host, const RuntimeIdentity& target) {
        if (self)
            self->created(host, target);
    };
    auto close = [dialog] { dialog->close(); };
    QWidget* content =
        makeSheet(coordinator_, localHostID_, preset, onCreated, close, dialog);
    if (!content)
        content = TodaySheets().startSession(preset, onCreated, close, dialog);
    layout->addWidget(content);
    // Forgets the sheet before. cameFrom() has to come after this, or the origin it stores would
    // be cleared here.
    origin_.reset();
    started_ = false;
    // Seen while the sheet shows: hiding it clears what its store holds of the computer.
    if (const auto* binder = content->findChild<MacManagedLaunchBinder*>()) {
        const MacManagedLaunchStore* store = &binder->sheet().store();
        // started_ only goes from false to true here: once an operation or a target has been seen,
        // a store cleared later doesn't undo it, and closed() leaves the window in Work's
        // sessions.
        connect(store, &MacManagedLaunchStore::changed, this, [this, store] {
            started_ = started_ || store->boundOperation() || store->createdTarget();
        });
    }
    connect(dialog, &QDialog::finished, this, &DeskManagedLaunch::closed);
    // As tall as its sections want, within the window it opens over.
    const QSize room = window_.size() - QSize(48, 48);
    // In a window of 1000 by 700 the room is 952 by 652, so a hint of 600 by 900 opens as 600 by
    // 652. The minimum hint is applied last and wins even over the room.
    dialog->resize(dialog->sizeHint().boundedTo(room).expandedTo(dialog->minimumSizeHint()));
    sheet_ = dialog;
    dialog->open();
}

void DeskManagedLaunch::cameFrom(const DeskLocation& origin)
{
    if (sheet_)
        origin_ = origin;
}

void DeskManagedLaunch::closed()
{
    // Taken and cleared together, so an origin serves one closing at most. A sheet opened by Try
    // again has none, and closing it moves nothing.
    const std::optional<DeskLocation> origin = std::exchange(origin_, std::nullopt);
    // A start the sheet made or shows, or a session it handed over, is followed in Work's sessions.
    if (!origin || started_ || waitingFor_)
        return;
    // Only while the window is where the command put it: the owner may have gone on meanwhile.
    if (coordinator_.place() != DeskPlace::work || coordinator_.workPane() != DeskWorkPane::sessions ||
        coordinator_.deskSheet())
        return;
    coordinator_.go(*origin);
}

void DeskManagedLaunch::created(const Host& host, const RuntimeIdentity& target)
{
    // An earlier wait ends first: one session is awaited at a time, and the old timer must not
    // mark the new one as timed out.
    stopWaiting();
    revision_ = coordinator_.hosts().connectionRevision();
    waitingFor_ = PendingCreatedSession{host, revision_, target, false};
    waiting_.emplace(scope_.token());
    scope_.spawn(&DeskManagedLaunch::wait, waiting_->token());
    renderPane();
    // The inventory may list the session already, and then no later change need come. Matching now
    // opens it at once and takes the pane down again.
    selectWaitingIfNeeded();
    emit changed();
}

void DeskManagedLaunch::selectWaitingIfNeeded()
{
    if (!waitingFor_)
        return;
    const PendingCreatedSession pending = *waitingFor_;
    const std::vector<Host> paired = coordinator_.pairedHosts();
    // The wait holds only for the same host under the same connection revision; otherwise it ends
    // without a timeout message.
    if (std::find(paired.begin(), paired.end(), pending.host) == paired.end() ||
        coordinator_.hosts().connectionRevision() != pending.connectionRevision) {
        stopWaiting();
        return;
    }
    const std::optional<UnifiedSession> row =
        CreatedManagedSessionRow::match(pending.target, pending.host, coordinator_.inventory().unifiedSessions());
    if (!row)
        return;
    // Cleared before openSession(): if that signals a change, this method runs again, finds
    // nothing awaited and doesn't open the session twice.
    stopWaiting();
    coordinator_.openSession(row->id());
}

void DeskManagedLaunch::stopWaiting()
{
    if (waiting_) {
        waiting_->cancel();
        waiting_.reset();
    }
    if (!waitingFor_)
        return;
    waitingFor_.reset();
    renderPane();
    emit changed();
}

void DeskManagedLaunch::renderPane()
{
    // Rebuilt on each call, since the title, message, icon and button depend on whether the wait
    // has timed out.
    delete empty_;
    if (!waitingFor_) {
        pane_->hide();
        return;
    }
    QWidget* actions = nullptr;
    if (waitingFor_->timedOut) {
        actions = new QWidget;
        auto* row = new QVBoxLayout(actions);
        row->setContentsMargins(0, 0, 0, 0);
        auto* retry = new QPushButton(u"Try again"_s, actions);
        retry->setObjectName(u"sessions.waiting.tryAgain"_s);
        retry->setAutoDefault(false);
        pelorinSecondaryAction(retry);
        row->addWidget(retry, 0, Qt::AlignHCenter);
        // Opens another sheet but keeps the present wait, so a late session can still be selected
        // until created() replaces it.
        connect(retry, &QPushButton::clicked, this, &DeskManagedLaunch::present);
    }
    const bool timedOut = waitingFor_->timedOut;
    empty_ = new DesktopEmpty(timedOut ? timedOutTitle() : waitingTitle(), waitingFor_->message(),
                              timedOut ? u"exclamationmark.triangle"_s : u"clock"_s, false,
                              u"sessions.waiting.created"_s, actions, pane_);
    empty_->setObjectName(u"sessions.waiting.created"_s);
    pane_->layout()->addWidget(empty_);
    pane_->show();
}

QCoro::Task<> DeskManagedLaunch::wait(CancellationToken token)
{
    // The object may be gone when the sleep ends, so self is tested before any member is read. The
    // token is tested as well as the result, for a cancel that came after the sleep ended but
    // before this resumed.
    const QPointer self(this);
    const Slept slept = co_await coordinator_.continuous().sleepFor(createdWait, token);
    if (!self || slept == Slept::cancelled || token.isCancelled() || !waitingFor_)
        co_return;
    // Matching goes on: a session that appears later is still selected.
    waitingFor_->timedOut = true;
    renderPane();
    announcer_.announce(timedOutAnnouncement());
    emit changed();
}

} // namespace pelorin
