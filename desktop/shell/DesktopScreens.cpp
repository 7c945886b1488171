/*
 * Builds the widgets that a desk window shows. Most of the methods ask the shell coordinator for
 * the desk coordinator behind it and return the real view over that desk, or a titled placeholder
 * when there is none. A view is handed small callbacks in place of the shell itself; those that
 * can run later hold the coordinators through QPointer and answer with an empty value once these
 * are gone. The appearance setting and background service are read at the moment a screen is
 * built, so a later change to either does not reach a screen that already exists.
 */
#include "desktop/shell/DesktopScreens.h"

#include "desktop/settings/views/BackgroundServiceSettingsView.h"
#include "desktop/settings/views/SettingsPlaceView.h"
#include "desktop/settings/views/SettingsScreenControl.h"
#include "desktop/shell/DeskScreens.h"

#include "design/DesktopEmpty.h"
#include "design/PelorinText.h"
#include "desktop/shell/DeskManagedLaunch.h"
#include "desktop/sessions/views/MacManagedLaunchView.h"
#include "desktop/shell/DeskShellCoordinator.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "design/AccessibleEventAnnouncer.h"
#include "desktop/conversation/views/AssistantChecklistPanel.h"
#include "desktop/shell/AssistantPanelBinders.h"
#include "desktop/conversation/views/AssistantPanel.h"
#include "desktop/conversation/views/AssistantPanelToolbarButton.h"
#include "desktop/conversation/views/ConversationComposer.h"
#include "desktop/conversation/views/ConversationHeader.h"
#include "desktop/conversation/views/ConversationView.h"
#include "desktop/work/views/WorkPaneBar.h"
#include "desktop/work/views/WorkPlaceView.h"
#include "desktop/projects/FolderChooser.h"
#include "desktop/support/DesktopServices.h"
#include "desktop/terminal/TerminalWorkspaceStore.h"
#include "desktop/terminal/views/TerminalWorkspaceView.h"
#include "desktop/questions/QuestionWorkspace.h"
#include "desktop/questions/views/QuestionQueueView.h"
#include "desktop/today/views/TodayPlaceView.h"
#include "desktop/connection/views/ConnectionView.h"
#include "desktop/connection/views/ConnectionLocalService.h"
#include "desktop/connection/views/PhoneInvitationView.h"
#include "desktop/connection/views/PhoneRestartReminder.h"
#include "desktop/today/views/TodaySheets.h"
#include "desktop/today/views/TodayViewBinder.h"
#include "desktop/conversation/views/MainApprovalStrip.h"
#include "desktop/conversation/views/MainVurezereztorBar.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelorin {

namespace {

// The terminal surface for a shell without a desk, or a desk without a terminal store. It keeps
// the last setActive() value in a dynamic property, where it can be read back with no workspace
// behind it. The other virtual methods stay as the base class has them.
class PlaceholderTerminal : public DeskTerminalSurface {
public:
    explicit PlaceholderTerminal(QWidget* parent) : DeskTerminalSurface(parent)
    {
        setObjectName(QStringLiteral("placeholder.terminal"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // placeholder() adds its prefix to the name, so this child becomes
        // "placeholder.terminal.content" and a lookup by object name does not confuse it with the
        // surface around it.
        layout->addWidget(DesktopScreens::placeholder(QStringLiteral("terminal.content"), QStringLiteral("Terminal"),
                                                          QStringLiteral("terminal"), this));
        // Set from the start so that a reader gets false, not an invalid QVariant, before the
        // first setActive() call.
        setProperty("active", false);
    }
    void setActive(bool active) override { setProperty("active", active); }
};

// The coordinator's one terminal workspace in a desk window, with what its views ask of the
// desktop. Each face of a window holds one; the store moves a pane's emulator view to the one
// that shows it. The workspace view is built when the face first brings the terminal forward and
// kept from then on, so a face that never shows the terminal presents none of its sheets.
class TerminalWorkspaceSurface : public DeskTerminalSurface {
public:
    // The layout starts empty on purpose: setActive() adds the workspace view to it later. Without
    // a layout here, layout() would be null at that point.
    TerminalWorkspaceSurface(TerminalWorkspaceStore& store, QWidget* parent)
        : DeskTerminalSurface(parent), store_(store), announcer_(this)
    {
        setObjectName(QStringLiteral("desktop.terminalLayer"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    // Builds the view on the first true and reuses it afterwards. For the calls false, true,
    // false: the first returns at once with nothing built, the second creates the view and
    // activates it, and the third passes false to that same view, which stays in the layout.
    void setActive(bool active) override
    {
        if (!view_ && !active)
            return;
        if (!view_) {
            view_ = new TerminalWorkspaceView(store_, TerminalViewServices{services_, folders_, announcer_}, this);
            layout()->addWidget(view_);
        }
        view_->setActive(active);
    }
    TerminalWorkspaceStore* workspace() const override { return &store_; }
    // Has no effect until the terminal has been brought forward once, because there is no view to
    // take the keyboard before that.
    void takeKeyboard() override
    {
        if (view_)
            view_->takeKeyboard();
    }

private:
    // Borrowed from the desk coordinator, and shared by the surfaces of several faces. It must
    // outlive this surface, which keeps a bare reference and hands out its address through
    // workspace().
    TerminalWorkspaceStore& store_;
    SystemDesktopServices services_;
    FileDialogFolderChooser folders_;
    AccessibleEventAnnouncer announcer_;
    // Null until the first setActive(true). From then on it is a child widget of this surface, so
    // Qt's parent ownership deletes it.
    TerminalWorkspaceView* view_ = nullptr;
};

// The composer's announcer, kept until the pane goes (after the composer, made before this).
class ConversationAnnouncerHolder : public QObject {
public:
    // Being a child of the pane is what keeps the announcer alive: callers drop their pointer to
    // the holder and pass on a reference to the member.
    ConversationAnnouncerHolder(QWidget* pane) : QObject(pane), announcer(pane) {}
    AccessibleEventAnnouncer announcer;
};

// Today's start-a-session sheet is the desk's launch sheet; a created session it hands over is
// waited for by the window's launch presenter, then Today's own handler runs.
TodaySheets::LaunchSheet todayLaunchSheet(DesktopCoordinator& desk, DeskManagedLaunch::LocalHostID localHostID)
{
    // The returned function is kept by Today and can run long after this call, so the desk is held
    // weakly and checked again each time a sheet is asked for.
    const QPointer<DesktopCoordinator> weak(&desk);
    return [weak, localHostID](std::optional<QUuid> hostID, TodaySheets::Created created,
                               TodaySheets::Close close, QWidget* parent) -> QWidget* {
        if (!weak)
            return nullptr;
        // Looked up when the sheet opens, from the widget it opens over, so the presenter is that
        // window's own. It may be null, and it may also go away before the session is created,
        // hence the QPointer.
        const QPointer<DeskManagedLaunch> launch(DeskManagedLaunch::of(parent));
        // The two steps are checked separately. With no presenter left, Today's handler still
        // runs; with an empty handler, the presenter is still told about the session. The
        // presenter goes first, so it already knows the session when Today's handler runs.
        auto onCreated = [launch, created](const Host& host, const RuntimeIdentity& target) {
            if (launch)
                launch->created(host, target);
            if (created)
                created(host, target);
        };
        return DeskManagedLaunch::makeSheet(*weak, localHostID, hostID, onCreated, std::move(close), parent);
    };
}

// Today's connect-a-phone sheet is the phone invitation screen with a store of its own.
// Its restart reminder offers the start-at-login setting of the app's background service.
TodaySheets::PhoneSheet todayPhoneSheet(DesktopCoordinator& desk, QPointer<DeskShellCoordinator> shell,
                                        ConnectionLocalService* localService)
{
    const QPointer<DesktopCoordinator> weak(&desk);
    return [weak, shell, localService = QPointer<ConnectionLocalService>(localService)](
               TodaySheets::Close close, QWidget* parent) -> QWidget* {
        if (!weak)
            return nullptr;
        PhoneInvitationView::Surroundings around;
        // The login item is read once, as the sheet opens, while the local host ID is passed as a
        // function and asked for afresh on every call, so an ID that becomes known while the sheet
        // is open is still seen.
        around.loginItem = shell ? shell->loginItem() : nullptr;
        around.loginSetting = PhoneRestartReminder::serviceSetting(localService);
        around.localHostID = [shell] { return shell ? shell->localHostID() : std::nullopt; };
        around.dismiss = std::move(close);
        return new PhoneInvitationView(weak.data(), nullptr, std::move(around), parent);
    };
}

} // namespace

// Wraps the window's launch presenter in plain functions, so that the Work place can follow a
// created session without using the presenter's type. Returns nullopt when no presenter is found
// for the widget.
std::optional<WorkCreatedSessionWait> DesktopScreens::createdSessionWait(QWidget* content)
{
    DeskManagedLaunch* launch = DeskManagedLaunch::of(content);
    if (!launch)
        return std::nullopt;
    const QPointer<DeskManagedLaunch> weak(launch);
    WorkCreatedSessionWait wait;
    wait.owner = launch;
    // These three functions may outlive the presenter. Once it is gone, nothing is waiting, there
    // is no pane to show, and stopping does nothing.
    wait.waiting = [weak] { return weak && weak->waitingFor().has_value(); };
    wait.pane = [weak]() -> QWidget* { return weak ? weak->waitingPane() : nullptr; };
    wait.stop = [weak] {
        if (weak)
            weak->stopWaiting();
    };
    return wait;
}

// The prefix goes into both the identifier given to DesktopEmpty and the object name: "today"
// gives "placeholder.today". Callers pass the bare name.
QWidget* DesktopScreens::placeholder(const QString& name, const QString& title, const QString& symbol,
                                         QWidget* parent)
{
    auto* empty = new DesktopEmpty(title, QString(), symbol, false, QStringLiteral("placeholder.") + name, nullptr,
                                   parent);
    empty->setObjectName(QStringLiteral("placeholder.") + name);
    // The message is an empty string, so its label is hidden and takes no room in the layout under
    // the title.
    empty->messageText()->hide();
    return empty;
}

QWidget* DesktopScreens::today(DeskShellCoordinator& coordinator, QWidget* parent)
{
    if (DesktopCoordinator* found = coordinator.desk()) {
        const QPointer<DeskShellCoordinator> cached(&coordinator);
        // Copied into a local so that the lambda captures the pointer itself and not this object,
        // which it would need in order to read the member.
        ConnectionLocalService* const localService = localService_;
        // The place makes its content at once over `found`, whose launch and phone sheets the shell makes.
        const auto dashboard = [cached, localService, found](DeskTodaySite& desk,
                                                             QWidget* place) -> TodayDashboardContent* {
            const auto localHostID = [cached] { return cached ? cached->localHostID() : std::nullopt; };
            return makeDashboardView(desk, place, localHostID,
                                     std::make_unique<TodaySheets>(todayLaunchSheet(*found, localHostID),
                                                                   todayPhoneSheet(*found, cached, localService)));
        };
        return new TodayPlaceView(*found, dashboard, parent);
    }
    return placeholder(QStringLiteral("today"), QStringLiteral("Today"), QStringLiteral("sun.max"), parent);
}

QWidget* DesktopScreens::work(DeskShellCoordinator& coordinator, QWidget* parent)
{
    if (DesktopCoordinator* desk = coordinator.desk()) {
        const QPointer<DeskShellCoordinator> cached(&coordinator);
        // createdSessionWait is handed over as a function because its answer depends on the window
        // that holds the content, which is found from the widget passed at the time of the call.
        return new WorkPlaceView(
            *desk, [cached] { return cached ? cached->localHostID() : std::nullopt; },
            &DesktopScreens::createdSessionWait, parent);
    }
    return placeholder(QStringLiteral("work"), QStringLiteral("Work"), QStringLiteral("square.stack.3d.up"), parent);
}

QWidget* DesktopScreens::settings(DeskShellCoordinator& coordinator, QWidget* parent)
{
    if (DesktopCoordinator* desk = coordinator.desk()) {
        const QPointer<DeskShellCoordinator> cached(&coordinator);
        SettingsPlaceView::Surroundings around;
        around.localHostID = [cached] { return cached ? cached->localHostID() : std::nullopt; };
        around.loginItem = coordinator.loginItem();
        // This and the appearance below are null unless their setters ran before the place was
        // built.
        around.sharedService = localService_;
        // Below the connection content, over the same service.
        around.makeBackgroundServiceView = [](ConnectionLocalService& service, bool fixture, DeskLoginItem* loginItem,
                                              QWidget* into) -> QWidget* {
            return BackgroundServiceSettingsView::make(service, fixture, loginItem, nullptr, into);
        };
        around.appearance = appearance_;
        return new SettingsPlaceView(*desk, std::move(around), parent);
    }
    return placeholder(QStringLiteral("settings"), QStringLiteral("Settings"), QStringLiteral("gearshape"), parent);
}

QWidget* DesktopScreens::workPaneBar(DeskShellCoordinator& coordinator, QWidget* parent)
{
    if (DesktopCoordinator* desk = coordinator.desk()) {
        const QPointer<DeskShellCoordinator> cached(&coordinator);
        return new WorkPaneBar(
            *desk, [cached] { return cached ? cached->localHostID() : std::nullopt; }, parent);
    }
    // Names the selected pane.
    auto* bar = new PelorinText(QString(), PelorinTextRole::captionStrong, PelorinColorRole::textSecondary, parent);
    bar->setObjectName(QStringLiteral("placeholder.workPaneBar"));
    bar->setContentsMargins(16, 8, 16, 8);
    const QPointer<DeskShellCoordinator> weak(&coordinator);
    const auto update = [bar, weak] {
        if (weak)
            bar->setText(rawValue(weak->workPane()));
    };
    // The bar is the connection's context object, so Qt drops the connection when the bar is
    // destroyed and the lambda's plain pointer to it is not used after that.
    QObject::connect(&coordinator, &DeskShellCoordinator::changed, bar, update);
    // The signal reports later changes; without this first call the bar would stay blank until one
    // came.
    update();
    return bar;
}

// Two things must exist for the real workspace: a desk, and a terminal store on it. If either is
// missing, control falls through to the placeholder, so the caller gets a surface in every case.
DeskTerminalSurface* DesktopScreens::terminal(DeskShellCoordinator& coordinator, QWidget* parent)
{
    if (DesktopCoordinator* desk = coordinator.desk()) {
        if (TerminalWorkspaceStore* store = desk->terminalWorkspace())
            return new TerminalWorkspaceSurface(*store, parent);
    }
    return new PlaceholderTerminal(parent);
}

QWidget* DesktopScreens::questionQueue(DeskShellCoordinator& coordinator, QWidget* parent)
{
    // The sheet over the coordinator's one question workspace; it reads the selected computer's
    // questions website each time the sheet is shown.
    if (DesktopCoordinator* found = coordinator.desk()) {
        DesktopCoordinator& desk = *found;
        if (QuestionWorkspace* workspace = desk.questionWorkspace()) {
            // The URL passed here is just the starting value. The function given to
            // followWebDeckURL reads the desk again on each call, so the queue can pick up another
            // computer's address, or nullopt once the desk is gone.
            auto* queue = new QuestionQueueView(*workspace, desk.webDeckURL(), parent);
            queue->followWebDeckURL([weak = QPointer<DesktopCoordinator>(&desk)]() -> std::optional<QUrl> {
                return weak ? weak->webDeckURL() : std::nullopt;
            });
            return queue;
        }
    }
    return placeholder(QStringLiteral("questions"), QStringLiteral("Questions"), QStringLiteral("questionmark.bubble"),
                       parent);
}

// Fills an environment of factories for the parts of the conversation, then gives it to the view.
// Without a desk or a conversation store, a placeholder takes the view's place inside the same
// surrounding panel.
QWidget* DesktopScreens::assistantPanel(DeskShellCoordinator& coordinator, QWidget* parent)
{
    // The conversation with the lead, over the coordinator's one conversation store.
    if (DesktopCoordinator* found = coordinator.desk()) {
        DesktopCoordinator& desk = *found;
        if (LeadConversationStore* store = desk.leadConversation()) {
            ConversationView::Environment environment;
            const QPointer<DesktopCoordinator> weak(&desk);
            environment.placeLoopsRun = [weak] { return weak && weak->placeLoopsRun(); };
            environment.activityReader = [weak]() -> std::optional<LeadConversationStore::ActivityReader> {
                if (!weak)
                    return std::nullopt;
                return weak->leadActivityReader();  // none in fixture mode
            };
            environment.header = [weak](LeadConversationStore& conversation, QWidget* place) -> QWidget* {
                if (!weak)
                    return nullptr;
                auto* header = new ConversationHeader(place);
                // The bound callback runs on a later action in the header, when the desk may be
                // gone, so it checks the pointer again although the factory has just done so.
                bindConversationHeader(*header, conversation, weak->inbox(), [weak](const DeskLocation& location) {
                    if (weak)
                        weak->go(location);
                });
                return header;
            };
            environment.composer = [](LeadConversationStore& conversation, QWidget* place) -> QWidget* {
                // The holder hangs on the parent of `place`, not on `place` itself. Qt deletes
                // children in list order, and `place` joined that parent first, so the composer
                // inside it goes before the announcer that its binder refers to.
                auto* holder = new ConversationAnnouncerHolder(place->parentWidget());
                auto* composer = new ConversationComposer(place);
                composer->setFocusProxy(composer->editor());
                // The keyboard given to the composer (a click on its frame, the view's request) goes
                // to its editor; Tab stops at its controls in reading order.
                composer->setFocusPolicy(composer->editor()->focusPolicy());
                new ConversationComposerBinder(*composer, conversation, holder->announcer);
                return composer;
            };
            environment.paneSlots.checklist = assistantChecklistSlot(coordinator);
            environment.paneSlots.controlBar = [](LeadConversationStore& conversation, QWidget* place) -> QWidget* {
                auto* holder = new ConversationAnnouncerHolder(place);
                // The approval strip is passed as a function, leaving the control bar to make it.
                return makeMainControlBar(conversation, place, holder->announcer, makeMainApprovalStrip);
            };
            // The environment is moved away here, so every slot has to be filled in above this
            // line.
            auto* view = new ConversationView(*store, std::move(environment), parent);
            return assistantPanelAround(coordinator, view, parent);
        }
    }
    auto* pane = placeholder(QStringLiteral("assistant"), QStringLiteral("Assistant"), QStringLiteral("sparkle"),
                             parent);
    // Uses the same wrapper as the real conversation, so a shell without a desk still gets the
    // panel around its content.
    return assistantPanelAround(coordinator, pane, parent);
}

// Works from the shell coordinator alone, so unlike the other screens it needs no desk and has no
// placeholder.
QWidget* DesktopScreens::assistantToolbarButton(DeskShellCoordinator& coordinator, QWidget* parent)
{
    auto* button = new AssistantPanelToolbarButton(parent);
    new AssistantPanelToolbarButtonBinder(*button, coordinator);
    return button;
}

QWidget* DesktopScreens::connection(DeskShellCoordinator& coordinator, QWidget* parent)
{
    if (DesktopCoordinator* desk = coordinator.desk()) {
        const QPointer<DeskShellCoordinator> cached(&coordinator);
        ConnectionView::Parts parts;
        parts.localHostID = [cached] { return cached ? cached->localHostID() : std::nullopt; };
        parts.loginItem = coordinator.loginItem();
        // A factory, so each call gives the caller a new control that it owns. The explicit
        // unique_ptr type makes the lambda return the base class pointer.
        parts.makeScreenControl = [] { return std::unique_ptr<ConnectionScreenControl>(new SettingsScreenControl); };
        return new ConnectionView(*desk, localService_, std::nullopt, std::move(parts), parent);
    }
    return placeholder(QStringLiteral("connection"), QStringLiteral("Computers & connection"),
                       QStringLiteral("desktopcomputer"), parent);
}

} // namespace pelorin
