/*
 * Carries an owner's edit from a held read to a confirmed change, and settles commands the journal
 * still holds. loadControl() fills controls_, control() hands a read out while it is valid, and
 * change() sends an edit that quotes that read. revalidate() checks held reads against a newer
 * board. commandBusy_ admits one change or recovery at a time, and each one advances
 * controlGeneration_ so that control reads already in flight are dropped. The coroutines hold a
 * QPointer to the store and test it after a co_await before touching members again.
 */
#include "desktop/portfolio/DeskPortfolioStore.h"

#include "client/models/UuidText.h"
#include "desktop/portfolio/DeskPortfolioCommands.h"
#include "desktop/portfolio/DeskPortfolioPending.h"

#include <QPointer>

#include <array>
#include <cmath>
#include <utility>
#include <variant>

namespace pelorin {

namespace {

const QString staleControlSentence = QStringLiteral("Control changed or is no longer current. Refresh before editing.");
const QString uncertainSentence =
    QStringLiteral("The change may have reached the computer. Desk will check what happened to it before retrying.");

// The size counts UTF-8 bytes, not QString characters: "a/b" gives "3:a/b" and "é" gives "2:é".
QString controlKeyPart(const QString& id)
{
    return QString::number(id.toUtf8().size()) + u':' + id;
}

// Null when the failure holds another kind of error. The pointer points into `failure` and is
// valid only as long as that object lives.
const DeskPortfolioCommandError* commandVerdict(const DeskPortfolioCommandFailure& failure)
{
    return std::get_if<DeskPortfolioCommandError>(&failure);
}

// Why a control could not be read, in the owner's words.
QString controlIssue(const DeskPortfolioCommandFailure& failure)
{
    // Only an unconfigured desk and HTTP 403 get their own wording; any other failure falls
    // through to the general sentence.
    if (const auto* client = std::get_if<DeskPortfolioClientError>(&failure)) {
        if (client->kind == DeskPortfolioClientError::Kind::deskUnconfigured)
            return client->message();
        if (client->isHttp() && client->status == 403)
            return QStringLiteral("Owner controls are unavailable with this connection.");
    }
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
    // Reached only by a value outside the cases above; the outcome then counts as open.
    return uncertainSentence;
}

// Decides whether commandFailed() reads the portfolio again.
bool wasRefused(const DeskPortfolioCommandFailure& failure)
{
    const DeskPortfolioCommandError* error = commandVerdict(failure);
    return error && *error == DeskPortfolioCommandError::refused;
}

} // namespace

// Project "a/b" without a task ends in "/3:a/b/-", while a task whose id is "-" ends in "/1:-", so
// the two cannot meet.
QString DeskPortfolioStore::controlKey(const Host& host, const QString& projectId, const std::optional<QString>& taskId)
{
    return upperUuidText(host.id) + u'/' + controlKeyPart(projectId) + u'/' + (taskId ? controlKeyPart(*taskId) : QStringLiteral("-"));
}

std::optional<DeskPortfolioControlRead> DeskPortfolioStore::control(const Host& host, const QString& projectId,
                                                                    const std::optional<QString>& taskId) const
{
    const auto found = controls_.find(controlKey(host, projectId, taskId));
    if (found == controls_.end())
        return std::nullopt;
    const DeskPortfolioControlRead& read = found->second;
    const DeskPortfolioControl& control = read.envelope.control;
    // The key covers only the computer's id, so the whole host is compared as well as the target
    // that was asked for.
    if (read.host != host || read.projectId != projectId || read.taskId != taskId)
        return std::nullopt;
    // The control inside the reply must name the same target as the request did.
    if (control.projectId != projectId || control.taskId != taskId)
        return std::nullopt;
    // Age in seconds: exactly 60 still passes, 60.5 does not. A wall clock set back since the read
    // gives a negative age, which is rejected too.
    const std::chrono::duration<double> age = now_.now() - read.receivedAt;
    if (!std::isfinite(age.count()) || age.count() < 0 || age.count() > 60)
        return std::nullopt;
    if (control.weightRevision < 0 || control.weight < 1 || control.weight > 5)
        return std::nullopt;
    // A task edit needs a priority revision; a read of the project itself may lack one.
    if (taskId && (!control.priorityRevision || *control.priorityRevision < 0))
        return std::nullopt;
    return read;
}

// The arguments are taken by value because the coroutine frame must own them across the
// suspension.
QCoro::Task<> DeskPortfolioStore::loadControl(Host host, QString projectId, std::optional<QString> taskId)
{
    const QPointer self(this);
    if (!commands_ || commandBusy_ || !isCurrentHost(host) || !boardIsFresh(host))
        co_return;
    // Both counters are noted before the suspension. If the computer had 4 boards applied here and
    // a fifth arrives during the read, 5 no longer equals 4 and the answer is dropped.
    const qint64 startedControls = controlGeneration_;
    const qint64 startedBoards = workGenerationOf(host.id);
    const QString key = controlKey(host, projectId, taskId);
    // The local copy keeps the command service alive until its reply, even if the store is
    // destroyed meanwhile.
    const std::shared_ptr<DeskPortfolioCommands> commands = commands_;
    auto outcome = co_await commands->control(host, projectId, taskId);
    if (!self)
        co_return;
    // A change sent, a recovery begun, other computers or a newer board since: the answer is old.
    if (controlGeneration_ != startedControls || workGenerationOf(host.id) != startedBoards)
        co_return;
    if (outcome) {
        // Checked again because a board can grow too old while the read runs, without either
        // counter moving.
        if (!isCurrentHost(host) || !boardIsFresh(host))
            co_return;
        controls_.insert_or_assign(key, std::move(*outcome));
        validatingControls_.erase(key);
        controlIssues_.erase(key);
    } else {
        // A failed read also drops the read held before, so no edit can start from it.
        controls_.erase(key);
        validatingControls_.erase(key);
        controlIssues_.insert_or_assign(key, controlIssue(outcome.error()));
    }
    emit changed();
}

// Survivors are marked as validating, which makes change() refuse them until loadControl() brings
// a new read.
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
    // Marks whose read has just been dropped go first, so validatingControls_ names only keys that
    // controls_ holds.
    std::erase_if(validatingControls_, [&](const QString& key) { return !controls_.contains(key); });
    validatingControls_.insert(validated.begin(), validated.end());
}

// Compares the displayed values, not the revisions: enabled and weight for a project, and also the
// priority for a task.
bool DeskPortfolioStore::boardMatchesControl(const WorkBoard& board, const DeskPortfolioControlRead& read)
{
    const DeskPortfolioControl& control = read.envelope.control;
    const auto project = std::find_if(board.projects.begin(), board.projects.end(),
                                      [&](const WorkProject& candidate) { return candidate.id == read.projectId; });
    if (project == board.projects.end())
        return false;
    // The board's weight is a double and must match exactly: 3.0 agrees with a weight of 3, 2.5
    // with none.
    if (project->enabled != control.enabled || project->weight != static_cast<double>(control.weight))
        return false;
    if (!read.taskId)
        return true;
    const std::array<const std::vector<WorkCard>*, 4> lanes{&project->lanes.inFlight, &project->lanes.blocked,
                                                            &project->lanes.ready, &project->lanes.doneToday};
    // The first lane that holds the card decides. A card without a priority agrees only with a
    // control that has none.
    for (const std::vector<WorkCard>* lane : lanes) {
        const auto card = std::find_if(lane->begin(), lane->end(),
                                       [&](const WorkCard& candidate) { return candidate.taskId == *read.taskId; });
        if (card == lane->end())
            continue;
        if (!card->priority)
            return !control.priority;
        return control.priority && *control.priority == *card->priority;
    }
    // The task is in none of the lanes, so the board can only bear out a control without a
    // priority.
    return !control.priority;
}

void DeskPortfolioStore::followJournal()
{
    if (!pending_)
        return;
    // A failed load and a saved command both set the flag; only a journal that was read and found
    // empty clears it.
    const auto saved = pending_->load();
    recoveryNeeded_ = !saved || saved->has_value();
}

QCoro::Task<> DeskPortfolioStore::refreshAfterCommand()
{
    // Advancing the generation makes a refresh still running out of date, so readings taken before
    // the command are not applied. The loading flags are cleared with it, since that refresh no
    // longer counts.
    ++generation_;
    loading_ = false;
    refreshPending_ = false;
    emit changed();
    std::vector<Host> hosts = currentHosts_;
    const std::optional<QDateTime> noTime;
    const LiveHosts noLiveHosts;
    co_await refresh(std::move(hosts), noTime, noLiveHosts);
}

QCoro::Task<> DeskPortfolioStore::change(Host host, QString projectId, std::optional<QString> taskId, QString value)
{
    const QPointer self(this);
    const QString key = controlKey(host, projectId, taskId);
    std::optional<DeskPortfolioControlRead> held;
    // A read still being validated is refused here although control() would return it: its
    // revisions may predate the newest board.
    if (!commandBusy_ && commands_ && isCurrentHost(host) && boardIsFresh(host) && !validatingControls_.contains(key))
        held = control(host, projectId, taskId);
    if (!held) {
        commandMessage_ = staleControlSentence;
        emit changed();
        co_return;
    }
    // Set before the suspension, so a second change or recovery started meanwhile is turned away.
    commandBusy_ = true;
    ++controlGeneration_;
    emit changed();

    const std::shared_ptr<DeskPortfolioCommands> commands = commands_;
    // Copied, because the entry in controls_ may be erased while the command is out.
    const DeskPortfolioControlRead read = *held;
    auto outcome = co_await commands->change(host, projectId, taskId, value, read);
    if (!self)
        co_return;
    if (outcome) {
        recoveryNeeded_ = false;
        controls_.erase(key);
        validatingControls_.erase(key);
        commandMessage_ = QStringLiteral("Change confirmed. Reading the current portfolio.");
        emit changed();
        co_await refreshAfterCommand();
        if (!self)
            co_return;
        // Must be cleared before loadControl(), which returns at once while a command is busy.
        commandBusy_ = false;
        emit changed();
        co_await loadControl(host, projectId, taskId);
        co_return;
    }
    // Runs before commandFailed(), so the next changed() already carries the right
    // recoveryNeeded_. The held read goes whatever the reason, and the owner must load the control
    // again.
    followJournal();
    controls_.erase(key);
    validatingControls_.erase(key);
    const QString sentence = commandSentence(outcome.error());
    co_await commandFailed(sentence, wasRefused(outcome.error()));
}

QCoro::Task<> DeskPortfolioStore::commandFailed(QString sentence, bool refused)
{
    const QPointer self(this);
    commandMessage_ = sentence;
    emit changed();
    // commandBusy_ stays set while the portfolio is read again, so no edit starts from the values
    // the computer refused.
    if (refused) {
        co_await refreshAfterCommand();
        if (!self)
            co_return;
    }
    commandBusy_ = false;
    emit changed();
}

QCoro::Task<> DeskPortfolioStore::recoverPending(std::vector<Host> hosts)
{
    const QPointer self(this);
    if (commandBusy_ || !commands_)
        co_return;
    // The list must be current before anything else, since the closing loadControl() ignores a
    // computer that is not in it.
    syncHosts(hosts);
    commandBusy_ = true;
    ++controlGeneration_;
    emit changed();

    // The journal is looked at here before the command service is asked, so an empty one ends the
    // recovery without a message or a request.
    const auto saved = pending_->load();
    if (!saved) {
        followJournal();
        co_await commandFailed(uncertainSentence, false);
        co_return;
    }
    if (!saved->has_value()) {
        recoveryNeeded_ = false;
        commandBusy_ = false;
        emit changed();
        co_return;
    }
    const DeskPortfolioPending pending = **saved;
    const std::optional<Host> recoveryHost = pending.recoveryHost(hosts);
    // No computer in the list fits the saved command, so nothing is sent and recovery stays
    // needed.
    if (!recoveryHost) {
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
    recoveryNeeded_ = false;
    commandMessage_ = QStringLiteral("Previous change confirmed. Reading the current portfolio.");
    emit changed();
    co_await refreshAfterCommand();
    if (!self)
        co_return;
    commandBusy_ = false;
    emit changed();
    // The recovered target is read last, with commandBusy_ already cleared, so its editor gets a
    // current control.
    const Host target = *recoveryHost;
    co_await loadControl(target, pending.projectId, pending.taskId);
}

} // namespace pelorin
