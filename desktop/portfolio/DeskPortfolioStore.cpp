/*
 * Reads the saved computers' ledger endpoints, merges the answers into one snapshot, and sends and
 * recovers the owner's changes to controls. refresh starts one read per computer and applies each
 * as it finishes; a board that arrives also re-checks the controls held for that computer. Two
 * counters guard the waits: generation_ rises when the computers change or a command forces new
 * reads, controlGeneration_ when the computers change or a command begins, and answers begun under
 * an older count are dropped. A change needs a fresh board and a control that no later board has
 * put back in doubt, and commandBusy_ lets one change or recovery run at a time.
 */
#include "desktop/portfolio/DeskPortfolioStore.h"

#include "client/core/async/OnWorker.h"
#include "client/core/async/TaskGroup.h"
#include "client/models/UuidText.h"
#include "desktop/portfolio/DeskPortfolioCommands.h"
#include "desktop/portfolio/DeskPortfolioPending.h"
#include "desktop/portfolio/DeskPortfolioRows.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <variant>

namespace pelorin {

namespace {

// Compares the whole record, so a computer saved again under the same id with any other field
// changed does not match. listsHostId matches on the id alone.
bool listsHost(const std::vector<Host>& hosts, const Host& host)
{
    return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

bool listsHostId(const std::vector<Host>& hosts, const QUuid& id)
{
    return std::any_of(hosts.begin(), hosts.end(), [&](const Host& host) { return host.id == id; });
}

// A cancelled read, or one that failed outside the client's own errors, counts as the computer
// being unreachable.
template <class T>
Expected<T, DeskPortfolioClientError> cancelledAsUnavailable(Expected<T, DeskPortfolioClientError> outcome)
{
    if (!outcome && outcome.error().isCancelled())
        return Unexpected{DeskPortfolioClientError::unavailable()};
    return outcome;
}

const QString staleControlSentence = QStringLiteral("Control changed or is no longer current. Refresh before editing.");
const QString uncertainSentence =
    QStringLiteral("The change may have reached the computer. Desk will check what happened to it before retrying.");

// Puts the UTF-8 byte count before the id, so an id that itself contains a slash or colon cannot
// run into the next part of a key: "a/b" becomes "3:a/b".
QString controlKeyPart(const QString& id)
{
    return QString::number(id.toUtf8().size()) + u':' + id;
}

// Null when the failure is of another kind, such as a client error; callers take that as no
// verdict from the command service.
const DeskPortfolioCommandError* commandVerdict(const DeskPortfolioCommandFailure& failure)
{
    return std::get_if<DeskPortfolioCommandError>(&failure);
}

// Why a control could not be read, in the owner's words.
QString controlIssue(const DeskPortfolioCommandFailure& failure)
{
    if (const auto* client = std::get_if<DeskPortfolioClientError>(&failure)) {
        if (client->kind == DeskPortfolioClientError::Kind::deskUnconfigured)
            return client->message();
        if (client->isHttp() && client->status == 403)
            return QStringLiteral("Owner controls are unavailable with this connection.");
    }
    // Command errors, and client errors other than the two above, all end in this sentence.
    return QStringLiteral("Controls could not be read. Reload to try again.");
}

// The owner's sentence for a failed change or recovery. A failure that is not the command
// service's own (the journal could not be read or written) leaves the outcome open.
QString commandSentence(const DeskPortfolioCommandFailure& failure)
{
    const DeskPortfolioCommandError* error = commandVerdict(failure);
    if (!error)
        return uncertainSentence;
    switch (*error) {
    case DeskPortfolioCommandError::staleControl:
        return staleControlSentence;
    case DeskPortfolioCommandError::unavailable:
        return QStringLiteral("Priority and urgency controls are unavailable on this computer.");
    case DeskPortfolioCommandError::pendingOtherTarget:
        return QStringLiteral("A previous change still needs checking before another can be sent.");
    case DeskPortfolioCommandError::uncertain:
        return uncertainSentence;
    case DeskPortfolioCommandError::refused:
        return QStringLiteral("The computer refused the change. Refresh to see its current value.");
    case DeskPortfolioCommandError::invalidResponse:
        return QStringLiteral("The computer's reply could not confirm the change. Desk will check what happened to "
                              "it before retrying.");
    case DeskPortfolioCommandError::unsupportedPendingState:
        return QStringLiteral("A saved change has an unsupported request format. Desk will not resend it; keep the "
                              "saved change for review.");
    }
    // Reached only if the value is none of the enumerators; the outcome is then treated as open.
    return uncertainSentence;
}

// True only for an explicit refusal. An uncertain outcome or a failure of another kind gives
// false, and commandFailed then starts no new reads.
bool wasRefused(const DeskPortfolioCommandFailure& failure)
{
    const DeskPortfolioCommandError* error = commandVerdict(failure);
    return error && *error == DeskPortfolioCommandError::refused;
}

} // namespace

// Without a journal there is no command service: commands_ stays null, loadControl and
// recoverPending do nothing, and change answers with the stale-control sentence. Reading boards
// works either way.
DeskPortfolioStore::DeskPortfolioStore(WallClock& now, std::shared_ptr<DeskPortfolioPendingStoring> pending,
                                       DeskPortfolioClientFactory makeClient, QObject* parent)
    : QObject(parent), now_(now), makeClient_(std::move(makeClient)), pending_(std::move(pending))
{
    if (!pending_)
        return;
    // The callback holds the clock and not the store, because a coroutine waiting on a command
    // keeps its own share of commands_ and may outlast the store. The clock must therefore outlive
    // both.
    WallClock* clock = &now_;
    commands_ = std::make_shared<DeskPortfolioCommands>(pending_, makeClient_, [clock] { return clock->now(); });
    const auto saved = pending_->load();
    // A journal that cannot be read counts as needing recovery, just like one that holds a saved
    // change; only a readable, empty journal clears the flag.
    recoveryNeeded_ = !saved || saved->has_value();
}

DeskPortfolioStore::~DeskPortfolioStore() = default;

QDateTime DeskPortfolioStore::nowInstant() const
{
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now_.now().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(since.count(), Qt::UTC);
}

bool DeskPortfolioStore::isCurrentHost(const Host& host) const
{
    return listsHost(currentHosts_, host);
}

// Counts the boards applied for a computer. Zero means none since it was added, and asking does
// not create an entry.
qint64 DeskPortfolioStore::workGenerationOf(const QUuid& hostId) const
{
    const auto found = workGeneration_.find(hostId);
    return found == workGeneration_.end() ? 0 : found->second;
}

// Makes `hosts` the current computers and drops whatever belonged to others. An equal list, order
// included, changes nothing, so calling this before every refresh does not disturb reads under
// way.
void DeskPortfolioStore::syncHosts(const std::vector<Host>& hosts)
{
    if (hosts == currentHosts_)
        return;
    std::vector<Host> changedHosts;
    // Computers kept under the same id with another record. They must be collected before
    // currentHosts_ is overwritten, since the old records are compared here.
    for (const Host& host : hosts) {
        const bool changed = std::any_of(currentHosts_.begin(), currentHosts_.end(), [&](const Host& current) {
            return current.id == host.id && current != host;
        });
        if (changed)
            changedHosts.push_back(host);
    }
    // Both counts rise so that board reads and control reads still waiting recognise their answers
    // as belonging to the earlier list.
    ++generation_;
    ++controlGeneration_;
    currentHosts_ = hosts;
    std::erase_if(workGeneration_, [&](const auto& entry) { return !listsHostId(hosts, entry.first); });
    snapshot_ = std::move(snapshot_).reconciling(hosts);
    // A control stays only if its computer's record is unchanged and its key still agrees with its
    // own contents.
    std::erase_if(controls_, [&](const auto& entry) {
        const DeskPortfolioControlRead& read = entry.second;
        return !isCurrentHost(read.host) || entry.first != controlKey(read.host, read.projectId, read.taskId);
    });
    // Keeps the rule that a key awaiting validation always has a held control.
    std::erase_if(validatingControls_, [&](const QString& key) { return !controls_.contains(key); });
    // An issue carries no host record, only its key, so its computer is recognised by the id
    // before the first slash. Issues of removed computers go, and so do those of changed ones, as
    // they describe the earlier connection.
    std::erase_if(controlIssues_, [&](const auto& entry) {
        const auto startsWithIdOf = [&](const Host& host) {
            return entry.first.startsWith(upperUuidText(host.id) + u'/');
        };
        return !std::any_of(hosts.begin(), hosts.end(), startsWithIdOf)
            || std::any_of(changedHosts.begin(), changedHosts.end(), startsWithIdOf);
    });
    // These errors are kept by id alone, so a message from the earlier record would otherwise show
    // beside the new one.
    for (const Host& host : changedHosts) {
        snapshot_.workError.erase(host.id);
        snapshot_.decisionError.erase(host.id);
    }
    // The refresh that set these flags sees the new generation and ends without touching them. If
    // they were not cleared here, every later refresh would only queue itself.
    refreshPending_ = false;
    loading_ = false;
    emit changed();
}

// Reads one computer without touching any member of the store. Failures never leave as exceptions:
// each reading starts as unavailable and is replaced only by an answer or by the client's own
// error.
QCoro::Task<DeskHostRead> DeskPortfolioStore::read(std::shared_ptr<DeskPortfolioReading> client,
                                                   CancellationToken cancel)
{
    DeskHostRead reading{Unexpected{DeskPortfolioClientError::unavailable()},
                         Unexpected{DeskPortfolioClientError::unavailable()},
                         Unexpected{DeskPortfolioClientError::unavailable()}};
    if (!client)
        co_return reading;
    // The three reads run at once; each is taken in turn.
    auto work = client->work(cancel);
    auto summary = client->summary(cancel);
    auto decisions = client->decisions(cancel);
    try {
        auto got = co_await std::move(work);
        using Shared = std::shared_ptr<const WorkBoard>;
        if (got) {
            // The lambda is mutable so that the board can be moved on into sharedBoard rather than
            // copied, which leaves it good for a single call.
            std::function<Shared()> share = [board = std::move(got.value())]() mutable {
                return DeskPortfolioSnapshot::sharedBoard(std::move(board));
            };
            auto sharing = onWorker<Shared>(std::move(share), cancel);
            std::optional<Shared> shared = co_await std::move(sharing);
            // With no result from the worker, the reading keeps its starting value, unavailable.
            if (shared)
                reading.work = std::move(*shared);
        } else {
            reading.work = cancelledAsUnavailable(Expected<Shared, DeskPortfolioClientError>(Unexpected{got.error()}));
        }
    } catch (...) {
    }
    // Each reading has its own try block, so a throw while waiting for the board does not cost the
    // summary or the decisions.
    try {
        auto got = co_await std::move(summary);
        reading.summary = cancelledAsUnavailable(std::move(got));
    } catch (...) {
    }
    try {
        auto got = co_await std::move(decisions);
        reading.decisions = cancelledAsUnavailable(std::move(got));
    } catch (...) {
    }
    co_return reading;
}

// Reads all of `hosts` and applies what arrives. When `liveHosts` is given and already differs
// from `hosts`, only the list is brought up to date and nothing is read. The parameters are taken
// by value because they must last across the waits.
QCoro::Task<> DeskPortfolioStore::refresh(std::vector<Host> hosts, std::optional<QDateTime> at, LiveHosts liveHosts,
                                          CancellationToken cancel)
{
    // Turns null if the store is destroyed during a wait, so it must be tested after resuming and
    // before any member is used.
    const QPointer self(this);
    if (liveHosts) {
        const std::vector<Host> live = liveHosts();
        if (live != hosts) {
            syncHosts(live);
            co_return;
        }
    }
    syncHosts(hosts);
    // One refresh runs at a time. However many requests arrive meanwhile, they become a single
    // further pass.
    if (loading_) {
        refreshPending_ = true;
        co_return;
    }
    // Taken after syncHosts, which may itself raise the count; taken earlier, this refresh would
    // discard its own results.
    const qint64 started = generation_;
    loading_ = true;
    emit changed();

    TaskGroup<DeskHostRead> group(cancel);
    for (const Host& host : hosts) {
        std::shared_ptr<DeskPortfolioReading> client = makeClient_ ? makeClient_(host) : nullptr;
        group.start(read(std::move(client), group.token()));
    }
    // Results come in the order they finish, so a slow computer does not hold back the others. The
    // index leads back to the computer in `hosts`.
    while (auto finished = co_await group.next()) {
        if (!self)
            co_return;
        // The saved computers may have changed during the wait. Syncing here raises the
        // generation, and the test below then drops this result and the rest.
        if (liveHosts) {
            const std::vector<Host> live = liveHosts();
            if (live != hosts)
                syncHosts(live);
        }
        const Host& host = hosts[finished->index];
        // Skips rather than returns, so the loop still takes every remaining result out of the
        // group.
        if (cancel.isCancelled() || generation_ != started || !isCurrentHost(host))
            continue;
        apply(host, std::move(finished->value), at);
    }
    // Under a newer generation, loading_ and refreshPending_ belong to whoever raised it and must
    // be left alone.
    if (!self || generation_ != started)
        co_return;
    loading_ = false;
    const bool again = refreshPending_ && !cancel.isCancelled();
    refreshPending_ = false;
    emit changed();
    if (!again)
        co_return;
    // The further pass reads the computers current now and passes no time, so its readings are
    // stamped on arrival and not with the `at` of the first pass.
    std::vector<Host> current = currentHosts_;
    const std::optional<QDateTime> noTime;
    co_await refresh(std::move(current), noTime, liveHosts, cancel);
}

// Merges one computer's finished read. A given `at` stamps all its readings; otherwise they get
// the present time.
void DeskPortfolioStore::apply(const Host& host, DeskHostRead reading, std::optional<QDateTime> at)
{
    const QDateTime receivedAt = at.value_or(nowInstant());
    // Must be noted before `reading` is moved into the map below.
    const bool boardRead = reading.work.has_value();
    std::map<QUuid, DeskHostRead> reads;
    reads.emplace(host.id, std::move(reading));
    snapshot_ = std::move(snapshot_).applying(currentHosts_, std::move(reads), receivedAt);
    if (boardRead) {
        // Rises only when a board was received. loadControl compares this count, so a failed board
        // read does not invalidate a control answer on its way.
        ++workGeneration_[host.id];
        // The snapshot now holds this board; it is not copied again.
        const auto work = snapshot_.work.find(host.id);
        if (work != snapshot_.work.end() && work->second.board)
            revalidate(host, *work->second.board);
    }
    emit changed();
}

bool DeskPortfolioStore::boardIsFresh(const Host& host) const
{
    return boardIsFresh(host, snapshot_.inputs({}, {}), nowInstant());
}

// Takes the inputs and the time from the caller so that many computers can be judged against the
// same ones. Freshness is looked up by id, so the stored record must also equal `host`.
bool DeskPortfolioStore::boardIsFresh(const Host& host, const DeskPortfolioInputs& inputs, const QDateTime& now) const
{
    if (!DeskPortfolioFreshness::make(host.id, inputs, now).isFresh())
        return false;
    const auto work = snapshot_.work.find(host.id);
    return work != snapshot_.work.end() && work->second.host == host;
}

bool DeskPortfolioStore::boardsAreFresh() const
{
    // Without this, all_of over an empty list would report fresh boards when there are none.
    if (currentHosts_.empty())
        return false;
    // Read once for every computer: at fifty computers reading them for each was most of a millisecond.
    const DeskPortfolioInputs inputs = snapshot_.inputs({}, {});
    const QDateTime now = nowInstant();
    return std::all_of(currentHosts_.begin(), currentHosts_.end(),
                       [&](const Host& host) { return boardIsFresh(host, inputs, now); });
}

// ---- owner controls and command recovery -------------------------------------------------------

QString DeskPortfolioStore::controlKey(const Host& host, const QString& projectId, const std::optional<QString>& taskId)
{
    // For project "p1" and task "t/2" the key ends in "/2:p1/3:t/2"; for the project alone it ends
    // in "/2:p1/-". A task whose id is "-" gives "1:-", so it cannot be mistaken for no task.
    return upperUuidText(host.id) + u'/' + controlKeyPart(projectId) + u'/' + (taskId ? controlKeyPart(*taskId) : QStringLiteral("-"));
}

// Returns a held control only while it can be relied on: it must answer for exactly this computer,
// project and task, be recent and hold values in range. An unusable one is hidden, not erased.
std::optional<DeskPortfolioControlRead> DeskPortfolioStore::control(const Host& host, const QString& projectId,
                                                                    const std::optional<QString>& taskId) const
{
    const auto found = controls_.find(controlKey(host, projectId, taskId));
    if (found == controls_.end())
        return std::nullopt;
    const DeskPortfolioControlRead& read = found->second;
    const DeskPortfolioControl& control = read.envelope.control;
    if (read.host != host || read.projectId != projectId || read.taskId != taskId)
        return std::nullopt;
    if (control.projectId != projectId || control.taskId != taskId)
        return std::nullopt;
    const std::chrono::duration<double> age = now_.now() - read.receivedAt;
    // Accepts ages from 0 to 60 seconds inclusive. A read stamped later than the present, as after
    // the clock was set back, is rejected too.
    if (!std::isfinite(age.count()) || age.count() < 0 || age.count() > 60)
        return std::nullopt;
    if (control.weightRevision < 0 || control.weight < 1 || control.weight > 5)
        return std::nullopt;
    // A task's control needs a priority revision of zero or more; a project's control may lack
    // one.
    if (taskId && (!control.priorityRevision || *control.priorityRevision < 0))
        return std::nullopt;
    return read;
}

// Reads a control and keeps either the control or the reason it failed, never both under one key.
// It does nothing while a command is busy, so callers must wait until commandBusy_ is cleared.
QCoro::Task<> DeskPortfolioStore::loadControl(Host host, QString projectId, std::optional<QString> taskId)
{
    const QPointer self(this);
    if (!commands_ || commandBusy_ || !isCurrentHost(host) || !boardIsFresh(host))
        co_return;
    // Both counts are noted before the wait and compared after it.
    const qint64 startedControls = controlGeneration_;
    const qint64 startedBoards = workGenerationOf(host.id);
    const QString key = controlKey(host, projectId, taskId);
    const std::shared_ptr<DeskPortfolioCommands> commands = commands_;
    auto outcome = co_await commands->control(host, projectId, taskId);
    if (!self)
        co_return;
    // A change sent, a recovery begun, other computers or a newer board since: the answer is old.
    if (controlGeneration_ != startedControls || workGenerationOf(host.id) != startedBoards)
        co_return;
    if (outcome) {
        // Checked again because the board can grow too old during the wait without any count
        // changing.
        if (!isCurrentHost(host) || !boardIsFresh(host))
            co_return;
        controls_.insert_or_assign(key, std::move(*outcome));
        // This control was read with no newer board arriving meanwhile, so it is no longer in
        // doubt.
        validatingControls_.erase(key);
        controlIssues_.erase(key);
    } else {
        controls_.erase(key);
        validatingControls_.erase(key);
        controlIssues_.insert_or_assign(key, controlIssue(outcome.error()));
    }
    emit changed();
}

// Drops this computer's controls that contradict the new board and marks the others as awaiting
// validation. change refuses a marked control until loadControl has read it again.
void DeskPortfolioStore::revalidate(const Host& host, const WorkBoard& board)
{
    std::set<QString> validated;
    std::erase_if(controls_, [&](const auto& entry) {
        if (entry.second.host.id != host.id)
            return false;
        if (!boardMatchesControl(board, entry.second))
            return true;
        validated.insert(entry.first);
        return false;
    });
    std::erase_if(validatingControls_, [&](const QString& key) { return !controls_.contains(key); });
    validatingControls_.insert(validated.begin(), validated.end());
}

// Compares the values a board shows: enabled, weight and, for a task, priority. Revisions are not
// compared, so a match does not show that the control's revisions are still current.
bool DeskPortfolioStore::boardMatchesControl(const WorkBoard& board, const DeskPortfolioControlRead& read)
{
    const DeskPortfolioControl& control = read.envelope.control;
    const auto project = std::find_if(board.projects.begin(), board.projects.end(),
                                      [&](const WorkProject& candidate) { return candidate.id == read.projectId; });
    if (project == board.projects.end())
        return false;
    // The control's weight is compared exactly as a double: 3 matches 3.0 but not 2.5.
    if (project->enabled != control.enabled || project->weight != static_cast<double>(control.weight))
        return false;
    if (!read.taskId)
        return true;
    const std::array<const std::vector<WorkCard>*, 4> lanes{&project->lanes.inFlight, &project->lanes.blocked,
                                                            &project->lanes.ready, &project->lanes.doneToday};
    // The first lane that holds the card decides; later lanes are not searched.
    for (const std::vector<WorkCard>* lane : lanes) {
        const auto card = std::find_if(lane->begin(), lane->end(),
                                       [&](const WorkCard& candidate) { return candidate.taskId == *read.taskId; });
        if (card == lane->end())
            continue;
        if (!card->priority)
            return !control.priority;
        return control.priority && *control.priority == *card->priority;
    }
    // The task is on no lane, so there is no priority to compare, and only a control without one
    // still matches.
    return !control.priority;
}

// Sets the recovery flag again from what the journal holds after a failure, with the same rule as
// the constructor.
void DeskPortfolioStore::followJournal()
{
    if (!pending_)
        return;
    const auto saved = pending_->load();
    recoveryNeeded_ = !saved || saved->has_value();
}

QCoro::Task<> DeskPortfolioStore::refreshAfterCommand()
{
    // Reads begun before the command may show values from before it, so the new count discards
    // them. Clearing loading_ lets refresh start at once; otherwise it would only queue itself and
    // the caller would go on without a new board.
    ++generation_;
    loading_ = false;
    refreshPending_ = false;
    emit changed();
    std::vector<Host> hosts = currentHosts_;
    const std::optional<QDateTime> noTime;
    const LiveHosts noLiveHosts;
    co_await refresh(std::move(hosts), noTime, noLiveHosts);
}

// Sends one change, based on the control held for the key. Success or failure, that control is
// then erased, so another change needs a new read.
QCoro::Task<> DeskPortfolioStore::change(Host host, QString projectId, std::optional<QString> taskId, QString value)
{
    const QPointer self(this);
    const QString key = controlKey(host, projectId, taskId);
    std::optional<DeskPortfolioControlRead> held;
    if (!commandBusy_ && commands_ && isCurrentHost(host) && boardIsFresh(host) && !validatingControls_.contains(key))
        held = control(host, projectId, taskId);
    // Every precondition that fails, a busy command included, ends in the same sentence, and
    // nothing is sent.
    if (!held) {
        commandMessage_ = staleControlSentence;
        emit changed();
        co_return;
    }
    commandBusy_ = true;
    // A control read still under way could return values from before the change; the new count
    // makes loadControl drop its answer.
    ++controlGeneration_;
    emit changed();

    const std::shared_ptr<DeskPortfolioCommands> commands = commands_;
    const DeskPortfolioControlRead read = *held;
    auto outcome = co_await commands->change(host, projectId, taskId, value, read);
    if (!self)
        co_return;
    if (outcome) {
        controls_.erase(key);
        validatingControls_.erase(key);
        co_await commandConfirmed(QStringLiteral("Change confirmed. Reading the current portfolio."));
        if (!self)
            co_return;
        // Must follow commandConfirmed, which brings a new board and clears commandBusy_;
        // loadControl returns at once while that is set.
        co_await loadControl(host, projectId, taskId);
        co_return;
    }
    followJournal();
    controls_.erase(key);
    validatingControls_.erase(key);
    const QString sentence = commandSentence(outcome.error());
    co_await commandFailed(sentence, wasRefused(outcome.error()));
}

QCoro::Task<> DeskPortfolioStore::commandConfirmed(QString sentence)
{
    const QPointer self(this);
    recoveryNeeded_ = false;
    commandMessage_ = sentence;
    emit changed();
    // commandBusy_ stays set during these reads, so no further change can start from the earlier
    // board.
    co_await refreshAfterCommand();
    if (!self)
        co_return;
    commandBusy_ = false;
    emit changed();
}

QCoro::Task<> DeskPortfolioStore::commandFailed(QString sentence, bool refused)
{
    const QPointer self(this);
    commandMessage_ = sentence;
    emit changed();
    // Only a refusal is followed by new reads, to show the value the computer kept. Other failures
    // just report their sentence and free the command slot.
    if (refused) {
        co_await refreshAfterCommand();
        if (!self)
            co_return;
    }
    commandBusy_ = false;
    emit changed();
}

// Checks a change left in the journal by an earlier attempt. An unreadable journal, an empty one
// and a change whose computer cannot be matched each end before recover is called.
QCoro::Task<> DeskPortfolioStore::recoverPending(std::vector<Host> hosts)
{
    const QPointer self(this);
    if (commandBusy_ || !commands_)
        co_return;
    syncHosts(hosts);
    commandBusy_ = true;
    ++controlGeneration_;
    emit changed();

    const auto saved = pending_->load();
    if (!saved) {
        followJournal();
        co_await commandFailed(uncertainSentence, false);
        co_return;
    }
    // The outer value says whether the journal could be read, the inner one whether it holds a
    // change. Here it was read and is empty, so nothing needs recovery.
    if (!saved->has_value()) {
        recoveryNeeded_ = false;
        commandBusy_ = false;
        emit changed();
        co_return;
    }
    // Copied before the recovery because its project and task are needed afterwards to read the
    // control again.
    const DeskPortfolioPending pending = **saved;
    const std::optional<Host> recoveryHost = pending.recoveryHost(hosts);
    if (!recoveryHost) {
        // The saved change is not touched here, so recovery stays needed and can be tried again
        // once a matching computer is listed.
        recoveryNeeded_ = true;
        commandMessage_ = QStringLiteral("A previous change belongs to a changed or unpaired computer connection. "
                                         "Restore its original address to check it.");
        commandBusy_ = false;
        emit changed();
        co_return;
    }
    const std::shared_ptr<DeskPortfolioCommands> commands = commands_;
    auto outcome = co_await commands->recover(hosts);
    if (!self)
        co_return;
    if (!outcome) {
        followJournal();
        const QString sentence = commandSentence(outcome.error());
        co_await commandFailed(sentence, wasRefused(outcome.error()));
        co_return;
    }
    co_await commandConfirmed(QStringLiteral("Previous change confirmed. Reading the current portfolio."));
    if (!self)
        co_return;
    // As after a change, the control is read last, once the new board is in and commandBusy_ is
    // cleared.
    const Host target = *recoveryHost;
    co_await loadControl(target, pending.projectId, pending.taskId);
}

} // namespace pelorin
