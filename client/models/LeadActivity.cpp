/*
 * Decides whether a lead activity event is complete enough to use and whether a page belongs to a
 * given thread and account.
 */
#include "client/models/LeadActivity.h"

#include "client/models/OwnerRequest.h"

namespace pelorin {

namespace {

// Limits count UTF-8 bytes, not UTF-16 units: "é" counts as 2.
qsizetype activityTextBytes(const QString& text)
{
    return text.toUtf8().size();
}

} // namespace

bool LeadActivityEvent::isTool() const
{
    return kind == u"tool";
}

bool LeadActivityEvent::usable() const
{
    if (activityTextBytes(id) > idByteLimit)
        return false;
    // A message needs only its text; tool and phase are not looked at.
    if (kind == u"message")
        return message.has_value();
    if (!isTool() || !tool || !phase)
        return false;
    const qsizetype toolBytes = activityTextBytes(*tool);
    return toolBytes >= 1 && toolBytes <= toolByteLimit && (*phase == u"started" || *phase == u"completed");
}

bool LeadActivityPage::belongsTo(const QString& thread, const QString& owningAccount) const
{
    return source == localSource && !cursor.isEmpty() && sameOwnerText(threadId, thread)
           && sameOwnerText(account, owningAccount);
}

} // namespace pelorin
