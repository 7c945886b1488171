/*
 * Turns a portfolio project, its tasks and the store's state into the texts, colours, field rows,
 * keys and editor states that the detail view shows. The functions keep no state of their own, so
 * the same arguments give the same result. Control slots take two steps: slotFacts reads the store
 * into a plain struct, then slot decides from that struct alone whether an editor, an issue or
 * nothing appears. Reload keys combine the identity of a project or task with the last work-board
 * reading and the current period, so a changed key marks the moment to read again.
 */
#include "desktop/portfolio/views/DeskPortfolioDetailState.h"

#include "client/models/UuidText.h"
#include "desktop/portfolio/DeskPortfolioSnapshot.h"
#include "desktop/portfolio/DeskPortfolioStore.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {

using namespace Qt::StringLiterals;

// An empty string counts as absent, so a value reported as blank produces no row.
bool presentText(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

// Seconds since 1970 of the store's last work-board reading of the computer; 0 when there is none.
QString workReadingTime(const DeskPortfolioProject& project, const DeskPortfolioSnapshot& snapshot)
{
    const auto found = snapshot.work.find(project.host.id);
    if (found == snapshot.work.end() || !found->second.receivedAt.isValid())
        return u"0"_s;
    const qint64 ms = found->second.receivedAt.toMSecsSinceEpoch();
    // 17 significant digits keep readings that are milliseconds apart distinct. With the default
    // of 6, 1700000000.123 would become "1.7e+09" and later boards would yield the same key.
    return QString::number(double(ms) / 1000.0, 'g', 17);
}

// Numbers the period that `now` falls in. With 45-second periods, seconds 90 to 134 give "2" and
// second 135 gives "3". An invalid time gives a constant "0", so such a key then changes only with
// the board reading.
QString period(const QDateTime& now)
{
    if (!now.isValid())
        return u"0"_s;
    const qint64 seconds = now.toMSecsSinceEpoch() / 1000;
    // Truncated, also before 1970.
    return QString::number(seconds / DeskPortfolioDetailState::periodSeconds);
}

} // namespace

QString DeskPortfolioDetailState::motionWord(DeskTaskMotion motion)
{
    switch (motion) {
    case DeskTaskMotion::running:
        return u"Running"_s;
    case DeskTaskMotion::queued:
        return u"Queued"_s;
    case DeskTaskMotion::review:
        return u"Needs review"_s;
    case DeskTaskMotion::done:
        return u"Reported done"_s;
    case DeskTaskMotion::verified:
        return u"Verified"_s;
    case DeskTaskMotion::cancelled:
        return u"Cancelled"_s;
    case DeskTaskMotion::blocked:
        return u"Blocked"_s;
    case DeskTaskMotion::needsChecking:
        return u"Needs checking"_s;
    case DeskTaskMotion::lastKnown:
        return u"Last known"_s;
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new motion is not handled.
    return QString();
}

// Reported and verified work share the success colour, so only motionWord tells them apart on
// screen.
PelorinColorRole DeskPortfolioDetailState::motionColor(DeskTaskMotion motion)
{
    switch (motion) {
    case DeskTaskMotion::running:
        return PelorinColorRole::textPrimary;
    case DeskTaskMotion::queued:
    case DeskTaskMotion::cancelled:
        return PelorinColorRole::textSecondary;
    case DeskTaskMotion::review:
    case DeskTaskMotion::needsChecking:
    case DeskTaskMotion::lastKnown:
        return PelorinColorRole::attention;
    case DeskTaskMotion::done:
    case DeskTaskMotion::verified:
        return PelorinColorRole::success;
    case DeskTaskMotion::blocked:
        return PelorinColorRole::danger;
    }
    return PelorinColorRole::textSecondary;
}

// Rounds to a whole percent within 0 to 100: -3 gives "0% complete", 0.5 gives 1, 150 gives 100.
// Rounding up at the top means 99.5 already reads "100% complete".
QString DeskPortfolioDetailState::progressText(double percent)
{
    // NaN compares false, so it counts as nothing done.
    const double clamped = percent > 0 ? std::min(percent, 100.0) : 0.0;
    const long long n = std::llround(clamped);
    return QString::number(n) + u"% complete"_s;
}

// The order of the pushes is the order of the rows. Status, Next and Activity appear even when
// their text is empty, while the values passed through `optional` are left out when absent or
// blank.
std::vector<DeskPortfolioField> DeskPortfolioDetailState::fields(const DeskPortfolioTask& task)
{
    std::vector<DeskPortfolioField> out;
    const auto optional = [&out](const QString& label, const std::optional<QString>& value) {
        if (presentText(value))
            out.push_back({label, *value});
    };
    out.push_back({u"Status"_s, task.laneTitle});
    optional(u"Worker"_s, task.worker);
    optional(u"Model"_s, task.model);
    optional(u"Account"_s, task.account);
    optional(u"Priority"_s, task.priority);
    out.push_back({u"Next"_s, task.nextAction});
    optional(u"Blocker"_s, task.blocker);
    out.push_back({u"Activity"_s, task.activity});
    if (task.reviewLabel)
        out.push_back({u"Review"_s, *task.reviewLabel});
    // Tests for presence, not for the number: a reported 0 gives a "0% complete" row, and only a
    // missing report gives none.
    if (task.reportedPercent)
        out.push_back({u"Progress"_s, progressText(*task.reportedPercent)});
    return out;
}

// Selects by the presence of a verified label, not by the task's motion, and keeps the input
// order.
std::vector<DeskPortfolioTask> DeskPortfolioDetailState::verifiedTasks(const std::vector<DeskPortfolioTask>& tasks)
{
    std::vector<DeskPortfolioTask> out;
    std::ranges::copy_if(tasks, std::back_inserter(out),
                         [](const DeskPortfolioTask& task) { return task.verifiedLabel.has_value(); });
    return out;
}

// A default weight yields no line, so only a weight that was set apart from the default is
// mentioned.
std::optional<QString> DeskPortfolioDetailState::priorityLine(const DeskPortfolioProject& project)
{
    if (!project.weight || project.weightIsDefault)
        return std::nullopt;
    return u"Priority "_s + QString::number(*project.weight);
}

QString DeskPortfolioDetailState::offTooltip()
{
    return u"Switched off on the computer. No work is running for this project, and Desk did not change that."_s;
}

QString DeskPortfolioDetailState::emptyLine()
{
    return u"Nothing to show for this project yet."_s;
}

QString DeskPortfolioDetailState::insecurePullRequestLine()
{
    return u"A pull request URL was reported but it is not an https link."_s;
}

QString DeskPortfolioDetailState::taskAccessibleName(const DeskPortfolioTask& task, const Host& host)
{
    return task.title + u", "_s + motionWord(task.motion) + u", on "_s + host.name;
}

QString DeskPortfolioDetailState::identifier(const DeskPortfolioProject& project)
{
    return u"portfolio.detail."_s + upperUuidText(project.host.id) + u'/' + project.projectId;
}

QString DeskPortfolioDetailState::taskIdentifier(const DeskPortfolioProject& project, const QString& taskId)
{
    return u"portfolio.task."_s + upperUuidText(project.host.id) + u'/' + project.projectId + u'/' + taskId;
}

// Stays equal while the board reading and the period are unchanged. A new reading changes the
// third part and the passing of time changes the fourth, and either one is enough to make a
// different key.
QString DeskPortfolioDetailState::reloadKey(const DeskPortfolioProject& project, const DeskPortfolioSnapshot& snapshot,
                                            const QDateTime& now)
{
    return QStringList{upperUuidText(project.host.id), project.projectId, workReadingTime(project, snapshot),
                       period(now)}
        .join(u'/');
}

// The task id is an extra part in the middle, so tasks of one project have separate keys, yet all
// of them change together with the project's key.
QString DeskPortfolioDetailState::taskReloadKey(const DeskPortfolioProject& project, const QString& taskId,
                                                const DeskPortfolioSnapshot& snapshot, const QDateTime& now)
{
    return QStringList{upperUuidText(project.host.id), project.projectId, taskId, workReadingTime(project, snapshot),
                       period(now)}
        .join(u'/');
}

// Without a task id this describes the project's own control. The same key looks up the issue and
// the validating mark, so both belong to exactly this control.
DeskPortfolioSlotFacts DeskPortfolioDetailState::slotFacts(const DeskPortfolioStore& store,
                                                           const DeskPortfolioProject& project,
                                                           const std::optional<QString>& taskId)
{
    DeskPortfolioSlotFacts facts;
    facts.key = DeskPortfolioStore::controlKey(project.host, project.projectId, taskId);
    facts.task = taskId.has_value();
    facts.boardFresh = project.freshness.isFresh();
    facts.read = store.control(project.host, project.projectId, taskId);
    if (const auto issue = store.controlIssues().find(facts.key); issue != store.controlIssues().end())
        facts.issue = issue->second;
    // These two flags are asked of the store without a key, so they hold for every slot at once,
    // unlike `validating`.
    facts.commandBusy = store.commandBusy();
    facts.recoveryNeeded = store.recoveryNeeded();
    facts.validating = store.validatingControls().contains(facts.key);
    return facts;
}

DeskPortfolioSlotState DeskPortfolioDetailState::slot(const DeskPortfolioSlotFacts& facts)
{
    DeskPortfolioSlotState state;
    // Both conditions are needed: a control that was read earlier offers no editor once the board
    // is no longer fresh, and the slot falls back to the issue.
    if (facts.boardFresh && facts.read) {
        const DeskPortfolioControlEnvelope& envelope = facts.read->envelope;
        const bool offered = facts.task ? envelope.capabilities.priority : envelope.capabilities.weight;
        // A computer that does not take this change shows nothing, not even an issue.
        if (!offered)
            return state;
        DeskPortfolioEditorModel editor;
        editor.id = facts.key;
        if (facts.task) {
            editor.title = u"Task urgency"_s;
            editor.choices = {u"P0"_s, u"P1"_s, u"P2"_s, u"P3"_s};
            // A task without a priority leaves `current` empty, which matches none of the choices.
            editor.current = envelope.control.priority.value_or(QString());
        } else {
            editor.title = u"Project priority"_s;
            editor.choices = {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s};
            editor.current = QString::number(envelope.control.weight);
        }
        // Any one of the three makes the editor busy. A command running for one task therefore
        // also marks the editors of the other tasks and the project.
        editor.busy = facts.commandBusy || facts.recoveryNeeded || facts.validating;
        state.editor = editor;
        state.identity = facts.read->editorID();
        return state;
    }
    // Reached when the board is stale or the control has not been read. Without a recorded issue
    // the state stays empty; when an editor is shown, an issue is not passed on.
    state.issue = facts.issue;
    return state;
}

} // namespace pelorin
