#include "helper/HelperBundle.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace pelorin {

HelperBundle HelperBundle::ofRunningProgram()
{
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !program.has_parent_path())
        return HelperBundle(std::nullopt);
    return HelperBundle(program.parent_path().string());
}

std::optional<nlohmann::json> HelperBundle::readObject(const char* name) const
{
    if (!folder_)
        return std::nullopt;
    std::ifstream file(std::filesystem::path(*folder_) / name, std::ios::binary);
    if (!file)
        return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return std::nullopt;
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

std::string HelperBundle::identifier() const
{
    const auto info = readObject("Info.json");
    if (!info)
        return "unbundled";
    const auto it = info->find("identifier");
    return it != info->end() && it->is_string() ? it->get<std::string>() : "unbundled";
}

std::string HelperBundle::buildId() const
{
    const auto info = readObject("Info.json");
    if (!info)
        return "unknown";
    const auto it = info->find("QuorrelBuildID");
    return it != info->end() && it->is_string() ? it->get<std::string>() : "unknown";
}

nlohmann::json HelperBundle::sourceIdentity() const
{
    return readObject("source-identity.json").value_or(nlohmann::json::object());
}

} // namespace pelorin
