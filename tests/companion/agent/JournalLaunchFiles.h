#pragma once

// A launch's files made by hand for the tests: directories and record files as the journal would
// have left them (or not), relative to open directories, by the user the fixture runs as.

#include "JournalSamples.h"

#include "base/UniqueFd.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace pelorin::test {

inline UniqueFd openDirectory(int parent, const std::string& name)
{
    UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        throw std::runtime_error("open " + name);
    return fd;
}

// Made with exactly `mode`, whatever the umask, and opened.
inline UniqueFd makeDirectory(int parent, const std::string& name, mode_t mode = 0700)
{
    if (::mkdirat(parent, name.c_str(), 0700) != 0)
        throw std::runtime_error("mkdir " + name);
    UniqueFd fd = openDirectory(parent, name);
    if (::fchmod(fd.get(), mode) != 0)
        throw std::runtime_error("chmod " + name);
    return fd;
}

inline void writeFile(int directory, const std::string& name, std::string_view bytes, mode_t mode = 0600)
{
    UniqueFd fd(::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd || ::write(fd.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())
        || ::fchmod(fd.get(), mode) != 0)
        throw std::runtime_error("write " + name);
}

template <class R>
std::string canonical(const R& record)
{
    return LocalGatewayLaunchJournal::encode(record).value();
}

// The files of one launch in an operation directory, one letter per record: I intent, C custody,
// A spawn attempt, P prepared child, G execution gate, R node ready, E child exit, X retirement,
// L an empty lifetime.lock. A letter in `published` writes the final name, in `pending` the
// pending form; in both, both.
inline void writeLaunch(int directory, const SampleLaunch& launch, std::string_view published,
                        std::string_view pending = {})
{
    using Journal = LocalGatewayLaunchJournal;
    const auto put = [&](char letter, std::string_view fileName, const std::string& bytes) {
        if (published.find(letter) != std::string_view::npos)
            writeFile(directory, std::string(fileName), bytes);
        if (pending.find(letter) != std::string_view::npos)
            writeFile(directory, Journal::pendingName(fileName), bytes);
    };
    put('I', Journal::Intent::fileName, canonical(launch.intent));
    put('C', Journal::Custody::fileName, canonical(launch.custody));
    put('A', Journal::SpawnAttempt::fileName, canonical(launch.spawnAttempt));
    put('P', Journal::ChildPrepared::fileName, canonical(launch.childPrepared));
    put('G', Journal::ExecutionGate::fileName, canonical(launch.executionGate));
    put('R', Journal::NodeReady::fileName, canonical(launch.nodeReady));
    put('E', Journal::ChildExit::fileName, canonical(launch.childExit));
    put('X', Journal::Retirement::fileName, canonical(launch.retirement));
    if (published.find('L') != std::string_view::npos)
        writeFile(directory, "lifetime.lock", "");
}

} // namespace pelorin::test
