#pragma once

#include "client/core/Codec.h"
#include "client/models/HostedRuntimeSession.h"
#include "client/models/JSONValue.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QUuid>

#include <gtest/gtest.h>

namespace pelorin::test {

// A JSON value written out in a test, which must read.
inline JSONValue jsonOf(const char* text)
{
    const auto value = decodeJson<JSONValue>(QByteArray(text));
    EXPECT_TRUE(value) << text;
    return value ? *value : JSONValue();
}

// A computer whose id ends in `n`.
inline Host computer(const char* name, int n)
{
    return Host{QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))),
                QString::fromUtf8(name), QStringLiteral("https://computer-%1.example:8443").arg(n)};
}

inline RuntimeSession runtimeSession(const char* provider, const char* nativeId, const char* metadata = "{}")
{
    RuntimeSession session;
    session.identity = RuntimeIdentity{QStringLiteral("gateway-host"), QString::fromUtf8(provider),
                                       QString::fromUtf8(nativeId), QStringLiteral("g1")};
    session.metadata = jsonOf(metadata);
    session.updatedAt = 1'775'000'000'000;
    session.active = true;
    return session;
}

inline HostedRuntimeSession hosted(const Host& host, RuntimeSession session, bool stale = false)
{
    return HostedRuntimeSession{host, std::move(session), QDateTime::fromMSecsSinceEpoch(1'775'000'000'000, Qt::UTC),
                                stale};
}

// Noon of a fixed day in local time, so a moment an hour later is the same calendar day anywhere.
inline QDateTime localNoon()
{
    return QDateTime(QDate(2026, 3, 10), QTime(12, 0));
}

} // namespace pelorin::test
