#pragma once

// The canonical encoding and strict decoding of journal records. The file operations themselves
// are declared with the journal and live in LocalGatewayLaunchJournalStorage.cpp.

#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/protocol/WireCodec.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin {

// LocalGatewayLaunchJournal::read with a pause once every byte is in, before the file is checked
// again: tests change the file there to show that a change during a read is caught.
LocalGatewayLaunchJournal::Result<std::optional<std::string>> readJournalRecordPausing(
    int directory, const std::string& name, const std::function<void()>& pause);

template <class R>
LocalGatewayLaunchJournal::Result<std::string> LocalGatewayLaunchJournal::encode(const R& record)
{
    std::string text;
    try {
        // The protocol's one canonical writer: sorted keys, compact, "/" left alone.
        text = wire::sortedText(wire::encodeRecord(record));
    } catch (const std::exception&) {
        return Unexpected{Failure::invalidIntent};
    }
    if (text.size() > recordLimit)
        return Unexpected{Failure::invalidIntent};
    return text;
}

template <class R>
LocalGatewayLaunchJournal::Result<std::string> LocalGatewayLaunchJournal::digestOf(const R& record)
{
    auto bytes = encode(record);
    if (!bytes)
        return Unexpected{bytes.error()};
    return digest(*bytes);
}

template <class R>
LocalGatewayLaunchJournal::Result<R> LocalGatewayLaunchJournal::decode(std::string_view bytes)
{
    if (bytes.size() > recordLimit)
        return Unexpected{Failure::held};
    const auto parsed = wire::parse(bytes);
    if (!parsed)
        return Unexpected{Failure::held};
    R record{};
    try {
        record = wire::decodeRecord<R>(*parsed);
    } catch (const wire::Failure&) {
        return Unexpected{Failure::held};
    } catch (const std::exception&) {
        return Unexpected{Failure::held};
    }
    // Whatever the reader tolerated, only the journal's own bytes are accepted.
    const auto again = encode(record);
    if (!again || *again != bytes)
        return Unexpected{Failure::held};
    return record;
}

} // namespace pelorin
