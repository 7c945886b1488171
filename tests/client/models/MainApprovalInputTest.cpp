/*
 * Checks how a MainApprovalInput is read from JSON, compared and written back. Two parameterized
 * suites cover the texts that decode and those that are refused, both through decodedInput, and
 * plain tests cover equality and encoding. The input may be any JSON value and is kept as it came,
 * whereas the identity and the truncation flag are required and strictly typed.
 */
#include "client/models/MainApprovalInput.h"

#include "EncodedKeys.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using Object = JSONValue::Object;
using Array = JSONValue::Array;

Expected<MainApprovalInput, DecodeError> decodedInput(const char* text)
{
    return decodeJson<MainApprovalInput>(QByteArray(text));
}

struct ReadCase {
    const char* name;
    const char* json;
    // Compared with the whole decoded record, so a row also checks the fields it is not named
    // after.
    MainApprovalInput expected;
};

class MainApprovalInputReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(MainApprovalInputReadTest, TheInputIsKeptExactly)
{
    const auto decoded = decodedInput(GetParam().json);
    // Stops on a failed decode, printing its message, before the result is dereferenced.
    ASSERT_TRUE(decoded) << decoded.error().message().toStdString();
    EXPECT_EQ(*decoded, GetParam().expected);
}

// An absent input and a null one both decode to no value. Falsy or empty inputs must not be folded
// into that: false and {} stay present values. The array row shows that a null nested inside the
// input is kept as an element.
INSTANTIATE_TEST_SUITE_P(
    Replies, MainApprovalInputReadTest,
    ::testing::Values(
        ReadCase{"NoInputKey", R"({"approvalId":"ap-1","inputTruncated":false})", {"ap-1", std::nullopt, false}},
        ReadCase{"NullInputIsNone", R"({"approvalId":"ap-1","input":null,"inputTruncated":true})",
                 {"ap-1", std::nullopt, true}},
        ReadCase{"Object",
                 R"({"approvalId":"a","input":{"command":"ls -la","env":{"A":"1"},"n":2},"inputTruncated":false})",
                 {"a",
                  JSONValue(Object{{"command", "ls -la"}, {"env", JSONValue(Object{{"A", "1"}})}, {"n", 2}}),
                  false}},
        ReadCase{"Array", R"({"approvalId":"a","input":[1,"two",null,[true]],"inputTruncated":false})",
                 {"a", JSONValue(Array{1, "two", nullptr, JSONValue(Array{true})}), false}},
        ReadCase{"String", R"({"approvalId":"a","input":"rm -rf build","inputTruncated":false})",
                 {"a", JSONValue("rm -rf build"), false}},
        ReadCase{"Number", R"({"approvalId":"a","input":12.5,"inputTruncated":false})", {"a", JSONValue(12.5), false}},
        ReadCase{"FalseBoolean", R"({"approvalId":"a","input":false,"inputTruncated":false})",
                 {"a", JSONValue(false), false}},
        ReadCase{"EmptyObject", R"({"approvalId":"a","input":{},"inputTruncated":true})",
                 {"a", JSONValue(Object{}), true}},
        ReadCase{"OtherKeysIgnored", R"({"approvalId":"a","inputTruncated":false,"extra":1})",
                 {"a", std::nullopt, false}}),
    [](const auto& c) { return std::string(c.param.name); });

struct RefusedCase {
    const char* name;
    const char* json;
};

// A separate fixture class is needed because each suite is tied to one parameter type.
class MainApprovalInputRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(MainApprovalInputRefusedTest, AWrongShapeFailsAsAWhole)
{
    EXPECT_FALSE(decodedInput(GetParam().json));
}

// Each row departs from a valid record in one respect. Null is accepted for the input but not for
// the identity or the flag, and nothing is converted: "false" and 0 are not booleans, and 7 is not
// an identity. A valid record wrapped in an array is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Replies, MainApprovalInputRefusedTest,
    ::testing::Values(RefusedCase{"NoFlag", R"({"approvalId":"a","input":{}})"},
                      RefusedCase{"NoIdentity", R"({"input":{},"inputTruncated":false})"},
                      RefusedCase{"NullFlag", R"({"approvalId":"a","inputTruncated":null})"},
                      RefusedCase{"NullIdentity", R"({"approvalId":null,"inputTruncated":false})"},
                      RefusedCase{"FlagAsText", R"({"approvalId":"a","inputTruncated":"false"})"},
                      RefusedCase{"FlagAsNumber", R"({"approvalId":"a","inputTruncated":0})"},
                      RefusedCase{"IdentityAsNumber", R"({"approvalId":7,"inputTruncated":false})"},
                      RefusedCase{"NotAnObject", R"([{"approvalId":"a","inputTruncated":false}])"},
                      RefusedCase{"Null", "null"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(MainApprovalInputTest, EqualityComparesInputsAsJsonValues)
{
    const auto first = decodedInput(R"({"approvalId":"a","input":{"x":1,"y":[1,2]},"inputTruncated":false})");
    const auto reordered = decodedInput(R"({"inputTruncated":false,"input":{"y":[1.0,2],"x":1.0},"approvalId":"a"})");
    const auto arrayReordered = decodedInput(R"({"approvalId":"a","input":{"x":1,"y":[2,1]},"inputTruncated":false})");
    // All of the results must hold values before the comparisons dereference them.
    ASSERT_TRUE(first && reordered && arrayReordered);
    // Key order is irrelevant at both object levels, and numbers compare by value, so 1 equals
    // 1.0.
    EXPECT_EQ(*first, *reordered);
    // Array order does count: [1,2] differs from [2,1].
    EXPECT_NE(*first, *arrayReordered);
    // A present JSON null is not the absent input, should one be built by hand.
    EXPECT_NE((MainApprovalInput{"a", JSONValue(), false}), (MainApprovalInput{"a", std::nullopt, false}));
    // Records that differ only in the flag, or only in the identity, are unequal, so equality
    // cannot rest on the input alone.
    EXPECT_NE((MainApprovalInput{"a", std::nullopt, false}), (MainApprovalInput{"a", std::nullopt, true}));
    EXPECT_NE((MainApprovalInput{"a", std::nullopt, false}), (MainApprovalInput{"b", std::nullopt, false}));
}

TEST(MainApprovalInputTest, AnAbsentInputIsLeftOutWhenEncodedAndARecordRoundTrips)
{
    // The key is omitted, not written as null, when there is no input.
    EXPECT_EQ(test::encodedKeys(MainApprovalInput{"a", std::nullopt, false}),
              (QStringList{"approvalId", "inputTruncated"}));

    // Uses a nested array and a true flag so the round trip would show a loss at depth or a flag
    // reset to its default.
    const MainApprovalInput full{"a", JSONValue(Object{{"path", "/tmp/x"}, {"lines", JSONValue(Array{1, 2})}}), true};
    EXPECT_EQ(test::encodedKeys(full), (QStringList{"approvalId", "input", "inputTruncated"}));
    const auto text = encodeJson(full);
    ASSERT_TRUE(text);
    const auto back = decodeJson<MainApprovalInput>(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, full);
}

} // namespace
} // namespace pelorin
