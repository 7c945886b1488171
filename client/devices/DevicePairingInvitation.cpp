/*
 * Parses pairing links into invitations, judges which origins may be used, and makes device tokens
 * from random bytes. A link is cut into pieces while still percent-encoded; the names are then
 * checked as a set, and each value is decoded and tested on its own. The first broken rule ends
 * the parse with none, and the invitation is filled in only after the last test. Token making
 * shares no state with parsing: one overload supplies the system's random source, the other
 * formats whatever bytes its source gives.
 */
#include "client/devices/DevicePairingInvitation.h"

#include "client/core/IsoDateTime.h"
#include "client/models/CharacterText.h"
#include "client/models/HostEndpoint.h"
#include "client/models/UuidText.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <array>
#include <cctype>
#include <cerrno>
#include <sys/random.h>

namespace pelorin {

namespace {

constexpr QLatin1StringView linkPrefix{"vantra://pair?"};

struct QueryItem {
    QString rawName;
    std::optional<QString> rawValue;  // none without "="
};

// Strict percent-decoding: a "%" not followed by two hex digits, or bytes that are not UTF-8,
// give none.
std::optional<QString> percentDecoded(const QString& raw)
{
    QByteArray bytes;
    const QByteArray utf8 = raw.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c != '%') {
            bytes.append(c);
            continue;
        }
        // Both digits must exist and be hex before the conversion, because toInt would turn bad
        // digits into 0 or accept a sign. "%41" has size 3 and passes at i = 0; "%4" has size 2
        // and is refused. The unsigned cast keeps isxdigit defined for bytes above 127.
        if (i + 2 >= utf8.size() || !std::isxdigit(static_cast<unsigned char>(utf8[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(utf8[i + 2])))
            return std::nullopt;
        bytes.append(static_cast<char>(QByteArray(utf8.constData() + i + 1, 2).toInt(nullptr, 16)));
        i += 2;
    }
    QString text = QString::fromUtf8(bytes);
    // Decoding replaces invalid UTF-8 with a substitute character, so encoding again exposes it:
    // "%C3%A9" comes back as the same two bytes, while "%FF" does not and gives none.
    if (text.toUtf8() != bytes)
        return std::nullopt;
    return text;
}

// Names are compared decoded, so "%6Eame" is found as "name"; one that cannot be decoded matches
// nothing. The pointer leads into `items` and lasts only while that vector is unchanged.
const QueryItem* firstNamed(const std::vector<QueryItem>& items, QLatin1StringView name)
{
    for (const auto& item : items) {
        if (percentDecoded(item.rawName) == name)
            return &item;
    }
    return nullptr;
}

// Leaves "+" as it is, unlike decodedName, so a time offset such as "+02:00" keeps its sign. A
// name without "=" gives none, but "url=" gives an empty text for the caller to judge.
std::optional<QString> value(const std::vector<QueryItem>& items, QLatin1StringView name)
{
    const QueryItem* item = firstNamed(items, name);
    if (!item || !item->rawValue)
        return std::nullopt;
    return percentDecoded(*item->rawValue);
}

// The display name: "+" is a space in a query, and the name is trimmed but never repaired.
std::optional<QString> decodedName(const std::vector<QueryItem>& items)
{
    const QueryItem* item = firstNamed(items, QLatin1StringView("name"));
    if (!item || !item->rawValue)
        return std::nullopt;
    QString raw = *item->rawValue;
    // Must come before decoding, so that only a literal "+" becomes a space: "Desk+1%2B" reads as
    // "Desk 1+". After decoding, the two could not be told apart.
    raw.replace(u'+', QLatin1String("%20"));
    const auto decoded = percentDecoded(raw);
    if (!decoded)
        return std::nullopt;
    return decoded->trimmed();
}

bool isPairingCode(const QString& code)
{
    // \A and \z tie the match to the whole text; "$" would also let a trailing line break through.
    static const QRegularExpression pattern(QStringLiteral("\\Avt_pair_[A-Za-z0-9_-]{43}\\z"));
    return pattern.match(code).hasMatch();
}

} // namespace

QString DevicePairingInvitation::trimmedOrigin(const QString& origin)
{
    const QString trimmed = origin.trimmed();
    qsizetype begin = 0;
    qsizetype end = trimmed.size();
    while (begin < end && trimmed[begin] == u'/')
        ++begin;
    // Stopping at `begin` makes a text of nothing but "/" come out empty instead of giving sliced
    // a negative length. " //desk/ " becomes "desk".
    while (end > begin && trimmed[end - 1] == u'/')
        --end;
    return trimmed.sliced(begin, end - begin);
}

bool DevicePairingInvitation::isSecureOrigin(const QString& origin)
{
    if (HostEndpoint::validationMessage(origin))
        return false;
    const QUrl url(trimmedOrigin(origin), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    if (url.scheme().toLower() == QLatin1String("https"))
        return true;
    // Without https, the host must be exactly one of these names; no other name or address is
    // looked up to see whether it leads to this computer.
    const QString host = url.host().toLower();
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") ||
           host == QLatin1String("[::1]") || host == QLatin1String("::1");
}

std::optional<DevicePairingInvitation> DevicePairingInvitation::fromLink(const QString& link)
{
    const QUuid id = QUuid::createUuid();
    // Scheme and host as written, then the query alone: no user, port, path or fragment.
    if (!link.startsWith(linkPrefix, Qt::CaseSensitive) || link.contains(u'#'))
        return std::nullopt;
    const QString query = link.sliced(linkPrefix.size());
    if (query.isEmpty())
        return std::nullopt;

    // Splitting comes before decoding, so an encoded "%26" or "%3D" inside a value cannot start a
    // new item. Only the first "=" divides a piece: "a=b=c" is the name "a" with the value "b=c".
    std::vector<QueryItem> items;
    for (const QString& piece : query.split(u'&')) {
        const qsizetype equals = piece.indexOf(u'=');
        if (equals < 0)
            items.push_back({piece, std::nullopt});
        else
            items.push_back({piece.first(equals), piece.sliced(equals + 1)});
    }
    // Empty pieces count too, so a stray "&" after five good items makes six and the link is
    // refused.
    if (items.size() != 5)
        return std::nullopt;
    QStringList names;
    for (const auto& item : items) {
        const auto name = percentDecoded(item.rawName);
        if (!name)
            return std::nullopt;
        names << *name;
    }
    // Sorting lets the items come in any order. Five names equal to these five also means none is
    // repeated or unknown, so the lookups by first match below are unambiguous.
    names.sort();
    if (names != QStringList{QStringLiteral("code"), QStringLiteral("expiresAt"), QStringLiteral("hostId"),
                             QStringLiteral("name"), QStringLiteral("url")})
        return std::nullopt;

    const auto name = decodedName(items);
    // The name is already trimmed here, so "name=+++" is empty and refused. Exactly
    // maximumNameLength still passes.
    if (!name || name->isEmpty() || graphemeCount(*name) > maximumNameLength || hasControlOrFormat(*name))
        return std::nullopt;
    const auto origin = value(items, QLatin1StringView("url"));
    if (!origin || !isSecureOrigin(*origin))
        return std::nullopt;
    const auto hostIdText = value(items, QLatin1StringView("hostId"));
    if (!hostIdText || !uuidFromText(*hostIdText))
        return std::nullopt;
    const auto code = value(items, QLatin1StringView("code"));
    if (!code || !isPairingCode(*code))
        return std::nullopt;
    const auto expiryText = value(items, QLatin1StringView("expiresAt"));
    const auto expiresAt = expiryText ? parseIsoDateTime(*expiryText) : std::nullopt;
    if (!expiresAt)
        return std::nullopt;

    DevicePairingInvitation invitation;
    invitation.id = id;
    invitation.host = Host{QUuid::createUuid(), *name, trimmedOrigin(*origin)};
    // Lower case gives one text to links that differ only in the letter case of the id.
    invitation.hostId = hostIdText->toLower();
    invitation.code = *code;
    invitation.expiresAt = *expiresAt;
    return invitation;
}

Expected<QString, DevicePairingError> DevicePairingInvitation::makeDeviceToken()
{
    return makeDeviceToken([](std::span<std::byte> bytes) {
        std::size_t filled = 0;
        while (filled < bytes.size()) {
            // One call may fill only part of the span, so the loop continues from `filled`. A
            // signal is retried; any other error gives up, so a partly filled buffer never becomes
            // a token.
            const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            filled += static_cast<std::size_t>(got);
        }
        return true;
    });
}

Expected<QString, DevicePairingError>
DevicePairingInvitation::makeDeviceToken(const std::function<bool(std::span<std::byte>)>& fill)
{
    std::array<std::byte, 32> bytes{};
    if (!fill(bytes))
        return Unexpected{DevicePairingError::withMessage(
            QStringLiteral("The phone could not create a secure credential. Try again."))};
    const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    // 32 bytes are 256 bits, which take 43 base64url characters without padding, so a token is 10
    // + 43 = 53 characters long.
    return QStringLiteral("vt_device_") +
           QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace pelorin
