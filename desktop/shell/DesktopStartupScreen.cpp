/*
 * Turns the state of the app's startup into the words on its startup screen. make() decides
 * between a progress screen and a blocked one, and for a blocked start takes the title and message
 * from two switches over the same issue. The footnote and progress label are fixed texts that a
 * caller asks for separately.
 */
#include "desktop/shell/DesktopStartupScreen.h"

namespace pelorin {

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new issue here and in messageOf().
QString DesktopStartupScreen::titleOf(DesktopStartupIssue issue)
{
    switch (issue) {
    case DesktopStartupIssue::anotherCopy:
        return QStringLiteral("Close the other copy of Pelorin Desk");
    case DesktopStartupIssue::storageConflict:
        return QStringLiteral("Your saved settings need attention");
    case DesktopStartupIssue::storageChanged:
        return QStringLiteral("Your saved workspace changed");
    case DesktopStartupIssue::storageUnavailable:
        return QStringLiteral("Your saved workspace is unavailable");
    case DesktopStartupIssue::invalidStorage:
        return QStringLiteral("Your saved workspace needs recovery");
    case DesktopStartupIssue::unverifiedApplication:
        return QStringLiteral("This copy of the app could not be verified");
    }
    // Reached just for a value outside the listed issues; the result is a null QString, which
    // shows as empty text.
    return {};
}

// Goes in step with titleOf(): a new issue needs a case in both. A message that tells the owner to
// choose Show in File Manager also needs its issue in the last condition of make().
QString DesktopStartupScreen::messageOf(DesktopStartupIssue issue)
{
    switch (issue) {
    case DesktopStartupIssue::anotherCopy:
        return QStringLiteral("Another copy of Pelorin Desk, or an older version of it, is open. Quit that copy, "
                              "then try again so your saved work can be carried forward safely.");
    case DesktopStartupIssue::storageConflict:
        return QStringLiteral("The app found different saved settings in the old and new locations. Both copies "
                              "have been kept in your data folder — choose Show in File Manager to open it. "
                              "Resolve the conflicting settings before trying again. If you're not sure how, "
                              "choose Help → Copy Diagnostics and contact support.");
    case DesktopStartupIssue::storageChanged:
        return QStringLiteral("An earlier app version changed the saved workspace during recovery. Quit any other "
                              "copy of Pelorin Desk, or an older version of it, before trying again.");
    case DesktopStartupIssue::storageUnavailable:
        return QStringLiteral("The app could not finish reading or saving your workspace. Check available disk "
                              "space and access to your home folder, then try again.");
    case DesktopStartupIssue::invalidStorage:
        return QStringLiteral("Some saved settings or pending actions in your data folder are missing or cannot "
                              "be read — choose Show in File Manager to open it. Restore a known-good backup "
                              "before trying again. If you're not sure how, choose Help → Copy Diagnostics and "
                              "contact support.");
    case DesktopStartupIssue::unverifiedApplication:
        return QStringLiteral("Reopen Pelorin Desk from its installed location. If this continues, reinstall a "
                              "signed copy of the app.");
    }
    return {};
}

QString DesktopStartupScreen::footnote()
{
    return QStringLiteral("Your workspace will open after its saved state has been verified.");
}

// Worded apart from the title that make() gives while loading, "Opening your workspace", so
// changing one leaves the other as it is.
QString DesktopStartupScreen::progressLabel()
{
    return QStringLiteral("Opening your saved workspace");
}

// A state that is blocked but carries no issue gets the progress screen too, since there is
// nothing to explain. That test also guarantees that the optional has a value when it is read
// below.
DesktopStartupScreen DesktopStartupScreen::make(const DesktopStartupState& state)
{
    if (!state.isBlocked() || !state.issue) {
        return {true, QStringLiteral("Opening your workspace"),
                QStringLiteral("Checking your saved connections, questions and pending actions."), false};
    }
    const DesktopStartupIssue issue = *state.issue;
    // The last value is true for the two issues whose messages mention Show in File Manager. For
    // example, storageConflict gives false, its title, its message and true, while anotherCopy
    // ends in false.
    return {false, titleOf(issue), messageOf(issue),
            issue == DesktopStartupIssue::storageConflict || issue == DesktopStartupIssue::invalidStorage};
}

} // namespace pelorin
