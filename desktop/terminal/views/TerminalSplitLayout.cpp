/*
 * Shows a tab's split tree as nested widgets and reuses what it can when the tree changes. The tab
 * view holds the root node view, which builds its subtree from its node: a leaf makes a pane
 * container, a split makes a splitter with a node view per child. Later trees come down through
 * update(), which compares the new node with node_ and either rebuilds or passes matching children
 * on, so between calls node_ has to describe what the widgets show.
 */
#include "desktop/terminal/views/TerminalSplitLayout.h"

#include "desktop/terminal/views/TerminalPaneContainer.h"

#include <QSplitter>
#include <QVBoxLayout>

#include <map>

namespace pelorin {

namespace {

void fill(QWidget* owner, QWidget* child)
{
    // A widget holds one layout, and a node view that was cleared still has its own, so a rebuild
    // adds to that one.
    auto* layout = owner->layout();
    if (!layout) {
        layout = new QVBoxLayout(owner);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    layout->addWidget(child);
}

} // namespace

TerminalSplitNodeView::TerminalSplitNodeView(TerminalWorkspaceStore& store, TerminalSplitNode node, bool active,
                                             TerminalViewServices services, QWidget* parent)
    : QWidget(parent), store_(store), node_(std::move(node)), active_(active), services_(services)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    build();
}

// Two splits of one kind pass whatever their children are, since update() sorts those out one by
// one.
bool TerminalSplitNodeView::keepsView(const TerminalSplitNode& shown, const TerminalSplitNode& next)
{
    if (shown.kind() != next.kind())
        return false;
    // A pane container's identity is its pane.
    return !shown.isPane() || shown.paneID() == next.paneID();
}

void TerminalSplitNodeView::update(const TerminalSplitNode& node, bool active)
{
    active_ = active;
    if (!keepsView(node_, node)) {
        // build() reads node_, so the new node goes in first; clear() works from the widget
        // pointers alone.
        node_ = node;
        clear();
        build();
        return;
    }
    if (node_.isPane()) {
        node_ = node;
        container_->update(active_);
        return;
    }

    // Children keep their views by identity; the first view of an identity is the one kept.
    std::multimap<QString, TerminalSplitNodeView*> existing;
    for (TerminalSplitNodeView* child : children_)
        existing.emplace(child->node().identity(), child);
    std::vector<TerminalSplitNodeView*> next;
    for (const TerminalSplitNode& childNode : node.children()) {
        // A matched view leaves the map at once, so two children with the same identity can't
        // claim one view. From A, B, C to C, A, D: C and A are kept, D is made, and B stays in the
        // map to be deleted below.
        const auto found = existing.find(childNode.identity());
        if (found != existing.end()) {
            TerminalSplitNodeView* kept = found->second;
            existing.erase(found);
            kept->update(childNode, active_);
            next.push_back(kept);
        } else {
            next.push_back(new TerminalSplitNodeView(store_, childNode, active_, services_));
        }
    }
    for (auto& [identity, gone] : existing)
        delete gone;
    // insertWidget() moves a widget the splitter already holds, so walking the new order from
    // index 0 puts kept views in place; it also becomes the parent of the new ones, which were
    // made without one.
    for (int index = 0; index < static_cast<int>(next.size()); ++index)
        splitter_->insertWidget(index, next[static_cast<size_t>(index)]);
    children_ = std::move(next);
    node_ = node;
}

std::vector<TerminalPaneContainer*> TerminalSplitNodeView::containers() const
{
    if (container_)
        return {container_};
    std::vector<TerminalPaneContainer*> all;
    for (const TerminalSplitNodeView* child : children_) {
        const auto below = child->containers();
        all.insert(all.end(), below.begin(), below.end());
    }
    return all;
}

void TerminalSplitNodeView::build()
{
    if (node_.isPane()) {
        container_ = new TerminalPaneContainer(store_, node_.paneID(), active_, services_, this);
        fill(this, container_);
        return;
    }
    splitter_ = new QSplitter(node_.kind() == TerminalSplitNode::Kind::horizontal ? Qt::Horizontal : Qt::Vertical,
                              this);
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(1);
    splitter_->setObjectName(QStringLiteral("terminal.split"));
    for (const TerminalSplitNode& childNode : node_.children()) {
        auto* child = new TerminalSplitNodeView(store_, childNode, active_, services_, splitter_);
        splitter_->addWidget(child);
        children_.push_back(child);
    }
    fill(this, splitter_);
}

// Deleting the splitter deletes the child views parented to it, so children_ dangles until it is
// emptied. Both pointers are reset because containers() tells a leaf by container_.
void TerminalSplitNodeView::clear()
{
    delete container_;
    container_ = nullptr;
    delete splitter_;
    splitter_ = nullptr;
    children_.clear();
}

TerminalTabContentView::TerminalTabContentView(TerminalWorkspaceStore& store, TerminalTabRecord tab, bool active,
                                               TerminalViewServices services, QWidget* parent)
    : QWidget(parent), store_(store), tab_(std::move(tab)), active_(active), services_(services)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    root_ = new TerminalSplitNodeView(store_, tab_.layout, active_, services_, this);
    layout->addWidget(root_);
}

void TerminalTabContentView::update(TerminalTabRecord tab, bool active)
{
    tab_ = std::move(tab);
    active_ = active;
    // The root's own view goes only when its kind changes; its pane or children follow their
    // own identities.
    if (tab_.layout.kind() != root_->node().kind()) {
        delete root_;
        root_ = new TerminalSplitNodeView(store_, tab_.layout, active_, services_, this);
        layout()->addWidget(root_);
        return;
    }
    root_->update(tab_.layout, active_);
}

} // namespace pelorin
