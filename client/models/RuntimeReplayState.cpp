#include "client/models/RuntimeReplayState.h"

#include "client/models/JsonTextSink.h"
#include "client/models/UuidText.h"

#include <algorithm>

namespace pelorin {

QString RuntimeReplayState::key(const QUuid& computerId, const QString& baseURL, const QString& hostId)
{
    return upperUuidText(computerId) + u'|' + baseURL + u'|' + hostId;
}

std::vector<RuntimeReplayItem> RuntimeReplayState::items() const
{
    std::vector<RuntimeReplayItem> out;
    out.reserve(recent.size() + gapMarkers.size());
    for (const RuntimeEvent& event : recent)
        out.push_back({event});
    for (const GapMarker& marker : gapMarkers)
        out.push_back({marker});
    std::stable_sort(out.begin(), out.end(),
                     [](const RuntimeReplayItem& a, const RuntimeReplayItem& b) { return a.position() < b.position(); });
    return out;
}

std::vector<RuntimeReplayItem> RuntimeReplayState::items(const RuntimeIdentity& session) const
{
    std::vector<RuntimeReplayItem> out = items();
    std::erase_if(out, [&](const RuntimeReplayItem& item) {
        const RuntimeEvent* event = item.event();
        return event && !(event->session == session);
    });
    return out;
}

namespace {

// The walk of one page; every check that fails refuses the page.
std::optional<std::vector<RuntimeReplayItem>> walk(const RuntimeReplayState& state, const RuntimeEventPage& page)
{
    const qint64 limit = RuntimeReplayState::numberLimit;
    if (state.cursor < 0 || state.cursor >= limit)
        return std::nullopt;
    if (page.highWatermark < 0 || page.highWatermark >= limit)
        return std::nullopt;
    if (page.nextCursor < 0 || page.nextCursor > page.highWatermark)
        return std::nullopt;
    // A gateway that holds no event (its log started afresh, or all of it was dropped) may name the
    // next number it will give as its oldest; refusing that would keep the stream stuck until the
    // computer records something, whatever the owner refreshes.
    const qint64 oldestLimit = page.events.empty() ? page.highWatermark + 1 : page.highWatermark;
    if (page.oldestSeq < 0 || page.oldestSeq > oldestLimit)
        return std::nullopt;

    qint64 start = state.cursor;
    if (page.cursorReset) {
        // The gateway's log restarted behind the desk.
        if (page.highWatermark >= state.cursor)
            return std::nullopt;
        if (page.highWatermark == 0) {
            if (!page.events.empty() || !page.gaps.empty())
                return std::nullopt;
            start = 0;
        } else {
            if (page.oldestSeq <= 0 || page.events.empty() || page.events.front().seq != page.oldestSeq)
                return std::nullopt;
            start = page.oldestSeq - 1;
        }
    }

    // From here on every accepted number is within [0, 2^53], so last + 1 cannot overflow.
    std::vector<RuntimeReplayItem> added;
    qint64 last = start;
    std::size_t nextGap = 0;
    const auto takeGap = [&](const RuntimeEventGap& gap) {
        if (gap.fromSeq != last + 1 || gap.fromSeq > gap.toSeq || gap.toSeq > page.nextCursor)
            return false;
        added.push_back({GapMarker{state.hostId, gap}});
        last = gap.toSeq;
        return true;
    };
    for (const RuntimeEvent& event : page.events) {
        while (nextGap < page.gaps.size() && page.gaps[nextGap].fromSeq < event.seq) {
            const RuntimeEventGap& gap = page.gaps[nextGap++];
            if (gap.toSeq >= event.seq || !takeGap(gap))
                return std::nullopt;
        }
        if (event.hostId != state.hostId || event.session.hostId != state.hostId)
            return std::nullopt;
        if (event.seq != last + 1 || event.seq < page.oldestSeq || event.seq > page.nextCursor)
            return std::nullopt;
        added.push_back({event});
        last = event.seq;
    }
    for (; nextGap < page.gaps.size(); ++nextGap)
        if (!takeGap(page.gaps[nextGap]))
            return std::nullopt;

    if (last != page.nextCursor)
        return std::nullopt;
    if (page.hasMore != (page.nextCursor < page.highWatermark))
        return std::nullopt;
    // A page that promises more must make progress, or the reader would loop on it.
    if (page.hasMore && start >= page.nextCursor)
        return std::nullopt;
    return added;
}

// The bytes an item takes in the saved text, its comma included, written into `text`.
qsizetype textBytes(const RuntimeReplayItem& item, QByteArray& text)
{
    text.resize(0);  // keeps the buffer for the next item
    JsonTextSink sink(text);
    try {
        std::visit([&](const auto& value) { jsontext::write(sink, codec::Coder<std::decay_t<decltype(value)>>{}, value); },
                   item.value);
    } catch (const codec::Failure&) {
        return RuntimeReplayState::byteLimit + 1;  // a number that is not finite: no page read from JSON holds one
    }
    return text.size() + 1;
}

} // namespace

std::optional<RuntimeClientError> RuntimeReplayState::apply(const RuntimeEventPage& page)
{
    auto added = walk(*this, page);
    if (!added)
        return RuntimeClientError::invalidReplay();

    std::vector<RuntimeReplayItem> merged = page.cursorReset ? std::vector<RuntimeReplayItem>{} : items();
    merged.insert(merged.end(), std::make_move_iterator(added->begin()), std::make_move_iterator(added->end()));
    if (merged.size() > itemLimit)
        merged.erase(merged.begin(), merged.end() - static_cast<std::ptrdiff_t>(itemLimit));
    // Newest first, as many as fit; an item larger than the whole bound is not kept either.
    qsizetype bytes = 0;
    QByteArray text;
    auto kept = merged.end();
    while (kept != merged.begin()) {
        const qsizetype size = textBytes(*(kept - 1), text);
        if (bytes + size > byteLimit)
            break;
        bytes += size;
        --kept;
    }
    merged.erase(merged.begin(), kept);

    recent.clear();
    gapMarkers.clear();
    for (RuntimeReplayItem& item : merged) {
        if (auto* event = std::get_if<RuntimeEvent>(&item.value))
            recent.push_back(std::move(*event));
        else
            gapMarkers.push_back(std::move(std::get<GapMarker>(item.value)));
    }
    cursor = page.nextCursor;
    return std::nullopt;
}

} // namespace pelorin
