#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace pelorin {

// The helper's folder as installed: the program beside "Info.json" and "source-identity.json".
class HelperBundle {
public:
    explicit HelperBundle(std::optional<std::string> folder) : folder_(std::move(folder)) {}
    // The folder of the running program, found through /proc/self/exe.
    static HelperBundle ofRunningProgram();

    // "unbundled" when the folder has no Info.json naming one.
    std::string identifier() const;
    // "unknown" when Info.json has no build id text.
    std::string buildId() const;
    // The build's source identity as an object; the empty object when it is missing or broken.
    nlohmann::json sourceIdentity() const;

private:
    std::optional<nlohmann::json> readObject(const char* name) const;

    std::optional<std::string> folder_;
};

} // namespace pelorin
