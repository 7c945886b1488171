#pragma once

// Coders for Qt's implicitly shared containers, for records whose copies must be cheap (a copy
// taken on the UI thread for a write on a worker shares the data instead of copying it). A
// field names the coder as its last argument:
//
//     field::required("operations", &S::operations, SharedListCoder<SavedRuntimeOperation>{})
//
// Errors carry the same key paths as the standard array and map coders.

#include "client/core/Codec.h"

#include <QList>
#include <QMap>

namespace pelorin {

template <class T, class C = codec::Coder<T>>
struct SharedListCoder {
    static constexpr bool acceptsNull = false;
    [[no_unique_address]] codec::ArrayCoder<T, C> array{};

    QList<T> decode(const QJsonValue& v) const
    {
        std::vector<T> items = array.decode(v);
        return QList<T>(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    }
    template <class In>
    QList<T> read(In& in) const
    {
        std::vector<T> items = array.read(in);
        return QList<T>(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    }
    QJsonValue encode(const QList<T>& values) const
    {
        QJsonArray out;
        qsizetype index = 0;
        for (const T& value : values) {
            try {
                out.append(array.element.encode(value));
            } catch (codec::Failure& f) {
                f.atIndex(index);
                throw;
            }
            ++index;
        }
        return out;
    }
};

template <class T, class C = codec::Coder<T>>
struct SharedMapCoder {
    static constexpr bool acceptsNull = false;
    [[no_unique_address]] codec::MapCoder<T, C> map{};

    QMap<QString, T> decode(const QJsonValue& v) const
    {
        return fromStd(map.decode(v));
    }
    template <class In>
    QMap<QString, T> read(In& in) const
    {
        return fromStd(map.read(in));
    }
    QJsonValue encode(const QMap<QString, T>& values) const
    {
        QJsonObject out;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            try {
                out.insert(it.key(), map.element.encode(it.value()));
            } catch (codec::Failure& f) {
                f.underKey(it.key());
                throw;
            }
        }
        return out;
    }

private:
    static QMap<QString, T> fromStd(std::map<QString, T> items)
    {
        QMap<QString, T> out;
        for (auto& [key, value] : items)
            out.insert(key, std::move(value));
        return out;
    }
};

} // namespace pelorin
