/*
 * Compares the keys, identities and choices that conversations are bound to, and builds the text
 * scopes that drafts and owner requests are kept under. Text fields go through one canonical
 * comparison, and the scopes nest: the host scope is part of the draft scope, which is part of the
 * owner request scope. Nothing here holds state, so the functions can be called in any order.
 */
#include "desktop/conversation/LeadConversationText.h"

#include "client/models/CharacterText.h"
#include "client/models/UuidText.h"
#include "desktop/conversation/MainSessionBinding.h"

namespace pelorin::LeadConversationText {

bool same(const QString& a, const QString& b)
{
    return sameCanonicalText(a, b);
}

bool same(const std::optional<QString>& a, const std::optional<QString>& b)
{
    // Two absent values are the same, but an absent value differs from a present one, even from an
    // empty string.
    return a && b ? same(*a, *b) : !a && !b;
}

bool sameKey(const std::optional<LeadConversationKey>& a, const std::optional<LeadConversationKey>& b)
{
    if (!a || !b)
        return !a && !b;
    return a->hostID == b->hostID && same(a->baseURL, b->baseURL) && same(a->account, b->account) &&
           same(a->threadID, b->threadID);
}

bool sameIdentity(const RuntimeIdentity& a, const RuntimeIdentity& b)
{
    return same(a.hostId, b.hostId) && same(a.provider, b.provider) && same(a.nativeId, b.nativeId) &&
           same(a.generation, b.generation);
}

bool sameChoice(const std::optional<MainChoice>& a, const std::optional<MainChoice>& b)
{
    if (!a || !b)
        return !a && !b;
    return same(a->sessionProvider, b->sessionProvider) && same(a->launcherProvider, b->launcherProvider) &&
           same(a->accountID, b->accountID) && same(a->modelID, b->modelID) && same(a->effortID, b->effortID) &&
           same(a->route, b->route);
}

std::optional<LeadConversationKey> key(const LeadTarget& target)
{
    const RuntimeSession& session = target.session;
    // Sessions of other providers take their key from the session identity instead.
    if (session.identity.provider != QLatin1StringView("ravlin-lead"))
        return MainConversationIdentity::key(target.host, session);
    const auto account = session.leadText(QStringLiteral("account"));
    const auto thread = session.leadText(QStringLiteral("threadId"));
    // No key is made from half the data, since leads that share an account or a thread could then
    // be confused.
    if (!account || !thread)
        return std::nullopt;
    return LeadConversationKey{target.host.id, target.host.baseURL, *account, *thread};
}

QString hostScope(const Host& host)
{
    return upperUuidText(host.id) + u'|' + host.baseURL;
}

QString draftScope(const Host& host, const QString& nativeId)
{
    return QStringLiteral("lead|") + hostScope(host) + u'|' + nativeId;
}

QString ownerRequestScope(const QString& draftScope)
{
    return draftScope + QStringLiteral("|main-owner-request");
}

} // namespace pelorin::LeadConversationText
