/*
 * Maps the store's noted changes to drawable entries in one pass, keeping their order, and
 * supplies the card's fixed wording.
 */
#include "desktop/accounts/views/MacAccountSetupOutstandingCardState.h"

#include "desktop/accounts/MacAccountSetupDescribe.h"
#include "desktop/accounts/MacAccountSetupStore.h"

namespace pelorin {

using namespace Qt::StringLiterals;

MacAccountSetupOutstandingCardState MacAccountSetupOutstandingCardState::make(
    const std::vector<MacAccountSetupOutstanding>& items, bool working, const QLocale& locale, const QTimeZone& zone)
{
    MacAccountSetupOutstandingCardState state;
    // The check for an empty list is needed because front() on an empty vector is undefined.
    const QString first = items.empty() ? QString() : items.front().operation.operationId;
    for (const MacAccountSetupOutstanding& item : items) {
        // The divider goes by operation id, not by position: ids a, b, c give no line, line, line.
        // One working flag for the whole store disables "Check again" on all entries at once,
        // while discarding has no such flag.
        state.entries.push_back({item.operation, macAccountSetupDescribe(item.operation, locale, zone),
                                 item.explanation, item.operation.operationId != first, !working});
    }
    return state;
}

QString MacAccountSetupOutstandingCardState::title()
{
    return u"Changes this app is still carrying"_s;
}

QString MacAccountSetupOutstandingCardState::explanation()
{
    return u"This app noted these down before sending them. Nothing is assumed about whether they were made."_s;
}

QString MacAccountSetupOutstandingCardState::checkTitle()
{
    return u"Check again"_s;
}

QString MacAccountSetupOutstandingCardState::discardTitle()
{
    return u"Discard this pending change"_s;
}

QString MacAccountSetupOutstandingCardState::discardHint()
{
    return u"Stops this app asking about that change. Nothing on the computer changes."_s;
}

} // namespace pelorin
