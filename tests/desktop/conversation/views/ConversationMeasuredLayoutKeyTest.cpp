/*
 * Folds lists of measured layouts through the key's reduce, in arrival order, and checks what is
 * left. Rows and content are each judged by their own generation: a newer one replaces what is
 * held and an older one is dropped. Within one generation the two differ, as rows append their
 * frames while content takes the later value.
 */
#include "desktop/conversation/views/ConversationMeasuredLayoutKey.h"

#include <gmock/gmock.h>

#include <ostream>
#include <vector>

namespace pelorin {
namespace {

// Holds content only; the absent rows must leave any rows gathered earlier as they are.
ConversationMeasuredLayout content(qint64 generation, double height)
{
    return {ConversationContentGeometry{generation, height, 0}, std::nullopt};
}

ConversationMeasuredLayout row(qint64 generation, const char* id, double top = 0)
{
    return {std::nullopt, ConversationRowLayout{generation, {ConversationRowFrame{QString::fromUtf8(id), top, 40}}}};
}

// Starts from the key's default value, so an empty list returns that default, which the "nothing"
// case expects to hold neither rows nor content.
ConversationMeasuredLayout reduced(const std::vector<ConversationMeasuredLayout>& values)
{
    ConversationMeasuredLayout layout = ConversationMeasuredLayoutKey::defaultValue();
    for (const ConversationMeasuredLayout& next : values)
        ConversationMeasuredLayoutKey::reduce(layout, next);
    return layout;
}

// Absent rows and rows without frames both give an empty list; the check on rowGeneration tells
// them apart.
std::vector<QString> rowIDs(const ConversationMeasuredLayout& layout)
{
    std::vector<QString> ids;
    if (layout.rows) {
        for (const ConversationRowFrame& frame : layout.rows->frames)
            ids.push_back(frame.id);
    }
    return ids;
}

struct ReduceCase {
    const char* name;
    std::vector<ConversationMeasuredLayout> values;
    std::optional<qint64> rowGeneration;
    std::vector<QString> rows;
    std::optional<double> contentHeight;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name when it fails,
// instead of the raw bytes of the struct.
void PrintTo(const ReduceCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReduceTest : public ::testing::TestWithParam<ReduceCase> {};

TEST_P(ReduceTest, MergesByGeneration)
{
    const ReduceCase& c = GetParam();
    const ConversationMeasuredLayout layout = reduced(c.values);
    EXPECT_EQ(layout.rows ? std::optional<qint64>(layout.rows->generation) : std::nullopt, c.rowGeneration);
    EXPECT_EQ(rowIDs(layout), c.rows);
    EXPECT_EQ(layout.content ? std::optional<double>(layout.content->height) : std::nullopt, c.contentHeight);
}

// In the older-generation case, "a" sets generation 6, "b" of generation 5 is ignored, and "c" of
// generation 6 is appended, giving a, c. The lambda makes each name part of a test name, so names
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Values, ReduceTest,
    ::testing::Values(
        ReduceCase{"nothing", {}, std::nullopt, {}, std::nullopt},
        ReduceCase{"a_newer_generation_replaces_the_rows", {row(5, "a"), row(5, "b"), row(6, "c")}, 6, {"c"},
                   std::nullopt},
        ReduceCase{"one_generation_accumulates_in_arrival_order", {row(6, "c"), row(6, "a"), row(6, "b")}, 6,
                   {"c", "a", "b"}, std::nullopt},
        ReduceCase{"an_older_generation_is_dropped", {row(6, "a"), row(5, "b"), row(6, "c")}, 6, {"a", "c"},
                   std::nullopt},
        ReduceCase{"the_later_content_of_one_generation_wins", {content(3, 100), content(3, 120)}, std::nullopt, {},
                   120.0},
        ReduceCase{"an_older_content_is_dropped", {content(4, 100), content(3, 120)}, std::nullopt, {}, 100.0},
        ReduceCase{"content_and_rows_do_not_displace_each_other", {content(2, 300), row(2, "a"), row(2, "b")}, 2,
                   {"a", "b"}, 300.0},
        // Each kind keeps its own generation: the store drops rows that do not match the content.
        ReduceCase{"rows_keep_their_generation_beside_newer_content", {row(1, "a"), content(2, 300)}, 1, {"a"},
                   300.0}),
    [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace pelorin
