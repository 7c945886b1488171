#include "desktop/conversation/VelkaHistoryWindow.h"

#include <QLatin1StringView>
#include <QSet>

#include <algorithm>

namespace pelorin {

QString VelkaHistoryWindow::messageID(const QString& turnID, qsizetype index)
{
    return QStringLiteral("velka|") + turnID + QLatin1Char('|') + QString::number(index);
}

LeadHistoryResponse VelkaHistoryWindow::apply(const VelkaHistoryPage& page, const QString& account, bool older)
{
    QSet<QString> pageTurns;
    pageTurns.reserve(qsizetype(page.turns.size()));
    for (const auto& turn : page.turns)
        pageTurns.insert(turn.id);

    bool restarted = false;
    if (!older && !turns.empty() && !page.turns.empty()) {
        bool joins = std::any_of(turns.begin(), turns.end(), [&](const auto& turn) { return pageTurns.contains(turn.id); });
        // A message numbered before joins too, even when its turn has since left the window.
        for (const auto& turn : page.turns) {
            for (qsizetype i = 0; !joins && i < qsizetype(turn.messages.size()); ++i)
                joins = ordinals.contains(messageID(turn.id, i));
            if (joins)
                break;
        }
        if (!joins) {
            hasGap = true;
            cursorInitialized = false;
            cursor.reset();
            ordinals.clear();
            nextOlder = 0;
            nextLatest = 1;
            turns.clear();
            restarted = true;
        }
    }

    std::vector<VelkaHistoryPage::Turn> kept;
    kept.reserve(turns.size());
    for (auto& turn : turns)
        if (!pageTurns.contains(turn.id))
            kept.push_back(std::move(turn));
    std::vector<VelkaHistoryPage::Turn> merged;
    merged.reserve(kept.size() + page.turns.size());
    if (older) {
        merged.insert(merged.end(), page.turns.begin(), page.turns.end());
        merged.insert(merged.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
        if (qsizetype(merged.size()) > turnLimit)
            merged.erase(merged.begin() + turnLimit, merged.end());
    } else {
        merged.insert(merged.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
        merged.insert(merged.end(), page.turns.begin(), page.turns.end());
        if (qsizetype(merged.size()) > turnLimit)
            merged.erase(merged.begin(), merged.end() - turnLimit);
    }
    turns = std::move(merged);

    if (older || !cursorInitialized) {
        cursor = page.nextCursor;
        cursorInitialized = true;
    }
    if (!older)
        approvals = page.pendingApprovals;
    truncated = truncated || page.truncated;

    // Every message of the window with its identifier, in window order.
    std::vector<std::pair<QString, const VelkaHistoryPage::Message*>> numbered;
    for (const auto& turn : turns)
        for (qsizetype i = 0; i < qsizetype(turn.messages.size()); ++i)
            numbered.emplace_back(messageID(turn.id, i), &turn.messages[size_t(i)]);

    std::vector<const QString*> fresh;
    for (const auto& [id, message] : numbered)
        if (!ordinals.contains(id))
            fresh.push_back(&id);
    if (older) {
        for (auto it = fresh.rbegin(); it != fresh.rend(); ++it)
            ordinals.insert(**it, --nextOlder);
    } else {
        for (const QString* id : fresh)
            ordinals.insert(*id, nextLatest++);
    }

    if (ordinals.size() > ordinalLimit) {
        QSet<QString> inWindow;
        inWindow.reserve(qsizetype(numbered.size()));
        for (const auto& entry : numbered)
            inWindow.insert(entry.first);
        std::vector<std::pair<qint64, QString>> outside;
        for (auto it = ordinals.cbegin(); it != ordinals.cend(); ++it)
            if (!inWindow.contains(it.key()))
                outside.emplace_back(it.value(), it.key());
        const qsizetype excess = std::min<qsizetype>(ordinals.size() - ordinalLimit, qsizetype(outside.size()));
        std::partial_sort(outside.begin(), outside.begin() + excess, outside.end());
        for (qsizetype i = 0; i < excess; ++i)
            ordinals.remove(outside[size_t(i)].second);
    }

    LeadHistoryResponse response;
    response.source = QStringLiteral("velka-main");
    response.threadId = page.threadId;
    response.account = account;
    response.messages.reserve(numbered.size());
    for (const auto& [id, message] : numbered)
        response.messages.push_back({id, ordinals.value(id),
                                     message->role == QLatin1StringView("user") ? LeadMessageRole::user
                                                                                : LeadMessageRole::assistant,
                                     message->text, std::nullopt, message->truncated});
    response.olderCursor = cursor;
    response.partial = hasGap || page.truncated;
    response.cursorReset = restarted;
    return response;
}

} // namespace pelorin
