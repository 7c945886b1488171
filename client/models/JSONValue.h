#pragma once

#include "client/core/Codec.h"

#include <QAnyStringView>
#include <QString>

#include <algorithm>
#include <compare>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <initializer_list>
#include <new>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace pelorin {

struct RedactedValue;

// Orders object keys by Unicode scalar value, so that walking an object visits its keys in the
// order the gateway's redaction listing promises (plain byte order for ASCII keys).
struct ScalarValueLess {
    bool operator()(const QString& a, const QString& b) const;
};

class JSONKey;
class JSONObject;

// Any piece of JSON whose shape no record of ours fixes. Numbers are always doubles: integers are
// exact up to 2^53 and rounded beyond. Objects map each key to one value. A value never changes
// once made, so copies share their objects and arrays: records carrying metadata copy in constant
// time.
class JSONValue {
public:
    using Object = JSONObject;
    using Array = std::vector<JSONValue>;
    enum class Kind { string, number, boolean, object, array, null };

    JSONValue() = default;  // null
    JSONValue(std::nullptr_t) {}
    JSONValue(bool b) : value_(b) {}
    JSONValue(double n) : value_(n) {}
    JSONValue(int n) : value_(double(n)) {}
    JSONValue(QString s) : value_(std::move(s)) {}
    JSONValue(const char* s) : value_(QString::fromUtf8(s)) {}
    JSONValue(Array a) : value_(Shared<Array>{std::make_shared<const Array>(std::move(a))}) {}
    JSONValue(Object o);
    // An object from distinct key–value pairs.
    static JSONValue objectOf(std::initializer_list<std::pair<JSONKey, JSONValue>> members);

    Kind kind() const { return Kind(value_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    const QString* string() const { return std::get_if<QString>(&value_); }
    const double* number() const { return std::get_if<double>(&value_); }
    const bool* boolean() const { return std::get_if<bool>(&value_); }
    const Object* object() const { return shared<Object>(); }
    const Array* array() const { return shared<Array>(); }
    // A member of an object; null for a missing member or a value that is not an object.
    const JSONValue* member(const QString& key) const;

    // This value itself as a redaction marker, when it is one.
    std::optional<RedactedValue> redactedValue() const;
    // Every marker inside this value: array elements in order, object members by sorted key; a
    // marker's own members are not searched.
    std::vector<RedactedValue> redactions() const;

    // Numbers compare numerically (0 equals -0, NaN equals nothing); values of different kinds are
    // never equal.
    friend bool operator==(const JSONValue& a, const JSONValue& b) { return a.value_ == b.value_; }

    static JSONValue fromQt(const QJsonValue& value);
    // The next value of JSON text, as fromQt() gives it from parseJson() of the same text.
    static JSONValue read(JsonReader& in);
    // Fails for a number that is not finite, which JSON cannot carry.
    QJsonValue toQt() const;

private:
    struct ReadValue;
    static JSONValue readObject(JsonReader& in);

    // An object or array, shared by every copy; equal by contents.
    template <class T>
    struct Shared {
        std::shared_ptr<const T> contents;
        friend bool operator==(const Shared& a, const Shared& b)
        {
            return a.contents == b.contents || *a.contents == *b.contents;
        }
    };
    template <class T>
    explicit JSONValue(Shared<T> held) : value_(std::move(held))
    {
    }
    template <class T>
    const T* shared() const
    {
        const Shared<T>* held = std::get_if<Shared<T>>(&value_);
        return held ? held->contents.get() : nullptr;
    }

    // Alternatives in the order of Kind.
    std::variant<QString, double, bool, Shared<Object>, Shared<Array>, std::nullptr_t> value_{nullptr};
};

// An object's key. A short key (most are) stands in the key itself, so that reading an object of
// many keys makes no allocation for each; a longer one is held as text.
class JSONKey {
public:
    static constexpr qsizetype inlineUnits = 12;

    JSONKey() noexcept : size_(0) {}
    JSONKey(const QString& text);
    JSONKey(QString&& text);
    JSONKey(QStringView text);
    JSONKey(const char* utf8) : JSONKey(QString::fromUtf8(utf8)) {}
    // A key of ASCII bytes.
    static JSONKey fromAscii(const char* bytes, qsizetype size)
    {
        // One named result, made where the caller wants it.
        JSONKey key;
        if (size > inlineUnits) {
            new (&key.text_) QString(QString::fromLatin1(bytes, size));
            key.size_ = -1;
            return key;
        }
        key.size_ = qint8(size);
        for (qsizetype i = 0; i < size; ++i)
            key.units_[i] = char16_t(static_cast<unsigned char>(bytes[i]));
        return key;
    }
    JSONKey(const JSONKey& other);
    JSONKey(JSONKey&& other) noexcept : size_(other.size_)
    {
        if (size_ < 0)
            new (&text_) QString(std::move(other.text_));
        else
            std::memcpy(units_, other.units_, sizeof units_);
    }
    JSONKey& operator=(const JSONKey& other);
    JSONKey& operator=(JSONKey&& other) noexcept;
    ~JSONKey() { release(); }

    QStringView view() const { return size_ < 0 ? QStringView(text_) : QStringView(units_, size_); }
    QString toString() const { return size_ < 0 ? text_ : QString(reinterpret_cast<const QChar*>(units_), size_); }
    operator QStringView() const { return view(); }
    operator QAnyStringView() const { return view(); }
    operator QString() const { return toString(); }
    qsizetype size() const { return view().size(); }
    bool isEmpty() const { return view().isEmpty(); }

    friend bool operator==(const JSONKey& a, const JSONKey& b) { return a.view() == b.view(); }
    friend bool operator==(const JSONKey& a, QStringView b) { return a.view() == b; }
    friend bool operator==(const JSONKey& a, const QString& b) { return a.view() == QStringView(b); }
    friend bool operator==(const JSONKey& a, QLatin1StringView b) { return a.view() == b; }
    friend bool operator==(const JSONKey& a, const char16_t* b) { return a.view() == QStringView(b); }

private:
    // Takes a short key in; false for a long one, leaving the key to the caller.
    bool inlined(QStringView text);
    void release() noexcept
    {
        if (size_ < 0)
            text_.~QString();
        size_ = 0;
    }

    union {
        QString text_;
        char16_t units_[inlineUnits];
    };
    qint8 size_;  // below 0 where the key is held as text
};

// An object's members in one array, and beside them where they are held out of key order their
// places in key order. One member stands in the object itself: an object read nested deep mostly
// holds one, and a list of its own for it doubled what each level cost. Many are held apart, with
// their places, which an object of one member never needs.
class JSONMembers {
public:
    using value_type = std::pair<JSONKey, JSONValue>;

    JSONMembers() noexcept {}
    JSONMembers(const JSONMembers& other);
    JSONMembers(JSONMembers&& other) noexcept { take(other); }
    JSONMembers& operator=(const JSONMembers& other);
    JSONMembers& operator=(JSONMembers&& other) noexcept
    {
        if (this != &other) {
            clear();
            take(other);
        }
        return *this;
    }
    ~JSONMembers() { clear(); }

    value_type* data() { return apart() ? heap_.members : &one_; }
    const value_type* data() const { return apart() ? heap_.members : &one_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    value_type& operator[](std::size_t i) { return data()[i]; }
    const value_type& operator[](std::size_t i) const { return data()[i]; }
    value_type& back() { return data()[size_ - 1]; }
    value_type* begin() { return data(); }
    value_type* end() { return data() + size_; }
    const value_type* begin() const { return data(); }
    const value_type* end() const { return data() + size_; }

    void reserve(std::size_t count)
    {
        if (count > capacity_)
            grow(count);
    }
    // Made where it stands; a member whose making throws is not added.
    template <class... Arguments>
    value_type& emplace_back(Arguments&&... arguments)
    {
        if (size_ == capacity_)
            grow(std::size_t(capacity_) * 2);
        value_type* at = new (data() + size_) value_type(std::forward<Arguments>(arguments)...);
        ++size_;
        return *at;
    }
    void insert(std::size_t at, value_type&& member);
    void erase(std::size_t at);
    // Keeps the first `count` members.
    void truncate(std::size_t count);
    void clear() noexcept;

    // The members' places in key order, one for each member; null where they stand in key order.
    const std::uint32_t* places() const { return apart() ? heap_.places : nullptr; }
    std::uint32_t* places() { return apart() ? heap_.places : nullptr; }
    // Room for a place for each member, whose places the caller writes; only for two members or more.
    std::uint32_t* makePlaces();
    void dropPlaces() noexcept;

private:
    bool apart() const { return capacity_ > 1; }
    void take(JSONMembers& other) noexcept;
    void grow(std::size_t capacity);

    struct Apart {
        value_type* members;
        std::uint32_t* places;  // room for `capacity_`, or none
    };
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 1;  // above 1 where the members are held apart
    union {
        value_type one_;
        Apart heap_;
    };
};

// An object's members in one array, listed in key order (ScalarValueLess): a record's metadata
// holds a handful of members, and with fifty computers' records a tree's node for each cost
// megabytes. A read object keeps its members where the text had them, and beside them their places
// in key order, unless they are in key order already: moving large members into order cost more
// than reading them. Of a repeated key the first one is kept where members are added, as a map's
// insert keeps it, and the last one where an object is read.
class JSONObject {
public:
    using value_type = std::pair<JSONKey, JSONValue>;

    // Walks the members in key order, through their places where those are held.
    template <class Member>
    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::remove_const_t<Member>;
        using difference_type = std::ptrdiff_t;
        using pointer = Member*;
        using reference = Member&;

        Iterator() = default;
        template <class Other>
            requires(std::is_same_v<const Other, Member> && !std::is_same_v<Other, Member>)
        Iterator(const Iterator<Other>& other) : members_(other.members_), order_(other.order_), at_(other.at_)
        {
        }

        reference operator*() const { return members_[order_ ? order_[at_] : at_]; }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }
        Iterator& operator++() { return *this += 1; }
        Iterator operator++(int) { return std::exchange(*this, *this + 1); }
        Iterator& operator--() { return *this -= 1; }
        Iterator operator--(int) { return std::exchange(*this, *this - 1); }
        Iterator& operator+=(difference_type n)
        {
            at_ += n;
            return *this;
        }
        Iterator& operator-=(difference_type n) { return *this += -n; }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) { return a.at_ - b.at_; }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.at_ <=> b.at_; }

    private:
        friend class JSONObject;
        template <class>
        friend class Iterator;
        Iterator(Member* members, const std::uint32_t* order, difference_type at)
            : members_(members), order_(order), at_(at)
        {
        }

        Member* members_ = nullptr;
        const std::uint32_t* order_ = nullptr;  // null where the members stand in key order
        difference_type at_ = 0;                // the place in key order
    };
    using iterator = Iterator<value_type>;
    using const_iterator = Iterator<const value_type>;

    JSONObject() = default;
    JSONObject(std::initializer_list<value_type> members);

    const_iterator find(const QString& key) const;
    // Throws std::out_of_range for a missing key.
    const JSONValue& at(const QString& key) const;
    JSONValue& operator[](const QString& key) { return try_emplace(key).first->second; }

    std::pair<iterator, bool> try_emplace(const QString& key, JSONValue value = {});
    std::pair<iterator, bool> emplace(const QString& key, JSONValue value)
    {
        return try_emplace(key, std::move(value));
    }
    std::pair<iterator, bool> insert_or_assign(const QString& key, JSONValue value);
    std::size_t erase(const QString& key);

    bool empty() const { return members_.empty(); }
    std::size_t size() const { return members_.size(); }
    const_iterator begin() const { return {members_.data(), orderData(), 0}; }
    const_iterator end() const { return {members_.data(), orderData(), std::ptrdiff_t(members_.size())}; }

    // Equal members, wherever each stands.
    friend bool operator==(const JSONObject& a, const JSONObject& b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    friend class JSONValue;  // reads members straight in
    // Members in any order; of a repeated key the last one is kept, as JSON readers do.
    static JSONObject lastOfEachKey(JSONMembers members);
    // Members as read, beside their places sorted by key as sortByKey gives them, where of a
    // repeated key the one read last stands last.
    static JSONObject inKeyOrder(JSONMembers&& members, const std::vector<std::size_t>& byKey);
    // Members as read, in key order or in reverse key order.
    static JSONObject inOrder(JSONMembers members, bool descending);
    // As inOrder and inKeyOrder, of the members already read into this object.
    void putInOrder(bool descending);
    void putInKeyOrder(const std::vector<std::size_t>& byKey);
    iterator beginMutable() { return {members_.data(), orderData(), 0}; }
    iterator endMutable() { return {members_.data(), orderData(), std::ptrdiff_t(members_.size())}; }
    const std::uint32_t* orderData() const { return members_.places(); }
    iterator lowerBound(QStringView key);
    std::pair<iterator, bool> place(JSONKey key, JSONValue value);

    JSONMembers members_;
};

inline JSONValue::JSONValue(Object o) : value_(Shared<Object>{std::make_shared<const Object>(std::move(o))}) {}

inline JSONValue JSONValue::objectOf(std::initializer_list<std::pair<JSONKey, JSONValue>> members)
{
    return JSONValue(Object(members));
}

namespace codec {
// Decoding never fails: whatever the reader produced maps onto one of the six kinds.
template <>
struct Coder<JSONValue> {
    static constexpr bool acceptsNull = true;
    JSONValue decode(const QJsonValue& v) const { return JSONValue::fromQt(v); }
    JSONValue read(JsonReader& in) const { return JSONValue::read(in); }
    QJsonValue encode(const JSONValue& v) const { return v.toQt(); }
};
} // namespace codec

} // namespace pelorin
