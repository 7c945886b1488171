#pragma once

#include "client/models/HostedRuntimeSession.h"
#include "client/models/LeadTarget.h"
#include "client/models/LeadTranscript.h"
#include "desktop/conversation/MainOffer.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace pelorin {

// The main session a chosen main assistant binds the conversation to.
namespace MainSessionBinding {

// Resolved to one session, ambiguous between the computers reporting several, or missing.
LeadTargetResolution resolve(const std::vector<HostedRuntimeSession>& rows, const std::optional<QUuid>& hostID,
                             const MainChoice& choice);
// Main sessions of the chosen provider, on the chosen computer when there is one.
std::vector<const HostedRuntimeSession*> matches(const std::vector<HostedRuntimeSession>& rows,
                                                 const std::optional<QUuid>& hostID, const MainChoice& choice);
// With several rows and a chosen account other than "auto", only that account's sessions.
std::vector<const HostedRuntimeSession*> narrow(const std::vector<const HostedRuntimeSession*>& rows,
                                                const MainChoice& choice);

} // namespace MainSessionBinding

// Under which key a main session's transcript is kept.
namespace MainConversationIdentity {

// None for the gateway's own lead, or without a usable account and conversation id.
std::optional<LeadConversationKey> key(const Host& host, const RuntimeSession& session);
std::optional<QString> conversationID(const RuntimeSession& session);

} // namespace MainConversationIdentity

// Which runtime action carries a message into a main session.
namespace MainTurn {

std::optional<QString> sendAction(const RuntimeSession& session);

} // namespace MainTurn
} // namespace pelorin
