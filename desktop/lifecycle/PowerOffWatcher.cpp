/*
 * Subscribes to the login manager's D-Bus signal at construction and passes it on as poweringOff()
 * when its argument is true; isWatching() reports whether that subscription succeeded.
 */
#include "desktop/lifecycle/PowerOffWatcher.h"

namespace pelorin {

PowerOffWatcher::PowerOffWatcher(QDBusConnection bus, QObject* parent) : QObject(parent)
{
    watching_ = bus.isConnected() &&
                bus.connect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface),
                            QStringLiteral("PrepareForShutdown"), this, SLOT(prepareForShutdown(bool)));
}

void PowerOffWatcher::prepareForShutdown(bool starting)
{
    // False is sent when a shutdown was cancelled.
    if (starting)
        emit poweringOff();
}

} // namespace pelorin
