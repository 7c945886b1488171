/*
 * Reads and writes the appearance through the preferences store under one key and keeps no copy,
 * so each read asks the store again.
 */
#include "design/AppearanceSetting.h"

#include "platform/preferences/PreferencesStore.h"

namespace pelorin {

AppearanceSetting::AppearanceSetting(PreferencesStore& preferences, QObject* parent)
    : QObject(parent), preferences_(preferences)
{
}

std::optional<QString> AppearanceSetting::storedValue() const
{
    return preferences_.string(QString::fromLatin1(key));
}

PelorinAppearance AppearanceSetting::appearance() const
{
    return resolvedAppearance(storedValue());
}

bool AppearanceSetting::setAppearance(PelorinAppearance appearance)
{
    const bool saved = preferences_.setValue(QString::fromLatin1(key), appearanceRawValue(appearance));
    // Sent after the write, so a directly connected slot that calls appearance() reads the store
    // once the write was tried.
    emit changed();
    return saved;
}

} // namespace pelorin
