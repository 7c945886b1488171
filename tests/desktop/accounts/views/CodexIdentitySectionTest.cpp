// The "Confirm your Codex plan" card: what it shows of the identity store's published values (a
// table of states), how the widget draws a state, and the store operation each button starts.

#include "desktop/accounts/views/CodexIdentitySection.h"

#include "design/DesignAccessibility.h"
#include "design/PelorinChip.h"
#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "desktop/accounts/views/CodexIdentityGallery.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/accounts/FakeCodexIdentity.h"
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

// The section over a store bound to a computer with three accounts: one to verify, one verified
// while disconnected, and one whose enrolment reply names another account.
class CodexIdentitySectionStoreTest : public ::testing::Test {
protected:
    using Fake = identity_test::FakeCodexIdentity;
    template <class T>
    using Reply = identity_test::Reply<T>;

    static inline const QString host = u"host-1"_s;

    void SetUp() override
    {
        const auto bindings = this->bindings;
        bindings->emplace(u"acct-1"_s, CodexIdentityStatus{false, std::nullopt});
        bindings->emplace(u"acct-2"_s, codexIdentitySampleStatus(true));
        bindings->emplace(u"acct-3"_s, CodexIdentityStatus{false, std::nullopt});
        api->identities.standing = [bindings](const QString& account) {
            return Reply<CodexIdentityStatus>(bindings->at(account));
        };
        api->enrollments.standing = [bindings](const Fake::Change& change) {
            const QString revision = u"b"_s.repeated(32);
            (*bindings)[change.accountID] = CodexIdentityStatus{true, revision};
            return Reply<CodexIdentityEnrollment>(CodexIdentityEnrollment{change.accountID, revision, false});
        };
        api->receipts.standing = [](const Fake::None&) {
            return Reply<DeviceAccessReceipt>(DeviceAccessReceipt{host, u"owner"_s, std::nullopt});
        };
        api->statuses.standing = [](const Fake::None&) {
            RuntimeStatus status;
            status.ready = true;
            status.protocolVersion = 1;
            status.hostId = host;
            status.capabilities = RuntimeStatus::Capabilities{true, true};
            return Reply<RuntimeStatus>(status);
        };
        api->options.standing = [](const Fake::None&) {
            DriverRuntimeOptions options;
            options.launcher = RuntimeIdentity{host, u"driver-control"_s, u"launcher-1"_s, u"gen-1"_s};
            options.accounts = {codexIdentitySampleAccount(u"acct-1"_s, u"Work"_s, true),
                                codexIdentitySampleAccount(u"acct-2"_s, u"Laptop"_s, false),
                                codexIdentitySampleAccount(u"acct-3"_s, u"Personal"_s, true)};
            options.release = u"1.0"_s;
            return Reply<DriverRuntimeOptions>(options);
        };

        section = std::make_unique<CodexIdentitySection>(&store);
        section->resize(560, 900);
        section->show();
        auto bound = started(store.bind(api, host, [] { return true; },
                                        identity_test::FakeAccountRefresh::function(refresh)));
        ASSERT_TRUE(spinUntil([&] { return bound->done && drawn() && section->accountCards().size() == 3; }));
    }

    void TearDown() override
    {
        api->endWaiting();
        refresh->script.endWaiting();
        QApplication::processEvents();
    }

    // The section shows what the store publishes now.
    bool drawn() const { return section->state() == CodexIdentitySectionState::of(store); }

    QPushButton* button(const QString& name) const { return section->findChild<QPushButton*>(name); }

    // Presses a shown, enabled button and waits until the operation ended and the section drew it.
    void press(const QString& name)
    {
        QPushButton* pressed = button(name);
        ASSERT_NE(pressed, nullptr) << name.toStdString();
        ASSERT_TRUE(pressed->isVisibleTo(section.get()) && pressed->isEnabled()) << name.toStdString();
        pressed->click();
        ASSERT_TRUE(spinUntil([&] { return !store.working() && !store.loading() && drawn(); }));
    }

    const Row& rowOf(const QString& accountID) const
    {
        for (const Row& row : store.rows()) {
            if (row.capability.accountId == accountID)
                return row;
        }
        throw std::runtime_error("no row");
    }

    std::vector<QString> refreshedAccounts() const
    {
        std::vector<QString> accounts;
        for (const auto& call : refresh->script.sent)
            accounts.push_back(call.account.accountId);
        return accounts;
    }

    std::shared_ptr<std::map<QString, CodexIdentityStatus>> bindings =
        std::make_shared<std::map<QString, CodexIdentityStatus>>();
    std::shared_ptr<Fake> api = std::make_shared<Fake>();
    std::shared_ptr<identity_test::FakeAccountRefresh> refresh = std::make_shared<identity_test::FakeAccountRefresh>();
    CodexIdentityStore store;
    std::unique_ptr<CodexIdentitySection> section;
};

TEST_F(CodexIdentitySectionStoreTest, EachButtonStartsItsOneOperation)
{
    using Change = Fake::Change;
    EXPECT_EQ(shownButtons(*section),
              (std::vector<QString>{u"codexIdentity.acct-1.verify"_s, u"codexIdentity.acct-2.refreshAccount"_s,
                                    u"codexIdentity.acct-2.remove"_s, u"codexIdentity.acct-3.verify"_s,
                                    u"codexIdentity.refresh"_s}));

    press(u"codexIdentity.acct-1.verify"_s);
    EXPECT_EQ(api->enrollments.sent, (std::vector<Change>{{u"acct-1"_s, std::nullopt}}));
    EXPECT_EQ(refreshedAccounts(), std::vector<QString>{u"acct-1"_s});
    EXPECT_EQ(section->findChild<PelorinChip*>(u"codexIdentity.acct-1.status"_s)->text(), u"Subscription verified"_s);
    EXPECT_EQ(section->findChild<PelorinChip*>(u"codexIdentity.acct-1.status"_s)->tone(), Tone::success);

    const int reads = api->reads();
    press(u"codexIdentity.acct-2.refreshAccount"_s);
    EXPECT_EQ(refreshedAccounts(), (std::vector<QString>{u"acct-1"_s, u"acct-2"_s}));
    EXPECT_EQ(api->sends(), 1);
    EXPECT_EQ(rowOf(u"acct-2"_s).message, u"Connected account refreshed."_s);

    // The enrolment's reply names another account: the row is held until its binding is reviewed.
    api->enrollments.answer(Reply<CodexIdentityEnrollment>(CodexIdentityEnrollment{u"acct-9"_s, u"c"_s.repeated(32), false}));
    press(u"codexIdentity.acct-3.verify"_s);
    EXPECT_TRUE(rowOf(u"acct-3"_s).uncertain);
    EXPECT_EQ(shownButtons(*section).at(3), u"codexIdentity.acct-3.review"_s);
    EXPECT_EQ(button(u"codexIdentity.acct-3.review"_s)->accessibleName(),
              u"Review current verification for Personal"_s);
    const int identityReads = api->identities.calls();
    press(u"codexIdentity.acct-3.review"_s);
    EXPECT_EQ(api->identities.calls(), identityReads + 1);
    EXPECT_EQ(api->identities.sent.back(), u"acct-3"_s);
    EXPECT_EQ(api->sends(), 2);  // read back, never sent again
    EXPECT_FALSE(rowOf(u"acct-3"_s).uncertain);
    EXPECT_FALSE(button(u"codexIdentity.acct-3.review"_s)->isVisibleTo(section.get()));

    const int optionReads = api->options.calls();
    press(u"codexIdentity.refresh"_s);
    EXPECT_EQ(api->options.calls(), optionReads + 1);
    EXPECT_GT(api->reads(), reads);
    EXPECT_EQ(api->sends(), 2);
    EXPECT_EQ(section->accountCards().size(), 3u);
}

TEST_F(CodexIdentitySectionStoreTest, EveryButtonWaitsWhileAnOperationRuns)
{
    const auto held = api->enrollments.hold();
    button(u"codexIdentity.acct-1.verify"_s)->click();
    ASSERT_TRUE(spinUntil([&] { return held->waiting() && drawn(); }));
    ASSERT_EQ(store.working(), u"acct-1"_s);
    int shown = 0;
    for (QPushButton* each : section->findChildren<QPushButton*>()) {
        if (!each->isVisibleTo(section.get()))
            continue;
        ++shown;
        EXPECT_FALSE(each->isEnabled()) << each->objectName().toStdString();
    }
    EXPECT_EQ(shown, 5);

    // A press that slips through before a redraw is refused by the store: nothing is read or sent.
    const int reads = api->reads();
    section->refreshButton()->setEnabled(true);
    section->refreshButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(api->reads(), reads);
    EXPECT_EQ(api->sends(), 1);

    held->release(Reply<CodexIdentityEnrollment>(CodexIdentityEnrollment{u"acct-1"_s, u"d"_s.repeated(32), false}));
    ASSERT_TRUE(spinUntil([&] { return !store.working() && drawn(); }));
    EXPECT_TRUE(section->refreshButton()->isEnabled());
    EXPECT_TRUE(button(u"codexIdentity.acct-1.remove"_s)->isEnabled());
}

TEST_F(CodexIdentitySectionStoreTest, RemovalChangesNothingInTheStore)
{
    QSignalSpy asked(section.get(), &CodexIdentitySection::removalRequested);
    const std::vector<Row> rows = store.rows();
    const auto message = store.message();
    const int reads = api->reads();

    button(u"codexIdentity.acct-2.remove"_s)->click();
    QApplication::processEvents();

    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.at(0).at(0).toString(), u"acct-2"_s);
    EXPECT_EQ(api->reads(), reads);
    EXPECT_EQ(api->sends(), 0);
    EXPECT_EQ(store.rows(), rows);
    EXPECT_EQ(store.message(), message);
    EXPECT_FALSE(store.working());
    EXPECT_TRUE(store.inFlight().empty());
}

TEST(CodexIdentitySectionGoneStoreTest, ButtonsOfAGoneStoreStartNothing)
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
