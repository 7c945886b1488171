#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

// Where the screen-control helper is installed: the `bin/` folder of the desk's install root,
// else of the per-user install root. In each, the release manifest's entry under the helper's
// identifier names the helper folder "<name>.bundle" (whose program is "<name>"), the program's
// SHA-256 and the permission setup version it speaks.
struct HandsHelperLocation {
    static constexpr std::string_view identifier = "com.tessary.quorrel.helper";
    static constexpr std::string_view manifestName = "release-manifest.json";

    struct Entry {
        std::filesystem::path bin;            // the folder the manifest is in
        std::vector<std::string> components;  // the program, relative to `bin`
        std::string sha256;
        std::optional<std::string> identifier;
        // The JSON text of "permissionSetupVersion", as written; none when absent.
        std::optional<std::string> setupVersion;

        std::filesystem::path program() const;
    };

    // The two `bin/` folders, in search order.
    static std::vector<std::filesystem::path> candidates(const std::filesystem::path& installRoot,
                                                         const std::filesystem::path& home);
    // The helper entry of the first folder whose manifest has one and whose program file exists;
    // a folder without either is skipped.
    static std::optional<Entry> find(const std::vector<std::filesystem::path>& candidates);
    // The entry in one manifest's text; none when the text or the entry breaks a rule.
    static std::optional<Entry> parseEntry(std::string_view manifest, const std::filesystem::path& bin);
};

// Whether a helper may be started for permission setup: its bytes are the released ones, it is
// the helper by identifier, and it speaks setup version 1 (a JSON integer; true, 1.0, "1" and
// anything else are refused).
struct HandsPermissionSetupPolicy {
    static bool allowsLaunch(bool signatureVerified, const std::optional<std::string>& bundleID,
                             const std::optional<std::string>& setupVersion);
};

// Starts the helper asking for its permissions, and says how it went in one sentence for the
// owner. It never concludes that a permission was granted: only the next check says.
class HandsPermissionLauncher {
public:
    struct Roots {
        std::filesystem::path installRoot;
        std::filesystem::path home;
        // Runs on the worker after the checks, just before the start: tests change the files there.
        std::function<void()> betweenCheckAndRun;

        // The desk's own install root (the folder above its program's) and the home folder.
        static Roots running();
    };

    static constexpr std::string_view argument = "--request-permissions";

    // The helper is found, opened without following links, hashed, checked, and then exactly the
    // descriptor that was hashed is run, in a new session with 0–2 on /dev/null. The work runs off
    // the main thread; it never fails.
    static QCoro::Task<QString> open(Roots roots);
    // The same, synchronously: for the worker, and for tests.
    static QString openNow(const Roots& roots);

    static QString notInstalled();
    static QString notVerified();
    static QString unsupported();
    static QString couldNotOpen();
    static QString opened();
};

} // namespace pelorin
