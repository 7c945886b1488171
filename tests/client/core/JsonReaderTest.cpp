#include "client/core/Codec.h"
#include "client/core/JsonReader.h"

#include <gtest/gtest.h>

#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pelorin {
namespace {

// The whole text through the reader as Qt's values, or nothing when it leaves the text to Qt.
std::optional<QJsonValue> readWhole(QByteArrayView text)
{
    try {
        JsonReader in(text);
        QJsonValue value = in.readQt();
        in.finish();
        return value;
    } catch (const JsonReader::NotTaken&) {
        return std::nullopt;
    }
}

// Equal values, and whole numbers kept as integers alike (QJsonValue's == compares numbers only).
void expectSame(const QJsonValue& a, const QJsonValue& b)
{
    ASSERT_EQ(a, b);
    ASSERT_EQ(QCborValue::fromJsonValue(a).isInteger(), QCborValue::fromJsonValue(b).isInteger());
    if (a.isArray()) {
        for (qsizetype i = 0; i < a.toArray().size(); ++i)
            expectSame(a.toArray().at(i), b.toArray().at(i));
    } else if (a.isObject()) {
        for (const QString& key : a.toObject().keys())
            expectSame(a.toObject().value(key), b.toObject().value(key));
    }
    if (a.isString()) {
        ASSERT_EQ(a.toString().size(), b.toString().size());
    }
}

// Every text the reader takes reads as Qt reads it; every text Qt refuses the reader leaves to Qt,
// and so does some text Qt takes that is not plain JSON.
TEST(JsonReaderTest, TakesOnlyWhatQtTakesAndReadsItAlike)
{
    struct Case {
        QByteArray text;
        bool taken;
    };
    const Case cases[] = {
        // Plain documents.
        {R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})", true},
        {" \t\r\n[ 1 , 2 ]\n ", true},
        {"{}", true},
        {"[]", true},
        {R"("bare")", true},
        {"12", true},
        {"null", true},
        {R"({"":""})", true},
        // Repeated keys: the last one wins, nested ones too.
        {R"({"a":1,"b":2,"a":3})", true},
        {R"({"a":{"x":1},"a":{"y":2}})", true},
        // Numbers: exact integers, whole doubles kept as integers, everything else as doubles.
        {"[0,-0,-0.0,1.0,1e2,1E+2,1.5e3,2.5,0.1,-7]", true},
        {"[9223372036854775807,-9223372036854775808,9223372036854775808,-9223372036854775809]", true},
        {"[123456789012345678901234567890,1e300,4.9e-300,1e-59,0e5,0.000]", true},
        {"[1e400]", false},
        {"[-1e400]", false},
        {"[1e-400]", false},
        {"[1e99999999999999999999]", false},
        {"[01]", false},
        {"[-]", false},
        {"[+1]", false},
        {"[1e]", false},
        {"[1.]", false},  // Qt takes these two; the reader leaves them to it
        {"[.5]", false},
        {"[NaN]", false},
        {"[Infinity]", false},
        {"[4.9e-324]", false},  // subnormal
        // Strings as Qt reads them: escapes, raw control characters, lone surrogates, UTF-8.
        {R"(["a\"b\\c\/d\be\ff\ng\rh\ti"])", true},
        {R"(["\u00e9\u00E9\u20AC"])", true},
        {R"(["\ud83d\ude00","\ud800","\udc00x","\ud83d\ud83d"])", true},
        {R"(["\x","\0","\U0041"])", true},
        {QByteArray("[\"a\tb\x01\x1f\x7f\n\"]"), true},
        {QByteArray("[\"a\0b\"]", 7), true},
        {"[\"\xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbe \xf4\x8f\xbf\xbf \xc3\xa9\"]", true},
        {"{\"\xc3\xa9t\xc3\xa9\":1,\"\\u0074\":2}", true},
        {R"(["\u12G4"])", false},
        {R"(["\u12"])", false},
        {"[\"\\u", false},
        {"[\"\\", false},
        {"[\"abc", false},
        {"[\"\\\xc3\xa9\"]", false},
        {"[\"\xc0\xaf\"]", false},
        {"[\"\xed\xa0\x80\"]", false},
        {"[\"\xf4\x90\x80\x80\"]", false},
        {"[\"\xe2\x82\"]", false},
        {"[\"\xe9\"]", false},
        {"[\"\x80\"]", false},
        {"[\"\xf8\x88\x80\x80\x80\"]", false},
        {"[\"\xe0\x80\xaf\"]", false},
        {"[\"\xf0\x80\x80\xaf\"]", false},
        {"{\"\xff\":1}", false},
        // Structure.
        {"", false},
        {"   ", false},
        {"[1,]", false},
        {R"({"a":1,})", false},
        {"[1] x", false},
        {"[] []", false},
        {QByteArray("[1]\0", 4), false},
        {"{1:2}", false},
        {R"({"a" 1})", false},
        {R"({"a":1 "b":2})", false},
        {"[1 2]", false},
        {"[tru]", false},
        {"[nul]", false},
        {"[\v1]", false},
        {"\xef\xbb\xbf[1]", false},  // a byte order mark: Qt's to judge
        {QByteArray(500, '[') + QByteArray(500, ']'), true},
        {QByteArray(600, '[') + QByteArray(600, ']'), false},  // deeper than the reader goes
        {QByteArray(1100, '[') + QByteArray(1100, ']'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.left(80).toStdString());
        const auto read = readWhole(c.text);
        const auto parsed = parseJson(c.text);
        ASSERT_EQ(read.has_value(), c.taken);
        if (read) {
            ASSERT_TRUE(parsed) << "the reader took what Qt refuses";
            expectSame(*read, *parsed);
        }
    }
}

// Long plain runs are scanned in blocks: a quote, an escape or a byte outside ASCII at any place
// of a block, or just past one, ends the run exactly there, read or skipped.
TEST(JsonReaderTest, LongStringsReadAlikeWhereverTheirRunEnds)
{
    const QByteArray ends[] = {"\\\"", "\\n", "\\u00e9", "\xc3\xa9", "\xe2\x82\xac", "\xe2\x82", "\x80"};
    for (const QByteArray& end : ends) {
        for (int at = 0; at <= 200; ++at) {
            SCOPED_TRACE(end.toStdString() + " after " + std::to_string(at));
            const QByteArray string = '"' + QByteArray(at, 'w') + end + QByteArray(130, 'x') + '"';
            const QByteArray text = "[" + string + "," + string + ",7]";
            const auto read = readWhole(text);
            const auto parsed = parseJson(text);
            ASSERT_EQ(read.has_value(), end != "\xe2\x82" && end != "\x80");
            if (!read)
                continue;
            ASSERT_TRUE(parsed);
            expectSame(*read, *parsed);
            JsonReader in(text);
            ASSERT_EQ(in.countElements(), 3);
            in.enterArray();
            ASSERT_TRUE(in.nextElement());
            in.skipValue();
            ASSERT_TRUE(in.nextElement());
            EXPECT_EQ(in.readString(), parsed->toArray().at(1).toString());
            ASSERT_TRUE(in.nextElement());
            EXPECT_EQ(in.readNumber().integer, 7);
        }
    }
}

// Strings longer than the reader checks before it copies them are read in one pass, to the same
// text as Qt's, and refused where Qt refuses them, whatever stands where the check would have
// stopped.
TEST(JsonReaderTest, StringsPastTheTwoPassLengthReadAsQtReadsThem)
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
        mixed += QByteArray(R"(plain \\ \" quote \n\t\u00e9\ud83d\ude00 lone \udc00 )") +
                 "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 \x01\x1f\x7f " + QByteArray::number(i);
    struct Case {
        QByteArray text;  // between the quotes
        bool taken;
    };
    const Case cases[] = {
        {QByteArray(boundary + 1, 'x'), true},
        {QByteArray(5 * boundary + 7, 'x'), true},
        {mixed, true},
        // Escapes and sequences across the boundary and across the reader's 16-byte steps.
        {around(boundary + 100, boundary - 1, "\\\""), true},
        {around(boundary + 100, boundary - 1, "\\u20AC"), true},
        {around(boundary + 100, boundary - 3, "\\u20AC"), true},
        {around(boundary + 100, boundary - 1, "\xf0\x9f\x98\x80"), true},
        {around(boundary + 100, boundary - 2, "\xe2\x82\xac"), true},
        {around(boundary + 100, boundary + 15, "\xc3\xa9"), true},
        // Refused past the boundary.
        {around(boundary + 100, boundary + 3, "\xc0\xaf"), false},
        {around(boundary + 100, boundary - 1, "\xed\xa0\x80"), false},
        {around(boundary + 100, boundary + 30, "\\u12G4"), false},
        {around(boundary + 100, boundary + 30, "\\\xc3\xa9"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        for (const QByteArray& document :
             {"[\"" + c.text + "\"]", "{\"k\":\"" + c.text + "\",\"after\":[1,\"b\"]}"}) {
            const auto read = readWhole(document);
            const auto parsed = parseJson(document);
            ASSERT_EQ(read.has_value(), c.taken);
            ASSERT_EQ(bool(parsed), c.taken);
            if (read)
                expectSame(*read, *parsed);
        }
    }
    // Cut short anywhere past the boundary: never taken.
    for (const QByteArray& cut : {"[\"" + QByteArray(boundary + 10, 'x'), "[\"" + QByteArray(boundary + 10, 'x') + "\\",
                                  "[\"" + QByteArray(boundary + 10, 'x') + "\\u12", "[\"" + QByteArray(boundary + 10, 'x') + "\xe2\x82"})
        EXPECT_FALSE(readWhole(cut).has_value());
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
        "[1e400]", "[\"\xc0\xaf\"]", "[1,]", R"({"a":1,})", "[01]", "{\"a\"}", "[\"\\u12\"]",
        QByteArray(600, '[') + QByteArray(600, ']'),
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
        } catch (const JsonReader::NotTaken&) {
            skipped = false;
        }
        EXPECT_EQ(skipped, readWhole(text).has_value());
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

// The text road and the parsed road give the same record or the same error; the texts that decode
// take the text road to its end.
TEST(JsonReaderTest, RecordsDecodeFromTextAsFromQtsValues)
{
    struct Case {
        QByteArray text;
        bool decodes;
    };
    const Case cases[] = {
        {R"({"id":"a","shade":"dark"})", true},
        {R"({"shade":"dark","id":"a"})", true},
        {R"({"id":"a","shade":"dark","label":null,"weight":null,"on":null,"strict":null,"leaves":null})", true},
        {R"({"label":null,"id":"a","shade":7})", true},  // a null label takes the id read after it
        {R"({"id":"a","label":"b","shade":null,"strict":"light","weight":2,"on":false})", true},
        {R"({"id":"a","shade":"x","leaves":[{"n":1},{"n":2,"note":"x"}],"backend":"edge"})", true},
        // Forgiving fields drop what does not decode and the reading goes on after it.
        {R"({"id":"a","shade":"x","leaves":[{"n":1},{"n":"2"}],"backend":[1,{"a":2}],"on":true})", true},
        {R"({"id":"a","shade":"x","leaves":{"n":1},"backend":null})", true},
        // Keys the table does not name, with values of every shape.
        {R"({"x":{"y":[1,{"z":null}]},"id":"a","w":"\"","shade":"dark","v":-1e5})", true},
        // Repeated keys: the last one wins, in records and maps alike.
        {R"({"id":"a","id":"b","shade":"dark","counts":{"k":1,"k":2},"label":"x","label":null})", true},
        {R"({"id":"a","shade":"dark","tags":["b","a","b"],"raw":[1,1.5,"s",null,{"o":[]}]})", true},
        // Escaped keys are the same keys.
        {R"({"\u0069d":"a","sh\u0061de":"dark"})", true},
        // Failures, each the parsed road's own error.
        {R"({"shade":"dark"})", false},
        {R"({"id":null,"shade":"dark"})", false},
        {R"({"id":"a"})", false},
        {R"({"id":"a","shade":"dark","strict":"grey"})", false},
        {R"({"id":"a","shade":"dark","on":"yes","weight":"x"})", false},
        {R"({"id":"a","shade":"dark","counts":{"k":1.5}})", false},
        {R"({"id":"a","shade":"dark","tags":["a",null]})", false},
        {R"({"id":7,"shade":"dark","label":8})", false},
        {R"({"id":"a","shade":"dark",})", false},
        {R"({"id":"a","shade":"dark"} x)", false},
        {R"([{"id":"a","shade":"dark"}])", false},
        {"null", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto text = decodeJson<Document>(c.text);
        const auto parsed = parseJson(c.text);
        const auto fromValues = parsed ? decode<Document>(*parsed) : Expected<Document, DecodeError>(Unexpected{parsed.error()});
        ASSERT_EQ(bool(text), c.decodes);
        if (c.decodes) {
            ASSERT_TRUE(fromValues);
            EXPECT_EQ(*text, *fromValues);
            EXPECT_TRUE(codec::readJson<Document>(c.text, codec::Coder<Document>{})) << "left the text road";
        } else {
            ASSERT_FALSE(fromValues);
            EXPECT_EQ(text.error(), fromValues.error());
        }
    }
}

} // namespace
} // namespace pelorin
