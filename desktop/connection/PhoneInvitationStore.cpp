/*
 * Creates an invitation that lets a phone pair with a computer, then watches for that phone.
 * create() checks the input, proves owner access and the computer's identity, repeats the proof at
 * the phone's address when that differs, and only then requests a code. checkPaired() asks for the
 * invitation's status or, failing that, compares device lists. Answers that arrive late are
 * dropped by comparing generation_ for invitation work and guideGeneration_ for the reachability
 * guide. Once attempted_ is set, create() refuses to run, and invalidateExpired() lifts that.
 */
#include "desktop/connection/PhoneInvitationStore.h"

#include "client/core/async/RealClock.h"
#include "client/models/CharacterText.h"
#include "client/models/UuidText.h"
#include "desktop/connection/PhoneReachabilityAPI.h"

#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <arpa/inet.h>

namespace pelorin {

namespace {
namespace phone_invitation_store {

const QString ownerAccess = QStringLiteral("owner");

// The same id may arrive in upper or lower case from different answers, so letter case is ignored.
bool sameHostID(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Owner access through the computer's owner credential, not a paired device's.
bool isOwnerReceipt(const DeviceAccessReceipt& receipt)
{
    return receipt.access == ownerAccess && !receipt.device;
}

// The computer is the one the access receipt named and can keep what the phone will rely on.
bool isExpectedRuntime(const RuntimeStatus& status, const QString& hostId)
{
    return status.ready && status.protocolVersion == 1 && status.capabilities.durableOperations &&
           status.capabilities.eventReplay && sameHostID(status.hostId, hostId);
}

// The host as it was typed, brackets included: the URL parser rewrites numeric hosts ("127.1",
// "0x7f.1"), which would hide the shorthand forms a phone address must not use.
QString typedHost(const QString& candidate)
{
    const qsizetype start = candidate.indexOf(QLatin1String("://"));
    if (start < 0)
        return {};
    QStringView authority = QStringView(candidate).sliced(start + 3);
    // The path, query and fragment are cut off first, because an @ or a colon in them would
    // mislead the searches below.
    for (qsizetype i = 0; i < authority.size(); ++i) {
        if (authority[i] == u'/' || authority[i] == u'?' || authority[i] == u'#') {
            authority.truncate(i);
            break;
        }
    }
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
        authority = authority.sliced(at + 1);
    // Brackets are handled before the port, since an IPv6 address has colons of its own: cutting
    // at the first one would leave "[fd00".
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        return close < 0 ? authority.toString() : authority.first(close + 1).toString();
    }
    const qsizetype colon = authority.indexOf(u':');
    return (colon < 0 ? authority : authority.first(colon)).toString();
}

// Removes every leading and trailing copy of the character, so "..a.b." becomes "a.b" and "..."
// becomes empty.
QString trimmedOf(QString text, QChar character)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == character)
        ++begin;
    while (end > begin && text[end - 1] == character)
        --end;
    return text.sliced(begin, end - begin);
}

// Whether a host is an IPv4 address a phone could use, refused, or not IPv4 at all.
enum class HostCheck { usable, refused, notThisKind };

HostCheck checkIPv4(const QString& host)
{
    in_addr address{};
    const QByteArray bytes = host.toUtf8();
    // inet_aton also takes short, octal and hexadecimal forms, so these are recognised as IPv4
    // here and refused below instead of passing as names.
    if (::inet_aton(bytes.constData(), &address) == 0)
        return HostCheck::notThisKind;
    // The address is in network byte order, so its bytes in memory run from the first octet to the
    // last on any machine.
    const auto* octets = reinterpret_cast<const unsigned char*>(&address.s_addr);
    const QString dotted = QStringLiteral("%1.%2.%3.%4").arg(octets[0]).arg(octets[1]).arg(octets[2]).arg(octets[3]);
    // Shorthand and hexadecimal forms read differently to different parsers.
    if (dotted != host || octets[0] == 0 || octets[0] == 127)
        return HostCheck::refused;
    return HostCheck::usable;
}

HostCheck checkIPv6(const QString& host)
{
    // Expects the brackets to be gone already, as inet_pton does not take them. Once a colon is
    // present, text that fails to parse is refused and not treated as a name.
    if (!host.contains(u':'))
        return HostCheck::notThisKind;
    in6_addr address{};
    const QByteArray bytes = host.toUtf8();
    if (::inet_pton(AF_INET6, bytes.constData(), &address) != 1)
        return HostCheck::refused;
    const unsigned char* octets = address.s6_addr;
    bool zeroPrefix = true;
    for (int i = 0; i < 10; ++i)
        zeroPrefix = zeroPrefix && octets[i] == 0;
    // :: and ::1
    const bool zeroBeforeLast = zeroPrefix && octets[10] == 0 && octets[11] == 0 && octets[12] == 0 &&
                                octets[13] == 0 && octets[14] == 0;
    if (zeroBeforeLast && (octets[15] == 0 || octets[15] == 1))
        return HostCheck::refused;
    const bool mapped = zeroPrefix && octets[10] == 0xff && octets[11] == 0xff;
    if (mapped && (octets[12] == 0 || octets[12] == 127))
        return HostCheck::refused;
    return HostCheck::usable;
}

// The system's clock for the client's own connection: a request may outlive the store that
// started it, never the process.
RealMonotonicClock& systemClock()
{
    static RealMonotonicClock clock;
    return clock;
}

} // namespace phone_invitation_store
} // namespace

namespace invitation_rules = phone_invitation_store;

// A clock handed in is held by pointer and not owned, so it must outlive its use here. Without
// one, the process-wide clock serves.
PhoneInvitationStore::PhoneInvitationStore(Connections connections, Now now, QObject* parent)
    : QObject(parent),
      transport_(std::move(connections.transport)),
      makeTransport_(std::move(connections.makeTransport)),
      ownConnectionClock_(connections.ownConnectionClock ? connections.ownConnectionClock
                                                         : &invitation_rules::systemClock()),
      now_(std::move(now)),
      generation_(QUuid::createUuid()),
      guideGeneration_(QUuid::createUuid())
{
}

PhoneInvitationStore::~PhoneInvitationStore() = default;

// ---- the owner's sentences ------------------------------------------------------------------

QString PhoneInvitationStore::credentialUnavailableMessage()
{
    return QStringLiteral("The selected connection credential is unavailable. Open Settings › Computers & connection "
                          "and choose Verify this connection before creating a phone invitation.");
}

QString PhoneInvitationStore::inputRefusedMessage()
{
    return QStringLiteral("Confirm a phone-reachable HTTPS address and a computer name. Localhost, credentials and "
                          "URL paths cannot be used.");
}

QString PhoneInvitationStore::deviceAccessMessage(const QString& computerName)
{
    return QStringLiteral("This computer has device access to ") + computerName +
           QStringLiteral(", and only owner access to that computer can create an invitation. Connect with owner "
                          "access, or ask whoever set it up.");
}

QString PhoneInvitationStore::unconfirmedMessage()
{
    // failAttempt() picks this once attempted_ is set, when a failed or unusable answer no longer
    // proves that no code was made.
    return QStringLiteral("Invitation creation is not confirmed. A code may exist on the computer until it expires. "
                          "This screen will not request another invitation. Choose Done, then Connect iPhone again.");
}

QString PhoneInvitationStore::unverifiedMessage()
{
    // failAttempt() picks this while attempted_ is still false, which is what makes its last
    // clause true.
    return QStringLiteral("Owner access and computer identity could not be verified. Check the selected connection "
                          "and HTTPS address; no invitation was requested.");
}

QString PhoneInvitationStore::tailscaleMessage()
{
    return QStringLiteral("Your iPhone and this computer both need to be on the same Tailscale network.");
}

QString PhoneInvitationStore::noLongerDisplayedMessage()
{
    return QStringLiteral("This invitation is no longer displayed. It may still exist on the computer until it "
                          "expires; no new one was requested.");
}

// ---- the phone's address --------------------------------------------------------------------

std::optional<QString> PhoneInvitationStore::phoneOrigin(const QString& text)
{
    const QString candidate = DevicePairingInvitation::trimmedOrigin(text);
    if (utf8Size(candidate) > maximumOriginBytes)
        return std::nullopt;
    if (!DevicePairingInvitation::isSecureOrigin(candidate))
        return std::nullopt;
    // Strict mode makes the parser reject a malformed address where the tolerant mode would repair
    // it.
    const QUrl url(candidate, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https"))
        return std::nullopt;
    const QString typed = invitation_rules::typedHost(candidate);
    if (typed.isEmpty() || url.host().isEmpty())
        return std::nullopt;

    const QString h0 = typed.toLower();
    using namespace phone_invitation_store;
    // Brackets and outer dots come off so that "localhost." and "[::1]" meet the same tests as
    // their plain forms. The leading dot is looked for in h0 because h has lost it.
    const QString h = trimmedOf(trimmedOf(trimmedOf(h0, u'['), u']'), u'.');
    if (h.isEmpty() || h0.startsWith(u'.') || h == QLatin1String("localhost") ||
        h.endsWith(QLatin1String(".localhost")) || h.contains(u'%'))
        return std::nullopt;
    const int port = url.port();
    // QUrl gives -1 when no port is written, which is allowed; port 0 is not.
    if (port != -1 && (port < 1 || port > 65535))
        return std::nullopt;
    // A DNS name is notThisKind to both checks and passes; only a refusal from either one rejects
    // the address.
    if (checkIPv4(h) == HostCheck::refused || checkIPv6(h) == HostCheck::refused)
        return std::nullopt;
    // The trimmed text is returned, not the parser's rendering, because create() compares it as
    // text with the selected host's origin and with the address in the finished invitation.
    return candidate;
}

// ---- transports -----------------------------------------------------------------------------

std::optional<PhoneInvitationStore::Transport> PhoneInvitationStore::transportFor(const Host& host)
{
    // A fixed transport wins over the factory. With neither, each caller has its own fallback:
    // reachability offers manual setup, and access opens a separate connection.
    if (transport_)
        return transport_;
    if (makeTransport_)
        return makeTransport_(host);
    return std::nullopt;
}

PhoneInvitationStore::Transport PhoneInvitationStore::accessTransportFor(const Host& host)
{
    if (auto transport = transportFor(host))
        return std::move(*transport);
    // The device client's own connection: https with system trust, never the hub's pinned one.
    return DeviceAccessAPI::pairingSession(host, *ownConnectionClock_);
}

// ---- reachability ---------------------------------------------------------------------------

QCoro::Task<> PhoneInvitationStore::checkReachability(Host host, QString token, bool restart, IsCurrent isCurrent,
                                                      CancellationToken cancel)
{
    const QPointer self(this);
    const QUuid ticket = QUuid::createUuid();
    // The new ticket makes any earlier check stale, so its answer can no longer replace the guide.
    guideGeneration_ = ticket;
    // Without a restart, the guide already on screen stays there until the new answer arrives.
    if (restart)
        guide_ = PhoneSetupGuide::checking();
    checkingReachability_ = true;
    emit changed();

    // This stands when there is no transport: no request is sent and manual setup is published.
    Expected<PhoneSetupGuide, TaskCancelled> outcome = PhoneSetupGuide::manualOnly();
    if (auto transport = transportFor(host)) {
        const PhoneReachabilityAPI api(host, token, std::move(*transport));
        auto answered = co_await api.guide(cancel);
        if (!self)
            co_return;
        outcome = std::move(answered);
    }
    // A cancelled or unwanted check leaves the guide as it was.
    if (outcome && !cancel.isCancelled() && guideGeneration_ == ticket && isCurrent && isCurrent())
        guide_ = *outcome;
    // Only the newest check lowers the flag. If check A ends while a later check B runs, the flag
    // stays up for B.
    if (guideGeneration_ == ticket)
        checkingReachability_ = false;
    emit changed();
}

void PhoneInvitationStore::useManualSetup()
{
    // Changing the ticket keeps a running check from overwriting the manual guide. That check will
    // then not lower the flag either, so it is lowered here.
    guideGeneration_ = QUuid::createUuid();
    checkingReachability_ = false;
    guide_ = PhoneSetupGuide::manualOnly();
    emit changed();
}

// ---- creating the invitation ----------------------------------------------------------------

bool PhoneInvitationStore::wanted(const Admission& admission, const IsCurrent& isCurrent,
                                  const CancellationToken& cancel) const
{
    // An empty isCurrent counts as no longer wanted. After an await, callers must test that the
    // store still exists before calling this.
    return !cancel.isCancelled() && generation_ == admission.generation && isCurrent && isCurrent();
}

void PhoneInvitationStore::failAttempt(const Admission& admission)
{
    invitation_.reset();
    // After invalidate() the generation differs, and the message it chose must stand.
    if (generation_ == admission.generation)
        message_ = attempted_ ? unconfirmedMessage() : unverifiedMessage();
    // Lowered even for a stale attempt: invalidate() leaves busy_ up, and create() refuses to
    // start until the running attempt has ended here.
    busy_ = false;
    emit changed();
}

QCoro::Task<> PhoneInvitationStore::create(Admission admission, Host host, QString token, QString origin,
                                           QString name, bool confirmed, IsCurrent isCurrent,
                                           CancellationToken cancel)
{
    // These refusals change nothing and show no message. A failed attempt that got as far as
    // requesting a code is refused here too.
    if (admission.generation != generation_ || busy_ || attempted_)
        co_return;
    const QPointer self(this);
    message_.reset();
    invitation_.reset();
    pairedPhone_.reset();
    // The baseline belongs to the previous invitation; the next one needs its own first reading.
    devicesBeforeInvitation_.reset();
    if (token.isEmpty()) {
        message_ = credentialUnavailableMessage();
        emit changed();
        co_return;
    }
    const std::optional<QString> phone = phoneOrigin(origin);
    const QString trimmedName = name.trimmed();
    // Length and hidden characters are judged on the name as typed, emptiness on the trimmed name,
    // so a name of spaces alone is refused.
    if (host.baseURL == Host::demo().baseURL || !confirmed || !phone || trimmedName.isEmpty() ||
        graphemeCount(name) > maximumNameLength || hasControlOrFormat(name)) {
        message_ = inputRefusedMessage();
        emit changed();
        co_return;
    }
    // Raised only after the input has passed, so the refusals above need not lower it. From here
    // on, each exit with the store still alive must.
    busy_ = true;
    emit changed();

    if (!wanted(admission, isCurrent, cancel)) {
        failAttempt(admission);
        co_return;
    }

    const DeviceAccessAPI selected(host, token, accessTransportFor(host));
    const auto receipt = co_await selected.access();
    if (!self)
        co_return;
    if (!wanted(admission, isCurrent, cancel) || !receipt) {
        failAttempt(admission);
        co_return;
    }
    const DeviceAccessReceipt access = *receipt;
    // The computer answered, but without owner access or with an unusable id. That gets its own
    // sentence, since checking the connection again would not help a paired device.
    if (!invitation_rules::isOwnerReceipt(access) || !uuidFromText(access.hostId)) {
        message_ = deviceAccessMessage(host.name);
        busy_ = false;
        emit changed();
        co_return;
    }

    const auto status = co_await selected.runtimeStatus();
    if (!self)
        co_return;
    if (!wanted(admission, isCurrent, cancel) || !status ||
        !invitation_rules::isExpectedRuntime(*status, access.hostId)) {
        failAttempt(admission);
        co_return;
    }

    // Same saved id, but the confirmed name and the phone's address, so phoneClient sends its
    // requests where the phone will.
    const Host invitationHost{host.id, trimmedName, *phone};
    const DeviceAccessAPI phoneClient(invitationHost, token, accessTransportFor(invitationHost));
    // When both origins are the same text, the checks above already cover the phone's address and
    // are not repeated.
    if (DevicePairingInvitation::trimmedOrigin(host.baseURL) != *phone) {
        // The phone reaches the computer elsewhere: it must prove to be the same computer there.
        const auto phoneReceipt = co_await phoneClient.access();
        if (!self)
            co_return;
        if (!wanted(admission, isCurrent, cancel) || !phoneReceipt ||
            !invitation_rules::isOwnerReceipt(*phoneReceipt) ||
            !invitation_rules::sameHostID(phoneReceipt->hostId, access.hostId)) {
            failAttempt(admission);
            co_return;
        }
        const auto phoneStatus = co_await phoneClient.runtimeStatus();
        if (!self)
            co_return;
        if (!wanted(admission, isCurrent, cancel) || !phoneStatus ||
            !invitation_rules::isExpectedRuntime(*phoneStatus, access.hostId)) {
            failAttempt(admission);
            co_return;
        }
    }
    // The last point where stopping leaves no code behind; attempted_ is still false, so the
    // message says that none was requested.
    if (!wanted(admission, isCurrent, cancel)) {
        failAttempt(admission);
        co_return;
    }

    // From here on a code may exist on the computer whatever this store hears back.
    attempted_ = true;
    emit changed();
    // The clock and the id are held in the coroutine itself, so they remain available if the store
    // is destroyed during the request.
    const Now clock = now_;
    const QString expectedHostID = access.hostId;
    const auto made = co_await phoneClient.createPhoneInvitation(trimmedName, expectedHostID, clock);
    if (!self)
        co_return;
    // The answer must carry the address and name that were asked for. A mismatch counts as
    // unconfirmed, because a code may exist by now.
    if (!wanted(admission, isCurrent, cancel) || !made || made->host.baseURL != *phone ||
        made->host.name != trimmedName) {
        failAttempt(admission);
        co_return;
    }
    invitation_ = *made;
    message_ = tailscaleMessage();
    busy_ = false;
    emit changed();
}

// ---- watching for the phone -----------------------------------------------------------------

bool PhoneInvitationStore::stillWatching(const QUuid& remembered, const DevicePairingInvitation& shown,
                                         const IsCurrent& isCurrent, const CancellationToken& cancel) const
{
    // A check that overlapped another which found the phone leaves that answer as it is.
    return !cancel.isCancelled() && generation_ == remembered && invitation_ == shown && !pairedPhone_ &&
           isCurrent && isCurrent();
}

QCoro::Task<> PhoneInvitationStore::checkPaired(Host host, QString token, IsCurrent isCurrent,
                                                CancellationToken cancel)
{
    if (!invitation_ || pairedPhone_ || token.isEmpty())
        co_return;
    const QPointer self(this);
    // Copies to compare with after each wait, since the invitation may be cleared or replaced
    // meanwhile.
    const QUuid remembered = generation_;
    const DevicePairingInvitation shown = *invitation_;
    // A check that overlapped another which found the phone leaves that answer as it is.

    const DeviceAccessAPI client(host, token, accessTransportFor(host));
    const auto status = co_await client.invitationStatus(shown);
    // A failed request changes nothing, so a later check can simply ask again.
    if (!self || !status || !stillWatching(remembered, shown, isCurrent, cancel))
        co_return;
    // Two layers: the outer one says whether the request worked, the inner one whether the
    // computer knows the invitation's status.
    if (const std::optional<PairingInvitationStatus>& claimed = *status; claimed) {
        // Only the answer's id is lowered, so the match relies on shown.hostId being in lower
        // case. A claim by a device since revoked does not count.
        if (claimed->hostId.toLower() == shown.hostId && claimed->claimedDevice && !claimed->claimedDevice->revokedAt) {
            // The flag is true here, where the computer itself named the claiming device, and
            // false where the phone is inferred from the device list.
            pairedPhone_ = PairedPhone{claimed->claimedDevice->name, true};
            emit changed();
        }
        // A known status settles the check even when nobody has claimed the invitation; the device
        // list is not consulted.
        co_return;
    }

    // The computer cannot tell the invitation's status: new devices since the first reading count.
    const auto devices = co_await client.devices();
    if (!self || !devices || !stillWatching(remembered, shown, isCurrent, cancel))
        co_return;
    if (devices->hostId.toLower() != shown.hostId)
        co_return;
    // These pointers reach into the answer held by devices, which lives to the end of this
    // function.
    std::vector<const PairedDevice*> active;
    for (const PairedDevice& device : devices->devices) {
        if (!device.revokedAt)
            active.push_back(&device);
    }
    // The first reading only records who is there. With a baseline of a and b, a later list of a,
    // b and c reports c.
    if (!devicesBeforeInvitation_) {
        std::set<QString> baseline;
        for (const PairedDevice* device : active)
            baseline.insert(device->id);
        devicesBeforeInvitation_ = std::move(baseline);
        co_return;
    }
    QStringList names;
    for (const PairedDevice* device : active) {
        if (!devicesBeforeInvitation_->contains(device->id))
            names << device->name;
    }
    if (names.isEmpty())
        co_return;
    // Several new devices cannot be told apart, so all their names are shown, joined by commas.
    pairedPhone_ = PairedPhone{names.join(QStringLiteral(", ")), false};
    emit changed();
}

// ---- expiry and abandonment -----------------------------------------------------------------

std::optional<DevicePairingInvitation> PhoneInvitationStore::usableInvitation(const QDateTime& at) const
{
    // The end is exclusive: at exactly expiresAt the invitation is no longer usable.
    if (invitation_ && invitation_->expiresAt > at)
        return invitation_;
    return std::nullopt;
}

void PhoneInvitationStore::invalidate()
{
    generation_ = QUuid::createUuid();
    invitation_.reset();
    pairedPhone_.reset();
    devicesBeforeInvitation_.reset();
    // attempted_ is kept on purpose, so create() goes on refusing while an earlier code may still
    // exist.
    if (attempted_)
        message_ = noLongerDisplayedMessage();
    else
        message_.reset();
    emit changed();
}

void PhoneInvitationStore::invalidateExpired()
{
    if (!invitation_)
        return;
    // Lowered before invalidate(), which reads it to choose the message: the old sentence is
    // cleared, and create() may run again. The caller judges the expiry, as no time is read here.
    attempted_ = false;
    invalidate();
}

} // namespace pelorin
