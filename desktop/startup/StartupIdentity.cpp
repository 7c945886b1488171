/*
 * Reads the user ids and the password database through three replaceable functions, and home()
 * gives a folder only when the ids describe one ordinary user.
 */
#include "desktop/startup/StartupIdentity.h"

#include "companion/protocol/CompanionFailure.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace pelorin {

StartupIdentity StartupIdentity::live()
{
    return {[] { return ::getuid(); }, [] { return ::geteuid(); }, [](uid_t uid) -> std::optional<QString> {
                long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
                // sysconf returns -1 when it has no figure to give; 16384 bytes are used then.
                std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
                struct passwd entry {};
                struct passwd* found = nullptr;
                if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found
                    || !found->pw_dir || !*found->pw_dir)
                    return std::nullopt;
                // pw_dir points into buffer, so the text is copied into a QString before the
                // buffer goes.
                return QString::fromLocal8Bit(found->pw_dir);
            }};
}

QString StartupIdentity::home() const
{
    const uid_t real = realUser();
    if (real == 0 || effectiveUser() != real)
        throw CompanionFailure::unsafeLocalState;
    const auto home = homeOf(real);
    if (!home || home->isEmpty())
        throw CompanionFailure::unsafeLocalState;
    return *home;
}

} // namespace pelorin
