#pragma once

#include <QUuid>

#include <vector>

namespace pelorin {

// Whether the rows of one computer in a list of rows of many are, in their order, exactly
// `expected`, each matched by `same(row, expected)`.
template <class Row, class Expected, class Same>
bool holdsInOrder(const std::vector<Row>& rows, const QUuid& hostID, const std::vector<Expected>& expected, Same same)
{
    auto next = expected.begin();
    for (const Row& row : rows) {
        if (row.host.id != hostID)
            continue;
        if (next == expected.end() || !same(row, *next))
            return false;
        ++next;
    }
    return next == expected.end();
}

} // namespace pelorin
