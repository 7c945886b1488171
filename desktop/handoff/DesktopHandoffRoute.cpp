/*
 * Turns a link or a continued activity into a validated route, or into none. A link is checked as
 * a URL and its query reduced to a map of recognised keys; an activity brings its map with it.
 * Both maps go through fromUserInfo, which checks types and texts and puts the session together,
 * and then through make, which holds the rules that tie the fields to each other. The first failed
 * check ends in none, so a half-filled route never gets out.
 */
#include "desktop/handoff/DesktopHandoffRoute.h"

#include "client/models/CharacterText.h"
#include "client/models/UuidText.h"

#include <QMetaType>
#include <QUrl>

#include <map>

namespace pelorin {

namespace {

// These names are matched with their letter case, in links and in user info alike: "hostid" is an
// unknown key and is skipped.
const QString hostIdKey = QStringLiteral("hostId");
const QString projectSlugKey = QStringLiteral("projectSlug");
const QString decisionIdKey = QStringLiteral("decisionId");
const QString revisionKey = QStringLiteral("revision");
const QString providerKey = QStringLiteral("provider");
const QString nativeIdKey = QStringLiteral("nativeId");
const QString generationKey = QStringLiteral("generation");

// An absent text passes, but one that is present and empty does not.
bool optionalAccepted(const std::optional<QString>& text)
{
    return !text || DesktopHandoffRoute::acceptsText(*text);
}

// The authority as written, between "//" and the first "/", "?" or "#"; none without "//".
std::optional<QString> rawAuthority(const QString& link)
{
    const qsizetype colon = link.indexOf(QLatin1Char(':'));
    if (colon < 0 || !link.mid(colon + 1).startsWith(QLatin1StringView("//")))
        return std::nullopt;
    // Skips the colon and both slashes: with the six-letter scheme "vantra" the colon is at 6, the
    // authority starts at 9, and "open" ends at 13.
    const qsizetype start = colon + 3;
    qsizetype end = start;
    while (end < link.size() && link[end] != QLatin1Char('/') && link[end] != QLatin1Char('?') &&
           link[end] != QLatin1Char('#'))
        ++end;
    return link.mid(start, end - start);
}

} // namespace

// Both forms drop whatever is not in this list, so a new field has to be added here to be read at
// all.
const QStringList& DesktopHandoffRoute::keys()
{
    static const QStringList all{hostIdKey,   projectSlugKey, decisionIdKey, revisionKey,
                                 providerKey, nativeIdKey,    generationKey};
    return all;
}

bool DesktopHandoffRoute::acceptsText(const QString& text)
{
    // Trimming serves this test only; a text with outer spaces is accepted and keeps them.
    if (text.trimmed().isEmpty())
        return false;
    // A character is at least one UTF-16 unit, so only a longer text can hold too many.
    if (text.size() > maximumTextLength && graphemeCount(text) > maximumTextLength)
        return false;
    return !hasControlOrFormat(text);
}

std::optional<DesktopHandoffRoute> DesktopHandoffRoute::fromUserActivity(const QString& type,
                                                                         const std::optional<QVariantMap>& userInfo)
{
    if (type != activityType || !userInfo)
        return std::nullopt;
    return fromUserInfo(*userInfo);
}

std::optional<DesktopHandoffRoute> DesktopHandoffRoute::fromUrl(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    if (url.scheme().toLower() != QLatin1StringView("vantra") || url.host().toLower() != QLatin1StringView("open"))
        return std::nullopt;
    // QUrl forgets an empty user or port, so the authority is checked as written too.
    const auto authority = rawAuthority(link);
    if (!authority || authority->contains(QLatin1Char('@')) || authority->contains(QLatin1Char(':')))
        return std::nullopt;
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.port() != -1)
        return std::nullopt;
    // A lone "/" after the host is already a path, and a bare "#" already a fragment, so either
    // one refuses the link.
    if (!url.path().isEmpty() || url.hasFragment())
        return std::nullopt;

    QVariantMap recorded;
    // Without a query the map stays empty, and fromUserInfo then refuses it for want of a host id.
    if (url.hasQuery()) {
        // The query is split while still encoded, so that a %26 or %3D inside a value is not taken
        // for a separator; "a%26b" arrives whole as "a&b".
        const QString query = url.query(QUrl::FullyEncoded);
        for (const QString& item : query.split(QLatin1Char('&'))) {
            const qsizetype equals = item.indexOf(QLatin1Char('='));
            // The name is decoded before it is compared, so "host%49d" counts as hostId and cannot
            // slip past the duplicate check.
            const QString name = QUrl::fromPercentEncoding(item.left(equals < 0 ? item.size() : equals).toUtf8());
            if (!keys().contains(name))
                continue;
            // Comes after the skip, so an unknown key may repeat or lack its "=". A recognised one
            // may not; "hostId=" passes here, but its empty text fails in acceptsText.
            if (equals < 0 || recorded.contains(name))
                return std::nullopt;
            recorded.insert(name, QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8()));
        }
    }
    return fromUserInfo(recorded);
}

std::optional<DesktopHandoffRoute> DesktopHandoffRoute::fromUserInfo(const QVariantMap& userInfo)
{
    std::map<QString, QString> texts;
    for (const QString& key : keys()) {
        const auto found = userInfo.constFind(key);
        if (found == userInfo.constEnd())
            continue;
        // The exact type is asked for because toString would also turn a number into text: 5 would
        // become "5".
        if (found->metaType() != QMetaType::fromType<QString>())
            return std::nullopt;
        const QString text = found->toString();
        if (!acceptsText(text))
            return std::nullopt;
        texts.emplace(key, text);
    }
    const auto text = [&](const QString& key) -> std::optional<QString> {
        const auto found = texts.find(key);
        return found == texts.end() ? std::nullopt : std::optional<QString>(found->second);
    };

    const auto hostText = text(hostIdKey);
    if (!hostText)
        return std::nullopt;
    const auto hostID = uuidFromText(*hostText);
    if (!hostID)
        return std::nullopt;

    const auto provider = text(providerKey);
    const auto nativeId = text(nativeIdKey);
    const auto generation = text(generationKey);
    // A session needs all three parts. None of them means a route without a session; one or two
    // refuse the whole route instead of dropping the session.
    const int sessionParts = int(provider.has_value()) + int(nativeId.has_value()) + int(generation.has_value());
    std::optional<RuntimeIdentity> session;
    // The host text goes in as it came; make checks it against the host id and replaces it with
    // the canonical spelling.
    if (sessionParts == 3)
        session = RuntimeIdentity{*hostText, *provider, *nativeId, *generation};
    else if (sessionParts != 0)
        return std::nullopt;

    return make(*hostID, text(projectSlugKey), text(decisionIdKey), text(revisionKey), session);
}

std::optional<DesktopHandoffRoute> DesktopHandoffRoute::make(const QUuid& hostID,
                                                             const std::optional<QString>& projectSlug,
                                                             const std::optional<QString>& decisionID,
                                                             const std::optional<QString>& revision,
                                                             const std::optional<RuntimeIdentity>& session)
{
    if (!optionalAccepted(projectSlug) || !optionalAccepted(decisionID) || !optionalAccepted(revision))
        return std::nullopt;
    if (session &&
        (!acceptsText(session->hostId) || !acceptsText(session->provider) || !acceptsText(session->nativeId) ||
         !acceptsText(session->generation)))
        return std::nullopt;
    // The revision does not count as a target: a host with only a revision gives none.
    if (!projectSlug && !decisionID && !session)
        return std::nullopt;
    if (session) {
        // Compared as UUIDs, not as texts, so a different spelling of the same id is no mismatch.
        const auto sessionHost = uuidFromText(session->hostId);
        if (!sessionHost || *sessionHost != hostID)
            return std::nullopt;
    }

    DesktopHandoffRoute route;
    route.hostID_ = hostID;
    route.projectSlug_ = projectSlug;
    route.decisionID_ = decisionID;
    route.revision_ = revision;
    if (session) {
        route.session_ = *session;
        // One spelling for each host lets the defaulted comparison find two routes equal however
        // their host ids were written.
        route.session_->hostId = upperUuidText(hostID);
    }
    return route;
}

} // namespace pelorin
