#pragma once

#include "client/models/RuntimeSavedState.h"

#include <mutex>

namespace pelorin {

// The runtime client's saved state in memory only, for the offline fixture mode: nothing
// touches the disk and nothing outlives the object. Never fails.
class DesktopMemoryRuntime final : public RuntimePersisting {
public:
    DesktopMemoryRuntime() = default;

    Expected<RuntimeSavedState, FileError> load() override;
    [[nodiscard]] std::optional<FileError> save(const RuntimeSavedState& state) override;

private:
    // load() runs on the UI thread, save() on the writer's worker.
    std::mutex mutex_;
    RuntimeSavedState value_;
};

} // namespace pelorin
