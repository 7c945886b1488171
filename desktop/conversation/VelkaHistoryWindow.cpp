/*
 * Merges one page of turns at a time into a bounded window and answers each page with the whole
 * window as numbered messages. It drops repeated turns, starts the window over if a newest page
 * shares nothing with it, puts kept and page turns in order and cuts them to the limit. Then it
 * numbers the messages not yet known and prunes old numbers. The lists turns and numbered_ run in
 * step, and between calls a message in ordinals is either in the window or in outside_.
 */
#include "desktop/conversation/VelkaHistoryWindow.h"

#include <QLatin1StringView>
#include <QSet>

#include <algorithm>

namespace pelorin {

QString VelkaHistoryWindow::messageID(const QString& turnID, qsizetype index)
{
    // Built from the turn and the position alone, so reading a turn again gives the same
    // identifiers: index 2 of turn t7 is velka|t7|2.
    return QStringLiteral("velka|") + turnID + QLatin1Char('|') + QString::number(index);
}

void VelkaHistoryWindow::leave(const std::vector<LeadHistoryMessage>& messages)
{
    // The pair must hold the message's final ordinal, since a message that comes back into the
    // window is erased from the set by its exact value.
    for (const LeadHistoryMessage& message : messages)
        outside_.emplace(message.ordinal, message.id);
}

LeadHistoryResponse VelkaHistoryWindow::apply(const VelkaHistoryPage& page, const QString& account, bool older)
{
    // A turn named twice in one page would number one message twice; the first copy stands.
    QSet<QString> pageTurns;
    pageTurns.reserve(qsizetype(page.turns.size()));
    std::vector<size_t> pageOrder;
    pageOrder.reserve(page.turns.size());
    for (size_t i = 0; i < page.turns.size(); ++i) {
        if (pageTurns.contains(page.turns[i].id))
            continue;
        pageTurns.insert(page.turns[i].id);
        pageOrder.push_back(i);
    }
    std::vector<std::vector<QString>> pageIDs(page.turns.size());
    for (const size_t index : pageOrder) {
        const auto& turn = page.turns[index];
        std::vector<QString> ids;
        ids.reserve(turn.messages.size());
        for (qsizetype i = 0; i < qsizetype(turn.messages.size()); ++i)
            ids.push_back(messageID(turn.id, i));
        pageIDs[index] = std::move(ids);
    }

    bool restarted = false;
    if (!older && !turns.empty() && !page.turns.empty()) {
        // A message numbered before joins too, even when its turn has since left the window.
        const bool joins =
            std::any_of(turns.begin(), turns.end(), [&](const auto& turn) { return pageTurns.contains(turn.id); }) ||
            std::any_of(pageIDs.begin(), pageIDs.end(), [&](const std::vector<QString>& ids) {
                return std::any_of(ids.begin(), ids.end(), [&](const QString& id) { return ordinals.contains(id); });
            });
        if (!joins) {
            // With cursorInitialized false, this page's cursor is taken below as if the page were
            // the first, and numbering starts again at 1 and -1.
            hasGap = true;
            cursorInitialized = false;
            cursor.reset();
            ordinals.clear();
            outside_.clear();
            nextOlder = 0;
            nextLatest = 1;
            turns.clear();
            numbered_.clear();
            restarted = true;
        }
    }

    // A page turn replaces the window's copy; its messages come back in when the page is numbered.
    struct Placed {
        VelkaHistoryPage::Turn* keptTurn;  // the window's own, or null for a page turn
        std::vector<LeadHistoryMessage>* keptMessages;
        qsizetype pageIndex;
    };
    // These entries point into turns and numbered_, so neither vector may change until its kept
    // parts have been moved out.
    std::vector<Placed> kept;
    kept.reserve(turns.size());
    for (size_t i = 0; i < turns.size(); ++i) {
        if (pageTurns.contains(turns[i].id))
            leave(numbered_[i]);
        else
            kept.push_back({&turns[i], &numbered_[i], -1});
    }
    std::vector<Placed> placed;
    placed.reserve(kept.size() + pageOrder.size());
    const auto placePage = [&] {
        for (const size_t index : pageOrder)
            placed.push_back({nullptr, nullptr, qsizetype(index)});
    };
    // With a window of A B C, an older page Z A gives Z A B C and a newest page C D gives A B C D.
    if (older) {
        placePage();
        placed.insert(placed.end(), kept.begin(), kept.end());
    } else {
        placed.insert(placed.end(), kept.begin(), kept.end());
        placePage();
    }
    // Older pages keep the oldest turns, newest pages the newest.
    const qsizetype excess = std::max<qsizetype>(0, qsizetype(placed.size()) - turnLimit);
    const auto first = older ? placed.begin() : placed.begin() + excess;
    const auto last = older ? placed.end() - excess : placed.end();
    for (auto it = placed.begin(); it != placed.end(); ++it)
        if ((it < first || it >= last) && it->keptMessages)
            leave(*it->keptMessages);

    // A later newest page must not move the cursor, or reads of older pages would lose the place
    // they had reached.
    if (older || !cursorInitialized) {
        cursor = page.nextCursor;
        cursorInitialized = true;
    }
    if (!older)
        approvals = page.pendingApprovals;
    truncated = truncated || page.truncated;

    // Only the page's turns can bring messages never numbered, and they stand together in page order.
    std::vector<VelkaHistoryPage::Turn> nextTurns;
    std::vector<std::vector<LeadHistoryMessage>> nextNumbered;
    nextTurns.reserve(size_t(last - first));
    nextNumbered.reserve(size_t(last - first));
    // The pointers lead into the inner vectors, whose elements keep their addresses when those
    // vectors are moved.
    std::vector<LeadHistoryMessage*> fresh;
    for (auto it = first; it != last; ++it) {
        if (it->keptTurn) {
            nextTurns.push_back(std::move(*it->keptTurn));
            nextNumbered.push_back(std::move(*it->keptMessages));
            continue;
        }
        const auto& turn = page.turns[size_t(it->pageIndex)];
        const auto& ids = pageIDs[size_t(it->pageIndex)];
        std::vector<LeadHistoryMessage> messages;
        messages.reserve(turn.messages.size());
        for (size_t i = 0; i < turn.messages.size(); ++i) {
            const auto& message = turn.messages[i];
            // ordinals does not change until this loop is over, so the iterator stays valid. An
            // ordinal of 0 marks a message still to be numbered, as counting runs from 1 upward
            // and from -1 downward.
            const auto known = ordinals.constFind(ids[i]);
            messages.push_back({ids[i], known == ordinals.cend() ? 0 : *known,
                                message.role == QLatin1StringView("user") ? LeadMessageRole::user
                                                                          : LeadMessageRole::assistant,
                                message.text, std::nullopt, message.truncated});
            if (known != ordinals.cend())
                outside_.erase({*known, ids[i]});  // back in the window
        }
        nextTurns.push_back(turn);
        nextNumbered.push_back(std::move(messages));
        for (size_t i = 0; i < turn.messages.size(); ++i)
            if (!ordinals.contains(ids[i]))
                fresh.push_back(&nextNumbered.back()[i]);
    }
    // Counted backwards so that ordinals rise in display order: three fresh messages with
    // nextOlder at 0 get -3, -2 and -1, and the next older page goes on at -4.
    if (older) {
        for (auto it = fresh.rbegin(); it != fresh.rend(); ++it) {
            (*it)->ordinal = --nextOlder;
            ordinals.insert((*it)->id, nextOlder);
        }
    } else {
        for (LeadHistoryMessage* message : fresh) {
            message->ordinal = nextLatest++;
            ordinals.insert(message->id, message->ordinal);
        }
    }
    turns = std::move(nextTurns);
    numbered_ = std::move(nextNumbered);

    // Messages in the window are never pruned, so the map can stay above the limit.
    for (qsizetype excessOrdinals = ordinals.size() - ordinalLimit; excessOrdinals > 0 && !outside_.empty();
         --excessOrdinals) {
        // The lowest ordinals go first. With 16003 known and 2 outside, both go and the loop stops
        // at 16001. An identifier pruned here counts as fresh if a page brings it again.
        ordinals.remove(outside_.begin()->second);
        outside_.erase(outside_.begin());
    }

    LeadHistoryResponse response;
    response.source = QStringLiteral("velka-main");
    response.threadId = page.threadId;
    response.account = account;
    qsizetype total = 0;
    for (const auto& messages : numbered_)
        total += qsizetype(messages.size());
    response.messages.reserve(size_t(total));
    for (const auto& messages : numbered_)
        response.messages.insert(response.messages.end(), messages.begin(), messages.end());
    response.olderCursor = cursor;
    // hasGap marks every later response too, page.truncated only this one.
    response.partial = hasGap || page.truncated;
    response.cursorReset = restarted;
    return response;
}

} // namespace pelorin
