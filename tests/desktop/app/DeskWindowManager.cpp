/*
 * Starts openbox on a given display and holds the caller until it really manages windows there.
 * The constructor does all the work in order: find the program, start it in an environment of its
 * own, then connect to the display and map small probe windows until one appears in the managed
 * list. Any step that fails leaves its reason in error_, and an empty error_ is what isRunning
 * reports as success. The destructor ends the process.
 */
#include "tests/desktop/app/DeskWindowManager.h"

#include "tests/desktop/app/EndChild.h"
#include "tests/support/ProgramStart.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pelorin::test {

namespace {

// Waits for the server's answer. The 0 asks for the atom to be created if it does not exist yet;
// without a reply the result is XCB_ATOM_NONE. The caller owns xcb replies, hence the free.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return found;
}

// The windows the window manager lists as managed include this one.
bool manages(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom(connection, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 4096),
        nullptr);
    bool found = false;
    // A property that is not set comes back with another type, so before any window manager has
    // written the list this stays false.
    if (reply && reply->type == XCB_ATOM_WINDOW) {
        const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        // The length is in bytes and a window id takes 4: 12 bytes are 3 windows.
        const int count = xcb_get_property_value_length(reply) / 4;
        found = std::find(windows, windows + count, window) != windows + count;
    }
    // Freed only after the search, because windows points into the reply.
    std::free(reply);
    return found;
}

} // namespace

DeskWindowManager::DeskWindowManager(const QString& display, const QString& home)
    : process_(std::make_unique<QProcess>())
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (program.isEmpty()) {
        error_ = QStringLiteral("openbox is not installed (scripts/setup installs it)");
        return;
    }
    QDir().mkpath(home);
    // Starts out empty, so openbox sees only the variables inserted here and none of the tester's
    // session.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("HOME"), home);
    // Each folder is the variable's name in lower case under home: XDG_CACHE_HOME becomes
    // home/xdg_cache_home.
    for (const char* folder : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        environment.insert(QString::fromLatin1(folder), QDir(home).filePath(QString::fromLatin1(folder).toLower()));
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    process_->setProcessEnvironment(environment);
    process_->setProgram(program);
    process_->setArguments({QStringLiteral("--sm-disable")});
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start();
    ProgramStart start(*process_, QStringLiteral("openbox"));
    if (!start.started()) {
        error_ = start.failure(QStringLiteral("openbox did not start"));
        return;
    }

    xcb_connection_t* connection = xcb_connect(display.toLatin1().constData(), nullptr);
    // xcb_connect returns a connection object even when it fails, so the error is asked for, and
    // the object is still disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        error_ = QStringLiteral("the display %1 could not be reached").arg(display);
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // A window of our own, mapped again until the window manager lists it: it has taken over the
    // screen's windows, so the desk's window will be placed and framed.
    bool managing = false;
    while (!managing && start.waiting()) {
        // A new window each round, as one mapped before openbox took over may go unnoticed.
        const xcb_window_t probe = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection, probe);
        xcb_flush(connection);
        // Up to 25 looks 20 ms apart, about half a second a round, ending at the first look that
        // finds the probe listed.
        for (int look = 0; look < 25 && !(managing = manages(connection, screen->root, probe)); ++look)
            QThread::msleep(20);
        xcb_destroy_window(connection, probe);
        // No reply is awaited here, so without the flush the destroy request could stay in the
        // buffer.
        xcb_flush(connection);
    }
    xcb_disconnect(connection);
    if (!managing)
        error_ = start.failure(QStringLiteral("openbox never took over the display's windows"));
}

DeskWindowManager::~DeskWindowManager()
{
    endChild(*process_);
}

} // namespace pelorin::test
