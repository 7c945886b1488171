#pragma once

#include "desktop/machines/UsageAccountsSectionState.h"
#include "desktop/machines/views/DashboardMachineSections.h"

#include <QString>

#include <map>
#include <optional>

class QVBoxLayout;

namespace pelorin {

class PelorinText;

// The accounts section: one row per provider account with its facts, its state chip and what is
// left of each plan under "Details". The rows are drawn afresh for every new state; a "Details"
// group stays open across drawings while its row is listed.
class UsageAccountsSection : public DashboardMachineSection {
    Q_OBJECT
public:
    explicit UsageAccountsSection(QWidget* parent = nullptr);

    void setReading(const DashboardStore::Snapshot& snapshot, const QDateTime& now) override;
    void setState(const UsageAccountsSectionState& state);
    const std::optional<UsageAccountsSectionState>& state() const { return state_; }

private:
    QWidget* makeRow(const UsageAccountRow& row);

    QVBoxLayout* rows_ = nullptr;
    PelorinText* empty_ = nullptr;
    QWidget* list_ = nullptr;
    std::optional<UsageAccountsSectionState> state_;
    std::map<QString, bool> open_;
};

} // namespace pelorin
