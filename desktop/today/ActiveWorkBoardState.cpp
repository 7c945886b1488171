#include "desktop/today/ActiveWorkBoardState.h"

#include "client/models/DashboardOverview.h"
#include "desktop/today/DashboardPresentation.h"
#include "desktop/today/TodaySummary.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace ActiveWorkBoardCopy {

QString stallLine(std::optional<double> stallAfterSeconds)
{
    if (!stallAfterSeconds || !std::isfinite(*stallAfterSeconds) || *stallAfterSeconds <= 0)
        return u"Nothing has moved on it for a while."_s;
    // std::round takes halves away from zero; the numbers stay doubles so a huge threshold
    // cannot overflow an int.
    const double minutes = std::round(*stallAfterSeconds / 60);
    if (minutes > 119)
        return u"Nothing has moved on it for over %1 hours."_s.arg(std::floor(minutes / 60), 0, 'f', 0);
    return u"Nothing has moved on it for over %1 minutes."_s.arg(minutes, 0, 'f', 0);
}

QString ago(const std::optional<QDateTime>& time, std::chrono::system_clock::time_point now)
{
    if (!time || !time->isValid())
        return u"time not reported"_s;
    const QString age = DashboardPresentation::age(static_cast<double>(time->toMSecsSinceEpoch()), now);
    if (age == QLatin1StringView("Not observed") || age.isEmpty())
        return u"time not reported"_s;
    return age.left(1).toLower() + age.mid(1);
}

std::chrono::system_clock::time_point agoChanges(const std::optional<QDateTime>& time,
                                                 std::chrono::system_clock::time_point now)
{
    using std::chrono::milliseconds;
    constexpr auto never = std::chrono::system_clock::time_point::max();
    if (!time || !time->isValid())
        return never;
    const double ms = static_cast<double>(time->toMSecsSinceEpoch());
    if (!dashboardTimeIsValid(ms))
        return never;
    const auto at = std::chrono::system_clock::time_point(milliseconds(time->toMSecsSinceEpoch()));
    if (now < at)
        return at;  // reads as not reported until it is reached
    const double seconds =
        static_cast<double>(std::chrono::duration_cast<milliseconds>(now - at).count()) / 1000.0;
    // The phrase counts whole minutes within the hour, whole hours within the day, then days.
    double step = 60;
    if (seconds >= 86'400)
        step = 86'400;
    else if (seconds >= 3'600)
        step = 3'600;
    const double next = (std::floor(seconds / step) + 1) * step;
    if (next > 1e12)
        return never;
    return at + milliseconds(static_cast<qint64>(next * 1000));
}

QString waitingLine(std::optional<int> waitingCount, int tasks)
{
    const QString unchecked = u"Questions couldn’t all be checked."_s;
    if (!waitingCount) {
        if (tasks == 0)
            return unchecked;
        return TodaySummary::needsLine(0, tasks) + u' ' + unchecked;
    }
    if (*waitingCount + tasks == 0)
        return u"No questions waiting."_s;
    return TodaySummary::needsLine(*waitingCount, tasks);
}

ActiveWorkChipTone chipTone(WorkBoardState state)
{
    switch (state) {
    case WorkBoardState::done:
        return ActiveWorkChipTone::success;
    case WorkBoardState::waitingOnYou:
    case WorkBoardState::workerStopped:
    case WorkBoardState::stalled:
    case WorkBoardState::unknown:
        return ActiveWorkChipTone::attention;
    case WorkBoardState::dropped:
    case WorkBoardState::mergedNotLive:
    case WorkBoardState::working:
    case WorkBoardState::queued:
        break;
    }
    return ActiveWorkChipTone::neutral;
}

QString actionLabel(WorkOwnerAction action)
{
    switch (action) {
    case WorkOwnerAction::resume:
        return u"Resume"_s;
    case WorkOwnerAction::markDone:
        return u"Mark done…"_s;
    case WorkOwnerAction::drop:
        return u"Drop…"_s;
    case WorkOwnerAction::reopen:
        break;
    }
    return u"Reopen"_s;
}

QString actionWord(WorkOwnerAction action)
{
    switch (action) {
    case WorkOwnerAction::resume:
        return u"resume"_s;
    case WorkOwnerAction::markDone:
        return u"done"_s;
    case WorkOwnerAction::drop:
        return u"drop"_s;
    case WorkOwnerAction::reopen:
        break;
    }
    return u"reopen"_s;
}

std::vector<WorkOwnerAction> allowedActions(WorkBoardState state)
{
    // The same table the gateway's owner access allows.
    return availableWorkOwnerActions(state, u"owner"_s);
}

QList<ActiveWorkButton> buttons(const ActiveWorkRow& row, const std::vector<WorkOwnerAction>& asked, bool canAct,
                                const std::optional<QString>& actingOn)
{
    QList<ActiveWorkButton> strip;
    if (!canAct)
        return strip;
    for (const WorkOwnerAction action : allowedActions(row.state)) {
        if (std::find(asked.begin(), asked.end(), action) == asked.end())
            continue;
        strip.push_back({action, actionLabel(action), u"work."_s + actionWord(action) + u'.' + row.card.taskId,
                         !actingOn.has_value()});
    }
    return strip;
}

std::optional<ActiveWorkProgress> progress(std::optional<double> pct)
{
    if (!pct || !std::isfinite(*pct))
        return std::nullopt;
    const double fraction = *pct <= 0 ? 0.0 : std::min(*pct, 100.0) / 100;
    return ActiveWorkProgress{fraction, static_cast<int>(std::round(fraction * 100))};
}

std::optional<QUrl> pullRequestLink(const std::optional<QString>& address)
{
    if (!address)
        return std::nullopt;
    const QUrl url(*address, QUrl::StrictMode);
    // QUrl folds the scheme to lower case; the address itself must say "https".
    if (!url.isValid() || url.scheme() != QLatin1StringView("https") || !address->startsWith(u"https:"_s))
        return std::nullopt;
    return url;
}

QString queuedLine(const WorkCard& card)
{
    if (card.taskStatus == QLatin1StringView("blocked"))
        return card.blocker ? u"Blocked: "_s + *card.blocker : u"Blocked."_s;
    return u"Waiting for a worker."_s;
}

QString cardTitle(const WorkCard& card)
{
    return card.title.isEmpty() ? u"Untitled task"_s : card.title;
}

} // namespace ActiveWorkBoardCopy

namespace {

using namespace ActiveWorkBoardCopy;
using time_point = std::chrono::system_clock::time_point;

enum CardKind { waitingCard, stoppedCard, progressCard, mergedCard, queuedCard, finishedCard };

struct BoardFacts {
    const ActiveWorkBoardInputs& inputs;
    ActiveWorkCardMemo* memo = nullptr;
    // The first instant at which an age phrase of the card being built reads differently.
    mutable time_point until = time_point::max();

    QString agoOf(const std::optional<QDateTime>& time) const
    {
        until = std::min(until, agoChanges(time, inputs.now));
        return ago(time, inputs.now);
    }

    template <class Build>
    ActiveWorkCardState cardFor(CardKind kind, const ActiveWorkRow& row, Build build) const
    {
        if (!memo)
            return build(row);
        const ActiveWorkCardMemo::Key key{row.projectId, row.card.taskId};
        const ActiveWorkCardMemo::Context context{kind,
                                                  inputs.board.generatedAt,
                                                  inputs.board.stallAfterSeconds,
                                                  inputs.canAct,
                                                  inputs.actingOn.has_value(),
                                                  inputs.actingOn && *inputs.actingOn == row.id()};
        if (const ActiveWorkCardMemo::Entry* entry = memo->find(key, row, context, inputs.now))
            return entry->state;
        until = time_point::max();
        ActiveWorkCardState state = build(row);
        memo->keep(key, {row, context, state, inputs.now, until, 0});
        return state;
    }

    ActiveWorkCardState card(const ActiveWorkRow& row, const QString& kind, const std::optional<QString>& title,
                             const std::optional<QString>& chip) const
    {
        ActiveWorkCardState card;
        card.rowId = row.id();
        card.identifier = u"work."_s + kind + u'.' + row.card.taskId;
        card.openIdentifier = u"work.open."_s + row.card.taskId;
        card.title = title.value_or(cardTitle(row.card));
        card.chip = chip.value_or(ActiveWorkCopy::stateWord(row.state));
        card.chipTone = chipTone(row.state);
        card.subtitle = row.projectName;
        if (const auto owner = WorkOwnerText::line(row.card))
            card.subtitle += u" · "_s + *owner;
        card.sending = inputs.actingOn == card.rowId;
        return card;
    }

    QList<ActiveWorkButton> actions(const ActiveWorkRow& row, std::vector<WorkOwnerAction> asked) const
    {
        return buttons(row, asked, inputs.canAct, inputs.actingOn);
    }

    QString lastMoved(const std::optional<QDateTime>& time) const { return u"Last moved "_s + agoOf(time); }

    ActiveWorkCardState waitingRow(const ActiveWorkRow& row) const
    {
        ActiveWorkCardState state = card(row, u"waiting"_s, std::nullopt, std::nullopt);
        state.lines.push_back({row.card.blocker.value_or(u"Answer the open question about this task."_s),
                               ActiveWorkTone::secondary});
        return state;
    }

    ActiveWorkCardState stoppedRow(const ActiveWorkRow& row) const
    {
        const bool stalled = row.state == WorkBoardState::stalled;
        ActiveWorkCardState state = card(row, stalled ? u"stalled"_s : u"stopped"_s, std::nullopt, std::nullopt);
        if (const auto cause = row.stopCause())
            state.lines.push_back({*cause, ActiveWorkTone::attention});
        if (stalled)
            state.lines.push_back({stallLine(inputs.board.stallAfterSeconds), ActiveWorkTone::attention});
        std::optional<QDateTime> moved = row.lastMoved(inputs.board.generatedAt);
        if (!moved)
            moved = readWorkTime(row.card.workerStoppedAt);
        state.lines.push_back({lastMoved(moved), ActiveWorkTone::secondary});
        state.buttons = actions(row, {WorkOwnerAction::resume, WorkOwnerAction::markDone, WorkOwnerAction::drop});
        return state;
    }

    ActiveWorkCardState progressRow(const ActiveWorkRow& row) const
    {
        ActiveWorkCardState state = card(row, u"working"_s, std::nullopt, std::nullopt);
        if (row.state == WorkBoardState::unknown)
            state.lines.push_back({u"This computer reported a state this version of Desk doesn’t know. Open the "
                                   u"project to check it."_s,
                                   ActiveWorkTone::secondary});
        else
            state.lines.push_back({lastMoved(row.lastMoved(inputs.board.generatedAt)), ActiveWorkTone::secondary});
        state.progress = progress(row.card.pct);
        if (state.progress)
            state.progressIdentifier = u"work.progress."_s + row.card.taskId;
        return state;
    }

    ActiveWorkCardState mergedRow(const ActiveWorkRow& row) const
    {
        ActiveWorkCardState state =
            card(row, u"merged"_s, u"Confirm it’s live: "_s + cardTitle(row.card), std::nullopt);
        state.lines.push_back({u"Merged "_s + agoOf(readWorkTime(row.card.mergedAt)) +
                                   u". Once it’s released, mark it done and say how you checked."_s,
                               ActiveWorkTone::secondary});
        state.pullRequest = pullRequestLink(row.card.prUrl);
        state.buttons = actions(row, {WorkOwnerAction::markDone});
        return state;
    }

    ActiveWorkCardState queuedRow(const ActiveWorkRow& row) const
    {
        ActiveWorkCardState state = card(row, u"queued"_s, std::nullopt, std::nullopt);
        state.lines.push_back({queuedLine(row.card), ActiveWorkTone::secondary});
        return state;
    }

    ActiveWorkCardState finishedRow(const ActiveWorkRow& row) const
    {
        ActiveWorkCardState state = card(row, u"finished"_s, std::nullopt, TodayCopy::finishedChip(row));
        if (const auto when = TodayCopy::finishedWhen(row))
            state.lines.push_back({*when, ActiveWorkTone::secondary});
        if (row.card.activeSinceClosed == true)
            state.lines.push_back({u"Work went on after this was closed."_s, ActiveWorkTone::attention});
        ActiveWorkDisclosure disclosure;
        disclosure.identifier = u"work.evidence."_s + row.card.taskId;
        if (row.state == WorkBoardState::dropped) {
            disclosure.title = u"Reason"_s;
            if (row.card.dropReason)
                disclosure.entries.push_back(*row.card.dropReason);
        } else {
            disclosure.title = u"Evidence"_s;
            for (const QString& line : row.card.evidence.value_or(std::vector<QString>{}))
                disclosure.entries.push_back(line);
        }
        if (!disclosure.entries.isEmpty())
            state.disclosure = std::move(disclosure);
        state.buttons = actions(row, {WorkOwnerAction::reopen});
        return state;
    }
};

template <class Build>
std::vector<ActiveWorkCardState> cardsOf(const BoardFacts& facts, CardKind kind, const std::vector<ActiveWorkRow>& rows,
                                         Build build)
{
    std::vector<ActiveWorkCardState> cards;
    cards.reserve(rows.size());
    for (const ActiveWorkRow& row : rows)
        cards.push_back(facts.cardFor(kind, row, build));
    return cards;
}

QString moreLabel(std::size_t count, bool expanded)
{
    return expanded ? u"Show fewer"_s : u"Show all "_s + QString::number(count);
}

} // namespace

const ActiveWorkCardMemo::Entry* ActiveWorkCardMemo::find(const Key& key, const ActiveWorkRow& row,
                                                           const Context& context, time_point now)
{
    const auto found = entries_.find(key);
    if (found == entries_.end() || now < found->from || now >= found->until || !(found->context == context) ||
        !(found->row == row)) {
        ++computed_;
        return nullptr;
    }
    found->pass = pass_;
    return &*found;
}

void ActiveWorkCardMemo::keep(const Key& key, Entry entry)
{
    entry.pass = pass_;
    entries_.insert(key, std::move(entry));
}

void ActiveWorkCardMemo::beginPass()
{
    ++pass_;
    computed_ = 0;
}

void ActiveWorkCardMemo::endPass()
{
    // Rows that left the board leave the memo.
    entries_.removeIf([this](const QHash<Key, Entry>::iterator& entry) { return entry->pass != pass_; });
}

ActiveWorkBoardState ActiveWorkBoardState::make(const ActiveWorkBoardInputs& inputs, const ActiveWorkBoardLocal& local,
                                                ActiveWorkCardMemo* memo)
{
    const ActiveWorkBoard& board = inputs.board;
    const BoardFacts facts{inputs, memo};
    if (memo)
        memo->beginPass();
    ActiveWorkBoardState state;

    if (inputs.unfinishedCount)
        state.unfinishedLabel = u"Unfinished ("_s + QString::number(*inputs.unfinishedCount) + u')';
    if (inputs.stale)
        state.notices.push_back({ActiveWorkNoticeKind::warning,
                                 u"This board is from an earlier reading; the computer didn’t answer just now."_s});
    if (board.obligations == WorkObligationsStatus::stale)
        state.notices.push_back({ActiveWorkNoticeKind::warning,
                                 u"This computer couldn’t read its record of tasks just now, so these states are "
                                 u"from its last reading."_s});
    else if (board.obligations == WorkObligationsStatus::unavailable)
        state.notices.push_back({ActiveWorkNoticeKind::warning,
                                 u"This computer hasn’t read its record of tasks yet, so stopped and stalled work "
                                 u"can’t be shown."_s});
    if (inputs.actionMessage)
        state.notices.push_back({ActiveWorkNoticeKind::info, *inputs.actionMessage});
    if (local.problem)
        state.notices.push_back({ActiveWorkNoticeKind::warning, *local.problem});

    const int tasks = static_cast<int>(board.needsYou.size() + board.mergedNotLive.size());
    state.waitingLine = ActiveWorkBoardCopy::waitingLine(inputs.waitingCount, tasks);
    const std::size_t questionCount =
        inputs.waitingCount ? static_cast<std::size_t>(std::max(0, *inputs.waitingCount)) : inputs.questions.size();
    state.questionsLabel = questionCount >= 6 ? u"Show all "_s + QString::number(questionCount) : u"Show all"_s;
    state.questions = inputs.questions;
    state.needsYou =
        cardsOf(facts, waitingCard, board.needsYou, [&](const ActiveWorkRow& row) { return facts.waitingRow(row); });
    for (const ActiveWorkRow& row : board.mergedNotLive)
        state.needsYou.push_back(
            facts.cardFor(mergedCard, row, [&](const ActiveWorkRow& merged) { return facts.mergedRow(merged); }));

    state.stopped = {u"Stalled or stopped"_s,
                     u"Nothing has moved on these. Resume, finish or drop each one."_s,
                     u"work.section.stopped"_s,
                     cardsOf(facts, stoppedCard, board.stopped,
                             [&](const ActiveWorkRow& row) { return facts.stoppedRow(row); }),
                     u"Nothing is stuck."_s,
                     std::nullopt,
                     {}};
    state.inProgress = {u"Running now"_s,
                        u"A worker is on these now"_s,
                        u"work.section.inProgress"_s,
                        cardsOf(facts, progressCard, board.inProgress,
                                [&](const ActiveWorkRow& row) { return facts.progressRow(row); }),
                        inputs.runningSessions.empty() ? u"Nothing is running. Start a session in Work."_s
                                                       : u"No task is running."_s,
                        std::nullopt,
                        {}};

    if (!inputs.runningSessions.empty()) {
        const std::size_t total = inputs.runningSessions.size();
        ActiveWorkSectionState frame{u"Running sessions"_s,
                                     u"Sessions at work now that no task above already shows"_s,
                                     u"work.section.runningSessions"_s,
                                     {},
                                     {},
                                     std::nullopt,
                                     u"work.sessions.more"_s};
        if (total > static_cast<std::size_t>(sessionsShown))
            frame.moreLabel = moreLabel(total, local.sessionsExpanded);
        state.sessionsFrame = std::move(frame);
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(inputs.now.time_since_epoch()).count(),
            Qt::UTC);
        for (const RunningSessionEntry& entry : inputs.runningSessions) {
            if (!local.sessionsExpanded && state.sessions.size() == static_cast<std::size_t>(sessionsShown))
                break;
            QStringList detail;
            if (entry.project && !entry.project->isEmpty())
                detail << *entry.project;
            if (!entry.runner.isEmpty())
                detail << entry.runner;
            state.sessions.push_back(
                {entry.id, entry.title, ActiveWorkCopy::runningFor(entry.startedAt, now), detail.join(u" · "_s)});
        }
    }

    state.queued = {u"Up next"_s, u"Waiting for a worker"_s, u"work.section.queued"_s, {},
                    u"Nothing is waiting for a worker."_s, std::nullopt, u"work.queued.more"_s};
    for (const ActiveWorkRow& row : board.queued) {
        if (!local.queuedExpanded && state.queued.cards.size() == static_cast<std::size_t>(queuedShown))
            break;
        state.queued.cards.push_back(
            facts.cardFor(queuedCard, row, [&](const ActiveWorkRow& queued) { return facts.queuedRow(queued); }));
    }
    if (board.queued.size() > static_cast<std::size_t>(queuedShown))
        state.queued.moreLabel = moreLabel(board.queued.size(), local.queuedExpanded);

    state.finished = {u"Finished today"_s,
                      u"Done, merged or dropped in the last day"_s,
                      u"work.section.finished"_s,
                      cardsOf(facts, finishedCard, board.finished,
                              [&](const ActiveWorkRow& row) { return facts.finishedRow(row); }),
                      u"Nothing finished yet today."_s,
                      std::nullopt,
                      {}};

    if (!board.projects.empty()) {
        std::vector<std::optional<QString>> projects;
        if (inputs.questionProjects) {
            projects = *inputs.questionProjects;
        } else {
            for (const NeedsYouItem& item : inputs.questions)
                projects.push_back(item.project);
        }
        state.projects = ProjectStrip::make(board, projects);
    }
    if (memo)
        memo->endPass();
    return state;
}

} // namespace pelorin
