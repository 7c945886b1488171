#pragma once

#include "client/models/RuntimeEvents.h"

#include <QString>

#include <optional>

namespace pelorin {

// One tool event of the main agent ("velka-main") or the lead persona ("ondrel-lead") as a row of
// the activity feed. Anything malformed gives no row at all rather than a row that misleads.
struct ManagedToolActivity {
    QString title;  // "Command", or the lead persona's tool name
    QString status;
    QString previewLabel;
    std::optional<QString> preview;  // bounded display text
    std::optional<QString> previewNotice;  // why the preview is missing or partial

    static std::optional<ManagedToolActivity> present(const RuntimeEvent& event);

    bool operator==(const ManagedToolActivity&) const = default;
};

// The label of a reported gap in a session's own activity.
namespace ManagedActivityGap {

std::optional<QString> label(const RuntimeEvent& event);

} // namespace ManagedActivityGap
} // namespace pelorin
