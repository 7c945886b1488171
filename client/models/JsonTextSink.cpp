/*
 * Appends JSON text to a caller's byte buffer token by token, with no separate tree or stream in
 * between. Strings take the buffer's size up to a worst case, write through a raw pointer and then
 * trim, while numbers are formatted in a local array first. The Qt, compact and indented writers
 * walk their value recursively and end in these same string and number routines. A number that is
 * not finite throws, and the walkers over JSONValue add the key or index to the failure as it
 * passes outwards.
 */
#include "client/models/JsonTextSink.h"

#include "client/core/JsonNumber.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <charconv>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelorin {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

// The escape of an ASCII character, or null when it stands for itself.
const char* shortEscape(char16_t c)
{
    switch (c) {
    case u'"':
        return "\\\"";
    case u'\\':
        return "\\\\";
    case u'\n':
        return "\\n";
    case u'\r':
        return "\\r";
    case u'\t':
        return "\\t";
    case u'\b':
        return "\\b";
    case u'\f':
        return "\\f";
    default:
        return nullptr;
    }
}

char* unicodeEscape(char* p, char16_t c)
{
    *p++ = '\\';
    *p++ = 'u';
    *p++ = hexDigits[(c >> 12) & 0xf];
    *p++ = hexDigits[(c >> 8) & 0xf];
    *p++ = hexDigits[(c >> 4) & 0xf];
    *p++ = hexDigits[c & 0xf];
    return p;
}

// Expects c below 0x80, since the cast to char would drop the upper bits of a larger unit. Control
// characters without a short form fall through to the six-byte escape; 0x7f is written as it is.
char* ascii(char* p, char16_t c)
{
    if (c >= 0x20 && c != u'"' && c != u'\\') {
        *p++ = char(c);
    } else if (const char* escaped = shortEscape(c)) {
        *p++ = escaped[0];
        *p++ = escaped[1];
    } else {
        p = unicodeEscape(p, c);
    }
    return p;
}

// Expects a scalar of 0x80 or more, as there is no one-byte branch; ASCII goes through ascii().
// For example 0xe9 becomes c3 a9, and 0x20ac becomes e2 82 ac.
char* utf8(char* p, char32_t scalar)
{
    if (scalar < 0x800) {
        *p++ = char(0xc0 | (scalar >> 6));
        *p++ = char(0x80 | (scalar & 0x3f));
    } else if (scalar < 0x10000) {
        *p++ = char(0xe0 | (scalar >> 12));
        *p++ = char(0x80 | ((scalar >> 6) & 0x3f));
        *p++ = char(0x80 | (scalar & 0x3f));
    } else {
        *p++ = char(0xf0 | (scalar >> 18));
        *p++ = char(0x80 | ((scalar >> 12) & 0x3f));
        *p++ = char(0x80 | ((scalar >> 6) & 0x3f));
        *p++ = char(0x80 | (scalar & 0x3f));
    }
    return p;
}

// Sixteen units are two SSE2 registers of eight, which pack into one register of sixteen bytes. A
// block size has to stay a multiple of 16, because the packing loop reads and stores that much at
// each step.
constexpr qsizetype plainBlock = 16;
constexpr qsizetype widePlainBlock = 4 * plainBlock;

#if defined(__SSE2__)
// Set lanes for the units that a JSON string does not hold as they are.
__m128i notPlain(__m128i v)
{
    // 0x20 to 0x7f move to the bottom of the signed range, from -0x8000 to -0x7fa1; every other
    // unit lands above.
    const __m128i outside = _mm_cmpgt_epi16(_mm_add_epi16(v, _mm_set1_epi16(0x7fe0)),
                                            _mm_set1_epi16(static_cast<short>(0x805f)));
    const __m128i escaped =
        _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('"')), _mm_cmpeq_epi16(v, _mm_set1_epi16('\\')));
    return _mm_or_si128(outside, escaped);
}

__m128i unitsAt(const char16_t* units)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
}
#endif

// Writes a block of `Block` units to `out` when all of them are ASCII that a JSON string holds as
// it is; false, writing nothing, otherwise.
template <qsizetype Block>
bool copyPlainAscii(const char16_t* units, char* out)
{
#if defined(__SSE2__)
    // The findings for the whole block are gathered first and tested with a single branch, so
    // nothing has been stored when the block is refused.
    __m128i other = _mm_setzero_si128();
    for (qsizetype k = 0; k < Block; k += 8)
        other = _mm_or_si128(other, notPlain(unitsAt(units + k)));
    if (_mm_movemask_epi8(other) != 0)
        return false;
    // Packing saturates to 0..255, but each unit is known to be below 0x80 here, so its low byte
    // comes through unchanged.
    for (qsizetype k = 0; k < Block; k += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(unitsAt(units + k), unitsAt(units + k + 8)));
    return true;
#else
    for (qsizetype k = 0; k < Block; ++k) {
        const char16_t c = units[k];
        if (c < 0x20 || c >= 0x80 || c == u'"' || c == u'\\')
            return false;
    }
    for (qsizetype k = 0; k < Block; ++k)
        out[k] = char(units[k]);
    return true;
#endif
}

// At most six bytes per input unit (an escape), and the two quotes.
char* reserveFor(QByteArray& out, qsizetype units, qsizetype& start)
{
    start = out.size();
    const qsizetype needed = start + units * 6 + 2;
    // At least doubling the capacity keeps a long run of short strings from reallocating for each
    // one.
    if (out.capacity() < needed)
        out.reserve(std::max(needed, out.capacity() * 2));
    out.resize(needed);
    return out.data() + start;
}

} // namespace

void JsonTextSink::string(QStringView text)
{
    const char16_t* in = text.utf16();
    const qsizetype n = text.size();
    qsizetype start = 0;
    char* const begin = reserveFor(out_, n, start);
    char* p = begin;
    *p++ = '"';
    qsizetype i = 0;
    while (i < n) {
        // Most text is ASCII that stands for itself: a block of it is checked and copied at
        // once; any other block goes unit by unit.
        if (n - i >= widePlainBlock && copyPlainAscii<widePlainBlock>(in + i, p)) {
            p += widePlainBlock;
            i += widePlainBlock;
            continue;
        }
        // Reached when fewer than 64 units remain or the wide block held something to escape or
        // encode; its first 16 may still be plain.
        if (n - i >= plainBlock && copyPlainAscii<plainBlock>(in + i, p)) {
            p += plainBlock;
            i += plainBlock;
            continue;
        }
        // Only up to 16 units go the slow way before the block copies are tried again, so one
        // accented letter doesn't slow the rest of a long text.
        for (const qsizetype end = std::min(n, i + plainBlock); i < end; ++i) {
            const char16_t c = in[i];
            if (c < 0x80) {
                p = ascii(p, c);
            } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(in[i + 1])) {
                p = utf8(p, QChar::surrogateToUcs4(c, in[i + 1]));
                ++i;
            } else if (QChar::isSurrogate(c)) {
                // Escaped, as Qt writes it, so that it reads back as the same code unit.
                p = unicodeEscape(p, c);
            } else {
                p = utf8(p, c);
            }
        }
    }
    *p++ = '"';
    // Cuts off the unused part of the reservation: "ab" reserves 14 bytes and keeps 4, quotes
    // included.
    out_.resize(start + (p - begin));
}

void JsonTextSink::string(QLatin1StringView text)
{
    qsizetype start = 0;
    char* const begin = reserveFor(out_, text.size(), start);
    char* p = begin;
    *p++ = '"';
    for (const char c : text) {
        // Plain char may be signed, so without the cast a byte such as 0xe9 could turn negative
        // and pass for ASCII. A Latin-1 byte equals its code point, so it can go to utf8()
        // directly.
        const auto u = static_cast<unsigned char>(c);
        p = u < 0x80 ? ascii(p, u) : utf8(p, u);
    }
    *p++ = '"';
    out_.resize(start + (p - begin));
}

void JsonTextSink::integer(qint64 n)
{
    // The longest qint64, -9223372036854775808, takes 20 characters. to_chars adds no terminator,
    // so the length comes from the end pointer.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
    out_.append(buffer, end - buffer);
}

void JsonTextSink::number(double d)
{
    // Checked before anything is appended, because to_chars would write inf or nan, which JSON has
    // no form for.
    if (!std::isfinite(d))
        codec::fail(QStringLiteral("is not a finite number"));
    // The shortest text that reads back as exactly this double.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
    out_.append(buffer, end - buffer);
}

void JsonTextSink::qt(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    // JSON has no undefined, so it is written as null.
    case QJsonValue::Undefined:
        null();
        return;
    case QJsonValue::Bool:
        boolean(value.toBool());
        return;
    case QJsonValue::Double:
        // An integer kept exact stays exact.
        if (const auto whole = wholeInt64(value); whole && double(*whole) == value.toDouble())
            integer(*whole);
        else
            number(value.toDouble());
        return;
    case QJsonValue::String:
        string(value.toString());
        return;
    case QJsonValue::Array: {
        put('[');
        bool first = true;
        for (const QJsonValue& element : value.toArray()) {
            if (!first)
                put(',');
            first = false;
            qt(element);
        }
        put(']');
        return;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        put('{');
        bool first = true;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!first)
                put(',');
            first = false;
            string(it.key());
            put(':');
            qt(*it);
        }
        put('}');
        return;
    }
    }
}

void JsonTextSink::json(const JSONValue& value)
{
    // The kind decides which accessor may be dereferenced, so each case has to use the one that
    // matches it.
    switch (value.kind()) {
    case JSONValue::Kind::null:
        null();
        return;
    case JSONValue::Kind::boolean:
        boolean(*value.boolean());
        return;
    case JSONValue::Kind::number:
        number(*value.number());
        return;
    case JSONValue::Kind::string:
        string(*value.string());
        return;
    case JSONValue::Kind::array: {
        put('[');
        qsizetype index = 0;
        for (const JSONValue& element : *value.array()) {
            if (index)
                put(',');
            try {
                json(element);
            } catch (codec::Failure& f) {
                // The path is built from the inside out: in {"a":[1,x]} with x not finite, index 1
                // is added here first and key "a" by the object level above. The plain rethrow
                // passes on the same exception object, so what was added stays.
                f.atIndex(index);
                throw;
            }
            ++index;
        }
        put(']');
        return;
    }
    case JSONValue::Kind::object: {
        put('{');
        bool first = true;
        for (const auto& [key, member] : *value.object()) {
            if (!first)
                put(',');
            first = false;
            string(key);
            put(':');
            try {
                json(member);
            } catch (codec::Failure& f) {
                f.underKey(key);
                throw;
            }
        }
        put('}');
        return;
    }
    }
}

// Starts a new line and indents it by two spaces a level; depth 0 gives the newline alone.
void JsonTextSink::indent(int depth)
{
    put('\n');
    out_.append(QByteArray(2 * depth, ' '));
}

// Writes the value from the current position, so the caller has already indented its first line;
// depth is that of the line the value starts on. Children go one level deeper and the closing
// bracket returns to depth. Scalars are handed to json().
void JsonTextSink::prettyJson(const JSONValue& value, int depth)
{
    if (const auto* array = value.array()) {
        // An empty container stays on one line; the general path would put a line break between
        // its brackets.
        if (array->empty()) {
            raw("[]");
            return;
        }
        put('[');
        qsizetype index = 0;
        for (const JSONValue& element : *array) {
            if (index)
                put(',');
            indent(depth + 1);
            try {
                prettyJson(element, depth + 1);
            } catch (codec::Failure& f) {
                f.atIndex(index);
                throw;
            }
            ++index;
        }
        indent(depth);
        put(']');
    } else if (const auto* object = value.object()) {
        if (object->empty()) {
            raw("{}");
            return;
        }
        put('{');
        bool first = true;
        for (const auto& [key, member] : *object) {
            if (!first)
                put(',');
            first = false;
            indent(depth + 1);
            string(key);
            raw(" : ");
            try {
                prettyJson(member, depth + 1);
            } catch (codec::Failure& f) {
                f.underKey(key);
                throw;
            }
        }
        indent(depth);
        put('}');
    } else {
        json(value);
    }
}

Expected<QByteArray, EncodeError> writePrettyJsonText(const JSONValue& value)
{
    QByteArray out;
    JsonTextSink sink(out);
    try {
        sink.prettyJson(value);
    } catch (const codec::Failure& f) {
        // Text written before the failure is dropped with the local buffer, so the caller gets
        // either a complete document or the error.
        return Unexpected{f.error()};
    }
    return out;
}

} // namespace pelorin
