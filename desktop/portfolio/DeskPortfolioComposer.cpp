#include "desktop/portfolio/DeskPortfolioComposer.h"

#include "client/models/ElapsedTimeFormatter.h"

#include <QCollator>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace pelorin {

namespace {

struct ComposerLane {
    WorkLane lane;
    std::vector<WorkCard> WorkLanes::*cards;
    const char* title;
};

// The lanes of a project, always visited in this order.
constexpr std::array<ComposerLane, 4> composerLanes{{{WorkLane::inFlight, &WorkLanes::inFlight, "In flight"},
                                                    {WorkLane::blocked, &WorkLanes::blocked, "Blocked"},
                                                    {WorkLane::ready, &WorkLanes::ready, "Ready"},
                                                    {WorkLane::doneToday, &WorkLanes::doneToday, "Done today"}}};

QString composerLaneTitle(WorkLane lane)
{
    for (const ComposerLane& entry : composerLanes)
        if (entry.lane == lane)
            return QString::fromLatin1(entry.title);
    return {};
}

// Seconds from the board's making to now, never negative; 0 without a usable time.
double composerBoardAge(const WorkBoard& board, const QDateTime& now)
{
    if (!std::isfinite(board.generatedAt) || !now.isValid())
        return 0;
    return std::max(0.0, (double(now.toMSecsSinceEpoch()) - board.generatedAt) / 1000.0);
}

bool isOpenOwnerQuestion(const BrackwellDecision& decision)
{
    return decision.requiresOwnerDirection && decision.kind != QLatin1StringView("notice") && !decision.cleared &&
           !decision.answered;
}

// A gateway time too large to be an instant counts as absent.
bool isInstantMilliseconds(double milliseconds)
{
    return std::isfinite(milliseconds) && std::abs(milliseconds) < 9.2e18;
}

std::optional<qint64> composerWeight(double weight)
{
    const double rounded = std::round(weight);
    if (!std::isfinite(rounded) || rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(rounded);
}

const BrackwellProjectSummary* summaryProject(const DeskPortfolioInputs& inputs, const Host& host,
                                              const QString& projectId)
{
    if (!inputs.summary || !inputs.summaryHost || !(*inputs.summaryHost == host))
        return nullptr;
    for (const BrackwellProjectSummary& project : inputs.summary->projects)
        if (project.id == projectId)
            return &project;
    return nullptr;
}

qint64 ownerItemCount(const Host& host, const QString& projectId, const DeskPortfolioInputs& inputs)
{
    return qint64(DeskPortfolioComposer::ownerItems(host, projectId, inputs).size());
}

} // namespace

std::vector<DeskPortfolioProject> DeskPortfolioComposer::rows(const DeskPortfolioInputs& inputs, const QDateTime& now)
{
    std::vector<DeskPortfolioProject> rows;
    QSet<QString> placed;

    for (const DeskHostBoard& entry : inputs.boards) {
        if (!entry.board)
            continue;
        const WorkBoard& board = *entry.board;
        const double boardAge = composerBoardAge(board, now);
        const DeskPortfolioFreshness freshness = DeskPortfolioFreshness::combined(entry.host.id, inputs, now);
        for (const WorkProject& project : board.projects) {
            QString key = DeskPortfolioProject::rowKey(entry.host.id, project.id);
            if (placed.contains(key))
                continue;
            placed.insert(std::move(key));
            DeskPortfolioProject row;
            row.host = entry.host;
            row.projectId = project.id;
            row.name = project.name;
            row.weight = composerWeight(project.weight);
            row.enabled = project.enabled;
            // Counted as current whatever the row's freshness: the count says what the board showed.
            row.progressing = std::count_if(
                project.lanes.inFlight.begin(), project.lanes.inFlight.end(), [&](const WorkCard& card) {
                    return motion(card, WorkLane::inFlight, boardAge, true) == DeskTaskMotion::running;
                });
            row.needsOwner = ownerItemCount(entry.host, project.id, inputs);
            row.blocked = qint64(project.lanes.blocked.size());
            row.lastActivity = activity(&project.lanes, board.generatedAt, decisions(inputs, entry.host, project.id));
            row.freshness = freshness;
            rows.push_back(std::move(row));
        }
    }

    if (inputs.summaryHost && inputs.summary) {
        const Host& host = *inputs.summaryHost;
        const DeskPortfolioFreshness freshness = DeskPortfolioFreshness::combined(host.id, inputs, now);
        for (const BrackwellProjectSummary& project : inputs.summary->projects) {
            QString key = DeskPortfolioProject::rowKey(host.id, project.id);
            if (placed.contains(key))
                continue;
            placed.insert(std::move(key));
            DeskPortfolioProject row;
            row.host = host;
            row.projectId = project.id;
            row.name = project.name;
            row.weight = project.weight;
            row.enabled = project.enabled;
            row.needsOwner = ownerItemCount(host, project.id, inputs);
            row.lastActivity = activity(nullptr, 0, decisions(inputs, host, project.id));
            row.freshness = freshness;
            rows.push_back(std::move(row));
        }
    }

    // Projects the boards and the summary do not know, from open questions alone; the last
    // question of a key names its computer.
    struct Questioned {
        const Host* host;
        const QString* project;
    };
    std::map<QString, Questioned> questioned;
    for (const DeskHostDecision& entry : inputs.decisions) {
        if (!isOpenOwnerQuestion(entry.decision))
            continue;
        QString key = DeskPortfolioProject::rowKey(entry.host.id, entry.decision.project);
        if (placed.contains(key))
            continue;
        questioned.insert_or_assign(std::move(key), Questioned{&entry.host, &entry.decision.project});
    }
    for (const auto& [key, entry] : questioned) {
        const Host& host = *entry.host;
        DeskPortfolioProject row;
        row.host = host;
        row.projectId = *entry.project;
        row.name = *entry.project;
        row.weight = defaultWeight;
        row.weightIsDefault = true;
        row.enabled = true;
        row.needsOwner = ownerItemCount(host, *entry.project, inputs);
        row.lastActivity = activity(nullptr, 0, decisions(inputs, host, *entry.project));
        row.freshness = DeskPortfolioFreshness::combined(host.id, inputs, now);
        rows.push_back(std::move(row));
    }

    return ordered(std::move(rows));
}

std::vector<DeskPortfolioTask> DeskPortfolioComposer::tasks(const DeskPortfolioProject& project,
                                                            const DeskPortfolioInputs& inputs, const QDateTime& now)
{
    const bool current = project.freshness.isFresh();
    std::vector<DeskPortfolioTask> tasks;
    QSet<QString> seen;

    const auto board = std::find_if(inputs.boards.begin(), inputs.boards.end(),
                                    [&](const DeskHostBoard& entry) { return entry.board && entry.host == project.host; });
    if (board != inputs.boards.end()) {
        const auto& projects = board->board->projects;
        const auto found = std::find_if(projects.begin(), projects.end(),
                                        [&](const WorkProject& p) { return p.id == project.projectId; });
        if (found != projects.end()) {
            const double boardAge = composerBoardAge(*board->board, now);
            for (const ComposerLane& lane : composerLanes) {
                for (const WorkCard& card : found->lanes.*lane.cards) {
                    if (seen.contains(card.taskId))
                        continue;
                    seen.insert(card.taskId);
                    tasks.push_back(task(card, lane.lane, boardAge, current));
                }
            }
            return tasks;
        }
    }

    const BrackwellProjectSummary* summary = summaryProject(inputs, project.host, project.projectId);
    if (!summary)
        return tasks;
    for (const BrackwellTaskStub& stub : summary->topReadyTasks) {
        if (seen.contains(stub.id))
            continue;
        seen.insert(stub.id);
        DeskPortfolioTask row;
        row.taskId = stub.id;
        row.title = stub.title;
        row.priority = stub.priority;
        if (!current) {
            row.motion = DeskTaskMotion::lastKnown;
            row.nextAction = QStringLiteral("Last known status. Refresh before treating it as current.");
        } else if (stub.stale) {
            row.motion = DeskTaskMotion::needsChecking;
            row.nextAction = QStringLiteral("This ready task hasn’t been updated recently.");
        } else {
            row.motion = DeskTaskMotion::queued;
            row.nextAction = QStringLiteral("Listed as ready. No work-board card was returned.");
        }
        row.activity = QStringLiteral("No check-in was reported.");
        row.laneTitle = QStringLiteral("Ready");
        tasks.push_back(std::move(row));
    }
    return tasks;
}

std::vector<DeskOwnerItem> DeskPortfolioComposer::ownerItems(const Host& host, const QString& projectId,
                                                             const DeskPortfolioInputs& inputs)
{
    std::vector<DeskOwnerItem> items;
    const auto add = [&items](QString id, DeskOwnerItem::Kind kind) {
        const bool repeated = std::any_of(items.begin(), items.end(),
                                          [&](const DeskOwnerItem& item) { return item.id == id; });
        if (!repeated)
            items.push_back(DeskOwnerItem{std::move(id), std::move(kind)});
    };
    if (const BrackwellProjectSummary* summary = summaryProject(inputs, host, projectId)) {
        for (const BrackwellOwnerNote& note : summary->openOwnerNotes)
            add(QStringLiteral("note/") + note.noteId, DeskOwnerItem::Note{note.text, note.addedAt});
    }
    for (const DeskHostDecision& entry : inputs.decisions) {
        const BrackwellDecision& decision = entry.decision;
        if (decision.project != projectId || !isOpenOwnerQuestion(decision) || !(entry.host == host))
            continue;
        add(QStringLiteral("question/") + decision.id,
            DeskOwnerItem::Question{decision.q, decision.priority, decision.blocks});
    }
    return items;
}

DeskPortfolioTask DeskPortfolioComposer::task(const WorkCard& card, WorkLane lane, double boardAge, bool current)
{
    DeskPortfolioTask row;
    row.taskId = card.taskId;
    row.title = card.title;
    row.priority = card.priority;
    row.laneId = card.laneId;
    row.worker = card.worker;
    row.model = card.model;
    row.account = card.account;
    row.motion = motion(card, lane, boardAge, current);
    if (card.blocker) {
        QString trimmed = card.blocker->trimmed();
        if (!trimmed.isEmpty())
            row.blocker = std::move(trimmed);
    }
    row.nextAction = nextAction(row.motion, card, row.blocker);
    row.activity = activityLine(card, current);
    if (card.taskStatus && *card.taskStatus == QLatin1StringView("verified"))
        row.verifiedLabel = QStringLiteral("Verified");
    if (card.pct && std::isfinite(*card.pct))
        row.reportedPercent = card.pct;
    row.reviewLabel = reviewLabel(card);
    row.prURL = DeskPortfolioLink::https(card.prUrl);
    row.insecurePullRequest = !row.prURL && card.prUrl && !card.prUrl->isEmpty();
    row.laneTitle = composerLaneTitle(lane);
    return row;
}

DeskTaskMotion DeskPortfolioComposer::motion(const WorkCard& card, WorkLane lane, double boardAge, bool current)
{
    if (!current)
        return DeskTaskMotion::lastKnown;
    const bool recent = card.heartbeatAgeSec && std::isfinite(*card.heartbeatAgeSec) && *card.heartbeatAgeSec >= 0 &&
                        boardAge + *card.heartbeatAgeSec <= recentCheckInSeconds;
    const auto inFlight = [&] {
        return card.laneId && !card.laneId->isEmpty() && recent ? DeskTaskMotion::running
                                                                : DeskTaskMotion::needsChecking;
    };
    if (!card.taskStatus) {
        switch (lane) {
        case WorkLane::inFlight:
            return inFlight();
        case WorkLane::blocked:
            return DeskTaskMotion::blocked;
        case WorkLane::ready:
            return DeskTaskMotion::queued;
        case WorkLane::doneToday:
            return DeskTaskMotion::done;
        }
        return DeskTaskMotion::needsChecking;
    }
    const QString& status = *card.taskStatus;
    if (!isKnownStatus(status))
        return DeskTaskMotion::needsChecking;
    if (status == QLatin1StringView("needs_review"))
        return DeskTaskMotion::review;
    if (status == QLatin1StringView("done"))
        return DeskTaskMotion::done;
    if (status == QLatin1StringView("verified"))
        return DeskTaskMotion::verified;
    if (status == QLatin1StringView("cancelled"))
        return DeskTaskMotion::cancelled;
    if (status == QLatin1StringView("ready") || status == QLatin1StringView("backlog"))
        return DeskTaskMotion::queued;
    if (status == QLatin1StringView("blocked"))
        return DeskTaskMotion::blocked;
    // "claimed" or "in_progress": only the in-flight lane can show it working.
    switch (lane) {
    case WorkLane::blocked:
        return DeskTaskMotion::blocked;
    case WorkLane::ready:
    case WorkLane::doneToday:
        return DeskTaskMotion::needsChecking;
    case WorkLane::inFlight:
        break;
    }
    return inFlight();
}

std::vector<const DeskHostDecision*> DeskPortfolioComposer::decisions(const DeskPortfolioInputs& inputs,
                                                                      const Host& host, const QString& projectId)
{
    std::vector<const DeskHostDecision*> found;
    for (const DeskHostDecision& entry : inputs.decisions)
        if (entry.decision.project == projectId && entry.host == host)
            found.push_back(&entry);
    return found;
}

std::optional<QDateTime> DeskPortfolioComposer::activity(const WorkLanes* cards, double generatedAt,
                                                         const std::vector<const DeskHostDecision*>& decisions)
{
    std::optional<double> latest;  // milliseconds since 1970
    const auto consider = [&latest](double milliseconds) {
        if (isInstantMilliseconds(milliseconds))
            latest = latest ? std::max(*latest, milliseconds) : milliseconds;
    };
    if (cards && std::isfinite(generatedAt) && generatedAt > 0) {
        for (const ComposerLane& lane : composerLanes) {
            for (const WorkCard& card : cards->*lane.cards) {
                if (card.heartbeatAgeSec && std::isfinite(*card.heartbeatAgeSec) && *card.heartbeatAgeSec >= 0)
                    consider(generatedAt - *card.heartbeatAgeSec * 1000.0);
            }
        }
    }
    for (const DeskHostDecision* entry : decisions) {
        if (entry->decision.askedAt)
            consider(*entry->decision.askedAt);
    }
    if (!latest)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(*latest)), Qt::UTC);
}

std::vector<DeskPortfolioProject> DeskPortfolioComposer::ordered(std::vector<DeskPortfolioProject> rows)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(rows.begin(), rows.end(), [&](const DeskPortfolioProject& a, const DeskPortfolioProject& b) {
        if (a.enabled != b.enabled)
            return a.enabled;
        if (a.needsOwner != b.needsOwner)
            return a.needsOwner > b.needsOwner;
        if (a.weight != b.weight)
            return a.weight > b.weight;  // an absent weight is below every weight
        if (a.lastActivity != b.lastActivity)
            return a.lastActivity > b.lastActivity;
        if (a.name != b.name)
            return collator.compare(a.name, b.name) < 0;
        return a.id() < b.id();
    });
    return rows;
}

QString DeskPortfolioComposer::nextAction(DeskTaskMotion motion, const WorkCard& card,
                                          const std::optional<QString>& blocker)
{
    switch (motion) {
    case DeskTaskMotion::running:
        return QStringLiteral("In progress · checked in recently.");
    case DeskTaskMotion::queued:
        return QStringLiteral("Queued. It has not started.");
    case DeskTaskMotion::review:
        return QStringLiteral("Review requested. Inspect the changes and checks.");
    case DeskTaskMotion::done:
        return QStringLiteral("Reported complete. Inspect the changes and checks.");
    case DeskTaskMotion::verified:
        return QStringLiteral("Verified. This is a result, not work in progress.");
    case DeskTaskMotion::cancelled:
        return QStringLiteral("Cancelled. No further work is scheduled for this task.");
    case DeskTaskMotion::blocked:
        return blocker ? *blocker : QStringLiteral("Blocked. No blocker text was reported.");
    case DeskTaskMotion::needsChecking:
        return card.taskStatus && !isKnownStatus(*card.taskStatus)
                   ? QStringLiteral("The reported task status needs checking.")
                   : QStringLiteral("This task hasn’t checked in recently.");
    case DeskTaskMotion::lastKnown:
        return QStringLiteral("Last known work. Refresh before treating this status as current.");
    }
    return {};
}

QString DeskPortfolioComposer::activityLine(const WorkCard& card, bool current)
{
    QString line = card.heartbeatAgeSec && std::isfinite(*card.heartbeatAgeSec) && *card.heartbeatAgeSec >= 0
                       ? QStringLiteral("Last check-in was ") + ElapsedTimeFormatter::age(*card.heartbeatAgeSec) +
                             QStringLiteral(" old when this board was built.")
                       : QStringLiteral("No check-in was reported.");
    return current ? line : QStringLiteral("Last known. ") + line;
}

std::optional<QString> DeskPortfolioComposer::reviewLabel(const WorkCard& card)
{
    if (!card.taskStatus)
        return std::nullopt;
    if (*card.taskStatus == QLatin1StringView("needs_review"))
        return QStringLiteral("Needs review");
    if (*card.taskStatus == QLatin1StringView("done"))
        return QStringLiteral("Reported done");
    if (*card.taskStatus == QLatin1StringView("verified"))
        return QStringLiteral("Verified");
    return std::nullopt;
}

bool DeskPortfolioComposer::isKnownStatus(const QString& status)
{
    static const QSet<QString> known{QStringLiteral("backlog"),      QStringLiteral("ready"),
                                     QStringLiteral("claimed"),      QStringLiteral("in_progress"),
                                     QStringLiteral("needs_review"), QStringLiteral("blocked"),
                                     QStringLiteral("done"),         QStringLiteral("verified"),
                                     QStringLiteral("cancelled")};
    return known.contains(status);
}

} // namespace pelorin
