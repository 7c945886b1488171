/*
 * Supplies the fixed sentences the owner reads about connecting this computer's own service and
 * rotating its owner key. Each function returns one constant text, takes no input and keeps no
 * state, so choosing the right sentence rests wholly with the caller. The wording makes promises
 * about what has been saved or left untouched, so a sentence fits only the point in the flow where
 * its promise holds.
 */
#include "desktop/setup/LocalOwnerMessages.h"

namespace pelorin::LocalOwnerMessages {

QString connected() { return QStringLiteral("This computer is connected securely. You can now connect your iPhone."); }

QString keyReplaced()
{
    // Adjacent literals are joined with nothing between them, so each piece but the last has to
    // end in its own space.
    return QStringLiteral("This computer’s owner key was replaced and this computer is still connected. Other "
                          "computers or older phones that connected with the old key, instead of an invitation, need "
                          "a new invitation.");
}

QString interrupted() { return QStringLiteral("Setup was interrupted. Connect again to check the original saved request."); }

QString serviceUnavailable()
{
    return QStringLiteral("The background service is unavailable. Check that Pelorin Desk’s background service is "
                          "allowed to start with your session.");
}

QString serviceUnverified()
{
    // Promises a saved request, so it fits only once the setup request has been stored.
    return QStringLiteral("The background service could not be verified. Your original setup request is saved for "
                          "another check.");
}

QString setupMissing()
{
    return QStringLiteral("The background service has not been set up on this computer yet. Choose Set up this "
                          "computer.");
}

QString setupUnverified()
{
    return QStringLiteral("This computer’s setup could not be verified. Your original request and existing connections "
                          "have been kept.");
}

QString notConfirmed()
{
    return QStringLiteral("Setup could not be confirmed. Check secure storage and the background service, then connect "
                          "again to recover the original request.");
}

QString savedKeyDiffers()
{
    // Promises that connecting again replaces the key and that the old one stays as a recovery
    // copy; both have to remain true of the connect step for this text to stand.
    return QStringLiteral("This computer’s saved owner key no longer matches its background service. Connect this "
                          "computer again to replace it; the saved key is kept as a recovery copy.");
}

QString savedSetupUnreadable()
{
    return QStringLiteral("Saved local setup could not be read. Check secure storage before connecting this computer "
                          "again.");
}

// Belongs to a failure before anything is sent: it says nothing was changed, which could not be
// claimed once the service may have received the request.
QString rotationUnsaved() { return QStringLiteral("The owner key rotation could not be saved securely. Nothing was changed."); }

QString rotationNeedsConnection()
{
    return QStringLiteral("Connect this computer to its own service before rotating its owner key. Nothing was "
                          "changed.");
}

QString rotationLimit()
{
    // The 16 is plain text, not read from a constant, so it has to be edited by hand if the
    // service's limit changes.
    return QStringLiteral("This computer’s owner key was not rotated, because its service has already rotated it 16 "
                          "times since it started. Restart this computer, then rotate it again from Paired devices. "
                          "Nothing was changed.");
}

QString rotationUnsupported()
{
    return QStringLiteral("This computer’s owner key cannot be rotated from Pelorin Desk yet, because Desk has no "
                          "record of its key file. Desk took over a service that was already set up on this computer "
                          "and could not record the file (the transfer status in this computer’s setup says why), or "
                          "the file was replaced since. Nothing was changed. Revoking the device has already cut off "
                          "its own access; to stop it reaching this computer at all, also remove it from your "
                          "Tailscale network.");
}

// Tells the owner to start over, unlike the sentences below, which say the request is saved and is
// to be finished.
QString rotationNotStarted()
{
    return QStringLiteral("This computer’s owner key was not rotated, and nothing was changed. Rotate it again from "
                          "Paired devices if the removed device may have copied it.");
}

QString rotationNotUpdated()
{
    return QStringLiteral("The owner key rotation could not be updated in secure storage. Your request is saved; "
                          "finish it from Paired devices.");
}

QString rotationNotConfirmed()
{
    // The outcome is unknown here, so the text claims neither that the key was replaced nor that
    // it was kept.
    return QStringLiteral("Rotating this computer’s owner key was not confirmed. Your request is saved; finish it from "
                          "Paired devices, or it continues the next time Pelorin Desk opens. It needs this version of "
                          "Pelorin Desk and its background service.");
}

QString rotationKeyNotSaved()
{
    // Differs from the unconfirmed case in stating that the key was replaced; what is still open
    // is storing the new key on this computer.
    return QStringLiteral("This computer’s owner key was replaced, but this computer could not save the new key yet. "
                          "Your request is saved; finish it from Paired devices, or it continues the next time "
                          "Pelorin Desk opens.");
}

} // namespace pelorin::LocalOwnerMessages
