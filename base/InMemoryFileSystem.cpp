/*
 * Answers file calls from a tree of nodes held in memory, where each node carries a live state and
 * a durable one. Calls that take a path go through find() and walk(), which turn it into a node or
 * the place for one; calls on a descriptor look up the record that open() made. Each of them takes
 * the mutex, logs itself, asks failure() for an injected error, and only then checks its arguments
 * and changes live state. sync() copies live state to durable state, and crash() copies it back.
 * The set-up functions write both states at once and are not logged.
 */
#include "base/InMemoryFileSystem.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>

namespace pelorin {

using Kind = FileStatus::Kind;

namespace {

// One count for inode numbers and time stamps: every new node and every change gets a fresh
// value, so two versions of a file never look alike, as with a real clock that always moves on.
std::atomic<std::int64_t> lastStamp{0};

// The counter is shared by all instances, each with a mutex of its own, so it has to be atomic.
// The count goes into the nanoseconds and the seconds stay 0, so a later change compares as a
// larger value.
FileTime nextTime()
{
    return {0, ++lastStamp};
}

} // namespace

// One file, folder or link. Folders and open descriptors hold it by shared pointer, so a node that
// was removed or replaced under its name lives on for descriptors that still have it open.
struct InMemoryFileSystem::Node {
    // The durable mode starts equal to the live one, which suits the set-up functions; open() and
    // makeFolder() reset it to 0 afterwards. Members are initialised in the order they are
    // declared, so `modified` must stay declared before `changed`, which copies it. If the inode
    // gets 5, both times get 6.
    explicit Node(Kind kind, unsigned mode)
        : kind(kind), mode(mode), durableMode(mode), inode(static_cast<std::uint64_t>(++lastStamp)),
          modified(nextTime()), changed(modified)
    {
    }

    // The content changed; `changed` moves with it, as it does for every change.
    void touchContent() { modified = changed = nextTime(); }
    // For changes that leave the content alone, such as a new mode or name: `modified` stays as it
    // was.
    void touchStatus() { changed = nextTime(); }

    FileStatus status() const
    {
        // A link reports the length of its target, so one to "/data" has size 5; a folder reports
        // 0.
        const std::uint64_t size = kind == Kind::regular ? data.size() : kind == Kind::symlink ? target.size() : 0;
        // The owner is the user running the process, so an ownership check sees its own files. The
        // device is the same for all nodes, which leaves the inode to tell them apart.
        return FileStatus{kind, mode, size, ::getuid(), 1, inode, modified, changed};
    }

    Kind kind;
    unsigned mode;
    unsigned durableMode;
    std::uint64_t inode;
    FileTime modified;
    FileTime changed;
    std::string data;  // a file's content
    std::string durableData;
    std::string target;  // a link's target
    std::map<std::string, std::shared_ptr<Node>> entries;  // a folder's names
    // The names a crash brings back. The nodes are shared with `entries`, not copied, so a durable
    // name says nothing about whether the content behind it is durable.
    std::map<std::string, std::shared_ptr<Node>> durableEntries;
};

// What one open() produced. Two descriptors on the same file share the node but have separate
// offsets and locks.
struct InMemoryFileSystem::Open {
    std::shared_ptr<Node> node;
    // Fixed at open time and used for the log and for resolving relative paths; a later rename of
    // the file does not update it.
    std::string path;
    int flags = 0;
    std::size_t offset = 0;
    int lock = 0;  // LOCK_SH, LOCK_EX or none
};

// The result of resolving a path. With `error` 0 and no `node`, everything up to the last part
// exists and `parent` and `name` say where to create it, which is what open(), makeFolder() and
// rename() need. `parent` is also empty when the path ended in "." or "..".
struct InMemoryFileSystem::Found {
    int error = 0;
    std::shared_ptr<Node> parent;  // the folder that holds `name`; none for the root itself
    std::string name;
    std::shared_ptr<Node> node;  // what is there, or none
    std::string path;
};

namespace {

// Limits how deeply links may nest, so that a link leading to itself ends in ELOOP instead of
// endless recursion. The outer walk has depth 0, so 40 nested links still resolve and the 41st
// fails.
constexpr int linkLimit = 40;

// Empty parts are dropped, so repeated and trailing slashes have no effect: "/a//b/" gives "a" and
// "b", while "/" and "" give nothing.
std::vector<std::string> components(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > at)
            parts.push_back(path.substr(at, end - at));
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    return parts;
}

std::string childPath(const std::string& folder, const std::string& name)
{
    // The root's path already ends in a slash, so "/" and "a" give "/a", not "//a".
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    return path.append(name);
}

// The access mode is a value under a mask, not a set of bits: O_RDONLY is 0 on the usual systems,
// so testing for it with a plain `&` would never succeed.
bool writable(int flags)
{
    return (flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR;
}

bool readable(int flags)
{
    return (flags & O_ACCMODE) == O_RDONLY || (flags & O_ACCMODE) == O_RDWR;
}

} // namespace

namespace {

// Walks `path` from `start`; a separate function so that links can restart it.
template <class Node, class Found>
Found walk(const std::shared_ptr<Node>& root, std::shared_ptr<Node> start, std::string startPath,
           const std::string& path, bool followLast, int depth)
{
    Found found;
    if (depth > linkLimit) {
        found.error = ELOOP;
        return found;
    }
    // An absolute path, or an absolute link target in a nested walk, drops the starting folder and
    // begins again at the root.
    if (!path.empty() && path.front() == '/') {
        start = root;
        startPath = "/";
    }
    // The folders passed so far, the current one last, each with its path. ".." steps back along
    // this trail because nodes have no pointer to their parent. The first element is never popped,
    // so ".." at the start of the walk stays there.
    std::vector<std::pair<std::shared_ptr<Node>, std::string>> trail{{start, startPath}};
    const std::vector<std::string> parts = components(path);
    if (parts.empty()) {
        found.node = start;
        found.path = startPath;
        return found;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const bool last = i + 1 == parts.size();
        if (part == "." || part == "..") {
            if (part == ".." && trail.size() > 1)
                trail.pop_back();
            if (last) {
                // No parent or name is given here, so callers that would change an entry can tell
                // that the path names none.
                found.node = trail.back().first;
                found.path = trail.back().second;
                return found;
            }
            continue;
        }
        // These refer into `trail`, so they must not be used after an emplace_back, which may move
        // its elements.
        const auto& [folder, folderPath] = trail.back();
        if (folder->kind != Kind::directory) {
            found.error = ENOTDIR;
            return found;
        }
        const auto entry = folder->entries.find(part);
        std::shared_ptr<Node> child = entry == folder->entries.end() ? nullptr : entry->second;
        // The walk ends here for a last part that is missing, is not a link, or is a link the
        // caller wants to see itself. A missing one is not an error yet: the caller decides
        // between ENOENT and creating it.
        if (last && (!child || child->kind != Kind::symlink || !followLast)) {
            found.parent = folder;
            found.name = part;
            found.node = child;
            found.path = childPath(folderPath, part);
            return found;
        }
        if (!child) {
            found.error = ENOENT;
            return found;
        }
        if (child->kind == Kind::symlink) {
            // A relative target starts at the folder that holds the link, not where the outer walk
            // began. Links inside the target are always followed, whatever `followLast` says.
            Found through = walk<Node, Found>(root, folder, folderPath, child->target, true, depth + 1);
            // For a final link the nested result is returned whole, including parent and name.
            // Opening a dangling link with O_CREAT therefore creates the file the link points to.
            if (last || through.error != 0)
                return through;
            if (!through.node) {
                found.error = ENOENT;
                return found;
            }
            // The trail gets the path of the target, not of the link, so the paths logged later
            // have links resolved.
            trail.emplace_back(through.node, through.path);
            continue;
        }
        trail.emplace_back(child, childPath(folderPath, part));
    }
    found.error = ENOTDIR;  // not reached: the last part returns above
    return found;
}

} // namespace

// The root is built with its mode already durable, so it comes back from a crash without ever
// being synced.
InMemoryFileSystem::InMemoryFileSystem() : root_(std::make_shared<Node>(Kind::directory, 0755)) {}

// Defined here because destroying the open descriptors needs the complete type Open, which the
// header only declares.
InMemoryFileSystem::~InMemoryFileSystem() = default;

// Resolves a path the way the *at calls do: absolute paths and AT_FDCWD start at the root, other
// paths at the open folder. The caller must hold the mutex. Nothing is logged, which lets
// contents(), lookUp() and list() use it too.
InMemoryFileSystem::Found InMemoryFileSystem::find(int folder, const std::string& path, bool followLast) const
{
    std::shared_ptr<Node> start = root_;
    std::string startPath = "/";
    if (folder != AT_FDCWD && (path.empty() || path.front() != '/')) {
        const auto it = open_.find(folder);
        if (it == open_.end()) {
            Found found;
            found.error = EBADF;
            return found;
        }
        if (it->second->node->kind != Kind::directory) {
            Found found;
            found.error = ENOTDIR;
            return found;
        }
        start = it->second->node;
        startPath = it->second->path;
    }
    if (path.empty()) {
        Found found;
        found.error = ENOENT;
        return found;
    }
    // Node and Found are private to the class, so the free function cannot name them and receives
    // them as template arguments.
    return walk<Node, Found>(root_, start, startPath, path, followLast, 0);
}

// Counts this call against the injected failures for `op` and returns the error of the first that
// falls due, removing it so that it strikes once. After failCall("write", ENOSPC, 2) the first
// write lowers the count to 1 and goes through; the second lowers it to 0 and fails.
int InMemoryFileSystem::failure(const std::string& op)
{
    for (auto it = injected_.begin(); it != injected_.end(); ++it) {
        if (it->op == op && --it->remaining == 0) {
            const int error = it->error;
            injected_.erase(it);
            return error;
        }
    }
    return 0;
}

// The reference is good until the next push_back, so a call records itself once and fills in
// `error` while still holding the mutex.
InMemoryFileSystem::Call& InMemoryFileSystem::record(Call call)
{
    calls_.push_back(std::move(call));
    return calls_.back();
}

Expected<FileSystem::Handle, int> InMemoryFileSystem::open(int folder, const std::string& path, int flags,
                                                           unsigned mode)
{
    const std::lock_guard lock(mutex_);
    // Like open(2), an exclusive create never follows a final link: the link itself is "there".
    const bool exclusive = (flags & O_CREAT) && (flags & O_EXCL);
    const Found found = find(folder, path, (flags & O_NOFOLLOW) == 0 && !exclusive);
    // Logged before any check, so failed calls appear too. A failed walk leaves no resolved path;
    // the log then shows the path as the caller gave it.
    Call& call = record({"open", found.path.empty() ? path : found.path, {}, flags, mode, 0});
    const auto fail = [&](int error) -> Expected<Handle, int> {
        call.error = error;
        return Unexpected{error};
    };
    if (const int injected = failure("open"))
        return fail(injected);
    if (found.error != 0)
        return fail(found.error);
    std::shared_ptr<Node> node = found.node;
    if (node && (flags & O_CREAT) && (flags & O_EXCL))
        return fail(EEXIST);
    if (node && node->kind == Kind::symlink)
        return fail((flags & O_DIRECTORY) ? ENOTDIR : ELOOP);  // only reached with O_NOFOLLOW
    if (!node) {
        if (!(flags & O_CREAT))
            return fail(ENOENT);
        if (!found.parent)
            return fail(ENOENT);
        if (flags & O_DIRECTORY)
            return fail(EINVAL);
        // The mode is taken as given, with no umask applied.
        node = std::make_shared<Node>(Kind::regular, mode & 07777);
        // Until the file itself is synced its durable mode is 0 and its durable content empty. If
        // only the folder was synced, a crash leaves an empty file with mode 0 under the new name.
        node->durableMode = 0;
        found.parent->entries[found.name] = node;
    }
    if ((flags & O_DIRECTORY) && node->kind != Kind::directory)
        return fail(ENOTDIR);
    if (node->kind == Kind::directory && writable(flags))
        return fail(EISDIR);
    // Truncation comes after all checks, so an open that fails leaves the content alone. Only the
    // live content is cleared: without a sync, a crash brings the old bytes back.
    if ((flags & O_TRUNC) && writable(flags) && node->kind == Kind::regular) {
        node->data.clear();
        node->touchContent();
    }
    // Numbers are never reused, so a descriptor that was closed or lost in a crash gives EBADF
    // instead of reaching another file.
    const int fd = nextFd_++;
    open_[fd] = std::make_unique<Open>(Open{node, found.path, flags, 0});
    return Handle(*this, fd);
}

Expected<FileStatus, int> InMemoryFileSystem::status(int fd)
{
    const std::lock_guard lock(mutex_);
    const auto it = open_.find(fd);
    Call& call = record({"fstat", it == open_.end() ? std::string() : it->second->path, {}, 0, 0, 0});
    int error = failure("fstat");
    if (error == 0 && it == open_.end())
        error = EBADF;
    if (error != 0) {
        call.error = error;
        return Unexpected{error};
    }
    return it->second->node->status();
}

Expected<FileStatus, int> InMemoryFileSystem::statusAt(int folder, const std::string& path, bool follow)
{
    const std::lock_guard lock(mutex_);
    const Found found = find(folder, path, follow);
    Call& call = record({"fstatat", found.path.empty() ? path : found.path, {}, follow ? 0 : AT_SYMLINK_NOFOLLOW, 0, 0});
    int error = failure("fstatat");
    if (error == 0)
        error = found.error != 0 ? found.error : (found.node ? 0 : ENOENT);
    if (error != 0) {
        call.error = error;
        return Unexpected{error};
    }
    return found.node->status();
}

Expected<std::size_t, int> InMemoryFileSystem::read(int fd, void* buffer, std::size_t size)
{
    const std::lock_guard lock(mutex_);
    const auto it = open_.find(fd);
    Call& call = record({"read", it == open_.end() ? std::string() : it->second->path, {}, 0, 0, 0});
    int error = failure("read");
    if (error == 0 && (it == open_.end() || !readable(it->second->flags)))
        error = EBADF;
    if (error == 0 && it->second->node->kind == Kind::directory)
        error = EISDIR;
    if (error != 0) {
        call.error = error;
        return Unexpected{error};
    }
    Open& file = *it->second;
    const std::string& data = file.node->data;
    // The offset can lie beyond the end when another descriptor truncated the file, hence the
    // comparison before the subtraction. With 10 bytes and offset 8, asking for 4 gives 2, and the
    // next read gives 0 for end of file.
    const std::size_t n = file.offset >= data.size() ? 0 : std::min(size, data.size() - file.offset);
    if (n > 0)
        std::memcpy(buffer, data.data() + file.offset, n);
    file.offset += n;
    return n;
}

Expected<std::size_t, int> InMemoryFileSystem::write(int fd, const void* buffer, std::size_t size)
{
    const std::lock_guard lock(mutex_);
    const auto it = open_.find(fd);
    Call& call = record({"write", it == open_.end() ? std::string() : it->second->path, {}, 0, 0, 0});
    int error = failure("write");
    if (error == 0 && (it == open_.end() || !writable(it->second->flags)))
        error = EBADF;
    if (error != 0) {
        call.error = error;
        return Unexpected{error};
    }
    Open& file = *it->second;
    std::string& data = file.node->data;
    // Grows the file but never shrinks it, so bytes after the written range stay. If the file was
    // truncated under this offset, the gap is filled with zeros: offset 5 and 3 bytes on an empty
    // file make 8 bytes, the first 5 zero.
    if (data.size() < file.offset + size)
        data.resize(file.offset + size);
    if (size > 0)
        std::memcpy(data.data() + file.offset, buffer, size);
    file.node->touchContent();
    file.offset += size;
    return size;
}

int InMemoryFileSystem::sync(int fd)
{
    const std::lock_guard lock(mutex_);
    const auto it = open_.find(fd);
    Call& call = record({"fsync", it == open_.end() ? std::string() : it->second->path, {}, 0, 0, 0});
    int error = failure("fsync");
    if (error == 0 && it == open_.end())
        error = EBADF;
    if (error != 0)
        return call.error = error;
    // Copies the live state of this one node only. Syncing a folder keeps its names but not the
    // content of its files, and syncing a file does not keep its name, so a new file needs both.
    Node& node = *it->second->node;
    node.durableMode = node.mode;
    if (node.kind == Kind::directory)
        node.durableEntries = node.entries;
    else
        node.durableData = node.data;
    return 0;
}

int InMemoryFileSystem::changeMode(int fd, unsigned mode)
{
    const std::lock_guard lock(mutex_);
    const auto it = open_.find(fd);
    Call& call = record({"fchmod", it == open_.end() ? std::string() : it->second->path, {}, 0, mode, 0});
    int error = failure("fchmod");
    if (error == 0 && it == open_.end())
        error = EBADF;
    if (error != 0)
        return call.error = error;
    it->second->node->mode = mode & 07777;
    it->second->node->touchStatus();
    return 0;
}

int InMemoryFileSystem::makeFolder(int folder, const std::string& path, unsigned mode)
{
    const std::lock_guard lock(mutex_);
    const Found found = find(folder, path, false);
    Call& call = record({"mkdir", found.path.empty() ? path : found.path, {}, 0, mode, 0});
    int error = failure("mkdir");
    if (error == 0)
        error = found.error != 0 ? found.error : found.node ? EEXIST : !found.parent ? ENOENT : 0;
    if (error != 0)
        return call.error = error;
    auto node = std::make_shared<Node>(Kind::directory, mode & 07777);
    // As with a new file, the mode is durable only once the new folder is synced, and its name
    // only once the parent is.
    node->durableMode = 0;
    found.parent->entries[found.name] = std::move(node);
    return 0;
}

int InMemoryFileSystem::rename(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                               bool noReplace)
{
    const std::lock_guard lock(mutex_);
    // Final links are not followed on either side: a link is moved or replaced itself, and its
    // target stays untouched.
    const Found source = find(fromFolder, from, false);
    const Found destination = find(toFolder, to, false);
    Call& call = record({"rename", source.path.empty() ? from : source.path,
                         destination.path.empty() ? to : destination.path, noReplace ? 1 : 0, 0, 0});
    int error = failure("rename");
    if (error == 0)
        error = source.error != 0 ? source.error : !source.node || !source.parent ? ENOENT : 0;
    // A destination without a parent is the root or ends in "." or "..", so there is no entry that
    // could be set.
    if (error == 0)
        error = destination.error != 0 ? destination.error : !destination.parent ? EBUSY : 0;
    if (error == 0 && destination.node && destination.node != source.node) {
        if (noReplace)
            error = EEXIST;
        else if (destination.node->kind == Kind::directory && source.node->kind != Kind::directory)
            error = EISDIR;
        else if (destination.node->kind != Kind::directory && source.node->kind == Kind::directory)
            error = ENOTDIR;
        else if (destination.node->kind == Kind::directory && !destination.node->entries.empty())
            error = ENOTEMPTY;
    }
    if (error != 0)
        return call.error = error;
    // Going on would be destructive here: with the same name on both sides, the entry would be set
    // and then erased, and the file would be gone.
    if (destination.node == source.node)
        return 0;
    // Only live entries change. For a move between folders, a crash after syncing just the
    // destination leaves the file under both names; after syncing just the source, under neither.
    destination.parent->entries[destination.name] = source.node;
    source.parent->entries.erase(source.name);
    source.node->touchStatus();
    return 0;
}

int InMemoryFileSystem::remove(int folder, const std::string& path)
{
    const std::lock_guard lock(mutex_);
    const Found found = find(folder, path, false);
    Call& call = record({"unlink", found.path.empty() ? path : found.path, {}, 0, 0, 0});
    int error = failure("unlink");
    if (error == 0)
        error = found.error != 0 ? found.error : !found.node || !found.parent ? ENOENT : 0;
    if (error == 0 && found.node->kind == Kind::directory)
        error = EISDIR;
    if (error != 0)
        return call.error = error;
    // Takes away the name only. Open descriptors keep the node, and the name returns after a crash
    // unless the folder was synced.
    found.parent->entries.erase(found.name);
    return 0;
}

int InMemoryFileSystem::lock(int fd, int operation)
{
    const std::lock_guard lock(mutex_);
    const auto it = open_.find(fd);
    Call& call = record({"flock", it == open_.end() ? std::string() : it->second->path, {}, operation, 0, 0});
    int error = failure("flock");
    if (error == 0 && it == open_.end())
        error = EBADF;
    const int wanted = operation & ~LOCK_NB;
    if (error == 0 && wanted != LOCK_SH && wanted != LOCK_EX && wanted != LOCK_UN)
        error = EINVAL;
    if (error == 0 && wanted != LOCK_UN) {
        for (const auto& [other, open] : open_) {
            // Two locks conflict when at least one is exclusive, so any number of shared ones can
            // coexist. The descriptor's own lock is skipped, which lets it change from shared to
            // exclusive when no other holds one.
            if (other != fd && open->node == it->second->node && open->lock != 0 &&
                (wanted == LOCK_EX || open->lock == LOCK_EX)) {
                error = (operation & LOCK_NB) ? EWOULDBLOCK : EDEADLK;
                break;
            }
        }
    }
    if (error != 0)
        return call.error = error;
    it->second->lock = wanted == LOCK_UN ? 0 : wanted;
    return 0;
}

int InMemoryFileSystem::close(int fd) noexcept
{
    const std::lock_guard lock(mutex_);
    const auto it = open_.find(fd);
    Call& call = record({"close", it == open_.end() ? std::string() : it->second->path, {}, 0, 0, 0});
    int error = failure("close");
    if (error == 0 && it == open_.end())
        error = EBADF;
    // The lock is part of the erased record, so it is released here as well. An injected error
    // changes only the answer.
    if (it != open_.end())
        open_.erase(it);  // a failed close still releases the descriptor, as close(2) does
    return call.error = error;
}

// Walks the tree from the root along durable entries and makes each node's durable state its live
// one. The call log and pending injected failures are kept, so a test can still inspect what came
// before.
void InMemoryFileSystem::crash()
{
    const std::lock_guard lock(mutex_);
    open_.clear();
    // A node can be reached twice, since a half-synced move leaves it under two names. Moving
    // folder b into a and syncing a, then moving b out and a into b and syncing b, even leaves
    // each listed in the other; without this set the loop would not end.
    std::set<const Node*> seen;
    std::vector<std::shared_ptr<Node>> pending{root_};
    while (!pending.empty()) {
        const std::shared_ptr<Node> node = pending.back();
        pending.pop_back();
        if (!seen.insert(node.get()).second)
            continue;
        node->mode = node->durableMode;
        if (node->kind == Kind::directory) {
            // Restored before the children are queued, so only nodes with a durable name are
            // visited.
            node->entries = node->durableEntries;
            for (const auto& [name, child] : node->entries)
                pending.push_back(child);
        } else {
            node->data = node->durableData;
        }
    }
}

std::vector<InMemoryFileSystem::Call> InMemoryFileSystem::calls() const
{
    const std::lock_guard lock(mutex_);
    return calls_;
}

void InMemoryFileSystem::clearCalls()
{
    const std::lock_guard lock(mutex_);
    calls_.clear();
}

void InMemoryFileSystem::failCall(std::string op, int error, int occurrence)
{
    const std::lock_guard lock(mutex_);
    injected_.push_back({std::move(op), error, occurrence > 0 ? occurrence : 1});
}

// The caller holds the mutex, which is not recursive; that is why putFile() and putSymlink() use
// this and not putFolder(). Parts are looked up by name alone, so those that exist must be
// folders, and "." or ".." has no special meaning. `mode` applies to every folder created on the
// way, while existing ones keep theirs.
std::shared_ptr<InMemoryFileSystem::Node> InMemoryFileSystem::putFolderLocked(const std::string& path, unsigned mode)
{
    std::shared_ptr<Node> folder = root_;
    for (const std::string& part : components(path)) {
        auto& child = folder->entries[part];
        if (!child) {
            child = std::make_shared<Node>(Kind::directory, mode);
            folder->durableEntries[part] = child;
        }
        folder = child;
    }
    return folder;
}

void InMemoryFileSystem::putFolder(const std::string& path, unsigned mode)
{
    const std::lock_guard lock(mutex_);
    putFolderLocked(path, mode);
}

namespace {
// Gives the folder and the last name: "/x/y" becomes "/x" and "y", and both "/y" and "y" become
// "/" and "y".
std::pair<std::string, std::string> split(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {"/", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}
} // namespace

void InMemoryFileSystem::putFile(const std::string& path, std::string content, unsigned mode)
{
    const std::lock_guard lock(mutex_);
    const auto [folderPath, name] = split(path);
    const std::shared_ptr<Node> folder = putFolderLocked(folderPath, 0700);
    // A file already at this path is replaced by a new node with a new inode, not rewritten;
    // descriptors open on the old one keep seeing the old content.
    auto node = std::make_shared<Node>(Kind::regular, mode);
    node->data = content;
    node->durableData = std::move(content);
    folder->entries[name] = node;
    folder->durableEntries[name] = std::move(node);
}

void InMemoryFileSystem::putSymlink(const std::string& path, std::string target)
{
    const std::lock_guard lock(mutex_);
    const auto [folderPath, name] = split(path);
    const std::shared_ptr<Node> folder = putFolderLocked(folderPath, 0700);
    auto node = std::make_shared<Node>(Kind::symlink, 0777);
    node->target = std::move(target);
    folder->entries[name] = node;
    folder->durableEntries[name] = std::move(node);
}

std::optional<std::string> InMemoryFileSystem::contents(const std::string& path) const
{
    const std::lock_guard lock(mutex_);
    // Only a final link is left unfollowed; links among the folders on the way are resolved. A
    // link or folder at the path gives no value, just as a missing file does.
    const Found found = find(AT_FDCWD, path, false);
    if (found.error != 0 || !found.node || found.node->kind != Kind::regular)
        return std::nullopt;
    return found.node->data;
}

std::optional<FileStatus> InMemoryFileSystem::lookUp(const std::string& path) const
{
    const std::lock_guard lock(mutex_);
    const Found found = find(AT_FDCWD, path, false);
    if (found.error != 0 || !found.node)
        return std::nullopt;
    return found.node->status();
}

std::vector<std::string> InMemoryFileSystem::list(const std::string& folder) const
{
    const std::lock_guard lock(mutex_);
    // Unlike contents() and lookUp(), this follows a final link, so a link to a folder lists that
    // folder. A missing path and an empty folder both give an empty list. The order comes from the
    // map's sorted keys.
    const Found found = find(AT_FDCWD, folder, true);
    std::vector<std::string> names;
    if (found.error != 0 || !found.node || found.node->kind != Kind::directory)
        return names;
    for (const auto& [name, child] : found.node->entries)
        names.push_back(name);
    return names;
}

} // namespace pelorin
