#pragma once

#include "client/store/DecisionInboxStore.h"
#include "desktop/coordinator/DeskNavigation.h"
#include "desktop/today/NeedsYouItem.h"
#include "desktop/today/TodaySummary.h"

#include <QPointer>
#include <QString>
#include <QTimeZone>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace pelorin {

class QuestionWorkspace;

// What the Today dashboard reads of the inbox and how it opens a question, written once for
// every view that draws Today.
namespace TodayDashboard {

// Whether the inbox has read, how many questions wait (every waiting row while some computer
// could not be checked, else the confirmed ones), and the computers it could not check.
TodayQuestions questionsReading(const DecisionInboxStore& inbox);

// One card per confirmed question, in the inbox's order; `nowMs` is epoch milliseconds.
std::vector<NeedsYouItem> questionItems(const DecisionInboxStore& inbox, double nowMs);

// The cards of the confirmed questions kept from one update to the next: a row that makes the card it
// made before (the times of its read and of its proof enter no card), whose direction is as trusted
// as it was, keeps its card, so an update after a read makes only the cards of the rows that changed.
class QuestionItems {
public:
    // The same as `questionItems` over these rows.
    const std::vector<NeedsYouItem>& of(const std::vector<HostedAttention>& rows, double nowMs);
    // How many cards the last call made anew.
    std::size_t made() const { return made_; }

private:
    struct Card {
        HostedAttention row;
        bool trusted = false;
        NeedsYouItem item;
    };
    std::vector<Card> cards_;
    std::vector<NeedsYouItem> items_;
    std::size_t made_ = 0;
};

// The status block's lines for these readings.
TodaySummary todaySummary(const TodayQuestions& questions, const TodayBoard& board, int sessionsAtWork,
                          std::chrono::system_clock::time_point now,
                          const QTimeZone& zone = QTimeZone::systemTimeZone());

// The line under "Needs you" when no card shows: none while cards show.
std::optional<QString> emptyLine(const TodayQuestions& questions, std::size_t items);

// Where the questions sheet opens: over Today.
DeskLocation questionsSheet();

// Clears the workspace's project, opens the questions sheet, and on a later turn of the event
// loop chooses the item's question. Without a workspace it only opens the sheet.
void openQuestion(const std::function<void(const DeskLocation&)>& go, QPointer<QuestionWorkspace> workspace,
                  const NeedsYouItem& item);

} // namespace TodayDashboard

} // namespace pelorin
