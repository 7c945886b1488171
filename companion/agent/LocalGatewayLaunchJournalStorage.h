#pragma once

// The canonical encoding and strict decoding of journal records. The file operations themselves
// are declared with the journal and live in LocalGatewayLaunchJournalStorage.cpp.

#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayJournalFiles.h"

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
    return LocalGatewayJournalFiles::encode(record, recordLimit);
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
    return LocalGatewayJournalFiles::decode<R>(bytes, recordLimit);
}

} // namespace pelorin
