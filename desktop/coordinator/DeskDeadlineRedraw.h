#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "desktop/coordinator/DeskDeadlineSchedule.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

namespace pelorin {

// A view's redraw at each of `ticks` but the first (the start, already drawn): sleeps on `wall`
// until the next and calls `redraw`, until the token is cancelled or `owner` goes. The clock
// must outlive the owner.
QCoro::Task<> redrawAtTicks(DeskDeadlineTicks ticks, WallClock& wall, QPointer<const QObject> owner,
                            std::function<void()> redraw, CancellationToken token);

} // namespace pelorin
