/*
 * Keeps preferences in one JSON object in memory, where a missing key reads as undefined and both
 * kinds of change answer true.
 */
#include "platform/preferences/InMemoryPreferencesStore.h"

namespace pelorin {

QJsonValue InMemoryPreferencesStore::value(const QString& key) const
{
    return values_.value(key);
}

bool InMemoryPreferencesStore::setValue(const QString& key, const QJsonValue& value)
{
    if (value.isUndefined())
        return remove(key);
    values_.insert(key, value);
    return true;
}

bool InMemoryPreferencesStore::remove(const QString& key)
{
    values_.remove(key);
    return true;
}

} // namespace pelorin
