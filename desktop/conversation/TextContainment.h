#pragma once

#include <QStringView>

#include <vector>

namespace pelorin {

// For each of many texts, whether it occurs (code unit for code unit, letter case included) inside
// any one of many longer texts. Long texts are read once, eight code units at a time, against an
// index of the searched texts, so the cost grows with what is read, not with how many are sought.
// The views must outlive the call.
std::vector<bool> containedIn(const std::vector<QStringView>& sought, const std::vector<QStringView>& texts);

} // namespace pelorin
