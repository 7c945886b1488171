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
