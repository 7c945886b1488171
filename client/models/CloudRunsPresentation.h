#pragma once

#include "client/models/CloudRuns.h"
#include "client/models/GatewayFailure.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace pelorin {

// The short lines and the spoken label of the automation screen's cloud-runs panel.
namespace CloudRunsPresentation {

// An internet date-time (date, "T", time, "Z" or an offset such as +0200), with or without
// fractional seconds, surrounding white space ignored. Anything else gives no value.
std::optional<QDateTime> date(const std::optional<QString>& text);

// The task, or "Request " and the start of the request identifier when there is none.
QString title(const CloudRun& run);
// "Codex Cloud", "GitHub Actions" or "Backend unknown".
QString backendName(const QString& backend);
// "Sending · in progress": what the driver knows, then what the provider last said.
QString statusText(const CloudRun& run);
// Which model ran, believed only when the run says where it learned that.
QString modelText(const CloudRun& run);
std::optional<QString> prText(const CloudRun& run);
// Everything a screen reader says of one run; `started` is the caller's text for its start.
QString desktopAccessibilityLabel(const CloudRun& run, const QString& started);
// No value below 1.
std::optional<QString> unreadableText(qint64 count);
QString errorText(const GatewayFailure& failure);

} // namespace CloudRunsPresentation
} // namespace pelorin
