#include "client/core/QtJsonContainer.h"

#include "client/core/KeyPlaces.h"

#include <QJsonArray>
#include <QJsonObject>

#include <private/qcborvalue_p.h>
#include <private/qjson_p.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelorin {

namespace {

using Element = QtCbor::Element;

// A key as the container holds it: ASCII bytes, or UTF-16 units for any other.
struct Key {
    QLatin1StringView ascii;
    QStringView text;
    bool isAscii = false;
};

Key keyOf(const QCborContainerPrivate& d, const Element& e)
{
    const QtCbor::ByteData* b = d.byteData(e);
    if (e.flags & Element::StringIsUtf16)
        return Key{{}, b->asStringView(), false};
    return Key{b->asLatin1(), {}, true};
}

// Qt keeps an object's keys in the order of their UTF-16 units, and finds them by that order.
int compareKeys(const Key& a, const Key& b)
{
    // Plain ASCII orders alike as bytes and as UTF-16 units.
    if (a.isAscii && b.isAscii)
        return std::string_view(a.ascii.data(), size_t(a.ascii.size()))
            .compare(std::string_view(b.ascii.data(), size_t(b.ascii.size())));
    if (a.isAscii)
        return -b.text.compare(a.ascii);
    if (b.isAscii)
        return a.text.compare(b.ascii);
    return a.text.compare(b.text);
}

qsizetype sizeOf(const Key& key)
{
    return key.isAscii ? key.ascii.size() : key.text.size();
}

// Eight UTF-16 units of the key from `from` on, as two numbers that order as the keys do.
KeyPrefix unitPrefix(const Key& key, qsizetype from)
{
    KeyPrefix prefix{};
    for (qsizetype unit = from; unit < std::min<qsizetype>(sizeOf(key), from + 8); ++unit) {
        const std::uint64_t value =
            key.isAscii ? static_cast<unsigned char>(key.ascii.data()[unit]) : key.text[unit].unicode();
        prefix.word[(unit - from) / 4] |= value << (48 - 16 * ((unit - from) % 4));
    }
    return prefix;
}

// An object's keys as sortByKey reads them: where all are ASCII, sixteen bytes to a prefix;
// otherwise eight UTF-16 units.
template <class KeyAt, bool ascii>
struct ContainerKeys {
    static constexpr std::size_t units = ascii ? 16 : 8;
    const KeyAt& key;

    qsizetype size(std::size_t at) const { return sizeOf(key(at)); }
    KeyPrefix prefix(std::size_t at, std::size_t from) const
    {
        const Key k = key(at);
        if constexpr (ascii) {
            const std::size_t size = std::size_t(k.ascii.size());
            return from >= size ? KeyPrefix{} : bytePrefix(k.ascii.data() + from, size - from);
        } else {
            return unitPrefix(k, qsizetype(from));
        }
    }
};

QCborValue::Type typeOf(QtJsonContainer::Kind kind)
{
    return kind == QtJsonContainer::Kind::object ? QCborValue::Map : QCborValue::Array;
}


// At most sixteen bytes, in two moves that overlap where the size is not a power of two.
void copyShort(char* out, const char* from, std::size_t size)
{
    const auto both = [out, from, size](auto word) {
        std::memcpy(&word, from, sizeof word);
        decltype(word) last;
        std::memcpy(&last, from + size - sizeof word, sizeof word);
        std::memcpy(out, &word, sizeof word);
        std::memcpy(out + size - sizeof word, &last, sizeof word);
    };
    if (size >= 8)
        both(std::uint64_t());
    else if (size >= 4)
        both(std::uint32_t());
    else if (size >= 2)
        both(std::uint16_t());
    else if (size == 1)
        *out = *from;
}

// Copied past the cache: a text far larger than it would only push everything else out, and a
// streamed write need not first read the line it fills. The caller fences the writes.
void copyStreamed(char* out, const char* from, std::size_t size)
{
#if defined(__SSE2__)
    // A streamed write takes a 16-byte boundary: the bytes up to the next one go first.
    const std::size_t head = std::min(size, std::size_t(-reinterpret_cast<std::uintptr_t>(out) & 15));
    std::memcpy(out, from, head);
    out += head;
    from += head;
    size -= head;
    for (; size >= 64; size -= 64, out += 64, from += 64) {
        auto* o = reinterpret_cast<__m128i*>(out);
        const auto* f = reinterpret_cast<const __m128i*>(from);
        _mm_stream_si128(o, _mm_loadu_si128(f));
        _mm_stream_si128(o + 1, _mm_loadu_si128(f + 1));
        _mm_stream_si128(o + 2, _mm_loadu_si128(f + 2));
        _mm_stream_si128(o + 3, _mm_loadu_si128(f + 3));
    }
#endif
    std::memcpy(out, from, size);
}

} // namespace

QtJsonContainer::QtJsonContainer(QtJsonContainer&& other) noexcept
    : kind_(other.kind_), owner_(std::move(other.owner_)), d_(std::exchange(other.d_, nullptr))
{
}

QtJsonContainer& QtJsonContainer::operator=(QtJsonContainer&& other) noexcept
{
    kind_ = other.kind_;
    owner_ = std::move(other.owner_);
    d_ = std::exchange(other.d_, nullptr);
    return *this;
}

// Made with the first value, as Qt holds an empty object or array with no container at all.
QCborContainerPrivate* QtJsonContainer::container(qsizetype values)
{
    if (!d_) {
        d_ = new QCborContainerPrivate;
        owner_ = QCborContainerPrivate::makeValue(typeOf(kind_), -1, d_, QCborContainerPrivate::CopyContainer);
        // Room for one member or element to begin with: grown from none, a member took two
        // allocations of its list, which was most of what an object nested deep cost.
        d_->elements.reserve(kind_ == Kind::object ? 2 * values : values);
    }
    return d_;
}

void QtJsonContainer::reserve(qsizetype values)
{
    if (values <= 0)
        return;
    if (!d_)
        container(values);
    else
        d_->elements.reserve(kind_ == Kind::object ? 2 * values : values);
}

// Each element is made where it goes, by emplaceBack: one made first and appended is written as
// two halves and read back whole, a read that waits on both writes, which took a sixth of the time
// of reading a large object.
void QtJsonContainer::appendAscii(QLatin1StringView text)
{
    QCborContainerPrivate* d = container();
    const qsizetype size = text.size();
    // Most keys are short: written straight into the room the bytes have left, rather than through
    // a resize and two checks of sharing for each, and copied in at most two overlapping moves.
    auto& bytes = d->data.data_ptr();
    const qsizetype offset = (bytes.size + qsizetype(alignof(QtCbor::ByteData)) - 1) &
                             ~qsizetype(alignof(QtCbor::ByteData) - 1);
    const qsizetype grown = offset + qsizetype(sizeof(QtCbor::ByteData)) + size;
    if (size > 16 || bytes.needsDetach() || bytes.freeSpaceAtEnd() < grown - bytes.size + 1) {
        const qptrdiff at = d->addByteData(text.data(), size);
        d->elements.emplaceBack(at, QCborValue::String, Element::HasByteData | Element::StringIsAscii);
        return;
    }
    char* const base = bytes.data();
    auto* b = new (base + offset) QtCbor::ByteData;
    b->len = size;
    copyShort(b->byte(), text.data(), std::size_t(size));
    bytes.size = grown;
    base[grown] = '\0';  // as QByteArray keeps its bytes
    d->usedData += qsizetype(sizeof(QtCbor::ByteData)) + size;
    d->elements.emplaceBack(offset, QCborValue::String, Element::HasByteData | Element::StringIsAscii);
}

void QtJsonContainer::fenceStreamed() const
{
#if defined(__SSE2__)
    if (openAscii_.streamed)
        _mm_sfence();
#endif
}

void QtJsonContainer::beginAscii(qsizetype room, bool streamed)
{
    openAscii_.streamed = streamed;
    QCborContainerPrivate* d = container();
    openAscii_.dataBefore = d->data.size();
    openAscii_.usedBefore = d->usedData;
    // Room for the whole string at once: grown run by run, each growth would copy what came before.
    // Once given, it stays until the container is closed, so the next long string takes no more.
    d->data.reserve(d->data.size() + qsizetype(sizeof(QtCbor::ByteData)) + room + alignof(QtCbor::ByteData));
    openAscii_.at = d->addByteData(nullptr, 0);
}

void QtJsonContainer::addAscii(QLatin1StringView run)
{
    QCborContainerPrivate* d = d_;
    const qsizetype at = d->data.size();
    d->data.resize(at + run.size());
    if (openAscii_.streamed)
        copyStreamed(d->data.data() + at, run.data(), size_t(run.size()));
    else
        std::memcpy(d->data.data() + at, run.data(), size_t(run.size()));
    reinterpret_cast<QtCbor::ByteData*>(d->data.data() + openAscii_.at)->len += run.size();
    d->usedData += run.size();
}

void QtJsonContainer::endAscii()
{
    QCborContainerPrivate* d = d_;
    fenceStreamed();
    d->elements.emplaceBack(openAscii_.at, QCborValue::String, Element::HasByteData | Element::StringIsAscii);
}

void QtJsonContainer::dropAscii()
{
    fenceStreamed();
    d_->data.resize(openAscii_.dataBefore);
    d_->usedData = openAscii_.usedBefore;
}

void QtJsonContainer::appendText(QStringView text)
{
    QCborContainerPrivate* d = container();
    if (!QtPrivate::isAscii(text)) {
        d->appendByteData(reinterpret_cast<const char*>(text.utf16()), text.size() * 2, QCborValue::String,
                          Element::StringIsUtf16);
        return;
    }
    // Qt keeps ASCII text as its bytes, and compares it through that flag.
    const qptrdiff offset = d->addByteData(nullptr, text.size());
    char* out = d->data.data() + offset + sizeof(QtCbor::ByteData);
    for (const QChar c : text)
        *out++ = static_cast<char>(c.unicode());
    d->elements.emplaceBack(offset, QCborValue::String, Element::HasByteData | Element::StringIsAscii);
}

void QtJsonContainer::appendInteger(qint64 value)
{
    container()->elements.emplaceBack(value, QCborValue::Integer);
}

void QtJsonContainer::appendDouble(double value)
{
    if (std::trunc(value) != value) {
        qint64 bits;
        std::memcpy(&bits, &value, sizeof(value));
        container()->elements.emplaceBack(bits, QCborValue::Double);
        return;
    }
    // A whole one goes as Qt's own containers convert it.
    const QCborValue converted = QCborValue::fromJsonValue(QJsonValue(value));
    container()->elements.emplaceBack(QJsonPrivate::Value::valueHelper(converted), converted.type());
}

void QtJsonContainer::appendBool(bool value)
{
    container()->elements.emplaceBack(qint64(0), value ? QCborValue::True : QCborValue::False);
}

void QtJsonContainer::appendNull()
{
    container()->elements.emplaceBack(qint64(0), QCborValue::Null);
}

void QtJsonContainer::append(QtJsonContainer&& child)
{
    QCborContainerPrivate* d = container();
    if (!child.d_) {
        d->elements.emplaceBack(qint64(0), typeOf(child.kind_));
        return;
    }
    child.close();
    // The child's reference passes to its element.
    d->elements.emplaceBack(child.d_, typeOf(child.kind_));
    QCborContainerPrivate::resetValue(child.owner_);
    child.d_ = nullptr;
}

QJsonValue QtJsonContainer::take()
{
    if (!d_)
        return kind_ == Kind::object ? QJsonValue(QJsonObject()) : QJsonValue(QJsonArray());
    close();
    const QCborValue value = std::move(owner_);
    d_ = nullptr;
    return QJsonPrivate::Value::fromTrustedCbor(value);
}

namespace {

// The texts of the container closed last on this thread, when they were few.
QByteArray& recentTexts()
{
    thread_local QByteArray texts;
    return texts;
}

} // namespace

void QtJsonContainer::close()
{
    if (kind_ == Kind::object)
        orderMembers();
    // A long string's room was the rest of the text: what the strings did not take is given back.
    if (d_->data.capacity() > 2 * d_->data.size())
        d_->data.squeeze();
    // Objects nested deep, or many alike in an array, hold the same few keys: one container's texts
    // are shared with the one closed before when they are the same bytes, as Qt shares them between
    // copies (a change copies them first). Each held its own, a third of what such an object cost.
    constexpr qsizetype fewBytes = 64;
    QByteArray& recent = recentTexts();
    if (d_->data.size() > fewBytes)
        return;
    if (recent.size() == d_->data.size() && std::memcmp(recent.constData(), d_->data.constData(), size_t(recent.size())) == 0)
        d_->data = recent;
    else if (!d_->data.isEmpty())
        recent = d_->data;
}

// Keys that come in order, as most objects' do, stay where they are; in reverse order they are
// reversed; any other order is sorted. Of a repeated key the last stands last and is kept.
void QtJsonContainer::orderMembers()
{
    QCborContainerPrivate& d = *d_;
    const qsizetype members = d.elements.size() / 2;
    Element* const elements = d.elements.data();
    const auto key = [&d, elements](std::size_t member) { return keyOf(d, elements[2 * member]); };
    bool ascending = true;
    bool descending = true;
    for (qsizetype i = 1; i < members && (ascending || descending); ++i) {
        const int order = compareKeys(key(i - 1), key(i));
        ascending = ascending && order < 0;
        descending = descending && order > 0;
    }
    if (ascending)
        return;
    if (descending) {
        for (qsizetype i = 0; i < members / 2; ++i) {
            std::swap(elements[2 * i], elements[2 * (members - 1 - i)]);
            std::swap(elements[2 * i + 1], elements[2 * (members - 1 - i) + 1]);
        }
        return;
    }
    // Where every key of the object is ASCII, as most are, a prefix is its first sixteen bytes,
    // which halves the sort's passes over keys alike in their first units; otherwise it is eight
    // UTF-16 units.
    const auto count = static_cast<std::size_t>(members);
    const std::unique_ptr<KeyPrefix[]> prefixes = std::make_unique_for_overwrite<KeyPrefix[]>(count);
    bool allAscii = true;
    KeyPrefix differs{};
    const char* const dataEnd = d.data.constData() + d.data.size();
    for (std::size_t i = 0; i < count && allAscii; ++i) {
        const Element& e = elements[2 * i];
        allAscii = !(e.flags & Element::StringIsUtf16);
        const QtCbor::ByteData* b = d.byteData(e);
        prefixes[i] = b ? bytePrefix(b->byte(), std::size_t(b->len), std::size_t(dataEnd - b->byte())) : KeyPrefix{};
        differs.word[0] |= prefixes[i].word[0] ^ prefixes[0].word[0];
        differs.word[1] |= prefixes[i].word[1] ^ prefixes[0].word[1];
    }
    if (!allAscii) {
        for (std::size_t i = 0; i < count; ++i)
            prefixes[i] = unitPrefix(key(i), 0);
    }
    const std::unique_ptr<std::size_t[]> order = std::make_unique_for_overwrite<std::size_t[]>(count);
    using KeyAt = decltype(key);
    if (allAscii)
        sortByKey(prefixes.get(), count, ContainerKeys<KeyAt, true>{key}, order.get(), &differs);
    else
        sortByKey(prefixes.get(), count, ContainerKeys<KeyAt, false>{key}, order.get());
    // Written in place and sized after: an append for each member checked the list's room and
    // its sharing twice a member.
    static_assert(std::is_trivially_copyable_v<Element> && std::is_trivially_destructible_v<Element>);
    QArrayDataPointer<Element> ordered(QTypedArrayData<Element>::allocate(2 * members));
    Element* const out = ordered.data();
    std::size_t kept = 0;
    const auto dropByteData = [&d](const Element& e) {
        if (const QtCbor::ByteData* b = d.byteData(e))
            d.usedData -= b->len + qsizetype(sizeof(QtCbor::ByteData));
    };
    // The members are reached out of order: each is fetched well ahead of its turn, its value too,
    // which half the time starts the next line.
    constexpr std::size_t ahead = 16;
    constexpr std::size_t placeMask = ~keyPlaces::alikeBefore;
    for (std::size_t i = 0; i < count; ++i) {
        if (i + ahead < count) {
            const Element* next = &elements[2 * (order[i + ahead] & placeMask)];
            __builtin_prefetch(next);
            __builtin_prefetch(next + 1);
        }
        const std::size_t member = order[i] & placeMask;
        if (i + 1 < count && (order[i + 1] & keyPlaces::alikeBefore)) {
            // A repeated key read again later: this value is gone.
            const Element& value = elements[2 * member + 1];
            dropByteData(elements[2 * member]);
            if (value.flags & Element::IsContainer)
                // Released through Qt, which alone can free a container.
                QCborContainerPrivate::makeValue(value.type, -1, value.container, QCborContainerPrivate::MoveContainer);
            else
                dropByteData(value);
            continue;
        }
        out[kept++] = elements[2 * member];
        out[kept++] = elements[2 * member + 1];
    }
    ordered.size = qsizetype(kept);
    d.elements = QList<Element>(std::move(ordered));
}

} // namespace pelorin
