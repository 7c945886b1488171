/*
 * Keeps the saved retirement and stop requests of a launch generation, and the cursor that records
 * how far the generations have been passed over. Both `begin` methods first match the reported
 * launch to the original start, then return the saved request for that launch, or build one with a
 * new id and hand it to `saveNewRequest`. Raw bytes go through the launch record helpers, with
 * store errors turned into the journal's own `unavailable`. The cursor instead treats a record it
 * cannot decode as no record, so a bad cursor costs a longer scan and not a failed one.
 */
#include "desktop/setup/LocalGatewayLifecycleJournals.h"

#include "client/core/JsonNumber.h"
#include "desktop/setup/DeskJournalBindings.h"
#include "desktop/setup/DeskUuid.h"
#include "desktop/setup/LaunchRecordStorage.h"

#include <QJsonObject>

namespace pelorin {

namespace {

// The launch the status reports must be the one `original` started, with a digest to name it.
bool namesOriginal(const CompanionLaunchStatus& status, const CompanionLaunchRequest& original)
{
    // The digest is only checked for presence, as `original` offers nothing here to compare it
    // with. Both `begin` methods dereference the two optionals later on the strength of this
    // check.
    return status.operationID && status.intentDigest && *status.operationID == original.operationID;
}

// Call it only after `namesOriginal` has passed, because it dereferences the status's operation
// and digest unchecked. Both must match: the same operation id with another digest counts as a
// different launch.
template <class Request>
bool sameLaunch(const Request& saved, const CompanionLaunchStatus& status)
{
    return saved.originalOperationID == *status.operationID && saved.originalIntentDigest == *status.intentDigest;
}

} // namespace

// ---- retirement --------------------------------------------------------------------------------

LocalGatewayRetirementJournal::LocalGatewayRetirementJournal(JournalStorage storage) : storage_(std::move(storage)) {}

LocalGatewayRetirementJournal::LocalGatewayRetirementJournal(std::shared_ptr<SecretStore> secrets, qint64 generation)
    : storage_(DeskJournalBindings::retirement(std::move(secrets), generation))
{
}

std::optional<CompanionRetirementRequest> LocalGatewayRetirementJournal::decode(const QByteArray& bytes)
{
    // The reason for a refusal is dropped here. The generation scan calls this on raw bytes it has
    // already found present, so none means an unusable record there, not a missing one.
    auto request = CompanionRetirementRequest::decode(viewOf(bytes));
    if (!request)
        return std::nullopt;
    return *request;
}

QCoro::Task<SetupResult<std::optional<QByteArray>>> LocalGatewayRetirementJournal::read() const
{
    return readLaunchRecord(storage_, Failure::unavailable);
}

QCoro::Task<SetupResult<SecretStoreDone>> LocalGatewayRetirementJournal::write(QByteArray bytes) const
{
    return writeLaunchRecord(storage_, std::move(bytes), Failure::unavailable);
}

QCoro::Task<SetupResult<std::optional<CompanionRetirementRequest>>> LocalGatewayRetirementJournal::current() const
{
    return readSavedRequest<CompanionRetirementRequest, Failure>(storage_);
}

QCoro::Task<SetupResult<CompanionRetirementRequest>> LocalGatewayRetirementJournal::begin(
    CompanionLaunchStatus status, CompanionLaunchRequest original) const
{
    if (!namesOriginal(status, original))
        co_return setupFailure(Failure::changed);
    // The rest of the coroutine works on this copy, so nothing after a suspension reaches through
    // `this`.
    const JournalStorage storage = storage_;
    const auto saved = co_await readSavedRequest<CompanionRetirementRequest, Failure>(storage);
    if (!saved)
        co_return Unexpected{saved.error()};
    // A saved request is returned before the retirement availability is looked at. A repeated
    // attempt therefore gets the same retirement id even when the launch no longer reports
    // `ready`.
    if (*saved) {
        if (!sameLaunch(**saved, status))
            co_return setupFailure(Failure::changed);
        CompanionRetirementRequest request = **saved;
        co_return request;
    }
    // Only a launch that has ended may be retired.
    if (status.retirement != CompanionRetirementAvailability::ready)
        co_return setupFailure(Failure::originalMissing);
    CompanionRetirementRequest request{2, newCompanionUuid(), *status.operationID, *status.intentDigest};
    co_return co_await saveNewRequest<CompanionRetirementRequest, Failure>(storage, request);
}

QCoro::Task<SetupResult<SecretStoreDone>> LocalGatewayRetirementJournal::validate(
    CompanionRetirementRequest request) const
{
    return validateSavedRequest<CompanionRetirementRequest, Failure>(storage_, std::move(request));
}

// ---- stop --------------------------------------------------------------------------------------

LocalGatewayStopJournal::LocalGatewayStopJournal(JournalStorage storage) : storage_(std::move(storage)) {}

LocalGatewayStopJournal::LocalGatewayStopJournal(std::shared_ptr<SecretStore> secrets, qint64 generation)
    : storage_(DeskJournalBindings::stop(std::move(secrets), generation))
{
}

QCoro::Task<SetupResult<std::optional<QByteArray>>> LocalGatewayStopJournal::read() const
{
    return readLaunchRecord(storage_, Failure::unavailable);
}

QCoro::Task<SetupResult<SecretStoreDone>> LocalGatewayStopJournal::write(QByteArray bytes) const
{
    return writeLaunchRecord(storage_, std::move(bytes), Failure::unavailable);
}

QCoro::Task<SetupResult<std::optional<CompanionStopRequest>>> LocalGatewayStopJournal::current() const
{
    return readSavedRequest<CompanionStopRequest, Failure>(storage_);
}

QCoro::Task<SetupResult<CompanionStopRequest>> LocalGatewayStopJournal::begin(CompanionLaunchStatus status,
                                                                             CompanionLaunchRequest original) const
{
    if (!namesOriginal(status, original))
        co_return setupFailure(Failure::changed);
    const JournalStorage storage = storage_;
    const auto saved = co_await readSavedRequest<CompanionStopRequest, Failure>(storage);
    if (!saved)
        co_return Unexpected{saved.error()};
    // A saved stop for another launch is refused, not replaced, so the record keeps naming the
    // launch it was made for.
    if (*saved) {
        if (!sameLaunch(**saved, status))
            co_return setupFailure(Failure::changed);
        CompanionStopRequest request = **saved;
        co_return request;
    }
    // Unlike a retirement, a new stop request needs no `ready` launch, since it is meant for one
    // that is still running. Both dereferences rely on `namesOriginal` above.
    CompanionStopRequest request{2, CompanionLaunchOwnerAction::stop, newCompanionUuid(), *status.operationID,
                                 *status.intentDigest};
    co_return co_await saveNewRequest<CompanionStopRequest, Failure>(storage, request);
}

QCoro::Task<SetupResult<SecretStoreDone>> LocalGatewayStopJournal::validate(CompanionStopRequest request) const
{
    return validateSavedRequest<CompanionStopRequest, Failure>(storage_, std::move(request));
}

// ---- cursor ------------------------------------------------------------------------------------

LocalGatewayLifecycleCursor::LocalGatewayLifecycleCursor(JournalStorage storage) : storage_(std::move(storage)) {}

LocalGatewayLifecycleCursor::LocalGatewayLifecycleCursor(std::shared_ptr<SecretStore> secrets)
    : storage_(DeskJournalBindings::lifecycleCursor(std::move(secrets)))
{
}

// Generation 64 gives {"schema":1,"generation":64}. The range is not checked here; `advance` does
// that before it encodes.
QByteArray LocalGatewayLifecycleCursor::encode(std::int64_t generation)
{
    // "schema" first, as the record has always been written.
    return QByteArrayLiteral("{\"schema\":") + QByteArray::number(schema) + QByteArrayLiteral(",\"generation\":")
        + QByteArray::number(static_cast<qlonglong>(generation)) + QByteArrayLiteral("}");
}

std::optional<std::int64_t> LocalGatewayLifecycleCursor::decode(const QByteArray& bytes)
{
    const auto document = parseJsonObject(bytes);
    if (!document)
        return std::nullopt;
    const QJsonObject& object = *document;
    const QJsonValue version = object.value(QLatin1StringView("schema"));
    const QJsonValue generation = object.value(QLatin1StringView("generation"));
    // Both values must be JSON numbers: a schema written as the text "1" is refused, and so is a
    // missing key.
    if (!version.isDouble() || version.toDouble() != static_cast<double>(schema) || !generation.isDouble())
        return std::nullopt;
    // Whole numbers only, read exactly: fractions read as -1.
    const qint64 exact = generation.toInteger(-1);
    // A generation of 2.5 arrives as -1 and falls to the lower bound, as does 0. The upper bound,
    // 2^61 - 1, leaves room to add one or a whole scan window without overflowing.
    if (exact < 1 || exact > largestGeneration)
        return std::nullopt;
    return exact;
}

QCoro::Task<SetupResult<std::optional<QByteArray>>> LocalGatewayLifecycleCursor::read() const
{
    return readLaunchRecord(storage_, Failure::unavailable);
}

QCoro::Task<SetupResult<SecretStoreDone>> LocalGatewayLifecycleCursor::write(QByteArray bytes) const
{
    return writeLaunchRecord(storage_, std::move(bytes), Failure::unavailable);
}

QCoro::Task<SetupResult<std::optional<std::int64_t>>> LocalGatewayLifecycleCursor::current() const
{
    const auto bytes = co_await read();
    if (!bytes)
        co_return Unexpected{bytes.error()};
    if (!*bytes)
        co_return std::optional<std::int64_t>{};
    // Undecodable bytes give the same empty result as no record, which sends `resumePoint` back to
    // generation 0.
    std::optional<std::int64_t> generation = decode(**bytes);
    co_return generation;
}

// Callers get no word of failure: an out-of-range generation, a failing read and a failing write
// all end quietly, and the cursor simply stays behind.
QCoro::Task<> LocalGatewayLifecycleCursor::advance(std::int64_t generation) const
{
    if (generation < 1 || generation > largestGeneration)
        co_return;
    const auto bytes = co_await read();
    if (!bytes)
        co_return;
    if (*bytes) {
        // With 128 saved, a call for 64 or 128 writes nothing, which keeps the cursor from moving
        // back. A record that does not decode does not stop the write.
        if (const auto saved = decode(**bytes); saved && *saved >= generation)
            co_return;
    }
    co_await write(encode(generation));
}

} // namespace pelorin
