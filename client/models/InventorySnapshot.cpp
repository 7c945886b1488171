/*
 * Picks a fixed English sentence by exact match on the source name, with the reason consulted for
 * Codex processes alone.
 */
#include "client/models/InventorySnapshot.h"

namespace pelorin {

QString InventoryCoverage::warning() const
{
    if (source == u"codex-processes") {
        // An absent reason compares unequal to the text, so it needs no check first and gets the
        // Windows sentence below.
        if (reason == QStringLiteral("identity-incomplete"))
            return QStringLiteral("Some Codex processes could not be identified. This list may be incomplete.");
        return QStringLiteral("Windows could not verify all Codex processes.");
    }
    if (source == u"workers")
        return QStringLiteral("Some worker observations are unavailable.");
    if (source == u"zorevu")
        return QStringLiteral("Some Zorevu observations are unavailable.");
    if (source == u"existing-sessions")
        return QStringLiteral("Some session observations are unavailable.");
    if (source == u"resources")
        return QStringLiteral("Process resource measurements are unavailable.");
    // Unrecognised source names, an empty one included, end here.
    return QStringLiteral("Some inventory observations are unavailable.");
}

} // namespace pelorin
