#include "client/core/Codec.h"
#include "client/core/JsonReader.h"
#include "tests/client/core/ExactValueDocuments.h"
#include "tests/client/core/JsonReference.h"
#include "tests/client/core/LargeObjectKeys.h"

#include <gtest/gtest.h>

#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <random>

namespace pelorin {
namespace {

using test::Agreement;
using test::compareWithReference;

// Where the reader refuses the whole text, or nothing when it takes it.
std::optional<JsonReader::SyntaxError> refusal(QByteArrayView text)
{
    try {
        JsonReader::check(text);
        return std::nullopt;
    } catch (const JsonReader::SyntaxError& error) {
        return error;
    }
}

QByteArray nested(int depth, const char* open, const char* close)
{
    QByteArray text;
    for (int i = 0; i < depth; ++i)
        text += open;
    text += "1";
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

// Text that is not JSON is refused at the byte where it stops being JSON, by every entry that
// reads text, and the reference refuses it too.
TEST(JsonReaderTest, RefusesWhatIsNotJsonWhereItStopsBeingJson)
{
    struct Case {
        QByteArray text;
        qsizetype offset;
        Agreement reference = Agreement::bothRefuse;
    };
    const Case cases[] = {
        // A string's raw control characters: a newline, a tab, NUL and the rest below a space.
        {"[\"a\nb\"]", 3},
        {"[\"a\tb\"]", 3},
        {QByteArray("[\"a\0b\"]", 7), 3},
        {"[\"\x01\"]", 2},
        {"[\"\x1f\"]", 2},
        {"{\"a\rb\":1}", 3},
        {"[\"" + QByteArray(70 * 1024, 'x') + "\x02\"]", 2 + 70 * 1024},
        // A backslash before a byte that has no escape, a lone byte outside ASCII among them.
        {R"(["\x00"])", 2},
        {R"(["\a"])", 2},
        {R"(["\0"])", 2},
        {R"(["\U0041"])", 2},
        {R"(["\'"])", 2},
        {R"({"t":"hell\o"})", 10},
        {"[\"\\\xe9\"]", 2},
        {"[\"\\\xc3\xa9\"]", 2},
        {"[\"" + QByteArray(70 * 1024, 'x') + "\\q\"]", 2 + 70 * 1024},
        {R"(["\u12G4"])", 2},
        {R"(["\u12"])", 2},
        {"[\"\\u", 2},
        {"[\"\\", 1},
        {"[\"abc", 1},
        // Numbers JSON does not have.
        {"[1.]", 3},
        {"[-2.]", 4},
        {"[.5]", 1},
        {"[-.5]", 2},
        {"[2.e3]", 3},
        {"[1e]", 3},
        {"[1e+]", 4},
        {"[+1]", 1},
        {"[01]", 2},
        {"[-01]", 3},
        {"[000000000000000000001]", 2},
        {"[0123456, 1]", 2},
        {"[1234567.]", 9},
        {"[1234567e ]", 9},
        {"[-x234567, 1]", 2},
        {"[1-]", 2},
        {"[-]", 2},
        {"[- 1]", 2},
        {"[0x10]", 2},
        {"[NaN]", 1},
        {"[Infinity]", 1},
        {"[-Infinity]", 2},
        {"[1e400]", 1},
        {"[-1e400]", 1},
        {"[1e99999999999999999999]", 1},
        {"[" + QByteArray(400, '9') + "]", 1},
        // White space JSON does not have, around bare scalars and inside documents.
        {"\v12", 0},
        {"12\v", 2},
        {"\f12\f", 0},
        {"[\v1]", 1},
        {"[1\f]", 2},
        {"\xc2\xa0[1]", 0},
        {"\xef\xbb\xbf[1]", 0, Agreement::byteOrderMark},
        // UTF-8 that is not UTF-8: overlong, an encoded surrogate, past U+10FFFF, cut short, stray.
        {"[\"\xc0\xaf\"]", 2},
        {"[\"\xe0\x80\xaf\"]", 2},
        {"[\"\xf0\x80\x80\xaf\"]", 2},
        {"[\"\xed\xa0\x80\"]", 2},
        {"[\"\xf4\x90\x80\x80\"]", 2},
        {"[\"\xe2\x82\"]", 2},
        {"[\"\xe9\"]", 2},
        {"[\"\x80\"]", 2},
        {"[\"\xf8\x88\x80\x80\x80\"]", 2},
        {"{\"\xff\":1}", 2},
        // Structure.
        {"", 0},
        {"   ", 3},
        {"[1,]", 3},
        {R"({"a":1,})", 7},
        {"[1] x", 4},
        {"[] []", 3},
        {QByteArray("[1]\0", 4), 3, Agreement::nulAfterTheValue},
        {QByteArray("[1]\0x]", 6), 3, Agreement::nulAfterTheValue},
        {QByteArray("[1,\0]", 5), 3},
        {"{1:2}", 1},
        {R"({"a" 1})", 5},
        {R"({"a":1 "b":2})", 7},
        {"[1 2]", 3},
        {"[tru]", 1},
        {"[nul]", 1},
        {"[True]", 1},
        {"[1", 2},
        {"{", 1},
        {"]", 0},
        {nested(1025, "[", "]"), 1024, Agreement::deeperThanTheLimit},
        {nested(1025, "{\"a\":", "}"), 1024 * 5, Agreement::deeperThanTheLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.left(80).toStdString());
        const auto refused = refusal(c.text);
        ASSERT_TRUE(refused) << "took text that is not JSON";
        EXPECT_EQ(refused->offset, c.offset) << refused->reason;
        const auto parsed = parseJson(c.text);
        ASSERT_FALSE(parsed);
        EXPECT_TRUE(parsed.error().reason.startsWith("not valid JSON: ")) << parsed.error().reason.toStdString();
        EXPECT_TRUE(parsed.error().path.isEmpty());
        EXPECT_EQ(decodeJson<QString>(c.text).error(), parsed.error());
        EXPECT_EQ(compareWithReference(c.text), c.reference);
    }
}

// What JSON has, spelled every way it allows, is taken and read as the reference reads it.
TEST(JsonReaderTest, TakesEverySpellingJsonHasAsTheReferenceReadsIt)
{
    const QByteArray texts[] = {
        R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})",
        " \t\r\n[ 1 , 2 ]\n ",
        "{}",
        "[]",
        R"("bare")",
        " 12 ",
        "null",
        R"({"":""})",
        R"({"a":1,"b":2,"a":3})",
        R"({"a":{"x":1},"a":{"y":2}})",
        R"(["\"\\\/\b\f\n\r\t","\u0000\u001f\u0041\u00e9\u00E9\u20AC"])",
        R"(["\ud83d\ude00","\uD83D\uDE00x"])",
        "[\"\x7f \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbe \xf4\x8f\xbf\xbf \xc3\xa9\"]",
        "{\"\xc3\xa9t\xc3\xa9\":1,\"\\u0074\":2}",
        "[\"\xef\xbb\xbfx\",\"\\ufeffx\",\"x\xef\xbb\xbf\"]",
        "{\"\xef\xbb\xbfrole\":1,\"role\":2}",
        "[0,-0,-0.0,0e5,0.000,1.0,1e2,1E+2,1.5e3,2.5,0.1,-7,12.0,1.2e1,120e-1]",
        "[9223372036854775807,-9223372036854775808,9223372036854775808,-9223372036854775809]",
        "[9223372036854775807.0,92233720368547758.07e2,-9223372036854775808.0,9007199254740993.0]",
        "[18446744073709551615,18446744073709551616,123456789012345678901234567890]",
        "[1e300,4.9e-324,5e-324,2.2250738585072014e-308,1.7976931348623157e308,-1.7976931348623157e308]",
        "[1e-400,-1e-400,123e-10000000,1e-99999999999999999999,0.0000000000000000000001]",
        "[1.0000000000000000001,9007199254740993,1e18,1E18,-1.5e-3]",
        nested(1024, "[", "]"),
        nested(1024, "{\"a\":", "}"),
    };
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.left(80).toStdString());
        EXPECT_FALSE(refusal(text)) << refusal(text)->reason;
        EXPECT_EQ(compareWithReference(text), Agreement::same);
        EXPECT_TRUE(parseJson(text));
    }
}

// Where the RFC leaves a number to the reader: a whole number in range exactly, however it is
// written; the rest as the nearest double, one too small for a double as a zero of its sign.
TEST(JsonReaderTest, ReadsWholeNumbersExactlyAndTheRestAsDoubles)
{
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    constexpr qint64 smallest = std::numeric_limits<qint64>::min();
    struct Case {
        const char* text;
        std::optional<qint64> integer;
        double real;
    };
    const Case cases[] = {
        {"0", 0, 0},
        {"-0", 0, 0},
        {"-0.0", 0, 0},
        {"0e-5", 0, 0},
        {"12", 12, 0},
        {"12.0", 12, 0},
        {"1.2e1", 12, 0},
        {"1200e-2", 12, 0},
        {"1e18", 1000000000000000000, 0},
        // Either side of the 18 digits a short whole number may have.
        {"-7", -7, 0},
        // Either side of the seven digits read from eight bytes, and what may end them.
        {"1234567", 1234567, 0},
        {"-1234567", -1234567, 0},
        {"12345678", 12345678, 0},
        {"1234567.5", std::nullopt, 1234567.5},
        {"1234567e1", 12345670, 0},
        {"1234567E-1", std::nullopt, 123456.7},
        {"0.5", std::nullopt, 0.5},
        {"999999999999999999", 999999999999999999, 0},
        {"-999999999999999999", -999999999999999999, 0},
        {"1000000000000000000", 1000000000000000000, 0},
        {"-1000000000000000000", -1000000000000000000, 0},
        {"12E0", 12, 0},
        {"12e+1", 120, 0},
        {"9223372036854775807", largest, 0},
        {"9223372036854775807.0", largest, 0},
        {"-9223372036854775808", smallest, 0},
        {"-9223372036854775808e0", smallest, 0},
        {"9007199254740993.0", 9007199254740993, 0},
        {"9223372036854775808", std::nullopt, 9223372036854775808.0},
        {"-9223372036854775809", std::nullopt, -9223372036854775808.0},
        {"-9223372036854775808.5", std::nullopt, -9223372036854775808.0},
        {"1e19", std::nullopt, 1e19},
        {"1.0000000000000000001", std::nullopt, 1.0},
        {"2.5", std::nullopt, 2.5},
        {"-1.5e-3", std::nullopt, -1.5e-3},
        {"4.9e-324", std::nullopt, std::numeric_limits<double>::denorm_min()},
        {"2.2250738585072014e-308", std::nullopt, std::numeric_limits<double>::min()},
        {"1.7976931348623157e308", std::nullopt, std::numeric_limits<double>::max()},
        {"-1.7976931348623157e308", std::nullopt, std::numeric_limits<double>::lowest()},
        {"1e-400", std::nullopt, 0.0},
        {"-1e-400", std::nullopt, -0.0},
        {"123e-10000000", std::nullopt, 0.0},
    };
    // Each as written, and with white space after it, where the reader reads eight bytes at once.
    for (const Case& c : cases) {
        for (const QByteArray& text : {QByteArray(c.text), QByteArray(c.text) + "        "}) {
            SCOPED_TRACE(text.constData());
            JsonReader in{text};
            const JsonReader::Number number = in.readNumber();
            in.finish();
            ASSERT_EQ(number.isInteger, c.integer.has_value());
            if (c.integer) {
                EXPECT_EQ(number.integer, *c.integer);
            } else {
                EXPECT_EQ(number.real, c.real);
                EXPECT_EQ(std::signbit(number.real), std::signbit(c.real));
            }
            // As Qt's value: integers stay integers, whatever Qt's own rounding of doubles.
            const auto parsed = parseJson(text);
            ASSERT_TRUE(parsed);
            if (c.integer) {
                EXPECT_TRUE(QCborValue::fromJsonValue(*parsed).isInteger());
                EXPECT_EQ(QCborValue::fromJsonValue(*parsed).toInteger(), *c.integer);
            }
        }
    }
}

// Strings: every escape, surrogate pairs joined, and a lone surrogate kept as the lone unit it
// names, in strings of every length the reader reads by a road of its own.
TEST(JsonReaderTest, ReadsEveryEscapeAndKeepsLoneSurrogates)
{
    const QString lone = QString(QChar(0xD800));
    struct Case {
        QByteArray text;
        QString expected;
    };
    const Case cases[] = {
        {R"("\"\\\/\b\f\n\r\t")", QStringLiteral("\"\\/\b\f\n\r\t")},
        {R"("\u0000\u0041\u00e9\u00E9\u20ac")", QString(QChar(0)) + QStringLiteral("A\u00e9\u00e9\u20ac")},
        {R"("\ud83d\ude00")", QString::fromUtf8("\xf0\x9f\x98\x80")},
        {R"("\ud800")", lone},
        {R"("\udc00x")", QString(QChar(0xDC00)) + u'x'},
        {R"("\ud83d\ud83d")", QString(QChar(0xD83D)) + QChar(0xD83D)},
        {R"("\ude00\ud83d")", QString(QChar(0xDE00)) + QChar(0xD83D)},
        {"\"\x7f\xc3\xa9\"", QStringLiteral("\x7f\u00e9")},
    };
    for (const Case& c : cases) {
        for (const qsizetype padding : {qsizetype(0), qsizetype(70 * 1024), qsizetype(3 * 1024 * 1024)}) {
            SCOPED_TRACE(c.text.toStdString() + " after " + std::to_string(padding));
            const QByteArray text = '"' + QByteArray(padding, 'p') + c.text.mid(1);
            JsonReader in(text);
            EXPECT_EQ(in.readString(), QString(padding, u'p') + c.expected);
            in.finish();
        }
    }
    // The reference refuses a lone surrogate; that is the one string the two read apart.
    EXPECT_EQ(compareWithReference(R"(["\ud800"])"), Agreement::loneSurrogate);
    EXPECT_EQ(compareWithReference(R"({"\udc00":1})"), Agreement::loneSurrogate);
    // As bytes, a lone surrogate turns into "?", as QString::toUtf8 writes it.
    JsonReader in(R"("a\ud800b")");
    EXPECT_EQ(in.readStringBytes(), QByteArrayView("a?b"));
}

// Long plain runs are scanned in blocks: a quote, an escape, a control character or a byte
// outside ASCII at any place of a block, or just past one, ends the run exactly there, read or
// skipped.
TEST(JsonReaderTest, LongStringsReadAlikeWhereverTheirRunEnds)
{
    struct End {
        QByteArray text;
        std::optional<QString> reads;  // none: refused
    };
    const End ends[] = {
        {"\\\"", QStringLiteral("\"")},
        {"\\n", QStringLiteral("\n")},
        {"\\u00e9", QStringLiteral("\u00e9")},
        {"\xc3\xa9", QStringLiteral("\u00e9")},
        {"\xe2\x82\xac", QStringLiteral("\u20ac")},
        {"\xe2\x82", std::nullopt},
        {"\x80", std::nullopt},
        {"\x01", std::nullopt},
        {"\x1f", std::nullopt},
        {"\t", std::nullopt},
    };
    for (const End& end : ends) {
        for (int at = 0; at <= 200; ++at) {
            SCOPED_TRACE(end.text.toStdString() + " after " + std::to_string(at));
            const QByteArray string = '"' + QByteArray(at, 'w') + end.text + QByteArray(130, 'x') + '"';
            const QByteArray text = "[" + string + "," + string + ",7]";
            const auto refused = refusal(text);
            ASSERT_EQ(!refused, end.reads.has_value());
            if (refused) {
                EXPECT_EQ(refused->offset, 2 + at);
                continue;
            }
            EXPECT_EQ(compareWithReference(text), Agreement::same);
            JsonReader in(text);
            ASSERT_EQ(in.countElements(), 3);
            in.enterArray();
            ASSERT_TRUE(in.nextElement());
            in.skipValue();
            ASSERT_TRUE(in.nextElement());
            EXPECT_EQ(in.readString(), QString(at, u'w') + *end.reads + QString(130, u'x'));
            ASSERT_TRUE(in.nextElement());
            EXPECT_EQ(in.readNumber().integer, 7);
        }
    }
}

// Strings longer than the reader checks before it copies them are read in one pass, to the same
// text as the reference reads, and refused where it refuses them, whatever stands where the check
// would have stopped.
TEST(JsonReaderTest, StringsPastTheTwoPassLengthReadAsTheReferenceReadsThem)
{
    const qsizetype boundary = 64 * 1024;
    // `middle` at byte `at` of a string of at least `length` bytes, letters around it.
    const auto around = [](qsizetype length, qsizetype at, const QByteArray& middle) {
        QByteArray text(at, 'a');
        text += middle;
        for (qsizetype i = 0; text.size() < length; ++i)
            text += char('a' + i % 26);
        return text;
    };
    QByteArray mixed;
    for (int i = 0; mixed.size() < 3 * boundary; ++i)
        mixed += QByteArray(R"(plain \\ \" quote \n\t\u00e9\ud83d\ude00 \u0001 )") +
                 "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 \x7f " + QByteArray::number(i);
    struct Case {
        QByteArray text;  // between the quotes
        std::optional<qsizetype> refusedAt;  // within the text
    };
    const Case cases[] = {
        {QByteArray(boundary + 1, 'x'), std::nullopt},
        {QByteArray(5 * boundary + 7, 'x'), std::nullopt},
        {mixed, std::nullopt},
        // Escapes and sequences across the boundary and across the reader's 16-byte steps.
        {around(boundary + 100, boundary - 1, "\\\""), std::nullopt},
        {around(boundary + 100, boundary - 1, "\\u20AC"), std::nullopt},
        {around(boundary + 100, boundary - 3, "\\u20AC"), std::nullopt},
        {around(boundary + 100, boundary - 1, "\xf0\x9f\x98\x80"), std::nullopt},
        {around(boundary + 100, boundary - 2, "\xe2\x82\xac"), std::nullopt},
        {around(boundary + 100, boundary + 15, "\xc3\xa9"), std::nullopt},
        // Refused past the boundary.
        {around(boundary + 100, boundary + 3, "\xc0\xaf"), boundary + 3},
        {around(boundary + 100, boundary - 1, "\xed\xa0\x80"), boundary - 1},
        {around(boundary + 100, boundary + 30, "\\u12G4"), boundary + 30},
        {around(boundary + 100, boundary + 30, "\\\xc3\xa9"), boundary + 30},
        {around(boundary + 100, boundary + 31, "\n"), boundary + 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        for (const QByteArray& prefix : {QByteArray("[\""), QByteArray("{\"k\":\"")}) {
            const QByteArray document = prefix + c.text + (prefix.startsWith('[') ? "\"]" : "\",\"after\":[1,\"b\"]}");
            const auto refused = refusal(document);
            ASSERT_EQ(refused.has_value(), c.refusedAt.has_value());
            if (refused) {
                EXPECT_EQ(refused->offset, prefix.size() + *c.refusedAt);
                EXPECT_EQ(compareWithReference(document), Agreement::bothRefuse);
            } else {
                EXPECT_EQ(compareWithReference(document), Agreement::same);
            }
        }
    }
    // Cut short anywhere past the boundary: never taken.
    for (const QByteArray& cut : {"[\"" + QByteArray(boundary + 10, 'x'), "[\"" + QByteArray(boundary + 10, 'x') + "\\",
                                  "[\"" + QByteArray(boundary + 10, 'x') + "\\u12", "[\"" + QByteArray(boundary + 10, 'x') + "\xe2\x82"})
        EXPECT_TRUE(refusal(cut).has_value());
}

// A long string early in a longer text keeps only the room it needs.
TEST(JsonReaderTest, ALongStringKeepsNoRoomBeyondItself)
{
    QByteArray document = "[\"" + QByteArray(100 * 1024, 'x') + "\"";
    while (document.size() < 4 * 1024 * 1024)
        document += ",\"a short one\"";
    document += "]";
    JsonReader in(document);
    in.enterArray();
    ASSERT_TRUE(in.nextElement());
    const QString text = in.readString();
    EXPECT_EQ(text, QString(100 * 1024, u'x'));
    EXPECT_LT(text.capacity(), 2 * text.size());
    ASSERT_TRUE(in.nextElement());
    EXPECT_EQ(in.readString(), QStringLiteral("a short one"));
}

// A skipped value is checked as strictly as a read one: whatever the reader takes whole, it takes
// with the value skipped, and the reverse.
TEST(JsonReaderTest, SkipsWhatItWouldReadAndNothingElse)
{
    const QByteArray values[] = {
        R"({"a":[1,{"b":"c\"d"}],"e":{}})", "[[],[[]],{}]", R"("\u00e9")", "-1.5e-3", "true", "null",
        "[1e400]", "[\"\xc0\xaf\"]", "[1,]", R"({"a":1,})", "[01]", "{\"a\"}", "[\"\\u12\"]", "[\"\\a\"]",
        "[\"\t\"]", "[1.]", "[.5]", R"({"a":1 "b":2})", "{1:2}",
        nested(1023, "[", "]"), nested(1024, "[", "]"),
    };
    const auto readWhole = [](QByteArrayView text) {
        try {
            JsonReader in(text);
            (void)in.readQt();
            in.finish();
            return true;
        } catch (const JsonReader::SyntaxError&) {
            return false;
        }
    };
    for (const QByteArray& value : values) {
        SCOPED_TRACE(value.left(80).toStdString());
        const QByteArray text = "[" + value + ",7]";
        bool skipped = true;
        try {
            JsonReader in(text);
            in.enterArray();
            ASSERT_TRUE(in.nextElement());
            in.skipValue();
            ASSERT_TRUE(in.nextElement());
            EXPECT_EQ(in.readNumber().integer, 7);
            EXPECT_FALSE(in.nextElement());
            in.finish();
        } catch (const JsonReader::SyntaxError&) {
            skipped = false;
        }
        EXPECT_EQ(skipped, readWhole(text));
        EXPECT_EQ(skipped, !refusal(text).has_value());
    }
}

// An array's elements are counted by its structure, before they are read: brackets, braces and
// commas inside strings do not count, and text that is not JSON counts none.
TEST(JsonReaderTest, CountsAnArraysElementsBeforeReadingThem)
{
    struct Case {
        QByteArray text;
        qsizetype count;
    };
    const Case cases[] = {
        {"[]", 0},
        {" [ \n ] ", 0},
        {"[1]", 1},
        {"[ null , true ,false]", 3},
        {R"([[1,2],{"a":[3,4]},"x"])", 3},
        {R"(["],[{,\"","\\",[",\\\""]])", 3},
        {"[\"\xc3\xa9,\",\"\\u002c\"]", 2},
        {"[" + QByteArray(70 * 1024, ' ') + "1," + QByteArray(70 * 1024, ' ') + "2]", 2},
        {"[1,,2]", 0},
        {"[,1]", 0},
        {"[1,]", 0},
        {"[1,2", 0},
        {"[\"a,b", 0},
        {"[\"a\\", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.left(80).toStdString());
        JsonReader in(c.text);
        EXPECT_EQ(in.countElements(), c.count);
        EXPECT_EQ(in.peek(), JsonReader::Kind::array) << "the array stays to be read";
    }
    // The arrays of the document's top object count; those nested deeper count none.
    JsonReader in(R"({"a":[1,2,[3,4,5]]})");
    in.enterObject();
    QByteArrayView key;
    ASSERT_TRUE(in.nextMember(key));
    EXPECT_EQ(in.countElements(), 3);
    in.enterArray();
    ASSERT_TRUE(in.nextElement());
    in.skipValue();
    ASSERT_TRUE(in.nextElement());
    in.skipValue();
    ASSERT_TRUE(in.nextElement());
    EXPECT_EQ(in.countElements(), 0);
}

// The count goes over long arrays 64 bytes at a time: each of these is shifted byte by byte, so
// its quotes, escapes, commas and brackets fall at every place of such a block and across two.
TEST(JsonReaderTest, CountsAnArrayAlikeWhereverItsStructureFallsInTheText)
{
    struct Case {
        QByteArray elements;  // after the "["
        qsizetype count;
    };
    const QByteArray longText(100, 'x');
    const Case cases[] = {
        {R"("a\"],b", 1, {"k":"\\"}, ["x,y", "\\\\"], "\\\"," ])", 5},
        {"\"" + longText + "\", 2, \"" + longText + ",\"]", 3},
        {R"({"a":[1,2,3]} ,"}" , "\u005d", [[[]]], {"b":{"c":"]"}}])", 5},
        {"\"\xc3\xa9,\", [ ], {} ]", 3},
        {"1,,2]", 0},
        {"1, " + QByteArray(100, ' ') + ",2]", 0},
        {"1 , ]", 0},
        {R"("a", "b\\", "c]", )", 0},
        {"\"abc\\\",]", 0},
        {"[1, 2], [3", 0},
    };
    for (const Case& c : cases) {
        for (int shift = 0; shift <= 130; ++shift) {
            const QByteArray text = "[" + QByteArray(shift, ' ') + c.elements;
            SCOPED_TRACE(text.toStdString());
            JsonReader in(text);
            ASSERT_EQ(in.countElements(), c.count);
            if (c.count == 0)
                continue;
            in.enterArray();
            qsizetype read = 0;
            for (; in.nextElement(); ++read)
                in.skipValue();
            in.finish();
            EXPECT_EQ(read, c.count);
        }
    }
}

// An object's members are counted as an array's elements are, while they are short on average: an
// object of a few long members is not gone over once more for its room.
TEST(JsonReaderTest, CountsAnObjectsMembersWhileTheyAreShort)
{
    struct Case {
        QByteArray text;
        qsizetype count;
    };
    const QByteArray longValue(3 * JsonReader::longestCountedMember, 'x');
    const Case cases[] = {
        {"{}", 0},
        {R"({"a":1})", 1},
        {R"({"a":[1,2],"b":{"c":"}"},"d":"\","})", 3},
        {"{" + QByteArray(200, ' ') + R"("a":1, "b":2})", 2},
        {R"({"a":1,,"b":2})", 0},
        {R"({"a":1,})", 0},
        {R"({"a":")" + longValue + R"(","b":2})", 0},
        {R"({"a":")" + longValue.first(JsonReader::longestCountedMember / 2) + R"(","b":2})", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.left(80).toStdString());
        JsonReader in(c.text);
        EXPECT_EQ(in.countMembers(), c.count);
        EXPECT_EQ(in.peek(), JsonReader::Kind::object) << "the object stays to be read";
    }
}

// Counted within a bound, an array's elements are counted whatever their length while their text
// has no escape, which the count goes over 64 bytes at a time, and while they are short; long ones
// with escapes are not gone over once more. Unbounded, every array is counted.
TEST(JsonReaderTest, CountsAnArraysElementsWithinABoundWhileTheyAreShortOrPlain)
{
    constexpr qsizetype bound = 64;
    const QByteArray plain = '"' + QByteArray(4 * bound, 'x') + '"';
    const QByteArray escaped = '"' + QByteArray(2 * bound, 'x') + R"(\"\\)" + QByteArray(2 * bound, 'y') + '"';
    const QByteArray nested = QByteArray(300, '[') + "1" + QByteArray(300, ']');
    const auto times = [](const QByteArray& element, int count) { return std::vector<QByteArray>(count, element); };
    const auto both = [](std::vector<QByteArray> first, const std::vector<QByteArray>& then) {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };
    struct Case {
        const char* name;
        std::vector<QByteArray> elements;
        bool counted;
    };
    const Case cases[] = {
        {"none", {}, true},
        {"long plain strings", times(plain, 40), true},
        {"arrays nested deep", times(nested, 20), true},
        {"long strings with escapes", times(escaped, 40), false},
        {"short strings with escapes", times(R"("a\"b")", 400), true},
        {"long plain strings, then long ones with escapes", both(times(plain, 10), times(escaped, 10)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray text = "[";
        for (const QByteArray& element : c.elements)
            text += (text.size() > 1 ? "," : "") + element;
        text += "]";
        const auto elements = qsizetype(c.elements.size());
        JsonReader in(text);
        EXPECT_EQ(in.countElementsWithin(bound), c.counted ? elements : 0);
        EXPECT_EQ(in.peek(), JsonReader::Kind::array) << "the array stays to be read";
        EXPECT_EQ(JsonReader(text).countElements(), elements);
    }
}

TEST(JsonReaderTest, RewindsToReadAValueAgain)
{
    JsonReader in(R"({"a":[1,2,{"b":3}],"c":4})");
    in.enterObject();
    QByteArrayView key;
    ASSERT_TRUE(in.nextMember(key));
    EXPECT_EQ(key, "a");
    const JsonReader::Mark start = in.mark();
    in.enterArray();
    ASSERT_TRUE(in.nextElement());
    EXPECT_EQ(in.readNumber().integer, 1);
    in.rewind(start);
    in.skipValue();
    EXPECT_EQ(in.textFrom(start), QByteArrayView(R"([1,2,{"b":3}])"));
    ASSERT_TRUE(in.nextMember(key));
    EXPECT_EQ(key, "c");
    EXPECT_EQ(in.readNumber().integer, 4);
    EXPECT_FALSE(in.nextMember(key));
    in.finish();
}

enum class Shade { light, dark, unknown };
constexpr auto enumCases(Shade)
{
    return std::to_array<EnumCase<Shade>>({{Shade::light, "light"}, {Shade::dark, "dark"}, {Shade::unknown, "unknown"}});
}

struct Leaf {
    qint64 n = 0;
    std::optional<QString> note;
    bool operator==(const Leaf&) const = default;
    static auto fields() { return std::tuple{field::required("n", &Leaf::n), field::optional("note", &Leaf::note)}; }
};

// One field of every rule and coder.
struct Document {
    QString id;
    QString label;
    std::optional<double> weight;
    bool on = false;
    Shade shade = Shade::unknown;
    std::optional<Shade> strict;
    std::optional<std::vector<Leaf>> leaves;
    QString backend;
    std::map<QString, qint64> counts;
    std::set<QString> tags;
    std::vector<QJsonValue> raw;

    bool operator==(const Document&) const = default;
    static auto fields()
    {
        using D = Document;
        return std::tuple{
            field::required("id", &D::id),
            field::defaultedFrom("label", &D::label, &D::id),
            field::optional("weight", &D::weight),
            field::defaulted("on", &D::on, true),
            field::required("shade", &D::shade, codec::neverFails<Shade>),
            field::optional("strict", &D::strict, codec::knownOnly<Shade>),
            field::forgiving("leaves", &D::leaves),
            field::forgivingDefaults("backend", &D::backend, QStringLiteral("cloud"), QStringLiteral("unknown")),
            field::defaulted("counts", &D::counts, {}),
            field::defaulted("tags", &D::tags, {}),
            field::defaulted("raw", &D::raw, {}, codec::ArrayCoder<QJsonValue, PlainValueCoder>{}),
        };
    }

    // A coder with no read() of its own: it is handed the value as Qt's.
    struct PlainValueCoder {
        static constexpr bool acceptsNull = true;
        QJsonValue decode(const QJsonValue& v) const { return v; }
        QJsonValue encode(const QJsonValue& v) const { return v; }
    };
};

// The text's order and the table's give the same record or the same error, and so does decoding
// the parsed value; a failure is named by its key path in table order, and one that a repeated key
// mends later is none.
TEST(JsonReaderTest, RecordsDecodeAlikeInTheTextsOrderAndTheTables)
{
    struct Case {
        QByteArray text;
        const char* failsAt;  // nullptr: decodes
    };
    const Case cases[] = {
        {R"({"id":"a","shade":"dark"})", nullptr},
        {R"({"shade":"dark","id":"a"})", nullptr},
        {R"({"id":"a","shade":"dark","label":null,"weight":null,"on":null,"strict":null,"leaves":null})", nullptr},
        {R"({"label":null,"id":"a","shade":7})", nullptr},  // a null label takes the id read after it
        {R"({"id":"a","label":"b","shade":null,"strict":"light","weight":2,"on":false})", nullptr},
        {R"({"id":"a","shade":"x","leaves":[{"n":1},{"n":2,"note":"x"}],"backend":"edge"})", nullptr},
        // Forgiving fields drop what does not decode and the reading goes on after it.
        {R"({"id":"a","shade":"x","leaves":[{"n":1},{"n":"2"}],"backend":[1,{"a":2}],"on":true})", nullptr},
        {R"({"id":"a","shade":"x","leaves":{"n":1},"backend":null})", nullptr},
        // Keys the table does not name, with values of every shape.
        {R"({"x":{"y":[1,{"z":null}]},"id":"a","w":"\"","shade":"dark","v":-1e5})", nullptr},
        // Repeated keys: the last one wins, in records and maps alike, and mends an earlier failure.
        {R"({"id":"a","id":"b","shade":"dark","counts":{"k":1,"k":2},"label":"x","label":null})", nullptr},
        {R"({"id":7,"shade":"dark","id":"a"})", nullptr},
        {R"({"id":"a","shade":"dark","counts":{"k":"x","k":3}})", nullptr},
        {R"({"id":"a","shade":"x","leaves":[{"n":"x","n":1}]})", nullptr},
        {R"({"id":"a","shade":"dark","tags":["b","a","b"],"raw":[1,1.5,"s",null,{"o":[]}]})", nullptr},
        // Escaped keys are the same keys.
        {R"({"\u0069d":"a","sh\u0061de":"dark"})", nullptr},
        // Failures, named in table order whatever the text's order.
        {R"({"shade":"dark"})", "id"},
        {R"({"id":null,"shade":"dark"})", "id"},
        {R"({"id":"a"})", "shade"},
        {R"({"id":"a","shade":"dark","strict":"grey"})", "strict"},
        {R"({"weight":"x","on":"yes","id":"a","shade":"dark"})", "weight"},
        {R"({"id":"a","shade":"dark","counts":{"k":1.5}})", "counts.k"},
        {R"({"id":"a","shade":"dark","counts":{"z":"x","a":"y"}})", "counts.a"},
        {R"({"id":"a","shade":"dark","tags":["a",null]})", "tags[1]"},
        {R"({"label":8,"id":7,"shade":"dark"})", "id"},
        {R"({"id":"a","id":7,"shade":"dark"})", "id"},
        {R"([{"id":"a","shade":"dark"}])", ""},
        {"null", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto text = decodeJson<Document>(c.text);
        const auto table = codec::decodeJsonInTableOrder<Document>(c.text);
        const auto parsed = parseJson(c.text);
        ASSERT_TRUE(parsed);
        const auto fromValues = decode<Document>(*parsed);
        ASSERT_EQ(text.has_value(), c.failsAt == nullptr) << (text ? "" : text.error().message().toStdString());
        ASSERT_EQ(table.has_value(), text.has_value());
        ASSERT_EQ(fromValues.has_value(), text.has_value());
        if (text) {
            EXPECT_EQ(*text, *table);
            EXPECT_EQ(*text, *fromValues);
        } else {
            EXPECT_EQ(text.error().path, QString::fromLatin1(c.failsAt));
            EXPECT_EQ(text.error(), table.error());
            EXPECT_EQ(text.error(), fromValues.error());
        }
    }
}

// Text that is not JSON fails as such even where a record's failure comes first in the text.
TEST(JsonReaderTest, TextThatIsNotJsonFailsAsSuchPastARecordsFailure)
{
    const QByteArray texts[] = {
        R"({"id":7,"shade":"dark","x":"\a"})",
        R"({"shade":"dark","x":[1,]})",
        R"({"id":"a","shade":"dark","counts":{"k":"x"}} x)",
        "{\"id\":null,\"shade\":\"dark\",\"x\":\"\t\"}",
    };
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const auto decoded = decodeJson<Document>(text);
        ASSERT_FALSE(decoded);
        EXPECT_TRUE(decoded.error().reason.startsWith("not valid JSON: ")) << decoded.error().message().toStdString();
        EXPECT_EQ(decoded.error(), parseJson(text).error());
    }
}

// A string keeps every character as written, a U+FEFF wherever it stands included, read as text
// or as bytes, as a record's field, as a map's key, and as Qt's values.
TEST(JsonReaderTest, KeepsEveryCharacterOfAStringOnEveryRoad)
{
    for (const test::StringWritten& c : test::stringsWithAByteOrderMark()) {
        SCOPED_TRACE(c.name);
        const QByteArray quoted = '"' + c.written + '"';
        JsonReader text(quoted);
        EXPECT_EQ(text.readString(), c.read);
        JsonReader bytes(quoted);
        EXPECT_EQ(bytes.readStringBytes(), c.read.toUtf8());

        const QByteArray document = R"({"id":)" + quoted + R"(,"shade":"dark","counts":{)" + quoted + R"(:1,"hello":2}})";
        std::map<QString, qint64> counts{{QStringLiteral("hello"), 2}};
        counts.try_emplace(c.read, 1);
        for (const auto& decoded : {decodeJson<Document>(document), codec::decodeJsonInTableOrder<Document>(document)}) {
            ASSERT_TRUE(decoded) << decoded.error().message().toStdString();
            EXPECT_EQ(decoded->id, c.read);
            EXPECT_EQ(decoded->counts, counts);
        }

        const auto parsed = parseJsonObject(document);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->value("id").toString(), c.read);
        const QJsonObject keyed = parsed->value("counts").toObject();
        EXPECT_EQ(keyed.size(), qsizetype(counts.size()));
        EXPECT_EQ(keyed.value(c.read).toInteger(), c.read == "hello" ? 2 : 1);
    }
}

// A zero with a fraction or an exponent keeps its sign wherever a double reads it; every zero reads
// as the whole number 0 where a whole number is asked for. Qt's values hold a whole double as an
// integer, so they carry no negative zero: there every zero reads as zero.
TEST(JsonReaderTest, KeepsTheSignOfEveryZeroWhereADoubleReadsIt)
{
    for (const test::ZeroWritten& c : test::everyZero()) {
        SCOPED_TRACE(c.written);
        const QByteArray written(c.written);
        JsonReader in(written);
        const JsonReader::Number number = in.readNumber();
        in.finish();
        EXPECT_EQ(number.toDouble(), 0.0);
        EXPECT_EQ(std::signbit(number.toDouble()), c.negative);
        EXPECT_EQ(number.isInteger, c.whole);
        if (c.whole)
            EXPECT_EQ(number.integer, 0);

        const QByteArray document = R"({"id":"a","shade":"dark","weight":)" + written + R"(,"counts":{"k":)" + written + "}}";
        for (const auto& decoded : {decodeJson<Document>(document), codec::decodeJsonInTableOrder<Document>(document)}) {
            if (!c.whole) {
                ASSERT_FALSE(decoded);
                EXPECT_EQ(decoded.error().path, QStringLiteral("counts.k"));
                continue;
            }
            ASSERT_TRUE(decoded) << decoded.error().message().toStdString();
            ASSERT_TRUE(decoded->weight);
            EXPECT_EQ(*decoded->weight, 0.0);
            EXPECT_EQ(std::signbit(*decoded->weight), c.negative);
            EXPECT_EQ(decoded->counts.at(QStringLiteral("k")), 0);
            // Written back and read again, the double keeps its sign.
            const auto written = encodeJson(*decoded);
            ASSERT_TRUE(written);
            const auto again = decodeJson<Document>(*written);
            ASSERT_TRUE(again && again->weight) << written->toStdString();
            EXPECT_EQ(std::signbit(*again->weight), c.negative) << written->toStdString();
        }

        const auto parsed = parseJson("[" + written + "]");
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->toArray().at(0).toDouble(), 0.0);
        EXPECT_EQ(wholeInt64(parsed->toArray().at(0)), std::optional<qint64>(0));
    }
}

// One string member of a computer's reply, read without building the object, says what Qt's object
// of the same text says under that key.
TEST(JsonReaderTest, ReadsOneStringMemberAsTheObjectHasIt)
{
    struct Case {
        QByteArray text;
        std::optional<QString> code;
        QLatin1StringView key = QLatin1StringView("code");
    };
    QByteArray large = "{";
    for (int i = 0; i < 50'000; ++i)
        large += "\"k" + QByteArray::number(49'999 - i) + "\":[" + QByteArray::number(i) + ",{\"code\":1}],";
    large += "\"code\":\"at the end\"}";
    const Case cases[] = {
        {R"({"code":"busy"})", QStringLiteral("busy")},
        {R"({"error":"x","code":"busy","message":"m"})", QStringLiteral("busy")},
        {R"({"\u0063ode":"escaped","other":1})", QStringLiteral("escaped")},
        {R"({"code":"first","code":"last"})", QStringLiteral("last")},
        {R"({"code":"first","code":2})", std::nullopt},
        {R"({"code":2,"code":"last"})", QStringLiteral("last")},
        {R"({"nested":{"code":"inner"}})", std::nullopt},
        {R"({"nested":{"code":"inner"},"code":"outer"})", QStringLiteral("outer")},
        {R"({"code":1})", std::nullopt},
        {R"({"code":null})", std::nullopt},
        {R"({"codes":"x","cod":"y","Code":"z"})", std::nullopt},
        {R"({})", std::nullopt},
        {R"(["code","busy"])", std::nullopt},
        {R"("busy")", std::nullopt},
        // Text that is not JSON, wherever it stops being JSON: nothing, as for the object.
        {R"({"code":"busy"} {})", std::nullopt},
        {R"({"code":"busy",})", std::nullopt},
        {R"({"code":"busy")", std::nullopt},
        {R"({"code":"busy","rest":[1,2)", std::nullopt},
        {R"(["code", 01])", std::nullopt},
        {"", std::nullopt},
        {large, QStringLiteral("at the end")},
        // A key beyond ASCII, written raw or escaped, and keys that only look like it.
        {"{\"caf\xc3\xa9\":\"raw\"}", QStringLiteral("raw"), QLatin1StringView("caf\xe9")},
        {R"({"caf\u00e9":"escaped","cafe":"plain"})", QStringLiteral("escaped"), QLatin1StringView("caf\xe9")},
        {R"({"cafe":"plain","caf\u00c9":"upper"})", std::nullopt, QLatin1StringView("caf\xe9")},
        {"{\"caf\xc3\xa9\":1,\"\xc3\xa9\":\"alone\"}", QStringLiteral("alone"), QLatin1StringView("\xe9")},
        {"{\"\xc3\xbf\":\"last of Latin-1\"}", QStringLiteral("last of Latin-1"), QLatin1StringView("\xff")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.left(80).toStdString());
        EXPECT_EQ(jsonStringMember(c.text, c.key), c.code);
        const auto object = parseJsonObject(c.text);
        const QJsonValue held = object ? object->value(c.key) : QJsonValue();
        EXPECT_EQ(held.isString() ? std::optional(held.toString()) : std::nullopt, c.code);
    }
}

// Qt's object is built in key order whatever order the text has, the last of a repeated key
// winning: in ascending, descending and any other order.
TEST(JsonReaderTest, BuildsQtObjectsFromMembersInAnyOrder)
{
    const QByteArray texts[] = {
        R"({"a":1,"b":2,"c":3,"d":4})",
        R"({"d":4,"c":3,"b":2,"a":1})",
        R"({"c":3,"a":1,"d":4,"b":2})",
        R"({"c":0,"a":1,"d":4,"c":9,"b":2,"c":3})",
        R"({"d":0,"d":4,"c":3,"b":2,"a":1})",
        R"({"a":0,"b":2,"a":1,"c":3,"d":4})",
    };
    const QJsonObject expected{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}};
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const auto parsed = parseJsonObject(text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, expected);
        EXPECT_EQ(parsed->keys(), expected.keys());
    }
    // Keys alike in their first units, keys outside ASCII and escaped keys among plain ones.
    const auto mixed = parseJsonObject("{\"common-prefix-c\":3,\"\xc3\xa9\":5,\"common-prefix-a\":0,\"\\u0041\":6,"
                                       "\"common-prefix-b\":2,\"common-prefix-a\":1,\"\xc3\xa9\":7,\"z\":8}");
    ASSERT_TRUE(mixed);
    EXPECT_EQ(*mixed, QJsonObject({{"A", 6}, {"common-prefix-a", 1}, {"common-prefix-b", 2}, {"common-prefix-c", 3},
                                   {"z", 8}, {QStringLiteral("\u00e9"), 7}}));
    EXPECT_EQ(mixed->keys(), (QStringList{"A", "common-prefix-a", "common-prefix-b", "common-prefix-c", "z",
                                          QStringLiteral("\u00e9")}));
    EXPECT_EQ(parseJsonObject(R"({"b":{"y":1,"x":2},"a":[{"q":1,"p":2}]})"),
              QJsonObject({{"a", QJsonArray{QJsonObject{{"p", 2}, {"q", 1}}}}, {"b", QJsonObject{{"x", 2}, {"y", 1}}}}));
}

// The same for objects large enough that their members are put in order by their keys' bytes.
TEST(JsonReaderTest, BuildsLargeQtObjectsFromMembersInAnyOrder)
{
    for (const test::LargeObjectKeys& keys : test::largeObjectKeys()) {
        SCOPED_TRACE(keys.name);
        const test::LargeObject object = test::largeObjectOf(keys);
        std::map<QString, int> last;  // each key's last value
        for (const auto& [key, value] : object.members)
            last[key] = value;
        // Inserted in order, so that the expected object of 70,000 keys takes no quadratic time.
        QJsonObject expected;
        for (const auto& [key, value] : last)
            expected.insert(key, value);
        const auto parsed = parseJsonObject(object.text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, expected);
        EXPECT_EQ(parsed->keys(), expected.keys());
    }
}

} // namespace
} // namespace pelorin
