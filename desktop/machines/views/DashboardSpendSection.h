#pragma once

#include "desktop/machines/DashboardSpendSectionState.h"
#include "desktop/machines/views/DashboardMachineSections.h"

#include <optional>

class QVBoxLayout;

namespace pelorin {

class PelorinDisclosure;

// The API spend section: the window, what was billed and estimated, its warnings, and under
// "Details" the source, the token counts and the breakdown by provider and by account. Drawn
// afresh for every new state; its groups keep their open state across drawings.
class DashboardSpendSection : public DashboardMachineSection {
    Q_OBJECT
public:
    explicit DashboardSpendSection(QWidget* parent = nullptr);

    void setReading(const DashboardStore::Snapshot& snapshot, const QDateTime& now) override;
    void setState(const DashboardSpendSectionState& state);
    const std::optional<DashboardSpendSectionState>& state() const { return state_; }

private:
    QWidget* makeDetails(const DashboardSpendDetails& details);
    QWidget* makeBucket(const DashboardSpendBucketRow& row, QWidget* parent);

    QWidget* body_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    std::optional<DashboardSpendSectionState> state_;
    bool detailsOpen_ = false;
    bool accountsOpen_ = false;
};

} // namespace pelorin
