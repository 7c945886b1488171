#pragma once

#include "client/models/UnifiedSession.h"

#include <QHash>
#include <QString>

#include <cstddef>
#include <deque>
#include <iterator>
#include <memory>
#include <vector>

namespace pelorin {

// A drawing's sessions by their id, read as a map of id to session, in no particular order. The sessions stay in the
// inventory's shared list, which this keeps alive: at fifty computers a drawing that copied its
// 10,200 sessions spent a good part of its time on it. One added alone is held here.
class WorkSessions {
public:
    // Hashed, not sorted: sorting 10,200 ids by their text was a tenth of a drawing.
    using Index = QHash<QString, const UnifiedSession*>;
    using SharedList = std::shared_ptr<const std::vector<UnifiedSession>>;

    struct Entry {
        const QString& first;
        const UnifiedSession& second;
    };

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using iterator_concept = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using reference = Entry;

        struct Arrow {
            Entry entry;
            const Entry* operator->() const { return &entry; }
        };
        using pointer = Arrow;

        const_iterator() = default;
        explicit const_iterator(Index::const_iterator at) : at_(at) {}

        Entry operator*() const { return {at_.key(), *at_.value()}; }
        Arrow operator->() const { return {**this}; }
        const_iterator& operator++()
        {
            ++at_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++at_;
            return was;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        Index::const_iterator at_{};
    };
    using iterator = const_iterator;

    // Each session of the list under its id; of two with one id the later one stands. The ids are
    // taken in.
    void index(SharedList list, const std::vector<std::size_t>& taken, std::vector<QString> ids);
    // One session of its own, under its id; one already there stays.
    void emplace(const QString& id, UnifiedSession session);
    void clear();

    const_iterator begin() const { return const_iterator(index_.constBegin()); }
    const_iterator end() const { return const_iterator(index_.constEnd()); }
    const_iterator find(const QString& id) const { return const_iterator(index_.constFind(id)); }
    std::size_t count(const QString& id) const { return index_.contains(id) ? 1 : 0; }
    // The session of this id; throws std::out_of_range for an id not held, as a map's would.
    const UnifiedSession& at(const QString& id) const;
    std::size_t size() const { return std::size_t(index_.size()); }
    bool empty() const { return index_.empty(); }

    // The list the sessions are read from; none for sessions held here.
    const SharedList& list() const { return list_; }

private:
    SharedList list_;
    // Shared by copies of the model: what the index points at stays where it is.
    std::shared_ptr<std::deque<UnifiedSession>> held_;
    Index index_;
};

} // namespace pelorin
