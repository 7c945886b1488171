#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace pelorin {

// A notice that outlives the program that leaves it, and whose click starts that program again.
// The notification service sends a click only to a client still on the bus, so the notice is
// posted by a keeper: the same program started as `<program> --keep-notice …`, in a session of
// its own, that stays while the notice does. A click starts `<program> --notification=<identifier>`
// and ends the keeper; the notice closing ends it too. One keeper at a time: a newer one takes the
// keeper's bus name, and the older one closes its notice and ends, so the newer notice takes the
// place of the older.
class RelaunchNotice {
public:
    static constexpr QLatin1StringView keepArgument{"--keep-notice"};
    static constexpr QLatin1StringView openArgument{"--notification="};
    static constexpr QLatin1StringView keeperName{"com.lindqvale.vantra.desktop.NoticeKeeper"};

    struct Request {
        QString identifier;
        QString title;
        QString body;
    };

    // Starts `program` as the keeper of the notice on the session bus at `busAddress` and waits,
    // `limit` at most in all, for it to say the service took the notice. Blocks without turning
    // the event loop: for the program's last moments. False when the keeper did not start, or the
    // service refused the notice or did not answer in time; the keeper then ends on its own.
    static bool leave(const QString& program, const QString& busAddress, const Request& request,
                      std::chrono::milliseconds limit);

    // The keeper's whole life, run on a QCoreApplication with the program's own arguments
    // (`<program> --keep-notice <bus> <identifier> <title> <body>`). Its standard output says
    // once, in a line, the service's id of the notice or "none". Returns the exit status.
    static int keep(const QStringList& arguments);

    // The identifier a launch argument names when the program was started by a click on its notice.
    static std::optional<QString> openedIdentifier(const QString& argument);
};

} // namespace pelorin
