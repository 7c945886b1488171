// The account-setup section: what it shows of the store's published values (tables of states),
// and, over a real store with a scripted computer, the one store operation each button starts and
// the setup sheet it opens.

#include "desktop/accounts/views/MacAccountSetupSection.h"

#include "base/InMemoryFileSystem.h"
#include "client/core/async/VirtualClock.h"
#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "desktop/accounts/MacAccountSetupPending.h"
#include "desktop/accounts/MacAccountSetupStore.h"
#include "desktop/accounts/views/AccountSetupSectionGallery.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/accounts/FakeMacAccountSetup.h"
#include "tests/desktop/accounts/MacAccountSetupStoreProbe.h"
#include "tests/design/GalleryPictures.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using gallery::accountSetupSectionAccount;
using gallery::accountSetupSectionClock;
using gallery::accountSetupSectionNow;
using gallery::accountSetupSectionOverview;
using gallery::accountSetupSectionUnfinished;
using SectionState = MacAccountSetupSectionState;
using Facts = SectionState::Facts;
using Progress = SectionState::Progress;
using ActionKind = SectionState::Action::Kind;

// Shown in two places: alone as the intro line when there is at least one account, and as the tail
// of the empty notice when there is none. The tables below expect one or the other, never both.
const QString sectionAutomationLine =
    u"Accounts added here are used by Automation. The assistant uses the ChatGPT login from Codex in a terminal "
    u"(codex login)."_s;

// Builds the input for one table row. The overview goes in first and the change runs after it,
// straight away, so a change may read or overwrite it and may capture locals by reference.
Facts sectionFacts(std::optional<AccountSetupOverview> overview, const std::function<void(Facts&)>& change = {})
{
    Facts facts;
    facts.overview = std::move(overview);
    // An empty std::function throws when called, so rows that write {} for their change depend on
    // this check.
    if (change)
        change(facts);
    return facts;
}

// Takes the overview by value, so the caller's copy keeps its methods. The capability reason set
// here is what the section shows as its no-method reason, while each method still brings its own
// reason to the unsupported list.
AccountSetupOverview sectionWithoutMethods(AccountSetupOverview overview)
{
    for (AccountSetupMethod& method : overview.capabilities.methods)
        method.status = u"unsupported"_s;
    overview.capabilities.reason = u"Too old here."_s;
    return overview;
}

// Works on a copy, so one base account can serve a whole table without one row's change reaching
// the next.
ManagedProviderAccount sectionChanged(ManagedProviderAccount account,
                                      const std::function<void(ManagedProviderAccount&)>& change)
{
    change(account);
    return account;
}

// ---- the section's own pieces ------------------------------------------------------------------

struct SectionPiecesCase {
    // Used for SCOPED_TRACE, so a failure inside the loop names its row.
    const char* name;
    Facts facts;
    bool addEnabled;
    Progress progress;
    std::optional<SectionState::Obstruction> obstruction;
    // Says whether an attempt is shown at all; its content is not compared here.
    bool attempt;
    bool cancelSupported;
    std::optional<QString> noMethodReason;
    std::optional<QString> emptyNotice;
    std::optional<QString> introLine;
    // The number of account cards expected, not what they hold. The cards have tables of their own
    // further down.
    std::size_t cards;
    std::vector<QString> unsupported;
};

// Each row feeds one set of facts through SectionState::make and compares the top-level pieces.
// Without an overview there are no cards, no capabilities and no notices about accounts, but what
// the store says by itself must still come through.
TEST(MacAccountSetupSectionStateTest, SectionPiecesFollowTheStore)
{
    const auto work = accountSetupSectionAccount(u"acct-work"_s, u"Work"_s);
    const AccountSetupOverview one = accountSetupSectionOverview({work});
    const AccountSetupOverview none = accountSetupSectionOverview({});
    // With no account the automation line is joined to this notice and the intro line stays empty.
    // With one account it is the other way round.
    const QString emptyText = u"No accounts have been set up here yet. "_s + sectionAutomationLine;
    // The sample overview already has the API key method as unsupported, so this line appears in
    // each row with an overview. The form is the method's title, a dash and its reason.
    const std::vector<QString> keyOnly = {u"Use an API key — Keys are added on the computer itself."_s};
    // Expected once sectionWithoutMethods has turned off all methods: the list keeps the order of
    // the capabilities and each line keeps that method's own reason, not the shared "Too old
    // here."
    const std::vector<QString> everyMethod = {
        u"Sign in with ChatGPT — Opens ChatGPT in your browser."_s,
        u"Sign in with a code on another device — Shows a code to type on another device."_s,
        u"Use an API key — Keys are added on the computer itself."_s};
    // The added method is a copy of the last one, so it inherits the unsupported status and needs
    // just a new identifier and reason. Having no title for "passkey", the section falls back to
    // the raw identifier: "passkey — Not yet."
    AccountSetupOverview strangeMethod = none;
    strangeMethod.capabilities.methods.push_back(strangeMethod.capabilities.methods.back());
    strangeMethod.capabilities.methods.back().method = u"passkey"_s;
    strangeMethod.capabilities.methods.back().reason = u"Not yet."_s;
    // Copied from the overview with one account, so the matching row differs from "attempt with
    // cancel offered" in the cancel capability alone.
    AccountSetupOverview noCancel = one;
    noCancel.capabilities.cancelSupported = false;
    const auto attempt = accountSetupSectionUnfinished(u"acct-work"_s);
    // The second value says whether the obstruction may be set aside. It is false unless the facts
    // set pendingCanSetAside, which is why the row without an overview expects this one and not
    // blockedAside.
    const SectionState::Obstruction blocked{u"Blocked."_s, false};
    const SectionState::Obstruction blockedAside{u"Blocked."_s, true};

    // The values after the facts follow the field order of SectionPiecesCase. Loading gives
    // "reading" without an overview and "refreshing" with one. Refreshing leaves Add account
    // enabled, whereas working disables it and shows no progress.
    const std::vector<SectionPiecesCase> cases = {
        {"nothing read", sectionFacts(std::nullopt), false, Progress::none, {}, false, false, {}, {}, {}, 0, {}},
        {"first reading", sectionFacts(std::nullopt, [](Facts& f) { f.loading = true; }), false, Progress::reading, {},
         false, false, {}, {}, {}, 0, {}},
        {"no overview keeps message, obstruction, attempt and outstanding",
         sectionFacts(std::nullopt,
                   [&](Facts& f) {
                       // These four facts do not depend on an overview, so they must survive its
                       // absence. Cancel is still reported as unsupported, because that capability
                       // would come from the overview.
                       f.message = u"Could not read."_s;
                       f.pendingObstruction = u"Blocked."_s;
                       f.attempt = attempt;
                       f.hasOutstanding = true;
                   }),
         false, Progress::none, blocked, true, false, {}, {}, {}, 0, {}},
        {"refreshing an overview", sectionFacts(one, [](Facts& f) { f.loading = true; }), true, Progress::refreshing,
         {},
         false, true, {}, {}, sectionAutomationLine, 1, keyOnly},
        {"no account yet", sectionFacts(none), true, Progress::none, {}, false, true, {}, emptyText, {}, 0, keyOnly},
        {"working holds Add account", sectionFacts(one, [](Facts& f) { f.working = true; }), false, Progress::none, {},
         false, true, {}, {}, sectionAutomationLine, 1, keyOnly},
        {"no method offered", sectionFacts(sectionWithoutMethods(one)), false, Progress::none, {}, false, true,
         u"Too old here."_s, {}, sectionAutomationLine, 1, everyMethod},
        {"an unknown method keeps its identifier", sectionFacts(strangeMethod), true, Progress::none, {}, false, true,
         {}, emptyText, {}, 0, {keyOnly[0], u"passkey — Not yet."_s}},
        {"obstruction that may be set aside",
         sectionFacts(one,
                   [](Facts& f) {
                       // Both facts are needed: the text makes the obstruction appear, and the
                       // flag turns the expected value from blocked into blockedAside.
                       f.pendingObstruction = u"Blocked."_s;
                       f.pendingCanSetAside = true;
                   }),
         true, Progress::none, blockedAside, false, true, {}, {}, sectionAutomationLine, 1, keyOnly},
        {"attempt with cancel offered", sectionFacts(one, [&](Facts& f) { f.attempt = attempt; }), true, Progress::none,
         {}, true, true, {}, {}, sectionAutomationLine, 1, keyOnly},
        {"attempt without cancel", sectionFacts(noCancel, [&](Facts& f) { f.attempt = attempt; }), true,
         Progress::none, {}, true, false, {}, {}, sectionAutomationLine, 1, keyOnly},
    };
    for (const SectionPiecesCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixed sample moment stands in for the current time, so nothing that depends on age
        // can change between runs.
        const SectionState state = SectionState::make(c.facts, accountSetupSectionNow());
        EXPECT_EQ(state.addEnabled, c.addEnabled);
        EXPECT_EQ(state.progress, c.progress);
        // The message, like the outstanding flag below, is handed on unchanged, so it is compared
        // with the facts themselves and needs no column in the table.
        EXPECT_EQ(state.message, c.facts.message);
        EXPECT_EQ(state.obstruction, c.obstruction);
        EXPECT_EQ(state.attempt.has_value(), c.attempt);
        EXPECT_EQ(state.cancelSupported, c.cancelSupported);
        EXPECT_EQ(state.showsOutstanding, c.facts.hasOutstanding);
        EXPECT_EQ(state.noMethodReason, c.noMethodReason);
        EXPECT_EQ(state.emptyNotice, c.emptyNotice);
        EXPECT_EQ(state.introLine, c.introLine);
        EXPECT_EQ(state.accounts.size(), c.cards);
        EXPECT_EQ(state.unsupported, c.unsupported);
    }
}

// ---- an account card's facts and lines ----------------------------------------------------------

struct SectionCardCase {
    const char* name;
    ManagedProviderAccount account;
    // Applied to the facts after the overview holding the account is set. Left empty where the
    // account alone makes the case.
    std::function<void(Facts&)> facts;
    QString title;
    std::vector<QString> values;  // Account, Plan, Billing, Sign-in, Work, Secure storage
};

// Starts from one account whose six facts are known and changes one thing per row, so a row shows
// which fact that field drives and that the other facts stay as they were.
TEST(MacAccountSetupSectionStateTest, AccountCardFacts)
{
    const auto base = accountSetupSectionAccount(u"acct-1"_s, u"Work"_s);
    const QString now = u"Signed in"_s;
    // The expected values of the unchanged account, in the order of the labels checked below. The
    // index given to values() counts along this list.
    const std::vector<QString> usual = {u"dana@example.com"_s,
                                        u"pro"_s,
                                        u"ChatGPT subscription"_s,
                                        now,
                                        u"Can be chosen for work"_s,
                                        u"Stored in this computer's secure store"_s};
    // Copies the usual values and replaces one. For example, values(3, ...) changes Sign-in and
    // leaves Account, Plan, Billing, Work and Secure storage alone.
    auto values = [&](int index, const QString& value) {
        std::vector<QString> made = usual;
        made[static_cast<std::size_t>(index)] = value;
        return made;
    };
    // One millisecond more than five minutes (300,000 ms) before the sample moment, so the row
    // sits just past the limit. A double holds whole milliseconds of this size exactly, so the
    // extra one is not lost to rounding.
    const double old = static_cast<double>(accountSetupSectionNow().toMSecsSinceEpoch()) - 300'001;

    // A label that looks like a key is replaced by the neutral title "Account", while a padded one
    // is just trimmed. Status words that are not recognised, such as "pending" for work, end as
    // "Not verified" and not as a positive answer. A stale reading outweighs an account that
    // itself reports being signed in.
    const std::vector<SectionCardCase> cases = {
        {"as reported", base, {}, u"Work"_s, usual},
        {"label that looks like a key", sectionChanged(base, [](auto& a) { a.label = u"api_key=abc123"_s; }), {},
         u"Account"_s, usual},
        {"label padded with blanks", sectionChanged(base, [](auto& a) { a.label = u"  Work  "_s; }), {}, u"Work"_s,
         usual},
        {"no e-mail or plan",
         sectionChanged(base,
                 [](auto& a) {
                     // An absent e-mail and a plan of blanks alone must read the same: "Not
                     // reported". A blank value may not leave an empty row on the card.
                     a.identity.email.reset();
                     a.identity.planType = u"  "_s;
                 }),
         {}, u"Work"_s,
         {u"Not reported"_s, u"Not reported"_s, usual[2], usual[3], usual[4], usual[5]}},
        {"API billing", sectionChanged(base, [](auto& a) { a.funding = u"openai-api"_s; }), {}, u"Work"_s,
         values(2, u"API billing"_s)},
        {"billing compared exactly", sectionChanged(base, [](auto& a) { a.funding = u"OPENAI-API"_s; }), {}, u"Work"_s,
         values(2, u"Not verified"_s)},
        {"sign-in checked over five minutes ago",
         sectionChanged(base, [&](auto& a) { a.login.evidence.checkedAt = old; }),
         {}, u"Work"_s, values(3, u"Signed in earlier — check status"_s)},
        {"signed out", sectionChanged(base, [](auto& a) { a.login.status = u"required"_s; }), {}, u"Work"_s,
         values(3, u"Signed out on this computer"_s)},
        {"stale reading", base, [](Facts& f) { f.staleAccountIDs = {u"acct-1"_s}; }, u"Work"_s,
         values(3, u"Not verified — check status"_s)},
        {"not used for work", sectionChanged(base, [](auto& a) { a.execution.status = u"ineligible"_s; }), {},
         u"Work"_s,
         values(4, u"Not used to run work"_s)},
        {"work not known", sectionChanged(base, [](auto& a) { a.execution.status = u"pending"_s; }), {}, u"Work"_s,
         values(4, u"Not verified"_s)},
        {"secure store unconfirmed",
         sectionChanged(base, [](auto& a) { a.secureStorage.status = u"unverified"_s; }), {},
         u"Work"_s, values(5, u"Could not be confirmed"_s)},
        {"secure store refused", sectionChanged(base, [](auto& a) { a.secureStorage.status = u"refused"_s; }), {},
         u"Work"_s, values(5, u"Refused by this computer"_s)},
        {"secure store missing", sectionChanged(base, [](auto& a) { a.secureStorage.status = u"missing"_s; }), {},
         u"Work"_s, values(5, u"Required"_s)},
    };
    // All six labels are expected on every card, even where the value is unknown, and in this
    // order.
    const std::vector<QString> labels = {u"Account"_s, u"Plan"_s,  u"Billing"_s,
                                         u"Sign-in"_s, u"Work"_s,  u"Secure storage"_s};
    for (const SectionCardCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SectionState state =
            SectionState::make(sectionFacts(accountSetupSectionOverview({c.account}), c.facts),
                               accountSetupSectionNow());
        // A fatal check, because the next line indexes the first card and would read past the end
        // of an empty list.
        ASSERT_EQ(state.accounts.size(), 1u);
        const SectionState::AccountCard& card = state.accounts[0];
        EXPECT_EQ(card.title, c.title);
        // Built from the title as shown, not from the raw label, so a label withheld from the
        // screen is not spoken by a screen reader either.
        EXPECT_EQ(card.actionsSpokenLabel, u"Actions for "_s + c.title);
        std::vector<QString> shownLabels;
        std::vector<QString> shownValues;
        // Splitting the facts into labels and values lets one comparison each cover order, count
        // and content.
        for (const SectionState::Fact& fact : card.facts) {
            shownLabels.push_back(fact.label);
            shownValues.push_back(fact.value);
        }
        EXPECT_EQ(shownLabels, labels);
        EXPECT_EQ(shownValues, c.values);
        // The card carries the account exactly as reported, with its raw label, since the actions
        // work on it. Trimming and replacing apply to the shown text alone.
        EXPECT_EQ(card.account, c.account);
    }
}

struct SectionLinesCase {
    const char* name;
    ManagedProviderAccount account;
    std::function<void(Facts&)> facts;
    // Empty means that the card has no such line at all, which is different from a line saying
    // that the status is unknown.
    std::optional<QString> signOutLine;
    std::optional<QString> note;
    std::vector<QString> affectedWork;
};

// Covers the card's optional lines. Text that came from outside is trimmed and filtered before it
// is shown, and what cannot be shown is replaced by a fixed phrase.
TEST(MacAccountSetupSectionStateTest, AccountCardLines)
{
    const auto base = accountSetupSectionAccount(u"acct-1"_s, u"Work"_s);
    // A reason wins over the status word: " Signed out by its owner. " is shown trimmed. A reason
    // that is a file path is not shown, and the line falls back to "Sign-out status unknown", as
    // it does when there is no reason and the word is not one it knows.
    const std::vector<SectionLinesCase> cases = {
        {"nothing to say", base, {}, {}, {}, {}},
        {"sign-out with its reason",
         sectionChanged(base,
                        [](auto& a) { a.signOut = {u"completed"_s, u" Signed out by its owner. "_s, std::nullopt}; }),
         {}, u"Signed out by its owner."_s, {}, {}},
        {"sign-out whose reason cannot be shown",
         sectionChanged(base,
                        [](auto& a) { a.signOut = {u"failed"_s, u"/var/log/codex/signout.log"_s, std::nullopt}; }),
         {},
         u"Sign-out status unknown"_s, {}, {}},
        {"sign-out of another word, no reason", sectionChanged(base, [](auto& a) { a.signOut.status = u"none"_s; }), {},
         u"Sign-out status unknown"_s, {}, {}},
        {"the store's sentence about this account only", base,
         [](Facts& f) {
             // Messages are keyed by account. The second entry belongs to an account without a
             // card here, and its text must not turn up on this one.
             f.accountMessages[u"acct-1"_s] = u"Checked just now."_s;
             f.accountMessages[u"acct-2"_s] = u"Not this one."_s;
         },
         {}, u"Checked just now."_s, {}},
        {"affected work, in order, filtered",
         base,
         [](Facts& f) {
             // The first item has a usable title and state. The second has no title and a state
             // that looks like a credential; the third has a link for a title and an empty state.
             // Both become "Work item · Unknown", so an item is never dropped, which keeps the
             // count and the order true.
             f.affectedWork[u"acct-1"_s] = {
                 AccountSetupAffectedWork{u"t1"_s, u"running"_s, u"Fix the build"_s, std::nullopt},
                 AccountSetupAffectedWork{u"t2"_s, u"Bearer abcdefgh"_s, std::nullopt, std::nullopt},
                 AccountSetupAffectedWork{u"t3"_s, u""_s, u"https://example.com/x"_s, std::nullopt}};
         },
         {}, {}, {u"• Fix the build · running"_s, u"• Work item · Unknown"_s, u"• Work item · Unknown"_s}},
        {"an empty list of affected work shows nothing", base,
         [](Facts& f) { f.affectedWork[u"acct-1"_s] = {}; }, {}, {}, {}},
    };
    for (const SectionLinesCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SectionState state =
            SectionState::make(sectionFacts(accountSetupSectionOverview({c.account}), c.facts),
                               accountSetupSectionNow());
        ASSERT_EQ(state.accounts.size(), 1u);
        EXPECT_EQ(state.accounts[0].signOutLine, c.signOutLine);
        EXPECT_EQ(state.accounts[0].note, c.note);
        EXPECT_EQ(state.accounts[0].affectedWork, c.affectedWork);
    }
}

// ---- the actions of a card ----------------------------------------------------------------------

struct SectionActionsCase {
    const char* name;
    // A whole overview and not one account, because these rules are about how cards affect each
    // other and about what the computer as a whole offers.
    AccountSetupOverview overview;
    std::function<void(Facts&)> facts;
    // Per card, in order: check, reconnect, disconnect enabled; busy; no-sign-out line.
    std::vector<std::array<bool, 5>> cards;
};

// An action is disabled for one of three reasons: the store or the card is occupied, the account's
// own state rules it out, or the computer does not offer it. The rows take these one at a time.
TEST(MacAccountSetupSectionStateTest, AccountActionsAndTheirRules)
{
    const auto one = accountSetupSectionAccount(u"acct-1"_s, u"One"_s);
    const auto two = accountSetupSectionAccount(u"acct-2"_s, u"Two"_s);
    // Made from the second account so that the first, in the same overview, shows that retiring
    // holds back one card and not its neighbour.
    const auto retiring = sectionChanged(two, [](auto& a) { a.state = u"retiring"_s; });
    AccountSetupOverview noSignOut = accountSetupSectionOverview({one, two});
    noSignOut.capabilities.signOutSupported = false;

    // Busy and working differ in the fourth flag: a busy account disables its own three actions
    // and marks its card busy, while working disables the actions of all cards and marks none.
    // Missing sign-out disables Disconnect and also sets the fifth flag, which explains the
    // disabled button.
    const std::vector<SectionActionsCase> cases = {
        {"all offered", accountSetupSectionOverview({one, two}), {},
         {{true, true, true, false, false}, {true, true, true, false, false}}},
        {"one card busy holds only that card", accountSetupSectionOverview({one, two}),
         [](Facts& f) { f.busyAccount = u"acct-1"_s; },
         {{false, false, false, true, false}, {true, true, true, false, false}}},
        {"working holds every card", accountSetupSectionOverview({one, two}), [](Facts& f) { f.working = true; },
         {{false, false, false, false, false}, {false, false, false, false, false}}},
        {"retiring keeps Check status", accountSetupSectionOverview({one, retiring}), {},
         {{true, true, true, false, false}, {true, false, false, false, false}}},
        {"no method offered holds every Reconnect", sectionWithoutMethods(accountSetupSectionOverview({one, two})), {},
         {{true, false, true, false, false}, {true, false, true, false, false}}},
        {"no sign-out offered", noSignOut, {}, {{true, true, false, false, true}, {true, true, false, false, true}}},
    };
    for (const SectionActionsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SectionState state = SectionState::make(sectionFacts(c.overview, c.facts), accountSetupSectionNow());
        // Both lists are indexed together below, so a different number of cards has to stop the
        // test here.
        ASSERT_EQ(state.accounts.size(), c.cards.size());
        for (std::size_t i = 0; i < c.cards.size(); ++i) {
            const SectionState::AccountCard& card = state.accounts[i];
            // The order must match the columns of the table: check, reconnect, disconnect, busy,
            // sign-out unsupported. All five are bools, so a swap would still compile.
            const std::array<bool, 5> shown = {card.action(ActionKind::check).enabled,
                                               card.action(ActionKind::reconnect).enabled,
                                               card.action(ActionKind::disconnect).enabled, card.busy,
                                               card.signOutUnsupported};
            EXPECT_EQ(shown, c.cards[i]) << "card " << i;
            EXPECT_EQ(card.action(ActionKind::check).title, u"Check status"_s);
            EXPECT_EQ(card.action(ActionKind::reconnect).title, u"Reconnect"_s);
            EXPECT_EQ(card.action(ActionKind::disconnect).title, u"Disconnect"_s);
            // A busy card must say so in its usage block as well; the two come from the same fact
            // and may not disagree.
            if (card.busy) {
                EXPECT_EQ(card.usage.availability, MacAccountUsage::Availability::busy);
            }
        }
    }
}

// ---- the unfinished change of an account --------------------------------------------------------

struct SectionUnfinishedCase {
    const char* name;
    std::vector<AccountSetupReceipt> attempts;
    std::function<void(Facts&)> facts;
    // Decides the whole row: when it is empty no unfinished change is expected, and the button,
    // enabled flag and operation id of the row are not looked at.
    std::optional<QString> text;
    std::optional<QString> button;
    bool enabled = true;
    QString operationId = {};
};

// Starts from the sample receipt, a disconnect of acct-1 that has ended without being settled. The
// change runs last, so it may replace any field, and it is called unconditionally: pass a function
// that does nothing rather than an empty one, which would throw.
AccountSetupReceipt sectionAttempt(const QString& operationId, const std::function<void(AccountSetupReceipt&)>& change)
{
    AccountSetupReceipt receipt = accountSetupSectionUnfinished(u"acct-1"_s);
    receipt.operationId = operationId;
    change(receipt);
    return receipt;
}

// A receipt is offered on a card if it belongs to that account, has ended, still has something
// unresolved and is not a sign-in that completed after its cancel. The rows break these conditions
// one by one.
TEST(MacAccountSetupSectionStateTest, UnfinishedChangeOfAnAccount)
{
    // Taken from the sample, so the expected text follows when the sample's wording changes.
    const QString unresolved = accountSetupSectionUnfinished(u"acct-1"_s).unresolved->message;
    const auto plain = [](AccountSetupReceipt&) {};
    // In "the first that fits", op-1 is still waiting and is passed over, op-2 has failed and is
    // taken, and op-3 is not reached. The intent picks the button: a disconnect gives "Finish
    // disconnecting", an add gives "Check this change again". Being busy or working disables the
    // button but leaves the text in place.
    const std::vector<SectionUnfinishedCase> cases = {
        {"settled disconnect left open", {sectionAttempt(u"op-1"_s, plain)}, {}, unresolved, u"Finish disconnecting"_s,
         true, u"op-1"_s},
        {"settled add left open",
         {sectionAttempt(u"op-1"_s, [](auto& r) { r.intent = u"add"_s; })},
         {}, unresolved, u"Check this change again"_s, true, u"op-1"_s},
        {"a sign-in finished after its cancel is not offered",
         {sectionAttempt(u"op-1"_s, [](auto& r) { r.unresolved->code = u"cancelled_login_completed_later"_s; })}, {},
         {}, {}},
        {"nothing left open", {sectionAttempt(u"op-1"_s, [](auto& r) { r.unresolved.reset(); })}, {}, {}, {}},
        {"still under way", {sectionAttempt(u"op-1"_s, [](auto& r) { r.state = u"running"_s; })}, {}, {}, {}},
        {"state compared exactly", {sectionAttempt(u"op-1"_s, [](auto& r) { r.state = u"Failed"_s; })}, {}, {}, {}},
        {"another account's", {sectionAttempt(u"op-1"_s, [](auto& r) { r.accountId = u"acct-2"_s; })}, {}, {}, {}},
        {"the first that fits, in order",
         {sectionAttempt(u"op-1"_s, [](auto& r) { r.state = u"waiting"_s; }),
          sectionAttempt(u"op-2"_s, [](auto& r) { r.state = u"failed"_s; }),
          sectionAttempt(u"op-3"_s, [](auto& r) { r.state = u"expired"_s; })},
         {}, unresolved, u"Finish disconnecting"_s, true, u"op-2"_s},
        {"held while the card is busy", {sectionAttempt(u"op-1"_s, plain)},
         [](Facts& f) { f.busyAccount = u"acct-1"_s; }, unresolved, u"Finish disconnecting"_s, false, u"op-1"_s},
        {"held while the store works", {sectionAttempt(u"op-1"_s, plain)}, [](Facts& f) { f.working = true; },
         unresolved, u"Finish disconnecting"_s, false, u"op-1"_s},
        {"enabled while another card is busy", {sectionAttempt(u"op-1"_s, plain)},
         [](Facts& f) { f.busyAccount = u"acct-2"_s; }, unresolved, u"Finish disconnecting"_s, true, u"op-1"_s},
    };
    const auto account = accountSetupSectionAccount(u"acct-1"_s, u"Work"_s);
    for (const SectionUnfinishedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SectionState state = SectionState::make(
            sectionFacts(accountSetupSectionOverview({account}, c.attempts), c.facts), accountSetupSectionNow());
        // at() throws if there is no card, which fails the test in place of reading past the end.
        // The reference points into state, so it is valid for this pass of the loop.
        const auto& unfinished = state.accounts.at(0).unfinished;
        ASSERT_EQ(unfinished.has_value(), c.text.has_value());
        // Both sides are known to agree by now, so an empty value means the row is finished. Going
        // on would dereference nothing.
        if (!unfinished)
            continue;
        EXPECT_EQ(unfinished->text, *c.text);
        EXPECT_EQ(unfinished->buttonTitle, *c.button);
        EXPECT_EQ(unfinished->enabled, c.enabled);
        // Shows which receipt was chosen, which the text cannot, since several receipts in a row
        // share the same unresolved message.
        EXPECT_EQ(unfinished->receipt.operationId, c.operationId);
    }

    // Without an unresolved message the attempt's own reason is what the card would say.
    EXPECT_EQ(SectionState::unfinishedChange(std::nullopt, u"acct-1"_s), std::nullopt);
}

// ---- the widget drawing a state --------------------------------------------------------------------

// The pieces the section shows, top to bottom, by their names.
std::vector<QString> sectionPieces(const MacAccountSetupSection& section)
{
    // Pairs of vertical position and short name. The position is measured in the section's own
    // coordinates, because a piece may sit inside another widget and its own y would then be
    // relative to that one.
    std::vector<std::pair<int, QString>> found;
    for (const QString& name : {u"accountSetup.progress"_s, u"accountSetup.message"_s,
                                u"accountSetup.obstruction"_s, u"accountSetup.setAside"_s,
                                u"accountSetup.attempt"_s, u"accountSetup.outstanding"_s,
                                u"accountSetup.noMethod"_s, u"accountSetup.empty"_s, u"accountSetup.intro"_s,
                                u"accountSetup.acct-1"_s, u"accountSetup.acct-2"_s, u"accountSetup.unsupported"_s}) {
        // Finds the piece by object name at any depth. A piece that was never made and one that is
        // hidden count the same: neither is listed.
        const auto* piece = section.findChild<QWidget*>(name);
        // Visibility is asked relative to the section, so a piece hidden through a parent in
        // between is left out too. The name loses its first 13 characters, the length of
        // "accountSetup.", so "accountSetup.intro" becomes "intro".
        if (piece && piece->isVisibleTo(&section))
            found.emplace_back(piece->mapTo(&section, QPoint(0, 0)).y(), name.mid(13));
    }
    // Pieces at the same height keep the order in which they are named above, so two pieces side
    // by side give the same result each time.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<QString> names;
    for (const auto& [y, name] : found)
        names.push_back(name);
    return names;
}

// Uses a section without a store and sets its states by hand, so what is tested is the drawing
// alone: which pieces show, in what order, and that old ones go away.
TEST(MacAccountSetupSectionViewTest, DrawsThePiecesOfAStateInTheirOrder)
{
    struct Case {
        const char* name;
        Facts facts;
        std::vector<QString> pieces;
        // Empty for the rows that show no progress; the text is then not compared.
        QString progressLine;
    };
    const auto one = accountSetupSectionAccount(u"acct-1"_s, u"One"_s);
    const auto two = accountSetupSectionAccount(u"acct-2"_s, u"Two"_s);
    // The order of the rows matters. The full state is followed by an empty one and then by acct-2
    // alone, so a leftover card of acct-1 or a leftover notice would show up as an extra piece.
    const std::vector<Case> cases = {
        {"nothing read", sectionFacts(std::nullopt), {}, {}},
        {"first reading", sectionFacts(std::nullopt, [](Facts& f) { f.loading = true; }), {u"progress"_s},
         u"Reading account setup…"_s},
        {"everything at once",
         sectionFacts(sectionWithoutMethods(accountSetupSectionOverview({one, two})),
                      [](Facts& f) {
                          f.loading = true;
                          f.message = u"Could not read."_s;
                          f.pendingObstruction = u"Blocked."_s;
                          f.pendingCanSetAside = true;
                          f.attempt = accountSetupSectionUnfinished(u"acct-1"_s);
                          f.hasOutstanding = true;
                      }),
         {u"progress"_s, u"message"_s, u"obstruction"_s, u"setAside"_s, u"attempt"_s, u"outstanding"_s,
          u"noMethod"_s, u"intro"_s, u"acct-1"_s, u"acct-2"_s, u"unsupported"_s},
         u"Refreshing account setup…"_s},
        {"no account yet", sectionFacts(accountSetupSectionOverview({})), {u"empty"_s, u"unsupported"_s}, {}},
        {"back to one account", sectionFacts(accountSetupSectionOverview({two})),
         {u"intro"_s, u"acct-2"_s, u"unsupported"_s}, {}},
    };
    // One section draws every case in turn, so each piece also leaves when its state goes.
    MacAccountSetupSection section(nullptr, true, accountSetupSectionClock());
    // Positions decide the expected order, so the section is given plenty of height for the
    // fullest case.
    section.resize(640, 2400);
    section.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        section.setState(SectionState::make(c.facts, accountSetupSectionNow()));
        // Lets posted layout and redraw events run; activating the layout afterwards forces the
        // geometry to be current, because sectionPieces reads positions immediately.
        QApplication::processEvents();
        section.layout()->activate();
        EXPECT_EQ(sectionPieces(section), c.pieces);
        if (!c.progressLine.isEmpty()) {
            EXPECT_EQ(section.progressText()->text(), c.progressLine);
        }
        // Without a message the notice must be gone altogether, a null pointer and not a notice
        // with empty text.
        if (c.facts.message)
            EXPECT_EQ(section.messageNotice()->message(), *c.facts.message);
        else
            EXPECT_EQ(section.messageNotice(), nullptr);
    }
}

// ---- the widget over a real store -----------------------------------------------------------------

// The section over a store bound to "host-a" with two accounts: "acct-work" and "acct-laptop",
// whose disconnect the computer could not settle. The computer answers nothing unless a test
// scripts it; the clock stands at the sample moment.
class MacAccountSetupSectionStoreTest : public ::testing::Test {
protected:
    using Fake = account_setup_test::FakeMacAccountSetup;

    // The order counts: the usage factory is in place and the overview is scripted before the
    // first load, so the first drawing is already recorded and the load has an answer.
    void SetUp() override
    {
        // The callback that takes a URL just reports success, so no browser opens during a test.
        // Store and section share the virtual clock, so time moves when the test moves it.
        store = std::make_unique<MacAccountSetupStore>(clock.wall(), clock.continuous(), 2s, 300, pending,
                                                       [](const QUrl&) { return true; });
        section = std::make_unique<MacAccountSetupSection>(store.get(), true, clock.wall());
        // Records the row of each usage block as it is made and then builds the usual block, so
        // tests can see what was drawn without changing how the section looks.
        section->setUsageBlockFactory([this](const MacAccountUsage::Row& row, QWidget* parent) {
            usageRows.push_back(row);
            return defaultAccountUsageBlock(row, parent);
        });
        section->resize(640, 1400);
        section->show();
        fake->overviews.always(overview());
        reload();
    }

    // Calls still held by a test are cancelled first. The section was given a plain pointer to the
    // store and so goes before it, and the last settle runs whatever the teardown itself left on
    // the clock while the clock still exists.
    void TearDown() override
    {
        fake->cancelWaiting();
        section.reset();
        store.reset();
        clock.settle();
    }

    // Built afresh on each call, so a test may change its copy. Tests rely on the order:
    // accounts[0] is acct-work.
    static AccountSetupOverview overview()
    {
        return accountSetupSectionOverview(
            {accountSetupSectionAccount(u"acct-work"_s, u"Work"_s),
             accountSetupSectionAccount(u"acct-laptop"_s, u"Laptop"_s)},
            {accountSetupSectionUnfinished(u"acct-laptop"_s)});
    }

    // Binds the store again and reads the overview through to the end. It makes one call to the
    // computer, which is why tests expect a total of 1 when nothing else was sent. A failed check
    // returns from this helper alone, not from the test that called it.
    void reload()
    {
        const MacAccountSetupStore::Admission admission = store->bind(fake, u"host-a"_s, [] { return true; });
        auto loaded = started(store->load(admission));
        clock.settle();
        ASSERT_TRUE(loaded->done);
        ASSERT_TRUE(drawn());
    }

    // The virtual wall time in whole milliseconds, in UTC, so that a state made for comparison
    // uses the same moment as the section's clock.
    QDateTime now() const
    {
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch());
        return QDateTime::fromMSecsSinceEpoch(since.count(), Qt::UTC);
    }
    // The section shows what the store publishes now.
    bool drawn() const { return section->state() == SectionState::of(*store, now()); }

    // Returns null after recording the failure, because the fatal form of the check cannot be used
    // in a function that returns a value. A caller that goes on to use the pointer has to be sure
    // the button exists.
    QPushButton* button(const QString& name) const
    {
        auto* found = section->findChild<QPushButton*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    // Presses a shown, enabled button as the owner would, and lets what it started run out.
    void press(const QString& name)
    {
        QPushButton* pressed = button(name);
        ASSERT_NE(pressed, nullptr);
        // QPushButton::click() does nothing on a disabled button, so without this check a wrongly
        // disabled button would look like an operation that was never sent.
        ASSERT_TRUE(pressed->isVisibleTo(section.get()) && pressed->isEnabled()) << name.toStdString();
        pressed->click();
        clock.settle();
    }

    // Declared first among the members, so it is built before and destroyed after everything that
    // uses it.
    VirtualClock clock{std::chrono::system_clock::time_point(std::chrono::milliseconds(1'800'000'000'000))};
    InMemoryFileSystem fs;
    InMemoryPreferencesStore defaults;
    // Made from the preferences, the clock and the file system, so those three must stay declared
    // above it. All of it is in memory; the path is a name there and nothing is written to a real
    // home folder.
    std::shared_ptr<MacAccountSetupPendingStoring> pending =
        MacAccountSetupPending::standard(defaults, QString(), u"/home/owner"_s, clock.wall(), fs);
    std::shared_ptr<Fake> fake = std::make_shared<Fake>();
    std::unique_ptr<MacAccountSetupStore> store;
    std::unique_ptr<MacAccountSetupSection> section;
    // Grows with every usage block drawn for either account and is not cleared, so the newest row
    // of an account is its last one.
    std::vector<MacAccountUsage::Row> usageRows;
};

// How many calls of each kind the computer saw.
struct SectionSent {
    // Tests compare all four counts at once, so a button that starts its own operation and a
    // second one as well is caught.
    int checks = 0;
    int disconnects = 0;
    int reconciles = 0;
    int begins = 0;

    bool operator==(const SectionSent&) const = default;
};

// Presses three buttons one after another on the same section. Besides the counts, it checks that
// the requests name the right account and carry the identity and revision of what was shown.
TEST_F(MacAccountSetupSectionStoreTest, EachButtonStartsExactlyOneOperation)
{
    struct Case {
        const char* name;
        std::function<void()> act;
        SectionSent sent;
    };
    // The counts run on from row to row: Check status gives one check, Finish disconnecting adds
    // one reconcile, and Disconnect adds one disconnect, ending at {1, 1, 1, 0}. Changing the
    // order of the rows means changing the numbers.
    const std::vector<Case> cases = {
        {"Check status", [&] { press(u"accountSetup.acct-work.check"_s); }, {1, 0, 0, 0}},
        {"Finish disconnecting", [&] { press(u"accountSetup.acct-laptop.finishChange"_s); }, {1, 0, 1, 0}},
        {"Disconnect",
         [&] {
             press(u"accountSetup.acct-work.disconnect"_s);
             clock.settle();
         },
         {1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        const SectionSent sent{fake->checks.calls(), fake->disconnects.calls(), fake->reconciles.calls(),
                        fake->begins.calls()};
        EXPECT_EQ(sent, c.sent);
        ASSERT_TRUE(drawn());
    }
    EXPECT_EQ(fake->checks.sent, std::vector<QString>{u"acct-work"_s});
    ASSERT_EQ(fake->reconciles.sent.size(), 1u);
    // Finishing a disconnect asks about the operation already on record; a new operation id here
    // would start another change instead of settling the old one.
    EXPECT_EQ(fake->reconciles.sent[0].operationId, accountSetupSectionUnfinished(u"acct-laptop"_s).operationId);
    EXPECT_EQ(fake->reconciles.sent[0].identity.intent, u"disconnect"_s);
    ASSERT_EQ(fake->disconnects.sent.size(), 1u);
    EXPECT_EQ(fake->disconnects.sent[0].accountId, u"acct-work"_s);
    // The request carries the revision of the account as it was read, which ties the disconnect to
    // the state the owner saw.
    EXPECT_EQ(fake->disconnects.sent[0].request.expectedAccountRevision, u"r1"_s);
    // Counted by operation id, so this also rules out the same disconnect being sent twice.
    EXPECT_EQ(fake->posts(fake->disconnects.sent[0].request.operationId), 1);
}

TEST_F(MacAccountSetupSectionStoreTest, APressTakesTheGenerationWhenItStarts)
{
    // The store is bound anew while the cards still show the old reading: the press carries the
    // new generation, so the store acts on it rather than dropping it as stale.
    const QUuid drawnWith = store->generation();
    // Binding changes the generation and clears the overview but loads nothing. The clock is not
    // settled before the click, so the cards on screen are still the old ones; the two checks
    // below make sure that this situation really exists.
    store->bind(fake, u"host-a"_s, [] { return true; });
    ASSERT_NE(store->generation(), drawnWith);
    ASSERT_FALSE(store->overview().has_value());
    button(u"accountSetup.acct-work.check"_s)->click();
    clock.settle();
    EXPECT_EQ(fake->checks.sent, std::vector<QString>{u"acct-work"_s});
}

TEST_F(MacAccountSetupSectionStoreTest, ADisconnectPressedWhileItsAccountTurnedBusySendsNothing)
{
    // The card was drawn before the check made the account busy: the press reads the card again.
    const auto held = fake->checks.hold();
    // The check is held open, so the account is still busy when press() returns.
    press(u"accountSetup.acct-work.check"_s);
    ASSERT_EQ(store->busyAccount(), u"acct-work"_s);
    // Clicked directly and not through press(), which would stop the test if the button has
    // already been redrawn as disabled.
    button(u"accountSetup.acct-work.disconnect"_s)->click();
    clock.settle();
    EXPECT_EQ(fake->disconnects.calls(), 0);
    // Ends the held check with a failure. The account must be released in that case too, or its
    // card would stay blocked for good.
    held->release(Unexpected<MacAccountSetupFailure>{MacAccountSetupError::unavailable()});
    clock.settle();
    EXPECT_FALSE(store->busyAccount().has_value());
}

TEST_F(MacAccountSetupSectionStoreTest, BusyCardHoldsItsOwnButtons)
{
    const auto held = fake->checks.hold();
    press(u"accountSetup.acct-laptop.check"_s);
    ASSERT_TRUE(drawn());
    // The unfinished-change button is held along with the three ordinary actions, since it starts
    // an operation on the same account.
    for (const QString& name : {u"check"_s, u"reconnect"_s, u"disconnect"_s, u"finishChange"_s})
        EXPECT_FALSE(button(u"accountSetup.acct-laptop."_s + name)->isEnabled()) << name.toStdString();
    EXPECT_TRUE(section->findChild<QWidget*>(u"accountSetup.acct-laptop.busy"_s)->isVisibleTo(section.get()));
    // Buttons on the other card stay enabled, although the store takes no second check while one
    // is running. The click further down covers that gap.
    for (const QString& name : {u"check"_s, u"reconnect"_s, u"disconnect"_s})
        EXPECT_TRUE(button(u"accountSetup.acct-work."_s + name)->isEnabled()) << name.toStdString();
    EXPECT_FALSE(section->findChild<QWidget*>(u"accountSetup.acct-work.busy"_s)->isVisibleTo(section.get()));

    // A press that slips through before a redraw is ignored by the store: nothing more is sent.
    button(u"accountSetup.acct-work.check"_s)->click();
    clock.settle();
    EXPECT_EQ(fake->checks.sent, std::vector<QString>{u"acct-laptop"_s});

    // With the check over, the buttons come back and the failure is told on the card it belongs
    // to.
    held->release(Unexpected<MacAccountSetupFailure>{MacAccountSetupError::unavailable()});
    clock.settle();
    ASSERT_TRUE(drawn());
    EXPECT_TRUE(button(u"accountSetup.acct-laptop.check"_s)->isEnabled());
    auto* note = section->findChild<PelorinText*>(u"accountSetup.acct-laptop.message"_s);
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisibleTo(section.get()));
    // Compared with the store's own sentence, so the wording can change without touching this
    // test. at() throws if the store left no message for the account.
    EXPECT_EQ(note->text(), store->accountMessages().at(u"acct-laptop"_s));
}

// Follows the sheet from opening to dismissal for both intents, then checks that neither can open
// it when no method is offered.
TEST_F(MacAccountSetupSectionStoreTest, AddAndReconnectOpenTheSheetAfresh)
{
    EXPECT_FALSE(section->request().has_value());
    EXPECT_EQ(section->addButton()->accessibleName(), u"Add a coding account on this computer"_s);

    press(u"accountSetup.add"_s);
    ASSERT_TRUE(section->request().has_value());
    // A copy, because the section drops its request when the sheet is dismissed and the id is
    // still needed afterwards.
    const MacAccountSetupRequest added = *section->request();
    EXPECT_EQ(added.intent, u"add"_s);
    EXPECT_FALSE(added.account.has_value());
    ASSERT_NE(section->sheet(), nullptr);
    EXPECT_TRUE(section->sheet()->isVisible());
    EXPECT_EQ(section->sheet()->objectName(), u"accountSetup.sheet"_s);
    EXPECT_EQ(fake->calls(), 1);  // opening the sheet sends nothing

    // Dismissing the sheet ends its request.
    QPointer<QDialog> sheet = section->sheet();
    // The sheet is kept in a QPointer, which turns null if the dialog is deleted, so nothing is
    // left dangling after the rejection.
    sheet->reject();
    clock.settle();
    EXPECT_FALSE(section->request().has_value());

    // Starts with the id of the add request. Reconnect is then opened twice for the same account,
    // and each opening must bring an id not in the list, so a dismissed sheet can't be confused
    // with a new one.
    std::vector<QUuid> ids{added.id};
    for (int i = 0; i < 2; ++i) {
        press(u"accountSetup.acct-work.reconnect"_s);
        ASSERT_TRUE(section->request().has_value());
        EXPECT_EQ(section->request()->intent, u"reconnect"_s);
        EXPECT_EQ(section->request()->account, store->overview()->accounts[0]);
        EXPECT_TRUE(std::find(ids.begin(), ids.end(), section->request()->id) == ids.end());
        ids.push_back(section->request()->id);
        section->sheet()->reject();
        clock.settle();
    }

    // Without a method on offer neither opens it.
    AccountSetupOverview without = overview();
    for (AccountSetupMethod& method : without.capabilities.methods)
        method.status = u"unsupported"_s;
    // The new answer has to be scripted before the reload, because the section learns of missing
    // methods through a fresh overview.
    fake->overviews.always(without);
    reload();
    EXPECT_FALSE(section->addButton()->isEnabled());
    EXPECT_FALSE(button(u"accountSetup.acct-work.reconnect"_s)->isEnabled());
    // Clicking a disabled button has no effect in Qt, so the request stays empty as the last
    // dismissal left it.
    section->addButton()->click();
    EXPECT_FALSE(section->request().has_value());
}

TEST_F(MacAccountSetupSectionStoreTest, UsageBlocksKeepTheirAgesCurrent)
{
    // Rows of both accounts land in one list, so they are told apart by the account id at the end
    // of the row id.
    const auto rowsOf = [&](const QString& account) {
        std::vector<MacAccountUsage::Row> rows;
        for (const MacAccountUsage::Row& row : usageRows) {
            if (row.id.endsWith(account))
                rows.push_back(row);
        }
        return rows;
    };
    // Loading draws each block once. Starting from exactly one row makes any further row the work
    // of the schedule.
    ASSERT_EQ(rowsOf(u"acct-work"_s).size(), 1u);
    const QString firstAge = rowsOf(u"acct-work"_s).back().age;

    // Nothing in the store changes: only the cards' own schedule draws the ages again.
    clock.advance(10min);
    const std::vector<MacAccountUsage::Row> later = rowsOf(u"acct-work"_s);
    // Asks for more than one row and not for an exact number, so the test does not depend on how
    // often the ages are redrawn.
    ASSERT_GT(later.size(), 1u);
    EXPECT_NE(later.back().age, firstAge);
    // The last row must equal one computed for the present moment, which proves that the redraw
    // used the current time and not merely that the text changed.
    EXPECT_EQ(later.back(), MacAccountUsage::managedRow(store->overview()->accounts[0], store->usageMemory(), false,
                                                        false, now()));
    // Still just the first load: growing older is worked out locally and asks nothing of the
    // computer.
    EXPECT_EQ(fake->calls(), 1);
}

TEST_F(MacAccountSetupSectionStoreTest, SetAsideReachesTheStore)
{
    // Writes the store's published values directly, which spares the test a real unreadable
    // record. The section is then asked to render by hand.
    MacAccountSetupStoreProbe probe(*store);
    probe.pendingObstruction() = u"This app cannot read its record."_s;
    probe.pendingCanSetAside() = true;
    section->render();
    ASSERT_NE(section->obstructionNotice(), nullptr);
    EXPECT_EQ(section->obstructionNotice()->message(), u"This app cannot read its record."_s);
    EXPECT_EQ(section->setAsideButton()->accessibleDescription(), SectionState::setAsideHint());

    // Goes the whole way from the button through the store to the pending record, and back to the
    // section once the obstruction is gone.
    press(u"accountSetup.setAside"_s);
    // The pending store has nothing to set aside, so the store takes its obstruction away.
    EXPECT_FALSE(store->pendingObstruction().has_value());
    ASSERT_TRUE(drawn());
    EXPECT_EQ(section->obstructionNotice(), nullptr);
    // The notice is removed while the button merely hides, so the button can still be asked for
    // here.
    EXPECT_FALSE(section->setAsideButton()->isVisibleTo(section.get()));
}

TEST(MacAccountSetupSectionGoneStoreTest, ButtonsOfAGoneStoreStartNothing)
{
    VirtualClock clock;
    auto gone = std::make_unique<MacAccountSetupStore>(clock.wall(), clock.continuous(), 2s, 300, nullptr,
                                                       [](const QUrl&) { return true; });
    // The section receives a plain pointer and outlives the store in this test, so it has to
    // notice by itself that the store is gone.
    MacAccountSetupSection orphan(gone.get(), true, clock.wall());
    Facts facts = sectionFacts(accountSetupSectionOverview({accountSetupSectionAccount(u"acct-1"_s, u"One"_s)}));
    // Set by hand, so that there is a card with an enabled button although the store never loaded
    // anything.
    orphan.setState(SectionState::make(facts, accountSetupSectionNow()));
    gone.reset();
    // The card is still drawn after its store has been destroyed. The click must find that out
    // before touching the store; settling afterwards runs anything it might have started.
    orphan.findChild<QPushButton*>(u"accountSetup.acct-1.check"_s)->click();
    clock.settle();
    // The card staying in place shows that the click changed nothing in the section either.
    EXPECT_EQ(orphan.accountCards().size(), 1u);
}

TEST(MacAccountSetupSectionGalleryTest, EveryPictureShowsSomething)
{
    const QStringList names =
        drawGalleryPictures(gallery::accountSetupSectionGallery(), "PELORIN_ACCOUNTS_GALLERY_OUT");
    // Three states in two colour schemes make six required names, such as
    // AccountSetupSection.accounts.dark.png. Extra pictures in the gallery do no harm, because the
    // names are looked up and not compared as a whole list.
    for (const char* state : {"accounts", "noMethod", "obstruction"}) {
        for (const char* scheme : {"dark", "light"}) {
            const QString name = u"AccountSetupSection.%1.%2.png"_s.arg(QLatin1String(state), QLatin1String(scheme));
            EXPECT_TRUE(names.contains(name)) << name.toStdString();
        }
    }
}

} // namespace
} // namespace pelorin::test
