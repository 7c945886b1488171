#include "desktop/gallery/ShellGallery.h"

#include "client/core/async/VirtualClock.h"
#include "design/ColorScheme.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/shell/DeskScreens.h"
#include "desktop/shell/DesktopScreens.h"
#include "desktop/shell/DeskShellCoordinator.h"
#include "desktop/shell/DeskSheetView.h"
#include "desktop/shell/DeskSidebarState.h"
#include "desktop/shell/DeskSidebarView.h"
#include "desktop/shell/DesktopRootView.h"
#include "desktop/shell/DesktopStartupView.h"
#include "desktop/conversation/views/ConversationPaneGallery.h"
#include "desktop/projects/AddProjectFolderControl.h"
#include "desktop/projects/FolderChooser.h"
#include "desktop/support/DesktopServices.h"
#include "desktop/support/SupportAddressRow.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QVBoxLayout>

#include <set>

namespace pelorin::gallery {

namespace {

using namespace std::chrono_literals;

// The address is derived from the name in lower case, so "Studio" gets a host part starting with
// "studio". The id must be well-formed UUID text: QUuid::fromString gives a null id for anything
// else, and two hosts with null ids could not be told apart.
Host computer(const char* id, const char* name)
{
    return Host{QUuid::fromString(QLatin1StringView(id)), QString::fromLatin1(name),
                QStringLiteral("https://%1.example").arg(QString::fromLatin1(name).toLower())};
}

// The two computers need different ids, since answering_ and localHost_ pick a computer by id
// alone.
const Host studio = computer("aaaaaaaa-0000-4000-8000-000000000001", "Studio");
const Host laptop = computer("bbbbbbbb-0000-4000-8000-000000000002", "Travel+Laptop");

// A coordinator that holds still: whatever the picture wants it to hold.
class StillCoordinator : public DeskShellCoordinator {
public:
    // Left at these defaults, the desk is on Today with no paired computer, no sheet and no
    // notice. A picture sets only the fields in which it differs.
    DeskPlace place_ = DeskPlace::today;
    DeskWorkPane workPane_ = DeskWorkPane::portfolio;
    std::optional<DeskSheet> sheet_;
    std::vector<Host> paired_;
    // While this is empty, isConnected is false for every computer, whatever answering_ holds.
    std::optional<time_point> lastUpdated_;
    std::set<QUuid> answering_;
    std::optional<QUuid> localHost_;
    int confirmed_ = 0;
    std::optional<QString> persistenceError_;
    std::optional<QString> handoffNotice_;

    DeskPlace place() const override { return place_; }
    DeskWorkPane workPane() const override { return workPane_; }
    DeskSettingsPane settingsPane() const override { return DeskSettingsPane::connection; }
    std::optional<DeskSheet> deskSheet() const override { return sheet_; }
    bool newSessionRequested() const override { return false; }
    // The setters and actions below do nothing, so a view that calls them while being drawn cannot
    // change what the picture shows.
    void setNewSessionRequested(bool) override {}
    void go(const DeskLocation&) override {}
    void show(const DeskSection&) override {}
    void setSection(const QString&) override {}
    std::vector<Host> pairedHosts() const override { return paired_; }
    std::optional<time_point> lastUpdated() const override { return lastUpdated_; }
    double connectionFreshness() const override { return 30; }
    // The time passed in is ignored, so a connection does not age. With lastUpdated_ set and
    // answering_ holding only studio's id, studio is connected and laptop is not; with
    // lastUpdated_ empty, neither is.
    bool isConnected(const Host& host, time_point) const override
    {
        return lastUpdated_ && answering_.contains(host.id);
    }
    std::optional<QUuid> localHostID() const override { return localHost_; }
    int confirmedDecisionCount() const override { return confirmed_; }
    std::optional<QString> runtimePersistenceError() const override { return persistenceError_; }
    std::optional<QString> handoffNotice() const override { return handoffNotice_; }
    void setHandoffNotice(std::optional<QString>) override {}
    std::optional<QUrl> webDeckURL() const override { return std::nullopt; }
    bool refreshing() const override { return false; }
    void refreshEverything() override {}
    void attachWindow(const QUuid&) override {}
    void detachWindow(const QUuid&) override {}
    void setWindowVisible(const QUuid&, bool) override {}
    void receiveHandoff(const DesktopHandoffRoute&) override {}
    void restoreLocalConnection() override {}
    void flushPersistenceBeforeTermination() override {}
};

// Reports success for opening an address or a folder without doing either, so callers follow their
// success path and no other program starts.
class NoDesktop : public DesktopServices {
public:
    bool openUrl(const QUrl&) override { return true; }
    bool showFolder(const QString&) override { return true; }
    void copyText(const QString&) override {}
    void showMessage(QWidget*, const QString&, const QString&) override {}
};

// Returns a path at once in place of a dialog, so a simulated click on Add does not wait for a
// person.
class FixedFolder : public FolderChooser {
public:
    std::optional<QString> chooseFolder(QWidget*) override { return QStringLiteral("/home/owner/code/atlas"); }
};

// Answers at once, or (for a registration that should stay outstanding) after an hour of
// virtual time that never passes.
class StillProjectFolders : public ProjectFolderServing {
public:
    // The clock is kept by reference and must outlive this object and any registration still
    // waiting on it. An empty access makes the access check fail; failure and outstanding affect
    // only registerProject.
    StillProjectFolders(VirtualClock& clock, std::optional<DeviceAccessReceipt> access,
                        std::optional<GatewayFailure> failure, bool outstanding)
        : clock_(clock), access_(std::move(access)), failure_(std::move(failure)), outstanding_(outstanding)
    {
    }

    QCoro::Task<Expected<DeviceAccessReceipt, GatewayFailure>> access() override
    {
        // No receipt stands for a gateway that cannot be reached: the caller gets a failure
        // carrying just the text "offline".
        if (!access_)
            co_return Unexpected(GatewayFailure{std::nullopt, {}, QStringLiteral("offline")});
        co_return *access_;
    }

    QCoro::Task<Expected<ProjectRegistrationResult, GatewayFailure>> registerProject(QString) override
    {
        // Tested before the failure, so an outstanding registration shows neither success nor
        // failure until the hour has passed.
        if (outstanding_) {
            // Nothing else holds this token, so the sleep cannot be cancelled and ends only when
            // the virtual clock moves on by an hour.
            const CancellationToken never;
            const Slept slept = co_await clock_.wall().sleepFor(1h, never);
            // How the sleep ended makes no difference here; the cast marks the result as dropped
            // on purpose.
            static_cast<void>(slept);
        }
        if (failure_)
            co_return Unexpected(*failure_);
        co_return ProjectRegistrationResult{{}, true};
    }

private:
    VirtualClock& clock_;
    std::optional<DeviceAccessReceipt> access_;
    std::optional<GatewayFailure> failure_;
    bool outstanding_;
};

// The assistant column shows the conversation pane over a sample conversation.
class GalleryScreens : public DesktopScreens {
public:
    // The sample pane replaces only the inside of the column; assistantPanelAround still builds
    // what surrounds it from the coordinator, so that part follows the picture's fields.
    QWidget* assistantPanel(DeskShellCoordinator& coordinator, QWidget* parent) override
    {
        return assistantPanelAround(coordinator, sampleConversationPane(SampleConversationScene::messages, parent),
                                    parent);
    }
};

// What the pictures have in common. The clock belongs to the caller and the other members are
// owned here, so an instance must outlive every widget built from it.
struct Shared {
    VirtualClock& clock;
    GalleryScreens screens;
    NoDesktop services;
    RecordingAnnouncer announcer;
    FixedFolder chooser;

    // The announcer is passed by address, which is a further reason why the Shared object must
    // stay where it is.
    DeskShellContext context() { return DeskShellContext{screens, services, clock.wall(), &announcer}; }
};

// The coordinator goes with the picture, after everything that watches it.
QWidget* stage(StillCoordinator* coordinator, QWidget* content, QSize size)
{
    // The frame has no parent, so whoever receives the picture owns it, and deleting the frame
    // deletes everything inside.
    auto* frame = new QWidget;
    frame->setFixedSize(size);
    auto* layout = new QVBoxLayout(frame);
    // Without margins the content fills the whole fixed size, so a 1100 by 640 picture gives the
    // view exactly that space.
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(frame);
    layout->addWidget(content);
    // Must come after the content has joined the frame. Qt deletes children in the order they were
    // added, so the view goes first and can still reach the coordinator while it is being
    // destroyed.
    coordinator->setParent(frame);
    return frame;
}

// The fields are set before the view is built, so the view's first reading of the coordinator
// already finds them. The coordinator is on the heap because the view works from it for as long as
// the picture exists.
QWidget* rootPicture(Shared& shared, const std::function<void(StillCoordinator&)>& set, QSize size = {1100, 640})
{
    auto* coordinator = new StillCoordinator;
    set(*coordinator);
    auto* view = new DesktopRootView(*coordinator, shared.context());
    return stage(coordinator, view, size);
}

// Turns a start-up state into a screen and shows it directly; no coordinator is involved. Only the
// height is fixed here.
QWidget* startupPicture(Shared& shared, const DesktopStartupState& state)
{
    auto* view = new DesktopStartupView(shared.services, shared.announcer);
    view->setState(DesktopStartupScreen::make(state));
    view->setFixedHeight(720);
    return view;
}

QWidget* sidebarPicture(Shared& shared, const std::function<void(StillCoordinator&)>& set)
{
    // A local is enough here, unlike in rootPicture: the view receives the state computed from the
    // coordinator, not the coordinator itself.
    StillCoordinator coordinator;
    set(coordinator);
    auto* view = new DeskSidebarView;
    view->setState(DeskSidebarState::make(coordinator, shared.clock.wall().now()));
    view->setFixedHeight(360);
    return view;
}

// Access and failure choose what the control meets. An empty access fails the access check, while
// a failure or an outstanding registration shows only once something is added, which is why those
// pictures also need clickAdd.
QWidget* folderPicture(Shared& shared, bool isLocal, std::optional<DeviceAccessReceipt> access,
                       std::optional<GatewayFailure> failure = std::nullopt, bool outstanding = false)
{
    auto gateway = std::make_shared<StillProjectFolders>(shared.clock, std::move(access), std::move(failure),
                                                         outstanding);
    AddProjectFolderControl::Inputs inputs;
    inputs.host = studio;
    inputs.isLocal = isLocal;
    // The closure shares ownership of the gateway, so it lives as long as the control keeps the
    // function. Each call returns the same gateway, whichever host is asked for.
    inputs.api = [gateway](const Host&) { return gateway; };
    inputs.idPrefix = QStringLiteral("addProjectFolder");
    return new AddProjectFolderControl(std::move(inputs), shared.chooser, shared.announcer);
}

// A receipt with the owner role and no device attached, in contrast to phone().
DeviceAccessReceipt owner()
{
    return DeviceAccessReceipt{QStringLiteral("h"), QStringLiteral("owner"), std::nullopt};
}

// A receipt with the device role that also names the paired device, for the picture in which the
// connection is not the owner's.
DeviceAccessReceipt phone()
{
    return DeviceAccessReceipt{QStringLiteral("h"), QStringLiteral("device"),
                               PairedDevice{QStringLiteral("d"), QStringLiteral("Phone"), QStringLiteral("2024-01-01"),
                                            std::nullopt}};
}

// A screen built before it joined the picture's surface took its colours from no scheme at all;
// telling every widget the scheme (as a change of appearance does) restyles them all.
void restyle(QWidget* content)
{
    // findChildren searches all levels but leaves out the widget it is called on, so the content
    // is added by hand. The list holds plain pointers taken beforehand, so handling the event must
    // not delete a widget that is still to come.
    QList<QWidget*> widgets = content->findChildren<QWidget*>();
    widgets.prepend(content);
    for (QWidget* widget : widgets) {
        // Each widget gets a fresh event, so none sees the accepted flag left by the one before.
        // sendEvent delivers before it returns and does not take ownership, so the event can live
        // on the stack.
        QEvent changed(colorSchemeChangeEvent());
        QCoreApplication::sendEvent(widget, &changed);
    }
}

// Works only when the content is the control itself; for any other widget the cast gives null and
// nothing happens.
void clickAdd(QWidget* content)
{
    if (auto* control = qobject_cast<AddProjectFolderControl*>(content))
        control->chooseAndAdd();
}

} // namespace

std::vector<GalleryEntry> shellGallery(VirtualClock& clock)
{
    // Lives for the whole run: the pictures hold on to it.
    static Shared* shared = new Shared{clock, {}, {}, {}, {}};
    // The static is set on the first call only, so the clock of that call stays in use for the
    // whole run and must live that long.
    Shared& s = *shared;
    // Read once and captured by value, so pictures built later still use this moment as their last
    // update.
    const auto now = clock.wall().now();

    std::vector<GalleryEntry> entries;
    entries.push_back({QStringLiteral("StartupScreen"),
                       {{QStringLiteral("opening"), [&s] { return startupPicture(s, DesktopStartupState::preparing()); }, 760},
                        {QStringLiteral("anotherCopy"),
                         [&s] {
                             return startupPicture(s, DesktopStartupState::blocked(DesktopStartupIssue::anotherCopy));
                         },
                         760},
                        {QStringLiteral("storageConflict"),
                         [&s] {
                             return startupPicture(
                                 s, DesktopStartupState::blocked(DesktopStartupIssue::storageConflict));
                         },
                         760},
                        {QStringLiteral("storageUnavailable"),
                         [&s] {
                             return startupPicture(
                                 s, DesktopStartupState::blocked(DesktopStartupIssue::storageUnavailable));
                         },
                         760}}});

    // In the first picture lastUpdated_ stays empty, so neither computer counts as connected. In
    // the second studio answers and laptop does not, which shows both conditions in one list.
    entries.push_back(
        {QStringLiteral("Sidebar"),
         {{QStringLiteral("connecting"),
           [&s] { return sidebarPicture(s, [](StillCoordinator& c) { c.paired_ = {studio, laptop}; }); }, 220},
          {QStringLiteral("connected"),
           [&s, now] {
               return sidebarPicture(s, [now](StillCoordinator& c) {
                   c.paired_ = {studio, laptop};
                   c.lastUpdated_ = now;
                   c.answering_ = {studio.id};
                   c.confirmed_ = 3;
                   c.place_ = DeskPlace::work;
               });
           },
           220}}});

    // These pictures leave paired_ empty, which is what makes the root view show its landing for a
    // desk without computers.
    entries.push_back(
        {QStringLiteral("UnpairedLanding"),
         {{QStringLiteral("setup"), [&s] { return rootPicture(s, [](StillCoordinator&) {}); }, 1100},
          {QStringLiteral("terminal"),
           [&s] { return rootPicture(s, [](StillCoordinator& c) { c.place_ = DeskPlace::work; }); }, 1100},
          {QStringLiteral("handoffNotice"),
           [&s] {
               return rootPicture(s, [](StillCoordinator& c) {
                   c.handoffNotice_ = QStringLiteral("Your phone was looking at a different computer.");
               });
           },
           1100}}});

    entries.push_back(
        {QStringLiteral("DeskWindow"),
         {{QStringLiteral("today"),
           [&s, now] {
               return rootPicture(s, [now](StillCoordinator& c) {
                   c.paired_ = {studio, laptop};
                   c.lastUpdated_ = now;
                   c.answering_ = {studio.id, laptop.id};
               });
           },
           1100},
          {QStringLiteral("notices"),
           [&s, now] {
               return rootPicture(s, [now](StillCoordinator& c) {
                   c.paired_ = {studio, laptop};
                   c.lastUpdated_ = now;
                   // Only laptop answers, while studio is marked as this computer, so the window
                   // has an unreachable local computer and a failed save to report together.
                   c.answering_ = {laptop.id};
                   c.localHost_ = studio.id;
                   c.persistenceError_ = QStringLiteral("runtime.json could not be written");
                   c.place_ = DeskPlace::work;
               });
           },
           1100},
          {QStringLiteral("terminalInFront"),
           [&s] {
               return rootPicture(s, [](StillCoordinator& c) {
                   c.paired_ = {studio};
                   c.place_ = DeskPlace::work;
                   c.workPane_ = DeskWorkPane::terminal;
               });
           },
           1100},
          {QStringLiteral("assistantPanel"),
           [&s] {
               // The sheet field alone asks for the assistant; the width of the frame decides
               // whether it appears as a column.
               return rootPicture(s, [](StillCoordinator& c) {
                   c.paired_ = {studio};
                   c.sheet_ = DeskSheet::assistant;
               }, {1400, 760});  // wide enough for the column; narrower shows the sheet
           },
           1400, deliverSampleLayouts},
          {QStringLiteral("handoffNotice"),
           [&s] {
               return rootPicture(s, [](StillCoordinator& c) {
                   c.paired_ = {studio};
                   c.handoffNotice_ = QStringLiteral("This changed since you looked on your phone.");
               });
           },
           1100}}});

    entries.push_back({QStringLiteral("QuestionsSheet"),
                       {{QStringLiteral("questions"),
                         [&s] {
                             StillCoordinator coordinator;
                             auto* sheet = new DeskSheetView(s.screens.questionQueue(coordinator, nullptr));
                             // Drawn at the smallest size the sheet allows, where crowded content
                             // would show first.
                             sheet->setFixedSize(DeskSheetView::minimumSheetSize);
                             return static_cast<QWidget*>(sheet);
                         },
                         700}}});

    entries.push_back({QStringLiteral("SupportAddressRow"),
                       {{QStringLiteral("row"), [&s] { return new SupportAddressRow(s.services, s.announcer); }}}});

    // The first four pictures differ only in whether the computer is local and in what the access
    // check returns. The last two start an add through clickAdd: one registration stays waiting,
    // the other is refused.
    entries.push_back(
        {QStringLiteral("AddProjectFolder"),
         {{QStringLiteral("remote"), [&s] { return folderPicture(s, false, std::nullopt); }},
          {QStringLiteral("unavailable"), [&s] { return folderPicture(s, true, std::nullopt); }},
          {QStringLiteral("deviceConnection"), [&s] { return folderPicture(s, true, phone()); }},
          {QStringLiteral("allowed"), [&s] { return folderPicture(s, true, owner()); }},
          {QStringLiteral("adding"), [&s] { return folderPicture(s, true, owner(), std::nullopt, true); }, 440,
           clickAdd},
          {QStringLiteral("failed"),
           [&s] {
               // Outstanding keeps its default of false, so registerProject returns this failure
               // without waiting. The body is JSON with a message inside, as a gateway's reply
               // would be.
               return folderPicture(s, true, owner(),
                                    GatewayFailure{409, QStringLiteral(R"({"message": "Folders under /tmp cannot be projects."})"),
                                                   QStringLiteral("refused")});
           },
           440, clickAdd}}});

    // Both loops need references, since the prepare step is replaced in place.
    for (GalleryEntry& entry : entries) {
        for (GalleryState& state : entry.states) {
            // The old step is copied into the closure before the new one is assigned over it, so
            // the wrapper calls the original and not itself.
            state.prepare = [then = state.prepare](QWidget* content) {
                // Comes first, so that clickAdd or a layout delivery acts on widgets that already
                // have the scheme's colours.
                restyle(content);
                // A state without a step of its own holds an empty function, and calling that
                // would throw.
                if (then)
                    then(content);
            };
        }
    }
    return entries;
}

} // namespace pelorin::gallery
