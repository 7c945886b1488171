#include "tests/desktop/app/DeskSecretService.h"

#include <QDeadlineTimer>
#include <QDir>


namespace pelorin::test {

namespace {

// Inside the private session: the keyring starts unlocked, owns its bus name before the address
// is handed out (an earlier request would start a second, locked daemon through D-Bus
// activation), and everything ends when the test closes the helper's standard input.
constexpr const char* insideSession = R"SH(
printf "%s" "$PELORIN_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    tries=$((tries + 1))
    if [ $tries -gt 400 ]; then echo "the keyring did not appear on the bus" >&2; exit 1; fi
    sleep 0.025
done
echo "bus $DBUS_SESSION_BUS_ADDRESS"
cat >/dev/null
)SH";

} // namespace

DeskSecretService::DeskSecretService(const QString& folder, DeskUser user)
    : process_(std::make_unique<QProcess>())
{
    const QDir root(folder);
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("PELORIN_KEYRING_PASSWORD"), QStringLiteral("pelorin-desk-keyring"));
    process_->setProcessEnvironment(environment);
    process_->setWorkingDirectory(folder);
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    user.apply(*process_);
    process_->start(QStringLiteral("dbus-run-session"),
                    {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(insideSession)});
    if (!process_->waitForStarted(10000)) {
        error_ = QStringLiteral("dbus-run-session did not start: ") + process_->errorString();
        return;
    }
    const QDeadlineTimer deadline(30000);
    QByteArray line;
    while (!line.endsWith('\n')) {
        if (deadline.hasExpired() || process_->state() != QProcess::Running) {
            error_ = QStringLiteral("the desk's Secret Service did not start");
            return;
        }
        if (!process_->canReadLine())
            process_->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        if (process_->canReadLine())
            line = process_->readLine();
    }
    if (!line.startsWith("bus ")) {
        error_ = QStringLiteral("the desk's Secret Service said: ") + QString::fromUtf8(line);
        return;
    }
    address_ = QString::fromUtf8(line.sliced(4).trimmed());
}

DeskSecretService::~DeskSecretService()
{
    if (process_->state() == QProcess::NotRunning)
        return;
    process_->closeWriteChannel();
    if (!process_->waitForFinished(10000)) {
        process_->kill();
        process_->waitForFinished(2000);
    }
}

} // namespace pelorin::test
