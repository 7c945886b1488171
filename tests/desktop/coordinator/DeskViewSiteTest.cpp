// A view's site of the desk over a real coordinator: what it reads while the desk lives, nothing
// once the desk is gone, and the desk's changes only while both the desk and the view live.
#include "desktop/coordinator/DeskViewSite.h"

#include "tests/desktop/coordinator/CoordinatorHarness.h"

#include <gmock/gmock.h>

#include <functional>
#include <memory>

namespace pelorin::test {
namespace desk_view_site {

class DeskViewSiteTest : public CoordinatorHarness {};

TEST_F(DeskViewSiteTest, APointerReadsTheDeskWhileItLivesAndNothingOnceItIsGone)
{
    DesktopCoordinator& desk = build();
    // A site pointer can be made from a reference or from an address; the two here cover both
    // forms.
    const DeskSitePointer<DeskRoutingSite> routing(desk);
    const DeskSitePointer<DeskWorkSite> work(&desk);
    ASSERT_TRUE(routing);
    ASSERT_TRUE(work);
    EXPECT_EQ(routing->pairedHosts(), (std::vector<Host>{alpha, beta}));
    EXPECT_EQ(&work->inventory(), &desk.inventory());

    // Destroys the desk without telling the pointers, which must turn null by themselves. The
    // `desk` reference dangles from here on, so only the pointers may be used.
    coordinator.reset();
    EXPECT_FALSE(routing);
    EXPECT_EQ(routing.get(), nullptr);
    EXPECT_FALSE(work);
    EXPECT_EQ(work.get(), nullptr);
}

TEST_F(DeskViewSiteTest, APointerMadeFromNoneStaysEmpty)
{
    build();
    // The cast gives the null a type, so this tests a pointer made from a null site, apart from
    // the default-made one below.
    const DeskSitePointer<DeskSettingsSite> none(static_cast<DeskSettingsSite*>(nullptr));
    const DeskSitePointer<DeskSettingsSite> unset;
    EXPECT_FALSE(none);
    EXPECT_FALSE(unset);
    EXPECT_EQ(none.get(), nullptr);
}

// Every place's site ends with the one coordinator that answers it.
TEST_F(DeskViewSiteTest, EverySiteEndsWithTheCoordinator)
{
    DesktopCoordinator& desk = build();
    struct Case {
        const char* site;
        // Goes through one particular site base of the coordinator, so each row asks deskObject by
        // its own route.
        std::function<DeskViewSite&(DesktopCoordinator&)> of;
    };
    const std::vector<Case> cases{
        {"settings", [](DesktopCoordinator& d) -> DeskViewSite& { return static_cast<DeskSettingsSite&>(d); }},
        {"connection", [](DesktopCoordinator& d) -> DeskViewSite& { return static_cast<DeskConnectionSite&>(d); }},
        {"routing", [](DesktopCoordinator& d) -> DeskViewSite& { return static_cast<DeskRoutingSite&>(d); }},
        {"work", [](DesktopCoordinator& d) -> DeskViewSite& { return static_cast<DeskWorkSite&>(d); }},
        {"today", [](DesktopCoordinator& d) -> DeskViewSite& { return static_cast<DeskTodaySite&>(d); }},
        {"launch", [](DesktopCoordinator& d) -> DeskViewSite& { return static_cast<DeskManagedLaunchSite&>(d); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        // Compares addresses: each site must name the coordinator itself as its object, because
        // the end of that object is what empties a site pointer.
        EXPECT_EQ(&c.of(desk).deskObject(), static_cast<QObject*>(&desk));
    }
}

TEST_F(DeskViewSiteTest, ChangesReachAViewOnlyWhileItAndTheDeskLive)
{
    DesktopCoordinator& desk = build();
    auto view = std::make_unique<QObject>();
    int heard = 0;
    // The view is the context of the connection, so its destruction ends the callback. `heard` is
    // captured by reference and must outlive the view and the desk.
    static_cast<DeskRoutingSite&>(desk).followChanges(view.get(), [&heard] { ++heard; });

    emit desk.changed();
    emit desk.changed();
    // Two signals give two calls without the event loop running: changes are neither merged nor
    // put off.
    EXPECT_EQ(heard, 2);

    view.reset();
    emit desk.changed();
    EXPECT_EQ(heard, 2);

    auto later = std::make_unique<QObject>();
    static_cast<DeskWorkSite&>(desk).followChanges(later.get(), [&heard] { ++heard; });
    // This time the desk goes while the view stays. The count must hold at 2, so tearing the
    // coordinator down may not reach the view as a change.
    coordinator.reset();
    EXPECT_EQ(heard, 2);
}

} // namespace desk_view_site
} // namespace pelorin::test
