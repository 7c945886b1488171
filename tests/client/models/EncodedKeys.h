#pragma once

#include "client/core/Codec.h"

#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

namespace pelorin::test {

// The keys a record encodes to, sorted; a record that does not encode fails the test.
QStringList encodedKeys(const auto& value)
{
    const auto encoded = encode(value);
    EXPECT_TRUE(encoded);
    return encoded ? encoded->toObject().keys() : QStringList();
}

} // namespace pelorin::test
