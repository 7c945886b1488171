#include "client/models/SocketEvent.h"

#include <cstddef>
#include <cstdint>

// Whatever bytes arrive on the socket must decode or be refused: never crash, hang or leak.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto event = pelorin::decodeSocketEvent(QByteArrayView(data, qsizetype(size)));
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
