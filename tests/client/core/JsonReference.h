#pragma once

// The desk's reader beside a strict reference, the JSON library the companion agent and the
// screen-control helper read with: for one text, whether both take it, and if so whether they read
// the same value. The reader differs from it in four ways only, all on purpose: it keeps a lone
// surrogate escape as a lone UTF-16 unit where the reference refuses the text; it refuses a
// leading byte order mark, which the reference skips; it refuses nesting deeper than its limit,
// where the reference has none; and it refuses a NUL byte after the value, where the reference
// ends the text (taking whatever follows the NUL).

#include "client/core/JsonReader.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <cmath>
#include <map>
#include <string>

namespace pelorin::test {

enum class Agreement {
    same,               // both take the text and read the same value
    bothRefuse,         // neither takes it
    differ,             // a fault of the reader: one takes what the other refuses, or they read apart
    loneSurrogate,      // the reader takes a lone surrogate escape the reference refuses
    byteOrderMark,      // the reader refuses a byte order mark the reference skips
    deeperThanTheLimit, // the reader refuses nesting past its limit
    nulAfterTheValue    // the reader refuses a NUL byte after a value both read alike
};

namespace detail {

inline bool sameNumber(const JsonReader::Number& read, const nlohmann::json& reference)
{
    if (reference.is_number_integer() && !reference.is_number_unsigned())
        return read.isInteger && read.integer == reference.get<std::int64_t>();
    if (reference.is_number_unsigned()) {
        const auto value = reference.get<std::uint64_t>();
        if (value <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return read.isInteger && read.integer == qint64(value);
        return !read.isInteger && read.real == double(value);
    }
    // The reference reads every number with a fraction or an exponent as a double; the reader keeps
    // a whole one in range exact, which is the same double once it is one.
    const double value = reference.get<double>();
    if (read.isInteger)
        return double(read.integer) == value;
    return read.real == value && std::signbit(read.real) == std::signbit(value);
}

// Reads the next value and compares it with `reference`, the last of repeated keys counting.
inline bool sameValue(JsonReader& in, const nlohmann::json& reference)
{
    switch (in.peek()) {
    case JsonReader::Kind::object: {
        if (!reference.is_object())
            return false;
        std::map<std::string, JsonReader::Mark> members;
        in.enterObject();
        QString key;
        while (in.nextMember(key)) {
            members.insert_or_assign(key.toStdString(), in.mark());
            in.skipValue();
        }
        const JsonReader::Mark end = in.mark();
        if (members.size() != reference.size())
            return false;
        for (const auto& [name, at] : members) {
            const auto found = reference.find(name);
            if (found == reference.end())
                return false;
            in.rewind(at);
            if (!sameValue(in, *found))
                return false;
        }
        in.rewind(end);
        return true;
    }
    case JsonReader::Kind::array: {
        if (!reference.is_array())
            return false;
        std::size_t index = 0;
        in.enterArray();
        while (in.nextElement()) {
            if (index >= reference.size() || !sameValue(in, reference[index]))
                return false;
            ++index;
        }
        return index == reference.size();
    }
    case JsonReader::Kind::string:
        // As UTF-8: QString::fromStdString would drop a leading U+FEFF as a byte order mark.
        return reference.is_string() &&
               in.readString().toUtf8() == QByteArray::fromStdString(reference.get_ref<const std::string&>());
    case JsonReader::Kind::number:
        return reference.is_number() && sameNumber(in.readNumber(), reference);
    case JsonReader::Kind::boolean:
        return reference.is_boolean() && in.readBool() == reference.get<bool>();
    case JsonReader::Kind::null:
        in.readNull();
        return reference.is_null();
    }
    return false;
}

} // namespace detail

inline Agreement compareWithReference(QByteArrayView text)
{
    std::optional<JsonReader::SyntaxError> refused;
    try {
        JsonReader::check(text);
    } catch (const JsonReader::SyntaxError& error) {
        refused = error;
    }
    nlohmann::json reference;
    std::string referenceError;
    try {
        reference = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& error) {
        referenceError = error.what();
    }
    const bool referenceTakes = referenceError.empty();
    if (refused) {
        if (!referenceTakes)
            return Agreement::bothRefuse;
        if (text.startsWith("\xef\xbb\xbf") && refused->offset == 0)
            return Agreement::byteOrderMark;
        if (std::string_view(refused->reason).find("nested") != std::string_view::npos)
            return Agreement::deeperThanTheLimit;
        if (refused->offset > 0 && text[refused->offset] == '\0' &&
            compareWithReference(text.first(refused->offset)) == Agreement::same)
            return Agreement::nulAfterTheValue;
        return Agreement::differ;
    }
    if (!referenceTakes)
        return referenceError.find("surrogate") != std::string::npos ? Agreement::loneSurrogate : Agreement::differ;
    JsonReader in(text);
    const bool same = detail::sameValue(in, reference);
    in.finish();
    return same ? Agreement::same : Agreement::differ;
}

} // namespace pelorin::test
