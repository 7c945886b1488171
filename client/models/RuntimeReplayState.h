#pragma once

#include "client/core/Codec.h"
#include "client/models/RuntimeClientError.h"
#include "client/models/RuntimeEvents.h"
#include "client/models/RuntimeIdentity.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace pelorin {

// The desk's copy of one gateway's event stream: how far it has read, the newest events, and
// markers for ranges it will never see. A page is merged only when it continues the stream
// exactly where the state left off; anything else is refused whole and the state stays as it was,
// so the next read resumes from the same cursor.
struct RuntimeReplayState {
    // Events and markers kept per gateway, by count and by the bytes of their JSON text; older
    // ones are dropped first. The bytes bound keeps the saved state of a few computers with large
    // events under the state file's limit, with room for the recorded operations.
    static constexpr std::size_t itemLimit = 2000;
    static constexpr qsizetype byteLimit = 1024 * 1024;
    // Numbers at or above this cannot round-trip through a JSON double exactly.
    static constexpr qint64 numberLimit = qint64(1) << 53;

    QString hostId;
    qint64 cursor = 0;
    std::vector<RuntimeEvent> recent;
    std::vector<GapMarker> gapMarkers;

    // A stream not read yet.
    static RuntimeReplayState started(QString hostId) { return {std::move(hostId), 0, {}, {}}; }
    // Where the runtime client keeps a gateway's state: computer id, "|", base URL, "|", host id.
    static QString key(const QUuid& computerId, const QString& baseURL, const QString& hostId);

    // Events and markers by position, an event before a marker at the same number.
    std::vector<RuntimeReplayItem> items() const;
    // One session's timeline: every marker, and the events of exactly that session.
    std::vector<RuntimeReplayItem> items(const RuntimeIdentity& session) const;

    // Merges the next page and keeps the newest items within both limits, or refuses the page with
    // invalidReplay and changes nothing.
    [[nodiscard]] std::optional<RuntimeClientError> apply(const RuntimeEventPage& page);

    bool operator==(const RuntimeReplayState&) const = default;
    static auto fields()
    {
        using S = RuntimeReplayState;
        return std::tuple{field::required("hostId", &S::hostId),
                          field::required("cursor", &S::cursor),
                          field::required("recent", &S::recent),
                          // older saved states have no markers
                          field::defaulted("gapMarkers", &S::gapMarkers, {})};
    }
};

} // namespace pelorin
