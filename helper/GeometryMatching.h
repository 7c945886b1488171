#pragma once

#include "helper/Rect.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace pelorin {

// Pure predicates that tell whether what the helper is about to touch is still what the client
// selected, from rectangles and from the element tree. Whatever reads the platform is passed in.
namespace GeometryMatching {

inline constexpr double tolerance = 1.0;
inline constexpr double captureTolerance = 0.01;
inline constexpr std::size_t candidateLimit = 256;
inline constexpr int maxAncestorDepth = 32;
inline constexpr std::string_view sheetRole = "AXSheet";

bool isValid(const Rect& rect);
bool matches(const Rect& a, const Rect& b, double within = tolerance);
// A single-window capture describes the source: the window's frame is the source's, and the
// captured content has its size.
bool independentCaptureMatches(const Rect& source, const Rect& window, const Rect& content);
// Whether a role may appear between a hit-tested element and the sheet that holds it.
bool isSheetContentRole(std::string_view role);

// The one candidate whose frame matches the bounds, duplicates counted once; nothing when none
// or several do.
template <class T, class Eligible, class SameIdentity, class Geometry>
std::optional<T> resolveUniqueCandidate(const std::vector<T>& candidates, Eligible isEligible,
    SameIdentity isSameIdentity, Geometry geometry, const Rect& bounds)
{
    if (!isValid(bounds) || candidates.size() > candidateLimit)
        return std::nullopt;
    std::vector<const T*> kept;
    for (const T& candidate : candidates) {
        if (!isEligible(candidate))
            continue;
        bool duplicate = false;
        for (const T* earlier : kept) {
            if (isSameIdentity(*earlier, candidate)) {
                duplicate = true;
                break;
            }
        }
        if (!duplicate)
            kept.push_back(&candidate);
    }
    const T* found = nullptr;
    for (const T* candidate : kept) {
        const std::optional<Rect> frame = geometry(*candidate);
        if (!frame || !matches(*frame, bounds, tolerance))
            continue;
        if (found != nullptr)
            return std::nullopt;  // ambiguous is as good as no match
        found = candidate;
    }
    if (found == nullptr)
        return std::nullopt;
    return *found;
}

// Whether the element lies inside the target sheet through ordinary control and container
// roles, all of one process, within `maxDepth` parent steps.
template <class E, class P, class Role, class ElementPid, class Parent, class SameIdentity>
bool selectedSheetAncestorMatches(const E& element, const E& target, const P& expectedPid, Role role,
    ElementPid elementPid, Parent parent, SameIdentity isSameIdentity, int maxDepth = maxAncestorDepth)
{
    if (maxDepth < 1 || maxDepth > maxAncestorDepth)
        return false;
    const auto ofProcess = [&](const E& e) {
        const auto pid = elementPid(e);
        return pid && *pid == expectedPid;
    };
    const auto allowedRole = [&](const E& e) {
        const auto r = role(e);
        return r && isSheetContentRole(*r);
    };
    const auto targetRole = role(target);
    if (!targetRole || *targetRole != sheetRole)
        return false;
    if (!ofProcess(target) || !ofProcess(element) || !allowedRole(element))
        return false;
    if (isSameIdentity(element, target))
        return false;
    std::vector<E> visited{element};
    E current = element;
    for (int step = 0; step < maxDepth; ++step) {
        const std::optional<E> up = parent(current);
        if (!up || !ofProcess(*up))
            return false;
        if (isSameIdentity(*up, target))
            return true;
        if (!allowedRole(*up))
            return false;
        for (const E& seen : visited) {
            if (isSameIdentity(seen, *up))
                return false;  // the parent chain loops
        }
        visited.push_back(*up);
        current = *up;
    }
    return false;
}

} // namespace GeometryMatching

} // namespace pelorin
