#pragma once

#include <QString>

#include <sys/types.h>

#include <functional>
#include <optional>

namespace pelorin {

// Who the desk runs as, asked of the system rather than of the environment: the real and effective
// user ids and the user database's home folder. Injectable so that tests running as root can start
// the desk for an ordinary user's identity.
struct StartupIdentity {
    std::function<uid_t()> realUser;
    std::function<uid_t()> effectiveUser;
    std::function<std::optional<QString>(uid_t)> homeOf;

    static StartupIdentity live();

    // The home folder of an ordinary user running as themselves. Root, an effective user that
    // differs from the real one, or no home in the user database throw CompanionFailure::unsafeLocalState.
    QString home() const;
};

} // namespace pelorin
