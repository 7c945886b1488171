// The start-at-login switch against scripted autostart operations: the owner's choice is stored
// first or only after the entry is confirmed, and the sentence under the switch follows the
// entry's status.

#include "desktop/loginitem/DeskLoginItem.h"
#include "platform/preferences/InMemoryPreferencesStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <deque>

namespace pelorin::test {
namespace {

using Status = DeskLoginItem::Status;

// Runs the switch with its operations replaced by lambdas that log their names, so a test sees
// both the outcome and the order of calls. A test scripts the statuses, builds an item with
// make(), calls turnOn(), turnOff() or refresh(), then compares the item, the stored preference
// and the log. The preference store belongs to the fixture and outlives each item, so a choice
// stored by one item is what the next one starts from. The last test swaps the lambdas for the
// live operations on a real autostart file.
class DeskLoginItemTest : public testing::Test {
protected:
    // Each status() answers the next scripted status; the last one repeats.
    std::deque<Status> statuses{Status::notRegistered};
    // Names of the operations in the order they were called; a test that loops over cases clears
    // it before each one.
    std::vector<std::string> calls;
    InMemoryPreferencesStore defaults;

    // The lambdas capture this, so the item must not outlive the fixture. Each call wraps the same
    // store in a new LoginServicePreference, which lets a second item pick up what an earlier one
    // saved.
    DeskLoginItem make()
    {
        return DeskLoginItem(LoginServicePreference(defaults),
                             DeskLoginItem::Operations{
                                 [this] {
                                     calls.push_back("status");
                                     const Status next = statuses.front();
                                     // Keeping the last status means front() always has an
                                     // element, provided a test never scripts an empty deque. With
                                     // {enabled, notRegistered} the first call answers enabled and
                                     // each later one notRegistered.
                                     if (statuses.size() > 1)
                                         statuses.pop_front();
                                     return next;
                                 },
                                 [this] { calls.push_back("register"); },
                                 [this] { calls.push_back("unregister"); },
                                 [this] { calls.push_back("openSettings"); },
                                 [this] { calls.push_back("requestNotifications"); },
                             });
    }

    // Reads through a new preference object, so it reports what reached the store and not what the
    // item remembers.
    bool stored() { return LoginServicePreference(defaults).startAtLogin(); }
};

TEST_F(DeskLoginItemTest, StartsFromThePreferenceWithoutLookingAtTheEntry)
{
    LoginServicePreference(defaults).setStartAtLogin(true);
    const DeskLoginItem item = make();
    EXPECT_TRUE(item.enabled());
    EXPECT_FALSE(item.needsApproval());
    EXPECT_EQ(item.problem(), std::nullopt);
    // Construction asks for no status, so approval and problem keep their neutral values until a
    // later call looks at the entry.
    EXPECT_TRUE(calls.empty());
}

TEST_F(DeskLoginItemTest, TurningOn)
{
    struct Case {
        const char* name;
        Status after;
        bool enabled;
        bool needsApproval;
        std::optional<QString> problem;
        bool asksForNotifications;
    };
    // Waiting for approval counts as on: the choice is stored and notifications are requested just
    // as for enabled. The order of the cases matters too. The second leaves the preference on, so
    // the third starts from on and shows that a failed attempt ends with it stored as off.
    const std::vector<Case> cases{
        {"enabled", Status::enabled, true, false, std::nullopt, true},
        {"waits for approval", Status::requiresApproval, true, true, std::nullopt, true},
        {"not registered", Status::notRegistered, false, false, DeskLoginItem::turnOnFailedText(), false},
        {"not found", Status::notFound, false, false, DeskLoginItem::turnOnFailedText(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        statuses = {c.after};
        DeskLoginItem item = make();
        item.turnOn();
        EXPECT_EQ(item.enabled(), c.enabled);
        EXPECT_EQ(stored(), c.enabled);
        EXPECT_EQ(item.needsApproval(), c.needsApproval);
        EXPECT_EQ(item.problem(), c.problem);
        // Registering comes before the first status call, so the status that decides the outcome
        // is the one after the attempt.
        EXPECT_EQ(calls.front(), "register");
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "requestNotifications"), c.asksForNotifications ? 1 : 0);
    }
}

TEST_F(DeskLoginItemTest, TurningOff)
{
    struct Case {
        const char* name;
        std::deque<Status> statuses;
        std::vector<std::string> calls;
        std::optional<QString> problem;
    };
    // The status is read first, and with nothing registered unregister is skipped. Otherwise it is
    // read again afterwards, and an entry that is still there yields keptText(), whether it was
    // enabled or waiting for approval.
    const std::vector<Case> cases{
        {"nothing registered", {Status::notRegistered}, {"status"}, std::nullopt},
        {"removed", {Status::enabled, Status::notRegistered}, {"status", "unregister", "status"}, std::nullopt},
        {"kept", {Status::enabled, Status::enabled}, {"status", "unregister", "status"}, DeskLoginItem::keptText()},
        {"kept waiting for approval",
         {Status::requiresApproval, Status::requiresApproval},
         {"status", "unregister", "status"},
         DeskLoginItem::keptText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from on, so finding the preference off afterwards proves that turnOff()
        // stored it. That holds for the kept entries as well: the owner's choice stands even when
        // removal fails.
        LoginServicePreference(defaults).setStartAtLogin(true);
        calls.clear();
        statuses = c.statuses;
        DeskLoginItem item = make();
        item.turnOff();
        EXPECT_FALSE(stored());
        EXPECT_FALSE(item.enabled());
        EXPECT_FALSE(item.needsApproval());
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(item.problem(), c.problem);
    }
}

TEST_F(DeskLoginItemTest, Refreshing)
{
    struct Case {
        const char* name;
        bool preference;
        Status status;
        bool needsApproval;
        std::optional<QString> problem;
    };
    // refresh() leaves the owner's choice alone: a missing or foreign entry keeps the switch on
    // and adds notOpeningText(). The first case shows the other side, where an entry left behind
    // while the preference is off raises no problem.
    const std::vector<Case> cases{
        {"off while the entry is still there", false, Status::enabled, false, std::nullopt},
        {"on and opened at login", true, Status::enabled, false, std::nullopt},
        {"on, waiting for approval", true, Status::requiresApproval, true, std::nullopt},
        {"on but the entry was removed", true, Status::notRegistered, false, DeskLoginItem::notOpeningText()},
        {"on but the entry runs another program", true, Status::notFound, false, DeskLoginItem::notOpeningText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoginServicePreference(defaults).setStartAtLogin(c.preference);
        calls.clear();
        statuses = {c.status};
        DeskLoginItem item = make();
        item.refresh();
        EXPECT_EQ(item.enabled(), c.preference);
        EXPECT_EQ(item.needsApproval(), c.needsApproval);
        EXPECT_EQ(item.problem(), c.problem);
        // With the preference off the entry is not looked at.
        EXPECT_EQ(calls.empty(), !c.preference);
    }
}

TEST(DeskLoginItemLiveTest, TheSwitchWritesAndRemovesTheAutostartEntry)
{
    QTemporaryDir config;
    const AutostartEntry entry(config.path(), QStringLiteral("/opt/Pelorin Desk/VantraDesktop"));
    InMemoryPreferencesStore defaults;
    // The live operations work on the file described by entry, so entry.status() can check the
    // switch's effect independently of the item.
    DeskLoginItem item(LoginServicePreference(defaults), DeskLoginItem::Operations::live(entry));

    item.turnOn();
    EXPECT_TRUE(item.enabled());
    EXPECT_EQ(item.problem(), std::nullopt);
    EXPECT_EQ(entry.status(), Status::enabled);

    // The owner deletes the entry by hand: the switch says the session no longer opens the desk.
    ASSERT_TRUE(QFile::remove(entry.path()));
    item.refresh();
    EXPECT_TRUE(item.enabled());
    EXPECT_EQ(item.problem(), DeskLoginItem::notOpeningText());

    // The file was deleted above, so turning on again writes a new one and gives turnOff()
    // something to remove.
    item.turnOn();
    item.turnOff();
    EXPECT_FALSE(item.enabled());
    // The earlier notOpeningText() must be gone after a successful turn-off.
    EXPECT_EQ(item.problem(), std::nullopt);
    EXPECT_FALSE(QFile::exists(entry.path()));
}

} // namespace
} // namespace pelorin::test
