#include "client/core/JsonNumber.h"
#include "client/core/JsonReader.h"
#include "client/core/QtJsonContainer.h"

#include <gtest/gtest.h>

#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <private/qjson_p.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace pelorin {
namespace {

// The value Qt builds through its public API from what the reader reads: each member inserted,
// each element appended. The values parseJson gives must be these, number for number.
QJsonValue publicBuild(JsonReader& in)
{
    switch (in.peek()) {
    case JsonReader::Kind::object: {
        QJsonObject object;
        in.enterObject();
        QString key;
        while (in.nextMember(key))
            object.insert(key, publicBuild(in));
        return object;
    }
    case JsonReader::Kind::array: {
        QJsonArray array;
        in.enterArray();
        while (in.nextElement())
            array.append(publicBuild(in));
        return array;
    }
    case JsonReader::Kind::string:
        return in.readString();
    case JsonReader::Kind::number: {
        const JsonReader::Number number = in.readNumber();
        return number.isInteger ? QJsonValue(number.integer) : QJsonValue(number.real);
    }
    case JsonReader::Kind::boolean:
        return in.readBool();
    case JsonReader::Kind::null:
        in.readNull();
        return QJsonValue(QJsonValue::Null);
    }
    return {};
}

QJsonValue publicBuild(const QByteArray& text)
{
    JsonReader in(text);
    QJsonValue value = publicBuild(in);
    in.finish();
    return value;
}

QByteArray textOf(const QJsonValue& value, QJsonDocument::JsonFormat format = QJsonDocument::Indented)
{
    return value.isObject() ? QJsonDocument(value.toObject()).toJson(format)
                            : QJsonDocument(value.toArray()).toJson(format);
}

const QCborContainerPrivate* containerOf(const QJsonValue& value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        return object.isEmpty() ? nullptr : QJsonPrivate::Value::container(object.begin().value());
    }
    const QJsonArray array = value.toArray();
    return array.isEmpty() ? nullptr : QJsonPrivate::Value::container(QJsonValueConstRef(*array.begin()));
}

// The container's elements as Qt's public API makes them: each kind with the same flags (ASCII text
// as bytes flagged so, other text as UTF-16), the same bytes, the same numbers. Qt's parser keeps
// text otherwise (raw UTF-8 as UTF-8, escaped text as UTF-16), which its lookups read alike.
void expectSameElements(const QJsonValue& read, const QJsonValue& expected, const QString& where)
{
    const QCborContainerPrivate* a = containerOf(read);
    const QCborContainerPrivate* b = containerOf(expected);
    ASSERT_EQ(a == nullptr, b == nullptr) << where.toStdString();
    if (!a)
        return;
    ASSERT_EQ(a->elements.size(), b->elements.size()) << where.toStdString();
    for (qsizetype i = 0; i < a->elements.size(); ++i) {
        const QtCbor::Element& x = a->elements.at(i);
        const QtCbor::Element& y = b->elements.at(i);
        ASSERT_EQ(x.type, y.type) << where.toStdString() << " element " << i;
        ASSERT_EQ(x.flags, y.flags) << where.toStdString() << " element " << i;
        if (x.flags & QtCbor::Element::HasByteData) {
            EXPECT_EQ(a->byteData(x)->asByteArrayView(), b->byteData(y)->asByteArrayView()) << where.toStdString();
        } else if (!(x.flags & QtCbor::Element::IsContainer)) {
            EXPECT_EQ(x.value, y.value) << where.toStdString() << " element " << i;
        }
    }
}

// Kind for kind, number for number (an integer is not a double of the same value, and a double
// keeps its sign), key for key in the order each object lists them.
void expectSameShape(const QJsonValue& read, const QJsonValue& expected, bool elements, const QString& where)
{
    ASSERT_EQ(read.type(), expected.type()) << where.toStdString();
    if (read.isDouble()) {
        const QCborValue a = QCborValue::fromJsonValue(read);
        const QCborValue b = QCborValue::fromJsonValue(expected);
        ASSERT_EQ(a.type(), b.type()) << where.toStdString();
        if (a.isInteger()) {
            EXPECT_EQ(a.toInteger(), b.toInteger()) << where.toStdString();
        } else {
            const double x = a.toDouble();
            const double y = b.toDouble();
            EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << where.toStdString() << ": " << x << " vs " << y;
        }
    } else if (read.isString()) {
        EXPECT_EQ(read.toString(), expected.toString()) << where.toStdString();
    } else if (read.isArray()) {
        if (elements)
            expectSameElements(read, expected, where);
        const QJsonArray a = read.toArray();
        const QJsonArray b = expected.toArray();
        ASSERT_EQ(a.size(), b.size()) << where.toStdString();
        for (qsizetype i = 0; i < a.size(); ++i)
            expectSameShape(a[i], b[i], elements, where + '[' + QString::number(i) + ']');
    } else if (read.isObject()) {
        if (elements)
            expectSameElements(read, expected, where);
        const QJsonObject a = read.toObject();
        const QJsonObject b = expected.toObject();
        ASSERT_EQ(a.keys(), b.keys()) << where.toStdString();
        auto i = a.begin();
        auto j = b.begin();
        for (; i != a.end(); ++i, ++j)
            expectSameShape(i.value(), j.value(), elements, where + '.' + i.key());
    }
}

// Every key found by each of Qt's lookups, as in Qt's own object; and keys near them not found.
void expectSameLookups(const QJsonObject& read, const QJsonObject& expected)
{
    for (auto member = expected.begin(); member != expected.end(); ++member) {
        const QString key = member.key();
        ASSERT_TRUE(read.contains(key)) << key.toStdString();
        EXPECT_EQ(read.value(key), member.value()) << key.toStdString();
        EXPECT_EQ(read[key], member.value()) << key.toStdString();
        const auto found = read.find(key);
        ASSERT_NE(found, read.end()) << key.toStdString();
        EXPECT_EQ(found.key(), key);
        EXPECT_EQ(read.constFind(key).value(), member.value()) << key.toStdString();
        if (key.size() > 0 && key.front().unicode() < 0x80 && key.size() == key.toLatin1().size()) {
            const QByteArray latin = key.toLatin1();
            EXPECT_TRUE(read.contains(QLatin1StringView(latin))) << key.toStdString();
            EXPECT_EQ(read.value(QLatin1StringView(latin)), member.value()) << key.toStdString();
        }
        for (const QString& near : {key + QChar(u'x'), key.left(key.size() - 1), key + QChar(0xFFFF)})
            EXPECT_EQ(read.contains(near), expected.contains(near)) << near.toStdString();
        if (member.value().isObject())
            expectSameLookups(read.value(key).toObject(), member.value().toObject());
    }
}

// The same change made to a copy of each: both still alike, and the copies' sources unchanged.
void expectSameAfterChanges(const QJsonObject& read, const QJsonObject& expected)
{
    const QByteArray readBefore = QJsonDocument(read).toJson();
    QJsonObject a = read;
    QJsonObject b = expected;
    const QStringList keys = b.keys();
    const QString changes[] = {QString(), QStringLiteral("m"), QString::fromUtf8("\xF4\x8F\xBF\xBF"),
                               QStringLiteral("\x7F"), QString::fromUtf8("\xC3\xA9")};
    for (const QString& key : changes) {
        a.insert(key, QStringLiteral("new"));
        b.insert(key, QStringLiteral("new"));
    }
    if (!keys.isEmpty()) {
        a.remove(keys[keys.size() / 2]);
        b.remove(keys[keys.size() / 2]);
        EXPECT_EQ(a.take(keys.front()), b.take(keys.front()));
        a.insert(keys.back(), QJsonArray{1, QStringLiteral("two")});
        b.insert(keys.back(), QJsonArray{1, QStringLiteral("two")});
    }
    EXPECT_EQ(a, b);
    EXPECT_EQ(QJsonDocument(a).toJson(), QJsonDocument(b).toJson());
    expectSameLookups(a, b);
    EXPECT_EQ(QJsonDocument(read).toJson(), readBefore);
    // A change inside a nested value reaches only the copy.
    for (const QString& key : keys) {
        if (!read.value(key).isObject())
            continue;
        QJsonObject copy = read;
        QJsonObject inner = copy.value(key).toObject();
        inner.insert(QStringLiteral("added"), true);
        copy.insert(key, inner);
        EXPECT_NE(copy, read);
        EXPECT_EQ(QJsonDocument(read).toJson(), readBefore);
        break;
    }
}

QByteArray shuffledKeys(int count, bool withRepeats, bool someNonAscii = true)
{
    std::vector<int> order(count);
    for (int i = 0; i < count; ++i)
        order[i] = i;
    std::mt19937 random(132);
    std::shuffle(order.begin(), order.end(), random);
    QByteArray text = "{";
    for (int i = 0; i < count; ++i) {
        const int k = order[i];
        if (i)
            text += ',';
        // A key in every tenth is non-ASCII, so that the sort meets both kinds.
        const char* const tail = someNonAscii && k % 10 == 0 ? "\xC3\xA9" : "";
        text += '"' + QByteArray::number(k * 7919 % 1000003) + tail + "\":";
        text += QByteArray::number(k);
        if (withRepeats && k % 97 == 0)
            text += ",\"" + QByteArray::number(k * 7919 % 1000003) + tail + "\":\"again\"";
    }
    return text + "}";
}

QByteArray manyNumbers(int count)
{
    QByteArray text = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            text += ',';
        switch (i % 4) {
        case 0: text += QByteArray::number(i); break;
        case 1: text += QByteArray::number(-i) + ".25"; break;
        case 2: text += QByteArray::number(i) + "e-3"; break;
        default: text += "[" + QByteArray::number(i) + ".0]"; break;
        }
    }
    return text + "]";
}

// Strings longer than the reader scans before it copies, plain and otherwise, as values, keys and
// elements, with values after them in the same container.
QByteArray longStrings()
{
    const QByteArray run(100 * 1024, 'x');
    QByteArray text = "{\"plain\":\"" + run + "\",";
    text += "\"" + QByteArray(80 * 1024, 'k') + "\":1,";
    text += "\"escaped after\":\"" + run + "\\n" + run + "\",";
    text += "\"non-ASCII after\":\"" + run + "\xC3\xA9\",";
    text += "\"past the cache\":[\"" + QByteArray(3 * 1024 * 1024, 'y') + "\",2,\"" + run + "\"],";
    text += "\"a\":\"short\"}";
    return text;
}

// How a row is held to Qt's own parse of its text, beside Qt's public build, which every row is
// held to whole.
enum class QtParse {
    whole,
    // Qt's parser puts keys in the order of their code points, where its own lookups and inserts
    // go by UTF-16 units (U+10000 before U+FFFF): the object has to be in the second order for Qt
    // to find its keys, so only the lookups are held to the parse.
    lookups,
    // Qt's parser reads these otherwise, where the reader keeps what was written: a whole number
    // written as a double exactly, a leading U+FEFF byte order mark of a string, a lone surrogate,
    // a double at the 64-bit bound.
    apart,
};

struct Case {
    const char* name;
    QByteArray text;
    QtParse qt = QtParse::whole;
};

// parseJson's values are Qt's, built in Qt's own container: the same as Qt's parse of the same
// text and as Qt's public API would build them, by ==, by their text, by every lookup, and after
// changes to them.
TEST(QtJsonContainerTest, ParsedValuesAreQtsOwn)
{
    const Case cases[] = {
        {"empty object", "{}"},
        {"empty array", "[]"},
        {"empty ones inside", R"([{}, [], {"a":{}, "b":[]}, [[]]])"},
        {"nested several deep", R"({"z":[{"y":{"x":null,"w":[true,false]}}],"a":{"b":[1,{"c":[[],{"d":"e","a":{"q":[[[{"r":1}]]]}}]}]}})"},
        {"objects of one key nested deep", R"({"k":{"k":{"k":{"k":1}}},"j":{"k":2},"l":[{"k":3},{"k":{"k":4}}]})"},
        {"objects alike side by side", R"({"a":{"id":1,"n":"x"},"b":{"id":1,"n":"x"},"c":[{"id":2},{"id":3},{"id":2,"n":"x"}]})"},
        {"keys in order", R"({"a":1,"b":2,"c":3})"},
        {"keys in reverse order", R"({"c":1,"b":2,"a":3})"},
        {"keys in no order", R"({"b":1,"c":2,"a":3,"ab":4,"":5,"B":6})"},
        {"non-ASCII keys", "{\"\xC3\xA9\":1,\"a\":2,\"\xC3\xB6\":3,\"\xE2\x82\xAC\":4,\"z\":5}"},
        {"U+FFFF before U+10000 as written", "{\"\xEF\xBF\xBF\":1,\"\xF0\x90\x80\x80\":2}", QtParse::lookups},
        {"U+10000 before U+FFFF as written", "{\"\xF0\x90\x80\x80\":1,\"\xEF\xBF\xBF\":2}", QtParse::lookups},
        {"U+FFFF and U+10000 escaped, beside ASCII", R"({"\uffff":1,"a":3,"\ud800\udc00":2,"\u007f":4})", QtParse::lookups},
        {"empty key", R"({"":1})"},
        {"empty key repeated", R"({"":1,"a":2,"":3})"},
        {"repeated key, later after", R"({"a":1,"b":2,"a":3})"},
        {"repeated key, later before", R"({"b":1,"a":2,"b":3})"},
        {"repeated key thrice", R"({"k":"s","k":"t","j":0,"k":"u"})"},
        {"repeated key over an object", R"({"b":{"x":[1,{"y":"z"}]},"a":2,"b":3})"},
        {"repeated key over an array of strings", R"({"b":["long string one","two"],"a":2,"b":[]})"},
        {"repeated non-ASCII key", "{\"\xC3\xA9\":\"\xC3\xA9\xC3\xA9\",\"a\":1,\"\xC3\xA9\":2}"},
        {"repeated keys in reverse order", R"({"c":1,"b":2,"b":3,"a":4})"},
        {"escaped keys", R"({"a\nb":1,"a\u0041":2,"\u00e9":3,"a\"":4,"aA":5})"},
        {"strings with escapes", R"({"v":"a\"b\\c\/\b\f\n\r\t\u0001","w":"\u00e9\u20ac\ud83d\ude00","x":"plain"})"},
        {"byte order marks in strings",
         "{\"t\":\"\\ufeffhello\",\"u\":\"\xEF\xBB\xBFhello\",\"v\":\"x\xEF\xBB\xBF\",\"w\":[\"\xEF\xBB\xBF\",\"\\ufeff\"]}",
         QtParse::apart},
        {"byte order marks escaped or inside", "{\"t\":\"\\ufeffhello\",\"v\":\"x\xEF\xBB\xBF\",\"w\":[\"\\ufeff\"]}"},
        {"byte order mark in a key", "{\"\xEF\xBB\xBFrole\":1,\"role\":2}", QtParse::apart},
        {"a lone surrogate escape", R"({"s":"\ud800","t":["\udc00x"]})", QtParse::apart},
        {"integers at 2^53", "[9007199254740991,9007199254740992,9007199254740993,-9007199254740993]"},
        {"integers at the 64-bit bounds", "[9223372036854775807,-9223372036854775808,9223372036854775808,18446744073709551615]"},
        {"below the 64-bit bound", "[-9223372036854775809]", QtParse::apart},
        {"doubles", "[1.5,-2.5e-300,1e300,4.9e-324,1e19,-1e19,0.1]"},
        {"whole numbers written as doubles", "[2.0,1.2e1,9007199254740993.0,9.223372036854775807e18,-9.223372036854775808e18]",
         QtParse::apart},
        {"negative zeros", R"({"a":-0.0,"b":-0e0,"c":-0E+0,"d":-0,"e":0.0,"f":[-0.0,-0]})"},
        {"every kind", R"({"s":"x","n":null,"t":true,"f":false,"i":-3,"d":0.5,"o":{"k":[]},"a":[{}]})"},
        {"200k keys shuffled", shuffledKeys(200000, false)},
        {"20k keys shuffled with repeats", shuffledKeys(20000, true)},
        // All ASCII, so that every bit in which their first bytes differ is sorted by.
        {"20k ASCII keys shuffled with repeats", shuffledKeys(20000, true, false)},
        {"big array of numbers", manyNumbers(100000)},
        {"long strings", longStrings()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseJson(c.text);
        ASSERT_TRUE(parsed) << c.name;
        const QJsonValue read = *parsed;
        std::vector<QJsonValue> expected{publicBuild(c.text)};
        if (c.qt != QtParse::apart) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(c.text, &error);
            ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
            const QJsonValue qt = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
            if (c.qt == QtParse::lookups) {
                ASSERT_TRUE(read.isObject());
                EXPECT_EQ(read.toObject().size(), qt.toObject().size());
                expectSameLookups(read.toObject(), qt.toObject());
            }
            if (c.qt == QtParse::whole)
                expected.push_back(qt);
        }
        for (const QJsonValue& want : expected) {
            expectSameShape(read, want, &want == &expected.front(), QString());
            EXPECT_EQ(read, want);
            EXPECT_EQ(textOf(read), textOf(want));
            EXPECT_EQ(textOf(read, QJsonDocument::Compact), textOf(want, QJsonDocument::Compact));
            if (read.isObject()) {
                expectSameLookups(read.toObject(), want.toObject());
                expectSameAfterChanges(read.toObject(), want.toObject());
            }
        }
    }
}

// A builder left before it is taken, or whose values are dropped as repeats, frees all it made:
// the sanitizer build finds any reference not released.
TEST(QtJsonContainerTest, ReleasesWhatItHoldsWhenNotTaken)
{
    {
        QtJsonContainer outer(QtJsonContainer::Kind::object);
        QtJsonContainer inner(QtJsonContainer::Kind::array);
        inner.appendText(u"a text long enough to hold apart");
        inner.appendInteger(1);
        outer.appendAscii(QLatin1StringView("k"));
        outer.append(std::move(inner));
        QtJsonContainer moved = std::move(outer);
        moved.appendAscii(QLatin1StringView("j"));
    }
    for (const char* text : {R"({"a":{"x":[1]},"a":{"y":2},"a":3})", R"([{"a":[[{"b":1}]]},"tail")", R"({"a":[1,{"b":x}]})"})
        (void)parseJson(QByteArray(text));
    // A long string that never ends, or turns out to hold what JSON refuses, is refused whole.
    const QByteArray run(100 * 1024, 'x');
    for (const QByteArray& text : {"{\"a\":\"" + run, "[\"" + run + "\\q\"]", "[1,\"" + run + "\x01\"]"})
        EXPECT_FALSE(parseJson(text)) << text.left(8).toStdString();
    QtJsonContainer object(QtJsonContainer::Kind::object);
    object.appendAscii(QLatin1StringView("k"));
    object.appendDouble(-0.0);
    const QJsonValue value = object.take();
    EXPECT_EQ(value, QJsonValue(QJsonObject{{"k", 0}}));
    EXPECT_FALSE(QCborValue::fromJsonValue(value.toObject().value("k")).isDouble());
    EXPECT_EQ(object.take(), QJsonValue(QJsonObject()));
}

} // namespace
} // namespace pelorin
