#include "client/core/JsonReader.h"

#include "client/core/QtJsonContainer.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelorin {

namespace {

#if defined(__SSE2__)
__m128i load(const char* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The bytes of `bytes` that end a plain run have their high bit set: a quote, a backslash, and
// (compared as signed bytes, below a space) a control character or a byte outside ASCII.
__m128i specialBytes(__m128i bytes)
{
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(' ');
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                        _mm_cmplt_epi8(bytes, space));
}
#endif

bool isPlain(unsigned char c)
{
    return c >= 0x20 && c != '"' && c != '\\' && c < 0x80;
}

// The first byte at or after `p` that ends a plain run of a string: a quote, a backslash, a
// control character (which JSON allows only escaped) or a byte outside ASCII.
const char* skipPlain(const char* p, const char* end)
{
#if defined(__SSE2__)
    // Most strings are short: their first 16 bytes are looked into before any block of 64.
    if (end - p >= 16) {
        const int mask = _mm_movemask_epi8(specialBytes(load(p)));
        if (mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
    // Long texts go 64 bytes at a time; the block that holds the end is looked into below.
    while (end - p >= 64) {
        const __m128i any = _mm_or_si128(_mm_or_si128(specialBytes(load(p)), specialBytes(load(p + 16))),
                                         _mm_or_si128(specialBytes(load(p + 32)), specialBytes(load(p + 48))));
        if (_mm_movemask_epi8(any) != 0)
            break;
        p += 64;
    }
    while (end - p >= 16) {
        const int mask = _mm_movemask_epi8(specialBytes(load(p)));
        if (mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#else
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const std::uint64_t q = word ^ (ones * '"');
        const std::uint64_t b = word ^ (ones * '\\');
        const std::uint64_t control = (word - ones * 0x20) & ~word;
        if ((((q - ones) & ~q) | ((b - ones) & ~b) | control | word) & highs)
            break;
        p += 8;
    }
#endif
    while (p < end && isPlain(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

// skipPlain, writing the run at `o` as UTF-16 on the way. `o` has room for at least as many
// units as there are bytes from `p` to `end`. Streamed, the writes go past the cache (a text far
// larger than it would only push everything else out), and the caller fences them.
template <bool streamed>
const char* widenPlain(const char* p, const char* end, char16_t*& o)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        const __m128i bytes = load(p);
        const int mask = _mm_movemask_epi8(specialBytes(bytes));
        const __m128i low = _mm_unpacklo_epi8(bytes, zero);
        const __m128i high = _mm_unpackhi_epi8(bytes, zero);
        auto* out = reinterpret_cast<__m128i*>(o);
        // A streamed write takes a 16-byte boundary: the units up to the next one go first.
        const int misaligned = streamed ? int(reinterpret_cast<std::uintptr_t>(o) & 15) / 2 : 0;
        if (streamed && mask == 0 && misaligned == 0) {
            _mm_stream_si128(out, low);
            _mm_stream_si128(out + 1, high);
            p += 16;
            o += 16;
            continue;
        }
        // All sixteen are written whatever ends the run: the room ahead holds them.
        _mm_storeu_si128(out, low);
        _mm_storeu_si128(out + 1, high);
        const int plain = mask == 0 ? 16 : __builtin_ctz(static_cast<unsigned>(mask));
        const int taken = misaligned != 0 ? std::min(plain, 8 - misaligned) : plain;
        p += taken;
        o += taken;
        if (taken == plain && mask != 0)
            return p;
    }
#endif
    while (p < end && isPlain(static_cast<unsigned char>(*p)))
        *o++ = static_cast<unsigned char>(*p++);
    return p;
}

// Whether the UTF-16 text holds exactly these Latin-1 bytes, as many as it has units.
bool sameLatin1(const QString& text, const char* bytes, qsizetype length)
{
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; length - i >= 16; i += 16) {
        const __m128i b = load(bytes + i);
        const __m128i low =
            _mm_cmpeq_epi16(_mm_unpacklo_epi8(b, zero), _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i)));
        const __m128i high = _mm_cmpeq_epi16(_mm_unpackhi_epi8(b, zero),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 8)));
        if (_mm_movemask_epi8(_mm_and_si128(low, high)) != 0xFFFF)
            return false;
    }
#endif
    for (; i < length; ++i) {
        if (units[i] != static_cast<unsigned char>(bytes[i]))
            return false;
    }
    return true;
}

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at `p` (Unicode's table of well-formed byte
// sequences: no overlong forms, no surrogates, nothing above U+10FFFF), or 0. Qt refuses the rest.
int utf8Length(const char* p, const char* end)
{
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    const qsizetype left = end - p;
    const unsigned char c = s[0];
    if (c >= 0xC2 && c <= 0xDF)
        return left >= 2 && isContinuation(s[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || !isContinuation(s[1]) || !isContinuation(s[2]))
            return 0;
        if ((c == 0xE0 && s[1] < 0xA0) || (c == 0xED && s[1] > 0x9F))
            return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !isContinuation(s[1]) || !isContinuation(s[2]) || !isContinuation(s[3]))
            return 0;
        if ((c == 0xF0 && s[1] < 0x90) || (c == 0xF4 && s[1] > 0x8F))
            return 0;
        return 4;
    }
    return 0;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of the four hex digits at `p`, or -1.
int hexUnit(const char* p)
{
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(p[i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// The escape, control character or UTF-8 sequence at `p` (where a plain run ended, short of a
// quote), written at `o` as UTF-16 units; the byte after it, or nullptr with `why` set where the
// text is not JSON. Each \u unit is written as it is, a lone surrogate included.
const char* decodeSpecial(const char* p, const char* end, char16_t*& o, const char*& why)
{
    if (*p == '\\') {
        if (end - p < 2) {
            why = "a string that does not end";
            return nullptr;
        }
        switch (p[1]) {
        case '"': *o++ = u'"'; break;
        case '\\': *o++ = u'\\'; break;
        case '/': *o++ = u'/'; break;
        case 'b': *o++ = u'\b'; break;
        case 'f': *o++ = u'\f'; break;
        case 'n': *o++ = u'\n'; break;
        case 'r': *o++ = u'\r'; break;
        case 't': *o++ = u'\t'; break;
        case 'u': {
            const int unit = end - p < 6 ? -1 : hexUnit(p + 2);
            if (unit < 0) {
                why = "a \\u escape without four hexadecimal digits";
                return nullptr;
            }
            *o++ = static_cast<char16_t>(unit);
            return p + 6;
        }
        default:
            why = "a backslash before a character that has no escape";
            return nullptr;
        }
        return p + 2;
    }
    if (static_cast<unsigned char>(*p) < 0x20) {
        why = "a control character in a string";
        return nullptr;
    }
    const int length = utf8Length(p, end);
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    char32_t point = 0;
    if (length == 2)
        point = (char32_t(s[0] & 0x1F) << 6) | (s[1] & 0x3F);
    else if (length == 3)
        point = (char32_t(s[0] & 0x0F) << 12) | (char32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    else if (length == 4)
        point = (char32_t(s[0] & 0x07) << 18) | (char32_t(s[1] & 0x3F) << 12) | (char32_t(s[2] & 0x3F) << 6) |
                (s[3] & 0x3F);
    else {
        why = "a string that is not UTF-8";
        return nullptr;
    }
    if (point >= 0x10000) {
        point -= 0x10000;
        *o++ = static_cast<char16_t>(0xD800 + (point >> 10));
        *o++ = static_cast<char16_t>(0xDC00 + (point & 0x3FF));
    } else {
        *o++ = static_cast<char16_t>(point);
    }
    return p + length;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Of the eight bytes at `p`, the digits they start with, at most seven followed by another byte:
// how many, and their value. Zero digits where all eight are digits, or none is.
struct ShortDigits {
    int count = 0;
    std::uint64_t value = 0;
};

ShortDigits shortDigits(const char* p)
{
    std::uint64_t bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    if constexpr (std::endian::native == std::endian::big)
        bytes = __builtin_bswap64(bytes);
    // Each byte as the digit it would be; one above 9 gets its high bit set by the sum or has it
    // already. A carry of the sum goes only into later bytes, so the first byte marked is the
    // first that is no digit.
    const std::uint64_t values = bytes ^ 0x3030303030303030ULL;
    const std::uint64_t marked = (values | (values + 0x7676767676767676ULL)) & 0x8080808080808080ULL;
    if (marked == 0)
        return {};
    const int count = std::countr_zero(marked) / 8;
    if (count == 0)
        return {};
    // The digits moved up to the last bytes, the ones before them zeros, then summed in pairs,
    // fours and eights.
    std::uint64_t v = values << (8 * (8 - count));
    v = (v * 10) + (v >> 8);
    v = (((v & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
         (((v >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >> 32;
    return {count, v};
}

// An exponent's digits, held at a bound far past any double's, so that no exponent overflows.
std::int64_t exponentOf(const char* p, const char* end)
{
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    std::int64_t value = 0;
    for (; p < end; ++p)
        value = std::min<std::int64_t>(value * 10 + (*p - '0'), std::int64_t(1) << 40);
    return negative ? -value : value;
}

} // namespace

DecodeError JsonReader::SyntaxError::error() const
{
    return DecodeError{{}, QStringLiteral("not valid JSON: %1 at byte %2").arg(QLatin1StringView(reason)).arg(offset)};
}

JsonReader::JsonReader(QByteArrayView text, Order order)
    : begin_(text.data()), at_(text.data()), end_(text.data() + text.size()), order_(order)
{
}

void JsonReader::check(QByteArrayView text)
{
    JsonReader in(text);
    in.skipValue();
    in.finish();
}

void JsonReader::refuseAt(const char* where, const char* reason) const
{
    throw SyntaxError{static_cast<qsizetype>(where - begin_), reason};
}

JsonReader::Kind JsonReader::peek()
{
    skipSpace();
    if (at_ == end_)
        refuse("no value where one was expected");
    switch (*at_) {
    case '{':
        return Kind::object;
    case '[':
        return Kind::array;
    case '"':
        return Kind::string;
    case 't':
    case 'f':
        return Kind::boolean;
    case 'n':
        return Kind::null;
    default:
        if (*at_ == '-' || isDigit(*at_))
            return Kind::number;
        refuse("a character that starts no value");
    }
}

char JsonReader::nextByteAfterSpace()
{
    skipSpace();
    if (at_ == end_)
        refuse("the text ends inside a value");
    return *at_;
}

void JsonReader::expect(char c, const char* reason)
{
    if (nextByte() != c)
        refuse(reason);
    ++at_;
}

void JsonReader::enter()
{
    if (++depth_ > maximumDepth)
        refuseAt(at_ - 1, "objects and arrays nested more than 1024 deep");
    justEntered_ = true;
}

void JsonReader::expectLiteral(const char* word)
{
    const auto length = static_cast<qsizetype>(std::strlen(word));
    if (end_ - at_ < length || std::memcmp(at_, word, static_cast<size_t>(length)) != 0)
        refuse("a word that is not true, false or null");
    at_ += length;
}

void JsonReader::readNull()
{
    skipSpace();
    expectLiteral("null");
}

bool JsonReader::readBool()
{
    if (nextByte() == 't') {
        expectLiteral("true");
        return true;
    }
    expectLiteral("false");
    return false;
}

const char* JsonReader::scanNumber(bool& integral)
{
    const char* p = at_;
    integral = true;
    if (p < end_ && *p == '-')
        ++p;
    if (p == end_ || !isDigit(*p))
        refuseAt(p, "a number without digits");
    if (*p == '0') {
        ++p;
    } else {
        while (p < end_ && isDigit(*p))
            ++p;
    }
    if (p < end_ && *p == '.') {
        integral = false;
        ++p;
        if (p == end_ || !isDigit(*p))
            refuseAt(p, "a decimal point without digits after it");
        while (p < end_ && isDigit(*p))
            ++p;
    }
    if (p < end_ && (*p == 'e' || *p == 'E')) {
        integral = false;
        ++p;
        if (p < end_ && (*p == '+' || *p == '-'))
            ++p;
        if (p == end_ || !isDigit(*p))
            refuseAt(p, "an exponent without digits");
        while (p < end_ && isDigit(*p))
            ++p;
    }
    return p;
}

// A number that scanNumber took. Whole numbers in range are read exactly, whatever their spelling;
// a double takes the rest.
JsonReader::Number JsonReader::numberFrom(const char* start, const char* end, bool integral) const
{
    const bool negative = *start == '-';
    const char* digits = negative ? start + 1 : start;
    constexpr std::uint64_t largest = std::uint64_t(std::numeric_limits<qint64>::max());
    const auto integer = [negative](std::uint64_t magnitude) {
        Number number;
        number.isInteger = true;
        number.integer = negative ? static_cast<qint64>(0 - magnitude) : static_cast<qint64>(magnitude);
        return number;
    };
    const auto inRange = [negative](std::uint64_t magnitude) {
        return magnitude <= largest || (negative && magnitude == largest + 1);
    };
    // Where the significant digits start, counted from the decimal point: above 0 for a number
    // of at least 1.
    std::int64_t pointAfterFirst = 0;
    if (integral) {
        std::uint64_t magnitude = 0;
        bool fits = true;
        for (const char* p = digits; p < end; ++p) {
            const auto digit = static_cast<std::uint64_t>(*p - '0');
            if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                fits = false;
                break;
            }
            magnitude = magnitude * 10 + digit;
        }
        if (fits && inRange(magnitude))
            return integer(magnitude);
        pointAfterFirst = end - digits;
    } else {
        // The digits without their point, and where the point stands among them once the exponent
        // has moved it.
        const char* dot = digits;
        while (dot < end && isDigit(*dot))
            ++dot;
        const char* fractionEnd = dot < end && *dot == '.' ? dot + 1 : dot;
        while (fractionEnd < end && isDigit(*fractionEnd))
            ++fractionEnd;
        const std::int64_t exponent = fractionEnd < end ? exponentOf(fractionEnd + 1, end) : 0;
        const auto digitAt = [&](std::int64_t i) -> const char* {
            const std::int64_t whole = dot - digits;
            return i < whole ? digits + i : dot + 1 + (i - whole);
        };
        const std::int64_t count = (dot - digits) + (fractionEnd > dot ? fractionEnd - dot - 1 : 0);
        std::int64_t first = 0;
        while (first < count && *digitAt(first) == '0')
            ++first;
        if (first == count) {
            // A zero with a fraction or an exponent is a double's zero, and keeps its sign.
            Number zero = integer(0);
            zero.real = negative ? -0.0 : 0.0;
            return zero;
        }
        std::int64_t last = count - 1;
        while (*digitAt(last) == '0')
            --last;
        const std::int64_t point = (dot - digits) + exponent;
        pointAfterFirst = point - first;
        // Whole when no significant digit stands after the point; in range only with at most 19
        // digits before it.
        if (last < point && pointAfterFirst <= 19) {
            std::uint64_t magnitude = 0;
            for (std::int64_t i = first; i < point; ++i)
                magnitude = magnitude * 10 + (i <= last ? static_cast<std::uint64_t>(*digitAt(i) - '0') : 0);
            if (inRange(magnitude))
                return integer(magnitude);
        }
    }
    Number number;
    const auto [last, error] = std::from_chars(start, end, number.real);
    if (error == std::errc::result_out_of_range) {
        // Below the smallest double the value reads as a zero, so a record keeps its other fields;
        // above the largest there is no double to read.
        if (pointAfterFirst > 0)
            refuseAt(start, "a number too large for a double");
        number.real = negative ? -0.0 : 0.0;
    } else if (error != std::errc() || last != end) {
        refuseAt(start, "a number that does not read");
    }
    return number;
}

JsonReader::Number JsonReader::readNumber()
{
    skipSpace();
    const char* start = at_;
    // A short whole number, as most are, is read as it is scanned: of at most 18 digits it is in
    // range. Any other goes the whole way.
    const bool negative = start < end_ && *start == '-';
    const char* const digits = start + (negative ? 1 : 0);
    if (end_ - digits >= 8) {
        // Read eight bytes at once, where the text has them.
        const ShortDigits found = shortDigits(digits);
        const char after = digits[found.count];
        if (found.count > 0 && (*digits != '0' || found.count == 1) && after != '.' && after != 'e' && after != 'E') {
            at_ = digits + found.count;
            Number number;
            number.isInteger = true;
            number.integer = negative ? -static_cast<qint64>(found.value) : static_cast<qint64>(found.value);
            return number;
        }
    }
    const char* p = digits;
    std::uint64_t magnitude = 0;
    while (p < end_ && p - digits <= 18 && isDigit(*p))
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p++ - '0');
    const std::ptrdiff_t count = p - digits;
    if (count > 0 && count <= 18 && (*digits != '0' || count == 1) &&
        (p == end_ || (*p != '.' && *p != 'e' && *p != 'E' && !isDigit(*p)))) {
        at_ = p;
        Number number;
        number.isInteger = true;
        number.integer = negative ? -static_cast<qint64>(magnitude) : static_cast<qint64>(magnitude);
        return number;
    }
    bool integral = true;
    const char* end = scanNumber(integral);
    at_ = end;
    return numberFrom(start, end, integral);
}

void JsonReader::skipNumber()
{
    (void)readNumber();
}

const char* JsonReader::scanString(bool& escaped, bool& nonAscii, const char* stop)
{
    const char* p = at_ + 1;
    for (;;) {
        p = skipPlain(p, stop);
        if (p >= stop) {
            if (stop == end_)
                refuseAt(at_, "a string that does not end");
            return nullptr;
        }
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"')
            return p;
        if (c == '\\') {
            escaped = true;
            if (end_ - p < 2)
                refuseAt(at_, "a string that does not end");
            const char e = p[1];
            if (e == 'u') {
                if (end_ - p < 6 || hexUnit(p + 2) < 0)
                    refuseAt(p, "a \\u escape without four hexadecimal digits");
                p += 6;
            } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
                p += 2;
            } else {
                refuseAt(p, "a backslash before a character that has no escape");
            }
            continue;
        }
        if (c < 0x20)
            refuseAt(p, "a control character in a string");
        nonAscii = true;
        const int length = utf8Length(p, end_);
        if (length == 0)
            refuseAt(p, "a string that is not UTF-8");
        p += length;
    }
}

void JsonReader::skipString()
{
    bool escaped = false;
    bool nonAscii = false;
    at_ = scanString(escaped, nonAscii, end_) + 1;
}

// The bytes between the quotes of a string scanString checked.
QString JsonReader::unescaped(const char* from, const char* to) const
{
    QString out(to - from, Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    char16_t* const start = o;
    const char* p = from;
    const char* why = nullptr;
    for (;;) {
        p = widenPlain<false>(p, to, o);
        if (p == to)
            break;
        const char* next = decodeSpecial(p, to, o, why);
        if (!next)
            refuseAt(p, why);
        p = next;
    }
    out.resize(o - start);
    return out;
}

// A string too long to go over twice, read in one pass from `from` (after its opening quote) and
// checked on the way. Its room is the rest of the text, since no byte gives more than one UTF-16
// unit; what it does not take is given back.
QString JsonReader::longString(const char* from)
{
    QString out(end_ - from, Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    char16_t* const start = o;
    const bool streamed = end_ - from > streamedUnits;
    const char* p = from;
    const char* why = nullptr;
    const char* stopped = nullptr;
    for (;;) {
        p = streamed ? widenPlain<true>(p, end_, o) : widenPlain<false>(p, end_, o);
        if (p == end_ || *p == '"')
            break;
        stopped = p;
        if (!(p = decodeSpecial(p, end_, o, why)))
            break;
    }
#if defined(__SSE2__)
    if (streamed)
        _mm_sfence();
#endif
    if (!p)
        refuseAt(stopped, why);
    if (p == end_)
        refuseAt(from - 1, "a string that does not end");
    at_ = p + 1;
    out.resize(o - start);
    if (out.capacity() - out.size() > out.size() / 8)
        out.squeeze();
    return out;
}

JsonReader::RawString JsonReader::takeString()
{
    if (nextByte() != '"')
        refuse("a key that is not a string");
    RawString raw;
    raw.close = scanString(raw.escaped, raw.nonAscii, end_);
    raw.from = at_ + 1;
    at_ = raw.close + 1;
    return raw;
}

QString JsonReader::readString()
{
    if (nextByte() != '"')
        refuse("a value that is not a string");
    const char* const from = at_ + 1;
    // A plain run to the closing quote is scanned once and copied; any other string is decoded as
    // it is checked, in one pass. A long plain run is read in one pass too, while what it went over
    // is still in the cache.
    const char* const stop = twoPassEnd(from);
    const char* const plainEnd = skipPlain(from, stop);
    if (plainEnd < stop && *plainEnd == '"') {
        at_ = plainEnd + 1;
        return asciiText(from, plainEnd - from);
    }
    if (plainEnd == stop && stop != end_)
        return longString(from);
    return decodedString(from);
}

bool JsonReader::takePlainAscii(QLatin1StringView& text)
{
    const char* const from = at_ + 1;
    const char* const close = skipPlain(from, end_);
    if (close == end_ || *close != '"')
        return false;
    text = QLatin1StringView(from, close - from);
    at_ = close + 1;
    return true;
}

void JsonReader::appendString(QtJsonContainer& into)
{
    const char* const from = at_ + 1;
    const char* const stop = twoPassEnd(from);
    const char* p = skipPlain(from, stop);
    if (p < stop && *p == '"') {
        into.appendAscii(QLatin1StringView(from, p - from));
        at_ = p + 1;
        return;
    }
    if (p == stop && stop != end_) {
        // Plain for longer than the cache keeps what was scanned: copied run by run, each run just
        // after it is scanned, rather than read from memory a second time.
        into.beginAscii(end_ - from, end_ - from > streamedUnits);
        into.addAscii(QLatin1StringView(from, p - from));
        while (p != end_) {
            const char* const runStop = twoPassEnd(p);
            const char* const runEnd = skipPlain(p, runStop);
            into.addAscii(QLatin1StringView(p, runEnd - p));
            if (runEnd != runStop) {
                if (*runEnd != '"')
                    break;
                into.endAscii();
                at_ = runEnd + 1;
                return;
            }
            p = runEnd;
        }
        // An escape, a byte outside ASCII or no closing quote: read as any other string.
        into.dropAscii();
    }
    into.appendText(readString());
}

// A string from `from` (after its opening quote), decoded and checked in one pass into the
// reader's room, then copied. One longer than the two-pass length goes to longString instead.
QString JsonReader::decodedString(const char* from)
{
    const char* const limit = twoPassEnd(from);
    // No byte gives more than one unit, and the special that crosses the limit at most two.
    const auto room = static_cast<std::size_t>(limit - from) + 2;
    if (wide_.size() < room)
        wide_.resize(room);
    char16_t* const start = wide_.data();
    char16_t* o = start;
    const char* p = from;
    for (;;) {
        p = widenPlain<false>(p, limit, o);
        if (p >= limit) {
            if (limit == end_)
                refuseAt(from - 1, "a string that does not end");
            return longString(from);
        }
        if (*p == '"')
            break;
        const char* why = nullptr;
        const char* const next = decodeSpecial(p, end_, o, why);
        if (!next)
            refuseAt(*p == '\\' && end_ - p < 2 ? from - 1 : p, why);  // a backslash that ends the text
        p = next;
    }
    at_ = p + 1;
    return QString(reinterpret_cast<const QChar*>(start), o - start);
}

QString JsonReader::asciiText(const char* from, qsizetype length)
{
    if (length == 0 || length > longestShared)
        return QString::fromLatin1(from, length);
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    if (end_ - from >= 8) {
        // Whole words, as the text has them: a copy of fewer bytes is a call, and its stores then
        // stall the loads that read them back.
        std::memcpy(&head, from, 8);
        if (length >= 8) {
            std::memcpy(&tail, from + length - 8, 8);
        } else {
            if constexpr (std::endian::native == std::endian::big)
                head >>= 8 * (8 - length);
            else
                head &= (std::uint64_t(1) << (8 * length)) - 1;
            tail = head;
        }
    } else {
        std::memcpy(&head, from, static_cast<size_t>(std::min<qsizetype>(length, 8)));
        std::memcpy(&tail, from + length - std::min<qsizetype>(length, 8),
                    static_cast<size_t>(std::min<qsizetype>(length, 8)));
    }
    std::uint64_t hash = (head * 0x9E3779B97F4A7C15ULL) ^ (tail + static_cast<std::uint64_t>(length)) * 0xC2B2AE3D27D4EB4FULL;
    hash ^= hash >> 29;
    QString& slot = recent_[hash % recentTexts];
    const QLatin1StringView text(from, length);
    if (slot.size() == length && sameLatin1(slot, from, length))
        return slot;
    slot = QString(text);
    return slot;
}

QByteArrayView JsonReader::readStringBytes()
{
    const RawString raw = takeString();
    if (!raw.escaped)
        return QByteArrayView(raw.from, raw.close - raw.from);
    // A lone surrogate becomes "?" here: such a text never equals a name of ours anyway.
    scratch_ = unescaped(raw.from, raw.close).toUtf8();
    return scratch_;
}

void JsonReader::enterObject()
{
    if (nextByte() != '{')
        refuse("a value that is not an object");
    ++at_;
    enter();
}

void JsonReader::enterArray()
{
    if (nextByte() != '[')
        refuse("a value that is not an array");
    ++at_;
    enter();
}

bool JsonReader::memberStart()
{
    const char c = nextByte();
    if (justEntered_) {
        justEntered_ = false;
        if (c == '}') {
            ++at_;
            --depth_;
            return false;
        }
    } else if (c == ',') {
        ++at_;
    } else if (c == '}') {
        ++at_;
        --depth_;
        return false;
    } else {
        refuse("a member not followed by a comma or a closing brace");
    }
    return true;
}

bool JsonReader::nextMember(QByteArrayView& key)
{
    if (!memberStart())
        return false;
    key = readStringBytes();
    expect(':', "a key not followed by a colon");
    return true;
}

bool JsonReader::nextMember(QString& key)
{
    if (!memberStart())
        return false;
    if (nextByte() != '"')
        refuse("a key that is not a string");
    key = readString();
    expect(':', "a key not followed by a colon");
    return true;
}

bool JsonReader::nextMember(RawKey& key)
{
    if (!memberStart())
        return false;
    const RawString raw = takeString();
    key = RawKey{QByteArrayView(raw.from, raw.close - raw.from), raw.escaped, raw.nonAscii};
    expect(':', "a key not followed by a colon");
    return true;
}

QString JsonReader::keyText(const RawKey& key, bool shared)
{
    if (!key.escaped && !key.nonAscii)
        return shared ? asciiText(key.bytes.data(), key.bytes.size()) : QString::fromLatin1(key.bytes);
    return unescaped(key.bytes.data(), key.bytes.data() + key.bytes.size());
}

bool JsonReader::nextElement()
{
    const char c = nextByte();
    if (justEntered_) {
        justEntered_ = false;
        if (c == ']') {
            ++at_;
            --depth_;
            return false;
        }
        return true;
    }
    if (c == ',') {
        ++at_;
        return true;
    }
    if (c == ']') {
        ++at_;
        --depth_;
        return false;
    }
    refuse("an element not followed by a comma or a closing bracket");
}

void JsonReader::skipValue()
{
    // The containers this skip is inside, innermost last: true for an object.
    bool isObject[maximumDepth];
    int open = 0;
    const auto key = [this] {
        if (nextByte() != '"')
            refuse("a key that is not a string");
        skipString();
        expect(':', "a key not followed by a colon");
    };
    for (;;) {
        // A value.
        switch (peek()) {
        case Kind::object:
        case Kind::array: {
            const bool object = *at_ == '{';
            if (depth_ + open + 1 > maximumDepth)
                refuse("objects and arrays nested more than 1024 deep");
            ++at_;
            if (nextByte() == (object ? '}' : ']')) {
                ++at_;
                break;
            }
            isObject[open++] = object;
            if (object)
                key();
            continue;
        }
        case Kind::string:
            skipString();
            break;
        case Kind::number:
            skipNumber();
            break;
        case Kind::boolean:
            (void)readBool();
            break;
        case Kind::null:
            readNull();
            break;
        }
        // After a value: its container goes on or ends.
        for (;;) {
            if (open == 0)
                return;
            const char c = nextByte();
            if (c == ',') {
                ++at_;
                if (isObject[open - 1])
                    key();
                break;
            }
            if (c != (isObject[open - 1] ? '}' : ']'))
                refuse(isObject[open - 1] ? "a member not followed by a comma or a closing brace"
                                          : "an element not followed by a comma or a closing bracket");
            ++at_;
            --open;
        }
    }
}

// Counted by the array's structure alone: its strings are passed over and its brackets matched,
// and the values are left to be checked as they are read. Where two commas, or a comma and a
// bracket, have nothing between them the text is not JSON, and the count is 0.
namespace {

// Where counting an array's elements stands: inside how many of its values, how many commas of its
// own so far, whether anything came since the last of them, and whether it is inside a string.
// Done once `count` is set: the count, or 0 for text that is not JSON.
struct ElementCount {
    int depth = 0;
    qsizetype commas = 0;
    bool sinceComma = false;
    bool inString = false;
    std::optional<qsizetype> count;
};

// From inside a string: its closing quote, or nullptr when the text ends first.
const char* closingQuote(const char* p, const char* end)
{
    for (;; ++p) {
        p = skipPlain(p, end);
        if (p >= end)
            return nullptr;
        if (*p == '"')
            return p;
        if (*p == '\\' && ++p == end)
            return nullptr;
    }
}

// Counts byte by byte from `p` until `stop` (a string that starts before it is gone over whole);
// where it stopped, never inside a string.
const char* countBytes(ElementCount& c, const char* p, const char* stop, const char* end)
{
    if (c.inString) {
        p = closingQuote(p, end);
        if (!p) {
            c.count = 0;
            return end;
        }
        c.inString = false;
        ++p;
    }
    for (; p < stop; ++p) {
        switch (*p) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
            continue;
        case '"':
            p = closingQuote(p + 1, end);
            if (!p) {
                c.count = 0;
                return end;
            }
            break;
        case '[':
        case '{':
            ++c.depth;
            break;
        case ']':
        case '}':
            if (c.depth == 0) {
                c.count = c.sinceComma ? c.commas + 1 : 0;
                return p;
            }
            --c.depth;
            break;
        case ',':
            if (c.depth == 0) {
                if (!c.sinceComma) {
                    c.count = 0;
                    return p;
                }
                ++c.commas;
                c.sinceComma = false;
                continue;
            }
            break;
        default:
            break;
        }
        c.sinceComma = true;
    }
    return p;
}

#if defined(__SSE2__)
// The 64 bytes at `p`, and one bit for each that passes a test.
struct Block {
    __m128i bytes[4];

    explicit Block(const char* p) : bytes{load(p), load(p + 16), load(p + 32), load(p + 48)} {}

    template <class Test>
    std::uint64_t bits(Test test) const
    {
        std::uint64_t out = 0;
        for (int i = 0; i < 4; ++i)
            out |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(test(bytes[i])))) << (16 * i);
        return out;
    }
};

// Each bit the parity of the bits at and below it: set from an opening quote up to its closing one.
std::uint64_t prefixParity(std::uint64_t x)
{
    for (int shift = 1; shift < 64; shift *= 2)
        x ^= x << shift;
    return x;
}

std::uint64_t bitsBelow(int i)
{
    return i >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << i) - 1;
}

// Counts the 64 bytes at `p` (`block`), which hold no backslash, by their structure at once: strings are
// told from the rest by the parity of the quotes before each byte, so only the brackets, braces
// and commas outside them are gone through one by one.
void countBlock(ElementCount& c, const char* p, const Block& block)
{
    const auto is = [](char ch) {
        const __m128i wanted = _mm_set1_epi8(ch);
        return [wanted](__m128i b) { return _mm_cmpeq_epi8(b, wanted); };
    };
    // '[' and '{', ']' and '}' differ only in the bit 0x20.
    const auto folded = [](char ch) {
        const __m128i wanted = _mm_set1_epi8(ch);
        const __m128i fold = _mm_set1_epi8(0x20);
        return [wanted, fold](__m128i b) { return _mm_cmpeq_epi8(_mm_or_si128(b, fold), wanted); };
    };
    const std::uint64_t quotes = block.bits(is('"'));
    const std::uint64_t space = block.bits([](__m128i b) {
        return _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(b, _mm_set1_epi8('\n'))),
            _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(b, _mm_set1_epi8('\t'))));
    });
    const std::uint64_t inside = prefixParity(quotes) ^ (c.inString ? ~std::uint64_t(0) : 0);
    const std::uint64_t opens = block.bits(folded('{')) & ~inside;
    std::uint64_t events = (block.bits(is(',')) | block.bits(folded('}')) | opens) & ~inside;
    const std::uint64_t nonSpace = ~space;
    int lastComma = -1;  // of the array's own, in this block
    // Whether anything came since the array's last comma, up to the byte at i.
    const auto sinceComma = [&](int i) {
        const std::uint64_t since = nonSpace & bitsBelow(i) & ~bitsBelow(lastComma + 1);
        return since != 0 || (lastComma < 0 && c.sinceComma);
    };
    for (; events != 0; events &= events - 1) {
        const int i = std::countr_zero(events);
        if (opens >> i & 1) {
            ++c.depth;
        } else if (p[i] == ',') {
            if (c.depth == 0) {
                if (!sinceComma(i)) {
                    c.count = 0;
                    return;
                }
                ++c.commas;
                lastComma = i;
            }
        } else if (c.depth == 0) {
            c.count = sinceComma(i) ? c.commas + 1 : 0;
            return;
        } else {
            --c.depth;
        }
    }
    c.sinceComma = sinceComma(64);
    c.inString = inside >> 63;
}
#endif

} // namespace

qsizetype JsonReader::countElementsWithin(qsizetype averageBound)
{
    if (nextByte() != '[')
        refuse("a value that is not an array");
    return countInside(averageBound, CountBound::onceEscaped);
}

qsizetype JsonReader::countMembers()
{
    if (nextByte() != '{')
        refuse("a value that is not an object");
    return countInside(longestCountedMember);
}

qsizetype JsonReader::countInside(qsizetype averageBound, CountBound bound)
{
    if (depth_ > countedDepth)
        return 0;
    ElementCount c;
    const char* p = at_ + 1;
#if defined(__SSE2__)
    // A block with a backslash goes byte by byte, so an escaped quote is never taken for one.
    const __m128i backslash = _mm_set1_epi8('\\');
    bool escaped = false;
    while (end_ - p >= 64) {
        const Block block(p);
        if (block.bits([backslash](__m128i b) { return _mm_cmpeq_epi8(b, backslash); }) != 0) {
            p = countBytes(c, p, p + 64, end_);
            escaped = true;
        } else {
            countBlock(c, p, block);
            p += 64;
        }
        if (c.count)
            return *c.count;
        const bool bounded = bound == CountBound::always || escaped;
        if (averageBound > 0 && bounded && p - at_ > averageBound * (c.commas + 1))
            return 0;
    }
#endif
    countBytes(c, p, end_, end_);
    return c.count.value_or(0);
}

QJsonValue JsonReader::readQt()
{
    // The objects and arrays read into, innermost last: each is written into Qt's own container,
    // and goes into the one around it when it closes.
    std::vector<QtJsonContainer> open;
    for (;;) {
        switch (peek()) {
        // An object of many members (one near the top) is counted first: grown instead, it would
        // take twice its room in fresh pages on the way.
        case Kind::object: {
            const qsizetype members = countMembers();
            enterObject();
            open.emplace_back(QtJsonContainer::Kind::object).reserve(members);
            break;
        }
        case Kind::array:
            enterArray();
            open.emplace_back(QtJsonContainer::Kind::array);
            break;
        case Kind::string: {
            if (!open.empty()) {
                appendString(open.back());
                break;
            }
            QLatin1StringView ascii;
            if (takePlainAscii(ascii))
                return QJsonValue(ascii);
            return readString();
        }
        case Kind::number: {
            const Number number = readNumber();
            if (open.empty())
                return number.isInteger ? QJsonValue(number.integer) : QJsonValue(number.real);
            if (number.isInteger)
                open.back().appendInteger(number.integer);
            else
                open.back().appendDouble(number.real);
            break;
        }
        case Kind::boolean: {
            const bool value = readBool();
            if (open.empty())
                return value;
            open.back().appendBool(value);
            break;
        }
        case Kind::null:
            readNull();
            if (open.empty())
                return QJsonValue(QJsonValue::Null);
            open.back().appendNull();
            break;
        }
        // On to the next value: a member's key first in an object, and past every container
        // that ends here.
        for (;;) {
            QtJsonContainer& inner = open.back();
            if (inner.kind() == QtJsonContainer::Kind::object) {
                if (memberStart()) {
                    if (nextByte() != '"')
                        refuse("a key that is not a string");
                    appendString(inner);
                    expect(':', "a key not followed by a colon");
                    break;
                }
            } else if (nextElement()) {
                break;
            }
            QtJsonContainer closed = std::move(inner);
            open.pop_back();
            if (open.empty())
                return closed.take();
            open.back().append(std::move(closed));
        }
    }
}

void JsonReader::rewind(Mark mark)
{
    at_ = begin_ + mark.offset;
    depth_ = mark.depth;
    justEntered_ = false;
}

void JsonReader::finish()
{
    skipSpace();
    if (at_ != end_)
        refuse("text after the value");
}

} // namespace pelorin
