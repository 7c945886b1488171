#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace pelorin {

// What the desk tells about itself when the owner asks for help: the release facts and the
// plain-text diagnostics that Help › Copy Diagnostics puts on the clipboard. Never a computer's
// name, address, identifier or token.
struct SupportDiagnostics {
    // The facts of the running build. The build writes them into the program as its info values
    // (keys below); a value the build did not provide reads as "unknown".
    struct Release {
        static constexpr const char* versionKey = "PelorinVersion";
        static constexpr const char* buildKey = "PelorinBuild";
        static constexpr const char* sourceShaKey = "VantraSourceSHA";
        static constexpr const char* sourceDirtyKey = "VantraSourceDirty";

        QString version;
        QString build;
        QString system;
        QString commit;

        // From the program's own info values and the running system.
        static Release current();
        // From given info values and a system description; what current() is made of.
        static Release from(const QVariantMap& info, const QString& system);

        // The program's info values as the build wrote them.
        static QVariantMap buildInfo();

        // "major.minor", with ".patch" only when the patch is not 0.
        static QString systemVersion(int major, int minor, int patch);
        // The running system as the diagnostics name it: its kind and kernel version by the rule
        // above, and the distribution's own name.
        static QString currentSystem();

        // The first seven of 40 lower-case hexadecimal digits, with "-dirty" only for a Boolean
        // true; "unknown" for any other SHA value, whatever the dirty value.
        static QString shortCommit(const QVariant& sha, const QVariant& dirty);

        QStringList lines() const;

        bool operator==(const Release&) const = default;
    };

    enum class LocalService { notSetUp, connected, notConnected };

    struct Connection {
        LocalService localService = LocalService::notSetUp;
        int connected = 0;
        int total = 0;

        bool operator==(const Connection&) const = default;
    };

    Release release;
    // Absent while the desk has not finished starting.
    std::optional<Connection> connection;

    QString text() const;

    // Shown after the diagnostics were copied.
    static QString copiedMessage();

    bool operator==(const SupportDiagnostics&) const = default;
};

} // namespace pelorin
