/*
 * Finds the neighbouring pane by rebuilding the layout as rectangles and comparing their edges.
 * The split tree is first flattened into one region per pane inside a unit square; the target's
 * region is then measured against each other region in the direction of travel, and the best
 * qualifying one is kept. The order in which regions are collected matters, because it settles the
 * last ties.
 */
#include "desktop/terminal/TerminalNavigation.h"

#include <cmath>
#include <vector>

namespace pelorin {

namespace {

// Shares of shares (a third of a third) do not add up exactly; panes this close still touch.
constexpr double tolerance = 0.000001;

// Coordinates are fractions of the whole layout. Far edges are computed from origin plus size, so
// two touching panes may disagree on their common edge by a rounding error.
struct NavigationRect {
    double x = 0;
    double y = 0;  // grows downward
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double maxX() const { return x + width; }
    double minY() const { return y; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
};

struct NavigationRegion {
    QUuid id;
    NavigationRect rect;
};

void collectRegions(const TerminalSplitNode& node, const NavigationRect& rect, std::vector<NavigationRegion>& into)
{
    const auto& children = node.children();
    switch (node.kind()) {
    case TerminalSplitNode::Kind::pane:
        into.push_back({node.paneID(), rect});
        return;
    case TerminalSplitNode::Kind::horizontal: {
        // Offsets are taken as i * share rather than as a running sum, so rounding does not build
        // up along a wide split. A left pane beside two stacked ones becomes {0, 0, 0.5, 1}, {0.5,
        // 0, 0.5, 0.5} and {0.5, 0.5, 0.5, 0.5}.
        const double share = rect.width / double(children.size());
        for (std::size_t i = 0; i < children.size(); ++i)
            collectRegions(children[i], {rect.x + double(i) * share, rect.y, share, rect.height}, into);
        return;
    }
    case TerminalSplitNode::Kind::vertical: {
        const double share = rect.height / double(children.size());
        for (std::size_t i = 0; i < children.size(); ++i)
            collectRegions(children[i], {rect.x, rect.y + double(i) * share, rect.width, share}, into);
        return;
    }
    }
}

struct NavigationMeasure {
    double gap;      // how far the candidate lies on that side; negative when it reaches back
    double overlap;  // what the two share across the direction of travel
    double offset;   // how far apart their centres are across the direction of travel
};

// `c` is the pane being left and `r` the candidate. Going right from {0, 0, 0.5, 1} to {0.5, 0.5,
// 0.5, 0.5} gives gap 0, overlap 0.5 and offset 0.25. Overlap is negative when the two lie apart
// across the direction of travel.
NavigationMeasure measure(const NavigationRect& c, const NavigationRect& r, TerminalPaneDirection direction)
{
    const double acrossRows = std::min(c.maxY(), r.maxY()) - std::max(c.minY(), r.minY());
    const double acrossColumns = std::min(c.maxX(), r.maxX()) - std::max(c.minX(), r.minX());
    switch (direction) {
    case TerminalPaneDirection::left:
        return {c.minX() - r.maxX(), acrossRows, std::abs(c.midY() - r.midY())};
    case TerminalPaneDirection::right:
        return {r.minX() - c.maxX(), acrossRows, std::abs(c.midY() - r.midY())};
    case TerminalPaneDirection::up:
        return {c.minY() - r.maxY(), acrossColumns, std::abs(c.midX() - r.midX())};
    case TerminalPaneDirection::down:
        return {r.minY() - c.maxY(), acrossColumns, std::abs(c.midX() - r.midX())};
    }
    // Reached only by a value outside the enumeration; the NaN gap then disqualifies the candidate
    // in neighbor().
    return {NAN, NAN, NAN};
}

} // namespace

std::optional<QUuid> TerminalNavigation::neighbor(const TerminalSplitNode& layout, const QUuid& target,
                                                  TerminalPaneDirection direction)
{
    std::vector<NavigationRegion> regions;
    collectRegions(layout, {0, 0, 1, 1}, regions);

    // Points into `regions`, which must not grow from here on.
    const NavigationRegion* current = nullptr;
    for (const NavigationRegion& region : regions) {
        if (region.id == target) {
            current = &region;
            break;
        }
    }
    if (!current)
        return std::nullopt;

    std::optional<QUuid> best;
    double bestGap = 0;
    double bestOffset = 0;
    for (const NavigationRegion& candidate : regions) {
        if (candidate.id == target)
            continue;
        const NavigationMeasure m = measure(current->rect, candidate.rect, direction);
        // Written so that a comparison with NaN fails and such a candidate never qualifies.
        if (!(m.gap >= -tolerance && m.overlap > tolerance))
            continue;
        const bool nearer = m.gap < bestGap - tolerance;
        // The strict comparison keeps the earlier region on a full tie: moving right from a
        // full-height pane to two equal stacked ones, both have gap 0 and offset 0.25, so the
        // upper one wins.
        const bool tiedButBetterAligned = std::abs(m.gap - bestGap) < tolerance && m.offset < bestOffset;
        // Until a first candidate is taken, bestGap and bestOffset are mere placeholders, and the
        // test of `best` decides alone.
        if (!best || nearer || tiedButBetterAligned) {
            best = candidate.id;
            bestGap = m.gap;
            bestOffset = m.offset;
        }
    }
    return best;
}

} // namespace pelorin
