/*
 * Turns a failed account-setup call into one sentence for the owner. refusal sorts the error by
 * its variant type and falls back to unconfirmed() when nothing more definite is known, while
 * lostReply covers a change whose answer never arrived. Text from the gateway passes through
 * MacAccountUsage::safeDisplay first, with a fixed sentence in its place when that yields nothing.
 */
#include "desktop/accounts/MacAccountSetupMessages.h"

#include "desktop/accounts/MacAccountUsage.h"

namespace pelorin {

namespace {

// An absent error counts as not cancelled, as does a failure that is not a transport error.
bool setupMessagesCancelled(const std::optional<MacAccountSetupFailure>& error)
{
    const auto* transport = error ? std::get_if<TransportError>(&*error) : nullptr;
    return transport && std::holds_alternative<TaskCancelled>(*transport);
}

} // namespace

namespace MacAccountSetupMessages {

QString unconfirmed()
{
    return QStringLiteral("This action has not been confirmed. Check its status before trying again.");
}

QString ownerConnection()
{
    return QStringLiteral("This connection is not the computer's owner connection, so it cannot change accounts.");
}

// Also the answer of closeOff when it could not ask, could no longer use the reply, or was told
// neither that a record exists nor that the identifier is fenced.
QString noRecord()
{
    return QStringLiteral("This computer has no record of that change, and it could not confirm that the change can "
                          "never happen, so nothing is assumed. Check it again later, or stop carrying it.");
}

QString unreachable()
{
    return QStringLiteral("This computer could not be reached. Check the connection and try again.");
}

QString unprotectedKey()
{
    return QStringLiteral("This connection does not protect an API key. Add this account from the computer itself, "
                          "or connect over a secure address.");
}

QString cancelled() { return QStringLiteral("You cancelled this. Nothing was changed."); }

// Setup errors are tried first, then transport errors. For example, Refused with status 403 gives
// ownerConnection() whatever its message, while status 409 gives the gateway's message if
// safeDisplay passes it and unconfirmed() if not.
QString refusal(const std::optional<MacAccountSetupFailure>& error)
{
    if (!error)
        return unconfirmed();
    if (const auto* own = std::get_if<MacAccountSetupError>(&*error)) {
        if (const auto* refused = own->as<MacAccountSetupError::Refused>()) {
            // Whatever the gateway wrote, a refused owner check means the same thing.
            if (refused->status == 401 || refused->status == 403)
                return ownerConnection();
            // The gateway's own words are shown only when they cannot carry a key back to the screen.
            return MacAccountUsage::safeDisplay(refused->message).value_or(unconfirmed());
        }
        if (const auto* missing = own->as<MacAccountSetupError::NoRecord>())
            return MacAccountUsage::safeDisplay(missing->message).value_or(noRecord());
        if (own->as<MacAccountSetupError::Unavailable>())
            return unreachable();
        // Reached by whatever kind of setup error the tests above did not catch, so a newly added
        // kind needs its own branch before this line.
        return unprotectedKey();
    }
    if (const auto* transport = std::get_if<TransportError>(&*error)) {
        // This sentence says that nothing was changed, which cannot be claimed for a change
        // already sent; lostReply words that case differently.
        if (std::holds_alternative<TaskCancelled>(*transport))
            return cancelled();
        if (std::holds_alternative<UrlError>(*transport))
            return unreachable();
    }
    // An undecodable reply, a refusal by the computer's transport or hub.
    return unconfirmed();
}

// The error only chooses the opening words; without one the sentence says the computer did not
// answer. Both openings end without punctuation because the shared remainder starts with a comma.
QString lostReply(const std::optional<MacAccountSetupFailure>& error)
{
    const QString lead = setupMessagesCancelled(error)
                             ? QStringLiteral("You stopped this before this computer answered")
                             : QStringLiteral("This computer did not answer");
    return lead + QStringLiteral(", so whether the change was made is not known yet. This app is checking that exact "
                                 "change rather than making another one.");
}

} // namespace MacAccountSetupMessages

} // namespace pelorin
