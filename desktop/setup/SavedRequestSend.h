#pragma once

#include "base/FaultPoints.h"
#include "desktop/setup/LocalGatewaySetupError.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <string>

namespace pelorin {

// Sends a request the desk has saved, once, and only while its journal still holds exactly
// `saved`; `send` is the one call to the companion. A crash test cuts the step off at the fault
// points "<step>.saved", before anything leaves, and "<step>.answered", once the companion has
// answered. A flow whose `owner` is gone stops as cancelled.
//
// Every argument is a named local of the caller: g++ 12 destroys a temporary inside a co_await
// expression twice.
template <class Status, class Owner, class Journal, class Request, class Send>
QCoro::Task<SetupResult<Status>> sendSavedRequest(QPointer<Owner> owner, Journal journal, Request saved, Send send,
                                                  std::string step)
{
    const auto confirmed = co_await journal.validate(saved);
    if (!owner)
        co_return setupCancelled();
    if (!confirmed)
        co_return Unexpected{confirmed.error()};
    if (!faultPointPassed(step + ".saved"))
        co_return setupCancelled();
    const auto answered = co_await send();
    if (!owner)
        co_return setupCancelled();
    if (!faultPointPassed(step + ".answered"))
        co_return setupCancelled();
    if (!answered)
        co_return setupFailure(answered.error());
    Status status = *answered;
    co_return status;
}

} // namespace pelorin
