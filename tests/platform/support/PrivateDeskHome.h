#pragma once

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <initializer_list>

namespace pelorin::test {

// A home of its own for a desk started as a real process: every XDG folder in a temporary folder
// and no session bus, so nothing reaches the machine's real home, keyring or portal.
class PrivateDeskHome {
public:
    explicit PrivateDeskHome(std::initializer_list<const char*> extraFolders = {})
    {
        valid_ = root_.isValid();
        for (const char* folder : {"home", "config", "data", "cache", "runtime"})
            valid_ = valid_ && QDir(root_.path()).mkpath(QString::fromLatin1(folder));
        for (const char* folder : extraFolders)
            valid_ = valid_ && QDir(root_.path()).mkpath(QString::fromLatin1(folder));
        QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    bool isValid() const { return valid_; }
    QString path(const char* folder) const { return QDir(root_.path()).filePath(QString::fromLatin1(folder)); }

    // The environment of a desk living here, shown on `platform` (a Qt platform plugin).
    QProcessEnvironment environment(const QString& platform) const
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        environment.insert(QStringLiteral("HOME"), path("home"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), path("cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=/nonexistent/pelorin-tests-use-a-private-bus"));
        return environment;
    }

private:
    QTemporaryDir root_;
    bool valid_ = false;
};

} // namespace pelorin::test
