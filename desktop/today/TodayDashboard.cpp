/*
 * Derives Today's question count, cards and empty line from the decision inbox, and opens a chosen
 * question in its sheet. Cards come either from questionItems, which makes them all each time, or
 * from QuestionItems, which compares new rows with those of its last call and reuses what still
 * matches. Opening happens in two steps: navigation runs at once, and the selection is queued on
 * the event loop and then awaited as a coroutine.
 */
#include "desktop/today/TodayDashboard.h"

#include "client/core/async/TaskScope.h"
#include "desktop/questions/QuestionWorkspace.h"

#include <QHash>
#include <QMetaObject>

#include <tuple>
#include <type_traits>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace TodayDashboard {

namespace {

// The arguments are taken by value so the coroutine's frame owns them after the caller has
// returned; the workspace may be gone by the time it starts.
QCoro::Task<> selectQuestion(QPointer<QuestionWorkspace> workspace, QString id)
{
    if (!workspace)
        co_return;
    co_await workspace->select(std::move(id));
}

// Whether `row` makes the card that `made` made. Neither the time of the read nor the time of a live
// row's proof enters a card, and both are new at every read: compared, they made every card anew at
// each pass over the computers.
bool makesTheSameCard(const HostedAttention& made, const HostedAttention& row)
{
    if (!(made.host == row.host))
        return false;
    // Provenance is recognised by the exact type of the member pointer and compared on scope and
    // basis alone; other fields use their own equality.
    const auto same = [&](const auto& field) {
        using Member = decltype(field.member);
        const auto& before = made.item.*field.member;
        const auto& now = row.item.*field.member;
        if constexpr (std::is_same_v<Member, std::optional<AttentionProvenance> AttentionRow::*>) {
            if (!before || !now)
                return before.has_value() == now.has_value();
            return before->scope == now->scope && before->basis == now->basis;
        } else {
            return before == now;
        }
    };
    // The fold stops at the first difference. A member added to AttentionRow::fields() is compared
    // here without further change.
    return std::apply([&](const auto&... field) { return (same(field) && ...); }, AttentionRow::fields());
}

} // namespace

TodayQuestions questionsReading(const DecisionInboxStore& inbox)
{
    QStringList unchecked;
    for (const DecisionInboxCoverage& coverage : inbox.coverage())
        unchecked << coverage.host.displayName();
    const std::size_t waiting = unchecked.isEmpty() ? inbox.confirmedDecisions().size() : inbox.waiting().size();
    return TodayQuestions::reading(inbox.hasRefreshed(), static_cast<int>(waiting), unchecked);
}

std::vector<NeedsYouItem> questionItems(const DecisionInboxStore& inbox, double nowMs)
{
    std::vector<NeedsYouItem> items;
    for (const HostedAttention& row : inbox.confirmedDecisions())
        items.push_back(NeedsYouItem::make(row, nowMs));
    return items;
}

const std::vector<NeedsYouItem>& QuestionItems::of(const std::vector<HostedAttention>& rows, double nowMs)
{
    made_ = 0;
    // Trust is compared as well as content, because a direction can lapse between calls while its
    // row stays identical.
    const auto same = [nowMs](const Card& card, const HostedAttention& row) {
        return makesTheSameCard(card.row, row) && card.trusted == NeedsYouItem::trustsDirection(row.item, nowMs);
    };
    // When nothing changed, the existing list is returned untouched and made_ stays 0. The
    // returned reference is to items_, which a later call with changed rows clears and refills.
    if (rows.size() == cards_.size()) {
        bool all = true;
        for (std::size_t i = 0; all && i < rows.size(); ++i)
            all = same(cards_[i], rows[i]);
        if (all)
            return items_;
    }
    // Rows that moved are found by computer and item; a question asked anew is made.
    QHash<std::pair<QUuid, QString>, std::size_t> before;
    // With cards A, B, C and rows B, C, row 0 differs from card A but is found at index 1, and C
    // at index 2, so both are kept and made_ stays 0. If two cards share a key, the later index
    // replaces the earlier.
    for (std::size_t i = 0; i < cards_.size(); ++i)
        before.insert({cards_[i].row.host.id, cards_[i].row.item.id}, i);
    std::vector<Card> cards;
    cards.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const HostedAttention& row = rows[i];
        std::optional<std::size_t> kept;
        if (i < cards_.size() && same(cards_[i], row))
            kept = i;
        else if (const auto found = before.constFind({row.host.id, row.item.id});
                 found != before.constEnd() && same(cards_[*found], row))
            kept = *found;
        if (kept) {
            // The card is copied, not moved, because later rows are still compared with cards_.
            cards.push_back(cards_[*kept]);
            continue;
        }
        ++made_;
        cards.push_back({row, NeedsYouItem::trustsDirection(row.item, nowMs), NeedsYouItem::make(row, nowMs)});
    }
    cards_ = std::move(cards);
    items_.clear();
    items_.reserve(cards_.size());
    for (const Card& card : cards_)
        items_.push_back(card.item);
    return items_;
}

TodaySummary todaySummary(const TodayQuestions& questions, const TodayBoard& board, int sessionsAtWork,
                          std::chrono::system_clock::time_point now, const QTimeZone& zone)
{
    return TodaySummary::make(questions, board, sessionsAtWork, now, zone);
}

std::optional<QString> emptyLine(const TodayQuestions& questions, std::size_t items)
{
    if (items > 0)
        return std::nullopt;
    // A count above zero with no cards, possible when waiting rows are not confirmed, falls
    // through to the second line, as do readings that are not Waiting.
    if (const auto* waiting = std::get_if<TodayQuestions::Waiting>(&questions.value()); waiting && waiting->count == 0)
        return u"No questions waiting."_s;
    return u"Questions couldn\u2019t all be checked."_s;
}

DeskLocation questionsSheet()
{
    return DeskLocation{DeskPlace::today, std::nullopt, std::nullopt, DeskSheet::questions};
}

void openQuestion(const std::function<void(const DeskLocation&)>& go, QPointer<QuestionWorkspace> workspace,
                  const NeedsYouItem& item)
{
    if (workspace)
        workspace->setProjectDestination(std::nullopt);
    go(questionsSheet());
    // The callback just run may have destroyed the workspace, so it is tested again. It is also
    // the context object of the queued call, which Qt drops if the workspace is destroyed first.
    if (!workspace)
        return;
    // The sheet is in place before the question is chosen.
    QMetaObject::invokeMethod(
        workspace.data(), [workspace, id = item.id] { spawn(&selectQuestion, workspace, id); }, Qt::QueuedConnection);
}

} // namespace TodayDashboard

} // namespace pelorin
