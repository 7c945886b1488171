/*
 * Drives the machine sections over a computer that answers from memory and checks when they read,
 * what they draw and what a change of computer clears. Tests of the fixture call `build()` first,
 * then make frames with `frame()` and show them, since showing starts the reading. Frames and
 * `readElsewhere()` share the coordinator's dashboard store, so a reading made by one is seen by
 * the others. `computer->made` holds the host of each reader made for a frame, and its size serves
 * as the count of reads. Time passes as the test advances the clock, which makes exact ages
 * possible.
 */
#include "desktop/machines/views/DashboardMachineSections.h"

#include "design/PelorinChip.h"
#include "design/PelorinDisclosure.h"
#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "desktop/machines/views/AddComputerView.h"
#include "desktop/machines/views/UsageComputersSection.h"
#include "desktop/machines/views/DashboardMachineSectionsGallery.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"
#include "tests/design/GalleryPictures.h"

#include <QDialog>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Part = DashboardMachineSections::Part;

// A coordinator whose two saved computers have their tokens, and a computer that answers every
// reader from memory.
class MachineSectionsTest : public test::CoordinatorHarness {
protected:
    // Called by the tests and not by `SetUp`, because one test builds a coordinator several times
    // with different options. It hides the harness's function of the same name, hence the
    // qualified call inside. Both tokens are stored before the coordinator exists, and alpha is
    // the selected computer at the end.
    void build(bool fixture = false)
    {
        saveToken(alpha, u"token-a"_s);
        saveToken(beta, u"token-b"_s);
        DesktopCoordinator::Options o = options();
        o.fixture = fixture;
        test::CoordinatorHarness::build(std::move(o));
        coordinator->hosts().select(alpha);
        clock.settle();
        computer->clock = &clock.continuous();
        computer->reading = gallery::machineSampleReading(upper(alpha), clock.wall().now());
    }

    // Storing is asynchronous: the operation is started, and settling the clock lets it finish
    // before anything relies on the token.
    void saveToken(const Host& host, const QString& token)
    {
        test::started(secrets->set(token, HostStore::tokenAccount(host.id)));
        clock.settle();
    }

    static QString upper(const Host& host) { return host.id.toString(QUuid::WithoutBraces).toUpper(); }

    DashboardStore& store() { return coordinator->dashboard(); }

    // Returns a frame that has not been shown, so nothing is read until the test shows it or asks
    // for a read. With `withAPI` false the options carry no factory for readers, which the fixture
    // cases need. The fixed size gives every test the same layout.
    std::unique_ptr<DashboardMachineSections> frame(bool withAPI = true, std::vector<Part> parts = {Part::accounts,
                                                                                                    Part::spend})
    {
        DashboardMachineSections::Options o;
        if (withAPI)
            o.makeAPI = gallery::machineSampleAPI(computer);
        auto made = std::make_unique<DashboardMachineSections>(*coordinator, std::move(parts), store(), std::move(o));
        made->resize(720, 900);
        return made;
    }

    // Another screen's reading of the selected computer under its binding now.
    void readElsewhere()
    {
        const Host host = coordinator->hosts().selectedHost();
        // A copy of the computer answers here, so this read is not added to `computer->made`,
        // which goes on counting the reads of the frames alone.
        auto other = std::make_shared<gallery::MachineSampleComputer>(*computer);
        const std::shared_ptr<const DashboardServing> api = gallery::machineSampleAPI(other)(host, u"token-a"_s);
        // Built in the same way as the frame's own binding. The store's reading then counts as one
        // of the selected computer, and a frame can use it instead of reading again.
        const QString binding = DashboardMachineSections::bindingID(coordinator->hosts().selectedHostId(),
                                                                    coordinator->hosts().connectionRevision());
        test::started(store().load(host, binding, api, 20s, [] { return true; }));
        clock.settle();
    }

    // Finds a widget by name and returns it just when it is not hidden within the window of
    // `root`. Null therefore means absent or hidden, which lets a test use one call for both.
    // Widgets may be replaced when the sections are drawn again, so look them up after each
    // drawing instead of keeping the pointer.
    template <class W = QWidget>
    static W* named(const QWidget& root, const QString& name)
    {
        auto* found = root.findChild<W*>(name);
        return found && found->isVisibleTo(root.window()) ? found : nullptr;
    }

    std::shared_ptr<gallery::MachineSampleComputer> computer = std::make_shared<gallery::MachineSampleComputer>();
};

// Covers no selection, an id made of digits and an id with letters. The last shows the upper case:
// "aaaaaaaa…0f" with revision 41 becomes "AAAAAAAA…0F:41".
TEST(DashboardMachineSectionsBinding, IsTheSelectedIdInUpperCaseAndTheRevision)
{
    struct Case {
        std::optional<QUuid> selected;
        qint64 revision;
        QString binding;
    } const cases[] = {
        {std::nullopt, 0, u"none:0"_s},
        {QUuid(u"00000000-0000-0000-0000-000000000001"_s), 2, u"00000000-0000-0000-0000-000000000001:2"_s},
        {QUuid(u"aaaaaaaa-0000-4000-8000-00000000000f"_s), 41, u"AAAAAAAA-0000-4000-8000-00000000000F:41"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DashboardMachineSections::bindingID(c.selected, c.revision), c.binding) << c.binding.toStdString();
}

// Checks come at 60, 120 and 180 s after showing, and each one looks at the age of the shared
// reading. At 60 s the reading from 10 s is 50 s old and is replaced. At 120 s the one from 71 s
// is 49 s old and is kept. At 180 s it is 109 s old, so the third read follows.
TEST_F(MachineSectionsTest, ReadsAtOnceThenChecksEveryMinuteAndReadsAReadingFiftySecondsOld)
{
    build();
    auto shown = frame();
    shown->show();
    clock.settle();
    ASSERT_EQ(computer->made.size(), 1u) << "read at once";
    EXPECT_EQ(computer->made.front(), alpha);
    ASSERT_TRUE(store().snapshot());
    // The reading is stored under the frame's own binding, which ties it to the selected computer
    // and its connection revision.
    EXPECT_EQ(store().snapshot()->binding, shown->bindingID());
    EXPECT_TRUE(shown->keepsFresh());
    EXPECT_NE(named(*shown, u"dashboard.account.5:codex9:acct-work"_s), nullptr);

    // Another screen reads 10 s later: at the next check its reading is exactly 50 s old.
    clock.advance(10s);
    readElsewhere();
    // 59 s after showing: no check is due yet, so the count must not have moved.
    clock.advance(49s);
    EXPECT_EQ(computer->made.size(), 1u);
    clock.advance(1s);
    EXPECT_EQ(computer->made.size(), 2u) << "50 s old is read again";

    // Read again 11 s after that check: at the next one its reading is 49 s old, and is kept.
    clock.advance(11s);
    readElsewhere();
    clock.advance(49s);
    EXPECT_EQ(computer->made.size(), 2u);
    clock.advance(60s);
    EXPECT_EQ(computer->made.size(), 3u) << "the check after that reads";
}

// A window that is attached but not visible stops the loops of the places. The test separates the
// frame's own reading, which then rests, from a read that the owner asks for, which still works.
TEST_F(MachineSectionsTest, NothingReadsByItselfWhileThePlacesAreStopped)
{
    build();
    const QUuid window = QUuid::createUuid();
    coordinator->attachWindow(window);
    coordinator->setWindowVisible(window, false);
    ASSERT_FALSE(coordinator->placeLoopsRun());
    auto shown = frame();
    shown->show();
    clock.settle();
    clock.advance(300s);
    EXPECT_TRUE(computer->made.empty());
    EXPECT_FALSE(shown->keepsFresh());
    // Without a reading the frame shows its information line instead of staying blank.
    ASSERT_NE(named(*shown, u"dashboard.machines.info"_s), nullptr);

    // The owner's own read still reads, once.
    shown->startRefresh();
    clock.settle();
    EXPECT_EQ(computer->made.size(), 1u);
    // One read by hand does not start the regular checks again: five more minutes pass without
    // another.
    clock.advance(300s);
    EXPECT_EQ(computer->made.size(), 1u);

    // The reading is 300 s old by now, well over the 50 s limit, so it is replaced without waiting
    // a minute for the next check.
    coordinator->setWindowVisible(window, true);
    clock.settle();
    EXPECT_EQ(computer->made.size(), 2u) << "the places run again: a reading that old is read at once";
}

// Fills the state with a bit of everything, first selects the same computer again and then another
// one. The sheet, the edited computer, the message and the request identifiers belong to one
// binding and go with it. The mark of a running check and the open advanced group stay.
TEST_F(MachineSectionsTest, ANewBindingClosesTheSheetForgetsTheIdsAndReadsTheNewComputer)
{
    build();
    auto shown = frame();
    shown->show();
    clock.settle();
    ASSERT_EQ(computer->made.size(), 1u);

    shown->presentSheet(std::nullopt);
    ASSERT_NE(shown->sheet(), nullptr) << "a sheet with the form for a computer with a token";
    DashboardMachineSectionsState& state = shown->state();
    ComputeHost editing;
    editing.id = u"6d1e3f7a-0b2c-4d5e-8f90-a1b2c3d4e5f6"_s;
    state.editingComputer = editing;
    state.verifyingComputer = editing.id;
    state.verificationMessage = u"SSH identity checked for Lab."_s;
    state.advancedComputersExpanded = true;
    // `take` gives out an identifier and remembers it for this computer. The value is kept here so
    // that the test can tell the same identifier from a newly made one.
    const QUuid kept = state.verificationRequests.take(editing.id);
    state.measurementRequests.take(editing.id);
    shown->stateChanged();

    // The same binding keeps everything.
    coordinator->hosts().select(alpha);
    clock.settle();
    EXPECT_TRUE(shown->state().addingComputer);
    EXPECT_EQ(shown->state().verificationRequests.pending(editing.id), kept);

    coordinator->hosts().select(beta);
    clock.settle();
    EXPECT_FALSE(shown->state().addingComputer);
    EXPECT_EQ(shown->sheetDialog(), nullptr);
    EXPECT_FALSE(shown->state().editingComputer);
    EXPECT_FALSE(shown->state().verificationMessage);
    // Identifiers made for the old computer's registry must not be sent to the new one, so both
    // collections have to be empty.
    EXPECT_TRUE(shown->state().verificationRequests.isEmpty());
    EXPECT_TRUE(shown->state().measurementRequests.isEmpty());
    EXPECT_EQ(shown->state().verifyingComputer, editing.id) << "a run under way keeps its state";
    EXPECT_TRUE(shown->state().advancedComputersExpanded);
    ASSERT_EQ(computer->made.size(), 2u) << "the new computer is read at once";
    EXPECT_EQ(computer->made.back(), beta);
}

// The sheet is closed through the view and not through its dialog. The frame has to clear its flag
// and drop the dialog, and since nothing was saved, the count of reads stays at the first one.
TEST_F(MachineSectionsTest, ClosingTheSheetOnlyClosesIt)
{
    build();
    auto shown = frame();
    shown->show();
    clock.settle();
    shown->presentSheet(std::nullopt);
    ASSERT_NE(shown->sheet(), nullptr);
    shown->sheet()->close();
    clock.settle();
    EXPECT_FALSE(shown->state().addingComputer);
    EXPECT_EQ(shown->sheetDialog(), nullptr);
    EXPECT_EQ(computer->made.size(), 1u) << "no read follows a plain close";
}

// Two frames share one store. Hiding the first must not take the reading away from the second;
// once no frame is shown, both the reading and the message are cleared.
TEST_F(MachineSectionsTest, TheLastReaderToLeaveEmptiesTheStore)
{
    build();
    auto first = frame();
    auto second = frame();
    first->show();
    second->show();
    clock.settle();
    ASSERT_TRUE(store().snapshot());
    first->hide();
    clock.settle();
    EXPECT_TRUE(store().snapshot()) << "another reader is still shown";
    EXPECT_FALSE(first->keepsFresh());
    second->hide();
    clock.settle();
    EXPECT_FALSE(store().snapshot());
    EXPECT_FALSE(store().message());
}

// Goes through the situations in which a frame has nothing it may read, with two cases that do
// read for comparison. Fixture mode stops reading when no factory is given, but a factory that is
// passed in is used even then.
TEST_F(MachineSectionsTest, NoReadIsMadeWithoutAComputerToRead)
{
    enum class Arrange { nothing, sample, lookalike, emptyToken };
    struct Case {
        const char* name;
        bool fixture;
        bool withAPI;
        Arrange arrange;
        bool reads;
        QString info;
    };
    const QString choose = u"Choose a connected computer to see current readings."_s;
    const QString offline = u"Offline fixture: no computer readings are made."_s;
    const Case cases[] = {
        {"the selected computer", false, true, Arrange::nothing, true, QString()},
        {"nothing saved: the sample computer", false, true, Arrange::sample, false, choose},
        {"an address like the sample computer's", false, true, Arrange::lookalike, false, choose},
        {"an empty token", false, true, Arrange::emptyToken, false, choose},
        {"fixture mode", true, false, Arrange::nothing, false, offline},
        {"fixture mode with a factory", true, true, Arrange::nothing, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame of the previous case went out of scope at the end of its round, so no frame
        // refers to the coordinator that is destroyed here.
        coordinator.reset();
        clock.settle();
        // A new computer starts with an empty `made`, so the reads of one case cannot be counted
        // in the next.
        computer = std::make_shared<gallery::MachineSampleComputer>();
        // Saved before `build()`, so that the coordinator starts with these hosts. With an empty
        // list, the selection of alpha inside `build()` has nothing to select and the sample
        // computer remains, as the assertion below confirms.
        saveHosts(c.arrange == Arrange::sample ? std::vector<Host>{} : std::vector<Host>{alpha, beta});
        build(c.fixture);
        switch (c.arrange) {
        case Arrange::nothing:
            break;
        case Arrange::sample:
            ASSERT_EQ(coordinator->hosts().selectedHost(), Host::demo());
            break;
        case Arrange::lookalike: {
            // Keeps beta's id and token and takes over just the sample computer's address. The
            // address alone must be enough to stop the reading.
            Host lookalike = beta;
            lookalike.baseURL = Host::demo().baseURL;
            test::started(coordinator->hosts().update(lookalike, u"token-b"_s));
            coordinator->hosts().select(lookalike);
            break;
        }
        case Arrange::emptyToken:
            test::started(coordinator->hosts().update(alpha, QString()));
            break;
        }
        clock.settle();
        auto shown = frame(c.withAPI);
        shown->show();
        clock.settle();
        EXPECT_EQ(!computer->made.empty(), c.reads);
        // The cases that read are finished here; what follows is about frames with nothing to
        // read.
        if (c.reads)
            continue;
        // A reading another screen left is dropped when there is nothing to read.
        readElsewhere();
        shown->startRefresh();
        clock.settle();
        // The reading from elsewhere came from a copy of the computer, so a reader in this list
        // could have been made by the frame alone.
        EXPECT_TRUE(computer->made.empty());
        EXPECT_FALSE(store().snapshot());
        auto* info = named<PelorinNotice>(*shown, u"dashboard.machines.info"_s);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->message(), c.info);
    }
}

// Passes through three states. A failure with no earlier reading shows an error and no sections. A
// successful retry removes the notice. A failure after that keeps the last reading on screen, with
// a warning above it and every account marked stale.
TEST_F(MachineSectionsTest, AFailureOffersTryAgainAndAKeptReadingStaysUnderAWarning)
{
    build();
    computer->failing = true;
    auto shown = frame();
    shown->show();
    clock.settle();
    auto* notice = named<PelorinNotice>(*shown, u"dashboard.machines.message"_s);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->kind(), PelorinNotice::Kind::error);
    EXPECT_EQ(named(*shown, u"dashboard.machines.sections"_s), nullptr);
    EXPECT_EQ(named(*shown, u"dashboard.machines.info"_s), nullptr);
    auto* retry = named<QPushButton>(*shown, u"dashboard.machines.tryAgain"_s);
    ASSERT_NE(retry, nullptr);

    computer->failing = false;
    retry->click();
    clock.settle();
    EXPECT_EQ(named(*shown, u"dashboard.machines.message"_s), nullptr);
    ASSERT_NE(named(*shown, u"dashboard.machines.sections"_s), nullptr);

    computer->failing = true;
    shown->startRefresh();
    clock.settle();
    // The failed read does not remove the snapshot but notes when the connection was lost, and
    // that is what separates the warning from the error.
    ASSERT_TRUE(store().snapshot() && store().snapshot()->disconnectedAt);
    // Looked up anew, because the first notice went away with the successful retry.
    notice = named<PelorinNotice>(*shown, u"dashboard.machines.message"_s);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->kind(), PelorinNotice::Kind::warning);
    EXPECT_NE(named(*shown, u"dashboard.machines.tryAgain"_s), nullptr);
    EXPECT_NE(named(*shown, u"dashboard.machines.sections"_s), nullptr);
    for (const PelorinChip* chip : shown->findChildren<PelorinChip*>(u"dashboard.account.state"_s))
        EXPECT_EQ(chip->text(), u"Stale"_s);
}

// The reading grows older without being replaced, while the texts drawn from it follow the clock.
// The ages go to the nearest minute with halves upward: 29 s is still "Just now", 30 s gives "1m
// ago", and 270 s, which is four and a half minutes, gives "5m ago" and the stale mark.
TEST_F(MachineSectionsTest, TheSectionsAreDrawnAgainWithANewTimeKeepingOpenDetails)
{
    build();
    const QUuid window = QUuid::createUuid();
    coordinator->attachWindow(window);
    // With the window not visible the frame does not read by itself; otherwise a new reading at
    // the one-minute check would reset the ages. This is also why the first read is asked for
    // below.
    coordinator->setWindowVisible(window, false);
    auto shown = frame();
    shown->show();
    shown->startRefresh();
    clock.settle();
    auto* row = named(*shown, u"dashboard.account.5:codex9:acct-work"_s);
    ASSERT_NE(row, nullptr);
    auto* details = row->findChild<PelorinDisclosure*>(u"dashboard.account.details"_s);
    ASSERT_NE(details, nullptr);
    details->setOpen(true);
    // Finds the row again on every call, since an earlier pointer may belong to a previous
    // drawing. If the row or its line is missing, the empty text fails the comparison instead of
    // following a null pointer.
    const auto capacityLine = [&] {
        const QWidget* current = named(*shown, u"dashboard.account.5:codex9:acct-work"_s);
        const auto* line = current ? current->findChild<PelorinText*>(u"dashboard.account.detail"_s) : nullptr;
        return line ? line->text() : QString();
    };
    EXPECT_TRUE(capacityLine().startsWith(u"Capacity Just now"_s)) << capacityLine().toStdString();

    clock.advance(29s);
    EXPECT_TRUE(capacityLine().startsWith(u"Capacity Just now"_s));
    clock.advance(1s);
    EXPECT_TRUE(capacityLine().startsWith(u"Capacity 1m ago"_s)) << capacityLine().toStdString();
    clock.advance(240s);
    EXPECT_TRUE(capacityLine().startsWith(u"Capacity 5m ago · stale"_s)) << capacityLine().toStdString();
    auto* chip = named<PelorinChip>(*named(*shown, u"dashboard.account.5:codex9:acct-work"_s),
                                    u"dashboard.account.state"_s);
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->text(), u"Stale"_s);
    // Taken from the row as it is now, not from `details`, so it shows that the open state was
    // carried over to the newest drawing.
    const auto* reopened = named(*shown, u"dashboard.account.5:codex9:acct-work"_s)
                               ->findChild<PelorinDisclosure*>(u"dashboard.account.details"_s);
    ASSERT_NE(reopened, nullptr);
    EXPECT_TRUE(reopened->isOpen()) << "an open group stays open across drawings";
}

TEST_F(MachineSectionsTest, GalleryPicturesShowSomething)
{
    build();
    DesktopCoordinator::Options o = options();
    o.fixture = true;
    // The second coordinator gets a storage folder of its own, so the two do not write to the same
    // files, while clock, factory and transports are shared with the first.
    o.storageDirectory = storageRoot.filePath(u"fixture"_s);
    DesktopCoordinator fixtureDesk(std::move(o), test::virtualPlatform(clock, factory, transports));
    clock.settle();
    // The gallery takes both coordinators, since the "fixture" picture needs one in fixture mode
    // and the others need a computer to read. The section factory is passed in so that the
    // computers part is drawn as well.
    const QStringList names = test::drawGalleryPictures(
        gallery::dashboardMachineSectionsGallery(*coordinator, fixtureDesk, clock,
                                                 UsageComputersSection::factory()), "PELORIN_MACHINES_GALLERY_OUT");
    for (const char* state : {"reading", "stale", "error", "loading", "fixture"}) {
        for (const char* scheme : {"dark", "light"}) {
            const QString name =
                QStringLiteral("DashboardMachineSections.%1.%2.png").arg(QLatin1String(state), QLatin1String(scheme));
            EXPECT_TRUE(names.contains(name)) << name.toStdString();
        }
    }
    clock.settle();
}

} // namespace
} // namespace pelorin
