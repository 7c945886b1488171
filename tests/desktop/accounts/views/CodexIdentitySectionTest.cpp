// The "Confirm your Codex plan" card: what it shows of the identity store's published values (a
// table of states), how the widget draws a state, and the store operation each button starts.

#include "desktop/accounts/views/CodexIdentitySection.h"

#include "design/DesignAccessibility.h"
#include "design/PelorinChip.h"
#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "desktop/accounts/views/CodexIdentityGallery.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/design/GalleryPictures.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using gallery::codexIdentitySampleAccount;
using gallery::codexIdentitySampleRow;
using gallery::codexIdentitySampleStatus;
using State = CodexIdentitySectionState;
using Action = State::Action;
using Kind = Action::Kind;
using Row = CodexIdentityStore::Row;
using Tone = PelorinChip::Tone;

const QString reviewLabel = u"Review current verification for Work"_s;
const QString verifyLabel = u"Verify subscription for Work"_s;
const QString removeLabel = u"Remove verification for Work"_s;

Row row(bool connected, std::optional<bool> enrolled)
{
    std::optional<CodexIdentityStatus> status;
    if (enrolled)
        status = codexIdentitySampleStatus(*enrolled);
    return codexIdentitySampleRow(codexIdentitySampleAccount(u"acct-1"_s, u"Work"_s, connected), status);
}

Row with(Row made, void (*change)(Row&))
{
    change(made);
    return made;
}

Action review(bool enabled) { return {Kind::review, u"Review current binding"_s, enabled, reviewLabel}; }
Action refreshAccount(bool enabled) { return {Kind::refreshAccount, u"Refresh connected account"_s, enabled, {}}; }
Action verify(bool enabled) { return {Kind::verify, u"Verify subscription"_s, enabled, verifyLabel}; }
Action remove(bool enabled) { return {Kind::remove, u"Remove verification"_s, enabled, removeLabel}; }

State::Account account(const QString& status, Tone tone, std::optional<QString> message, std::vector<Action> actions)
{
    return {u"acct-1"_s, u"Work"_s, status, tone, std::move(message), std::move(actions)};
}

State state(bool checking, std::optional<QString> notice, std::vector<State::Account> accounts, bool refreshEnabled)
{
    State made;
    made.checking = checking;
    made.notice = std::move(notice);
    made.accounts = std::move(accounts);
    made.refreshEnabled = refreshEnabled;
    return made;
}

struct StateCase {
    const char* name;
    std::vector<Row> rows;
    bool loading = false;
    std::optional<QString> working;
    std::optional<QString> message;
    State expected;
};

TEST(CodexIdentitySectionStateTest, ShowsWhatFitsEachRow)
{
    const QString unknown = u"Verification status unknown"_s;
    const QString unreadable = u"Verification status could not be checked. Refresh to try again."_s;
    const QString unacknowledged =
        u"An earlier change was not acknowledged. Review the current binding before another action."_s;
    const QString storeMessage = u"Confirming your Codex plan could not be checked on this owner connection."_s;

    const std::vector<StateCase> cases = {
        {"nothing read", {}, false, {}, {}, state(false, {}, {}, true)},
        {"reading", {}, true, {}, {}, state(true, {}, {}, false)},
        {"store message", {}, false, {}, storeMessage, state(false, storeMessage, {}, true)},
        {"unavailable row left out",
         {with(row(true, true), [](Row& r) { r.unavailable = true; })},
         false,
         {},
         {},
         state(false, {}, {}, true)},
        {"unavailable row awaiting review",
         {with(row(true, std::nullopt),
               [](Row& r) {
                   r.unavailable = true;
                   r.uncertain = true;
                   r.message = u"An earlier change was not acknowledged. Review the current binding before another "
                               u"action."_s;
               })},
         false,
         {},
         {},
         state(false, {}, {account(unknown, Tone::neutral, unacknowledged, {review(true)})}, true)},
        {"unconfirmed change read back",
         {with(row(true, true), [](Row& r) { r.uncertain = true; })},
         false,
         {},
         {},
         state(false, {},
               {account(u"Current binding observed; change unconfirmed"_s, Tone::neutral, {}, {review(true)})}, true)},
        {"status unreadable",
         {with(row(true, std::nullopt), [](Row& r) { r.message = u"Verification status could not be checked. "
                                                                 u"Refresh to try again."_s; })},
         false,
         {},
         {},
         state(false, {}, {account(unknown, Tone::neutral, unreadable, {})}, true)},
        {"verified and connected",
         {row(true, true)},
         false,
         {},
         {},
         state(false, {}, {account(u"Subscription verified"_s, Tone::success, {}, {remove(true)})}, true)},
        {"verified, connected, with an unavailable reason",
         {with(row(true, true), [](Row& r) { r.capability.unavailableReason = u"cooling down"_s; })},
         false,
         {},
         {},
         state(false, {},
               {account(u"Verification saved; connected identity unknown"_s, Tone::neutral, {},
                        {refreshAccount(true), remove(true)})},
               true)},
        {"verified and disconnected",
         {row(false, true)},
         false,
         {},
         {},
         state(false, {},
               {account(u"Verification saved; connected identity unknown"_s, Tone::neutral, {},
                        {refreshAccount(true), remove(true)})},
               true)},
        {"verified, awaiting an account refresh",
         {with(row(true, true), [](Row& r) { r.needsRefresh = true; })},
         false,
         {},
         {},
         state(false, {},
               {account(u"Verification saved; account refresh needed"_s, Tone::neutral, {},
                        {refreshAccount(true), remove(true)})},
               true)},
        {"not verified, connected",
         {row(true, false)},
         false,
         {},
         {},
         state(false, {}, {account(u"Subscription not verified"_s, Tone::neutral, {}, {verify(true)})}, true)},
        {"not verified, disconnected",
         {row(false, false)},
         false,
         {},
         {},
         state(false, {}, {account(u"Subscription not verified"_s, Tone::neutral, {}, {verify(false)})}, true)},
        {"removed, awaiting an account refresh",
         {with(row(false, false), [](Row& r) { r.needsRefresh = true; })},
         false,
         {},
         {},
         state(false, {},
               {account(u"Subscription not verified"_s, Tone::neutral, {}, {refreshAccount(true), verify(false)})},
               true)},
        {"another account's operation runs",
         {with(row(true, true), [](Row& r) { r.needsRefresh = true; })},
         false,
         u"acct-2"_s,
         {},
         state(false, {},
               {account(u"Verification saved; account refresh needed"_s, Tone::neutral, {},
                        {refreshAccount(false), remove(false)})},
               false)},
        {"an operation runs, connected and not verified",
         {row(true, false)},
         false,
         u"acct-1"_s,
         {},
         state(false, {}, {account(u"Subscription not verified"_s, Tone::neutral, {}, {verify(false)})}, false)},
        {"an operation runs beside an unconfirmed change",
         {with(row(true, false), [](Row& r) { r.uncertain = true; })},
         false,
         u"acct-2"_s,
         {},
         state(false, {},
               {account(u"Current binding observed; change unconfirmed"_s, Tone::neutral, {}, {review(false)})},
               false)},
    };
    for (const StateCase& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(State::make(test.rows, test.loading, test.working, test.message), test.expected);
    }
}

TEST(CodexIdentitySectionStateTest, KeepsTheStoreOrderAndLeavesOutOnlyRowsWithoutVerification)
{
    const auto account = [](const char* id, bool connected) {
        return codexIdentitySampleAccount(QString::fromLatin1(id), QString::fromLatin1(id).toUpper(), connected);
    };
    auto offered = codexIdentitySampleRow(account("c", true), std::nullopt);
    offered.unavailable = true;
    auto held = codexIdentitySampleRow(account("a", true), std::nullopt);
    held.unavailable = true;
    held.uncertain = true;
    const std::vector<Row> rows = {codexIdentitySampleRow(account("z", true), codexIdentitySampleStatus(true)),
                                   offered, held,
                                   codexIdentitySampleRow(account("b", false), codexIdentitySampleStatus(false))};

    const State made = State::make(rows, false, std::nullopt, std::nullopt);
    std::vector<QString> shown;
    for (const State::Account& entry : made.accounts)
        shown.push_back(entry.accountId + u":"_s + entry.label);
    EXPECT_EQ(shown, (std::vector<QString>{u"z:Z"_s, u"a:A"_s, u"b:B"_s}));
}

// ---- the widget ---------------------------------------------------------------------------------

bool visible(const QWidget* widget, const QWidget& in) { return widget && widget->isVisibleTo(&in); }

// Every button the section shows now, by name, in order from the top.
std::vector<QString> shownButtons(const CodexIdentitySection& section)
{
    std::vector<std::pair<int, QString>> found;
    for (QPushButton* button : section.findChildren<QPushButton*>()) {
        if (button->isVisibleTo(&section))
            found.emplace_back(button->mapTo(&section, QPoint(0, 0)).y(), button->objectName());
    }
    std::sort(found.begin(), found.end());
    std::vector<QString> names;
    for (const auto& entry : found)
        names.push_back(entry.second);
    return names;
}

class CodexIdentitySectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        section.resize(560, 800);
        section.show();
    }

    void draw(const std::vector<Row>& rows, bool loading = false, std::optional<QString> working = {},
              std::optional<QString> message = {})
    {
        section.setState(State::make(rows, loading, working, message));
        section.adjustSize();
        QApplication::processEvents();
    }

    CodexIdentitySection section;
};

TEST_F(CodexIdentitySectionTest, DrawsTheHeadingExplanationAndRefreshAlone)
{
    draw({});
    EXPECT_EQ(section.headingText()->text(), u"Confirm your Codex plan"_s);
    EXPECT_EQ(section.headingText()->font().pixelSize(), PelorinTypography::font(17, QFont::DemiBold).pixelSize());
    QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(section.headingText());
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    EXPECT_EQ(section.explanationText()->text(),
              u"Bind the currently connected Codex subscription to scheduling usage on this computer."_s);
    EXPECT_EQ(section.explanationText()->colorRole(), PelorinColorRole::textSecondary);
    EXPECT_FALSE(visible(section.progressLine(), section));
    EXPECT_EQ(section.notice(), nullptr);
    EXPECT_TRUE(section.accountCards().empty());
    EXPECT_EQ(shownButtons(section), std::vector<QString>{u"codexIdentity.refresh"_s});
    EXPECT_TRUE(section.refreshButton()->isEnabled());

    draw({}, true);
    EXPECT_TRUE(visible(section.progressLine(), section));
    EXPECT_EQ(combinedAccessibleText(section.progressLine()), u"Checking verification\u2026"_s);
    EXPECT_FALSE(section.refreshButton()->isEnabled());

    const QString message = u"Confirming your Codex plan could not be checked on this owner connection."_s;
    draw({}, false, {}, message);
    EXPECT_FALSE(visible(section.progressLine(), section));
    ASSERT_NE(section.notice(), nullptr);
    EXPECT_EQ(section.notice()->message(), message);
    EXPECT_EQ(section.notice()->kind(), PelorinNotice::Kind::warning);
    draw({});
    EXPECT_EQ(section.notice(), nullptr);
}

TEST_F(CodexIdentitySectionTest, DrawsEachAccountWithItsChipMessageAndActions)
{
    auto removed = codexIdentitySampleRow(codexIdentitySampleAccount(u"acct-2"_s, u"Laptop"_s, false),
                                          CodexIdentityStatus{false, std::nullopt});
    removed.needsRefresh = true;
    removed.message = u"Verification removed. Refresh the account before scheduling more work."_s;
    draw({row(true, true), removed});

    const std::vector<QWidget*> cards = section.accountCards();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0]->objectName(), u"codexIdentity.acct-1"_s);
    EXPECT_LT(cards[0]->mapTo(&section, QPoint()).y(), cards[1]->mapTo(&section, QPoint()).y());
    auto* chip = section.findChild<PelorinChip*>(u"codexIdentity.acct-1.status"_s);
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->text(), u"Subscription verified"_s);
    EXPECT_EQ(chip->tone(), Tone::success);
    EXPECT_EQ(shownButtons(section),
              (std::vector<QString>{u"codexIdentity.acct-1.remove"_s, u"codexIdentity.acct-2.refreshAccount"_s,
                                    u"codexIdentity.acct-2.verify"_s, u"codexIdentity.refresh"_s}));
    auto* removal = section.findChild<QPushButton*>(u"codexIdentity.acct-1.remove"_s);
    EXPECT_EQ(removal->accessibleName(), removeLabel);
    EXPECT_TRUE(removal->isEnabled());
    auto* verifying = section.findChild<QPushButton*>(u"codexIdentity.acct-2.verify"_s);
    EXPECT_EQ(verifying->accessibleName(), u"Verify subscription for Laptop"_s);
    EXPECT_FALSE(verifying->isEnabled());
    EXPECT_EQ(section.findChild<QPushButton*>(u"codexIdentity.acct-2.refreshAccount"_s)->accessibleName(),
              u"Refresh connected account"_s);
    bool messageShown = false;
    for (PelorinText* text : cards[1]->findChildren<PelorinText*>())
        messageShown |= text->text() == *removed.message && text->isVisibleTo(&section);
    EXPECT_TRUE(messageShown);

    // A redraw keeps each account's card and changes it in place; an account that left goes.
    QPointer<QWidget> kept = cards[1];
    removed.message.reset();
    removed.needsRefresh = false;
    draw({removed}, false, u"acct-2"_s);
    ASSERT_EQ(section.accountCards().size(), 1u);
    EXPECT_EQ(section.accountCards()[0], kept.data());
    EXPECT_EQ(shownButtons(section),
              (std::vector<QString>{u"codexIdentity.acct-2.verify"_s, u"codexIdentity.refresh"_s}));
    for (PelorinText* text : kept->findChildren<PelorinText*>())
        EXPECT_FALSE(text->isVisibleTo(&section) && text->text().startsWith(u"Verification removed"_s));
    EXPECT_FALSE(section.refreshButton()->isEnabled());
}

TEST_F(CodexIdentitySectionTest, RemovalOnlyAsksTheScreen)
{
    draw({row(true, true)});
    QSignalSpy asked(&section, &CodexIdentitySection::removalRequested);
    section.findChild<QPushButton*>(u"codexIdentity.acct-1.remove"_s)->click();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.at(0).at(0).toString(), u"acct-1"_s);
}

// ---- over a real store ------------------------------------------------------------------------

// One computer's identity bindings answered from memory, at once, with every call written down.
class SectionIdentityServing final : public CodexIdentityServing {
public:
    std::vector<DriverAccountCapability> accounts;
    std::map<QString, CodexIdentityStatus> bindings;
    // An enrolment whose reply names another account: its outcome is unknown to the desk.
    std::optional<QString> enrolmentReplyNames;
    std::vector<QString> calls;

    CodexIdentityResult<CodexIdentityStatus> identity(QString accountID) override
    {
        calls.push_back(u"identity "_s + accountID);
        CodexIdentityStatus status = bindings[accountID];
        co_return status;
    }

    CodexIdentityResult<CodexIdentityEnrollment> enroll(QString accountID,
                                                        std::optional<QString> expectedRevision) override
    {
        calls.push_back(u"enroll "_s + accountID);
        const QString revision = expectedRevision ? u"b"_s.repeated(32) : u"a"_s.repeated(32);
        bindings[accountID] = CodexIdentityStatus{true, revision};
        CodexIdentityEnrollment enrolled{enrolmentReplyNames.value_or(accountID), revision, false};
        co_return enrolled;
    }

    CodexIdentityResult<CodexIdentityStatus> clear(QString accountID, QString) override
    {
        calls.push_back(u"clear "_s + accountID);
        bindings[accountID] = CodexIdentityStatus{false, std::nullopt};
        CodexIdentityStatus cleared = bindings[accountID];
        co_return cleared;
    }

    CodexIdentityResult<DeviceAccessReceipt> deviceAccess() override
    {
        calls.push_back(u"deviceAccess"_s);
        DeviceAccessReceipt receipt{host, u"owner"_s, std::nullopt};
        co_return receipt;
    }

    CodexIdentityResult<RuntimeStatus> runtimeStatus() override
    {
        calls.push_back(u"runtimeStatus"_s);
        RuntimeStatus status;
        status.ready = true;
        status.protocolVersion = 1;
        status.hostId = host;
        status.capabilities = RuntimeStatus::Capabilities{true, true};
        co_return status;
    }

    CodexIdentityResult<DriverRuntimeOptions> runtimeOptions() override
    {
        calls.push_back(u"runtimeOptions"_s);
        DriverRuntimeOptions options;
        options.launcher = RuntimeIdentity{host, u"driver-control"_s, u"launcher-1"_s, u"gen-1"_s};
        options.accounts = accounts;
        options.release = u"1.0"_s;
        co_return options;
    }

    static inline const QString host = u"host-1"_s;
};

QCoro::Task<bool> sectionRefreshRecorded(std::shared_ptr<std::vector<QString>> refreshed,
                                         DriverAccountCapability account, RuntimeIdentity)
{
    refreshed->push_back(account.accountId);
    co_return true;
}

// The section over a store bound to a computer with three accounts: one to verify, one verified
// while disconnected, and one whose enrolment reply names another account.
class CodexIdentitySectionStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        api->accounts = {codexIdentitySampleAccount(u"acct-1"_s, u"Work"_s, true),
                         codexIdentitySampleAccount(u"acct-2"_s, u"Laptop"_s, false),
                         codexIdentitySampleAccount(u"acct-3"_s, u"Personal"_s, true)};
        api->bindings[u"acct-1"_s] = CodexIdentityStatus{false, std::nullopt};
        api->bindings[u"acct-2"_s] = codexIdentitySampleStatus(true);
        api->bindings[u"acct-3"_s] = CodexIdentityStatus{false, std::nullopt};
        api->enrolmentReplyNames.reset();

        section = std::make_unique<CodexIdentitySection>(&store);
        section->resize(560, 900);
        section->show();
        auto refreshed = this->refreshed;
        auto bound = started(store.bind(api, SectionIdentityServing::host, [] { return true; },
                                        [refreshed](DriverAccountCapability account, RuntimeIdentity launcher) {
                                            return sectionRefreshRecorded(refreshed, account, launcher);
                                        }));
        ASSERT_TRUE(spinUntil([&] { return bound->done && section->accountCards().size() == 3; }));
        api->calls.clear();
    }

    QPushButton* button(const QString& name) const { return section->findChild<QPushButton*>(name); }

    // Presses a shown, enabled button and waits until the section drew the store's answer.
    void press(const QString& name)
    {
        QPushButton* pressed = button(name);
        ASSERT_NE(pressed, nullptr) << name.toStdString();
        ASSERT_TRUE(pressed->isVisibleTo(section.get()) && pressed->isEnabled()) << name.toStdString();
        pressed->click();
        ASSERT_TRUE(spinUntil([&] { return !store.working() && !store.loading() && section->state() ==
                                                                                 CodexIdentitySectionState::of(store); }));
    }

    const Row& rowOf(const QString& accountID) const
    {
        for (const Row& row : store.rows()) {
            if (row.capability.accountId == accountID)
                return row;
        }
        throw std::runtime_error("no row");
    }

    std::shared_ptr<SectionIdentityServing> api = std::make_shared<SectionIdentityServing>();
    std::shared_ptr<std::vector<QString>> refreshed = std::make_shared<std::vector<QString>>();
    CodexIdentityStore store;
    std::unique_ptr<CodexIdentitySection> section;
};

TEST_F(CodexIdentitySectionStoreTest, EachButtonStartsItsOneOperation)
{
    EXPECT_EQ(shownButtons(*section),
              (std::vector<QString>{u"codexIdentity.acct-1.verify"_s, u"codexIdentity.acct-2.refreshAccount"_s,
                                    u"codexIdentity.acct-2.remove"_s, u"codexIdentity.acct-3.verify"_s,
                                    u"codexIdentity.refresh"_s}));

    press(u"codexIdentity.acct-1.verify"_s);
    EXPECT_EQ(std::count(api->calls.begin(), api->calls.end(), u"enroll acct-1"_s), 1);
    EXPECT_EQ(*refreshed, std::vector<QString>{u"acct-1"_s});
    EXPECT_EQ(CodexIdentitySectionState::statusLabel(rowOf(u"acct-1"_s)), u"Subscription verified"_s);
    EXPECT_EQ(section->findChild<PelorinChip*>(u"codexIdentity.acct-1.status"_s)->tone(), Tone::success);

    api->calls.clear();
    press(u"codexIdentity.acct-2.refreshAccount"_s);
    EXPECT_EQ(*refreshed, (std::vector<QString>{u"acct-1"_s, u"acct-2"_s}));
    EXPECT_TRUE(api->calls.empty());
    EXPECT_EQ(rowOf(u"acct-2"_s).message, u"Connected account refreshed."_s);

    // The enrolment's reply names another account: the row is held until its binding is reviewed.
    api->enrolmentReplyNames = u"acct-9"_s;
    press(u"codexIdentity.acct-3.verify"_s);
    EXPECT_TRUE(rowOf(u"acct-3"_s).uncertain);
    EXPECT_EQ(shownButtons(*section).at(3), u"codexIdentity.acct-3.review"_s);
    EXPECT_EQ(button(u"codexIdentity.acct-3.review"_s)->accessibleName(),
              u"Review current verification for Personal"_s);
    api->calls.clear();
    press(u"codexIdentity.acct-3.review"_s);
    EXPECT_EQ(std::count(api->calls.begin(), api->calls.end(), u"identity acct-3"_s), 1);
    EXPECT_EQ(std::count_if(api->calls.begin(), api->calls.end(),
                            [](const QString& call) { return call.startsWith(u"enroll"_s); }),
              0);
    EXPECT_FALSE(rowOf(u"acct-3"_s).uncertain);
    EXPECT_FALSE(button(u"codexIdentity.acct-3.review"_s)->isVisibleTo(section.get()));

    api->calls.clear();
    press(u"codexIdentity.refresh"_s);
    EXPECT_EQ(std::count(api->calls.begin(), api->calls.end(), u"runtimeOptions"_s), 1);
    EXPECT_EQ(std::count(api->calls.begin(), api->calls.end(), u"identity acct-1"_s), 1);
    EXPECT_EQ(section->accountCards().size(), 3u);
}

TEST_F(CodexIdentitySectionStoreTest, RemovalChangesNothingInTheStore)
{
    QSignalSpy asked(section.get(), &CodexIdentitySection::removalRequested);
    const std::vector<Row> rows = store.rows();
    const auto message = store.message();

    button(u"codexIdentity.acct-2.remove"_s)->click();
    QApplication::processEvents();

    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.at(0).at(0).toString(), u"acct-2"_s);
    EXPECT_TRUE(api->calls.empty());
    EXPECT_EQ(store.rows(), rows);
    EXPECT_EQ(store.message(), message);
    EXPECT_FALSE(store.working());
    EXPECT_TRUE(store.inFlight().empty());
    EXPECT_EQ(api->bindings[u"acct-2"_s], codexIdentitySampleStatus(true));
}

TEST_F(CodexIdentitySectionStoreTest, AGoneStoreLeavesTheButtonsInert)
{
    auto gone = std::make_unique<CodexIdentityStore>();
    CodexIdentitySection orphan(gone.get());
    gone.reset();
    orphan.refreshButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(orphan.state(), CodexIdentitySectionState{});
}

TEST(CodexIdentityGalleryTest, EveryPictureShowsSomething)
{
    const QStringList names = drawGalleryPictures(gallery::codexIdentityGallery(), "PELORIN_ACCOUNTS_GALLERY_OUT");
    for (const char* state : {"empty", "loading", "verified", "unconfirmed", "statusUnknown", "message"}) {
        for (const char* scheme : {"dark", "light"}) {
            const QString name = u"CodexIdentitySection.%1.%2.png"_s.arg(QLatin1String(state), QLatin1String(scheme));
            EXPECT_TRUE(names.contains(name)) << name.toStdString();
        }
    }
}

} // namespace
} // namespace pelorin::test
