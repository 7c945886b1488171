/*
 * Takes an owner's priority or weight change from a reading to a confirmed receipt. change()
 * checks the value against a reading from control(), encodes the body once, stores it in the
 * journal and hands over to execute(), which sends those bytes and clears the journal on a
 * confirming receipt or a refusal. recover() starts from the journal: a matching receipt clears
 * the command, and the lack of one passes it to execute() again. The journal links these calls:
 * `uncertain` from execute() means the command may still be stored, and then recover() has to
 * settle it before another change() can start.
 */
#include "desktop/portfolio/DeskPortfolioCommands.h"

#include "base/FaultPoints.h"
#include "client/core/Codec.h"
#include "client/core/JsonNumber.h"

#include <QJsonObject>
#include <QPointer>
#include <QSet>

namespace pelorin {

namespace {

using CommandError = DeskPortfolioCommandError;
using CommandFailure = DeskPortfolioCommandFailure;

// Counted in UTF-8 bytes, not characters.
constexpr qsizetype maximumCommandIdBytes = 256;
constexpr qsizetype maximumSavedBodyBytes = 4096;
// How long the owner may act on a reading; change() refuses an older one and a new control() call
// is needed.
constexpr auto controlReadingLifetime = std::chrono::seconds(60);

Unexpected<CommandFailure> ownerCommandFailed(CommandError error)
{
    return Unexpected<CommandFailure>{CommandFailure(error)};
}

bool isOwnerPriority(const QString& text)
{
    return text == u"P0" || text == u"P1" || text == u"P2" || text == u"P3";
}

bool isOwnerPriority(const std::optional<QString>& text)
{
    return text && isOwnerPriority(*text);
}

// Base-10 digits with an optional sign in front, nothing else; none when it is not such a number
// or does not fit.
std::optional<qint64> ownerWeightNumber(const QString& text)
{
    // "+5" is read from index 1 and "5" from index 0. Empty text and a lone sign leave no digits,
    // which the next test catches.
    qsizetype digitsFrom = !text.isEmpty() && (text[0] == u'+' || text[0] == u'-') ? 1 : 0;
    if (digitsFrom == text.size())
        return std::nullopt;
    for (qsizetype i = digitsFrom; i < text.size(); ++i)
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
    // Digits alone can still exceed 64 bits; toLongLong() then clears `ok`, so an overflow ends as
    // none and not as a wrong number.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

bool isReceiptDigest(const QString& digest)
{
    if (digest.size() != 64)
        return false;
    for (const QChar c : digest) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

// Decides whether execute() may drop a saved command. These five statuses count as proof that it
// was not carried out. Anything else, such as a 500 or a failure that is not an HTTP one, leaves
// that open, so the command stays saved. Adding a status here that can follow a carried-out
// command would lose track of it.
bool isCommandRefusal(const DeskPortfolioClientError& error)
{
    if (!error.isHttp())
        return false;
    switch (error.status) {
    case 400:
    case 401:
    case 403:
    case 404:
    case 409:
        return true;
    default:
        return false;
    }
}

// A member of the saved body read as text; none when it is missing or not text.
std::optional<QString> savedBodyText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

std::optional<qint64> savedBodyInteger(const QJsonObject& object, const char* key)
{
    return wholeInt64(object.value(QLatin1StringView(key)));
}

// Equal size together with the presence of each listed key rules out extra members, provided the
// names in `keys` differ from one another.
bool savedBodyHasExactly(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    if (object.size() != static_cast<qsizetype>(keys.size()))
        return false;
    for (const char* key : keys)
        if (!object.contains(QLatin1StringView(key)))
            return false;
    return true;
}

} // namespace

DeskPortfolioCommands::DeskPortfolioCommands(std::shared_ptr<DeskPortfolioPendingStoring> journal,
                                             DeskPortfolioClientFactory makeClient, DeskPortfolioNow now,
                                             QObject* parent)
    : QObject(parent), journal_(std::move(journal)), makeClient_(std::move(makeClient)), now_(std::move(now))
{
}

// Requests still waiting hold tokens from `lifetime_`. Their coroutines may resume after this
// object is gone, which is why they work on local copies.
DeskPortfolioCommands::~DeskPortfolioCommands()
{
    lifetime_.cancel();
}

bool DeskPortfolioCommands::validID(const QString& id)
{
    for (qsizetype i = 0; i < id.size(); ++i) {
        char32_t scalar = id[i].unicode();
        // A character outside the basic plane takes two QChars; they are joined so that its
        // category is looked up as one character, and the extra step of `i` skips the second half.
        if (id[i].isHighSurrogate() && i + 1 < id.size() && id[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(id[i], id[i + 1]);
            ++i;
        } else if (id[i].isSurrogate()) {
            return false;  // half a character is no text the computer could hold
        }
        const QChar::Category category = QChar::category(scalar);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return false;
    }
    // The limit applies to the encoded form: 128 two-byte characters make 256 bytes and pass, 129
    // make 258 and fail. An empty id has 0 bytes and fails too.
    const qsizetype bytes = id.toUtf8().size();
    return bytes >= 1 && bytes <= maximumCommandIdBytes;
}

// Used twice: control() applies it to a reply that has just arrived, where mainly the ids and
// ranges matter, and change() applies it to the reading the owner edited, where age counts as
// well.
bool DeskPortfolioCommands::isCurrent(const DeskPortfolioControlRead& read, const Host& host, const QString& projectId,
                                      const std::optional<QString>& taskId, std::chrono::system_clock::time_point now)
{
    const DeskPortfolioControl& control = read.envelope.control;
    if (read.host != host || read.projectId != projectId || read.taskId != taskId)
        return false;
    // The target is compared twice, first with what was asked and here with what the reply says
    // about itself, so a reply about another project or task is not taken for this one.
    if (control.projectId != projectId || control.taskId != taskId)
        return false;
    const auto age = now - read.receivedAt;
    // A wall clock set back after the reading gives a negative age, which is refused since the
    // true age is unknown. Exactly 60 seconds still passes.
    if (age < decltype(age)::zero() || age > controlReadingLifetime)
        return false;
    if (control.weightRevision < 0 || control.weight < 1 || control.weight > 5)
        return false;
    // change() sends this revision as `expectedRevision` for a task, so a task reading without one
    // cannot be used.
    if (taskId && (!control.priorityRevision || *control.priorityRevision < 0))
        return false;
    return true;
}

// Compares the receipt with the fields of the saved command, not with its bytes. A receipt for the
// same target but another value, say weight 4 where 3 was saved, does not confirm. An operation
// other than the two known ones is never confirmed.
bool DeskPortfolioCommands::confirms(const DeskPortfolioReceipt& receipt, const DeskPortfolioPending& pending)
{
    if (receipt.operation != pending.operation || receipt.projectId != pending.projectId ||
        receipt.taskId != pending.taskId || receipt.revision < 0 || !isReceiptDigest(receipt.digest))
        return false;
    if (pending.operation == u"weight") {
        const qint64* weight = receipt.value.weightValue();
        return weight && pending.weight && *weight == *pending.weight;
    }
    if (pending.operation == u"priority") {
        const QString* priority = receipt.value.priorityValue();
        return priority && pending.priority && *priority == *pending.priority;
    }
    return false;
}

// The body is what gets sent, while the separate fields are what confirms() checks a receipt
// against. Both must therefore say the same, or a command could be sent and then be judged by
// other values.
bool DeskPortfolioCommands::valid(const DeskPortfolioPending& pending)
{
    if (pending.body.size() > maximumSavedBodyBytes)
        return false;
    if (!validID(pending.projectId) || (pending.taskId && !validID(*pending.taskId)))
        return false;
    const auto parsed = parseJson(pending.body);
    if (!parsed || !parsed->isObject())
        return false;
    const QJsonObject body = parsed->toObject();
    const auto revision = savedBodyInteger(body, "expectedRevision");
    // A missing or non-text member reads as none, which is unequal to the plain text on the right,
    // so it fails here without a separate test.
    if (savedBodyText(body, "operation") != pending.operation ||
        savedBodyText(body, "operationId") != pending.operationId.toString(QUuid::WithoutBraces) ||
        savedBodyText(body, "projectId") != pending.projectId || !revision || *revision < 0)
        return false;
    if (pending.operation == u"priority") {
        return savedBodyHasExactly(body, {"operation", "operationId", "projectId", "taskId", "expectedPriority",
                                     "expectedRevision", "priority"}) &&
               savedBodyText(body, "taskId") == pending.taskId && savedBodyText(body, "priority") == pending.priority &&
               isOwnerPriority(savedBodyText(body, "expectedPriority")) && isOwnerPriority(pending.priority) &&
               !pending.weight;
    }
    if (pending.operation == u"weight") {
        const auto weight = savedBodyInteger(body, "weight");
        const auto expectedWeight = savedBodyInteger(body, "expectedWeight");
        // `pending.weight` is tested first, since two missing weights would also compare equal.
        // The expected weight has no field in the saved command, so only its range can be checked.
        return savedBodyHasExactly(body, {"operation", "operationId", "projectId", "expectedWeight", "expectedRevision",
                                     "weight"}) &&
               pending.weight && weight == pending.weight && expectedWeight && *expectedWeight >= 1 &&
               *expectedWeight <= 5 && *pending.weight >= 1 && *pending.weight <= 5 && !pending.priority;
    }
    return false;
}

// The coroutines below copy what they need of the object before their first wait and touch it
// again only after checking that it is still there.

DeskPortfolioCommandResult<DeskPortfolioControlRead> DeskPortfolioCommands::control(Host host, QString projectId,
                                                                                    std::optional<QString> taskId)
{
    if (host.baseURL == Host::demo().baseURL || !validID(projectId) || (taskId && !validID(*taskId)))
        co_return ownerCommandFailed(CommandError::unavailable);
    // Copied because the clock is read again after the wait, when this object may be gone.
    const DeskPortfolioNow now = now_;
    const std::shared_ptr<DeskPortfolioReading> client = makeClient_(host);
    if (!client)
        co_return Unexpected<CommandFailure>{CommandFailure(DeskPortfolioClientError::unavailable())};
    const CancellationToken token = lifetime_.token();
    auto reply = co_await client->control(projectId, taskId, token);
    if (!reply)
        co_return Unexpected<CommandFailure>{CommandFailure(reply.error())};
    DeskPortfolioControlRead read{host, projectId, taskId, std::move(reply).value(), now()};
    // A reply that arrives but names another target or has values out of range ends here, so a
    // successful result is one that change() can use while it stays fresh.
    if (!isCurrent(read, host, projectId, taskId, now()))
        co_return ownerCommandFailed(CommandError::invalidResponse);
    co_return read;
}

DeskPortfolioCommandResult<DeskPortfolioChanged> DeskPortfolioCommands::change(Host host, QString projectId,
                                                                               std::optional<QString> taskId,
                                                                               QString value,
                                                                               DeskPortfolioControlRead control)
{
    if (host.baseURL == Host::demo().baseURL || !validID(projectId) || (taskId && !validID(*taskId)))
        co_return ownerCommandFailed(CommandError::staleControl);
    // Checked again although control() did so, because time has passed while the owner was editing
    // and the target may differ from the one read.
    if (!isCurrent(control, host, projectId, taskId, now_()))
        co_return ownerCommandFailed(CommandError::staleControl);
    const auto saved = journal_->load();
    if (!saved)
        co_return Unexpected<CommandFailure>{CommandFailure(saved.error())};
    // Tested before a new operation id is made. Starting a second command here would leave the
    // first without anyone to settle it.
    if (*saved)
        co_return ownerCommandFailed(CommandError::pendingOtherTarget);

    const DeskPortfolioControl& current = control.envelope.control;
    DeskPortfolioCommandBody body;
    body.operationId = QUuid::createUuid();
    body.projectId = projectId;
    if (!taskId) {
        const auto weight = ownerWeightNumber(value);
        // Setting the value already in place is refused too: with a current weight of 3, "3" and
        // "+3" both end as `unavailable`, and nothing is saved or sent.
        if (!control.envelope.capabilities.weight || !weight || *weight < 1 || *weight > 5 || *weight == current.weight)
            co_return ownerCommandFailed(CommandError::unavailable);
        body.operation = QStringLiteral("weight");
        // The expected values come from the reading the owner saw, so the command states which
        // state the change was based on.
        body.expectedWeight = current.weight;
        body.expectedRevision = current.weightRevision;
        body.weight = *weight;
    } else {
        // The current priority must itself be one of the four known ones, because it is sent as
        // `expectedPriority` and valid() would refuse the saved command otherwise.
        if (!control.envelope.capabilities.priority || !isOwnerPriority(value) || !isOwnerPriority(current.priority) ||
            !current.priorityRevision || value == *current.priority)
            co_return ownerCommandFailed(CommandError::unavailable);
        body.operation = QStringLiteral("priority");
        body.taskId = taskId;
        body.expectedPriority = current.priority;
        body.expectedRevision = *current.priorityRevision;
        body.priority = value;
    }
    // Encoded a single time. The bytes go into the journal and are sent from there, so a repeat
    // after a restart is identical to the first attempt.
    const auto encoded = encodeJson(body);
    if (!encoded)
        co_return Unexpected<CommandFailure>{CommandFailure(encoded.error())};

    const DeskPortfolioPending pending{host,          body.operationId, body.operation, projectId, taskId,
                                       body.priority, body.weight,      *encoded};
    std::optional<FileError> inserted;
    // When the step does not survive, it is unknown whether the command reached the journal, hence
    // `uncertain` and not a file failure.
    if (!stepSurvived([&] { inserted = journal_->insert(pending); }))
        co_return ownerCommandFailed(CommandError::uncertain);
    // A reported insert failure stops here, before anything is sent: a command without a journal
    // entry could not be recovered.
    if (inserted)
        co_return Unexpected<CommandFailure>{CommandFailure(*inserted)};
    if (!faultPointPassed("portfolio-command.saved"))
        co_return ownerCommandFailed(CommandError::uncertain);
    // There is no wait before this call, so the object is still there, and nothing of it is used
    // afterwards.
    auto executed = co_await execute(pending, host);
    co_return executed;
}

// Shared by change() and recover(); `pending` must already be in the journal. Members are read
// before the wait and only locals after it, so the journal can still be cleared if this object
// goes meanwhile. Each `uncertain` returned before a clear is tried leaves the entry in place for
// recover().
DeskPortfolioCommandResult<DeskPortfolioChanged> DeskPortfolioCommands::execute(DeskPortfolioPending pending,
                                                                                Host host)
{
    const std::shared_ptr<DeskPortfolioPendingStoring> journal = journal_;
    const std::shared_ptr<DeskPortfolioReading> client = makeClient_(host);
    if (!client)
        co_return ownerCommandFailed(CommandError::uncertain);
    const CancellationToken token = lifetime_.token();
    const QByteArray body = pending.body;
    auto reply = co_await client->execute(body, token);
    if (!faultPointPassed("portfolio-command.sent"))
        co_return ownerCommandFailed(CommandError::uncertain);
    if (reply) {
        const DeskPortfolioExecuteEnvelope::Result& result = reply->result;
        // The operation id ties the reply to this very command, as an earlier one could have set
        // the same value. The digest must match inside and outside the receipt, and confirms()
        // compares target and value.
        if (result.operationId != pending.operationId || result.digest != result.receipt.digest ||
            !confirms(result.receipt, pending))
            co_return ownerCommandFailed(CommandError::uncertain);
        std::optional<FileError> cleared;
        // The change has taken effect by now, but a failed clear may leave the entry behind.
        // Reporting `uncertain` sends the owner to recover(), which can find the receipt and clear
        // it then.
        if (!stepSurvived([&] { cleared = journal->clear(pending); }) || cleared)
            co_return ownerCommandFailed(CommandError::uncertain);
        co_return DeskPortfolioChanged{};
    }
    // No usable answer does not mean that nothing happened: the computer may have acted before the
    // connection broke.
    if (!isCommandRefusal(reply.error()))
        co_return ownerCommandFailed(CommandError::uncertain);
    // Refused before it was carried out: it can never take effect, so it may go.
    std::optional<FileError> cleared;
    if (!stepSurvived([&] { cleared = journal->clear(pending); }))
        co_return ownerCommandFailed(CommandError::uncertain);
    // Here the file failure is passed on as it is, unlike after a confirmed receipt, because the
    // command's own fate is already known.
    if (cleared)
        co_return Unexpected<CommandFailure>{CommandFailure(*cleared)};
    co_return ownerCommandFailed(CommandError::refused);
}

DeskPortfolioCommandResult<std::optional<DeskPortfolioPending>> DeskPortfolioCommands::recover(
    std::vector<Host> allowedHosts)
{
    const std::shared_ptr<DeskPortfolioPendingStoring> journal = journal_;
    const auto saved = journal->load();
    if (!saved)
        co_return Unexpected<CommandFailure>{CommandFailure(saved.error())};
    // An empty journal is a success with nothing to settle, distinct from the failures below.
    if (!*saved)
        co_return std::optional<DeskPortfolioPending>();
    const DeskPortfolioPending pending = **saved;
    // The command may go only to a computer the caller still allows; without a match it stays
    // saved and nothing is sent.
    const std::optional<Host> host = pending.recoveryHost(allowedHosts);
    if (!host)
        co_return ownerCommandFailed(CommandError::uncertain);
    // Checked before the body is used, as the entry may come from an earlier launch and its bytes
    // are sent as they stand.
    if (!valid(pending))
        co_return ownerCommandFailed(CommandError::unsupportedPendingState);

    // execute() is a member and reads this object's fields, so the resend after the wait needs to
    // know whether the object still exists.
    const QPointer self(this);
    const std::shared_ptr<DeskPortfolioReading> client = makeClient_(*host);
    if (!client)
        co_return ownerCommandFailed(CommandError::uncertain);
    const CancellationToken token = lifetime_.token();
    const QByteArray body = pending.body;
    auto reply = co_await client->receipt(body, token);
    // Any failed receipt request is `uncertain`, even with a status that execute() would take as a
    // refusal: it refuses the question and says nothing about the command.
    if (!reply || reply->result.operationId != pending.operationId)
        co_return ownerCommandFailed(CommandError::uncertain);
    const DeskPortfolioReceiptEnvelope::Result& result = reply->result;
    if (!result.present) {
        // The computer holds no receipt: the command never took effect there, so it goes once more.
        if (!self)
            co_return ownerCommandFailed(CommandError::uncertain);
        const Host target = *host;
        // The same bytes carry the same operation id, so the resend is a repeat of the saved
        // command and not a new one.
        auto executed = co_await execute(pending, target);
        // This can be `refused`, in which case execute() has already cleared the journal and a new
        // change() may start.
        if (!executed)
            co_return Unexpected<CommandFailure>{executed.error()};
        co_return std::optional<DeskPortfolioPending>(pending);
    }
    // Being marked present is not enough: receipt and digest must both be there before they are
    // dereferenced, and they must confirm this command. A mismatch keeps the entry.
    if (!result.receipt || !result.digest || *result.digest != result.receipt->digest ||
        !confirms(*result.receipt, pending))
        co_return ownerCommandFailed(CommandError::uncertain);
    std::optional<FileError> cleared;
    if (!stepSurvived([&] { cleared = journal->clear(pending); }) || cleared)
        co_return ownerCommandFailed(CommandError::uncertain);
    co_return std::optional<DeskPortfolioPending>(pending);
}

} // namespace pelorin
