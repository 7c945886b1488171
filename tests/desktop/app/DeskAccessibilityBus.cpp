/*
 * Runs an accessibility bus of its own beside a given session bus, using a launcher process for
 * the bus and a registry process on it. The constructor does the whole start in order, waits for
 * each step to show its result, and stops at the first failure with the reason in error_. The
 * address is stored only at the end, so a filled address_ means that both processes came up. The
 * children and the dbus-send calls share one environment, built afresh each time from the folder
 * and the session bus.
 */
#include "tests/desktop/app/DeskAccessibilityBus.h"

#include "tests/desktop/app/EndChild.h"
#include "tests/support/ProgramStart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <grp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

namespace pelorin::test {
namespace {

// Both are given by full path, so missing() tests these exact files, while dbus-send is looked up
// on PATH.
const QString launcherProgram = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
const QString registryProgram = QStringLiteral("/usr/libexec/at-spi2-registryd");

} // namespace

// Names the first program that is absent, or gives nullopt when all three are there. It starts
// nothing, so it can be asked before a bus is built.
std::optional<QString> DeskAccessibilityBus::missing()
{
    for (const QString& program : {launcherProgram, registryProgram}) {
        if (!QFileInfo(program).isExecutable())
            return program + QStringLiteral(" is not installed (scripts/setup installs at-spi2-core)");
    }
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-send")).isEmpty())
        return QStringLiteral("dbus-send is not installed (scripts/setup installs dbus)");
    return std::nullopt;
}

DeskAccessibilityBus::DeskAccessibilityBus(const QString& folder, const QString& sessionBus, DeskUser user)
    : folder_(folder), sessionBus_(sessionBus), user_(user), launcher_(std::make_unique<QProcess>()),
      registry_(std::make_unique<QProcess>())
{
    const QDir root(folder_);
    for (const char* made : {"home", "run"}) {
        if (!root.mkpath(QString::fromLatin1(made))) {
            error_ = QStringLiteral("no folder for the accessibility bus in ") + folder_;
            return;
        }
    }
    // A runtime directory under the XDG rules must be open to its owner alone, hence read, write
    // and enter for the owner and nothing for others.
    QFile::setPermissions(root.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!user_.isSelf()) {
        // The empty name stands for the folder itself, which the desk's user needs to own along
        // with the two inside it.
        for (const char* made : {"", "home", "run"}) {
            if (::chown(QFile::encodeName(root.filePath(QString::fromLatin1(made))).constData(), user_.uid, user_.gid) != 0) {
                error_ = QStringLiteral("the accessibility bus's folders could not be given to the desk's user");
                return;
            }
        }
    }

    // The launcher starts the accessibility bus at once, in its runtime folder.
    start(*launcher_, launcherProgram, {QStringLiteral("--launch-immediately")});
    ProgramStart launched(*launcher_, QStringLiteral("at-spi-bus-launcher"));
    if (!launched.started()) {
        error_ = launched.failure(QStringLiteral("the accessibility bus launcher did not start"));
        return;
    }
    // Asked whether the name has an owner, not through it: a call to the name would have the
    // session bus start a launcher of its own.
    bool owned = false;
    // Asks every 25 ms until the name is owned or the launcher's wait is over. A call that fails
    // counts as "not yet" and is tried again.
    while (!owned && launched.waiting()) {
        const auto reply = sessionCall({QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                        QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                                        QStringLiteral("string:org.a11y.Bus")});
        owned = reply && reply->contains(QStringLiteral("boolean true"));
        if (!owned)
            QThread::msleep(25);
    }
    if (!owned) {
        error_ = launched.failure(QStringLiteral("org.a11y.Bus never appeared on the desk's session bus"));
        return;
    }
    const auto address = sessionCall({QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                      QStringLiteral("org.a11y.Bus.GetAddress")});
    // The reply prints the address in quotes. From string "unix:path=/x" the part after the first
    // quote is unix:path=/x" and the section up to the next quote is unix:path=/x. A failed call
    // or a reply without a quote leaves found empty.
    const qsizetype quote = address ? address->indexOf(u'"') : -1;
    const QString found = quote < 0 ? QString() : address->mid(quote + 1).section(u'"', 0, 0);
    if (found.isEmpty()) {
        error_ = launched.failure(QStringLiteral("the launcher gave no accessibility bus address"));
        return;
    }
    // What a screen reader says as it starts; the toolkit reads it once, when it starts.
    if (!sessionCall({QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                      QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("string:org.a11y.Status"),
                      QStringLiteral("string:ScreenReaderEnabled"), QStringLiteral("variant:boolean:true")})) {
        error_ = launched.failure(QStringLiteral("the launcher did not take the screen reader's start"));
        return;
    }

    // The registry is started here rather than by the accessibility bus on demand, so that it
    // is this one's to end; it says so once it owns its name.
    registry_->setProcessChannelMode(QProcess::MergedChannels);
    // The channels are merged before this because start() would otherwise forward the error output
    // to the test's own, and the lines awaited below could pass unread.
    start(*registry_, registryProgram, {});
    ProgramStart registered(*registry_, QStringLiteral("at-spi2-registryd"));
    std::optional<QByteArray> line;
    while ((line = registered.firstLine()) && !line->contains("well-known name")) {
    }
    // The loop drops lines until the announcement comes; an empty result means that the output or
    // the wait ended first.
    if (!line) {
        error_ = registered.failure(QStringLiteral("the accessibility registry never owned its name"));
        return;
    }
    address_ = found;
}

// The registry is a client of the launcher's bus, so it ends before the bus does.
DeskAccessibilityBus::~DeskAccessibilityBus()
{
    endChild(*registry_);
    // The launcher ends its bus as it goes.
    endChild(*launcher_);
}

// Starts from an empty environment and takes over only PATH, so settings of the user running the
// test do not reach the children, and their files stay under folder_.
QProcessEnvironment DeskAccessibilityBus::environment() const
{
    const QDir root(folder_);
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("home/.config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("home/.local/share")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("home/.cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
    // Settings the launcher would keep stay in its memory.
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus_);
    // Absent while the constructor runs, so the launcher and the registry start without it and
    // only later callers receive it.
    if (!address_.isEmpty())
        environment.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), address_);
    environment.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    return environment;
}

void DeskAccessibilityBus::start(QProcess& process, const QString& program, const QStringList& arguments) const
{
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(folder_);
    if (process.processChannelMode() != QProcess::MergedChannels)
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // As the desk's user, going with the test however it ends (set after the user: a change of
    // user clears it).
    process.setChildProcessModifier([self = user_.isSelf(), user = user_.uid, group = user_.gid] {
        // The order matters: groups and group id change first, because once the user id is given
        // up the process may no longer change them. This runs in the child before the program is
        // loaded, so a failure leaves through _exit and the program never runs as the wrong user.
        if (!self && (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0))
            ::_exit(126);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    process.start(program, arguments);
}

// Gives the printed reply, or nullopt if the call hangs, crashes or exits with an error. The
// --print-reply option also makes dbus-send wait for the answer instead of returning once the
// message is sent.
std::optional<QString> DeskAccessibilityBus::sessionCall(const QStringList& arguments) const
{
    QProcess call;
    call.setProcessEnvironment(environment());
    user_.apply(call);
    call.start(QStringLiteral("dbus-send"),
               QStringList{QStringLiteral("--bus=") + sessionBus_, QStringLiteral("--print-reply")} + arguments);
    // The bound only ends a hang.
    if (!call.waitForFinished(int(std::chrono::milliseconds(ProgramStart::bound).count())) ||
        call.exitStatus() != QProcess::NormalExit || call.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(call.readAllStandardOutput());
}

} // namespace pelorin::test
