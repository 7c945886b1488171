// The desk's JSON reader beside the two well-kept libraries Debian ships, simdjson (its On-Demand
// reader) and RapidJSON (its in-place DOM), in one run: each reads the same gateway documents (the
// largest work board, 20,000 inventory items, 16 MiB socket frames) into the same records, through
// the same field tables, since the record codec takes any reader with the desk's reader's members.
// Before the timings, each reader goes through one table of texts that are JSON and texts that are
// not, and the run prints what each takes that is not JSON and what it refuses that is.
//
// The libraries are given their best case: simdjson reads the text where it stands, with the room
// past its end it needs already there; RapidJSON parses a copy in place, the copy counted (it
// writes into the text it reads).

#include "base/LargeBlocks.h"
#include "benchmarks/BenchGoals.h"
#include "benchmarks/GatewayDocuments.h"
#include "client/core/Codec.h"
#include "client/models/InventorySnapshot.h"
#include "client/models/JSONValue.h"
#include "client/models/SocketEvent.h"
#include "client/models/WorkBoard.h"

#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <simdjson.h>

#include <QJsonArray>
#include <QJsonObject>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace pelorin {
namespace {

using Kind = JsonReader::Kind;
using Number = JsonReader::Number;

[[noreturn]] void refuse(const char* reason)
{
    throw JsonReader::SyntaxError{0, reason};
}

// What the record codec asks of a reader beyond plain reading, which these readers of another's
// values leave out: the road that names a failure (table order, marks) is never taken here, since
// every document decodes. Each reader names its keys as bytes; the text form is shared.
template <class Reader>
struct WithoutTableOrder {
    struct TableOrder {
        explicit TableOrder(Reader&) { refuse("no table order"); }
    };
    bool inTableOrder() const { return false; }
    JsonReader::Mark mark() const { return {}; }
    void rewind(JsonReader::Mark) { refuse("no rewinding"); }
    // A key as text, from the reader's own key as bytes.
    bool nextMember(QString& key)
    {
        QByteArrayView bytes;
        if (!static_cast<Reader&>(*this).nextMember(bytes))
            return false;
        key = QString::fromUtf8(bytes);
        return true;
    }
};

// A value as Qt's, for the coders that read those, from any reader.
template <class Reader>
QJsonValue qtValueOf(Reader& in)
{
    switch (in.peek()) {
    case Kind::object: {
        QJsonObject object;
        in.enterObject();
        QString key;
        while (in.nextMember(key))
            object.insert(key, qtValueOf(in));
        return object;
    }
    case Kind::array: {
        QJsonArray array;
        in.enterArray();
        while (in.nextElement())
            array.append(qtValueOf(in));
        return array;
    }
    case Kind::string:
        return in.readString();
    case Kind::number: {
        const Number n = in.readNumber();
        return n.isInteger ? QJsonValue(n.integer) : QJsonValue(n.real);
    }
    case Kind::boolean:
        return in.readBool();
    case Kind::null:
        in.readNull();
        return QJsonValue(QJsonValue::Null);
    }
    return {};
}

// ---- simdjson's On-Demand reader ----------------------------------------------------------------

namespace od = simdjson::ondemand;

template <class T>
T take(simdjson::simdjson_result<T>&& result)
{
    T value;
    if (const auto error = std::move(result).get(value))
        refuse(simdjson::error_message(error));
    return value;
}

class SimdjsonReader : public WithoutTableOrder<SimdjsonReader> {
public:
    using WithoutTableOrder::nextMember;
    // `text` has at least simdjson::SIMDJSON_PADDING bytes of room past its end.
    SimdjsonReader(od::parser& parser, QByteArrayView text, qsizetype capacity)
        : document_(take(parser.iterate(text.data(), size_t(text.size()), size_t(capacity))))
    {
        current_ = take(document_.get_value());
    }

    Kind peek()
    {
        switch (take(current_.type())) {
        case od::json_type::object: return Kind::object;
        case od::json_type::array: return Kind::array;
        case od::json_type::string: return Kind::string;
        case od::json_type::number: return Kind::number;
        case od::json_type::boolean: return Kind::boolean;
        case od::json_type::null: return Kind::null;
        }
        refuse("no value");
    }
    bool nextIsNull() { return peek() == Kind::null; }
    void readNull()
    {
        if (!take(current_.is_null()))
            refuse("not null");
    }
    bool readBool() { return take(current_.get_bool()); }
    Number readNumber()
    {
        od::number number = take(current_.get_number());
        Number out;
        switch (number.get_number_type()) {
        case od::number_type::signed_integer:
            out.isInteger = true;
            out.integer = number.get_int64();
            break;
        case od::number_type::unsigned_integer:
            if (number.get_uint64() <= std::uint64_t(std::numeric_limits<qint64>::max())) {
                out.isInteger = true;
                out.integer = qint64(number.get_uint64());
            } else {
                out.real = double(number.get_uint64());
            }
            break;
        default:
            out.real = number.get_double();
        }
        return out;
    }
    QString readString()
    {
        const std::string_view text = take(current_.get_string());
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    QByteArrayView readStringBytes()
    {
        const std::string_view text = take(current_.get_string());
        return QByteArrayView(text.data(), qsizetype(text.size()));
    }

    void enterObject()
    {
        od::object object = take(current_.get_object());
        Frame frame;
        frame.field = take(object.begin());
        frame.fieldsEnd = take(object.end());
        frames_.push_back(frame);
    }
    bool nextMember(QByteArrayView& key)
    {
        Frame& frame = frames_.back();
        if (frame.started)
            ++frame.field;  // skips whatever of the last value was not read
        frame.started = true;
        if (!(frame.field != frame.fieldsEnd)) {
            frames_.pop_back();
            return false;
        }
        od::field field = take(*frame.field);
        const std::string_view name = take(field.unescaped_key());
        key = QByteArrayView(name.data(), qsizetype(name.size()));
        current_ = field.value();
        return true;
    }
    void enterArray()
    {
        od::array array = take(current_.get_array());
        Frame frame;
        frame.element = take(array.begin());
        frame.elementsEnd = take(array.end());
        frames_.push_back(frame);
    }
    bool nextElement()
    {
        Frame& frame = frames_.back();
        if (frame.started)
            ++frame.element;
        frame.started = true;
        if (!(frame.element != frame.elementsEnd)) {
            frames_.pop_back();
            return false;
        }
        current_ = take(*frame.element);
        return true;
    }
    // What is not read is skipped as the reading moves past it.
    void skipValue() {}
    // As the desk's reader counts: the arrays of the document and of its top object.
    qsizetype countElements()
    {
        return frames_.size() <= JsonReader::countedDepth ? qsizetype(take(current_.count_elements())) : 0;
    }
    QJsonValue readQt() { return qtValueOf(*this); }
    void finish()
    {
        const char* rest = nullptr;
        if (document_.current_location().get(rest) == simdjson::SUCCESS)
            refuse("text after the value");
    }

private:
    struct Frame {
        bool started = false;
        od::object_iterator field;
        od::object_iterator fieldsEnd;
        od::array_iterator element;
        od::array_iterator elementsEnd;
    };
    od::document document_;
    od::value current_;
    std::vector<Frame> frames_;
};

// ---- RapidJSON's in-place DOM -------------------------------------------------------------------

constexpr unsigned rapidjsonFlags =
    rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag | rapidjson::kParseIterativeFlag;

class RapidjsonReader : public WithoutTableOrder<RapidjsonReader> {
public:
    using WithoutTableOrder::nextMember;
    // Parses `text`, which it writes into, NUL-terminated.
    explicit RapidjsonReader(char* text)
    {
        document_.ParseInsitu<rapidjsonFlags>(text);
        if (document_.HasParseError())
            refuse(rapidjson::GetParseError_En(document_.GetParseError()));
        current_ = &document_;
    }

    Kind peek()
    {
        switch (current_->GetType()) {
        case rapidjson::kNullType: return Kind::null;
        case rapidjson::kFalseType:
        case rapidjson::kTrueType: return Kind::boolean;
        case rapidjson::kObjectType: return Kind::object;
        case rapidjson::kArrayType: return Kind::array;
        case rapidjson::kStringType: return Kind::string;
        case rapidjson::kNumberType: return Kind::number;
        }
        refuse("no value");
    }
    bool nextIsNull() { return current_->IsNull(); }
    void readNull()
    {
        if (!current_->IsNull())
            refuse("not null");
    }
    bool readBool()
    {
        if (!current_->IsBool())
            refuse("not a boolean");
        return current_->GetBool();
    }
    Number readNumber()
    {
        if (!current_->IsNumber())
            refuse("not a number");
        Number out;
        if (current_->IsInt64()) {
            out.isInteger = true;
            out.integer = current_->GetInt64();
        } else {
            out.real = current_->GetDouble();
        }
        return out;
    }
    QString readString()
    {
        if (!current_->IsString())
            refuse("not a string");
        return QString::fromUtf8(current_->GetString(), qsizetype(current_->GetStringLength()));
    }
    QByteArrayView readStringBytes()
    {
        if (!current_->IsString())
            refuse("not a string");
        return QByteArrayView(current_->GetString(), qsizetype(current_->GetStringLength()));
    }

    void enterObject()
    {
        if (!current_->IsObject())
            refuse("not an object");
        frames_.push_back({true, false, current_->MemberBegin(), current_->MemberEnd(), {}, {}});
    }
    bool nextMember(QByteArrayView& key)
    {
        Frame& frame = frames_.back();
        if (frame.started)
            ++frame.member;
        frame.started = true;
        if (frame.member == frame.membersEnd) {
            frames_.pop_back();
            return false;
        }
        key = QByteArrayView(frame.member->name.GetString(), qsizetype(frame.member->name.GetStringLength()));
        current_ = &frame.member->value;
        return true;
    }
    void enterArray()
    {
        if (!current_->IsArray())
            refuse("not an array");
        frames_.push_back({false, false, {}, {}, current_->Begin(), current_->End()});
    }
    bool nextElement()
    {
        Frame& frame = frames_.back();
        if (frame.started)
            ++frame.element;
        frame.started = true;
        if (frame.element == frame.elementsEnd) {
            frames_.pop_back();
            return false;
        }
        current_ = frame.element;
        return true;
    }
    void skipValue() {}
    qsizetype countElements() { return current_->IsArray() ? qsizetype(current_->Size()) : 0; }  // known
    QJsonValue readQt() { return qtValueOf(*this); }
    void finish() {}

private:
    struct Frame {
        bool object;
        bool started;
        rapidjson::Value::ConstMemberIterator member;
        rapidjson::Value::ConstMemberIterator membersEnd;
        rapidjson::Value::ConstValueIterator element;
        rapidjson::Value::ConstValueIterator elementsEnd;
    };
    rapidjson::Document document_;
    const rapidjson::Value* current_ = nullptr;
    std::vector<Frame> frames_;
};

// ---- one document through each reader -----------------------------------------------------------

enum class Library { desk, simdjson, rapidjson };
const char* const libraryNames[] = {"desk", "simdjson", "rapidjson"};

// The text with the room past its end that simdjson reads into, and a buffer for RapidJSON's copy.
struct Text {
    QByteArray bytes;
    std::vector<char> copy;

    explicit Text(QByteArray text) : bytes(std::move(text))
    {
        bytes.reserve(bytes.size() + qsizetype(simdjson::SIMDJSON_PADDING));
        copy.resize(size_t(bytes.size()) + 1);
    }
};

template <class T>
T readWith(Library library, Text& text, od::parser& parser)
{
    const codec::Coder<T> coder;
    switch (library) {
    case Library::desk: {
        JsonReader in(text.bytes);
        return codec::readDocument<T>(in, coder);
    }
    case Library::simdjson: {
        SimdjsonReader in(parser, text.bytes, text.bytes.capacity());
        return codec::readDocument<T>(in, coder);
    }
    case Library::rapidjson: {
        std::memcpy(text.copy.data(), text.bytes.constData(), size_t(text.bytes.size()));
        text.copy[size_t(text.bytes.size())] = '\0';
        RapidjsonReader in(text.copy.data());
        return codec::readDocument<T>(in, coder);
    }
    }
    refuse("no such reader");
}

// A session output frame, as the socket's reader reads it.
struct SessionOutputFrame {
    QString t;
    QString id;
    QString chunk;
    bool operator==(const SessionOutputFrame&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("t", &SessionOutputFrame::t), field::required("id", &SessionOutputFrame::id),
                          field::required("chunk", &SessionOutputFrame::chunk)};
    }
};

template <class T>
void measure(benchmark::State& state, QByteArray document, const char* what)
{
    const auto library = Library(state.range(0));
    Text text(std::move(document));
    od::parser parser;
    // Each reader first reads the document to the desk reader's very record.
    try {
        JsonReader desk(text.bytes);
        const T expected = codec::readDocument<T>(desk, codec::Coder<T>{});
        if (!(readWith<T>(library, text, parser) == expected)) {
            state.SkipWithError("the record read differs from the desk reader's");
            return;
        }
    } catch (const JsonReader::SyntaxError& error) {
        state.SkipWithError(error.reason);
        return;
    } catch (const codec::Failure& failure) {
        state.SkipWithError(failure.error().message().toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        T record = readWith<T>(library, text, parser);
        benchmark::DoNotOptimize(record);
    }
    state.SetBytesProcessed(state.iterations() * text.bytes.size());
    state.SetLabel(std::string(libraryNames[state.range(0)]) + ": " + what);
}

void readBoard(benchmark::State& state)
{
    measure<WorkBoard>(state, bench::largestBoard(), "1 MiB board of 8,192 cards");
}
void readInventory(benchmark::State& state)
{
    measure<InventorySnapshot>(state, bench::inventoryDocument(20000), "20,000 inventory items");
}
void readFrame(benchmark::State& state)
{
    measure<SessionOutputFrame>(state, bench::frameOfSize(16 * 1024 * 1024, 1), "16 MiB socket frame");
}
BENCHMARK(readBoard)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(readInventory)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(readFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// ---- every road of the desk, on the shapes that once made it slow -------------------------------
// Each shape at two sizes, the second four times the first, through each road of the desk that
// reads any JSON (Qt's values, JSONValue) and, for a socket frame, the socket's own, beside the
// libraries' own documents (RapidJSON's DOM, simdjson's DOM) of the same text.

enum class Shape {
    keysAscending,
    keysDescending,
    keysRandom,
    numbers,
    escapes,
    frame,
    sharedPrefixEscaped,
    sharedPrefixNotAscii,
    sharedLongPrefix,
    deepObjects,
    deepArrays,
};
enum class Road { parseJson, jsonValue, socketEvent, rapidjson, simdjson };
const char* const shapeNames[] = {"keys ascending",
                                  "keys descending",
                                  "keys in random order",
                                  "small numbers",
                                  "mixed escapes",
                                  "a socket frame",
                                  "keys of one prefix, one escaped,",
                                  "keys of one prefix, one not ASCII,",
                                  "keys of one 19-byte prefix",
                                  "objects 1,000 deep,",
                                  "arrays 1,000 deep,"};
const char* const roadNames[] = {"parseJson", "JSONValue", "decodeSocketEvent", "RapidJSON", "simdjson"};

// One object of `count` members with six-digit keys in the order asked for.
QByteArray manyKeys(int count, Shape order)
{
    std::vector<int> keys(static_cast<size_t>(count));
    std::iota(keys.begin(), keys.end(), 0);
    if (order == Shape::keysDescending)
        std::reverse(keys.begin(), keys.end());
    if (order == Shape::keysRandom)
        std::shuffle(keys.begin(), keys.end(), std::mt19937(132));
    QByteArray text = "{";
    text.reserve(qsizetype(count) * 12 + 2);
    char member[32];
    for (const int key : keys) {
        const int length = std::snprintf(member, sizeof member, "%s\"%06d\":%d", text.size() > 1 ? "," : "", key, key % 1000);
        text.append(member, length);
    }
    text.append('}');
    return text;
}

// One object of `count` members in random order whose keys share a prefix, as paths, dotted names and
// ids do: `session-NNNNNN`, one of them written with an escape or with a letter beyond ASCII after
// it; or `workspace/sessions/NNNNNN`, past the first sixteen bytes of which they differ.
QByteArray sharedPrefixKeys(int count, Shape shape)
{
    std::vector<int> keys(static_cast<size_t>(count));
    std::iota(keys.begin(), keys.end(), 0);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(132));
    QByteArray text = "{";
    text.reserve(qsizetype(count) * 32 + 2);
    char member[64];
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const int key = keys[i];
        const char* format = shape == Shape::sharedLongPrefix ? "%s\"workspace/sessions/%06d\":%d" : "%s\"session-%06d\":%d";
        if (i == keys.size() / 2 && shape == Shape::sharedPrefixEscaped)
            format = "%s\"\\u0073ession-%06d\":%d";
        if (i == keys.size() / 2 && shape == Shape::sharedPrefixNotAscii)
            format = "%s\"session-%06d\xc3\xa9\":%d";
        const int length = std::snprintf(member, sizeof member, format, i > 0 ? "," : "", key, key % 1000);
        text.append(member, length);
    }
    text.append('}');
    return text;
}

// An array of `size` bytes of short numbers, whole ones and decimals of every sign and spelling.
QByteArray smallNumbers(qsizetype size)
{
    static const char* const spellings[] = {"%d", "-%d", "%d.5", "-0.%d", "%de2", "%d.25e-1", "%d", "%d"};
    QByteArray text = "[";
    text.reserve(size + 32);
    std::mt19937 random(132);
    char number[32];
    while (text.size() < size - 16) {
        const unsigned r = random();
        const int length = std::snprintf(number, sizeof number, spellings[r % 8], int((r >> 3) % 1000));
        if (text.size() > 1)
            text.append(',');
        text.append(number, length);
    }
    text.append(']');
    return text;
}

// An array of `size` bytes of strings of a few hundred bytes, with every kind of escape and raw
// UTF-8 among plain words.
QByteArray mixedEscapes(qsizetype size)
{
    static const char* const pieces[] = {"plain words ", R"(\")", R"(\\)", R"(\n)", R"(\t)", R"(\/)", R"(\u00e9)",
                                         R"(\u20AC)", R"(\ud83d\ude00)", "\xc3\xa9t\xc3\xa9 ", "\xe2\x82\xac",
                                         "\xf0\x9f\x98\x80", "x"};
    QByteArray text = "[";
    text.reserve(size + 512);
    std::mt19937 random(132);
    while (text.size() < size - 400) {
        text.append(text.size() > 1 ? ",\"" : "\"");
        const qsizetype length = 64 + qsizetype(random() % 320);
        for (const qsizetype start = text.size(); text.size() - start < length;)
            text.append(pieces[random() % std::size(pieces)]);
        text.append('"');
    }
    text.append(']');
    return text;
}

// An array of `size` bytes of values nested 1,000 deep: objects of one member, or arrays of one
// element, around a number.
QByteArray deeplyNested(qsizetype size, Shape shape)
{
    constexpr int depth = 1000;
    const bool objects = shape == Shape::deepObjects;
    QByteArray one;
    for (int i = 0; i < depth; ++i)
        one += objects ? R"({"k":)" : "[";
    one += '1';
    one += QByteArray(depth, objects ? '}' : ']');
    QByteArray text = "[";
    text.reserve(size + one.size() + 2);
    while (text.size() + one.size() + 2 <= size) {
        if (text.size() > 1)
            text.append(',');
        text.append(one);
    }
    text.append(']');
    return text;
}

QByteArray shapeOf(Shape shape, int scale)
{
    switch (shape) {
    case Shape::keysAscending:
    case Shape::keysDescending:
    case Shape::keysRandom:
        return manyKeys(50000 * scale, shape);
    case Shape::numbers:
        return smallNumbers(qsizetype(16) * 1024 * 1024 * scale);
    case Shape::escapes:
        return mixedEscapes(qsizetype(4) * 1024 * 1024 * scale);
    case Shape::frame:
        return bench::frameOfSize(4 * 1024 * 1024 * scale, 1);
    case Shape::sharedPrefixEscaped:
    case Shape::sharedPrefixNotAscii:
    case Shape::sharedLongPrefix:
        return sharedPrefixKeys(200000 * scale, shape);
    case Shape::deepObjects:
    case Shape::deepArrays:
        return deeplyNested(qsizetype(4) * 1024 * 1024 * scale, shape);
    }
    return {};
}

std::string sizeName(Shape shape, int scale)
{
    switch (shape) {
    case Shape::keysAscending:
    case Shape::keysDescending:
    case Shape::keysRandom:
        return std::to_string(50 * scale) + "k";
    case Shape::numbers:
        return std::to_string(16 * scale) + " MiB";
    case Shape::escapes:
    case Shape::frame:
        return std::to_string(4 * scale) + " MiB";
    case Shape::sharedPrefixEscaped:
    case Shape::sharedPrefixNotAscii:
    case Shape::sharedLongPrefix:
        return std::to_string(200 * scale) + "k";
    case Shape::deepObjects:
    case Shape::deepArrays:
        return std::to_string(4 * scale) + " MiB";
    }
    return {};
}

// Reads the text whole through one road; false where it refuses it.
bool readsWhole(Road road, Text& text, simdjson::dom::parser& parser)
{
    switch (road) {
    case Road::parseJson: {
        const auto value = parseJson(text.bytes);
        benchmark::DoNotOptimize(value);
        return value.has_value();
    }
    case Road::jsonValue: {
        const auto value = decodeJson<JSONValue>(text.bytes);
        benchmark::DoNotOptimize(value);
        return value.has_value();
    }
    case Road::socketEvent: {
        const auto event = decodeSocketEvent(text.bytes);
        benchmark::DoNotOptimize(event);
        return event.has_value() && std::holds_alternative<SocketEvent::SessionOutput>(event->value);
    }
    case Road::rapidjson: {
        if (text.copy.size() <= size_t(text.bytes.size()))
            text.copy.resize(size_t(text.bytes.size()) + 1);
        std::memcpy(text.copy.data(), text.bytes.constData(), size_t(text.bytes.size()));
        text.copy[size_t(text.bytes.size())] = '\0';
        rapidjson::Document document;
        document.ParseInsitu<rapidjsonFlags>(text.copy.data());
        benchmark::DoNotOptimize(document);
        return !document.HasParseError();
    }
    case Road::simdjson: {
        simdjson::dom::element document;
        const bool read = parser.parse(text.bytes.constData(), size_t(text.bytes.size()), false).get(document) ==
                          simdjson::SUCCESS;
        benchmark::DoNotOptimize(document);
        return read;
    }
    }
    return false;
}

// This program, started again with `arguments`: its one line of output, or empty where it failed.
std::string ownRun(const std::string& arguments)
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};
    self[length] = '\0';
    std::FILE* child = popen((std::string("'") + self + "' " + arguments).c_str(), "r");
    if (!child)
        return {};
    char line[256] = "";
    const bool answered = std::fgets(line, sizeof line, child) != nullptr;
    return pclose(child) == 0 && answered ? line : std::string();
}

constexpr const char* shapeReadSwitch = "--pelorin-shape-read";

// In the started process: the text read once, the peak memory of that read taken (the text it
// reads, which each reader needs, and all the read adds to it), then read again and again for a
// fifth of a second at least, the mean time of those reads; and the text's size.
int shapeReads(Shape shape, int scale, Road road)
{
    Text text(shapeOf(shape, scale));
    simdjson::dom::parser parser;
    // RapidJSON's copy of the text is made by the read, and counted in its memory as in its time.
    if (road == Road::rapidjson)
        std::vector<char>().swap(text.copy);
    bool read = false;
    const double peak = double(text.bytes.size()) +
                        PeakMemory::addedBy([&] { return read = readsWhole(road, text, parser); });
    if (!read)
        return 1;
    int reads = 0;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::duration<double> took{};
    while (reads < 1 || took.count() < 0.2) {
        readsWhole(road, text, parser);
        ++reads;
        took = std::chrono::steady_clock::now() - start;
    }
    std::printf("%.9f %.0f %lld\n", took.count() / reads, peak, static_cast<long long>(text.bytes.size()));
    return 0;
}

// Each shape, size and road in a process of its own: read in one process after another, a large
// read's time moved with whatever the reads before it left in the allocator (an object of 800,000
// keys took from 0.6 to 0.35 of RapidJSON's speed), and the desk meets each in a process whose
// allocator holds what the desk's own work left there.
void readShape(benchmark::State& state, Shape shape, int scale, Road road)
{
    const std::string arguments = std::string(shapeReadSwitch) + " " + std::to_string(int(shape)) + " " +
                                  std::to_string(scale) + " " + std::to_string(int(road));
    double peak = 0;
    long long size = 0;
    for (auto _ : state) {
        const std::string line = ownRun(arguments);
        double seconds = 0;
        double childPeak = 0;
        if (std::sscanf(line.c_str(), "%lf %lf %lld", &seconds, &childPeak, &size) != 3) {
            state.SkipWithError("the road refuses the text, or its process failed");
            return;
        }
        state.SetIterationTime(seconds);
        peak += childPeak;
    }
    state.counters["peak_bytes"] = benchmark::Counter(peak, benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(state.iterations() * size);
}

std::vector<Road> roadsOf(Shape shape)
{
    if (shape == Shape::frame)
        return {Road::parseJson, Road::jsonValue, Road::socketEvent, Road::rapidjson, Road::simdjson};
    return {Road::parseJson, Road::jsonValue, Road::rapidjson, Road::simdjson};
}

// Its name as registered, and as Google Benchmark reports it.
std::string shapeRun(Shape shape, int scale, Road road, bool reported = true)
{
    return std::string("readShape/") + shapeNames[int(shape)] + " " + sizeName(shape, scale) + "/" +
           roadNames[int(road)] + (reported ? "/iterations:1/manual_time" : "");
}

constexpr Shape everyShape[] = {Shape::keysAscending,       Shape::keysDescending,       Shape::keysRandom,
                                Shape::numbers,             Shape::escapes,              Shape::frame,
                                Shape::sharedPrefixEscaped, Shape::sharedPrefixNotAscii, Shape::sharedLongPrefix,
                                Shape::deepObjects,         Shape::deepArrays};

void registerShapes()
{
    for (const Shape shape : everyShape) {
        for (const int scale : {1, 4}) {
            for (const Road road : roadsOf(shape)) {
                benchmark::RegisterBenchmark(shapeRun(shape, scale, road, false).c_str(), readShape, shape, scale,
                                             road)
                    ->UseManualTime()
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

// Every road of the desk within 2x of RapidJSON on every shape, at the larger size, in time and in
// peak memory; and its time growing as the text does, four times the text taking less than five
// times as long.
std::vector<Goal> shapeGoals()
{
    std::vector<Goal> goals;
    for (const Shape shape : everyShape) {
        for (const Road road : roadsOf(shape)) {
            if (road == Road::rapidjson || road == Road::simdjson)
                continue;
            const std::string what = std::string(roadNames[int(road)]) + ", " + shapeNames[int(shape)] + " " +
                                     sizeName(shape, 4);
            goals.push_back(Goal::atLeast(what + ", against RapidJSON", shapeRun(shape, 4, road),
                                          shapeRun(shape, 4, Road::rapidjson), "bytes_per_second", 0.5));
            goals.push_back(Goal::ratioNoneSet(what + ", against simdjson", shapeRun(shape, 4, road),
                                               shapeRun(shape, 4, Road::simdjson), "bytes_per_second"));
            goals.push_back(Goal::ratioBelow(what + ", time against a text a quarter its size",
                                             shapeRun(shape, 4, road), shapeRun(shape, 1, road), "real_ms", 5.0));
            goals.push_back(Goal::ratioAtMost(what + ", peak memory against RapidJSON's", shapeRun(shape, 4, road),
                                              shapeRun(shape, 4, Road::rapidjson), "peak_bytes", 2.0));
        }
    }
    return goals;
}

// ---- a read as the desk meets it: in a fresh process, and after freed memory went back ----------
// The runs above read in a process whose allocator already holds the memory a read takes. The desk
// reads a computer's first large reply in a process that never held that much, and later ones
// after DeskFreedMemory gave its freed memory back to the system: each such read faults its pages
// in. Here every read is one process of its own (this program, started again), timed and counted
// from inside.

enum class Afresh { firstRead, afterHandedBack };
const char* const afreshNames[] = {"fresh process", "after freed memory went back"};
constexpr const char* freshReadSwitch = "--pelorin-fresh-read";
constexpr Shape freshShapes[] = {Shape::keysAscending, Shape::keysDescending, Shape::keysRandom};
constexpr int freshScale = 4;

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// In the started process: one read, its time and its page faults on the standard output.
int freshRead(Shape shape, Road road, Afresh afresh)
{
    Text text(shapeOf(shape, freshScale));
    simdjson::dom::parser parser;
    if (afresh == Afresh::afterHandedBack) {
        if (!readsWhole(road, text, parser))
            return 1;
        releaseFreedBlocks();
    }
    const long faultsBefore = minorFaults();
    const auto start = std::chrono::steady_clock::now();
    const bool read = readsWhole(road, text, parser);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const long faults = minorFaults() - faultsBefore;
    if (!read)
        return 1;
    std::printf("%.9f %ld\n", took.count(), faults);
    return 0;
}

void readAfresh(benchmark::State& state, Shape shape, Road road, Afresh afresh)
{
    const std::string arguments = std::string(freshReadSwitch) + " " + std::to_string(int(shape)) + " " +
                                  std::to_string(int(road)) + " " + std::to_string(int(afresh));
    double faults = 0;
    for (auto _ : state) {
        const std::string line = ownRun(arguments);
        double seconds = 0;
        long childFaults = 0;
        if (std::sscanf(line.c_str(), "%lf %ld", &seconds, &childFaults) != 2) {
            state.SkipWithError("the read in a process of its own failed");
            return;
        }
        state.SetIterationTime(seconds);
        faults += double(childFaults);
    }
    state.counters["page_faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(state.iterations() * shapeOf(shape, freshScale).size());
}

// Its name as registered, and as Google Benchmark reports it.
std::string freshRun(Shape shape, Road road, Afresh afresh, bool reported = true)
{
    return std::string("readAfresh/") + shapeNames[int(shape)] + " " + sizeName(shape, freshScale) + ", " +
           afreshNames[int(afresh)] + "/" + roadNames[int(road)] + (reported ? "/iterations:1/manual_time" : "");
}

void registerFreshReads()
{
    for (const Shape shape : freshShapes) {
        for (const Afresh afresh : {Afresh::firstRead, Afresh::afterHandedBack}) {
            for (const Road road : roadsOf(shape)) {
                benchmark::RegisterBenchmark(freshRun(shape, road, afresh, false).c_str(), readAfresh, shape, road,
                                             afresh)
                    ->UseManualTime()
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

// Each road of the desk within 2x of RapidJSON read the same way; the page faults beside.
std::vector<Goal> freshGoals()
{
    std::vector<Goal> goals;
    for (const Shape shape : freshShapes) {
        for (const Afresh afresh : {Afresh::firstRead, Afresh::afterHandedBack}) {
            for (const Road road : {Road::parseJson, Road::jsonValue}) {
                const std::string what = std::string(roadNames[int(road)]) + ", " + shapeNames[int(shape)] + " " +
                                         sizeName(shape, freshScale) + ", " + afreshNames[int(afresh)];
                goals.push_back(Goal::atLeast(what + ", against RapidJSON", freshRun(shape, road, afresh),
                                              freshRun(shape, Road::rapidjson, afresh), "bytes_per_second", 0.5));
                goals.push_back(Goal::ratioNoneSet(what + ", page faults against RapidJSON's",
                                                   freshRun(shape, road, afresh),
                                                   freshRun(shape, Road::rapidjson, afresh), "page_faults"));
            }
        }
    }
    return goals;
}

// ---- what each takes ------------------------------------------------------------------------------

QByteArray nestedArrays(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// Texts that are not JSON, and texts that are, as the desk's reader's tests spell them.
const std::vector<QByteArray>& notJson()
{
    static const std::vector<QByteArray> texts = {
        "[\"a\nb\"]", "[\"a\tb\"]", QByteArray("[\"a\0b\"]", 7), "[\"\x01\"]", R"(["\x00"])", R"(["\a"])",
        R"(["\U0041"])", R"({"t":"hell\o"})", "[\"\\\xe9\"]", R"(["\u12G4"])", "[1.]", "[-2.]", "[.5]", "[-.5]",
        "[2.e3]", "[01]", "[+1]", "[-]", "[NaN]", "[Infinity]", "[1e400]", "\v12", "[\f1]", "\xef\xbb\xbf[1]",
        "[\"\xc0\xaf\"]", "[\"\xed\xa0\x80\"]", "[\"\xf4\x90\x80\x80\"]", "[\"\xe2\x82\"]", "[\"\x80\"]", "[1,]",
        R"({"a":1,})", "[1] x", QByteArray("[1]\0", 4), "{1:2}", "[tru]", "[True]",
    };
    return texts;
}

// Not JSON only in a member the record does not read, which a reader skips.
const std::vector<QByteArray>& notJsonWhereSkipped()
{
    static const std::vector<QByteArray> texts = {
        R"({"t":"session.output","id":"s","chunk":"c","x":[1,]})",
        R"({"t":"session.output","id":"s","chunk":"c","x":tru})",
        R"({"t":"session.output","id":"s","chunk":"c","x":"\a"})",
        R"({"t":"session.output","id":"s","chunk":"c","x":01})",
        R"({"t":"session.output","id":"s","chunk":"c","x":1.})",
        R"({"t":"session.output","id":"s","chunk":"c","x":{"a" 1}})",
        "{\"t\":\"session.output\",\"id\":\"s\",\"chunk\":\"c\",\"x\":\"\t\"}",
    };
    return texts;
}

const std::vector<QByteArray>& json()
{
    static const std::vector<QByteArray> texts = {
        R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})", " \t\r\n[ 1 , 2 ]\n ", R"({"a":1,"a":2})",
        R"(["\"\\\/\b\f\n\r\t\u0000\u00e9\u20AC"])", R"(["\ud83d\ude00"])", R"(["\ud800"])", R"(["\udc00"])",
        "[\"\x7f\xe2\x82\xac\xf0\x9f\x98\x80\"]", "[0,-0,-0.0,12.0,1e2,9223372036854775807,-9223372036854775808]",
        "[1e-400,4.9e-324,1.7976931348623157e308,123456789012345678901234567890]", nestedArrays(1024),
    };
    return texts;
}

bool takesAsRecord(Library library, const QByteArray& source)
{
    Text text(source);
    od::parser parser;
    try {
        (void)readWith<SessionOutputFrame>(library, text, parser);
        return true;
    } catch (const JsonReader::SyntaxError&) {
    } catch (const codec::Failure&) {
    }
    return false;
}

bool takes(Library library, const QByteArray& source)
{
    Text text(source);
    od::parser parser;
    try {
        switch (library) {
        case Library::desk:
            JsonReader::check(text.bytes);
            return true;
        case Library::simdjson: {
            SimdjsonReader in(parser, text.bytes, text.bytes.capacity());
            (void)in.readQt();
            in.finish();
            return true;
        }
        case Library::rapidjson: {
            std::memcpy(text.copy.data(), text.bytes.constData(), size_t(text.bytes.size()));
            text.copy[size_t(text.bytes.size())] = '\0';
            RapidjsonReader in(text.copy.data());
            (void)in.readQt();
            return true;
        }
        }
    } catch (const JsonReader::SyntaxError&) {
    }
    return false;
}

std::string shown(const QByteArray& text)
{
    std::string out;
    for (const char c : text.left(40)) {
        if (c >= 0x20 && c < 0x7f) {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
            out += escaped;
        }
    }
    return text.size() > 40 ? out + "..." : out;
}

void printStrictness()
{
    std::printf("What each reader takes, of %zu texts that are not JSON, %zu that are not JSON only where a record\n"
                "skips them, %zu that are JSON, and one nested 1,025 deep (past the desk's limit)\n",
                notJson().size(), notJsonWhereSkipped().size(), json().size());
    for (const Library library : {Library::desk, Library::simdjson, Library::rapidjson}) {
        std::string tookWrongly;
        std::string refusedWrongly;
        int wrong = 0;
        int missed = 0;
        int skippedWrongly = 0;
        for (const QByteArray& text : notJsonWhereSkipped())
            skippedWrongly += takesAsRecord(library, text) ? 1 : 0;
        for (const QByteArray& text : notJson()) {
            if (takes(library, text)) {
                ++wrong;
                tookWrongly += "  " + shown(text);
            }
        }
        for (const QByteArray& text : json()) {
            if (!takes(library, text)) {
                ++missed;
                refusedWrongly += "  " + shown(text);
            }
        }
        std::printf("  %-9s takes %d that are not JSON:%s\n", libraryNames[int(library)], wrong, tookWrongly.c_str());
        std::printf("  %-9s refuses %d that are:%s\n", libraryNames[int(library)], missed, refusedWrongly.c_str());
        std::printf("  %-9s takes %d as a record where the text is not JSON only in what the record skips\n",
                    libraryNames[int(library)], skippedWrongly);
        std::printf("  %-9s %s 1,025 levels of nesting\n", libraryNames[int(library)],
                    takes(library, nestedArrays(1025)) ? "takes" : "refuses");
    }
    std::printf("\n");
}

// The desk's reader is kept only while it is at least as fast as each library on each document.
const std::vector<Goal> recordGoals = {
    Goal::atLeast("the desk's reader against simdjson: the 1 MiB board", "readBoard/0", "readBoard/1",
                  "bytes_per_second", 1.0),
    Goal::atLeast("the desk's reader against RapidJSON: the 1 MiB board", "readBoard/0", "readBoard/2",
                  "bytes_per_second", 1.0),
    Goal::atLeast("the desk's reader against simdjson: 20,000 inventory items", "readInventory/0", "readInventory/1",
                  "bytes_per_second", 1.0),
    Goal::atLeast("the desk's reader against RapidJSON: 20,000 inventory items", "readInventory/0",
                  "readInventory/2", "bytes_per_second", 1.0),
    Goal::atLeast("the desk's reader against simdjson: a 16 MiB socket frame", "readFrame/0", "readFrame/1",
                  "bytes_per_second", 1.0),
    Goal::atLeast("the desk's reader against RapidJSON: a 16 MiB socket frame", "readFrame/0", "readFrame/2",
                  "bytes_per_second", 1.0),
};

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    pelorin::keepLargeBlocksForReuse();  // as the desk does
    if (argc == 5 && std::strcmp(argv[1], pelorin::freshReadSwitch) == 0)
        return pelorin::freshRead(pelorin::Shape(std::atoi(argv[2])), pelorin::Road(std::atoi(argv[3])),
                                  pelorin::Afresh(std::atoi(argv[4])));
    if (argc == 5 && std::strcmp(argv[1], pelorin::shapeReadSwitch) == 0)
        return pelorin::shapeReads(pelorin::Shape(std::atoi(argv[2])), std::atoi(argv[3]),
                                   pelorin::Road(std::atoi(argv[4])));
    pelorin::printStrictness();
    pelorin::registerShapes();
    pelorin::registerFreshReads();
    std::vector<pelorin::Goal> goals = pelorin::recordGoals;
    const std::vector<pelorin::Goal> shapes = pelorin::shapeGoals();
    goals.insert(goals.end(), shapes.begin(), shapes.end());
    const std::vector<pelorin::Goal> fresh = pelorin::freshGoals();
    goals.insert(goals.end(), fresh.begin(), fresh.end());
    return pelorin::runWithGoals(argc, argv, goals);
}
