#pragma once

#include "desktop/accounts/MacAccountSetupPendingOperation.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace pelorin {

// The one-line title of a noted change: what it does, the account when it names one, and when it
// was started ("Reconnect · acct-1 · started Dec 17, 2026, 3:04 PM"). The account identifier is
// shown as noted; the method, computer and operation identifier are not part of it.
QString macAccountSetupDescribe(const MacAccountSetupPendingOperation& operation,
                                const QLocale& locale = QLocale::system(),
                                const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace pelorin
