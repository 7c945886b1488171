/*
 * Checks an alias collection that keeps its strings sorted and free of repeats. A table gives two
 * input lists and the expected result; the sets built from them are merged, then compared with a
 * set filled by single inserts, so both ways of building have to agree. The listing helper turns a
 * set into a vector, which makes the comparisons sensitive to order.
 */
#include "client/models/AliasSet.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelorin {
namespace {

std::vector<QString> listed(const AliasSet& aliases)
{
    return {aliases.begin(), aliases.end()};
}

TEST(AliasSet, HoldsEachAliasOnceInOrderHoweverItCame)
{
    struct Case {
        const char* name;
        std::vector<QString> one;
        std::vector<QString> other;  // merged into `one`
        std::vector<QString> held;
    };
    const std::vector<Case> cases{
        {"nothing", {}, {}, {}},
        {"out of order, with repeats", {"lane:b", "cli:a", "lane:b", "agent:c"}, {}, {"agent:c", "cli:a", "lane:b"}},
        {"merged into nothing", {}, {"zeta", "alpha"}, {"alpha", "zeta"}},
        {"merged with nothing", {"zeta", "alpha"}, {}, {"alpha", "zeta"}},
        {"two rows that share an alias", {"inv-1", "cli:1"}, {"agent-1", "cli:1", "lane:1"},
         {"agent-1", "cli:1", "inv-1", "lane:1"}},
        {"the same aliases twice", {"b", "a"}, {"a", "b"}, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AliasSet one(c.one.begin(), c.one.end());
        AliasSet other(c.other.begin(), c.other.end());
        // The source has to end up empty even when both sides hold "cli:1"; std::set::merge would
        // leave that shared alias behind in it.
        one.merge(std::move(other));
        EXPECT_EQ(listed(one), c.held);
        EXPECT_EQ(one.size(), c.held.size());
        EXPECT_TRUE(other.empty());
        for (const QString& alias : c.held)
            EXPECT_TRUE(one.contains(alias)) << alias.toStdString();
        EXPECT_FALSE(one.contains(QStringLiteral("absent")));
        // The merge lists what the aliases inserted one by one list.
        AliasSet byOne;
        for (const auto* from : {&c.one, &c.other})
            for (const QString& alias : *from)
                byOne.insert(alias);
        EXPECT_EQ(byOne, one);
    }
}

TEST(AliasSet, AnInsertSaysWhetherTheAliasIsNew)
{
    AliasSet aliases{QStringLiteral("b")};
    EXPECT_TRUE(aliases.insert(QStringLiteral("a")));
    // "b" came in with the initializer list, so this insert reports false and the set stays at two
    // aliases.
    EXPECT_FALSE(aliases.insert(QStringLiteral("b")));
    EXPECT_EQ(listed(aliases), (std::vector<QString>{"a", "b"}));
    EXPECT_EQ(aliases.toSet(), (std::set<QString>{"a", "b"}));
}

} // namespace
} // namespace pelorin
