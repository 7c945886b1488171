#pragma once

#include <QList>
#include <QString>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

namespace pelorin {

// The names a session is known by, each once, in order: one sorted array rather than a tree. A
// session has a handful of them, and with fifty computers' sessions listed a tree's node for each
// name cost megabytes. The array is shared until it is changed, so a copied session copies none.
class AliasSet {
public:
    using value_type = QString;
    using const_iterator = QList<QString>::const_iterator;
    using iterator = const_iterator;

    AliasSet() = default;
    AliasSet(std::initializer_list<QString> aliases) { insert(aliases.begin(), aliases.end()); }
    template <std::input_iterator It>
    AliasSet(It first, It last)
    {
        insert(first, last);
    }

    // Whether the alias was not there yet.
    bool insert(QString alias)
    {
        // Looked up without detaching: a name already there changes nothing.
        const auto at = std::ranges::lower_bound(std::as_const(aliases_), alias);
        if (at != aliases_.cend() && *at == alias)
            return false;
        aliases_.insert(at, std::move(alias));
        return true;
    }
    template <std::input_iterator It>
    void insert(It first, It last)
    {
        const auto had = std::ptrdiff_t(aliases_.size());
        if constexpr (std::forward_iterator<It>)
            aliases_.reserve(aliases_.size() + qsizetype(std::distance(first, last)));
        for (; first != last; ++first)
            aliases_.push_back(QString(*first));
        std::sort(aliases_.begin() + had, aliases_.end());
        std::inplace_merge(aliases_.begin(), aliases_.begin() + had, aliases_.end());
        aliases_.erase(std::unique(aliases_.begin(), aliases_.end()), aliases_.end());
    }
    // Takes in every alias of `other`, which is left empty.
    void merge(AliasSet&& other)
    {
        if (aliases_.empty()) {
            aliases_ = std::move(other.aliases_);
            return;
        }
        QList<QString> both;
        both.reserve(aliases_.size() + other.aliases_.size());
        std::set_union(std::make_move_iterator(aliases_.begin()), std::make_move_iterator(aliases_.end()),
                       std::make_move_iterator(other.aliases_.begin()), std::make_move_iterator(other.aliases_.end()),
                       std::back_inserter(both));
        both.squeeze();
        aliases_ = std::move(both);
        other.aliases_.clear();
    }

    bool contains(const QString& alias) const { return std::ranges::binary_search(aliases_, alias); }
    bool empty() const { return aliases_.empty(); }
    std::size_t size() const { return std::size_t(aliases_.size()); }
    const_iterator begin() const { return aliases_.begin(); }
    const_iterator end() const { return aliases_.end(); }

    std::set<QString> toSet() const { return {aliases_.begin(), aliases_.end()}; }

    bool operator==(const AliasSet&) const = default;

private:
    QList<QString> aliases_;
};

} // namespace pelorin
