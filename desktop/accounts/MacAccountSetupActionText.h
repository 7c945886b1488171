/*
 * Supplies the fixed sentences that the store's coroutines put into its messages, stall text and
 * outstanding entries. The functions are inline, so several sources can include them without
 * duplicate definitions.
 */
#pragma once

#include <QString>

namespace pelorin {

// The store's own sentences about the changes the owner starts, shared by its action sources.
namespace MacAccountSetupActionText {

// Used when a reply names another host or its contents don't match what was asked.
inline QString answeredElsewhere()
{
    return QStringLiteral("This computer answered about something else, so nothing from that answer was used. This "
                          "app is still checking what it asked about.");
}

inline QString notThisComputer()
{
    return QStringLiteral("This is not the computer this action was prepared for, so nothing was sent.");
}

// The fallback when recording fails and pending_ gives no obstruction text of its own.
inline QString notNoted()
{
    return QStringLiteral("This app could not note down what it was about to do, so nothing was sent. Close and "
                          "reopen this window, then try again.");
}

inline QString stoppedWatching()
{
    return QStringLiteral("You stopped watching this change. It is still noted here, and reopening this screen picks "
                          "it up again.");
}

// For a failed read-back; it claims neither success nor failure, because the change may have been
// applied before contact was lost.
inline QString stoppedAnswering()
{
    return QStringLiteral("This computer stopped answering about this change. Nothing is assumed about whether it "
                          "happened; check again when it is reachable.");
}

inline QString closedOff()
{
    return QStringLiteral("This computer has closed that name off for good, so the change cannot be started or "
                          "repeated under it. Whether it already took effect could not be established here, so this "
                          "app is still carrying it. Check the accounts on this computer, then stop carrying this.");
}

} // namespace MacAccountSetupActionText

} // namespace pelorin
