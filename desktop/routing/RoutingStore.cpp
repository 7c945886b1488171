/*
 * Holds the editing state of one computer's routing policy and carries it through reading,
 * editing, saving and resetting. Reads and writes are coroutines that suspend on the service and
 * then change the store, so each checks afterwards that the store still exists, and reads also
 * check that their ticket is current. An accepted overview becomes the base that the draft is
 * compared with, and a save sends just the difference. Failures become sentences for the owner
 * through one shared path, and changed() tells the screens to read the state again.
 */
#include "desktop/routing/RoutingStore.h"

#include "design/UserFacingError.h"
#include "desktop/routing/RoutingPresentation.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {

// A result or a failure; the failure is either a TransportError, when the exchange itself broke,
// or a RoutingAPIError.
template <class T>
using RoutingAnswer = Expected<T, RoutingFailure>;

// What a store without a client answers: nothing can be asked of the computer.
Unexpected<RoutingFailure> noRoutingClient()
{
    return Unexpected<RoutingFailure>{RoutingAPIError::unavailable()};
}

// What the owner's sentence needs of a transport's failure: the kind of connection problem, if it
// was one.
RequestFailure routingRequestFailure(const TransportError& error)
{
    using Network = RequestFailure::Network;
    // Cancellation can arrive as its own alternative or as a UrlError code below; both give the
    // same kind.
    if (std::holds_alternative<TaskCancelled>(error))
        return RequestFailure::ofNetwork(Network::cancelled);
    const auto* url = std::get_if<UrlError>(&error);
    if (!url)
        return RequestFailure::notNetwork();
    switch (url->code) {
    case UrlErrorCode::timedOut:
        return RequestFailure::ofNetwork(Network::timedOut);
    case UrlErrorCode::notConnectedToInternet:
        return RequestFailure::ofNetwork(Network::notConnectedToInternet);
    case UrlErrorCode::networkConnectionLost:
        return RequestFailure::ofNetwork(Network::networkConnectionLost);
    case UrlErrorCode::cannotConnectToHost:
        return RequestFailure::ofNetwork(Network::cannotConnectToHost);
    case UrlErrorCode::cannotFindHost:
    case UrlErrorCode::dnsLookupFailed:
        return RequestFailure::ofNetwork(Network::cannotFindHost);
    case UrlErrorCode::cancelled:
        return RequestFailure::ofNetwork(Network::cancelled);
    // A URL error with a code not listed is still a connection problem, so it must not end up as
    // notNetwork.
    default:
        return RequestFailure::ofNetwork(Network::other);
    }
}

// Shown when a save or reset meets a conflict; describe() has a shorter sentence that does not
// speak of saving.
const QString conflictSentence = QStringLiteral(
    "Routing changed on this computer after you opened it, so nothing was saved. Reload to see the current settings, "
    "then make your changes again.");

} // namespace

// An empty clock is replaced by the current UTC time, and supportChanged_ starts as a function
// that does nothing, so both can be called without a test.
RoutingStore::RoutingStore(Host host, std::shared_ptr<DeskRoutingServing> api, Clock now, QObject* parent)
    : DeskRoutingProbe(parent),
      host_(std::move(host)),
      api_(std::move(api)),
      now_(now ? std::move(now) : Clock([] { return QDateTime::currentDateTimeUtc(); })),
      supportChanged_([] {})
{
}

void RoutingStore::setSupportChanged(std::function<void()> callback)
{
    // An empty std::function throws when called, and setSupport calls this one unchecked, so an
    // empty callback becomes one that does nothing.
    supportChanged_ = callback ? std::move(callback) : std::function<void()>([] {});
}

void RoutingStore::setSupport(Support support)
{
    if (support == support_)
        return;
    // The new value is stored before anyone is told, so a listener that asks support() gets the
    // new answer.
    support_ = support;
    emit changed();
    supportChanged_();
}

bool RoutingStore::canEdit() const
{
    return overview_ && !saving_ && !conflict_;
}

int RoutingStore::pendingChanges() const
{
    return overview_ ? draft_.changeCount(*overview_) : 0;
}

// ---- reading -----------------------------------------------------------------------------------

QCoro::Task<> RoutingStore::probeIfDue(CancellationToken token)
{
    if (token.isCancelled())
        co_return;
    // Once support is available, probing stops here and later reads come from load() directly. A
    // read that fails for a reason other than NotSupported leaves support_ unchanged, so an
    // unknown service is asked again on the next probe.
    switch (support_) {
    case Support::available:
        co_return;
    case Support::unsupported:
        // An older service is asked again at most every ten minutes.
        if (probedAt_ && probedAt_->msecsTo(now_()) < 600'000)
            co_return;
        break;
    case Support::unknown:
        break;
    }
    // Nothing of the store is touched after the read: load guards itself.
    co_await load(false);
}

QCoro::Task<> RoutingStore::load(bool discardingEdits)
{
    // A running write brings its own overview when it succeeds, so a read beside it is not
    // started.
    if (saving_)
        co_return;
    // Each read takes a new ticket, and so does beginWrite. After the wait, a ticket that no
    // longer matches means something later has overtaken this read.
    const QUuid ticket = QUuid::createUuid();
    readTicket_ = ticket;
    loading_ = true;
    // Stamped at the start of the read, whatever its outcome, so the ten-minute wait counts from
    // the asking and not from the answer.
    probedAt_ = now_();
    emit changed();

    // The store may be destroyed while the coroutine is suspended. QPointer then turns null, and
    // the local shared_ptr keeps the service alive until the call has returned.
    const QPointer self(this);
    const std::shared_ptr<DeskRoutingServing> api = api_;
    // Starts as the answer for a missing client, so a null api_ runs through the same failure
    // handling as a real call.
    RoutingAnswer<RoutingOverview> read = noRoutingClient();
    if (api) {
        RoutingAnswer<RoutingOverview> answered = co_await api->overview();
        read = std::move(answered);
    }
    // A save, a reset or a newer read took the ticket: this answer is theirs to replace.
    if (!self || readTicket_ != ticket)
        co_return;

    if (read) {
        setSupport(Support::available);
        readMessage_.reset();
        if (discardingEdits) {
            // The owner asked to drop the edits, so whatever belonged to them goes too: the
            // conflict, the last message, the field errors and the saved note.
            accept(std::move(*read));
            conflict_ = false;
            message_.reset();
            fieldErrors_.clear();
            savedNote_.reset();
        } else if (!overview_ || pendingChanges() <= 0) {
            // The pending changes were counted against the old overview, before accept replaces
            // both it and the draft.
            accept(std::move(*read));
        }
        // Otherwise the reading is dropped so that the owner's unsaved edits survive.
    } else {
        const RoutingFailure& failure = read.error();
        const auto* error = std::get_if<RoutingAPIError>(&failure);
        if (error && error->as<RoutingAPIError::NotSupported>()) {
            setSupport(Support::unsupported);
            // The draft only has meaning against an overview, so both are cleared together, along
            // with the typed texts and their errors.
            overview_.reset();
            draft_ = RoutingDraft{};
            readMessage_.reset();
            thresholdText_.clear();
            thresholdTextErrors_.clear();
        } else {
            // The last overview and the draft stay, so a passing connection failure adds a message
            // without emptying the editor.
            readMessage_ = describe(failure);
        }
    }
    // Only the read that still holds the ticket gets here. An overtaken one must leave loading_
    // alone, because it then describes the newer read or was already cleared by beginWrite.
    loading_ = false;
    emit changed();
}

QCoro::Task<> RoutingStore::loadDecisions()
{
    const QUuid ticket = QUuid::createUuid();
    // Separate from readTicket_, so a save or a policy read does not overtake a read of the
    // decisions.
    decisionsTicket_ = ticket;

    const QPointer self(this);
    const std::shared_ptr<DeskRoutingServing> api = api_;
    RoutingAnswer<std::vector<RoutingDecisionRow>> read = noRoutingClient();
    if (api) {
        RoutingAnswer<std::vector<RoutingDecisionRow>> answered = co_await api->decisions(50);
        read = std::move(answered);
    }
    // A read started later owns the list, even when this one answers last.
    if (!self || decisionsTicket_ != ticket)
        co_return;
    if (read) {
        decisions_ = std::move(*read);
        decisionsMessage_.reset();
    } else {
        // Rows from an earlier successful read stay in place beside the message.
        decisionsMessage_ = describe(read.error());
    }
    emit changed();
}

void RoutingStore::accept(RoutingOverview overview)
{
    // The draft is built first because the next statement moves the overview away.
    draft_ = RoutingDraft(overview);
    overview_ = std::move(overview);
    thresholdText_.clear();
    thresholdTextErrors_.clear();
    setSupport(Support::available);
}

// ---- saving ------------------------------------------------------------------------------------

void RoutingStore::beginWrite()
{
    // From here canEdit() is false, so no edit can slip in during the wait and then be overwritten
    // by the answer's fresh draft.
    saving_ = true;
    message_.reset();
    fieldErrors_.clear();
    savedNote_.reset();
    // A read still running is ignored when it answers.
    readTicket_ = QUuid::createUuid();
    loading_ = false;
    emit changed();
}

QCoro::Task<> RoutingStore::save()
{
    // A typed threshold that does not parse blocks the whole save, because the draft still holds
    // the previous number and would send that in place of what the field shows.
    if (!canEdit() || pendingChanges() <= 0 || !thresholdTextErrors_.empty() || !overview_)
        co_return;
    // Both differences are taken against the same overview whose etag and revision go into the
    // request below.
    QJsonObject patch = draft_.patch(overview_->effective);
    std::map<QString, bool> lanes = draft_.laneChanges(overview_->lanes);
    if (patch.isEmpty() && lanes.empty())
        co_return;

    beginWrite();

    // The etag and revision are the overview's as read, until another overview is accepted.
    RoutingSaveRequest request;
    request.etag = overview_->etag;
    request.revision = overview_->revision;
    request.patch = std::move(patch);
    // Assigned only when a switch changed; otherwise the request keeps its initial laneEnabled.
    if (!lanes.empty())
        request.laneEnabled = std::move(lanes);

    const QPointer self(this);
    const std::shared_ptr<DeskRoutingServing> api = api_;
    RoutingAnswer<RoutingOverview> saved = noRoutingClient();
    if (api) {
        RoutingAnswer<RoutingOverview> answered = co_await api->save(request);
        saved = std::move(answered);
    }
    // No ticket is compared here: while saving_ is set, load, save and reset return early, so
    // nothing can replace this write.
    if (!self)
        co_return;
    if (saved) {
        accept(std::move(*saved));
        // The answer was moved into overview_, so the revision is read from there and not from
        // saved. A revision of 12 gives "Saved. Routing is at revision 12."
        const QString revision = RoutingPresentation::number(overview_->revision);
        savedNote_ = QStringLiteral("Saved. Routing is at revision ") + revision + QStringLiteral(".");
    } else {
        refuse(saved.error());
    }
    // Cleared after the answer has been applied, so editing reopens on the new draft, or on the
    // kept one after a refusal.
    saving_ = false;
    emit changed();
}

QCoro::Task<> RoutingStore::reset()
{
    // The confirmation closes even when the reset then cannot start.
    if (confirmingReset_) {
        confirmingReset_ = false;
        emit changed();
    }
    // canEdit() is not used here, because a conflict must not block a reset: a successful reset is
    // one of the ways out of it.
    if (!overview_ || saving_)
        co_return;

    beginWrite();

    const QPointer self(this);
    const std::shared_ptr<DeskRoutingServing> api = api_;
    RoutingAnswer<RoutingOverview> done = noRoutingClient();
    if (api) {
        RoutingAnswer<RoutingOverview> answered = co_await api->reset();
        done = std::move(answered);
    }
    if (!self)
        co_return;
    if (done) {
        accept(std::move(*done));
        // Needed here but not in save(), which cannot start while a conflict stands.
        conflict_ = false;
        savedNote_ = QStringLiteral("Routing is back to the defaults. Workers were left as they were.");
    } else {
        refuse(done.error());
    }
    saving_ = false;
    emit changed();
}

void RoutingStore::refuse(const RoutingFailure& failure)
{
    // A transport failure leaves this pointer null, and the branches below then fall through to
    // describe().
    const auto* error = std::get_if<RoutingAPIError>(&failure);
    if (error && error->as<RoutingAPIError::Conflict>()) {
        // Stops further edits and saves through canEdit(), since the draft was made on a policy
        // the computer no longer has.
        conflict_ = true;
        message_ = conflictSentence;
    } else if (const auto* invalid = error ? error->as<RoutingAPIError::InvalidField>() : nullptr) {
        // Filed under the computer's own field name. The setters build the same name, for example
        // "thresholds.maxPerSeat", and erase the entry once that field is edited.
        fieldErrors_[invalid->field] = invalid->message;
        message_ = QStringLiteral("Nothing was saved. ") + fieldTitle(invalid->field) + QStringLiteral(": ") +
                   invalid->message + QStringLiteral(".");
    } else {
        message_ = describe(failure);
    }
}

void RoutingStore::discardEdits()
{
    // Works on the overview already in memory and asks nothing of the computer, but not during a
    // write, whose draft must survive a refusal.
    if (!overview_ || saving_)
        return;
    draft_ = RoutingDraft(*overview_);
    fieldErrors_.clear();
    message_.reset();
    thresholdText_.clear();
    thresholdTextErrors_.clear();
    emit changed();
}

// ---- preview -----------------------------------------------------------------------------------

QCoro::Task<> RoutingStore::runPreview()
{
    // A second run is ignored while one is in progress, so answers cannot overtake each other and
    // no ticket is needed.
    if (previewing_)
        co_return;
    previewing_ = true;
    previewMessage_.reset();
    emit changed();

    RoutingPreviewRequest request;
    // The choices are copied before the wait; changing them meanwhile does not alter the request
    // already built.
    request.klass = previewClass_;
    request.risk = previewRisk_;
    request.urgent = previewUrgent_;

    const QPointer self(this);
    const std::shared_ptr<DeskRoutingServing> api = api_;
    RoutingAnswer<RoutingPreview> answer = noRoutingClient();
    if (api) {
        RoutingAnswer<RoutingPreview> answered = co_await api->preview(request);
        answer = std::move(answered);
    }
    if (!self)
        co_return;
    if (answer) {
        preview_ = std::move(*answer);
    } else {
        // The earlier result is dropped so that it does not stand beside the message as if it
        // answered this request.
        preview_.reset();
        previewMessage_ = describe(answer.error());
    }
    previewing_ = false;
    emit changed();
}

void RoutingStore::setConfirmingReset(bool confirming)
{
    publish(confirmingReset_, confirming);
}

void RoutingStore::setPreviewClass(JobClass klass)
{
    // Changing a choice sends no request, and preview_ stays as it is until runPreview() is
    // called.
    publish(previewClass_, klass);
}

void RoutingStore::setPreviewRisk(Risk risk)
{
    publish(previewRisk_, risk);
}

void RoutingStore::setPreviewUrgent(bool urgent)
{
    publish(previewUrgent_, urgent);
}

// ---- editing -----------------------------------------------------------------------------------

void RoutingStore::setEffort(JobClass klass, Risk risk, EffortCell level)
{
    // `unknown` can stand in a draft that was copied from the computer, but it cannot be picked as
    // an edit.
    if (level == EffortCell::unknown || !canEdit())
        return;
    draft_.effort[klass][risk] = level;
    // Clears the refusal that refuse() stored under this cell's wire name; errors on other fields
    // stay.
    fieldErrors_.erase(QStringLiteral("effort.") + rawString(klass) + QStringLiteral(".") + rawString(risk));
    savedNote_.reset();
    emit changed();
}

void RoutingStore::setThreshold(RoutingThreshold threshold, double value)
{
    // NaN equals nothing, not even itself, so it could not be compared with the policy, and JSON
    // has no form for NaN or infinity.
    if (!std::isfinite(value) || !canEdit())
        return;
    draft_.thresholds[threshold] = value;
    // With the typed text gone, thresholdFieldText() shows the number again, and the text's error
    // no longer blocks saving.
    thresholdText_.erase(threshold);
    thresholdTextErrors_.erase(threshold);
    fieldErrors_.erase(QStringLiteral("thresholds.") + thresholdKey(threshold));
    savedNote_.reset();
    emit changed();
}

void RoutingStore::setThresholdText(RoutingThreshold threshold, const QString& text)
{
    if (!canEdit())
        return;
    // The text is kept exactly as typed, even when it parses, so the field does not rewrite itself
    // under the cursor: "12,5" stays on screen while the draft holds 12.5.
    thresholdText_[threshold] = text;
    fieldErrors_.erase(QStringLiteral("thresholds.") + thresholdKey(threshold));
    savedNote_.reset();
    const Expected<double, QString> value = parseThresholdText(threshold, text);
    if (value) {
        draft_.thresholds[threshold] = *value;
        thresholdTextErrors_.erase(threshold);
    } else {
        // The draft keeps its last number; the error blocks saving until the text reads.
        thresholdTextErrors_[threshold] = value.error();
    }
    emit changed();
}

void RoutingStore::setLane(const QString& id, bool enabled)
{
    if (!canEdit() || !overview_)
        return;
    // The id must belong to a listed lane, because the assignment below would otherwise create a
    // draft entry for a lane the overview does not have.
    const auto& lanes = overview_->lanes;
    if (std::none_of(lanes.begin(), lanes.end(), [&id](const RoutingLaneOverview& lane) { return lane.id == id; }))
        return;
    draft_.laneEnabled[id] = enabled;
    fieldErrors_.erase(QStringLiteral("laneEnabled.") + id);
    savedNote_.reset();
    emit changed();
}

// ---- reading the draft -------------------------------------------------------------------------

EffortCell RoutingStore::effort(JobClass klass, Risk risk) const
{
    // The draft is looked up with find, since operator[] would insert entries, and it wins over
    // the computer's value.
    if (const auto row = draft_.effort.find(klass); row != draft_.effort.end()) {
        if (const auto cell = row->second.find(risk); cell != row->second.end())
            return cell->second;
    }
    if (!overview_)
        return EffortCell::unknown;
    // Reached when the draft has no entry for the cell; a cell outside the grid reads as
    // `unknown`.
    return effortCell(overview_->effective.effort, klass, risk).value_or(EffortCell::unknown);
}

bool RoutingStore::effortDiffersFromDefault(JobClass klass, Risk risk) const
{
    if (!overview_)
        return false;
    // The comparison uses the draft's level, so the mark follows an unsaved edit at once. A cell
    // without a default never counts as different.
    const std::optional<EffortCell> defaults = effortCell(overview_->defaults.effort, klass, risk);
    return defaults && *defaults != effort(klass, risk);
}

std::optional<double> RoutingStore::threshold(RoutingThreshold threshold) const
{
    // Same order as effort(): the draft's number, then the effective policy's, and none without
    // either.
    if (const auto value = draft_.thresholds.find(threshold); value != draft_.thresholds.end())
        return value->second;
    if (!overview_)
        return std::nullopt;
    return thresholdValue(overview_->effective.thresholds, threshold);
}

QString RoutingStore::thresholdFieldText(RoutingThreshold threshold) const
{
    // Typed text wins even when it does not parse, so the owner can correct it. Otherwise the
    // number is formatted, with 0 standing in when there is no value.
    if (const auto typed = thresholdText_.find(threshold); typed != thresholdText_.end())
        return typed->second;
    return RoutingPresentation::number(this->threshold(threshold).value_or(0));
}

bool RoutingStore::thresholdIsDefault(RoutingThreshold threshold) const
{
    // The parameter hides the method of the same name, hence `this->`.
    const std::optional<double> value = this->threshold(threshold);
    // With nothing to compare, the threshold counts as default, so no difference is marked before
    // an overview is read.
    if (!overview_ || !value)
        return true;
    return *value == thresholdValue(overview_->defaults.thresholds, threshold);
}

bool RoutingStore::laneEnabled(const RoutingLaneOverview& lane) const
{
    // A switch absent from the draft follows the state in the lane passed in.
    const auto entry = draft_.laneEnabled.find(lane.id);
    return entry != draft_.laneEnabled.end() ? entry->second : lane.enabled;
}

// ---- texts -------------------------------------------------------------------------------------

QString RoutingStore::describe(const RoutingFailure& failure) const
{
    const QString name = host_.displayName();
    // This must come first: the std::get below throws if the failure holds a TransportError.
    if (const auto* transport = std::get_if<TransportError>(&failure))
        return UserFacingError::message(routingRequestFailure(*transport), name);

    const RoutingAPIError& error = std::get<RoutingAPIError>(failure);
    if (error.as<RoutingAPIError::Conflict>())
        return QStringLiteral("Routing changed on this computer. Reload to see the current settings.");
    if (const auto* invalid = error.as<RoutingAPIError::InvalidField>())
        return fieldTitle(invalid->field) + QStringLiteral(": ") + invalid->message + QStringLiteral(".");
    if (const auto* refused = error.as<RoutingAPIError::Refused>()) {
        // The two known codes come before the computer's own message, so their sentences can name
        // the computer and say what to do.
        if (refused->code == u"owner_connection_required") {
            return QStringLiteral("Only the owner connection of ") + name +
                   QStringLiteral(" can change routing. This computer is connected to it as a paired device.");
        }
        if (refused->code == u"routing_busy") {
            return QStringLiteral("Another routing change was being saved on ") + name +
                   QStringLiteral(". Try again in a moment.");
        }
        // The computer's message is shown unchanged when there is one. Without it the status
        // decides: 503 suggests trying again, 409 suggests a refresh first.
        if (refused->message && !refused->message->isEmpty())
            return *refused->message;
        if (refused->status >= 500)
            return name + QStringLiteral(" couldn\u2019t do that just now. Try again.");
        return name + QStringLiteral(" refused that request. Refresh and try again.");
    }
    if (error.as<RoutingAPIError::Unavailable>()) {
        return QStringLiteral("Routing can\u2019t be read without a saved connection to ") + name +
               QStringLiteral(". Check Settings \u203A Computers & connection, then try again.");
    }
    if (error.as<RoutingAPIError::NotSupported>()) {
        return QStringLiteral("The service on ") + name +
               QStringLiteral(" is older and has no routing settings. Update it to see routing here.");
    }
    // What remains after the cases above is reported as an answer that could not be read.
    return name + QStringLiteral(" answered in a shape this Desk doesn\u2019t read. Update Pelorin Desk or the "
                                 "computer\u2019s service.");
}

QString RoutingStore::fieldTitle(const QString& field)
{
    // The full name is compared, so a threshold key this list does not know falls through and ends
    // as the raw field name.
    for (const RoutingThreshold threshold : allThresholds()) {
        if (field == QStringLiteral("thresholds.") + thresholdKey(threshold))
            return thresholdTitle(threshold);
    }
    const QStringList pieces = field.split(u'.', Qt::SkipEmptyParts);
    // Both parts must be known enum texts. JobClass::hard with Risk::high gives "Hard at high
    // risk"; otherwise the raw name is returned at the end.
    if (pieces.size() == 3 && pieces[0] == u"effort") {
        const auto klass = enumFromRaw<JobClass>(pieces[1]);
        const auto risk = enumFromRaw<Risk>(pieces[2]);
        if (klass && risk) {
            return RoutingPresentation::classTitle(*klass) + QStringLiteral(" at ") +
                   RoutingPresentation::riskTitle(*risk).toLower() + QStringLiteral(" risk");
        }
    }
    // Also protects pieces[0] below, since an empty field, or one of points alone, splits into no
    // pieces.
    if (pieces.size() < 2)
        return field;
    // A lane id may hold points of its own.
    if (pieces[0] == u"laneEnabled")
        return QStringLiteral("Use ") + RoutingPresentation::laneTitle(pieces.mid(1).join(u'.'));
    return field;
}

} // namespace pelorin
