/*
 * Connects the desk to the gateway on its own computer and replaces the owner's key there.
 * connectLocal, restoreLocalConnection and rotateLocalOwnerKey are the ways in; they first deal
 * with a rotation left pending, through finishOwnerRotation, and reach authorizeLocal for the
 * connection itself. authorizeLocal runs authorizeSteps, which reports through an Attempt why it
 * stopped, and turns that into the sentence on the desk. The desk's connecting flag and
 * rotatingOwnerKey_ keep these paths from overlapping. The work is done in coroutines that can
 * outlive the connector, so after a wait they test a QPointer before touching members again.
 */
#include "desktop/setup/LocalOwnerConnector.h"

#include "base/FaultPoints.h"
#include "client/models/UuidText.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "client/store/DesktopSecretCapabilities.h"
#include "client/store/DesktopSecretStore.h"
#include "client/store/HostStore.h"
#include "companion/protocol/CompanionWire.h"
#include "desktop/setup/DeskJournalBindings.h"
#include "desktop/setup/DeskUuid.h"
#include "desktop/setup/LocalOwnerMessages.h"
#include "platform/preferences/PreferencesStore.h"
#include "platform/secrets/SecretStore.h"

#include <algorithm>

namespace pelorin {

namespace Messages = LocalOwnerMessages;

// Why an authorization ended without a connection; each kind has its sentence.
struct LocalOwnerConnector::Attempt {
    // `refused` and `other` end in the same sentence; in the code below the first marks a
    // condition that did not hold, the second mostly a step or a read that failed. `companion` is
    // the one kind that uses `failure`.
    enum class Kind { cancelled, companion, refused, keyDiffers, other };

    Kind kind = Kind::other;
    CompanionFailure failure = CompanionFailure::unavailable;
    // The computer whose loopback selection was installed: a late failure drops it again.
    std::optional<QUuid> selected;

    // Returns false so that authorizeSteps can note the reason and leave in a single co_return.
    bool end(Kind why)
    {
        kind = why;
        return false;
    }
    bool endWith(CompanionFailure code)
    {
        kind = Kind::companion;
        failure = code;
        return false;
    }

    QString sentence() const
    {
        switch (kind) {
        case Kind::cancelled:
            return Messages::interrupted();
        case Kind::keyDiffers:
            return Messages::savedKeyDiffers();
        case Kind::companion:
            // Three codes have a sentence of their own; any other code from the companion is shown
            // as a setup that could not be verified.
            switch (failure) {
            case CompanionFailure::unavailable:
                return Messages::serviceUnavailable();
            case CompanionFailure::gatewayUnverified:
                return Messages::serviceUnverified();
            case CompanionFailure::setupMissing:
                return Messages::setupMissing();
            default:
                return Messages::setupUnverified();
            }
        case Kind::refused:
        case Kind::other:
            break;
        }
        return Messages::notConfirmed();
    }
};

namespace {

// Makes a saved address comparable with the origin the gateway reports: outer spaces and slashes
// go, so " host:1/ " becomes "host:1". Slashes inside the text and upper or lower case are left
// alone. The result is used for comparing, not for saving.
QString normalizedAddress(const QString& baseURL)
{
    QString text = baseURL.trimmed();
    while (text.startsWith(QLatin1Char('/')))
        text.remove(0, 1);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

bool isPaired(const std::vector<Host>& paired, const Host& host)
{
    return std::find(paired.begin(), paired.end(), host) != paired.end();
}

// QByteArray copies the bytes, so the result does not depend on the vector's lifetime.
QByteArray bytesOf(const std::vector<std::uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// A cancelled wait arrives as a transport error, one alternative inside another. It has to be told
// apart so that the owner reads "interrupted" and not a failure.
bool cancelledError(const LocalConnectionVerifier::Error& error)
{
    const auto* transport = std::get_if<TransportError>(&error);
    return transport && std::holds_alternative<TaskCancelled>(*transport);
}

} // namespace

LocalOwnerConnector::LocalOwnerConnector(LocalOwnerDesk& desk, QObject* parent) : QObject(parent), desk_(desk) {}

// Built anew for each use from the desk's current secret store, as is the rotation journal below.
LocalSetupJournal LocalOwnerConnector::setupJournal() const
{
    return LocalSetupJournal(DeskJournalBindings::setup(desk_.secrets()));
}

LocalOwnerRotationJournal LocalOwnerConnector::rotationJournal() const
{
    return LocalOwnerRotationJournal(DeskJournalBindings::ownerRotation(desk_.secrets()));
}

void LocalOwnerConnector::setLastRevokedDevice(std::optional<RevokedDevice> device)
{
    lastRevokedDevice_ = std::move(device);
    emit changed();
}

void LocalOwnerConnector::setOwnerRotationMessage(std::optional<QString> message)
{
    // An unchanged message sends no signal, unlike the neighbouring setters, which emit each time.
    if (ownerRotationMessage_ == message)
        return;
    ownerRotationMessage_ = std::move(message);
    emit changed();
}

void LocalOwnerConnector::setRotating(bool rotating)
{
    rotatingOwnerKey_ = rotating;
    emit changed();
}

// Missing and empty are alike: no token to keep.
QCoro::Task<std::optional<QString>> LocalOwnerConnector::storedToken(QUuid hostID, bool* unreadable) const
{
    // QPointer turns null when the connector is destroyed. Each wait can outlast it, so the
    // pointer is tested before any member is used again. The shared pointer on the next line keeps
    // the secret store alive meanwhile.
    const QPointer self(this);
    const std::shared_ptr<SecretStore> secrets = desk_.secrets();
    const QString account = HostStore::tokenAccount(hostID);
    std::optional<QString> token;
    // This interface reports a failed read separately from a missing token. The plain get in the
    // other branch gives a token or nothing, so `unreadable` is left as the caller set it.
    if (auto* strict = dynamic_cast<DesktopPairingReading*>(secrets.get())) {
        const auto read = co_await strict->pairingRecord(account);
        // The caller's flag lives in the caller's frame, which a gone connector ends as well.
        if (!self)
            co_return std::nullopt;
        if (!read) {
            *unreadable = true;
            co_return std::nullopt;
        }
        token = *read;
    } else {
        token = co_await secrets->get(account);
        if (!self)
            co_return std::nullopt;
    }
    if (token && token->isEmpty())
        token.reset();
    co_return token;
}

// The previous token goes to its recovery account, and is confirmed there, before the account is
// overwritten; a new token that does not read back is replaced by the previous one again.
QCoro::Task<bool> LocalOwnerConnector::replaceStoredToken(Host candidate, QString previous, QString token)
{
    const QPointer self(this);
    const std::shared_ptr<SecretStore> secrets = desk_.secrets();
    const QString recovery = DesktopSecretStore::connectionRecoveryAccount(candidate.id);
    const QUuid hostID = candidate.id;
    const bool copied = co_await secrets->set(previous, recovery);
    if (!self || !copied)
        co_return false;
    bool unreadable = false;
    std::optional<QString> kept;
    if (auto* strict = dynamic_cast<DesktopPairingReading*>(secrets.get())) {
        const auto read = co_await strict->pairingRecord(recovery);
        unreadable = !read;
        if (read)
            kept = *read;
    } else {
        kept = co_await secrets->get(recovery);
    }
    // The recovery copy must read back as exactly the previous token. Giving up here leaves the
    // token's own account untouched.
    if (!self || unreadable || kept != previous)
        co_return false;
    const QString account = HostStore::tokenAccount(hostID);
    const bool written = co_await secrets->set(token, account);
    if (!self || !written)
        co_return false;
    // storedToken treats an empty value as missing, so an empty new token would fail this check
    // too and the previous one would be put back.
    const auto back = co_await storedToken(hostID, &unreadable);
    if (!self)
        co_return false;
    if (unreadable || back != token) {
        // However this write ends, the previous token remains in the recovery account confirmed
        // above. Nothing of the connector is used after the wait, so the pointer is not tested
        // again.
        co_await secrets->set(previous, account);
        co_return false;
    }
    co_return true;
}

// Wraps one attempt: takes the connecting flag, runs the steps and turns the outcome into the
// desk's state. The steps set the success message themselves; failures get their sentence here.
QCoro::Task<bool> LocalOwnerConnector::authorizeLocal(std::shared_ptr<CompanionClient> client,
                                                      LocalConnectionVerifier verifier, bool allowFixture,
                                                      std::optional<LocalSetupJournal::Record> restoring,
                                                      std::optional<Rotation> rotation, CancellationToken token)
{
    const QPointer self(this);
    // A call that may not start returns false without setting a message, so the text of the
    // running attempt is not disturbed.
    if (desk_.connecting() || (desk_.fixture() && !allowFixture))
        co_return false;
    // Set before the first wait, so a second call arriving during the attempt is turned away by
    // the check above.
    desk_.setConnecting(true);
    desk_.setConnectionMessage(std::nullopt);
    // Lives in this coroutine's frame and is filled in by authorizeSteps through a reference,
    // which works because this frame waits for it to end.
    Attempt attempt;
    const bool connected = co_await authorizeSteps(attempt, std::move(client), std::move(verifier),
                                                   std::move(restoring), std::move(rotation), token);
    if (!self)
        co_return false;
    if (!connected) {
        // A step after the selection failed, so the pinned loopback connection is dropped;
        // otherwise the desk would go on using a computer whose setup was not completed.
        if (attempt.selected)
            desk_.transports().invalidate(*attempt.selected);
        desk_.setConnectionMessage(attempt.sentence());
        desk_.setConnecting(false);
        co_return false;
    }
    if (!desk_.fixture()) {
        // The connecting flag stays set during the refresh, so no other attempt starts until the
        // desk shows the new state.
        co_await desk_.refreshEverything();
        if (!self)
            co_return false;
    }
    desk_.setConnecting(false);
    co_return true;
}

// The order carries the guarantees: inspect, begin the journal record, authorize, verify the
// gateway, inspect again, and after that change the desk. Selection, token, host list and journal
// then follow in turn, most of them confirmed by reading back. Apart from the setup record,
// nothing is saved before the second inspection has matched the first.
QCoro::Task<bool> LocalOwnerConnector::authorizeSteps(Attempt& attempt, std::shared_ptr<CompanionClient> client,
                                                      LocalConnectionVerifier verifier,
                                                      std::optional<LocalSetupJournal::Record> restoring,
                                                      std::optional<Rotation> rotation, CancellationToken token)
{
    using Kind = Attempt::Kind;
    // The attempt lives in the caller's frame; after the connector is gone only false is returned.
    const QPointer self(this);
    // Taken before the first wait and compared after the second inspection, which shows whether
    // the saved computers changed in between.
    const qint64 connectionRevision = desk_.hosts().connectionRevision();
    LocalSetupJournal setup = setupJournal();

    if (token.isCancelled())
        co_return attempt.end(Kind::cancelled);
    const auto first = co_await client->inspect();
    if (!self)
        co_return false;
    if (!first)
        co_return attempt.endWith(first.error());

    // A restore repeats a finished setup and accepts no change: its computer must still be paired,
    // and the companion must report the same host ID and revision as then. Wrapping the expected
    // strings in optionals means that a value the companion does not report cannot match, not even
    // an empty string.
    if (restoring) {
        if (rotation || !restoring->completed || !restoring->publishedHost
            || !isPaired(desk_.pairedHosts(), *restoring->publishedHost)
            || std::optional<std::string>(restoring->request.expectedHostID) != first->hostID
            || std::optional<std::string>(restoring->request.expectedRevision) != first->revision)
            co_return attempt.end(Kind::refused);
        // The record was handed in by the caller and there has been a wait since, so it must still
        // be the newest one in the archive.
        const auto archive = co_await setup.load();
        if (!self)
            co_return false;
        if (!archive)
            co_return attempt.end(Kind::other);
        if (archive->records.empty() || !(archive->records.back() == *restoring))
            co_return attempt.end(Kind::refused);
    }
    if (rotation) {
        // The record must still be waiting to be finished, and must agree both with what the
        // companion reports now and with its answer to the rotation request.
        const auto& record = rotation->record;
        // The companion must already report the new credential of exactly this rotation.
        if (record.state != LocalOwnerRotationJournal::State::started
            || first->hostID != std::optional<std::string>(record.hostID.toStdString())
            || first->revision != std::optional<std::string>(rotation->status.revision)
            || rotation->status.rotationID != record.rotationID)
            co_return attempt.end(Kind::refused);
    }
    // Begun before authorization is requested. The record supplies the request to send and the ID
    // for a new computer, and is the one validated and completed further down.
    const auto record = co_await setup.begin(*first);
    if (!self)
        co_return false;
    if (!record)
        co_return attempt.end(Kind::other);
    // A named fault point: the setup record exists, but no authorization has been requested.
    faultPoint("local-owner.authorize.begun");

    if (token.isCancelled())
        co_return attempt.end(Kind::cancelled);
    const auto connection = co_await client->authorize(record->request);
    if (!self)
        co_return false;
    if (!connection)
        co_return attempt.endWith(connection.error());
    const auto endpoint = co_await verifier.verify(*connection, token);
    if (!self)
        co_return false;
    if (!endpoint) {
        // Cancellation is sorted out first, then companion codes with their own sentences; what
        // remains gets the general one.
        if (cancelledError(endpoint.error()))
            co_return attempt.end(Kind::cancelled);
        if (const auto* code = std::get_if<CompanionFailure>(&endpoint.error()))
            co_return attempt.endWith(*code);
        co_return attempt.end(Kind::other);
    }

    const auto second = co_await client->inspect();
    if (!self)
        co_return false;
    if (!second)
        co_return attempt.endWith(second.error());
    // The last look at the cancellation token. From here the steps run on until they finish or
    // fail, so a cancel does not stop them halfway through saving.
    if (token.isCancelled())
        co_return attempt.end(Kind::cancelled);
    // The credential or the saved computers moved while the companion and the gateway answered.
    // A loopback selection made before the credential moved pins what is no longer current.
    if (!(*second == *first) || desk_.hosts().connectionRevision() != connectionRevision) {
        // Each saved computer at the served address loses its selection, since a single candidate
        // has not been chosen yet.
        const QString served = QString::fromStdString(endpoint->origin);
        for (const Host& host : desk_.pairedHosts()) {
            if (normalizedAddress(host.baseURL) == served)
                desk_.transports().invalidate(host.id);
        }
        co_return attempt.end(Kind::refused);
    }
    // Waits have passed since the record was begun, so the journal must confirm it again before
    // the desk's own data changes.
    const auto stillNewest = co_await setup.validate(*record);
    if (!self)
        co_return false;
    if (!stillNewest)
        co_return attempt.end(Kind::other);

    const QString origin = QString::fromStdString(endpoint->origin);
    const std::vector<Host> paired = desk_.pairedHosts();
    // The address decides what happens: no match makes a new computer, one match is reused, and
    // two or more are refused because it would be unclear whose token to touch.
    std::vector<Host> matches;
    std::copy_if(paired.begin(), paired.end(), std::back_inserter(matches),
                 [&](const Host& host) { return normalizedAddress(host.baseURL) == origin; });
    if (matches.size() > 1)
        co_return attempt.end(Kind::refused);
    // A new computer takes its ID from the journal record. A matching one is used as saved, with
    // its own name and its own spelling of the address.
    const Host candidate = matches.empty() ? Host{record->desktopHostID, QStringLiteral("This computer"), origin}
                                           : matches.front();
    // A restore has to end at the very computer it published, so it cannot add a new one.
    if (restoring && !(matches.size() == 1 && matches.front() == *restoring->publishedHost))
        co_return attempt.end(Kind::refused);
    // An ID may stand for one computer only. If the journal's ID already belongs to a computer
    // saved under another address, the attempt stops instead of overwriting that entry. A reused
    // candidate is compared with itself and passes.
    for (const Host& host : paired) {
        if (host.id == candidate.id && (host.name != candidate.name || host.baseURL != candidate.baseURL))
            co_return attempt.end(Kind::refused);
    }

    bool unreadable = false;
    const std::optional<QString> stored = co_await storedToken(candidate.id, &unreadable);
    if (!self)
        co_return false;
    // An unreadable token is not a missing one; going on as if it were missing could overwrite a
    // key that is still there.
    if (unreadable)
        co_return attempt.end(Kind::other);
    const QString ownerToken = QString::fromStdString(connection->token);
    const QByteArray certificate = bytesOf(endpoint->certificateDER);
    const QUuid incarnation = deskUuid(endpoint->incarnationID);
    // Allows the saved token to be overwritten without a recovery copy. It is set once the checks
    // below have shown that this is the token the rotation set out to replace.
    bool replacement = false;
    // The owner asked for this connection, the companion authorized it and the gateway confirmed
    // the new token as its owner's, so a stale saved key is replaced, never lost: it stays in the
    // recovery account. Only the owner's own connect does that, not the restore at start.
    bool recovering = false;
    // When the saved token already equals the new one, neither flag is set and nothing is written;
    // the read-back further down still runs.
    if (stored && *stored != ownerToken) {
        if (!rotation) {
            if (restoring)
                co_return attempt.end(Kind::keyDiffers);
            recovering = true;
        } else {
            // The pending rotation is read again, since the one passed in may have been settled or
            // replaced during the waits.
            LocalOwnerRotationJournal rotations = rotationJournal();
            const auto pending = co_await rotations.pending();
            if (!self)
                co_return false;
            if (!pending)
                co_return attempt.end(Kind::other);
            const auto& expected = rotation->record;
            // An empty answer does not stop the rotation; an explicit mismatch with the
            // certificate or incarnation does.
            const auto matchesPin = desk_.transports().verifiedLocalMatches(candidate, certificate, incarnation);
            // The saved token must have the digest noted when the rotation began, and the new one
            // must not. If the noted digest is D1, a saved token of D1 and a new one of D2 pass,
            // while a companion still handing out the D1 token is refused.
            if (!*pending || !(**pending == expected)
                || LocalOwnerRotationJournal::digest(*stored) != expected.previousTokenSHA256
                || LocalOwnerRotationJournal::digest(ownerToken) == expected.previousTokenSHA256
                || (matchesPin && !*matchesPin))
                co_return attempt.end(Kind::refused);
            replacement = true;
        }
    }
    // A known computer without a saved token is refused here, so the write for a missing token
    // below serves new computers alone.
    if (matches.size() == 1 && !stored)
        co_return attempt.end(Kind::refused);

    if (!desk_.transports().selectVerifiedLocal(candidate, certificate, incarnation))
        co_return attempt.end(Kind::other);
    // Noted right after the selection, so that authorizeLocal can undo it if one of the remaining
    // steps fails.
    attempt.selected = candidate.id;

    const QString account = HostStore::tokenAccount(candidate.id);
    if (recovering) {
        const bool replaced = co_await replaceStoredToken(candidate, *stored, ownerToken);
        if (!self)
            co_return false;
        if (!replaced)
            co_return attempt.end(Kind::other);
    } else if (!stored || replacement) {
        // Reached for a new computer or a proven rotation. Neither needs a recovery copy: the
        // first has no earlier token, and the second replaces one the rotation was meant to
        // retire.
        const bool written = co_await desk_.secrets()->set(ownerToken, account);
        if (!self)
            co_return false;
        if (!written)
            co_return attempt.end(Kind::other);
    }
    // Reads the token back whichever way it got there, so the computer is not saved with a key
    // that cannot be read again.
    const auto saved = co_await storedToken(candidate.id, &unreadable);
    if (!self)
        co_return false;
    if (unreadable || saved != ownerToken)
        co_return attempt.end(Kind::other);

    HostStore& hosts = desk_.hosts();
    const std::optional<QString> noToken;  // the owner token was saved above
    if (matches.size() == 1) {
        co_await hosts.update(candidate, noToken);
        if (!self)
            co_return false;
        // A restore or a rotation keeps the owner's own selection.
        if (!restoring && !rotation)
            hosts.select(candidate);
    } else {
        // A new computer is selected whatever started the attempt. A restore does not come here,
        // as it needs exactly one match.
        co_await hosts.add(candidate, noToken);
        if (!self)
            co_return false;
        hosts.select(candidate);
    }
    // Compares the stored preferences with the list and selection in memory. The journal may call
    // the setup completed only when both agree; two empty selections count as equal.
    PreferencesStore& defaults = desk_.connectionDefaults();
    const std::optional<QString> selectedText = defaults.string(QString(HostStore::selectedHostKey));
    const std::optional<QString> selectedNow =
        hosts.selectedHostId() ? std::optional<QString>(upperUuidText(*hosts.selectedHostId())) : std::nullopt;
    if (HostStore::storedHosts(defaults) != hosts.hosts() || selectedText != selectedNow)
        co_return attempt.end(Kind::other);

    // Comes after the computer is known to be stored, so a completed record names a computer that
    // was really saved. Stopping before this leaves the record unfinished.
    const auto completed = co_await setup.complete(*record, candidate);
    if (!self)
        co_return false;
    if (!completed)
        co_return attempt.end(Kind::other);
    if (rotation) {
        // Settled last, once the new token and the setup record are in place. If an earlier step
        // fails, the rotation is still pending and can be finished by a later call.
        LocalOwnerRotationJournal rotations = rotationJournal();
        const auto settled = co_await rotations.settle(rotation->record, LocalOwnerRotationJournal::State::completed);
        if (!self)
            co_return false;
        if (!settled)
            co_return attempt.end(Kind::other);
    }

    desk_.rememberHandoffHost(candidate, QString::fromStdString(connection->hostID));
    // A confirmed connection lifts the mark left by a companion that did not support rotation.
    ownerRotationUnsupportedHostID_.reset();
    emit changed();
    desk_.setConnectionMessage(rotation ? Messages::keyReplaced() : Messages::connected());
    co_return true;
}

// Sends the recorded rotation and sorts the answer three ways. A status leads to authorizeLocal,
// which saves the new key and settles the record. A definite refusal abandons the record. Anything
// else leaves it pending, with the result `unconfirmed`.
QCoro::Task<LocalOwnerConnector::OwnerRotationResult> LocalOwnerConnector::finishOwnerRotation(
    LocalOwnerRotationJournal::Record record, std::shared_ptr<CompanionClient> client, LocalConnectionVerifier verifier,
    bool allowFixture, CancellationToken token)
{
    const QPointer self(this);
    setRotating(true);
    OwnerRotationResult result = OwnerRotationResult::unconfirmed;
    // The same record always makes the same request, so an unconfirmed rotation is sent again.
    const CompanionRotationRequest request{CompanionWire::schema, record.rotationID, record.hostID.toStdString(),
                                           record.previousRevision.toStdString()};
    // Two levels: an empty outer optional means not asked, or cancelled; a filled one holds the
    // companion's status or its error.
    std::optional<CompanionClient::Answer<CompanionRotationStatus>> status;
    if (!token.isCancelled()) {
        status = co_await client->rotateOwnerCredential(request);
        if (!self)
            co_return OwnerRotationResult::unconfirmed;
        // An answer that arrives after a cancel is dropped. The record remains pending, so the
        // same request can be sent later.
        if (token.isCancelled())
            status.reset();
    }
    // These codes settle the rotation as not done. Other failures, such as a lost reply, leave
    // open whether the key was changed, so the record must not be abandoned for them.
    const auto definite = [](CompanionFailure code) {
        return code == CompanionFailure::rotationNotStarted || code == CompanionFailure::rotationLimit
            || code == CompanionFailure::rotationUnsupported;
    };
    if (status && *status) {
        // Arguments that need a conversion are made first: g++ 12 frees such a temporary twice
        // when it is handed to a coroutine by value.
        std::optional<Rotation> finishing = Rotation{record, **status};
        std::optional<LocalSetupJournal::Record> noRestore;
        const bool connected =
            co_await authorizeLocal(client, verifier, allowFixture, std::move(noRestore), std::move(finishing), token);
        if (!self)
            co_return OwnerRotationResult::unconfirmed;
        if (connected) {
            ownerRotationRetryHostID_.reset();
            lastRevokedDevice_.reset();
            result = OwnerRotationResult::finished;
        } else {
            // Replaces the sentence set by authorizeLocal: the companion did answer the rotation,
            // but the desk could not complete the connection with the new key.
            desk_.setConnectionMessage(Messages::rotationKeyNotSaved());
        }
    } else if (status && definite(status->error())) {
        const CompanionFailure code = status->error();
        LocalOwnerRotationJournal rotations = rotationJournal();
        const auto settled = co_await rotations.settle(record, LocalOwnerRotationJournal::State::abandoned);
        if (!self)
            co_return OwnerRotationResult::unconfirmed;
        // Without a settled record the result stays `unconfirmed`, which keeps rotateLocalOwnerKey
        // from beginning a second rotation beside this one.
        if (!settled) {
            desk_.setConnectionMessage(Messages::rotationNotUpdated());
        } else {
            const std::optional<QUuid> local = co_await localHostID();
            if (!self)
                co_return OwnerRotationResult::unconfirmed;
            // Prefers the computer of the newest finished setup, and falls back on the one noted
            // when the rotation began.
            const QUuid computer = local.value_or(record.desktopHostID);
            // A reached limit leaves both markers as they were. The two branches below set one
            // marker and clear the other, so a computer is not shown as both retryable and
            // unsupported.
            if (code == CompanionFailure::rotationLimit) {
                desk_.setConnectionMessage(Messages::rotationLimit());
                result = OwnerRotationResult::declined;
            } else if (code == CompanionFailure::rotationUnsupported) {
                ownerRotationRetryHostID_.reset();
                ownerRotationUnsupportedHostID_ = computer;
                desk_.setConnectionMessage(Messages::rotationUnsupported());
                result = OwnerRotationResult::declined;
            } else {
                ownerRotationRetryHostID_ = computer;
                ownerRotationUnsupportedHostID_.reset();
                desk_.setConnectionMessage(Messages::rotationNotStarted());
                result = OwnerRotationResult::notStarted;
            }
        }
    } else {
        desk_.setConnectionMessage(Messages::rotationNotConfirmed());
    }
    // The flag is cleared directly, not through setRotating, so that it and the message are
    // announced by one signal.
    rotatingOwnerKey_ = false;
    ownerRotationMessage_ = desk_.connectionMessage();
    emit changed();
    co_return result;
}

// Finishes a rotation left over from earlier before thinking of a new one. The new one starts from
// the newest completed setup and the token saved for it, and is recorded in the journal before the
// companion is asked.
QCoro::Task<bool> LocalOwnerConnector::rotateLocalOwnerKey(std::shared_ptr<CompanionClient> client,
                                                           LocalConnectionVerifier verifier, bool allowFixture,
                                                           CancellationToken token)
{
    const QPointer self(this);
    if (desk_.connecting() || rotatingOwnerKey_ || (desk_.fixture() && !allowFixture))
        co_return false;
    desk_.setConnectionMessage(std::nullopt);
    ownerRotationMessage_.reset();
    emit changed();

    bool finished = false;
    LocalOwnerRotationJournal rotations = rotationJournal();
    const auto pending = co_await rotations.pending();
    if (!self)
        co_return false;
    // Stays true if nothing was pending, or if the earlier rotation ended as `notStarted`. It
    // becomes false when the journal cannot be read and when the earlier one finished, was
    // declined or remains unconfirmed, so one call does not rotate the key twice.
    bool startNew = true;
    if (!pending) {
        desk_.setConnectionMessage(Messages::rotationUnsaved());
        startNew = false;
    } else if (*pending) {
        const OwnerRotationResult earlier =
            co_await finishOwnerRotation(**pending, client, verifier, allowFixture, token);
        if (!self)
            co_return false;
        if (earlier == OwnerRotationResult::finished)
            finished = true;
        // The earlier rotation was settled as abandoned, so its message is cleared before the new
        // attempt writes its own.
        if (earlier == OwnerRotationResult::notStarted)
            desk_.setConnectionMessage(std::nullopt);
        else
            startNew = false;
    }
    if (startNew) {
        LocalSetupJournal setups = setupJournal();
        const auto archive = co_await setups.load();
        if (!self)
            co_return false;
        // Points into `archive`, which stays in this frame; it is null both for a failed read and
        // for an empty archive, and the branches below tell the two apart.
        const LocalSetupJournal::Record* newest =
            archive && !archive->records.empty() ? &archive->records.back() : nullptr;
        if (!archive) {
            desk_.setConnectionMessage(Messages::rotationUnsaved());
        } else if (!newest || !newest->completed || !newest->publishedHost
                   || !isPaired(desk_.pairedHosts(), *newest->publishedHost)) {
            desk_.setConnectionMessage(Messages::rotationNeedsConnection());
        } else {
            const Host computer = *newest->publishedHost;
            // The host ID and revision that the last finished setup expected become the starting
            // point of the rotation.
            const QString hostID = QString::fromStdString(newest->request.expectedHostID);
            const QString revision = QString::fromStdString(newest->request.expectedRevision);
            bool unreadable = false;
            // The journal needs the current token as well: authorizeSteps later compares the saved
            // token with the digest kept in the rotation record.
            const std::optional<QString> stored = co_await storedToken(computer.id, &unreadable);
            if (!self)
                co_return false;
            if (unreadable) {
                desk_.setConnectionMessage(Messages::rotationUnsaved());
            } else if (!stored) {
                desk_.setConnectionMessage(Messages::rotationNeedsConnection());
            } else {
                const auto record = co_await rotations.begin(computer.id, hostID, revision, *stored);
                if (!self)
                    co_return false;
                if (!record)
                    desk_.setConnectionMessage(Messages::rotationUnsaved());
                else {
                    const OwnerRotationResult result =
                        co_await finishOwnerRotation(*record, client, verifier, allowFixture, token);
                    if (!self)
                        co_return false;
                    finished = result == OwnerRotationResult::finished;
                }
            }
        }
    }
    // Takes over whatever sentence the paths above left on the desk, or none.
    ownerRotationMessage_ = desk_.connectionMessage();
    co_await refreshOwnerRotationPending();
    if (!self)
        co_return false;
    emit changed();
    co_return finished;
}

// Brings the rotation markers in line with the journals. It is called at the end of the public
// paths, after a rotation may have been begun, finished or abandoned.
QCoro::Task<> LocalOwnerConnector::refreshOwnerRotationPending()
{
    const QPointer self(this);
    std::optional<QUuid> marker;
    LocalOwnerRotationJournal rotations = rotationJournal();
    const auto pending = co_await rotations.pending();
    if (!self)
        co_return;
    // Three states: empty when the journal could not be read, false when nothing is pending, true
    // when a rotation is.
    ownerRotationPending_ = pending ? std::optional<bool>(pending->has_value()) : std::nullopt;
    if (pending && *pending) {
        const auto& record = **pending;
        marker = record.desktopHostID;
        LocalSetupJournal setups = setupJournal();
        const auto archive = co_await setups.load();
        if (!self)
            co_return;
        // The computer of the latest setup is preferred only if that setup and the rotation
        // concern the same companion host. Otherwise the ID noted in the rotation record stays.
        if (archive && !archive->records.empty()
            && QString::fromStdString(archive->records.back().request.expectedHostID) == record.hostID)
        {
            const std::optional<QUuid> local = co_await localHostID();
            if (!self)
                co_return;
            marker = local.value_or(record.desktopHostID);
        }
    }
    // The signal goes out when the marked computer changes, so repeated refreshes with the same
    // marker stay quiet.
    if (marker != ownerRotationPendingHostID_) {
        ownerRotationPendingHostID_ = marker;
        emit changed();
    }
}

QCoro::Task<> LocalOwnerConnector::restoreLocalConnection(std::shared_ptr<CompanionClient> client,
                                                          LocalConnectionVerifier verifier, bool allowFixture,
                                                          CancellationToken token)
{
    const QPointer self(this);
    // Runs once per connector. A call turned away here leaves the mark unset, so a later call can
    // still try; past this point it is set before the first wait.
    if (attemptedLocalRestore_ || desk_.connecting() || rotatingOwnerKey_ || (desk_.fixture() && !allowFixture))
        co_return;
    attemptedLocalRestore_ = true;
    emit changed();

    LocalSetupJournal setups = setupJournal();
    const auto archive = co_await setups.load();
    if (!self)
        co_return;
    // The message at the end is reached when one of the two journals cannot be read. Readable
    // journals with nothing to restore end quietly.
    if (archive) {
        if (!archive->records.empty()) {
            const LocalSetupJournal::Record newest = archive->records.back();
            // Only a finished setup whose computer is still paired is restored; a computer the
            // owner has removed is not brought back.
            if (newest.completed && newest.publishedHost && isPaired(desk_.pairedHosts(), *newest.publishedHost)) {
                // As with `finishing` in finishOwnerRotation, the conversion to an optional is
                // made before the coroutine is called.
                std::optional<LocalSetupJournal::Record> restoring = newest;
                co_await connectLocal(client, verifier, allowFixture, std::move(restoring), token);
                if (!self)
                    co_return;
                co_await refreshOwnerRotationPending();
                co_return;
            }
        }
        // No finished setup can be restored, but a rotation may still be waiting. On the other
        // branch connectLocal looks for it.
        LocalOwnerRotationJournal rotations = rotationJournal();
        const auto pending = co_await rotations.pending();
        if (!self)
            co_return;
        if (pending) {
            if (*pending) {
                co_await finishOwnerRotation(**pending, client, verifier, allowFixture, token);
                if (!self)
                    co_return;
            }
            co_await refreshOwnerRotationPending();
            co_return;
        }
    }
    // Nothing is retried in this run: the owner checks secure storage first.
    desk_.setConnectionMessage(Messages::savedSetupUnreadable());
    co_await refreshOwnerRotationPending();
}

// Connects after first trying to finish a pending rotation, since the companion may already have
// moved to the new key. If that does not finish, or the rotation journal cannot be read, the
// ordinary connection is tried all the same.
QCoro::Task<bool> LocalOwnerConnector::connectLocal(std::shared_ptr<CompanionClient> client,
                                                    LocalConnectionVerifier verifier, bool allowFixture,
                                                    std::optional<LocalSetupJournal::Record> restoring,
                                                    CancellationToken token)
{
    const QPointer self(this);
    if (desk_.connecting() || rotatingOwnerKey_ || (desk_.fixture() && !allowFixture))
        co_return false;
    LocalOwnerRotationJournal rotations = rotationJournal();
    const auto pending = co_await rotations.pending();
    if (!self)
        co_return false;
    if (pending && *pending) {
        const OwnerRotationResult finished =
            co_await finishOwnerRotation(**pending, client, verifier, allowFixture, token);
        if (!self)
            co_return false;
        // A finished rotation has already gone through authorizeLocal, so it counts as the
        // connection and no second attempt is made.
        if (finished == OwnerRotationResult::finished) {
            desk_.localConnectionVerified();
            co_await refreshOwnerRotationPending();
            co_return true;
        }
    }
    std::optional<Rotation> noRotation;
    const bool connected =
        co_await authorizeLocal(client, verifier, allowFixture, std::move(restoring), std::move(noRotation), token);
    if (!self)
        co_return false;
    if (connected) {
        // A plain reconnection supersedes a rotation that could not be finished.
        const auto leftover = co_await rotations.pending();
        if (!self)
            co_return false;
        // Read again because the state may have changed since the start: the rotation tried above
        // may have been settled or may still be pending.
        if (leftover && *leftover) {
            co_await rotations.settle(**leftover, LocalOwnerRotationJournal::State::abandoned);
            if (!self)
                co_return false;
        }
        desk_.localConnectionVerified();
    }
    co_await refreshOwnerRotationPending();
    co_return connected;
}

QCoro::Task<std::optional<QUuid>> LocalOwnerConnector::localHostID() const
{
    // Nothing of the connector is read after the wait.
    LocalSetupJournal setups = setupJournal();
    const auto archive = co_await setups.load();
    // A failed read and an empty archive give the same empty answer, so callers fall back on
    // another ID or treat the computer as unknown.
    if (!archive || archive->records.empty())
        co_return std::nullopt;
    const LocalSetupJournal::Record& newest = archive->records.back();
    // Looks at the newest record alone. While a newer setup is unfinished there is no answer, even
    // if an older one was completed.
    if (!newest.completed || !newest.publishedHost)
        co_return std::nullopt;
    co_return newest.publishedHost->id;
}

// True only for a computer that was set up here, is still paired and is not connected. Each
// doubtful case gives false, so the service is not called offline without grounds.
QCoro::Task<bool> LocalOwnerConnector::localServiceOffline() const
{
    const QPointer self(this);
    // While an attempt is running, a missing connection does not yet mean that the service is
    // offline.
    if (desk_.isConnecting())
        co_return false;
    const std::optional<QUuid> id = co_await localHostID();
    if (!self || !id)
        co_return false;
    for (const Host& host : desk_.pairedHosts()) {
        if (host.id == *id)
            co_return !desk_.isConnected(host);
    }
    // The computer of the last setup is no longer among the paired ones, so there is nothing to
    // report as offline.
    co_return false;
}

} // namespace pelorin
