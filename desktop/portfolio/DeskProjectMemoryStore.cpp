/*
 * Keeps the memory of one selected project, with its history, goals and guardrails, beside the
 * addition the owner is drafting. load() selects and reads, loadMore() and loadMoreGoals() append
 * further pages, and save() and setStatus() send writes one at a time under busy_. Replies are
 * matched to their start by selectionEpoch_, renewed with each new selection, and full reads also
 * by loadEpoch_, which each read and each accepted write renews. A write that was not confirmed
 * stays pending, so that repeating it sends the same request id.
 */
#include "desktop/portfolio/DeskProjectMemoryStore.h"

#include "client/models/UuidText.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;

// The kind of a project's first entry: save() uses it whenever no memory is known, whatever kind_
// says.
const QString originalKind = u"original"_s;
const QString goalKind = u"goal"_s;

// One part of a key: its length in UTF-8 bytes, ":", the part. An empty part is "0:".
QString memoryKeyPart(const QString& part)
{
    // The length keeps neighbouring parts apart: "ab" and "c" give "2:ab1:c", "a" and "bc" give
    // "1:a2:bc".
    return QString::number(part.toUtf8().size()) + u':' + part;
}

// What the owner reads for a failed request: the client's sentence, or the operation's own.
QString memoryFailureText(const std::optional<DeskPortfolioClientError>& error, const char* fallback)
{
    return error ? error->message() : QString::fromUtf8(fallback);
}

// HTTP 409 Conflict, taken here to mean that the memory has moved past the revision the write
// expected.
bool memoryConflict(const std::optional<DeskPortfolioClientError>& error)
{
    return error && error->kind == DeskPortfolioClientError::Kind::http && error->status == 409;
}

// A reply holding another project's memory is no answer for this one.
DeskPortfolioClientError memoryUndecodable()
{
    return DeskPortfolioClientError::decode();
}

} // namespace

DeskProjectMemoryStore::DeskProjectMemoryStore(DeskPortfolioClientFactory makeClient, QObject* parent)
    : DeskStore(parent), makeClient_(std::move(makeClient)), kind_(goalKind)
{
}

const std::vector<QString>& DeskProjectMemoryStore::statuses()
{
    // Built once on first use, so the returned reference stays valid between calls. setStatus()
    // accepts no other value.
    static const std::vector<QString> all{u"outstanding"_s, u"blocked"_s, u"review"_s, u"complete"_s};
    return all;
}

// ---- the owner's addition ------------------------------------------------------------------------

void DeskProjectMemoryStore::setDraft(QString draft)
{
    // Here and in the setters below an unchanged value emits nothing, so an editor that writes
    // back what it was just shown starts no loop of signals.
    if (draft == draft_)
        return;
    draft_ = std::move(draft);
    emit changed();
}

void DeskProjectMemoryStore::setTaskId(QString taskId)
{
    if (taskId == taskId_)
        return;
    taskId_ = std::move(taskId);
    emit changed();
}

void DeskProjectMemoryStore::setKind(QString kind)
{
    if (kind == kind_)
        return;
    kind_ = std::move(kind);
    emit changed();
}

void DeskProjectMemoryStore::setEnforce(bool enforce)
{
    // save() sends this flag only with an entry of the original kind.
    if (enforce == enforce_)
        return;
    enforce_ = enforce;
    emit changed();
}

void DeskProjectMemoryStore::setCommitSha(QString commitSha)
{
    if (commitSha == commitSha_)
        return;
    commitSha_ = std::move(commitSha);
    emit changed();
}

void DeskProjectMemoryStore::setEvidenceRefs(QString evidenceRefs)
{
    // Kept as typed; save() splits the text into one reference per line.
    if (evidenceRefs == evidenceRefs_)
        return;
    evidenceRefs_ = std::move(evidenceRefs);
    emit changed();
}

// ---- keys ----------------------------------------------------------------------------------------

QString DeskProjectMemoryStore::key(const Host& host, const QString& projectId)
{
    // The address is part of the key, so the same computer at a new address is a new selection and
    // load() starts it empty.
    return memoryKeyPart(upperUuidText(host.id) + u'|' + host.baseURL) + memoryKeyPart(projectId);
}

// Covers the owner's inputs to a request, so any edit gives another key and save() then builds a
// new request. The kind is a parameter because save() may use another one than kind_.
QString DeskProjectMemoryStore::draftKey(const QString& projectId, const QString& kind) const
{
    return memoryKeyPart(projectId) + memoryKeyPart(kind) + memoryKeyPart(taskId_) + memoryKeyPart(draft_) +
           memoryKeyPart(enforce_ ? u"true"_s : u"false"_s) + memoryKeyPart(commitSha_) +
           memoryKeyPart(evidenceRefs_);
}

// ---- state ---------------------------------------------------------------------------------------

void DeskProjectMemoryStore::reset(QString key)
{
    // Frees a write still out for the old selection, whose reply will no longer do so. load()
    // renews selectionEpoch_ just before this call, which is what makes that reply out of date.
    // Draft and pending requests go too, and the caller emits changed().
    busy_ = false;
    selection_ = std::move(key);
    memory_.reset();
    history_.clear();
    guardrails_.clear();
    goals_.clear();
    goalsHasMore_ = false;
    nextGoalBefore_.reset();
    nextHistoryBefore_.reset();
    issue_.reset();
    loaded_ = false;
    draft_.clear();
    taskId_.clear();
    commitSha_.clear();
    evidenceRefs_.clear();
    kind_ = goalKind;
    enforce_ = false;
    pending_.reset();
    pendingStatus_.reset();
}

// The one place where a full reply enters the state. Returns false when the reply was ignored, and
// then nothing has been altered.
bool DeskProjectMemoryStore::publish(const std::optional<DeskProjectMemory>& memory, const QString& projectId)
{
    if (!memory) {
        // An empty reply never erases a memory already known.
        if (memory_)
            return false;
        loaded_ = true;
        return true;
    }
    const DeskProjectMemory& m = *memory;
    if (m.projectId != projectId)
        return false;
    // With no memory held there is no revision to compare with, so a negative one is rejected on
    // its own.
    if (!memory_ && m.revision < 0)
        return false;
    // Replies may arrive out of order; the memory never goes back to an older revision.
    if (memory_ && m.revision < memory_->revision)
        return false;
    // Must be worked out before memory_ is overwritten; afterwards the two revisions would always
    // be equal.
    const bool same = memory_ && m.revision == memory_->revision;
    memory_ = m;
    guardrails_ = m.guardrails;
    if (same) {
        // A refresh at the shown revision keeps the older pages loaded since.
        QSet<qint64> fresh;
        fresh.reserve(qsizetype(m.entries.size()));
        for (const auto& entry : m.entries)
            fresh.insert(entry.revision);
        std::vector<DeskProjectMemoryEntry> history;
        history.reserve(history_.size() + m.entries.size());
        // Entries the reply does not repeat are kept in front: a history of 5, 6, 7, 8 and a reply
        // with 7, 8 give 5, 6 and then the reply's own 7, 8. Moving them out is fine because
        // history_ is replaced right after.
        for (auto& entry : history_) {
            if (!fresh.contains(entry.revision))
                history.push_back(std::move(entry));
        }
        history.insert(history.end(), m.entries.begin(), m.entries.end());
        history_ = std::move(history);

        QSet<QString> freshGoals;
        freshGoals.reserve(qsizetype(m.goals.size()));
        for (const auto& goal : m.goals)
            freshGoals.insert(goal.id);
        std::vector<DeskProjectGoal> goals;
        goals.reserve(goals_.size() + m.goals.size());
        for (auto& goal : goals_) {
            if (!freshGoals.contains(goal.id))
                goals.push_back(std::move(goal));
        }
        goals.insert(goals.end(), m.goals.begin(), m.goals.end());
        // The page cursors and goalsHasMore_ are left alone here. They belong to the furthest page
        // loaded, and the reply's would lead back to pages already held.
        goals_ = std::move(goals);
    } else {
        // Another revision replaces everything, pages loaded earlier included, and the cursors
        // start again from this reply.
        history_ = m.entries;
        goals_ = m.goals;
        goalsHasMore_ = m.goalsHasMore;
        nextGoalBefore_ = m.nextGoalBefore;
        nextHistoryBefore_ = m.nextBefore;
    }
    loaded_ = true;
    return true;
}

void DeskProjectMemoryStore::reconcileOriginalKind(const QString& projectId)
{
    if (!memory_ || kind_ != originalKind)
        return;
    // An original scope sent for this very draft and not confirmed must stay sendable again;
    // otherwise a project that has its brief never gets another.
    if (pending_ && pending_->write.kind == originalKind && pending_->key == draftKey(projectId, originalKind))
        return;
    // Once a memory exists, the next addition is a goal unless the owner chooses otherwise.
    kind_ = goalKind;
}

// ---- reads ---------------------------------------------------------------------------------------

QCoro::Task<> DeskProjectMemoryStore::load(Host host, QString projectId)
{
    const QString k = key(host, projectId);
    // Reading the same selection again skips the reset, so the draft, the loaded pages and an
    // unconfirmed write survive a refresh.
    if (!isSelected(k)) {
        selectionEpoch_ = QUuid::createUuid();
        reset(k);
    }
    const QUuid selection = selectionEpoch_;
    // Each call takes a new epoch, so of two overlapping reads only the later one is applied,
    // whichever reply arrives first.
    loadEpoch_ = QUuid::createUuid();
    const QUuid reading = loadEpoch_;
    emit changed();

    const QPointer self(this);
    const CancellationToken token = scope_.token();
    MemoryCall call = [projectId, token](const DeskPortfolioReading& client) {
        return client.projectMemory(projectId, std::nullopt, token);
    };
    MemoryReply read = co_await ask(host, std::move(call));
    if (!self)
        co_return;
    std::optional<DeskProjectMemoryEnvelope> envelope = std::move(read.envelope);
    std::optional<DeskPortfolioClientError> failure = read.failure;
    // A reply of an earlier selection, or one overtaken by a newer read or an accepted write.
    if (selectionEpoch_ != selection || loadEpoch_ != reading || !isSelected(k))
        co_return;
    if (envelope && envelope->memory && envelope->memory->projectId != projectId) {
        envelope.reset();
        failure = memoryUndecodable();
    }
    if (envelope) {
        // A reply that publish() ignores, such as an older revision, leaves the issue and loaded_
        // as they were.
        if (publish(envelope->memory, projectId)) {
            issue_.reset();
            // The computer answered that the project has no memory yet, so the owner's first
            // addition will be its original scope.
            if (!memory_)
                kind_ = originalKind;
            else
                reconcileOriginalKind(projectId);
            emit changed();
        }
        co_return;
    }
    // The memory, the lists and the draft stay on screen beside the failure.
    loaded_ = false;
    // With loaded_ false, save() and setStatus() do nothing until a later read succeeds. When no
    // client could be made there is no error either, and the fallback sentence is shown.
    issue_ = memoryFailureText(failure, readFailedMessage);
    emit changed();
}

QCoro::Task<> DeskProjectMemoryStore::loadMore(Host host, QString projectId)
{
    const QString k = key(host, projectId);
    // Without a cursor there is no further page to ask for.
    if (!nextHistoryBefore_ || !memory_ || !isSelected(k))
        co_return;
    // The revision is noted before the suspension because the cursor is only meaningful for that
    // revision. loadEpoch_ is not renewed, so a full read running beside this one still counts.
    const qint64 start = memory_->revision;
    const QUuid selection = selectionEpoch_;
    const std::optional<qint64> before = nextHistoryBefore_;

    const QPointer self(this);
    const CancellationToken token = scope_.token();
    MemoryCall call = [projectId, before, token](const DeskPortfolioReading& client) {
        return client.projectMemory(projectId, before, token);
    };
    MemoryReply read = co_await ask(host, std::move(call));
    if (!self)
        co_return;
    std::optional<DeskProjectMemoryEnvelope> envelope = std::move(read.envelope);
    std::optional<DeskPortfolioClientError> failure = read.failure;
    if (selectionEpoch_ != selection || !isSelected(k))
        co_return;
    if (envelope) {
        if (!envelope->memory)
            co_return;
        const DeskProjectMemory& page = *envelope->memory;
        if (page.projectId == projectId) {
            // A page of another revision would splice two histories together.
            if (page.revision != start || !memory_ || memory_->revision != start)
                co_return;
            // Two calls started from the same cursor bring the same page; the set keeps its
            // entries from being added twice.
            QSet<qint64> known;
            known.reserve(qsizetype(history_.size()));
            for (const auto& entry : history_)
                known.insert(entry.revision);
            for (const auto& entry : page.entries) {
                if (!known.contains(entry.revision)) {
                    known.insert(entry.revision);
                    history_.push_back(entry);
                }
            }
            // When the page names no further cursor, later calls return at once.
            nextHistoryBefore_ = page.nextBefore;
            emit changed();
            co_return;
        }
        failure = memoryUndecodable();
    }
    // Unlike a failed load(), this leaves loaded_ alone: the memory on screen is still good enough
    // to write against.
    issue_ = memoryFailureText(failure, historyFailedMessage);
    emit changed();
}

QCoro::Task<> DeskProjectMemoryStore::loadMoreGoals(Host host, QString projectId)
{
    const QString k = key(host, projectId);
    if (!nextGoalBefore_ || !isSelected(k) || !memory_)
        co_return;
    const qint64 start = memory_->revision;
    const QUuid selection = selectionEpoch_;
    const qint64 before = *nextGoalBefore_;

    const QPointer self(this);
    const CancellationToken token = scope_.token();
    MemoryCall call = [projectId, before, token](const DeskPortfolioReading& client) {
        return client.projectMemoryGoals(projectId, before, token);
    };
    MemoryReply read = co_await ask(host, std::move(call));
    if (!self)
        co_return;
    std::optional<DeskProjectMemoryEnvelope> envelope = std::move(read.envelope);
    std::optional<DeskPortfolioClientError> failure = read.failure;
    if (selectionEpoch_ != selection || !isSelected(k))
        co_return;
    if (envelope) {
        if (!envelope->memory)
            co_return;
        const DeskProjectMemory page = *envelope->memory;
        if (page.projectId == projectId) {
            // A page older than the memory now held is ignored. With 12 held at the start and
            // still held now, a page of 11 ends here, while one of 13 goes on to the full read
            // below.
            if (memory_ && page.revision < memory_->revision)
                co_return;
            if (!memory_ && page.revision < 0)
                co_return;
            if (page.revision != start) {
                // The goals moved on meanwhile: their pages no longer line up, so read them afresh.
                co_await load(host, projectId);
                if (!self)
                    co_return;
                // Set after load(), which clears the issue on success. If that read failed, its
                // own message stays.
                if (selectionEpoch_ == selection && loaded_ && !issue_) {
                    issue_ = QString::fromUtf8(goalsChangedMessage);
                    emit changed();
                }
                co_return;
            }
            // Goals are matched by id, so a page asked for twice adds none of them again.
            QSet<QString> known;
            known.reserve(qsizetype(goals_.size()));
            for (const auto& goal : goals_)
                known.insert(goal.id);
            for (const auto& goal : page.goals) {
                if (!known.contains(goal.id)) {
                    known.insert(goal.id);
                    goals_.push_back(goal);
                }
            }
            goalsHasMore_ = page.goalsHasMore;
            nextGoalBefore_ = page.nextGoalBefore;
            emit changed();
            co_return;
        }
        failure = memoryUndecodable();
    }
    issue_ = memoryFailureText(failure, goalsFailedMessage);
    emit changed();
}

// ---- writes --------------------------------------------------------------------------------------

// Sends one write and brings back its answer while it still concerns the selection it was made for.
// A reply for another project counts as undecodable. When the owner has moved to another project,
// the store is freed here; when the selection was replaced outright, nothing is touched.
QCoro::Task<DeskProjectMemoryStore::MemoryReply> DeskProjectMemoryStore::ask(Host host, MemoryCall call)
{
    MemoryReply answer;
    const std::shared_ptr<DeskPortfolioReading> client = makeClient_(host);
    // The answer then holds neither envelope nor failure, and callers fall back to their own
    // sentence.
    if (!client)
        co_return answer;
    // `call` and `client` live in this frame until the reply, so whatever the request borrows from
    // them stays valid. No member is touched after the suspension, so the callers are the ones to
    // check that the store still exists.
    auto reply = co_await call(*client);
    if (reply)
        answer.envelope = std::move(reply).value();
    else
        answer.failure = reply.error();
    co_return answer;
}

// The caller may act on the reply only when `current` is set. It stays false on each early return,
// and the caller then leaves the state alone.
QCoro::Task<DeskProjectMemoryStore::WriteReply> DeskProjectMemoryStore::sendWrite(
    Host host, QString projectId, QString selectedKey, QUuid selection, DeskProjectMemoryWrite write,
    CancellationToken token)
{
    const QPointer self(this);
    WriteReply sent;
    MemoryCall call = [projectId, write, token](const DeskPortfolioReading& client) {
        return client.saveProjectMemory(projectId, write, token);
    };
    // Assigns only the base part, so `current` keeps its initial value.
    static_cast<MemoryReply&>(sent) = co_await ask(host, std::move(call));
    if (!self)
        co_return sent;
    // reset() has already freed busy_, which may by now belong to a write of the new selection, so
    // it must not be cleared here.
    if (selectionEpoch_ != selection)
        co_return sent;
    if (!isSelected(selectedKey)) {
        busy_ = false;
        emit changed();
        co_return sent;
    }
    // A confirmed write must bring back a memory, so unlike in load() an empty reply counts as
    // undecodable.
    if (sent.envelope && (!sent.envelope->memory || sent.envelope->memory->projectId != projectId)) {
        sent.envelope.reset();
        sent.failure = memoryUndecodable();
    }
    sent.current = true;
    co_return sent;
}

QCoro::Task<> DeskProjectMemoryStore::save(Host host, QString projectId)
{
    const QString k = key(host, projectId);
    // The trimmed text serves only this test; the draft is sent with its spaces as typed.
    if (busy_ || !loaded_ || !isSelected(k) || draft_.trimmed().isEmpty())
        co_return;
    const QUuid selection = selectionEpoch_;
    // Must come before the kind and the key are taken, since it may turn kind_ back to a goal.
    reconcileOriginalKind(projectId);
    const QString kindUsed = memory_ ? kind_ : originalKind;
    // Zero stands for a project without a memory.
    const qint64 expected = memory_ ? memory_->revision : 0;
    const QString dk = draftKey(projectId, kindUsed);

    // The unchanged draft of a write whose outcome was not seen goes again as that very request,
    // so the computer can tell a retry from a second addition.
    if (!pending_ || pending_->key != dk) {
        DeskProjectMemoryWrite made;
        made.requestId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        made.expectedRevision = expected;
        made.kind = kindUsed;
        made.text = draft_;
        made.source = QString::fromUtf8(source);
        // Empty inputs leave their fields unset instead of sending empty text.
        if (!taskId_.isEmpty())
            made.taskId = taskId_;
        if (kindUsed == originalKind)
            made.enforce = enforce_;
        if (!commitSha_.isEmpty())
            made.commitSha = commitSha_;
        if (!evidenceRefs_.isEmpty()) {
            std::vector<QString> links;
            // Blank lines are skipped: "a", an empty line and "b" give two references.
            for (const QString& piece : evidenceRefs_.split(u'\n', Qt::SkipEmptyParts))
                links.push_back(piece);
            made.evidence = std::move(links);
        }
        pending_ = PendingWrite{dk, std::move(made)};
    }
    // Copied, because pending_ may be replaced or reset while the request is out.
    const DeskProjectMemoryWrite write = pending_->write;
    busy_ = true;
    emit changed();

    const QPointer self(this);
    const CancellationToken token = scope_.token();
    WriteReply sent = co_await sendWrite(host, projectId, k, selection, write, token);
    if (!self || !sent.current)
        co_return;
    std::optional<DeskProjectMemoryEnvelope> envelope = std::move(sent.envelope);
    std::optional<DeskPortfolioClientError> failure = sent.failure;
    if (envelope) {
        // A read still in flight predates this write.
        loadEpoch_ = QUuid::createUuid();
        publish(envelope->memory, projectId);
        // An edit made while the write was out is the owner's next addition, not this one.
        if (pending_ && pending_->key == dk && draftKey(projectId, kindUsed) == dk) {
            // Reached only if the inputs still give the key that was sent. If the owner typed on
            // meanwhile, the keys differ and the new text stays in the draft.
            draft_.clear();
            taskId_.clear();
            commitSha_.clear();
            evidenceRefs_.clear();
            kind_ = goalKind;
        }
        pending_.reset();
        issue_.reset();
        busy_ = false;
        emit changed();
        co_return;
    }

    if (!memoryConflict(failure)) {
        // Kept: saving the unchanged draft again checks this very request.
        issue_ = memoryFailureText(failure, saveUnconfirmedMessage);
        busy_ = false;
        emit changed();
        co_return;
    }

    // The memory moved past the write's revision: show the latest and keep the draft for review.
    pending_.reset();
    // A read begun before the conflict must not be applied over the one made below. With pending_
    // gone, the next save gets a new request id and the revision then held.
    loadEpoch_ = QUuid::createUuid();
    emit changed();
    // Read directly instead of through load(), so that busy_ stays set throughout and the conflict
    // sentence is what remains as the issue.
    const std::shared_ptr<DeskPortfolioReading> rereader = makeClient_(host);
    std::optional<DeskProjectMemory> latest;
    if (rereader) {
        const std::optional<qint64> before;
        auto reread = co_await rereader->projectMemory(projectId, before, token);
        if (!self)
            co_return;
        if (reread && reread->memory && reread->memory->projectId == projectId)
            latest = reread->memory;
    }
    // The new selection's reset has already cleared busy_, so nothing is left to undo.
    if (selectionEpoch_ != selection)
        co_return;
    if (latest) {
        publish(latest, projectId);
        reconcileOriginalKind(projectId);
        issue_ = QString::fromUtf8(conflictMessage);
    } else {
        // Without the latest revision another save would only run into the same conflict, so
        // writing waits for a successful load().
        loaded_ = false;
        issue_ = QString::fromUtf8(conflictRefreshFailedMessage);
    }
    busy_ = false;
    emit changed();
}

QCoro::Task<> DeskProjectMemoryStore::setStatus(Host host, QString projectId, DeskProjectGoal goal, QString status)
{
    const QString k = key(host, projectId);
    const auto& known = statuses();
    // A status the goal already has, or one outside statuses(), sends nothing, and a goal cannot
    // be changed before a memory is loaded.
    if (busy_ || !loaded_ || !isSelected(k) || !memory_ ||
        std::find(known.begin(), known.end(), status) == known.end() || status == goal.status)
        co_return;
    const QUuid selection = selectionEpoch_;
    busy_ = true;

    // Asking again for the same status of the same goal sends the pending request unchanged, with
    // its id and expected revision. Another goal or status replaces it.
    const QString statusKey = projectId + u'/' + goal.id + u'/' + status;
    if (!pendingStatus_ || pendingStatus_->key != statusKey) {
        DeskProjectMemoryWrite made;
        made.requestId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        // The whole memory's revision: the gateway checks writes against it, not the goal's.
        made.expectedRevision = memory_->revision;
        made.kind = u"goal_status"_s;
        made.text = u"Status transition"_s;
        made.source = QString::fromUtf8(source);
        made.goalId = goal.id;
        made.status = status;
        pendingStatus_ = PendingWrite{statusKey, std::move(made)};
    }
    const DeskProjectMemoryWrite write = pendingStatus_->write;
    emit changed();

    const QPointer self(this);
    const CancellationToken token = scope_.token();
    WriteReply sent = co_await sendWrite(host, projectId, k, selection, write, token);
    if (!self || !sent.current)
        co_return;
    std::optional<DeskProjectMemoryEnvelope> envelope = std::move(sent.envelope);
    std::optional<DeskPortfolioClientError> failure = sent.failure;
    if (envelope) {
        // As in save(), a read still in flight was begun before this write and must not be
        // applied.
        loadEpoch_ = QUuid::createUuid();
        publish(envelope->memory, projectId);
        issue_.reset();
        pendingStatus_.reset();
        busy_ = false;
        emit changed();
        co_return;
    }

    issue_ = memoryFailureText(failure, statusUnconfirmedMessage);
    emit changed();
    // A conflicting request would fail again with its old revision, so it is dropped and the
    // memory read anew. After any other failure it is kept for a retry.
    if (memoryConflict(failure)) {
        pendingStatus_.reset();
        co_await load(host, projectId);
        if (!self)
            co_return;
    }
    // busy_ is held until the reload is over, and left alone if another selection has taken over
    // meanwhile.
    if (selectionEpoch_ == selection) {
        busy_ = false;
        emit changed();
    }
}

} // namespace pelorin
