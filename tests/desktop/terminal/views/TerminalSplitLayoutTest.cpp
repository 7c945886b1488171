// A tab's split tree on screen: nested splitters whose children keep their views by identity.

#include "desktop/terminal/views/TerminalSplitLayout.h"

#include "desktop/terminal/views/TerminalPaneContainer.h"
#include "tests/desktop/terminal/views/TerminalWorkspaceTestSupport.h"

#include <QSplitter>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using Node = TerminalSplitNode;

// Feeds hand-built tab records to a TerminalTabContentView and checks which widgets make up the
// split tree and which of them survive an update. The first tests look at a freshly built tree.
// The later ones keep pointers into it, call update() with a changed layout and compare. A plain
// pointer marks a widget that has to survive, a QPointer one that has to be destroyed. The views
// are locals of the test bodies, so they go before the store and the desk of the fixture they
// refer to.
class TerminalSplitLayoutTest : public ::testing::Test {
protected:
    TerminalStoreParts parts;
    std::unique_ptr<TerminalWorkspaceStore> store = parts.make();
    TerminalViewDesktop desk;
    const QUuid a = terminalTestID(1);
    const QUuid b = terminalTestID(2);
    const QUuid c = terminalTestID(3);
    const QUuid d = terminalTestID(4);

    // Each record gets the same tab id, so update() sees one tab whose layout has changed, not
    // another tab. The layout needs at least one pane, because the first pane id becomes the
    // focused pane.
    TerminalTabRecord tab(Node layout) const
    {
        TerminalTabRecord record;
        record.id = terminalTestID(99);
        record.title = QStringLiteral("Tab");
        // The pane ids have to be read before the next line moves the layout away.
        record.panes = layout.paneIDs();
        record.layout = std::move(layout);
        record.focusedPane = record.panes.front();
        return record;
    }

    // Searches the tree as it is now, so a call after update() finds the container that currently
    // shows the pane. Null means that no container shows it.
    static TerminalPaneContainer* containerOf(const TerminalTabContentView& view, const QUuid& pane)
    {
        for (TerminalPaneContainer* container : view.root()->containers()) {
            if (container->paneID() == pane)
                return container;
        }
        return nullptr;
    }
};

TEST_F(TerminalSplitLayoutTest, ASinglePaneFillsTheTabWithoutSplitter)
{
    TerminalTabContentView view(*store, tab(Node::pane(a)), true, desk.services());
    EXPECT_TRUE(view.root()->container());
    EXPECT_FALSE(view.findChild<QSplitter*>());
}

TEST_F(TerminalSplitLayoutTest, NestedSplitsOfOneKindStayNested)
{
    // Flattening splits of the same direction would give one splitter with three children. Two
    // splitters with two children each show that the inner pair of a and b stays a child of its
    // own beside c.
    TerminalTabContentView view(*store, tab(Node::horizontal({Node::horizontal({Node::pane(a), Node::pane(b)}),
                                                                Node::pane(c)})),
                                true, desk.services());
    const QList<QSplitter*> splitters = view.findChildren<QSplitter*>();
    ASSERT_EQ(splitters.size(), 2);
    for (const QSplitter* splitter : splitters) {
        EXPECT_EQ(splitter->orientation(), Qt::Horizontal);
        EXPECT_EQ(splitter->count(), 2);
    }
    // A split with a single child still gets its splitter, with a count of 1, and is not reduced
    // to the bare pane.
    TerminalTabContentView stacked(*store, tab(Node::vertical({Node::pane(a)})), true, desk.services());
    EXPECT_EQ(stacked.root()->splitter()->orientation(), Qt::Vertical);
    EXPECT_EQ(stacked.root()->splitter()->count(), 1);
}

TEST_F(TerminalSplitLayoutTest, SwappingTheRootsChildrenMovesTheirViewsIntact)
{
    const Node inner = Node::vertical({Node::pane(b), Node::pane(c)});
    TerminalTabContentView view(*store, tab(Node::horizontal({Node::pane(a), inner})), true, desk.services());
    // The view needs a real size and a finished layout before the splitter sizes mean anything.
    view.resize(600, 400);
    view.show();
    settleTerminalViews();
    TerminalSplitNodeView* innerView = view.root()->children()[1];
    QSplitter* innerSplitter = innerView->splitter();
    innerSplitter->setSizes({100, 300});
    // QSplitter fits requested sizes to the space it has, so 100 and 300 may come out as other
    // numbers. The sizes read back here are the ones to compare with later.
    const QList<int> dragged = innerSplitter->sizes();
    TerminalPaneContainer* paneA = containerOf(view, a);

    view.update(tab(Node::horizontal({inner, Node::pane(a)})), true);
    EXPECT_EQ(view.root()->children()[0], innerView);
    EXPECT_EQ(view.root()->children()[1]->container(), paneA);
    // The order inside the QSplitter has to follow as well, not only the list of child views.
    EXPECT_EQ(view.root()->splitter()->widget(0), innerView);
    EXPECT_EQ(innerView->splitter(), innerSplitter);
    // Sizes are compared after pending events have run, since a late layout pass could still
    // change them.
    settleTerminalViews();
    EXPECT_EQ(innerSplitter->sizes(), dragged);
}

TEST_F(TerminalSplitLayoutTest, SplittingAPaneRebuildsOnlyTheSubtreeAboveIt)
{
    TerminalTabContentView view(*store, tab(Node::horizontal({Node::pane(a), Node::vertical({Node::pane(b), Node::pane(c)})})),
                                true, desk.services());
    TerminalPaneContainer* paneA = containerOf(view, a);
    // Pane c itself does not change, but its parent split gets a different first child and is
    // rebuilt with everything in it. The QPointer turns null when the old container is destroyed.
    QPointer<TerminalPaneContainer> paneC = containerOf(view, c);
    QSplitter* root = view.root()->splitter();

    // Pane b becomes a vertical split of b and d. Pane a and the root splitter lie outside the
    // changed subtree and have to stay the same objects.
    view.update(tab(Node::horizontal({Node::pane(a), Node::vertical({Node::vertical({Node::pane(b), Node::pane(d)}),
                                                                      Node::pane(c)})})),
                true);
    settleTerminalViews();
    EXPECT_EQ(containerOf(view, a), paneA);
    EXPECT_EQ(view.root()->splitter(), root);
    EXPECT_FALSE(paneC);
    ASSERT_TRUE(containerOf(view, d));
    EXPECT_EQ(view.root()->containers().size(), 4u);
}

TEST_F(TerminalSplitLayoutTest, SwappingBelowTheRootRebuildsThatSplit)
{
    TerminalTabContentView view(*store, tab(Node::horizontal({Node::pane(a), Node::vertical({Node::pane(b), Node::pane(c)})})),
                                true, desk.services());
    QPointer<TerminalSplitNodeView> inner = view.root()->children()[1];
    // Only the order of b and c changes, as in the swap at the root, but one level down the split
    // is replaced and not rearranged. Nothing is settled in between, so the old view has to be
    // gone when update() returns.
    view.update(tab(Node::horizontal({Node::pane(a), Node::vertical({Node::pane(c), Node::pane(b)})})), true);
    EXPECT_FALSE(inner);
}

TEST_F(TerminalSplitLayoutTest, ARootOfAnotherKindIsBuiltAfreshAndActivityReachesEveryPane)
{
    TerminalTabContentView view(*store, tab(Node::horizontal({Node::pane(a), Node::pane(b)})), true, desk.services());
    QPointer<TerminalSplitNodeView> root = view.root();
    // The panes are the same and only the direction of the root differs, which is enough to
    // replace the root. The same call passes false for activity, so the new containers have to
    // start out inactive.
    view.update(tab(Node::vertical({Node::pane(a), Node::pane(b)})), false);
    EXPECT_FALSE(root);
    for (const TerminalPaneContainer* container : view.root()->containers()) {
        EXPECT_FALSE(container->isActive());
        EXPECT_EQ(container->focusPolicy(), Qt::NoFocus);
    }
    // Only the activity flag differs from the call before, so it has to reach the panes even when
    // the layout stays the same.
    view.update(tab(Node::vertical({Node::pane(a), Node::pane(b)})), true);
    for (const TerminalPaneContainer* container : view.root()->containers())
        EXPECT_EQ(container->focusPolicy(), Qt::StrongFocus);
}

} // namespace
} // namespace pelorin::test
