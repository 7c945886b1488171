/*
 * Checks how JSON text becomes values, how objects are ordered, searched and edited, how values
 * are written back, and how redaction labels are recognised and decoded. Text mostly enters
 * through parse, and the result is compared with literal values, with the same text read by Qt, or
 * with a std::map given the same changes. Plain equality treats the two zeros as one, so the round
 * trips use a stricter bitwise comparison. The tests share helpers but no state, and their
 * shuffles and random steps start from fixed seeds.
 */
#include "client/models/JSONValue.h"
#include "client/models/RedactedValue.h"
#include "tests/client/core/ExactValueDocuments.h"
#include "tests/client/core/LargeObjectKeys.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <random>

namespace pelorin {
namespace {

// A failed decode is recorded without stopping the test, and the caller then gets a null value.
// Callers that go on to dereference object() or array() therefore assert on it first.
JSONValue parse(const char* text)
{
    const auto value = decodeJson<JSONValue>(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : JSONValue();
}

// Builds an expected label with its flag already true, so a table row needs to give only the kinds
// and the length.
RedactedValue marker(std::vector<RedactedKind> kinds, qint64 length)
{
    return RedactedValue{true, std::move(kinds), length};
}

TEST(JSONValueTest, DecodesEachKindAndKeepsBooleansApartFromNumbers)
{
    EXPECT_EQ(parse("true").kind(), JSONValue::Kind::boolean);
    EXPECT_EQ(parse("1").kind(), JSONValue::Kind::number);
    // In C++ true converts to 1 and false to 0, so comparing the kinds is what keeps these pairs
    // unequal.
    EXPECT_NE(parse("true"), parse("1"));
    EXPECT_NE(parse("0"), parse("false"));
    EXPECT_EQ(parse("null"), JSONValue());
    EXPECT_EQ(parse(R"("x")"), JSONValue("x"));
    EXPECT_EQ(parse("12.0"), parse("12"));
    // Equality follows the double comparison, where -0 equals 0. The sign is still held, and
    // sameBits below is what looks at it.
    EXPECT_EQ(parse("-0"), parse("0"));
}

TEST(JSONValueTest, ObjectsAreUnorderedAndArraysOrdered)
{
    EXPECT_EQ(parse(R"({"a":1,"b":2})"), parse(R"({"b":2,"a":1})"));
    EXPECT_NE(parse("[1,2]"), parse("[2,1]"));
    // A member whose value is null still counts as a member, so it differs from one that is
    // absent.
    EXPECT_NE(parse(R"({"a":1})"), parse(R"({"a":1,"b":null})"));
    EXPECT_EQ(parse(R"({"a":[1,{"b":true}]})"),
              JSONValue::objectOf({{"a", JSONValue::Array{1, JSONValue::objectOf({{"b", true}})}}}));
}

TEST(JSONValueTest, NumbersAreDoublesBeyondTwoToTheFiftyThree)
{
    // This is 2^53 + 1, which no double can hold. It lies midway between 9007199254740992 and
    // 9007199254740994, and rounding to even picks the lower one.
    const JSONValue big = parse("9007199254740993");
    ASSERT_TRUE(big.number());
    EXPECT_EQ(*big.number(), 9007199254740992.0);
    // The rounded value is written as plain digits, with no exponent or fraction, so the text
    // differs from the input by one in its last digit.
    EXPECT_EQ(jsonText(encode(big).value()), "9007199254740992");
}

TEST(JSONValueTest, NaNEqualsNothingAndDoesNotEncode)
{
    const JSONValue nan(std::nan(""));
    EXPECT_NE(nan, nan);
    // The NaN sits at index 1 of the array under x, which gives the error path x[1]. One such
    // element deep inside fails the encoding of the whole object, since JSON has no way to write
    // it.
    const auto encoded = encode(JSONValue::objectOf({{"x", JSONValue::Array{1, nan}}}));
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error().path, "x[1]");
}

// Alike to the bit: == takes -0 for 0, which a round trip must not.
bool sameBits(const JSONValue& a, const JSONValue& b)
{
    // Equal kinds are what make the unchecked dereferences of b below valid: once a holds a
    // number, array or object, b holds one too.
    if (a.kind() != b.kind())
        return false;
    // Comparing the bytes sees the sign bit that == ignores: -0.0 and 0.0 differ in that bit
    // alone.
    if (const double* x = a.number())
        return std::memcmp(x, b.number(), sizeof(double)) == 0;
    // The form of std::equal with both ends returns false for different lengths instead of reading
    // past the shorter array. Passing sameBits itself carries the strict comparison down to nested
    // elements.
    if (const JSONValue::Array* elements = a.array())
        return std::equal(elements->begin(), elements->end(), b.array()->begin(), b.array()->end(), sameBits);
    if (const JSONValue::Object* members = a.object()) {
        // Objects list their members in key order, so walking both side by side pairs the same
        // keys, whatever order the texts had.
        return std::equal(members->begin(), members->end(), b.object()->begin(), b.object()->end(),
                          [](const auto& x, const auto& y) { return x.first == y.first && sameBits(x.second, y.second); });
    }
    // Null, booleans and strings remain here, and for these plain equality is already exact.
    return a == b;
}

TEST(JSONValueTest, RoundTripsThroughJsonText)
{
    // Zeros appear alone, in arrays and in nested objects, in several spellings. -1e-400 is below
    // the smallest double, about 4.9e-324, so it too is read as a zero, and whatever sign was read
    // has to survive the writing.
    const char* const texts[] = {
        R"({"a":[true,null,"s",2.5,{"k":{}}],"b":{}})",
        "-0.0",
        "[-0.0,0,-0,0.0,-0e0,-1e-400,-2.5,-1,1e300]",
        R"({"a":-0.0,"b":{"c":[-0.0]}})",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // The text is read, written and read again, and the two readings are compared. The written
        // text may differ from the input in spelling, such as -0e0, so the texts themselves are
        // not compared.
        const JSONValue value = parse(text);
        const auto written = encodeJson(value);
        ASSERT_TRUE(written);
        const auto again = decodeJson<JSONValue>(*written);
        ASSERT_TRUE(again) << written->toStdString();
        EXPECT_TRUE(sameBits(*again, value)) << written->toStdString();
    }
    for (const test::ZeroWritten& c : test::everyZero()) {
        SCOPED_TRACE(c.written);
        const JSONValue value = parse((QByteArray("[") + c.written + "]").constData());
        const auto again = decodeJson<JSONValue>(encodeJson(value).value());
        ASSERT_TRUE(again);
        EXPECT_TRUE(sameBits(*again, value)) << encodeJson(value)->toStdString();
    }
    // The check itself tells the zeros apart.
    EXPECT_FALSE(sameBits(JSONValue(-0.0), JSONValue(0.0)));
    // The same pair inside arrays shows that the strict comparison reaches elements and does not
    // fall back to == there.
    EXPECT_FALSE(sameBits(JSONValue::Array{-0.0}, JSONValue::Array{0.0}));
}

TEST(JSONValueTest, RecognisesMarkers)
{
    struct Case {
        const char* text;
        // Empty when the text is ordinary data that only resembles a marker.
        std::optional<RedactedValue> expected;
    };
    // Extra members are tolerated, 12.0 counts as the whole number 12, and a kind that is not
    // known, such as "pin", becomes unknown. An empty kinds list, a flag that is not the boolean
    // true, a negative or fractional length, or a missing member makes it no marker.
    // 9223372036854775808 is 2^63, one more than a qint64 can hold. An array around a marker is
    // not a marker itself.
    const Case cases[] = {
        {R"({"redacted":true,"kinds":["token"],"length":12})", marker({RedactedKind::token}, 12)},
        {R"({"redacted":true,"kinds":["token"],"length":12,"extra":1})", marker({RedactedKind::token}, 12)},
        {R"({"redacted":true,"kinds":["token"],"length":12.0})", marker({RedactedKind::token}, 12)},
        {R"({"redacted":true,"kinds":["bearer","pin"],"length":0})",
         marker({RedactedKind::bearer, RedactedKind::unknown}, 0)},
        {R"({"redacted":true,"kinds":[],"length":12})", std::nullopt},
        {R"({"redacted":false,"kinds":["token"],"length":12})", std::nullopt},
        {R"({"redacted":"true","kinds":["token"],"length":12})", std::nullopt},
        {R"({"redacted":true,"kinds":["token"],"length":-1})", std::nullopt},
        {R"({"redacted":true,"kinds":["token"],"length":2.5})", std::nullopt},
        {R"({"redacted":true,"kinds":["token"],"length":9223372036854775808})", std::nullopt},
        {R"({"redacted":true,"kinds":["token",3],"length":12})", std::nullopt},
        {R"({"redacted":true,"kinds":["token"]})", std::nullopt},
        {R"([{"redacted":true,"kinds":["token"],"length":12}])", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse(c.text).redactedValue(), c.expected);
    }
}

TEST(JSONValueTest, ListsRedactionsByArrayOrderAndSortedKeys)
{
    // The lengths 1 to 6 serve as names for the markers, so the expected list shows which were
    // found and in what order.
    const JSONValue value = parse(R"({
        "b": {"redacted":true,"kinds":["key"],"length":1},
        "a": [{"redacted":true,"kinds":["token"],"length":2}, 7, {"redacted":true,"kinds":["secret"],"length":3}],
        "c": {"redacted":true,"kinds":["bearer"],"length":4,
              "inner":{"redacted":true,"kinds":["token"],"length":5}},
        "d": {"not":{"redacted":true,"kinds":["token"],"length":6}}
    })");
    // Keys are visited as a, b, c, d, which gives 2 and 3 from the array, then 1, 4 and 6. Length
    // 5 is absent because the search does not go inside something that is already a marker, while
    // it does go through the plain object under d.
    const std::vector<RedactedValue> expected = {
        marker({RedactedKind::token}, 2), marker({RedactedKind::secret}, 3), marker({RedactedKind::key}, 1),
        marker({RedactedKind::bearer}, 4), marker({RedactedKind::token}, 6)};
    EXPECT_EQ(value.redactions(), expected);
    // A string that merely spells a kind is not a redaction.
    EXPECT_TRUE(parse(R"("token")").redactions().empty());
}

TEST(JSONValueTest, SortsKeysByScalarValueNotUtf16Unit)
{
    // U+FF5E sorts before U+1F600 by scalar value, after it by UTF-16 unit.
    const QString wide = QString::fromUcs4(U"\U0001F600");
    // U+1F600 is stored as the units D83D DE00, and D83D is less than FF5E. Comparing units would
    // therefore put the wide key first, although its scalar value is the greater.
    const QString narrow = QString(QChar(0xFF5E));
    JSONValue::Object members;
    // The wide key goes in first and carries length 1, so keeping insertion order or sorting by
    // unit would both list 1 before 2. Only scalar order gives the 2, 1 expected below.
    members.emplace(wide, JSONValue::objectOf({{"redacted", true}, {"kinds", JSONValue::Array{"key"}}, {"length", 1}}));
    members.emplace(narrow, JSONValue::objectOf({{"redacted", true}, {"kinds", JSONValue::Array{"token"}}, {"length", 2}}));
    const auto found = JSONValue(members).redactions();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].length, 2);
    EXPECT_EQ(found[1].length, 1);
}

TEST(JSONValueTest, AnObjectReadListsEachKeyOnceInScalarOrderTheLastOfARepeatedKeyKept)
{
    const QString wide = QString::fromUcs4(U"\U0001F600");
    struct Case {
        const char* name;
        QByteArray text;
        std::vector<std::pair<QString, double>> members;  // as the object lists them
        // Set where the text writes a key more than once; those cases are read by parse alone and
        // not compared through Qt.
        bool repeats = false;
    };
    // The member values show which occurrence of a repeated key was kept. The key of é and eleven
    // letters is twelve units but thirteen bytes in UTF-8, so a length counted in bytes would fall
    // on the other side of the limit. Its literals are split after \xa9 because the letters b to f
    // that follow are hex digits and would be taken into the escape.
    const std::vector<Case> cases{
        {"empty", "{}", {}},
        {"in order", R"({"a":1,"b":2,"c":3})", {{"a", 1}, {"b", 2}, {"c", 3}}},
        {"in reverse order", R"({"c":3,"b":2,"a":1})", {{"a", 1}, {"b", 2}, {"c", 3}}},
        {"in order, a key repeated", R"({"a":1,"a":2,"b":3})", {{"a", 2}, {"b", 3}}, true},
        {"in reverse order, a key repeated", R"({"b":1,"b":3,"a":2})", {{"a", 2}, {"b", 3}}, true},
        {"beyond the basic plane", "{\"" + wide.toUtf8() + R"(":1,"\uFF5E":2})",
         {{QString(QChar(0xFF5E)), 2}, {wide, 1}}},
        {"a key repeated", R"({"b":1,"a":2,"b":3})", {{"a", 2}, {"b", 3}}, true},
        {"a key repeated three times", R"({"k":1,"k":2,"k":3})", {{"k", 3}}, true},
        {"keys alike in their first units, out of order",
         R"({"common-prefix-c":3,"common-prefix-a":1,"\uFF5E":5,"common-prefix-b":2,"common-prefix-a":4})",
         {{"common-prefix-a", 4}, {"common-prefix-b", 2}, {"common-prefix-c", 3}, {QString(QChar(0xFF5E)), 5}}, true},
        {"beyond the basic plane, out of order", "{\"b\":2,\"" + wide.toUtf8() + R"(":1,"\uFF5E":3,"a":0})",
         {{"a", 0}, {"b", 2}, {QString(QChar(0xFF5E)), 3}, {wide, 1}}},
        // A key of up to twelve units stands in the key itself, a longer one apart.
        {"an empty key", R"({"b":2,"":1,"a":0})", {{"", 1}, {"a", 0}, {"b", 2}}},
        {"keys of eleven, twelve and thirteen units, out of order",
         R"({"abcdefghijkl":1,"abcdefghijklm":2,"abcdefghijk":0})",
         {{"abcdefghijk", 0}, {"abcdefghijkl", 1}, {"abcdefghijklm", 2}}},
        {"keys of twelve and thirteen units escaped and raw, out of order",
         "{\"\\u00e9bcdefghijkl\":1,\"\xc3\xa9" "bcdefghijklm\":2,\"a\":0}",
         {{"a", 0}, {QString::fromUtf8("\xc3\xa9" "bcdefghijkl"), 1}, {QString::fromUtf8("\xc3\xa9" "bcdefghijklm"), 2}}},
        {"a long key repeated beside short ones", R"({"a-key-of-many-units":1,"b":2,"a-key-of-many-units":3,"a":0})",
         {{"a", 0}, {"a-key-of-many-units", 3}, {"b", 2}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<JSONValue> read{parse(c.text.constData())};
        // The same text read by Qt and converted has to give the same listing, so fromQt must put
        // members in scalar order whatever order Qt hands them over in.
        if (!c.repeats)
            read.push_back(JSONValue::fromQt(QJsonDocument::fromJson(c.text).object()));
        for (const JSONValue& value : read) {
            ASSERT_TRUE(value.object());
            std::vector<std::pair<QString, double>> listed;
            // A member that is not a number is listed as -1, a value no case expects, so it shows
            // up as a mismatch.
            for (const auto& [key, member] : *value.object())
                listed.emplace_back(key, member.number() ? *member.number() : -1);
            EXPECT_EQ(listed, c.members);
            // Listing and lookup are checked apart, since a key might be listed in its right place
            // and still be missed by a search.
            for (const auto& [key, number] : c.members) {
                const JSONValue* found = value.member(key);
                ASSERT_TRUE(found && found->number()) << key.toStdString();
                EXPECT_EQ(*found->number(), number);
            }
            // A missing key gives a null pointer and not a null value, so callers can tell absent
            // from null. This holds for the empty object too.
            EXPECT_EQ(value.member(QStringLiteral("absent")), nullptr);
        }
    }
}

// Keys short enough to stand in the key and longer ones, built up in an order that shifts every
// member, copied and changed: each key keeps its text.
TEST(JSONValueTest, AnObjectBuiltKeepsEachKeyWhateverItsLength)
{
    // The lengths in UTF-16 units are 0, 1, 12, 13, well over 12, 12 and 13. The last key is only
    // seven characters, but six of them take two units each. Each key's index is also its value in
    // the object.
    const QString keys[] = {"", "k", "twelve-units", "thirteen-unit", "a key of far more than twelve units",
                            QString(12, QChar(0xFF5E)), QString::fromUcs4(U"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600x")};
    JSONValue::Object built;
    // Counting down puts every key after the first in front of at least one already held, so
    // members have to move on each insertion.
    for (int i = int(std::size(keys)); i-- > 0;)
        EXPECT_TRUE(built.try_emplace(keys[i], JSONValue(i)).second) << keys[i].toStdString();
    // Adding under a key already held reports false and leaves the old value. The loop over the
    // copy confirms it by finding 2 there and not 99.
    EXPECT_FALSE(built.emplace(keys[2], JSONValue(99)).second);
    std::vector<QString> listed;
    for (const auto& [key, member] : built)
        listed.emplace_back(key);
    std::vector<QString> sorted(std::begin(keys), std::end(keys));
    // The expected order is sorted independently with the same comparison, so the test does not
    // rely on the object to define it.
    std::sort(sorted.begin(), sorted.end(), ScalarValueLess{});
    EXPECT_EQ(listed, sorted);

    JSONValue::Object copy = built;
    EXPECT_EQ(copy, built);
    for (int i = 0; i < int(std::size(keys)); ++i) {
        SCOPED_TRACE(keys[i].toStdString());
        ASSERT_NE(copy.find(keys[i]), copy.end());
        EXPECT_EQ(copy.at(keys[i]), JSONValue(i));
        EXPECT_EQ(copy.find(keys[i])->first, keys[i]);
    }
    // Members shift over one another, short keys over long ones and back.
    EXPECT_EQ(copy.erase(keys[0]), 1u);
    EXPECT_EQ(copy.erase(keys[4]), 1u);
    EXPECT_EQ(copy.erase(keys[4]), 0u);
    // keys[3] is still held, so this replaces its value and leaves the size alone.
    copy.insert_or_assign(keys[3], JSONValue(-3));
    // A temporary is built from the object and then assigned back to it, so the members left after
    // the erasures must survive another full copy.
    copy = JSONValue::Object(copy);
    // Seven keys less the two erased leaves five; the second erase of keys[4] and the assignment
    // changed nothing in the count.
    EXPECT_EQ(copy.size(), std::size(keys) - 2);
    EXPECT_EQ(copy.find(keys[0]), copy.end());
    EXPECT_EQ(copy.at(keys[3]), JSONValue(-3));
    EXPECT_EQ(copy.at(keys[6]), JSONValue(6));
    EXPECT_NE(copy, built);
    EXPECT_EQ(built.at(keys[4]), JSONValue(4));  // the copy's changes are its own
}

// A key made of no text at all, as a null QString is, is the empty key however it is given.
TEST(JSONValueTest, AKeyOfNoTextIsTheEmptyKey)
{
    const QString none;
    ASSERT_TRUE(none.isNull());
    // Null strings, null views and a string that is empty but not null must all give equal keys.
    // Otherwise an object could hold two members that both read as the empty key.
    const JSONKey keys[] = {JSONKey(none), JSONKey(QString()), JSONKey(QStringView()), JSONKey(QStringView(none)),
                            JSONKey(QString(""))};
    for (const JSONKey& key : keys) {
        EXPECT_TRUE(key.isEmpty());
        EXPECT_EQ(key, QStringLiteral(""));
        EXPECT_EQ(key, keys[0]);
    }
    JSONValue::Object object;
    EXPECT_TRUE(object.try_emplace(none, JSONValue(1)).second);
    // The member added under a null string already occupies the empty key, so this is refused and
    // the value stays 1.
    EXPECT_FALSE(object.try_emplace(QStringLiteral(""), JSONValue(2)).second);
    EXPECT_EQ(object.at(QStringLiteral("")), JSONValue(1));
    EXPECT_EQ(object.erase(none), 1u);
    EXPECT_TRUE(object.empty());
}

// A read object keeps its members where the text had them, beside their places in key order:
// copied and changed, it still lists and finds each key in order, and equals the object of the
// same members built in key order.
TEST(JSONValueTest, AnObjectReadInAnyOrderThenChangedKeepsItsKeysInOrder)
{
    struct Case {
        const char* name;
        std::vector<std::pair<QString, int>> written;
    };
    // n % 300 makes k0 to k99 appear twice, with values 300 apart, and leaves 300 distinct keys.
    // After the shuffle either value may be written last, and that one is the one to be kept.
    std::vector<std::pair<QString, int>> many;
    for (int n = 0; n < 400; ++n)
        many.emplace_back("k" + QString::number(n % 300), n);
    std::shuffle(many.begin(), many.end(), std::mt19937(132));
    const std::vector<Case> cases{
        {"no member", {}},
        {"one member", {{"d", 2}}},
        {"two members out of order", {{"d", 2}, {"b", 1}}},
        {"in order", {{"b", 1}, {"d", 2}, {"f", 3}}},
        {"in reverse order", {{"f", 3}, {"d", 2}, {"b", 1}}},
        {"out of order", {{"d", 2}, {"f", 3}, {"b", 1}}},
        {"out of order, a key repeated", {{"f", 0}, {"d", 2}, {"f", 3}, {"b", 1}}},
        {"in order once the repeated key is gone", {{"d", 0}, {"b", 1}, {"d", 2}, {"f", 3}}},
        {"a long key out of order and repeated", {{"f", 3}, {"a-key-of-many-units", 1}, {"b", 1}, {"a-key-of-many-units", 2}}},
        {"large, out of order, keys repeated", many},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray text = "{";
        std::map<QString, double, ScalarValueLess> expected;
        for (const auto& [key, value] : c.written) {
            // The size is 1 only while the text is just the opening brace, so every member but the
            // first gets a comma before it.
            text += (text.size() > 1 ? ",\"" : "\"") + key.toUtf8() + "\":" + QByteArray::number(value);
            // Assigning overwrites, which gives the map the same rule as the reader: the last
            // value written for a key remains.
            expected[key] = value;
        }
        text += "}";
        const JSONValue read = parse(text.constData());
        ASSERT_TRUE(read.object());
        // Taken before the map is changed below, so the object first read can be checked against
        // it at the end.
        const std::vector<std::pair<QString, double>> asRead(expected.begin(), expected.end());
        const auto listed = [](const JSONValue::Object& object) {
            std::vector<std::pair<QString, double>> members;
            for (const auto& [key, member] : object)
                members.emplace_back(key, member.number() ? *member.number() : -1);
            return members;
        };

        // All changes go to a copy, and read must still list its first members afterwards.
        JSONValue::Object changed = *read.object();
        // Keys that go first, among the others and last; one erased; one assigned over.
        for (const QString& key : {QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("z")}) {
            EXPECT_TRUE(changed.try_emplace(key, JSONValue(-1)).second) << key.toStdString();
            expected[key] = -1;
        }
        EXPECT_FALSE(changed.emplace(expected.begin()->first, JSONValue(99)).second);
        // The three keys just added guarantee at least three entries, so the middle one and the
        // second from the end both exist. With no members read, a, c and z are held: index 3 / 2 =
        // 1 erases c, a is then assigned -2, and b is added below. The key is held by value
        // because the map entry it came from is erased while the key is still needed.
        const QString erased = std::next(expected.begin(), qsizetype(expected.size()) / 2)->first;
        EXPECT_EQ(changed.erase(erased), 1u);
        EXPECT_EQ(changed.erase(erased), 0u);
        expected.erase(erased);
        const QString assigned = std::prev(expected.end(), 2)->first;
        EXPECT_FALSE(changed.insert_or_assign(assigned, JSONValue(-2)).second);
        expected[assigned] = -2;
        // This adds b where it is missing and overwrites it where it was read, so the cases cover
        // both uses of the index operator.
        changed[QStringLiteral("b")] = JSONValue(-3);
        expected["b"] = -3;

        const std::vector<std::pair<QString, double>> wanted(expected.begin(), expected.end());
        EXPECT_EQ(listed(changed), wanted);
        // The same members are added in key order to a fresh object. Comparing the two in both
        // directions shows that equality depends on the members and not on how either object came
        // to hold them.
        JSONValue::Object built;
        for (const auto& [key, value] : expected) {
            const auto found = changed.find(key);
            ASSERT_NE(found, changed.end()) << key.toStdString();
            EXPECT_EQ(found->first, key);
            EXPECT_EQ(found->second, JSONValue(value));
            built.try_emplace(key, JSONValue(value));
        }
        EXPECT_EQ(changed.find(erased), changed.end());
        EXPECT_EQ(changed, built);
        EXPECT_EQ(built, changed);
        // z was added and is last in order, so neither the middle erasure nor the later assignment
        // touches it. The changed object therefore differs from the one read in each case.
        EXPECT_NE(JSONValue(changed), read);
        EXPECT_EQ(listed(*read.object()), asRead);  // the copy's changes are its own
    }
}

// An object of one member holds it in itself and one of more holds them apart, beside their places
// where the text had them out of order: whichever way an object is held, a long run of changes to
// it and to its copies agrees with a map step by step, and a copy's changes stay its own.
TEST(JSONValueTest, ObjectsHeldEitherWayAgreeWithAMapThroughChanges)
{
    struct Case {
        const char* name;
        int members;
        enum { ascending, descending, shuffled } order;
    };
    const Case cases[] = {
        {"none", 0, Case::ascending},       {"one", 1, Case::ascending},
        {"two in order", 2, Case::ascending}, {"two in reverse order", 2, Case::descending},
        {"three out of order", 3, Case::shuffled}, {"forty in reverse order", 40, Case::descending},
        {"forty out of order", 40, Case::shuffled},
    };
    // Padding to two digits makes key order follow number order: k02 comes before k10, whereas k2
    // would come after it. The ascending cases rely on this to be written in key order.
    const auto keyOf = [](int n) { return QStringLiteral("k%1").arg(n, 2, 10, QLatin1Char('0')); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> written(static_cast<std::size_t>(c.members));
        std::iota(written.begin(), written.end(), 0);
        if (c.order == Case::descending)
            std::reverse(written.begin(), written.end());
        // One generator drives both the shuffle and the changes below. It is created anew for each
        // case, so a case does not depend on those before it.
        std::mt19937 random(132);
        if (c.order == Case::shuffled)
            std::shuffle(written.begin(), written.end(), random);
        QByteArray text = "{";
        std::map<QString, double, ScalarValueLess> expected;
        for (const int n : written) {
            text += (text.size() > 1 ? ",\"" : "\"") + keyOf(n).toUtf8() + "\":" + QByteArray::number(n);
            expected[keyOf(n)] = n;
        }
        text += "}";
        const JSONValue read = parse(text.constData());
        ASSERT_TRUE(read.object());
        const std::map<QString, double, ScalarValueLess> asRead = expected;
        // Collecting into a map would hide a wrong order by sorting it, so the keys are also
        // gathered in a vector and their order checked there.
        const auto listed = [](const JSONValue::Object& object) {
            std::map<QString, double, ScalarValueLess> members;
            std::vector<QString> keys;
            for (const auto& [key, member] : object) {
                members.emplace(key, member.number() ? *member.number() : -1);
                keys.push_back(key);
            }
            EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end(), ScalarValueLess{}));
            EXPECT_EQ(keys.size(), object.size());
            return members;
        };
        JSONValue::Object changed = *read.object();
        for (int step = 0; step < 300; ++step) {
            // Keys run from k00 to k59 while at most forty are read, so the steps meet both held
            // and absent keys in each case.
            const QString key = keyOf(int(random() % 60));
            // Two of the four outcomes try to add, one erases, and the last assigns through a
            // copy.
            switch (random() % 4) {
            case 0:
            case 1: {
                const bool added = changed.try_emplace(key, JSONValue(step)).second;
                // Both calls leave a held key's value as it is, so they must agree on whether
                // anything was added.
                EXPECT_EQ(added, expected.emplace(key, step).second) << step;
                break;
            }
            case 2:
                EXPECT_EQ(changed.erase(key), expected.erase(key)) << step;
                break;
            default: {
                // Changes go on in a copy, moved back in: the one before stays as it was.
                JSONValue::Object copy = changed;
                // Assigned values are negative, starting at -1 for step 0, while added ones are
                // the step itself. A value left over from the wrong kind of change is thus
                // visible.
                copy.insert_or_assign(key, JSONValue(-step - 1));
                // The map has not been updated yet, so this checks that the object copied from is
                // untouched by the change to its copy.
                EXPECT_EQ(listed(changed), expected) << step;
                changed = std::move(copy);
                expected[key] = -step - 1;
            }
            }
            // An assertion, so the run ends at the first step that differs and names it, instead
            // of repeating the same difference in later steps.
            ASSERT_EQ(listed(changed), expected) << "after step " << step;
            const auto found = changed.find(key);
            EXPECT_EQ(found != changed.end(), expected.count(key) == 1) << step;
        }
        EXPECT_EQ(listed(*read.object()), asRead);
    }
}

// Objects large enough that their keys are put in order by their bytes: each key once, in scalar
// order, the last of a repeated key kept, whatever the text's order.
TEST(JSONValueTest, ALargeObjectReadListsEachKeyOnceInScalarOrder)
{
    for (const test::LargeObjectKeys& keys : test::largeObjectKeys()) {
        SCOPED_TRACE(keys.name);
        const test::LargeObject object = test::largeObjectOf(keys);
        std::map<QString, double, ScalarValueLess> expected;
        // A later entry for a key overwrites the earlier one, so the members have to be listed in
        // the order the text writes them for this to match the reader.
        for (const auto& [key, value] : object.members)
            expected[key] = value;
        const JSONValue value = parse(object.text.constData());
        ASSERT_TRUE(value.object());
        std::vector<std::pair<QString, double>> listed;
        for (const auto& [key, member] : *value.object())
            listed.emplace_back(key, member.number() ? *member.number() : -1);
        const std::vector<std::pair<QString, double>> wanted(expected.begin(), expected.end());
        EXPECT_EQ(listed, wanted);
    }
}

// Every character of a string and key, a U+FEFF wherever it stands, and the sign of a zero written
// with a fraction or an exponent, as the reader reads them.
TEST(JSONValueTest, KeepsEveryCharacterAndTheSignOfEveryZero)
{
    for (const test::StringWritten& c : test::stringsWithAByteOrderMark()) {
        SCOPED_TRACE(c.name);
        const QByteArray quoted = '"' + c.written + '"';
        // The same quoted text serves as key and as value, so one reading checks both paths, and a
        // plain "hello" member follows it.
        const JSONValue value = parse(("{" + quoted + ":" + quoted + R"(,"hello":2})").constData());
        ASSERT_TRUE(value.object());
        // When the string reads as exactly hello, its key repeats in the next member. The last is
        // kept, leaving one member with the number 2, which is why the string comparison below is
        // skipped for it.
        EXPECT_EQ(value.object()->size(), c.read == "hello" ? 1u : 2u);
        const JSONValue* member = value.member(c.read);
        ASSERT_TRUE(member);
        if (c.read != "hello")
            EXPECT_EQ(member->string() ? *member->string() : QString(), c.read);
    }
    for (const test::ZeroWritten& c : test::everyZero()) {
        SCOPED_TRACE(c.written);
        const JSONValue value = parse((QByteArray("[") + c.written + "]").constData());
        // Each part is tested only if the one before it held, so front() is not called on an empty
        // array.
        ASSERT_TRUE(value.array() && value.array()->size() == 1 && value.array()->front().number());
        const double number = *value.array()->front().number();
        EXPECT_EQ(number, 0.0);
        // The line above accepts either zero, so the sign needs this separate check.
        EXPECT_EQ(std::signbit(number), c.negative);
    }
}

TEST(RedactedValueTest, DecodesStrictlyAsARecordField)
{
    struct Case {
        const char* text;
        const char* error;  // null when it decodes
    };
    // An error reads as the path of the field, a colon and the message. A field of the wrong type
    // is reported under its own name, down to kinds[0] for an element. Values of the right type
    // that make no valid label, such as an empty list, a false flag or a negative length, are all
    // reported under redacted.
    const Case cases[] = {
        {R"({"redacted":true,"kinds":["token","key"],"length":40})", nullptr},
        {R"({"redacted":true,"kinds":["other"],"length":0})", nullptr},
        {R"({"redacted":true,"kinds":[],"length":1})", "redacted: Invalid redaction label"},
        {R"({"redacted":false,"kinds":["token"],"length":1})", "redacted: Invalid redaction label"},
        {R"({"redacted":true,"kinds":["token"],"length":-1})", "redacted: Invalid redaction label"},
        {R"({"redacted":true,"kinds":["token"],"length":2.5})",
         "length: expected a whole number within the 64-bit range"},
        {R"({"redacted":"true","kinds":["token"],"length":1})", "redacted: expected true or false"},
        {R"({"redacted":true,"kinds":[1],"length":1})", "kinds[0]: expected a string"},
        {R"({"redacted":true,"length":1})", "kinds: is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = decodeJson<RedactedValue>(c.text);
        if (c.error)
            EXPECT_EQ(decoded ? QString() : decoded.error().message(), QString::fromUtf8(c.error));
        else
            EXPECT_TRUE(decoded) << decoded.error().message().toStdString();
    }
}

TEST(RedactedValueTest, LabelNamesKindsAndLength)
{
    EXPECT_EQ(marker({RedactedKind::token, RedactedKind::key}, 40).label(),
              QString::fromUtf8("Redacted token, key \u00B7 length 40"));
    const auto decoded = decodeJson<RedactedValue>(R"({"redacted":true,"kinds":["bearer","pin"],"length":3})");
    EXPECT_EQ(decoded->label(), QString::fromUtf8("Redacted bearer, unknown \u00B7 length 3"));
    // The word pin was not kept: once decoded as unknown it is written back as "unknown". The
    // members come out in key order, so kinds precedes length and redacted whatever the order
    // read.
    EXPECT_EQ(jsonText(encode(*decoded).value()), R"({"kinds":["bearer","unknown"],"length":3,"redacted":true})");
}

} // namespace
} // namespace pelorin
