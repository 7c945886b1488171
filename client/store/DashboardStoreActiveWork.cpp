// The work-board half of the dashboard store: the board and unfinished-work reads and the
// owner's task changes.
#include "client/store/DashboardStore.h"

#include "client/core/async/TaskGroup.h"
#include "client/models/CharacterText.h"
#include "client/models/UuidText.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>

namespace pelorin {

namespace {

// Covers U+000A to U+000D (line feed, vertical tab, form feed, carriage return) as well as next
// line, line separator and paragraph separator. A CR LF pair counts as two breaks; evidence()
// tolerates that because the empty line between them is dropped.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// Trims by moving two indexes inward, so no text is copied and the result is a view that stays
// valid only as long as the caller's text. For blank text begin reaches end, the second loop does
// not run, and the result is empty.
QStringView trimmedOfSpacesAndTabs(QStringView text)
{
    const auto horizontal = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && horizontal(text[begin]))
        ++begin;
    while (end > begin && horizontal(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace

QString DashboardStore::message(ActionRefusal refusal)
{
    // There is no default case, which lets the compiler warn when a refusal is added without a
    // sentence. The limits are filled in from the constants that evidence() and reason() check, so
    // text and check cannot drift apart.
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

// Splits at line breaks, trims each piece and keeps the non-blank ones, so blank lines never count
// toward the limit. For "a\r\n\r\n b " the breaks sit at 1 to 4, three empty pieces are dropped,
// and the result is "a" and "b". The count is checked before the lengths, so text that breaks both
// limits is refused for having too many lines.
Expected<std::vector<QString>, DashboardStore::ActionRefusal> DashboardStore::evidence(QStringView text)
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
    // The last line has no break after it to trigger take(), so without this call a one-line
    // answer would be lost. After a trailing break the piece is empty and is dropped.
    take(text.size());
    if (lines.empty())
        return Unexpected(ActionRefusal::noEvidence);
    if (lines.size() > maximumEvidenceLines)
        return Unexpected(ActionRefusal::tooManyEvidenceLines);
    for (const QString& line : lines) {
        // Length is counted in UTF-16 units after trimming, so a character outside the basic plane
        // counts as two.
        if (line.size() > maximumEvidenceLineUnits)
            return Unexpected(ActionRefusal::evidenceLineTooLong);
    }
    return lines;
}

// Only the ends are trimmed, line breaks included; breaks inside the reason stay. The limit
// applies to the trimmed text, so surrounding blanks cannot make a reason too long.
Expected<QString, DashboardStore::ActionRefusal> DashboardStore::reason(QStringView text)
{
    QString trimmed = text.trimmed().toString();
    if (trimmed.isEmpty())
        return Unexpected(ActionRefusal::noReason);
    if (trimmed.size() > maximumReasonUnits)
        return Unexpected(ActionRefusal::reasonTooLong);
    return trimmed;
}

// Judges a board as a whole: one bad id or one exceeded limit refuses all of it, and nothing is
// cut to fit. A board without projects passes if its time is finite.
bool DashboardStore::acceptable(const WorkBoard& board)
{
    // Lanes in the board's placed-card order.
    static constexpr std::array lanes{&WorkLanes::inFlight, &WorkLanes::blocked, &WorkLanes::ready,
                                      &WorkLanes::doneToday};
    if (!std::isfinite(board.generatedAt) || std::ssize(board.projects) > maximumBoardProjects)
        return false;
    // The limit is on the sum over all projects and lanes, not per project. It is checked before
    // the ids, so the costlier grapheme counting runs only on a bounded number of cards.
    std::size_t cards = 0;
    for (const WorkProject& project : board.projects) {
        for (const auto lane : lanes)
            cards += (project.lanes.*lane).size();
    }
    if (cards > maximumBoardCards)
        return false;
    // Ids are measured in graphemes, unlike the UTF-16 limits on evidence and reason; an emoji
    // built from several code points counts as one.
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

// Builds the sentence from an opening quotation mark, the title, and an ending that starts with
// the closing mark. Dropping "Fix login" gives “Fix login” is dropped.
QString DashboardStore::recorded(WorkOwnerAction action, const ActiveWorkRow& row)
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

// A kept older reading has disconnectedAt set, so the owner cannot act on it until a load succeeds
// again.
bool DashboardStore::canAct() const
{
    return snapshot_ && snapshot_->access == u"owner" && !snapshot_->disconnectedAt;
}

// Returns the board state to "not read" for the given binding, or for none. Support for unfinished
// work becomes unset rather than false, because nothing is known yet about the new binding. It
// emits nothing, so announcing the change is left to the caller.
void DashboardStore::resetActiveWork(std::optional<QString> binding)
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

QCoro::Task<> DashboardStore::loadBoard(Host, QString, std::shared_ptr<const ActiveWorkServing>, IsCurrent,
                                        std::function<QDateTime()>, CancellationToken)
{
    co_return;
}

QCoro::Task<std::optional<QString>> DashboardStore::markDone(ActiveWorkRow, QString,
                                                             std::shared_ptr<const ActiveWorkServing>, IsCurrent)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> DashboardStore::drop(ActiveWorkRow, QString,
                                                         std::shared_ptr<const ActiveWorkServing>, IsCurrent)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> DashboardStore::resume(ActiveWorkRow, std::shared_ptr<const ActiveWorkServing>,
                                                           IsCurrent)
{
    co_return std::nullopt;
}

} // namespace pelorin
