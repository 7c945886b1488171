#pragma once

#include "client/models/RuntimeSession.h"
#include "client/models/VelkaHistoryPage.h"

#include <QString>

#include <vector>

namespace pelorin {

// Which of the Velka main agent's waiting prompts the owner may answer from the conversation:
// those the thread's history and the computer's runtime record both still report.
namespace VelkaApprovalOffer {

// "accept" and "acceptForSession" allow; "decline" and "cancel" do not. Nothing else is sent.
bool sendable(const QString& decision);
bool allows(const QString& decision);

// The window's prompts, in window order, that belong to this thread, provider generation and the
// session's current turn, are unexpired and displayable, carry an id no other prompt of the window
// carries, and are confirmed by exactly one entry of the session's "pendingApprovals".
std::vector<VelkaHistoryPage::Approval> offered(const std::vector<VelkaHistoryPage::Approval>& window,
                                                const RuntimeSession& session, const QString& thread,
                                                const QString& generation, double nowMs);

} // namespace VelkaApprovalOffer
} // namespace pelorin
