/*
 * Keeps the setup requests for this computer's service in a stored document, oldest first, so that
 * an interrupted setup continues with the same ids. begin returns the newest record if it fits the
 * inspection, or saves a new one before returning it; validate and complete then accept only that
 * newest record. Each operation loads the document again instead of holding a copy in memory, and
 * changes go back through encode and save as a whole.
 */
#include "desktop/setup/LocalSetupJournal.h"

#include "base/FaultPoints.h"
#include "client/core/JsonNumber.h"
#include "client/models/UuidText.h"
#include "companion/protocol/CompanionWire.h"
#include "desktop/setup/DeskUuid.h"
#include "desktop/setup/JournalDocument.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <set>

namespace pelorin {

namespace {

// Used for reading, where this class fixes the expected schema; encode builds its own envelope
// around the schema number the archive carries.
constexpr JournalDocument setupEnvelope{LocalSetupJournal::schema, LocalSetupJournal::recordLimit,
                                        LocalSetupJournal::byteLimit};

// Goes through the request's own writer and parses the result back, so the journal holds the
// request as a nested object rather than as quoted text. A request that cannot be written gives
// none.
std::optional<QJsonObject> requestObject(const CompanionOwnerRequest& request)
{
    const auto written = request.write();
    if (!written)
        return std::nullopt;
    return parseJsonObject(QByteArrayView(written->data(), qsizetype(written->size())));
}

std::optional<LocalSetupJournal::Record> setupRecordFrom(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue request = object.value(QLatin1StringView("request"));
    const QJsonValue desktopHost = object.value(QLatin1StringView("desktopHostID"));
    const QJsonValue completed = object.value(QLatin1StringView("completed"));
    if (!request.isObject() || !desktopHost.isString() || !completed.isBool())
        return std::nullopt;
    // The nested object is turned back into compact text so that the request's own decoder checks
    // it, instead of a second set of rules here.
    const auto decodedRequest = CompanionOwnerRequest::decode(
        QJsonDocument(request.toObject()).toJson(QJsonDocument::Compact).toStdString());
    const auto desktopHostID = uuidFromText(desktopHost.toString());
    if (!decodedRequest || !desktopHostID || desktopHostID->isNull())
        return std::nullopt;
    LocalSetupJournal::Record record{*decodedRequest, *desktopHostID, completed.toBool(), std::nullopt};
    const QJsonValue published = object.value(QLatin1StringView("publishedHost"));
    // A missing host and a null one both mean that none was published. A host that is present but
    // does not decode rejects the whole record instead of being dropped.
    if (!published.isUndefined() && !published.isNull()) {
        const auto host = decode<Host>(published);
        if (!host)
            return std::nullopt;
        record.publishedHost = *host;
    }
    return record;
}

// Leaves out `completed` and `publishedHost`, so the copy a caller got from begin still matches
// after the stored record has been completed.
bool sameRequest(const LocalSetupJournal::Record& a, const LocalSetupJournal::Record& b)
{
    return a.request == b.request && a.desktopHostID == b.desktopHostID;
}

} // namespace

LocalSetupJournal::LocalSetupJournal(JournalStorage storage) : storage_(std::move(storage)) {}

Expected<QByteArray, JournalError> LocalSetupJournal::encode(const Archive& archive)
{
    QJsonArray records;
    for (const Record& record : archive.records) {
        const auto request = requestObject(record.request);
        if (!request)
            return journalFailure(Failure::changed);
        QJsonObject object{
            {QStringLiteral("request"), *request},
            {QStringLiteral("desktopHostID"), upperUuidText(record.desktopHostID)},
            {QStringLiteral("completed"), record.completed},
        };
        if (record.publishedHost) {
            // The qualifier is needed: inside this class a plain `encode` would find the member
            // function that takes an archive.
            const auto host = pelorin::encode(*record.publishedHost);
            if (!host)
                return journalFailure(Failure::unavailable);
            object.insert(QStringLiteral("publishedHost"), *host);
        }
        records.append(object);
    }
    return JournalDocument{archive.schema, recordLimit, byteLimit}.encode(records);
}

Expected<LocalSetupJournal::Archive, JournalError> LocalSetupJournal::decode(const QByteArray& bytes)
{
    auto records =
        setupEnvelope.decode(bytes, &setupRecordFrom, [](const Record& record) { return record.request.operationID; });
    if (!records)
        return Unexpected{records.error()};
    // Each record reserves its own id for this computer's entry, and only the newest may be
    // unfinished.
    std::set<QUuid> desktopHosts;
    for (std::size_t i = 0; i < records->size(); ++i) {
        const Record& record = (*records)[i];
        // Of three records, those at index 0 and 1 must be completed and the one at index 2 may be
        // open. A repeated desktopHostID makes the insert report false, which rejects the document
        // as well.
        if (!desktopHosts.insert(record.desktopHostID).second || (i + 1 < records->size() && !record.completed))
            return journalFailure(Failure::unavailable);
    }
    Archive archive;
    archive.records = std::move(*records);
    return archive;
}

QCoro::Task<Expected<LocalSetupJournal::Archive, JournalError>> LocalSetupJournal::load()
{
    return JournalDocument::load(storage_, &LocalSetupJournal::decode);
}

QCoro::Task<Expected<SecretStoreDone, JournalError>> LocalSetupJournal::save(Archive archive)
{
    // Encoding comes first, so an archive that cannot be written leaves the stored one untouched.
    const auto bytes = encode(archive);
    if (!bytes)
        co_return Unexpected{bytes.error()};
    co_return co_await JournalDocument::save(storage_, *bytes, byteLimit);
}

QCoro::Task<Expected<LocalSetupJournal::Record, JournalError>> LocalSetupJournal::begin(CompanionInspection inspection)
{
    // Stands ahead of the load because the host id and revision are dereferenced below.
    if (!inspection.available() || !CompanionWire::validHost(inspection.hostID)
        || !CompanionWire::validRevision(inspection.revision))
        co_return journalFailure(Failure::changed);
    auto archive = co_await load();
    if (!archive)
        co_return Unexpected{archive.error()};
    if (!archive->records.empty()) {
        const Record& newest = archive->records.back();
        // Applies to a completed record too: beginning again at the same host and revision returns
        // the same ids and saves nothing. At another revision, an unfinished record gives
        // `changed` and a completed one lets a new record follow.
        if (newest.request.expectedHostID == *inspection.hostID
            && newest.request.expectedRevision == *inspection.revision)
            co_return newest;
        if (!newest.completed)
            co_return journalFailure(Failure::changed);
    }
    Record record{CompanionOwnerRequest{CompanionWire::schema, newCompanionUuid(), *inspection.hostID,
                                        *inspection.revision},
                  QUuid::createUuid(), false, std::nullopt};
    // Tested before the record joins the archive, so an invalid request is refused before older
    // records are trimmed.
    if (!record.request.write())
        co_return journalFailure(Failure::changed);
    archive->records.push_back(record);
    // The oldest go first, whether the count or the size is over.
    while (archive->records.size() > recordLimit)
        archive->records.erase(archive->records.begin());
    // Encodes again after each removal, since the size is known only from the written bytes. It
    // stops at one record so that the new one is not removed; if that alone is too large, the
    // outcome is left to save.
    for (;;) {
        const auto bytes = encode(*archive);
        if (!bytes)
            co_return Unexpected{bytes.error()};
        if (bytes->size() <= byteLimit || archive->records.size() == 1)
            break;
        archive->records.erase(archive->records.begin());
    }
    // The archive is moved away here; `record` is a separate copy and can still be returned.
    const auto saved = co_await save(std::move(*archive));
    if (!saved)
        co_return Unexpected{saved.error()};
    // Marks the point where the record is stored but the caller does not have it yet. A later
    // begin with the same inspection finds it and returns it.
    faultPoint("local-setup.begin.saved");
    co_return record;
}

// Checks against storage, not memory: a record that was valid when begin returned it is `changed`
// once a newer one has been added.
QCoro::Task<Expected<SecretStoreDone, JournalError>> LocalSetupJournal::validate(Record record)
{
    const auto archive = co_await load();
    if (!archive)
        co_return Unexpected{archive.error()};
    if (archive->records.empty() || !sameRequest(archive->records.back(), record))
        co_return journalFailure(Failure::changed);
    co_return SecretStoreDone{};
}

// Returns the newest record whether or not it is completed; an empty journal is a success without
// a record, not an error.
QCoro::Task<Expected<std::optional<LocalSetupJournal::Record>, JournalError>> LocalSetupJournal::latest()
{
    const auto archive = co_await load();
    if (!archive)
        co_return Unexpected{archive.error()};
    if (archive->records.empty())
        co_return std::optional<Record>{};
    std::optional<Record> newest = archive->records.back();
    co_return newest;
}

// Can be repeated for the newest record: a second call leaves it completed and saves again, and
// may add a host that was not known the first time.
QCoro::Task<Expected<SecretStoreDone, JournalError>> LocalSetupJournal::complete(Record record,
                                                                               std::optional<Host> host)
{
    auto archive = co_await load();
    if (!archive)
        co_return Unexpected{archive.error()};
    if (archive->records.empty() || !sameRequest(archive->records.back(), record))
        co_return journalFailure(Failure::changed);
    Record& newest = archive->records.back();
    newest.completed = true;
    // Without a host the one published earlier stays.
    if (host)
        newest.publishedHost = std::move(host);
    co_return co_await save(std::move(*archive));
}

} // namespace pelorin
