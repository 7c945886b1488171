/*
 * Appends timed lines about the desk's start to a report file, driven by three sources: change
 * signals, an event filter on the whole application, and a one-second timer for the loop's turns.
 * Signals lead to note(), which tracks connections, the current place and whether Today has been
 * read. The filter then turns the next paint into a line, so reading must come before painting.
 * The "today", "place" and "card" lines are stamped from zero timers, once the paint has been
 * handled.
 */
#include "desktop/testing/DeskStartReport.h"

#include "client/core/async/RealClock.h"
#include "client/models/UuidText.h"
#include "client/store/DashboardStore.h"
#include "client/store/HostStore.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/testing/DeskFirstPaint.h"
#include "desktop/testing/DeskLoopTurns.h"
#include "desktop/shell/DeskShellCoordinator.h"
#include "desktop/shell/DeskStartup.h"

#include <QFile>
#include <QWidget>

#include <algorithm>

namespace pelorin {

namespace {

const QString cardPrefix = QStringLiteral("today.card.");
// How long after a change of place the turns that paint the window are noted.
constexpr qint64 placePaintsNoted = 3000;

QByteArray stamped(const QByteArray& what)
{
    return what + ' ' + QByteArray::number(DeskFirstPaint::monotonicNanoseconds());
}

} // namespace

DeskStartReport* DeskStartReport::fromEnvironment(const QProcessEnvironment& environment, QWidget* window,
                                                  DeskStartup& startup, QObject* parent)
{
#ifdef PELORIN_TEST_SETTINGS
    const QString file = environment.value(QString::fromLatin1(variable));
    if (file.isEmpty() || !window)
        return nullptr;
    QStringList controls = environment.value(QString::fromLatin1(controlsVariable)).split(u',', Qt::SkipEmptyParts);
    return new DeskStartReport(file, std::move(controls), window, startup, parent);
#else
    (void)environment;
    (void)window;
    (void)startup;
    (void)parent;
    return nullptr;
#endif
}

DeskStartReport::DeskStartReport(QString file, QStringList controls, QWidget* window, DeskStartup& startup,
                                 QObject* parent)
    : QObject(parent), file_(std::move(file)), window_(window), startup_(startup), controls_(std::move(controls))
{
    watchesTurns_ = DeskLoopTurns::watch();
    new DeskFirstPaint(window, [this](qint64 at) {
        // Writing the turns first empties the tally, so turns before the first paint do not mix
        // with later ones.
        writeTurns(at);
        write("painted " + QByteArray::number(at) + '\n');
    });
    // Installed on the application rather than the window, so that paints and hides in separate
    // sheets are seen too.
    qApp->installEventFilter(this);
    if (watchesTurns_) {
        connect(&turns_, &QTimer::timeout, this, [this] { writeTurns(DeskFirstPaint::monotonicNanoseconds()); });
        turns_.start(1000);
    }
    connect(&startup_, &DeskStartup::changed, this, &DeskStartReport::follow);
    // The coordinator may already exist, and its signal may have gone out before the connection
    // was made.
    follow();
}

void DeskStartReport::follow()
{
    DeskShellCoordinator* coordinator = startup_.coordinator();
    // The start-up can signal several times with the same coordinator; connecting again would run
    // note() twice for each change.
    if (!coordinator || coordinator == coordinator_)
        return;
    coordinator_ = coordinator;
    connect(coordinator, &DeskShellCoordinator::changed, this, &DeskStartReport::note);
    if (DesktopCoordinator* desk = coordinator->desk())
        connect(&desk->dashboard(), &DashboardStore::changed, this, &DeskStartReport::note);
    note();
}

void DeskStartReport::note()
{
    const auto* coordinator = qobject_cast<DeskShellCoordinator*>(coordinator_.data());
    if (!coordinator)
        return;
    const auto now = RealWallClock().now();
    for (const Host& host : coordinator->pairedHosts()) {
        const bool connected = coordinator->isConnected(host, now);
        // connected_ holds the state last written, so only a flip writes a line: a computer that
        // is in the set and still connected is passed over.
        if (connected == connected_.contains(host.id))
            continue;
        if (connected)
            connected_.insert(host.id);
        else
            connected_.remove(host.id);
        write((connected ? "connected " : "disconnected ") + stamped(host.id.toByteArray(QUuid::WithoutBraces)) +
              '\n');
    }
    // This comes after the loop because todayRead() counts connected_. The step is never taken
    // back, even if a computer disconnects before the paint.
    if (today_ == Today::reading && todayRead())
        today_ = Today::read;
    const QByteArray place = coordinator->section().toUtf8();
    // The clock restarts only when the section really changes; other changes of the coordinator do
    // not prolong the time in which paints are noted.
    if (place != place_) {
        place_ = place;
        placeSince_.start();
    }
}

// Every paired computer connected, and the selected one's dashboard and board read.
bool DeskStartReport::todayRead() const
{
    const auto* coordinator = qobject_cast<DeskShellCoordinator*>(coordinator_.data());
    if (!coordinator || coordinator->pairedHosts().empty() ||
        connected_.size() < qsizetype(coordinator->pairedHosts().size()))
        return false;
    DesktopCoordinator* desk = coordinator->desk();
    // With no desk there is no dashboard to wait for, so the connections alone decide.
    if (!desk)
        return true;
    const DashboardStore& dashboard = desk->dashboard();
    const auto selected = desk->hosts().selectedHost();
    // A snapshot counts only if it belongs to the computer now selected, not to one selected
    // earlier.
    return !dashboard.loading() && dashboard.snapshot() && dashboard.snapshot()->host == selected &&
           !std::holds_alternative<DashboardStore::NotRead>(dashboard.activeWork());
}

bool DeskStartReport::eventFilter(QObject* watched, QEvent* event)
{
    // Hides are handled before the test below, which lets only paints of widgets through.
    if (event->type() == QEvent::Hide && watchesControl(*watched))
        forgetControl(watched->objectName());
    if (event->type() != QEvent::Paint || !watched->isWidgetType())
        return false;
    const auto* widget = static_cast<QWidget*>(watched);
    if (today_ == Today::read && widget->window() == window_) {
        // Set at once, not in the timer, so further paints in the same turn do not queue a second
        // "today".
        today_ = Today::painted;
        // As the first paint: the picture is handed over before the loop turns.
        QTimer::singleShot(0, this, [this] {
            const qint64 at = DeskFirstPaint::monotonicNanoseconds();
            // The "today" line goes last: a reader who finds it already has the turns and rows
            // that belong to it.
            writeTurns(at);
            writeComputerRows(at);
            write("today " + QByteArray::number(at) + '\n');
        });
    }
    if (!placeNoted_ && placeSince_.isValid() && placeSince_.elapsed() < placePaintsNoted &&
        widget->window() == window_) {
        // Once for the turn, after its paints.
        placeNoted_ = true;
        // The place is captured by value, so the line names the place that was painted even if it
        // changes before the timer fires.
        QTimer::singleShot(0, this, [this, place = place_] {
            placeNoted_ = false;
            write("place " + stamped(place) + '\n');
        });
    }
    const QString name = widget->objectName();
    // Names are never removed from the set, so a card that is repainted or shown again is not
    // written twice.
    if (name.startsWith(cardPrefix) && !cardsPainted_.contains(name)) {
        cardsPainted_.insert(name);
        QTimer::singleShot(0, this, [this, card = name.mid(cardPrefix.size()).toUtf8()] {
            write("card " + stamped(card) + '\n');
        });
    }
    if (std::ranges::any_of(controls_, [&](const QString& prefix) { return name.startsWith(prefix); }))
        noteControl(*widget);
    // Returning true would swallow the event and the widget would never paint.
    return false;
}

bool DeskStartReport::watchesControl(const QObject& object) const
{
    return object.isWidgetType() && controlPlaces_.contains(object.objectName());
}

void DeskStartReport::noteControl(const QWidget& widget)
{
    const QWidget* window = widget.window();
    const QRect area(widget.mapTo(window, QPoint()), widget.size());
    const QByteArray place = QByteArray::number(quint64(window->winId())) + ' ' + QByteArray::number(area.x()) + ' ' +
                             QByteArray::number(area.y()) + ' ' + QByteArray::number(area.width()) + ' ' +
                             QByteArray::number(area.height());
    // Asked before operator[] below, which adds a missing entry. The new entry is empty and equals
    // no place, so a control's first paint is always written.
    const bool known = controlPlaces_.contains(widget.objectName());
    QByteArray& written = controlPlaces_[widget.objectName()];
    if (written == place)
        return;
    written = place;
    if (!known) {
        // Gone from the screen, with or without a hide first: a reader never clicks where it was.
        connect(&widget, &QObject::destroyed, this, [this, name = widget.objectName()] { forgetControl(name); });
    }
    write("control " + widget.objectName().toUtf8() + ' ' + QByteArray::number(DeskFirstPaint::monotonicNanoseconds()) +
          ' ' + place + '\n');
}

void DeskStartReport::forgetControl(const QString& name)
{
    // remove() succeeds only while a place is kept, so a hide followed by destruction writes
    // "gone" once. After it, the next paint writes the place anew.
    if (controlPlaces_.remove(name))
        write("control " + name.toUtf8() + ' ' + QByteArray::number(DeskFirstPaint::monotonicNanoseconds()) + " gone\n");
}

// Where each computer's sidebar row is in the window, so a reader can click one.
void DeskStartReport::writeComputerRows(qint64 at)
{
    const auto* coordinator = qobject_cast<DeskShellCoordinator*>(coordinator_.data());
    if (!coordinator || !window_)
        return;
    for (const Host& host : coordinator->pairedHosts()) {
        const auto* row = window_->findChild<QWidget*>(QStringLiteral("desktop.hostRow.") + upperUuidText(host.id));
        // isVisible() is also true for a row scrolled out of sight, so the area written may lie
        // outside what the sidebar shows.
        if (!row || !row->isVisible())
            continue;
        const QRect area(row->mapTo(window_, QPoint()), row->size());
        write("row " + host.id.toByteArray(QUuid::WithoutBraces) + ' ' + QByteArray::number(at) + ' ' +
              QByteArray::number(area.x()) + ' ' + QByteArray::number(area.y()) + ' ' +
              QByteArray::number(area.width()) + ' ' + QByteArray::number(area.height()) + '\n');
    }
}

void DeskStartReport::writeTurns(qint64 at)
{
    if (!watchesTurns_)
        return;
    QByteArray lines;
    for (const DeskLoopTurns::Long& turn : DeskLoopTurns::takeLong())
        lines += "long " + QByteArray::number(qint64(turn.wokeAt)) + ' ' + QByteArray::number(qint64(turn.wall)) + '\n';
    // Long turns and the summary go out in one write, so they stay together and cover the same
    // span.
    write(lines + "turns " + QByteArray::number(at) + ' ' + DeskLoopTurns::take() + '\n');
}

// One append of a whole line, so a reader never meets half of one.
void DeskStartReport::write(const QByteArray& line) const
{
    // Opened anew for each write, in append mode and without a buffer, so lines are in the file at
    // once. If it cannot be opened the line is dropped and the desk runs on.
    QFile file(file_);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        file.write(line);
}

} // namespace pelorin
