#pragma once

#include "base/Expected.h"
#include "companion/protocol/CompanionInstallFolder.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin {

// The release manifest that the build writes beside the installed programs: for each program
// identifier, the program's file name in that folder and the SHA-256 digest of the released
// file. What the peer checks compare a process's executable with.
//
//     {"programs":{"<identifier>":{"file":"<name>","sha256":"<64 hex>"}},"schema":1}
//
// The screen-control helper is a folder: its entry names the folder, the digest is that of the
// program inside it (named after the folder without ".bundle"), and it also carries
// "permissionSetupVersion", a whole number from 1.
class CompanionReleaseManifest {
public:
    struct Program {
        std::filesystem::path path; // the manifest's folder joined with the file name
        std::string sha256;
        std::optional<std::uint64_t> permissionSetupVersion;
        bool operator==(const Program&) const = default;
    };

    static constexpr std::size_t limit = 65536;

    // The manifest of an install folder, read only through a chain nobody else can write
    // (CompanionInstallFolder). A manifest that breaks any rule (a missing or extra member, a file
    // name that is not one plain name, a digest that is not 64 lower-case hex digits) is
    // unreadable.
    static Expected<CompanionReleaseManifest, CompanionInstallProblem> load(const std::filesystem::path& file);
    static std::optional<CompanionReleaseManifest> parse(std::string_view text, const std::filesystem::path& folder);

    std::optional<Program> program(std::string_view identifier) const;

private:
    std::map<std::string, Program, std::less<>> programs_;
};

} // namespace pelorin
