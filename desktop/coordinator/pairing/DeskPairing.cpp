/*
 * Connects the desk to a remote computer, either with a typed address and token or with an
 * invitation, and re-checks the saved access of the selected computer. An invitation is written to
 * the secret store as the pending record before it is claimed; completePairing then checks access
 * and runtime, publishes the connection and clears the record. An expired pending record can move
 * to an archive and be brought back from there. Connecting and pairing exclude each other through
 * the shared connecting flag, and a QPointer tells a resumed coroutine whether the object still
 * exists.
 */
#include "desktop/coordinator/pairing/DeskPairing.h"

#include "base/FaultPoints.h"
#include "client/models/HostEndpoint.h"
#include "client/models/UuidText.h"
#include "client/store/DesktopSecretCapabilities.h"
#include "client/store/HostStore.h"
#include "platform/secrets/SecretStore.h"

#include <QLocale>
#include <QPointer>

namespace pelorin {

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

const char* const storageUnavailable = "Secure pairing history is unavailable. Unlock your keyring and check it again "
                                       "before pairing. No saved credential was replaced.";
const char* const refusedInvitation = "This code was already used or has expired. Create a new one on the computer.";

// A request that fails at once with the hub's refusal.
QCoro::Task<Expected<GatewayResponse, TransportError>> refusedRequest(TransportError failure, GatewayRequest)
{
    co_return Unexpected{failure};
}

QDateTime wallNow(WallClock& wall)
{
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(wall.now().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(since.count(), Qt::UTC);
}

} // namespace

// Uses the caller's DeskConnectionState when one is given, so its connecting flag and message are
// shared with whoever holds the same pointer; otherwise a private one is made.
DeskPairing::DeskPairing(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      deps_(std::move(dependencies)),
      publisher_(deps_.secrets, deps_.hosts),
      connection_(deps_.connection ? deps_.connection : std::make_shared<DeskConnectionState>()),
      accessVerificationID_(QUuid::createUuid())
{
}

void DeskPairing::setConnectionMessage(std::optional<QString> message)
{
    connection_->message = std::move(message);
    emit changed();
}

void DeskPairing::setConnecting(bool value)
{
    connection_->connecting = value;
    emit changed();
}

bool DeskPairing::validAccess(const DeviceAccessReceipt& receipt)
{
    // An owner receipt must carry no device record, while a device receipt must carry one that is
    // not revoked and has a readable UUID. Any other access word is refused.
    if (receipt.access == QLatin1String("owner"))
        return !receipt.device;
    if (receipt.access == QLatin1String("device"))
        return receipt.device && !receipt.device->revokedAt && uuidFromText(receipt.device->id);
    return false;
}

bool DeskPairing::runtimeAccepted(const RuntimeStatus& status, const QString& hostId)
{
    // The protocol version must be exactly 1, so a computer reporting 2 is refused. Host ids are
    // compared without regard to case: AB12 and ab12 are the same computer.
    return status.ready && status.protocolVersion == 1 && status.capabilities.durableOperations &&
           status.capabilities.eventReplay && status.hostId.toLower() == hostId.toLower();
}

DeviceAccessAPI DeskPairing::accessClient(const Host& host, std::optional<QString> token) const
{
    // Callers get a usable client in both cases, so a refused transport reaches them through the
    // same error path as a failed request.
    auto transport = deps_.transportFor(host);
    if (transport)
        return DeviceAccessAPI(host, std::move(token), std::move(*transport));
    // The hub's refusal is kept and reported by the first request, as a computer out of reach.
    const TransportError failure = transport.error();
    return DeviceAccessAPI(host, std::move(token),
                           [failure](GatewayRequest request) { return refusedRequest(failure, std::move(request)); });
}

// ---- by hand -------------------------------------------------------------------------------

void DeskPairing::savedConnectionsChanged()
{
    // A new id makes a verification that is still waiting fail its own check, so it ends without
    // recording access for connections that have since changed.
    accessVerificationID_ = QUuid::createUuid();
    verifiedAccess_.reset();
    emit changed();
}

// Checks a typed address and token against the computer before anything is stored: first the
// access receipt, then the runtime status, then publication. The returns after the flag is taken
// release it, except where the object itself is gone.
QCoro::Task<> DeskPairing::connect(QString name, QString origin, QString token)
{
    if (connection_->connecting || deps_.fixture)
        co_return;
    QPointer<DeskPairing> self(this);
    // Set directly, before the first wait, so a second call finds it; the single emit below
    // announces all four changes together.
    connection_->connecting = true;
    accessVerificationID_ = QUuid::createUuid();
    connection_->message.reset();
    verifiedAccess_.reset();
    emit changed();
    // Compared again after the requests: if the saved connections changed meanwhile, this attempt
    // neither publishes nor reports its failure over the newer state.
    const qint64 startRevision = deps_.hosts.connectionRevision();
    const QString address = DevicePairingInvitation::trimmedOrigin(origin);
    // validationMessage returns a text when the address is unusable, so a value here means
    // refusal. The token is only checked for being empty; whether it works is found out below.
    if (HostEndpoint::validationMessage(address) || name.trimmed().isEmpty() || token.isEmpty()) {
        connection_->message = S("Enter a name, a valid computer address and an access token.");
        setConnecting(false);
        co_return;
    }
    // The id is provisional: publishConnection replaces it with the saved one when the address is
    // already known.
    const Host candidate{QUuid::createUuid(), name, address};
    // The flag is released in either case, but the message is written only while the saved
    // connections are as they were at the start.
    const auto genericFailure = [this, startRevision] {
        if (deps_.hosts.connectionRevision() == startRevision)
            connection_->message = S("Connection could not be verified. Check the computer address and access token, "
                                   "or ask the owner whether access was revoked, then try again.");
        setConnecting(false);
    };
    // Unlike accessClient, which turns a refusal into a failed request, this path can show the
    // hub's own description of it.
    auto transport = deps_.transportFor(candidate);
    if (!transport) {
        if (deps_.hosts.connectionRevision() == startRevision) {
            if (const auto* hub = std::get_if<MacGatewayTransportHubFailure>(&transport.error()))
                connection_->message = description(*hub);
            else
                connection_->message = S("Connection could not be verified. Check the computer address and access "
                                       "token, or ask the owner whether access was revoked, then try again.");
        }
        setConnecting(false);
        co_return;
    }
    const DeviceAccessAPI api(candidate, token, std::move(*transport));
    const auto receipt = co_await api.access();
    // The object may have been destroyed during the wait. Members, including those the lambda
    // reaches through this, may be touched only after this check, and the same holds after the
    // waits below.
    if (!self)
        co_return;
    if (!receipt || !validAccess(*receipt)) {
        genericFailure();
        co_return;
    }
    const auto status = co_await api.runtimeStatus();
    if (!self)
        co_return;
    // The runtime must name the same host id as the receipt, so both answers are known to concern
    // one computer.
    if (!status || !runtimeAccepted(*status, receipt->hostId)) {
        genericFailure();
        co_return;
    }
    // Last look before anything is stored. The candidate worked, but it would replace a choice
    // made during the requests, so the attempt ends without a message.
    if (deps_.hosts.connectionRevision() != startRevision) {
        setConnecting(false);
        co_return;
    }
    const auto published = co_await publisher_.publishConnection(candidate, token);
    if (!self)
        co_return;
    if (!published) {
        // Told apart because here the saved credential itself may no longer work and the owner has
        // to reconnect; the other publishing errors get the general text.
        if (std::holds_alternative<ConnectionPublisher::CredentialRestoreFailure>(published.error())) {
            connection_->message = S("Pelorin Desk couldn't save the new access token securely, and couldn't put the "
                                   "previous one back. A copy of the previous token is still in secure storage. "
                                   "Reconnect to this computer to continue.");
            setConnecting(false);
        } else {
            genericFailure();
        }
        co_return;
    }
    // Read back from the store rather than taken from candidate, whose id may have been replaced
    // during publishing.
    const Host selected = deps_.hosts.selectedHost();
    if (deps_.rememberHandoffHost)
        deps_.rememberHandoffHost(selected, receipt->hostId);
    // The revision must be read after publishing. verifiedAccessLabel compares it with the current
    // one, so startRevision would void the result as soon as publishing had moved it on.
    verifiedAccess_ = VerifiedAccess{selected.id, deps_.hosts.connectionRevision(), receipt->access};
    connection_->message = S("Connected to ") + name + S(".");
    emit changed();
    // The connecting flag stays set during this refresh, so no other connection or pairing starts
    // until it has finished.
    if (!deps_.fixture && deps_.refreshEverything) {
        co_await deps_.refreshEverything();
        if (!self)
            co_return;
    }
    setConnecting(false);
}

// Tests the selected computer's saved token without storing anything. It does not take the
// connecting flag, so a connection may start while it waits; the verification id and the revision
// reveal that, and the outdated result is dropped.
QCoro::Task<> DeskPairing::verifySelectedAccess()
{
    if (connection_->connecting || deps_.fixture)
        co_return;
    QPointer<DeskPairing> self(this);
    const QUuid verification = QUuid::createUuid();
    accessVerificationID_ = verification;
    // Cleared before the check, so every early return below leaves the access unverified instead
    // of showing an older result.
    verifiedAccess_.reset();
    emit changed();
    const Host host = deps_.hosts.selectedHost();
    // The demo computer is not checked: the method returns without a message and with no verified
    // access.
    if (DevicePairingInvitation::trimmedOrigin(host.baseURL) ==
        DevicePairingInvitation::trimmedOrigin(Host::demo().baseURL))
        co_return;
    const QString unreadable = S("Pelorin Desk could not read the saved credential from secure storage. Unlock your "
                                 "computer's keyring and try again. Nothing was changed.");
    const QString tokenAccount = HostStore::tokenAccount(host.id);
    const auto saved = co_await pairingRecord(tokenAccount);
    if (!self)
        co_return;
    if (!saved) {
        setConnectionMessage(unreadable);
        co_return;
    }
    // A readable store without a token, or with an empty one, gets its own message; a store that
    // could not be read was handled above.
    if (!*saved || (*saved)->isEmpty()) {
        setConnectionMessage(S("Saved access token is unavailable. Check secure storage, then reconnect."));
        co_return;
    }
    const QString token = **saved;
    const qint64 startRevision = deps_.hosts.connectionRevision();
    // True while this is still the latest verification, the saved connections are unchanged and
    // the same computer is selected. Any newer call to this method or to connect changes the id
    // and makes it false.
    const auto current = [this, verification, startRevision, host] {
        return accessVerificationID_ == verification && deps_.hosts.connectionRevision() == startRevision &&
               deps_.hosts.selectedHost() == host;
    };
    const DeviceAccessAPI api = accessClient(host, token);
    const auto receipt = co_await api.access();
    if (!self)
        co_return;
    // The runtime status is requested only for a valid receipt, because its host id is what the
    // status is checked against.
    bool ok = receipt && validAccess(*receipt);
    std::optional<RuntimeStatus> status;
    if (ok) {
        auto read = co_await api.runtimeStatus();
        if (!self)
            co_return;
        ok = read && runtimeAccepted(*read, receipt->hostId);
    }
    // Comes before the failure message, so an outdated check cannot report trouble about a
    // computer that is no longer the one shown.
    if (!current())
        co_return;
    if (!ok) {
        setConnectionMessage(S("Saved access could not be verified. Open Settings › Computers & connection, check "
                               "the computer address and whether access was revoked, then choose Verify this "
                               "connection."));
        co_return;
    }
    // The token is read a second time because it may have been replaced during the requests.
    // Without this, access would be recorded for a token that is no longer the saved one.
    const auto again = co_await pairingRecord(tokenAccount);
    if (!self)
        co_return;
    if (!again) {
        setConnectionMessage(unreadable);
        co_return;
    }
    // A token removed meanwhile compares unequal as well, since an empty optional never equals a
    // string.
    if (*again != token || !current())
        co_return;
    verifiedAccess_ = VerifiedAccess{host.id, startRevision, receipt->access};
    setConnectionMessage(std::nullopt);
}

// A result expires by itself: verified at revision 7, it gives no label once the store is at 8 or
// another computer is selected. Nothing has to clear it. A role other than owner can be shown as
// device access because validAccess accepts only those two.
std::optional<QString> DeskPairing::verifiedAccessLabel() const
{
    if (!verifiedAccess_ || verifiedAccess_->revision != deps_.hosts.connectionRevision() ||
        deps_.hosts.selectedHost().id != verifiedAccess_->hostID)
        return std::nullopt;
    return verifiedAccess_->role == QLatin1String("owner") ? S("Owner access") : S("Device access");
}

bool DeskPairing::verifiedAccessIsOwner() const
{
    // Compares the displayed text, so changing or translating the label above must change this
    // line too. Without a verified access the optional is empty and the result is false.
    return verifiedAccessLabel() == QLatin1String("Owner access");
}

// ---- secure records ------------------------------------------------------------------------

QCoro::Task<Expected<std::optional<QString>, SecretStoreError>> DeskPairing::pairingRecord(QString account)
{
    // The choice between the two ways of reading is the same as in
    // ConnectionPublisher::strictRead, so both classes see the same result for an account.
    if (auto* strict = dynamic_cast<DesktopPairingReading*>(&deps_.secrets))
        co_return co_await strict->pairingRecord(std::move(account));
    co_return co_await deps_.secrets.get(std::move(account));
}

// True only when the store accepted the text and a fresh read returns exactly the same text. A
// failed read counts as not written.
QCoro::Task<bool> DeskPairing::verifiedWrite(QString text, QString account)
{
    const bool set = co_await deps_.secrets.set(text, account);
    if (!set)
        co_return false;
    const auto back = co_await pairingRecord(account);
    co_return back && *back == text;
}

QCoro::Task<bool> DeskPairing::verifiedRemoval(QString account)
{
    const bool removed = co_await deps_.secrets.remove(account);
    if (!removed)
        co_return false;
    const auto back = co_await pairingRecord(account);
    // Needs a successful read that finds nothing. A read error does not prove the removal, so it
    // gives false.
    co_return back && !*back;
}

// An invitation is spent when the computer at its address already has this pairing's token as its
// saved token. A token that is missing or cannot be read gives false, so a doubtful record is
// kept. The pairing is taken by value because it has to outlive the caller's data during the wait.
QCoro::Task<bool> DeskPairing::invitationIsSpent(DesktopPendingPairing pairing)
{
    const QString address = DevicePairingInvitation::trimmedOrigin(pairing.host.baseURL);
    QUuid id = pairing.host.id;
    // Same lookup by address as in publishConnection, which stores the token under the id already
    // saved. Looking only under the pairing's own id would miss a computer that had been known
    // before.
    for (const Host& saved : deps_.hosts.hosts()) {
        if (DevicePairingInvitation::trimmedOrigin(saved.baseURL) == address) {
            id = saved.id;
            break;
        }
    }
    const QString tokenAccount = HostStore::tokenAccount(id);
    const auto token = co_await pairingRecord(tokenAccount);
    co_return token && *token && !(*token)->isEmpty() && **token == pairing.token;
}

// Loads both records into locals and replaces the members only after all checks have passed. On
// failure the members keep their earlier values, the storage is marked unavailable and a message
// is set, so callers can simply return.
QCoro::Task<bool> DeskPairing::reloadPairingStorage()
{
    QPointer<DeskPairing> self(this);
    std::optional<DesktopPendingPairing> pending;
    std::vector<DesktopPendingPairing> archive;
    bool ok = false;
    const QString pendingName(pendingAccount);
    const QString archiveName(archiveAccount);
    const auto pendingText = co_await pairingRecord(pendingName);
    if (!self)
        co_return false;
    const auto archiveText = co_await pairingRecord(archiveName);
    if (!self)
        co_return false;
    if (pendingText && archiveText) {
        ok = true;
        for (const auto* text : {&*pendingText, &*archiveText}) {
            // The limit counts UTF-8 bytes, not characters: a text of ten two-byte letters counts
            // as 20.
            if (*text && (*text)->toUtf8().size() > maximumRecordBytes)
                ok = false;
        }
        // A missing record is not an error; it means that no pairing is pending.
        if (ok && *pendingText) {
            auto decoded = DesktopPendingPairing::decode((*pendingText)->toUtf8());
            ok = decoded.has_value();
            if (ok)
                pending = std::move(*decoded);
        }
        if (ok && *archiveText) {
            auto decoded = DesktopPendingPairing::decodeArchive((*archiveText)->toUtf8());
            ok = decoded.has_value();
            if (ok)
                archive = std::move(*decoded);
        }
        if (ok && archive.size() > static_cast<std::size_t>(maximumArchived))
            ok = false;
        // Entries are looked up by host id in recoverPairing, so an archive with two entries for
        // one id is refused as a whole. The size limit above keeps this pairwise comparison short.
        for (std::size_t i = 0; ok && i < archive.size(); ++i) {
            for (std::size_t j = i + 1; j < archive.size(); ++j) {
                if (archive[i].host.id == archive[j].host.id)
                    ok = false;
            }
        }
    }
    if (!ok) {
        pairingStorageUnavailable_ = true;
        setConnectionMessage(S(storageUnavailable));
        co_return false;
    }
    // A pending record can outlive its pairing when the token was published but
    // clearSpentInvitation failed. It is dropped here from memory only; the stored text remains
    // until a later write to that account replaces it.
    if (pending) {
        const bool spent = co_await invitationIsSpent(*pending);
        if (!self)
            co_return false;
        if (spent)
            pending.reset();
    }
    pendingPairing_ = std::move(pending);
    pairingArchive_ = std::move(archive);
    hasPendingPairing_ = pendingPairing_.has_value();
    pairingStorageUnavailable_ = false;
    emit changed();
    co_return true;
}

// ---- pairing -------------------------------------------------------------------------------

QCoro::Task<> DeskPairing::connectInvitation(DevicePairingInvitation invitation)
{
    if (connection_->connecting || deps_.fixture)
        co_return;
    QPointer<DeskPairing> self(this);
    // Taken before the first wait, so a second call meanwhile (a double click on Connect) finds it.
    setConnecting(true);
    co_await claimInvitation(std::move(invitation));
    // claimInvitation returns from many places without touching the flag; releasing it here covers
    // them all.
    if (self)
        setConnecting(false);
}

// Expects the caller to hold the connecting flag. It reloads the storage, refuses a conflicting or
// expired invitation, saves a new pending record, claims it, and hands over to completePairing.
QCoro::Task<> DeskPairing::claimInvitation(DevicePairingInvitation invitation)
{
    QPointer<DeskPairing> self(this);
    const bool reloaded = co_await reloadPairingStorage();
    if (!reloaded || !self)
        co_return;
    if (hasPendingPairing_) {
        const auto& pending = pendingPairing_;
        // The same invitation entered again is continued rather than refused. Address, host id,
        // code and expiry must all match; a new code from the same computer counts as another
        // invitation.
        if (pending && DevicePairingInvitation::trimmedOrigin(pending->host.baseURL) == invitation.host.baseURL &&
            pending->hostID == invitation.hostId && pending->code == invitation.code &&
            pending->expiresAt == invitation.expiresAt) {
            // False means only the saved token is tried; the claim is not sent again.
            co_await resumeHeld(false);
            co_return;
        }
        setConnectionMessage(S("An earlier pairing still needs verification. Finish that connection before using "
                               "another invitation."));
        co_return;
    }
    // An invitation whose expiry equals the current time already counts as expired.
    if (invitation.expiresAt <= wallNow(deps_.wall)) {
        setConnectionMessage(S("This invitation has expired. Create a new one on the computer."));
        co_return;
    }
    const QString notSaved = S("The pairing could not be saved securely. No claim was sent.");
    // The token is made here on the desk, so it can be stored before the computer hears of it.
    const auto token = DevicePairingInvitation::makeDeviceToken();
    if (!token) {
        setConnectionMessage(notSaved);
        co_return;
    }
    DesktopPendingPairing pending{invitation.host, invitation.hostId, invitation.code, invitation.expiresAt, *token};
    const QString encoded = QString::fromUtf8(DesktopPendingPairing::encode(pending));
    bool saved = false;
    // An empty encoding is treated as a failed save, so an empty pending record is never written.
    if (!encoded.isEmpty()) {
        const QString account(pendingAccount);
        saved = co_await verifiedWrite(encoded, account);
    }
    // No claim may go out before the record is confirmed. If the program stopped right after an
    // accepted claim, the token would otherwise be lost although the invitation was used up; with
    // the record saved, resumePairing can finish.
    if (!saved) {
        if (self)
            setConnectionMessage(notSaved);
        co_return;
    }
    faultPoint("pairing.pending.saved");
    if (!self)
        co_return;
    pendingPairing_ = pending;
    hasPendingPairing_ = true;
    emit changed();

    const DeviceAccessAPI api = accessClient(invitation.host, *token);
    const auto claimed = co_await api.claim(invitation, *token, deps_.deviceName, true);
    if (claimed)
        faultPoint("pairing.claim.accepted");
    if (!self)
        co_return;
    std::optional<Failure> failure;
    if (!claimed) {
        // Starts as a pairing failure and becomes a cancelled one when the error holds no
        // DevicePairingError.
        failure = Failure{Failure::Kind::pairing, std::nullopt, std::nullopt};
        if (const auto* pairing = std::get_if<DevicePairingError>(&claimed.error()))
            failure->pairing = *pairing;
        else
            failure->kind = Failure::Kind::cancelled;
    } else {
        auto completed = co_await completePairing(pending, false);
        if (!self)
            co_return;
        if (!completed)
            failure = completed.error();
    }
    if (!failure)
        co_return;
    // Only a definite refusal discards the record. After any other failure the claim may still
    // have reached the computer, so the token is kept for another try.
    if (failure->pairing && failure->pairing->kind == DevicePairingError::Kind::invitationRefused) {
        co_await discardRefusedPairing();
        co_return;
    }
    setConnectionMessage(hasPendingPairing_
                             ? S("Pelorin Desk couldn't confirm the connection. The invitation you used is saved "
                                 "securely. Choose Check connection to try again.")
                             : notSaved);
}

// The entry point for checking a saved pairing again. With retryOriginalClaim the claim may be
// repeated if the token does not work yet; without it only the token is tried.
QCoro::Task<> DeskPairing::resumePairing(bool retryOriginalClaim)
{
    if (connection_->connecting || deps_.fixture)
        co_return;
    QPointer<DeskPairing> self(this);
    // As for a new invitation: held before the saved pairing is read.
    setConnecting(true);
    co_await resumeHeld(retryOriginalClaim);
    if (self)
        setConnecting(false);
}

// Works for callers that already hold the connecting flag, resumePairing and claimInvitation;
// going through resumePairing from claimInvitation would return at once.
QCoro::Task<> DeskPairing::resumeHeld(bool retryOriginalClaim)
{
    QPointer<DeskPairing> self(this);
    const bool reloaded = co_await reloadPairingStorage();
    // The reload may find the pending record missing or already spent. Nothing is left to resume
    // then, and no message is set.
    if (!reloaded || !self || !hasPendingPairing_)
        co_return;
    if (!pendingPairing_) {
        setConnectionMessage(S("The saved pairing record could not be read. No new connection was attempted."));
        co_return;
    }
    const auto completed = co_await completePairing(*pendingPairing_, retryOriginalClaim);
    if (!self)
        co_return;
    if (completed)
        co_return;
    // Separates a computer that could not be reached, where trying again later makes sense, from
    // the other failures. It chooses only the text; the saved record stays in both cases.
    const bool unreachable = completed.error().pairing &&
                             completed.error().pairing->kind == DevicePairingError::Kind::unreachable;
    setConnectionMessage(unreachable
                             ? S("The connection still isn't confirmed, and the invitation you used is still saved. "
                                 "Make sure the computer is on and reachable, then choose Check connection again.")
                             : S("The connection still isn't confirmed, and the invitation you used is still saved. "
                                 "The computer answered but did not accept it: choose Check connection once more, "
                                 "and if it fails again create a new invitation on the computer."));
}

// Takes a saved pairing to a published connection. Until publication succeeds, the pending record
// is left alone, so each earlier error can be followed by another attempt with the same token.
QCoro::Task<Expected<bool, DeskPairing::Failure>> DeskPairing::completePairing(DesktopPendingPairing pending,
                                                                                bool retryOriginalClaim)
{
    QPointer<DeskPairing> self(this);
    // Reduces an access error to a Failure: a pairing error keeps its details, anything else
    // counts as cancelled. The checks for a destroyed object use it with TaskCancelled as well.
    const auto fail = [](const DeviceAccessError& error) {
        if (const auto* pairing = std::get_if<DevicePairingError>(&error))
            return Failure{Failure::Kind::pairing, *pairing, std::nullopt};
        return Failure{Failure::Kind::cancelled, std::nullopt, std::nullopt};
    };
    const auto wrongIdentity = Failure{Failure::Kind::wrongIdentity, std::nullopt, std::nullopt};
    const DeviceAccessAPI api = accessClient(pending.host, pending.token);
    // Access is tried before any claim. If an earlier claim was accepted but its answer got lost,
    // the token already works and no second claim is needed.
    auto receipt = co_await api.access();
    if (!self)
        co_return Unexpected{fail(TaskCancelled{})};
    if (!receipt) {
        const auto now = wallNow(deps_.wall);
        const auto invitation = pending.invitation();
        // The claim is repeated only on request, before the expiry, and when the record still
        // yields an invitation. Otherwise the error of the access attempt is returned unchanged.
        if (!retryOriginalClaim || pending.expiresAt <= now || !invitation)
            co_return Unexpected{fail(receipt.error())};
        const auto claimed = co_await api.claim(*invitation, pending.token, deps_.deviceName, false);
        if (!self)
            co_return Unexpected{fail(TaskCancelled{})};
        if (!claimed)
            co_return Unexpected{fail(claimed.error())};
        receipt = co_await api.access();
        if (!self)
            co_return Unexpected{fail(TaskCancelled{})};
        if (!receipt)
            co_return Unexpected{fail(receipt.error())};
    }
    // Stricter than connect: an invitation must lead to device access, so an owner receipt is
    // refused here, and the host id must be the one named in the invitation.
    if (!validAccess(*receipt) || receipt->access != QLatin1String("device") ||
        receipt->hostId.toLower() != pending.hostID.toLower())
        co_return Unexpected{wrongIdentity};
    const auto status = co_await api.runtimeStatus();
    if (!self)
        co_return Unexpected{fail(TaskCancelled{})};
    if (!status)
        co_return Unexpected{fail(status.error())};
    if (!runtimeAccepted(*status, pending.hostID))
        co_return Unexpected{wrongIdentity};

    const auto published = co_await publisher_.publishConnection(pending.host, pending.token);
    if (!self)
        co_return Unexpected{fail(TaskCancelled{})};
    if (!published) {
        // Only the computer's id goes to the log; the token never does.
        qCWarning(ConnectionPublisher::keychainLog(), "Could not publish the paired computer %s.",
                  qUtf8Printable(HostStore::tokenAccount(pending.host.id)));
        co_return Unexpected{Failure{Failure::Kind::publish, std::nullopt, published.error()}};
    }
    const Host selected = deps_.hosts.selectedHost();
    if (deps_.rememberHandoffHost)
        deps_.rememberHandoffHost(selected, status->hostId);
    // Must follow publication, because until then the pending record holds the stored copy of the
    // token. A failure here does not undo the connection: only the message differs, and the next
    // reload recognises the record as spent.
    const bool cleared = co_await clearSpentInvitation();
    if (!self)
        co_return Unexpected{fail(TaskCancelled{})};
    // Passes the published address, which is already normalised, because pruneArchive compares it
    // with trimmed addresses directly.
    co_await pruneArchive(published->host.baseURL);
    if (!self)
        co_return Unexpected{fail(TaskCancelled{})};
    pendingPairing_.reset();
    hasPendingPairing_ = false;
    verifiedAccess_ = VerifiedAccess{selected.id, deps_.hosts.connectionRevision(), receipt->access};
    setConnectionMessage(cleared ? S("Connected to ") + pending.host.name + S(".")
                                 : S("Connected to ") + pending.host.name +
                                       S(". The invitation details saved on this computer could not be cleared; the next "
                                         "phone you connect replaces them."));
    if (!deps_.fixture && deps_.refreshEverything)
        co_await deps_.refreshEverything();
    co_return true;
}

QCoro::Task<bool> DeskPairing::clearSpentInvitation()
{
    const QString account(pendingAccount);
    // A second attempt covers a removal that failed once or could not be confirmed; after two the
    // caller reports it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool removed = co_await verifiedRemoval(account);
        if (removed)
            co_return true;
    }
    co_return false;
}

QCoro::Task<> DeskPairing::pruneArchive(QString address)
{
    // Saved pairings of a computer are useless once it is connected with a confirmed token: their
    // invitations are spent or superseded. Dropping them keeps the archive from filling for good.
    const QString account(archiveAccount);
    // Starts from the stored archive, not from pairingArchive_, so the rewrite below is based on
    // what the store holds now.
    const auto loaded = co_await pairingRecord(account);
    if (!loaded || !*loaded)
        co_return;
    auto archive = DesktopPendingPairing::decodeArchive((*loaded)->toUtf8());
    // An archive that cannot be decoded is left as it is; rewriting it would lose its entries.
    if (!archive)
        co_return;
    std::vector<DesktopPendingPairing> kept;
    for (auto& pairing : *archive) {
        if (DevicePairingInvitation::trimmedOrigin(pairing.host.baseURL) != address)
            kept.push_back(std::move(pairing));
    }
    // Moving entries out does not shrink the loaded list, so the sizes still compare correctly: 3
    // loaded and 3 kept means nothing to write, 3 and 2 means a rewrite.
    if (kept.size() == archive->size())
        co_return;
    bool written = false;
    // An archive without entries is removed instead of being stored as an empty list.
    if (kept.empty()) {
        written = co_await verifiedRemoval(account);
    } else {
        const QString text = QString::fromUtf8(DesktopPendingPairing::encodeArchive(kept));
        written = co_await verifiedWrite(text, account);
    }
    // The copy in memory follows only a confirmed write, so it does not run ahead of the store.
    if (written)
        pairingArchive_ = std::move(kept);
}

QCoro::Task<> DeskPairing::discardRefusedPairing()
{
    QPointer<DeskPairing> self(this);
    const QString account(pendingAccount);
    const bool removed = co_await verifiedRemoval(account);
    if (!self)
        co_return;
    // The pending state is cleared only after a confirmed removal. Otherwise it stays set, in line
    // with the record that may still be stored.
    if (removed) {
        pendingPairing_.reset();
        hasPendingPairing_ = false;
        setConnectionMessage(S(refusedInvitation));
    } else {
        setConnectionMessage(S(refusedInvitation) + S(" The saved pairing record could not be removed; check secure "
                                                      "storage, then connect again."));
    }
}

// Moves an expired pending pairing to the archive, which frees the pending place for a new
// invitation. Its token is kept, so recoverPairing can bring it back.
QCoro::Task<> DeskPairing::retireExpiredPairing(QDateTime now)
{
    if (connection_->connecting)
        co_return;
    QPointer<DeskPairing> self(this);
    const bool reloaded = co_await reloadPairingStorage();
    // Only an expired pairing is moved; one that expires exactly at now counts as expired.
    if (!reloaded || !self || !pendingPairing_ || pendingPairing_->expiresAt > now)
        co_return;
    // Entries spent meanwhile (their token is the computer's saved token) are no longer needed.
    const std::vector<DesktopPendingPairing> earlier = pairingArchive_;
    // Works on a copy, since pairingArchive_ may be replaced while the loop waits. The results are
    // noted by index and the list is built afterwards.
    std::vector<bool> spent(earlier.size(), false);
    for (std::size_t i = 0; i < earlier.size(); ++i) {
        const bool isSpent = co_await invitationIsSpent(earlier[i]);
        spent[i] = isSpent;
    }
    std::vector<DesktopPendingPairing> archive;
    for (std::size_t i = 0; i < earlier.size(); ++i) {
        if (!spent[i])
            archive.push_back(earlier[i]);
    }
    if (!self)
        co_return;
    const DesktopPendingPairing pending = *pendingPairing_;
    // At most one entry per host id may be added, because reloadPairingStorage refuses an archive
    // that holds an id twice.
    if (std::ranges::none_of(archive, [&](const auto& entry) { return entry.host.id == pending.host.id; }))
        archive.push_back(pending);
    // Checked before the first write, so a full archive leaves both stored records unchanged.
    // Spent entries were already left out and do not use up places.
    if (archive.size() > static_cast<std::size_t>(maximumArchived)) {
        setConnectionMessage(S("Pelorin Desk can't save any more pairings for later. The invitation you used is "
                               "still saved."));
        co_return;
    }
    const QString failed = S("Pelorin Desk couldn't update your saved pairings securely. The invitation you used is "
                             "still saved. Check secure storage before you continue.");
    const QString encoded = QString::fromUtf8(DesktopPendingPairing::encodeArchive(archive));
    bool archived = false;
    if (!encoded.isEmpty()) {
        const QString account(archiveAccount);
        // The archive is written and confirmed before the pending record is removed. A stop
        // between the two leaves the pairing in both places; the reverse order could leave it in
        // neither.
        archived = co_await verifiedWrite(encoded, account);
    }
    if (!archived) {
        if (self)
            setConnectionMessage(failed);
        co_return;
    }
    if (!self)
        co_return;
    pairingArchive_ = archive;
    const QString pendingName(pendingAccount);
    const bool removed = co_await verifiedRemoval(pendingName);
    // The pairing is now archived and possibly still pending. The pending state in memory is kept
    // to match, and a later call finds the archived entry by its id instead of adding a second
    // one.
    if (!removed) {
        if (self)
            setConnectionMessage(failed);
        co_return;
    }
    if (!self)
        co_return;
    pendingPairing_.reset();
    hasPendingPairing_ = false;
    setConnectionMessage(S("The invitation is saved for later. You can recover it from Recover a saved pairing, or "
                           "use a new invitation. Nothing changed on the computer."));
}

// Builds the list from the archive as last loaded, without reading the store. The id in each entry
// is the one recoverPairing expects.
std::vector<DeskPairing::RecoverableConnection> DeskPairing::recoverableConnections() const
{
    std::vector<RecoverableConnection> list;
    const QLocale locale;
    for (const auto& pairing : pairingArchive_) {
        const QDateTime local = pairing.expiresAt.toLocalTime();
        list.push_back({pairing.host.id, pairing.host.name + QString::fromUtf8(" \u00B7 saved ") +
                                             locale.toString(local.date(), QLocale::ShortFormat) + u' ' +
                                             locale.toString(local.time(), QLocale::ShortFormat)});
    }
    return list;
}

// Copies an archived pairing back to the pending place without contacting the computer;
// resumePairing has to follow.
QCoro::Task<> DeskPairing::recoverPairing(QUuid id)
{
    if (connection_->connecting)
        co_return;
    QPointer<DeskPairing> self(this);
    const bool reloaded = co_await reloadPairingStorage();
    // There is one pending place, so nothing is recovered while it is taken; writing anyway would
    // overwrite the other pairing's token.
    if (!reloaded || !self || hasPendingPairing_)
        co_return;
    const auto found = std::ranges::find_if(pairingArchive_, [&](const auto& entry) { return entry.host.id == id; });
    if (found == pairingArchive_.end())
        co_return;
    // Copied because the iterator points into pairingArchive_, which may be replaced during the
    // wait below.
    const DesktopPendingPairing pairing = *found;
    const QString encoded = QString::fromUtf8(DesktopPendingPairing::encode(pairing));
    bool restored = false;
    if (!encoded.isEmpty()) {
        const QString account(pendingAccount);
        // The archived entry is not removed here, so a failed write loses nothing. It goes later,
        // when pruneArchive runs after a completed connection to the same address.
        restored = co_await verifiedWrite(encoded, account);
    }
    if (!restored) {
        if (self)
            setConnectionMessage(S("The saved pairing could not be restored securely. Its archived credential is "
                                   "unchanged."));
        co_return;
    }
    if (!self)
        co_return;
    // Set only after the stored record is confirmed, so the pending state in memory has its
    // counterpart in the store.
    pendingPairing_ = pairing;
    hasPendingPairing_ = true;
    setConnectionMessage(S("The saved pairing is ready. Choose Check connection to try it. Nothing has been sent to "
                           "the computer yet."));
}

} // namespace pelorin
