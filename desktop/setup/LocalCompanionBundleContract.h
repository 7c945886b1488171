#pragma once

#include "base/Expected.h"

#include <QMap>
#include <QString>

#include <filesystem>
#include <functional>
#include <string_view>

namespace pelorin {

// Whether the desk's install root carries the companion agent exactly as its registration expects
// it: the agent's start-up template with the right label, service and install-relative program and
// no command of its own, and the released agent at that program's place, every path made of real
// folders and a real file that no one but root and this user can change (the rule of
// CompanionInstallFolder): the session would start whatever another user put there. Read afresh
// from the disk on every call; nothing is kept.
class LocalCompanionBundleContract {
public:
    LocalCompanionBundleContract() = delete;

    static constexpr std::string_view label = "com.lindqvale.vantra.desktop.companion";
    static constexpr std::string_view templateRelativePath = "share/pelorin-desk/companion.desktop";
    static constexpr std::string_view agentRelativePath = "bin/PelorinCompanionAgent";
    // The template's keys; "Exec" must be absent, the registration writes it.
    static constexpr std::string_view labelKey = "X-Pelorin-Label";
    static constexpr std::string_view serviceKey = "X-Pelorin-Service";
    static constexpr std::string_view programKey = "X-Pelorin-Program";

    enum class FileKind { regular, directory, symbolicLink, other };

    // The template could not be read, or is no desktop entry.
    enum class TemplateUnreadable { unreadable };
    using TemplateKeys = QMap<QString, QString>;

    // Every access to the disk that the check makes.
    struct Environment {
        std::function<std::filesystem::path()> installRoot;
        std::function<Expected<TemplateKeys, TemplateUnreadable>(const std::filesystem::path&)> readTemplate;
        // Never follows a link.
        std::function<FileKind(const std::filesystem::path&)> fileKind;
        // The folder or file belongs to root or to this user and no one else may write it; never
        // follows a link.
        std::function<bool(const std::filesystem::path&)> othersCannotChange;
        std::function<bool(const std::filesystem::path&)> isExecutable;
        // The released agent: the release manifest beside it lists it, and its bytes are an
        // executable with the listed digest.
        std::function<bool(const std::filesystem::path&)> verifyAgentSignature;
    };

    // Over the install root of the running desk.
    static Environment live();
    // Over this install root.
    static Environment live(std::filesystem::path installRoot);

    // The install root of the running desk: the folder above the one that holds its program.
    static std::filesystem::path runningInstallRoot();

    // True when every rule holds, false at the first that does not. Fails only when the template
    // cannot be read; a refused agent gives false.
    static Expected<bool, TemplateUnreadable> verifyOrThrow(const Environment& environment);

    // The agent's template: the keys of its desktop entry. Exposed for the registration.
    static Expected<TemplateKeys, TemplateUnreadable> readTemplateFile(const std::filesystem::path& file);
    // The released agent at `agent`, by the release manifest in its folder.
    static bool releasedAgent(const std::filesystem::path& agent);
};

} // namespace pelorin
