/*
 * Loads, saves and moves aside one file holding a terminal workspace, and refuses to work when the
 * folder or the file fails its checks. load(), save() and archiveUnreadableJournal() first walk
 * the folder path one open descriptor at a time. A read compares the file's identity before the
 * open, after it and after the last byte. save() takes such a snapshot first and has it checked
 * again just before the new file is published, so a change made meanwhile stops the save. A file
 * that does not decode blocks saving until it is moved aside.
 */
#include "desktop/terminal/TerminalJournal.h"

#include "base/AtomicFile.h"
#include "base/FaultPoints.h"
#include "base/PosixFileSystem.h"
#include "client/core/async/RealClock.h"
#include "desktop/terminal/TerminalNames.h"

#include <QDateTime>
#include <QUuid>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace pelorin {

namespace {

// Serves both to create a folder and to check it, so a folder made here meets the same demand on
// the next call.
constexpr unsigned journalFolderMode = 0700;
constexpr unsigned journalFileMode = 0600;

QString journalSystemText(int error)
{
    // Null for a number the C library does not know; the text is then, for example, "error 9999".
    if (const char* text = ::strerrordesc_np(error))
        return QString::fromUtf8(text);
    return QStringLiteral("error %1").arg(error);
}

const QString journalSymlinkText =
    QStringLiteral("The terminal storage path contains a symlink or non-directory component.");

TerminalJournalFailure journalInsecure(const char* text)
{
    return TerminalJournalFailure::insecure(QString::fromUtf8(text));
}

TerminalJournalFailure journalUnavailable(const char* text)
{
    return TerminalJournalFailure::unavailable(QString::fromUtf8(text));
}

// Splits at slashes and drops empty parts: "/a//b/" gives "a" and "b", and "/" gives nothing.
std::vector<std::string> journalPathComponents(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > at)
            parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

} // namespace

QString describe(const TerminalJournalError& error)
{
    if (const auto* failure = std::get_if<TerminalJournalFailure>(&error))
        return failure->text;
    return std::get<TerminalJournalOtherError>(error).description;
}

// What must stay the same for the file to count as unchanged.
struct TerminalJournal::Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    FileStatus::Kind kind = FileStatus::Kind::other;
    unsigned permissions = 0;
    std::uint32_t owner = 0;
    FileTime modified;
    FileTime changed;

    // Compares field by field, so one difference is enough: a changed mode counts as a change even
    // when the bytes are the same.
    bool operator==(const Identity&) const = default;
};

// Taken from one status call, so the values checked for custody and the identity compared later
// describe the same moment.
struct TerminalJournal::Metadata {
    Identity identity;
    std::uint32_t owner = 0;
    unsigned permissions = 0;
    bool isRegularFile = false;

    static Metadata of(const FileStatus& status)
    {
        return {{status.device, status.inode, status.size, status.kind, status.permissions, status.owner,
                 status.modified, status.changed},
                status.owner,
                status.permissions,
                status.kind == FileStatus::Kind::regular};
    }
};

// What save() saw before it began; both parts must still match when the new file is about to take
// its place.
struct TerminalJournal::Existing {
    QByteArray bytes;
    Identity identity;
};

TerminalJournal::TerminalJournal(QString directory, FileSystem& fileSystem,
                                 std::function<std::uint32_t()> currentUserID, const WallClock& clock)
    : directory_(std::move(directory)), fileSystem_(fileSystem), currentUserID_(std::move(currentUserID)),
      clock_(clock)
{
}

QString TerminalJournal::canonicalFolder(const QString& folder)
{
    // Resolves the links of the part above that exists and tidies the rest without touching the disk.
    const std::filesystem::path path = std::filesystem::path(folder.toStdString()).lexically_normal();
    // With a trailing slash the path has no file name, so the name comes from one level up:
    // "/a/b/" gives the name "b" and the folder above "/a".
    const std::filesystem::path name = path.has_filename() ? path.filename() : path.parent_path().filename();
    const std::filesystem::path above = path.has_filename() ? path.parent_path() : path.parent_path().parent_path();
    std::error_code error;
    // The last name is left out of the resolving and put back unchanged. A link in that place
    // therefore stays visible, and validateDirectoryCustody() can refuse it.
    std::filesystem::path canonical = std::filesystem::weakly_canonical(above, error);
    // When resolving fails, the tidied path is used as it is; links left in it are then refused by
    // the folder walk.
    if (error)
        canonical = above;
    return QString::fromStdString((canonical / name).string());
}

std::uint32_t TerminalJournal::realUserID()
{
    return ::getuid();
}

FileSystem& TerminalJournal::defaultFileSystem()
{
    return PosixFileSystem::instance();
}

const WallClock& TerminalJournal::defaultClock()
{
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const RealWallClock clock;
    return clock;
}

std::string TerminalJournal::journalPath() const
{
    return (directory_ + u'/' + fileName).toStdString();
}

// Has three outcomes: an open handle on the last folder, an empty value when a folder is missing
// and may not be created, or a failure.
Expected<std::optional<FileSystem::Handle>, TerminalJournalFailure> TerminalJournal::validateDirectoryCustody(
    bool createIfMissing) const
{
    const std::string path = directory_.toStdString();
    const std::vector<std::string> parts = journalPathComponents(path);
    // The walk below takes names literally, so "/a/../b" and "a/b" are refused here instead of
    // being resolved.
    const bool standardized = path.starts_with('/') && std::ranges::none_of(parts, [](const std::string& part) {
                                  return part == "." || part == "..";
                              });
    if (!standardized)
        return Unexpected{journalInsecure("The terminal storage path is not an absolute standardized path.")};
    if (parts.empty())
        return Unexpected{journalInsecure("The terminal storage path cannot be the filesystem root.")};

    // Used for each step, so a link or a plain file anywhere along the path fails to open, not
    // just one at its end.
    constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;
    auto root = fileSystem_.open(AT_FDCWD, "/", folderFlags);
    if (!root)
        return Unexpected{journalUnavailable("The filesystem root could not be opened while validating terminal storage.")};
    FileSystem::Handle current = std::move(root).value();

    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        bool created = false;
        // Opened relative to the parent's descriptor, so renaming a folder already passed cannot
        // lead the walk elsewhere.
        auto opened = fileSystem_.open(current.get(), part, folderFlags);
        if (!opened && opened.error() == ENOENT) {
            if (!createIfMissing)
                return std::optional<FileSystem::Handle>();
            const int made = fileSystem_.makeFolder(current.get(), part, journalFolderMode);
            // EEXIST means someone else made the folder since the open failed. It is opened like
            // any existing one and does not count as created here.
            if (made != 0 && made != EEXIST)
                return Unexpected{journalUnavailable("The terminal storage directory could not be created.")};
            created = made == 0;
            opened = fileSystem_.open(current.get(), part, folderFlags);
            // A new folder, then its name, must reach the disk before anything is saved inside.
            if (opened && created) {
                if (fileSystem_.sync(opened->get()) != 0 || fileSystem_.sync(current.get()) != 0)
                    return Unexpected{journalUnavailable("The terminal storage directory could not be created.")};
                faultPoint("journal.folder-created");
            }
        }
        if (!opened)
            return Unexpected{TerminalJournalFailure::insecure(journalSymlinkText)};
        FileSystem::Handle next = std::move(opened).value();

        // Asks about the opened descriptor rather than the name, so the answer belongs to the
        // folder the walk goes on with.
        const auto status = fileSystem_.status(next.get());
        if (!status || status->kind != FileStatus::Kind::directory)
            return Unexpected{journalInsecure("The terminal storage directory could not be inspected.")};
        // Folders above ours only need to be folders: a home may well be 0755 or shared.
        if (created || i + 1 == parts.size()) {
            // Applies to the last folder and to each one made in this call. If "/home/u/app"
            // exists in full, only "app" is checked; if "app" and a folder below it are both new,
            // both are.
            if (auto problem = ownershipAndModeProblem({status->owner, status->permissions}, journalFolderMode,
                                                       QStringLiteral("terminal storage directory"), currentUserID_()))
                return Unexpected{TerminalJournalFailure::insecure(std::move(*problem))};
        }
        // The parent's handle is given up only now, after the child has been opened and checked.
        current = std::move(next);
    }
    return std::optional<FileSystem::Handle>(std::move(current));
}

Expected<std::optional<TerminalJournal::Metadata>, TerminalJournalFailure> TerminalJournal::inspectJournalPath() const
{
    const auto status = fileSystem_.statusAt(AT_FDCWD, journalPath(), false);
    if (!status) {
        // Only a missing file counts as no journal. Other errors are failures, so load() does not
        // report a file it could not look at as absent.
        if (status.error() == ENOENT)
            return std::optional<Metadata>();
        return Unexpected{journalInsecure("The terminal journal file could not be inspected.")};
    }
    return std::optional<Metadata>(Metadata::of(*status));
}

std::optional<TerminalJournalFailure> TerminalJournal::validateFileCustody(const Metadata& metadata) const
{
    // The kind is checked first, because owner and mode say little about something that is not a
    // regular file.
    if (!metadata.isRegularFile)
        return journalInsecure("The terminal journal path is not a regular file or is a symlink.");
    if (auto problem = ownershipAndModeProblem({metadata.owner, metadata.permissions}, journalFileMode,
                                               QStringLiteral("terminal journal file"), currentUserID_()))
        return TerminalJournalFailure::insecure(std::move(*problem));
    return std::nullopt;
}

// Returns the bytes together with the identity they were read under, or empty when there is no
// file. The name could be given to another file at any time, so the checks on the path are
// repeated on the descriptor.
Expected<std::optional<TerminalJournal::Existing>, TerminalJournalFailure> TerminalJournal::readExistingJournal() const
{
    const auto inspected = inspectJournalPath();
    if (!inspected)
        return Unexpected{inspected.error()};
    if (!inspected->has_value())
        return std::optional<Existing>();
    if (auto refused = validateFileCustody(**inspected))
        return Unexpected{*refused};

    // Non-blocking, so that a pipe swapped in after the inspection cannot hold the open.
    auto opened = fileSystem_.open(AT_FDCWD, journalPath(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (!opened)
        return Unexpected{journalInsecure("The terminal journal file could not be opened without following links.")};
    const FileSystem::Handle file = std::move(opened).value();

    const auto status = fileSystem_.status(file.get());
    if (!status)
        return Unexpected{journalInsecure("The opened terminal journal file could not be inspected.")};
    const Metadata onDescriptor = Metadata::of(*status);
    if (auto refused = validateFileCustody(onDescriptor))
        return Unexpected{*refused};
    // Catches a file put under the name between the inspection and the open, even one with the
    // right owner and mode.
    if (onDescriptor.identity != (*inspected)->identity)
        return Unexpected{journalInsecure("The terminal journal file changed while it was being opened.")};

    QByteArray bytes;
    // Only spares reallocations; the loop below decides how much is read.
    bytes.reserve(static_cast<qsizetype>(status->size));
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
        // Reads until it gets 0. With full reads, a file of 150,000 bytes comes as 65,536, 65,536
        // and 18,928 bytes.
        const auto n = fileSystem_.read(file.get(), buffer.data(), buffer.size());
        if (!n) {
            return Unexpected{TerminalJournalFailure::unavailable(
                QStringLiteral("The saved terminal workspace could not be read: ") + journalSystemText(n.error()))};
        }
        if (*n == 0)
            break;
        bytes.append(buffer.data(), static_cast<qsizetype>(*n));
    }

    // The bytes count only if the file stood still: its identity must be the one seen at the open,
    // and the number of bytes read must equal its size. A file cut short or added to meanwhile
    // fails here.
    const auto after = fileSystem_.status(file.get());
    if (!after || Metadata::of(*after).identity != onDescriptor.identity ||
        static_cast<std::uint64_t>(bytes.size()) != status->size)
        return Unexpected{journalInsecure("The terminal journal file changed while it was being read.")};
    return std::optional<Existing>(Existing{std::move(bytes), onDescriptor.identity});
}

Expected<TerminalWorkspaceRecord, TerminalJournalFailure> TerminalJournal::decode(const QByteArray& bytes)
{
    auto record = readStoredTerminalWorkspace(bytes);
    // Marked as corrupt, apart from the insecure and unavailable failures, so callers can tell
    // unreadable contents from a refused or failing file.
    if (!record)
        return Unexpected{TerminalJournalFailure::corrupt(record.error())};
    return std::move(record).value();
}

// Runs inside save() after the new contents are prepared. What counts as unchanged depends on
// whether a file was there at the start.
std::optional<TerminalJournalFailure> TerminalJournal::validateDestinationUnchanged(
    const std::optional<Existing>& before) const
{
    if (before) {
        // Reads the file again with all its checks and compares the bytes as well as the identity.
        // A file that has vanished counts as a change too.
        const auto now = readExistingJournal();
        if (!now)
            return now.error();
        if (!now->has_value() || (*now)->identity != before->identity || (*now)->bytes != before->bytes)
            return journalInsecure("The terminal journal file changed while a save was prepared.");
        return std::nullopt;
    }
    const auto now = inspectJournalPath();
    if (!now)
        return now.error();
    // There was no file at the start, so anything now under the name stops the save, whatever its
    // kind.
    if (now->has_value())
        return journalInsecure("The terminal journal path changed while a save was prepared.");
    return std::nullopt;
}

Expected<TerminalJournalOutcome, TerminalJournalError> TerminalJournal::load()
{
    // Loading creates nothing: a missing folder gives the same absent outcome as a missing file.
    const auto folder = validateDirectoryCustody(false);
    if (!folder)
        return Unexpected{TerminalJournalError(folder.error())};
    if (!folder->has_value())
        return TerminalJournalOutcome::absent();
    const auto existing = readExistingJournal();
    if (!existing)
        return Unexpected{TerminalJournalError(existing.error())};
    if (!existing->has_value())
        return TerminalJournalOutcome::absent();
    auto record = decode((*existing)->bytes);
    if (!record)
        return Unexpected{TerminalJournalError(record.error())};
    return TerminalJournalOutcome::loaded(std::move(record).value());
}

std::optional<TerminalJournalError> TerminalJournal::save(const TerminalWorkspaceRecord& record)
{
    // Saving may create the folders. The handle is kept and later passed to the write, so the
    // checked folder need not be looked up again.
    auto folder = validateDirectoryCustody(true);
    if (!folder)
        return folder.error();
    // The snapshot must be taken before the encoding and writing, since the later comparison
    // covers only the time after it.
    const auto before = readExistingJournal();
    if (!before)
        return before.error();
    // A file that cannot be read is never overwritten: the owner moves it aside first.
    if (before->has_value()) {
        if (const auto decoded = decode((*before)->bytes); !decoded)
            return decoded.error();
    }
    // Encoded before anything is written, so a record that cannot be encoded leaves the old file
    // and the folder as they were.
    const auto bytes = encodeTerminalWorkspace(record);
    if (!bytes)
        return TerminalJournalFailure::unavailable(QStringLiteral("The terminal workspace could not be encoded: ") +
                                                   bytes.error());

    // The random part keeps two saves running at once from using the same temporary file.
    const std::string temporary =
        (QStringLiteral(".workspace.json-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
         QStringLiteral(".tmp"))
            .toStdString();
    // The hook below can only return a FileError, so the exact reason is kept here for the caller.
    std::optional<TerminalJournalFailure> changed;
    AtomicFile::WriteOptions options;
    options.temporaryName = temporary;
    options.beforePublish = [&]() -> std::optional<FileError> {
        // The check is placed here to keep the gap between it and the publishing short.
        changed = validateDestinationUnchanged(*before);
        if (!changed)
            return std::nullopt;
        return FileError::refused(FileError::Code::fileWriteNoPermission, FileError::Action::writing, journalPath());
    };
    const AtomicFile::Folder target{std::move(**folder), directory_.toStdString()};
    // With no file before, the new one only takes a free name: one that appeared meanwhile stays.
    const auto publish = before->has_value() ? AtomicFile::Publish::replace : AtomicFile::Publish::exclusive;
    const auto failed = AtomicFile::write(fileSystem_, target, fileName.toStdString(),
                                          std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())),
                                          publish, options);
    if (!failed)
        return std::nullopt;
    // Looked at first: when the hook refused, the error from the write only says that writing was
    // not permitted, while this one says what changed.
    if (changed)
        return *changed;
    // From here the message is chosen by the operation that failed; a name not listed falls
    // through to the flush message at the end.
    const QString reason = journalSystemText(failed->systemError);
    if (failed->operation == "open")
        return journalUnavailable("The terminal workspace could not be written (temporary file).");
    if (failed->operation == "rename")
        return TerminalJournalFailure::unavailable(QStringLiteral("The terminal workspace could not be replaced: ") +
                                                   reason + u'.');
    // Both the file and its folder may be synced, under the same operation name, so the path tells
    // which one failed.
    if (failed->operation == "fsync" && failed->path == target.path)
        return TerminalJournalFailure::unavailable(
            QStringLiteral("The terminal storage directory could not be synced to disk: ") + reason + u'.');
    return TerminalJournalFailure::unavailable(QStringLiteral("The terminal workspace could not be flushed to disk: ") +
                                               reason + u'.');
}

// Moves the file aside under a new name in the same folder and returns the new path. Afterwards
// the journal's name is free and save() can write again.
Expected<QString, TerminalJournalError> TerminalJournal::archiveUnreadableJournal()
{
    const auto folder = validateDirectoryCustody(false);
    if (!folder)
        return Unexpected{TerminalJournalError(folder.error())};
    const auto noFile = [] {
        return Unexpected{TerminalJournalError(journalUnavailable(
            "There is no saved terminal workspace file to move aside; it may already have been removed."))};
    };
    if (!folder->has_value())
        return noFile();
    const auto inspected = inspectJournalPath();
    if (!inspected)
        return Unexpected{TerminalJournalError(inspected.error())};
    if (!inspected->has_value())
        return noFile();
    // Owner, mode and kind must be right even for a move. The contents are not decoded here, so a
    // readable file would be moved as well.
    if (auto refused = validateFileCustody(**inspected))
        return Unexpected{TerminalJournalError(*refused)};

    const QDateTime now = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch()).count(), Qt::UTC);
    // The name carries the UTC time to the second, so it does not depend on the time zone; two
    // moves within one second get the same name at first.
    QString name = fileName + QStringLiteral(".unreadable-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const int handle = (*folder)->get();
    // A status that succeeds means the name is taken, and eight characters of a random id are
    // added to it.
    if (fileSystem_.statusAt(handle, name.toStdString(), false))
        name += u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
    // Never over anything: a name taken meanwhile fails the move instead of losing what is there.
    if (const int error = fileSystem_.rename(handle, fileName.toStdString(), handle, name.toStdString(), true)) {
        return Unexpected{TerminalJournalError(TerminalJournalFailure::unavailable(
            QStringLiteral("The unreadable terminal workspace could not be moved aside: ") + journalSystemText(error) +
            u'.'))};
    }
    // The file is already moved; a flush that fails changes nothing the owner can act on.
    (void)syncDirectoryContents(fileSystem_, directory_);
    return directory_ + u'/' + name;
}

// Opens the folder anew and syncs it, which makes a changed name inside it, such as a rename, last
// through a crash. The contents of the files are not flushed by this.
std::optional<TerminalJournalFailure> TerminalJournal::syncDirectoryContents(FileSystem& fileSystem,
                                                                              const QString& path)
{
    auto folder = fileSystem.open(AT_FDCWD, path.toStdString(), O_RDONLY | O_DIRECTORY);
    if (!folder)
        return journalUnavailable("The terminal storage directory could not be opened for sync.");
    if (fileSystem.sync(folder->get()) != 0)
        return journalUnavailable("The terminal storage directory could not be synced to disk.");
    return std::nullopt;
}

} // namespace pelorin
