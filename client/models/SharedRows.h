#pragma once

#include <QList>

#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace pelorin {

// A row as read from a computer, held once: every session merged from it shares it with the store
// that read it (at fifty computers the copies came to more memory than the rows). A holder that
// changes it changes a copy of its own. Compared by value.
template <class T>
class SharedRow {
public:
    SharedRow() : row_(std::make_shared<T>()) {}
    SharedRow(T row) : row_(std::make_shared<T>(std::move(row))) {}

    const T& operator*() const { return *row_; }
    const T* operator->() const { return row_.get(); }
    // A row of this holder's own to change, copied first while another holds it too.
    T& edit()
    {
        if (row_.use_count() != 1)
            row_ = std::make_shared<T>(*row_);
        return *row_;
    }

    friend bool operator==(const SharedRow& a, const SharedRow& b) { return a.row_ == b.row_ || *a.row_ == *b.row_; }

private:
    std::shared_ptr<T> row_;  // never null
};

// Shared rows in order, read as a list of the rows themselves. The list is shared too until it is
// changed: a session is copied whole wherever its list is kept apart from the store's (fifty
// computers' sessions are copied each time one computer's change), and a copy of it is then a
// count, not a new array.
template <class T>
class SharedRows {
    using Held = QList<SharedRow<T>>;

public:
    class const_iterator {
    public:
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        explicit const_iterator(const SharedRow<T>* at) : at_(at) {}

        const T& operator*() const { return **at_; }
        const T* operator->() const { return at_->operator->(); }
        const T& operator[](difference_type n) const { return *at_[n]; }
        const_iterator& operator++() { return ++at_, *this; }
        const_iterator operator++(int) { return const_iterator(at_++); }
        const_iterator& operator--() { return --at_, *this; }
        const_iterator operator--(int) { return const_iterator(at_--); }
        const_iterator& operator+=(difference_type n) { return at_ += n, *this; }
        const_iterator& operator-=(difference_type n) { return at_ -= n, *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.at_ - b.at_; }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;
        friend auto operator<=>(const const_iterator&, const const_iterator&) = default;

    private:
        const SharedRow<T>* at_ = nullptr;
    };
    using iterator = const_iterator;
    using value_type = T;
    using size_type = std::size_t;

    SharedRows() = default;
    SharedRows(std::initializer_list<SharedRow<T>> rows) : rows_(rows) {}
    SharedRows(const std::vector<T>& rows) : rows_(rows.begin(), rows.end()) {}

    const_iterator begin() const { return const_iterator(rows_.constData()); }
    const_iterator end() const { return const_iterator(rows_.constData() + rows_.size()); }
    std::size_t size() const { return std::size_t(rows_.size()); }
    bool empty() const { return rows_.empty(); }
    const T& operator[](std::size_t i) const { return *rows_[qsizetype(i)]; }
    const T& front() const { return *rows_.front(); }
    const T& back() const { return *rows_.back(); }

    T& edit(std::size_t i) { return rows_[qsizetype(i)].edit(); }
    void replace(std::size_t i, SharedRow<T> row) { rows_[qsizetype(i)] = std::move(row); }

    void clear() { rows_.clear(); }
    void push_back(SharedRow<T> row) { rows_.push_back(std::move(row)); }
    void push_back(T row) { rows_.emplace_back(std::move(row)); }
    // `earlier`'s rows, then these.
    void prepend(SharedRows&& earlier)
    {
        earlier.rows_.append(std::move(rows_));
        rows_ = std::move(earlier.rows_);
    }

    bool operator==(const SharedRows&) const = default;

private:
    Held rows_;
};

} // namespace pelorin
