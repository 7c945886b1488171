/*
 * Keeps the on-disk proof of which gateway installation a state directory belongs to, and of each
 * credential change since. A reservation directory beside the state directory holds a lock file,
 * an intent, a layout and a receipt, tied together by digests and file identities, plus a chain
 * file whose links each carry the digest of the record before them. Work on a published
 * reservation runs as a callback under its lock, with functions that check the surroundings again
 * and read the token afresh. Adoption builds such a reservation in a staging directory, checks the
 * found files before each step and publishes it with one rename. The checkpoint and synchronize
 * functions given at construction are used by all writing steps.
 */
#include "companion/agent/LocalGatewayInitialization.h"

#include "base/FdIo.h"
#include "base/Utf8Text.h"
#include "companion/agent/LocalGatewayInitializationChain.h"
#include "companion/agent/LocalGatewayInitializationRecords.h"
#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/protocol/CompanionWire.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <openssl/sha.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace pelorin {

namespace {

// Meant for single names: O_NOFOLLOW refuses a link only as the last component, so openHome walks
// the path one piece at a time.
constexpr int chainDirectoryFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
constexpr std::size_t homePathLimit = 4096;

} // namespace

// Passes empty functions on; the other constructor replaces them with a checkpoint that always
// succeeds and a plain fsync.
LocalGatewayInitialization::LocalGatewayInitialization(LocalGatewayState state)
    : LocalGatewayInitialization(std::move(state), {}, {})
{
}

LocalGatewayInitialization::LocalGatewayInitialization(LocalGatewayState state, CheckpointHook checkpoint,
                                                       Synchronize synchronize)
    : state(std::move(state)), checkpoint(std::move(checkpoint)), synchronize(std::move(synchronize))
{
    // The parameter of the same name has been moved from, so the member must be named through
    // this. It is filled here because calling an empty std::function throws.
    if (!this->checkpoint)
        this->checkpoint = [](const Checkpoint&) -> Result<Done> { return Done{}; };
    if (!this->synchronize)
        this->synchronize = [](int fd) { return ::fsync(fd); };
}

// The names a published reservation may hold. Anything else makes stillHeld fail, so a new kind of
// reservation file has to be added here before it is written.
const std::set<std::string>& LocalGatewayInitialization::externalNames()
{
    static const std::set<std::string> names{std::string(lockName),  std::string(intentName),
                                             std::string(layoutName), std::string(stageName),
                                             std::string(receiptName), std::string(chainName),
                                             std::string(nextChainName)};
    return names;
}

// The complete content of an adoption's staging directory. adopt requires exactly this set before
// the rename, while during the filling it is the upper bound; the cleanup deletes nothing unless
// all names found are in it.
const std::set<std::string>& LocalGatewayInitialization::adoptionEntries()
{
    static const std::set<std::string> names{std::string(lockName), std::string(intentName),
                                             std::string(layoutName), std::string(receiptName)};
    return names;
}

// Gives the text with sorted keys, so that equal records have equal bytes. The digests and the
// byte comparison of the layout depend on that.
std::optional<std::string> LocalGatewayInitialization::canonicalText(const wire::Json& value)
{
    try {
        return wire::sortedText(value);
    } catch (const std::exception&) {
        // A text member that is not UTF-8 has no canonical form.
        return std::nullopt;
    }
}

std::string LocalGatewayInitialization::digest(std::string_view bytes)
{
    unsigned char sum[SHA256_DIGEST_LENGTH];
    ::SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sum);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * SHA256_DIGEST_LENGTH);
    // The high half of each byte comes first and leading zeros stay: 0x0a becomes "0a". The result
    // always has 64 characters, which the comparisons with stored digests expect.
    for (unsigned char byte : sum) {
        text.push_back(hex[byte >> 4]);
        text.push_back(hex[byte & 0x0f]);
    }
    return text;
}

// Opens "/" and each home component by descriptor and returns the checked chain. Failing to open
// "/" is unavailable, while a bad component is unsafeLocalState, whether it is missing, a link or
// wrongly owned.
LocalGatewayInitialization::Result<LocalGatewayInitialization::Chain> LocalGatewayInitialization::openHome() const
{
    const std::string& home = state.home;
    // The length and the text form are settled before the path is split, so no directory is opened
    // for a home that could not be recorded as text.
    if (home.size() > homePathLimit || !isWellFormedUtf8(home))
        return Unexpected{CompanionFailure::unsafeLocalState};
    const auto pieces = LocalGatewayLaunchJournal::homeComponents(home);
    if (!pieces)
        return Unexpected{CompanionFailure::unsafeLocalState};

    Chain chain;
    {
        UniqueFd top(::open("/", chainDirectoryFlags));
        if (!top)
            return Unexpected{CompanionFailure::unavailable};
        // "/" may belong to root, hence ownerRequired is false; its mode must still pass the
        // shared rule.
        const auto checked = identity(top.get(), false, false);
        if (!checked)
            return Unexpected{checked.error()};
        chain.add(std::move(top), {}, *checked, false);
    }

    const uid_t user = ::getuid();
    for (std::size_t i = 0; i < pieces->size(); ++i) {
        const std::string& name = (*pieces)[i];
        UniqueFd level(::openat(chain.last(), name.c_str(), chainDirectoryFlags));
        struct stat status {};
        if (!level || ::fstat(level.get(), &status) != 0 || !S_ISDIR(status.st_mode))
            return Unexpected{CompanionFailure::unsafeLocalState};
        const bool last = i + 1 == pieces->size();
        // Root may own the levels above the home, never the home itself.
        if (status.st_uid != user && (last || status.st_uid != 0))
            return Unexpected{CompanionFailure::unsafeLocalState};
        // The mask keeps the owner's bits, the special bits and the write bits of group and
        // others: 0755 gives 0700 and passes, 0775 gives 0720 and fails, and a sticky 01777 fails
        // as well.
        if ((status.st_mode & 07722) != 0700)
            return Unexpected{CompanionFailure::unsafeLocalState};
        if (auto acl = verifyACL(level.get(), true); !acl)
            return Unexpected{acl.error()};
        chain.add(std::move(level), name, Identity::of(status), false);
    }
    // The levels were checked one by one while others could still change, so the finished chain is
    // checked as a whole before it is handed out.
    if (auto valid = chain.validate(); !valid)
        return Unexpected{valid.error()};
    return chain;
}

// Appends ".tessary" to the caller's chain and returns its descriptor. The chain owns that
// descriptor, so the number is good only as long as the chain lives.
LocalGatewayInitialization::Result<int> LocalGatewayInitialization::openTessary(Chain& chain) const
{
    const std::string name(tessaryName);
    // Never creates: a missing ".tessary" comes back as setupMissing. The mode need not be exactly
    // 0700, because privateMode is false.
    auto opened = directory(chain.last(), name, false, false, false);
    if (!opened)
        return Unexpected{opened.error()};
    const auto checked = identity(opened->get(), false, true);
    if (!checked)
        return Unexpected{checked.error()};
    // The number must be taken before the move below empties the holder.
    const int fd = opened->get();
    chain.add(std::move(*opened), name, *checked, false);
    if (auto valid = chain.validate(); !valid)
        return Unexpected{valid.error()};
    return fd;
}

// For tokenName the bytes must be a valid revision; for any other name they must be a lower-case
// version 4 UUID. Nothing is trimmed here, so a UUID followed by a line feed has 37 bytes and
// fails; adoption strips one line feed before it calls.
LocalGatewayInitialization::Result<LocalGatewayInitialization::Done>
LocalGatewayInitialization::validateCredential(std::string_view bytes, std::string_view name)
{
    if (!isWellFormedUtf8(bytes))
        return Unexpected{CompanionFailure::unsafeLocalState};
    if (name == tokenName) {
        if (!CompanionWire::validRevision(bytes))
            return Unexpected{CompanionFailure::unsafeLocalState};
        return Done{};
    }
    const auto uuid = Uuid::parse(bytes);
    // The length test comes first and makes the two index reads valid. Position 14 holds the
    // version digit and position 19 the variant digit, as in 00000000-0000-4000-8000-000000000000.
    // Comparing with lowerText() refuses upper-case digits.
    if (bytes.size() != 36 || !uuid || uuid->lowerText() != bytes || bytes[14] != '4'
        || std::string_view("89ab").find(bytes[19]) == std::string_view::npos)
        return Unexpected{CompanionFailure::unsafeLocalState};
    return Done{};
}

std::string LocalGatewayInitialization::Checkpoint::text() const
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a new kind. The return below the switch serves values outside the enumeration.
    switch (kind) {
    case Kind::directoryCreated: return "directoryCreated(" + name + ")";
    case Kind::fileWritten: return "fileWritten(" + name + ")";
    case Kind::fileSaved: return "fileSaved(" + name + ")";
    case Kind::stageVerified: return "stageVerified";
    case Kind::published: return "published";
    case Kind::beforeSnapshot: return "beforeSnapshot";
    case Kind::afterSnapshot: return "afterSnapshot";
    case Kind::adoptionStaged: return "adoptionStaged";
    }
    return "unknown";
}

// ---- the private file operations ----------------------------------------------------------------

namespace {

constexpr int initDirectoryFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
// O_NONBLOCK keeps the open of a FIFO from waiting for a writer; regular() then refuses what is
// not a regular file.
constexpr int initReadFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
// With O_EXCL an existing entry of any sort, a link included, makes the open fail, so no file is
// ever truncated or written over.
constexpr int initCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

LocalGatewayInitialization::Result<LocalGatewayInitialization::Done> initOk()
{
    return LocalGatewayInitialization::Done{};
}

// The change time is part of this because setting the modification time back moves it forward; a
// rewrite of equal length therefore still shows.
bool sameTimes(const struct stat& a, const struct stat& b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace

// Checks an open directory and returns its identity for later comparison. With ownerRequired false
// root may own it as well. With privateMode the mode must be exactly 0700; otherwise 0755 passes
// too, but nothing writable by group or others.
LocalGatewayInitialization::Result<LocalGatewayInitialization::Identity>
LocalGatewayInitialization::identity(int fd, bool privateMode, bool ownerRequired)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode))
        return Unexpected{CompanionFailure::unsafeLocalState};
    const uid_t user = ::getuid();
    if (status.st_uid != user && (ownerRequired || status.st_uid != 0))
        return Unexpected{CompanionFailure::unsafeLocalState};
    const bool modeOk = privateMode ? (status.st_mode & 07777) == 0700 : (status.st_mode & 07722) == 0700;
    if (!modeOk)
        return Unexpected{CompanionFailure::unsafeLocalState};
    if (auto acl = verifyACL(fd, !privateMode); !acl)
        return Unexpected{acl.error()};
    return Identity::of(status);
}

LocalGatewayInitialization::Result<LocalGatewayInitialization::Done>
LocalGatewayInitialization::verifyACL(int fd, bool /*allowDeny*/)
{
    // POSIX ACLs have no deny entries: any list beyond the mode bits grants someone something.
    const auto present = carriesAccessControlList(fd);
    // Both a list that is present and a question that could not be answered are refused, so an
    // unreadable ACL never counts as none.
    if (!present || *present)
        return Unexpected{CompanionFailure::unsafeLocalState};
    return initOk();
}

// A link counts as existing even when its target is gone. Only ENOENT means absent; other errors
// are failures, so that a caller does not go on to create or publish because a lookup failed.
LocalGatewayInitialization::Result<bool> LocalGatewayInitialization::exists(int parent, const std::string& name)
{
    struct stat status {};
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    return Unexpected{CompanionFailure::unsafeLocalState};
}

// An open descriptor keeps working after its entry was renamed or replaced. This looks the name up
// again and ties it to the identity taken from the descriptor, so callers pair it with identity()
// or regular().
LocalGatewayInitialization::Result<LocalGatewayInitialization::Done>
LocalGatewayInitialization::verifyPath(int parent, const std::string& name, const Identity& identity)
{
    struct stat status {};
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || Identity::of(status) != identity)
        return Unexpected{CompanionFailure::localStateChanged};
    return initOk();
}

LocalGatewayInitialization::Result<struct stat> LocalGatewayInitialization::regular(int fd, std::int64_t limit)
{
    struct stat status {};
    // A file of exactly `limit` bytes passes. The link count must be 1, which refuses a file that
    // has a second name as well as one deleted while open.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::getuid()
        || (status.st_mode & 07777) != 0600 || status.st_nlink != 1 || status.st_size < 0 || status.st_size > limit)
        return Unexpected{CompanionFailure::unsafeLocalState};
    if (auto acl = verifyACL(fd, false); !acl)
        return Unexpected{acl.error()};
    return status;
}

// Opens a directory or, when allowed, makes it. An existing one is refused as localStateChanged if
// `exclusive` is set; a missing one is setupMissing unless `create` is set. The returned
// descriptor has passed the owner, mode and ACL checks, and its name still led to it at the end.
LocalGatewayInitialization::Result<UniqueFd> LocalGatewayInitialization::directory(int parent, const std::string& name,
                                                                                   bool create, bool exclusive,
                                                                                   bool privateMode) const
{
    UniqueFd fd(::openat(parent, name.c_str(), initDirectoryFlags));
    if (fd) {
        if (exclusive)
            return Unexpected{CompanionFailure::localStateChanged};
        const auto checked = identity(fd.get(), privateMode, true);
        if (!checked)
            return Unexpected{checked.error()};
        if (auto same = verifyPath(parent, name, *checked); !same)
            return Unexpected{same.error()};
        return fd;
    }
    // Only ENOENT leads on to creation. A link or a plain file under the name makes the open fail
    // with another error and is refused.
    if (errno != ENOENT)
        return Unexpected{CompanionFailure::unsafeLocalState};
    if (!create)
        return Unexpected{CompanionFailure::setupMissing};

    // A failure here includes EEXIST: something made the name after the open above found nothing,
    // so the surroundings changed.
    if (::mkdirat(parent, name.c_str(), 0700) != 0)
        return Unexpected{CompanionFailure::localStateChanged};
    fd.reset(::openat(parent, name.c_str(), initDirectoryFlags));
    if (!fd)
        return Unexpected{errno == ENOENT ? CompanionFailure::setupMissing : CompanionFailure::unsafeLocalState};
    // Whatever was asked, a directory just made must be exactly the user's private one.
    if (auto fresh = identity(fd.get(), true, true); !fresh)
        return Unexpected{fresh.error()};
    // The new directory and then its parent are flushed, because the entry itself lives in the
    // parent; without the second flush a crash could lose the directory after files were saved in
    // it.
    if (synchronize(fd.get()) != 0 || synchronize(parent) != 0)
        return Unexpected{CompanionFailure::responseUnconfirmed};
    const auto checked = identity(fd.get(), privateMode, true);
    if (!checked)
        return Unexpected{checked.error()};
    if (auto hook = checkpoint(Checkpoint::directoryCreated(name)); !hook)
        return Unexpected{hook.error()};
    // The checkpoint may run any code, so the name is tied to the descriptor again after it.
    if (auto same = verifyPath(parent, name, *checked); !same)
        return Unexpected{same.error()};
    return fd;
}

// Lists the names without "." and "..". The result is a sorted set, which lets adopt compare it
// directly with the expected entries.
LocalGatewayInitialization::Result<std::set<std::string>> LocalGatewayInitialization::entries(int fd)
{
    // Opening "." gives a separate read position, so the caller's descriptor is not moved and can
    // be listed again.
    UniqueFd listing(::openat(fd, ".", initDirectoryFlags));
    if (!listing)
        return Unexpected{CompanionFailure::unavailable};
    DIR* stream = ::fdopendir(listing.get());
    if (!stream)
        return Unexpected{CompanionFailure::unavailable};
    // From here the stream owns the descriptor and closedir closes it. Releasing it earlier would
    // leak it when fdopendir fails; not releasing it would close it twice. For the same reason the
    // loop leaves by break and not by return.
    listing.release();
    std::set<std::string> names;
    Result<std::set<std::string>> outcome = names;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It must be cleared before each call because earlier calls may have left a value.
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry) {
            if (errno != 0)
                outcome = Unexpected{CompanionFailure::unavailable};
            else
                outcome = std::move(names);
            break;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        names.emplace(name);
        // Bounds the work and memory for a directory with very many entries. A listing of exactly
        // entryLimit names is still accepted.
        if (names.size() > entryLimit) {
            outcome = Unexpected{CompanionFailure::responseUnconfirmed};
            break;
        }
    }
    ::closedir(stream);
    return outcome;
}

LocalGatewayInitialization::Result<std::optional<LocalGatewayInitialization::FileValue>>
LocalGatewayInitialization::read(int parent, const std::string& name, std::int64_t limit)
{
    return read(parent, name, limit, {});
}

// Returns nothing for a missing file, and otherwise bytes that belong to one unchanged file:
// owner, mode and size are checked before, size and times compared after, and the name is looked
// up last. `whileOpen` runs between the bytes and the second check.
LocalGatewayInitialization::Result<std::optional<LocalGatewayInitialization::FileValue>>
LocalGatewayInitialization::read(int parent, const std::string& name, std::int64_t limit,
                                 const std::function<void()>& whileOpen)
{
    UniqueFd fd(::openat(parent, name.c_str(), initReadFlags));
    if (!fd) {
        if (errno == ENOENT)
            return std::optional<FileValue>{};
        return Unexpected{CompanionFailure::unsafeLocalState};
    }
    const auto before = regular(fd.get(), limit);
    if (!before)
        return Unexpected{before.error()};

    // One byte of room beyond the limit. While the loop goes on, total is at most limit, so at
    // least one byte is asked for; a request for zero bytes would return 0 and look like the end
    // of the file.
    std::string bytes(static_cast<std::size_t>(limit) + 1, '\0');
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd.get(), bytes.data() + total, bytes.size() - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Unexpected{CompanionFailure::unavailable};
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
        // Reached only when the file grew after the first check. With a limit of 4, a fifth byte
        // makes total 5 and the read is refused, not cut short.
        if (total > static_cast<std::size_t>(limit))
            return Unexpected{CompanionFailure::responseUnconfirmed};
    }
    bytes.resize(total);
    if (whileOpen)
        whileOpen();

    const auto after = regular(fd.get(), limit);
    if (!after) {
        // Grown past the limit since the bytes were taken: the file changed under the read.
        if (after.error() == CompanionFailure::unsafeLocalState) {
            // regular() gives the same failure for a file that is too large as for a wrong owner
            // or mode, so a second look at the size picks out growth and reports it as
            // responseUnconfirmed.
            struct stat now {};
            if (::fstat(fd.get(), &now) == 0 && S_ISREG(now.st_mode) && now.st_size > limit)
                return Unexpected{CompanionFailure::responseUnconfirmed};
        }
        return Unexpected{after.error()};
    }
    // The length is compared too, since the bytes taken must be the whole file as it was first
    // seen. The times catch an edit that kept the length.
    if (Identity::of(*before) != Identity::of(*after) || !sameTimes(*before, *after)
        || static_cast<std::int64_t>(total) != before->st_size)
        return Unexpected{CompanionFailure::localStateChanged};
    if (auto same = verifyPath(parent, name, Identity::of(*before)); !same)
        return Unexpected{same.error()};
    return std::optional<FileValue>{FileValue{std::move(bytes), *after}};
}

// Opens an existing directory that must be exactly 0700 and the user's; it never creates one, so a
// missing directory is setupMissing. `identity` may be null when the caller does not need the
// value.
LocalGatewayInitialization::Result<UniqueFd>
LocalGatewayInitialization::privateDirectory(int parent, std::string_view name, Identity* identity) const
{
    const std::string text(name);
    auto opened = directory(parent, text, false, false, true);
    if (!opened)
        return Unexpected{opened.error()};
    // The parameter named identity hides the static function, so the call has to be qualified.
    const auto checked = LocalGatewayInitialization::identity(opened->get(), true, true);
    if (!checked)
        return Unexpected{checked.error()};
    if (auto same = verifyPath(parent, text, *checked); !same)
        return Unexpected{same.error()};
    if (identity)
        *identity = *checked;
    return std::move(*opened);
}

// Takes the lock on an open lock file and returns the file's identity. The file must be empty,
// since it serves only as something to lock. A lock held elsewhere gives unavailable at once,
// without waiting. On success the lock stays held with the descriptor.
LocalGatewayInitialization::Result<LocalGatewayInitialization::Identity>
LocalGatewayInitialization::lockAdmission(int lock)
{
    const auto status = regular(lock, recordLimit);
    if (!status)
        return Unexpected{status.error()};
    if (status->st_size != 0)
        return Unexpected{CompanionFailure::unsafeLocalState};
    if (!lockWithoutWaiting(lock))
        return Unexpected{CompanionFailure::unavailable};
    return Identity::of(*status);
}

// Proves that the caller still works under the lock it took: the reservation and the lock file are
// checked by descriptor and by name, then the directory is listed. `allowed` is an upper bound, so
// missing entries pass; `stray` is the failure reported for an entry outside it.
LocalGatewayInitialization::Result<LocalGatewayInitialization::Done>
LocalGatewayInitialization::stillHeld(const HeldReservation& held, const std::set<std::string>& allowed,
                                      CompanionFailure stray)
{
    if (auto named = verifyPath(held.tessary, held.name, held.identity); !named)
        return Unexpected{CompanionFailure::localStateChanged};
    const auto now = identity(held.directory, true, true);
    if (!now)
        return Unexpected{now.error()};
    if (*now != held.identity)
        return Unexpected{CompanionFailure::localStateChanged};
    const auto lockNow = regular(held.lock, recordLimit);
    if (!lockNow)
        return Unexpected{lockNow.error()};
    if (Identity::of(*lockNow) != held.lockIdentity || lockNow->st_size != 0)
        return Unexpected{CompanionFailure::localStateChanged};
    // If the lock file were replaced under its name, another process could lock the new file while
    // this one holds the old, and both would believe they were alone.
    if (auto named = verifyPath(held.directory, std::string(lockName), held.lockIdentity);
        !named)
        return Unexpected{CompanionFailure::localStateChanged};
    const auto names = entries(held.directory);
    if (!names)
        return Unexpected{names.error()};
    for (const std::string& name : *names)
        if (!allowed.contains(name))
            return Unexpected{stray};
    return initOk();
}

// Saves a small record under a new name so that the call can be repeated. It never replaces
// content: an existing file with the same bytes is flushed and accepted, one with other bytes
// gives responseUnconfirmed. `validate` runs before, between and after the steps, so that the
// caller's conditions hold around each of them.
LocalGatewayInitialization::Result<LocalGatewayInitialization::Done>
LocalGatewayInitialization::write(std::string_view bytes, int parent, const std::string& name,
                                  const Validate& validate) const
{
    if (static_cast<std::int64_t>(bytes.size()) > recordLimit)
        return Unexpected{CompanionFailure::responseUnconfirmed};
    if (auto valid = validate(); !valid)
        return Unexpected{valid.error()};
    const auto existing = read(parent, name, recordLimit);
    if (!existing)
        return Unexpected{existing.error()};

    if (*existing) {
        // A repeat after a crash: finish what the first call may not have flushed.
        if ((*existing)->bytes != bytes)
            return Unexpected{CompanionFailure::responseUnconfirmed};
        // Opened again because read() closed its own descriptor and the flush needs one. The
        // identity check below makes sure that this is the file whose bytes were compared.
        UniqueFd fd(::openat(parent, name.c_str(), initReadFlags));
        if (!fd)
            return Unexpected{CompanionFailure::responseUnconfirmed};
        const auto status = regular(fd.get(), recordLimit);
        if (!status)
            return Unexpected{status.error()};
        if (Identity::of(*status) != Identity::of((*existing)->info))
            return Unexpected{CompanionFailure::localStateChanged};
        // Equal bytes alone do not show that they reached the disk, so both flushes are repeated
        // before the file is reported as saved.
        if (synchronize(fd.get()) != 0 || synchronize(parent) != 0)
            return Unexpected{CompanionFailure::responseUnconfirmed};
        if (auto valid = validate(); !valid)
            return Unexpected{valid.error()};
        const auto again = read(parent, name, recordLimit);
        if (!again)
            return Unexpected{again.error()};
        if (!*again || (*again)->bytes != bytes)
            return Unexpected{CompanionFailure::localStateChanged};
        return initOk();
    }

    // The read above found no such file; if one has appeared since, O_EXCL makes this fail and the
    // other file stays as it is.
    UniqueFd fd(::openat(parent, name.c_str(), initCreateFlags, 0600));
    if (!fd)
        return Unexpected{CompanionFailure::responseUnconfirmed};
    const auto status = regular(fd.get(), recordLimit);
    if (!status)
        return Unexpected{status.error()};
    // The identity is taken before the bytes are written, so verifyPath below can show that the
    // name still leads to the file made here.
    const Identity made = Identity::of(*status);
    if (!write_all(fd.get(), bytes.data(), bytes.size()))
        return Unexpected{CompanionFailure::responseUnconfirmed};
    if (auto hook = checkpoint(Checkpoint::fileWritten(name)); !hook)
        return Unexpected{hook.error()};
    if (auto valid = validate(); !valid)
        return Unexpected{valid.error()};
    if (auto same = verifyPath(parent, name, made); !same)
        return Unexpected{same.error()};
    // The file goes first and its directory second, so that a success covers both the bytes and
    // the entry that names them.
    if (synchronize(fd.get()) != 0 || synchronize(parent) != 0)
        return Unexpected{CompanionFailure::responseUnconfirmed};
    // The record is read back by name through the checks of read(), so success means that the name
    // holds exactly these bytes.
    const auto saved = read(parent, name, recordLimit);
    if (!saved)
        return Unexpected{saved.error()};
    if (!*saved || (*saved)->bytes != bytes)
        return Unexpected{CompanionFailure::localStateChanged};
    if (auto hook = checkpoint(Checkpoint::fileSaved(name)); !hook)
        return Unexpected{hook.error()};
    return validate();
}

// ---- the published receipt and its rotation chain -----------------------------------------------

namespace {

// There is no O_CREAT here: a published reservation without its lock file is refused, not
// repaired.
constexpr int receiptLockFlags = O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
constexpr int nextChainFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

LocalGatewayInitialization::Result<LocalGatewayInitialization::Done> receiptOk()
{
    return LocalGatewayInitialization::Done{};
}

std::string nameOf(std::string_view name) { return std::string(name); }

// Judges one link by itself. Its place in the chain, which is the sequence, the previous digest
// and a rotation ID not used before, is checked by rotationChain.
bool wellFormedLink(const LocalGatewayInitialization::RotationLink& link)
{
    return link.schema == 1 && link.token.schema == 1 && CompanionWire::validRevision(link.previousRevision)
        && CompanionWire::validRevision(link.revision);
}

} // namespace

// Condenses a file into what the receipt and the links store. Comparing two of these covers
// identity, size, both times and content, so even rewriting a file with the same bytes makes them
// differ.
LocalGatewayInitialization::SavedFile LocalGatewayInitialization::savedFile(const FileValue& file)
{
    SavedFile saved;
    saved.identity = Identity::of(file.info);
    saved.size = static_cast<std::int64_t>(file.info.st_size);
    saved.modifiedSeconds = static_cast<std::int64_t>(file.info.st_mtim.tv_sec);
    saved.modifiedNanos = static_cast<std::int64_t>(file.info.st_mtim.tv_nsec);
    saved.changedSeconds = static_cast<std::int64_t>(file.info.st_ctim.tv_sec);
    saved.changedNanos = static_cast<std::int64_t>(file.info.st_ctim.tv_nsec);
    saved.sha256 = digest(file.bytes);
    return saved;
}

// Loads the chain file and proves that it starts at this receipt. A missing file means no rotation
// was recorded and gives nothing. Example: the first link must carry the digest of the receipt
// bytes, and the second the digest of the first link's encoding; a changed or removed earlier link
// breaks the next comparison.
LocalGatewayInitialization::Result<std::optional<LocalGatewayInitialization::RotationChain>>
LocalGatewayInitialization::rotationChain(int reservation, std::string_view receiptBytes)
{
    const auto file = read(reservation, nameOf(chainName),
                                                       chainLimit);
    if (!file)
        return Unexpected{file.error()};
    if (!*file)
        return std::optional<RotationChain>{};
    auto chain = decode<RotationChain>((*file)->bytes, chainLimit);
    if (!chain)
        return Unexpected{chain.error()};
    // An empty list of links is refused because "no rotations" is expressed by the missing file.
    // Callers may therefore read empty links as no chain at all.
    if (chain->schema != 1 || chain->links.empty() || chain->links.size() > RotationChain::linkLimit)
        return Unexpected{CompanionFailure::localStateChanged};

    std::string expected = digest(receiptBytes);
    std::set<Uuid> seen;
    // After a roll-over the older links are gone. The summary is bound to the receipt by its
    // digest and keeps the last dropped link, whose digest becomes the starting value for the
    // first link in the file.
    if (const auto& rolled = chain->rolledOver) {
        const RotationLink& last = rolled->last;
        if (rolled->schema != 1 || rolled->receiptDigest != expected || rolled->generation < 1 || !wellFormedLink(last)
            || last.sequence < 1 || last.sequence > static_cast<std::int64_t>(RotationChain::linkLimit)
            || !CompanionWire::validRevision(last.previousDigest))
            return Unexpected{CompanionFailure::localStateChanged};
        const auto bytes = encode(last, recordLimit);
        if (!bytes)
            return Unexpected{CompanionFailure::localStateChanged};
        expected = digest(*bytes);
        // Keeps the dropped link's rotation ID from being used again in the new list.
        seen.insert(last.rotationID);
    }
    for (std::size_t i = 0; i < chain->links.size(); ++i) {
        const RotationLink& link = chain->links[i];
        // Sequences start at 1 in each file, so the link at index 0 must say 1. The insertion
        // comes last in the condition and fails for a rotation ID seen before.
        if (!wellFormedLink(link) || link.sequence != static_cast<std::int64_t>(i + 1) ||
            link.previousDigest != expected || !seen.insert(link.rotationID).second)
            return Unexpected{CompanionFailure::localStateChanged};
        // The digest is taken over a fresh encoding, so encode() must give the same bytes for the
        // same link each time; recordCredentialRotation computes previousDigest in the same way.
        const auto bytes = encode(link, recordLimit);
        if (!bytes)
            return Unexpected{CompanionFailure::localStateChanged};
        expected = digest(*bytes);
    }
    return std::optional<RotationChain>{std::move(*chain)};
}

// Tells whether the token file is the one the record ends with: the last link's, or the receipt's
// when nothing was rotated. Identity and times count as well as the content.
bool LocalGatewayInitialization::chainEnds(const FileValue& token, const Receipt& receipt,
                                           const std::vector<RotationLink>& links)
{
    // An adopted receipt also stores a digest of the credential without its final line feed: a
    // file holding "abc" and a line feed is hashed here as "abc". This is an extra condition; the
    // comparison of the whole file below must hold too.
    if (links.empty() && receipt.adoptedCredentialSHA256) {
        std::string_view content = token.bytes;
        if (!content.empty() && content.back() == '\n')
            content.remove_suffix(1);
        if (digest(content) != *receipt.adoptedCredentialSHA256)
            return false;
    }
    const SavedFile& end = links.empty() ? receipt.token : links.back().token;
    return savedFile(token) == end;
}

// The frame for work on a published reservation: it opens everything from "/" down, takes the
// lock, checks that intent, layout, receipt, directories, host file and chain agree, and then runs
// `body`. Without a reservation it returns success and does not run `body`, so a caller that must
// know the difference has to notice that itself.
LocalGatewayInitialization::Result<LocalGatewayInitialization::Done>
LocalGatewayInitialization::withPublishedReceipt(const StillAuthorized& escapable, const ReceiptBody& body) const
{
    const uid_t user = ::getuid();
    // Root is refused, and so is a process whose effective user differs from its real one, because
    // the ownership checks compare with getuid().
    if (user == 0 || ::geteuid() != user)
        return Unexpected{CompanionFailure::unsafeLocalState};
    if (!escapable())
        return Unexpected{CompanionFailure::unavailable};

    // Exceptions, those of the body included, end here as responseUnconfirmed, since it is then
    // not known how far the work got.
    try {
        auto chain = openHome();
        if (!chain)
            return Unexpected{chain.error()};
        const auto tessary = openTessary(*chain);
        if (!tessary)
            return Unexpected{tessary.error()};
        const std::string reservationText = nameOf(reservationName);
        const auto present = exists(*tessary, reservationText);
        if (!present)
            return Unexpected{present.error()};
        if (!*present)
            return receiptOk();

        Identity reservationIdentity;
        const auto reservation = privateDirectory(*tessary, reservationName, &reservationIdentity);
        if (!reservation)
            return Unexpected{reservation.error()};
        const int reservationFD = reservation->get();

        UniqueFd lock(::openat(reservationFD, nameOf(lockName).c_str(), receiptLockFlags));
        if (!lock)
            return Unexpected{CompanionFailure::responseUnconfirmed};
        const auto lockIdentity = lockAdmission(lock.get());
        if (!lockIdentity)
            return Unexpected{lockIdentity.error()};
        // Declared after the lock descriptor, so it is destroyed before that descriptor is closed.
        const InitializationHeldLock held(lock.get());

        const Chain& homeChain = *chain;
        const int tessaryFD = *tessary;
        const HeldReservation heldReservation{tessaryFD,           reservationText, reservationFD,
                                              reservationIdentity, lock.get(),      *lockIdentity};
        // Passed to the body to be called again before and after it changes something. It refers
        // to locals of this call and must not be kept beyond it.
        const Authorize authorize = [&]() -> Result<Done> {
            if (!escapable())
                return Unexpected{CompanionFailure::unavailable};
            if (auto valid = homeChain.validate(); !valid)
                return Unexpected{valid.error()};
            if (auto shared = identity(tessaryFD, false, true); !shared)
                return Unexpected{shared.error()};
            if (auto same = stillHeld(heldReservation, externalNames(), CompanionFailure::localStateChanged);
                !same)
                return Unexpected{same.error()};
            // The stage name is among the external names, so stillHeld lets it pass. Here its
            // presence is refused: the receipt is used only while no stage entry stands beside it.
            const auto staged = exists(reservationFD, nameOf(stageName));
            if (!staged)
                return Unexpected{staged.error()};
            if (*staged)
                return Unexpected{CompanionFailure::localStateChanged};
            return receiptOk();
        };
        if (auto first = authorize(); !first)
            return Unexpected{first.error()};

        // Read after the first authorize() and thus under the lock. A reservation without a
        // receipt or without an intent is treated as changed state, not as a missing setup.
        const auto receiptFile = read(reservationFD, nameOf(receiptName), recordLimit);
        if (!receiptFile)
            return Unexpected{receiptFile.error()};
        if (!*receiptFile)
            return Unexpected{CompanionFailure::localStateChanged};
        const auto intentFile = read(reservationFD, nameOf(intentName), recordLimit);
        if (!intentFile)
            return Unexpected{intentFile.error()};
        if (!*intentFile)
            return Unexpected{CompanionFailure::localStateChanged};
        const std::string& receiptBytes = (*receiptFile)->bytes;
        const auto receipt = decode<Receipt>(receiptBytes, recordLimit);
        if (!receipt)
            return Unexpected{receipt.error()};
        // Taken over the intent's bytes as stored. The receipt and the layout inside it both carry
        // this digest, which binds the three records together.
        const std::string intentDigest = digest((*intentFile)->bytes);

        auto home = privateDirectory(tessaryFD, homeName);
        if (!home)
            return Unexpected{home.error()};
        const auto homeIdentity = identity(home->get(), true, true);
        if (!homeIdentity)
            return Unexpected{homeIdentity.error()};
        // The state directory opened now must also be the one the receipt names, so a directory
        // put in its place is refused even if its files have the same content.
        if (receipt->schema != 1 || receipt->intentDigest != intentDigest ||
            receipt->layout.intentDigest != intentDigest || *homeIdentity != receipt->layout.root)
            return Unexpected{CompanionFailure::localStateChanged};

        // The receipt's copy of the layout is encoded again and must equal the layout file byte
        // for byte, which works because the encoding is the same for equal records.
        const auto layoutBytes = encode(receipt->layout, recordLimit);
        if (!layoutBytes)
            return Unexpected{layoutBytes.error()};
        const auto layoutFile = read(reservationFD, nameOf(layoutName), recordLimit);
        if (!layoutFile)
            return Unexpected{layoutFile.error()};
        if (!*layoutFile || (*layoutFile)->bytes != *layoutBytes)
            return Unexpected{CompanionFailure::localStateChanged};

        if (auto named = verifyPath(tessaryFD, nameOf(homeName),
                                                                receipt->layout.root);
            !named)
            return Unexpected{named.error()};
        Identity runtimeIdentity;
        const auto runtime = privateDirectory(home->get(), runtimeName, &runtimeIdentity);
        if (!runtime)
            return Unexpected{runtime.error()};
        if (runtimeIdentity != receipt->layout.runtime)
            return Unexpected{CompanionFailure::localStateChanged};

        const auto hostFile = read(runtime->get(), nameOf(hostName), recordLimit);
        if (!hostFile)
            return Unexpected{hostFile.error()};
        // The comparison includes both times, so a host file that was rewritten with the same
        // value no longer matches the receipt.
        if (!*hostFile || savedFile(**hostFile) != receipt->host)
            return Unexpected{CompanionFailure::localStateChanged};

        const auto rotations = rotationChain(reservationFD, receiptBytes);
        if (!rotations)
            return Unexpected{rotations.error()};

        PublishedReceipt published;
        published.receipt = *receipt;
        published.receiptBytes = receiptBytes;
        if (*rotations) {
            published.links = (*rotations)->links;
            published.rolledOver = (*rotations)->rolledOver;
        }
        // Both descriptors are borrowed from this call and are closed when it returns; the body
        // may use them but not keep or close them.
        published.reservation = reservationFD;
        published.root = home->get();

        const int homeFD = home->get();
        // Reads the token anew on each call, so that the body can compare it before and after its
        // own write. The descriptor number is captured by value and is valid while the state
        // directory is held above.
        const TokenReader token = [homeFD]() -> Result<SavedFile> {
            const auto file = read(homeFD, nameOf(tokenName),
                                                               recordLimit);
            if (!file)
                return Unexpected{file.error()};
            if (!*file)
                return Unexpected{CompanionFailure::localStateChanged};
            if (auto valid = validateCredential((*file)->bytes,
                                                                            tokenName);
                !valid)
                return Unexpected{valid.error()};
            return savedFile(**file);
        };
        return body(published, authorize, token);
    } catch (...) {
        return Unexpected{CompanionFailure::responseUnconfirmed};
    }
}

// Replaces the chain file as a whole: the new content is written under a second name, flushed,
// read back and renamed over the old one. A crash before the rename leaves the old chain in place.
// The caller must hold the reservation's lock, and `validate` is how it checks that.
LocalGatewayInitialization::Result<LocalGatewayInitialization::Done>
LocalGatewayInitialization::replaceRotationChain(std::string_view bytes, int reservation,
                                                 const Validate& validate) const
{
    const std::string next = nameOf(nextChainName);
    const std::string current = nameOf(chainName);
    if (auto valid = validate(); !valid)
        return Unexpected{valid.error()};
    const auto leftover = exists(reservation, next);
    if (!leftover)
        return Unexpected{leftover.error()};
    // A file under the second name is a leftover from an earlier attempt and was never the chain,
    // so it can go. Without this the exclusive create below would fail each time.
    if (*leftover && ::unlinkat(reservation, next.c_str(), 0) != 0)
        return Unexpected{CompanionFailure::responseUnconfirmed};

    UniqueFd fd(::openat(reservation, next.c_str(), nextChainFlags, 0600));
    if (!fd)
        return Unexpected{CompanionFailure::responseUnconfirmed};
    const auto status = regular(fd.get(), chainLimit);
    if (!status)
        return Unexpected{status.error()};
    const Identity made = Identity::of(*status);
    // The content is flushed before the rename; in the other order a crash could leave the chain's
    // name on a file whose bytes never reached the disk.
    if (!write_all(fd.get(), bytes.data(), bytes.size()) || synchronize(fd.get()) != 0)
        return Unexpected{CompanionFailure::responseUnconfirmed};
    if (auto valid = validate(); !valid)
        return Unexpected{valid.error()};
    if (auto same = verifyPath(reservation, next, made); !same)
        return Unexpected{same.error()};
    // Checked while the old chain is still in place, so a bad write is noticed before it can
    // replace a good chain.
    const auto written = read(reservation, next, chainLimit);
    if (!written)
        return Unexpected{written.error()};
    if (!*written || (*written)->bytes != bytes)
        return Unexpected{CompanionFailure::responseUnconfirmed};

    // Within one directory the rename swaps the file in one step: a reader finds the old chain or
    // the new one, never neither.
    if (::renameat(reservation, next.c_str(), reservation, current.c_str()) != 0)
        return Unexpected{CompanionFailure::responseUnconfirmed};
    // The rename is a change to the directory, so the directory has to be flushed for it to last.
    if (synchronize(reservation) != 0)
        return Unexpected{CompanionFailure::responseUnconfirmed};
    const auto installed = read(reservation, current, chainLimit);
    if (!installed)
        return Unexpected{installed.error()};
    if (!*installed || (*installed)->bytes != bytes)
        return Unexpected{CompanionFailure::localStateChanged};
    return validate();
}

// Adds a link for a token that is already in place; it does not write the token itself. Repeating
// the call with the same rotation ID adds nothing and succeeds if that link is still the last one
// and matches the token, or if later links or a roll-over came after it.
LocalGatewayInitialization::Result<LocalGatewayInitialization::Done>
LocalGatewayInitialization::recordCredentialRotation(const Uuid& rotationID, const std::string& previousRevision,
                                                     const std::string& revision,
                                                     const std::string& previousTokenSHA256,
                                                     const std::string& tokenSHA256,
                                                     const StillAuthorized& stillAuthorized) const
{
    // withPublishedReceipt also succeeds when there is no reservation; this flag tells the two
    // cases apart after it returns.
    bool ran = false;
    auto recorded = withPublishedReceipt(stillAuthorized, [&](const PublishedReceipt& published,
                                                              const Authorize& authorize,
                                                              const TokenReader& token) -> Result<Done> {
        ran = true;
        const auto& links = published.links;
        for (std::size_t i = 0; i < links.size(); ++i) {
            if (links[i].rotationID != rotationID)
                continue;
            // A later link means that the token has moved on since, so it cannot be compared with
            // this one.
            if (i + 1 < links.size())
                return receiptOk();
            const auto current = token();
            if (!current)
                return Unexpected{current.error()};
            if (*current != links[i].token)
                return Unexpected{CompanionFailure::localStateChanged};
            return receiptOk();
        }
        if (published.rolledOver && published.rolledOver->last.rotationID == rotationID)
            return receiptOk();

        // The digest the record ends with: that of the last link, else of the adopted credential,
        // else of the token in the receipt. The adopted one was taken without a final line feed,
        // so the caller's previous digest has to be taken the same way.
        const std::string& end = !links.empty()                         ? links.back().token.sha256
            : published.receipt.adoptedCredentialSHA256 ? *published.receipt.adoptedCredentialSHA256
                                                        : published.receipt.token.sha256;
        // The rotation must start from that end. If the record ends with digest A and the caller
        // says it replaced B, a change in between was not recorded and no link is added.
        if (end != previousTokenSHA256)
            return Unexpected{CompanionFailure::localStateChanged};

        if (auto valid = authorize(); !valid)
            return Unexpected{valid.error()};
        const auto current = token();
        if (!current)
            return Unexpected{current.error()};
        // The new token must already be in its file, so the caller installs it before it calls
        // this.
        if (current->sha256 != tokenSHA256)
            return Unexpected{CompanionFailure::localStateChanged};

        std::string previousDigest;
        // The same rule as in rotationChain: a link carries the digest of the link before it, else
        // of the last link dropped by a roll-over, else of the receipt bytes.
        if (!links.empty() || published.rolledOver) {
            const auto before = encode(links.empty() ? published.rolledOver->last : links.back(), recordLimit);
            if (!before)
                return Unexpected{before.error()};
            previousDigest = digest(*before);
        } else {
            previousDigest = digest(published.receiptBytes);
        }

        RotationLink link;
        link.sequence = static_cast<std::int64_t>(links.size()) + 1;
        link.rotationID = rotationID;
        link.previousDigest = previousDigest;
        link.previousRevision = previousRevision;
        link.revision = revision;
        link.token = *current;

        RotationChain candidate;
        candidate.links = links;
        candidate.links.push_back(link);
        candidate.rolledOver = published.rolledOver;
        // Encoded without a limit on purpose: a chain that is too large must be measured here to
        // trigger the roll-over, not fail to encode.
        const auto measured = encode(candidate, std::numeric_limits<std::int64_t>::max());
        if (!measured)
            return Unexpected{measured.error()};

        RotationChain toWrite;
        // Rolls over when another link would exceed the number of links or the file size. At least
        // one link is needed, because the summary keeps the last one; a first link that is too
        // large by itself fails at the limited encoding below.
        if (!links.empty() &&
            (links.size() >= RotationChain::linkLimit ||
             static_cast<std::int64_t>(measured->size()) > chainLimit)) {
            RolledOver summary;
            summary.receiptDigest = digest(published.receiptBytes);
            // Counts the roll-overs: 1 for the first, and one more than the stored value after
            // that.
            summary.generation = published.rolledOver ? published.rolledOver->generation + 1 : 1;
            summary.last = links.back();
            // Only the sequence starts again at 1. The previous digest stays as computed, because
            // it is the digest of the very link that the summary now keeps, which is what
            // rotationChain expects of the first link.
            link.sequence = 1;
            toWrite.links = {link};
            toWrite.rolledOver = summary;
        } else {
            toWrite = std::move(candidate);
        }
        const auto bytes = encode(toWrite, chainLimit);
        if (!bytes)
            return Unexpected{bytes.error()};
        // authorize() serves as the validation inside, so the lock and the surrounding directories
        // are checked before the write, before the rename and after it.
        if (auto replaced = replaceRotationChain(*bytes, published.reservation, authorize); !replaced)
            return Unexpected{replaced.error()};

        const auto after = token();
        if (!after)
            return Unexpected{after.error()};
        // The link just written describes the token as read before. If the file changed during the
        // write, the rotation is not reported as recorded.
        if (*after != *current)
            return Unexpected{CompanionFailure::localStateChanged};
        return receiptOk();
    });
    if (!recorded)
        return recorded;
    // Without a reservation there is no chain to link the rotation to; saying it was recorded
    // would leave the confirmation without its link and refuse every later rotation.
    if (!ran)
        return Unexpected{CompanionFailure::setupMissing};
    return receiptOk();
}

// Asks whether a next rotation could be linked: the token file must be the one the record ends
// with. Without a reservation the body never runs and the answer is rotationUnsupported.
LocalGatewayInitialization::Result<LocalGatewayInitialization::Done>
LocalGatewayInitialization::requireRotationSupport(const StillAuthorized& stillAuthorized) const
{
    bool supported = false;
    auto scoped = withPublishedReceipt(
        stillAuthorized, [&](const PublishedReceipt& published, const Authorize&, const TokenReader&) -> Result<Done> {
            // Read directly and not through the token reader, because chainEnds needs the bytes
            // and the reader returns only the condensed form.
            const auto file = read(published.root, nameOf(tokenName), recordLimit);
            if (!file)
                return Unexpected{file.error()};
            if (*file)
                supported = chainEnds(**file, published.receipt, published.links);
            return receiptOk();
        });
    if (!scoped)
        return scoped;
    if (!supported)
        return Unexpected{CompanionFailure::rotationUnsupported};
    return receiptOk();
}

// Looks a rotation up without changing anything. notLinked means that the record does not know the
// ID, or that there is no reservation; mismatched that it is known but not as the current end;
// linked that it is the last link, starts from the given revision and matches the token file.
LocalGatewayInitialization::Result<LocalGatewayInitialization::LinkedRotation>
LocalGatewayInitialization::linkedRotation(const Uuid& rotationID, const std::string& previousRevision,
                                           const StillAuthorized& stillAuthorized) const
{
    LinkedRotation found = LinkedRotation::notLinked();
    auto scoped = withPublishedReceipt(stillAuthorized, [&](const PublishedReceipt& published, const Authorize&,
                                                            const TokenReader& token) -> Result<Done> {
        const auto& links = published.links;
        const auto link = std::find_if(links.begin(), links.end(),
                                       [&](const RotationLink& l) { return l.rotationID == rotationID; });
        if (link == links.end()) {
            // A rolled-over chain keeps the last link it dropped: known, but no longer the end.
            if (published.rolledOver && published.rolledOver->last.rotationID == rotationID)
                found = LinkedRotation::mismatched();
            return receiptOk();
        }
        // From here the ID is known, so mismatched stands unless every check below passes.
        found = LinkedRotation::mismatched();
        if (link + 1 != links.end() || link->previousRevision != previousRevision)
            return receiptOk();
        const auto current = token();
        if (!current)
            return Unexpected{current.error()};
        if (*current == link->token)
            found = LinkedRotation::linked(link->revision);
        return receiptOk();
    });
    if (!scoped)
        return Unexpected{scoped.error()};
    return found;
}

// Classifies the token of a published installation without taking the lock or running a
// checkpoint. A missing reservation is setupMissing, while a reservation without a receipt gives
// no answer at all.
LocalGatewayInitialization::Result<std::optional<CompanionTransferOwnerKey>>
LocalGatewayInitialization::publishedOwnerKey(const TransferredFiles& transferred,
                                              const std::set<std::string>& rotations,
                                              const StillAuthorized& /*stillAuthorized*/) const
{
    using Key = CompanionTransferOwnerKey;
    using Outcome = Result<std::optional<Key>>;
    const uid_t user = ::getuid();
    if (user == 0 || ::geteuid() != user)
        return Unexpected{CompanionFailure::unsafeLocalState};
    try {
        auto chain = openHome();
        if (!chain)
            return Unexpected{chain.error()};
        const auto tessary = openTessary(*chain);
        if (!tessary)
            return Unexpected{tessary.error()};
        const auto reservation = privateDirectory(*tessary, reservationName);
        if (!reservation)
            return Unexpected{reservation.error()};
        const auto receiptFile =
            read(reservation->get(), nameOf(receiptName),
                                             recordLimit);
        if (!receiptFile)
            return Unexpected{receiptFile.error()};
        if (!*receiptFile)
            return Outcome{std::nullopt};
        const auto receipt = decode<Receipt>((*receiptFile)->bytes, recordLimit);
        if (!receipt)
            return Unexpected{receipt.error()};
        const auto rotated = rotationChain(reservation->get(), (*receiptFile)->bytes);
        if (!rotated)
            return Unexpected{rotated.error()};
        // Empty when there is no chain file; chainEnds then compares with the receipt itself.
        const std::vector<RotationLink> links = *rotated ? (*rotated)->links : std::vector<RotationLink>{};

        const auto home = privateDirectory(*tessary, homeName);
        if (!home)
            return Unexpected{home.error()};
        const auto runtime = privateDirectory(home->get(), runtimeName);
        if (!runtime)
            return Unexpected{runtime.error()};
        const auto tokenFile = read(home->get(), nameOf(tokenName), recordLimit);
        if (!tokenFile)
            return Unexpected{tokenFile.error()};
        const auto hostFile = read(runtime->get(), nameOf(hostName), recordLimit);
        if (!hostFile)
            return Unexpected{hostFile.error()};
        if (!*tokenFile || !*hostFile)
            return Unexpected{CompanionFailure::setupMissing};

        // The host file must be the one recorded, times included. If it is not, the answer is
        // changed whatever the token looks like.
        if (savedFile(**hostFile) != receipt->host)
            return Outcome{Key::changed};
        const std::string tokenDigest = digest((*tokenFile)->bytes);
        // The token matches the record. It counts as adopted while its digest over the raw bytes
        // is still the transferred one, and as rotated otherwise.
        if (chainEnds(**tokenFile, *receipt, links))
            return Outcome{tokenDigest == transferred.token ? Key::adopted : Key::rotated};
        // The token is not the recorded end. It still counts as rotated if the caller lists its
        // digest among the known rotations.
        return Outcome{rotations.contains(tokenDigest) ? Key::rotated : Key::changed};
    } catch (...) {
        return Unexpected{CompanionFailure::responseUnconfirmed};
    }
}

// ---- adoption of a transferred installation -----------------------------------------------------

// Adoption of a state directory that a transfer handed over from the earlier gateway service:
// the directory is pinned as found, its owner credential included, by a reservation of the usual
// shape that is filled in ".vantra-initialization.adopting" under that directory's own lock and
// published with one exclusive rename. Nothing in the state directory is ever written.

namespace {

// The exclusive create makes the lock file belong to this adoption; the flags below open one left
// by an earlier adoption and never create it.
constexpr int adoptLockCreateFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr int adoptLockOpenFlags = O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;

LocalGatewayInitialization::Result<LocalGatewayInitialization::Done> adoptOk()
{
    return LocalGatewayInitialization::Done{};
}

std::string adoptName(std::string_view name) { return std::string(name); }

// A file's content no longer has the digest that the transfer recorded.
enum class AdoptionRefusal { notTransferred };

using AdoptionFailure = std::variant<CompanionFailure, AdoptionRefusal>;

// The transferred state directory as found. Valid only while the body of withAdoptableFiles runs.
struct AdoptableFiles {
    // The chain and the three holders below own the descriptors, so everything taken from this
    // struct by number ends with it.
    LocalGatewayInitialization::Chain chain;  // "/" down to ".tessary"
    int tessary = -1;  // held by the chain
    UniqueFd root;
    UniqueFd runtime;
    UniqueFd tls;
    LocalGatewayInitialization::Identity rootID;
    LocalGatewayInitialization::Identity runtimeID;
    LocalGatewayInitialization::Identity tlsID;
    // Condensed from the raw bytes, a final line feed included, unlike `credential` below.
    LocalGatewayInitialization::SavedFile token;
    LocalGatewayInitialization::SavedFile host;
    std::string credential;  // the token without its one trailing line feed
};

using AdoptionBody =
    std::function<LocalGatewayInitialization::Result<LocalGatewayInitialization::Done>(const AdoptableFiles&)>;

// Removes one line feed at most: with two at the end, one stays and the credential check can
// refuse it. The result points into the argument, which has to outlive it.
std::string_view withoutLineFeed(std::string_view content)
{
    if (!content.empty() && content.back() == '\n')
        content.remove_suffix(1);
    return content;
}

// Runs `body` on the transferred files while they are still exactly the transferred ones; false
// without running it when a reservation already exists.
Expected<bool, AdoptionFailure> withAdoptableFiles(const LocalGatewayInitialization& init,
                                                   const LocalGatewayInitialization::TransferredFiles& transferred,
                                                   const LocalGatewayInitialization::StillAuthorized& stillAuthorized,
                                                   const AdoptionBody& body)
{
    using Outcome = Expected<bool, AdoptionFailure>;
    // The same rule as for a published receipt: neither root nor a process with differing real and
    // effective users may go on.
    const uid_t user = ::getuid();
    if (user == 0 || ::geteuid() != user)
        return Unexpected{AdoptionFailure{CompanionFailure::unsafeLocalState}};
    if (!stillAuthorized())
        return Unexpected{AdoptionFailure{CompanionFailure::unavailable}};

    AdoptableFiles files;
    auto chain = init.openHome();
    if (!chain)
        return Unexpected{AdoptionFailure{chain.error()}};
    files.chain = std::move(*chain);
    const auto tessary = init.openTessary(files.chain);
    if (!tessary)
        return Unexpected{AdoptionFailure{tessary.error()}};
    files.tessary = *tessary;

    // Looked up before any of the state directory is opened, so an installation that is already
    // reserved is answered with false even if its files have changed since.
    const auto reserved =
        LocalGatewayInitialization::exists(files.tessary, adoptName(LocalGatewayInitialization::reservationName));
    if (!reserved)
        return Unexpected{AdoptionFailure{reserved.error()}};
    if (*reserved)
        return Outcome{false};

    auto root = init.privateDirectory(files.tessary, LocalGatewayInitialization::homeName);
    if (!root)
        return Unexpected{AdoptionFailure{root.error()}};
    files.root = std::move(*root);
    auto runtime = init.privateDirectory(files.root.get(), LocalGatewayInitialization::runtimeName);
    if (!runtime)
        return Unexpected{AdoptionFailure{runtime.error()}};
    files.runtime = std::move(*runtime);
    auto tls = init.privateDirectory(files.root.get(), LocalGatewayInitialization::tlsName);
    if (!tls)
        return Unexpected{AdoptionFailure{tls.error()}};
    files.tls = std::move(*tls);
    // The identities are taken again from the open descriptors; unchangedSince later compares both
    // the names and the descriptors with these values.
    const std::pair<int, LocalGatewayInitialization::Identity*> directories[] = {
        {files.root.get(), &files.rootID}, {files.runtime.get(), &files.runtimeID}, {files.tls.get(), &files.tlsID}};
    for (const auto& [fd, id] : directories) {
        const auto taken = LocalGatewayInitialization::identity(fd, true, true);
        if (!taken)
            return Unexpected{AdoptionFailure{taken.error()}};
        *id = *taken;
    }

    const auto token = LocalGatewayInitialization::read(
        files.root.get(), adoptName(LocalGatewayInitialization::tokenName), LocalGatewayInitialization::recordLimit);
    if (!token)
        return Unexpected{AdoptionFailure{token.error()}};
    const auto host = LocalGatewayInitialization::read(
        files.runtime.get(), adoptName(LocalGatewayInitialization::hostName), LocalGatewayInitialization::recordLimit);
    if (!host)
        return Unexpected{AdoptionFailure{host.error()}};
    // Adoption never supplies a missing credential: both files must be there.
    if (!*token || !*host)
        return Unexpected{AdoptionFailure{CompanionFailure::setupMissing}};
    // Over the raw bytes: the transfer hashed the files as they were, line feed and all.
    if (LocalGatewayInitialization::digest((*token)->bytes) != transferred.token ||
        LocalGatewayInitialization::digest((*host)->bytes) != transferred.host)
        return Unexpected{AdoptionFailure{AdoptionRefusal::notTransferred}};
    const std::string_view credential = withoutLineFeed((*token)->bytes);
    if (auto valid = LocalGatewayInitialization::validateCredential(credential, LocalGatewayInitialization::tokenName);
        !valid)
        return Unexpected{AdoptionFailure{valid.error()}};
    // Any name other than tokenName selects the UUID rule in validateCredential.
    if (auto valid = LocalGatewayInitialization::validateCredential(withoutLineFeed((*host)->bytes), "host"); !valid)
        return Unexpected{AdoptionFailure{valid.error()}};

    files.token = LocalGatewayInitialization::savedFile(**token);
    files.host = LocalGatewayInitialization::savedFile(**host);
    // Copied because the view points into the bytes of a local that ends with this function, while
    // the digest of the credential is taken inside the body.
    files.credential = std::string(credential);
    if (auto ran = body(files); !ran)
        return Unexpected{AdoptionFailure{ran.error()}};
    return Outcome{true};
}

// The transferred files are still the ones found: the chain, ".tessary", the three directories by
// name and by descriptor, and the two files down to their times.
LocalGatewayInitialization::Result<LocalGatewayInitialization::Done> unchangedSince(const AdoptableFiles& files)
{
    // Goes from the outside in, so a moved upper directory is reported before anything below it is
    // looked at.
    if (auto valid = files.chain.validate(); !valid)
        return Unexpected{valid.error()};
    if (auto shared = LocalGatewayInitialization::identity(files.tessary, false, true); !shared)
        return Unexpected{shared.error()};
    // The table holds references into `files` and numbers of descriptors that `files` owns; it is
    // used only within this function.
    const struct {
        int parent;
        std::string_view name;
        int fd;
        const LocalGatewayInitialization::Identity& identity;
    } directories[] = {
        {files.tessary, LocalGatewayInitialization::homeName, files.root.get(), files.rootID},
        {files.root.get(), LocalGatewayInitialization::runtimeName, files.runtime.get(), files.runtimeID},
        {files.root.get(), LocalGatewayInitialization::tlsName, files.tls.get(), files.tlsID}};
    for (const auto& directory : directories) {
        // The name check finds a directory that was replaced, and the descriptor check after it
        // finds changed owner, mode or ACL on the one that is open.
        if (auto named =
                LocalGatewayInitialization::verifyPath(directory.parent, adoptName(directory.name), directory.identity);
            !named)
            return Unexpected{named.error()};
        const auto now = LocalGatewayInitialization::identity(directory.fd, true, true);
        if (!now)
            return Unexpected{now.error()};
        if (*now != directory.identity)
            return Unexpected{CompanionFailure::localStateChanged};
    }
    const struct {
        int parent;
        std::string_view name;
        const LocalGatewayInitialization::SavedFile& saved;
    } credentials[] = {{files.root.get(), LocalGatewayInitialization::tokenName, files.token},
                       {files.runtime.get(), LocalGatewayInitialization::hostName, files.host}};
    for (const auto& credential : credentials) {
        const auto file = LocalGatewayInitialization::read(credential.parent, adoptName(credential.name),
                                                           LocalGatewayInitialization::recordLimit);
        if (!file)
            return Unexpected{file.error()};
        // Reads both files again in full, so a change of content, identity or time since they were
        // found stops the adoption.
        if (!*file || LocalGatewayInitialization::savedFile(**file) != credential.saved)
            return Unexpected{CompanionFailure::localStateChanged};
    }
    return adoptOk();
}

// What an earlier adoption left before its rename goes, unless that adoption still runs.
LocalGatewayInitialization::Result<LocalGatewayInitialization::Done>
removeAbandonedAdoption(const LocalGatewayInitialization& init, int tessary)
{
    // Clears a staging directory so that adopt can make its own exclusively. Everything that could
    // speak against the removal is checked before the first file is deleted, and nothing is
    // deleted if an entry is not one of the adoption's own.
    const std::string adoptingText = adoptName(LocalGatewayInitialization::adoptingName);
    const auto left = LocalGatewayInitialization::exists(tessary, adoptingText);
    if (!left)
        return Unexpected{left.error()};
    if (!*left)
        return adoptOk();

    LocalGatewayInitialization::Identity stagingID;
    const auto staging = init.privateDirectory(tessary, LocalGatewayInitialization::adoptingName, &stagingID);
    if (!staging)
        return Unexpected{staging.error()};
    const auto names = LocalGatewayInitialization::entries(staging->get());
    if (!names)
        return Unexpected{names.error()};
    for (const std::string& name : *names)
        if (!LocalGatewayInitialization::adoptionEntries().contains(name))
            return Unexpected{CompanionFailure::localStateChanged};

    // The lock file may be missing, because an adoption can stop between making the directory and
    // creating the lock in it; there is then nothing to wait for.
    if (names->contains(adoptName(LocalGatewayInitialization::lockName))) {
        const UniqueFd lock(
            ::openat(staging->get(), adoptName(LocalGatewayInitialization::lockName).c_str(), adoptLockOpenFlags));
        if (!lock)
            return Unexpected{CompanionFailure::responseUnconfirmed};
        if (auto status = LocalGatewayInitialization::regular(lock.get(), LocalGatewayInitialization::recordLimit);
            !status)
            return Unexpected{status.error()};
        // adopt holds this lock until it ends, so a lock that cannot be had means another adoption
        // is at work and its directory must stay.
        if (!lockWithoutWaiting(lock.get()))
            return Unexpected{CompanionFailure::unavailable};
    }  // closing the lock file drops the lock again

    for (const std::string& name : *names)
        if (::unlinkat(staging->get(), name.c_str(), 0) != 0)
            return Unexpected{CompanionFailure::responseUnconfirmed};
    // The deletions are flushed before the directory itself is removed, and its removal is then
    // flushed in ".tessary".
    if (init.synchronize(staging->get()) != 0)
        return Unexpected{CompanionFailure::responseUnconfirmed};
    // Only the very directory emptied here is removed.
    if (auto same = LocalGatewayInitialization::verifyPath(tessary, adoptingText, stagingID); !same)
        return Unexpected{same.error()};
    if (::unlinkat(tessary, adoptingText.c_str(), AT_REMOVEDIR) != 0 || init.synchronize(tessary) != 0)
        return Unexpected{CompanionFailure::responseUnconfirmed};
    return adoptOk();
}

// Flushes in the order given and stops at the first failure; callers list a file before the
// directory that names it.
LocalGatewayInitialization::Result<LocalGatewayInitialization::Done>
flushInOrder(const LocalGatewayInitialization& init, std::initializer_list<int> fds)
{
    for (const int fd : fds)
        if (init.synchronize(fd) != 0)
            return Unexpected{CompanionFailure::responseUnconfirmed};
    return adoptOk();
}

// Fills the staging directory and publishes it as the reservation.
LocalGatewayInitialization::Result<LocalGatewayInitialization::Done>
adopt(const LocalGatewayInitialization& init, const Uuid& transferID, const AdoptableFiles& files,
      const LocalGatewayInitialization::StillAuthorized& stillAuthorized)
{
    using Identity = LocalGatewayInitialization::Identity;
    const int tessary = files.tessary;
    const std::string reservationText = adoptName(LocalGatewayInitialization::reservationName);
    const std::string adoptingText = adoptName(LocalGatewayInitialization::adoptingName);

    if (!stillAuthorized())
        return Unexpected{CompanionFailure::unavailable};
    // Checked before the cleanup as well, so that nothing is deleted or made for files that are no
    // longer the transferred ones.
    if (auto same = unchangedSince(files); !same)
        return same;
    const auto reserved = LocalGatewayInitialization::exists(tessary, reservationText);
    if (!reserved)
        return Unexpected{reserved.error()};
    if (*reserved)
        return Unexpected{CompanionFailure::localStateChanged};
    if (auto removed = removeAbandonedAdoption(init, tessary); !removed)
        return removed;

    // Made exclusively, flushed into ".tessary" and checked by name.
    auto staging = init.directory(tessary, adoptingText, true, true, true);
    if (!staging)
        return Unexpected{staging.error()};
    // The holder keeps the descriptor until the function ends; renaming the directory later does
    // not disturb it.
    const int stagingFD = staging->get();
    const auto stagingTaken = LocalGatewayInitialization::identity(stagingFD, true, true);
    if (!stagingTaken)
        return Unexpected{stagingTaken.error()};
    const Identity stagingID = *stagingTaken;

    const UniqueFd lock(
        ::openat(stagingFD, adoptName(LocalGatewayInitialization::lockName).c_str(), adoptLockCreateFlags, 0600));
    if (!lock)
        return Unexpected{CompanionFailure::responseUnconfirmed};
    const auto lockID = LocalGatewayInitialization::lockAdmission(lock.get());
    if (!lockID)
        return Unexpected{lockID.error()};
    // Held until the end: a second adoption's cleanup then leaves this directory alone.
    const InitializationHeldLock held(lock.get());

    const LocalGatewayInitialization::HeldReservation heldStaging{tessary,   adoptingText, stagingFD,
                                                                  stagingID, lock.get(),   *lockID};
    // The condition for each step: the caller still allows it, the transferred files are
    // untouched, no reservation has appeared, and the staging directory is still the locked one
    // with only the expected names. write() runs it several times for each record.
    const LocalGatewayInitialization::Validate authorize =
        [&]() -> LocalGatewayInitialization::Result<LocalGatewayInitialization::Done> {
        if (!stillAuthorized())
            return Unexpected{CompanionFailure::unavailable};
        if (auto same = unchangedSince(files); !same)
            return same;
        const auto published = LocalGatewayInitialization::exists(tessary, reservationText);
        if (!published)
            return Unexpected{published.error()};
        if (*published)
            return Unexpected{CompanionFailure::localStateChanged};
        return LocalGatewayInitialization::stillHeld(heldStaging, LocalGatewayInitialization::adoptionEntries(),
                                                     CompanionFailure::localStateChanged);
    };

    if (auto allowed = authorize(); !allowed)
        return allowed;
    // The lock file, the staging directory and ".tessary" are flushed before the first record, so
    // that a record is not saved in a place that a crash could still take away.
    if (auto flushed = flushInOrder(init, {lock.get(), stagingFD, tessary}); !flushed)
        return flushed;

    // The records are written in the order of their dependence: the layout carries the intent's
    // digest, and the receipt carries that digest and the whole layout. The receipt is last, so it
    // exists only when the other two were saved.
    LocalGatewayInitialization::Intent intent;
    intent.operationID = transferID;
    intent.home = init.state.home;
    intent.parents = files.chain.identities();
    // A rename keeps the directory's identity, so what is recorded here for the staging directory
    // stays right once it is the reservation.
    intent.reservation = stagingID;
    intent.lock = *lockID;
    const auto intentBytes = LocalGatewayInitialization::encode(intent, LocalGatewayInitialization::recordLimit);
    if (!intentBytes)
        return Unexpected{intentBytes.error()};
    if (auto written =
            init.write(*intentBytes, stagingFD, adoptName(LocalGatewayInitialization::intentName), authorize);
        !written)
        return written;

    LocalGatewayInitialization::Layout layout;
    layout.intentDigest = LocalGatewayInitialization::digest(*intentBytes);
    layout.root = files.rootID;
    layout.runtime = files.runtimeID;
    layout.tls = files.tlsID;
    const auto layoutBytes = LocalGatewayInitialization::encode(layout, LocalGatewayInitialization::recordLimit);
    if (!layoutBytes)
        return Unexpected{layoutBytes.error()};
    if (auto written =
            init.write(*layoutBytes, stagingFD, adoptName(LocalGatewayInitialization::layoutName), authorize);
        !written)
        return written;

    LocalGatewayInitialization::Receipt receipt;
    receipt.operationID = transferID;
    receipt.intentDigest = layout.intentDigest;
    receipt.layout = layout;
    receipt.token = files.token;
    receipt.host = files.host;
    // Taken over the credential without its final line feed, as chainEnds computes it as long as
    // no rotation has been recorded.
    receipt.adoptedCredentialSHA256 = LocalGatewayInitialization::digest(files.credential);
    const auto receiptBytes = LocalGatewayInitialization::encode(receipt, LocalGatewayInitialization::recordLimit);
    if (!receiptBytes)
        return Unexpected{receiptBytes.error()};
    if (auto written =
            init.write(*receiptBytes, stagingFD, adoptName(LocalGatewayInitialization::receiptName), authorize);
        !written)
        return written;

    if (init.synchronize(stagingFD) != 0)
        return Unexpected{CompanionFailure::responseUnconfirmed};
    if (auto hook = init.checkpoint(
            LocalGatewayInitialization::Checkpoint::of(LocalGatewayInitialization::Checkpoint::Kind::adoptionStaged));
        !hook)
        return hook;
    // The checkpoint may have run for a while or changed something, so the whole condition is
    // tested again directly before publishing.
    if (auto allowed = authorize(); !allowed)
        return allowed;
    const auto names = LocalGatewayInitialization::entries(stagingFD);
    if (!names)
        return Unexpected{names.error()};
    // authorize() refuses only names that do not belong; this comparison also refuses a staging
    // directory in which one of the four files is missing.
    if (*names != LocalGatewayInitialization::adoptionEntries())
        return Unexpected{CompanionFailure::responseUnconfirmed};

    // Never over a reservation that something else published meanwhile.
    if (::renameat2(tessary, adoptingText.c_str(), tessary, reservationText.c_str(), RENAME_NOREPLACE) != 0)
        return Unexpected{errno == EEXIST ? CompanionFailure::localStateChanged
                                          : CompanionFailure::responseUnconfirmed};
    if (auto hook = init.checkpoint(
            LocalGatewayInitialization::Checkpoint::of(LocalGatewayInitialization::Checkpoint::Kind::published));
        !hook)
        return hook;
    // The rename is already visible here. Without this flush it could be lost in a crash, so a
    // failure is reported as responseUnconfirmed and not as if nothing had been done.
    if (init.synchronize(tessary) != 0)
        return Unexpected{CompanionFailure::responseUnconfirmed};
    return adoptOk();
}

} // namespace

// Pins a transferred state directory by publishing a reservation for it. A repeat after success
// finds the reservation, skips the adoption and comes down to the last check, so it succeeds as
// long as the token is still the recorded end.
LocalGatewayInitialization::Result<LocalGatewayInitialization::Done>
LocalGatewayInitialization::adoptTransferredInstallation(const Uuid& transferID, const TransferredFiles& transferred,
                                                         const StillAuthorized& stillAuthorized) const
{
    // The transfer's ID becomes the operation ID in the intent and the receipt, so a zero ID is
    // refused before any file is touched.
    if (transferID.isZero())
        return Unexpected{CompanionFailure::unsafeLocalState};
    try {
        const auto adopted = withAdoptableFiles(*this, transferred, stillAuthorized, [&](const AdoptableFiles& files) {
            return adopt(*this, transferID, files, stillAuthorized);
        });
        if (!adopted) {
            // Files that are not the ones the transfer hashed are reported as changed state; the
            // other failures are passed on as they are.
            if (std::holds_alternative<AdoptionRefusal>(adopted.error()))
                return Unexpected{CompanionFailure::localStateChanged};
            return Unexpected{std::get<CompanionFailure>(adopted.error())};
        }
    } catch (...) {
        return Unexpected{CompanionFailure::responseUnconfirmed};
    }
    // Also for a reservation found in place: the adopted credential must still end the chain.
    return requireRotationSupport(stillAuthorized);
}

// Says what became of the transferred credential, without writing anything. No value means that
// the question could not be settled now, for instance because authorization was withdrawn.
std::optional<CompanionTransferOwnerKey>
LocalGatewayInitialization::transferredOwnerKey(const TransferredFiles& transferred,
                                                const std::set<std::string>& rotations,
                                                const StillAuthorized& stillAuthorized) const
{
    using Key = CompanionTransferOwnerKey;
    // A missing piece or wrong owner, mode or kind means that this directory cannot be pinned,
    // which is an answer. The remaining failures may pass, so they give none.
    const auto answer = [](CompanionFailure failure) -> std::optional<Key> {
        if (failure == CompanionFailure::setupMissing || failure == CompanionFailure::unsafeLocalState)
            return Key::unpinnable;
        return std::nullopt;
    };
    try {
        // The body does nothing: only the checks on the way to it matter. If they pass, the files
        // are still the transferred ones and no reservation exists.
        const auto found = withAdoptableFiles(*this, transferred, stillAuthorized,
                                              [](const AdoptableFiles&) { return adoptOk(); });
        if (!found) {
            if (std::holds_alternative<AdoptionRefusal>(found.error()))
                return Key::changed;
            return answer(std::get<CompanionFailure>(found.error()));
        }
        if (*found)
            return Key::notAdopted;
        // Reached only when a reservation is in place; the receipt and the chain then decide. The
        // result may itself be empty when that reservation has no receipt.
        const auto published = publishedOwnerKey(transferred, rotations, stillAuthorized);
        if (!published)
            return answer(published.error());
        return *published;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace pelorin
