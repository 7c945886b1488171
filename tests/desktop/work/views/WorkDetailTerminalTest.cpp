// The detail pane's terminals over a real terminal workspace store (tmux on a private socket):
// which folder each kind of item lists, and that a newer model keeps the list on screen.

#include "desktop/work/views/WorkDetailView.h"

#include "client/core/Codec.h"
#include "client/store/HostStore.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/work/views/WorkTerminalTab.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/desktop/coordinator/RecordingStores.h"
#include "tests/desktop/terminal/store/TerminalSessionsFixture.h"
#include "tests/desktop/work/views/WorkCoordinatorSessions.h"
#include "tests/desktop/work/views/WorkDetailFixture.h"

#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;

// Shows a real detail view over the real terminal store and the coordinator. The view holds
// references to both, so it is made last and taken down first.
class WorkDetailTerminalTest : public test::WorkCoordinatorSessionsTest {
protected:
    void SetUp() override
    {
        WorkCoordinatorSessionsTest::SetUp();
        // A skip in the base's SetUp only leaves that function, so it has to be asked about here
        // before anything is built on the store.
        if (IsSkipped())
            return;
        // Alpha is paired because the sample's project, session and terminal belong to it or are
        // seen from it.
        startCoordinator(sample.alpha);
        ready();
        view = std::make_unique<WorkDetailView>(*coordinator, nullptr, store.get(), nullptr);
        view->resize(720, 640);
        view->show();
    }

    void TearDown() override
    {
        // The view goes before the coordinator it refers to, with its posted events and late
        // deletions run in between. This also runs after a skipped SetUp, when both pointers are
        // still null and resetting them does nothing.
        view.reset();
        flush();
        coordinator.reset();
        clock.settle();
        WorkCoordinatorSessionsTest::TearDown();
    }

    static void flush()
    {
        QCoreApplication::sendPostedEvents();
        // The plain call above does not reliably deliver deletions asked for with deleteLater, so
        // they are sent by name. Without this a replaced widget would still be a child of the
        // view, and findChild could return it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void show(WorkPlaceModel model, WorkItemID item, WorkDetailTab tab)
    {
        view->setModel(test::shared(std::move(model)));
        view->setSelection({std::move(item), tab});
        flush();
    }

    WorkTerminalTab* terminals() const { return view->findChild<WorkTerminalTab*>(); }

    test::WorkDetailSample sample;
    std::unique_ptr<WorkDetailView> view;
};

TEST_F(WorkDetailTerminalTest, EachKindListsItsFolderOnThisComputer)
{
    WorkPlaceModel model = sample.model();
    model.localHostID = sample.alpha.id;
    Project folder;
    folder.slug = u"atlas"_s;
    folder.name = u"Atlas"_s;
    // Differs from the session's /srv/atlas on purpose of the check: a project must list the
    // folder this computer holds it in, not one named by a session.
    folder.path = u"/srv/atlas-here"_s;
    model.localProjects.emplace(u"atlas"_s, folder);

    // The folder comes from a different place for each kind: the local project's path, the session
    // row's project path, and the terminal's working directory. Only the terminal item narrows the
    // list to a single terminal.
    struct Case {
        const char* name;
        WorkItemID item;
        QString title;
        QString folder;
        std::optional<QUuid> only;
    } cases[] = {
        {"project", WorkItemID::project(sample.projectKey()), u"Atlas"_s, u"/srv/atlas-here"_s, std::nullopt},
        {"session of this computer", WorkItemID::session(sample.session().id()), u"Parser work"_s, u"/srv/atlas"_s,
         std::nullopt},
        {"terminal", WorkItemID::terminal(sample.terminalID), u"atlas shell"_s, u"/srv/atlas"_s, sample.terminalID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(model, c.item, WorkDetailTab::terminal);
        WorkTerminalTab* tab = terminals();
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->title(), c.title);
        EXPECT_EQ(tab->folder(), c.folder);
        EXPECT_EQ(tab->only(), c.only);

        // The place draws again: the same list stays on screen.
        WorkPlaceModel later = model;
        // Only the time differs, by five seconds. Comparing the pointers below shows that the tab
        // was kept and not built again.
        later.now = later.now.addSecs(5);
        view->setModel(test::shared(later));
        flush();
        EXPECT_EQ(terminals(), tab);
    }

    // The same session seen from another computer: no list, a note.
    model.localHostID = sample.beta.id;
    // The session's computer is still Alpha, but the desk now runs on Beta, so its folder is not
    // one this computer can list.
    show(model, WorkItemID::session(sample.session().id()), WorkDetailTab::terminal);
    EXPECT_EQ(terminals(), nullptr);
}

TEST_F(WorkDetailTerminalTest, TerminalProgressOffersToShowIt)
{
    // On the progress tab a terminal is offered through a button; the button must carry the record
    // of the selected terminal.
    show(sample.model(), WorkItemID::terminal(sample.terminalID), WorkDetailTab::progress);
    auto* button = view->findChild<WorkTerminalShowButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->record().id, sample.terminalID);
}

} // namespace
} // namespace pelorin
