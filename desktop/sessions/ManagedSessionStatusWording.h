#pragma once

#include "client/models/Host.h"
#include "client/models/RuntimeSession.h"
#include "client/models/UnifiedSession.h"
#include "desktop/sessions/SessionActivityCopy.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace pelorin {

class MacManagedSessionStore;

// Everything the managed session window's status texts read, gathered once per draw from its
// row, route, window store, core store and the runtime store.
struct ManagedSessionStatusFacts {
    UnifiedSession row;
    Host host;  // the route's computer
    ManagedSessionReading session;
    bool historyLoaded = false;
    bool canSend = false;
    std::optional<QString> requestedModel;
    bool hasUnresolved = false;  // the window store holds an operation whose outcome is open
    bool acting = false;
    bool persistenceFailed = false;  // the runtime store cannot save its state
    QDateTime now;

    static ManagedSessionStatusFacts gather(const UnifiedSession& row, const MacManagedSessionStore& store,
                                           const QDateTime& now);
};

// The four texts of the managed session window; pure, they never fail.
namespace ManagedSessionStatusWording {

enum class ControlSymbol { controlled, watching };

// Status word · "Zorevu" · account · project · model, unknown parts left out.
QString summaryLine(const ManagedSessionStatusFacts& facts);
SessionActivityCopy activityFacts(const ManagedSessionStatusFacts& facts);
// Whether this computer controls the session, and the symbol beside it.
QString controlSummary(const ManagedSessionStatusFacts& facts);
ControlSymbol controlSymbol(const ManagedSessionStatusFacts& facts);
// The symbol's name in the design system's table ("checkmark.seal" or "eye").
QString controlSymbolName(const ManagedSessionStatusFacts& facts);
// The sentence beside Send.
QString composerHint(const ManagedSessionStatusFacts& facts);
// The word for a session state: known states by name, any other text worded from its hyphens.
QString statusWord(bool fresh, const std::optional<QString>& state);

} // namespace ManagedSessionStatusWording

} // namespace pelorin
