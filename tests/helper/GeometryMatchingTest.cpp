#include "helper/GeometryMatching.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

namespace pelorin {
namespace {

namespace GM = GeometryMatching;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
const Rect frame{100, 50, 400, 300};

TEST(GeometryMatchingTest, ValidityAndTolerance)
{
    const struct {
        const char* name;
        Rect a;
        Rect b;
        double tolerance;
        bool match;
    } cases[] = {
        {"identical", frame, frame, GM::tolerance, true},
        {"x off by 0.999", frame, Rect{100.999, 50, 400, 300}, GM::tolerance, true},
        {"x off by exactly 1", frame, Rect{101, 50, 400, 300}, GM::tolerance, false},
        {"height off by 1.5", frame, Rect{100, 50, 400, 301.5}, GM::tolerance, false},
        {"zero width", Rect{100, 50, 0, 300}, Rect{100, 50, 0, 300}, GM::tolerance, false},
        {"negative height", Rect{100, 50, 400, -3}, Rect{100, 50, 400, -3}, GM::tolerance, false},
        {"infinite x", Rect{inf, 50, 400, 300}, frame, GM::tolerance, false},
        {"NaN width", Rect{100, 50, nan, 300}, frame, GM::tolerance, false},
        {"max x overflows", Rect{1.7e308, 50, 1.7e308, 300}, Rect{1.7e308, 50, 1.7e308, 300}, GM::tolerance, false},
        {"tolerance 0", frame, frame, 0, false},
        {"tolerance -1", frame, frame, -1, false},
        {"tolerance infinite", frame, frame, inf, false},
        {"tolerance NaN", frame, frame, nan, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GM::matches(c.a, c.b, c.tolerance), c.match) << c.name;
}

TEST(GeometryMatchingTest, IndependentCaptureComparesSizeOfContentOnly)
{
    const Rect source{10, 20, 100, 50};
    const struct {
        const char* name;
        Rect window;
        Rect content;
        bool match;
    } cases[] = {
        {"content elsewhere, same size", source, Rect{0, 0, 100, 50}, true},
        {"window 0.01 wider", Rect{10, 20, 100.01, 50}, Rect{0, 0, 100, 50}, false},
        {"window 0.009 off", Rect{10.009, 20, 100, 50}, Rect{0, 0, 100, 50}, true},
        {"content 0.02 taller", source, Rect{0, 0, 100, 50.02}, false},
        {"content invalid", source, Rect{0, 0, 0, 50}, false},
        {"window invalid", Rect{10, 20, nan, 50}, Rect{0, 0, 100, 50}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GM::independentCaptureMatches(source, c.window, c.content), c.match) << c.name;
}

// A candidate window as the element tree lists it.
struct Candidate {
    int identity;
    std::optional<Rect> frame;
    bool eligible = true;
};

std::optional<int> resolve(const std::vector<Candidate>& candidates, const Rect& bounds = frame)
{
    const auto found = GM::resolveUniqueCandidate(
        candidates, [](const Candidate& c) { return c.eligible; },
        [](const Candidate& a, const Candidate& b) { return a.identity == b.identity; },
        [](const Candidate& c) { return c.frame; }, bounds);
    if (!found)
        return std::nullopt;
    return found->identity;
}

TEST(GeometryMatchingTest, UniqueCandidate)
{
    const Rect elsewhere{0, 0, 10, 10};
    std::vector<Candidate> manyWithOne(255, Candidate{0, elsewhere});
    for (int i = 0; i < 255; ++i)
        manyWithOne[static_cast<std::size_t>(i)].identity = i + 10;
    manyWithOne.push_back(Candidate{7, frame});
    std::vector<Candidate> tooMany = manyWithOne;
    tooMany.push_back(Candidate{999, elsewhere});

    const struct {
        const char* name;
        std::vector<Candidate> candidates;
        Rect bounds;
        std::optional<int> found;
    } cases[] = {
        {"one of 256", manyWithOne, frame, 7},
        {"257 candidates", tooMany, frame, std::nullopt},
        {"listed twice counts once", {{7, frame}, {3, elsewhere}, {7, frame}}, frame, 7},
        {"two windows on the same frame", {{7, frame}, {8, Rect{100.5, 50, 400, 300}}}, frame, std::nullopt},
        {"unreadable frame", {{7, std::nullopt}}, frame, std::nullopt},
        {"ineligible exact frame", {{7, frame, false}}, frame, std::nullopt},
        {"ineligible twin leaves one", {{8, frame, false}, {7, frame}}, frame, 7},
        {"invalid bounds", {{7, frame}}, Rect{100, 50, 0, 300}, std::nullopt},
        {"none", {}, frame, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve(c.candidates, c.bounds), c.found) << c.name;
}

// A small element tree: each element has a role, a process and a parent.
struct Tree {
    struct Node {
        std::optional<std::string> role;
        std::optional<int> pid;
        std::optional<int> parent;
    };
    std::map<int, Node> nodes;

    bool inside(int element, int target, int maxDepth = GM::maxAncestorDepth) const
    {
        const auto role = [&](int e) { return nodes.at(e).role; };
        const auto pid = [&](int e) { return nodes.at(e).pid; };
        const auto parent = [&](int e) { return nodes.at(e).parent; };
        return GM::selectedSheetAncestorMatches(
            element, target, 42, role, pid, parent, [](int a, int b) { return a == b; }, maxDepth);
    }
};

TEST(GeometryMatchingTest, SheetAncestry)
{
    // 1 button → 2 group → 3 scroll area → 4 sheet; 5 button → 6 window → 4 sheet
    Tree tree{{{1, {"AXButton", 42, 2}}, {2, {"AXGroup", 42, 3}}, {3, {"AXScrollArea", 42, 4}},
        {4, {"AXSheet", 42, 9}}, {5, {"AXButton", 42, 6}}, {6, {"AXWindow", 42, 4}}, {9, {"AXWindow", 42, {}}},
        {10, {"AXButton", 42, 11}}, {11, {"AXGroup", std::nullopt, 4}}, {12, {"AXButton", 42, 13}},
        {13, {"AXGroup", 43, 4}}, {14, {"AXButton", 42, 15}}, {15, {"AXGroup", 42, 14}},
        {16, {"AXSheet", 42, 17}}, {17, {"AXWindow", 42, {}}}, {18, {"AXButton", 42, 17}},
        {19, {"AXButton", 42, {}}}}};
    const struct {
        const char* name;
        int element;
        int target;
        int maxDepth;
        bool inside;
    } cases[] = {
        {"button, group, scroll area, sheet", 1, 4, 32, true},
        {"sheet reached on step 3 with depth 3", 1, 4, 3, true},
        {"sheet reached on step 3 with depth 2", 1, 4, 2, false},
        {"button, window, sheet", 5, 4, 32, false},
        {"depth 0", 1, 4, 0, false},
        {"depth 33", 1, 4, 33, false},
        {"the sheet itself", 4, 4, 32, false},
        {"target is a window", 18, 17, 32, false},
        {"ancestor's process unreadable", 10, 4, 32, false},
        {"ancestor of another process", 12, 4, 32, false},
        {"parent chain loops", 14, 4, 32, false},
        {"no parent", 19, 4, 32, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tree.inside(c.element, c.target, c.maxDepth), c.inside) << c.name;
    EXPECT_TRUE(tree.inside(1, 4));  // the default depth is 32
    EXPECT_FALSE(GM::isSheetContentRole("AXWindow"));
    EXPECT_FALSE(GM::isSheetContentRole("AXSheet"));
    EXPECT_FALSE(GM::isSheetContentRole("axbutton"));
}

} // namespace
} // namespace pelorin
