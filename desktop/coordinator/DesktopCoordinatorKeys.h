#pragma once

#include "client/models/Host.h"
#include "client/models/UuidText.h"
#include "desktop/coordinator/DeskQuestionFeed.h"

#include <QString>

#include <chrono>

namespace pelorin::DesktopCoordinatorKeys {

// How the coordinator's files name computers and questions, and its cadences in seconds.

template <class Duration>
Duration seconds(double value)
{
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(value));
}

// "<id>|<base URL>": how the desk names a computer in its records and alert keys.
inline QString computerKey(const Host& host)
{
    return upperUuidText(host.id) + u'|' + host.baseURL;
}

// The key the question workspace selects an item by; a new revision is a new question.
inline QString questionKey(const DeskQuestion& question)
{
    return computerKey(question.host) + u'|' + question.item.id + u'|' + question.item.revision;
}

} // namespace pelorin::DesktopCoordinatorKeys
