#include "client/models/SocketEvent.h"

#include <cstddef>
#include <cstdint>

// Whatever bytes arrive on the socket must decode or be refused: never crash, hang or leak; and
// alike whether read from their text or from Qt's parse of it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const auto event = pelorin::decodeSocketEvent(bytes);
    const auto parsed = pelorin::parseJson(bytes);
    if (parsed) {
        const auto fromValue = pelorin::decodeSocketEvent(*parsed);
        if (event.has_value() != fromValue.has_value())
            __builtin_trap();
        if (event ? !(*event == *fromValue) : !(event.error() == fromValue.error()))
            __builtin_trap();
    } else if (event || !(event.error() == parsed.error())) {
        __builtin_trap();
    }
    if (event) {
        // JSON carries no NaN, so every decoded event equals its own copy; equality also walks
        // every nested payload.
        const pelorin::SocketEvent copy = *event;
        if (!(copy == *event))
            __builtin_trap();
    } else if (event.error().message().isEmpty()) {
        __builtin_trap();
    }
    return 0;
}
