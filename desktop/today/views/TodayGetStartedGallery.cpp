/*
 * Makes the gallery's five pictures of the get-started card out of fixed values. Each entry holds
 * a closure that builds a new card on every call, from a progress and a set of facts; the three
 * control builders of that card share one set of actions. The callbacks among those actions do
 * nothing, and the folder service, chooser and announcer behind them are function-level statics,
 * so they stay alive for as long as any picture's controls refer to them.
 */
#include "desktop/today/views/TodayGetStartedGallery.h"

#include "design/RecordingAnnouncer.h"
#include "desktop/projects/FolderChooser.h"
#include "desktop/today/views/DashboardGetStartedCard.h"
#include "desktop/today/views/TodayGetStartedControls.h"

namespace pelorin::gallery {
namespace {

using namespace Qt::StringLiterals;
using DashboardGetStarted::Progress;
using DashboardGetStarted::Status;
using DashboardGetStarted::Step;
namespace Controls = TodayGetStartedControls;

constexpr int getStartedWidth = 640;

const Host getStartedComputer{QUuid::fromString(u"{6b1e6a52-3333-4c3e-9a55-0000000000c1}"_s), u"Studio"_s,
                           u"https://127.0.0.1:7443"_s};

// This computer's own gateway, answering at once that the owner is connected.
class GetStartedOwnerFolders : public ProjectFolderServing {
public:
    QCoro::Task<Expected<DeviceAccessReceipt, GatewayFailure>> access() override
    {
        co_return DeviceAccessReceipt{u"host"_s, u"owner"_s, std::nullopt};
    }
    QCoro::Task<Expected<ProjectRegistrationResult, GatewayFailure>> registerProject(QString) override
    {
        // Reports a registration that went through, whatever folder is passed in.
        co_return ProjectRegistrationResult{{}, true};
    }
};

class GetStartedNoFolder : public FolderChooser {
public:
    // Answers as if the owner had closed the chooser without picking a folder, and opens no
    // dialog.
    std::optional<QString> chooseFolder(QWidget*) override { return std::nullopt; }
};

Controls::Actions getStartedActions()
{
    // Live for the whole run: the pictures' controls hold on to them.
    static GetStartedNoFolder chooser;
    static RecordingAnnouncer announcer;
    static const auto folders = std::make_shared<GetStartedOwnerFolders>();
    Controls::Actions actions;
    actions.openConnectionSettings = [] {};
    actions.startSession = [] {};
    actions.connectPhone = [] {};
    actions.folderAdded = [] {};
    // `folders` is static, so the lambda needs no capture; every host gets the same shared
    // service.
    actions.projectFolderAPI = [](const Host&) -> std::shared_ptr<ProjectFolderServing> { return folders; };
    actions.chooser = &chooser;
    actions.announcer = &announcer;
    return actions;
}

QWidget* getStartedPicture(Progress progress, Controls::Facts facts)
{
    const Controls::Actions actions = getStartedActions();
    // The card has no parent here, so whoever calls the closure takes ownership of it.
    return new DashboardGetStartedCard(progress,
                                       {Controls::builder(Step::addFolder, facts, actions),
                                        Controls::builder(Step::startSession, facts, actions),
                                        Controls::builder(Step::connectPhone, facts, actions)});
}

} // namespace

std::vector<GalleryEntry> todayGetStartedGallery()
{
    const Progress open{Status::todo, Status::todo, Status::todo};
    // The values follow the field order of Facts: localHost, selectedHostReal, connecting,
    // fixture. `connecting` below thus differs from `setUp` in its third field alone.
    const Controls::Facts notSetUp{std::nullopt, false, false, false};
    const Controls::Facts setUp{getStartedComputer, true, false, false};
    const Controls::Facts connecting{getStartedComputer, true, true, false};
    // The closures capture by copy because they are returned in the entries and run after this
    // function's locals are gone.
    return {{u"DashboardGetStarted"_s,
             {{u"notSetUp"_s, [=] { return getStartedPicture(open, notSetUp); }, getStartedWidth},
              {u"thisComputer"_s, [=] { return getStartedPicture(open, setUp); }, getStartedWidth},
              {u"oneDone"_s, [=] { return getStartedPicture({Status::done, Status::todo, Status::unknown}, setUp); },
               getStartedWidth},
              {u"twoDone"_s, [=] { return getStartedPicture({Status::done, Status::done, Status::todo}, setUp); },
               getStartedWidth},
              {u"connecting"_s,
               [=] { return getStartedPicture({Status::done, Status::done, Status::todo}, connecting); },
               getStartedWidth}}}};
}

} // namespace pelorin::gallery
