#pragma once

#include "client/core/async/VirtualClock.h"
#include "client/store/DashboardStore.h"
#include "tests/client/store/ScriptedDashboard.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>

#include <chrono>

namespace pelorin::test {

// The computer the dashboard store tests read.
inline const Host studio{QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555")),
                         QStringLiteral("Studio"), QStringLiteral("https://studio.example:7443")};

// `count` user-perceived characters, each an e and a combining acute accent (two UTF-16 units).
inline QString accented(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("e\u0301");
    return text;
}

// A dashboard store on a virtual clock.
class DashboardStoreFixture : public ::testing::Test {
protected:
    QDateTime wallNow() const
    {
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch());
        return QDateTime::fromMSecsSinceEpoch(since.count(), Qt::UTC);
    }

    VirtualClock clock;
    DashboardStore store{clock.wall(), clock.continuous()};
};

} // namespace pelorin::test
