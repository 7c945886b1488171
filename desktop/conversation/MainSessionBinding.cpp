/*
 * Finds the main sessions that fit a choice, derives a transcript key from a session, and picks
 * the action that carries a message. resolve chains matches and narrow, then leaves the verdict on
 * the remaining candidates to LeadTargetResolution. key takes its id from conversationID and
 * checks the shape before using it. The functions keep no state between calls.
 */
#include "desktop/conversation/MainSessionBinding.h"

#include "desktop/conversation/MainCatalog.h"
#include "desktop/conversation/MainIdentifiers.h"

#include <QLatin1StringView>

#include <algorithm>

namespace pelorin {

namespace MainSessionBinding {

std::vector<const HostedRuntimeSession*> matches(const std::vector<HostedRuntimeSession>& rows,
                                                 const std::optional<QUuid>& hostID, const MainChoice& choice)
{
    // The pointers lead into rows, so rows must outlive the result and must not be changed while
    // it is in use.
    std::vector<const HostedRuntimeSession*> out;
    for (const HostedRuntimeSession& row : rows)
        if (MainCatalog::isMainSession(*row.session) && row.session->identity.provider == choice.sessionProvider &&
            (!hostID || row.host.id == *hostID))
            out.push_back(&row);
    return out;
}

std::vector<const HostedRuntimeSession*> narrow(const std::vector<const HostedRuntimeSession*>& rows,
                                                const MainChoice& choice)
{
    // A single row is kept even when its account differs from the chosen one.
    if (rows.size() <= 1 || !choice.accountID || *choice.accountID == QLatin1StringView("auto"))
        return rows;
    std::vector<const HostedRuntimeSession*> out;
    for (const HostedRuntimeSession* row : rows)
        if (row->session->value(QStringLiteral("account")) == *choice.accountID)
            out.push_back(row);
    return out;
}

LeadTargetResolution resolve(const std::vector<HostedRuntimeSession>& rows, const std::optional<QUuid>& hostID,
                             const MainChoice& choice)
{
    const auto matched = matches(rows, hostID, choice);
    if (matched.empty())
        return {LeadTargetResolution::Missing{}};
    // The account is a preference, not a condition. With three matches and none on the chosen
    // account, all three stay candidates instead of giving Missing.
    const auto narrowed = narrow(matched, choice);
    return LeadTargetResolution::ofCandidates(narrowed.empty() ? matched : narrowed);
}

} // namespace MainSessionBinding

namespace MainConversationIdentity {

std::optional<QString> conversationID(const RuntimeSession& session)
{
    // For this provider only threadId counts; without it there is no fallback to the native id.
    if (session.identity.provider == QLatin1StringView("velka-main"))
        return session.leadText(QStringLiteral("threadId"));
    if (auto id = session.leadText(QStringLiteral("conversationId")))
        return id;
    if (auto id = session.leadText(QStringLiteral("threadId")))
        return id;
    const QString native = session.identity.nativeId.trimmed();
    if (!native.isEmpty())
        return native;
    return std::nullopt;
}

std::optional<LeadConversationKey> key(const Host& host, const RuntimeSession& session)
{
    if (session.identity.provider == QLatin1StringView("ravlin-lead"))
        return std::nullopt;
    // Trimming comes before the shape check, so " work " is accepted and stored as "work".
    const QString account = session.value(QStringLiteral("account")).value_or(QString()).trimmed();
    if (account.isEmpty() || !isAccountIdentifier(account))
        return std::nullopt;
    const auto conversation = conversationID(session);
    if (!conversation || !isConversationIdentifier(*conversation))
        return std::nullopt;
    return LeadConversationKey{host.id, host.baseURL, account, *conversation};
}

} // namespace MainConversationIdentity

namespace MainTurn {

std::optional<QString> sendAction(const RuntimeSession& session)
{
    const auto actions = session.actions();
    const auto advertises = [&](const char* action) {
        return std::find(actions.begin(), actions.end(), QString::fromLatin1(action)) != actions.end();
    };
    // "turn.send" wins when both actions are advertised.
    if (advertises("turn.send"))
        return QStringLiteral("turn.send");
    // An advertised "lead.send" is ignored for this provider, so the test has to stand before the
    // one for "lead.send".
    if (session.identity.provider == QLatin1StringView("ravlin-lead"))
        return std::nullopt;
    if (advertises("lead.send"))
        return QStringLiteral("lead.send");
    return std::nullopt;
}

} // namespace MainTurn
} // namespace pelorin
