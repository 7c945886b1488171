#include "desktop/testing/DeskStartReport.h"

#include "client/core/async/RealClock.h"
#include "desktop/testing/DeskFirstPaint.h"
#include "desktop/shell/DeskShellCoordinator.h"
#include "desktop/shell/DeskStartup.h"

#include <QFile>

namespace pelorin {

DeskStartReport* DeskStartReport::fromEnvironment(const QProcessEnvironment& environment, QWidget* window,
                                                  DeskStartup& startup, QObject* parent)
{
#ifdef PELORIN_TEST_SETTINGS
    const QString file = environment.value(QString::fromLatin1(variable));
    if (file.isEmpty() || !window)
        return nullptr;
    return new DeskStartReport(file, window, startup, parent);
#else
    (void)environment;
    (void)window;
    (void)startup;
    (void)parent;
    return nullptr;
#endif
}

DeskStartReport::DeskStartReport(QString file, QWidget* window, DeskStartup& startup, QObject* parent)
    : QObject(parent), file_(std::move(file)), startup_(startup)
{
    new DeskFirstPaint(window, [this](qint64 at) { write("painted " + QByteArray::number(at) + '\n'); });
    connect(&startup_, &DeskStartup::changed, this, &DeskStartReport::follow);
    follow();
}

void DeskStartReport::follow()
{
    DeskShellCoordinator* coordinator = startup_.coordinator();
    if (!coordinator || coordinator == coordinator_)
        return;
    coordinator_ = coordinator;
    connect(coordinator, &DeskShellCoordinator::changed, this, &DeskStartReport::note);
    note();
}

void DeskStartReport::note()
{
    const auto* coordinator = qobject_cast<DeskShellCoordinator*>(coordinator_.data());
    if (!coordinator)
        return;
    const auto now = RealWallClock().now();
    for (const Host& host : coordinator->pairedHosts()) {
        if (connected_.contains(host.id) || !coordinator->isConnected(host, now))
            continue;
        connected_.insert(host.id);
        write("connected " + host.id.toByteArray(QUuid::WithoutBraces) + ' ' +
              QByteArray::number(DeskFirstPaint::monotonicNanoseconds()) + '\n');
    }
}

// One append of a whole line, so a reader never meets half of one.
void DeskStartReport::write(const QByteArray& line) const
{
    QFile file(file_);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        file.write(line);
}

} // namespace pelorin
