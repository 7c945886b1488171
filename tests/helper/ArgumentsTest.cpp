#include "helper/Arguments.h"
#include "helper/HelperJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pelorin {
namespace {

using nlohmann::json;

// What a reader gave: its value as text, or the failure's code and message.
std::string outcome(const HandsResult<double>& r)
{
    return r ? "value " + json(*r).dump() : r.error().code + ": " + r.error().message;
}
std::string outcome(const HandsResult<std::int64_t>& r)
{
    return r ? "value " + std::to_string(*r) : r.error().code + ": " + r.error().message;
}
std::string outcome(const HandsResult<std::string>& r)
{
    return r ? "value " + *r : r.error().code + ": " + r.error().message;
}

struct NumberCase {
    const char* name;
    json args;
    std::optional<double> fallback;
    std::string expected;
};

TEST(ArgumentsTest, NumberReaderChecksKindBoundsAndPresence)
{
    const NumberCase cases[] = {
        {"in range", json{{"x", 12.5}}, std::nullopt, "value 12.5"},
        {"lower bound", json{{"x", -100000}}, std::nullopt, "value -100000.0"},
        {"upper bound", json{{"x", 100000}}, std::nullopt, "value 100000.0"},
        {"above", json{{"x", 100000.5}}, std::nullopt, "invalid_request: Invalid x"},
        {"boolean", json{{"x", true}}, std::nullopt, "invalid_request: Invalid x"},
        {"string", json{{"x", "1"}}, std::nullopt, "invalid_request: Invalid x"},
        {"null is present", json{{"x", nullptr}}, 3.0, "invalid_request: Invalid x"},
        {"absent required", json::object(), std::nullopt, "invalid_request: Missing x"},
        {"absent with default outside range", json::object(), 500000.0, "value 500000.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(Arguments(c.args).number("x", c.fallback)), c.expected);
    }
}

struct IntegerCase {
    const char* name;
    json args;
    std::string expected;
};

TEST(ArgumentsTest, IntegerReaderTakesWholeNumbersOnly)
{
    const Arguments::IntegerRange range{1, 2560};
    const IntegerCase cases[] = {
        {"written as double", json{{"maxWidth", 1440.0}}, "value 1440"},
        {"fraction", json{{"maxWidth", 1440.5}}, "invalid_request: Invalid integer maxWidth"},
        {"above range", json{{"maxWidth", 3000}}, "invalid_request: Invalid maxWidth"},
        {"zero", json{{"maxWidth", 0}}, "invalid_request: Invalid maxWidth"},
        {"absent", json::object(), "value 1440"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(Arguments(c.args).integer("maxWidth", 1440, range)), c.expected);
    }

    const IntegerCase wide[] = {
        {"largest", json::parse(R"({"n": 9223372036854775807})"), "value 9223372036854775807"},
        {"two to the 63", json::parse(R"({"n": 9223372036854775808})"), "invalid_request: Invalid integer n"},
        {"negative", json{{"n", -1}}, "invalid_request: Invalid n"},
        {"absent required", json::object(), "invalid_request: Missing n"},
    };
    for (const auto& c : wide) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(Arguments(c.args).integer("n")), c.expected);
    }
}

TEST(ArgumentsTest, StringReaderCountsUtf8Bytes)
{
    const std::string eAcute = "\xc3\xa9";  // two bytes
    const IntegerCase cases[] = {
        {"at limit", json{{"combo", std::string(100, 'a')}}, "value " + std::string(100, 'a')},
        {"one byte over", json{{"combo", std::string(101, 'a')}}, "invalid_request: Invalid combo"},
        {"over in bytes, not characters", json{{"combo", std::string(99, 'a') + eAcute}},
            "invalid_request: Invalid combo"},
        {"empty", json{{"combo", ""}}, "value "},
        {"number", json{{"combo", 5}}, "invalid_request: Invalid combo"},
        {"absent", json::object(), "invalid_request: Missing combo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(Arguments(c.args).string("combo", std::nullopt, 100)), c.expected);
    }
    EXPECT_EQ(outcome(Arguments().string("button", "left", 10)), "value left");
}

TEST(ArgumentsTest, PolicyListsAreBounded)
{
    json hundredOne = json::array();
    for (int i = 0; i < 101; ++i)
        hundredOne.push_back("app" + std::to_string(i));
    json hundred = hundredOne;
    hundred.erase(hundred.size() - 1);
    const struct {
        const char* name;
        json args;
        bool accepted;
    } cases[] = {
        {"empty list", json{{"deniedApps", json::array()}}, true},
        {"hundred entries", json{{"deniedApps", hundred}}, true},
        {"entry of 300 bytes", json{{"deniedApps", {std::string(300, 'a')}}}, true},
        {"hundred and one", json{{"deniedApps", hundredOne}}, false},
        {"empty entry", json{{"deniedApps", {""}}}, false},
        {"entry of 301 bytes", json{{"deniedApps", {std::string(301, 'a')}}}, false},
        {"number entry", json{{"deniedApps", {1}}}, false},
        {"not a list", json{{"deniedApps", "a"}}, false},
        {"missing", json::object(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = Arguments(c.args).strings("deniedApps");
        EXPECT_EQ(r.has_value(), c.accepted);
        if (!r) {
            EXPECT_EQ(r.error(), fail("invalid_policy", "Missing or invalid app policy"));
        }
    }
}

json goodSource()
{
    return json{{"id", "window:7"}, {"generation", "g1"}, {"x", 10}, {"y", -20.5}, {"width", 300},
        {"height", 200}, {"coordinateSpace", "points"}};
}

TEST(ArgumentsTest, SourceReaderDecodesThenChecks)
{
    const HandsFailure required{"stale_source", "A captured source is required; refresh the frame"};
    const HandsFailure invalid{"stale_source", "Invalid captured source"};
    const auto with = [](const char* key, json value) {
        json s = goodSource();
        s[key] = std::move(value);
        return json{{"source", s}};
    };
    json noGeneration = goodSource();
    noGeneration.erase("generation");
    const struct {
        const char* name;
        json args;
        std::optional<HandsFailure> failure;
    } cases[] = {
        {"good", json{{"source", goodSource()}}, std::nullopt},
        {"extra member ignored", with("meta", 1), std::nullopt},
        {"absent", json::object(), required},
        {"a string", json{{"source", "window:7"}}, required},
        {"an array", json{{"source", json::array()}}, nativeFailure()},
        {"without generation", json{{"source", noGeneration}}, nativeFailure()},
        {"x as a string", with("x", "10"), nativeFailure()},
        {"pixels", with("coordinateSpace", "pixels"), invalid},
        {"zero width", with("width", 0), invalid},
        {"x of 100001", with("x", 100001), invalid},
        {"x of -100000", with("x", -100000), std::nullopt},
        {"empty id", with("id", ""), invalid},
        {"id of 301 bytes", with("id", std::string(301, 'w')), invalid},
        {"generation of 4096 bytes", with("generation", std::string(4096, 'g')), std::nullopt},
        {"generation of 4097 bytes", with("generation", std::string(4097, 'g')), invalid},
        {"height over the limit", with("height", 100000.5), invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = Arguments(c.args).source();
        if (c.failure) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), *c.failure);
        } else {
            ASSERT_TRUE(r.has_value()) << r.error().message;
        }
    }
    const auto decoded = Arguments(json{{"source", goodSource()}}).source();
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, Source("window:7", "g1", Rect{10, -20.5, 300, 200}));
    EXPECT_EQ(json(*decoded), goodSource());
}

TEST(ArgumentsTest, SourceContainsItsTopLeftEdgesOnly)
{
    const Source s("display:1", "g", Rect{10, 20, 100, 50});
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double x, y;
        bool inside;
    } cases[] = {
        {10, 20, true}, {109.999, 69.999, true}, {110, 20, false}, {10, 70, false}, {9.999, 20, false},
        {inf, 20, false}, {10, nan, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.contains(c.x, c.y), c.inside) << c.x << "," << c.y;
    // A rectangle with a negative size is taken from its minimum corner.
    EXPECT_EQ(Source("s", "g", Rect{110, 70, -100, -50}).rect(), (Rect{10, 20, 100, 50}));
}

TEST(ArgumentsTest, DigestAndJsonObject)
{
    EXPECT_EQ(digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const auto object = jsonObject(Source("window:1", "g", Rect{0, 0, 1, 1}));
    ASSERT_TRUE(object.has_value());
    EXPECT_EQ((*object)["coordinateSpace"], "points");
    Source infinite("window:1", "g", Rect{0, 0, 1, 1});
    infinite.x = std::numeric_limits<double>::infinity();
    const auto refused = jsonObject(infinite);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), nativeFailure());
}

} // namespace
} // namespace pelorin
