/*
 * Keeps the last saved state in one member, copied under a mutex, so a load never sees half a
 * save.
 */
#include "desktop/persistence/DesktopMemoryRuntime.h"

namespace pelorin {

Expected<RuntimeSavedState, FileError> DesktopMemoryRuntime::load()
{
    const std::lock_guard lock(mutex_);
    return value_;
}

std::optional<FileError> DesktopMemoryRuntime::save(const RuntimeSavedState& state)
{
    const std::lock_guard lock(mutex_);
    value_ = state;
    return std::nullopt;
}

} // namespace pelorin
