#include "desktop/portfolio/DeskPortfolioRows.h"

#include "client/models/ElapsedTimeFormatter.h"
#include "client/models/UuidText.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <cmath>

namespace pelorin {

QLatin1StringView rawValue(DeskTaskMotion motion)
{
    return rawString(motion);
}

std::optional<DeskTaskMotion> deskTaskMotion(QStringView raw)
{
    return enumFromRaw<DeskTaskMotion>(raw);
}

QString DeskPortfolioProject::id() const
{
    return rowKey(host.id, projectId);
}

QString DeskPortfolioProject::rowKey(const QUuid& hostID, const QString& projectId)
{
    return upperUuidText(hostID) + QLatin1Char('/') + projectId;
}

namespace DeskPortfolioDuration {

QString spoken(double seconds)
{
    // Callers pass finite ages; anything else is held at the ends rather than overflowing.
    const double rounded = std::round(seconds);
    if (!(rounded >= 60))
        return QStringLiteral("less than a minute");
    if (rounded < 120)
        return QStringLiteral("1 minute");
    if (rounded < 3600)
        return QString::number(qint64(rounded) / 60) + QStringLiteral(" minutes");
    if (rounded < 86400) {
        const qint64 s = qint64(rounded);
        QString text = s <= 7199 ? QStringLiteral("1 hour") : QString::number(s / 3600) + QStringLiteral(" hours");
        const qint64 minutes = (s / 60) % 60;
        if (minutes != 0)
            text += QLatin1Char(' ') + QString::number(minutes) +
                    (minutes == 1 ? QStringLiteral(" minute") : QStringLiteral(" minutes"));
        return text;
    }
    if (rounded < 172800)
        return QStringLiteral("1 day");
    const double days = std::floor(rounded / 86400);
    if (days >= 9.2e18)
        return QString::number(days, 'f', 0) + QStringLiteral(" days");
    return QString::number(qint64(days)) + QStringLiteral(" days");
}

} // namespace DeskPortfolioDuration

namespace DeskPortfolioLink {

namespace {

// The characters an address holds as they are: letters, digits, the unreserved marks and the
// delimiters.
constexpr std::array<bool, 128> addressCharacters = [] {
    std::array<bool, 128> table{};
    for (char c = 'a'; c <= 'z'; ++c)
        table[size_t(c)] = true;
    for (char c = 'A'; c <= 'Z'; ++c)
        table[size_t(c)] = true;
    for (char c = '0'; c <= '9'; ++c)
        table[size_t(c)] = true;
    for (char c : std::string_view("-._~:/?#[]@!$&'()*+,;="))
        table[size_t(c)] = true;
    return table;
}();

bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isHostLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || isDigit(c) || c == u'-';
}

constexpr QStringView httpsPrefix(u"https://");

// Whether the text is a plain address the parser certainly reads as https with a host: a host of
// dot-separated labels of letters, digits and inner hyphens ending in a name, an optional port,
// then plain characters with "%" only before two hexadecimal digits and at most one "#". False
// only means "ask the parser": numeric, encoded and international hosts, user names, brackets.
bool isPlainHttps(QStringView address)
{
    const qsizetype size = address.size();
    qsizetype at = httpsPrefix.size();
    // The host, label by label.
    qsizetype labelStart = at;
    bool labelNumeric = true;
    for (;; ++at) {
        const char16_t c = at < size ? address[at].unicode() : u'/';
        if (isHostLetter(c)) {
            labelNumeric = labelNumeric && isDigit(c);
            continue;
        }
        const qsizetype length = at - labelStart;
        // Hyphens at either end or in third and fourth place (encoded names) are left to the parser.
        if (length == 0 || length > 63 || address[labelStart] == u'-' || address[at - 1] == u'-' ||
            (length >= 4 && address[labelStart + 2] == u'-' && address[labelStart + 3] == u'-'))
            return false;
        if (c != u'.')
            break;
        labelStart = at + 1;
        labelNumeric = true;
    }
    if (labelNumeric || at - httpsPrefix.size() > 253)
        return false;
    if (at < size && address[at] == u':') {
        const qsizetype portStart = ++at;
        quint32 port = 0;
        while (at < size && isDigit(address[at].unicode()) && at - portStart < 5)
            port = port * 10 + (address[at++].unicode() - u'0');
        if (at == portStart || address[portStart] == u'0' || port > 65535)
            return false;
    }
    if (at == size)
        return true;
    const char16_t next = address[at].unicode();
    if (next != u'/' && next != u'?' && next != u'#')
        return false;
    bool fragment = false;
    for (; at < size; ++at) {
        const char16_t c = address[at].unicode();
        if (c == u'%') {
            if (at + 2 >= size || !isHexDigit(address[at + 1].unicode()) || !isHexDigit(address[at + 2].unicode()))
                return false;
        } else if (c == u'#') {
            if (fragment)
                return false;
            fragment = true;
        } else if (c >= 128 || !addressCharacters[c] || c == u'[' || c == u']') {
            return false;
        }
    }
    return true;
}

// Whether the tolerant parser reads the text as the strict one does: plain address characters,
// with "%" only before two hexadecimal digits. It is the faster of the two.
bool readsTolerantly(QStringView address)
{
    for (qsizetype i = 0; i < address.size(); ++i) {
        const char16_t c = address[i].unicode();
        if (c == u'%') {
            if (!(i + 2 < address.size() && isHexDigit(address[i + 1].unicode()) &&
                  isHexDigit(address[i + 2].unicode())))
                return false;
        } else if (c >= 128 || !addressCharacters[c]) {
            return false;
        }
    }
    return true;
}

QUrl parsed(const QString& address, bool strict)
{
    return QUrl(address, strict ? QUrl::StrictMode : QUrl::TolerantMode);
}

} // namespace

std::optional<DeskPortfolioPullRequestLink> checked(const std::optional<QString>& text)
{
    // An address with a host has an authority, so it begins "https://"; the scheme is checked as
    // written, since the parser lower-cases it.
    if (!text || text->size() < httpsPrefix.size() ||
        !std::equal(httpsPrefix.begin(), httpsPrefix.end(), text->cbegin()))
        return std::nullopt;
    if (isPlainHttps(*text))
        return DeskPortfolioPullRequestLink(*text, false);
    const bool strict = !readsTolerantly(*text);
    const QUrl url = parsed(*text, strict);
    if (!url.isValid() || url.scheme() != QLatin1StringView("https") || url.host().isEmpty())
        return std::nullopt;
    return DeskPortfolioPullRequestLink(*text, strict);
}

std::optional<QUrl> https(const std::optional<QString>& text)
{
    std::optional<DeskPortfolioPullRequestLink> link = checked(text);
    if (!link)
        return std::nullopt;
    return link->url();
}

} // namespace DeskPortfolioLink

QUrl DeskPortfolioPullRequestLink::url() const
{
    return parsed_ ? *parsed_ : DeskPortfolioLink::parsed(text_, strict_);
}

} // namespace pelorin
