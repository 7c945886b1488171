// The account setup sheet: what it shows and when Continue is enabled (tables of states), the one
// begin request it builds, and over a real store and the scripted computer: one begin per press,
// the key field empty after every press, and no key sent over a connection that does not protect it.

#include "design/DesktopNotice.h"
#include "design/PelorinText.h"
#include "desktop/accounts/views/AccountSetupGallery.h"
#include "desktop/accounts/views/MacAccountSetupSheet.h"
#include "tests/desktop/accounts/views/MacAccountSetupViewRig.h"
#include "tests/platform/support/QtPrinters.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace pelorin::account_setup_test {
namespace {

using namespace Qt::StringLiterals;
using SheetState = MacAccountSetupSheetState;
using gallery::accountSetupSampleMethod;

// Method names are matched exactly: the tables below pass "API-KEY" and "Api-Key" as well, and
// neither is treated as this "api-key". The two reasons differ so that a test can tell whose
// reason the sheet is showing.
const QString browserMethod = u"chatgpt-browser"_s;
const QString deviceMethod = u"chatgpt-device-code"_s;
const QString keyMethod = u"api-key"_s;
const QString deviceReason = u"Shows a code to enter elsewhere."_s;
const QString keyReason = u"Saves an API key."_s;

// An overview of the rig's computer offering the given methods ("!" before a name: not supported).
AccountSetupOverview offering(const std::vector<QString>& methods, const QString& reason = u"Not set up."_s)
{
    // Starts from the rig's sample and appends to its method list, so the cases that offer nothing
    // count on the sample bringing no supported method of its own.
    AccountSetupOverview overview = sampleOverview();
    overview.capabilities.reason = reason;
    // Taken by value, because the mark is cut off the name inside the loop.
    for (QString method : methods) {
        const bool unsupported = method.startsWith(u'!');
        if (unsupported)
            method.remove(0, 1);
        // Worked out after the mark is gone, so "!api-key" still counts as the method that needs a
        // key and gets the key's reason.
        const bool secret = method == keyMethod;
        AccountSetupMethod made =
            accountSetupSampleMethod(method, secret, secret ? keyReason : method == deviceMethod ? deviceReason
                                                                                                : u"Reason"_s);
        // Only the status changes. An unsupported method stays in the list with its name and
        // reason, so the sheet has to filter it out by status: "!api-key" becomes an "api-key"
        // entry that is "unavailable".
        if (unsupported)
            made.status = u"unavailable"_s;
        overview.capabilities.methods.push_back(made);
    }
    return overview;
}

// Builds the facts for one table row. The change runs last, on facts that already hold the
// overview, so a row states only what differs from an idle store with no attempt and no message.
MacAccountSetupSheetFacts factsWith(std::optional<AccountSetupOverview> overview,
                                    std::function<void(MacAccountSetupSheetFacts&)> change = {})
{
    MacAccountSetupSheetFacts facts;
    facts.overview = std::move(overview);
    // The default change is an empty function, and calling an empty std::function throws.
    if (change)
        change(facts);
    return facts;
}

// The account used for reconnections. Its id, label and revision are set here because later checks
// look for exactly these three values in titles, in the name field and in the begin request.
ManagedProviderAccount team()
{
    ManagedProviderAccount account = sampleAccount(u"acct-team"_s);
    account.label = u"Team"_s;
    account.revision = u"rev-7"_s;
    return account;
}

MacAccountSetupRequest addRequest() { return MacAccountSetupRequest::add(); }
MacAccountSetupRequest reconnectRequest() { return MacAccountSetupRequest::reconnect(team()); }

// One row of the table: the inputs first, then what the sheet should show. Rows are filled in by
// position, so a new field in the middle would shift the values of existing rows; the defaults let
// a row stop early when nothing more shows.
struct ReadinessCase {
    const char* name;
    MacAccountSetupSheetFacts facts;
    QString method;
    // The state is told only whether a key was typed, not the key itself.
    bool keyTyped;
    bool protectedConnection;
    bool ready;
    // What shows besides.
    bool keyField = false;
    bool unprotectedNotice = false;
    bool inProgressNotice = false;
    QString confirm = u"Continue"_s;
};

TEST(MacAccountSetupSheetStateTest, EnablesContinueOnlyWhenEveryRuleAllows)
{
    const auto both = offering({deviceMethod, keyMethod});
    const auto running = [](MacAccountSetupSheetFacts& f) { f.attempt = sampleReceipt(sampleId(1), u"running"_s); };
    // Readiness and what is visible are judged separately. With the store working and a key typed
    // over an unprotected connection, the key field and its notice still show while the button
    // reads "Starting…". An attempt blocks unless its state is exactly a settled one: "failed"
    // lets Continue through, "FAILED" counts as still under way.
    const std::vector<ReadinessCase> cases = {
        {"no overview", factsWith(std::nullopt), deviceMethod, false, true, false},
        {"a method without a key", factsWith(both), deviceMethod, false, true, true},
        {"a method that names nothing offered", factsWith(both), browserMethod, false, true, false},
        {"a method named in another case", factsWith(both), u"API-KEY"_s, true, true, false},
        {"a method the computer does not support", factsWith(offering({deviceMethod, u"!api-key"_s})), keyMethod,
         true, true, false},
        {"a key typed over a protected connection", factsWith(both), keyMethod, true, true, true, true},
        {"no key typed", factsWith(both), keyMethod, false, true, false, true},
        {"a key over a connection that does not protect it", factsWith(both), keyMethod, true, false, false, true,
         true},
        {"no key needed over such a connection", factsWith(both), deviceMethod, false, false, true},
        {"the store is working", factsWith(both, [](auto& f) { f.working = true; }), deviceMethod, false, true, false,
         false, false, false, u"Starting…"_s},
        {"working wins over an unprotected key", factsWith(both, [](auto& f) { f.working = true; }), keyMethod, true,
         false, false, true, true, false, u"Starting…"_s},
        {"an attempt under way", factsWith(both, running), deviceMethod, false, true, false, false, false, true},
        {"an attempt in a state named in another case",
         factsWith(both, [](auto& f) { f.attempt = sampleReceipt(sampleId(1), u"FAILED"_s); }), deviceMethod, false,
         true, false, false, false, true},
        {"a failed attempt does not stand in the way",
         factsWith(both, [](auto& f) { f.attempt = sampleReceipt(sampleId(1), u"failed"_s); }), deviceMethod, false,
         true, true},
        {"a settled attempt with a key to type",
         factsWith(both, [](auto& f) { f.attempt = sampleReceipt(sampleId(1), u"outcome_unknown"_s); }), keyMethod,
         false, true, false, true},
    };
    for (const ReadinessCase& c : cases) {
        // Adds the row's name to each failure, since all rows fail on the same lines.
        SCOPED_TRACE(c.name);
        const SheetState state =
            SheetState::make(addRequest(), c.protectedConnection, c.facts, {c.method, c.keyTyped});
        EXPECT_EQ(state.ready, c.ready);
        // The same rule asked for without building a whole state. Both answers must agree, or the
        // button could be enabled for a press that is then refused, or the other way round.
        EXPECT_EQ(SheetState::isReady(c.protectedConnection, c.facts, {c.method, c.keyTyped}), c.ready);
        EXPECT_EQ(state.keyField, c.keyField);
        EXPECT_EQ(state.unprotectedNotice, c.unprotectedNotice);
        EXPECT_EQ(state.inProgressNotice, c.inProgressNotice);
        EXPECT_EQ(state.confirmTitle, c.confirm);
    }
}

// Either a notice or the form shows. Without an overview the sheet uses its own sentence; with an
// overview but no supported method, the reason reported by the computer becomes the notice.
TEST(MacAccountSetupSheetStateTest, ShowsTheFormOnlyForOfferedMethods)
{
    const QString noOverview = u"This computer has not reported a way to sign in."_s;
    struct Case {
        const char* name;
        std::optional<AccountSetupOverview> overview;
        QString method;
        // Empty means that no notice shows and the form takes its place.
        std::optional<QString> notice;
        std::vector<SheetState::Method> methods;
        std::optional<QString> reason;
    };
    // A supported method with an unknown name is kept and labelled with that name, as "passkey"
    // shows. In the row with nothing supported, the chosen "api-key" is in the overview but
    // unavailable, so no reason shows for it.
    const std::vector<Case> cases = {
        {"no overview", std::nullopt, {}, noOverview, {}, {}},
        {"nothing supported", offering({u"!api-key"_s}, u"Codex is not installed."_s), keyMethod,
         u"Codex is not installed."_s, {}, {}},
        {"nothing reported", offering({}, u"Sign-in is off."_s), {}, u"Sign-in is off."_s, {}, {}},
        {"device code chosen", offering({deviceMethod, keyMethod}), deviceMethod, {},
         {{deviceMethod, u"Sign in with a code on another device"_s}, {keyMethod, u"Use an API key"_s}},
         deviceReason},
        {"only supported ones, in the computer's order",
         offering({keyMethod, u"!chatgpt-device-code"_s, browserMethod, u"passkey"_s}), {}, {},
         {{keyMethod, u"Use an API key"_s}, {browserMethod, u"Sign in with ChatGPT"_s}, {u"passkey"_s, u"passkey"_s}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The connection and the typed key stay fixed, because this table is about the methods and
        // the notice only.
        const SheetState state = SheetState::make(addRequest(), true, factsWith(c.overview), {c.method, false});
        EXPECT_EQ(state.unavailableNotice, c.notice);
        EXPECT_EQ(state.methods, c.methods);
        EXPECT_EQ(state.selectedReason, c.reason);
        // Every row opens the sheet to add an account, and the box belongs to a reconnection,
        // where an existing identity could change.
        EXPECT_FALSE(state.identityChangeBox);
    }

    // The store's sentence and the box of a reconnection.
    const SheetState reconnect = SheetState::make(
        reconnectRequest(), true, factsWith(offering({browserMethod}), [](auto& f) { f.message = u"Refused."_s; }),
        {browserMethod, false});
    EXPECT_TRUE(reconnect.identityChangeBox);
    EXPECT_EQ(reconnect.message, u"Refused."_s);
}

TEST(MacAccountSetupSheetStateTest, TitlesTheSheetByWhatItWasOpenedFor)
{
    // A label that looks like a credential must not appear in the title, so the sheet falls back
    // to "Reconnect this account".
    ManagedProviderAccount secretLooking = team();
    secretLooking.label = u"token=abc"_s;
    ManagedProviderAccount padded = team();
    padded.label = u"  Team  "_s;
    // The intent decides the title, not the presence of an account: "add" with an account still
    // adds, and "Reconnect" with a capital is not the reconnect intent. The account's label is
    // trimmed for the title, so "  Team  " gives "Reconnect Team".
    const std::vector<std::pair<MacAccountSetupRequest, QString>> cases = {
        {addRequest(), u"Add an account"_s},
        {MacAccountSetupRequest{QUuid::createUuid(), u"add"_s, team()}, u"Add an account"_s},
        {MacAccountSetupRequest{QUuid::createUuid(), u"Reconnect"_s, team()}, u"Add an account"_s},
        {reconnectRequest(), u"Reconnect Team"_s},
        {MacAccountSetupRequest::reconnect(padded), u"Reconnect Team"_s},
        {MacAccountSetupRequest::reconnect(secretLooking), u"Reconnect this account"_s},
        {MacAccountSetupRequest{QUuid::createUuid(), u"reconnect"_s, std::nullopt}, u"Reconnect this account"_s},
    };
    for (const auto& [request, title] : cases) {
        SCOPED_TRACE(title.toStdString());
        EXPECT_EQ(SheetState::titleFor(request), title);
    }
    EXPECT_EQ(SheetState::explanationFor(u"reconnect"_s),
              u"Signing in again keeps this account where it is. Nothing that is running will be stopped."_s);
    EXPECT_EQ(SheetState::explanationFor(u"add"_s),
              u"Sign in with your ChatGPT subscription, or save an API key. They are not the same: an API key is "
              u"billed separately and is not used to run work here."_s);
    // The name field starts with the label itself, not the filtered one.
    EXPECT_EQ(SheetState::initialLabel(MacAccountSetupRequest::reconnect(secretLooking)), u"token=abc"_s);
    // Qt treats a null and an empty string as equal, so this holds for either.
    EXPECT_EQ(SheetState::initialLabel(addRequest()), QString());
}

// The raw entries of the form beside the whole request they should turn into. Comparing whole
// requests also catches a field that was filled in when it should have been left out.
struct BeginCase {
    const char* name;
    MacAccountSetupRequest request;
    QString method;
    QString label;
    QString key;
    bool allowIdentityChange;
    MacAccountSetupBeginRequest expected;
};

// The smallest request: label, key, account and revision stay unset, and a row adds just the ones
// it expects. The operation id must be the same sampleId(9) that the test hands to beginRequest.
MacAccountSetupBeginRequest begin(const QString& intent, const QString& method)
{
    MacAccountSetupBeginRequest made;
    made.operationId = sampleId(9);
    made.hostId = sampleHost;
    made.intent = intent;
    made.method = method;
    return made;
}

// Works on its own copy and returns it, so a row can state its difference from the smallest
// request in a single expression.
MacAccountSetupBeginRequest with(MacAccountSetupBeginRequest made,
                                 std::function<void(MacAccountSetupBeginRequest&)> change)
{
    change(made);
    return made;
}

TEST(MacAccountSetupSheetStateTest, BuildsOneBeginRequestFromWhatWasEntered)
{
    const auto facts = factsWith(offering({browserMethod, keyMethod}));
    // Blank text is dropped but other text is not trimmed: " \t\n " gives no label, while "  Work
    // " and " sk-test-1 " go out with their spaces. The first row ticks the identity box for an
    // add and expects the plain request, so the box counts only for a reconnection. A key is left
    // out when the method does not take one.
    const std::vector<BeginCase> cases = {
        {"add by the browser", addRequest(), browserMethod, u""_s, u""_s, true, begin(u"add"_s, browserMethod)},
        {"a blank name is no name", addRequest(), browserMethod, u" \t\n "_s, u""_s, false,
         begin(u"add"_s, browserMethod)},
        {"a name keeps its spaces", addRequest(), browserMethod, u"  Work  "_s, u""_s, false,
         with(begin(u"add"_s, browserMethod), [](auto& b) { b.label = u"  Work  "_s; })},
        {"a key is sent exactly as typed", addRequest(), keyMethod, u""_s, u" sk-test-1 "_s, false,
         with(begin(u"add"_s, keyMethod), [](auto& b) { b.apiKey = u" sk-test-1 "_s; })},
        {"a key for a method without one stays behind", addRequest(), browserMethod, u""_s, u"sk-test-1"_s, false,
         begin(u"add"_s, browserMethod)},
        {"reconnect names the account and its revision", reconnectRequest(), browserMethod, u"Team"_s, u""_s, true,
         with(begin(u"reconnect"_s, browserMethod),
              [](auto& b) {
                  b.label = u"Team"_s;
                  b.accountId = u"acct-team"_s;
                  b.expectedAccountRevision = u"rev-7"_s;
                  b.allowIdentityChange = true;
              })},
        {"reconnect without the box", reconnectRequest(), browserMethod, u""_s, u""_s, false,
         with(begin(u"reconnect"_s, browserMethod),
              [](auto& b) {
                  b.accountId = u"acct-team"_s;
                  b.expectedAccountRevision = u"rev-7"_s;
              })},
    };
    for (const BeginCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is optional, and an empty one never equals a request, so a row fails if
        // nothing was built.
        EXPECT_EQ(SheetState::beginRequest(c.request, facts, c.method, c.label, c.key, c.allowIdentityChange,
                                           sampleId(9)),
                  c.expected);
    }
    // Nothing to build without an offered method, or without an overview.
    EXPECT_FALSE(SheetState::beginRequest(addRequest(), facts, deviceMethod, {}, {}, false, sampleId(9)));
    EXPECT_FALSE(
        SheetState::beginRequest(addRequest(), factsWith(std::nullopt), browserMethod, {}, {}, false, sampleId(9)));
}

TEST(MacAccountSetupSheetStateTest, LabelsMethodsByName)
{
    EXPECT_EQ(SheetState::methodLabel(browserMethod), u"Sign in with ChatGPT"_s);
    EXPECT_EQ(SheetState::methodLabel(deviceMethod), u"Sign in with a code on another device"_s);
    EXPECT_EQ(SheetState::methodLabel(keyMethod), u"Use an API key"_s);
    // Unknown names come back unchanged, and a name in another case is unknown.
    EXPECT_EQ(SheetState::methodLabel(u"Api-Key"_s), u"Api-Key"_s);
    EXPECT_EQ(SheetState::methodLabel(QString()), QString());
}

// ---- The sheet over a real store ------------------------------------------------------------------

// A store whose computer offers a device code and an API key, and holds the first begin's answer
// until the test gives it.
struct SheetBench {
    // Runs after the members below are built, and before any sheet opens, so each sheet finds
    // these methods when it is made.
    SheetBench() { rig.probe().overview() = offering({deviceMethod, keyMethod}); }

    // Shown with show(), which returns at once, so the test can go on driving the sheet. The
    // caller owns the sheet, and the sheet works on the rig's store, so it must be destroyed
    // before the bench.
    std::unique_ptr<MacAccountSetupSheet> open(MacAccountSetupRequest request, bool protectedConnection = true)
    {
        auto sheet = std::make_unique<MacAccountSetupSheet>(rig.store.get(), std::move(request), protectedConnection);
        sheet->show();
        return sheet;
    }

    // Answers the begin that the sheet sent, as the computer would.
    void answerBegin(const QString& state)
    {
        // Stops before front() is used on an empty list. The assertion leaves only this helper,
        // not the test that called it, and it needs a function that returns void.
        ASSERT_EQ(rig.fake->begins.calls(), 1);
        const MacAccountSetupBeginRequest sent = rig.fake->begins.sent.front();
        // The answer carries the operation id, method and intent that were really sent, so it
        // belongs to this begin; the id is made during the press and cannot be known beforehand.
        AccountSetupReceipt receipt = sampleReceipt(sent.operationId, state);
        receipt.method = sent.method;
        receipt.intent = sent.intent;
        held->release(AccountSetupBeginResponse{sampleHost, receipt, AccountSetupInstruction{}});
        rig.settle();
    }

    ViewRig rig;
    // Must stay below the rig: members are built in the order they are declared, and this one
    // reaches into the rig's scripted computer.
    std::shared_ptr<HeldSetupAnswer<AccountSetupBeginResponse>> held = rig.fake->begins.hold();
};

// GoogleTest builds a new fixture for each test, so each one starts with its own store and its own
// held answer.
class SheetOverStore : public ::testing::Test, public SheetBench {};

TEST_F(SheetOverStore, OpensOnTheFirstOfferedMethodWithTheNameInFocus)
{
    auto sheet = open(reconnectRequest());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->titleText()->text(), u"Reconnect Team"_s);
    EXPECT_EQ(sheet->method(), deviceMethod);
    ASSERT_EQ(sheet->methodButtons().size(), 2u);
    EXPECT_TRUE(sheet->methodButton(deviceMethod)->isChecked());
    EXPECT_EQ(sheet->methodButton(deviceMethod)->text(), u"Sign in with a code on another device"_s);
    EXPECT_EQ(sheet->nameField()->text(), u"Team"_s);
    // The sheet's own focus child is asked for, which does not depend on the window being active
    // on the test machine.
    EXPECT_EQ(sheet->focusWidget(), sheet->nameField());
    EXPECT_TRUE(sheet->reasonText()->isVisibleTo(sheet.get()));
    EXPECT_EQ(sheet->reasonText()->text(), deviceReason);
    EXPECT_FALSE(sheet->keyField()->isVisibleTo(sheet.get()));
    EXPECT_TRUE(sheet->identityChangeBox()->isVisibleTo(sheet.get()));
    EXPECT_TRUE(sheet->confirmButton()->isEnabled());

    // The key field takes hidden characters and keeps them from input methods.
    EXPECT_EQ(sheet->keyField()->echoMode(), QLineEdit::Password);
    const Qt::InputMethodHints hints = sheet->keyField()->inputMethodHints();
    EXPECT_TRUE(hints.testFlag(Qt::ImhHiddenText) && hints.testFlag(Qt::ImhSensitiveData) &&
                hints.testFlag(Qt::ImhNoPredictiveText));

    // A method that disappears leaves nothing chosen; one that arrives later is not chosen for the owner.
    rig.probe().overview() = offering({browserMethod, keyMethod});
    // The overview was replaced behind the store's back, so the signal is sent by hand to make the
    // open sheet look again.
    emit rig.store->changed();
    // The name of the lost method is still remembered, but it no longer matches an offered one, so
    // nothing counts as selected and Continue is off.
    EXPECT_EQ(sheet->method(), deviceMethod);
    EXPECT_FALSE(sheet->selected());
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    EXPECT_FALSE(sheet->methodButton(browserMethod)->isChecked());
    EXPECT_FALSE(sheet->methodButton(keyMethod)->isChecked());
    EXPECT_FALSE(sheet->reasonText()->isVisibleTo(sheet.get()));
    sheet->methodButton(browserMethod)->click();
    EXPECT_EQ(sheet->method(), browserMethod);
    EXPECT_TRUE(sheet->confirmButton()->isEnabled());
}

TEST_F(SheetOverStore, WithoutAnOverviewOnlyTheNoticeShows)
{
    rig.probe().overview().reset();
    auto sheet = open(addRequest());
    // The next line uses the pointer, so the test must stop here if there is no notice.
    ASSERT_NE(sheet->unavailableNotice(), nullptr);
    EXPECT_EQ(sheet->unavailableNotice()->message(), u"This computer has not reported a way to sign in."_s);
    EXPECT_FALSE(sheet->methodPicker()->isVisibleTo(sheet.get()));
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    // Return is tried as well as the button, since the keyboard is a second way to submit.
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    rig.settle();
    EXPECT_EQ(rig.fake->calls(), 0);
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(SheetOverStore, ContinueSendsOneBeginWithTheKeyAndEmptiesTheField)
{
    auto sheet = open(addRequest());
    sheet->methodButton(keyMethod)->click();
    EXPECT_TRUE(sheet->keyField()->isVisibleTo(sheet.get()));
    EXPECT_FALSE(sheet->unprotectedNotice()->isVisibleTo(sheet.get()));
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    // Typed as key presses to give the field a real editing history. setText() would reset that
    // history and leave the undo check below with nothing to prove.
    QTest::keyClicks(sheet->keyField(), u"sk-test-1 "_s);
    // Spaces only, so the request below must carry no label at all.
    sheet->nameField()->setText(u"   "_s);
    ASSERT_TRUE(sheet->confirmButton()->isEnabled());

    QTest::keyClick(sheet.get(), Qt::Key_Return);
    // The key left the field at once, before the computer answered, with no way to undo it back.
    EXPECT_TRUE(sheet->keyField()->text().isEmpty());
    EXPECT_FALSE(sheet->keyField()->isUndoAvailable());
    rig.settle();
    ASSERT_EQ(rig.fake->begins.calls(), 1);
    const MacAccountSetupBeginRequest sent = rig.fake->begins.sent.front();
    EXPECT_EQ(sent.apiKey, u"sk-test-1 "_s);
    EXPECT_EQ(sent.method, keyMethod);
    EXPECT_EQ(sent.intent, u"add"_s);
    EXPECT_EQ(sent.hostId, sampleHost);
    EXPECT_FALSE(sent.label.has_value());
    EXPECT_FALSE(sent.allowIdentityChange);
    // A UUID without braces: 32 hexadecimal digits and 4 hyphens make 36 characters. The next
    // checks require lower case and a value that parses, since fromString() gives a null UUID for
    // malformed text.
    EXPECT_EQ(sent.operationId.size(), 36);
    EXPECT_EQ(sent.operationId, sent.operationId.toLower());
    EXPECT_FALSE(QUuid::fromString(sent.operationId).isNull());

    // While it runs, a second press starts nothing.
    EXPECT_EQ(sheet->confirmButton()->text(), u"Starting…"_s);
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    // Calls submit() directly, past the disabled button, so the refusal has to come from submit()
    // itself.
    sheet->submit();
    rig.settle();
    EXPECT_EQ(rig.fake->begins.calls(), 1);

    answerBegin(u"running"_s);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_TRUE(sheet->keyField()->text().isEmpty());

    // The change was noted before it was sent, and no file beside the note holds the key.
    const std::string folder = "/home/owner/.local/share/Vantra/account-setup";
    const std::vector<std::string> files = rig.fs.list(folder);
    // Without this, an empty folder would let the loop below pass without checking anything.
    EXPECT_FALSE(files.empty());
    for (const std::string& name : files) {
        const std::optional<std::string> text = rig.fs.contents(folder + "/" + name);
        EXPECT_TRUE(!text || text->find("sk-test-1") == std::string::npos) << name;
    }
}

// One way a press can end. The first step runs before the sheet opens and the second after the
// press; the rest says how many begins were sent, whether the sheet closed and whether the store
// was left with a sentence.
struct SubmitCase {
    const char* name;
    std::function<void(SheetBench&)> prepare;
    std::function<void(SheetBench&)> answer;
    int begins;
    bool closes;
    bool message;
};

TEST(MacAccountSetupSheetTest, TheKeyFieldIsEmptyWhateverComesOfContinue)
{
    const auto nothing = [](SheetBench&) {};
    // What closes the sheet is that a begin was sent, not that it succeeded. A refusal by the
    // computer still closes it and leaves the sentence in the store; only the row with no begin
    // keeps the sheet open to show the sentence itself.
    const std::vector<SubmitCase> cases = {
        {"answered", nothing, [](SheetBench& b) { b.answerBegin(u"waiting_for_user"_s); }, 1, true, false},
        {"answered as settled",
         // The overview read once it settled answers too, so no sentence is left over.
         [](SheetBench& b) { b.rig.fake->overviews.always(*b.rig.store->overview()); },
         [](SheetBench& b) { b.answerBegin(u"failed"_s); }, 1, true, false},
        {"refused by the computer", nothing,
         [](SheetBench& b) {
             b.held->release(Unexpected{MacAccountSetupFailure{
                 MacAccountSetupError::refused(400, u"invalid_key"_s, u"The key was refused."_s)}});
             b.rig.settle();
         },
         1, true, true},
        // The store refuses before anything is noted: the sheet stays open with its sentence.
        {"refused before it was noted", [](SheetBench& b) { b.rig.probe().overview()->hostId = u"host-b"_s; },
         nothing, 0, false, true},
        // A settled attempt still on screen does not block Continue, and closes the sheet.
        {"a settled attempt on screen",
         [](SheetBench& b) { b.rig.probe().attempt() = sampleReceipt(sampleId(1), u"failed"_s); },
         [](SheetBench& b) { b.answerBegin(u"running"_s); }, 1, true, false},
    };
    for (const SubmitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bench for each row, because only the first begin's answer is held and a sentence
        // from one row must not reach the next.
        SheetBench bench;
        c.prepare(bench);
        auto sheet = bench.open(addRequest());
        sheet->setMethod(keyMethod);
        sheet->keyField()->setText(u"sk-test-2"_s);
        ASSERT_TRUE(sheet->confirmButton()->isEnabled());
        sheet->confirmButton()->click();
        // Checked before the rig settles, so the field must be emptied by the press itself and not
        // by the answer.
        EXPECT_TRUE(sheet->keyField()->text().isEmpty());
        bench.rig.settle();
        c.answer(bench);
        EXPECT_EQ(bench.rig.fake->begins.calls(), c.begins);
        EXPECT_EQ(!sheet->isVisible(), c.closes);
        EXPECT_EQ(bench.rig.store->message().has_value(), c.message);
        if (!c.closes) {
            ASSERT_NE(sheet->messageNotice(), nullptr);
            EXPECT_EQ(sheet->messageNotice()->message(), *bench.rig.store->message());
        }
        // Checked again after the answer, since a refusal must not put the key back for another
        // try.
        EXPECT_TRUE(sheet->keyField()->text().isEmpty());
    }
}

TEST_F(SheetOverStore, NoKeyLeavesOverAConnectionThatDoesNotProtectIt)
{
    auto sheet = open(addRequest(), false);
    sheet->methodButton(keyMethod)->click();
    sheet->keyField()->setText(u"sk-test-3"_s);
    EXPECT_TRUE(sheet->keyField()->isVisibleTo(sheet.get()));
    EXPECT_TRUE(sheet->keySmallPrint()->isVisibleTo(sheet.get()));
    EXPECT_TRUE(sheet->unprotectedNotice()->isVisibleTo(sheet.get()));
    EXPECT_EQ(sheet->unprotectedNotice()->message(),
              u"This connection does not protect an API key. Add this account from the computer itself, or connect "
              u"over a secure address."_s);
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    // Three ways to submit are tried: the button, the Return key and the direct call. The last
    // does not go through the button, so disabling the button alone would not be enough.
    sheet->confirmButton()->click();
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    sheet->submit();
    rig.settle();
    EXPECT_EQ(rig.fake->calls(), 0);
    // Nothing was noted as pending either, so the press was turned away before the store began its
    // work.
    EXPECT_TRUE(rig.pending->operations(sampleHost).empty());

    // A method without a key may go on; the key typed earlier goes nowhere and leaves the field.
    sheet->methodButton(deviceMethod)->click();
    ASSERT_TRUE(sheet->confirmButton()->isEnabled());
    sheet->confirmButton()->click();
    rig.settle();
    ASSERT_EQ(rig.fake->begins.calls(), 1);
    EXPECT_FALSE(rig.fake->begins.sent.front().apiKey.has_value());
    EXPECT_EQ(rig.fake->begins.sent.front().method, deviceMethod);
    EXPECT_TRUE(sheet->keyField()->text().isEmpty());
}

TEST_F(SheetOverStore, AnAttemptUnderWayHoldsContinueBack)
{
    rig.probe().attempt() = sampleReceipt(sampleId(1), u"running"_s);
    auto sheet = open(addRequest());
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    EXPECT_TRUE(sheet->inProgressNotice()->isVisibleTo(sheet.get()));
    // "succeeded" is a settled state, so the attempt may stay on screen while Continue comes back.
    // The signal again makes the open sheet read the replaced attempt.
    rig.probe().attempt() = sampleReceipt(sampleId(1), u"succeeded"_s);
    emit rig.store->changed();
    EXPECT_TRUE(sheet->confirmButton()->isEnabled());
    EXPECT_FALSE(sheet->inProgressNotice()->isVisibleTo(sheet.get()));
}

TEST_F(SheetOverStore, ReconnectSendsTheAccountAndTheBox)
{
    auto sheet = open(reconnectRequest());
    sheet->identityChangeBox()->setChecked(true);
    sheet->nameField()->setText(u" Team 2 "_s);
    sheet->confirmButton()->click();
    rig.settle();
    ASSERT_EQ(rig.fake->begins.calls(), 1);
    const MacAccountSetupBeginRequest sent = rig.fake->begins.sent.front();
    EXPECT_EQ(sent.intent, u"reconnect"_s);
    // The account and its revision come from the request the sheet was opened with, while the
    // label comes from the edited field, spaces included.
    EXPECT_EQ(sent.accountId, u"acct-team"_s);
    EXPECT_EQ(sent.expectedAccountRevision, u"rev-7"_s);
    EXPECT_EQ(sent.label, u" Team 2 "_s);
    EXPECT_TRUE(sent.allowIdentityChange);
    EXPECT_FALSE(sent.apiKey.has_value());
}

TEST_F(SheetOverStore, CancelAndEscapeCloseWithoutSendingAndDropTheKey)
{
    // Both ways of closing run against the same store, so the second sheet also shows that the
    // first left nothing behind that gets in its way.
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "escape" : "cancel");
        auto sheet = open(addRequest());
        sheet->setMethod(keyMethod);
        sheet->keyField()->setText(u"sk-test-4"_s);
        if (escape)
            QTest::keyClick(sheet.get(), Qt::Key_Escape);
        else
            sheet->cancelButton()->click();
        rig.settle();
        EXPECT_FALSE(sheet->isVisible());
        // Rejected is also the result of a dialog that was never closed, so the visibility check
        // above is what proves the closing.
        EXPECT_EQ(sheet->result(), QDialog::Rejected);
        EXPECT_TRUE(sheet->keyField()->text().isEmpty());
    }
    // Counted after the loop, so it covers both ways of closing.
    EXPECT_EQ(rig.fake->calls(), 0);
}

} // namespace
} // namespace pelorin::account_setup_test
