#pragma once

#include <QHashFunctions>

namespace pelorin {

// The identity of a place view's read task: the task starts again whenever what the view reads
// changes or the desk window is hidden or shown.
template <class Id>
struct DeskPlaceKey {
    Id id;
    bool visible = false;

    bool operator==(const DeskPlaceKey&) const = default;
};

template <class Id>
size_t qHash(const DeskPlaceKey<Id>& key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.id, key.visible);
}

} // namespace pelorin
