// The probe's calls through the desk's own client: the same exchange the running desk makes, with
// its check of the agent against the release manifest of the install the probe runs from. The
// socket is the one the probe was given, where a test keeps its agent's; the agent is never started.

#include "tests/companion/agent/DeskProbe.h"

#include "companion/protocol/WireEnumeration.h"
#include "desktop/setup/CompanionClientExchange.h"

#include <filesystem>
#include <map>
#include <memory>

namespace pelorin::test {

namespace {

// The install root the running program lies in, as the desk finds its own.
std::filesystem::path runningInstallRoot()
{
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path().parent_path();
}

} // namespace

DeskCall deskClientCall()
{
    auto parts = std::make_shared<std::map<std::string, CompanionClientExchange::Parts>>();
    auto cancel = std::make_shared<CompanionClientExchange::Cancel>();
    return [parts, cancel](const std::string& socket, std::uint32_t method, const std::string& document) {
        auto found = parts->find(socket);
        if (found == parts->end()) {
            auto made = CompanionClientExchange::live(runningInstallRoot(), [] { return false; });
            made.launcher.reset();
            if (socket != "-")
                made.socketPath = [path = std::filesystem::path(socket)] { return std::optional(path); };
            found = parts->emplace(socket, std::move(made)).first;
        }
        const auto reply = CompanionClientExchange::performExchange(found->second, static_cast<CompanionMethod>(method),
                                                                    document, *cancel);
        if (!reply)
            return DeskReply{false, std::string(wireName(reply.error()))};
        return DeskReply{true, *reply};
    };
}

} // namespace pelorin::test

#ifdef PELORIN_DESK_PROBE_CLIENT_MODULE
// What the probe finds in the module.
extern "C" pelorin::test::DeskCall* pelorinDeskClientCall()
{
    static auto* const call = new pelorin::test::DeskCall(pelorin::test::deskClientCall());
    return call;
}
#endif
