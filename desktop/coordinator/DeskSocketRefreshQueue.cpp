/*
 * Folds read requests into one batch and works out when it falls due: add() merges the work and
 * notes the times, from which dueAt() takes the earlier of two deadlines.
 */
#include "desktop/coordinator/DeskSocketRefreshQueue.h"

#include <algorithm>

namespace pelorin {

namespace {
DeskSocketRefreshQueue::time_point::duration seconds(double value)
{
    return std::chrono::duration_cast<DeskSocketRefreshQueue::time_point::duration>(
        std::chrono::duration<double>(value));
}
} // namespace

void DeskSocketRefreshQueue::add(const Request& request, time_point at)
{
    switch (request.kind) {
    case Request::Kind::runtime:
        work.runtimeHosts.insert(request.host);
        break;
    case Request::Kind::questions:
        work.runtimeHosts.insert(request.host);
        work.questions = true;
        break;
    case Request::Kind::everything:
        work.everything = true;
        break;
    }
    // Kept from the first request on, so a steady stream cannot put the batch off forever.
    if (!first)
        first = at;
    last = at;
}

std::optional<DeskSocketRefreshQueue::time_point> DeskSocketRefreshQueue::dueAt(const DeskRefreshCadence& cadence) const
{
    if (!first || !last)
        return std::nullopt;
    // With a quiet time of 1 s and a longest wait of 3 s, requests at 0 and 2.5 s fall due at 3 s,
    // not 3.5 s.
    return std::min(*last + seconds(cadence.socketQuiet), *first + seconds(cadence.socketMaxWait));
}

} // namespace pelorin
