#pragma once

#include "desktop/machines/UsageSpendSectionState.h"
#include "desktop/machines/views/DashboardMachineSections.h"

#include <optional>

class QVBoxLayout;

namespace pelorin {

class PelorinDisclosure;

// The API spend section: the window, what was billed and estimated, its warnings, and under
// "Details" the source, the token counts and the breakdown by provider and by account. Drawn
// afresh for every new state; its groups keep their open state across drawings.
class UsageSpendSection : public DashboardMachineSection {
    Q_OBJECT
public:
    explicit UsageSpendSection(QWidget* parent = nullptr);

    void setReading(const DashboardStore::Snapshot& snapshot, const QDateTime& now) override;
    void setState(const UsageSpendSectionState& state);
    const std::optional<UsageSpendSectionState>& state() const { return state_; }

private:
    QWidget* makeDetails(const UsageSpendDetails& details);
    QWidget* makeBucket(const UsageSpendBucketRow& row, QWidget* parent);

    QWidget* body_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    std::optional<UsageSpendSectionState> state_;
    bool detailsOpen_ = false;
    bool accountsOpen_ = false;
};

} // namespace pelorin
