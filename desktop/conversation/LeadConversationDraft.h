#pragma once

#include "client/models/LeadTarget.h"

#include <QString>

namespace pelorin {

class RuntimeStore;

// The composer's draft of each conversation, kept by the runtime store under the conversation's
// draft scope, so what the owner typed outlives a rebinding and a restart.
class LeadConversationDraft {
public:
    // The runtime store must outlive this.
    explicit LeadConversationDraft(RuntimeStore& runtime) : runtime_(runtime) {}

    static QString scopeOf(const LeadTarget& target);
    QString of(const LeadTarget& target) const { return in(scopeOf(target)); }
    QString in(const QString& scope) const;
    void set(const QString& text, const QString& scope);
    // The computer has the words: the draft goes, wherever the owner is now, unless edited since.
    void clearIfUnchanged(const QString& scope, const QString& sent);

private:
    RuntimeStore& runtime_;
};

} // namespace pelorin
