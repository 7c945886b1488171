#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>

class QWidget;

namespace pelorin {

class DeskStartup;

// Test tooling, read by test builds only, for the start-up and scale benchmarks: when the
// environment names a file in PELORIN_TEST_START_REPORT, the desk appends to it, with times on
// CLOCK_MONOTONIC in nanoseconds:
//   "painted <ns>" once its window is first painted;
//   "connected <computer id> <ns>" each time a paired computer comes to read as connected (the
//     first: its first full read done), and "disconnected <computer id> <ns>" each time it stops;
//   "today <ns>" at the first paint of the window once every paired computer reads as connected
//     and Today holds the selected computer's first reading and work board;
//   "row <computer id> <ns> <x> <y> <width> <height>" just before "today", for each computer's row
//     the sidebar shows, in the window's coordinates;
//   "card <card id> <ns>" at the first paint of each card of Today's "Needs you" list;
//   "place <place> <ns>" after each turn that painted the window in the 3 s after the place became
//     <place>, so a reader can tell when a switch last changed the screen;
//   "turns <ns> <turns of the loop since the last such line>" (DeskLoopTurns::take) once a second,
//     and at "painted" and "today" with their times, so a reader can tell the turns before each
//     from those after; before it, "long <ns> <wall ns>" for each of those turns that took
//     DeskLoopTurns::longNanoseconds or more, stamped with its start;
//   "control <object name> <ns> <window> <x> <y> <width> <height>" after a paint of a widget whose
//     object name starts with one of the comma-separated prefixes of PELORIN_TEST_REPORT_CONTROLS,
//     whenever its place differs from the last one written: the X window it is in and its place in
//     that window's coordinates, so a reader can click it (in the main window or a sheet); and
//     "control <object name> <ns> gone" once it is hidden or destroyed.
// Nothing is written without the variable.
class DeskStartReport : public QObject {
    Q_OBJECT
public:
    static constexpr const char* variable = "PELORIN_TEST_START_REPORT";
    static constexpr const char* controlsVariable = "PELORIN_TEST_REPORT_CONTROLS";

    // None in a build without it or without the variable. Made before the window is shown.
    static DeskStartReport* fromEnvironment(const QProcessEnvironment& environment, QWidget* window,
                                            DeskStartup& startup, QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DeskStartReport(QString file, QStringList controls, QWidget* window, DeskStartup& startup, QObject* parent);
    void follow();
    void note();
    bool todayRead() const;
    void writeTurns(qint64 at);
    void writeComputerRows(qint64 at);
    void noteControl(const QWidget& widget);
    bool watchesControl(const QObject& object) const;
    void forgetControl(const QString& name);
    void write(const QByteArray& line) const;

    QString file_;
    QPointer<QWidget> window_;
    DeskStartup& startup_;
    QPointer<QObject> coordinator_;
    QSet<QUuid> connected_;
    QSet<QString> cardsPainted_;
    QStringList controls_;
    QHash<QString, QByteArray> controlPlaces_;  // the last place written of each control
    QByteArray place_;
    QElapsedTimer placeSince_;
    bool placeNoted_ = false;
    enum class Today { reading, read, painted } today_ = Today::reading;
    bool watchesTurns_ = false;
    QTimer turns_;
};

} // namespace pelorin
