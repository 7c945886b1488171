/*
 * Judges a typed computer address and answers with nothing when it is usable, or with one of three
 * fixed sentences. `validationMessage` uses `QUrl` for the structure of the address, then takes
 * the host from the typed text for the plain http rules. The checks run from incomplete, through
 * extra parts, to insecure, so the owner sees the first that applies. No state is kept between
 * calls.
 */
#include "client/models/HostEndpoint.h"

#include <QStringList>
#include <QUrl>

namespace pelorin::HostEndpoint {
namespace {

QString incompleteAddress()
{
    return QStringLiteral("Enter a complete computer address, including https:// and its port.");
}

QString addressWithExtras()
{
    return QStringLiteral("Use only the computer address, without credentials, a path, query, or fragment.");
}

QString insecureAddress()
{
    // The suffix comes from the constant that the check uses, so sentence and rule change
    // together.
    return QStringLiteral("Use an https:// address, or a Tailscale address (a 100.x IP address or a name ending in ") +
           tailscaleMachineSuffix.toString() + QStringLiteral(").");
}

QString trimmedOfSlashes(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u'/')
        ++begin;
    while (end > begin && text[end - 1] == u'/')
        --end;
    return text.sliced(begin, end - begin);
}

// Tailscale hands out addresses from the shared 100.64.0.0/10 block.
bool isCGNATTailnetIPv4(const QString& host)
{
    const QStringList pieces = host.split(u'.');
    if (pieces.size() != 4)
        return false;
    int values[4] = {};
    for (int i = 0; i < 4; ++i) {
        const QString& piece = pieces[i];
        if (piece.isEmpty())
            return false;
        int value = 0;
        for (const QChar c : piece) {
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c.unicode() - u'0');
            // Checked after each digit, so a long run of digits stops before `value` can overflow.
            // Leading zeros are read as decimal: "064" is 64.
            if (value > 255)
                return false;
        }
        values[i] = value;
    }
    return values[0] == 100 && values[1] >= 64 && values[1] <= 127;
}

// The host as typed. The URL parser rewrites numeric hosts ("100.64.1" as 100.64.0.1, "100.064.0.1"
// read as octal), which would let it pass hosts the rules refuse and refuse ones they pass.
QString typedHost(const QString& address)
{
    const qsizetype start = address.indexOf(QLatin1String("://"));
    if (start < 0)
        return {};
    QStringView authority = QStringView(address).sliced(start + 3);
    for (qsizetype i = 0; i < authority.size(); ++i) {
        if (authority[i] == u'/' || authority[i] == u'?' || authority[i] == u'#') {
            authority.truncate(i);
            break;
        }
    }
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
        authority = authority.sliced(at + 1);
    // Brackets are handled before the search for a port, because an IPv6 address has colons of its
    // own: "[::1]:8443" gives "[::1]".
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        return close < 0 ? QString() : authority.first(close + 1).toString();
    }
    const qsizetype colon = authority.indexOf(u':');
    return (colon < 0 ? authority : authority.first(colon)).toString();
}

} // namespace

std::optional<QString> validationMessage(const QString& address)
{
    const QString trimmed = trimmedOfSlashes(address.trimmed());
    const QUrl url(trimmed, QUrl::StrictMode);
    // "mybox:8443" ends here: the parser takes "mybox" for the scheme and finds no host.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return incompleteAddress();
    // An "@" in the authority carries a user, even an empty one.
    const bool carriesUser = url.authority(QUrl::FullyEncoded).contains(u'@');
    const QString path = url.path();
    if (carriesUser || url.hasQuery() || url.hasFragment() || !(path.isEmpty() || path == u"/"))
        return addressWithExtras();

    const QString scheme = url.scheme().toLower();
    QString host = typedHost(trimmed).toLower();
    if (host.size() >= 2 && host.startsWith(u'[') && host.endsWith(u']'))
        host = host.sliced(1, host.size() - 2);

    // With https any host will do, so the host rules below apply to http alone.
    if (scheme == u"https")
        return std::nullopt;
    if (scheme != u"http")
        return insecureAddress();
    const bool loopback = host == u"localhost" || host == u"127.0.0.1" || host == u"::1";
    // The suffix begins with a dot, so "box.ts.net" matches and "boxts.net" does not.
    const bool tailscaleName = host.endsWith(tailscaleMachineSuffix);
    if (loopback || tailscaleName || isCGNATTailnetIPv4(host))
        return std::nullopt;
    return insecureAddress();
}

} // namespace pelorin::HostEndpoint
