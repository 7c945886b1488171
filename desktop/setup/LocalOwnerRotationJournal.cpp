/*
 * Keeps the record of owner key rotations in secret storage, so that an interrupted rotation can
 * be taken up again with the same id. Records stand oldest first, and only the last may be
 * started; the code relies on this when it looks just at the end of the list. A rotation enters
 * through begin(), is found again through pending(), and leaves the started state through
 * settle(). Each of these reads the whole journal first, and a change writes the whole list back,
 * so no copy is cached between calls.
 */
#include "desktop/setup/LocalOwnerRotationJournal.h"

#include "base/FaultPoints.h"
#include "base/Sha256.h"
#include "client/models/UuidText.h"
#include "companion/protocol/CompanionRotation.h"
#include "companion/protocol/CompanionWire.h"
#include "desktop/setup/DeskUuid.h"
#include "desktop/setup/JournalDocument.h"

#include <QJsonArray>
#include <QJsonObject>

#include <array>

namespace pelorin {

namespace {

constexpr JournalDocument rotationEnvelope{LocalOwnerRotationJournal::schema,
                                           LocalOwnerRotationJournal::recordLimit,
                                           LocalOwnerRotationJournal::byteLimit};

// These names are the stored form. Renaming one makes journals that already hold the old name
// unreadable, because stateNamed() would no longer match it.
constexpr std::array<std::pair<LocalOwnerRotationJournal::State, const char*>, 3> stateNames{{
    {LocalOwnerRotationJournal::State::started, "started"},
    {LocalOwnerRotationJournal::State::completed, "completed"},
    {LocalOwnerRotationJournal::State::abandoned, "abandoned"},
}};

QString nameOf(LocalOwnerRotationJournal::State state)
{
    for (const auto& [value, name] : stateNames) {
        if (value == state)
            return QString::fromLatin1(name);
    }
    return {};
}

// The match is exact and case-sensitive: "started" is found, "Started" gives nullopt and so
// rejects the record.
std::optional<LocalOwnerRotationJournal::State> stateNamed(const QString& text)
{
    for (const auto& [value, name] : stateNames) {
        if (text == QLatin1StringView(name))
            return value;
    }
    return std::nullopt;
}

bool validText(const QJsonObject& object, const char* key, bool (*rule)(std::optional<std::string_view>))
{
    // A missing member or a non-string would turn into empty text, so the type is tested before
    // the rule sees it. The temporary string lives until the rule has returned, so the rule must
    // not keep the view.
    const QJsonValue value = object.value(QLatin1StringView(key));
    return value.isString() && rule(value.toString().toStdString());
}

// Accepts a record whole or not at all. The token digest is checked by the same rule as the
// revision, so both have to keep one text form.
std::optional<LocalOwnerRotationJournal::Record> rotationRecordFrom(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto rotation = companionUuidFromText(object.value(QLatin1StringView("rotationID")).toString());
    const auto desktopHost = uuidFromText(object.value(QLatin1StringView("desktopHostID")).toString());
    const auto state = stateNamed(object.value(QLatin1StringView("state")).toString());
    if (!rotation || rotation->isZero() || !desktopHost || desktopHost->isNull() || !state
        || !validText(object, "hostID", CompanionWire::validHost)
        || !validText(object, "previousRevision", CompanionWire::validRevision)
        || !validText(object, "previousTokenSHA256", CompanionWire::validRevision))
        return std::nullopt;
    return LocalOwnerRotationJournal::Record{*rotation,
                                             *desktopHost,
                                             object.value(QLatin1StringView("hostID")).toString(),
                                             object.value(QLatin1StringView("previousRevision")).toString(),
                                             object.value(QLatin1StringView("previousTokenSHA256")).toString(),
                                             *state};
}

// Leaves out the state on purpose of matching: a caller may still hold the record as started while
// the journal already has it completed.
bool sameRotation(const LocalOwnerRotationJournal::Record& a, const LocalOwnerRotationJournal::Record& b)
{
    return a.rotationID == b.rotationID && a.desktopHostID == b.desktopHostID && a.hostID == b.hostID
        && a.previousRevision == b.previousRevision && a.previousTokenSHA256 == b.previousTokenSHA256;
}

} // namespace

LocalOwnerRotationJournal::LocalOwnerRotationJournal(JournalStorage storage) : storage_(std::move(storage)) {}

// Hashes the token's UTF-8 bytes to hex. Only this digest goes into a record, never the token
// itself.
QString LocalOwnerRotationJournal::digest(const QString& token)
{
    return QString::fromStdString(Sha256::hexOf(token.toUtf8().toStdString()));
}

Expected<QByteArray, JournalError> LocalOwnerRotationJournal::encode(const std::vector<Record>& records)
{
    QJsonArray list;
    for (const Record& record : records) {
        list.append(QJsonObject{
            {QStringLiteral("rotationID"), QString::fromStdString(record.rotationID.upperText())},
            {QStringLiteral("desktopHostID"), upperUuidText(record.desktopHostID)},
            {QStringLiteral("hostID"), record.hostID},
            {QStringLiteral("previousRevision"), record.previousRevision},
            {QStringLiteral("previousTokenSHA256"), record.previousTokenSHA256},
            {QStringLiteral("state"), nameOf(record.state)},
        });
    }
    return rotationEnvelope.encode(list);
}

Expected<std::vector<LocalOwnerRotationJournal::Record>, JournalError> LocalOwnerRotationJournal::decode(
    const QByteArray& bytes)
{
    auto records =
        rotationEnvelope.decode(bytes, &rotationRecordFrom, [](const Record& record) { return record.rotationID; });
    if (!records)
        return records;
    // Only the newest rotation can still be under way.
    for (std::size_t i = 0; i + 1 < records->size(); ++i) {
        // One misplaced started record fails the whole journal: completed then started is
        // accepted, started then completed is not. Writing the bound as i + 1 keeps an empty list
        // from wrapping below zero.
        if ((*records)[i].state == State::started)
            return journalFailure(Failure::unavailable);
    }
    return records;
}

QCoro::Task<Expected<std::vector<LocalOwnerRotationJournal::Record>, JournalError>> LocalOwnerRotationJournal::load()
{
    return JournalDocument::load(storage_, &LocalOwnerRotationJournal::decode);
}

QCoro::Task<Expected<SecretStoreDone, JournalError>> LocalOwnerRotationJournal::save(std::vector<Record> records)
{
    // Encoding comes first, so a list that cannot be encoded leaves the stored journal as it was.
    const auto bytes = encode(records);
    if (!bytes)
        co_return Unexpected{bytes.error()};
    co_return co_await JournalDocument::save(storage_, *bytes, byteLimit);
}

// An unreadable journal is an error, while an empty one or a settled newest record is a successful
// empty optional; callers must keep the two apart.
QCoro::Task<Expected<std::optional<LocalOwnerRotationJournal::Record>, JournalError>> LocalOwnerRotationJournal::pending()
{
    const auto records = co_await load();
    if (!records)
        co_return Unexpected{records.error()};
    if (records->empty() || records->back().state != State::started)
        co_return std::optional<Record>{};
    co_return std::optional<Record>{records->back()};
}

// Arguments are taken by value because they are used after the first suspension, and the journal
// object itself has to live until the task ends.
QCoro::Task<Expected<LocalOwnerRotationJournal::Record, JournalError>> LocalOwnerRotationJournal::begin(
    QUuid desktopHostID, QString hostID, QString revision, QString token)
{
    auto records = co_await load();
    if (!records)
        co_return Unexpected{records.error()};
    if (!records->empty() && records->back().state == State::started) {
        const Record& newest = records->back();
        // A started rotation of the same computer is returned as saved, with its own id, revision
        // and digest; the revision and token passed now are ignored. For another computer the call
        // fails and writes nothing.
        if (newest.desktopHostID == desktopHostID && newest.hostID == hostID)
            co_return newest;
        co_return journalFailure(Failure::changed);
    }
    Record record{newCompanionUuid(), desktopHostID, hostID, revision, digest(token), State::started};
    // Builds the request from the new record just to validate it, so that one failing the
    // protocol's check is never saved.
    const CompanionRotationRequest request{CompanionWire::schema, record.rotationID, hostID.toStdString(),
                                           revision.toStdString()};
    if (desktopHostID.isNull() || !request.validate())
        co_return journalFailure(Failure::changed);
    // Trimming from the front after appending drops the oldest and keeps the new record. Those
    // dropped are already settled, since a started one would have ended the call above or failed
    // decoding.
    records->push_back(record);
    while (records->size() > recordLimit)
        records->erase(records->begin());
    const auto saved = co_await save(std::move(*records));
    if (!saved)
        co_return Unexpected{saved.error()};
    // A stop at this point leaves the started record stored, and the next begin() for the same
    // computer returns it.
    faultPoint("owner-rotation.begin.saved");
    co_return record;
}

// Moves the newest record from started to completed or abandoned. An older record, or started as
// the target, gives changed.
QCoro::Task<Expected<SecretStoreDone, JournalError>> LocalOwnerRotationJournal::settle(Record record, State state)
{
    auto records = co_await load();
    if (!records)
        co_return Unexpected{records.error()};
    if (records->empty() || !sameRotation(records->back(), record) || state == State::started)
        co_return journalFailure(Failure::changed);
    Record& newest = records->back();
    // Settling twice with the same state succeeds without another write, so a repeat after an
    // interruption does no harm; completed followed by abandoned fails below.
    if (newest.state == state)
        co_return SecretStoreDone{};
    if (newest.state != State::started)
        co_return journalFailure(Failure::changed);
    // Has to precede the move in the next line, because newest refers into that list.
    newest.state = state;
    co_return co_await save(std::move(*records));
}

} // namespace pelorin
