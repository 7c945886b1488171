#pragma once

#include <QProcess>

namespace pelorin::test {

// A child asked to end has its grace to end; one that does not is killed, so nothing a test
// started outlives it.
inline void endChild(QProcess& child, int grace = 5000)
{
    if (child.state() == QProcess::NotRunning)
        return;
    child.terminate();
    if (!child.waitForFinished(grace)) {
        child.kill();
        child.waitForFinished(5000);
    }
}

} // namespace pelorin::test
