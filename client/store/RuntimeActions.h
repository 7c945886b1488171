#pragma once

#include <QString>

namespace pelorin::runtimeActions {

// The runtime operation actions the store itself sends, reads back or keeps apart.
inline const QString historyRead = QStringLiteral("history.read");
inline const QString turnSend = QStringLiteral("turn.send");
inline const QString leadSend = QStringLiteral("lead.send");
inline const QString attentionAnswer = QStringLiteral("attention.answer");
inline const QString stopAction = QStringLiteral("stop");

}  // namespace pelorin::runtimeActions
