/*
 * Turns a receipt, the computer's cancel support and a few store facts into plain values for the
 * attempt card, without touching a widget. With a store the path runs through of(), which reads
 * the attempt and the overview, snapshots the remaining facts and hands them to make(); a caller
 * that already has a receipt can call make() directly. make() splits on whether the receipt is
 * settled: a settled one gets its closing actions and returns early, one under way gets the
 * instruction block, the progress flag and the following actions.
 */
#include "desktop/accounts/views/MacAccountSetupAttemptCardState.h"

#include "desktop/accounts/MacAccountSetupStore.h"
#include "desktop/accounts/MacAccountUsage.h"

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// A later sign-in finished what was cancelled; there is nothing the desk could ask again.
constexpr auto attemptCompletedLater = u"cancelled_login_completed_later";

} // namespace

MacAccountSetupAttemptFacts MacAccountSetupAttemptFacts::of(const MacAccountSetupStore& store)
{
    MacAccountSetupAttemptFacts facts;
    facts.instruction = store.instruction();
    facts.browserOpenFailed = store.browserOpenFailed();
    // Reduced to a yes or no: the card tells that a lost reply is being recovered, not what the
    // recovery holds.
    facts.recovering = store.recovering().has_value();
    facts.stall = store.stall();
    facts.working = store.working();
    return facts;
}

std::optional<QString> MacAccountSetupAttemptCardState::instructionAddress(const AccountSetupInstruction& instruction)
{
    if (instruction.kind == u"browser"_s)
        return instruction.authorizationUrl;
    if (instruction.kind == u"device-code"_s)
        return instruction.verificationUrl;
    // A kind other than these two has no page, so make() offers no open-page button for it.
    return std::nullopt;
}

MacAccountSetupAttemptCardState MacAccountSetupAttemptCardState::make(const AccountSetupReceipt& receipt,
                                                                      bool cancelSupported,
                                                                      const MacAccountSetupAttemptFacts& facts)
{
    MacAccountSetupAttemptCardState state;
    state.receipt = receipt;
    // Decides everything that follows: the lost-reply note, the instruction block and which of the
    // two action rows is built.
    const bool underWay = !MacAccountSetupStore::settled(receipt);
    state.title = MacAccountUsage::safeDisplay(receipt.label).value_or(fallbackTitle());
    state.reason = receipt.reason;
    if (receipt.unresolved)
        state.unresolvedMessage = receipt.unresolved->message;
    state.lostReplyNote = facts.recovering && underWay;
    state.stall = facts.stall;

    if (facts.instruction && underWay) {
        const AccountSetupInstruction& instruction = *facts.instruction;
        // Needs both the kind and a code: a browser instruction that carries a code still shows
        // none.
        if (instruction.kind == u"device-code"_s && instruction.userCode)
            state.userCode = instruction.userCode;
        const std::optional<QString> address = instructionAddress(instruction);
        // An address the gate refuses leaves both pageAddress and openPage empty, while a device
        // code set above still shows.
        if (address && MacAccountSetupStore::openableURL(*address)) {
            state.pageAddress = address;
            state.openPage = Button{Action::openPage,
                                    facts.browserOpenFailed ? u"Open the sign-in page again"_s
                                                            : u"Open the sign-in page"_s,
                                    Key::none, true, {}};
        }
        state.openFailedNote = facts.browserOpenFailed;
    }

    if (!underWay) {
        if (receipt.unresolved) {
            // With that code the row holds the dismiss button alone; with another unresolved code
            // "Check again" comes first. It stays visible but disabled while the store is working.
            if (receipt.unresolved->code != attemptCompletedLater)
                state.actions.push_back({Action::reconcile, u"Check again"_s, Key::defaultAction, !facts.working,
                                         u"Asks this computer to finish exactly this change. It never starts "
                                         u"another one."_s});
            state.actions.push_back({Action::dismiss, u"Dismiss without knowing"_s, Key::none, true,
                                     u"Stops this app carrying this unfinished outcome forward. Nothing on the "
                                     u"computer changes."_s});
        } else {
            state.actions.push_back(
                {Action::dismiss, u"Done"_s, Key::defaultAction, true, u"Closes this finished sign-in."_s});
        }
        // Returning here leaves progress and noCancelNote at false, so a settled card has neither
        // spinner nor cancel note.
        return state;
    }

    // Spinner and stall exclude each other. Stalled with cancel support gives "Check again",
    // "Cancel sign-in" and no spinner; not stalled and without cancel support gives the spinner,
    // "Stop watching" and the no-cancel note.
    state.progress = !facts.stall;
    if (facts.stall)
        state.actions.push_back({Action::resumeFollowing, u"Check again"_s, Key::defaultAction, true, {}});
    else
        state.actions.push_back({Action::stopFollowing, u"Stop watching"_s, Key::none, true,
                                 u"Stops watching this change. Nothing is assumed about its outcome."_s});
    if (cancelSupported)
        state.actions.push_back({Action::cancelAttempt, u"Cancel sign-in"_s, Key::cancelAction, true, {}});
    state.noCancelNote = !cancelSupported;
    return state;
}

std::optional<MacAccountSetupAttemptCardState> MacAccountSetupAttemptCardState::of(const MacAccountSetupStore& store)
{
    const std::optional<AccountSetupReceipt> attempt = store.attempt();
    if (!attempt)
        return std::nullopt;
    const std::optional<AccountSetupOverview> overview = store.overview();
    // Until an overview has been read, cancelling counts as unsupported, so an attempt under way
    // shows the no-cancel note.
    const bool cancelSupported = overview && overview->capabilities.cancelSupported;
    return make(*attempt, cancelSupported, MacAccountSetupAttemptFacts::of(store));
}

QString MacAccountSetupAttemptCardState::codeAccessibleName(const QString& code)
{
    QStringList characters;
    // Whole characters, so a pair of surrogates reads as the one character it is.
    for (qsizetype at = 0; at < code.size();) {
        // The bound check gives a high surrogate at the very end a width of 1, so the loop steps
        // exactly to the end.
        const qsizetype width = code.at(at).isHighSurrogate() && at + 1 < code.size() ? 2 : 1;
        characters << code.mid(at, width);
        at += width;
    }
    // The spaces keep a code from being read as a word or number: "AB-12" becomes "One-time code A
    // B - 1 2".
    return u"One-time code "_s + characters.join(u' ');
}

QString MacAccountSetupAttemptCardState::accessibleName()
{
    return u"Sign-in progress"_s;
}

QString MacAccountSetupAttemptCardState::lostReplyText()
{
    return u"This app did not see this computer's reply, so it is reading what actually happened rather than asking "
           u"again."_s;
}

QString MacAccountSetupAttemptCardState::noCancelText()
{
    return u"The Codex on this computer does not offer a way to call a sign-in off, so this one has to finish or "
           u"run out on its own."_s;
}

QString MacAccountSetupAttemptCardState::openFailedText()
{
    return u"The sign-in page could not be opened automatically. Use the button to try again."_s;
}

QString MacAccountSetupAttemptCardState::codeCaption()
{
    return u"Code"_s;
}

QString MacAccountSetupAttemptCardState::fallbackTitle()
{
    return u"Account"_s;
}

} // namespace pelorin
