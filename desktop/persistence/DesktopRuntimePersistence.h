#pragma once

#include "client/models/RuntimeSavedState.h"
#include "client/models/RuntimeSavedStateText.h"
#include "desktop/persistence/DesktopFile.h"

#include <mutex>
#include <optional>

namespace pelorin {

// The runtime client's saved state in "runtime.json" of the state folder.
//
// A document that could not be read may still hold operations that were sent but never
// confirmed, so it is never overwritten: the first write after a failed load first moves it
// aside ("runtime.json.unreadable", then "-2", …) and writes only once that has worked.
//
// load() runs on the UI thread and save() on the writer's worker; the two share one lock.
class DesktopRuntimePersistence final : public RuntimePersisting {
public:
    static constexpr auto setAsideLabel = "unreadable";

    explicit DesktopRuntimePersistence(QString path, FileSystem* fs = nullptr);
    // "runtime.json" directly inside the given state folder.
    static std::unique_ptr<DesktopRuntimePersistence> inFolder(const QString& folder, FileSystem* fs = nullptr);

    // The empty state when no document exists.
    Expected<RuntimeSavedState, FileError> load() override;
    [[nodiscard]] std::optional<FileError> save(const RuntimeSavedState& state) override;

    const DesktopFile<RuntimeSavedState>& file() const { return file_; }
    // Where an unreadable document was moved, once it has been.
    std::optional<QString> setAsidePath() const;

private:
    DesktopFile<RuntimeSavedState> file_;
    mutable std::mutex mutex_;
    // Keeps the text of the unchanged buffers and operations from one save to the next.
    RuntimeSavedStateText text_;
    bool unreadableInPlace_ = false;
    std::optional<QString> setAsidePath_;
};

} // namespace pelorin
