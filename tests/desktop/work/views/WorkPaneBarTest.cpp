// The pane bar over a real coordinator: its two states, what "New session", "All terminals" and
// "Back to Work" change, and the folder control offered only for this computer's own computer.

#include "desktop/work/views/WorkPaneBar.h"

#include "design/PelorinText.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/projects/AddProjectFolderControl.h"
#include "desktop/projects/FolderChooser.h"
#include "desktop/work/views/WorkListGallery.h"
#include "tests/design/GalleryPictures.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"

#include "client/models/ProjectRegistration.h"

#include <QPointer>
#include <QPushButton>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

// Clicks the bar's buttons over a coordinator built by the harness, then reads back the pane,
// place and sheet the coordinator holds. open() builds that coordinator, puts it at Work and makes
// the bar, which learns this computer's id through a callback reading `local`. A test that changes
// `local` emits changed() afterwards so that the bar looks again. Folder choosers with a fixed
// answer and a connection that records what it registers stand behind the folder control. The
// gallery test uses the coordinator alone and never calls open().
class NoFolder final : public FolderChooser {
public:
    std::optional<QString> chooseFolder(QWidget*) override { return std::nullopt; }
    std::optional<QString> chooseFolderFrom(QWidget*, const QString&, const QString&) override { return std::nullopt; }
};

// The owner's own connection, which registers every folder it is given.
class OwnerFolders final : public ProjectFolderServing {
public:
    // Answers as the owner of alpha, which the added-folder test relies on to have the button
    // offered.
    QCoro::Task<Expected<DeviceAccessReceipt, GatewayFailure>> access() override
    {
        DeviceAccessReceipt receipt;
        receipt.hostId = u"alpha"_s;
        receipt.access = u"owner"_s;
        co_return receipt;
    }
    QCoro::Task<Expected<ProjectRegistrationResult, GatewayFailure>> registerProject(QString path) override
    {
        // Kept in call order with duplicates, so comparing the whole list also catches a folder
        // registered twice.
        registered.push_back(path);
        ProjectRegistrationResult result;
        // Of the project only the path is filled in, so the name "atlas" in the announcement has
        // to come from the end of that path.
        result.project.path = path;
        result.created = true;
        co_return result;
    }
    std::vector<QString> registered;
};

// Gives the same folder whichever way it is asked and ignores the other arguments, so a test does
// not depend on which of the two calls the control makes.
class OneFolder final : public FolderChooser {
public:
    explicit OneFolder(QString folder) : folder_(std::move(folder)) {}
    std::optional<QString> chooseFolder(QWidget*) override { return folder_; }
    std::optional<QString> chooseFolderFrom(QWidget*, const QString&, const QString&) override { return folder_; }

private:
    QString folder_;
};

class WorkPaneBarTest : public CoordinatorHarness {
protected:
    // The bar refers to the coordinator and its callback reads this fixture, so it goes while both
    // still exist; the harness's own members are destroyed only after this body.
    ~WorkPaneBarTest() override
    {
        bar.reset();
        clock.settle();
    }

    // A test that wants other computers saves them before calling this, because the coordinator is
    // built here.
    WorkPaneBar& open()
    {
        DesktopCoordinator& desk = build();
        clock.settle();
        desk.setPlace(DeskPlace::work);
        // The callback reads `local` at each call instead of taking a copy, so a later change to
        // it reaches the bar. It starts empty, and so no folder control stands at first.
        bar = std::make_unique<WorkPaneBar>(desk, [this] { return local; });
        // No gateway is asked who this connection is: the control finds no client.
        bar->setFolderServices(std::make_shared<NoFolder>(), std::make_shared<RecordingAnnouncer>(),
                               [](const Host&) { return std::shared_ptr<ProjectFolderServing>(); });
        bar->resize(900, 48);
        bar->show();
        return *bar;
    }

    // Which state the bar shows: true for the terminals'.
    bool showsTerminalState() const
    {
        // One button decides the answer and the other three widgets are held to it: the caption
        // shows with "Back to Work", the other two buttons only without it. A bar showing a mix of
        // both states fails here, in whichever test asked.
        const bool back = bar->backButton()->isVisibleTo(bar.get());
        EXPECT_EQ(bar->caption()->isVisibleTo(bar.get()), back);
        EXPECT_NE(bar->newSessionButton()->isVisibleTo(bar.get()), back);
        EXPECT_NE(bar->allTerminalsButton()->isVisibleTo(bar.get()), back);
        return back;
    }

    // Setting this tells the bar nothing by itself; the coordinator's changed() has to follow.
    std::optional<QUuid> local;
    std::unique_ptr<WorkPaneBar> bar;
};

TEST_F(WorkPaneBarTest, TheTwoStatesAndTheButtonsBetweenThem)
{
    WorkPaneBar& shown = open();
    DesktopCoordinator& desk = *coordinator;
    EXPECT_FALSE(showsTerminalState());
    EXPECT_EQ(shown.newSessionButton()->objectName(), u"workplace.newSession"_s);
    EXPECT_TRUE(shown.newSessionButton()->isEnabled());
    QPushButton* terminals = shown.allTerminalsButton();
    EXPECT_EQ(terminals->objectName(), u"workplace.allTerminals"_s);
    EXPECT_EQ(terminals->text(), u"All terminals"_s);
    EXPECT_EQ(terminals->toolTip(), u"Shows every terminal on this computer."_s);

    // A sheet is opened first so that finding none after the click shows that the click closed it.
    desk.setDeskSheet(DeskSheet::questions);
    terminals->click();
    EXPECT_EQ(desk.workPane(), DeskWorkPane::terminal);
    EXPECT_FALSE(desk.deskSheet());
    EXPECT_TRUE(showsTerminalState());
    QPushButton* back = shown.backButton();
    EXPECT_EQ(back->objectName(), u"workplace.backToList"_s);
    EXPECT_EQ(back->text(), u"Back to Work"_s);
    EXPECT_EQ(back->toolTip(), u"Shows your projects, sessions and tasks again. Your terminals keep running."_s);
    EXPECT_EQ(shown.caption()->text(), u"Terminals on this computer"_s);

    back->click();
    EXPECT_EQ(desk.workPane(), DeskWorkPane::portfolio);
    EXPECT_EQ(desk.place(), DeskPlace::work);
    EXPECT_FALSE(showsTerminalState());
}

TEST_F(WorkPaneBarTest, NewSessionGoesToWorkAndAsksForTheSheet)
{
    WorkPaneBar& shown = open();
    DesktopCoordinator& desk = *coordinator;
    // open() leaves the desk at Work, so it is moved to Today and given a sheet; otherwise the
    // place and sheet checks below would hold without the click doing anything.
    desk.setPlace(DeskPlace::today);
    desk.setDeskSheet(DeskSheet::questions);
    shown.newSessionButton()->click();
    EXPECT_EQ(desk.workPane(), DeskWorkPane::sessions);
    EXPECT_EQ(desk.place(), DeskPlace::work);
    EXPECT_FALSE(desk.deskSheet());
    EXPECT_TRUE(desk.newSessionRequested());
}

TEST_F(WorkPaneBarTest, WithoutAPairedComputerTheTerminalsStayInFront)
{
    // Has to come before open(), which builds the coordinator from the saved computers.
    saveHosts({});
    WorkPaneBar& shown = open();
    DesktopCoordinator& desk = *coordinator;
    // Nobody has chosen the terminals here: having no computer is enough to put the bar in this
    // state.
    EXPECT_TRUE(showsTerminalState());
    EXPECT_FALSE(shown.newSessionButton()->isEnabled());
    // "Back to Work" changes the pane, but without a computer the bar stays so.
    shown.backButton()->click();
    EXPECT_EQ(desk.workPane(), DeskWorkPane::portfolio);
    EXPECT_TRUE(showsTerminalState());
    // Pressed anyway, "New session" asks for nothing.
    shown.newSessionButton()->click();
    // Qt's click() does nothing on a disabled button, so the press ends at the widget and no
    // request is made.
    EXPECT_FALSE(desk.newSessionRequested());
}

TEST_F(WorkPaneBarTest, TheFolderControlIsForThisComputersOwnComputerOnly)
{
    WorkPaneBar& shown = open();
    struct Case {
        const char* name;
        std::optional<QUuid> local;
        std::optional<QUuid> shownFor;
    };
    // A well-formed id that belongs to none of the paired computers, which must read the same as
    // not knowing the id at all.
    const QUuid unpaired = QUuid::fromString(u"cccccccc-0000-4000-8000-000000000003"_s);
    const std::vector<Case> cases{
        {"unknown", std::nullopt, std::nullopt},
        {"the first computer", alpha.id, alpha.id},
        {"another computer", beta.id, beta.id},
        {"not paired", unpaired, std::nullopt},
    };
    // A control that was deleted reads as null here, so an address handed out again cannot pass
    // for the old control.
    QPointer<AddProjectFolderControl> before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        local = c.local;
        emit coordinator->changed();
        EXPECT_EQ(shown.folderHostID(), c.shownFor);
        EXPECT_EQ(shown.folderControl() != nullptr, c.shownFor.has_value());
        // `before` is set only if the previous case left a control, so of the four cases only
        // "another computer" compares: alpha's control came just before it, and beta must not be
        // given the same one.
        if (shown.folderControl() && before) {
            EXPECT_NE(shown.folderControl(), before.data()) << "a new computer, a fresh control";
        }
        before = shown.folderControl();
    }
    // The same computer again keeps its control; with the terminals in front it is not shown.
    local = alpha.id;
    emit coordinator->changed();
    AddProjectFolderControl* kept = shown.folderControl();
    emit coordinator->changed();
    EXPECT_EQ(shown.folderControl(), kept);
    coordinator->showTerminal();
    // `kept` is used after the switch, so the control has to be hidden by it and not deleted.
    EXPECT_FALSE(kept->isVisibleTo(&shown));
}

// The list's, the band's and the bar's pictures, dark and light, none blank.
// PELORIN_WORK_GALLERY_OUT names a folder to keep them in, for people to look at.
TEST_F(WorkPaneBarTest, EveryPictureOfTheListBandAndBarShowsSomething)
{
    DesktopCoordinator& desk = build();
    clock.settle();
    const QStringList names =
        drawGalleryPictures(gallery::workListGallery(clock, desk), "PELORIN_WORK_GALLERY_OUT");
    // A sample of the names, with a dark and a light picture for each of the list, the band and
    // the bar; one that is renamed or no longer drawn is reported by its name.
    for (const char* expected :
         {"WorkListView.groups.dark.png", "WorkListView.groups.light.png", "WorkListView.empty.dark.png",
          "WorkListView.unreadComputers.light.png", "WorkNoticeBand.noticesOpen.dark.png",
          "WorkNoticeBand.unconfirmedChange.light.png", "WorkPaneBar.work.dark.png", "WorkPaneBar.terminals.light.png"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected;
    clock.settle();
}

TEST_F(WorkPaneBarTest, AnAddedFolderReadsEverythingAgain)
{
    WorkPaneBar& shown = open();
    clock.settle();
    auto owner = std::make_shared<OwnerFolders>();
    auto announcer = std::make_shared<RecordingAnnouncer>();
    const QString folder = storageRoot.filePath(u"atlas"_s);
    // Replaces the services open() set, while `local` is still empty and no control stands, so the
    // control made below starts out with these.
    shown.setFolderServices(std::make_shared<OneFolder>(folder), announcer,
                            [owner](const Host&) -> std::shared_ptr<ProjectFolderServing> { return owner; });
    local = alpha.id;
    emit coordinator->changed();
    // Who the connection belongs to is answered asynchronously; the clock is settled so that the
    // answer is in before the button is looked for.
    clock.settle();
    ASSERT_TRUE(shown.folderControl());
    ASSERT_TRUE(shown.folderControl()->button());
    EXPECT_TRUE(shown.folderControl()->button()->isVisibleTo(&shown)) << "offered on the owner's own connection";

    // Reads are journaled under either of two names, so both are added up. The count is taken
    // after settling, which keeps the reads made while the desk and the control were set up out of
    // the comparison.
    const int before = static_cast<int>(journal->of(u"sessions"_s).size() + journal->of(u"sessions+agents"_s).size());
    // One click runs the whole path: the chooser gives the folder, the owner's connection
    // registers it, the announcer is told, and the desk reads again.
    shown.folderControl()->button()->click();
    clock.settle();
    EXPECT_EQ(owner->registered, std::vector<QString>{folder});
    EXPECT_THAT(announcer->announced(), testing::Contains(u"Added atlas as a project."_s));
    const int after = static_cast<int>(journal->of(u"sessions"_s).size() + journal->of(u"sessions+agents"_s).size());
    // Only growth is asked for, so the test does not depend on how many reads one refresh takes.
    EXPECT_GT(after, before) << "the desk read its computers again";
}

} // namespace
} // namespace pelorin::test
