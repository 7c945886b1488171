/*
 * Builds fixed pictures of account setup for the gallery: the attempt card, the card of
 * outstanding changes and the setup sheet. Sample builders fill receipts, overviews and
 * outstanding items with constants, and two picture helpers wrap them in a GalleryState whose
 * factory makes a new widget per call. Card states are computed while the list is being built and
 * captured by value, so a factory can run long after the locals behind it are gone. The sheet
 * works differently: its facts are assembled inside the factory.
 */
#include "desktop/accounts/views/AccountSetupGallery.h"

#include "desktop/accounts/views/MacAccountSetupAttemptCard.h"
#include "desktop/accounts/views/MacAccountSetupOutstandingCard.h"
#include "desktop/accounts/views/MacAccountSetupSheet.h"

#include <QLineEdit>

namespace pelorin::gallery {

using namespace Qt::StringLiterals;

namespace {

constexpr int accountSetupCardWidth = 560;
// Shared by the overview, its account, the receipts and the outstanding changes, so the samples
// describe one computer.
const QString accountSetupHost = u"host-studio"_s;

// The card state is made here and not in the factory, so a caller may go on altering its receipt
// or facts for the next picture without changing this one.
GalleryState attemptPicture(const QString& name, const AccountSetupReceipt& receipt, bool cancelSupported,
                            const MacAccountSetupAttemptFacts& facts)
{
    const MacAccountSetupAttemptCardState state =
        MacAccountSetupAttemptCardState::make(receipt, cancelSupported, facts);
    // The closure outlives this call, so `state` is copied into it; a reference would dangle. The
    // card gets no parent here, which leaves its ownership to whoever calls the factory.
    return {name, [state] {
                auto* card = new MacAccountSetupAttemptCard;
                card->setState(state);
                return card;
            },
            accountSetupCardWidth};
}

// `prepare` is stored in the state, not run here. Left out, it is an empty std::function, which
// has to be tested before a call because calling it throws.
GalleryState sheetPicture(const QString& name, const MacAccountSetupRequest& request, bool credentialsProtected,
                          std::function<void(QWidget*)> prepare = {})
{
    return {name,
            [request, credentialsProtected] {
                // `request` is captured by copy, since callers pass the result of a call straight
                // in and the factory runs after that statement has ended.
                auto* sheet = new MacAccountSetupSheet(nullptr, request, credentialsProtected);
                // Drawn in place on the gallery's screen, not as a window of its own.
                sheet->setWindowFlags(Qt::Widget);
                // The facts come from the same sample overview that supplies the reconnect
                // request's account, so the sheet finds acct-team among the accounts it is given.
                MacAccountSetupSheetFacts facts;
                facts.overview = accountSetupSampleOverview();
                sheet->setFacts(facts);
                return sheet;
            },
            520, std::move(prepare)};
}

} // namespace

// The status is fixed to supported, and `funding` and `completion` keep their defaults. A picture
// that depends on those has to set them on the result.
AccountSetupMethod accountSetupSampleMethod(const QString& method, bool requiresSecret, const QString& reason)
{
    AccountSetupMethod made;
    made.method = method;
    made.status = u"supported"_s;
    made.requiresSecret = requiresSecret;
    made.reason = reason;
    return made;
}

// Keep at least one account in the list: accountSetupGallery takes `accounts.front()` for the
// reconnect picture, and front() on an empty list is undefined.
AccountSetupOverview accountSetupSampleOverview()
{
    AccountSetupOverview overview;
    overview.protocolVersion = 1;
    overview.hostId = accountSetupHost;
    overview.capabilities.provider = u"openai"_s;
    overview.capabilities.status = u"ready"_s;
    overview.capabilities.cancelSupported = true;
    overview.capabilities.signOutSupported = true;
    overview.capabilities.methods = {
        accountSetupSampleMethod(u"chatgpt-browser"_s, false,
                                 u"Opens ChatGPT in your browser on this computer to sign in."_s),
        accountSetupSampleMethod(u"chatgpt-device-code"_s, false,
                                 u"Shows a code to enter on any device where you can sign in to ChatGPT."_s),
        accountSetupSampleMethod(u"api-key"_s, true, u"Saves an OpenAI API key in this computer's secure store."_s),
    };
    ManagedProviderAccount team;
    team.accountId = u"acct-team"_s;
    team.provider = u"openai"_s;
    team.label = u"Team"_s;
    team.hostId = accountSetupHost;
    team.revision = u"rev-7"_s;
    team.state = u"ready"_s;
    team.managed = true;
    team.funding = u"chatgpt-subscription"_s;
    overview.accounts = {team};
    return overview;
}

// Apart from `state`, the values are constant, including a reason about waiting for the browser. A
// caller whose picture tells another story replaces the reason afterwards, as the device code and
// unresolved pictures do.
AccountSetupReceipt accountSetupSampleReceipt(const QString& state)
{
    AccountSetupReceipt receipt;
    receipt.operationId = u"5b1f8c0e-3d2a-4e6f-9a7b-1c2d3e4f5a6b"_s;
    receipt.attemptId = u"attempt-17"_s;
    receipt.hostId = accountSetupHost;
    receipt.provider = u"openai"_s;
    receipt.intent = u"add"_s;
    receipt.accountId = u"acct-personal"_s;
    receipt.label = u"Personal (ChatGPT Plus)"_s;
    receipt.method = u"chatgpt-browser"_s;
    receipt.state = state;
    receipt.reason = u"Waiting for you to finish signing in to ChatGPT in the browser."_s;
    return receipt;
}

// A null `accountId` is allowed and marks a change that names no account, as in the add item. The
// last number of the operation counts seconds from the start of 2001 in UTC: 9481 days of 86400 s
// plus 54240 s for 15:04 make 819212640. A Unix time put there would be read as a moment decades
// later.
MacAccountSetupOutstanding accountSetupSampleOutstanding(const QString& operationId, const QString& intent,
                                                         std::optional<QString> accountId, const QString& explanation)
{
    // 2026-12-17T15:04:00Z as notes count it.
    return MacAccountSetupOutstanding{
        MacAccountSetupPendingOperation{operationId, accountSetupHost, std::move(accountId), intent,
                                        u"chatgpt-browser"_s, 819212640},
        explanation};
}

std::vector<GalleryEntry> accountSetupGallery()
{
    std::vector<GalleryEntry> entries;

    GalleryEntry attempt{u"AccountSetupAttemptCard"_s, {}};
    MacAccountSetupAttemptFacts browser;
    // Filled by position: the browser kind uses the second field for its address, while the
    // device-code kind below leaves that null and uses the third and fourth for the page and the
    // code.
    browser.instruction = AccountSetupInstruction{u"browser"_s, u"https://auth.openai.com/oauth/authorize?state=3f9c"_s,
                                                  std::nullopt, std::nullopt, std::nullopt};
    attempt.states.push_back(
        attemptPicture(u"browser"_s, accountSetupSampleReceipt(u"waiting_for_user"_s), true, browser));

    MacAccountSetupAttemptFacts device;
    device.instruction = AccountSetupInstruction{u"device-code"_s, std::nullopt,
                                                 u"https://auth.openai.com/codex/device"_s, u"KQ7M-4XTP"_s,
                                                 std::nullopt};
    // Combines two conditions in one picture: the browser failed to open, and `cancelSupported` is
    // passed as false, unlike in the other attempt pictures.
    device.browserOpenFailed = true;
    AccountSetupReceipt deviceReceipt = accountSetupSampleReceipt(u"waiting_for_user"_s);
    deviceReceipt.method = u"chatgpt-device-code"_s;
    deviceReceipt.reason = u"Enter the code on the sign-in page to finish."_s;
    attempt.states.push_back(attemptPicture(u"deviceCode"_s, deviceReceipt, false, device));

    // Starts as a copy, so the browser instruction stays and the stall text and recovery flag are
    // added to it. The browser picture is already made and does not change.
    MacAccountSetupAttemptFacts stalled = browser;
    stalled.stall = u"This app stopped watching this sign-in after several tries. Check again to read where it "
                    u"stands."_s;
    stalled.recovering = true;
    attempt.states.push_back(attemptPicture(u"stalled"_s, accountSetupSampleReceipt(u"running"_s), true, stalled));

    // Pairs the outcome_unknown state with an Unresolved part that has its own code and text,
    // separate from `reason`. The facts passed are empty, so there is no instruction to show.
    AccountSetupReceipt unresolved = accountSetupSampleReceipt(u"outcome_unknown"_s);
    unresolved.reason = u"The sign-in was interrupted before the computer could save the account."_s;
    unresolved.unresolved = AccountSetupReceipt::Unresolved{
        u"credentials_not_confirmed"_s, u"The computer could not confirm whether the account was saved."_s};
    attempt.states.push_back(attemptPicture(u"settledUnresolved"_s, unresolved, true, {}));
    entries.push_back(std::move(attempt));

    // The three items cover different intents and account ids: none, the one the sample overview
    // holds, and one it lacks.
    const std::vector<MacAccountSetupOutstanding> items = {
        accountSetupSampleOutstanding(u"0d6c7f7e-1b1a-4b8e-8f3e-5a0c2b9d1e11"_s, u"add"_s, std::nullopt,
                                      u"This computer has no record of it and will never act on it."_s),
        accountSetupSampleOutstanding(u"7a2e9c44-5f0b-4d3a-b1c8-2e6f9d0a7c22"_s, u"reconnect"_s, u"acct-team"_s,
                                      u"This computer could not be reached to ask about it."_s),
        accountSetupSampleOutstanding(u"c3b1d5e2-9a8f-4c7d-a6e5-f4d3c2b1a033"_s, u"disconnect"_s, u"acct-old"_s,
                                      u"This computer answered about something else."_s),
    };
    const auto outstanding = MacAccountSetupOutstandingCardState::make(items, false);
    entries.push_back({u"AccountSetupOutstandingCard"_s,
                       {{u"three"_s,
                         [outstanding] {
                             auto* card = new MacAccountSetupOutstandingCard;
                             card->setState(outstanding);
                             return card;
                         },
                         accountSetupCardWidth}}});

    const AccountSetupOverview overview = accountSetupSampleOverview();
    GalleryEntry sheet{u"AccountSetupSheet"_s, {}};
    sheet.states.push_back(sheetPicture(u"add"_s, MacAccountSetupRequest::add(), true));
    sheet.states.push_back(
        sheetPicture(u"reconnect"_s, MacAccountSetupRequest::reconnect(overview.accounts.front()), true));
    // The sheet is told that credentials are not protected, then switched to the API key method
    // before text goes into the key field. The static_cast is unchecked and relies on
    // sheetPicture's factory returning a MacAccountSetupSheet, so this callback can't be reused
    // for another widget.
    sheet.states.push_back(sheetPicture(u"keyUnprotected"_s, MacAccountSetupRequest::add(), false, [](QWidget* widget) {
        auto* shown = static_cast<MacAccountSetupSheet*>(widget);
        shown->setMethod(u"api-key"_s);
        shown->keyField()->setText(u"not-a-real-key"_s);
    }));
    entries.push_back(std::move(sheet));
    return entries;
}

} // namespace pelorin::gallery
