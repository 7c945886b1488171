#include "client/models/SocketEvent.h"
#include "tests/fuzz/JsonRoads.h"

#include <cstddef>
#include <cstdint>

// Whatever bytes arrive on the socket must decode or be refused: never crash, hang or leak; alike
// in the text's order and in the order each type reads its members; and refused as not JSON
// exactly where the reader refuses the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const auto event = pelorin::fuzz::readsAlikeInEitherOrder<pelorin::SocketEvent>(bytes, pelorin::SocketMessageCoder{});
    const auto parsed = pelorin::parseJson(bytes);
    if (!parsed && (event || !(event.error() == parsed.error())))
        __builtin_trap();
    if (event) {
        // JSON carries no NaN, so every decoded event equals its own copy; equality also walks
        // every nested payload.
        const pelorin::SocketEvent copy = *event;
        if (!(copy == *event))
            __builtin_trap();
    }
    return 0;
}
