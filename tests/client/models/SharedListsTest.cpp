// A session's lists are shared between copies until one changes: whatever changes a copy, the
// session it was copied from reads as it did.

#include "client/models/AliasSet.h"
#include "client/models/SharedRows.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace pelorin::shared_lists_test {

using namespace Qt::StringLiterals;

// Rows are equal when their ids are, so two lists are equal exactly when ids() gives the same
// texts for both.
struct Row {
    QString id;
    bool operator==(const Row&) const = default;
};

// Taking the list as const keeps this a pure read, so looking at a list cannot itself be the
// change under test.
std::vector<QString> ids(const SharedRows<Row>& rows)
{
    std::vector<QString> listed;
    for (const Row& row : rows)
        listed.push_back(row.id);
    return listed;
}

TEST(SharedRowsCopyTest, ChangingACopyLeavesTheOriginalAsItWas)
{
    // Each change is handed only the copy, and copyReads holds the ids the copy must then show.
    const struct {
        const char* name;
        std::function<void(SharedRows<Row>&)> change;
        std::vector<QString> copyReads;
    } changes[] = {
        {"a row edited", [](SharedRows<Row>& rows) { rows.edit(1).id = u"B"_s; }, {u"a"_s, u"B"_s}},
        {"a row replaced", [](SharedRows<Row>& rows) { rows.replace(0, Row{u"z"_s}); }, {u"z"_s, u"b"_s}},
        {"a row added", [](SharedRows<Row>& rows) { rows.push_back(Row{u"c"_s}); }, {u"a"_s, u"b"_s, u"c"_s}},
        {"earlier rows put first",
         [](SharedRows<Row>& rows) { rows.prepend(SharedRows<Row>(std::vector<Row>{Row{u"0"_s}})); },
         {u"0"_s, u"a"_s, u"b"_s}},
        {"emptied", [](SharedRows<Row>& rows) { rows.clear(); }, {}},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        // A fresh pair is built for each case, so one change does not carry over into the next.
        const SharedRows<Row> original(std::vector<Row>{Row{u"a"_s}, Row{u"b"_s}});
        SharedRows<Row> copy = original;
        c.change(copy);
        EXPECT_EQ(ids(copy), c.copyReads);
        EXPECT_EQ(ids(original), (std::vector<QString>{u"a"_s, u"b"_s}));
        // Equality must agree with the ids. Each change listed here alters the list, so the lists
        // must compare unequal; a case that changed nothing would expect them equal.
        EXPECT_EQ(copy == original, c.copyReads == ids(original));
    }
}

TEST(AliasSetCopyTest, ChangingACopyLeavesTheOriginalAsItWas)
{
    const struct {
        const char* name;
        std::function<void(AliasSet&)> change;
        std::vector<QString> copyReads;
    } changes[] = {
        {"one inserted", [](AliasSet& aliases) { aliases.insert(u"c"_s); }, {u"a"_s, u"b"_s, u"c"_s}},
        {"one already there", [](AliasSet& aliases) { aliases.insert(u"a"_s); }, {u"a"_s, u"b"_s}},
        {"several inserted",
         [](AliasSet& aliases) {
             // "b" is already held, so only "0" is new and the copy ends with three aliases, not
             // four.
             const std::vector<QString> more{u"0"_s, u"b"_s};
             aliases.insert(more.begin(), more.end());
         },
         {u"0"_s, u"a"_s, u"b"_s}},
        {"another merged in", [](AliasSet& aliases) { aliases.merge(AliasSet{u"d"_s}); }, {u"a"_s, u"b"_s, u"d"_s}},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        // Given as b, a but read back below as a, b: the set iterates in sorted order, whatever
        // the order of insertion.
        const AliasSet original{u"b"_s, u"a"_s};
        AliasSet copy = original;
        c.change(copy);
        EXPECT_EQ(std::vector<QString>(copy.begin(), copy.end()), c.copyReads);
        // Checked even for the insertion of an alias already there, where copy and original still
        // read the same.
        EXPECT_EQ(std::vector<QString>(original.begin(), original.end()), (std::vector<QString>{u"a"_s, u"b"_s}));
    }
}

} // namespace pelorin::shared_lists_test
