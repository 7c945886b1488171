/*
 * Checks how a terminal split tree is edited, listed, compared and hashed, and how tab, workspace
 * and session records answer questions about themselves. The tree tests build small trees from
 * four fixed pane ids, call removing or replacing, and compare the returned tree with one built by
 * hand. The record tests fill in fields directly, so no tmux server and no stored workspace takes
 * part. Tables of cases run in a loop under SCOPED_TRACE, which puts the name of the case into a
 * failure message.
 */
#include "desktop/terminal/TerminalWorkspaceRecords.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QTimeZone>

namespace pelorin {
namespace {

using Node = TerminalSplitNode;

// The ids differ in their last digit only. They are spelled in lower case here, so the upper-case
// texts expected from identity() must come from the tree and not from these constants.
const QUuid paneA = QUuid::fromString(QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000a"));
const QUuid paneB = QUuid::fromString(QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000b"));
const QUuid paneC = QUuid::fromString(QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000c"));
const QUuid paneD = QUuid::fromString(QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000d"));

Node A() { return Node::pane(paneA); }
Node B() { return Node::pane(paneB); }
Node C() { return Node::pane(paneC); }
Node D() { return Node::pane(paneD); }

// A readable spelling of a tree for failure messages: h[A, v[B, C]].
std::string splitTreeText(const std::optional<Node>& node)
{
    // An empty optional is what a removal returns when no pane is left, which is a different
    // result from a split without children.
    if (!node)
        return "none";
    if (node->isPane()) {
        const QUuid id = node->paneID();
        if (id == paneA) return "A";
        if (id == paneB) return "B";
        if (id == paneC) return "C";
        if (id == paneD) return "D";
        // An id outside the four constants is printed in full, so an unexpected pane can still be
        // told from the known ones.
        return id.toString().toStdString();
    }
    // A split keeps its brackets even with one child or none, so h[A] and A look different in a
    // message, just as they compare unequal.
    std::string text = node->kind() == Node::Kind::horizontal ? "h[" : "v[";
    for (std::size_t i = 0; i < node->children().size(); ++i)
        text += (i ? ", " : "") + splitTreeText(node->children()[i]);
    return text + "]";
}

TEST(TerminalSplitNodeTest, RemovingCollapsesOnlyWhereTheRemovalPasses)
{
    struct Case {
        const char* name;
        Node tree;
        QUuid removed;
        std::optional<Node> expected;
    };
    // The expected trees follow from working upwards: a split with no child left is nothing, one
    // with a single child left is replaced by that child, and one with two or more stays. In h[A,
    // v[B, C]] without B, the inner split shrinks to C and the result is h[A, C]. In h[A, h[B, C]]
    // without A, the remaining child moves up and gives h[B, C], while h[A, B, h[C, D]] keeps two
    // children and so keeps its inner split.
    const Case cases[] = {
        {"the only pane", A(), paneA, std::nullopt},
        {"another pane leaves the leaf", A(), paneB, A()},
        {"one of two", Node::horizontal({A(), B()}), paneA, B()},
        {"inside a nested split", Node::horizontal({A(), Node::vertical({B(), C()})}), paneB,
         Node::horizontal({A(), C()})},
        {"same direction is not merged", Node::horizontal({A(), Node::horizontal({B(), C()})}), paneA,
         Node::horizontal({B(), C()})},
        {"three stay a split in order", Node::vertical({A(), B(), C(), D()}), paneC, Node::vertical({A(), B(), D()})},
        {"nested same direction stays nested", Node::horizontal({A(), B(), Node::horizontal({C(), D()})}), paneA,
         Node::horizontal({B(), Node::horizontal({C(), D()})})},
        // A removal walks the whole tree, so a split left with one child collapses wherever it is.
        {"a single-child split collapses even away from the pane",
         Node::horizontal({A(), Node::vertical({B()})}), paneD, Node::horizontal({A(), B()})},
        {"a single-child split the removal passes collapses", Node::horizontal({Node::vertical({A(), B()}), C()}),
         paneA, Node::horizontal({B(), C()})},
        {"every leaf of a repeated pane goes", Node::vertical({A(), B(), A()}), paneA, B()},
        {"an empty split is nothing", Node::horizontal({}), paneA, std::nullopt},
        {"a split of only that pane is nothing", Node::vertical({A(), Node::horizontal({A()})}), paneA,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto removed = c.tree.removing(c.removed);
        // The optionals are compared whole, so an empty result and a tree count as different and
        // neither side has to be unwrapped first.
        EXPECT_EQ(removed, c.expected) << splitTreeText(removed) << " instead of " << splitTreeText(c.expected);
    }
}

TEST(TerminalSplitNodeTest, ReplacingSwapsEveryLeafOfThePaneAndNothingElse)
{
    // The replacement contains pane A itself, which is also the target in each case. A replacing
    // that went on into what it had just inserted would nest v[A, D] inside itself and fail here.
    const Node split = Node::vertical({A(), D()});
    struct Case {
        const char* name;
        Node tree;
        QUuid target;
        Node expected;
    };
    // Unlike removal, replacement leaves the shape around the target alone: h[h[B], A] becomes
    // h[h[B], v[A, D]], with the one-child split still in place.
    const Case cases[] = {
        {"a leaf becomes a split", A(), paneA, split},
        {"an absent pane changes nothing", Node::horizontal({B(), C()}), paneA, Node::horizontal({B(), C()})},
        {"a pane shown twice is replaced at both places", Node::horizontal({A(), Node::vertical({B(), A()})}), paneA,
         Node::horizontal({split, Node::vertical({B(), split})})},
        {"same directions are not merged", Node::vertical({A(), B()}), paneA, Node::vertical({split, B()})},
        {"a single-child split is not collapsed", Node::horizontal({Node::horizontal({B()}), A()}), paneA,
         Node::horizontal({Node::horizontal({B()}), split})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Node replaced = c.tree.replacing(c.target, split);
        EXPECT_EQ(replaced, c.expected) << splitTreeText(replaced);
    }
}

TEST(TerminalSplitNodeTest, PaneIDsAreDepthFirstAndIdentityJoinsUpperCaseTexts)
{
    // The tree is v[h[A, B], C], so the panes of the nested split have to come before C.
    const Node tree = Node::vertical({Node::horizontal({A(), B()}), C()});
    EXPECT_EQ(tree.paneIDs(), (std::vector<QUuid>{paneA, paneB, paneC}));
    EXPECT_EQ(tree.identity(), QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000A,"
                                              "0A1B2C3D-0000-4000-8000-00000000000B,"
                                              "0A1B2C3D-0000-4000-8000-00000000000C"));
    EXPECT_EQ(A().identity(), QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000A"));
    // Splits that hold no pane give an empty text, however deeply they are nested. QString
    // compares a null and an empty string as equal, so either would pass.
    EXPECT_EQ(Node::horizontal({Node::vertical({})}).identity(), QString());
    EXPECT_TRUE(Node::horizontal({}).paneIDs().empty());
}

TEST(TerminalSplitNodeTest, DirectionAndShapeMakeTreesDiffer)
{
    EXPECT_NE(Node::horizontal({A(), B()}), Node::vertical({A(), B()}));
    // The order of the children is part of a tree's value, since it decides which pane comes
    // first.
    EXPECT_NE(Node::horizontal({A(), B()}), Node::horizontal({B(), A()}));
    // A split around one pane is not equal to the bare pane, although both list the same pane ids.
    EXPECT_NE(Node::horizontal({A()}), A());
    EXPECT_EQ(Node::split(TerminalSplitDirection::vertical, {A(), B()}), Node::vertical({A(), B()}));
    // Equal trees hash alike, so they can key a set.
    const QSet<Node> trees{Node::horizontal({A(), B()}), Node::horizontal({A(), B()}), Node::vertical({A(), B()})};
    // Three trees go in and two remain, because the first two are equal. That needs equality and
    // qHash to agree; with differing hashes the duplicate could stay in the set.
    EXPECT_EQ(trees.size(), 2);
}

TerminalTabRecord tabOf(const QUuid& id, std::vector<QUuid> panes, Node layout)
{
    TerminalTabRecord tab;
    tab.id = id;
    tab.title = QStringLiteral("tab");
    // The first pane has to be read before the list is moved from on the next line. A tab without
    // panes gets a null id as its focus.
    tab.focusedPane = panes.empty() ? QUuid() : panes.front();
    tab.panes = std::move(panes);
    tab.layout = std::move(layout);
    return tab;
}

TEST(TerminalWorkspaceRecordTest, TabForPaneReadsThePaneListsOnlyInTabOrder)
{
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    TerminalWorkspaceRecord workspace = TerminalWorkspaceRecord::fresh();
    // The first tab lists B without showing it; the second shows C without listing it, and lists B too.
    workspace.tabs = {tabOf(first, {paneA, paneB}, A()), tabOf(second, {paneB, paneD}, Node::vertical({C(), D()}))};

    struct Case {
        const char* name;
        QUuid pane;
        std::optional<QUuid> tab;
    };
    // Pane B is listed in both tabs, so the earlier one is expected. Pane C is drawn in the second
    // layout but listed nowhere, so it has no tab: the layout is not consulted.
    const Case cases[] = {
        {"listed and shown", paneA, first},
        {"listed but not in the layout, first tab wins", paneB, first},
        {"only in a layout", paneC, std::nullopt},
        {"listed in a later tab", paneD, second},
        {"unknown", QUuid::createUuid(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = workspace.tab(c.pane);
        // This assertion ends the test on a mismatch, so the expected tab can be dereferenced
        // below whenever one was found.
        ASSERT_EQ(found.has_value(), c.tab.has_value());
        if (found) {
            EXPECT_EQ(found->id, *c.tab);
        }
    }
}

TEST(TerminalWorkspaceRecordTest, AFreshWorkspaceTakesTheFirstSocketNameOfItsOwnID)
{
    const TerminalWorkspaceRecord one = TerminalWorkspaceRecord::fresh();
    const TerminalWorkspaceRecord two = TerminalWorkspaceRecord::fresh();
    EXPECT_EQ(one.schemaVersion, 2);
    EXPECT_FALSE(one.workspaceID.isNull());
    EXPECT_FALSE(one.ownerToken.isNull());
    EXPECT_NE(one.workspaceID, one.ownerToken);
    EXPECT_NE(one.workspaceID, two.workspaceID);
    // Id128 is the spelling without braces or hyphens, so the first eight characters are hex
    // digits. A workspace id that starts with 01234567 gives c-01234567.sock.
    EXPECT_EQ(one.socketFileName,
              QStringLiteral("c-") + one.workspaceID.toString(QUuid::Id128).left(8).toLower() + QStringLiteral(".sock"));
    EXPECT_TRUE(one.tabs.empty());
    EXPECT_TRUE(one.sessions.empty());
}

TEST(TerminalSessionRecordTest, EndedAndAwaitingConfirmationFollowTheirFieldsOnly)
{
    const TerminalSessionReceipt receipt{QStringLiteral("$3"), 1'700'000'000,
                                         QDateTime::fromSecsSinceEpoch(1'700'000'010, Qt::UTC)};
    const QDateTime ended = QDateTime::fromSecsSinceEpoch(1'700'000'100, Qt::UTC);
    struct Case {
        const char* name;
        TerminalSessionIntent intent;
        bool withReceipt;
        bool withEndedAt;
        bool ended;
        bool awaiting;
    };
    // Being ended depends on endedAt alone, which is why the ended intent without a date still
    // counts as not ended. Awaiting confirmation takes three things together: the intent is
    // intended, there is no receipt, and there is no end date. Giving the first case either a
    // receipt or an end date turns it off.
    const Case cases[] = {
        {"intended, fresh", TerminalSessionIntent::intended, false, false, false, true},
        {"intended with a receipt", TerminalSessionIntent::intended, true, false, false, false},
        {"intended but ended", TerminalSessionIntent::intended, false, true, true, false},
        {"confirmed", TerminalSessionIntent::confirmed, true, false, false, false},
        {"confirmed without a receipt", TerminalSessionIntent::confirmed, false, false, false, false},
        {"intent ended without a date is not ended", TerminalSessionIntent::ended, true, false, false, false},
        {"failed", TerminalSessionIntent::failed, false, false, false, false},
        {"failed and ended", TerminalSessionIntent::failed, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each case keeps a receipt or an end date from carrying over into the
        // next one.
        TerminalSessionRecord record;
        record.intent = c.intent;
        if (c.withReceipt)
            record.receipt = receipt;
        if (c.withEndedAt)
            record.endedAt = ended;
        EXPECT_EQ(record.isEnded(), c.ended);
        EXPECT_EQ(record.isAwaitingConfirmation(), c.awaiting);
    }
}

} // namespace
} // namespace pelorin
