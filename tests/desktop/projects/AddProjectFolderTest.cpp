// Registering a folder as a project: who may, what the owner sees, and outcomes that arrive late.

#include "client/core/async/VirtualClock.h"
#include "design/RecordingAnnouncer.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinText.h"
#include "desktop/projects/AddProjectFolderControl.h"
#include "desktop/projects/AddProjectFolderStore.h"
#include "desktop/projects/FolderChooser.h"
#include "tests/client/core/async/AsyncTestSupport.h"

#include <QPushButton>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;

// Builds the gateway's answer about who a connection belongs to. The access word goes in exactly
// as given, so the visibility table can pass "Owner" as well as "owner". Without device the device
// field stays empty, and that is what separates the owner's own connection from a paired one with
// the same access word.
DeviceAccessReceipt receipt(const char* access, bool device)
{
    DeviceAccessReceipt r{QStringLiteral("host"), QString::fromLatin1(access), std::nullopt};
    if (device)
        r.device = PairedDevice{QStringLiteral("d1"), QStringLiteral("Phone"), QStringLiteral("2024-01-01"),
                                std::nullopt};
    return r;
}

// The description differs from every sentence the tests expect, so a test would fail if the
// description were shown in place of the message read from the body.
GatewayFailure refusal(qint64 status, const char* body)
{
    return GatewayFailure{status, QString::fromUtf8(body), QStringLiteral("The computer refused.")};
}

// A gateway whose answers take a virtual second.
class SlowProjectFolders : public ProjectFolderServing {
public:
    // Only a reference to the clock is kept, so the clock has to outlive this object. Both
    // fixtures declare their clock before the gateway for that reason.
    explicit SlowProjectFolders(VirtualClock& clock) : clock_(clock) {}

    // Left empty, access() fails as "offline" once its second has passed.
    std::optional<DeviceAccessReceipt> receipt;
    // The flag is true for a folder newly added and false for one that was already a project. Both
    // are successes; a refusal is set as Unexpected.
    Expected<ProjectRegistrationResult, GatewayFailure> registration = ProjectRegistrationResult{{}, true};
    int accessReads = 0;
    QStringList registered;

    QCoro::Task<Expected<DeviceAccessReceipt, GatewayFailure>> access() override
    {
        // Counted before the wait, so a read that has started shows up even if its answer is never
        // used.
        ++accessReads;
        // Copied before the coroutine suspends. A test that changes receipt while a read is
        // pending affects the next read, not this one.
        const auto answer = receipt;
        const CancellationToken never;
        const Slept slept = co_await clock_.wall().sleepFor(1s, never);
        static_cast<void>(slept);
        // A failure with no HTTP status and an empty body stands for a connection that never got
        // an answer, unlike refusal(), which always carries both.
        if (!answer)
            co_return Unexpected(GatewayFailure{std::nullopt, {}, QStringLiteral("offline")});
        co_return *answer;
    }

    QCoro::Task<Expected<ProjectRegistrationResult, GatewayFailure>> registerProject(QString path) override
    {
        // Recorded at the call and not at the answer, so the list shows what was sent even when
        // the outcome is later dropped.
        registered << path;
        const auto answer = registration;
        const CancellationToken never;
        const Slept slept = co_await clock_.wall().sleepFor(1s, never);
        static_cast<void>(slept);
        co_return answer;
    }

private:
    VirtualClock& clock_;
};

// Answers at once, without a dialog. An empty folder means the user cancelled, and asked tells a
// cancelled choice apart from a chooser that was never opened.
class ScriptedChooser : public FolderChooser {
public:
    std::optional<QString> folder;
    int asked = 0;
    std::optional<QString> chooseFolder(QWidget*) override
    {
        ++asked;
        return folder;
    }
};

// ---- the rule and the sentences ------------------------------------------------------------

TEST(AddProjectFolderVisibilityTest, OnlyTheOwnersOwnConnectionOnThisComputer)
{
    using V = AddProjectFolderVisibility;
    struct Case {
        bool isLocal;
        std::optional<DeviceAccessReceipt> access;
        bool failed;
        V expected;
    };
    // The rows fix the order of precedence. Not being local wins over everything, even an owner
    // receipt or a failure; then a failure wins over a receipt already held; then a missing
    // receipt means checking. Of the receipts, only the exact word "owner" with no device is
    // allowed: "Owner" with a capital counts as a device connection.
    const std::vector<Case> cases{
        {false, receipt("owner", false), false, V::remote},
        {false, std::nullopt, true, V::remote},
        {true, receipt("owner", false), true, V::unavailable},
        {true, std::nullopt, false, V::checking},
        {true, receipt("Owner", false), false, V::deviceConnection},
        {true, receipt("device", false), false, V::deviceConnection},
        {true, receipt("owner", true), false, V::deviceConnection},
        {true, receipt("owner", false), false, V::allowed},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The rows have no names, so the index is what identifies a failing one.
        EXPECT_EQ(makeAddProjectFolderVisibility(c.isLocal, c.access, c.failed), c.expected) << "case " << i;
    }
}

// The name is the last path component: /home/owner/code/clients/atlas is announced as atlas, with
// none of the parent folders read out. The flag picks between the two sentences.
TEST(AddProjectFolderStoreTest, AnnouncementNamesTheFolderOnly)
{
    EXPECT_EQ(AddProjectFolderStore::addedAnnouncement(QStringLiteral("/home/owner/code/clients/atlas"), true),
              QStringLiteral("Added atlas as a project."));
    EXPECT_EQ(AddProjectFolderStore::addedAnnouncement(QStringLiteral("/home/owner/atlas"), false),
              QStringLiteral("atlas is already a project."));
}

// ---- the store -----------------------------------------------------------------------------

class StoreTest : public testing::Test {
protected:
    VirtualClock clock;
    std::shared_ptr<SlowProjectFolders> gateway = std::make_shared<SlowProjectFolders>(clock);
    AddProjectFolderStore store;
    bool current = true;
    // The predicate holds a pointer to the flag and not its value, so a test can flip current
    // while a registration is waiting and the store sees the change when it asks again.
    std::function<bool()> isCurrent() const
    {
        const bool* flag = &current;
        return [flag] { return *flag; };
    }
};

// The second call is turned away while the first waits. It finishes without the clock moving, and
// /b never reaches the gateway.
TEST_F(StoreTest, OneRegistrationAtATime)
{
    const auto first = started(store.addProjectFolder(QStringLiteral("/a"), gateway, isCurrent()));
    EXPECT_TRUE(store.busy());
    const auto second = started(store.addProjectFolder(QStringLiteral("/b"), gateway, isCurrent()));
    ASSERT_TRUE(second->done);
    // There are two optionals here: the outer one is the finished task's value, the inner one the
    // store's answer. An empty inner answer means that no registration result came out of the
    // call.
    EXPECT_EQ(*second->value, std::nullopt);
    clock.advance(1s);
    ASSERT_TRUE(first->done);
    EXPECT_EQ(*first->value, std::optional<bool>(true));
    EXPECT_FALSE(store.busy());
    EXPECT_EQ(gateway->registered, QStringList{"/a"});
}

// The predicate is asked before the gateway is called, so the task ends at once, with no clock
// advance, and nothing is recorded.
TEST_F(StoreTest, NothingIsSentOnceNoLongerCurrent)
{
    current = false;
    const auto outcome = started(store.addProjectFolder(QStringLiteral("/a"), gateway, isCurrent()));
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(*outcome->value, std::nullopt);
    EXPECT_TRUE(gateway->registered.isEmpty());
}

TEST_F(StoreTest, FailureSentencesAndWhenTheyClear)
{
    struct Case {
        const char* body;
        const char* sentence;
    };
    // Only a JSON body with a "message" gives its own sentence. Plain text and JSON without that
    // key both fall back to the general one, so raw response text is not shown to the user.
    for (const Case& c :
         {Case{R"({"message": "That folder is outside your home."})", "That folder is outside your home."},
          Case{"plain words", "The project folder could not be added. Check the connection and try again."},
          Case{R"({"error": "nope"})", "The project folder could not be added. Check the connection and try again."}}) {
        gateway->registration = Unexpected(refusal(409, c.body));
        const auto outcome = started(store.addProjectFolder(QStringLiteral("/a"), gateway, isCurrent()));
        clock.advance(1s);
        ASSERT_TRUE(outcome->done);
        EXPECT_EQ(*outcome->value, std::nullopt);
        EXPECT_EQ(store.error(), QString::fromUtf8(c.sentence));
        // The same store serves every pass. If busy stayed set after a failure, the next call
        // would be turned away as in OneRegistrationAtATime.
        EXPECT_FALSE(store.busy());
    }
    // The next attempt clears the old failure as it starts.
    gateway->registration = ProjectRegistrationResult{{}, false};
    const auto outcome = started(store.addProjectFolder(QStringLiteral("/a"), gateway, isCurrent()));
    // Read before the clock moves, while the new request is still unanswered, so success cannot be
    // what cleared the text.
    EXPECT_FALSE(store.error());
    clock.advance(1s);
    // False is a real answer, "already a project", and must not be confused with the empty answer
    // of a failed or dropped attempt.
    EXPECT_EQ(*outcome->value, std::optional<bool>(false));
}

// The request is sent while current is true and fails after it has turned false. The "boom" text
// must not appear, yet busy still has to be released, or no later folder could be added.
TEST_F(StoreTest, AnOutcomeThatIsNoLongerCurrentIsDroppedWithoutAWord)
{
    gateway->registration = Unexpected(refusal(500, R"({"message": "boom"})"));
    const auto outcome = started(store.addProjectFolder(QStringLiteral("/a"), gateway, isCurrent()));
    current = false;
    clock.advance(1s);
    EXPECT_EQ(*outcome->value, std::nullopt);
    EXPECT_FALSE(store.error());
    EXPECT_FALSE(store.busy());
}

// ---- the control ---------------------------------------------------------------------------

class ControlTest : public testing::Test {
protected:
    // Replaces the fixture's control, so a reference from an earlier call is dead after the next
    // one. The control is shown because the tests check isVisible(), which is false for children
    // of a hidden window. Settling leaves the gateway's one-second answer pending, so a local
    // control comes back still checking.
    AddProjectFolderControl& make(bool isLocal, bool quiet)
    {
        AddProjectFolderControl::Inputs inputs;
        inputs.host = Host{QUuid::fromString(QStringLiteral("{aaaaaaaa-0000-4000-8000-000000000001}")),
                           QStringLiteral("Studio"), QStringLiteral("https://studio.example")};
        inputs.isLocal = isLocal;
        // Every host gets the same gateway, so accessReads adds up the reads made for all of them.
        inputs.api = [this](const Host&) { return gateway; };
        inputs.idPrefix = QStringLiteral("workplace.addProjectFolder");
        inputs.quietUnlessOwner = quiet;
        inputs.onAdded = [this] { ++added; };
        control = std::make_unique<AddProjectFolderControl>(std::move(inputs), chooser, announcer);
        control->show();
        clock.settle();
        return *control;
    }

    // Gives null when the current control has no such child, which is why callers assert on it
    // before asking whether it is visible.
    QWidget* named(const char* suffix) const
    {
        return control->findChild<QWidget*>(QStringLiteral("workplace.addProjectFolder") + QLatin1String(suffix));
    }

    VirtualClock clock;
    std::shared_ptr<SlowProjectFolders> gateway = std::make_shared<SlowProjectFolders>(clock);
    ScriptedChooser chooser;
    RecordingAnnouncer announcer;
    int added = 0;
    // Declared last so that it is destroyed first, while the chooser, announcer and gateway it
    // works with still exist.
    std::unique_ptr<AddProjectFolderControl> control;
};

// For another computer isLocal alone settles the answer, so no access read is started. The quiet
// control leaves out even the hint.
TEST_F(ControlTest, AnotherComputerSaysWhereToAddAndReadsNothing)
{
    AddProjectFolderControl& loud = make(false, false);
    EXPECT_FALSE(loud.showsNothing());
    ASSERT_TRUE(named(".remote"));
    EXPECT_TRUE(named(".remote")->isVisible());
    EXPECT_FALSE(loud.button()->isVisible());
    EXPECT_EQ(gateway->accessReads, 0);

    AddProjectFolderControl& quiet = make(false, true);
    EXPECT_TRUE(quiet.showsNothing());
}

TEST_F(ControlTest, WhatTheOwnerSeesAsTheAccessArrives)
{
    struct Case {
        std::optional<DeviceAccessReceipt> access;
        bool quiet;
        const char* shown;  // object name suffix, or "" for nothing
    };
    // A loud control names the reason when adding is not possible. A quiet one shows the button or
    // nothing at all, so the same missing receipt gives ".unavailable" in the first row and an
    // empty control in the fourth.
    const std::vector<Case> cases{
        {std::nullopt, false, ".unavailable"},
        {receipt("owner", true), false, ".deviceConnection"},
        {receipt("owner", false), false, ".button"},
        {std::nullopt, true, ""},
        {receipt("device", false), true, ""},
        {receipt("owner", false), true, ".button"},
    };
    for (const Case& c : cases) {
        // Has to come before make(), because the gateway copies the receipt when the read starts.
        gateway->receipt = c.access;
        AddProjectFolderControl& control = make(true, c.quiet);
        // While the access is read the control is empty, quiet or not.
        EXPECT_EQ(control.visibility(), AddProjectFolderVisibility::checking);
        EXPECT_TRUE(control.showsNothing());
        clock.advance(1s);
        const QString shown = QString::fromLatin1(c.shown);
        EXPECT_EQ(control.showsNothing(), shown.isEmpty());
        if (!shown.isEmpty()) {
            ASSERT_TRUE(named(c.shown)) << c.shown;
            EXPECT_TRUE(named(c.shown)->isVisible()) << c.shown;
        }
    }
}

TEST_F(ControlTest, AddingAFolderAnnouncesAndCallsBack)
{
    gateway->receipt = receipt("owner", false);
    AddProjectFolderControl& control = make(true, true);
    clock.advance(1s);

    // Cancelled: nothing is sent.
    control.button()->click();
    // The chooser's folder is still unset here, so the click opens it once and goes no further.
    EXPECT_EQ(chooser.asked, 1);
    EXPECT_TRUE(gateway->registered.isEmpty());

    chooser.folder = QStringLiteral("/home/owner/code/atlas");
    control.button()->click();
    // Carries the click as far as the pending registration without finishing it. That is the only
    // moment at which the disabled button and the progress can be seen.
    clock.settle();
    EXPECT_FALSE(control.button()->isEnabled());
    EXPECT_TRUE(control.progress()->isVisible());
    EXPECT_EQ(control.progress()->accessibleName(), QStringLiteral("Adding project folder"));
    clock.advance(1s);
    EXPECT_EQ(gateway->registered, QStringList{"/home/owner/code/atlas"});
    EXPECT_EQ(announcer.announced(), QStringList{"Added atlas as a project."});
    EXPECT_EQ(added, 1);
    EXPECT_TRUE(control.button()->isEnabled());
    EXPECT_FALSE(control.progress()->isVisible());

    // Already a project still counts.
    gateway->registration = ProjectRegistrationResult{{}, false};
    control.button()->click();
    clock.advance(1s);
    EXPECT_EQ(announcer.announced().last(), QStringLiteral("atlas is already a project."));
    EXPECT_EQ(added, 2);
}

// One refusal message reaches both the error text and the announcer, and onAdded is not called.
TEST_F(ControlTest, AFailureIsShownAnnouncedAndSurvivesAReread)
{
    gateway->receipt = receipt("owner", false);
    gateway->registration = Unexpected(refusal(403, R"({"message": "Folders under /tmp cannot be projects."})"));
    chooser.folder = QStringLiteral("/tmp/x");
    AddProjectFolderControl& control = make(true, false);
    clock.advance(1s);
    control.button()->click();
    clock.advance(1s);
    ASSERT_TRUE(named(".error"));
    EXPECT_TRUE(named(".error")->isVisible());
    EXPECT_EQ(control.errorText()->text(), QStringLiteral("Folders under /tmp cannot be projects."));
    EXPECT_EQ(announcer.announced(), QStringList{"Folders under /tmp cannot be projects."});
    EXPECT_EQ(added, 0);

    // Cancelling the chooser keeps the text.
    chooser.folder.reset();
    // With no folder chosen no new attempt begins. An attempt would have cleared the old failure
    // as it started.
    control.button()->click();
    EXPECT_TRUE(named(".error")->isVisible());
}

TEST_F(ControlTest, AnOutcomeForAnEarlierComputerIsDropped)
{
    gateway->receipt = receipt("owner", false);
    chooser.folder = QStringLiteral("/home/owner/atlas");
    AddProjectFolderControl& control = make(true, false);
    clock.advance(1s);
    control.button()->click();
    clock.settle();
    EXPECT_TRUE(control.store().busy());

    Host other{QUuid::fromString(QStringLiteral("{bbbbbbbb-0000-4000-8000-000000000002}")), QStringLiteral("Other"),
               QStringLiteral("https://other.example")};
    // The host changes while the registration is still in flight for the first computer.
    control.setHost(other);
    // The access is reset at once, so the button row goes until the new answer arrives.
    EXPECT_FALSE(control.button()->isVisible());
    // This one second completes both the old registration, whose success must be dropped, and the
    // access read for the new host, which brings the button back.
    clock.advance(1s);
    EXPECT_TRUE(announcer.announced().isEmpty());
    EXPECT_EQ(added, 0);
    // Dropping the outcome must still free the store, or the new computer's button would stay
    // disabled.
    EXPECT_FALSE(control.store().busy());
    EXPECT_TRUE(control.button()->isVisible());
    EXPECT_TRUE(control.button()->isEnabled());
    // One read for the first host and one after setHost().
    EXPECT_EQ(gateway->accessReads, 2);
}

} // namespace
} // namespace pelorin::test
