#pragma once

#include "client/core/Codec.h"
#include "client/models/JSONValue.h"

#include <QByteArray>

namespace pelorin::test {

// A JSON value written out in a test, which must read.
inline JSONValue json(const char* text)
{
    return decodeJson<JSONValue>(QByteArray(text)).value();
}

}  // namespace pelorin::test
