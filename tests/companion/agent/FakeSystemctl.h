#pragma once

// The fake systemctl (tests/companion/fake-systemctl/systemctl) over a state file of its own: a
// runner program that takes the live one's arguments and environment and runs the fake through
// the test node launcher, and the state read and written whole as JSON. The state file's members
// are listed at the top of the script.

#include "companion/agent/FixedServiceRunner.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelorin::test {

class FakeSystemctl {
public:
    // The state lies at `file`, which the process running the fake must be able to write.
    explicit FakeSystemctl(std::string file, nlohmann::json initial = nlohmann::json::object())
        : file_(std::move(file))
    {
        write(initial);
    }

    const std::string& file() const { return file_; }

    // The live program as the agent builds it, with the fake in place of /usr/bin/systemctl.
    FixedServiceRunner::Program program(std::chrono::milliseconds limit = std::chrono::seconds(20)) const
    {
        return programOver(file_, limit);
    }
    std::shared_ptr<FixedServiceRunner> runner(std::chrono::milliseconds limit = std::chrono::seconds(20)) const
    {
        return FixedServiceRunner::running(program(limit));
    }
    // The same over a state file that another process made.
    static FixedServiceRunner::Program programOver(const std::string& file,
                                                   std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        FixedServiceRunner::Program live = FixedServiceRunner::systemctl();
        std::vector<std::string> arguments{PELORIN_FAKE_SYSTEMCTL, "--state=" + file};
        arguments.insert(arguments.end(), live.arguments.begin(), live.arguments.end());
        return {PELORIN_TEST_NODE_LAUNCHER, std::move(arguments), std::move(live.environment), limit};
    }
    static std::shared_ptr<FixedServiceRunner> runnerOver(const std::string& file)
    {
        return FixedServiceRunner::running(programOver(file));
    }

    nlohmann::json read() const
    {
        std::ifstream in(file_);
        return nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    void write(const nlohmann::json& state) const
    {
        std::ofstream(file_, std::ios::trunc) << state.dump(2) << "\n";
        if (!std::ofstream(file_, std::ios::app))
            throw std::runtime_error("cannot write the fake systemctl's state");
    }
    // One unit's entry, or null.
    nlohmann::json unit(const std::string& name) const
    {
        const auto state = read();
        return state.contains("units") && state["units"].contains(name) ? state["units"][name] : nlohmann::json();
    }
    // Every command after the fake's own --state=, in order.
    std::vector<std::vector<std::string>> calls() const
    {
        const auto state = read();
        return state.contains("calls") ? state["calls"].get<std::vector<std::vector<std::string>>>()
                                       : std::vector<std::vector<std::string>>{};
    }

    // A restart of the computer as the user manager sees it.
    void simulateReboot() const
    {
        const auto done = FixedServiceRunner::running({PELORIN_TEST_NODE_LAUNCHER,
                                                       {PELORIN_FAKE_SYSTEMCTL, "--state=" + file_, "--simulate-reboot"},
                                                       {"PATH=/usr/bin:/bin"},
                                                       std::chrono::seconds(20)})
                              ->runLaunchctl({});
        if (!done || done->status != 0)
            throw std::runtime_error("the fake systemctl did not restart");
    }

private:
    std::string file_;
};

} // namespace pelorin::test
