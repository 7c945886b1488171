#pragma once

#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QUuid>

class QWidget;

namespace pelorin {

class DeskStartup;

// Test tooling, read by test builds only, for the start-up benchmark: when the environment names a
// file in PELORIN_TEST_START_REPORT, the desk appends to it "painted <ns>" once its window is first
// painted, and "connected <computer id> <ns>" the first time each paired computer reads as
// connected (its first full read done), times on CLOCK_MONOTONIC in nanoseconds. Nothing is
// written without the variable.
class DeskStartReport : public QObject {
    Q_OBJECT
public:
    static constexpr const char* variable = "PELORIN_TEST_START_REPORT";

    // None in a build without it or without the variable. Made before the window is shown.
    static DeskStartReport* fromEnvironment(const QProcessEnvironment& environment, QWidget* window,
                                            DeskStartup& startup, QObject* parent);

private:
    DeskStartReport(QString file, QWidget* window, DeskStartup& startup, QObject* parent);
    void follow();
    void note();
    void write(const QByteArray& line) const;

    QString file_;
    DeskStartup& startup_;
    QPointer<QObject> coordinator_;
    QSet<QUuid> connected_;
};

} // namespace pelorin
