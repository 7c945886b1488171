#pragma once

#include "client/models/Host.h"
#include "client/models/LeadTarget.h"
#include "client/models/LeadTranscript.h"
#include "client/models/RuntimeIdentity.h"
#include "desktop/conversation/MainOffer.h"

#include <QString>

#include <optional>

namespace pelorin {

// How the conversation store names and compares what it binds to. Texts compare by canonical
// equivalence, so the same words typed or stored in another normal form are the same.
namespace LeadConversationText {

bool same(const QString& a, const QString& b);
bool same(const std::optional<QString>& a, const std::optional<QString>& b);
bool sameKey(const std::optional<LeadConversationKey>& a, const std::optional<LeadConversationKey>& b);
bool sameIdentity(const RuntimeIdentity& a, const RuntimeIdentity& b);
bool sameChoice(const std::optional<MainChoice>& a, const std::optional<MainChoice>& b);

// The conversation the target's session keeps: a lead's by its account and thread, a main
// session's by its identity; none for a lead without both.
std::optional<LeadConversationKey> key(const LeadTarget& target);

// The computer as scopes name it: its id in upper-case UUID text, "|", its base URL as saved.
QString hostScope(const Host& host);
// "lead|<host scope>|<native id>": where one conversation's draft is kept. Nothing is escaped.
QString draftScope(const Host& host, const QString& nativeId);
// The draft scope and "|main-owner-request": the owner outbox document of that conversation.
QString ownerRequestScope(const QString& draftScope);

} // namespace LeadConversationText

} // namespace pelorin
