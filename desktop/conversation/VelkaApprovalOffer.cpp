/*
 * Filters a history window down to the prompts that can be answered now. Each prompt must pass
 * every test on its own fields and then be matched against the session's pending list, which is
 * searched afresh for each prompt that gets that far. The decision checks are separate and use
 * exact, case-sensitive words.
 */
#include "desktop/conversation/VelkaApprovalOffer.h"

#include "desktop/conversation/LeadConversationText.h"

#include <map>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

bool textEquals(const JSONValue::Object& entry, const QString& key, const QString& expected)
{
    const auto found = entry.find(key);
    const QString* text = found == entry.end() ? nullptr : found->second.string();
    return text && LeadConversationText::same(*text, expected);
}

// The runtime record confirms a prompt with exactly one entry naming it, to the millisecond.
bool confirmedOnce(const VelkaHistoryPage::Approval& prompt, const JSONValue::Array& pending)
{
    int matches = 0;
    for (const JSONValue& element : pending) {
        const JSONValue::Object* entry = element.object();
        // An entry that is not an object is skipped and does not spoil the match of the others.
        if (!entry)
            continue;
        const auto expires = entry->find(u"expiresAt"_s);
        const double* expiresAt = expires == entry->end() ? nullptr : expires->second.number();
        if (textEquals(*entry, u"promptId"_s, prompt.promptId) && textEquals(*entry, u"threadId"_s, prompt.threadId) &&
            textEquals(*entry, u"turnId"_s, prompt.turnId) && textEquals(*entry, u"method"_s, prompt.method) &&
            expiresAt && *expiresAt == prompt.expiresAt)
            ++matches;
    }
    // Two matching entries are as ambiguous as none, so both cases fail.
    return matches == 1;
}

} // namespace

namespace VelkaApprovalOffer {

bool allows(const QString& decision)
{
    return decision == u"accept" || decision == u"acceptForSession";
}

bool sendable(const QString& decision)
{
    return allows(decision) || decision == u"decline" || decision == u"cancel";
}

std::vector<VelkaHistoryPage::Approval> offered(const std::vector<VelkaHistoryPage::Approval>& window,
                                                const RuntimeSession& session, const QString& thread,
                                                const QString& generation, double nowMs)
{
    std::vector<VelkaHistoryPage::Approval> out;
    // A missing or non-array member is read as an empty list, which confirms nothing, so no prompt
    // is offered.
    const JSONValue* pendingValue = session.metadata.member(u"pendingApprovals"_s);
    const JSONValue::Array none;
    const JSONValue::Array& pending = pendingValue && pendingValue->array() ? *pendingValue->array() : none;

    // Identifiers are counted over the whole window before any filtering. An expired prompt
    // therefore still rules out a current one with the same identifier, and neither is offered.
    std::map<QString, int> seen;
    for (const VelkaHistoryPage::Approval& prompt : window)
        ++seen[prompt.promptId];

    for (const VelkaHistoryPage::Approval& prompt : window) {
        if (seen[prompt.promptId] > 1)
            continue;
        if (!LeadConversationText::same(prompt.threadId, thread) ||
            !LeadConversationText::same(prompt.generation, generation))
            continue;
        // A session without a current turn offers nothing.
        if (!session.turnId || !LeadConversationText::same(prompt.turnId, *session.turnId))
            continue;
        // A prompt expiring exactly now is already too late. The negated comparison also drops an
        // expiry that is NaN.
        if (!(prompt.expiresAt > nowMs) || !prompt.hasDisplayablePreview())
            continue;
        if (!confirmedOnce(prompt, pending))
            continue;
        out.push_back(prompt);
    }
    return out;
}

} // namespace VelkaApprovalOffer
} // namespace pelorin
