// The recent-work section over a coordinator on recording stores: what it draws from a reading and
// the coordinator's sessions, where its buttons take the desk, and the evidence sheet of a session.
// PELORIN_MACHINES_GALLERY_OUT names a folder to keep the pictures in, for people to look at.

#include "desktop/machines/views/DashboardRecentWorkSection.h"

#include "design/PelorinDisclosure.h"
#include "design/PelorinText.h"
#include "desktop/coordinator/DeskNavigation.h"
#include "desktop/conversation/views/WorkProvenanceSheet.h"
#include "desktop/machines/views/DashboardRecentWorkGallery.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"
#include "tests/design/GalleryPictures.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pelorin {

namespace dashboard_recent_work_section_test {

namespace {

using namespace Qt::StringLiterals;
using Row = DashboardOverview::Work::Row;

// Every stamp below is worked out from this fixed instant, and it is also handed to the section as
// the current time, so the ages in the text hold whenever the tests are run.
const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);

// Tests set the sessions on the harness's inventory, build a section over its coordinator, and
// find the drawn parts by object name. A renamed widget therefore fails here even when it looks
// the same on screen.
class DashboardRecentWorkSectionTest : public test::CoordinatorHarness {
protected:
    DashboardRecentWorkSectionTest() { build(); }

    // This runs before the harness is torn down, so deletions a test left pending are carried out
    // while the coordinator is still there.
    ~DashboardRecentWorkSectionTest() override { settle(); }

    // Deferred redraws and deletions happen on a later turn of the loop.
    static void settle()
    {
        // The order matters. A redraw delivered by the first call may leave old widgets to
        // deleteLater, and the second call then removes them. DeferredDelete is asked for by type
        // because Qt holds such events back from a plain sendPostedEvents() made outside an event
        // loop.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The alias goes into both the runtime identity and the title, so "s1" is drawn as "Work s1".
    // The tests call this again with the same arguments just to learn an id. The id does not
    // depend on the state, which the keyboard test relies on.
    UnifiedSession session(const char* alias, const char* state, const Host& host, const char* project = "site")
    {
        RuntimeSession record;
        record.identity = {u"gw"_s, u"ravlin-lead"_s, QString::fromUtf8(alias), u"g1"_s};
        record.metadata = JSONValue(JSONValue::Object{{"processState", "running"},
                                                      {"state", state},
                                                      {"title", u"Work "_s + QString::fromUtf8(alias)},
                                                      {"project", project}});
        // The record keeps milliseconds since the epoch while lastUpdated below is a QDateTime.
        // Both must name the same instant, 60'000 ms or 60 s before now.
        record.updatedAt = double(now.toMSecsSinceEpoch() - 60'000);
        record.active = true;
        UnifiedSession made;
        made.host = host;
        made.aliases = {QString::fromUtf8(alias)};
        made.runtimeRecords = {record};
        made.lastUpdated = now.addSecs(-60);
        return made;
    }

    // The reading is always of host alpha, so a session on beta belongs to another computer. The
    // overview is stamped 10 s before now, and empty rows leave the coordinator's sessions as the
    // only work to draw.
    DashboardStore::Snapshot reading(std::vector<Row> rows)
    {
        DashboardStore::Snapshot snapshot;
        snapshot.host = alpha;
        DashboardOverview overview;
        overview.generatedAt = double(now.toMSecsSinceEpoch() - 10'000);
        overview.work = DashboardOverview::Work{u"available"_s, std::nullopt, std::move(rows)};
        snapshot.overview = overview;
        return snapshot;
    }

    // The id ends up in the row's object name, as "dashboard.work.r1" for "r1". Passing nullopt
    // for project or task makes a run whose matching part of the row should be missing altogether.
    // The execution host is named apart from the reading's own host.
    static Row run(const char* id, std::optional<QString> project, std::optional<QString> task)
    {
        return Row{QString::fromUtf8(id), u"native-run"_s, std::move(project), std::move(task), u"running"_s,
                   double(now.toMSecsSinceEpoch() - 120'000), Row::ExecutionHost{u"c1"_s, 1, u"Build box"_s}, true};
    }

    // Without a projectId the section covers the whole computer, and with one it keeps to that
    // project. The section has no parent widget, so the returned pointer is its only owner and it
    // goes at the end of the test.
    std::unique_ptr<DashboardRecentWorkSection> section(std::vector<Row> rows, std::optional<QString> projectId = {})
    {
        auto made = std::make_unique<DashboardRecentWorkSection>(*coordinator, reading(std::move(rows)), now,
                                                                 std::move(projectId));
        made->resize(560, 600);
        made->show();
        return made;
    }

    // The search goes through all descendants and needs both the name and the type W to match. It
    // gives null when nothing fits, which is how the tests check that a part was not drawn.
    template <class W = QWidget>
    static W* child(const QWidget& root, const QString& name)
    {
        return root.findChild<W*>(name);
    }

    // A missing label gives "(none)", so the comparison fails with a readable text instead of
    // reading through a null pointer.
    static QString textOf(const QWidget& root, const QString& name)
    {
        const auto* label = root.findChild<PelorinText*>(name);
        return label ? label->text() : u"(none)"_s;
    }
};

TEST_F(DashboardRecentWorkSectionTest, DrawsTheRunsAndTheComputersSessions)
{
    factory->inventory->sessions = {session("s1", "running", alpha), session("s2", "waiting", beta)};
    // r1 has both optional parts and r2 has neither, so one drawing shows each part present and
    // absent.
    const auto shown = section({run("r1", u"site"_s, u"t-9"_s), run("r2", std::nullopt, std::nullopt)});

    EXPECT_EQ(textOf(*shown, u"dashboard.recentWork.title"_s), u"Recent work"_s);
    EXPECT_EQ(textOf(*shown, u"dashboard.recentWork.subtitle"_s), u"What this computer has been doing lately"_s);
    const QWidget* first = child(*shown, u"dashboard.work.r1"_s);
    const QWidget* second = child(*shown, u"dashboard.work.r2"_s);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(textOf(*first, u"dashboard.recentWork.runTitle"_s), u"Agent session"_s);
    EXPECT_EQ(textOf(*first, u"dashboard.recentWork.phase"_s), u"Running"_s);
    EXPECT_EQ(textOf(*first, u"dashboard.recentWork.project"_s), u"Project: site"_s);
    // This is the name of the run's execution host, not of alpha, the host the reading came from.
    EXPECT_EQ(textOf(*first, u"dashboard.recentWork.computer"_s), u"Computer: Build box"_s);
    // The run was last updated 120'000 ms before now, which is 120 s or 2 minutes.
    EXPECT_EQ(textOf(*first, u"dashboard.recentWork.lastUpdated"_s), u"Last updated: 2m ago"_s);
    EXPECT_NE(child<QPushButton>(*first, u"dashboard.recentWork.viewProjectTasks"_s), nullptr);
    auto* details = child<PelorinDisclosure>(*first, u"dashboard.recentWork.technicalDetails"_s);
    ASSERT_NE(details, nullptr);
    // The details start closed, yet the task reference inside can already be found by name below.
    EXPECT_FALSE(details->isOpen());
    EXPECT_EQ(details->title(), u"Technical details"_s);
    EXPECT_EQ(textOf(*first, u"dashboard.recentWork.taskReference"_s), u"Task reference t-9"_s);
    // r2 has no task, so there is no empty disclosure either, and without a project its project
    // line is gone too.
    EXPECT_EQ(child(*second, u"dashboard.recentWork.technicalDetails"_s), nullptr);
    EXPECT_EQ(child(*second, u"dashboard.recentWork.project"_s), nullptr);
    EXPECT_EQ(child(*shown, u"dashboard.recentWork.empty"_s), nullptr);

    // Only this computer's session; another arriving in the coordinator is drawn on the next turn.
    EXPECT_NE(child(*shown, u"dashboard.work.evidence."_s + session("s1", "running", alpha).id()), nullptr);
    EXPECT_EQ(child(*shown, u"dashboard.work.evidence."_s + session("s2", "waiting", beta).id()), nullptr);
    // The session is kept in a variable because its id is needed after the redraw to name the new
    // button.
    const UnifiedSession arriving = session("s3", "waiting", alpha);
    factory->inventory->sessions.push_back(arriving);
    factory->inventory->announce();
    settle();
    auto* basis = child<QPushButton>(*shown, u"dashboard.work.evidence."_s + arriving.id());
    ASSERT_NE(basis, nullptr);
    EXPECT_EQ(basis->text(), u"What this is based on"_s);
    // The visible text is the same on each of these links, so the accessible name carries the
    // session's title to tell them apart for a screen reader.
    EXPECT_EQ(basis->accessibleName(), u"What Work s3 is based on"_s);
}

// Runs and sessions reach the section by different ways, the reading and the coordinator, so both
// lists get one entry of project "site" and one of "docs" to show that the project limits each of
// them.
TEST_F(DashboardRecentWorkSectionTest, AProjectsSectionNamesTheComputerAndLeavesOutOtherProjects)
{
    factory->inventory->sessions = {session("s1", "running", alpha, "site"), session("s2", "running", alpha, "docs")};
    const auto shown = section({run("r1", u"site"_s, std::nullopt), run("r2", u"docs"_s, std::nullopt)}, u"site"_s);

    EXPECT_EQ(textOf(*shown, u"dashboard.recentWork.subtitle"_s),
              u"What this project has been doing lately on Alpha"_s);
    ASSERT_NE(child(*shown, u"dashboard.work.r1"_s), nullptr);
    EXPECT_EQ(child(*shown, u"dashboard.work.r2"_s), nullptr);
    // The search starts at the section, so this covers every row: r1 has a project, but a section
    // that is about that project does not repeat it.
    EXPECT_EQ(child(*shown, u"dashboard.recentWork.project"_s), nullptr);
    EXPECT_NE(child(*shown, u"dashboard.work.evidence."_s + session("s1", "running", alpha).id()), nullptr);
    EXPECT_EQ(child(*shown, u"dashboard.work.evidence."_s + session("s2", "running", alpha).id()), nullptr);
}

TEST_F(DashboardRecentWorkSectionTest, ButtonsMoveTheDesk)
{
    const auto shown = section({run("r1", u"site"_s, std::nullopt)});
    // The desk starts in a place, pane and sheet that all differ from where the second button
    // leads, so a value that failed to move would be seen.
    coordinator->setPlace(DeskPlace::settings);
    coordinator->setWorkPane(DeskWorkPane::sessions);
    coordinator->setDeskSheet(DeskSheet::questions);

    // The conversation opens over the place the owner is in.
    child<QPushButton>(*shown, u"dashboard.recentWork.openConversation"_s)->click();
    EXPECT_EQ(coordinator->place(), DeskPlace::settings);
    EXPECT_EQ(coordinator->workPane(), DeskWorkPane::sessions);
    EXPECT_EQ(coordinator->deskSheet(), DeskSheet::assistant);
    // Redraws caused by the first click are finished here, and the next button is looked up afresh
    // instead of through a pointer that a redraw may have made stale.
    settle();

    child<QPushButton>(*shown, u"dashboard.recentWork.viewProjectTasks"_s)->click();
    EXPECT_EQ(coordinator->place(), DeskPlace::work);
    EXPECT_EQ(coordinator->workPane(), DeskWorkPane::portfolio);
    // Going to the project's tasks also closes the assistant sheet the first button opened, which
    // would otherwise cover the portfolio.
    EXPECT_EQ(coordinator->deskSheet(), std::nullopt);
}

TEST_F(DashboardRecentWorkSectionTest, TheEvidenceSheetOpensFromARowAndOutlivesARedraw)
{
    const UnifiedSession watched = session("s1", "waiting", alpha);
    factory->inventory->sessions = {watched};
    // The window outlives each section made in it, as the pane does in the application, so one
    // section can be replaced by another beneath an open sheet.
    QWidget window;
    window.resize(640, 600);
    auto* column = new QVBoxLayout(&window);
    // The factory is what the pane calls for each drawing. Both sections come from this one
    // function, so what survives between them is not held by a section.
    const auto make = DashboardRecentWorkSection::factory(*coordinator);
    QWidget* first = make(reading({}), now, QString(), &window);
    column->addWidget(first);
    window.show();
    auto* section = qobject_cast<DashboardRecentWorkSection*>(first);
    ASSERT_NE(section, nullptr);
    EXPECT_FALSE(section->inspected());

    child<QPushButton>(*section, u"dashboard.work.evidence."_s + watched.id())->click();
    ASSERT_TRUE(section->inspected());
    EXPECT_EQ(section->inspected()->id, watched.id());
    // The pointer is kept to prove after the redraw that the very same sheet is open, not a new
    // one with equal content.
    WorkProvenanceSheet* sheet = section->evidenceSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->title()->text(), u"Work s1"_s);
    EXPECT_EQ(sheet->window()->windowModality(), Qt::WindowModal);

    // The pane draws a new section in place of the old one: the sheet stays, and so does its subject.
    delete first;
    settle();
    QWidget* second = make(reading({}), now, QString(), &window);
    column->addWidget(second);
    auto* redrawn = qobject_cast<DashboardRecentWorkSection*>(second);
    // A section made afresh finds the open sheet and its subject again, though nothing about
    // either was passed to it.
    ASSERT_EQ(redrawn->evidenceSheet(), sheet);
    ASSERT_TRUE(redrawn->inspected());
    EXPECT_EQ(redrawn->inspected()->id, watched.id());

    // Done closes it.
    sheet->done()->click();
    settle();
    EXPECT_FALSE(redrawn->inspected());
    EXPECT_EQ(redrawn->evidenceSheet(), nullptr);

    // Escape closes it too.
    child<QPushButton>(*redrawn, u"dashboard.work.evidence."_s + watched.id())->click();
    ASSERT_NE(redrawn->evidenceSheet(), nullptr);
    // The key goes to the sheet's own window, not to the window beneath, because that is where the
    // keyboard is while the sheet is up.
    QTest::keyClick(redrawn->evidenceSheet()->window(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(redrawn->inspected());
    EXPECT_EQ(redrawn->evidenceSheet(), nullptr);
}

// The sessions change while the keyboard is on a row's "What this is based on": the section draws
// its rows afresh, and the keyboard stays with that row's link as it is now, or, where the row
// went, with the section; never with the control that follows the section in the window.
TEST_F(DashboardRecentWorkSectionTest, TheLinkThatHoldsTheKeyboardHoldsItWhenTheRowsAreDrawnAfresh)
{
    const UnifiedSession first = session("s1", "waiting", alpha);
    const UnifiedSession second = session("s2", "running", alpha);
    // Each case begins with the first session alone and gives the sessions that follow, with the
    // object name of the widget that should then hold the keyboard. A changed state keeps the
    // session's id, so the link to look for has the same name. When the session is gone, the
    // section itself takes over.
    const struct {
        const char* name;
        std::vector<UnifiedSession> after;
        QString holder;
    } rows[] = {
        {"another session came", {first, second}, u"dashboard.work.evidence."_s + first.id()},
        {"the session's state changed", {session("s1", "running", alpha)}, u"dashboard.work.evidence."_s + first.id()},
        {"the session went", {second}, u"dashboard.recentWork"_s},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        factory->inventory->sessions = {first};
        QWidget window;
        window.resize(640, 700);
        auto* column = new QVBoxLayout(&window);
        auto* section = new DashboardRecentWorkSection(*coordinator, reading({}), now, std::nullopt, &window);
        column->addWidget(section);
        // This button is the trap. When a focused widget is hidden or deleted, Qt may hand the
        // focus to the next one in the tab order, and here that would be this button.
        auto* after = new QPushButton(u"After"_s, &window);
        after->setObjectName(u"after"_s);
        column->addWidget(after);
        window.show();
        // QApplication::focusWidget() reports a widget only while its window is active, so the
        // focus checks mean nothing before this.
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        auto* link = child<QPushButton>(*section, u"dashboard.work.evidence."_s + first.id());
        ASSERT_NE(link, nullptr);
        link->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), link);

        factory->inventory->sessions = row.after;
        emit coordinator->changed();
        // Deletions in the first round may post further events, such as focus changes. The second
        // round delivers those before the focus is read.
        settle();
        settle();
        ASSERT_NE(QApplication::focusWidget(), nullptr) << "nothing holds the keyboard";
        EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), row.holder.toStdString());
    }
}

TEST_F(DashboardRecentWorkSectionTest, EveryGalleryPictureShowsSomething)
{
    // The sample sessions must be in the inventory before the gallery is built over the
    // coordinator, which supplies the session rows.
    factory->inventory->sessions = gallery::dashboardRecentWorkSampleSessions();
    const QStringList names =
        test::drawGalleryPictures(gallery::dashboardRecentWorkGallery(*coordinator), "PELORIN_MACHINES_GALLERY_OUT");
    // Two states in two schemes make four names, such as DashboardRecentWork.rows.dark.png.
    // Further pictures in the gallery do not fail the test.
    for (const char* state : {"rows", "empty"}) {
        for (const char* scheme : {"dark", "light"}) {
            const QString name = u"DashboardRecentWork.%1.%2.png"_s.arg(QLatin1String(state), QLatin1String(scheme));
            EXPECT_TRUE(names.contains(name)) << name.toStdString();
        }
    }
}

} // namespace

} // namespace dashboard_recent_work_section_test

} // namespace pelorin
