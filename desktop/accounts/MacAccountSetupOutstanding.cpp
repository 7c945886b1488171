/*
 * Holds the fixed sentences the store shows about a change or a reading it could not bring to a
 * clear end. They say what is known and leave the outcome open, so a rewording must not claim that
 * a change did or did not happen.
 */
#include "desktop/accounts/MacAccountSetupOutstanding.h"

namespace pelorin {

namespace MacAccountSetupSentences {

// In recoverPending the note stays listed with this sentence; nothing from the mismatched receipt
// is stored.
QString elsewhere()
{
    return QStringLiteral("This computer answered about something else, so nothing from that answer was used. This "
                          "app is still checking what it asked about.");
}

QString silent()
{
    return QStringLiteral("This computer stopped answering about this change. Nothing is assumed about whether it "
                          "happened; check again when it is reachable.");
}

// Used only after a confirmed fence. It rules out a later start, not an earlier effect, hence the
// request to check the accounts.
QString closedOff()
{
    return QStringLiteral("This computer has closed that name off for good, so the change cannot be started or "
                          "repeated under it. Whether it already took effect could not be established here, so this "
                          "app is still carrying it. Check the accounts on this computer, then stop carrying this.");
}

// Used when the fence call itself failed, so the identifier may still be usable.
QString fenceFailed()
{
    return QStringLiteral("This computer could not close that change off, so it could still be started under that "
                          "name, and this app is still carrying it. Check it again later, or stop carrying it — "
                          "nothing is assumed either way.");
}

QString lateRecord()
{
    return QStringLiteral("This computer does have a record of that change after all — the request reached it later "
                          "than this app's first check. It is being read now.");
}

// Also shown at once when the poll limit is zero, before anything was read.
QString hasNotFinished()
{
    return QStringLiteral("This has not finished yet, and this app has stopped waiting for it. Check it again, or stop "
                          "watching it — nothing is assumed either way.");
}

QString staleReading()
{
    return QStringLiteral("The account reading could not be refreshed. Last known details are shown.");
}

} // namespace MacAccountSetupSentences

} // namespace pelorin
