/*
 * Splits a URL from left to right into scheme, authority, path, query and fragment, each step
 * checking its own piece and leaving the remainder to the next. Two checks run over the whole text
 * first, for printable ASCII and for well-formed percent escapes, and the later checks lean on the
 * second because only() lets "%" through. The first piece that fails makes parse() return nothing,
 * so a partly filled result never gets out. Nothing is decoded or normalised, so text() spells a
 * parsed URL back character for character.
 */
#include "client/networking/RawUrl.h"

namespace pelorin {

namespace {

bool isAlpha(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isHex(QChar c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isUnreserved(QChar c)
{
    return isAlpha(c) || isDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

bool isSubDelim(QChar c)
{
    return QStringView(u"!$&'()*+,;=").contains(c);
}

// Whether every character is one the component allows; "%" is checked once for the whole text.
template <class Allowed>
bool only(QStringView text, Allowed allowed)
{
    for (const QChar c : text) {
        // Skipping "%" relies on wellFormedEscapes() having passed the text already. A component
        // that allows no escapes has to refuse "%" itself, as the scheme, the IP literal and the
        // port do.
        if (c != u'%' && !allowed(c))
            return false;
    }
    return true;
}

bool isPathChar(QChar c)
{
    return isUnreserved(c) || isSubDelim(c) || c == u':' || c == u'@' || c == u'/';
}

bool isQueryChar(QChar c)
{
    return isPathChar(c) || c == u'?';
}

bool wellFormedEscapes(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'%')
            continue;
        // Both digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 refuses it, while
        // "%41" goes on to the digit check.
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
            return false;
        i += 2;
    }
    return true;
}

bool validScheme(QStringView text)
{
    if (text.isEmpty() || !isAlpha(text.front()))
        return false;
    return only(text, [](QChar c) { return isAlpha(c) || isDigit(c) || c == u'+' || c == u'-' || c == u'.'; }) &&
           !text.contains(u'%');
}

bool parseAuthority(QStringView authority, RawUrl& url)
{
    QStringView hostPort = authority;
    // The last "@" ends the user information. In "a@b@host" that leaves "a@b", which the check
    // below refuses because "@" is not allowed there unescaped.
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
        const QStringView info = authority.first(at);
        if (!only(info, [](QChar c) { return isUnreserved(c) || isSubDelim(c) || c == u':'; }))
            return false;
        // Only the first colon separates, so "u:p:q" gives user "u" and password "p:q".
        if (const qsizetype colon = info.indexOf(u':'); colon >= 0) {
            url.user = info.first(colon).toString();
            url.password = info.sliced(colon + 1).toString();
        } else {
            url.user = info.toString();
        }
        hostPort = authority.sliced(at + 1);
    }

    QStringView portText;
    bool hasPort = false;
    if (hostPort.startsWith(u'[')) {
        const qsizetype close = hostPort.indexOf(u']');
        if (close < 0)
            return false;
        // For "[::1]:80" the bracket closes at index 4, so the literal is the 3 characters "::1",
        // while the host keeps its brackets.
        const QStringView literal = hostPort.sliced(1, close - 1);
        if (literal.isEmpty() || !literal.contains(u':') ||
            !only(literal, [](QChar c) { return isHex(c) || c == u':' || c == u'.'; }) || literal.contains(u'%'))
            return false;
        url.host = hostPort.first(close + 1).toString();
        const QStringView after = hostPort.sliced(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':'))
                return false;
            hasPort = true;
            portText = after.sliced(1);
        }
    } else {
        // The first colon starts the port, so "h:80:1" leaves "80:1" as port text and fails the
        // digit check below.
        const qsizetype colon = hostPort.indexOf(u':');
        const QStringView name = colon >= 0 ? hostPort.first(colon) : hostPort;
        if (!only(name, [](QChar c) { return isUnreserved(c) || isSubDelim(c); }))
            return false;
        url.host = name.toString();
        if (colon >= 0) {
            hasPort = true;
            portText = hostPort.sliced(colon + 1);
        }
    }
    if (hasPort) {
        if (portText.isEmpty() || !only(portText, isDigit) || portText.contains(u'%'))
            return false;
        url.port = portText.toString();
    }
    return true;
}

} // namespace

std::optional<RawUrl> RawUrl::parse(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return std::nullopt;
    }
    if (!wellFormedEscapes(text))
        return std::nullopt;

    RawUrl url;
    QStringView rest = text;
    const qsizetype delimiter = text.indexOf(u':');
    const qsizetype firstOther = [&] {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == u'/' || text[i] == u'?' || text[i] == u'#')
                return i;
        }
        return text.size();
    }();
    // A colon ends a scheme only when it comes before any "/", "?" or "#". "a/b:c" is therefore
    // all path, while "localhost:80" reads as scheme "localhost" with path "80".
    if (delimiter >= 0 && delimiter < firstOther) {
        const QStringView scheme = text.first(delimiter);
        if (!validScheme(scheme))
            return std::nullopt;
        url.scheme = scheme.toString();
        rest = text.sliced(delimiter + 1);
    }

    if (rest.startsWith(u"//")) {
        rest = rest.sliced(2);
        qsizetype end = 0;
        while (end < rest.size() && rest[end] != u'/' && rest[end] != u'?' && rest[end] != u'#')
            ++end;
        if (!parseAuthority(rest.first(end), url))
            return std::nullopt;
        rest = rest.sliced(end);
    }

    qsizetype pathEnd = 0;
    while (pathEnd < rest.size() && rest[pathEnd] != u'?' && rest[pathEnd] != u'#')
        ++pathEnd;
    const QStringView path = rest.first(pathEnd);
    if (!only(path, isPathChar))
        return std::nullopt;
    url.path = path.toString();
    rest = rest.sliced(pathEnd);

    if (rest.startsWith(u'?')) {
        const qsizetype hash = rest.indexOf(u'#');
        // For "?a#b" the hash is at index 2, so the query is the one character "a" and the rest is
        // "#b". Without a hash the rest becomes empty and the fragment step is skipped.
        const QStringView query = hash >= 0 ? rest.sliced(1, hash - 1) : rest.sliced(1);
        if (!only(query, isQueryChar))
            return std::nullopt;
        url.query = query.toString();
        rest = hash >= 0 ? rest.sliced(hash) : QStringView();
    }
    if (rest.startsWith(u'#')) {
        const QStringView fragment = rest.sliced(1);
        // "#" is not a query character, so a second one in the fragment refuses the whole URL.
        if (!only(fragment, isQueryChar))
            return std::nullopt;
        url.fragment = fragment.toString();
    }
    return url;
}

std::optional<int> RawUrl::portNumber() const
{
    if (!port)
        return std::nullopt;
    int value = 0;
    for (const QChar c : *port) {
        value = value * 10 + (c.unicode() - u'0');
        // Stopping here keeps a long run of digits from overflowing: value is at most 65535 before
        // each step, so it never exceeds 655359.
        if (value > 65535)
            return 65536;
    }
    return value;
}

QString RawUrl::text() const
{
    QString out;
    if (scheme)
        out += *scheme + u':';
    // User, password and port are written only along with a host; parse() sets the host whenever
    // there is an authority.
    if (host) {
        out += u"//";
        if (user) {
            out += *user;
            if (password)
                out += u':' + *password;
            out += u'@';
        }
        out += *host;
        if (port)
            out += u':' + *port;
    }
    out += path;
    if (query)
        out += u'?' + *query;
    if (fragment)
        out += u'#' + *fragment;
    return out;
}

} // namespace pelorin
