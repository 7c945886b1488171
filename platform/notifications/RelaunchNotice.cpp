#include "platform/notifications/RelaunchNotice.h"

#include "platform/notifications/DesktopNotifications.h"
#include "base/SpawnSignals.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QUuid>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

extern char** environ;

namespace pelorin {

namespace {

using namespace std::chrono_literals;

// How long the keeper waits for the service's answer, as the program leaving the notice does.
constexpr auto postLimit = 2s;
// How often the keeper looks whether its bus is still there: without it no click can come.
constexpr auto busCheck = 30s;

// Reads one line from `fd` until `deadline`; none when it closed first or the time ran out.
std::optional<QByteArray> readLine(int fd, const QDeadlineTimer& deadline)
{
    QByteArray got;
    for (;;) {
        if (const qsizetype end = got.indexOf('\n'); end >= 0)
            return got.left(end);
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return std::nullopt;
        pollfd wanted{fd, POLLIN, 0};
        const int ready = ::poll(&wanted, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char buffer[64];
        const ssize_t read = ::read(fd, buffer, sizeof buffer);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return std::nullopt;
        got.append(buffer, read);
    }
}

// Says the outcome of the posting once, and lets go of the pipe so the waiting program goes on.
void report(const QByteArray& line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
}

} // namespace

bool RelaunchNotice::leave(const QString& program, const QString& busAddress, const Request& request,
                           std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return false;

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files, pipe[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The program may block signals it reads itself, and its process group may be ended with it:
    // the keeper starts with every signal at its default in a session of its own.
    resetSignalsOnSpawn(attributes, true);

    const std::vector<QByteArray> arguments{QFile::encodeName(program),       keepArgument.toString().toUtf8(),
                                            busAddress.toUtf8(),             request.identifier.toUtf8(),
                                            request.title.toUtf8(),          request.body.toUtf8()};
    std::vector<char*> argv;
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);

    pid_t keeper = 0;
    const int spawned = ::posix_spawn(&keeper, argv[0], &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    ::close(pipe[1]);
    if (spawned != 0) {
        ::close(pipe[0]);
        return false;
    }
    const std::optional<QByteArray> line = readLine(pipe[0], deadline);
    ::close(pipe[0]);
    bool isId = false;
    if (line)
        line->toUInt(&isId);
    // A keeper that has nothing to keep ends at once; one still waiting for the service ends by
    // itself when its answer comes. The keeper that stays is reparented when this program ends.
    if (!isId)
        ::waitpid(keeper, nullptr, WNOHANG);
    return isId;
}

int RelaunchNotice::keep(const QStringList& arguments)
{
    if (arguments.size() != 6 || arguments[1] != keepArgument) {
        std::fputs("usage: <program> --keep-notice <bus address> <identifier> <title> <body>\n", stderr);
        return 2;
    }
    // The path the program was started by, which an update in place leaves valid; this process's
    // own file may be gone by then.
    const QString program =
        QDir::isAbsolutePath(arguments[0]) ? arguments[0] : QCoreApplication::applicationFilePath();
    const QString& bus = arguments[2];
    const QString& identifier = arguments[3];

    // The keeper's name, on a connection of its own: a newer keeper takes it over.
    const QString connection = QStringLiteral("pelorin-notice-keeper-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDBusConnection named = QDBusConnection::connectToBus(bus, connection);
    DesktopNotifications notices(bus);
    const auto nothingKept = [&] {
        report("none");
        QDBusConnection::disconnectFromBus(connection);
        return 1;
    };
    if (!named.isConnected() || !notices.connected())
        return nothingKept();
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> owned = named.interface()->registerService(
        QString(keeperName), QDBusConnectionInterface::ReplaceExistingService,
        QDBusConnectionInterface::AllowReplacement);
    if (!owned.isValid() || owned.value() != QDBusConnectionInterface::ServiceRegistered)
        return nothingKept();
    const auto id = notices.postAndWait(arguments[4], arguments[5], identifier, postLimit);
    if (!id)
        return nothingKept();
    report(QByteArray::number(*id));

    int status = 0;
    notices.setTapHandler([&](const QString& tapped) {
        if (tapped != identifier)
            return;
        if (!QProcess::startDetached(program, {openArgument + identifier}))
            status = 1;
        QCoreApplication::exit(status);
    });
    notices.setClosedHandler([&](const QString& closed) {
        if (closed == identifier)
            QCoreApplication::exit(0);
    });
    // Heard on the bus's own thread: carried out on this one.
    QObject::connect(named.interface(), &QDBusConnectionInterface::serviceUnregistered, &notices, [&](const QString& name) {
        if (name != keeperName)
            return;
        // A newer notice takes this one's place.
        notices.closeAllAndWait(identifier, postLimit);
        QCoreApplication::exit(0);
    });
    // A bus that went away (the session ended) sends no click any more. Asked, not assumed: a
    // connection whose bus closed may still call itself connected.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &notices, [&] {
        const QDBusReply<bool> stillOurs = named.interface()->isServiceRegistered(QString(keeperName));
        if (!stillOurs.isValid() || !stillOurs.value())
            QCoreApplication::exit(0);
    });
    watch.start(busCheck);
    const int ended = QCoreApplication::exec();
    QDBusConnection::disconnectFromBus(connection);
    return ended;
}

std::optional<QString> RelaunchNotice::openedIdentifier(const QString& argument)
{
    if (!argument.startsWith(openArgument) || argument.size() == openArgument.size())
        return std::nullopt;
    return argument.mid(openArgument.size());
}

} // namespace pelorin
