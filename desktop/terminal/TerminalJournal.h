#pragma once

// The terminal workspace file, `workspace.json` in the desk's `Terminal` folder. Nothing else
// touches it. It is read only after checking who owns the folder and the file and who may write
// them, so a folder or file that someone else planted, loosened or swapped for a link is never
// trusted; it is replaced atomically, and never over a file that could not be read or that
// changed since it was looked at.
//
// Fault points: "journal.folder-created" (a new storage folder flushed with its name), then those
// of AtomicFile::write.

#include "base/Expected.h"
#include "base/FileSystem.h"
#include "client/core/async/Clock.h"
#include "desktop/terminal/TerminalWorkspaceRecords.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

namespace pelorin {

// What a load found.
struct TerminalJournalOutcome {
    std::optional<TerminalWorkspaceRecord> record;  // none: there is no saved workspace

    static TerminalJournalOutcome loaded(TerminalWorkspaceRecord record) { return {std::move(record)}; }
    static TerminalJournalOutcome absent() { return {}; }
    bool isAbsent() const { return !record.has_value(); }

    bool operator==(const TerminalJournalOutcome&) const = default;
};

// The journal's own failure, with the sentence the store shows. Corrupt: the file is there but
// is not an acceptable workspace. Unavailable: a file-system call failed. Insecure: a custody
// check failed or the file changed under the journal.
struct TerminalJournalFailure {
    enum class Kind { corrupt, unavailable, insecure };

    Kind kind = Kind::unavailable;
    QString text;

    static TerminalJournalFailure corrupt(QString text) { return {Kind::corrupt, std::move(text)}; }
    static TerminalJournalFailure unavailable(QString text) { return {Kind::unavailable, std::move(text)}; }
    static TerminalJournalFailure insecure(QString text) { return {Kind::insecure, std::move(text)}; }

    bool operator==(const TerminalJournalFailure&) const = default;
};

// Any other error a journal may report (a double's, say): only its description is shown.
struct TerminalJournalOtherError {
    QString description;

    bool operator==(const TerminalJournalOtherError&) const = default;
};

using TerminalJournalError = std::variant<TerminalJournalFailure, TerminalJournalOtherError>;

// The text of either kind of error: a failure's sentence, or the other error's description.
QString describe(const TerminalJournalError& error);

class TerminalJournalArchiving;

// What the workspace store holds. Both calls are synchronous and made on the main thread.
class TerminalJournalStoring {
public:
    virtual ~TerminalJournalStoring() = default;

    // `absent` when there is no folder or no file; nothing on disk changes.
    virtual Expected<TerminalJournalOutcome, TerminalJournalError> load() = 0;
    // Replaces the saved workspace with `record`; none on success.
    virtual std::optional<TerminalJournalError> save(const TerminalWorkspaceRecord& record) = 0;

    // The archiving capability, when this journal offers it.
    virtual TerminalJournalArchiving* archiving() { return nullptr; }
};

class TerminalJournalArchiving {
public:
    virtual ~TerminalJournalArchiving() = default;

    // Moves the current file aside, unread, and gives the path it now has.
    virtual Expected<QString, TerminalJournalError> archiveUnreadableJournal() = 0;
};

class TerminalJournal final : public TerminalJournalStoring, public TerminalJournalArchiving {
public:
    static inline const QString fileName = QStringLiteral("workspace.json");

    // `directory` is the storage folder that holds the file: an absolute path without "." or
    // ".." parts in which no component is a link (see canonicalFolder()). `currentUserID` is whom
    // every inspected item must belong to; the clock stamps archives.
    explicit TerminalJournal(QString directory, FileSystem& fileSystem = defaultFileSystem(),
                             std::function<std::uint32_t()> currentUserID = realUserID,
                             const WallClock& clock = defaultClock());

    // The folder as the journal takes it: the folders above it made canonical, so that a home
    // behind a link is fine; the folder itself and anything below it are still refused when
    // they are links.
    static QString canonicalFolder(const QString& folder);

    const QString& directory() const { return directory_; }

    Expected<TerminalJournalOutcome, TerminalJournalError> load() override;
    std::optional<TerminalJournalError> save(const TerminalWorkspaceRecord& record) override;
    TerminalJournalArchiving* archiving() override { return this; }
    Expected<QString, TerminalJournalError> archiveUnreadableJournal() override;

    // Flushes a folder's entries to the storage device.
    static std::optional<TerminalJournalFailure> syncDirectoryContents(FileSystem& fileSystem, const QString& path);

    static std::uint32_t realUserID();
    static FileSystem& defaultFileSystem();
    static const WallClock& defaultClock();

private:
    struct Identity;
    struct Metadata;
    struct Existing;

    // The checked folder, held open; none when it does not exist and was not to be made.
    Expected<std::optional<FileSystem::Handle>, TerminalJournalFailure> validateDirectoryCustody(
        bool createIfMissing) const;
    Expected<std::optional<Metadata>, TerminalJournalFailure> inspectJournalPath() const;
    std::optional<TerminalJournalFailure> validateFileCustody(const Metadata& metadata) const;
    Expected<std::optional<Existing>, TerminalJournalFailure> readExistingJournal() const;
    static Expected<TerminalWorkspaceRecord, TerminalJournalFailure> decode(const QByteArray& bytes);
    std::optional<TerminalJournalFailure> validateDestinationUnchanged(const std::optional<Existing>& before) const;
    std::string journalPath() const;

    QString directory_;
    FileSystem& fileSystem_;
    std::function<std::uint32_t()> currentUserID_;
    const WallClock& clock_;
};

} // namespace pelorin
