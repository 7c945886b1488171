#pragma once

#include "base/Expected.h"
#include "client/core/Codec.h"

#include <QString>

#include <optional>

namespace pelorin {

// Which privacy permissions a computer's screen-control helper holds. Only ever read.
struct HandsPermissionReport {
    bool screenRecording = false;
    bool accessibility = false;
    bool inputMonitoring = false;
    std::optional<bool> activityTracker;
    std::optional<bool> restarted;

    bool operator==(const HandsPermissionReport&) const = default;
    static auto fields()
    {
        using R = HandsPermissionReport;
        return std::tuple{field::required("screenRecording", &R::screenRecording),
                          field::required("accessibility", &R::accessibility),
                          field::required("inputMonitoring", &R::inputMonitoring),
                          field::optional("activityTracker", &R::activityTracker),
                          field::optional("restarted", &R::restarted)};
    }
};

// The reply of a permission check. It has no equality: readers only ever take the report out of
// it with `handsPermissionReport`.
struct HandsPermissionResult {
    bool ok = false;
    std::optional<QString> error;
    std::optional<HandsPermissionReport> value;

    static auto fields()
    {
        using R = HandsPermissionResult;
        return std::tuple{field::required("ok", &R::ok),
                          field::optional("error", &R::error),
                          field::optional("value", &R::value)};
    }
};

// A check the computer refused; its message is shown to the owner as it is.
struct HandsResponseError {
    QString message;

    bool operator==(const HandsResponseError&) const = default;
};

// The report of a reply that carried one and said ok; otherwise the refusal, in the gateway's
// words when it gave any (even empty ones).
Expected<HandsPermissionReport, HandsResponseError> handsPermissionReport(const HandsPermissionResult& result);

} // namespace pelorin
