/*
 * Reads and sets niceness under the calling thread's own ID.
 */
#include "base/ThreadNiceness.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace pelorin {

int threadNiceness()
{
    // -1 is a valid niceness, so only errno shows failure.
    errno = 0;
    const int niceness = getpriority(PRIO_PROCESS, id_t(gettid()));
    return errno == 0 ? niceness : 0;
}

void setThreadNiceness(int niceness)
{
    setpriority(PRIO_PROCESS, id_t(gettid()), niceness);
}

} // namespace pelorin
