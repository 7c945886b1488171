#pragma once

#include "client/models/Host.h"
#include "client/models/RedactedValue.h"
#include "client/models/RuntimeEvents.h"
#include "client/models/RuntimeIdentity.h"

#include <QString>
#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace pelorin {

class RuntimeStore;

// One notice of a session's replay: a stretch of events that is missing, or an event whose
// payload carried values the gateway withheld.
struct ReplayNotice {
    enum class Kind { gap, redactedEvent };

    Kind kind = Kind::gap;
    QString id;     // the replay item's own id
    QString title;  // the gap's sentence, or what the event was
    std::vector<RedactedValue> redactions;  // in the payload's order; empty for a gap

    bool operator==(const ReplayNotice&) const = default;

    // The gaps and the events with withheld values, in replay order; everything else is left out.
    static std::vector<ReplayNotice> from(const std::vector<RuntimeReplayItem>& items);
};

// What the replay of one runtime session could not show faithfully: its gaps, and the events
// whose payload carried values the gateway withheld. Takes no space when there is nothing to say.
// Follows the runtime store's changes.
class MacRuntimeReplayNotices : public QWidget {
    Q_OBJECT

public:
    MacRuntimeReplayNotices(Host host, RuntimeIdentity target, RuntimeStore& runtime, QWidget* parent = nullptr);

    const std::vector<ReplayNotice>& notices() const { return notices_; }

private:
    void reload();
    void showIfAny();

    Host host_;
    RuntimeIdentity target_;
    RuntimeStore& runtime_;
    std::vector<ReplayNotice> notices_;
    QVBoxLayout* column_;
};

} // namespace pelorin
