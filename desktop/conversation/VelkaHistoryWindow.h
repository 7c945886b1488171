#pragma once

#include "client/models/LeadHistory.h"
#include "client/models/VelkaHistoryPage.h"

#include <QHash>
#include <QString>

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace pelorin {

// Why the conversation store refuses to read the main agent's history.
enum class MainHistoryRequestError { identityUnusable, routeNotOffered, controlUnavailable };

// The desk's bounded, merged view of the main agent's history pages. Every message gets a stable
// identifier ("velka|<turn>|<index>") and an ordinal that never changes: new messages of a newest
// page count up after everything seen, those of an older page count down before it. A newest page
// that no longer joins the window starts it over, and from then on every response is partial.
class VelkaHistoryWindow {
public:
    static constexpr qsizetype turnLimit = 400;
    static constexpr qsizetype ordinalLimit = 16000;

    // `older` for a page read with `cursor`; `account` is copied into the response.
    LeadHistoryResponse apply(const VelkaHistoryPage& page, const QString& account, bool older);

    static QString messageID(const QString& turnID, qsizetype index);

    std::vector<VelkaHistoryPage::Turn> turns;  // in display order
    std::vector<VelkaHistoryPage::Approval> approvals;  // of the newest page
    std::optional<QString> cursor;  // for the next older read
    bool truncated = false;  // never cleared by a page
    bool hasGap = false;  // never cleared by a page
    bool cursorInitialized = false;
    QHash<QString, qint64> ordinals;
    qint64 nextOlder = 0;  // the last ordinal given to an older page's message
    qint64 nextLatest = 1;  // the next ordinal for a newest page's message

private:
    void leave(const std::vector<LeadHistoryMessage>& messages);

    // Each turn's messages as last numbered, beside `turns`, so a page costs what it brings.
    std::vector<std::vector<LeadHistoryMessage>> numbered_;
    // The numbered messages no longer in the window, lowest ordinal first: what pruning takes.
    std::set<std::pair<qint64, QString>> outside_;
};

} // namespace pelorin
