/*
 * Reads and writes drafts straight through the runtime store, keyed by scope, and keeps no copy of
 * its own.
 */
#include "desktop/conversation/LeadConversationDraft.h"

#include "client/store/RuntimeStore.h"
#include "desktop/conversation/LeadConversationText.h"

namespace pelorin {

QString LeadConversationDraft::scopeOf(const LeadTarget& target)
{
    return LeadConversationText::draftScope(target.host, target.session.identity.nativeId);
}

QString LeadConversationDraft::in(const QString& scope) const
{
    return runtime_.draft(scope);
}

void LeadConversationDraft::set(const QString& text, const QString& scope)
{
    runtime_.setDraft(text, scope);
}

void LeadConversationDraft::clearIfUnchanged(const QString& scope, const QString& sent)
{
    // Text edited since the send no longer equals what was sent, so it stays.
    if (runtime_.draft(scope) == sent)
        runtime_.setDraft(QString(), scope);
}

} // namespace pelorin
