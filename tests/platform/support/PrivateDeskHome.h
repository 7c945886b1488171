#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <ftw.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <initializer_list>
#include <utility>

namespace pelorin::test {

// Who a desk started as a real process runs as: the test's own user, or "nobody" when the test
// runs as root, since the desk refuses to start as root.
struct DeskUser {
    uid_t uid;
    gid_t gid;

    static DeskUser self() { return {::geteuid(), ::getegid()}; }
    static DeskUser ordinary()
    {
        if (::geteuid() != 0)
            return self();
        const passwd* nobody = ::getpwnam("nobody");
        return nobody ? DeskUser{nobody->pw_uid, nobody->pw_gid} : DeskUser{65534, 65534};
    }

    bool isSelf() const { return uid == ::geteuid() && gid == ::getegid(); }

    // The process runs as this user, with no supplementary groups; nothing changes for the test's
    // own user.
    void apply(QProcess& process) const
    {
        if (isSelf())
            return;
        // Between fork and exec only async-signal-safe calls: these three are system calls.
        process.setChildProcessModifier([user = uid, group = gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0)
                ::_exit(126);
        });
    }
};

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
        // The font library's settings: the system's, its cache first written beside the home. It
        // writes one wherever the system's lags behind its font folders (a package put fonts in
        // place meanwhile, or the owner keeps fonts of their own), and that file is not the desk's:
        // a test that counts what a desk wrote in its home counts the desk's own files.
        valid_ = valid_ && fonts_.isValid() && QDir(fonts_.path()).mkpath(QStringLiteral("cache"));
        QFile settings(fontSettings());
        valid_ = valid_ && settings.open(QIODevice::WriteOnly) &&
                 settings.write(QStringLiteral("<?xml version=\"1.0\"?>\n"
                                               "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                                               "<fontconfig>\n"
                                               "  <cachedir>%1</cachedir>\n"
                                               "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
                                               "</fontconfig>\n")
                                    .arg(QDir(fonts_.path()).filePath(QStringLiteral("cache")).toHtmlEscaped())
                                    .toUtf8()) > 0;
    }

    bool isValid() const { return valid_; }
    QString path(const char* folder) const { return QDir(root_.path()).filePath(QString::fromLatin1(folder)); }
    QString root() const { return root_.path(); }

    // Hands the whole home, as it is now, to another user, for a desk started as that user.
    bool giveTo(uid_t user, gid_t group)
    {
        owner() = {user, group};
        const auto give = [](const char* path, const struct stat*, int, FTW*) {
            return ::lchown(path, owner().first, owner().second) == 0 ? 0 : 1;
        };
        return ::nftw(QFile::encodeName(root_.path()).constData(), give, 16, FTW_PHYS) == 0 &&
               ::nftw(QFile::encodeName(fonts_.path()).constData(), give, 16, FTW_PHYS) == 0;
    }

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
        environment.insert(QStringLiteral("FONTCONFIG_FILE"), fontSettings());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=/nonexistent/pelorin-tests-use-a-private-bus"));
        return environment;
    }

private:
    // nftw takes a plain function.
    static std::pair<uid_t, gid_t>& owner()
    {
        static std::pair<uid_t, gid_t> who;
        return who;
    }

    QString fontSettings() const { return QDir(fonts_.path()).filePath(QStringLiteral("fonts.conf")); }

    QTemporaryDir root_;
    QTemporaryDir fonts_;
    bool valid_ = false;
};

} // namespace pelorin::test
