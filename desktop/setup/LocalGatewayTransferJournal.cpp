/*
 * Keeps the desk's companion requests in one stored document and hands an unfinished request back
 * instead of making a second one. beginTransfer and beginRestore give the request to send;
 * markSent, acknowledge and complete then take that same request and are refused once the newest
 * record holds another. Each change loads the whole list, alters it in memory and passes through
 * save, which writes it and reads it back before reporting success. Reading goes through decode,
 * which checks the rules between records as well as their shape, so one bad record makes the whole
 * history unreadable rather than shorter.
 */
#include "desktop/setup/LocalGatewayTransferJournal.h"

#include "client/core/JsonNumber.h"
#include "companion/protocol/CompanionLaunchWire.h"
#include "desktop/setup/DeskJournalBindings.h"
#include "desktop/setup/DeskUuid.h"
#include "desktop/setup/JournalDocument.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pelorin {

namespace {

using TransferRecord = LocalGatewayTransferJournal::Record;

// encode and decode share this envelope, so both work with the same schema number, record count
// and byte limit.
constexpr JournalDocument transferEnvelope{LocalGatewayTransferJournal::schema, LocalGatewayTransferJournal::recordLimit,
                                           LocalGatewayTransferJournal::byteLimit};

// Storage errors come as a variant. The journal's own kinds are translated one by one into this
// class's failure codes; any other alternative is left to storageError, with `unavailable` passed
// along.
LocalGatewaySetupError transferStorageError(const JournalError& error)
{
    if (const auto* failure = std::get_if<LocalJournalFailure>(&error)) {
        switch (*failure) {
        case LocalJournalFailure::changed:
            return LocalGatewayTransferJournalFailure::changed;
        case LocalJournalFailure::historyFull:
            return LocalGatewayTransferJournalFailure::historyFull;
        // Leaves the switch for the return below it, which also covers a value outside the named
        // enumerators. With no default, a compiler that checks switches can point out an
        // enumerator added later.
        case LocalJournalFailure::unavailable:
            break;
        }
        return LocalGatewayTransferJournalFailure::unavailable;
    }
    return storageError(error, LocalGatewayTransferJournalFailure::unavailable);
}

// The wire name is what gets stored, because recordFrom turns it back into an action with
// fromWireName.
QString actionName(CompanionTransferAction action) { return QString::fromLatin1(wireName(action)); }

// The request as the archive's writer keeps it: the message's own keys in a nested object.
SetupResult<QJsonObject> requestObject(const CompanionTransferRequest& request)
{
    // Going through the wire encoder, instead of filling the object by hand, keeps the stored keys
    // equal to those of the message. An error from the encoder keeps its own code.
    const auto text = CompanionLaunchWire::encode(request);
    if (!text)
        return setupFailure(text.error().orElse(CompanionFailure::invalidRequest));
    auto document = parseJsonObject(QByteArrayView(text->data(), qsizetype(text->size())));
    // The request itself was encodable here, so text that does not parse as an object counts as a
    // journal failure, not as an invalid request.
    if (!document)
        return setupFailure(LocalGatewayTransferJournalFailure::unavailable);
    return std::move(*document);
}

// The shape of a stored record; whether its request is still valid is checked afterwards.
std::optional<TransferRecord> recordFrom(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // A missing key reads as undefined, which differs from JSON null. The optional keys below rely
    // on that to tell an absent value from a malformed one.
    const QJsonValue request = object.value(QLatin1StringView("request"));
    const QJsonValue completed = object.value(QLatin1StringView("completed"));
    const QJsonValue sent = object.value(QLatin1StringView("sent"));
    const QJsonValue acknowledged = object.value(QLatin1StringView("acknowledged"));
    if (!request.isObject() || !completed.isBool())
        return std::nullopt;
    TransferRecord record;
    record.completed = completed.toBool();
    // Without the key `sent` stays empty. A key that is present must name a known action: null, a
    // number or an unknown name rejects the record instead of passing as "nothing sent".
    if (!sent.isUndefined()) {
        const auto action =
            sent.isString() ? fromWireName<CompanionTransferAction>(sent.toString().toStdString()) : std::nullopt;
        if (!action)
            return std::nullopt;
        record.sent = *action;
    }
    if (!acknowledged.isUndefined()) {
        if (!acknowledged.isBool())
            return std::nullopt;
        record.acknowledged = acknowledged.toBool();
    }
    // The wire parser reads text, not Qt's JSON types, so the nested object is written out
    // compactly and parsed a second time.
    const QByteArray nested = QJsonDocument(request.toObject()).toJson(QJsonDocument::Compact);
    const auto parsed = wire::parse(std::string_view(nested.constData(), nested.size()));
    if (!parsed)
        return std::nullopt;
    // A wire::Failure thrown by the decoder becomes an empty result, so the caller has one way to
    // see a bad record.
    try {
        record.request = wire::decodeRecord<CompanionTransferRequest>(*parsed);
    } catch (const wire::Failure&) {
        return std::nullopt;
    }
    return record;
}

// A saved request is sent again as it stands, so it must still be exactly what the companion
// reads: valid, and the same after its canonical text is read back.
CompanionCheck stillSendable(const CompanionTransferRequest& request)
{
    if (const CompanionCheck valid = request.validate(); !valid)
        return valid;
    const auto text = CompanionLaunchWire::encode(request);
    if (!text)
        return Unexpected{text.error().orElse(CompanionFailure::invalidRequest)};
    const auto back = CompanionLaunchWire::decode<CompanionTransferRequest>(*text);
    if (!back || !back->validate())
        return Unexpected{CompanionFailure::invalidRequest};
    return checkPassed();
}

// A record's kind is read from the action inside its request. That action stays as it was when the
// record was made; later steps show in `sent` and `acknowledged`.
bool isTransferRecord(const TransferRecord& record) { return record.request.action == CompanionTransferAction::prepare; }

} // namespace

// Works out the step from the record alone. A prepare record with nothing noted gives prepare;
// with `sent` = prepare and `acknowledged` = true it gives finish; with `sent` = cancel it gives
// cancel, acknowledged or not. A restore record moves from requestRestore to finishRestore in the
// same way.
CompanionTransferAction LocalGatewayTransferJournal::Record::retryAction() const
{
    using A = CompanionTransferAction;
    const bool acknowledgedOnce = acknowledged.value_or(false);
    if (isRestore())
        return acknowledgedOnce || sent == A::finishRestore ? A::finishRestore : A::requestRestore;
    // Tested before the acknowledgement, or a cancel noted after an acknowledged prepare would be
    // retried as a finish.
    if (sent == A::cancel)
        return A::cancel;
    if (acknowledgedOnce || sent == A::finish)
        return A::finish;
    return A::prepare;
}

LocalGatewayTransferJournal::LocalGatewayTransferJournal(JournalStorage storage) : storage_(std::move(storage)) {}

LocalGatewayTransferJournal::LocalGatewayTransferJournal(std::shared_ptr<SecretStore> secrets)
    : storage_(DeskJournalBindings::transfer(std::move(secrets)))
{
}

// The second argument is the action in the stored request, which decode limits to prepare and
// requestRestore. So finish is allowed for a prepare record but not for a restore record, and the
// three actions that cannot open a record allow nothing.
bool LocalGatewayTransferJournal::allowed(CompanionTransferAction action, CompanionTransferAction recordAction)
{
    using A = CompanionTransferAction;
    switch (recordAction) {
    case A::requestRestore:
        return action == A::requestRestore || action == A::finishRestore;
    case A::prepare:
        return action == A::prepare || action == A::cancel || action == A::finish;
    case A::cancel:
    case A::finish:
    case A::finishRestore:
        break;
    }
    return false;
}

// Stops at the first request that cannot be encoded, so a caller gets the complete list or an
// error, not a shortened history.
SetupResult<QByteArray> LocalGatewayTransferJournal::encode(const std::vector<Record>& records)
{
    QJsonArray list;
    for (const Record& record : records) {
        auto request = requestObject(record.request);
        if (!request)
            return Unexpected{request.error()};
        QJsonObject object{{QStringLiteral("request"), *request}, {QStringLiteral("completed"), record.completed}};
        // An empty optional is left out rather than written as null, which recordFrom would
        // reject. It also comes back empty, as the comparison in save needs: a missing
        // `acknowledged` is not equal to a stored false.
        if (record.sent)
            object.insert(QStringLiteral("sent"), actionName(*record.sent));
        if (record.acknowledged)
            object.insert(QStringLiteral("acknowledged"), *record.acknowledged);
        list.append(object);
    }
    return transferEnvelope.encode(list);
}

// Checks in stages: the shape of each record, then the order of finished and unfinished ones, then
// whether each request could still be sent.
SetupResult<std::vector<LocalGatewayTransferJournal::Record>> LocalGatewayTransferJournal::decode(const QByteArray& bytes)
{
    const auto list = transferEnvelope.records(bytes);
    if (!list)
        return Unexpected{transferStorageError(list.error())};
    std::vector<Record> records;
    for (const QJsonValue& value : *list) {
        auto record = recordFrom(value);
        if (!record)
            return setupFailure(Failure::unavailable);
        records.push_back(std::move(*record));
    }
    // Each record but the last must be completed. With three records, indexes 0 and 1 are checked
    // and 2 may be open. Writing i + 1 < size() instead of i < size() - 1 matters for an empty
    // list, where the unsigned subtraction would wrap around.
    for (std::size_t i = 0; i + 1 < records.size(); ++i) {
        if (!records[i].completed)
            return setupFailure(Failure::unavailable);
    }
    for (const Record& record : records) {
        // A request that no longer passes keeps its companion failure code, while the other broken
        // rules here are reported as `unavailable`.
        if (const CompanionCheck sendable = stillSendable(record.request); !sendable)
            return setupFailure(sendable.error());
        // Just two actions may open a record. The later steps, such as finish, belong in `sent`.
        if (record.request.action != CompanionTransferAction::prepare && !record.isRestore())
            return setupFailure(Failure::unavailable);
        if (record.sent && !allowed(*record.sent, record.request.action))
            return setupFailure(Failure::unavailable);
    }
    return records;
}

QCoro::Task<SetupResult<std::vector<LocalGatewayTransferJournal::Record>>> LocalGatewayTransferJournal::load() const
{
    // The storage is copied into the coroutine's frame and decode is static, so nothing of this
    // object is used after the wait.
    const JournalStorage storage = storage_;
    const auto bytes = co_await storage.read();
    if (!bytes)
        co_return Unexpected{transferStorageError(bytes.error())};
    // A successful read that found nothing stored is an empty history, not a failure; this is the
    // state before the first request.
    if (!*bytes)
        co_return std::vector<Record>{};
    co_return decode(**bytes);
}

QCoro::Task<SetupResult<std::optional<LocalGatewayTransferJournal::Record>>> LocalGatewayTransferJournal::latestRecord()
    const
{
    const auto records = co_await load();
    if (!records)
        co_return Unexpected{records.error()};
    // An empty history is a success holding an empty optional, so the caller can tell it from a
    // failed read.
    if (records->empty())
        co_return std::optional<Record>{};
    std::optional<Record> newest = records->back();
    co_return newest;
}

QCoro::Task<SetupResult<SecretStoreDone>> LocalGatewayTransferJournal::save(std::vector<Record> records) const
{
    const auto bytes = encode(records);
    if (!bytes)
        co_return Unexpected{bytes.error()};
    // Tested before the write, so a list that is too large leaves the stored document as it was.
    // Exactly 65536 bytes still pass. append makes room by record count, not by size, so long
    // requests can reach this limit with fewer than 64 records.
    if (bytes->size() > byteLimit)
        co_return setupFailure(Failure::historyFull);
    const JournalStorage storage = storage_;
    const auto written = co_await storage.write(*bytes);
    if (!written)
        co_return Unexpected{transferStorageError(written.error())};
    // The read-back runs through decode, so the stored text has to satisfy the same rules as at
    // the next start, not merely exist.
    const auto back = co_await load();
    if (!back)
        co_return Unexpected{back.error()};
    // The write has already happened here; the error says that the stored list could not be
    // confirmed as the intended one.
    if (*back != records)
        co_return setupFailure(Failure::unavailable);
    co_return SecretStoreDone{};
}

QCoro::Task<SetupResult<CompanionTransferRequest>> LocalGatewayTransferJournal::append(
    std::vector<Record> records, CompanionTransferRequest request) const
{
    // Room is made from the oldest records, which are all completed here: the newest is too, or
    // the caller would not be adding one.
    while (records.size() >= recordLimit)
        records.erase(records.begin());
    // At most 63 records are left at this point, so the new one makes 64 at most. It starts with
    // no step noted, which makes retryAction return the request's own action.
    records.push_back(Record{request, false, std::nullopt, std::nullopt});
    const auto saved = co_await save(std::move(records));
    if (!saved)
        co_return Unexpected{saved.error()};
    // Handed out after the save has been confirmed, so the caller does not send a request that the
    // journal could not keep.
    co_return request;
}

QCoro::Task<SetupResult<CompanionTransferRequest>> LocalGatewayTransferJournal::beginTransfer(
    CompanionLaunchSelection expected, std::optional<Uuid> retainedGeneration) const
{
    auto records = co_await load();
    if (!records)
        co_return Unexpected{records.error()};
    // An unfinished record decides the outcome: the same wish gets the stored request again, with
    // its old identifier, and a different wish gets `changed`. It is not overwritten, since the
    // companion may already have acted on it.
    if (!records->empty() && !records->back().completed) {
        const Record& open = records->back();
        if (!isTransferRecord(open) || open.request.expected != expected
            || open.request.retainedGeneration != retainedGeneration)
            co_return setupFailure(Failure::changed);
        CompanionTransferRequest request = open.request;
        co_return request;
    }
    // A new UUID names this transfer. The field after it stays empty here; beginRestore fills it
    // with the UUID of the restore.
    CompanionTransferRequest request{2, CompanionTransferAction::prepare, newCompanionUuid(), std::nullopt, expected,
                                     retainedGeneration};
    co_return co_await append(std::move(*records), request);
}

QCoro::Task<SetupResult<CompanionTransferRequest>> LocalGatewayTransferJournal::beginRestore(Uuid transferID) const
{
    auto records = co_await load();
    if (!records)
        co_return Unexpected{records.error()};
    if (records->empty())
        co_return setupFailure(Failure::nothingToRestore);
    const Record& newest = records->back();
    // An open restore of this very transfer is resumed. An open transfer, or a restore of another
    // one, has to be completed before a restore can begin.
    if (!newest.completed) {
        if (!newest.isRestore() || newest.request.transferID != transferID)
            co_return setupFailure(Failure::changed);
        CompanionTransferRequest request = newest.request;
        co_return request;
    }
    // The newest record must be the finished transfer itself. After a finished restore, or after a
    // later transfer, an older transfer ID therefore gives `nothingToRestore`.
    if (!isTransferRecord(newest) || newest.request.transferID != transferID)
        co_return setupFailure(Failure::nothingToRestore);
    // Keeps the ID of the transfer being undone and adds a new UUID for the restore.
    CompanionTransferRequest request{2,           CompanionTransferAction::requestRestore, transferID,
                                     newCompanionUuid(), std::nullopt, std::nullopt};
    co_return co_await append(std::move(*records), request);
}

QCoro::Task<SetupResult<SecretStoreDone>> LocalGatewayTransferJournal::update(CompanionTransferRequest request,
                                                                              Change change,
                                                                              CompanionTransferAction action) const
{
    // Proves that the request belongs to the newest record; the change below is applied to that
    // last record without searching.
    const auto valid = co_await validate(request);
    if (!valid)
        co_return Unexpected{valid.error()};
    auto records = co_await load();
    if (!records)
        co_return Unexpected{records.error()};
    if (records->empty())
        co_return setupFailure(Failure::changed);
    Record& newest = records->back();
    // Kept for the comparison after the switch: a change that alters nothing succeeds without
    // another write.
    const Record before = newest;
    switch (change) {
    case Change::sent:
        // A completed record takes no further steps, so a late note cannot reopen it.
        if (newest.completed)
            co_return setupFailure(Failure::changed);
        newest.sent = action;
        break;
    case Change::acknowledged:
        if (newest.completed)
            co_return setupFailure(Failure::changed);
        newest.acknowledged = true;
        break;
    // Has no check for an already completed record, so completing twice succeeds: the second call
    // finds nothing changed and writes nothing.
    case Change::completed:
        newest.completed = true;
        break;
    }
    if (newest == before)
        co_return SecretStoreDone{};
    co_return co_await save(std::move(*records));
}

QCoro::Task<SetupResult<SecretStoreDone>> LocalGatewayTransferJournal::markSent(CompanionTransferAction action,
                                                                                CompanionTransferRequest request) const
{
    return update(std::move(request), Change::sent, action);
}

QCoro::Task<SetupResult<SecretStoreDone>> LocalGatewayTransferJournal::acknowledge(CompanionTransferRequest request) const
{
    // The action is a filler, here and in complete: update reads it for Change::sent alone.
    return update(std::move(request), Change::acknowledged, CompanionTransferAction::prepare);
}

QCoro::Task<SetupResult<SecretStoreDone>> LocalGatewayTransferJournal::complete(CompanionTransferRequest request) const
{
    return update(std::move(request), Change::completed, CompanionTransferAction::prepare);
}

QCoro::Task<SetupResult<SecretStoreDone>> LocalGatewayTransferJournal::validate(CompanionTransferRequest request) const
{
    const auto records = co_await load();
    if (!records)
        co_return Unexpected{records.error()};
    // Compares the whole request, not just its identifiers, so a differing selection or generation
    // also counts as changed.
    if (records->empty() || records->back().request != request)
        co_return setupFailure(Failure::changed);
    co_return SecretStoreDone{};
}

} // namespace pelorin
