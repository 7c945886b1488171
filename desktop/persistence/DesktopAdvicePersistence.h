#pragma once

#include "client/models/SavedDecisionAdvice.h"
#include "desktop/persistence/DesktopFile.h"

#include <memory>
#include <vector>

namespace pelorin {

// The recommendation journal in "advice.json" of the state folder: one JSON array, written whole.
//
// A journal that could not be read may hold requests whose outcome is still open, so it is never
// overwritten: after a failed load every save is refused, and the file stays as it was.
class DesktopAdvicePersistence final : public DecisionAdvicePersisting {
public:
    explicit DesktopAdvicePersistence(QString path, FileSystem* fs = nullptr);
    // "advice.json" directly inside the given state folder.
    static std::unique_ptr<DesktopAdvicePersistence> inFolder(const QString& folder, FileSystem* fs = nullptr);

    Expected<std::vector<SavedDecisionAdvice>, FileError> load() override;
    [[nodiscard]] std::optional<FileError> save(const std::vector<SavedDecisionAdvice>& requests) override;

    const QString& path() const { return file_.path(); }

private:
    DesktopFile<std::vector<SavedDecisionAdvice>> file_;
    bool unreadable_ = false;
};

// The same journal in memory only, for the offline fixture mode. Never fails.
class DesktopMemoryAdvice final : public DecisionAdvicePersisting {
public:
    Expected<std::vector<SavedDecisionAdvice>, FileError> load() override { return requests_; }
    [[nodiscard]] std::optional<FileError> save(const std::vector<SavedDecisionAdvice>& requests) override
    {
        requests_ = requests;
        return std::nullopt;
    }

private:
    std::vector<SavedDecisionAdvice> requests_;
};

} // namespace pelorin
