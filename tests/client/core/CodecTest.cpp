#include "client/core/Codec.h"
#include "client/core/IsoDateTime.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace pelorin {
namespace {

enum class Color { red, green, unknown };
constexpr auto enumCases(Color)
{
    return std::to_array<EnumCase<Color>>({{Color::red, "red"}, {Color::green, "green"}, {Color::unknown, "unknown"}});
}

struct Inner {
    qint64 count = 0;
    bool operator==(const Inner&) const = default;
    static auto fields() { return std::tuple{field::required("count", &Inner::count)}; }
};

// One field of every rule, so each test reads one key of a small object.
struct Sample {
    QString id;
    std::optional<qint64> size;
    double ratio = 0;
    QString name;
    Color tint = Color::unknown;
    std::optional<Color> mood;
    Color strictColor = Color::unknown;
    std::optional<std::vector<QString>> tags;
    QString backend;
    std::vector<Inner> items;
    std::map<QString, qint64> counts;

    bool operator==(const Sample&) const = default;
    static auto fields()
    {
        return std::tuple{
            field::required("id", &Sample::id),
            field::optional("size", &Sample::size),
            field::defaulted("ratio", &Sample::ratio, 1.5),
            field::defaultedFrom("name", &Sample::name, &Sample::id),
            field::required("tint", &Sample::tint, codec::neverFails<Color>),
            field::optional("mood", &Sample::mood, codec::neverFails<Color>),
            field::defaulted("strictColor", &Sample::strictColor, Color::red, codec::knownOnly<Color>),
            field::forgiving("tags", &Sample::tags),
            field::forgivingDefaults("backend", &Sample::backend, QStringLiteral("cloud"), QStringLiteral("unknown")),
            field::defaulted("items", &Sample::items, {}),
            field::defaulted("counts", &Sample::counts, {}),
        };
    }
};

QByteArray withMember(const char* member)
{
    QByteArray text = R"({"id":"a","tint":"red")";
    if (*member)
        text += QByteArray(",") + member;
    return text + "}";
}


Expected<Sample, DecodeError> decodeSample(const char* member) { return decodeJson<Sample>(withMember(member)); }

TEST(CodecTest, IntegerFieldsTakeOnlyWholeNumbersInRange)
{
    struct Case {
        const char* text;
        std::optional<qint64> expected;
    };
    const Case cases[] = {
        {R"("size":12)", 12},
        {R"("size":12.0)", 12},
        {R"("size":-0.0)", 0},
        {R"("size":9223372036854775807)", std::numeric_limits<qint64>::max()},
        {R"("size":-9223372036854775808)", std::numeric_limits<qint64>::min()},
        {R"("size":9007199254740993)", 9007199254740993LL},
        {R"("size":1e3)", 1000},
        {R"("size":2.5)", std::nullopt},
        {R"("size":"12")", std::nullopt},
        {R"("size":9223372036854775808)", std::nullopt},
        {R"("size":-9223372036854777856)", std::nullopt},
        // Just past the range, and spellings whose nearest double is in range: refused, not rounded.
        {R"("size":-9223372036854775809)", std::nullopt},
        {R"("size":-9223372036854775808.5)", std::nullopt},
        {R"("size":9223372036854775807.5)", std::nullopt},
        {R"("size":1.0000000000000000001)", std::nullopt},
        {R"("size":1e-400)", std::nullopt},
        // Whole numbers in range, exactly, however they are written.
        {R"("size":9223372036854775807.0)", std::numeric_limits<qint64>::max()},
        {R"("size":-92233720368547758.08e2)", std::numeric_limits<qint64>::min()},
        {R"("size":9007199254740993.0)", 9007199254740993LL},
        {R"("size":1e18)", 1000000000000000000LL},
        {R"("size":1e300)", std::nullopt},
        {R"("size":true)", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = decodeSample(c.text);
        if (c.expected) {
            ASSERT_TRUE(decoded) << decoded.error().message().toStdString();
            EXPECT_EQ(decoded->size, c.expected);
        } else {
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error().path, "size");
        }
    }
}

TEST(CodecTest, PresenceRules)
{
    const auto bare = decodeSample("");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->size, std::nullopt);
    EXPECT_EQ(bare->ratio, 1.5);
    EXPECT_EQ(bare->name, "a");  // default from "id"
    EXPECT_EQ(bare->strictColor, Color::red);
    EXPECT_EQ(bare->backend, "cloud");

    const auto nulls = decodeSample(R"("size":null,"ratio":null,"name":null,"backend":null,"tags":null)");
    ASSERT_TRUE(nulls);
    EXPECT_EQ(nulls->size, std::nullopt);
    EXPECT_EQ(nulls->ratio, 1.5);
    EXPECT_EQ(nulls->name, "a");
    EXPECT_EQ(nulls->backend, "unknown");  // null differs from missing here
    EXPECT_EQ(nulls->tags, std::nullopt);

    // A default never hides a wrongly typed value; a forgiving key drops it.
    EXPECT_FALSE(decodeSample(R"("ratio":"2")"));
    EXPECT_FALSE(decodeSample(R"("name":3)"));
    const auto forgiven = decodeSample(R"("tags":["x",1],"backend":7)");
    ASSERT_TRUE(forgiven);
    EXPECT_EQ(forgiven->tags, std::nullopt);  // one bad element drops the whole list
    EXPECT_EQ(forgiven->backend, "unknown");

    const auto missingId = decodeJson<Sample>(R"({"tint":"red"})");
    ASSERT_FALSE(missingId);
    EXPECT_EQ(missingId.error(), (DecodeError{"id", "is missing"}));
    const auto nullId = decodeJson<Sample>(R"({"id":null,"tint":"red"})");
    ASSERT_FALSE(nullId);
    EXPECT_EQ(nullId.error(), (DecodeError{"id", "is null"}));
}

TEST(CodecTest, EnumerationRules)
{
    struct Case {
        const char* member;
        bool decodes;
        Color tint = Color::unknown;
    };
    const Case required[] = {
        {R"("tint":"green")", true, Color::green},
        {R"("tint":"GREEN")", true, Color::unknown},
        {R"("tint":" green")", true, Color::unknown},
        {R"("tint":null)", true, Color::unknown},
        {R"("tint":4)", true, Color::unknown},
    };
    for (const Case& c : required) {
        SCOPED_TRACE(c.member);
        const auto decoded = decodeJson<Sample>(QByteArray(R"({"id":"a",)") + c.member + "}");
        ASSERT_EQ(bool(decoded), c.decodes);
        EXPECT_EQ(decoded->tint, c.tint);
    }
    // A neverFails enumeration is still required: only the key's absence fails.
    EXPECT_FALSE(decodeJson<Sample>(R"({"id":"a"})"));

    const auto moodNull = decodeSample(R"("mood":null)");
    ASSERT_TRUE(moodNull);
    EXPECT_EQ(moodNull->mood, std::nullopt);
    const auto moodNumber = decodeSample(R"("mood":3)");
    ASSERT_TRUE(moodNumber);
    EXPECT_EQ(moodNumber->mood, Color::unknown);

    EXPECT_EQ(decodeSample(R"("strictColor":"green")")->strictColor, Color::green);
    const auto strictUnknown = decodeSample(R"("strictColor":"blue")");
    ASSERT_FALSE(strictUnknown);
    EXPECT_EQ(strictUnknown.error().path, "strictColor");

    EXPECT_EQ(enumFromRaw<Color>(u"green"), Color::green);
    EXPECT_EQ(enumFromRaw<Color>(u"blue"), std::nullopt);
    EXPECT_EQ(rawString(Color::unknown), QLatin1StringView("unknown"));
}

TEST(CodecTest, ErrorsNameTheKeyPathOfTheFirstFailure)
{
    const auto decoded = decodeSample(R"("items":[{"count":1},{"count":"x"},{}],"counts":{"a":null})");
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().path, "items[1].count");
    EXPECT_EQ(decoded.error().message(), "items[1].count: expected a whole number within the 64-bit range");

    const auto inMap = decodeSample(R"("counts":{"a":1,"b":2.5})");
    ASSERT_FALSE(inMap);
    EXPECT_EQ(inMap.error().path, "counts.b");

    const auto notJson = decodeJson<Sample>("{\"id\":");
    ASSERT_FALSE(notJson);
    EXPECT_TRUE(notJson.error().path.isEmpty());
    EXPECT_TRUE(notJson.error().reason.startsWith("not valid JSON"));

    EXPECT_EQ(decodeJson<Sample>("[]").error().reason, "expected an object");
}

TEST(CodecTest, EncodingLeavesOutAbsentOptionalsAndRoundTrips)
{
    const auto decoded = decodeSample(R"("size":3,"mood":"green","counts":{"x":2},"items":[{"count":9}])");
    ASSERT_TRUE(decoded);
    const auto encoded = encode(*decoded);
    ASSERT_TRUE(encoded);
    const QJsonObject object = encoded->toObject();
    EXPECT_FALSE(object.contains("tags"));
    EXPECT_EQ(object.value("mood"), QJsonValue("green"));
    EXPECT_EQ(object.value("size").toInteger(), 3);
    EXPECT_EQ(decode<Sample>(*encoded).value(), *decoded);

    Sample big = *decoded;
    big.size = std::numeric_limits<qint64>::max();
    const auto text = encodeJson(big);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->contains("9223372036854775807"));
    EXPECT_EQ(decodeJson<Sample>(*text)->size, big.size);
}

TEST(CodecTest, NonFiniteNumbersAreEncodingErrors)
{
    Sample sample = decodeSample("").value();
    sample.ratio = std::numeric_limits<double>::infinity();
    const auto encoded = encode(sample);
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error().path, "ratio");
    sample.ratio = std::nan("");
    EXPECT_FALSE(encode(sample));
}

TEST(CodecTest, SetsCollapseRepeatsAndIgnoreOrder)
{
    using Tags = std::set<QString>;
    EXPECT_EQ(decodeJson<Tags>(R"(["b","a","b"])").value(), (Tags{"a", "b"}));
    EXPECT_EQ(decodeJson<Tags>("[]").value(), Tags{});
    EXPECT_EQ(decodeJson<Tags>(R"(["a",1])").error().path, "[1]");
    EXPECT_EQ(decodeJson<Tags>(R"(["a",null])").error().path, "[1]");
    EXPECT_EQ(decodeJson<Tags>(R"({"a":1})").error().reason, "expected an array");

    const auto encoded = encode(Tags{"x", "y"});
    ASSERT_TRUE(encoded);
    ASSERT_TRUE(encoded->isArray());
    EXPECT_EQ(encoded->toArray().size(), 2);
    EXPECT_EQ(decode<Tags>(*encoded).value(), (Tags{"y", "x"}));
}

TEST(CodecTest, IsoDateTimes)
{
    struct Case {
        const char* text;
        const char* utc;  // null when refused
    };
    const Case cases[] = {
        {"2026-08-16T09:12:00Z", "2026-08-16T09:12:00Z"},
        {"2026-08-16T09:12:00.25Z", "2026-08-16T09:12:00.250Z"},
        {"2026-08-16T09:12:00.123456+02:00", "2026-08-16T07:12:00.123Z"},
        {"2026-08-16T09:12:00-01:30", "2026-08-16T10:42:00Z"},
        {"2026-08-16T09:12:00", nullptr},
        {"2026-08-16 09:12:00Z", nullptr},
        {"2026-02-30T09:12:00Z", nullptr},
        {"2026-08-16T24:00:00Z", nullptr},
        {"2026-08-16T09:12Z", nullptr},
        {"2026-08-16", nullptr},
        {" 2026-08-16T09:12:00Z", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseIsoDateTime(QString::fromLatin1(c.text));
        ASSERT_EQ(parsed.has_value(), c.utc != nullptr);
        if (parsed) {
            EXPECT_EQ(isoDateTimeText(*parsed), QString::fromLatin1(c.utc));
        }
    }
    EXPECT_FALSE(decode<QDateTime>(QJsonValue(12)));
}

TEST(CodecTest, ParsesBareScalarsAndWritesThemBack)
{
    EXPECT_EQ(parseJson(" 12 ").value(), QJsonValue(12));
    EXPECT_EQ(parseJson("\"x\"").value(), QJsonValue("x"));
    EXPECT_EQ(parseJson("null").value(), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(parseJson(" \t\r\n-0.5\n").value(), QJsonValue(-0.5));
    EXPECT_FALSE(parseJson("1 2"));
    EXPECT_FALSE(parseJson(""));
    // Only JSON's four white space characters surround a bare scalar.
    EXPECT_FALSE(parseJson("\v12\v"));
    EXPECT_FALSE(parseJson("\f12"));
    EXPECT_FALSE(parseJson("12\f"));
    EXPECT_EQ(jsonText(QJsonValue("x")), "\"x\"");
    EXPECT_EQ(jsonText(QJsonValue(true)), "true");
}

} // namespace
} // namespace pelorin
