#include "client/models/JSONValue.h"

#include "client/core/KeyPlaces.h"
#include "client/models/RedactedValue.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>
#include <string_view>

namespace pelorin {

namespace {

// Below 0, 0 or above 0 as `a` comes before `b`, is the same, or comes after it.
int scalarCompare(QStringView a, QStringView b)
{
    // UTF-16 order differs from scalar order only where a surrogate pair meets U+E000..U+FFFF.
    const auto scalarOf = [](const QChar c) { return c.isSurrogate() ? 0x10000u : uint(c.unicode()); };
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (a[i] == b[i])
            continue;
        const uint x = scalarOf(a[i]);
        const uint y = scalarOf(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
        return a[i].unicode() < b[i].unicode() ? -1 : 1;  // both surrogates: UTF-16 order is scalar order
    }
    return a.size() < b.size() ? -1 : (a.size() == b.size() ? 0 : 1);
}

} // namespace

bool ScalarValueLess::operator()(const QString& a, const QString& b) const
{
    return scalarCompare(a, b) < 0;
}

namespace {

bool keyBefore(const JSONObject::value_type& member, QStringView key)
{
    return scalarCompare(member.first.view(), key) < 0;
}

} // namespace

bool JSONKey::inlined(QStringView text)
{
    if (text.size() > inlineUnits)
        return false;
    size_ = qint8(text.size());
    // A null QString's units are a null pointer, which memcpy may not be given even for no bytes.
    if (!text.isEmpty())
        std::memcpy(units_, text.utf16(), std::size_t(text.size()) * sizeof(char16_t));
    return true;
}

JSONKey::JSONKey(QStringView text)
{
    if (!inlined(text)) {
        new (&text_) QString(text.toString());
        size_ = -1;
    }
}

JSONKey::JSONKey(const QString& text)
{
    if (!inlined(text)) {
        new (&text_) QString(text);  // shared, not copied
        size_ = -1;
    }
}

JSONKey::JSONKey(QString&& text)
{
    if (!inlined(text)) {
        new (&text_) QString(std::move(text));
        size_ = -1;
    }
}

JSONKey::JSONKey(const JSONKey& other) : size_(other.size_)
{
    if (size_ < 0)
        new (&text_) QString(other.text_);
    else
        std::memcpy(units_, other.units_, sizeof units_);
}

JSONKey& JSONKey::operator=(const JSONKey& other)
{
    if (this != &other) {
        JSONKey copy(other);
        *this = std::move(copy);
    }
    return *this;
}

JSONKey& JSONKey::operator=(JSONKey&& other) noexcept
{
    if (this == &other)
        return *this;
    release();
    size_ = other.size_;
    if (size_ < 0)
        new (&text_) QString(std::move(other.text_));
    else
        std::memcpy(units_, other.units_, sizeof units_);
    return *this;
}

JSONMembers::JSONMembers(const JSONMembers& other)
{
    reserve(other.size_);
    for (const value_type& member : other)
        emplace_back(member);
    if (const std::uint32_t* from = other.places(); from && size_ > 1)
        std::copy(from, from + size_, makePlaces());
}

JSONMembers& JSONMembers::operator=(const JSONMembers& other)
{
    if (this != &other) {
        JSONMembers copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void JSONMembers::take(JSONMembers& other) noexcept
{
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 1);
    if (apart()) {
        heap_ = other.heap_;
    } else if (size_ == 1) {
        new (&one_) value_type(std::move(other.one_));
        other.one_.~value_type();
    }
}

void JSONMembers::grow(std::size_t capacity)
{
    if (capacity > std::numeric_limits<std::uint32_t>::max())
        codec::fail(QStringLiteral("has too many members"));
    std::unique_ptr<std::uint32_t[]> places;
    if (const std::uint32_t* old = this->places()) {
        places = std::make_unique_for_overwrite<std::uint32_t[]>(capacity);
        std::copy(old, old + size_, places.get());
    }
    auto* const room = static_cast<value_type*>(::operator new(capacity * sizeof(value_type)));
    value_type* const from = data();
    for (std::uint32_t i = 0; i < size_; ++i) {
        new (room + i) value_type(std::move(from[i]));
        from[i].~value_type();
    }
    if (apart()) {
        ::operator delete(heap_.members);
        delete[] heap_.places;
    }
    heap_.members = room;
    heap_.places = places.release();
    capacity_ = std::uint32_t(capacity);
}

void JSONMembers::insert(std::size_t at, value_type&& member)
{
    if (size_ == capacity_)
        grow(std::size_t(capacity_) * 2);
    if (at == size_) {
        emplace_back(std::move(member));
        return;
    }
    emplace_back(std::move(back()));  // the room is there: the last member stays put until moved
    value_type* const members = data();
    std::move_backward(members + at, members + size_ - 2, members + size_ - 1);
    members[at] = std::move(member);
}

void JSONMembers::erase(std::size_t at)
{
    value_type* const members = data();
    std::move(members + at + 1, members + size_, members + at);
    truncate(size_ - 1);
}

void JSONMembers::truncate(std::size_t count)
{
    value_type* const members = data();
    while (size_ > count)
        members[--size_].~value_type();
}

void JSONMembers::clear() noexcept
{
    truncate(0);
    if (apart()) {
        ::operator delete(heap_.members);
        delete[] heap_.places;
    }
    capacity_ = 1;
}

std::uint32_t* JSONMembers::makePlaces()
{
    if (!heap_.places)
        heap_.places = new std::uint32_t[capacity_];
    return heap_.places;
}

void JSONMembers::dropPlaces() noexcept
{
    if (apart()) {
        delete[] heap_.places;
        heap_.places = nullptr;
    }
}

JSONObject::JSONObject(std::initializer_list<value_type> members)
{
    members_.reserve(members.size());
    for (const value_type& member : members)
        place(member.first, member.second);
}

namespace {

// A member's place is held in 32 bits.
void checkCount(std::size_t members)
{
    if (members > std::numeric_limits<std::uint32_t>::max())
        codec::fail(QStringLiteral("has too many members"));
}

} // namespace

JSONObject JSONObject::inOrder(JSONMembers members, bool descending)
{
    JSONObject object;
    object.members_ = std::move(members);
    object.putInOrder(descending);
    return object;
}

void JSONObject::putInOrder(bool descending)
{
    checkCount(members_.size());
    members_.dropPlaces();
    if (descending && members_.size() > 1) {
        std::uint32_t* const places = members_.makePlaces();
        for (std::size_t i = 0; i < members_.size(); ++i)
            places[i] = std::uint32_t(members_.size() - 1 - i);
    }
}

JSONObject JSONObject::inKeyOrder(JSONMembers&& members, const std::vector<std::size_t>& byKey)
{
    JSONObject object;
    object.members_ = std::move(members);
    object.putInKeyOrder(byKey);
    return object;
}

void JSONObject::putInKeyOrder(const std::vector<std::size_t>& byKey)
{
    JSONMembers& members = members_;
    checkCount(members.size());
    members.dropPlaces();
    std::vector<std::uint32_t> order;
    order.reserve(byKey.size());
    bool repeats = false;
    for (std::size_t i = 0; i < byKey.size(); ++i) {
        const auto at = std::uint32_t(byKey[i] & ~keyPlaces::alikeBefore);
        const bool repeated = (byKey[i] & keyPlaces::alikeBefore) != 0;
        if (repeated)
            order.back() = at;
        else
            order.push_back(at);
        repeats = repeats || repeated;
    }
    // The members a repeated key left behind go, and the places of those after them move down.
    if (repeats) {
        constexpr std::uint32_t gone = ~std::uint32_t(0);
        std::vector<std::uint32_t> placeOf(members.size(), gone);
        for (const std::uint32_t at : order)
            placeOf[at] = 0;
        std::uint32_t kept = 0;
        for (std::size_t at = 0; at < members.size(); ++at) {
            if (placeOf[at] == gone)
                continue;
            placeOf[at] = kept;
            if (at != kept)
                members[kept] = std::move(members[at]);
            ++kept;
        }
        members.truncate(kept);
        for (std::uint32_t& at : order)
            at = placeOf[at];
    }
    bool identity = true;
    for (std::size_t i = 0; i < order.size() && identity; ++i)
        identity = order[i] == i;
    if (!identity)
        std::copy(order.begin(), order.end(), members.makePlaces());
}

namespace {

// Keys as text, eight UTF-16 units to a prefix, which order as their scalar values do.
struct ScalarKeys {
    static constexpr std::size_t units = 8;
    const JSONMembers& members;

    qsizetype size(std::size_t at) const { return members[at].first.size(); }
    KeyPrefix prefix(std::size_t at, std::size_t from) const
    {
        const QStringView key = members[at].first.view();
        KeyPrefix prefix{};
        const qsizetype first = qsizetype(from);
        for (qsizetype unit = first; unit < std::min<qsizetype>(key.size(), first + 8); ++unit) {
            // Surrogates after U+E000..U+FFFF, as their scalar values stand.
            const char16_t c = key[unit].unicode();
            const std::uint64_t value = c >= 0xE000 ? c - 0x800 : (c >= 0xD800 ? c + 0x2000 : c);
            prefix.word[(unit - first) / 4] |= value << (48 - 16 * ((unit - first) % 4));
        }
        return prefix;
    }
};

// Keys as the bytes the text has them, sixteen to a prefix.
struct TextKeys {
    static constexpr std::size_t units = 16;
    std::span<const std::string_view> keys;

    std::size_t size(std::size_t at) const { return keys[at].size(); }
    KeyPrefix prefix(std::size_t at, std::size_t from) const
    {
        const std::string_view key = keys[at];
        return from >= key.size() ? KeyPrefix{} : bytePrefix(key.data() + from, key.size() - from);
    }
};

} // namespace

JSONObject JSONObject::lastOfEachKey(JSONMembers members)
{
    const auto less = [](const JSONKey& a, const JSONKey& b) { return scalarCompare(a.view(), b.view()) < 0; };
    // Texts often list their keys in order, or in reverse order: those need no sort.
    bool ascending = true;
    bool descending = true;
    for (std::size_t i = 1; i < members.size() && (ascending || descending); ++i) {
        ascending = ascending && less(members[i - 1].first, members[i].first);
        descending = descending && less(members[i].first, members[i - 1].first);
    }
    if (ascending || descending)
        return inOrder(std::move(members), !ascending);
    // The keys are sorted beside their places, away from the members, which stay where they were
    // read; the place breaks a tie, so that of a repeated key the one read last stands last.
    const ScalarKeys keys{members};
    std::vector<KeyPrefix> prefixes(members.size());
    for (std::size_t i = 0; i < members.size(); ++i)
        prefixes[i] = keys.prefix(i, 0);
    std::vector<std::size_t> byKey(members.size());
    sortByKey(prefixes.data(), prefixes.size(), keys, byKey.data());
    return inKeyOrder(std::move(members), byKey);
}

JSONObject::iterator JSONObject::lowerBound(QStringView key)
{
    return std::lower_bound(beginMutable(), endMutable(), key, keyBefore);
}

JSONObject::const_iterator JSONObject::find(const QString& key) const
{
    const auto at = std::lower_bound(begin(), end(), key, keyBefore);
    return at != end() && at->first == key ? at : end();
}

const JSONValue& JSONObject::at(const QString& key) const
{
    const auto found = find(key);
    if (found == end())
        throw std::out_of_range("no such member");
    return found->second;
}

std::pair<JSONObject::iterator, bool> JSONObject::try_emplace(const QString& key, JSONValue value)
{
    return place(JSONKey(key), std::move(value));
}

std::pair<JSONObject::iterator, bool> JSONObject::place(JSONKey key, JSONValue value)
{
    const auto at = lowerBound(key.view());
    if (at != endMutable() && at->first == key)
        return {at, false};
    if (!members_.places()) {
        members_.insert(std::size_t(at.at_), value_type(std::move(key), std::move(value)));
    } else {
        checkCount(members_.size() + 1);
        members_.emplace_back(std::move(key), std::move(value));
        std::uint32_t* const places = members_.places();  // moved where the members grew
        std::copy_backward(places + at.at_, places + members_.size() - 1, places + members_.size());
        places[at.at_] = std::uint32_t(members_.size() - 1);
    }
    return {beginMutable() + at.at_, true};
}

std::pair<JSONObject::iterator, bool> JSONObject::insert_or_assign(const QString& key, JSONValue value)
{
    auto [at, added] = try_emplace(key);
    at->second = std::move(value);
    return {at, added};
}

std::size_t JSONObject::erase(const QString& key)
{
    const auto found = find(key);
    if (found == end())
        return 0;
    std::uint32_t* const places = members_.places();
    if (!places) {
        members_.erase(std::size_t(found.at_));
        return 1;
    }
    const std::uint32_t place = places[found.at_];
    members_.erase(place);
    std::copy(places + found.at_ + 1, places + members_.size() + 1, places + found.at_);
    for (std::uint32_t* at = places; at != places + members_.size(); ++at)
        *at -= *at > place ? 1 : 0;
    return 1;
}

const JSONValue* JSONValue::member(const QString& key) const
{
    const Object* members = object();
    if (!members)
        return nullptr;
    const auto it = members->find(key);
    return it == members->end() ? nullptr : &it->second;
}

std::optional<RedactedValue> JSONValue::redactedValue() const
{
    const JSONValue* redacted = member(QStringLiteral("redacted"));
    const JSONValue* kinds = member(QStringLiteral("kinds"));
    const JSONValue* length = member(QStringLiteral("length"));
    if (!redacted || !redacted->boolean() || !*redacted->boolean())
        return std::nullopt;
    if (!kinds || !kinds->array() || kinds->array()->empty() || !length || !length->number())
        return std::nullopt;
    const double n = *length->number();
    if (!(n >= 0 && n < 9223372036854775808.0) || std::trunc(n) != n)
        return std::nullopt;

    RedactedValue marker;
    marker.length = static_cast<qint64>(n);
    for (const JSONValue& kind : *kinds->array()) {
        const QString* text = kind.string();
        if (!text)
            return std::nullopt;
        marker.kinds.push_back(enumFromRaw<RedactedKind>(*text).value_or(RedactedKind::unknown));
    }
    return marker;
}

std::vector<RedactedValue> JSONValue::redactions() const
{
    std::vector<RedactedValue> found;
    const auto walk = [&found](const JSONValue& value, const auto& self) -> void {
        if (auto marker = value.redactedValue()) {
            found.push_back(std::move(*marker));
        } else if (const Array* elements = value.array()) {
            for (const JSONValue& element : *elements)
                self(element, self);
        } else if (const Object* members = value.object()) {
            for (const auto& [key, member] : *members)  // the map is already in scalar order
                self(member, self);
        }
    };
    walk(*this, walk);
    return found;
}

JSONValue JSONValue::fromQt(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Object: {
        const QJsonObject source = value.toObject();
        JSONMembers members;
        members.reserve(std::size_t(source.size()));
        for (auto it = source.begin(); it != source.end(); ++it)
            members.emplace_back(JSONKey(it.key()), fromQt(*it));
        return Object::lastOfEachKey(std::move(members));
    }
    case QJsonValue::Array: {
        const QJsonArray source = value.toArray();
        Array elements;
        elements.reserve(source.size());
        for (const QJsonValue& element : source)
            elements.push_back(fromQt(element));
        return elements;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return nullptr;
}

JSONValue JSONValue::read(JsonReader& in)
{
    switch (in.peek()) {
    case JsonReader::Kind::boolean:
        return in.readBool();
    case JsonReader::Kind::number:
        return in.readNumber().toDouble();
    case JsonReader::Kind::string:
        return in.readString();
    case JsonReader::Kind::object:
        return readObject(in);
    case JsonReader::Kind::array: {
        // A long array of short elements near the top is counted first: grown, it took its room
        // twice over in fresh pages on the way (an element takes 32 bytes, however short its
        // text). The block its copies share is made once the elements are read, beside the last of
        // them: made first, each level's block of arrays nested deep stood apart from its
        // elements, which doubled the time of freeing them.
        constexpr qsizetype shortElement = 64;
        Array elements;
        elements.reserve(static_cast<std::size_t>(in.countElementsWithin(shortElement)));
        in.enterArray();
        while (in.nextElement())
            elements.push_back(read(in));
        return elements;
    }
    case JsonReader::Kind::null:
        break;
    }
    in.readNull();
    return nullptr;
}

namespace {

bool hasLoneSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return true;
    }
    return false;
}

// A short key of ASCII bytes, made where its member stands: one made apart and moved in is read
// back whole just after its units were written one by one, and waits on those writes.
struct AsciiKey {
    const char* bytes;
    qsizetype size;
    operator JSONKey() const { return JSONKey::fromAscii(bytes, size); }
};

} // namespace

// The next value, read where its member stands rather than moved there.
struct JSONValue::ReadValue {
    JsonReader& in;
    operator JSONValue() const { return JSONValue::read(in); }
};

namespace {

// The keys of the objects being read on this thread, innermost last: an object's keys follow those
// of the objects around it, and go when it ends. One list for all of them, as an object of a few
// members would otherwise allocate a list of its own only to compare two keys; given back once a
// large object's keys have gone.
class KeysRead {
public:
    KeysRead() : all_(list()), base_(all_.size()) {}
    ~KeysRead()
    {
        all_.resize(base_);
        if (base_ == 0 && all_.capacity() > kept)
            std::vector<std::string_view>().swap(all_);
    }
    KeysRead(const KeysRead&) = delete;
    KeysRead& operator=(const KeysRead&) = delete;

    void reserve(std::size_t count) { all_.reserve(base_ + count); }
    void push(std::string_view key) { all_.push_back(key); }
    std::string_view& back() { return all_.back(); }
    std::size_t size() const { return all_.size() - base_; }
    std::string_view operator[](std::size_t i) const { return all_[base_ + i]; }
    // This object's keys alone, which stay put while it reads no further member.
    std::span<const std::string_view> own() const { return {all_.data() + base_, size()}; }

private:
    static constexpr std::size_t kept = 4096;
    static std::vector<std::string_view>& list()
    {
        thread_local std::vector<std::string_view> keys;
        return keys;
    }

    std::vector<std::string_view>& all_;
    const std::size_t base_;
};

} // namespace

// Each member is read where it stands, its key made as it is read: a short key is no allocation,
// and no member moves after, whatever the order of the keys. The keys are compared as they stand
// in the text.
JSONValue JSONValue::readObject(JsonReader& in)
{
    constexpr std::size_t sharedKeys = 64;
    KeysRead keys;
    // Read straight into the object its copies will share, which then moves no more.
    auto made = std::make_shared<Object>();
    JSONMembers& read = made->members_;
    // The UTF-8 of the escaped keys, which `keys` views in place of their text.
    std::vector<QByteArray> unescaped;
    bool loneSurrogate = false;
    // Counted first where the reader counts (an object of many members is near the top): grown
    // instead, the members would take twice their room in fresh pages on the way.
    const auto members = static_cast<std::size_t>(in.countMembers());
    keys.reserve(members);
    read.reserve(members);
    in.enterObject();
    JsonReader::RawKey key;
    while (in.nextMember(key)) {
        // Field by field: the reader has just written them so, and a read of both as one waits on those writes.
        keys.push(std::string_view(key.bytes.data(), std::size_t(key.bytes.size())));
        if (!key.escaped && !key.nonAscii && key.bytes.size() <= JSONKey::inlineUnits) {
            read.emplace_back(AsciiKey{key.bytes.data(), key.bytes.size()}, ReadValue{in});
        } else {
            // A large object's long keys are its own: they are not looked for among the texts read lately.
            JSONKey text(in.keyText(key, keys.size() <= sharedKeys));
            if (key.escaped && !loneSurrogate) {
                loneSurrogate = hasLoneSurrogate(text.view());
                unescaped.push_back(text.view().toUtf8());
                keys.back() = std::string_view(unescaped.back().constData(), std::size_t(unescaped.back().size()));
            }
            read.emplace_back(std::move(text), ReadValue{in});
        }
    }
    // An escape may name a lone surrogate, which has no UTF-8: such keys are put in order as text.
    if (loneSurrogate)
        return Object::lastOfEachKey(std::move(read));
    // The keys are checked UTF-8, whose bytes order as the characters' scalar values: one escaped
    // key is no reason to put them all in order as text, which costs twice the time.
    bool ascending = true;
    bool descending = true;
    for (std::size_t i = 1; i < keys.size() && (ascending || descending); ++i) {
        const int order = keys[i - 1].compare(keys[i]);
        ascending = ascending && order < 0;
        descending = descending && order > 0;
    }
    // Of one member or none, both: in order, with no places to hold.
    if (ascending || descending) {
        made->putInOrder(!ascending);
        return JSONValue(Shared<Object>{std::move(made)});
    }
    const std::span<const std::string_view> own = keys.own();
    std::vector<KeyPrefix> prefixes(own.size());
    for (std::size_t i = 0; i < own.size(); ++i)
        prefixes[i] = bytePrefix(own[i].data(), own[i].size());
    std::vector<std::size_t> byKey(own.size());
    sortByKey(prefixes.data(), prefixes.size(), TextKeys{own}, byKey.data());
    made->putInKeyOrder(byKey);
    return JSONValue(Shared<Object>{std::move(made)});
}

QJsonValue JSONValue::toQt() const
{
    return std::visit(
        [](const auto& v) -> QJsonValue {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::nullptr_t>) {
                return QJsonValue(QJsonValue::Null);
            } else if constexpr (std::is_same_v<V, double>) {
                if (!std::isfinite(v))
                    codec::fail(QStringLiteral("is not a finite number"));
                return jsonNumber(v);
            } else if constexpr (std::is_same_v<V, Shared<Object>>) {
                QJsonObject members;
                for (const auto& [key, member] : *v.contents) {
                    try {
                        members.insert(key.view(), member.toQt());
                    } catch (codec::Failure& f) {
                        f.underKey(key.toString());
                        throw;
                    }
                }
                return members;
            } else if constexpr (std::is_same_v<V, Shared<Array>>) {
                QJsonArray elements;
                qsizetype index = 0;
                for (const JSONValue& element : *v.contents) {
                    try {
                        elements.append(element.toQt());
                    } catch (codec::Failure& f) {
                        f.atIndex(index);
                        throw;
                    }
                    ++index;
                }
                return elements;
            } else {
                return v;
            }
        },
        value_);
}

} // namespace pelorin
