// The fake notification service as a program of its own, for a desk started as another user: it
// serves the bus given as its argument, writes "ready" and then one JSON line per notice to its
// standard output, and on a line "invoke <id>" on its standard input sends that notice's default
// action.

#include "tests/platform/notifications/FakeNotificationServer.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>
#include <string>

using pelorin::test::FakeNotificationServer;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: fake_notification_server <bus address>\n", stderr);
        return 2;
    }
    FakeNotificationServer server(QString::fromLocal8Bit(argv[1]), {QStringLiteral("body"), QStringLiteral("actions")});
    if (!server.started()) {
        std::fputs("could not serve org.freedesktop.Notifications on that bus\n", stderr);
        return 1;
    }
    server.onNotify = [](const FakeNotificationServer::Notified& notice) {
        const QJsonObject line{{"id", qint64(notice.id)},
                               {"summary", notice.summary},
                               {"body", notice.body},
                               {"desktopEntry", notice.hints.value(QStringLiteral("desktop-entry")).toString()}};
        std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
        std::fflush(stdout);
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, std::size_t(got));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const QString line = QString::fromStdString(pending.substr(0, end));
            pending.erase(0, end + 1);
            if (line.startsWith(QStringLiteral("invoke ")))
                server.invokeAction(line.mid(7).toUInt(), QStringLiteral("default"));
        }
    });
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    return QCoreApplication::exec();
}
