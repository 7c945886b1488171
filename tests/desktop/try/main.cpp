// desk_try: Pelorin Desk to click through without a real gateway. Starts the gateway double with
// a scripted computer, a private session bus and keyring, and a test build of the desk paired with
// that computer in a scratch home, on this display; when the desk's window closes (or on Ctrl+C),
// everything it started and made goes with it.
//
//   desk_try [--check] [--probe]
//
// --check: waits until the desk shows the computer connected and Today counts its questions, then
// quits the desk; exits 0 when both were seen, for the test that the pieces come up.
// --probe: the desk writes what its window shows to probe/ in the scratch home, as in the live
// tests (for people writing one).

#include "tests/desktop/try/TryDesk.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <signal.h>
#include <unistd.h>

#include <cstdio>

using namespace pelorin::test;

namespace {

void say(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// Set by a quit signal: the loop below ends the desk, and the clean-up runs as on any other end.
volatile sig_atomic_t quitAsked = 0;

void askQuit(int)
{
    quitAsked = 1;
}

int check(TryDesk& world)
{
    const pelorin::Host& computer = world.computers().front();
    QDeadlineTimer deadline(std::chrono::seconds(120));
    bool connected = false;
    QString count;
    while (!deadline.hasExpired() && world.desk()->state() == QProcess::Running) {
        connected = world.showsConnected(computer);
        count = world.todayCount();
        if (connected && !count.isEmpty())
            break;
        QThread::msleep(200);
    }
    const bool running = world.desk()->state() == QProcess::Running;
    world.endDesk();
    if (!running) {
        say(QStringLiteral("desk_try: the desk ended before it showed the computer"));
        return 1;
    }
    if (!connected || count.isEmpty()) {
        say(QStringLiteral("desk_try: the desk never showed \"%1\" connected with Today's questions counted")
                .arg(computer.name));
        return 1;
    }
    say(QStringLiteral("desk_try: \"%1\" connected, Today counts %2 questions").arg(computer.name, count));
    return world.desk()->exitStatus() == QProcess::NormalExit && world.desk()->exitCode() == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const bool checking = application.arguments().contains(QStringLiteral("--check"));
    const bool probing = checking || application.arguments().contains(QStringLiteral("--probe"));
    if (!PELORIN_TRY_DESK_TRUSTS_DOUBLE) {
        say(QStringLiteral("desk_try: this build's desk trusts no gateway double; build it as a test build "
                           "(CMAKE_BUILD_TYPE=Debug), as scripts/try does"));
        return 2;
    }
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) {
        say(QStringLiteral("desk_try: no display (DISPLAY is not set); run it under a virtual one: xvfb-run -a scripts/try"));
        return 2;
    }
    // Caught rather than blocked: every child starts with the default handlers and a clear mask.
    struct sigaction quit {};
    quit.sa_handler = askQuit;
    sigemptyset(&quit.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &quit, nullptr);

    TryDesk world(TryDesk::Options{
        .computers = 1, .ownComputers = 0, .load = {}, .display = display,
        .xauthority = qEnvironmentVariable("XAUTHORITY"), .probe = probing, .quiet = false});
    if (!world.isReady()) {
        say(QStringLiteral("desk_try: ") + world.error());
        return 1;
    }
    if (quitAsked)
        return 1;
    if (!world.startDesk(QStringLiteral(PELORIN_DESKTOP_PROGRAM))) {
        say(QStringLiteral("desk_try: ") + world.error());
        return 1;
    }
    if (checking) {
        say(QStringLiteral("desk_try: home %1").arg(world.root()));
        return check(world);
    }

    const pelorin::Host& computer = world.computers().front();
    say(QStringLiteral("Pelorin Desk is open with the scripted computer \"%1\" (the gateway double at %2).")
            .arg(computer.name, computer.baseURL));
    say(QStringLiteral("The double's control channel is http://127.0.0.1:%1 (tests/gateway-double/README.md lists its calls).")
            .arg(world.gateway().port(GatewayDouble::Listener::control)));
    if (!world.user().isSelf())
        say(QStringLiteral("Started as root, the desk runs as the user nobody."));
    say(QStringLiteral("Its home is %1 and goes when the desk quits. Quit the desk (Ctrl+Q) or press Ctrl+C here to end.")
            .arg(world.root()));
    while (!world.desk()->waitForFinished(200)) {
        if (quitAsked) {
            world.endDesk();
            break;
        }
    }
    say(QStringLiteral("The desk has quit; the double, the keyring and the scratch home are gone."));
    return 0;
}
