#pragma once

#include "base/FileSystem.h"
#include "desktop/terminal/TerminalJournal.h"
#include "tests/base/ForwardingFileSystem.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace pelorin::journaltest {

// A private folder made with mkdtemp under the system's temporary folder, removed with all it
// holds; its path is canonical, so only what a test plants below it can be a link.
class Scratch {
public:
    Scratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "journal-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        path_ = std::filesystem::canonical(pattern).string();
    }
    ~Scratch()
    {
        // Make everything removable again, whatever modes a test left behind.
        std::error_code ignored;
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                ::chmod(it->path().c_str(), 0700);
        }
        ::chmod(path_.c_str(), 0700);
        std::filesystem::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

inline void makeFolder(const std::string& path, unsigned mode = 0700)
{
    ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;  // whatever the umask took away
}

inline void putFile(const std::string& path, const std::string& content, unsigned mode = 0600)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

inline std::optional<std::string> contentsOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline unsigned modeOf(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

inline std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// A workspace with one tab and one confirmed session, whole-second dates as the file keeps them.
inline TerminalWorkspaceRecord sampleWorkspace(const QString& title = QStringLiteral("build"))
{
    TerminalWorkspaceRecord workspace = TerminalWorkspaceRecord::fresh();
    const QUuid pane = QUuid::createUuid();
    TerminalSessionRecord session;
    session.id = pane;
    session.name = QStringLiteral("pel-build-1a2b");
    session.title = title;
    session.workingDirectory = QStringLiteral("/home/owner/src");
    session.createdAt = QDateTime::fromSecsSinceEpoch(1'797'000'000, Qt::UTC);
    session.intent = TerminalSessionIntent::confirmed;
    session.receipt = TerminalSessionReceipt{QStringLiteral("$1"), 1'797'000'000,
                                             QDateTime::fromSecsSinceEpoch(1'797'000'005, Qt::UTC)};
    workspace.sessions.push_back(session);
    TerminalTabRecord tab;
    tab.id = QUuid::createUuid();
    tab.title = title;
    tab.panes = {pane};
    tab.layout = TerminalSplitNode::pane(pane);
    tab.focusedPane = pane;
    workspace.tabs.push_back(tab);
    return workspace;
}

inline std::string encoded(const TerminalWorkspaceRecord& workspace)
{
    const auto bytes = encodeTerminalWorkspace(workspace);
    EXPECT_TRUE(bytes.has_value());
    return bytes ? bytes->toStdString() : std::string();
}

// The outcome of a load, or none when it failed.
inline std::optional<TerminalJournalOutcome> outcomeOf(const Expected<TerminalJournalOutcome, TerminalJournalError>& loaded)
{
    return loaded ? std::optional(*loaded) : std::nullopt;
}

inline TerminalJournalError failureOf(TerminalJournalFailure::Kind kind, const char* text)
{
    return TerminalJournalFailure{kind, QString::fromUtf8(text)};
}

// Passes every call to another file system; `before` sees each call first (its op name, the
// path as given and the open flags) and may act as another process would, or fail the call
// with an errno value.
class HookedFileSystem final : public test::ForwardingFileSystem {
public:
    using Hook = std::function<int(const std::string& op, const std::string& path, int flags)>;

    using ForwardingFileSystem::ForwardingFileSystem;

    Hook before;

    Expected<Handle, int> open(int folder, const std::string& path, int flags, unsigned mode) override
    {
        if (const int error = hook("open", path, flags))
            return Unexpected{error};
        return ForwardingFileSystem::open(folder, path, flags, mode);
    }
    Expected<FileStatus, int> status(int fd) override
    {
        if (const int error = hook("fstat", {}, 0))
            return Unexpected{error};
        return ForwardingFileSystem::status(fd);
    }
    Expected<FileStatus, int> statusAt(int folder, const std::string& path, bool follow) override
    {
        if (const int error = hook("fstatat", path, 0))
            return Unexpected{error};
        return ForwardingFileSystem::statusAt(folder, path, follow);
    }
    Expected<std::size_t, int> read(int fd, void* buffer, std::size_t size) override
    {
        if (const int error = hook("read", {}, 0))
            return Unexpected{error};
        return ForwardingFileSystem::read(fd, buffer, size);
    }
    Expected<std::size_t, int> write(int fd, const void* buffer, std::size_t size) override
    {
        if (const int error = hook("write", {}, 0))
            return Unexpected{error};
        return ForwardingFileSystem::write(fd, buffer, size);
    }
    int sync(int fd) override
    {
        if (const int error = hook("fsync", {}, 0))
            return error;
        return ForwardingFileSystem::sync(fd);
    }
    int changeMode(int fd, unsigned mode) override
    {
        if (const int error = hook("fchmod", {}, 0))
            return error;
        return ForwardingFileSystem::changeMode(fd, mode);
    }
    int makeFolder(int folder, const std::string& path, unsigned mode) override
    {
        if (const int error = hook("mkdir", path, 0))
            return error;
        return ForwardingFileSystem::makeFolder(folder, path, mode);
    }
    int rename(int fromFolder, const std::string& from, int toFolder, const std::string& to, bool noReplace) override
    {
        if (const int error = hook("rename", from, 0))
            return error;
        return ForwardingFileSystem::rename(fromFolder, from, toFolder, to, noReplace);
    }
    int remove(int folder, const std::string& path) override
    {
        if (const int error = hook("unlink", path, 0))
            return error;
        return ForwardingFileSystem::remove(folder, path);
    }

private:
    int hook(const char* op, const std::string& path, int flags) { return before ? before(op, path, flags) : 0; }
};

} // namespace pelorin::journaltest
