#pragma once

// The fixture's home reached through a short link: a socket path may hold only about a hundred
// bytes, and the fixture's own folder lies deep in the build tree. Only the home and what lies
// below it are checked, so a link above it changes nothing.

#include "JournalFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace pelorin::test {

class ShortHome {
public:
    ShortHome()
    {
        std::string pattern = "/tmp/pelorin-short-XXXXXX";
        if (!::mkdtemp(pattern.data()) || ::chmod(pattern.c_str(), 0755) != 0)
            throw std::runtime_error("cannot make a short folder");
        folder_ = pattern;
        const auto real = std::filesystem::path(fixture_.home());
        if (::symlink(real.parent_path().c_str(), (folder_ + "/l").c_str()) != 0)
            throw std::runtime_error("cannot link the fixture");
        home_ = folder_ + "/l/" + real.filename().string();
    }
    ~ShortHome()
    {
        ::unlink((folder_ + "/l").c_str());
        ::rmdir(folder_.c_str());
    }
    ShortHome(const ShortHome&) = delete;
    ShortHome& operator=(const ShortHome&) = delete;

    const std::string& home() const { return home_; }
    JournalFixture::Outcome run(const std::function<std::string()>& body) const { return fixture_.run(body); }
    void giveBack() const { fixture_.giveBack(); }
    void handOver(const std::string& below) const { fixture_.chown(fixture_.home() + below, fixture_.user()); }

private:
    JournalFixture fixture_;
    std::string folder_;
    std::string home_;
};

} // namespace pelorin::test
