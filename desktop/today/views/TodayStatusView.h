#pragma once

#include "desktop/today/TodaySummary.h"

#include <QWidget>

namespace pelorin {

class PelorinText;

// What the status block shows: the summary's two lines and when the readings were last checked.
struct TodayStatusState {
    TodaySummary summary;
    // Empty shows no checked text.
    QString checked;
    bool checkedStale = false;

    bool operator==(const TodayStatusState&) const = default;
};

// Today's status block: the headline, in the attention colour when it asks something of the
// owner, and under it the counts line with the checked text at its right.
class TodayStatusView : public QWidget {
    Q_OBJECT
public:
    explicit TodayStatusView(QWidget* parent = nullptr);

    void setState(const TodayStatusState& state);
    const TodayStatusState& state() const { return state_; }

    PelorinText* headline() const { return headline_; }
    PelorinText* counts() const { return counts_; }
    PelorinText* checked() const { return checked_; }

private:
    TodayStatusState state_;
    PelorinText* headline_;
    PelorinText* counts_;
    PelorinText* checked_;
};

} // namespace pelorin
