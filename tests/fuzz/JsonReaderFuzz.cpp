#include "client/core/JsonReader.h"
#include "client/models/JSONValue.h"
#include "tests/client/core/JsonReference.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

// The desk's reader against the strict reference beside it: every text one takes the other takes,
// with the same value, but for the differences the reference helper names; and every entry that
// reads text takes exactly what the reader takes; an array is counted as long as it is, an object no shorter.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    if (pelorin::test::compareWithReference(bytes) == pelorin::test::Agreement::differ)
        __builtin_trap();
    const auto parsed = pelorin::parseJson(bytes);
    const auto value = pelorin::decodeJson<pelorin::JSONValue>(bytes);
    if (parsed.has_value() != value.has_value())
        __builtin_trap();
    if (!parsed) {
        if (!parsed.error().reason.startsWith(QLatin1StringView("not valid JSON: ")) ||
            !(value.error() == parsed.error()))
            __builtin_trap();
        return 0;
    }
    if (parsed->isArray()) {
        pelorin::JsonReader in(bytes);
        if (in.countElements() != parsed->toArray().size())
            __builtin_trap();
    }
    // Of repeated keys one is kept, so an object holds at most the members counted; 0 is no count.
    if (parsed->isObject()) {
        pelorin::JsonReader in(bytes);
        const qsizetype members = in.countMembers();
        if (members != 0 && members < parsed->toObject().size())
            __builtin_trap();
    }
    // JSON carries no NaN, so a value equals itself read from Qt's values of the same text.
    if (!(pelorin::JSONValue::fromQt(*parsed) == *value))
        __builtin_trap();
    return 0;
}
