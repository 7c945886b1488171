#pragma once

#include "client/models/LeadTarget.h"
#include "client/models/RuntimeSession.h"
#include "desktop/conversation/MainOffer.h"

#include <QString>

#include <optional>

namespace pelorin {

// The texts of the conversation header and its empty state. The store fills the composer, empty
// state and activity texts itself and takes the rest from the functions below.
struct MainConversationPresentation {
    QString title;
    QString identityLine;
    QString composerLabel;
    QString sendHelp;
    QString assistantName;
    QString emptyTitle;
    QString emptyMessage;
    std::optional<QString> modelLine;
    std::optional<QString> activityLine;
    std::optional<QString> approvalLine;

    bool operator==(const MainConversationPresentation&) const = default;

    // The texts that follow the bound session, the start offer or the owner's choice.
    static QString titleOf(const LeadTarget* target, const MainOffer* offer);
    static QString assistantNameOf(const LeadTarget* target);
    static QString identityLineOf(const LeadTarget* target, const MainOffer* offer);
    static std::optional<QString> modelLineOf(const LeadTarget* target, const MainChoice* choice);
    static QString effortText(const std::optional<QString>& requested, const std::optional<QString>& actual);
    // Pending approvals the session reports, at most 99.
    static int approvalCount(const RuntimeSession* session);
};

} // namespace pelorin
