/*
 * Starts a shell script under dbus-run-session and takes the bus address from the first line it
 * prints. The constructor blocks until that line comes or the start fails; either address_ or
 * error_ is set from it, and isRunning() goes by the address alone.
 */
#include "tests/desktop/app/DeskSecretService.h"

#include "tests/platform/support/KeyringSessionScript.h"
#include "tests/support/ProgramStart.h"

#include <QDir>

namespace pelorin::test {

DeskSecretService::DeskSecretService(const QString& folder, DeskUser user)
    : process_(std::make_unique<QProcess>())
{
    const QDir root(folder);
    // Starts out empty, not as a copy of the test's own environment, so a session bus address or
    // XDG folder set there does not reach the child.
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
                    {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(keyringSessionScript)});
    ProgramStart start(*process_, QStringLiteral("dbus-run-session"));
    const std::optional<QByteArray> first = start.firstLine();
    if (!first) {
        error_ = start.failure(QStringLiteral("the desk's Secret Service did not start"));
        return;
    }
    const QByteArray& line = *first;
    if (!line.startsWith("bus ")) {
        error_ = QStringLiteral("the desk's Secret Service said: ") + QString::fromUtf8(line);
        return;
    }
    // Drops the four characters of "bus " and the line end: "bus unix:path=/tmp/b" gives
    // "unix:path=/tmp/b".
    address_ = QString::fromUtf8(line.sliced(4).trimmed());
}

DeskSecretService::~DeskSecretService()
{
    if (process_->state() == QProcess::NotRunning)
        return;
    // End of input comes first, with ten seconds to finish, and kill() only after that. The last
    // wait lets the killed process be collected before its QProcess is destroyed.
    process_->closeWriteChannel();
    if (!process_->waitForFinished(10000)) {
        process_->kill();
        process_->waitForFinished(2000);
    }
}

} // namespace pelorin::test
