/*
 * Keeps a work board and a list of unfinished tasks in step with the dashboard reading the site
 * reports, and sends the owner's changes to tasks. loadBoard reads both parts at once and stores
 * them only if the reading, binding and ticket it began with still hold. markDone, drop and resume
 * choose the request, wrap it in a Send and pass it to act, which checks permission, sends it and
 * then has loadBoard read the board again. A member touched after a wait is touched only once a
 * QPointer has shown that this object still exists.
 */
#include "client/store/DashboardActiveWork.h"

#include "client/core/async/TaskGroup.h"
#include "client/models/CharacterText.h"
#include "client/models/UuidText.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>

namespace pelorin {

namespace {

// The range covers line feed, vertical tab, form feed and carriage return; the rest are next line,
// line separator and paragraph separator. Each unit is tested alone, so a carriage return with a
// line feed counts as two breaks, and evidence drops the empty line between them.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// The result is a view into the caller's text and must not outlive it. Separator_Space takes in
// no-break and other Unicode spaces as well as the plain one.
QStringView trimmedOfSpacesAndTabs(QStringView text)
{
    const auto horizontal = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && horizontal(text[begin]))
        ++begin;
    // Stopping at begin, not at zero, keeps the length from going negative when the whole text is
    // blank.
    while (end > begin && horizontal(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

const QString busySentence = QStringLiteral("Another change is still being sent. Try again in a moment.");
const QString refusedSentence = QStringLiteral("This computer refused the change. Refresh and try again.");
const QString unsupportedSentence =
    QStringLiteral("This computer doesn\u2019t support that yet. Update it, then try again.");
const QString unconfirmedSentence = QStringLiteral(
    "The change couldn\u2019t be confirmed. Refresh to see whether it was recorded, then try again.");

// Only a DashboardReadError can match. A DashboardActionRefused in the same variant gives false,
// whatever its status.
bool isNotFound(const DashboardFailure& failure)
{
    const auto* read = std::get_if<DashboardReadError>(&failure);
    return read && *read == DashboardReadError::notFound;
}

// The board and the unfinished work, read side by side.
using BoardPart = std::variant<Expected<WorkBoard, DashboardFailure>, Expected<WorkUnfinished, DashboardFailure>>;

// Gives both reads one result type, so that a single TaskGroup can hold them. A failure travels
// inside the variant as a value, and loadBoard judges each part by itself.
template <class T>
QCoro::Task<BoardPart> boardPart(DashboardResult<T> read)
{
    auto outcome = co_await std::move(read);
    co_return BoardPart{std::move(outcome)};
}

// Folds replies of different types into one result, so act can treat every kind of change alike.
template <class T>
QCoro::Task<Expected<std::monostate, DashboardFailure>> sent(DashboardResult<T> change)
{
    // Only whether the change was recorded counts; its reply is not read.
    const auto outcome = co_await std::move(change);
    if (!outcome)
        co_return Unexpected(outcome.error());
    // Named whole: a bare monostate would fill the task's own empty result slot instead.
    co_return Expected<std::monostate, DashboardFailure>(std::monostate{});
}

// An empty list passes, and so does one of exactly 4096 tasks. A single task without a task or
// project id refuses the whole list, and loadBoard then keeps the list it had.
bool withinLimits(const WorkUnfinished& unfinished)
{
    return unfinished.tasks.size() <= DashboardActiveWork::maximumUnfinishedTasks &&
           std::ranges::none_of(unfinished.tasks, [](const WorkUnfinishedTask& task) {
               return task.taskId.isEmpty() || task.projectId.isEmpty();
           });
}

} // namespace

DashboardActiveWork::DashboardActiveWork(DashboardActiveWorkSite& site) : site_(site) {}

// The numbers come from the constants that evidence and reason test against, so the sentences
// follow a changed limit. The empty string after the switch is reached only by a value outside the
// enumeration.
QString DashboardActiveWork::message(ActionRefusal refusal)
{
    switch (refusal) {
    case ActionRefusal::notOwner:
        return QStringLiteral("Only an owner connection can change a task. "
                              "Finish this on the computer that set up this one.");
    case ActionRefusal::noEvidence:
        return QStringLiteral("Add at least one line of evidence: what shows it is finished, such as a merged "
                              "pull request or a check that passed.");
    case ActionRefusal::tooManyEvidenceLines:
        return QStringLiteral("Use at most %1 lines of evidence.").arg(maximumEvidenceLines);
    case ActionRefusal::evidenceLineTooLong:
        return QStringLiteral("Keep each line of evidence to %1 characters or fewer.").arg(maximumEvidenceLineUnits);
    case ActionRefusal::noReason:
        return QStringLiteral("Say why you\u2019re dropping it.");
    case ActionRefusal::reasonTooLong:
        return QStringLiteral("Keep the reason to %1 characters or fewer.").arg(maximumReasonUnits);
    }
    return {};
}

// Blank lines are gone before the count, so they don't use up the eight. For example, "built", a
// carriage return, two line feeds and "  tests pass " give the two lines "built" and "tests pass".
// The count is tested before the lengths, so nine lines with one overlong among them are reported
// as too many.
Expected<std::vector<QString>, DashboardActiveWork::ActionRefusal> DashboardActiveWork::evidence(QStringView text)
{
    std::vector<QString> lines;
    qsizetype start = 0;
    const auto take = [&](qsizetype end) {
        const QStringView line = trimmedOfSpacesAndTabs(text.sliced(start, end - start));
        if (!line.isEmpty())
            lines.push_back(line.toString());
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isLineBreak(text[i]))
            continue;
        take(i);
        start = i + 1;
    }
    // The last line has no break after it and is taken here. If the text ends in a break, start
    // equals the size and the empty slice is dropped.
    take(text.size());
    if (lines.empty())
        return Unexpected(ActionRefusal::noEvidence);
    if (lines.size() > maximumEvidenceLines)
        return Unexpected(ActionRefusal::tooManyEvidenceLines);
    for (const QString& line : lines) {
        if (line.size() > maximumEvidenceLineUnits)
            return Unexpected(ActionRefusal::evidenceLineTooLong);
    }
    return lines;
}

// trimmed() takes line breaks off the ends too, while breaks inside the reason stay. The length is
// measured afterwards, so 1000 units followed by spaces still pass.
Expected<QString, DashboardActiveWork::ActionRefusal> DashboardActiveWork::reason(QStringView text)
{
    QString trimmed = text.trimmed().toString();
    if (trimmed.isEmpty())
        return Unexpected(ActionRefusal::noReason);
    if (trimmed.size() > maximumReasonUnits)
        return Unexpected(ActionRefusal::reasonTooLong);
    return trimmed;
}

// One bad id, a total over a limit or a time that isn't finite refuses the whole board, which
// loadBoard then treats like a failed read.
bool DashboardActiveWork::acceptable(const WorkBoard& board)
{
    // Lanes in the board's placed-card order.
    static constexpr std::array lanes{&WorkLanes::inFlight, &WorkLanes::blocked, &WorkLanes::ready,
                                      &WorkLanes::doneToday};
    if (!std::isfinite(board.generatedAt) || std::ssize(board.projects) > maximumBoardProjects)
        return false;
    // The limit is on the board as a whole, not on a lane or project: 512 projects of 16 cards
    // make 8192 and pass, and one more card fails.
    std::size_t cards = 0;
    for (const WorkProject& project : board.projects) {
        for (const auto lane : lanes)
            cards += (project.lanes.*lane).size();
    }
    // Tested before the ids, so that graphemes are never counted for more than 8192 cards.
    if (cards > maximumBoardCards)
        return false;
    // Counts graphemes, unlike the limits on evidence and reason, which count UTF-16 units. The
    // test for empty is needed because zero characters would be within the limit.
    const auto idWithin = [](const QString& id) {
        return !id.isEmpty() && graphemeCount(id) <= maximumBoardIdCharacters;
    };
    for (const WorkProject& project : board.projects) {
        for (const auto lane : lanes) {
            if (!std::ranges::all_of(project.lanes.*lane, [&](const WorkCard& card) { return idWithin(card.taskId); }))
                return false;
        }
    }
    return std::ranges::all_of(board.projects, [&](const WorkProject& project) { return idWithin(project.id); });
}

QString DashboardActiveWork::recorded(WorkOwnerAction action, const ActiveWorkRow& row)
{
    const QString title = row.card.title.isEmpty() ? QStringLiteral("Untitled task") : row.card.title;
    const auto closing = [action] {
        switch (action) {
        case WorkOwnerAction::markDone:
            return QStringLiteral("\u201D is marked done.");
        case WorkOwnerAction::drop:
            return QStringLiteral("\u201D is dropped.");
        case WorkOwnerAction::reopen:
            return QStringLiteral("\u201D is open again.");
        case WorkOwnerAction::resume:
            break;
        }
        return QStringLiteral("\u201D was sent back for another attempt.");
    };
    return QChar(0x201C) + title + closing();
}

// False without a reading, for "device" access and for an older reading kept after a failed check.
// act asks again, since the answer may have changed after a change was offered.
bool DashboardActiveWork::canAct() const
{
    const auto reading = site_.boardReading();
    return reading && reading->access == u"owner" && !reading->disconnected;
}

// Invalidating the ticket makes a loadBoard that is still waiting drop what it read. The kept
// request identifiers go as well, so the same change asked for later is sent under a new one.
void DashboardActiveWork::resetActiveWork(std::optional<QString> binding)
{
    boardTicket_.invalidate();
    boardBinding_ = std::move(binding);
    activeWork_ = NotRead{};
    activeWorkStale_ = false;
    unfinished_.reset();
    unfinishedSupported_.reset();
    actingOn_.reset();
    actionMessage_.reset();
    actionRequests_.clear();
}

// The two parts are stored or refused separately, so a failed board read doesn't lose the
// unfinished work that came with it, nor the other way round.
QCoro::Task<> DashboardActiveWork::loadBoard(Host host, QString binding, std::shared_ptr<const ActiveWorkServing> api,
                                        IsCurrent isCurrent, std::function<QDateTime()> now, CancellationToken cancel)
{
    // Only the board of the reading on screen, and never the sample computer's.
    const auto reading = site_.boardReading();
    if (!reading || reading->host != host || reading->binding != binding || host.baseURL == Host::demo().baseURL ||
        !isCurrent())
        co_return;
    // Clears the rows of another binding before the first wait, so they aren't shown while the
    // reads run. This has to come before the ticket is taken, because resetActiveWork invalidates
    // tickets.
    if (boardBinding_ != binding) {
        resetActiveWork(binding);
        site_.activeWorkChanged();
    }
    const Generation::Ticket ticket = boardTicket_.next();
    // Kept to compare after the wait: host and binding can stay the same while the host id or the
    // access changes.
    const auto seen = std::pair(reading->hostId, reading->access);
    const QPointer self(this);

    std::optional<Expected<WorkBoard, DashboardFailure>> board;
    std::optional<Expected<WorkUnfinished, DashboardFailure>> unfinished;
    {
        // Both reads are started before either is awaited. Results are fetched by place, so the
        // order of the starts must match get<0> and get<1> below.
        TaskGroup<BoardPart> group(cancel);
        group.start(boardPart(api->board(group.token())));
        group.start(boardPart(api->unfinished(group.token())));
        BoardPart boardRead = co_await group.result(0);
        BoardPart unfinishedRead = co_await group.result(1);
        board.emplace(std::get<0>(std::move(boardRead)));
        unfinished.emplace(std::get<1>(std::move(unfinishedRead)));
    }
    // self comes first because the later tests read members. The ticket makes the newest call win:
    // an older one that finishes late ends here without writing.
    if (!self || cancel.isCancelled() || !boardTicket_.isCurrent(ticket) || boardBinding_ != binding ||
        !isCurrent())
        co_return;
    if (const auto after = site_.boardReading(); !after || std::pair(after->hostId, after->access) != seen)
        co_return;

    // Not found is taken as an answer, not a failure, so it replaces even a good board and isn't
    // stale.
    if (!*board && isNotFound(board->error())) {
        activeWork_ = Legacy{};
        activeWorkStale_ = false;
    } else if (*board && acceptable(**board)) {
        if ((*board)->carriesBoardStates())
            activeWork_ = ActiveWorkBoard::make(std::move(**board), now ? now() : site_.boardNow());
        else
            activeWork_ = Legacy{(*board)->obligations};
        activeWorkStale_ = false;
    } else if (std::holds_alternative<ActiveWorkBoard>(activeWork_)) {
        // A failed or refused read keeps what is known: a board stays and is marked stale, Legacy
        // stays as it is, and NotRead becomes Unavailable.
        activeWorkStale_ = true;
    } else if (!std::holds_alternative<Legacy>(activeWork_)) {
        activeWork_ = Unavailable{};
    }

    // Another failure, or a list over the limits, changes neither field. After a first read that
    // fails this way, support is still unknown rather than false.
    if (!*unfinished && isNotFound(unfinished->error())) {
        unfinished_.reset();
        unfinishedSupported_ = false;
    } else if (*unfinished && withinLimits(**unfinished)) {
        unfinished_ = std::move(**unfinished);
        unfinishedSupported_ = true;
    }
    site_.activeWorkChanged();
}

QCoro::Task<std::optional<QString>> DashboardActiveWork::markDone(ActiveWorkRow row, QString evidence,
                                                             std::shared_ptr<const ActiveWorkServing> api,
                                                             IsCurrent isCurrent)
{
    // Qualified because the parameter hides the method of the same name. The text is checked
    // before permission, so unusable evidence is answered without anything being sent.
    auto lines = DashboardActiveWork::evidence(evidence);
    if (!lines)
        co_return message(lines.error());
    // The ids are copied here because row is moved into act below. act supplies the request
    // identifier, which lets a repeat carry the same one.
    Send send = [api, projectId = row.projectId, taskId = row.card.taskId, lines = *lines](QString requestId) {
        return sent(api->done(projectId, taskId, lines, std::move(requestId)));
    };
    co_return co_await act(WorkOwnerAction::markDone, std::move(row), std::move(api), std::move(isCurrent),
                           std::move(send));
}

QCoro::Task<std::optional<QString>> DashboardActiveWork::drop(ActiveWorkRow row, QString reason,
                                                         std::shared_ptr<const ActiveWorkServing> api,
                                                         IsCurrent isCurrent)
{
    auto trimmed = DashboardActiveWork::reason(reason);
    if (!trimmed)
        co_return message(trimmed.error());
    Send send = [api, projectId = row.projectId, taskId = row.card.taskId, why = *trimmed](QString requestId) {
        return sent(api->drop(projectId, taskId, why, std::move(requestId)));
    };
    co_return co_await act(WorkOwnerAction::drop, std::move(row), std::move(api), std::move(isCurrent),
                           std::move(send));
}

// A closed row is reopened by project and task id; any other is redispatched by task id alone. The
// action must match the request, since act checks it against the offered ones and builds the
// request key and the confirmation from it.
QCoro::Task<std::optional<QString>> DashboardActiveWork::resume(ActiveWorkRow row,
                                                           std::shared_ptr<const ActiveWorkServing> api,
                                                           IsCurrent isCurrent)
{
    Send send;
    WorkOwnerAction action = WorkOwnerAction::resume;
    if (isClosed(row.state)) {
        action = WorkOwnerAction::reopen;
        send = [api, projectId = row.projectId, taskId = row.card.taskId](QString requestId) {
            return sent(api->reopen(projectId, taskId, std::move(requestId)));
        };
    } else {
        // The kept identifier goes with a redispatch too, so a repeat after a lost answer
        // cannot send the task out twice.
        send = [api, taskId = row.card.taskId](QString requestId) {
            return sent(api->redispatch(taskId, std::move(requestId)));
        };
    }
    co_return co_await act(action, std::move(row), std::move(api), std::move(isCurrent), std::move(send));
}

// Checks permission, settles the request identifier, sends, and reads the board again on success.
// An empty result means that the change was confirmed or that this object went away during a wait.
QCoro::Task<std::optional<QString>> DashboardActiveWork::act(WorkOwnerAction action, ActiveWorkRow row,
                                                        std::shared_ptr<const ActiveWorkServing> api,
                                                        IsCurrent isCurrent, Send send)
{
    if (!canAct())
        co_return message(ActionRefusal::notOwner);
    const auto reading = site_.boardReading();
    const std::optional<QString> access = reading ? std::optional(reading->access) : std::nullopt;
    const std::vector<WorkOwnerAction> offered = availableWorkOwnerActions(row.state, access);
    if (std::ranges::find(offered, action) == offered.end())
        co_return message(ActionRefusal::notOwner);
    // Nothing is awaited between this test and setting actingOn_, so two changes on the UI thread
    // can't both get past it.
    if (actingOn_ || !isCurrent() || !reading)
        co_return busySentence;
    // Copied before the wait, so the later read is for the computer the change went to. If the
    // screen has moved on by then, loadBoard ends without reading.
    const Host host = reading->host;
    const QString binding = reading->binding;

    const QString rowId = row.id();
    // The action is part of the key, so marking a row done and dropping it have separate
    // identifiers.
    const QString key = rawString(action) + u'|' + rowId;
    // The first try finds an empty string and fills it. If the answer is lost the entry stays, and
    // the next try of the same action on the same row sends the same identifier.
    QString& kept = actionRequests_[key];
    if (kept.isEmpty())
        kept = upperUuidText(QUuid::createUuid());
    // A copy, because kept refers into the map, which resetActiveWork may clear during the wait.
    const QString requestId = kept;
    actingOn_ = rowId;
    actionMessage_.reset();
    site_.activeWorkChanged();

    const QPointer self(this);
    const Sent outcome = co_await send(requestId);
    if (!self)
        co_return std::nullopt;
    if (outcome) {
        actionRequests_.erase(key);
        actionMessage_ = recorded(action, row);
        site_.activeWorkChanged();
        // The change stays under way until the board it changed has been read again.
        co_await loadBoard(host, binding, api, isCurrent);
        if (!self)
            co_return std::nullopt;
        actingOn_.reset();
        site_.activeWorkChanged();
        co_return std::nullopt;
    }

    // Stands for failures that don't tell whether the change was recorded, and these keep the
    // identifier. A refusal and a not found are definite answers, so the branches below erase it.
    QString sentence = unconfirmedSentence;
    const DashboardFailure& failure = outcome.error();
    if (const auto* refused = std::get_if<DashboardActionRefused>(&failure)) {
        actionRequests_.erase(key);
        // A 403 gets the sentence about owner connections in place of the computer's own message.
        // Other refusals show that message, or refusedSentence if there is none.
        if (refused->status == 403)
            sentence = message(ActionRefusal::notOwner);
        else
            sentence = refused->message.value_or(refusedSentence);
    } else if (isNotFound(failure)) {
        actionRequests_.erase(key);
        sentence = unsupportedSentence;
    }
    actingOn_.reset();
    site_.activeWorkChanged();
    co_return sentence;
}

} // namespace pelorin
