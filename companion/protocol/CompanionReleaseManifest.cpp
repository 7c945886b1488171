#include "companion/protocol/CompanionReleaseManifest.h"

#include "companion/protocol/CompanionWire.h"
#include "companion/protocol/WireCodec.h"

namespace pelorin {
namespace {

// One name inside the manifest's own folder: never a path that leads elsewhere.
bool plainFileName(const std::string& name)
{
    return !name.empty() && name.size() <= 255 && name != "." && name != ".."
           && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

} // namespace

std::optional<CompanionReleaseManifest> CompanionReleaseManifest::parse(std::string_view text,
                                                                        const std::filesystem::path& folder)
{
    if (text.size() > limit)
        return std::nullopt;
    const auto document = wire::parse(text);
    if (!document || !wire::hasExactKeys(*document, {"programs", "schema"}))
        return std::nullopt;
    const auto& schema = document->at("schema");
    const auto& programs = document->at("programs");
    if (!schema.is_number_unsigned() || schema.get<std::uint64_t>() != 1 || !programs.is_object())
        return std::nullopt;
    CompanionReleaseManifest manifest;
    for (const auto& [identifier, entry] : programs.items()) {
        const bool withSetup = entry.is_object() && entry.contains("permissionSetupVersion");
        if (identifier.empty()
            || !(withSetup ? wire::hasExactKeys(entry, {"file", "permissionSetupVersion", "sha256"})
                           : wire::hasExactKeys(entry, {"file", "sha256"})))
            return std::nullopt;
        const auto& file = entry.at("file");
        const auto& sha256 = entry.at("sha256");
        if (!file.is_string() || !sha256.is_string() || !plainFileName(file.get<std::string>())
            || !CompanionWire::validRevision(sha256.get_ref<const std::string&>()))
            return std::nullopt;
        std::optional<std::uint64_t> setupVersion;
        if (withSetup) {
            const auto& version = entry.at("permissionSetupVersion");
            if (!version.is_number_unsigned() || version.get<std::uint64_t>() < 1)
                return std::nullopt;
            setupVersion = version.get<std::uint64_t>();
        }
        manifest.programs_[identifier] =
            Program{folder / file.get<std::string>(), sha256.get<std::string>(), setupVersion};
    }
    return manifest;
}

Expected<CompanionReleaseManifest, CompanionInstallProblem> CompanionReleaseManifest::load(
    const std::filesystem::path& file)
{
    const auto folder = CompanionInstallFolder::open(file.parent_path());
    if (!folder)
        return Unexpected{folder.error()};
    const auto text = folder->read(file.filename().string(), limit);
    if (!text)
        return Unexpected{text.error()};
    auto manifest = parse(*text, folder->path());
    if (!manifest)
        return Unexpected{CompanionInstallProblem{CompanionInstallProblem::Kind::unreadable, folder->path() / file.filename(), false}};
    return std::move(*manifest);
}

std::optional<CompanionReleaseManifest::Program> CompanionReleaseManifest::program(std::string_view identifier) const
{
    const auto it = programs_.find(identifier);
    if (it == programs_.end())
        return std::nullopt;
    return it->second;
}

} // namespace pelorin
