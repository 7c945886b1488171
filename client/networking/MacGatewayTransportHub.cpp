#include "client/networking/MacGatewayTransportHub.h"

#include "client/networking/RawUrl.h"

#include <QByteArray>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <set>
#include <tuple>

namespace pelorin {

namespace {

QString trimmedOrigin(const QString& baseURL)
{
    QString origin = baseURL.trimmed();
    qsizetype start = 0;
    qsizetype end = origin.size();
    while (start < end && origin[start] == u'/')
        ++start;
    while (end > start && origin[end - 1] == u'/')
        --end;
    return origin.sliced(start, end - start);
}

QStringView trimmedOf(QStringView text, QStringView characters)
{
    while (!text.isEmpty() && characters.contains(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && characters.contains(text.back()))
        text.chop(1);
    return text;
}

} // namespace

bool MacGatewayTransportHub::Key::operator<(const Key& other) const
{
    return std::tie(hostID, origin) < std::tie(other.hostID, other.origin);
}

MacGatewayTransportHub::MacGatewayTransportHub(MonotonicClock& clock, MacGatewayTransport::Limits limits)
    : clock_(clock), limits_(limits)
{
}

MacGatewayTransportHub::MacGatewayTransportHub(MonotonicClock& clock)
    : MacGatewayTransportHub(clock, MacGatewayTransport::Limits{})
{
}

MacGatewayTransportHub::~MacGatewayTransportHub()
{
    for (auto& [key, selection] : local_)
        selection.transport->invalidate();
    for (auto& [key, transport] : remote_)
        transport->invalidate();
}

MacGatewayTransportHub::Key MacGatewayTransportHub::keyOf(const Host& host)
{
    return Key{host.id, trimmedOrigin(host.baseURL)};
}

bool MacGatewayTransportHub::isLoopback(QStringView host)
{
    // The parser's host text is percent-decoded, so an escaped spelling reads as what it names.
    const QString decoded = QUrl::fromPercentEncoding(host.toUtf8()).toLower();
    const QString bare = trimmedOf(trimmedOf(decoded, u"[]"), u".").toString();
    if (bare == QStringLiteral("localhost") || bare.endsWith(QStringLiteral(".localhost")))
        return true;
    const QByteArray text = bare.toLatin1();
    if (bare.toLatin1() != bare.toUtf8() || text.contains('\0'))
        return false;
    in_addr v4{};
    if (::inet_aton(text.constData(), &v4) != 0) {
        const auto first = static_cast<unsigned char>(ntohl(v4.s_addr) >> 24);
        return first == 127 || first == 0;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.constData(), &v6) == 1) {
        const unsigned char* b = v6.s6_addr;
        bool zeroTo14 = true;
        for (int i = 0; i < 15; ++i)
            zeroTo14 = zeroTo14 && b[i] == 0;
        if (zeroTo14 && (b[15] == 0 || b[15] == 1))
            return true;
        bool zeroTo9 = true;
        for (int i = 0; i < 10; ++i)
            zeroTo9 = zeroTo9 && b[i] == 0;
        return zeroTo9 && b[10] == 0xFF && b[11] == 0xFF && (b[12] == 127 || b[12] == 0);
    }
    return false;
}

Expected<std::shared_ptr<MacGatewayTransport>, TransportError> MacGatewayTransportHub::connection(const Host& host)
{
    const Key key = keyOf(host);
    const auto url = RawUrl::parse(key.origin);
    if (!url || url->scheme != QStringLiteral("https") || !url->host || url->host->isEmpty())
        return Unexpected{TransportError{Failure::secureAddressRequired}};
    if (isLoopback(*url->host)) {
        auto found = local_.find(key);
        if (found == local_.end()) {
            const auto trusted = trustedLoopback_.find(key.origin);
            if (trusted == trustedLoopback_.end() || !selectVerifiedLocal(host, trusted->second, trustedRevision_))
                return Unexpected{TransportError{Failure::localVerificationRequired}};
            found = local_.find(key);
        }
        return found->second.transport;
    }
    if (const auto found = remote_.find(key); found != remote_.end())
        return found->second;
    auto made = MacGatewayTransport::make(MacGatewayTransport::Policy::remote(key.origin), clock_, limits_);
    if (!made)
        return Unexpected{TransportError{made.error()}};
    remote_.emplace(key, made.value());
    return made.value();
}

GatewayDataTransport MacGatewayTransportHub::dataTransport(const Host& host)
{
    return GatewayDataTransport(connection(host));
}

GatewaySocketFactory MacGatewayTransportHub::socketFactory(const Host& host)
{
    return GatewaySocketFactory(connection(host));
}

bool MacGatewayTransportHub::selectionPins(const Key& key, const LocalSelection& selection,
                                           const QByteArray& certificateDER) const
{
    return selection.transport->policy() == MacGatewayTransport::Policy::local(key.origin, certificateDER);
}

Expected<std::monostate, MacGatewayTransport::Failure>
MacGatewayTransportHub::selectVerifiedLocal(const Host& host, const QByteArray& certificateDER, const QUuid& revision)
{
    const Key key = keyOf(host);
    if (const auto found = local_.find(key);
        found != local_.end() && found->second.revision == revision && selectionPins(key, found->second, certificateDER))
        return std::monostate{};
    auto made = MacGatewayTransport::make(MacGatewayTransport::Policy::local(key.origin, certificateDER), clock_,
                                          limits_);
    if (!made)
        return Unexpected{made.error()};
    invalidate(host.id);
    local_.emplace(key, LocalSelection{revision, made.value()});
    return std::monostate{};
}

void MacGatewayTransportHub::trustLoopbackOrigin(const QString& origin, const QByteArray& certificateDER)
{
    trustedLoopback_[origin] = certificateDER;
}

std::optional<bool> MacGatewayTransportHub::verifiedLocalMatches(const Host& host, const QByteArray& certificateDER,
                                                                 const QUuid& revision) const
{
    const Key key = keyOf(host);
    const auto found = local_.find(key);
    if (found == local_.end() || found->second.revision != revision)
        return std::nullopt;
    return selectionPins(key, found->second, certificateDER);
}

void MacGatewayTransportHub::invalidate(const QUuid& hostID)
{
    for (auto it = local_.begin(); it != local_.end();) {
        if (it->first.hostID != hostID) {
            ++it;
            continue;
        }
        const auto transport = it->second.transport;
        it = local_.erase(it);
        transport->invalidate();
    }
    for (auto it = remote_.begin(); it != remote_.end();) {
        if (it->first.hostID != hostID) {
            ++it;
            continue;
        }
        const auto transport = it->second;
        it = remote_.erase(it);
        transport->invalidate();
    }
}

void MacGatewayTransportHub::savedConnectionsChanged(const std::vector<Host>& hosts)
{
    std::set<Key> saved;
    for (const Host& host : hosts)
        saved.insert(keyOf(host));

    const auto selections = std::exchange(local_, {});
    for (const auto& [key, selection] : selections) {
        selection.transport->invalidate();
        if (!saved.contains(key))
            continue;
        // The verification still holds; only the connections behind it start afresh.
        auto renewed = MacGatewayTransport::make(selection.transport->policy(), clock_, limits_);
        if (renewed)
            local_.emplace(key, LocalSelection{selection.revision, renewed.value()});
    }
    for (const auto& [key, transport] : std::exchange(remote_, {}))
        transport->invalidate();
}

} // namespace pelorin
