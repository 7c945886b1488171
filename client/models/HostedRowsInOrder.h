#pragma once

#include <QUuid>

#include <optional>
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

// What was found for the computer of the row before, found again only when the computer changes:
// rows of many computers are held together by computer, and finding each row's computer in a map
// of ids, over many thousand rows, held a pass over the computers for milliseconds. `Key` names
// the computer: its id, or the whole `Host` where what is found depends on its address too.
template <class Found, class Key = QUuid>
class FoundForRun {
public:
    template <class Find>
    const Found& of(const Key& computer, Find find)
    {
        if (!computer_ || *computer_ != computer) {
            found_ = find();
            computer_ = computer;
        }
        return found_;
    }

private:
    std::optional<Key> computer_;
    Found found_{};
};

} // namespace pelorin
