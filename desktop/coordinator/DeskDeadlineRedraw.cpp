/*
 * Turns the endless ticks into one sleep and one redraw after another.
 */
#include "desktop/coordinator/DeskDeadlineRedraw.h"

namespace pelorin {

QCoro::Task<> redrawAtTicks(DeskDeadlineTicks ticks, WallClock& wall, QPointer<const QObject> owner,
                            std::function<void()> redraw, CancellationToken token)
{
    ticks.next();
    for (;;) {
        const auto next = ticks.next();
        const Slept slept = co_await wall.sleepUntil(next, token);
        // Checked after the sleep, during which the owner may have gone; redraw must not run then.
        if (!owner || slept == Slept::cancelled || token.isCancelled())
            co_return;
        redraw();
    }
}

} // namespace pelorin
