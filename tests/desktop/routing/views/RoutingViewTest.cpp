// The routing page over a real coordinator: which computer it reads, when it reads again, the
// picker, Refresh, and the way to the automation pane.

#include "desktop/routing/views/RoutingView.h"

#include "design/PelorinNotice.h"
#include "desktop/routing/views/RoutingContent.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"
#include "tests/desktop/routing/views/RoutingViewsHarness.h"

#include <QComboBox>
#include <QPushButton>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

// Makes real routing stores over one scripted routing for every computer.
class RealRoutingFactory : public RecordingStoreFactory {
public:
    // Both computers share this one fake, so its call counts are totals over Alpha and Beta.
    RealRoutingFactory(std::shared_ptr<Journal> journal, std::shared_ptr<FakeRoutingServing> routing)
        : RecordingStoreFactory(std::move(journal)), routing_(std::move(routing))
    {
    }
    std::shared_ptr<DeskRoutingServing> makeRoutingClient(const Host&, const QString&) override { return routing_; }
    // Returns a real store, so loading and cancelling in these tests run through RoutingStore's
    // own code.
    DeskRoutingHandout makeRoutingStore(const Host& host, std::shared_ptr<DeskRoutingServing> client) override
    {
        return std::make_unique<RoutingStore>(host, std::move(client));
    }

private:
    std::shared_ptr<FakeRoutingServing> routing_;
};

// Sets up a desk with saved tokens for Alpha and Beta. A test scripts the fake's answers, calls
// open to build the desk and the page with Alpha selected, then acts on the page and settles the
// clock so that queued work runs before the checks.
class RoutingViewTest : public CoordinatorHarness {
protected:
    RoutingViewTest()
    {
        // Member initialisers run before this body, so routing already exists. The factory and
        // tokens are set here, ahead of the desk that open builds.
        factory = std::make_shared<RealRoutingFactory>(journal, routing);
        secrets->set(u"token-a"_s, HostStore::tokenAccount(alpha.id));
        secrets->set(u"token-b"_s, HostStore::tokenAccount(beta.id));
    }
    ~RoutingViewTest() override
    {
        // The view goes first, while the desk it refers to still exists; settling then runs what
        // is left in the queue.
        view.reset();
        clock.settle();
    }

    // With show false the page is built but stays off screen, which keeps it from reading.
    RoutingView& open(bool show = true)
    {
        auto& desk = build();
        clock.settle();
        desk.hosts().select(alpha);
        view = std::make_unique<RoutingView>(desk);
        view->resize(900, 700);
        if (show)
            view->show();
        clock.settle();
        return *view;
    }

    // Null when the computer has no store yet, or when its store is not a RoutingStore.
    RoutingStore* storeOf(const Host& host)
    {
        const auto found = coordinator->routing().find(host.id);
        return found == coordinator->routing().end() ? nullptr : qobject_cast<RoutingStore*>(found->second.get());
    }

    // One read of the sample policy and its decisions.
    void answerOnce()
    {
        // Queues one answer of each kind, so a test that expects two full reads calls this twice.
        routing->overviews.answer(overview);
        routing->decisionReads.answer(gallery::routingSampleDecisions());
    }

    RoutingOverview overview = gallery::routingSampleOverview();
    std::shared_ptr<FakeRoutingServing> routing = std::make_shared<FakeRoutingServing>();
    std::unique_ptr<RoutingView> view;
};

TEST_F(RoutingViewTest, ShowingThePageReadsTheSelectedComputerThenItsDecisions)
{
    answerOnce();
    RoutingView& page = open();
    ASSERT_NE(storeOf(alpha), nullptr);
    // Beta has a token as well, but a store is made only for the selected computer.
    EXPECT_EQ(storeOf(beta), nullptr);
    EXPECT_EQ(routing->overviews.calls(), 1);
    EXPECT_EQ(routing->decisionReads.calls(), 1);
    ASSERT_NE(page.content(), nullptr);
    EXPECT_EQ(page.content()->store(), storeOf(alpha));
    EXPECT_EQ(page.computerPicker()->currentText(), u"Alpha"_s);
    EXPECT_EQ(page.computerPicker()->count(), 2);

    // Redrawing with the same computer and connections reads nothing more.
    emit coordinator->changed();
    clock.settle();
    EXPECT_EQ(routing->overviews.calls(), 1);
}

TEST_F(RoutingViewTest, ChoosingAnotherComputerCancelsTheRunningRead)
{
    // The hold has to come before answerOnce: the first read, Alpha's, takes the held answer, and
    // Beta's takes the queued one.
    const auto alphaRead = routing->overviews.hold();
    answerOnce();
    RoutingView& page = open();
    ASSERT_NE(storeOf(alpha), nullptr);
    ASSERT_TRUE(storeOf(alpha)->loading());

    page.computerPicker()->setCurrentIndex(1);
    // setCurrentIndex moves the picker without emitting activated, so the user's choice is
    // signalled by hand.
    emit page.computerPicker()->activated(1);
    clock.settle();
    EXPECT_EQ(coordinator->hosts().selectedHost(), beta);
    // Alpha's answer arrives after its read was cancelled, and must neither start a decisions read
    // nor change the page.
    alphaRead->release(overview);
    clock.settle();

    EXPECT_EQ(routing->overviews.calls(), 2);
    EXPECT_EQ(routing->decisionReads.calls(), 1) << "the cancelled read of Alpha stops before the decisions";
    ASSERT_NE(page.content(), nullptr);
    EXPECT_EQ(page.content()->store(), storeOf(beta));
    EXPECT_TRUE(storeOf(beta)->decisions().has_value());
}

TEST_F(RoutingViewTest, SavingATokenForTheShownComputerReadsAgain)
{
    // One set of answers for the read on opening and one for the read after the token is saved.
    answerOnce();
    answerOnce();
    open();
    ASSERT_EQ(routing->overviews.calls(), 1);
    auto saved = started(coordinator->hosts().update(alpha, u"token-new"_s));
    clock.settle();
    ASSERT_TRUE(saved->done);
    EXPECT_EQ(routing->overviews.calls(), 2);
    EXPECT_NE(storeOf(alpha), nullptr);
}

TEST_F(RoutingViewTest, ComputerWithoutATokenIsExplained)
{
    // Must come before open, since the page makes its first choice while opening.
    secrets->remove(HostStore::tokenAccount(alpha.id));
    RoutingView& page = open();
    EXPECT_EQ(storeOf(alpha), nullptr);
    ASSERT_NE(page.unavailableNotice(), nullptr);
    EXPECT_EQ(page.unavailableNotice()->message(), page.state().unavailableText);
    EXPECT_TRUE(page.refreshButton()->isEnabled());
}

TEST_F(RoutingViewTest, RefreshMakesTheStoreAndReads)
{
    RoutingView& page = open(false);
    EXPECT_EQ(storeOf(alpha), nullptr) << "the page reads only on screen";
    // The reading state stands for an expected read too: none has started at this point.
    EXPECT_NE(page.readingState(), nullptr) << "a token is saved: a read is expected";
    ASSERT_TRUE(page.refreshButton()->isEnabled());

    // Held so that the store is still loading when the button is checked.
    const auto held = routing->overviews.hold();
    routing->decisionReads.answer(gallery::routingSampleDecisions());
    page.refreshButton()->click();
    clock.settle();
    ASSERT_NE(storeOf(alpha), nullptr);
    EXPECT_FALSE(page.refreshButton()->isEnabled()) << "off while the store reads";
    held->release(overview);
    clock.settle();
    EXPECT_TRUE(page.refreshButton()->isEnabled());
    EXPECT_EQ(routing->decisionReads.calls(), 1);
}

TEST_F(RoutingViewTest, OpenAutomationGoesToTheDriverPane)
{
    // Set before answerOnce, which hands over the overview as it is at that moment. The button
    // used below is expected with this source.
    overview.source = RoutingSource::profiles;
    answerOnce();
    RoutingView& page = open();
    ASSERT_NE(page.content(), nullptr);
    ASSERT_NE(page.content()->openProfilesButton(), nullptr);
    page.content()->openProfilesButton()->click();
    // No settling is needed: the click itself changes both the place and the pane.
    EXPECT_EQ(coordinator->place(), DeskPlace::settings);
    EXPECT_EQ(coordinator->settingsPane(), DeskSettingsPane::automation);
}

} // namespace
} // namespace pelorin::test
