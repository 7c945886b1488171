/*
 * Holds the choice and progress behind starting one managed session on a computer, from fetching
 * launch options to wording a refusal. load() fills the options and settles account, project and
 * model; launch() records an operation id under that choice, submits it and binds the result;
 * recover() finds the same operation again through the recorded id. checkOperations() reads open
 * receipts back and then runs recover() with the selection that was bound when it began. The
 * coroutines carry an Admission, and clearComputer() replaces the generation, so a coroutine that
 * resumes late sees it no longer matches and leaves the state to newer work.
 */
#include "desktop/sessions/MacManagedLaunchStore.h"

#include "client/models/ManagedRuntimeRecords.h"
#include "client/models/UuidText.h"
#include "desktop/sessions/ManagedLaunchWording.h"

#include <QPointer>

#include <algorithm>

namespace pelorin {

namespace {

// Gives nothing for a payload that is not an object, a missing key and a value that is not a
// string alike, so callers can compare the result directly with an optional choice.
std::optional<QString> launchPayloadString(const JSONValue& value, const QString& key)
{
    if (!value.object())
        return std::nullopt;
    const JSONValue* member = value.member(key);
    if (!member || !member->string())
        return std::nullopt;
    return *member->string();
}

// The first account (or project) whose key is the wanted name; else the only one; else none.
template <class T, class Key>
std::optional<QString> chosenByName(const std::vector<T>& items, const QString& wanted, Key key)
{
    // With keys "a" and "b", wanted "b" gives "b" and wanted "c" gives none, because two items
    // leave the choice open. With "a" alone, wanted "c" still gives "a". An empty list gives none.
    const auto found = std::ranges::find_if(items, [&](const T& item) { return key(item) == wanted; });
    if (found != items.end())
        return key(*found);
    if (items.size() == 1)
        return key(items.front());
    return std::nullopt;
}

bool listsText(const std::vector<QString>& list, const QString& text)
{
    return std::ranges::find(list, text) != list.end();
}

} // namespace

const std::set<QString>& MacManagedLaunchStore::unverifiedLoginReasons()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid for the
    // life of the process. refusedLoginAccount() offers a login to check again only for these
    // exact reasons.
    static const std::set<QString> reasons{
        QStringLiteral("zorevu_metadata_stale"),       QStringLiteral("zorevu_metadata_uncached"),
        QStringLiteral("zorevu_metadata_invalid"),     QStringLiteral("zorevu_metadata_unreadable"),
        QStringLiteral("zorevu_metadata_unverified"),  QStringLiteral("zorevu_metadata_read_failed"),
        QStringLiteral("zorevu_metadata_unsupported"), QStringLiteral("zorevu_metadata_account_moved")};
    return reasons;
}

MacManagedLaunchStore::MacManagedLaunchStore(QObject* parent) : QObject(parent) {}

// Changes only the choice. The bound operation and the blocking list still describe the earlier
// selection until recover() is called with the new one.
void MacManagedLaunchStore::setAccount(std::optional<QString> account)
{
    account_ = std::move(account);
    emit changed();
}

void MacManagedLaunchStore::setProject(std::optional<QString> project)
{
    project_ = std::move(project);
    emit changed();
}

void MacManagedLaunchStore::setModel(std::optional<QString> model)
{
    model_ = std::move(model);
    emit changed();
}

// Writes the same flag that load() raises and lowers, and launch() refuses to start while it is
// set.
void MacManagedLaunchStore::setLoading(bool loading)
{
    loading_ = loading;
    emit changed();
}

void MacManagedLaunchStore::setVerification(std::optional<QString> verification)
{
    verification_ = std::move(verification);
    emit changed();
}

// Empty until options are loaded and an account is chosen. launch() checks the chosen model
// against this same list.
std::vector<QString> MacManagedLaunchStore::availableModels() const
{
    if (!options_ || !account_)
        return {};
    return ManagedLaunch::availableModels(*options_, *account_);
}

// Reads the model from the saved payload, not from model_, which the owner may have changed since
// the start was sent.
std::optional<QString> MacManagedLaunchStore::requestedModel() const
{
    if (!boundOperation_)
        return std::nullopt;
    return launchPayloadString(boundOperation_->request.payload, QStringLiteral("model"));
}

// The key under which launch() records the operation id and recover() looks it up. Both must build
// it here, since a different order or letter case would leave an earlier start unfound.
QString MacManagedLaunchStore::operationScope(const Host& host, const QString& account, const QString& project)
{
    return operationScopePrefix + upperUuidText(host.id) + QLatin1Char('|') + host.baseURL + QLatin1Char('|') +
           account + QLatin1Char('|') + project;
}

// ---- generations ------------------------------------------------------------------------------------

void MacManagedLaunchStore::clearComputer()
{
    // The new generation makes every Admission handed out earlier fail admits(). A coroutine that
    // resumes after this no longer touches loading_ or busy_, which is why both are lowered here.
    generation_ = QUuid::createUuid();
    options_.reset();
    error_.reset();
    createdTarget_.reset();
    boundOperation_.reset();
    pendingOperation_.reset();
    verification_.reset();
    blockingOperations_.clear();
    loading_ = false;
    busy_ = false;
}

// Account, project and model survive, so the next load() prefers them over the names it is given
// to restore.
void MacManagedLaunchStore::invalidate()
{
    clearComputer();
    emit changed();
}

void MacManagedLaunchStore::resetSelection()
{
    clearComputer();
    account_.reset();
    project_.reset();
    model_.reset();
    boundSelectionAccount_.reset();
    boundSelectionProject_.reset();
    emit changed();
}

// An empty isCurrent counts as not current, so a caller that passes none gets no work done.
bool MacManagedLaunchStore::holds(const Admission& admission, const IsCurrent& isCurrent) const
{
    return admits(admission) && isCurrent && isCurrent();
}

// ---- load -------------------------------------------------------------------------------------------

QCoro::Task<> MacManagedLaunchStore::load(Admission admission, std::shared_ptr<ManagedRuntimeServing> api,
                                          QString restoreAccount, QString restoreProject, IsCurrent isCurrent)
{
    if (!holds(admission, isCurrent) || !api)
        co_return;
    // The store may be destroyed while the coroutine is suspended. The pointer is tested after the
    // await, before any member is touched.
    const QPointer self(this);
    loading_ = true;
    emit changed();

    auto read = co_await api->managedOptions();
    // admits() is tested apart from isCurrent() because the two failures need different endings: a
    // changed generation means the loading flag is no longer this call's to lower, while a changed
    // connection in the same generation still has to lower it.
    if (!self || !admits(admission))
        co_return;  // the flag belongs to newer work now
    if (!isCurrent()) {
        loading_ = false;
        emit changed();
        co_return;
    }
    // A failed read drops the earlier options too, so launch() cannot run on a list that could not
    // be confirmed.
    if (!read) {
        options_.reset();
        error_ = QString(loadFailure);
        loading_ = false;
        emit changed();
        co_return;
    }
    options_ = std::move(*read);
    // A choice already made wins over the restored name. With account_ "work" and restoreAccount
    // "home", "work" is looked for; if it is gone and two other accounts are listed, the choice
    // becomes empty and "home" is not tried.
    account_ = chosenByName(options_->accounts, account_.value_or(restoreAccount),
                      [](const ManagedLaunchOptions::Account& a) { return a.name; });
    project_ = chosenByName(options_->projects, project_.value_or(restoreProject),
                      [](const ManagedLaunchOptions::Project& p) { return p.slug; });
    // Runs after the account is settled, because the models on offer depend on it. A model the
    // account does not offer is dropped, which means the account's default.
    if (model_ && !listsText(ManagedLaunch::availableModels(*options_, account_.value_or(QString())), *model_))
        model_.reset();
    error_.reset();
    loading_ = false;
    emit changed();
}

// ---- binding ----------------------------------------------------------------------------------------

std::vector<SavedRuntimeOperation> MacManagedLaunchStore::starts(const RuntimeStore& runtime, const Host& host,
                                                                 const RuntimeIdentity& launcher)
{
    // Keeps the order in which the runtime store lists the operations. The result holds copies, so
    // it stays usable when the store changes.
    std::vector<SavedRuntimeOperation> all;
    for (const SavedRuntimeOperation& operation : runtime.operations(host, launcher)) {
        if (operation.request.action == startAction)
            all.push_back(operation);
    }
    return all;
}

void MacManagedLaunchStore::applyOperation(const SavedRuntimeOperation& operation, const RuntimeIdentity& launcher)
{
    // Exactly one of createdTarget_ and pendingOperation_ is set afterwards: the target when the
    // receipt names a created session, otherwise the operation itself. refusal() and
    // refusedLoginAccount() read only the pending one.
    boundOperation_ = operation;
    const auto target = ManagedLaunch::createdTarget(operation.receipt, launcher);
    createdTarget_ = target ? std::optional(*target) : std::nullopt;
    pendingOperation_ = createdTarget_ ? std::nullopt : std::optional(operation);
}

void MacManagedLaunchStore::recover(const RuntimeStore& runtime, const Host& host, const RuntimeIdentity& launcher,
                                    std::optional<QString> selectionAccount, std::optional<QString> selectionProject,
                                    const QString& selectionPrompt, std::optional<QString> selectionModel)
{
    const std::vector<SavedRuntimeOperation> all = starts(runtime, host, launcher);
    // Filled from all starts of this launcher, whatever account or project they were for, so an
    // open start for another choice is listed too.
    blockingOperations_.clear();
    std::ranges::copy_if(all, std::back_inserter(blockingOperations_),
                         [](const SavedRuntimeOperation& o) { return o.unresolved(); });
    boundSelectionAccount_ = selectionAccount;
    boundSelectionProject_ = selectionProject;
    boundSelectionPrompt_ = selectionPrompt;
    boundSelectionModel_ = selectionModel;
    // Cleared before the lookup, so a choice without a remembered start does not keep showing the
    // operation of the previous choice.
    createdTarget_.reset();
    boundOperation_.reset();
    pendingOperation_.reset();

    // Returns a pointer into the local list, valid only until recover() returns; applyOperation()
    // copies the operation before that. A null result means nothing is bound.
    const auto bind = [&]() -> const SavedRuntimeOperation* {
        if (!selectionAccount || !selectionProject)
            return nullptr;
        const auto& items = runtime.saved().readItems;
        const auto entry = items.find(operationScope(host, *selectionAccount, *selectionProject));
        if (entry == items.end())
            return nullptr;
        const auto found = std::ranges::find_if(
            all, [&](const SavedRuntimeOperation& o) { return o.request.id == entry.value(); });
        if (found == all.end())
            return nullptr;
        // The recorded id alone is not enough: the payload must also name the same account and
        // project. A missing entry reads as none and so differs from the chosen value.
        const JSONValue& payload = found->request.payload;
        if (!payload.object() || launchPayloadString(payload, QStringLiteral("account")) != selectionAccount ||
            launchPayloadString(payload, QStringLiteral("projectSlug")) != selectionProject)
            return nullptr;
        // A model the payload names must be the one chosen; none named, none chosen.
        if (launchPayloadString(payload, QStringLiteral("model")) != selectionModel)
            return nullptr;
        // An empty prompt skips this comparison, so a start can be bound when the text is not
        // known. A given prompt must match exactly.
        if (!selectionPrompt.isEmpty() && launchPayloadString(payload, QStringLiteral("prompt")) != selectionPrompt)
            return nullptr;
        return &*found;
    };
    if (const SavedRuntimeOperation* operation = bind())
        applyOperation(*operation, launcher);
    emit changed();
}

// ---- checking ---------------------------------------------------------------------------------------

QCoro::Task<> MacManagedLaunchStore::checkOperations(Admission admission, Host host, RuntimeIdentity launcher,
                                                     std::shared_ptr<RuntimeStore> runtime, IsCurrent isCurrent)
{
    if (!holds(admission, isCurrent) || busy_ || !runtime)
        co_return;
    const QPointer self(this);
    busy_ = true;
    emit changed();
    // Copied before the first await, so the final recover() uses the selection that was bound when
    // the check began, even if another one is bound meanwhile.
    const auto account = boundSelectionAccount_;
    const auto project = boundSelectionProject_;
    const QString prompt = boundSelectionPrompt_;
    const auto model = boundSelectionModel_;

    // The ids are gathered first because recover() can refill blockingOperations_ during an await,
    // which would break a loop running over it. The bound operation is added only when the open
    // ones do not already include it.
    std::vector<QString> ids;
    for (const SavedRuntimeOperation& operation : blockingOperations_)
        ids.push_back(operation.id());
    if (boundOperation_ && !listsText(ids, boundOperation_->id()))
        ids.push_back(boundOperation_->id());

    for (const QString& id : ids) {
        // Tested before each read, so a changed connection stops the remaining ones. The busy flag
        // is lowered only if the generation still matches; otherwise it belongs to newer work.
        if (!holds(admission, isCurrent)) {
            if (admits(admission)) {
                busy_ = false;
                emit changed();
            }
            co_return;
        }
        co_await runtime->reconcile(id, host);
        if (!self)
            co_return;
    }
    // With no ids nothing was read, so the bindings are left as they are.
    if (!ids.empty() && holds(admission, isCurrent))
        recover(*runtime, host, launcher, account, project, prompt, model);
    if (admits(admission)) {
        busy_ = false;
        emit changed();
    }
}

// ---- launch -----------------------------------------------------------------------------------------

QCoro::Task<std::optional<RuntimeIdentity>>
MacManagedLaunchStore::launch(Admission admission, Host host, RuntimeIdentity launcher, QString prompt,
                              QString draftScope, std::shared_ptr<RuntimeStore> runtime, IsCurrent isCurrent)
{
    // These cases return without a message. The last one enforces a single open start per
    // launcher: while an earlier outcome is unknown, no second start is submitted.
    if (!holds(admission, isCurrent) || busy_ || loading_ || !options_ || !account_ || !project_ || !runtime ||
        runtime->hasUnresolved(host, launcher))
        co_return std::nullopt;

    // The choice is checked against the loaded options again, since a setter accepts any value. A
    // prompt of only whitespace fails; no model passes and stands for the account's default.
    const auto models = availableModels();
    const bool fits =
        std::ranges::any_of(options_->accounts, [&](const auto& a) { return a.name == *account_; }) &&
        std::ranges::any_of(options_->projects, [&](const auto& p) { return p.slug == *project_; }) &&
        !prompt.trimmed().isEmpty() && (!model_ || listsText(models, *model_));
    if (!fits) {
        error_ = QString(invalidChoice);
        emit changed();
        co_return std::nullopt;
    }

    // Copies of the choice as submitted. They build the payload and are compared with the members
    // after the await, when the owner may have picked something else.
    const QString account = *account_;
    const QString project = *project_;
    const std::optional<QString> model = model_;
    JSONValue::Object members{{QStringLiteral("account"), account},
                              {QStringLiteral("projectSlug"), project},
                              {QStringLiteral("prompt"), prompt}};
    // The key is left out when no model is chosen. recover() relies on this, since a payload
    // without a model matches only a selection without one.
    if (model)
        members.emplace(QStringLiteral("model"), *model);

    const QPointer self(this);
    // Raised before the first await, so a second launch() or a check started meanwhile returns at
    // its own guard.
    busy_ = true;
    createdTarget_.reset();
    boundOperation_.reset();
    pendingOperation_.reset();
    // Upper-case, as made: the runtime takes it unchanged.
    const QString id = upperUuidText(QUuid::createUuid());
    // Recorded under the choice before anything leaves, so a restart finds it again.
    runtime->setReadItem(id, operationScope(host, account, project));
    emit changed();

    RuntimeStore::Submission submission;
    submission.host = host;
    submission.target = launcher;
    submission.action = QString(startAction);
    submission.payload = JSONValue(std::move(members));
    submission.operationID = id;
    const auto submitted = co_await runtime->submit(std::move(submission));
    if (!self)
        co_return std::nullopt;

    // If the choice or generation changed during the submission, the result is not bound and no
    // error is shown. The recorded id still lets recover() find the operation when the same choice
    // comes back.
    const bool unchanged = holds(admission, isCurrent) && account_ == account && project_ == project && model_ == model;
    std::optional<RuntimeIdentity> result;
    if (submitted && unchanged) {
        boundSelectionAccount_ = account;
        boundSelectionProject_ = project;
        boundSelectionPrompt_ = prompt;
        boundSelectionModel_ = model;
        applyOperation(*submitted, launcher);
        // Read from the runtime store again, so the start just submitted is listed as blocking if
        // its outcome is still open.
        blockingOperations_.clear();
        std::ranges::copy_if(starts(*runtime, host, launcher), std::back_inserter(blockingOperations_),
                             [](const SavedRuntimeOperation& o) { return o.unresolved(); });
        error_.reset();
        // The draft is cleared only once a session exists and while it still equals the submitted
        // prompt. Text edited during the submission, such as "fix it" grown to "fix it now", is
        // kept.
        if (createdTarget_ && !draftScope.isEmpty() && runtime->draft(draftScope) == prompt)
            runtime->setDraft(QString(), draftScope);
        result = createdTarget_;
    } else if (!submitted && unchanged) {
        // What the runtime reported stays with the saved operation; the owner gets the one sentence.
        error_ = QString(submitFailure);
    }
    if (admits(admission))
        busy_ = false;
    emit changed();
    co_return result;
}

// ---- wording --------------------------------------------------------------------------------------

std::optional<QString> MacManagedLaunchStore::refusal(const std::optional<DriverRuntimeOptions>& driver,
                                                      const QDateTime& now) const
{
    // Answers only for a bound start whose receipt says rejected. A missing receipt or another
    // state gives none.
    if (!pendingOperation_ || !pendingOperation_->receipt ||
        pendingOperation_->receipt->state != RuntimeOperationState::rejected)
        return std::nullopt;
    const QString reason = pendingOperation_->receipt->reason.value_or(QString());
    // Only a cooling account gets a reset time. The driver's value for that account is taken first
    // and then replaced by the one in the loaded options when there is one; with neither, the
    // wording gets no time.
    std::optional<double> resetsAt;
    if (reason == u"account_cooling") {
        const auto account = launchPayloadString(pendingOperation_->request.payload, QStringLiteral("account"));
        if (const auto found = ManagedLaunchVerification::refreshable(account, driver))
            resetsAt = found->cooldownUntil;
        // The computer's own reset moment is the one to trust.
        if (options_ && options_->zorevuResetsAt)
            resetsAt = options_->zorevuResetsAt;
    }
    return ManagedLaunchWording::startRefusal(reason, resetsAt, now);
}

std::optional<DriverAccountCapability>
MacManagedLaunchStore::refusedLoginAccount(const std::optional<DriverRuntimeOptions>& driver) const
{
    // The account comes from the rejected payload, not from account_, so the login offered is the
    // one the refused start used.
    if (!pendingOperation_ || !pendingOperation_->receipt ||
        pendingOperation_->receipt->state != RuntimeOperationState::rejected ||
        !pendingOperation_->receipt->reason || !unverifiedLoginReasons().contains(*pendingOperation_->receipt->reason))
        return std::nullopt;
    return ManagedLaunchVerification::refreshable(
        launchPayloadString(pendingOperation_->request.payload, QStringLiteral("account")), driver);
}

} // namespace pelorin
