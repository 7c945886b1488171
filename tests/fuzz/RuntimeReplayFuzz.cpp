#include "client/models/RuntimeReplayState.h"
#include "client/models/VelkaHistoryPage.h"

#include <cstddef>
#include <cstdint>

namespace {

// What every merged state keeps: items rising without overlap (an event takes one number, a
// marker its whole range), none above the cursor, all of the state's own gateway, at most the limit.
bool wellFormed(const pelorin::RuntimeReplayState& state)
{
    const auto items = state.items();
    if (items.size() > pelorin::RuntimeReplayState::itemLimit)
        return false;
    qint64 last = -1;
    for (const auto& item : items) {
        if (item.position() <= last)
            return false;
        if (const auto* event = item.event()) {
            if (event->hostId != state.hostId || event->session.hostId != state.hostId)
                return false;
            last = event->seq;
        } else {
            if (item.gap()->hostId != state.hostId || item.gap()->gap.toSeq < item.position())
                return false;
            last = item.gap()->gap.toSeq;
        }
        if (last > state.cursor)
            return false;
    }
    return true;
}

} // namespace

// A saved replay state and a page from a gateway, {"state": …, "page": …}: the page is merged
// whole or refused with the state untouched, never anything in between. The same bytes as a Velka
// history result must be read or refused, never crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto document = pelorin::parseJson(QByteArrayView(data, qsizetype(size)));
    if (!document || !document->isObject())
        return 0;
    const QJsonObject object = document->toObject();
    (void)pelorin::VelkaHistoryPage::read(pelorin::JSONValue::fromQt(object.value("page")), QStringLiteral("t1"),
                                          QStringLiteral("g1"));

    auto state = pelorin::decode<pelorin::RuntimeReplayState>(object.value("state"));
    const auto page = pelorin::decode<pelorin::RuntimeEventPage>(object.value("page"));
    if (!state || !page)
        return 0;
    const pelorin::RuntimeReplayState before = *state;
    if (const auto refusal = state->apply(*page)) {
        if (!(*state == before) || !(*refusal == pelorin::RuntimeClientError::invalidReplay()))
            __builtin_trap();
        return 0;
    }
    // A saved state that was already broken is merged as it is; one that was sound must stay so.
    if (state->cursor != page->nextCursor || (wellFormed(before) && !wellFormed(*state)))
        __builtin_trap();
    return 0;
}
