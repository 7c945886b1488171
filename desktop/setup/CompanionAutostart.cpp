#include "desktop/setup/CompanionAutostart.h"

#include "base/FdIo.h"
#include "base/UniqueFd.h"
#include "companion/protocol/CompanionPeer.h"
#include "companion/protocol/CompanionReleaseManifest.h"
#include "companion/protocol/CompanionSocketFrame.h"
#include "companion/protocol/linux/KernelPeerFacts.h"
#include "companion/protocol/linux/KernelPeerSource.h"
#include "desktop/loginitem/AutostartEntry.h"
#include "desktop/setup/LocalCompanionBundleContract.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUrl>

#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifndef PIDFD_SIGNAL_PROCESS_GROUP
#define PIDFD_SIGNAL_PROCESS_GROUP (1U << 2)  // the kernel's flag (6.9); older headers lack it
#endif

namespace pelorin {

using SystemStatus = LocalBackgroundService::SystemStatus;

CompanionAutostartEntry::CompanionAutostartEntry(QString configHome, std::filesystem::path installRoot)
    : configHome_(std::move(configHome)), installRoot_(std::move(installRoot))
{
}

QString CompanionAutostartEntry::currentConfigHome()
{
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    return QDir::isAbsolutePath(configured) ? configured : QDir::homePath() + QStringLiteral("/.config");
}

QString CompanionAutostartEntry::folder() const
{
    return configHome_ + QStringLiteral("/autostart");
}

QString CompanionAutostartEntry::path() const
{
    return folder() + QLatin1Char('/') + QLatin1StringView(fileName);
}

QStringList CompanionAutostartEntry::command() const
{
    return {QString::fromStdString((installRoot_ / LocalCompanionBundleContract::agentRelativePath).string())};
}

std::optional<SystemStatus> CompanionAutostartEntry::status() const
{
    const auto reading = AutostartEntry::read(path());
    if (!reading) {
        if (reading.error() == AutostartEntry::ReadFailure::missing)
            return SystemStatus::notRegistered;
        return std::nullopt;
    }
    if (reading->hidden())
        return SystemStatus::notRegistered;
    if (reading->command() != command())
        return SystemStatus::notFound;
    return reading->turnedOff() ? SystemStatus::requiresApproval : SystemStatus::enabled;
}

bool CompanionAutostartEntry::write() const
{
    const auto keys = LocalCompanionBundleContract::readTemplateFile(
        installRoot_ / LocalCompanionBundleContract::templateRelativePath);
    const auto exec = AutostartEntry::execValue(command());
    if (!keys || !exec || !QDir().mkpath(folder()))
        return false;
    QString content = QStringLiteral("[Desktop Entry]\n");
    // What decides whether and what the session starts is ours alone.
    const QStringList decided{QStringLiteral("Exec"), QStringLiteral("TryExec"), QStringLiteral("Hidden"),
                              QStringLiteral("X-GNOME-Autostart-enabled")};
    for (auto it = keys->constBegin(); it != keys->constEnd(); ++it) {
        if (!decided.contains(it.key()))
            content += it.key() + QLatin1Char('=') + it.value() + QLatin1Char('\n');
    }
    content += QStringLiteral("Exec=%1\nX-GNOME-Autostart-enabled=true\n").arg(*exec);
    QSaveFile file(path());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(content.toUtf8());
    return file.commit();
}

bool CompanionAutostartEntry::remove() const
{
    return QFile::remove(path()) || !QFile::exists(path());
}

bool CompanionAgentTermination::terminate(const std::filesystem::path& socket, const CompanionRequirement& requirement)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = socket.string();
    if (text.empty() || text.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, text.data(), text.size());
    const UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return false;
    if (retry_eintr([&] { return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address); })
        != 0)
        return errno == ENOENT || errno == ECONNREFUSED;

    const auto credentials = kernelPeerCredentials(fd.get());
    if (!credentials || credentials->pid <= 0)
        return false;
    const pid_t agent = credentials->pid;
    const UniqueFd pidfd = kernelPeerProcess(fd.get(), agent);
    KernelPeerSource source(fd.get());
    const auto view = source.observe(&requirement);
    if (!pidfd || !view || view->peerPID != agent || !CompanionTrust::acceptsLocalPeer(*view)
        || !CompanionTrust::satisfiesRequirement(*view, requirement))
        return false;
    // While the pinned process lives its pid is its own, so the group it names is the agent's.
    const bool leads = ::getpgid(agent) == agent;
    if (!kernelProcessRunning(pidfd.get()))
        return true;
    if (!leads)
        return ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGTERM, nullptr, 0) == 0;
    if (::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGTERM, nullptr, PIDFD_SIGNAL_PROCESS_GROUP) == 0)
        return true;
    if (errno != EINVAL)
        return errno == ESRCH;
    // A kernel without the group flag: the group's id cannot pass to another while its leader lives.
    if (!kernelProcessRunning(pidfd.get()))
        return true;
    return ::kill(-agent, SIGTERM) == 0;
}

LocalBackgroundServiceSystem LocalBackgroundServiceSystem::current()
{
    LocalBackgroundServiceSystem system;
    system.installRoot = LocalCompanionBundleContract::runningInstallRoot();
    system.configHome = CompanionAutostartEntry::currentConfigHome();
    system.socketPath = [] { return companionSocketPath(); };
    system.showFolder = [](const QString& folder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    return system;
}

LocalBackgroundService::Operations LocalBackgroundServiceSystem::operations() const
{
    const CompanionAutostartEntry entry(configHome, installRoot);
    const std::filesystem::path root = installRoot;
    const std::filesystem::path manifest = root / "bin" / "release-manifest.json";
    const auto socket = socketPath;
    const auto show = showFolder;
    LocalBackgroundService::Operations operations;
    operations.status = [entry] { return entry.status(); };
    operations.registerAgent = [entry] { return entry.write(); };
    // The entry goes first, so that nothing starts the agent again while it ends.
    operations.unregisterAgent = [entry, socket, manifest] {
        if (!entry.remove())
            return false;
        const auto path = socket ? socket() : std::nullopt;
        if (!path)
            return true;
        const auto requirement = CompanionTrust::requirement(CompanionPeer::companionAgent, manifest);
        return requirement && CompanionAgentTermination::terminate(*path, *requirement);
    };
    operations.openSettings = [entry, show] { return QDir().mkpath(entry.folder()) && show && show(entry.folder()); };
    // A desk run from anywhere but an install root has no agent of its own to register.
    operations.buildSupported = [manifest] {
        const auto release = CompanionReleaseManifest::load(manifest);
        return release && release->program(companionPeerIdentifier(CompanionPeer::companionAgent)).has_value();
    };
    operations.bundleContractSatisfied = [root] {
        const auto satisfied = LocalCompanionBundleContract::verifyOrThrow(LocalCompanionBundleContract::live(root));
        return satisfied && *satisfied;
    };
    return operations;
}

} // namespace pelorin
