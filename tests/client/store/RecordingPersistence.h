#pragma once

#include "client/store/RuntimeStore.h"

#include <cerrno>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace pelorin::test {

// Stands for the file: what load() gives, every state save() was handed, and a failure to give.
// The store saves off the main thread, so the record is locked.
class RecordingPersistence final : public RuntimePersisting {
public:
    Expected<RuntimeSavedState, FileError> loaded = RuntimeSavedState{};

    // Sees every state handed to save(), on the writer's thread; set it before the store writes.
    std::function<void(const RuntimeSavedState&)> onSave;

    Expected<RuntimeSavedState, FileError> load() override { return loaded; }
    std::optional<FileError> save(const RuntimeSavedState& state) override
    {
        if (onSave)
            onSave(state);
        const std::lock_guard lock(mutex_);
        if (failure_)
            return failure_;
        saves_.push_back(state);
        return std::nullopt;
    }
    std::vector<RuntimeSavedState> saves()
    {
        const std::lock_guard lock(mutex_);
        return saves_;
    }
    std::optional<RuntimeSavedState> last()
    {
        const std::lock_guard lock(mutex_);
        return saves_.empty() ? std::nullopt : std::optional(saves_.back());
    }
    void fail(std::optional<FileError> error)
    {
        const std::lock_guard lock(mutex_);
        failure_ = std::move(error);
    }

private:
    std::mutex mutex_;
    std::optional<FileError> failure_;
    std::vector<RuntimeSavedState> saves_;
};

// The failure a full disk gives a save.
inline const FileError diskFull =
    FileError::fromErrno(ENOSPC, FileError::Action::writing, "write", "/state/runtime.json");

} // namespace pelorin::test
