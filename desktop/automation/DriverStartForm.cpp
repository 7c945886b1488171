/*
 * Holds the draft of one run to start on one computer, keeps it saved in the store's runtime as it
 * is edited, and sends it. What the form shows is derived on request from the draft and the
 * store's current reading, so the store's change signal is passed on as the form's own. Edits go
 * through setters that save under a key built from project and profile, which gives each pair its
 * own draft. While a send is pending, a flag makes edits, selection changes and further sends
 * return without effect. A start the computer has already acknowledged for the same project,
 * profile and task blocks sending until the task reference changes.
 */
#include "desktop/automation/DriverStartForm.h"

#include "client/core/Codec.h"
#include "client/store/DriverRuntimeStore.h"
#include "desktop/automation/DriverTaskReference.h"

#include <QStringDecoder>

#include <chrono>

namespace pelorin {

namespace {

// A missing member or one that is not a string counts as unequal, so an incomplete payload never
// matches a draft.
bool memberEquals(const JSONValue& payload, const char* key, const QString& expected)
{
    const JSONValue* member = payload.member(QString::fromLatin1(key));
    const QString* text = member ? member->string() : nullptr;
    return text && *text == expected;
}

} // namespace

DriverStartForm::DriverStartForm(DriverRuntimeStore& store, WallClock& clock,
                                 DriverControlPresentation::TagSource tag, QObject* parent)
    : QObject(parent), store_(&store), clock_(clock), tag_(std::move(tag)),
      slot_(DriverControlPresentation::DraftSlot::of(store.host()))
{
    // The last selection is saved as project, newline, profile: "site\nmain" reopens the draft of
    // project "site" with profile "main". Any other number of parts starts with no project and no
    // profile.
    const QStringList selection =
        store.runtime().draft(slot_.scope + QStringLiteral("|selection")).split(QLatin1Char('\n'));
    if (selection.size() == 2)
        draft_ = savedOrFresh(selection[0], selection[1]);
    else
        draft_ = savedOrFresh({}, {});
    // What the form derives follows the store's reading.
    connect(&store, &DriverRuntimeStore::changed, this, &DriverStartForm::changed);
}

// ---- derived ------------------------------------------------------------------------------------

std::optional<DriverRuntimeOptions::Profile> DriverStartForm::selectedProfile() const
{
    if (!store_ || !store_->options())
        return std::nullopt;
    for (const auto& entry : store_->options()->profiles) {
        if (entry.profile.id == draft_.profileID)
            return entry;
    }
    return std::nullopt;
}

QString DriverStartForm::taskName() const { return DriverTaskReference::name(draft_.taskID).value_or(QString()); }

// No message means either that the payload builds or that there are no options to check against
// yet, so it is not permission to send; canSubmit() decides that.
std::optional<QString> DriverStartForm::validationMessage() const
{
    if (!store_ || !store_->options())
        return std::nullopt;
    const auto payload = draft_.payload(*store_->options(), store_->runs());
    if (payload)
        return std::nullopt;
    return payload.error().description();
}

// Finds proof that this very task was already started: an acknowledged "run.start" with the
// draft's project, profile and task reference. The prompt is not compared, so rewording the brief
// under the same reference still matches.
std::optional<SavedRuntimeOperation> DriverStartForm::acknowledgedStart() const
{
    if (draft_.project.isEmpty() || draft_.profileID.isEmpty() || draft_.taskID.isEmpty() || !store_ ||
        !store_->options())
        return std::nullopt;
    const auto saved = store_->runtime().operations(store_->host(), store_->options()->launcher);
    // Searched from the end, so the last saved match wins when several fit.
    for (auto operation = saved.crbegin(); operation != saved.crend(); ++operation) {
        if (operation->request.action != QLatin1String("run.start") || !operation->receipt ||
            !operation->receipt->acknowledged())
            continue;
        const JSONValue& payload = operation->request.payload;
        if (payload.object() && memberEquals(payload, "projectSlug", draft_.project) &&
            memberEquals(payload, "profileId", draft_.profileID) && memberEquals(payload, "taskId", draft_.taskID))
            return *operation;
    }
    return std::nullopt;
}

// An acknowledged start takes precedence over the words left by the last submit(), which show only
// when the current draft has no such match.
std::optional<QString> DriverStartForm::outcome() const
{
    const auto confirmed = acknowledgedStart();
    if (!confirmed)
        return localOutcome_;
    const JSONValue* runID = confirmed->receipt->result.member(QStringLiteral("runId"));
    if (runID && runID->string() && !runID->string()->isEmpty())
        return QStringLiteral("The computer already confirmed this task as run ") + *runID->string() +
               QStringLiteral(". Start another task to send a new run.");
    return QStringLiteral("The computer already confirmed this task. Start another task to send a new run.");
}

bool DriverStartForm::canSubmit() const
{
    if (submitting_ || !store_)
        return false;
    // One moment serves both the gate and the profile check, so the two cannot disagree because
    // time passed between them.
    const QDateTime moment = now();
    if (DriverControlPresentation::startBlock(*store_, moment))
        return false;
    const auto& options = store_->options();
    if (!options)
        return false;
    const auto startable = DriverControlPresentation::startableProfiles(*options, moment);
    const bool selectable = std::any_of(startable.begin(), startable.end(),
                                        [&](const auto& entry) { return entry.profile.id == draft_.profileID; });
    // The gate looks at the computer as a whole; the chosen profile must itself be startable too.
    // A task already acknowledged is refused here, which prevents a second run under the same
    // reference.
    if (!selectable || acknowledgedStart())
        return false;
    return bool(draft_.payload(*options, store_->runs()));
}

// ---- edits --------------------------------------------------------------------------------------

void DriverStartForm::select(const QString& project, const QString& profile)
{
    if (submitting_ || !store_)
        return;
    if (draft_.project == project && draft_.profileID == profile)
        return;
    // Must come before draft_ is replaced, because save() takes its key from the current draft's
    // project and profile.
    save();
    draft_ = savedOrFresh(project, profile);
    store_->runtime().setDraft(project + QLatin1Char('\n') + profile, slot_.scope + QStringLiteral("|selection"));
    localOutcome_.reset();
    emit changed();
}

// When encoding or decoding fails, the text saved earlier stays as it was.
void DriverStartForm::save()
{
    if (!store_)
        return;
    const auto encoded = encodeJson(draft_);
    if (!encoded)
        return;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(*encoded);
    // The error state is known only after the conversion above has run.
    if (utf8.hasError())
        return;
    store_->runtime().setDraft(text, draftKey(draft_.project, draft_.profileID));
}

void DriverStartForm::setTaskName(const QString& text)
{
    // A name of nothing but spaces counts as blank and gets a generated reference such as
    // "desk-2031-05-04-0915-1a2b".
    const QString value = text.trimmed().isEmpty() ? DriverControlPresentation::newTaskReference(now(), tag()) : text;
    if (submitting_)
        return;
    draft_.taskID = value;
    save();
    emit changed();
}

void DriverStartForm::setPrompt(const QString& prompt)
{
    if (submitting_)
        return;
    draft_.prompt = prompt;
    save();
    emit changed();
}

void DriverStartForm::setSourceRunID(const std::optional<QString>& runID)
{
    if (submitting_)
        return;
    draft_.sourceRunID = runID;
    save();
    emit changed();
}

// Keeps project and profile but drops prompt, source run and reference for a fresh draft. That
// draft is not written to the store until an edit or a selection change saves it.
void DriverStartForm::startAnotherTask()
{
    if (submitting_ || !store_)
        return;
    store_->runtime().setDraft(QString(), draftKey(draft_.project, draft_.profileID));
    draft_ = DriverControlPresentation::freshDraft(draft_.project, draft_.profileID, now(), tag_);
    localOutcome_.reset();
    emit changed();
}

// ---- sending ------------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> DriverStartForm::submit()
{
    if (!canSubmit())
        co_return std::nullopt;
    // Set before the first suspension, so a second call made while the start is pending fails
    // canSubmit() and returns nothing.
    submitting_ = true;
    const DriverRunDraft submitted = draft_;
    localOutcome_.reset();
    emit changed();

    // The start completes even when the form goes away meanwhile; only the form's own words need it.
    const QPointer<DriverStartForm> self(this);
    const QPointer<DriverRuntimeStore> store = store_;
    const std::optional<QString> runID = co_await store->start(submitted);
    // No member may be touched after the wait until this check has passed.
    if (!self)
        co_return runID;

    if (runID) {
        startedRunID_ = runID;
        localOutcome_ = QStringLiteral("The computer accepted run ") + *runID +
                        QStringLiteral(". It appears under Runs once the computer reports it.");
        // Only the draft that was sent is cleared; one that differs by now is left alone. The new
        // reference also stops acknowledgedStart() from matching, so the next run can be sent.
        if (draft_ == submitted && store_) {
            store_->runtime().setDraft(QString(), draftKey(submitted.project, submitted.profileID));
            draft_ = DriverControlPresentation::freshDraft(submitted.project, submitted.profileID, now(), tag_);
        }
    } else if (store_ && store_->options() &&
               store_->runtime().hasUnresolved(store_->host(), store_->options()->launcher)) {
        // Checked before the general failure, since a start without a confirmed answer may still
        // have reached the computer.
        localOutcome_ = QStringLiteral("The computer has not confirmed this start. The brief and task reference are "
                                       "kept; check the original operation before trying again.");
    } else {
        localOutcome_ = store_ && store_->error() ? *store_->error()
                                                  : QStringLiteral("The run was not started. The brief is kept.");
    }
    // Cleared before the signal, so listeners that ask canSubmit() see the finished state.
    submitting_ = false;
    emit changed();
    co_return runID;
}

// ---- helpers ------------------------------------------------------------------------------------

QDateTime DriverStartForm::now() const
{
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch());
    // In UTC and cut to whole milliseconds; newTaskReference() turns it into local time for the
    // reference.
    return QDateTime::fromMSecsSinceEpoch(since.count(), Qt::UTC);
}

QString DriverStartForm::tag() const { return tag_ ? tag_() : DriverControlPresentation::randomTag(); }

QString DriverStartForm::draftKey(const QString& project, const QString& profile) const
{
    // For project "site" and profile "main" the key is the scope followed by "|start|site|main";
    // the scope keeps computers and addresses apart.
    return slot_.scope + QStringLiteral("|start|") + project + QLatin1Char('|') + profile;
}

// A saved draft is used only if decode() accepts it for exactly this pair; otherwise a fresh one
// is made, without saving it.
DriverRunDraft DriverStartForm::savedOrFresh(const QString& project, const QString& profile) const
{
    if (store_) {
        if (auto saved = DriverControlPresentation::decode(store_->runtime().draft(draftKey(project, profile)),
                                                           project, profile))
            return std::move(*saved);
    }
    return DriverControlPresentation::freshDraft(project, profile, now(), tag_);
}

} // namespace pelorin
