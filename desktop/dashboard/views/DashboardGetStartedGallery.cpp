#include "desktop/dashboard/views/DashboardGetStartedGallery.h"

#include "design/RecordingAnnouncer.h"
#include "desktop/dashboard/views/DashboardGetStartedCard.h"
#include "desktop/dashboard/views/DashboardGetStartedControls.h"
#include "desktop/projects/FolderChooser.h"

namespace pelorin::gallery {
namespace {

using namespace Qt::StringLiterals;
using DashboardGetStarted::Progress;
using DashboardGetStarted::Status;
using DashboardGetStarted::Step;
namespace Controls = DashboardGetStartedControls;

constexpr int cardWidth = 640;

// The id is a fixed literal, so the computer is the same in every run.
const Host galleryComputer{QUuid::fromString(u"{6b1e6a52-3333-4c3e-9a55-0000000000c1}"_s), u"Studio"_s,
                           u"https://127.0.0.1:7443"_s};

// This computer's own gateway, answering at once that the owner is connected.
class OwnerProjectFolders : public ProjectFolderServing {
public:
    QCoro::Task<Expected<DeviceAccessReceipt, GatewayFailure>> access() override
    {
        // The owner role comes with no device, one of the receipt shapes the desk accepts.
        co_return DeviceAccessReceipt{u"host"_s, u"owner"_s, std::nullopt};
    }
    QCoro::Task<Expected<ProjectRegistrationResult, GatewayFailure>> registerProject(QString) override
    {
        // The argument is ignored and nothing is registered; the task finishes without suspending.
        co_return ProjectRegistrationResult{{}, true};
    }
};

class NoFolder : public FolderChooser {
public:
    // No choice is the only answer, so the parent widget is never used.
    std::optional<QString> chooseFolder(QWidget*) override { return std::nullopt; }
};

Controls::Actions galleryActions()
{
    // Live for the whole run: the pictures' controls hold on to them.
    static NoFolder chooser;
    static RecordingAnnouncer announcer;
    // Static storage lets the projectFolderAPI lambda below use this without a capture; each call
    // returns another reference to the same object, whichever computer is asked about.
    static const auto folders = std::make_shared<OwnerProjectFolders>();
    Controls::Actions actions;
    actions.openConnectionSettings = [] {};
    actions.startSession = [] {};
    actions.connectPhone = [] {};
    actions.folderAdded = [] {};
    actions.projectFolderAPI = [](const Host&) -> std::shared_ptr<ProjectFolderServing> { return folders; };
    actions.chooser = &chooser;
    actions.announcer = &announcer;
    return actions;
}

QWidget* cardPicture(Progress progress, Controls::Facts facts)
{
    const Controls::Actions actions = galleryActions();
    // No parent is passed here, so whoever asks for the picture takes over the widget.
    return new DashboardGetStartedCard(progress,
                                       {Controls::builder(Step::addFolder, facts, actions),
                                        Controls::builder(Step::startSession, facts, actions),
                                        Controls::builder(Step::connectPhone, facts, actions)});
}

} // namespace

std::vector<GalleryEntry> dashboardGetStartedGallery()
{
    const Progress open{Status::todo, Status::todo, Status::todo};
    const Controls::Facts notSetUp{std::nullopt, false, false, false};
    const Controls::Facts setUp{galleryComputer, true, false, false};
    const Controls::Facts connecting{galleryComputer, true, true, false};
    // The lambdas capture by value because they run after this function has returned, when its
    // locals are gone. Each run builds a new card. Only oneDone shows an unknown status, and
    // connecting differs from twoDone in its facts alone.
    return {{u"DashboardGetStarted"_s,
             {{u"notSetUp"_s, [=] { return cardPicture(open, notSetUp); }, cardWidth},
              {u"thisComputer"_s, [=] { return cardPicture(open, setUp); }, cardWidth},
              {u"oneDone"_s, [=] { return cardPicture({Status::done, Status::todo, Status::unknown}, setUp); },
               cardWidth},
              {u"twoDone"_s, [=] { return cardPicture({Status::done, Status::done, Status::todo}, setUp); }, cardWidth},
              {u"connecting"_s,
               [=] { return cardPicture({Status::done, Status::done, Status::todo}, connecting); }, cardWidth}}}};
}

} // namespace pelorin::gallery
