/*
 * Builds a Host from Latin-1 strings; an id that does not parse gives a null QUuid.
 */
#pragma once

#include "client/models/Host.h"

namespace pelorin::test {

inline Host makeHost(const char* id, const char* name, const char* url)
{
    return Host{QUuid::fromString(QLatin1StringView(id)), QString::fromLatin1(name), QString::fromLatin1(url)};
}

}  // namespace pelorin::test
