// The attempt and outstanding-changes cards: what they show of a receipt and the store (tables of
// states), the one-line title of a noted change, and the one store operation each button starts
// over a real store and the scripted computer.

#include "design/PelorinSpinner.h"
#include "design/PelorinText.h"
#include "desktop/accounts/MacAccountSetupDescribe.h"
#include "desktop/accounts/views/AccountSetupGallery.h"
#include "desktop/accounts/views/MacAccountSetupAttemptCard.h"
#include "desktop/accounts/views/MacAccountSetupOutstandingCard.h"
#include "tests/design/GalleryPictures.h"
#include "tests/platform/support/QtPrinters.h"
#include "tests/desktop/accounts/views/MacAccountSetupViewRig.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace pelorin::account_setup_test {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using AttemptState = MacAccountSetupAttemptCardState;
using Action = AttemptState::Action;
using Key = AttemptState::Key;
using Button = AttemptState::Button;

// These texts are compared word for word with what the card state offers, so a change of wording
// there has to be repeated here.
const QString checkHint = u"Asks this computer to finish exactly this change. It never starts another one."_s;
const QString dismissHint =
    u"Stops this app carrying this unfinished outcome forward. Nothing on the computer changes."_s;
const QString stopHint = u"Stops watching this change. Nothing is assumed about its outcome."_s;
const QString signInPage = u"https://auth.openai.com/authorize?state=abc"_s;
const QString devicePage = u"https://auth.openai.com/codex/device"_s;

// Done and Dismiss without knowing share one action and differ in title, key and hint. Only Done
// is the default action, so Return can close a finished attempt but does not throw away an unknown
// outcome.
Button done() { return {Action::dismiss, u"Done"_s, Key::defaultAction, true, u"Closes this finished sign-in."_s}; }
Button dismissUnknown() { return {Action::dismiss, u"Dismiss without knowing"_s, Key::none, true, dismissHint}; }
// Shares its title with resume() but not its action: this one asks the computer to finish a
// settled attempt's open part, while resume() only goes back to watching one under way.
Button reconcile(bool enabled) { return {Action::reconcile, u"Check again"_s, Key::defaultAction, enabled, checkHint}; }
Button resume() { return {Action::resumeFollowing, u"Check again"_s, Key::defaultAction, true, {}}; }
Button stop() { return {Action::stopFollowing, u"Stop watching"_s, Key::none, true, stopHint}; }
// The one button here with the cancel key, which is how Escape reaches it in the keyboard test
// below.
Button cancel() { return {Action::cancelAttempt, u"Cancel sign-in"_s, Key::cancelAction, true, {}}; }

// A code gives the receipt an open part, whatever its state; without one, `unresolved` stays as
// the sample receipt has it.
AccountSetupReceipt receiptIn(const QString& state, std::optional<QString> unresolvedCode = std::nullopt)
{
    AccountSetupReceipt receipt = sampleReceipt(sampleId(1), state);
    if (unresolvedCode)
        receipt.unresolved = AccountSetupReceipt::Unresolved{*unresolvedCode, u"Part of this is still open."_s};
    return receipt;
}

// The two addresses sit side by side and have the same type, so their order matters: the
// authorization page first, then the verification page that the device code uses.
AccountSetupInstruction instruction(const QString& kind, std::optional<QString> authorization,
                                    std::optional<QString> verification, std::optional<QString> code)
{
    return AccountSetupInstruction{kind, std::move(authorization), std::move(verification), std::move(code), 1.9e12};
}

MacAccountSetupAttemptFacts facts(std::function<void(MacAccountSetupAttemptFacts&)> change = {})
{
    MacAccountSetupAttemptFacts made;
    // The default argument is an empty std::function, and calling one throws, so the plain facts()
    // skips the call and returns the defaults.
    if (change)
        change(made);
    return made;
}

struct AttemptCase {
    const char* name;
    AccountSetupReceipt receipt;
    bool cancelSupported;
    MacAccountSetupAttemptFacts facts;
    std::vector<Button> actions;
    // The defaulted fields describe a quiet card, so a case spells out only the notes it expects.
    // They are positional: reaching `stall` means writing the three flags before it.
    bool progress = false;
    bool noCancelNote = false;
    bool lostReplyNote = false;
    std::optional<QString> stall = {};
};

TEST(MacAccountSetupAttemptCardStateTest, OffersTheActionsThatFitTheAttempt)
{
    const auto browser = instruction(u"browser"_s, signInPage, {}, {});
    // The state name decides first. A settled attempt offers Done, or reconcile and dismiss while
    // a part is open, except that a cancelled sign-in which finished later can only be dismissed.
    // Every other name counts as under way, and the match is case sensitive, so Succeeded with a
    // capital still offers Stop watching.
    const std::vector<AttemptCase> cases = {
        {"settled without an open part", receiptIn(u"succeeded"_s), true, facts(), {done()}},
        {"settled with an open part", receiptIn(u"failed"_s, u"open"_s), true, facts(),
         {reconcile(true), dismissUnknown()}},
        {"settled with an open part while working", receiptIn(u"outcome_unknown"_s, u"open"_s), true,
         facts([](auto& f) { f.working = true; }), {reconcile(false), dismissUnknown()}},
        {"cancelled, the sign-in finished later", receiptIn(u"cancelled"_s, u"cancelled_login_completed_later"_s),
         true, facts(), {dismissUnknown()}},
        {"settled hides what belongs to an attempt under way but keeps the stall", receiptIn(u"expired"_s), false,
         facts([&](auto& f) {
             // All three facts are set on a settled receipt, yet only the stall may come through:
             // there is no progress and no lost-reply note in the expected values.
             f.instruction = browser;
             f.recovering = true;
             f.stall = u"No longer watched."_s;
         }),
         {done()}, false, false, false, u"No longer watched."_s},
        {"under way, watched, can be called off", receiptIn(u"running"_s), true, facts(), {stop(), cancel()}, true},
        {"under way, watched, cannot be called off", receiptIn(u"waiting_for_user"_s), false, facts(), {stop()},
         true, true},
        {"under way, no longer watched", receiptIn(u"running"_s), true,
         facts([](auto& f) { f.stall = u"Stopped watching."_s; }), {resume(), cancel()}, false, false, false,
         u"Stopped watching."_s},
        {"under way while its lost reply is read back", receiptIn(u"running"_s), true,
         facts([](auto& f) { f.recovering = true; }), {stop(), cancel()}, true, false, true},
        {"a state named in another case is under way", receiptIn(u"Succeeded"_s), true, facts(), {stop(), cancel()},
         true},
        {"working leaves an attempt under way alone", receiptIn(u"running"_s), false,
         facts([](auto& f) { f.working = true; }), {stop()}, true, true},
    };
    for (const AttemptCase& c : cases) {
        SCOPED_TRACE(c.name);
        // For an attempt under way, a stall swaps Stop watching for Check again and turns progress
        // off, while `cancelSupported` chooses between the cancel button and the note that there
        // is none.
        const AttemptState state = AttemptState::make(c.receipt, c.cancelSupported, c.facts);
        EXPECT_EQ(state.actions, c.actions);
        EXPECT_EQ(state.progress, c.progress);
        EXPECT_EQ(state.noCancelNote, c.noCancelNote);
        EXPECT_EQ(state.lostReplyNote, c.lostReplyNote);
        EXPECT_EQ(state.stall, c.stall);
        EXPECT_EQ(state.reason, c.receipt.reason);
        // Only the presence of the message is compared here; its wording is checked on the drawn
        // card further down.
        EXPECT_EQ(state.unresolvedMessage.has_value(), c.receipt.unresolved.has_value());
        EXPECT_EQ(state.receipt, c.receipt);
    }
}

struct InstructionCase {
    const char* name;
    AccountSetupInstruction instruction;
    bool openFailed;
    // The expected button title, or empty when no button may be offered.
    std::optional<QString> openPage;
    std::optional<QString> address;
    std::optional<QString> code;
};

TEST(MacAccountSetupAttemptCardStateTest, ShowsTheInstructionOnlyThroughTheAddressGate)
{
    const QString open = u"Open the sign-in page"_s;
    // After a failed opening the button changes its title, not its action or its address.
    const QString again = u"Open the sign-in page again"_s;
    // A page must be https and on a sign-in host, or both the button and the address are withheld.
    // Each kind reads its own field: the browser kind does not fall back to the device page, and
    // the device code shows the device page even when an authorization page is given too.
    const std::vector<InstructionCase> cases = {
        {"browser", instruction(u"browser"_s, signInPage, {}, {}), false, open, signInPage, {}},
        {"browser that did not open", instruction(u"browser"_s, signInPage, {}, {}), true, again, signInPage, {}},
        {"browser page outside the sign-in hosts", instruction(u"browser"_s, u"https://example.com/login"_s, {}, {}),
         false, {}, {}, {}},
        {"browser page over http", instruction(u"browser"_s, u"http://auth.openai.com/authorize"_s, {}, {}), false,
         {}, {}, {}},
        {"browser names only the device page", instruction(u"browser"_s, {}, devicePage, {}), false, {}, {}, {}},
        {"device code", instruction(u"device-code"_s, signInPage, devicePage, u"AB12-CD34"_s), false, open,
         devicePage, u"AB12-CD34"_s},
        {"device code without a code", instruction(u"device-code"_s, {}, devicePage, {}), false, open, devicePage, {}},
        {"a code of a browser instruction is not shown", instruction(u"browser"_s, signInPage, {}, u"AB12"_s), false,
         open, signInPage, {}},
        {"another kind still says the page did not open", instruction(u"qr"_s, signInPage, devicePage, u"AB12"_s),
         true, {}, {}, {}},
    };
    for (const InstructionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Capturing by reference is fine because facts() runs the lambda before it returns, while
        // `c` is still alive.
        const auto withInstruction = facts([&](auto& f) {
            f.instruction = c.instruction;
            f.browserOpenFailed = c.openFailed;
        });
        const AttemptState state = AttemptState::make(receiptIn(u"running"_s), true, withInstruction);
        // Reduced to the title so that an absent button and a wrong title are both caught by one
        // comparison.
        EXPECT_EQ(state.openPage ? std::optional(state.openPage->title) : std::nullopt, c.openPage);
        if (state.openPage) {
            EXPECT_EQ(state.openPage->action, Action::openPage);
        }
        EXPECT_EQ(state.pageAddress, c.address);
        EXPECT_EQ(state.userCode, c.code);
        // The note follows the failure alone. The unknown kind shows it although it has no page,
        // address or code.
        EXPECT_EQ(state.openFailedNote, c.openFailed);

        // A settled attempt shows no instruction at all.
        const AttemptState settled = AttemptState::make(receiptIn(u"failed"_s), true, withInstruction);
        EXPECT_FALSE(settled.openPage || settled.userCode || settled.openFailedNote || settled.pageAddress);
    }
}

TEST(MacAccountSetupAttemptCardStateTest, TitlesOnlyWhatIsFitToShow)
{
    // The label is trimmed first, so "  Work  " becomes Work. One that is then empty, looks like a
    // key or spans two lines is replaced as a whole by Account and not shown in part.
    const std::vector<std::pair<QString, QString>> cases = {
        {u"  Work  "_s, u"Work"_s},
        {u""_s, u"Account"_s},
        {u"   "_s, u"Account"_s},
        {u"api_key=abc123"_s, u"Account"_s},
        {u"sk-proj-abcdef0123"_s, u"Account"_s},
        {u"Team\nSecond line"_s, u"Account"_s},
    };
    for (const auto& [label, title] : cases) {
        SCOPED_TRACE(label.toStdString());
        AccountSetupReceipt receipt = receiptIn(u"running"_s);
        receipt.label = label;
        EXPECT_EQ(AttemptState::make(receipt, true, facts()).title, title);
    }
}

TEST(MacAccountSetupAttemptCardStateTest, ReadsTheCodeOneCharacterAtATime)
{
    EXPECT_EQ(AttemptState::codeAccessibleName(u"AB12-CD"_s), u"One-time code A B 1 2 - C D"_s);
    EXPECT_EQ(AttemptState::codeAccessibleName(u"X"_s), u"One-time code X"_s);
    // The emoji takes two UTF-16 units, so the text has four units but must be read as three
    // characters. Stepping by QChar would split the pair and put a space inside it.
    EXPECT_EQ(AttemptState::codeAccessibleName(u"A😀B"_s), u"One-time code A 😀 B"_s);
}

// ---- Describing a noted change -------------------------------------------------------------------

// 2026-12-17T15:04:00Z as the notes count it.
constexpr double noonish = 819212640;

TEST(MacAccountSetupDescribeTest, SaysWhatWhichAndWhen)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QTimeZone utc = QTimeZone::utc();
    const QString when = u"3:04 PM"_s;
    struct Case {
        QString intent;
        std::optional<QString> accountId;
        QString expected;
    };
    // Only the exact lower-case names disconnect and reconnect have titles of their own; anything
    // else, Disconnect with a capital included, reads as adding an account. Without an account id
    // its separator goes too, and an id that is present is passed on character for character.
    const std::vector<Case> cases = {
        {u"disconnect"_s, std::nullopt, u"Disconnect · started Dec 17, 2026, "_s + when},
        {u"disconnect"_s, u"acct-9"_s, u"Disconnect · acct-9 · started Dec 17, 2026, "_s + when},
        {u"reconnect"_s, u"acct 1 <b>"_s, u"Reconnect · acct 1 <b> · started Dec 17, 2026, "_s + when},
        {u"add"_s, u"acct-1"_s, u"Add an account · acct-1 · started Dec 17, 2026, "_s + when},
        {u"add"_s, std::nullopt, u"Add an account · started Dec 17, 2026, "_s + when},
        {u"Disconnect"_s, std::nullopt, u"Add an account · started Dec 17, 2026, "_s + when},
        {u"rename"_s, u"a"_s, u"Add an account · a · started Dec 17, 2026, "_s + when},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intent.toStdString());
        // The note counts seconds from the start of 2001 in UTC: 9481 full days make 819158400,
        // and 15:04 adds 54240, which gives 819212640.
        MacAccountSetupPendingOperation operation = sampleNote(sampleId(1), noonish);
        operation.intent = c.intent;
        operation.accountId = c.accountId;
        // Set so that the exact comparison also proves the method is left out of the title.
        operation.method = u"api-key"_s;
        EXPECT_EQ(macAccountSetupDescribe(operation, english, utc), c.expected);
    }
    // The local zone decides the day shown.
    const QTimeZone tokyo("Asia/Tokyo");
    // Tokyo is nine hours ahead, so 15:04 on the 17th becomes 00:04 on the 18th.
    EXPECT_EQ(macAccountSetupDescribe(sampleNote(sampleId(1), noonish), english, tokyo),
              u"Add an account · acct-1 · started Dec 18, 2026, 12:04 AM"_s);
    // Hours and minutes only, where the locale's short time would say the seconds too.
    EXPECT_EQ(macAccountSetupDescribe(sampleNote(sampleId(1), noonish + 59), QLocale::c(), utc),
              u"Add an account · acct-1 · started 17 Dec 2026, 15:04"_s);
}

// ---- The outstanding-changes card's state ---------------------------------------------------------

MacAccountSetupOutstanding outstandingItem(int n)
{
    // The number goes into both the identifier and the explanation, so an entry that mixed up two
    // notes would fail the comparison.
    return MacAccountSetupOutstanding{sampleNote(sampleId(n), noonish), u"Explanation "_s + QString::number(n)};
}

TEST(MacAccountSetupOutstandingCardStateTest, ListsEveryNoteUnderADividerButTheFirst)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct Case {
        const char* name;
        std::vector<MacAccountSetupOutstanding> items;
        bool working;
        std::vector<bool> dividers;
    };
    // The last case lists its notes as 3, 1, 2 to show that the given order is kept and that
    // dividers go by position, not by identifier.
    const std::vector<Case> cases = {
        {"none", {}, false, {}},
        {"one", {outstandingItem(1)}, false, {false}},
        {"three", {outstandingItem(1), outstandingItem(2), outstandingItem(3)}, false, {false, true, true}},
        {"three while working", {outstandingItem(3), outstandingItem(1), outstandingItem(2)}, true,
         {false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = MacAccountSetupOutstandingCardState::make(c.items, c.working, english, QTimeZone::utc());
        // An assertion that ends the test, since the loop below indexes the entries by the size of
        // the items.
        ASSERT_EQ(state.entries.size(), c.items.size());
        for (std::size_t at = 0; at < c.items.size(); ++at) {
            const auto& entry = state.entries[at];
            EXPECT_EQ(entry.operation, c.items[at].operation);
            EXPECT_EQ(entry.title, macAccountSetupDescribe(c.items[at].operation, english, QTimeZone::utc()));
            EXPECT_EQ(entry.explanation, c.items[at].explanation);
            EXPECT_EQ(entry.divider, c.dividers[at]);
            // The working flag belongs to the whole store, so it disables the check on each row
            // and not just on one.
            EXPECT_EQ(entry.checkEnabled, !c.working);
        }
    }
}

// ---- The cards over a real store ------------------------------------------------------------------

AccountSetupOverview overviewCancelling(bool cancelSupported)
{
    AccountSetupOverview overview = sampleOverview();
    overview.capabilities.cancelSupported = cancelSupported;
    return overview;
}

std::vector<QString> titles(const std::vector<QPushButton*>& buttons)
{
    // Keeps the order the card reports, so the comparisons below fix the order of the buttons as
    // well as the choice.
    std::vector<QString> shown;
    for (const QPushButton* button : buttons)
        shown.push_back(button->text());
    return shown;
}

TEST(MacAccountSetupAttemptCardTest, DrawsTheStoreAsItStands)
{
    ViewRig rig;
    auto probe = rig.probe();
    // The probe writes into the store without announcing it. That works here because the card
    // reads the store when it is constructed, so the state has to be in place first.
    probe.overview() = overviewCancelling(true);
    probe.attempt() = receiptIn(u"running"_s);
    probe.instruction() = instruction(u"device-code"_s, {}, devicePage, u"WXYZ-1234"_s);
    probe.stall() = u"This app stopped watching."_s;
    MacAccountSetupAttemptCard card(rig.store.get());

    EXPECT_EQ(card.accessibleName(), u"Sign-in progress"_s);
    EXPECT_EQ(card.titleText()->text(), u"Work"_s);
    // The stall is why Check again stands where Stop watching would be, and why the spinner is
    // hidden although the attempt is running.
    EXPECT_EQ(titles(card.shownButtons()),
              (std::vector<QString>{u"Open the sign-in page"_s, u"Check again"_s, u"Cancel sign-in"_s}));
    EXPECT_FALSE(card.codeRow()->isHidden());
    EXPECT_EQ(card.codeText()->text(), u"WXYZ-1234"_s);
    EXPECT_TRUE(card.codeText()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(card.codeText()->accessibleName(), u"One-time code W X Y Z - 1 2 3 4"_s);
    EXPECT_TRUE(card.spinner()->isHidden());
    EXPECT_FALSE(card.stallText()->isHidden());
    EXPECT_TRUE(card.noCancelText()->isHidden());

    // The store settles it with an open part; the card follows on the next turn.
    AccountSetupReceipt settled = receiptIn(u"failed"_s, u"open"_s);
    probe.attempt() = settled;
    probe.stall().reset();
    // The probe's writes are silent, so the signal is sent by hand. The card redraws on a later
    // turn of the event loop, and without processEvents the checks would still see the old
    // buttons.
    emit rig.store->changed();
    QCoreApplication::processEvents();
    EXPECT_EQ(titles(card.shownButtons()), (std::vector<QString>{u"Check again"_s, u"Dismiss without knowing"_s}));
    // The instruction is still in the store at this point; the code row goes because the attempt
    // is settled.
    EXPECT_TRUE(card.codeRow()->isHidden());
    EXPECT_FALSE(card.unresolvedText()->isHidden());
    EXPECT_EQ(card.unresolvedText()->text(), u"Part of this is still open."_s);
    EXPECT_EQ(card.button(Action::dismiss)->accessibleDescription(), dismissHint);
    EXPECT_TRUE(card.spinner()->isHidden());

    // Without an overview the computer is taken not to offer a cancel.
    probe.overview().reset();
    probe.attempt() = receiptIn(u"running"_s);
    probe.instruction().reset();
    // Draws at once, so neither the signal nor a turn of the event loop is needed here.
    card.render();
    EXPECT_EQ(titles(card.shownButtons()), (std::vector<QString>{u"Stop watching"_s}));
    EXPECT_FALSE(card.noCancelText()->isHidden());
    EXPECT_FALSE(card.spinner()->isHidden());
}

struct PressCase {
    const char* name;
    std::function<void(MacAccountSetupStoreProbe&)> prepare;
    Action press;
    // Runs after the press has settled and looks at the store and the computer, not at the card.
    std::function<void(ViewRig&)> check;
};

TEST(MacAccountSetupAttemptCardTest, EachButtonStartsExactlyOneStoreOperation)
{
    const std::vector<PressCase> cases = {
        {"open the page", [](auto& probe) {
             probe.attempt() = receiptIn(u"running"_s);
             probe.instruction() = instruction(u"browser"_s, signInPage, {}, {});
         },
         Action::openPage,
         [](ViewRig& rig) {
             // The page is handed to the rig's recorder, and opening it asks nothing of the
             // computer.
             EXPECT_EQ(rig.opened, std::vector<QUrl>{QUrl(signInPage)});
             EXPECT_EQ(rig.fake->calls(), 0);
         }},
        {"stop watching", [](auto& probe) { probe.attempt() = receiptIn(u"running"_s); }, Action::stopFollowing,
         [](ViewRig& rig) {
             // Stopping is local: the store notes a stall and the computer hears nothing.
             EXPECT_TRUE(rig.store->stall().has_value());
             EXPECT_EQ(rig.fake->calls(), 0);
         }},
        {"check again while under way", [](auto& probe) {
             probe.attempt() = receiptIn(u"running"_s);
             probe.stall() = u"Stopped."_s;
         },
         Action::resumeFollowing,
         [](ViewRig& rig) {
             EXPECT_FALSE(rig.store->stall().has_value());
             // Following reads the receipt after a delay, so the scripted clock has to move before
             // the request appears. Exactly one read of this attempt is expected, and a read does
             // not count as a post.
             rig.clock.advance(2s);
             EXPECT_EQ(rig.fake->receipts.sent, std::vector<QString>{sampleId(1)});
             EXPECT_EQ(rig.fake->allPosts(), 0);
         }},
        {"cancel the sign-in", [](auto& probe) {
             probe.overview() = overviewCancelling(true);
             probe.attempt() = receiptIn(u"running"_s);
         },
         Action::cancelAttempt,
         [](ViewRig& rig) {
             // Guards front() on the next line. Inside a lambda it leaves only the lambda, so the
             // remaining cases still run.
             ASSERT_EQ(rig.fake->cancels.calls(), 1);
             EXPECT_EQ(rig.fake->cancels.sent.front().operationId, sampleId(1));
             // The total over all kinds of post is 1, so the cancel was sent once and nothing else
             // went with it.
             EXPECT_EQ(rig.fake->allPosts(), 1);
         }},
        {"check a settled attempt again", [](auto& probe) { probe.attempt() = receiptIn(u"failed"_s, u"open"_s); },
         Action::reconcile,
         [](ViewRig& rig) {
             ASSERT_EQ(rig.fake->reconciles.calls(), 1);
             EXPECT_EQ(rig.fake->reconciles.sent.front().operationId, sampleId(1));
             EXPECT_EQ(rig.fake->allPosts(), 1);
         }},
        {"done", [](auto& probe) { probe.attempt() = receiptIn(u"succeeded"_s); }, Action::dismiss,
         [](ViewRig& rig) {
             EXPECT_FALSE(rig.store->attempt().has_value());
             EXPECT_EQ(rig.fake->calls(), 0);
         }},
        {"dismiss without knowing", [](auto& probe) { probe.attempt() = receiptIn(u"outcome_unknown"_s, u"open"_s); },
         Action::dismiss,
         [](ViewRig& rig) {
             // The same local dismissal as for Done: even with the outcome unknown, the computer
             // is not asked.
             EXPECT_FALSE(rig.store->attempt().has_value());
             EXPECT_EQ(rig.fake->calls(), 0);
         }},
    };
    for (const PressCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so the call counts start from zero and no attempt is carried
        // over.
        ViewRig rig;
        auto probe = rig.probe();
        c.prepare(probe);
        MacAccountSetupAttemptCard card(rig.store.get());
        QPushButton* button = card.button(c.press);
        // click() also works on a hidden button, so without this check a case could pass for an
        // action the card does not offer.
        ASSERT_FALSE(button->isHidden());
        ASSERT_TRUE(button->isEnabled());
        button->click();
        // Some operations finish only on later turns of the event loop, so the result is read
        // after they have run.
        rig.settle();
        c.check(rig);
    }
}

TEST(MacAccountSetupAttemptCardTest, AnAsynchronousPressTakesTheGenerationWhenItStarts)
{
    ViewRig rig;
    auto probe = rig.probe();
    probe.overview() = overviewCancelling(true);
    probe.attempt() = receiptIn(u"running"_s);
    MacAccountSetupAttemptCard card(rig.store.get());

    // Bound anew after the card was drawn: the press still reaches the store of today.
    rig.bind();
    // Filled in again for the new binding. The test does not call render, so the press comes from
    // the button drawn before it.
    probe.overview() = overviewCancelling(true);
    probe.attempt() = receiptIn(u"running"_s);
    card.button(Action::cancelAttempt)->click();
    rig.settle();
    // Had the press kept the generation from when the card was drawn, the new binding would have
    // made it stale and no cancel would be sent.
    EXPECT_EQ(rig.fake->cancels.calls(), 1);
}

TEST(MacAccountSetupAttemptCardTest, AHiddenOrDisabledButtonStartsNothing)
{
    ViewRig rig;
    auto probe = rig.probe();
    probe.attempt() = receiptIn(u"failed"_s, u"open"_s);
    probe.working() = true;
    MacAccountSetupAttemptCard card(rig.store.get());
    // Calls press() directly because a disabled button ignores click(), which would prove nothing
    // about the card's own check.
    card.press(Action::reconcile);  // disabled while working
    card.press(Action::cancelAttempt);  // not offered for a settled attempt
    rig.settle();
    EXPECT_EQ(rig.fake->calls(), 0);
    // The attempt is still there, so neither press had a local effect either.
    EXPECT_TRUE(rig.store->attempt().has_value());
}

TEST(MacAccountSetupAttemptCardTest, ReturnAndEscapeReachTheDefaultAndCancelActions)
{
    struct Case {
        const char* what;
        bool onCancel;  // the keyboard on the Cancel button, else on the card itself
        Qt::Key key;
        int cancels;
    };
    for (const Case& c : {Case{"return on the card: Check again follows the attempt again", false, Qt::Key_Return, 0},
                          Case{"return on the focused Cancel presses it", true, Qt::Key_Return, 1},
                          Case{"escape on the card cancels", false, Qt::Key_Escape, 1},
                          Case{"escape on a focused button cancels", true, Qt::Key_Escape, 1}}) {
        SCOPED_TRACE(c.what);
        ViewRig rig;
        auto probe = rig.probe();
        probe.overview() = overviewCancelling(true);
        probe.attempt() = receiptIn(u"running"_s);
        // The stall makes Check again the default action, so Return on the card resumes watching
        // and sends no cancel.
        probe.stall() = u"Stopped."_s;
        MacAccountSetupAttemptCard card(rig.store.get());
        card.show();
        QApplication::setActiveWindow(&card);
        // Keyboard focus needs an active window. Without one focusWidget() can be null, and the
        // key press would have no target.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&card));
        // Shows that a focused button wins over the default for Return, while Escape cancels
        // wherever the focus is.
        if (c.onCancel)
            card.button(Action::cancelAttempt)->setFocus();
        else
            card.setFocus();
        QTest::keyClick(QApplication::focusWidget(), c.key);
        rig.settle();
        EXPECT_EQ(rig.fake->cancels.calls(), c.cancels);
        if (c.cancels == 0)
            EXPECT_FALSE(rig.store->stall().has_value());  // followed again; nothing posted
    }

    // Without an open part a settled attempt closes on Return.
    ViewRig rig;
    rig.probe().attempt() = receiptIn(u"succeeded"_s);
    MacAccountSetupAttemptCard card(rig.store.get());
    card.show();
    QApplication::setActiveWindow(&card);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&card));
    // Done has the default key but no cancel key, so Escape on it must leave the attempt alone and
    // only Return closes it. Dismissing takes effect at once, so nothing has to settle before the
    // check.
    card.button(Action::dismiss)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(rig.store->attempt().has_value());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(rig.store->attempt().has_value());
}

TEST(MacAccountSetupOutstandingCardTest, ChecksOrDiscardsExactlyTheRowPressed)
{
    ViewRig rig;
    auto probe = rig.probe();
    // The notes go into the pending record as well as the store's list, because a discard has to
    // remove the note from both.
    for (int n : {1, 2, 3})
        ASSERT_TRUE(rig.pending->record(sampleNote(sampleId(n), noonish)));
    probe.outstanding() = {outstandingItem(1), outstandingItem(2), outstandingItem(3)};
    MacAccountSetupOutstandingCard card(rig.store.get());
    EXPECT_EQ(card.entries().size(), 3u);
    // One divider fewer than there are rows, since the first row has none: 3 rows give 2, and 2
    // rows later give 1.
    EXPECT_EQ(card.dividerCount(), 2);
    EXPECT_EQ(card.titleText()->text(), u"Changes this app is still carrying"_s);
    EXPECT_EQ(card.discardButton(sampleId(2))->accessibleDescription(),
              u"Stops this app asking about that change. Nothing on the computer changes."_s);

    card.discardButton(sampleId(1))->click();
    rig.settle();
    EXPECT_EQ(rig.fake->calls(), 0);
    EXPECT_EQ(rig.pending->operations(sampleHost).size(), 2u);
    ASSERT_EQ(rig.store->outstanding().size(), 2u);
    // Note 2 moves to the front, so the right row was removed and the others kept their order.
    EXPECT_EQ(rig.store->outstanding().front().operation.operationId, sampleId(2));

    // Redraws the card from the shortened list before its rows are counted and the next button is
    // looked up.
    card.render();
    EXPECT_EQ(card.entries().size(), 2u);
    EXPECT_EQ(card.dividerCount(), 1);
    card.checkButton(sampleId(3))->click();
    rig.settle();
    // The row leaves the card while the note is read back by its identifier; nothing is posted
    // but what the read-back itself decides.
    EXPECT_FALSE(std::any_of(rig.store->outstanding().begin(), rig.store->outstanding().end(),
                             [](const auto& item) { return item.operation.operationId == sampleId(1); }));
    // all_of is true for an empty list, so this check comes first to make sure that something was
    // read.
    EXPECT_FALSE(rig.fake->receipts.sent.empty());
    // Note 2 is allowed beside the pressed note 3, but the discarded note 1 must never be asked
    // about.
    EXPECT_TRUE(std::all_of(rig.fake->receipts.sent.begin(), rig.fake->receipts.sent.end(),
                            [](const QString& id) { return id == sampleId(2) || id == sampleId(3); }));
}

TEST(MacAccountSetupOutstandingCardTest, CheckWaitsWhileTheStoreIsWorking)
{
    ViewRig rig;
    auto probe = rig.probe();
    probe.outstanding() = {outstandingItem(1)};
    probe.working() = true;
    MacAccountSetupOutstandingCard card(rig.store.get());
    EXPECT_EQ(card.dividerCount(), 0);
    EXPECT_FALSE(card.checkButton(sampleId(1))->isEnabled());
    // Discarding stays possible because it only drops the app's own note and needs nothing from
    // the computer.
    EXPECT_TRUE(card.discardButton(sampleId(1))->isEnabled());
}

TEST(AccountSetupGalleryTest, EveryPictureShowsSomething)
{
    const QStringList names =
        test::drawGalleryPictures(gallery::accountSetupGallery(), "PELORIN_ACCOUNT_SETUP_GALLERY_OUT");
    // These are samples and not the full list: further pictures may be added freely, but renaming
    // or dropping one of these fails and prints its name.
    for (const char* expected :
         {"AccountSetupAttemptCard.browser.dark.png", "AccountSetupAttemptCard.deviceCode.light.png",
          "AccountSetupAttemptCard.stalled.dark.png", "AccountSetupAttemptCard.settledUnresolved.light.png",
          "AccountSetupOutstandingCard.three.dark.png", "AccountSetupSheet.add.light.png",
          "AccountSetupSheet.reconnect.dark.png", "AccountSetupSheet.keyUnprotected.light.png"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected;
}

} // namespace
} // namespace pelorin::account_setup_test
