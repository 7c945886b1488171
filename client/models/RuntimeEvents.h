#pragma once

#include "client/core/Codec.h"
#include "client/models/JSONValue.h"
#include "client/models/RuntimeIdentity.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace pelorin {

// One entry of a gateway's runtime event log, numbered from 1 per gateway.
struct RuntimeEvent {
    QString hostId;
    qint64 seq = 0;
    RuntimeIdentity session;
    QString kind;  // dotted: "managed.turn.completed"
    double at = 0;  // epoch milliseconds
    JSONValue payload;
    std::optional<QString> attemptId;
    std::optional<QString> laneId;

    // "H:12": the event's own host id, so events of two gateways never collide.
    QString id() const;

    bool operator==(const RuntimeEvent&) const = default;
    static auto fields()
    {
        using E = RuntimeEvent;
        return std::tuple{field::required("hostId", &E::hostId),
                          field::required("seq", &E::seq),
                          field::required("session", &E::session),
                          field::required("kind", &E::kind),
                          field::required("at", &E::at),
                          field::required("payload", &E::payload),
                          field::optional("attemptId", &E::attemptId),
                          field::optional("laneId", &E::laneId)};
    }
};

// Why the gateway can no longer serve a range. Any text other than "evicted" reads as unknown.
enum class RuntimeEventGapReason { evicted, unknown };

constexpr auto enumCases(RuntimeEventGapReason)
{
    using R = RuntimeEventGapReason;
    return std::to_array<EnumCase<R>>({{R::evicted, "evicted"}, {R::unknown, "unknown"}});
}

// A range of the log, both ends included, that the gateway cannot serve.
struct RuntimeEventGap {
    using Reason = RuntimeEventGapReason;

    qint64 fromSeq = 0;
    qint64 toSeq = 0;
    Reason reason = Reason::unknown;

    bool operator==(const RuntimeEventGap&) const = default;
    static auto fields()
    {
        using G = RuntimeEventGap;
        return std::tuple{field::required("fromSeq", &G::fromSeq),
                          field::required("toSeq", &G::toSeq),
                          field::required("reason", &G::reason)};
    }
};

// What the desk keeps in place of a gap, under the host id of the replay that met it.
struct GapMarker {
    QString hostId;
    RuntimeEventGap gap;

    // "H:gap:11:14"
    QString id() const;
    // "4 earlier reports were removed to save space"
    QString label() const;

    bool operator==(const GapMarker&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("hostId", &GapMarker::hostId), field::required("gap", &GapMarker::gap)};
    }
};

// One answer of runtime/events. `nextCursor` is the last number the page accounts for.
struct RuntimeEventPage {
    std::vector<RuntimeEvent> events;
    qint64 nextCursor = 0;
    qint64 highWatermark = 0;
    bool hasMore = false;
    std::vector<RuntimeEventGap> gaps;
    bool cursorReset = false;  // the gateway's log restarted below the requested cursor
    qint64 oldestSeq = 0;

    bool operator==(const RuntimeEventPage&) const = default;
    static auto fields()
    {
        using P = RuntimeEventPage;
        return std::tuple{field::required("events", &P::events),
                          field::required("nextCursor", &P::nextCursor),
                          field::required("highWatermark", &P::highWatermark),
                          field::required("hasMore", &P::hasMore),
                          field::defaulted("gaps", &P::gaps, {}),
                          field::defaulted("cursorReset", &P::cursorReset, false),
                          field::defaulted("oldestSeq", &P::oldestSeq, 0)};
    }
};

// One element of a session's timeline: an event, or the marker of a range it will never see.
struct RuntimeReplayItem {
    std::variant<RuntimeEvent, GapMarker> value;

    const RuntimeEvent* event() const { return std::get_if<RuntimeEvent>(&value); }
    const GapMarker* gap() const { return std::get_if<GapMarker>(&value); }
    // The payload's identifier; an event's and a marker's never collide.
    QString id() const;
    // The event's number, or the first number of the gap.
    qint64 position() const;

    bool operator==(const RuntimeReplayItem&) const = default;
};

} // namespace pelorin
