/*
 * Keeps the stored wish to start at login and the session's autostart entry in step, and caches
 * what the switch shows about them. The constructor takes only the wish; refresh, turnOn and
 * turnOff each settle the wish, the approval flag and the problem text, then emit changed once, so
 * a listener never sees a half-updated state. Registering and removing report nothing here, so the
 * status asked afterwards decides the outcome.
 */
#include "desktop/loginitem/DeskLoginItem.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace pelorin {

// Every closure that needs the entry holds its own copy, so the operations stay usable after the
// argument is gone.
DeskLoginItem::Operations DeskLoginItem::Operations::live(AutostartEntry entry)
{
    // The order must follow the members of Operations: four of the five share one type, so a
    // swapped pair would still compile.
    return Operations{
        [entry] { return entry.status(); },
        [entry] { entry.write(); },
        [entry] { entry.remove(); },
        [entry] {
            // The folder may not exist until a first entry is written, and a file manager needs
            // one to open.
            QDir().mkpath(entry.folder());
            QDesktopServices::openUrl(QUrl::fromLocalFile(entry.folder()));
        },
        // Notices need no permission on this desktop.
        [] {},
    };
}

// enabled_ can be read from preference_ here because preference_ is declared, and so initialised,
// before it.
DeskLoginItem::DeskLoginItem(LoginServicePreference preference, Operations operations, QObject* parent)
    : QObject(parent), preference_(preference), operations_(std::move(operations)), enabled_(preference_.startAtLogin())
{
}

QString DeskLoginItem::notOpeningText()
{
    return QStringLiteral("Your desktop session isn’t opening Pelorin Desk when you log in. Turn this off and on "
                          "again.");
}

QString DeskLoginItem::turnOnFailedText()
{
    return QStringLiteral("Pelorin Desk couldn’t add itself to the programs that open when you log in, so this is "
                          "still off. Make sure your autostart folder (~/.config/autostart) can be written to, then "
                          "try again.");
}

QString DeskLoginItem::keptText()
{
    return QStringLiteral("This is off, so Desk won’t start its service by itself. Pelorin Desk couldn’t remove "
                          "itself from the programs that open when you log in; you can delete vantra-desktop.desktop "
                          "from your autostart folder (~/.config/autostart).");
}

// Called only while the switch is on, which is why an absent entry counts as a problem.
void DeskLoginItem::read(Status status)
{
    switch (status) {
    case Status::requiresApproval:
        needsApproval_ = true;
        problem_.reset();
        return;
    case Status::enabled:
        needsApproval_ = false;
        problem_.reset();
        return;
    case Status::notRegistered:
    case Status::notFound:
        break;
    }
    needsApproval_ = false;
    problem_ = notOpeningText();
}

void DeskLoginItem::refresh()
{
    enabled_ = preference_.startAtLogin();
    if (enabled_) {
        read(operations_.status());
    } else {
        needsApproval_ = false;
        problem_.reset();
    }
    emit changed();
}

void DeskLoginItem::turnOn()
{
    problem_.reset();
    operations_.registerItem();
    // registerItem returns nothing, so a failed write shows up only as a status other than these
    // two.
    const Status status = operations_.status();
    if (status == Status::enabled || status == Status::requiresApproval) {
        preference_.setStartAtLogin(true);
        enabled_ = true;
        read(status);
        operations_.requestNotifications();
    } else {
        // Stored as off even if it was on before, so the preference never promises a start the
        // session will not make.
        preference_.setStartAtLogin(false);
        enabled_ = false;
        needsApproval_ = false;
        problem_ = turnOnFailedText();
    }
    emit changed();
}

void DeskLoginItem::turnOff()
{
    // First, so the desk no longer starts its service at login whatever happens next.
    preference_.setStartAtLogin(false);
    enabled_ = false;
    needsApproval_ = false;
    problem_.reset();
    const auto kept = [](Status status) { return status == Status::enabled || status == Status::requiresApproval; };
    if (kept(operations_.status())) {
        operations_.unregisterItem();
        // Asked a second time because a removal can fail silently; the switch stays off either
        // way.
        if (kept(operations_.status()))
            problem_ = keptText();
    }
    emit changed();
}

} // namespace pelorin
