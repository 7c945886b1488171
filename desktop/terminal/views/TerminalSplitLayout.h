#pragma once

#include "desktop/terminal/TerminalWorkspaceRecords.h"
#include "desktop/terminal/views/TerminalWorkspaceViewServices.h"

#include <QWidget>

#include <vector>

class QSplitter;

namespace pelorin {

class TerminalPaneContainer;
class TerminalWorkspaceStore;

// One node of a tab's split tree on screen: a pane container for a leaf, nested splitters for a
// split. A split's children are matched by their identity, never by position, so a child whose
// panes stay the same keeps its view and its dividers wherever it moves; a child whose panes
// change is built afresh.
class TerminalSplitNodeView : public QWidget {
    Q_OBJECT

public:
    TerminalSplitNodeView(TerminalWorkspaceStore& store, TerminalSplitNode node, bool active,
                          TerminalViewServices services, QWidget* parent = nullptr);

    // Keeps what the new node allows: its kind (and for a leaf its pane) must stay the same.
    void update(const TerminalSplitNode& node, bool active);

    const TerminalSplitNode& node() const { return node_; }
    // The splitter of a split; none for a leaf.
    QSplitter* splitter() const { return splitter_; }
    // The container of a leaf; none for a split.
    TerminalPaneContainer* container() const { return container_; }
    const std::vector<TerminalSplitNodeView*>& children() const { return children_; }
    // The pane containers below, depth first.
    std::vector<TerminalPaneContainer*> containers() const;

    // Whether a node can be shown by this view without rebuilding it.
    static bool keepsView(const TerminalSplitNode& shown, const TerminalSplitNode& next);

private:
    void build();
    void clear();

    TerminalWorkspaceStore& store_;
    TerminalSplitNode node_;
    bool active_;
    TerminalViewServices services_;
    QSplitter* splitter_ = nullptr;
    TerminalPaneContainer* container_ = nullptr;
    std::vector<TerminalSplitNodeView*> children_;
};

// The inside of one tab: its split tree, rebuilt only where the tree's identities changed.
class TerminalTabContentView : public QWidget {
    Q_OBJECT

public:
    TerminalTabContentView(TerminalWorkspaceStore& store, TerminalTabRecord tab, bool active,
                           TerminalViewServices services, QWidget* parent = nullptr);

    void update(TerminalTabRecord tab, bool active);
    const TerminalTabRecord& tab() const { return tab_; }
    TerminalSplitNodeView* root() const { return root_; }

private:
    TerminalWorkspaceStore& store_;
    TerminalTabRecord tab_;
    bool active_;
    TerminalViewServices services_;
    TerminalSplitNodeView* root_ = nullptr;
};

} // namespace pelorin
