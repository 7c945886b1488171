/*
 * Pins which characters ExecutionText reports as unsafe, first in plain strings and then inside
 * JSON values. The flag passed to both functions says whether breaks are allowed: it clears line
 * feeds and tabs, but not carriage returns, control characters or invisible formatting characters.
 */
#include "client/models/ExecutionText.h"

#include "tests/client/models/JsonText.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using test::json;

TEST(ExecutionTextTest, CharacterClasses)
{
    struct Case {
        const char* name;
        QString text;
        bool unsafeWithoutBreaks;
        bool unsafeWithBreaks;
    };
    // Literals are split before "b" because b is a hex digit and would otherwise extend the
    // preceding escape. A lone 0xD800 is unsafe, while the emoji's two surrogates form one valid
    // character.
    const Case cases[] = {
        {"plain", "git status --short", false, false},
        {"diaeresis", QString::fromUtf8("na\xc3\xafve"), false, false},
        {"line feed", "ls\n-la", true, false},
        {"tab", "a\tb", true, false},
        {"carriage return", "ls\r", true, true},
        {"right-to-left override", QString::fromUtf8("a\xe2\x80\xae" "b"), true, true},
        {"zero width space", QString::fromUtf8("a\xe2\x80\x8b" "b"), true, true},
        {"line separator counts as a space", QString::fromUtf8("a\xe2\x80\xa8" "b"), false, false},
        {"escape", "a\x1b[31m", true, true},
        {"private use", QString::fromUtf8("\xee\x80\x80"), true, true},
        {"unassigned", QString(QChar(0x0378)), true, true},
        {"lone surrogate", QString(QChar(0xD800)), true, true},
        {"emoji, a surrogate pair", QString::fromUtf8("\xf0\x9f\x99\x82"), false, false},
        {"empty", "", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExecutionText::hasUnsafeCharacters(c.text, false), c.unsafeWithoutBreaks) << c.name;
        EXPECT_EQ(ExecutionText::hasUnsafeCharacters(c.text, true), c.unsafeWithBreaks) << c.name;
    }
}

TEST(ExecutionTextTest, JsonValuesAreSearchedThroughout)
{
    struct Case {
        const char* name;
        JSONValue value;
        bool unsafeWithBreaks;
    };
    // Keys are held to a stricter rule than values: a line feed in a key is unsafe even with
    // breaks allowed. The raw strings hold JSON escapes, so the line feed appears only after
    // parsing.
    const Case cases[] = {
        {"key with a line feed", json(R"({"a\nb":"x"})"), true},
        {"value with a line feed", json(R"({"cmd":"a\nb"})"), false},
        {"nested array", json(R"({"args":["ok",{"deep":"a\rb"}]})"), true},
        {"numbers, booleans and null", json("[1,true,null]"), false},
        {"bare string", JSONValue{"a\x7f"}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExecutionText::hasUnsafeCharactersIn(c.value, true), c.unsafeWithBreaks) << c.name;
    EXPECT_TRUE(ExecutionText::hasUnsafeCharactersIn(json(R"({"cmd":"a\nb"})"), false));
}

} // namespace
} // namespace pelorin
