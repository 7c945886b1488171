#pragma once

// What the screen-control tests share: a private home for the package double's screen-control
// program, its launch, and a wait that ends on the event it checks.

#include "companion/agent/LocalHandsSupervisor.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pelorin::test {

// A mkdtemp folder that goes with its contents.
class HandsHome {
public:
    HandsHome()
    {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/pelorin-hands-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~HandsHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    HandsHome(const HandsHome&) = delete;
    HandsHome& operator=(const HandsHome&) = delete;

    const std::string& path() const { return path_; }

    // What the double does next time it starts; empty: run until its standard input ends.
    void setFault(const std::string& fault) const
    {
        if (fault.empty()) {
            std::filesystem::remove(path_ + "/hands-fault");
            return;
        }
        std::ofstream(path_ + "/hands-fault", std::ios::trunc) << fault << "\n";
    }

    // The double's notes, one JSON line per start.
    std::vector<std::string> starts() const
    {
        std::ifstream in(path_ + "/hands-started");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // The double run by the package's node, as the supervisor describes it.
    LocalHandsSupervisor::Launch launch() const
    {
        const std::string node = PELORIN_TEST_NODE_LAUNCHER;
        const std::string entry = std::string(PELORIN_PACKAGE_DOUBLE) + "/hands/dist/index.js";
        return {node, {node, entry, "--http", "--supervised"}, {"HOME=" + path_, "LANG=C.UTF-8", "PATH=/usr/bin:/bin"}};
    }

private:
    std::string path_;
};

// Polls until `done` holds; the limit only guards against a hang.
inline bool handsEventually(const std::function<bool()>& done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace pelorin::test
