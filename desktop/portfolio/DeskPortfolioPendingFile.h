#pragma once

#include "base/Expected.h"
#include "base/FileError.h"
#include "base/FileSystem.h"
#include "desktop/persistence/DesktopFile.h"
#include "desktop/portfolio/DeskPortfolioPending.h"

#include <QString>

#include <optional>
#include <string>

namespace pelorin {

// The journal as "PortfolioPending.json" in the state folder, with its lock file
// "PortfolioPending.json.lock" beside it. Every insert and clear runs under an exclusive flock
// of the lock file and checks again what is saved, so two copies of the desk never both save a
// command; load reads without the lock.
class DeskPortfolioPendingFile final : public DeskPortfolioPendingStoring {
public:
    using File = DesktopFile<std::optional<DeskPortfolioPending>, DeskPortfolioJournalCoder>;

    // `path` is the journal's own path; `fs` the file system it works on (the real one by default).
    explicit DeskPortfolioPendingFile(QString path, FileSystem* fs = nullptr);

    // At DesktopStateFolder's portfolioPendingDocument in `stateFolder`.
    static DeskPortfolioPendingFile inStateFolder(const QString& stateFolder, FileSystem* fs = nullptr);

    const File& file() const { return file_; }

    Expected<std::optional<DeskPortfolioPending>, FileError> load() const override;
    [[nodiscard]] std::optional<FileError> insert(const DeskPortfolioPending& pending) override;
    [[nodiscard]] std::optional<FileError> clear(const DeskPortfolioPending& pending) override;

private:
    template <class Step>
    std::optional<FileError> locked(Step&& step);
    std::optional<FileError> write(const std::optional<DeskPortfolioPending>& pending);
    std::optional<FileError> sync(const std::string& path, bool folder);

    std::string nativePath() const;
    std::string nativeFolder() const;

    File file_;
    FileSystem* fs_;
};

} // namespace pelorin
