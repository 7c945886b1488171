#pragma once

// Which files a check read, for the tests of what is read again and what is looked at by status.

#include "base/UniqueFd.h"

#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace pelorin::test {

// The files below a folder that were read, as inotify reports them: every regular file opened or
// read there since the last take(), by its path relative to the folder. Folders opened on the way
// do not count. Made in the process that reads, after the tree is laid out.
class FileReads {
public:
    explicit FileReads(const std::string& top) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (!fd_)
            throw std::runtime_error("no inotify");
        watch(top, "");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top))
            if (entry.is_directory() && !entry.is_symlink())
                watch(entry.path().string(), std::filesystem::relative(entry.path(), top).string() + "/");
    }

    std::set<std::string> take()
    {
        std::set<std::string> read;
        alignas(inotify_event) char buffer[65536];
        for (ssize_t n; (n = ::read(fd_.get(), buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && !(event->mask & IN_ISDIR) && folders_.contains(event->wd))
                    read.insert(folders_.at(event->wd) + event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        return read;
    }

private:
    void watch(const std::string& folder, const std::string& prefix)
    {
        const int wd = ::inotify_add_watch(fd_.get(), folder.c_str(), IN_OPEN | IN_ACCESS | IN_ONLYDIR);
        if (wd < 0)
            throw std::runtime_error("cannot watch " + folder);
        folders_[wd] = prefix;
    }

    UniqueFd fd_;
    std::map<int, std::string> folders_;
};

} // namespace pelorin::test
