#pragma once

#include "client/core/Codec.h"

#include <cmath>

namespace pelorin::fuzz {

// Decoding text in the text's order and in table order gives the same value or the same error;
// an error always says something.
template <class T, class C = codec::Coder<T>>
Expected<T, DecodeError> readsAlikeInEitherOrder(QByteArrayView bytes, const C& coder = {})
{
    auto text = decodeJson<T>(bytes, coder);
    const auto table = codec::decodeJsonInTableOrder<T>(bytes, coder);
    if (text.has_value() != table.has_value())
        __builtin_trap();
    if (text ? !(*text == *table) : !(text.error() == table.error()))
        __builtin_trap();
    if (!text && text.error().message().isEmpty())
        __builtin_trap();
    return text;
}

// Whether Qt's values of the text keep every number as the reader reads it. Qt keeps a whole
// double as an integer, so a number that the reader finds not exactly whole in range, but whose
// double is whole, can read as an integer there and not here.
inline bool qtValuesKeepEveryNumber(QByteArrayView bytes)
{
    try {
        JsonReader in(bytes);
        bool kept = true;
        const auto walk = [&](const auto& self) -> void {
            switch (in.peek()) {
            case JsonReader::Kind::object: {
                in.enterObject();
                QByteArrayView key;
                while (in.nextMember(key))
                    self(self);
                return;
            }
            case JsonReader::Kind::array:
                in.enterArray();
                while (in.nextElement())
                    self(self);
                return;
            case JsonReader::Kind::number: {
                const JsonReader::Number number = in.readNumber();
                kept = kept && (number.isInteger || std::trunc(number.real) != number.real);
                return;
            }
            default:
                in.skipValue();
            }
        };
        walk(walk);
        return kept;
    } catch (const JsonReader::SyntaxError&) {
        return true;
    }
}

} // namespace pelorin::fuzz
