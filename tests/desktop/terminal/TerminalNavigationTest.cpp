/*
 * Checks which pane is reached from another by moving left, right, up or down in a tree of nested
 * splits. Small builders turn letters into pane IDs and nest them into layouts, and a table then
 * names the start, the direction and the wanted pane. The builders and the table share one
 * letter-to-ID map, which lets a layout and its expected answer be written separately and still
 * match. Two further tests cover panes that meet only at a corner and splits with no children.
 */
#include "desktop/terminal/TerminalNavigation.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {
namespace {

// Panes named by one letter, so the table reads like the layouts it describes.
QUuid navigationPane(char name)
{
    // Lives as long as the process, so a letter keeps its ID in all layouts and tests. A letter
    // seen for the first time gets a new ID, which is how 'Q' comes to name a pane that is in no
    // layout.
    static std::map<char, QUuid> ids;
    auto [it, added] = ids.try_emplace(name, QUuid::createUuid());
    return it->second;
}

TerminalSplitNode leaf(char name)
{
    return TerminalSplitNode::pane(navigationPane(name));
}

TerminalSplitNode across(std::vector<TerminalSplitNode> children)
{
    return TerminalSplitNode::horizontal(std::move(children));
}

TerminalSplitNode stacked(std::vector<TerminalSplitNode> children)
{
    return TerminalSplitNode::vertical(std::move(children));
}

using Dir = TerminalPaneDirection;

// One lookup and its answer; an empty `expected` means that there is no pane to move to.
struct NeighborCase {
    std::string name;
    TerminalSplitNode layout;
    char from;
    Dir direction;
    std::optional<char> expected;
};

std::string directionName(Dir direction)
{
    switch (direction) {
    case Dir::left:
        return "left";
    case Dir::right:
        return "right";
    case Dir::up:
        return "up";
    case Dir::down:
        return "down";
    }
    // Reached only by a value outside the four directions. The switch has no default, so compilers
    // can warn when a direction is added and not handled.
    return "?";
}

// A | (B over C)
TerminalSplitNode besideAStack()
{
    // From A, both B and C touch its right edge and their centres lie equally far from A's, so
    // only their order in the tree can decide.
    return across({leaf('A'), stacked({leaf('B'), leaf('C')})});
}

// (A | B) over C
TerminalSplitNode pairOverC()
{
    return stacked({across({leaf('A'), leaf('B')}), leaf('C')});
}

// (A over B) | (C over (D | E | (F over G over H))): thirds of a half of a half.
TerminalSplitNode deepThirds()
{
    // The lower right quarter is cut into thirds twice, once each way. Thirds have no exact binary
    // value, so an edge worked out from its two sides may differ in the last digit; moving left
    // from F or up from G looks across such an edge.
    return across({stacked({leaf('A'), leaf('B')}),
                   stacked({leaf('C'), across({leaf('D'), leaf('E'), stacked({leaf('F'), leaf('G'), leaf('H')})})})});
}

// Three columns, the outer ones stacked in thirds, the middle one whole.
TerminalSplitNode thirdsBesideWhole()
{
    // A, B and C all touch M, but only B is centred at its height, so alignment has to win over
    // A's earlier place in the tree. The right-hand stack sits alone in a horizontal split of its
    // own: moving left from Y finds no sibling there and must go on to the split above.
    return across({stacked({leaf('A'), leaf('B'), leaf('C')}), leaf('M'),
                   across({stacked({leaf('X'), leaf('Y'), leaf('Z')})})});
}

TEST(TerminalNavigation, FindsTheNeighbourOfTheTable)
{
    // A candidate must overlap the start pane along the shared side. The smallest gap wins, then
    // the closest centre, then the first in the tree. From R moving left, L is exactly level with
    // R but a column away, while T and U touch it; T and U are equally far off centre, so T is
    // taken.
    const std::vector<NeighborCase> cases = {
        {"single pane has no neighbour", leaf('A'), 'A', Dir::left, std::nullopt},
        {"single pane has no neighbour", leaf('A'), 'A', Dir::right, std::nullopt},
        {"single pane has no neighbour", leaf('A'), 'A', Dir::up, std::nullopt},
        {"single pane has no neighbour", leaf('A'), 'A', Dir::down, std::nullopt},
        {"the adjacent pane, not the far one", across({leaf('A'), leaf('B'), leaf('C')}), 'A', Dir::right, 'B'},
        {"left edge", across({leaf('A'), leaf('B'), leaf('C')}), 'A', Dir::left, std::nullopt},
        {"from the middle", across({leaf('A'), leaf('B'), leaf('C')}), 'B', Dir::left, 'A'},
        {"no wrap-around", across({leaf('A'), leaf('B'), leaf('C')}), 'C', Dir::right, std::nullopt},
        {"nothing above in a row", across({leaf('A'), leaf('B'), leaf('C')}), 'B', Dir::up, std::nullopt},
        {"tie goes to the first in the tree", besideAStack(), 'A', Dir::right, 'B'},
        {"upper of a stack looks left", besideAStack(), 'B', Dir::left, 'A'},
        {"lower of a stack looks left", besideAStack(), 'C', Dir::left, 'A'},
        {"down within the stack", besideAStack(), 'B', Dir::down, 'C'},
        {"up within the stack", besideAStack(), 'C', Dir::up, 'B'},
        {"bottom edge", besideAStack(), 'C', Dir::down, std::nullopt},
        {"tie above goes to the first", pairOverC(), 'C', Dir::up, 'A'},
        {"left of a pair looks down", pairOverC(), 'A', Dir::down, 'C'},
        {"right of a pair looks down", pairOverC(), 'B', Dir::down, 'C'},
        {"a pane that is not there", pairOverC(), 'Q', Dir::down, std::nullopt},
        // A (top left) and D (bottom right) of a two-by-two grid meet only at a corner.
        {"up in a grid", across({stacked({leaf('A'), leaf('B')}), stacked({leaf('C'), leaf('D')})}), 'B', Dir::up, 'A'},
        {"down in a grid, not the corner", across({stacked({leaf('A'), leaf('B')}), stacked({leaf('C'), leaf('D')})}),
         'A', Dir::down, 'B'},
        {"across the grid", across({stacked({leaf('A'), leaf('B')}), stacked({leaf('C'), leaf('D')})}), 'B', Dir::right,
         'D'},
        {"thirds of thirds touch their neighbour", deepThirds(), 'F', Dir::left, 'E'},
        {"thirds of thirds, up out of the nest", deepThirds(), 'G', Dir::up, 'F'},
        {"thirds of thirds, up to the parent", deepThirds(), 'F', Dir::up, 'C'},
        {"thirds of thirds, back across", deepThirds(), 'D', Dir::left, 'B'},
        {"best aligned among equal gaps", thirdsBesideWhole(), 'M', Dir::left, 'B'},
        {"a nearer pane wins over a better aligned one", across({leaf('L'), stacked({leaf('T'), leaf('U')}), leaf('R')}),
         'R', Dir::left, 'T'},
        {"best aligned on the other side", thirdsBesideWhole(), 'M', Dir::right, 'Y'},
        {"a nested split of the same kind is reached", thirdsBesideWhole(), 'Y', Dir::left, 'M'},
    };

    for (const NeighborCase& c : cases) {
        // Several rows share a name, so the start letter and the direction are added to tell a
        // failing row apart.
        SCOPED_TRACE(c.name + " (" + c.from + " " + directionName(c.direction) + ")");
        const std::optional<QUuid> found = TerminalNavigation::neighbor(c.layout, navigationPane(c.from), c.direction);
        // Both sides are compared as optionals, so "no neighbour" is checked as strictly as a
        // found one.
        const std::optional<QUuid> expected =
            c.expected ? std::optional(navigationPane(*c.expected)) : std::optional<QUuid>();
        EXPECT_EQ(found, expected);
    }
}

TEST(TerminalNavigation, CornerNeighboursAreNeverChosen)
{
    // A over B beside C over D: from A, D lies right and below but shares only a corner.
    const TerminalSplitNode grid = across({stacked({leaf('A'), leaf('B')}), stacked({leaf('C'), leaf('D')})});
    // Left and up have no pane at all; an empty result differs from D's ID and so passes. Right
    // and down have proper neighbours, C and B, which must be preferred to D.
    for (const Dir direction : {Dir::left, Dir::right, Dir::up, Dir::down})
        EXPECT_NE(TerminalNavigation::neighbor(grid, navigationPane('A'), direction), navigationPane('D'));
}

TEST(TerminalNavigation, SplitsWithoutChildrenHoldNoPane)
{
    // The empty split takes the place to the right of A but holds nothing to land on, so the
    // answer is empty and not the ID of some container.
    const TerminalSplitNode emptyBeside = across({leaf('A'), stacked({})});
    EXPECT_EQ(TerminalNavigation::neighbor(emptyBeside, navigationPane('A'), Dir::right), std::nullopt);
    // Here the root itself is empty, so even the start pane is missing; the lookup must return no
    // pane and not fail.
    EXPECT_EQ(TerminalNavigation::neighbor(stacked({}), navigationPane('A'), Dir::down), std::nullopt);
}

} // namespace
} // namespace pelorin
